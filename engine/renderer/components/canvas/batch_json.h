#pragma once

#include "engine/json/forward.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A quick reader for the canvas command batches scripts send: plain JSON (objects, arrays,
// numbers, strings without \u escapes, literals) straight into the same JsonValue tree
// json::parse builds, without the general lexer's per-character token buffer. Pure; any
// thread.
namespace zrv::components::canvas::batch_json {

// The tree of `text`, or none where the text holds anything the quick reader leaves to
// json::parse (a \u escape, a byte outside ASCII, deep nesting, malformed text): the caller
// parses those with json::parse, which gives the same tree or the error.
[[nodiscard]] std::optional<JsonValue> read(std::string_view text);

// One member of a flat action: its key and a number, string, boolean or null.
struct Member {
    enum class Kind : uint8_t { Number, String, Boolean, Null };
    std::string_view key;
    Kind kind { Kind::Null };
    bool flag { false };
    double number { 0 }; // as the tree's value converts to a double
    std::string_view text;
};

// A batch array read without a tree for its flat actions (objects whose members are all
// numbers, strings, booleans or null: members[first, first + count) in text order, a repeated
// key's last member counting); any other element is built as the tree read() would give.
struct Batch {
    struct Element {
        uint32_t first { 0 };
        uint32_t count { 0 };
        int32_t tree { -1 }; // index into trees, or -1 for a flat action
        int32_t type { -1 }; // a flat action's last "type" member, or -1
    };
    std::vector<Element> elements;
    std::vector<Member> members;
    std::vector<JsonValue> trees;
    std::vector<std::unique_ptr<std::string>> unescaped; // texts the members' views point into

    // The last member of an element with this key, or null.
    [[nodiscard]] const Member* find(const Element& e, std::string_view key) const
    {
        for (uint32_t i = e.first + e.count; i > e.first; --i) {
            const std::string_view k = members[i - 1].key;
            // Keys are short: the length and first letter settle most comparisons.
            if (k.size() == key.size() && (k.empty() || k[0] == key[0]) && k == key)
                return &members[i - 1];
        }
        return nullptr;
    }
};

// The batch of `text` (an array), or none where read() would decline it or it is not an
// array. Views point into `text` and the batch's own strings.
[[nodiscard]] std::optional<Batch> scan(std::string_view text);

} // namespace zrv::components::canvas::batch_json

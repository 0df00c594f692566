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

// A member key as the scan compares it: its first eight bytes as one little-endian word (zero
// past the key's end) beside the whole text.
struct Key {
    std::string_view text;
    uint64_t tag { 0 };

    [[nodiscard]] static constexpr uint64_t tag_of(std::string_view key)
    {
        uint64_t tag = 0;
        for (size_t i = 0; i < key.size() && i < 8; ++i)
            tag |= uint64_t(static_cast<unsigned char>(key[i])) << (8 * i);
        return tag;
    }
    constexpr Key(std::string_view key)
        : text(key)
        , tag(tag_of(key))
    {
    }
    Key(const std::string& key)
        : Key(std::string_view(key))
    {
    }
    // Literals are tagged while compiling.
    template <size_t N>
    consteval Key(const char (&key)[N])
        : text(key, N - 1)
        , tag(tag_of(std::string_view(key, N - 1)))
    {
    }
};

// One member of a flat action: its key and a number, string, boolean or null, in 32 bytes
// (a batch holds thousands).
struct Member {
    enum class Kind : uint8_t { Number, String, Boolean, Null };
    uint64_t tag { 0 }; // Key::tag_of(key())
    const char* key_data { nullptr };
    union {
        double number { 0 }; // a Number: as the tree's value converts to a double
        const char* text_data; // a String
    };
    uint32_t text_size { 0 };
    uint16_t key_size { 0 };
    Kind kind { Kind::Null };
    bool flag { false };

    [[nodiscard]] std::string_view key() const { return { key_data, key_size }; }
    // A String's text.
    [[nodiscard]] std::string_view text() const
    {
        return kind == Kind::String ? std::string_view(text_data, text_size) : std::string_view();
    }
    [[nodiscard]] bool has_key(const Key& k) const
    {
        return tag == k.tag && key_size == k.text.size()
            && (key_size <= 8 || key().substr(8) == k.text.substr(8));
    }
};
static_assert(sizeof(Member) == 32);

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
    [[nodiscard]] const Member* find(const Element& e, const Key& key) const
    {
        for (uint32_t i = e.first + e.count; i > e.first; --i)
            if (members[i - 1].has_key(key)) return &members[i - 1];
        return nullptr;
    }

    // Empties the batch, keeping its storage for the next scan.
    void clear()
    {
        elements.clear();
        members.clear();
        trees.clear();
        unescaped.clear();
    }
};

// The batch of `text` (an array), or none where read() would decline it or it is not an
// array. Views point into `text` and the batch's own strings.
[[nodiscard]] std::optional<Batch> scan(std::string_view text);
// The same into `out` (emptied first, its storage reused); false where scan() gives none, `out`
// then holding nothing of use.
[[nodiscard]] bool scan_into(std::string_view text, Batch& out);

} // namespace zrv::components::canvas::batch_json

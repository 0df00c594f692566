#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/json/json.h"
#include "engine/parser/expr/scope.h"
#include "engine/parser/template/forward.h"
#include "engine/parser/wxml/wxml_node.h"

namespace zrv::tmpl {

// What the last render of one page expanded for the items of its lists, so that the next
// render of the same template takes every item whose inputs did not change out of the tree the
// last one made instead of expanding it again: a change of one item's data then costs that
// item, not the list. The inputs of an item are its value, its index, the site it renders at
// and the values of the outer names its element reads (found from the bindings once per list
// element); only lists whose element and body are plain elements and texts take part (no
// components, templates, includes, slots, WXS calls, builders or rich text), outside component
// templates. Held by whoever keeps the rendered tree (the renderer keeps it with its layout);
// one render at a time, on one thread.
class ExpansionMemo {
public:
    ExpansionMemo() = default;
    ExpansionMemo(const ExpansionMemo&) = delete;
    ExpansionMemo& operator=(const ExpansionMemo&) = delete;

    // The tree the last render with this memo made, unchanged since, which the next render may
    // take items from. A taken node is left behind in it as a marker (see `taken_as`); nothing
    // else of the tree changes. Null: the next render takes nothing and only records.
    void offer(wxml::NodeVec* previous) { m_previous = previous; }

    // Whether `old`, a node of an offered tree, was taken by the render and `next` is that node.
    [[nodiscard]] static bool taken_as(const wxml::WxmlNode& old, const wxml::WxmlNode& next);
    // Whether `old` was taken (by any node).
    [[nodiscard]] static bool is_taken(const wxml::WxmlNode& old);

    // Items the last render took whole, and items it expanded while recording.
    [[nodiscard]] std::uint32_t taken_count() const { return m_taken; }
    [[nodiscard]] std::uint32_t expanded_count() const { return m_expanded; }

private:
    friend class TemplateEngine;
    friend class Cx;

    // The names a list element and its body read from outside the item, or not eligible.
    struct Body {
        bool eligible = false;
        std::vector<std::string> outer;
    };

    // One recorded list or item: its key, its inputs' image and, for an item, where its element
    // sits in the tree the render made and the node's identity there.
    struct Entry {
        std::uint64_t hash = 0;
        std::uint32_t key_at = 0, key_length = 0;
        std::uint32_t image_at = 0, image_length = 0;
        std::uint32_t path_at = 0, path_length = 0;
        const void* identity = nullptr;
    };

public:
    // Bytes appended a few at a time (the memo's keys and images): growing by doubling,
    // written without a library call.
    class Bytes {
    public:
        [[nodiscard]] std::size_t size() const { return m_size; }
        [[nodiscard]] char* data() { return m_data.data(); }
        void clear() { m_size = 0; }
        // Drops what follows the first `n` bytes.
        void truncate(std::size_t n) { m_size = std::min(m_size, n); }
        [[gnu::always_inline]] char* extend(std::size_t n)
        {
            if (m_size + n > m_data.size()) [[unlikely]]
                grow(n);
            char* at = m_data.data() + m_size;
            m_size += n;
            return at;
        }
        [[gnu::always_inline]] void push_back(char c) { *extend(1) = c; }
        [[gnu::always_inline]] void append(const char* bytes, std::size_t n)
        {
            if (n) std::memcpy(extend(n), bytes, n);
        }
        [[gnu::always_inline]] void append(std::string_view text)
        {
            append(text.data(), text.size());
        }
        [[nodiscard]] std::string_view view() const { return { m_data.data(), m_size }; }
        [[nodiscard]] std::string_view view(std::size_t at, std::size_t n) const
        {
            return { m_data.data() + at, n };
        }

    private:
        void grow(std::size_t n) { m_data.resize(std::max(2 * m_data.size(), m_size + n + 256)); }

        std::vector<char> m_data;
        std::size_t m_size = 0;
    };

private:
    // The entries of one render: keys and images in one buffer, paths in another, found through
    // an open-addressed table of entry numbers.
    struct Generation {
        Bytes bytes;
        std::vector<std::uint32_t> paths;
        std::vector<Entry> entries;
        std::vector<std::uint32_t> slots;

        void reset();
        [[nodiscard]] const Entry* find(std::string_view key, std::uint64_t hash) const;
        Entry& add(std::string_view key, std::uint64_t hash);
        [[nodiscard]] std::string_view text(std::uint32_t at, std::uint32_t length) const
        {
            return bytes.view(at, length);
        }

    private:
        void grow();
    };

    // A list being rendered: whether its items record and whether they may be taken.
    struct List {
        bool record = false;
        bool reuse = false;
        std::uint32_t key_length = 0;
    };

    // Render hooks (TemplateEngine, through Cx).
    void begin(const wxml::NodeVec& templ);
    void end();
    [[nodiscard]] const Body& body_of(const wxml::WxmlNode& element, const Cx& cx);
    [[nodiscard]] List open_list(const wxml::WxmlNode& element, const expr::Scope& scope,
        const Cx& cx, std::uint32_t nesting);
    // Takes the item into `out` when its inputs are as last time and its node is where it was;
    // else notes its inputs, for `record` after it is expanded.
    bool take(const List& list, const JsonValue& item, const JsonValue& index,
        std::uint32_t position, const Cx& cx, std::span<const std::uint32_t> out_path,
        wxml::NodeVec& out);
    // Records the item just expanded when it made one element at the end of `out`.
    void record(std::span<const std::uint32_t> out_path, std::size_t before, wxml::NodeVec& out);

    wxml::NodeVec* m_previous = nullptr;
    const void* m_template = nullptr;
    std::unordered_map<const wxml::WxmlNode*, Body> m_bodies;
    Generation m_last, m_next;
    // The item whose inputs `take` noted and did not take.
    Bytes m_key;
    std::uint64_t m_key_hash = 0;
    std::uint32_t m_image_at = 0, m_image_length = 0;
    std::uint32_t m_taken = 0, m_expanded = 0;
};

} // namespace zrv::tmpl

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/parser/wxml/forward.h"

namespace zrv::wxml {

// The attributes of one element: unique names kept in ascending byte order, which is
// the stable order every consumer needs. A sorted array: elements have few attributes,
// and lookups and in-order walks are what templates do most. The array and its count
// share one heap block behind a single pointer (none when empty), so the handle costs a
// node 8 bytes: a rendered page holds thousands of nodes, most with a few attributes
// and text nodes with none.
class WxmlAttrs {
public:
    using Entry = std::pair<std::string, std::string>;
    using const_iterator = const Entry*;

    WxmlAttrs() = default;
    WxmlAttrs(const WxmlAttrs& other);
    WxmlAttrs(WxmlAttrs&& other) noexcept
        : m_block(std::exchange(other.m_block, nullptr))
    {
    }
    WxmlAttrs& operator=(const WxmlAttrs& other);
    WxmlAttrs& operator=(WxmlAttrs&& other) noexcept;
    ~WxmlAttrs() { release(); }

    // A name and value as views of the source; `from_source_views` copies each into the block.
    using SourceView = std::pair<std::string_view, std::string_view>;

    // Attributes in source order; a repeated name keeps its last value.
    [[nodiscard]] static WxmlAttrs from_source_order(std::vector<Entry> entries);
    // The same from views of the source (the parser's list, reused from element to element):
    // each kept name and value is copied once, straight into the block.
    [[nodiscard]] static WxmlAttrs from_source_views(std::span<const SourceView> entries);
    // Attributes already in ascending byte order of their names, each name once (checked
    // in test builds): taken as they are, without sorting or merging.
    [[nodiscard]] static WxmlAttrs from_sorted(std::vector<Entry> entries);

    // Room for `count` entries in all, so that adding up to that many takes no further
    // allocation.
    void reserve(std::size_t count);
    // Adds an entry whose name sorts after every name held (checked in test builds): how
    // a list already in order is built without a temporary.
    void append_sorted(std::string name, std::string value);

    [[nodiscard]] const std::string* find(std::string_view name) const;
    // Inserts, or replaces the value of an existing name.
    void set(std::string name, std::string value);
    bool erase(std::string_view name);

    [[nodiscard]] const_iterator begin() const { return m_block ? m_block->entries() : nullptr; }
    [[nodiscard]] const_iterator end() const { return begin() + size(); }
    [[nodiscard]] std::size_t size() const { return m_block ? m_block->size : 0; }
    [[nodiscard]] bool empty() const { return size() == 0; }

    bool operator==(const WxmlAttrs& other) const;

private:
    // The count and room (the low 24 bits of `capacity`; the .cpp keeps flags in the rest),
    // then in the same allocation that many entries, of which the first `size` are built.
    struct Block {
        std::uint32_t size;
        std::uint32_t capacity;

        Entry* entries() { return reinterpret_cast<Entry*>(this + 1); }
        const Entry* entries() const { return reinterpret_cast<const Entry*>(this + 1); }
    };
    static_assert(sizeof(Block) % alignof(Entry) == 0);

    [[nodiscard]] static Block* allocate(std::size_t capacity);
    // Moves the entries into a block of `capacity`, leaving a gap of one at `gap` (none
    // when `gap` is the count or past it).
    void regrow(std::size_t capacity, std::size_t gap);
    static void adopt(WxmlAttrs& attrs, std::vector<Entry>& entries);
    void release();
    Entry* data() { return m_block ? m_block->entries() : nullptr; }

    Block* m_block { nullptr };
};

// One node of a template tree: an element (tag, attributes, children) or a text node.
// Owns its subtree; made by the parser, by file expansion and by template rendering.
// Not thread-safe; a tree belongs to whoever holds it.
struct WxmlNode {
    std::string tag;
    NodeVec children;
    std::string text;
    // Attribute values are raw: no entity decoding, no trimming, bindings verbatim.
    WxmlAttrs attrs;
    bool is_text { false };

    [[nodiscard]] static WxmlNode new_element(std::string tag);
    [[nodiscard]] static WxmlNode new_text(std::string text);

    [[nodiscard]] const std::string* get_attr(std::string_view name) const;
    void set_attr(std::string name, std::string value)
    {
        attrs.set(std::move(name), std::move(value));
    }

    // (name, value) pairs sorted by name in ascending byte order.
    [[nodiscard]] std::vector<std::pair<std::string_view, std::string_view>> attrs_sorted() const;

    // True when the class attribute holds `name` as one of its white-space separated pieces.
    [[nodiscard]] bool has_class(std::string_view name) const;

    [[nodiscard]] WxmlNode clone() const { return *this; }

    bool operator==(const WxmlNode&) const = default;
};

} // namespace zrv::wxml

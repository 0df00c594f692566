#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv::wxml {

// The attributes of one element: unique names kept in ascending byte order, which is
// the stable order every consumer needs. A sorted vector: elements have few attributes,
// and lookups and in-order walks are what templates do most.
class WxmlAttrs {
public:
    using Entry = std::pair<std::string, std::string>;
    using const_iterator = std::vector<Entry>::const_iterator;

    // Attributes in source order; a repeated name keeps its last value.
    [[nodiscard]] static WxmlAttrs from_source_order(std::vector<Entry> entries);
    // Attributes already in ascending byte order of their names, each name once (checked
    // in test builds): taken as they are, without sorting or merging.
    [[nodiscard]] static WxmlAttrs from_sorted(std::vector<Entry> entries);

    [[nodiscard]] const std::string* find(std::string_view name) const;
    // Inserts, or replaces the value of an existing name.
    void set(std::string name, std::string value);
    bool erase(std::string_view name);

    [[nodiscard]] const_iterator begin() const { return m_entries.begin(); }
    [[nodiscard]] const_iterator end() const { return m_entries.end(); }
    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }

    bool operator==(const WxmlAttrs&) const = default;

private:
    std::vector<Entry> m_entries;
};

// One node of a template tree: an element (tag, attributes, children) or a text node.
// Owns its subtree; made by the parser, by file expansion and by template rendering.
// Not thread-safe; a tree belongs to whoever holds it.
struct WxmlNode {
    std::string tag;
    std::vector<WxmlNode> children;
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

#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv::wxml {

// One node of a template tree: an element (tag, attributes, children) or a text node.
// Owns its subtree; made by the parser, by file expansion and by template rendering.
// Not thread-safe; a tree belongs to whoever holds it.
struct WxmlNode {
    std::string tag;
    std::vector<WxmlNode> children;
    std::string text;
    // Attribute values are raw: no entity decoding, no trimming, bindings verbatim.
    // Iterating the map gives names in ascending byte order, which is the stable
    // order every consumer needs (see attrs_sorted()).
    std::map<std::string, std::string, std::less<>> attrs;
    bool is_text { false };

    [[nodiscard]] static WxmlNode new_element(std::string tag);
    [[nodiscard]] static WxmlNode new_text(std::string text);

    [[nodiscard]] const std::string* get_attr(std::string_view name) const;
    void set_attr(std::string name, std::string value) { attrs.insert_or_assign(std::move(name), std::move(value)); }

    // (name, value) pairs sorted by name in ascending byte order.
    [[nodiscard]] std::vector<std::pair<std::string_view, std::string_view>> attrs_sorted() const;

    // True when the class attribute holds `name` as one of its white-space separated pieces.
    [[nodiscard]] bool has_class(std::string_view name) const;

    [[nodiscard]] WxmlNode clone() const { return *this; }

    bool operator==(const WxmlNode&) const = default;
};

} // namespace zrv::wxml

#include "engine/parser/wxml/wxml_node.h"

#include "engine/parser/wxml/unicode_chars.h"

namespace zrv::wxml {

WxmlNode WxmlNode::new_element(std::string tag)
{
    WxmlNode node;
    node.tag = std::move(tag);
    return node;
}

WxmlNode WxmlNode::new_text(std::string text)
{
    WxmlNode node;
    node.text = std::move(text);
    node.is_text = true;
    return node;
}

const std::string* WxmlNode::get_attr(std::string_view name) const
{
    auto it = attrs.find(name);
    return it == attrs.end() ? nullptr : &it->second;
}

std::vector<std::pair<std::string_view, std::string_view>> WxmlNode::attrs_sorted() const
{
    std::vector<std::pair<std::string_view, std::string_view>> out;
    out.reserve(attrs.size());
    for (const auto& [name, value] : attrs)
        out.emplace_back(name, value);
    return out;
}

bool WxmlNode::has_class(std::string_view name) const
{
    const std::string* cls = get_attr("class");
    if (!cls)
        return false;
    std::string_view rest = *cls;
    std::size_t i = 0;
    std::size_t piece_start = 0;
    auto piece_matches = [&](std::size_t end) { return end > piece_start && rest.substr(piece_start, end - piece_start) == name; };
    while (i < rest.size()) {
        auto d = unicode::decode(rest, i);
        if (unicode::is_white_space(d.cp)) {
            if (piece_matches(i))
                return true;
            piece_start = i + d.length;
        }
        i += d.length;
    }
    return piece_matches(rest.size());
}

} // namespace zrv::wxml

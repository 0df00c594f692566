#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/json.h"
#include "engine/renderer/components/rich_text/html.h"
#include "engine/renderer/components/rich_text/tree.h"

namespace zrv::fuzz {

namespace rich_text_detail {

// The parser's nodes: well-formed shapes, with no open element deeper than the open-element
// cap; the innermost one may still hold text and void or self-closed elements, which are
// childless leaves.
inline bool html_nodes_hold(const JsonValue& nodes, size_t depth)
{
    if (!nodes.is_array()) return false;
    for (const JsonValue& n : nodes) {
        if (!n.is_object()) return false;
        if (n.contains("type")) {
            if (n["type"] != "text" || !n["text"].is_string()
                || n["text"].get_ref<const std::string&>().empty())
                return false;
            continue;
        }
        constexpr size_t kCap = components::rich_text::html::kMaxOpenElements;
        if (depth > kCap && (depth > kCap + 1 || n.contains("children"))) return false;
        if (!n["name"].is_string() || !n["attrs"].is_object()) return false;
        for (const auto& [k, v] : n["attrs"].items())
            if (k.empty() || !v.is_string()) return false;
        if (n.contains("children") && !html_nodes_hold(n["children"], depth + 1)) return false;
    }
    return true;
}

// Expanded content carries only class and style (plus src and mode on images), never ids or
// event bindings, and stays within the block depth.
inline bool expanded_holds(const wxml::NodeVec& nodes, size_t depth)
{
    if (depth > components::rich_text::tree::kMaxBlockDepth + 4) return false;
    for (const wxml::WxmlNode& n : nodes) {
        if (n.is_text) continue;
        const bool image = n.tag == "image";
        if (!(n.tag.starts_with("rt-") || n.tag == "span" || n.tag == "text" || image))
            return false;
        if (n.tag == "rt-script" || n.tag == "rt-style") return false;
        for (const auto& [name, value] : n.attrs) {
            const bool allowed = name == "class" || name == "style"
                || (image && (name == "src" || name == "mode"));
            if (!allowed) return false;
        }
        if (!expanded_holds(n.children, depth + 1)) return false;
    }
    return true;
}

} // namespace rich_text_detail

// One fuzz input for rich-text content, which servers supply: the HTML reader gives
// well-formed nodes within its nesting cap, decoding never grows the text, and expansion of
// the text (and of the input read as a node array when it is JSON) lets nothing but class,
// style, src and mode through. Shared by the libFuzzer target and the corpus replay test.
inline bool rich_text_input_holds(const std::uint8_t* data, std::size_t size)
{
    using namespace rich_text_detail;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!html_nodes_hold(components::rich_text::html::parse(text), 1)) return false;
    if (components::rich_text::html::decode(text).size() > text.size()) return false;
    if (!expanded_holds(components::rich_text::tree::expand(JsonValue(text), std::nullopt), 0))
        return false;
    if (!expanded_holds(components::rich_text::tree::expand(JsonValue(text), char32_t { 0xA0 }), 0))
        return false;
    if (auto parsed = json::parse(text))
        if (!expanded_holds(components::rich_text::tree::expand(parsed.value(), std::nullopt), 0))
            return false;
    return true;
}

} // namespace zrv::fuzz

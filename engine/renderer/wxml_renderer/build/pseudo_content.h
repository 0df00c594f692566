#pragma once

#include "engine/parser/wxml/wxml_node.h"
#include "engine/parser/wxss/style_sheet.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

// CSS ::before and ::after content turned into ordinary WXML nodes before the render tree is
// built, so generated content is styled, laid out and diffed like any other node. Pure; any
// thread.
namespace zrv::wxml_renderer::pseudo_content {

// The attribute that marks generated nodes ("before" or "after").
inline constexpr std::string_view kGeneratedAttr = "data-zorv-generated";

// The string a `content` value spells, or nothing when it holds anything but strings
// (attr(), counter(), url(), keywords) or no string at all.
[[nodiscard]] std::optional<std::string> content_text(std::string_view value);

// The generated node of `pseudo` ("before" or "after") for the last element of the chain.
[[nodiscard]] std::optional<wxml::WxmlNode> synthesize(const wxss::StyleSheet& sheet,
    std::span<const wxss::ElementDesc> chain, std::string_view pseudo);

// A copy of a text element with its generated text inserted first and last; nothing when
// neither pseudo-element generates text.
[[nodiscard]] std::optional<wxml::WxmlNode> text_with_generated(const wxss::StyleSheet& sheet,
    const wxml::WxmlNode& text_element, std::span<const wxss::ElementDesc> ancestors, size_t index,
    size_t sibling_count);

} // namespace zrv::wxml_renderer::pseudo_content

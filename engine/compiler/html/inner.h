#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/json/json.h"
#include "engine/parser/wxml/forward.h"

// Content generated for the elements HTML has no counterpart for (icon, switch, slider,
// progress, rich-text) and a swiper's indicator dots. Pure.
namespace zrv::compiler::html::inner {

[[nodiscard]] bool has_custom_inner(std::string_view tag);
[[nodiscard]] std::string custom_inner_html(const wxml::WxmlNode& element);
[[nodiscard]] std::optional<std::string> container_suffix_html(const wxml::WxmlNode& element);

// Rich-text nodes as HTML. Exported pages are web content: only the tags and attributes rich
// text shows are written (no scripts, styles sheets, frames, event attributes or links that
// run code); other elements give their children only.
[[nodiscard]] std::string render_rich_nodes(const JsonValue& value);

} // namespace zrv::compiler::html::inner

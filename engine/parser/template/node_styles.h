#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/json/json.h"
#include "engine/parser/wxml/wxml_node.h"

namespace zrv::tmpl::node_styles {

// Style texts the logic layer animates by selector ("__nodeStyles" in page or instance
// data), appended to the style of every matching element. Stateless; any thread.

// Appends the text of every entry whose selector's last compound matches.
void apply(wxml::WxmlNode& element, const JsonValue& styles);
[[nodiscard]] bool matches(const wxml::WxmlNode& element, std::string_view selector);

} // namespace zrv::tmpl::node_styles

namespace zrv::tmpl::bindings {

// The distinct top-level names the bindings of an attribute value read, in order.
[[nodiscard]] std::vector<std::string> binding_roots(std::string_view text);

} // namespace zrv::tmpl::bindings

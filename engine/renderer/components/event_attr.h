#pragma once

#include "engine/parser/wxml/wxml_node.h"

#include <string>
#include <string_view>
#include <vector>

// Attribute helpers shared by the components.
namespace zrv::components::event_attr {

// False for an empty text, "0", "false", "null", "undefined" and "{{false}}" (trimmed).
[[nodiscard]] bool attr_is_true(std::string_view text);
// The "class" attribute split at white space.
[[nodiscard]] std::vector<std::string> get_classes(const wxml::WxmlNode& node);

} // namespace zrv::components::event_attr

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/json/json.h"
#include "engine/parser/expr/scope.h"
#include "engine/parser/wxml/wxml_node.h"

namespace zrv::tmpl::for_loop {

// Numeric wx:for values and builder child counts render at most this many items.
inline constexpr std::uint32_t kMaxNumberItems = 10000;

// An element other than wxs with wx:key, an input or textarea, or one with such a descendant.
[[nodiscard]] bool has_wx_key(const wxml::WxmlNode& node);

// The key text of one item, or none when the wx:key text selects no string or number.
[[nodiscard]] std::optional<std::string> item_key(
    std::string_view spec, const JsonValue& item, const expr::Scope& scope);

// Replaces each binding by the String() of its value.
[[nodiscard]] std::string js_string_interpolate(std::string_view text, const expr::Scope& data);
[[nodiscard]] std::string js_str(const JsonValue& value);

} // namespace zrv::tmpl::for_loop

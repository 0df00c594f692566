#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/gfx/color.h"

namespace zrv::components {
class AttrMap;
}

// Small services of the text fields shared by their build, their painters and the focus
// code: masking, the caret colour and the two colour-text readers. Pure; any thread.
namespace zrv::components::input {

inline constexpr Color kDefaultCaret = Color::rgba(0x07, 0xC1, 0x60);
inline constexpr Color kPlaceholderGrey = Color::rgba(0xBF, 0xBF, 0xBF);

// A field masks its value when `password` is true, or else when `type` is "safe-password".
[[nodiscard]] bool is_password_input(const std::string* password, const std::string* type);
[[nodiscard]] bool is_password_input(const AttrMap& attrs);
// One bullet per character (Unicode scalar value) of the text.
[[nodiscard]] std::string masked_value(std::string_view text);

// Colour texts as page authors write them: "#rgb", "#rrggbb", "rgb(r, g, b)" and
// "rgba(r, g, b, a)"; anything else is none.
[[nodiscard]] std::optional<Color> parse_color_value(std::string_view text);
// The colour form the build leaves in draw hints: "#" and eight hexadecimal digits, RGBA.
[[nodiscard]] std::optional<Color> parse_color_attr(std::string_view text);
[[nodiscard]] std::string hint_color(Color c);
// The caret colour from `cursor-color`; "green" and "default" mean the platform green.
[[nodiscard]] Color caret_color(const AttrMap& attrs);

} // namespace zrv::components::input

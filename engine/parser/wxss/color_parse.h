#pragma once

#include "engine/gfx/color.h"

#include <optional>
#include <string_view>
#include <vector>

// The engine's one reader of CSS colour texts. Pure; any thread. A text it does not accept
// gives no colour and the caller keeps its default.
namespace zrv::color_parse {

// "#rgb", "#rgba", "#rrggbb", "#rrggbbaa", rgb()/rgba()/hsl()/hsla() or a colour name.
[[nodiscard]] std::optional<Color> parse_color_str(std::string_view);
// The commonest spellings scripts send, "rgba(R,G,B,A)" and "rgb(R,G,B)" (channels of up to
// three digits, an alpha of digits and dots, no spaces), read in one pass as the general
// reader reads them; none for every other text. parse_color_str tries it first.
[[nodiscard]] std::optional<Color> parse_plain_rgb(std::string_view);
// A colour name in any ASCII case.
[[nodiscard]] std::optional<Color> parse_named_color(std::string_view);
// Exact lookup of an already lower-case name.
[[nodiscard]] std::optional<Color> named_lookup(std::string_view);
// The digits after '#'.
[[nodiscard]] std::optional<Color> parse_hex_color(std::string_view);
// The argument text between the parentheses.
[[nodiscard]] std::optional<Color> parse_rgb_func(std::string_view);
[[nodiscard]] std::optional<Color> parse_hsl_func(std::string_view);
// Splits at commas, slashes and white space, trims pieces and drops empty ones.
[[nodiscard]] std::vector<std::string_view> split_args(std::string_view);

}

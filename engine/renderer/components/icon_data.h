#pragma once

#include "engine/gfx/color.h"

#include <optional>
#include <string>
#include <string_view>

// The built-in icons: one vector glyph per type (SVG path data filled even-odd, in its view
// box, with a quarter-turn rotation for the arrows), the default colour per type, and the
// same glyphs as SVG markup and as the JavaScript table of exported pages. The shapes are
// our own drawings. Immutable; any thread.
namespace zrv::components::icon_data {

struct Glyph {
    std::string_view path;
    float view_width = 24;
    float view_height = 24;
    float rotation = 0; // 0, 90, 180 or 270 degrees
};

[[nodiscard]] std::optional<Glyph> icon_glyph(std::string_view type);
[[nodiscard]] Color icon_default_color(std::string_view type);
// The glyph as a standalone SVG document; empty for a type without a glyph.
[[nodiscard]] std::string icon_svg_markup(std::string_view type);
// "var __WXICON = {...};" with the markup of every type, for exported pages.
[[nodiscard]] std::string icon_svg_js_table();

} // namespace zrv::components::icon_data

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zrv::components::canvas {

// A canvas font as the CSS shorthand gives it: "[style] [variant] [weight] [stretch]
// size[/line height] family". The game canvas keeps one per canvas. A plain value.
struct FontSpec {
    std::string family { "sans-serif" };
    float size { 10 };
    uint16_t weight { 400 };
    // 0 normal, 1 italic, 2 oblique.
    uint8_t style { 0 };

    // None unless the text ends with a family after a size in px, pt, em, rem or % (the
    // relative units against 10 px) above 0; keywords before the size in any case and order.
    [[nodiscard]] static std::optional<FontSpec> parse(std::string_view text);
    // The normalised shorthand: "bold 16px Arial", "italic 600 12.5px serif", "10px sans-serif".
    [[nodiscard]] std::string to_css() const;
};

// The text a canvas draws and measures: one line, so tabs, line feeds, form feeds and carriage
// returns (which have no glyph) count as spaces. Nothing when the text holds none of them, so
// callers go on with their own text.
[[nodiscard]] std::optional<std::string> one_line_text(std::string_view text);

} // namespace zrv::components::canvas

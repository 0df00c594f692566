#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zrv::game::canvas {

// A canvas font as the CSS shorthand gives it: "[style] [variant] [weight] size[/line] family".
struct FontSpec {
    std::string family { "sans-serif" };
    float size { 10 };
    uint16_t weight { 400 };
    // 0 normal, 1 italic, 2 oblique.
    uint8_t style { 0 };

    // None when there is no size in px, pt, em or rem, or no family after it.
    [[nodiscard]] static std::optional<FontSpec> parse(std::string_view text);
    // The normalised shorthand: "bold 16px Arial", "italic 600 12.5px serif", "10px sans-serif".
    [[nodiscard]] std::string to_css() const;
};

} // namespace zrv::game::canvas

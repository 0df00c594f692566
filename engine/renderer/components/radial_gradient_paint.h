#pragma once

#include "engine/renderer/components/gradient.h"
#include "engine/renderer/components/types.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zrv {
class Canvas;
}

// Painting of a radial-gradient() background into a box with rounded corners, through a
// 1024-entry colour table. Painting thread only.
namespace zrv::components::radial_gradient {

inline constexpr size_t kTableSize = 1024;

// The stops of a draw whose gradient ray (the ending shape's horizontal radius) is `ray` canvas
// px, sorted by position as the reader sorts percentages. A length stop takes its share of the
// ray (at least 0). One past the ending shape makes the colours run on beyond it: `reach` is
// then the last position, the positions are divided by it, and the painter stretches the
// ending shape's radii by it. Without length stops, the gradient's own with a reach of 1.
struct PlacedStops {
    std::vector<GradientStop> stops;
    float reach = 1;
};
[[nodiscard]] PlacedStops placed_stops(const RadialGradientBg& gradient, float ray);

// The colour table of a draw: entry i is the stops' colour at i / 1023 faded by the opacity.
[[nodiscard]] std::array<uint32_t, kTableSize> colour_table(
    std::span<const GradientStop> stops, float opacity);

// The ending shape's radii (rx, ry) for a box of w x h, centre relative to the box.
struct Radii2 {
    float rx = 0, ry = 0, cx = 0, cy = 0;
};
[[nodiscard]] Radii2 ending_shape(const RadialGradientBg& gradient, float w, float h);

// Paints the gradient source-over into the box (canvas pixels; the canvas translation moves
// it like every fill). Rows and column runs whose table colour is transparent are skipped.
void draw_radial_gradient(Canvas& canvas, const RadialGradientBg& gradient,
    const gradient::Radii& radii, float x, float y, float w, float h, float opacity);

} // namespace zrv::components::radial_gradient

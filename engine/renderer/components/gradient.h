#pragma once

#include "engine/renderer/components/types.h"

#include <array>
#include <cstdint>
#include <span>

namespace zrv {
class Canvas;
}

// CSS linear gradients painted into a box with rounded corners, and the stop sampler and
// pixel-window helpers that radial gradients share. Painting thread only.
namespace zrv::components::gradient {

// Corner radii in the order top-left, top-right, bottom-right, bottom-left.
using Radii = std::array<float, 4>;

// The colour of a non-empty stop list at t (clamped to 0..1). Between two stops the colours
// mix premultiplied, as CSS does, so a transparent stop does not darken its neighbour.
[[nodiscard]] Color sample_stops(std::span<const GradientStop> stops, float t);

// The canvas pixels a box may touch: the columns and rows its extent covers (edges rounded
// outwards), cut to the canvas's drawing clip. Empty when nothing is left.
struct PixelWindow {
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    [[nodiscard]] bool is_empty() const { return x1 <= x0 || y1 <= y0; }
};
[[nodiscard]] PixelWindow pixel_window(const Canvas& canvas, float x, float y, float w, float h);

// Coverage 0..1 of the pixel whose centre sits (dx, dy) from the box's top-left corner by the
// first corner circle whose square holds it; 1 outside every corner square. With
// `zero_radius_exempt`, a corner of radius 0 covers fully.
[[nodiscard]] float corner_coverage(
    const Radii& radii, float w, float h, float dx, float dy, bool zero_radius_exempt);

// A sampled colour with its alpha scaled by the opacity (truncated, at most 255), as a word.
[[nodiscard]] uint32_t faded_word(Color color, float opacity);

// The angle (degrees) the gradient runs at in a box of w x h: its own, or for a corner direction
// the one that points into that corner's quadrant, perpendicular to the diagonal through the
// two neighbouring corners (so the corner itself gets the last colour whatever the proportions).
[[nodiscard]] float resolved_angle(const LinearGradientSpec& gradient, float w, float h);

// Paints the gradient source-over into the box (canvas pixels; the canvas translation moves
// it like every fill), over the box's background colour `under` (transparent for none): the
// two are composed first and faded by the opacity together, as one picture.
void draw_linear_gradient(Canvas& canvas, const LinearGradientSpec& gradient, const Radii& radii,
    float x, float y, float w, float h, float opacity, Color under = {});

} // namespace zrv::components::gradient

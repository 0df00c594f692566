#pragma once

#include "engine/renderer/components/gradient.h"
#include "engine/renderer/components/types.h"

#include <array>

namespace zrv {
class Canvas;
class Path;
}

// Paints the decoration of a node's box: outer shadow, background (colour, linear or radial
// gradient), border ring and side borders, honouring per-corner radii. Lengths are canvas
// pixels; the canvas translation moves every part alike. Painting thread only.
namespace zrv::components::box_paint {

using Radii = gradient::Radii;

// Receives each timed step of draw_background: its label and its duration in milliseconds.
// The draw profile installs one when it records; none (the default) costs one atomic load.
using StepRecorder = void (*)(const char* label, double ms);
void set_step_recorder(StepRecorder recorder);

// Corner radii fitted to a box as CSS fits them: negative or NaN ones become 0, and when the
// two radii of a side add up to more than its length all four shrink by one factor.
[[nodiscard]] Radii fit_radii(const Radii& radii, float w, float h);

// The four corner radii of a box: each corner's own radius, else border_radius, fitted.
[[nodiscard]] Radii corner_radii(const NodeStyle& style, float w, float h);

// Shadow, background, ring and side borders, in that order.
void draw_background(Canvas& canvas, const NodeStyle& style, float x, float y, float w, float h);

// The outer shadow (an inset one paints nothing) of a box rounded by `radii`.
void draw_box_shadow(Canvas& canvas, const BoxShadow& shadow, float x, float y, float w, float h,
    const Radii& radii);

// The four side borders: mitred quadrilaterals where two adjacent drawn sides differ in
// colour, else rectangles (top and bottom full width, left and right between them).
void draw_side_borders(Canvas& canvas, const NodeStyle& style, float x, float y, float w, float h);

// A one-colour border ring of `width` inside the rounded box.
void stroke_round_rect_ring(Canvas& canvas, float x, float y, float w, float h, float width,
    const Radii& radii, Color color);

// A ring whose sides (top, right, bottom, left) have their own colours, meeting on the lines
// from the centre toward the corners; rasterised per pixel within the clip.
void stroke_round_rect_ring_sides(Canvas& canvas, float x, float y, float w, float h, float width,
    const Radii& radii, const std::array<Color, 4>& colors);

// Appends one closed rounded-rectangle outline (radii fitted to the box).
void add_round_rect_with_radii(Path& path, float x, float y, float w, float h, const Radii& radii);

// The colour with its alpha scaled by an opacity below 1 (truncated, at most 255).
[[nodiscard]] Color faded(Color color, float opacity);

} // namespace zrv::components::box_paint

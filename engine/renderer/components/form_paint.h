#pragma once

#include "engine/gfx/color.h"
#include "engine/gfx/geometry.h"
#include "engine/renderer/components/gradient.h"
#include "engine/renderer/components/types.h"

#include <optional>
#include <string_view>

namespace zrv {
class Canvas;
}

// Small painting and attribute helpers the form controls share (buttons, checkboxes, radios,
// switches, sliders, progress bars). Pure functions; engine thread (they draw into a canvas).
namespace zrv::components::form_paint {

// The colour with its alpha multiplied by the style's opacity when that is below 1.
[[nodiscard]] Color faded(Color color, float opacity);
// Each corner's own radius where the style sets one, else the style's radius.
[[nodiscard]] gradient::Radii corners(const NodeStyle& style);
// Fills (x, y, w, h) rounded by `radii`, anti-aliased; a plain rectangle when all are 0.
void fill_rounded(
    Canvas& canvas, Color color, float x, float y, float w, float h, const gradient::Radii& radii);
// The outer box shadow of the style, when it has one.
void outer_shadow(Canvas& canvas, const NodeStyle& style, float x, float y, float w, float h,
    const gradient::Radii& radii);
// Whether nothing a control paints can reach the canvas's drawing clip: its border box
// (x, y, w, h, before the canvas's translation) grown by `reach_x` and `reach_y` device px on
// each side, and further by the style's outer shadow. Anti-aliased edges on the grown box
// touch no pixel beyond it. A partial repaint walks every control
// of the page, and the ones away from the repainted rectangle leave here.
[[nodiscard]] bool outside_clip(const Canvas& canvas, const NodeStyle& style, float x, float y,
    float w, float h, float reach_x, float reach_y);
// A check mark: the segments a-b and b-c as quadrilaterals of `thickness`, and a disc of
// `joint` radius at b.
void fill_tick(
    Canvas& canvas, Color color, Point a, Point b, Point c, float thickness, float joint);

// Attribute readers on a node's attribute copy.
[[nodiscard]] bool attr_true(const AttrMap& attrs, std::string_view name);
[[nodiscard]] std::optional<Color> attr_color(const AttrMap& attrs, std::string_view name);
// A trimmed 64-bit number; none when it does not parse or is not finite.
[[nodiscard]] std::optional<double> attr_number(const AttrMap& attrs, std::string_view name);

} // namespace zrv::components::form_paint

#pragma once

#include "engine/canvas/rect_aa.h"
#include "engine/gfx/geometry.h"

#include <cstdint>
#include <optional>

// Shadows of axis-aligned rectangles without blurring a plane: a rectangle's coverage is a
// column profile times a row profile, and the box passes blur each axis on its own, so the
// blurred shadow is the product of the two profiles blurred along their line.
namespace zrv::components::canvas::fx_shadow {

// An axis-aligned rectangle (device pixels) filled at `alpha`.
struct RectCoverage {
    rect_aa::Edges edges;
    uint32_t alpha { 255 };
};

// Where a shadow's blurred copy lies: the shape's painted box (canvas pixels) grown by `pad`
// on every side, its top-left corner landing at (left, top) on the backing.
struct Plane {
    IRect box;
    int64_t pad { 0 };
    int64_t left { 0 };
    int64_t top { 0 };
};

// The smallest box holding every non-zero byte the rectangle filler leaves for `r` in a mask of
// `region` (what fx_mask's tight box of that mask would be), or nothing when it leaves none.
[[nodiscard]] std::optional<IRect> rect_box(const RectCoverage& r, const IRect& region);

// Writes the blurred coverage of rectangle `r` cut to `plane.box` (what the rectangle filler
// leaves in a mask of that box) over the backing window `target`, rows target width apart:
// within a level of blurring that mask with box_blur::Blur3. Every target pixel lies inside the
// plane. With `hole`, pixels where that mask holds 255 get 0. `out` has room for eight bytes
// past the window.
void rect_rows(const RectCoverage& r, const Plane& plane, int radius, const IRect& target,
    bool hole, uint8_t* out);

} // namespace zrv::components::canvas::fx_shadow

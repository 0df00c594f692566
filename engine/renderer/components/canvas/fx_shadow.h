#pragma once

#include "engine/canvas/rect_aa.h"
#include "engine/gfx/geometry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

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

// A shadow's blurred copy placed on a backing: its plane, the box-blur radius, and the
// backing pixels it reaches (inside the backing and the plane, not empty).
struct Placement {
    Plane plane;
    int radius { 0 };
    IRect target;
};

// Where the blurred copy of painted box `box` lands on a width × height backing at offset
// (ox, oy), each box pass of `radius` widening it by the radius; none when it lands outside.
[[nodiscard]] std::optional<Placement> place(
    const IRect& box, int64_t ox, int64_t oy, int radius, uint32_t width, uint32_t height);

// The alpha each coverage byte gives a shadow colour of alpha `alpha` at global alpha `ga`
// (0...255) in the fast raster mode's source-over.
[[nodiscard]] std::array<uint8_t, 256> coverage_alphas(uint32_t alpha, uint32_t ga);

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

// rect_rows set up once and written a row at a time (any row, on any thread): the blurred
// column profile from the target's first column and the blurred value of each target row,
// as floats in a store the caller keeps, and the hole.
struct ProfileRows {
    IRect target;
    size_t columns_at { 0 }; // target width + 8 floats in the store
    size_t rows_at { 0 }; // a float for each target row, after the columns
    // The hole's columns, as offsets into a target row, and its rows (canvas rows).
    int64_t hole_left { 0 };
    int64_t hole_right { 0 };
    int64_t hole_top { 0 };
    int64_t hole_bottom { 0 };
};

// The floats set_up_rows writes for `target`.
[[nodiscard]] size_t profile_floats(const IRect& target);

// Sets rect_rows's work up for the same arguments, its floats written to
// store[at, at + profile_floats(target)). Any thread.
[[nodiscard]] ProfileRows set_up_rows(const RectCoverage& r, const Plane& plane, int radius,
    const IRect& target, bool hole, float* store, size_t at);

// Row y of the target (within it) as rect_rows writes it, into `out`, which has room for
// eight bytes past the row.
void write_row(const ProfileRows& rows, const float* store, uint32_t y, uint8_t* out);

// Whether rows y and z of the target get the same bytes.
[[nodiscard]] bool same_row(const ProfileRows& rows, const float* store, uint32_t y, uint32_t z);

} // namespace zrv::components::canvas::fx_shadow

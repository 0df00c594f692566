#pragma once

#include "engine/gfx/path.h"

#include <cstdint>

#include <optional>
#include <span>

namespace zrv {
struct DrawBounds;
struct MaskRect;
} // namespace zrv

namespace zrv::rect_aa {

// Left, right, top, bottom of an axis-aligned rectangle.
struct Edges {
    float x0 { 0 };
    float x1 { 0 };
    float y0 { 0 };
    float y1 { 0 };

    bool operator==(const Edges&) const = default;
};

// Recognises polylines that are exactly one axis-aligned rectangle (4 points, or 5 closing
// on the first), in either winding and starting edge; the comparisons are exact.
[[nodiscard]] std::optional<Edges> axis_rect(std::span<const Polyline> polylines);
[[nodiscard]] std::optional<Edges> axis_rect_pts(const Point (&points)[4]);

// The rectangle's anti-aliased alphas (as Canvas::fill_axis_rect_aa leaves them at `alpha` on
// transparent pixels) into a zeroed byte mask, over the candidate rows [row_from, row_to] within
// `bounds`, which lie inside the mask.
void fill_mask(const Edges& r, int32_t row_from, int32_t row_to, const MaskRect& mask,
    const DrawBounds& bounds, uint32_t alpha);

} // namespace zrv::rect_aa

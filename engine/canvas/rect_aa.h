#pragma once

#include "engine/gfx/path.h"

#include <optional>
#include <span>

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

} // namespace zrv::rect_aa

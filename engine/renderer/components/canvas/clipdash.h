#pragma once

#include "engine/canvas/canvas.h"
#include "engine/gfx/geometry.h"
#include "engine/gfx/path.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zrv {
class Path;
}

// The pieces of a 2D context's clip region: the box a clip path may cover, the tight box of a
// coverage mask and the per-pixel rule that puts back what a draw painted outside the clip.
// Pure functions; any thread.
namespace zrv::components::canvas::clipdash {

// The path's points (control points included) grown by 2 pixels on each side and one more on
// the right and bottom, within a w x h canvas; empty without points, the whole canvas when a
// bound is not finite.
[[nodiscard]] IRect path_box(const Path& path, uint32_t w, uint32_t h);
// The tight box of the non-zero values in columns [x0, x1) of rows [y0, y1), `row(y)` giving
// a pointer to row y's first value; none when there are none.
template <typename RowAt>
[[nodiscard]] std::optional<IRect> tight_box(
    uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1, RowAt row)
{
    if (x0 >= x1) return std::nullopt;
    IRect found { x1, y1, 0, 0 };
    for (uint32_t y = y0; y < y1; ++y) {
        const auto* values = row(y);
        uint32_t first = x0;
        while (first < x1 && values[first] == 0)
            ++first;
        if (first == x1) continue;
        uint32_t last = x1 - 1;
        while (values[last] == 0)
            --last;
        found.left = std::min(found.left, first);
        found.right = std::max(found.right, last + 1);
        found.top = std::min(found.top, y);
        found.bottom = y + 1;
    }
    if (found.top >= found.bottom || found.left >= found.right) return std::nullopt;
    return found;
}
// Columns [first, end) of a mask row.
struct Run {
    uint32_t first;
    uint32_t end;
};
// A clip mask's extent: the tight box of its non-zero bytes inside the box it was drawn in
// (none when there are none or the mask is not w x h), and for each row of that box the first
// run of 255s in it, [box.right, box.right) where a row has none.
struct MaskScan {
    std::optional<IRect> box;
    std::vector<Run> inside;
};
[[nodiscard]] MaskScan scan_mask(
    std::span<const uint8_t> mask, uint32_t w, uint32_t h, const IRect& box);
// The pixel as it was before a draw where m = 0, as drawn where m = 255, else each channel
// (saved · (255 − m) + drawn · m + 127) / 255.
[[nodiscard]] inline uint32_t restore_pixel(uint32_t saved, uint32_t drawn, uint8_t m)
{
    if (m == 0) return saved;
    if (m == 255 || saved == drawn) return drawn;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t s = (saved >> shift) & 0xFF, d = (drawn >> shift) & 0xFF;
        out |= ((s * (255u - m) + d * m + 127u) / 255u) << shift;
    }
    return out;
}

// How a stroke ends its open subpaths and dashes, and how it turns at their corners.
enum class LineCap : uint8_t { Butt, Round, Square };
enum class LineJoin : uint8_t { Miter, Round, Bevel };

struct StrokeStyle {
    float width { 1 };
    LineCap cap { LineCap::Butt };
    LineJoin join { LineJoin::Miter };
    // The longest miter, in line widths, before the join is bevelled instead.
    float miter_limit { 10 };
    // Where two offset sides meet at one point, the contour takes that point alone: the miter's
    // tip on the outer side (its two ends lie on the lines through it), and on the inner side
    // where the sides cross within half of each segment (instead of running in to the vertex
    // and out again). The same outline with fewer points; the inner join pixels exact.
    bool merged_joins { false };
};

// The outline of a stroke along polylines in device pixels: one closed contour per open
// polyline (its two sides, the join on the outer side of each turn, through the vertex on the
// inner side, and a cap at each end) and two rings, running opposite ways round, per closed
// one (`closed[i]` non-zero; polylines past the span's end are open). Round caps and joins are
// flattened to within a twentieth of a pixel. Every contour winds the same way relative to its
// polyline, so filled under the nonzero rule overlapping subpaths and dashes are covered once.
[[nodiscard]] std::vector<Polyline> stroke_contours(std::span<const Polyline> lines,
    const StrokeStyle& style, std::span<const uint8_t> closed = {});
// The same contours into out[0, count), reusing the room of the polylines already there (a
// caller outlining stroke after stroke allocates once); returns the count. Elements past it
// are left as they were.
size_t stroke_contours_into(std::vector<Polyline>& out, std::span<const Polyline> lines,
    const StrokeStyle& style, std::span<const uint8_t> closed = {});

// Fills contours (as stroke_contours gives them) in the straight colour word, inside the
// canvas's drawing bounds: each pixel takes the signed area the contours wind around it,
// summed and capped at the whole pixel, so where contours overlap they count once wherever one
// covers the pixel whole (exact for one contour, the nonzero rule's answer inside overlaps). One
// pass over every edge instead of a sorted scan per sub-scanline. False (nothing drawn) when the
// pieces' box exceeds 2^22 pixels or is not finite: the caller fills them with the scanline filler
// instead.
bool fill_outline(Canvas& canvas, std::span<const Polyline> pieces, uint32_t color);

} // namespace zrv::components::canvas::clipdash

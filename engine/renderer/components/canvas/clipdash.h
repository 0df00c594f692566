#pragma once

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
// The tight box of the mask's non-zero bytes inside `box`; none when there are none or the mask
// is not w x h.
[[nodiscard]] std::optional<IRect> coverage_box(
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

// The outline of a stroke `width` wide along polylines in device pixels, as pieces to fill
// together under the nonzero rule, each turned the same way round: a band per segment, a disc
// of the half width (a 16-gon) where each polyline ends, and at each vertex between two
// segments only the part of that disc the two bands leave open (the outer sector between their
// ends), or the whole disc where the turn is sharper than a right angle or a segment is shorter
// than the half width. The same picture as the pixel canvas's stroker (a disc at every
// segment's end) within a fiftieth of the half width, with far fewer edges.
[[nodiscard]] std::vector<Polyline> stroke_pieces(std::span<const Polyline> lines, float width);

} // namespace zrv::components::canvas::clipdash

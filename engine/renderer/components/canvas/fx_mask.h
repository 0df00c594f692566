#pragma once

#include "engine/canvas/canvas.h"
#include "engine/canvas/rect_aa.h"
#include "engine/gfx/geometry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zrv {
class Path;
}

// Scratch masks of effect drawings: a context draws a shape in opaque white into a mask the
// size of its backing and reads the alpha bytes back as coverage. Spare masks are kept per
// thread (at most three, most recently returned first) and are always entirely transparent:
// whoever takes one clears what it painted before giving it back.
namespace zrv::components::canvas::fx_mask {

inline constexpr size_t kPoolSize = 3;

// The first spare mask of exactly this size, else a new transparent canvas (its size capped
// as every canvas is).
[[nodiscard]] Canvas take(uint32_t width, uint32_t height);
// Puts a cleared mask at the front of this thread's pool, dropping any beyond the third.
void give_back(Canvas mask);
// How many spare masks this thread holds, and their sizes, front first.
[[nodiscard]] std::vector<std::pair<uint32_t, uint32_t>> pool_sizes();

// The alpha bytes of the box's pixels, row by row.
[[nodiscard]] std::vector<uint8_t> coverage(const Canvas& mask, const IRect& box);
// The smallest box inside `box` holding every pixel with a non-zero byte; none when the box is
// empty, the mask has no pixels or nothing in the box is painted.
[[nodiscard]] std::optional<IRect> dirty_bbox(const Canvas& mask, const IRect& box);
// Zeroes every pixel of the box.
void clear_rect(Canvas& mask, const IRect& box);
// An axis-aligned rectangle's coverage as the rectangle filler leaves it in a byte mask of a
// region, kept as its few distinct rows: a row's bytes depend only on how many of its four
// sample lines fall inside. A value reused from fill to fill by one thread.
struct RectRows {
    // The smallest box holding every non-zero byte.
    IRect box;
    // Row y (within the box) from the box's left column on.
    [[nodiscard]] const uint8_t* row(uint32_t y) const
    {
        return bytes.data() + size_t(kind[y - box.top]) * width + (box.left - left);
    }

    uint32_t left { 0 };
    uint32_t width { 0 };
    // One row of the region's width per distinct row, and which one each box row takes.
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> kind;
};
// Fills `rows` for rectangle `r` filled at `alpha` over `region`; false when it leaves no
// non-zero byte there.
[[nodiscard]] bool rect_rows(
    const rect_aa::Edges& r, uint32_t alpha, const IRect& region, RectRows& rows);

// Min x, min y, max x, max y over every point of the path, control points included; none when
// it names no point or a bound is infinite.
[[nodiscard]] std::optional<std::array<float, 4>> path_hull(const Path& path);

} // namespace zrv::components::canvas::fx_mask

#pragma once

#include "engine/gfx/path.h"

#include <cstdint>

#include <optional>
#include <span>

namespace zrv {
class Canvas;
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

// Queued fills are drawn this many canvas rows at a time: 64 rows of a phone-sized backing are
// about 190 KB, so a band stays in the core's cache while every fill over it is drawn.
constexpr int32_t kQueueBandRows = 64;

// Fills the queue's owner set up itself (path fills), each drawn a band at a time.
class QueuedShapes {
public:
    // Draws rows [from, to) of shape `index`: `from` is a multiple of kQueueBandRows and the
    // rows lie within one band. Called from any blit thread, for different bands at once.
    virtual void draw_rows(Canvas& canvas, uint32_t index, int32_t from, int32_t to) const = 0;

protected:
    ~QueuedShapes() = default;
};

constexpr uint32_t kNoShape = UINT32_MAX;

// One fill waiting to be drawn, in canvas pixels: either the anti-aliased rectangle with edges
// x0, x1, y0, y1 at the colour's alpha over the inclusive candidate rows [row_from, row_to], as
// Canvas::fill_axis_rect_aa draws it; or (stored) the whole pixels of columns
// [col_from, col_to) and rows [row_from, row_to) taking `color` as it is; or (shape other than
// kNoShape) the owner's shape of that index, within columns [col_from, col_to) and rows
// [row_from, row_to).
struct QueuedFill {
    float x0 { 0 };
    float x1 { 0 };
    float y0 { 0 };
    float y1 { 0 };
    int32_t row_from { 0 };
    int32_t row_to { 0 };
    int32_t col_from { 0 };
    int32_t col_to { 0 };
    uint32_t color { 0 };
    uint32_t shape { kNoShape };
    bool stored { false };
};

// Stores `word` into columns [x0, x1) of rows [y0, y1), asking for each next row's lines while
// a row is stored (a row's stride is beyond the hardware prefetcher). Bounds inside the canvas.
void store_rows(Canvas& canvas, int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint32_t word);

// Draws the fills in their order onto a canvas without a clip, a band of rows at a time (the
// band's pixels stay in the cache across all the fills over it), the bands spread over the
// blit pool when the work is large. Each fill changes only pixels of its own rows, and every
// pixel takes the fills over it in their order: the bytes are those of drawing the fills one
// after another. `shapes` draws the fills that name a shape.
void fill_queued(
    Canvas& canvas, std::span<const QueuedFill> fills, const QueuedShapes* shapes = nullptr);

} // namespace zrv::rect_aa

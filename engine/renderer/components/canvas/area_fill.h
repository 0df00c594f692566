#pragma once

#include "engine/canvas/rect_aa.h"
#include "engine/gfx/path.h"
#include "engine/renderer/components/canvas/clipdash.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zrv {
class Canvas;
struct DrawBounds;
struct MaskRect;
} // namespace zrv

// The fast raster mode's path filler: each pixel's coverage is the signed area the polylines'
// edges sweep across it, accumulated per cell and summed along the row once, instead of
// sampling sub-scanlines. Only the cells the edges touch are visited; between them a row is
// one run of the coverage it had. Thread-local scratch; any thread.
namespace zrv::components::canvas::area_fill {

// One polyline per subpath, as Path::flatten gives them, with each curve cut into as few
// chords as keep within `tolerance` pixels of it (from the bound on a curve's second
// differences), at most 100. Area fills need no sub-pixel chords: the exact area of a chord a
// twentieth of a pixel off the curve is within a few levels of the curve's, and each chord is
// an edge to walk.
[[nodiscard]] std::vector<Polyline> flatten(const Path& path, float tolerance);

// Nonzero caps the summed winding at a whole pixel; even-odd folds it, so winding 2 is empty
// again. Both are exact where one edge crosses a pixel; where several cross one pixel the
// winding is blended by area.
enum class Rule : uint8_t { NonZero, EvenOdd };

// Fills the polylines (canvas pixels, each closed back to its first point) in the straight
// colour word inside the canvas's drawing bounds. False (nothing drawn) when the shape's box
// within the bounds exceeds 2^22 pixels or a point is not finite: the caller fills it with the
// scanline filler instead.
bool fill(Canvas& canvas, std::span<const Polyline> polylines, uint32_t color, Rule rule);

// The same coverage as alpha bytes (at `alpha`) into a zeroed mask, within `bounds` cut to the
// mask; false as above.
bool fill_mask(std::span<const Polyline> polylines, const MaskRect& mask, const DrawBounds& bounds,
    uint32_t alpha, Rule rule);

// fill_mask at alpha 255 for a clip, which also finds what clipdash::scan_mask would find in
// the mask within `bounds` afterwards (the mask being zero outside what this fill draws), from
// the pieces of each row as they are written instead of reading the rows again. None where
// fill_mask would return false.
[[nodiscard]] std::optional<clipdash::MaskScan> fill_clip_mask(
    std::span<const Polyline> polylines, const MaskRect& mask, const DrawBounds& bounds, Rule rule);

// Plain fills set up now and drawn later with the rectangle fills queued around them (see
// rect_aa::fill_queued): each shape's edges are cut into the bands of rows they cross, with
// the state their walk has at each band's first row, so a band accumulates and resolves only
// its own rows. Every pixel gets the coverage and blend fill() would give it. Owned by one
// context, filled on its thread; draw_rows on any thread while the queue is not changed.
class Queue final : public rect_aa::QueuedShapes {
public:
    enum class Outcome : uint8_t {
        Queued, // `fill` names the shape; queue it with the rectangle fills
        Nothing, // nothing to draw
        Declined, // fill() must draw it now (as it would decline or exceed the queue's room)
    };
    struct Added {
        Outcome outcome { Outcome::Declined };
        rect_aa::QueuedFill fill;
    };

    // Sets up the polylines as fill() would fill them onto `canvas` (without a clip).
    [[nodiscard]] Added add(
        const Canvas& canvas, std::span<const Polyline> polylines, uint32_t color, Rule rule);
    // Finishes setting the queued shapes up; before the first draw_rows after an add.
    void prepare();
    void draw_rows(Canvas& canvas, uint32_t index, int32_t from, int32_t to) const override;
    // Bytes the queued shapes hold.
    [[nodiscard]] size_t bytes() const;
    void clear();

    // Edges a queued shape may have, and edge starts over all its bands (an edge has one in
    // each band it crosses); shapes with more are drawn at once.
    static constexpr size_t kMaxEdges = size_t(1) << 16;
    static constexpr size_t kMaxStarts = size_t(1) << 17;

    // One edge piece within its shape's box, set up as the walk across its rows starts.
    struct Edge {
        float dxdy { 0 };
        float top { 0 };
        float bottom { 0 };
        float dir { 0 };
        float x { 0 }; // where the walk starts, on row first_row
        int32_t first_row { 0 };
        int32_t end_row { 0 };
        bool wall { false }; // on the box's left border: everything right of it is swept
    };

private:
    // Where an edge's walk picks up on the first row it has in a band.
    struct Start {
        uint32_t edge;
        int32_t row;
        float x;
    };
    struct Shape {
        int32_t x0, y0, x1, y1; // box in canvas pixels
        uint32_t color;
        Rule rule;
        uint32_t first_band; // canvas band of row y0
        size_t band_starts; // index into m_band_starts of the first band's first Start
        size_t first_edge { 0 }; // index into m_edges of the shape's first edge
        uint32_t edge_count { 0 };
        uint32_t bands { 0 };
    };
    // Rows prepare() steps through, about, past which it shares the shapes between threads.
    static constexpr uint64_t kParallelSteps = 32768;

    std::vector<Shape> m_shapes;
    std::vector<Edge> m_edges;
    std::vector<Start> m_starts;
    std::vector<size_t> m_band_starts;
    // About how many rows prepare() has to step through; 0 when it has nothing to do.
    uint64_t m_steps { 0 };
};

} // namespace zrv::components::canvas::area_fill

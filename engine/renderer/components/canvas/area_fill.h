#pragma once

#include "engine/gfx/path.h"

#include <cstdint>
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

} // namespace zrv::components::canvas::area_fill

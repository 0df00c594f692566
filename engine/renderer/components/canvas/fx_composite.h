#pragma once

#include "engine/renderer/components/canvas/state.h"

#include <cstdint>

// The context's compositing: the Porter-Duff operators and blend modes on straight-alpha words,
// one pixel at a time or a row under a coverage mask.
namespace zrv::components::canvas::fx_composite {

// Composites straight source colour `s` with alpha `as` (already scaled by coverage) over the
// straight destination word.
[[nodiscard]] uint32_t composite_pixel(Composite op, uint32_t dst, Color s, float as);

// Composites `count` pixels of a row: source word i (straight; `src` null paints `plain`
// everywhere) at coverage byte i and global alpha `alpha` in [0, 1] over dst[i]. Pixels without
// coverage are skipped unless the operator clears where the shape is absent. `RasterMode::Fast`
// blends source-over in integers (within two levels of the float rule).
void composite_row(Composite op, uint32_t* dst, const uint8_t* coverage, const uint32_t* src,
    uint32_t plain, uint32_t count, float alpha, RasterMode mode);

} // namespace zrv::components::canvas::fx_composite

#pragma once

#include "engine/canvas/blend.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/par_rows.h"
#include "engine/gfx/color.h"

#include <cstdint>
#include <cstring>

// Where the anti-aliased fills of paths and rectangles put their coverage: blended in one colour
// onto a canvas's rows, or as alpha bytes into a mask. A fill reaches each column at most once
// a row, as single edge columns (pixel) and interior runs (span), and asks for the next row's
// columns [lo, hi) ahead (prefetch).
namespace zrv::row_sinks {

struct CanvasRows {
    Canvas& canvas;
    uint32_t color;
    uint32_t* row(int64_t y) { return canvas.row(uint32_t(y)); }
    // The next row is a stride away, out of the hardware prefetcher's sight: its lines are
    // asked for while this row blends.
    void prefetch(int64_t y, int64_t lo, int64_t hi)
    {
        if (lo >= hi) return;
        const uint32_t* next = canvas.row(uint32_t(y));
        for (int64_t c = lo; c < hi; c += 16)
            __builtin_prefetch(next + c, 1);
        __builtin_prefetch(next + hi - 1, 1);
    }
    void pixel(uint32_t* dst, int64_t c, uint32_t a) { dst[c] = blend::over(dst[c], color, a); }
    void span(uint32_t* dst, int64_t c, int64_t n, uint32_t a)
    {
        par_rows::fill_line({ dst + c, size_t(n) }, word_with_alpha(color, a));
    }
};

// The mask's first byte is canvas pixel (mask.x, mask.y).
struct MaskRows {
    const MaskRect& mask;
    uint8_t* row(int64_t y) { return mask.data + size_t(y - mask.y) * mask.width; }
    void prefetch(int64_t, int64_t, int64_t) { }
    void pixel(uint8_t* dst, int64_t c, uint32_t a) { dst[c - mask.x] = uint8_t(a); }
    void span(uint8_t* dst, int64_t c, int64_t n, uint32_t a)
    {
        std::memset(dst + (c - mask.x), int(a), size_t(n));
    }
};

} // namespace zrv::row_sinks

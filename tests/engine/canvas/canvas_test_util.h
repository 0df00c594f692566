/*
 * Test helpers that build a canvas, pack colours into 32-bit pixels with red in the low byte, and
 * count mismatched pixels.
 */
#pragma once

#include "engine/canvas/canvas.h"

#include <gtest/gtest.h>

namespace zrv::test {

inline Canvas make_canvas(uint32_t w, uint32_t h, uint32_t fill = 0)
{
    auto c = Canvas::create(w, h);
    EXPECT_TRUE(c.is_ok());
    Canvas canvas = c.release_value();
    // A zero fill leaves the canvas as create made it.
    if (fill) canvas.clear(fill);
    return canvas;
}

constexpr uint32_t kWhite = 0xFFFFFFFFu;
// Equals rgba(255, 0, 0, 255).
constexpr uint32_t kOpaqueRed = 0xFF0000FFu;

inline uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    // Channels are not masked: one above 255 spills into the next.
    return r | g << 8 | b << 16 | a << 24;
}

// Pixels that differ between two canvases of the same size.
inline size_t count_differences(const Canvas& a, const Canvas& b)
{
    size_t n = 0;
    for (size_t i = 0; i < a.pixel_count(); ++i)
        n += a.pixels()[i] != b.pixels()[i];
    return n;
}

} // namespace zrv::test

/*
 * Builds the canvases for the compositor tests, either filled with one colour or with seeded
 * noise, and copies their pixels out for comparison.
 */
#pragma once

#include "engine/canvas/canvas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace zrv::test {

inline Canvas make_canvas(uint32_t w, uint32_t h, uint32_t fill = 0)
{
    auto c = Canvas::create(w, h);
    EXPECT_TRUE(c.is_ok());
    Canvas canvas = c.release_value();
    // With a fill of 0 the pixels stay as Canvas::create left them.
    if (fill) canvas.clear(fill);
    return canvas;
}

// Red is the lowest byte, so rgba(1, 2, 3, 4) is 0x04030201. Arguments are not masked: a value
// above 255 spills into the next channel.
inline uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return r | g << 8 | b << 16 | a << 24;
}

// A canvas of random straight-alpha pixels, with transparent and opaque runs mixed in so the
// sampler's shortcuts are reached.
inline Canvas noise_canvas(
    uint32_t w, uint32_t h, std::mt19937& rng, bool transparent_margin = true)
{
    Canvas c = make_canvas(w, h);
    std::uniform_int_distribution<uint32_t> byte(0, 255);
    std::uniform_int_distribution<int> kind(0, 9);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const bool margin = transparent_margin && (x < 2 || y < 3 || x + 2 >= w || y + 1 >= h);
            // Of the ten kinds, one is transparent, three are random opaque, two are a fixed
            // opaque colour and four have random alpha.
            const int k = kind(rng);
            uint32_t v;
            if (margin || k == 0)
                v = 0;
            else if (k < 4)
                v = rgba(byte(rng), byte(rng), byte(rng), 255);
            else if (k < 6)
                v = 0xFF2040A0u;
            else
                v = rgba(byte(rng), byte(rng), byte(rng), byte(rng));
            c.set_pixel(int32_t(x), int32_t(y), v);
        }
    }
    return c;
}

inline std::vector<uint32_t> pixels_of(const Canvas& c)
{
    return { c.pixels().begin(), c.pixels().end() };
}

} // namespace zrv::test

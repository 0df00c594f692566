#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A game's frame leaves the engine opaque: straight RGBA8 pixels (red byte first) composed
// over black, each channel c with alpha a becoming (c * a + 127) / 255 and alpha 255. Engine
// thread, on pixels the caller holds.
namespace zrv::game::canvas::compose {

// The buffer becomes `count` composed pixels.
void to_rgba_opaque(std::span<const uint32_t> pixels, size_t count, std::vector<uint8_t>& out);

// The buffer becomes tw x th composed pixels, sampled bilinearly in 16.16 fixed point with pixel
// centres aligned (a plain conversion when the sizes are equal); all zero when a size is 0 or
// the input is short.
void scale_rgba_opaque(std::span<const uint32_t> pixels, uint32_t sw, uint32_t sh, uint32_t tw,
    uint32_t th, std::vector<uint8_t>& out);

// Writes h rows of w composed pixels at `stride` bytes apart; nothing when the sizes do not fit.
// Rows that are wholly opaque are copied as blocks.
void write_opaque_rows(std::span<const uint32_t> pixels, uint32_t w, uint32_t h,
    std::span<uint8_t> out, size_t stride);

} // namespace zrv::game::canvas::compose

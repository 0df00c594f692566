#pragma once

#include <cstddef>
#include <cstdint>

namespace zrv::compositor::detail {

// Each handles whole groups of eight words and answers how many it did; the caller finishes the
// rest with its scalar loop. Call only when the processor has AVX2.
size_t blend_row_avx2(uint32_t* out, const uint32_t* src, size_t n);
// Raster words as output words (red and blue swapped, top byte 0).
size_t copy_rgb_avx2(uint32_t* out, const uint32_t* src, size_t n);
// The raster row `under` as output words with the raster row `over` blended on top, in one
// pass: the words of copying `under` and then blending `over` onto the copy.
size_t blend_over_rgb_avx2(uint32_t* out, const uint32_t* under, const uint32_t* over, size_t n);
size_t apply_linear_avx2(
    const uint32_t* src, uint32_t* dst, size_t n, uint32_t mul, uint32_t add, uint32_t top);
// Each colour channel v becomes (v * mul + 16384) >> 15 (mul < 32768), top byte set: one
// rounding multiply per channel.
size_t apply_rounding_avx2(
    const uint32_t* src, uint32_t* dst, size_t n, uint32_t mul, uint32_t top);

} // namespace zrv::compositor::detail

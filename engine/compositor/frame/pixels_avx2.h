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
// With `stream`, dst must be 32-byte aligned and the words are stored past the cache.
size_t apply_linear_avx2(const uint32_t* src, uint32_t* dst, size_t n, uint32_t mul, uint32_t add,
    uint32_t top, bool stream = false);
// Each colour channel v becomes (v * mul + 16384) >> 15 (mul < 32768), top byte set: one
// rounding multiply per channel. With `stream` as above.
size_t apply_rounding_avx2(
    const uint32_t* src, uint32_t* dst, size_t n, uint32_t mul, uint32_t top, bool stream = false);
// Words before `dst` reaches a 32-byte boundary.
inline size_t words_to_alignment(const uint32_t* dst)
{
    return ((32 - (reinterpret_cast<uintptr_t>(dst) & 31)) & 31) / 4;
}
// Orders the stores made past the cache before any later store (SSE2, always present).
void stream_fence();

} // namespace zrv::compositor::detail

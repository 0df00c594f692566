#pragma once

#include <cstddef>
#include <cstdint>

namespace zrv::compositor::detail {

// Both handle whole groups of eight words and answer how many they did; the caller finishes the
// rest with its scalar loop. Call only when the processor has AVX2.
size_t blend_row_avx2(uint32_t* out, const uint32_t* src, size_t n);
size_t apply_linear_avx2(
    const uint32_t* src, uint32_t* dst, size_t n, uint32_t mul, uint32_t add, uint32_t top);

} // namespace zrv::compositor::detail

#pragma once

#include <array>
#include <cstdint>

namespace zrv::blend {

// Exact floor(x / 255) for every x in [0, 65025] (all products of two bytes).
[[nodiscard]] constexpr uint32_t div255(uint32_t x)
{
    return (x + (x >> 8) + 1) >> 8;
}

// Multipliers m with (n * m) >> 24 == n / d for every d in [1, 255] and n * d < 2^24 (so for
// every n <= 255 * d): the rounding error n * (m - 2^24 / d) stays below 2^24 / d.
inline constexpr std::array<uint32_t, 256> kReciprocals = [] {
    std::array<uint32_t, 256> table {};
    for (uint32_t d = 1; d < 256; ++d)
        table[d] = ((1u << 24) + d - 1) / d;
    return table;
}();

[[nodiscard]] constexpr uint32_t div_by(uint32_t n, uint32_t d)
{
    return uint32_t((uint64_t(n) * kReciprocals[d]) >> 24);
}

// The source-over rule of the whole raster, on straight-alpha words: `src` supplies the colour
// channels and `a` (1..255) the source alpha; the source's own alpha byte is ignored.
[[nodiscard]] constexpr uint32_t over(uint32_t dst, uint32_t src, uint32_t a)
{
    const uint32_t da = dst >> 24;
    if (da == 0) return (src & 0x00FFFFFFu) | (a << 24);
    if (a == 255) return (src & 0x00FFFFFFu) | 0xFF000000u;
    if (da == 255) {
        const uint32_t ia = 255 - a;
        const uint32_t r = div255((src & 0xFF) * a + (dst & 0xFF) * ia);
        const uint32_t g = div255(((src >> 8) & 0xFF) * a + ((dst >> 8) & 0xFF) * ia);
        const uint32_t b = div255(((src >> 16) & 0xFF) * a + ((dst >> 16) & 0xFF) * ia);
        return r | g << 8 | b << 16 | 0xFF000000u;
    }
    const uint32_t t = div255((255 - a) * da);
    const uint32_t oa = a + t;
    const uint32_t r = div_by((src & 0xFF) * a + (dst & 0xFF) * t, oa);
    const uint32_t g = div_by(((src >> 8) & 0xFF) * a + ((dst >> 8) & 0xFF) * t, oa);
    const uint32_t b = div_by(((src >> 16) & 0xFF) * a + ((dst >> 16) & 0xFF) * t, oa);
    return r | g << 8 | b << 16 | oa << 24;
}

// One write of a straight-alpha source word: alpha 0 keeps the destination, 255 replaces it,
// anything else blends.
[[nodiscard]] constexpr uint32_t over_word(uint32_t dst, uint32_t src)
{
    const uint32_t a = src >> 24;
    if (a == 0) return dst;
    if (a == 255) return src;
    return over(dst, src, a);
}

// The rule written out literally with divisions, as the reference the fast forms are checked
// against.
[[nodiscard]] uint32_t over_reference(uint32_t dst, uint32_t src, uint32_t a);

} // namespace zrv::blend

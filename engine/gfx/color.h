#pragma once

#include <bit>
#include <cstdint>

namespace zrv {

static_assert(std::endian::native == std::endian::little,
    "pixel words assume red in the low byte is red first in memory");

// A straight-alpha (never premultiplied) RGBA colour, 8 bits per channel. As one 32-bit
// word it is red in bits 0-7 up to alpha in bits 24-31, so its bytes read R, G, B, A.
struct Color {
    uint8_t r { 0 };
    uint8_t g { 0 };
    uint8_t b { 0 };
    uint8_t a { 0 };

    [[nodiscard]] static constexpr Color from_word(uint32_t w)
    {
        return Color { uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24) };
    }
    [[nodiscard]] static constexpr Color rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
    {
        return Color { r, g, b, a };
    }
    [[nodiscard]] constexpr uint32_t word() const
    {
        return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
    }
    [[nodiscard]] constexpr Color with_alpha(uint8_t alpha) const
    {
        return Color { r, g, b, alpha };
    }

    constexpr bool operator==(const Color&) const = default;
};

static_assert(sizeof(Color) == 4);

// The two alpha tests every canvas operation makes on packed words.
[[nodiscard]] constexpr bool word_is_transparent(uint32_t w)
{
    return w <= 0x00FFFFFFu;
}
[[nodiscard]] constexpr bool word_is_opaque(uint32_t w)
{
    return w >= 0xFF000000u;
}
[[nodiscard]] constexpr uint32_t word_alpha(uint32_t w)
{
    return w >> 24;
}
[[nodiscard]] constexpr uint32_t word_with_alpha(uint32_t w, uint32_t alpha)
{
    return (w & 0x00FFFFFFu) | (alpha << 24);
}

} // namespace zrv

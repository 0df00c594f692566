#pragma once

#include "engine/host/overlay/draw.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zrv::fuzz {

// Any colour text gives an opaque colour; a text that is not a colour gives the default; and a
// text of exactly six hexadecimal digits gives their value.
inline bool color_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Color a = overlay::hex_color(text, 0x123456);
    const Color b = overlay::hex_color(text, 0xABCDEF);
    if (a.a != 255 || b.a != 255) return false;
    bool all_hex = text.size() == 6;
    uint32_t value = 0;
    for (char c : text) {
        const bool digit
            = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        all_hex = all_hex && digit;
        if (digit) value = value << 4 | uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    if (all_hex)
        return a == b
            && a == Color::rgba(uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value));
    // When the defaults show through, the text was no colour at all.
    return a == b || (a == Color::rgba(0x12, 0x34, 0x56) && b == Color::rgba(0xAB, 0xCD, 0xEF));
}

} // namespace zrv::fuzz

#pragma once

#include "engine/base/utf8.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zrv::text {

// Character classes that measuring, drawing and face choice test for every character, so
// each is a handful of range comparisons with no table in memory.

// Drawn as a colour emoji rather than as a glyph of an ordinary face.
[[nodiscard]] constexpr bool is_emoji(char32_t c)
{
    if (c < 0x231A)
        return false;
    return (c >= 0x231A && c <= 0x231B) || (c >= 0x23E9 && c <= 0x23FA) || (c >= 0x25AA && c <= 0x25FE)
        || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2934 && c <= 0x2935) || (c >= 0x2B05 && c <= 0x2B07)
        || (c >= 0x2B1B && c <= 0x2B1C) || c == 0x2B50 || c == 0x2B55 || c == 0x3030 || c == 0x303D
        || c == 0x3297 || c == 0x3299 || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F000 && c <= 0x1F02F)
        || (c >= 0x1F0A0 && c <= 0x1FAFF);
}

// Joiners, variation selectors and tags: nothing drawn, no advance, no letter spacing.
[[nodiscard]] constexpr bool is_zero_width(char32_t c)
{
    return c == 0x200B || c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F)
        || (c >= 0xE0020 && c <= 0xE007F);
}

[[nodiscard]] constexpr bool is_cjk(char32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x2EFF) || (c >= 0x3000 && c <= 0x303F)
        || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0x3400 && c <= 0x4DBF)
        || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF)
        || (c >= 0x20000 && c <= 0x2FA1F);
}

// Characters whose presence sends a text through the bidirectional split.
[[nodiscard]] constexpr bool is_rtl_trigger(char32_t c)
{
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

[[nodiscard]] constexpr bool is_arabic(char32_t c)
{
    return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF)
        || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// Decodes one UTF-8 character at `pos`; malformed bytes decode as U+FFFD and advance by one,
// so every byte string can be walked.
struct Decoded {
    char32_t ch;
    size_t length;
};

[[nodiscard]] inline Decoded decode_utf8(std::string_view s, size_t pos)
{
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80)
        return { b0, 1 };
    auto cont = [&](size_t i) -> int {
        if (pos + i >= s.size())
            return -1;
        const auto b = static_cast<unsigned char>(s[pos + i]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        const int c1 = cont(1);
        if (c1 >= 0)
            return { static_cast<char32_t>(((b0 & 0x1F) << 6) | c1), 2 };
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        const int c1 = cont(1), c2 = c1 >= 0 ? cont(2) : -1;
        if (c2 >= 0) {
            const char32_t c = ((b0 & 0x0F) << 12) | (c1 << 6) | c2;
            if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF))
                return { c, 3 };
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        const int c1 = cont(1), c2 = c1 >= 0 ? cont(2) : -1, c3 = c2 >= 0 ? cont(3) : -1;
        if (c3 >= 0) {
            const char32_t c = ((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3;
            if (c >= 0x10000 && c <= 0x10FFFF)
                return { c, 4 };
        }
    }
    return { 0xFFFD, 1 };
}

inline void append_utf8(std::string& out, char32_t c)
{
    utf8::append(out, c);
}

// Whole texts between UTF-8 and code points (malformed bytes decode as decode_utf8 does).
[[nodiscard]] inline std::u32string to_chars(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto d = decode_utf8(text, i);
        i += d.length;
        out.push_back(d.ch);
    }
    return out;
}

[[nodiscard]] inline std::string to_utf8(std::u32string_view chars)
{
    std::string out;
    out.reserve(chars.size());
    for (char32_t c : chars)
        append_utf8(out, c);
    return out;
}

[[nodiscard]] inline bool has_rtl(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const auto d = decode_utf8(s, i);
        if (is_rtl_trigger(d.ch))
            return true;
        i += d.length;
    }
    return false;
}

[[nodiscard]] inline bool text_has_cjk(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        const auto d = decode_utf8(s, i);
        if (is_cjk(d.ch))
            return true;
        i += d.length;
    }
    return false;
}

} // namespace zrv::text

/*
 * Decodes and classifies characters of UTF-8 text that may be malformed, and trims white space
 * from it. A bad byte is consumed alone, so a walk advances over any input, and the class tests
 * ask ICU's property tables.
 */
#include "engine/parser/wxml/unicode_chars.h"

#include "engine/base/utf8.h"

#include <unicode/uchar.h>

namespace zrv::unicode {

// Requires i < s.size(). E4 BD A0 gives cp 4, then 0x13D, then 0x4F60, with length 3.
Decoded decode_multibyte(std::string_view s, std::size_t i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return { b0, 1 };
    std::size_t len = 0;
    char32_t min = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, min = 0x80, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, min = 0x800, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, cp = b0 & 0x07;
    } else {
        return { 0xFFFD, 1 };
    }
    if (i + len > s.size()) return { 0xFFFD, 1 };
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return { 0xFFFD, 1 };
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode's end are refused: C0 80 yields 0, below
    // the two-byte minimum 0x80, so C0 alone reads as U+FFFD.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return { 0xFFFD, 1 };
    return { cp, len };
}

bool is_alphabetic_slow(char32_t c)
{
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_alphanumeric_slow(char32_t c)
{
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        auto d = decode(text, start);
        if (!is_white_space(d.cp)) break;
        start += d.length;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the start of the last character.
        std::size_t k = end - 1;
        while (k > start && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80 && end - k < 4)
            --k;
        auto d = decode(text, k);
        // The character found does not reach `end`, so the last byte is a stray: for 'A' then 0x85
        // the step back lands on 'A', whose length is 1, not 2. The stray reads as U+FFFD and
        // stops the trim.
        if (k + d.length != end) {
            k = end - 1;
            d = decode(text, k);
        }
        if (!is_white_space(d.cp)) break;
        end = k;
    }
    return text.substr(start, end - start);
}

void append_utf8(char32_t c, std::string& out)
{
    utf8::append(out, c);
}

} // namespace zrv::unicode

#include "engine/base/unicode.h"

#include "engine/base/utf8.h"

#include <unicode/uchar.h>

namespace zrv::unicode {

Decoded decode_multibyte(std::string_view s, std::size_t i)
{
    const utf8::Decoded d = utf8::decode_multibyte(s, i);
    return { d.cp, d.length };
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

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zrv::unicode {

// Unicode character classes (for the template, expression and style parsers) and a
// forgiving UTF-8 decoder: an invalid byte reads as U+FFFD with length 1, so any
// byte string can be walked.

struct Decoded {
    char32_t cp;
    std::size_t length;
};
[[nodiscard]] Decoded decode_multibyte(std::string_view text, std::size_t pos);
[[nodiscard]] inline Decoded decode(std::string_view text, std::size_t pos)
{
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) return { b, 1 };
    return decode_multibyte(text, pos);
}

// The Unicode White_Space property.
[[nodiscard]] constexpr bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

[[nodiscard]] bool is_alphabetic_slow(char32_t c);
[[nodiscard]] bool is_alphanumeric_slow(char32_t c);

// The Alphabetic property.
[[nodiscard]] inline bool is_alphabetic(char32_t c)
{
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return is_alphabetic_slow(c);
}

// Alphabetic, or a number of category Nd, Nl or No.
[[nodiscard]] inline bool is_alphanumeric(char32_t c)
{
    if (c < 0x80) return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9');
    return is_alphanumeric_slow(c);
}

// Trims Unicode white space at both ends.
[[nodiscard]] std::string_view trim(std::string_view text);

void append_utf8(char32_t c, std::string& out);

} // namespace zrv::unicode

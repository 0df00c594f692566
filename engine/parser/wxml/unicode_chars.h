#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zrv::unicode {

// Character classes shared by the WXML parser and the expression language, and a
// forgiving UTF-8 decoder: an invalid byte reads as U+FFFD with length 1, so any
// byte string can be walked.

struct Decoded {
    char32_t cp;
    std::size_t length;
};
[[nodiscard]] Decoded decode(std::string_view text, std::size_t pos);

// The Unicode White_Space property.
[[nodiscard]] constexpr bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

// The Alphabetic property.
[[nodiscard]] bool is_alphabetic(char32_t c);

// Alphabetic, or a number of category Nd, Nl or No.
[[nodiscard]] bool is_alphanumeric(char32_t c);

// Trims Unicode white space at both ends.
[[nodiscard]] std::string_view trim(std::string_view text);

void append_utf8(char32_t c, std::string& out);

} // namespace zrv::unicode

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zrv::utf8 {

// The one UTF-8 reader of the engine. Valid means well-formed as Unicode defines it: no
// overlong forms, no surrogates, nothing past U+10FFFF, no sequence cut short.

struct Decoded {
    char32_t cp;
    std::size_t length;
};

// Decodes the sequence starting at text[pos] (pos < size). An invalid byte reads as U+FFFD
// with length 1, so any byte string can be walked.
[[nodiscard]] Decoded decode_multibyte(std::string_view text, std::size_t pos);
[[nodiscard]] inline Decoded decode(std::string_view text, std::size_t pos)
{
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) return { b, 1 };
    return decode_multibyte(text, pos);
}

// Length of the valid sequence starting at text[pos], or 0 when it is invalid.
[[nodiscard]] inline std::size_t sequence_length(std::string_view text, std::size_t pos)
{
    const Decoded d = decode(text, pos);
    // U+FFFD itself is three bytes long; length 1 with it marks an invalid byte.
    return d.cp == 0xFFFD && d.length == 1 ? 0 : d.length;
}

[[nodiscard]] bool is_valid(std::string_view text);

// Appends the UTF-8 form of a code point. Values beyond U+10FFFF have no UTF-8 form and are
// written as U+FFFD, so the output is always well-formed.
inline void append(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out += "\xEF\xBF\xBD";
    }
}

} // namespace zrv::utf8

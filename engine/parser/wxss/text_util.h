#pragma once

#include "engine/base/ascii.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers shared by the style-sheet readers: UTF-8 <-> code points, Unicode
// white space and letters (through ICU), trimming and number reading. Pure; any thread.
namespace zrv::wxss::text {

// Decodes UTF-8; malformed sequences become U+FFFD, one per bad byte.
[[nodiscard]] std::u32string decode_utf8(std::string_view);
void append_utf8_slow(std::string& out, char32_t);
inline void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80)
        out.push_back(static_cast<char>(c));
    else
        append_utf8_slow(out, c);
}
// Decodes the code point at byte `pos` into `cp` and returns the byte after it; a bad
// byte gives U+FFFD and advances by one.
size_t next_code_point(std::string_view, size_t pos, char32_t& cp);
[[nodiscard]] std::string encode_utf8(std::u32string_view);

[[nodiscard]] bool is_white_space_slow(char32_t);
[[nodiscard]] inline bool is_white_space(char32_t c)
{
    // Style text is nearly all ASCII: only the rest asks ICU.
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return is_white_space_slow(c);
}
// Unicode Alphabetic or a numeric general category (Nd, Nl, No).
[[nodiscard]] bool is_alphanumeric(char32_t);
[[nodiscard]] inline bool is_ident_char(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '-' || c == '_';
    return is_alphanumeric(c);
}

// Trims Unicode white space from UTF-8 text.
[[nodiscard]] std::string_view trim_start(std::string_view);
[[nodiscard]] std::string_view trim_end(std::string_view);
[[nodiscard]] std::string_view trim_both(std::string_view);
[[nodiscard]] inline std::string_view trim(std::string_view s)
{
    // Mostly called on text that has nothing to trim: an ASCII byte other than white space
    // at both ends settles it.
    auto solid = [](char b) {
        const auto u = static_cast<unsigned char>(b);
        return u < 0x80 && u != ' ' && (u < 0x09 || u > 0x0D);
    };
    if (!s.empty() && solid(s.front()) && solid(s.back())) return s;
    return trim_both(s);
}
[[nodiscard]] std::u32string_view trim(std::u32string_view);

// Calls `use` with each white-space-separated word of `text`, in order.
template <class Use> void for_each_word(std::string_view text, Use&& use)
{
    size_t start = 0;
    for (size_t pos = 0; pos < text.size();) {
        char32_t c;
        const size_t next = next_code_point(text, pos, c);
        if (is_white_space(c)) {
            if (pos > start) use(text.substr(start, pos - start));
            start = next;
        }
        pos = next;
    }
    if (text.size() > start) use(text.substr(start));
}

// The white-space-separated words of `text`.
[[nodiscard]] std::vector<std::string_view> split_words(std::string_view text);
[[nodiscard]] bool contains_word(std::string_view text, std::string_view word);

// ASCII case folding lives in the engine base; these names stay for the style readers.
[[nodiscard]] inline std::string ascii_lower(std::string_view s)
{
    return ascii::lower(s);
}
[[nodiscard]] inline bool equals_ignore_ascii_case(std::string_view a, std::string_view b)
{
    return ascii::equals_ignore_case(a, b);
}
// Full Unicode lower-case mapping (root locale).
[[nodiscard]] std::string unicode_lower(std::string_view);

// A decimal floating-point number that makes up the whole text: optional sign, digits,
// optional fraction and exponent, or the spellings "inf", "infinity" and "nan". No white
// space is allowed. Values beyond the float range become infinities, tiny ones zero.
[[nodiscard]] std::optional<float> parse_f32(std::string_view);
[[nodiscard]] std::optional<double> parse_f64(std::string_view);

[[nodiscard]] inline bool starts_with(
    std::u32string_view text, size_t pos, std::u32string_view literal)
{
    return pos <= text.size() && text.size() - pos >= literal.size()
        && text.compare(pos, literal.size(), literal) == 0;
}

} // namespace zrv::wxss::text

/*
 * Converts style text between UTF-8 and code points, trims and splits it by Unicode white space,
 * lower-cases it and reads numbers. decode_utf8 holds the validation rules, and the single-step
 * helpers hand it a short slice, so trimming and word splitting treat malformed bytes the same
 * way. ASCII takes short paths, while ICU classifies and maps the rest. The trimming and splitting
 * functions return views into the caller's text, which must outlive them.
 */
#include "engine/parser/wxss/text_util.h"

#include "engine/base/utf8.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace zrv::wxss::text {

std::u32string decode_utf8(std::string_view in)
{
    // At most one code point per byte: written in place, then cut to the count.
    std::u32string out(in.size(), U'\0');
    char32_t* to = out.data();
    // Bytes are read as unsigned because a signed char would make values from 0x80 up negative and
    // break the range tests.
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        // Style text is nearly all ASCII: runs of it are copied in a loop of their own.
        while (i < n && p[i] < 0x80)
            *to++ = p[i++];
        if (i >= n) break;
        unsigned char b = p[i];
        int len = 0;
        char32_t cp = 0;
        // The smallest code point that needs this length; anything below it is an overlong form.
        char32_t min = 0;
        if ((b & 0xE0) == 0xC0) {
            len = 2;
            cp = b & 0x1F;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            cp = b & 0x0F;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            cp = b & 0x07;
            min = 0x10000;
        }
        // A length of 0 means a stray continuation byte or an invalid lead. The second test
        // rejects a sequence cut off by the end of input before its bytes are read.
        bool ok = len > 0 && i + static_cast<size_t>(len) <= n;
        for (int k = 1; ok && k < len; ++k) {
            unsigned char c = p[i + static_cast<size_t>(k)];
            if ((c & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (c & 0x3F);
        }
        // Rejects overlong forms, values past the Unicode range and surrogates. C0 80 decodes to
        // 0, which is below 0x80, so it yields two U+FFFD instead of a NUL.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            *to++ = 0xFFFD;
            // Advancing by one byte lets decoding resume at the next valid character: E2 82 41
            // gives U+FFFD, U+FFFD, then A.
            ++i;
            continue;
        }
        *to++ = cp;
        i += static_cast<size_t>(len);
    }
    out.resize(static_cast<size_t>(to - out.data()));
    return out;
}

void append_utf8_slow(std::string& out, char32_t c)
{
    utf8::append(out, c);
}

std::string encode_utf8(std::u32string_view in)
{
    // Style text is nearly all ASCII: copy a leading ASCII run with one resize.
    size_t ascii = 0;
    while (ascii < in.size() && in[ascii] < 0x80)
        ++ascii;
    std::string out(ascii, '\0');
    for (size_t i = 0; i < ascii; ++i)
        out[i] = static_cast<char>(in[i]);
    for (size_t i = ascii; i < in.size(); ++i)
        append_utf8(out, in[i]);
    return out;
}

bool is_white_space_slow(char32_t c)
{
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_alphanumeric(char32_t c)
{
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    auto cp = static_cast<UChar32>(c);
    return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(cp) & U_GC_N_MASK) != 0;
}

namespace {

// Decodes the code point that ends at `end` (exclusive) and returns its start.
size_t last_code_point(std::string_view s, size_t end, char32_t& cp)
{
    // Requires end to be above 0. The walk back passes at most three continuation bytes, as a
    // sequence has four bytes at the most.
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
        --start;
    std::u32string decoded = decode_utf8(s.substr(start, end - start));
    // More than one decoded character means the slice is not a single valid sequence, so just the
    // last byte is consumed, as one U+FFFD.
    if (decoded.size() != 1) {
        cp = 0xFFFD;
        return end - 1;
    }
    cp = decoded[0];
    return start;
}

// Requires begin to be inside the text, since the byte there is read unchecked.
size_t first_code_point(std::string_view s, size_t begin, char32_t& cp)
{
    auto b = static_cast<unsigned char>(s[begin]);
    if (b < 0x80) { // most text is ASCII: skip the general decoder
        cp = b;
        return begin + 1;
    }
    size_t len = b < 0x80    ? 1
        : (b & 0xE0) == 0xC0 ? 2
        : (b & 0xF0) == 0xE0 ? 3
        : (b & 0xF8) == 0xF0 ? 4
                             : 1;
    // A sequence that runs past the end shrinks to its lead byte, which decodes to U+FFFD and
    // advances by one.
    if (begin + len > s.size()) len = 1;
    std::u32string decoded = decode_utf8(s.substr(begin, len));
    if (decoded.size() != 1) {
        cp = 0xFFFD;
        return begin + 1;
    }
    cp = decoded[0];
    return begin + len;
}

}

size_t next_code_point(std::string_view s, size_t pos, char32_t& cp)
{
    return first_code_point(s, pos, cp);
}

std::string_view trim_start(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (!is_white_space(b)) break;
            ++i;
            continue;
        }
        char32_t cp;
        size_t next = first_code_point(s, i, cp);
        if (!is_white_space(cp)) break;
        i = next;
    }
    return s.substr(i);
}

// Works backwards one character at a time. An ASCII byte is never part of a longer sequence, so it
// can be judged alone; other bytes need the start of their character found first.
std::string_view trim_end(std::string_view s)
{
    size_t end = s.size();
    while (end > 0) {
        auto b = static_cast<unsigned char>(s[end - 1]);
        if (b < 0x80) {
            if (!is_white_space(b)) break;
            --end;
            continue;
        }
        char32_t cp;
        size_t start = last_code_point(s, end, cp);
        if (!is_white_space(cp)) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view trim_both(std::string_view s)
{
    return trim_end(trim_start(s));
}

std::u32string_view trim(std::u32string_view s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && is_white_space(s[b]))
        ++b;
    while (e > b && is_white_space(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::vector<std::string_view> split_words(std::string_view text)
{
    std::vector<std::string_view> words;
    for_each_word(text, [&](std::string_view w) { words.push_back(w); });
    return words;
}

// Matches whole words exactly and case-sensitively. An empty word, or one containing white space,
// is never found.
bool contains_word(std::string_view text, std::string_view word)
{
    for (std::string_view w : split_words(text)) {
        if (w == word) return true;
    }
    return false;
}

std::string unicode_lower(std::string_view s)
{
    bool ascii = true;
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return ascii_lower(s);
    std::u32string cps = decode_utf8(s);
    std::vector<UChar> utf16;
    utf16.reserve(cps.size() * 2);
    for (char32_t c : cps) {
        // ICU works on UTF-16, so code points past 0xFFFF become surrogate pairs: U+10400 leaves
        // 0x400 after the subtraction, giving D801 DC00.
        if (c >= 0x10000) {
            utf16.push_back(static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10)));
            utf16.push_back(static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            utf16.push_back(static_cast<UChar>(c));
        }
    }
    // Lower-casing can lengthen text, so the buffer is larger than the input.
    std::vector<UChar> lowered(utf16.size() * 3 + 4);
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), utf16.data(),
        static_cast<int32_t>(utf16.size()), "", &status);
    // If ICU reports a failure, the text comes back unchanged.
    if (U_FAILURE(status)) return std::string(s);
    std::string out;
    out.reserve(static_cast<size_t>(len));
    for (int32_t i = 0; i < len; ++i) {
        char32_t c = lowered[static_cast<size_t>(i)];
        // Joins a surrogate pair again before encoding: D801 DC28 gives U+10428. Encoding the
        // halves separately would not produce valid UTF-8.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len) {
            char32_t lo = lowered[static_cast<size_t>(i + 1)];
            c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
            ++i;
        }
        append_utf8(out, c);
    }
    return out;
}

namespace {

// Strips the sign first because from_chars does not accept a leading plus, then applies it to the
// result. A second sign fails the first-character test below.
template <typename F> std::optional<F> parse_float(std::string_view s)
{
    if (s.empty()) return std::nullopt;
    bool negative = false;
    std::string_view body = s;
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    char c0 = body[0];
    if (!((c0 >= '0' && c0 <= '9') || c0 == '.')) {
        // The special spellings, in any ASCII case; from_chars would also take "nan(...)" forms.
        const char lower = static_cast<char>(c0 | 0x20);
        if (lower != 'i' && lower != 'n') return std::nullopt;
        if (equals_ignore_ascii_case(body, "inf") || equals_ignore_ascii_case(body, "infinity")) {
            F v = std::numeric_limits<F>::infinity();
            return negative ? -v : v;
        }
        if (equals_ignore_ascii_case(body, "nan")) return std::numeric_limits<F>::quiet_NaN();
        return std::nullopt;
    }
    F value {};
    auto [end, ec] = std::from_chars(
        body.data(), body.data() + body.size(), value, std::chars_format::general);
    // The number must use up the whole text, so "12px" stops at the p and is rejected.
    if (end != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large becomes infinity, too small zero, as a float reader rounds them.
        std::string copy(body);
        // Reading as double tells the two out-of-range cases apart by size: for a float, "1e39" is
        // above 1 and becomes infinity, while "1e-60" becomes zero.
        double d = std::strtod(copy.c_str(), nullptr);
        value = std::fabs(d) > 1.0 ? std::numeric_limits<F>::infinity() : F(0);
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}

std::optional<float> parse_f32(std::string_view s)
{
    return parse_float<float>(s);
}

std::optional<double> parse_f64(std::string_view s)
{
    return parse_float<double>(s);
}

} // namespace zrv::wxss::text

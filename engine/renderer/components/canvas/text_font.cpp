/*
 * Turns a CSS font shorthand into a FontSpec and back, and flattens canvas text to one line.
 * Parsing cuts tokens off the front at white space: keywords fill in style and weight, the first
 * token that is no keyword has to be the size, and what remains is the family. Any failure gives
 * nullopt, so a caller never gets a half-filled spec. The white-space helpers work on UTF-8 bytes
 * and return lengths, which the trimming and the token loop use to step over whole code points.
 */
#include "engine/renderer/components/canvas/text_font.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cmath>

namespace zrv::components::canvas {

namespace {

// The byte length of the white-space code point at the start of `text` (ASCII spaces and the
// Unicode spaces), 0 when it starts with anything else.
size_t font_space_at(std::string_view text)
{
    if (text.empty()) return 0;
    const unsigned char c = static_cast<unsigned char>(text[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    auto starts = [&](std::string_view seq) { return text.starts_with(seq); };
    if (starts("\xC2\x85") || starts("\xC2\xA0")) return 2;
    if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9")
        || starts("\xE2\x80\xAF") || starts("\xE2\x81\x9F") || starts("\xE3\x80\x80"))
        return 3;
    // U+2000 to U+200A share their first two bytes, so one range test on the third covers them.
    if (text.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(text[1]) == 0x80
        && static_cast<unsigned char>(text[2]) >= 0x80
        && static_cast<unsigned char>(text[2]) <= 0x8A)
        return 3;
    return 0;
}

// The byte length of the white-space code point that ends `text`, or 0. A suffix counts only when
// it is exactly one space: for a trailing C2 A0 the lone A0 fails and the two-byte try matches.
size_t font_space_before(std::string_view text)
{
    for (size_t n : { 1, 2, 3 })
        if (text.size() >= n && font_space_at(text.substr(text.size() - n)) == n) return n;
    return 0;
}

std::string_view font_trim(std::string_view text)
{
    while (size_t n = font_space_at(text))
        text.remove_prefix(n);
    while (size_t n = font_space_before(text))
        text.remove_suffix(n);
    return text;
}

std::string font_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// A decimal number with an optional sign, fraction and exponent, and nothing else.
std::optional<double> font_decimal(std::string_view text)
{
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.starts_with('+')) return std::nullopt;
    // from_chars would also take "inf" and "nan"; this filter turns them away first.
    for (char c : text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == 'e'))
            return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // "1.2.3" parses without an error but stops after "1.2", so the end is checked as well.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// Applies one lower-case word to `spec`; false means it is no keyword and the caller takes it as
// the size. "normal" and the stretch words are accepted without effect, so "bold normal" stays
// bold.
bool font_keyword(const std::string& w, FontSpec& spec)
{
    if (w == "normal" || w == "small-caps") return true;
    if (w == "italic" || w == "oblique") {
        spec.style = w == "italic" ? 1 : 2;
        return true;
    }
    if (w == "bold" || w == "bolder") {
        spec.weight = 700;
        return true;
    }
    if (w == "lighter") {
        spec.weight = 300;
        return true;
    }
    if (w.size() == 3 && w[0] >= '1' && w[0] <= '9' && w[1] == '0' && w[2] == '0') {
        spec.weight = uint16_t((w[0] - '0') * 100);
        return true;
    }
    for (const char* stretch : { "condensed", "expanded", "semi-condensed", "semi-expanded",
             "extra-condensed", "extra-expanded", "ultra-condensed", "ultra-expanded" })
        if (w == stretch) return true;
    return false;
}

} // namespace

std::optional<FontSpec> FontSpec::parse(std::string_view text)
{
    text = font_trim(text);
    if (text.empty()) return std::nullopt;
    FontSpec spec;
    spec.weight = 400;
    spec.style = 0;
    std::string_view size_token;
    while (true) {
        size_t end = 0;
        while (end < text.size() && font_space_at(text.substr(end)) == 0)
            ++end;
        // A shorthand ends with a family after the size.
        if (end >= text.size()) return std::nullopt;
        const std::string_view token = text.substr(0, end);
        text.remove_prefix(end);
        text = font_trim(text);
        if (font_keyword(font_lower(token), spec)) continue;
        size_token = token;
        break;
    }
    // Drops a line height: "16px/1.5" becomes "16px".
    const std::string size_part = font_lower(font_trim(size_token.substr(0, size_token.find('/'))));
    if (size_part.empty()) return std::nullopt;
    std::string_view number = size_part;
    double scale = 0;
    // The first match wins, so "rem" has to stand before "em": "2rem" ends in "em" too and would
    // leave "2r", which is no number. "12pt" gives 16 and "150%" gives 15.
    for (auto [unit, k] : { std::pair { std::string_view("px"), 1.0 }, { "pt", 4.0 / 3.0 },
             { "rem", 10.0 }, { "em", 10.0 }, { "%", 0.1 } }) {
        if (number.ends_with(unit)) {
            number.remove_suffix(unit.size());
            scale = k;
            break;
        }
    }
    if (scale == 0) return std::nullopt;
    const auto n = font_decimal(font_trim(number));
    if (!n || !std::isfinite(*n) || !(*n > 0)) return std::nullopt;
    // A positive double can still become 0 as a float, as 1e-60 does, hence the second check.
    const float size = float(*n * scale);
    if (!std::isfinite(size) || !(size > 0)) return std::nullopt;
    spec.size = size;
    const std::string_view family = font_trim(text);
    if (family.empty()) return std::nullopt;
    spec.family = std::string(family);
    return spec;
}

std::string FontSpec::to_css() const
{
    std::string out;
    // Oblique is written as italic too, so parsing the result gives style 1 for it.
    if (style != 0) out += "italic ";
    if (weight == 700)
        out += "bold ";
    else if (weight != 400)
        out += fmt::format("{} ", weight);
    if (std::trunc(size) == size)
        out += fmt::format("{:.0f}px {}", size, family);
    else
        out += fmt::format("{}px {}", size, family);
    return out;
}

std::optional<std::string> one_line_text(std::string_view text)
{
    constexpr std::string_view kBreaks = "\t\n\f\r";
    if (text.find_first_of(kBreaks) == std::string_view::npos) return std::nullopt;
    std::string out(text);
    // Replaced byte for byte: the length stays the same and "\r\n" becomes two spaces.
    for (char& c : out)
        if (kBreaks.find(c) != std::string_view::npos) c = ' ';
    return out;
}

} // namespace zrv::components::canvas

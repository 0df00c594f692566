/*
 * Turns the text of a style colour into a Color, or into nothing when the text is not a form it
 * knows. parse_color_str is the entry that tries the forms in turn: first the strict reader for
 * compact rgb() and rgba() text, then hex, names, and the general function readers. The function
 * readers cut their arguments into views of the input, read each as a number and round it to a
 * byte. No state is kept between calls, and one unreadable component rejects the colour, while a
 * number out of range is clamped.
 */
#include "engine/parser/wxss/color_parse.h"

#include "engine/parser/wxss/text_util.h"

#include "engine/base/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zrv::color_parse {

namespace {

struct Named {
    std::string_view name;
    Color color;
};

// Names must be lower-case ASCII letters: named_lookup compares exactly, and parse_named_color
// refuses text with any other character before it looks here. Both scan from the top, so the order
// does not affect the result. A longer name raises the limit from longest_name by itself.
constexpr Named kNamed[] = {
    { "red", Color::rgba(255, 0, 0) },
    { "blue", Color::rgba(0, 0, 255) },
    { "pink", Color::rgba(255, 192, 203) },
    { "gray", Color::rgba(128, 128, 128) },
    { "grey", Color::rgba(128, 128, 128) },
    { "cyan", Color::rgba(0, 255, 255) },
    { "aqua", Color::rgba(0, 255, 255) },
    { "navy", Color::rgba(0, 0, 128) },
    { "teal", Color::rgba(0, 128, 128) },
    { "lime", Color::rgba(0, 255, 0) },
    { "gold", Color::rgba(255, 215, 0) },
    { "black", Color::rgba(0, 0, 0) },
    { "white", Color::rgba(255, 255, 255) },
    { "green", Color::rgba(0, 128, 0) },
    { "brown", Color::rgba(165, 42, 42) },
    { "olive", Color::rgba(128, 128, 0) },
    { "yellow", Color::rgba(255, 255, 0) },
    { "orange", Color::rgba(255, 165, 0) },
    { "purple", Color::rgba(128, 0, 128) },
    { "maroon", Color::rgba(128, 0, 0) },
    { "silver", Color::rgba(192, 192, 192) },
    { "magenta", Color::rgba(255, 0, 255) },
    { "fuchsia", Color::rgba(255, 0, 255) },
    { "darkgray", Color::rgba(169, 169, 169) },
    { "darkgrey", Color::rgba(169, 169, 169) },
    { "lightgray", Color::rgba(211, 211, 211) },
    { "lightgrey", Color::rgba(211, 211, 211) },
    { "whitesmoke", Color::rgba(245, 245, 245) },
    { "transparent", Color::rgba(0, 0, 0, 0) },
};

// Gives 0 to 15, or -1 for any other character, so a caller has to test the sign before using the
// value.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint8_t channel(float v)
{
    // The clamp comes before the narrowing cast, which would otherwise wrap: 300 gives 255 here,
    // not 44.
    return static_cast<uint8_t>(std::clamp(saturate_round<int>(v), 0, 255));
}

// Plain digits, the usual channel, and plain decimals, the usual alpha, read directly (none for
// anything else): up to seven digits are exact in a float, as are the powers of ten up to
// 10^10, so one correctly rounded division gives the float nearest the decimal, which is what
// the general reader gives.
std::optional<float> plain_number(std::string_view s)
{
    // Eight characters leave room for seven digits and a point, and also keep value far below the
    // int limit.
    if (s.empty() || s.size() > 8) return std::nullopt;
    constexpr float kPowersOfTen[] = { 1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f };
    // places stays at -1 until the point is seen, then counts the digits after it: "0.25" ends
    // with value 25, digits 3 and places 2, and gives 25 / 100.
    int value = 0, digits = 0, places = -1;
    for (const char c : s) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            ++digits;
            places += places >= 0;
        } else if (c == '.' && places < 0) {
            places = 0;
        } else {
            return std::nullopt;
        }
    }
    if (digits > 7) return std::nullopt;
    if (places < 0) return static_cast<float>(value);
    // A digit either side of the point.
    if (places > 0 && places < digits) return static_cast<float>(value) / kPowersOfTen[places];
    // Forms such as ".5" and "5." end here and are left to the general reader, so nothing from
    // this function does not yet mean a bad number.
    return std::nullopt;
}

std::optional<float> number(std::string_view raw)
{
    const std::string_view s = wxss::text::trim(raw);
    if (auto plain = plain_number(s)) return plain;
    return wxss::text::parse_f32(s);
}

// Each channel is judged by its own suffix, so percentages and plain numbers may be mixed in one
// colour. "50%" becomes 127.5 and rounds to 128; a plain number is already on the 0 to 255 scale.
std::optional<uint8_t> rgb_channel(std::string_view piece)
{
    if (piece.ends_with('%')) {
        auto n = number(piece.substr(0, piece.size() - 1));
        if (!n) return std::nullopt;
        return channel(*n * 255.0f / 100.0f);
    }
    auto n = number(piece);
    if (!n) return std::nullopt;
    return channel(*n);
}

uint8_t alpha_byte(float fraction)
{
    // NaN clamps to nothing in particular and counts as 0.
    const float v = std::clamp(fraction, 0.0f, 1.0f) * 255.0f;
    // This test has to precede the cast to int, which is undefined for NaN.
    if (!(v >= 0.0f)) return 0;
    // Halves away from zero, as saturate_round rounds: v - floor(v) is exact for v in
    // [0, 255] (both lie within a factor of two of each other, or floor(v) is 0).
    int whole = static_cast<int>(v);
    // Adds the comparison as 0 or 1: an alpha of 0.5 gives v = 127.5, whole = 127 and a remainder
    // of 0.5, so the byte is 128.
    whole += v - static_cast<float>(whole) >= 0.5f;
    return static_cast<uint8_t>(std::min(whole, 255));
}

// A bare number is a fraction of 1, unlike in rgb_channel: "0.5" and "50%" both give 128, while
// "50" without the sign clamps to 255.
std::optional<uint8_t> alpha_channel(std::string_view piece)
{
    std::optional<float> fraction;
    if (piece.ends_with('%')) {
        auto n = number(piece.substr(0, piece.size() - 1));
        if (n) fraction = *n / 100.0f;
    } else {
        fraction = number(piece);
    }
    if (!fraction) return std::nullopt;
    return alpha_byte(*fraction);
}

// One sector of the usual HSL conversion: p is the lowest channel value, q the highest, and t the
// hue position in turns. A single wrap each way is enough because the caller passes a hue from 0
// to 1 shifted by at most a third.
float hue_to_channel(float p, float q, float t)
{
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}

// Calls `use` with each piece of `s` split at commas, slashes and white space, trimmed and
// non-empty, until `use` answers false. Nothing is allocated.
template <class Use> void for_each_arg(std::string_view s, Use&& use)
{
    size_t start = 0;
    bool more = true;
    auto flush = [&](size_t end) {
        std::string_view piece = wxss::text::trim(s.substr(start, end - start));
        // Empty pieces are skipped without a call, so "1,,2" yields two arguments, and "1 2 3 /
        // 0.5" yields four although several separators meet around the slash.
        if (!piece.empty()) more = use(piece);
    };
    size_t pos = 0;
    while (more && pos < s.size()) {
        const auto b = static_cast<unsigned char>(s[pos]);
        char32_t c = b;
        size_t next = pos + 1;
        // Bytes from 0x80 up are decoded as a whole code point, so that white space outside ASCII
        // also separates and a multi-byte character is not cut in the middle.
        if (b >= 0x80) next = wxss::text::next_code_point(s, pos, c);
        if (c == ',' || c == '/' || wxss::text::is_white_space(c)) {
            flush(pos);
            start = next;
        }
        pos = next;
    }
    // After a refusal the tail must not be delivered: first_args has filled its four slots by
    // then, and one more call would write past the array.
    if (more) flush(s.size());
}

// The first four arguments and whether there were at least three.
struct Args {
    std::string_view piece[4];
    size_t count = 0;
};

// Stops after the fourth piece, so further arguments are ignored rather than rejected. The pieces
// point into `s` and are valid as long as its text is.
Args first_args(std::string_view s)
{
    Args args;
    for_each_arg(s, [&](std::string_view piece) {
        args.piece[args.count++] = piece;
        return args.count < 4;
    });
    return args;
}

}

// The returned views point into `s`, so its text must outlive them.
std::vector<std::string_view> split_args(std::string_view s)
{
    std::vector<std::string_view> pieces;
    for_each_arg(s, [&](std::string_view piece) {
        pieces.push_back(piece);
        return true;
    });
    return pieces;
}

// Exact match: neither case nor surrounding space is adjusted here, so "Red" finds nothing.
// parse_named_color handles both.
std::optional<Color> named_lookup(std::string_view name)
{
    for (const Named& entry : kNamed) {
        if (entry.name.size() == name.size() && entry.name == name) return entry.color;
    }
    return std::nullopt;
}

constexpr size_t longest_name()
{
    size_t n = 0;
    for (const Named& entry : kNamed)
        n = std::max(n, entry.name.size());
    return n;
}

std::optional<Color> parse_named_color(std::string_view raw)
{
    std::string_view s = wxss::text::trim(raw);
    // The names are letters only: most values a sheet holds are told apart without the table.
    if (s.empty() || s.size() > longest_name() || !std::all_of(s.begin(), s.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        }))
        return std::nullopt;
    // The exact pass serves names already in lower case; the slower pass below is reached for
    // spellings such as "Red" and for unknown words.
    if (auto c = named_lookup(s)) return c;
    for (const Named& entry : kNamed) {
        if (entry.name.size() == s.size() && ascii::equals_ignore_case(entry.name, s))
            return entry.color;
    }
    return std::nullopt;
}

// Expects the digits without the leading '#', which parse_color_str removes.
std::optional<Color> parse_hex_color(std::string_view raw)
{
    std::string_view s = wxss::text::trim(raw);
    if (s.empty()) return std::nullopt;
    int d[8] {};
    // Must stay ahead of the loop, which writes one slot of d per character.
    if (s.size() > 8) return std::nullopt;
    for (size_t i = 0; i < s.size(); ++i) {
        d[i] = hex_digit(s[i]);
        if (d[i] < 0) return std::nullopt;
    }
    auto u8 = [](int v) { return static_cast<uint8_t>(v); };
    switch (s.size()) {
    case 3:
        // Multiplying by 17 repeats the digit, as d * 16 + d: "f80" gives 255, 136, 0, the same as
        // "ff8800".
        return Color::rgba(u8(d[0] * 17), u8(d[1] * 17), u8(d[2] * 17));
    case 4:
        return Color::rgba(u8(d[0] * 17), u8(d[1] * 17), u8(d[2] * 17), u8(d[3] * 17));
    case 6:
        return Color::rgba(u8(d[0] * 16 + d[1]), u8(d[2] * 16 + d[3]), u8(d[4] * 16 + d[5]));
    case 8:
        return Color::rgba(
            u8(d[0] * 16 + d[1]), u8(d[2] * 16 + d[3]), u8(d[4] * 16 + d[5]), u8(d[6] * 16 + d[7]));
    default:
        return std::nullopt;
    }
}

std::optional<Color> parse_rgb_func(std::string_view text)
{
    const Args args = first_args(text);
    const auto& pieces = args.piece;
    // Three arguments make an opaque colour and a fourth is the alpha, whichever of the two
    // function names was written.
    if (args.count < 3) return std::nullopt;
    auto r = rgb_channel(pieces[0]);
    auto g = rgb_channel(pieces[1]);
    auto b = rgb_channel(pieces[2]);
    if (!r || !g || !b) return std::nullopt;
    uint8_t a = 255;
    if (args.count >= 4) {
        auto alpha = alpha_channel(pieces[3]);
        if (!alpha) return std::nullopt;
        a = *alpha;
    }
    return Color::rgba(*r, *g, *b, a);
}

std::optional<Color> parse_hsl_func(std::string_view text)
{
    const Args args = first_args(text);
    const auto& pieces = args.piece;
    if (args.count < 3) return std::nullopt;
    // Units in any ASCII case; the number reader takes either case of its own letters.
    const std::string_view h_view = pieces[0];
    // The hue is brought to degrees whatever its unit: "0.5turn" gives 180, and a number without a
    // unit is taken as degrees.
    std::optional<float> hue;
    if (ascii::ends_with_ignore_case(h_view, "deg")) {
        hue = number(h_view.substr(0, h_view.size() - 3));
    } else if (ascii::ends_with_ignore_case(h_view, "turn")) {
        if (auto n = number(h_view.substr(0, h_view.size() - 4))) hue = *n * 360.0f;
    } else if (ascii::ends_with_ignore_case(h_view, "rad")) {
        if (auto n = number(h_view.substr(0, h_view.size() - 3))) hue = *n * 57.29578f;
    } else {
        hue = number(h_view);
    }
    if (!hue) return std::nullopt;
    // The percent sign is optional for saturation and lightness: "50%" and "50" both give 0.5.
    auto fraction = [](std::string_view piece) -> std::optional<float> {
        while (piece.ends_with('%'))
            piece.remove_suffix(1);
        auto n = number(piece);
        if (!n) return std::nullopt;
        return std::clamp(*n / 100.0f, 0.0f, 1.0f);
    };
    auto s = fraction(pieces[1]);
    auto l = fraction(pieces[2]);
    if (!s || !l) return std::nullopt;
    uint8_t a = 255;
    if (args.count >= 4) {
        auto alpha = alpha_channel(pieces[3]);
        if (!alpha) return std::nullopt;
        a = *alpha;
    }
    // fmod keeps the sign of its input, so a negative hue needs the extra turn: -90 becomes 270,
    // and 450 becomes 90.
    float h = std::fmod(*hue, 360.0f);
    if (h < 0) h += 360.0f;
    h /= 360.0f;
    // For hsl(120, 100%, 50%) h is 1/3, q is 1 and p is 0; green reads t = 1/3 and gets q, red and
    // blue get p, which makes 0, 255, 0.
    const float q = *l < 0.5f ? *l * (1 + *s) : *l + *s - *l * *s;
    const float p = 2 * *l - q;
    return Color::rgba(channel(hue_to_channel(p, q, h + 1.0f / 3.0f) * 255.0f),
        channel(hue_to_channel(p, q, h) * 255.0f),
        channel(hue_to_channel(p, q, h - 1.0f / 3.0f) * 255.0f), a);
}

// Accepts lower-case names, whole-number channels and no spaces. Nothing returned means only that
// the text is not in this form: parse_color_str then tries the general readers, which take "rgb(1,
// 2, 3)" or "rgba(1,2,3)".
std::optional<Color> parse_plain_rgb(std::string_view s)
{
    const char* p = s.data();
    const char* const end = p + s.size();
    bool alpha = false;
    if (s.size() >= 5 && std::memcmp(p, "rgba(", 5) == 0) {
        p += 5, alpha = true;
    } else if (s.size() >= 4 && std::memcmp(p, "rgb(", 4) == 0) {
        p += 4;
    } else {
        return std::nullopt;
    }
    uint8_t channels[3];
    for (int i = 0; i < 3; ++i) {
        int value = 0, digits = 0;
        // Reading stops at a fourth digit, which is enough to refuse the number below and keeps
        // value from overflowing on a long run of digits.
        for (; p < end && *p >= '0' && *p <= '9' && digits < 4; ++p, ++digits)
            value = value * 10 + (*p - '0');
        if (digits == 0 || digits > 3) return std::nullopt;
        const char close = i < 2 || alpha ? ',' : ')';
        if (p == end || *p != close) return std::nullopt;
        ++p;
        channels[i] = uint8_t(std::min(value, 255));
    }
    uint8_t a = 255;
    if (alpha) {
        const char* from = p;
        while (p < end && ((*p >= '0' && *p <= '9') || *p == '.'))
            ++p;
        // The closing parenthesis has to be the last character, so trailing text, even a space,
        // goes to the general path.
        if (p == from || p + 1 != end || *p != ')') return std::nullopt;
        // Digits and points only: no spaces to trim, no percent sign.
        const std::string_view piece(from, size_t(p - from));
        if (const auto plain = plain_number(piece)) {
            a = alpha_byte(*plain);
        } else {
            const auto read = alpha_channel(piece);
            if (!read) return std::nullopt;
            a = *read;
        }
    } else if (p != end) {
        return std::nullopt;
    }
    return Color::rgba(channels[0], channels[1], channels[2], a);
}

std::optional<Color> parse_color_str(std::string_view raw)
{
    // Tried on the untrimmed text, so the compact form costs no trimming or name comparison.
    if (auto plain = parse_plain_rgb(raw)) return plain;
    std::string_view s = wxss::text::trim(raw);
    if (s.empty()) return std::nullopt;
    if (s.front() == '#') return parse_hex_color(s.substr(1));
    size_t paren = s.find('(');
    if (paren == std::string_view::npos) return parse_named_color(s);
    const std::string_view name = wxss::text::trim(s.substr(0, paren));
    std::string_view rest = wxss::text::trim_end(s.substr(paren + 1));
    // Without the closing parenthesis at the end the text is refused, so "rgb(1,2,3) x" gives
    // nothing.
    if (!rest.ends_with(')')) return std::nullopt;
    rest.remove_suffix(1);
    using ascii::equals_ignore_case;
    if (equals_ignore_case(name, "rgb") || equals_ignore_case(name, "rgba"))
        return parse_rgb_func(rest);
    if (equals_ignore_case(name, "hsl") || equals_ignore_case(name, "hsla"))
        return parse_hsl_func(rest);
    return std::nullopt;
}

} // namespace zrv::color_parse

/*
 * Decides when a text field hides its value, builds the bullets it shows instead, and converts
 * colours between text and Color. Authors' colour texts and draw hints have separate readers:
 * parse_color_value takes the loose forms found in pages, while parse_color_attr takes just the
 * form hint_color writes, so those two must change together. caret_color tries the author reader
 * first, then the general CSS one, and falls back to the default caret. No state is kept between
 * calls.
 */
#include "engine/renderer/components/input/input_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "engine/base/ascii.h"
#include "engine/base/utf8.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/renderer/components/attr_map.h"
#include "engine/renderer/components/event_attr.h"

namespace zrv::components::input {

namespace {

// Null means the attribute is absent, which differs from present but empty. The pointer refers
// into the map, so it must not outlive the entry.
const std::string* find(const AttrMap& attrs, std::string_view name)
{
    auto it = attrs.find(name);
    return it == attrs.end() ? nullptr : &it->second;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A decimal integer from 0 to 255 with an optional leading "+".
std::optional<uint8_t> channel(std::string_view text)
{
    text = ascii::trim(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    // One plus has already been removed, so a second sign such as "++5" or "+-5" is refused here,
    // and so is "-0".
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text and is not clamped: "12px" and "256" both give none.
    if (ec != std::errc() || end != text.data() + text.size() || value > 255) return std::nullopt;
    return uint8_t(value);
}

// Empty pieces are kept, so "1,,2" gives three parts and an empty text gives one. The caller can
// then check the exact count and let channel refuse the blanks.
std::vector<std::string_view> split_commas(std::string_view inside)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t comma = inside.find(',');
        parts.push_back(inside.substr(0, comma));
        if (comma == std::string_view::npos) return parts;
        inside.remove_prefix(comma + 1);
    }
}

} // namespace

// A `password` that is present but not true does not settle the matter; `type` is still consulted,
// by exact match without trimming.
bool is_password_input(const std::string* password, const std::string* type)
{
    if (password && event_attr::attr_is_true(ascii::trim(*password))) return true;
    return type && *type == "safe-password";
}

bool is_password_input(const AttrMap& attrs)
{
    return is_password_input(find(attrs, "password"), find(attrs, "type"));
}

std::string masked_value(std::string_view text)
{
    static constexpr std::string_view kBullet = "\u2022";
    std::string out;
    // Stepping by the decoded length gives one bullet per character, not per byte. A bullet takes
    // three bytes in UTF-8, so byte offsets in the masked text do not match those in the value.
    for (size_t i = 0; i < text.size(); i += utf8::decode(text, i).length)
        out.append(kBullet);
    return out;
}

std::optional<Color> parse_color_value(std::string_view text)
{
    text = ascii::trim(text);
    if (text.empty()) return std::nullopt;
    if (text.front() == '#') {
        // Repeated leading "#" signs are dropped, so "##fff" reads like "#fff".
        while (text.starts_with('#'))
            text.remove_prefix(1);
        int d[6] = {};
        if (text.size() != 3 && text.size() != 6) return std::nullopt;
        for (size_t i = 0; i < text.size(); ++i)
            if ((d[i] = hex_digit(text[i])) < 0) return std::nullopt;
        // Multiplying by 17 doubles a digit: "8" becomes 8 * 17 = 136, the same as "88".
        if (text.size() == 3)
            return Color::rgba(uint8_t(d[0] * 17), uint8_t(d[1] * 17), uint8_t(d[2] * 17));
        return Color::rgba(
            uint8_t(d[0] * 16 + d[1]), uint8_t(d[2] * 16 + d[3]), uint8_t(d[4] * 16 + d[5]));
    }
    const bool rgba = text.starts_with("rgba(");
    if (!rgba && !text.starts_with("rgb(")) return std::nullopt;
    if (text.size() < 4 || !text.ends_with(')')) return std::nullopt;
    const size_t open = text.find('(');
    // The prefix and the closing bracket are known to be there, so the shortest text is "rgb()": 5
    // - 3 - 2 = 0, and the length cannot wrap below zero.
    const auto parts = split_commas(text.substr(open + 1, text.size() - open - 2));
    if (parts.size() != (rgba ? 4u : 3u)) return std::nullopt;
    const auto r = channel(parts[0]), g = channel(parts[1]), b = channel(parts[2]);
    if (!r || !g || !b) return std::nullopt;
    uint8_t alpha = 255;
    if (rgba) {
        const std::string_view a_text = ascii::trim(parts[3]);
        double a = 0;
        const auto [end, ec] = std::from_chars(a_text.data(), a_text.data() + a_text.size(), a);
        // from_chars also reads "inf" and "nan", so finiteness is checked before the value reaches
        // the clamp.
        if (a_text.empty() || ec != std::errc() || end != a_text.data() + a_text.size()
            || !std::isfinite(a))
            return std::nullopt;
        // The product is truncated, not rounded: 0.5 gives 127.5 and then 127. Clamping comes
        // before the cast because converting an out-of-range double to uint8_t is undefined.
        alpha = uint8_t(std::clamp(std::trunc(a * 255), 0.0, 255.0));
    }
    return Color::rgba(*r, *g, *b, alpha);
}

std::optional<Color> parse_color_attr(std::string_view text)
{
    // The size test comes first, so front() is never called on an empty text. Surrounding spaces
    // are not trimmed and make the text fail.
    if (text.size() != 9 || text.front() != '#') return std::nullopt;
    uint8_t c[4] = {};
    for (size_t i = 0; i < 4; ++i) {
        const int hi = hex_digit(text[1 + 2 * i]), lo = hex_digit(text[2 + 2 * i]);
        if (hi < 0 || lo < 0) return std::nullopt;
        c[i] = uint8_t(hi * 16 + lo);
    }
    return Color::rgba(c[0], c[1], c[2], c[3]);
}

std::string hint_color(Color c)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "#";
    // Alpha is written even when opaque, so the result has nine characters: the default caret
    // becomes "#07c160ff".
    for (uint8_t v : { c.r, c.g, c.b, c.a }) {
        out.push_back(kHex[v >> 4]);
        out.push_back(kHex[v & 15]);
    }
    return out;
}

Color caret_color(const AttrMap& attrs)
{
    const std::string* v = find(attrs, "cursor-color");
    if (!v) return kDefaultCaret;
    const std::string_view t = ascii::trim(*v);
    // "green" names the platform's own green here, not the CSS colour.
    if (t.empty() || t == "green" || t == "default") return kDefaultCaret;
    // Texts the author reader does not know, such as colour names, go on to the CSS parser; a text
    // neither can read gives the default.
    if (auto c = parse_color_value(t)) return *c;
    return color_parse::parse_color_str(t).value_or(kDefaultCaret);
}

} // namespace zrv::components::input

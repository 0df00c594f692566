/*
 * Turns the band and mask attributes of a picker-view into a PickerDecor and carries that result
 * on the node as text. PickerDecor::resolve() first turns class rules and inline styles into the
 * same kind of list, pairs of property and value, so apply_indicator() and apply_mask() serve
 * both. A later declaration that can be read replaces what an earlier one set, so the order within
 * a list and the order of the calls decide precedence. write() and from_attrs() share one text
 * format, built by number_text() and color_text(); change both sides together.
 */
#include "engine/renderer/components/picker_view_style.h"

#include "engine/parser/wxss/color_parse.h"
#include "engine/parser/wxss/style_sheet.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/progress.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zrv::components {

namespace picker_view_style {

namespace {

// Folds ASCII letters only, so the result does not depend on the locale and the bytes of UTF-8
// text pass unchanged.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Gives -1 for a character that is no hex digit; read_color_text() tests the sign before it uses
// the value.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly "#" and eight hex digits, read as R, G, B, A.
std::optional<Color> read_color_text(std::string_view s)
{
    if (s.size() != 9 || s[0] != '#') return std::nullopt;
    std::uint8_t bytes[4] {};
    for (size_t i = 0; i < 4; ++i) {
        const int hi = hex_digit(s[1 + 2 * i]), lo = hex_digit(s[2 + 2 * i]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For "#e5e5e5ff" the first pair gives 14 * 16 + 5 = 229.
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return Color::rgba(bytes[0], bytes[1], bytes[2], bytes[3]);
}

// A whole text as a finite f32.
std::optional<float> read_number(std::string_view s)
{
    float v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character it cannot use and also accepts "inf" and "nan", so
    // the end and the finiteness are tested as well. "12px" and an empty text both give none.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Turns infinity and NaN into none, so callers can compare and store the length without a test of
// their own.
std::optional<float> length_of(std::string_view value, float rpx_base)
{
    const auto v = progress::attr_len_px(value, rpx_base);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// The line colour used when a border declaration names none.
const Color kLineGrey = Color::rgba(0xe5, 0xe5, 0xe5, 255);

// A sheet value as the text an inline style would give; none for kinds that have no text here.
std::optional<std::string> value_text(const wxss::StyleValue& v)
{
    using K = wxss::StyleValue::Kind;
    switch (v.kind()) {
    case K::Length:
        // The unit goes back into the text because apply_indicator() parses lengths itself, with
        // its own rpx_base. Other units give none, and class_decls() then drops the declaration.
        if (v.unit() == wxss::LengthUnit::Px) return number_text(v.number_value()) + "px";
        if (v.unit() == wxss::LengthUnit::Rpx) return number_text(v.number_value()) + "rpx";
        return std::nullopt;
    case K::Color:
        return color_text(v.color_value());
    case K::Text:
        return v.text_value();
    case K::Number:
        return number_text(v.number_value());
    case K::None:
        return std::string("none");
    case K::Auto:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::string color_text(Color c)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "#";
    // The high half of a byte comes first: 0xe5 gives 'e' from 0xe5 >> 4 = 14, then '5' from 0xe5
    // & 15 = 5. Alpha is written even at 255, because read_color_text() takes nine characters and
    // nothing shorter.
    for (std::uint8_t b : { c.r, c.g, c.b, c.a }) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

std::string number_text(float v)
{
    // read_number() refuses infinity and NaN, so they are written as "0"; from_attrs() reads a
    // height of 0 as no height.
    if (!std::isfinite(v)) return "0";
    char buf[64];
    // 64 characters hold any float in fixed notation: the largest have 39 digits before the point,
    // and the smallest need fewer than 50 characters in all.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (res.ec != std::errc()) return "0";
    std::string out(buf, res.ptr);
    if (out.size() > 2 && out.ends_with(".0")) out.resize(out.size() - 2);
    if (out == "-0") out = "0";
    return out;
}

std::vector<Decl> decls(std::string_view style)
{
    std::vector<Decl> out;
    size_t start = 0;
    // start may equal the size after a closing semicolon. For "a:b;" the second round starts at 4,
    // finds an empty piece without a colon, adds nothing and stops.
    while (start <= style.size()) {
        const size_t semi = style.find(';', start);
        const std::string_view piece = style.substr(
            start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
        // Only the first colon splits, so a value may hold more of them. A piece without a colon
        // is dropped.
        const size_t colon = piece.find(':');
        if (colon != std::string_view::npos)
            out.emplace_back(lower(css_text::trim(piece.substr(0, colon))),
                std::string(css_text::trim(piece.substr(colon + 1))));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    return out;
}

std::vector<Decl> class_decls(std::string_view classes, const wxss::StyleSheet* sheet)
{
    std::vector<std::string> names;
    for (std::string_view w : css_text::words(classes))
        names.emplace_back(w);
    // Without a sheet or a class name there is nothing to look up, and the empty list leaves the
    // decoration as it was.
    if (names.empty() || !sheet) return {};
    std::vector<Decl> out;
    for (const auto& [name, value] : sheet->get_styles(names, ""))
        if (auto text = value_text(value)) out.emplace_back(name, std::move(*text));
    // Sorting makes the outcome independent of the order in which the sheet lists its styles. It
    // also puts "border" before "border-color" and "border-width", and "background" before
    // "background-color", so the longer names refine the shorthand.
    std::sort(out.begin(), out.end());
    return out;
}

void apply_indicator(PickerDecor& decor, const std::vector<Decl>& list, float rpx_base)
{
    for (const auto& [prop, value] : list) {
        if (prop == "height") {
            // A height of 0 or less, or one that cannot be read, keeps the height set before it.
            if (const auto h = length_of(value, rpx_base); h && *h > 0) decor.indicator_height = h;
        } else if (prop == "border" || prop == "border-top" || prop == "border-bottom") {
            // Stores a border of width 0 instead of clearing the field, so "no line" stays
            // distinct from "not described" and can override a line from a class.
            if (value == "0" || value == "none") {
                decor.border = PickerDecor::Border { 0, kLineGrey };
                continue;
            }
            std::optional<float> width;
            std::optional<Color> color;
            for (std::string_view token : css_text::words(value)) {
                // The first token that reads as a length becomes the width; the others are tried
                // as colours, and the last that parses wins. A word that is neither, such as a
                // line style, is passed over. Without a width the border is 1 px wide.
                if (!width) {
                    if (const auto w = length_of(token, rpx_base)) {
                        width = w;
                        continue;
                    }
                }
                if (const auto c = color_parse::parse_color_str(token)) color = c;
            }
            decor.border = PickerDecor::Border { width.value_or(1), color.value_or(kLineGrey) };
        } else if (prop == "border-width") {
            // Keeps the colour set so far, as "border-color" below keeps the width, so the two can
            // come in either order.
            if (const auto w = length_of(value, rpx_base))
                decor.border
                    = PickerDecor::Border { *w, decor.border ? decor.border->color : kLineGrey };
        } else if (prop == "border-color") {
            if (const auto c = color_parse::parse_color_str(value))
                decor.border
                    = PickerDecor::Border { decor.border ? decor.border->width : 1.0f, *c };
        } else if (prop == "background" || prop == "background-color") {
            if (const auto c = color_parse::parse_color_str(value)) decor.background = c;
        }
    }
}

void apply_mask(PickerDecor& decor, const std::vector<Decl>& list)
{
    for (const auto& [prop, value] : list) {
        if (prop != "background" && prop != "background-color" && prop != "background-image")
            continue;
        if (value == "none" || value == "transparent") {
            decor.mask = PickerDecor::Mask::None;
            continue;
        }
        // For "background-image" only "none" and "transparent" have an effect; an actual image
        // leaves the mask as it is.
        if (value.empty() || prop == "background-image") continue;
        const auto c = color_parse::parse_color_str(value);
        if (!c) continue;
        // A colour with zero alpha would paint nothing, so it counts as no mask, like
        // "transparent".
        if (c->a == 0) {
            decor.mask = PickerDecor::Mask::None;
        } else {
            decor.mask = PickerDecor::Mask::Solid;
            decor.mask_color = *c;
        }
    }
}

} // namespace picker_view_style

namespace pvs = picker_view_style;

PickerDecor PickerDecor::resolve(
    const AttrMap& attrs, const wxss::StyleSheet* sheet, float rpx_base)
{
    PickerDecor decor;
    // A missing attribute and a blank one both come back empty, and the matching step below is
    // skipped.
    const auto text = [&](std::string_view name) -> std::string_view {
        const auto it = attrs.find(name);
        return it == attrs.end() ? std::string_view() : css_text::trim(it->second);
    };
    if (const auto t = text("indicator-class"); !t.empty())
        pvs::apply_indicator(decor, pvs::class_decls(t, sheet), rpx_base);
    if (const auto t = text("indicator-style"); !t.empty())
        pvs::apply_indicator(decor, pvs::decls(t), rpx_base);
    if (const auto t = text("mask-class"); !t.empty())
        pvs::apply_mask(decor, pvs::class_decls(t, sheet));
    if (const auto t = text("mask-style"); !t.empty()) pvs::apply_mask(decor, pvs::decls(t));
    return decor;
}

void PickerDecor::write(const PickerDecor& decor, AttrMap& attrs)
{
    // An absent field writes nothing and leaves an attribute of that name untouched. A Default
    // mask writes nothing either, and from_attrs() reads a missing "__pv_mask" as Default.
    if (decor.indicator_height)
        attrs.insert_or_assign("__pv_ind_h", pvs::number_text(*decor.indicator_height));
    if (decor.background) attrs.insert_or_assign("__pv_ind_bg", pvs::color_text(*decor.background));
    // Width 1 with the grey line gives "1 #e5e5e5ff". Neither part contains a space, so
    // from_attrs() can split at the first one.
    if (decor.border)
        attrs.insert_or_assign("__pv_ind_border",
            pvs::number_text(decor.border->width) + " " + pvs::color_text(decor.border->color));
    if (decor.mask == Mask::None) attrs.insert_or_assign("__pv_mask", "none");
    if (decor.mask == Mask::Solid)
        attrs.insert_or_assign("__pv_mask", pvs::color_text(decor.mask_color));
}

PickerDecor PickerDecor::from_attrs(const AttrMap& attrs)
{
    PickerDecor decor;
    const auto get = [&](std::string_view name) -> const std::string* {
        const auto it = attrs.find(name);
        return it == attrs.end() ? nullptr : &it->second;
    };
    // A band has a height above 0, as the build writes it; anything else reads as none.
    if (const std::string* h = get("__pv_ind_h"))
        if (const auto v = pvs::read_number(*h); v && *v > 0) decor.indicator_height = v;
    if (const std::string* bg = get("__pv_ind_bg")) decor.background = pvs::read_color_text(*bg);
    if (const std::string* b = get("__pv_ind_border")) {
        const std::string_view text = *b;
        const size_t space = text.find(' ');
        if (space != std::string_view::npos) {
            const auto w = pvs::read_number(text.substr(0, space));
            const auto c = pvs::read_color_text(text.substr(space + 1));
            if (w && c) decor.border = Border { *w, *c };
        }
    }
    if (const std::string* m = get("__pv_mask")) {
        if (*m == "none") {
            decor.mask = Mask::None;
        } else if (const auto c = pvs::read_color_text(*m)) {
            decor.mask = Mask::Solid;
            decor.mask_color = *c;
        }
    }
    return decor;
}

} // namespace zrv::components

#include "engine/renderer/components/style_parse.h"

#include "engine/parser/wxss/color_parse.h"
#include "engine/renderer/components/css_text.h"

#include <algorithm>
#include <cmath>

namespace zrv::components::style_parse {

namespace {

template <typename OnSeparator>
void walk_top(
    std::string_view text, OnSeparator is_separator, std::vector<std::string>& out, bool keep_empty)
{
    std::string piece;
    long depth = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp;
        const size_t next = wxss::text::next_code_point(text, pos, cp);
        if (cp == '(') {
            ++depth;
        } else if (cp == ')') {
            --depth;
        } else if (depth == 0 && is_separator(cp)) {
            if (keep_empty)
                out.emplace_back(css_text::trim(piece));
            else if (!piece.empty())
                out.push_back(std::move(piece));
            piece.clear();
            pos = next;
            continue;
        }
        piece.append(text.substr(pos, next - pos));
        pos = next;
    }
    if (keep_empty) {
        const std::string_view rest = css_text::trim(piece);
        if (!rest.empty()) out.emplace_back(rest);
    } else if (!piece.empty()) {
        out.push_back(std::move(piece));
    }
}

float rpx_or_px(const LengthWithUnit& l, float viewport_width)
{
    return l.unit == "rpx" ? viewport_width * l.value / 750.0f : l.value;
}

std::vector<float> numbers_of(std::string_view args, bool strip_deg)
{
    std::vector<float> out;
    for (const std::string& piece : split_top_commas(args)) {
        std::string_view p = css_text::trim(piece);
        if (strip_deg) p = css_text::strip_repeated(p, "deg");
        if (auto n = css_text::number(p)) out.push_back(*n);
    }
    return out;
}

} // namespace

std::vector<std::string> split_top_ws(std::string_view text)
{
    std::vector<std::string> out;
    walk_top(
        text, [](char32_t c) { return wxss::text::is_white_space(c); }, out, false);
    return out;
}

std::vector<std::string> split_top_commas(std::string_view text)
{
    std::vector<std::string> out;
    walk_top(
        text, [](char32_t c) { return c == ','; }, out, true);
    return out;
}

std::optional<LengthWithUnit> parse_length_simple(std::string_view text)
{
    const std::string_view t = css_text::trim(text);
    if (t.empty()) return std::nullopt;
    static constexpr std::string_view kUnits[] = { "rpx", "px", "em", "rem", "vh", "vw", "%" };
    for (std::string_view unit : kUnits) {
        if (unit.size() == 3 && t.size() < 3) continue;
        if (!css_text::ends_with_unit(t, unit)) continue;
        if (auto n = css_text::number(css_text::strip_unit(t, unit)))
            return LengthWithUnit { *n, unit };
    }
    if (auto n = css_text::number(t)) return LengthWithUnit { *n, "px" };
    return std::nullopt;
}

Transform parse_transform(std::string_view text)
{
    Transform tf;
    std::string_view rest = text;
    while (true) {
        rest = css_text::trim(rest);
        if (rest.empty()) break;
        const size_t open = rest.find('(');
        const size_t close = rest.find(')');
        // A ")" before the first "(" ends the list like a missing parenthesis.
        if (open == std::string_view::npos || close == std::string_view::npos || close < open)
            break;
        const std::string_view name = css_text::trim(rest.substr(0, open));
        const std::string_view args = rest.substr(open + 1, close - open - 1);
        if (name == "translate" || name == "translateX" || name == "translateY") {
            std::vector<float> v;
            for (const std::string& piece : split_top_commas(args))
                if (auto l = parse_length_simple(piece)) v.push_back(l->value);
            if (!v.empty()) {
                if (name == "translate") {
                    tf.translate_x = v[0];
                    if (v.size() > 1) tf.translate_y = v[1];
                } else if (name == "translateX") {
                    tf.translate_x = v[0];
                } else {
                    tf.translate_y = v[0];
                }
            }
        } else if (name == "scale" || name == "scaleX" || name == "scaleY") {
            const auto v = numbers_of(args, false);
            if (!v.empty()) {
                if (name == "scale") {
                    tf.scale_x = v[0];
                    tf.scale_y = v.size() > 1 ? v[1] : v[0];
                } else if (name == "scaleX") {
                    tf.scale_x = v[0];
                } else {
                    tf.scale_y = v[0];
                }
            }
        } else if (name == "rotate") {
            if (auto n = css_text::number(css_text::strip_repeated(css_text::trim(args), "deg")))
                tf.rotate = *n;
        } else if (name == "matrix") {
            const auto v = numbers_of(args, false);
            if (v.size() == 6) {
                const float m[6] = { v[0], v[1], v[2], v[3], v[4], v[5] };
                set_matrix_parts(m, tf);
            }
        } else if (name == "skew" || name == "skewX" || name == "skewY") {
            const auto v = numbers_of(args, true);
            if (!v.empty()) {
                if (name == "skew") {
                    tf.skew_x = v[0];
                    if (v.size() > 1) tf.skew_y = v[1];
                } else if (name == "skewX") {
                    tf.skew_x = v[0];
                } else {
                    tf.skew_y = v[0];
                }
            }
        }
        rest = rest.substr(close + 1);
    }
    return tf;
}

void set_matrix_parts(const float (&m)[6], Transform& tf)
{
    for (float v : m)
        if (!std::isfinite(v)) return;
    float a = m[0], b = m[1], c = m[2], d = m[3];
    float sx = std::hypot(a, b);
    float shear = 0;
    float sy = 0;
    float rotate = 0;
    if (sx > 0) {
        a /= sx;
        b /= sx;
        shear = a * c + b * d;
        c -= a * shear;
        d -= b * shear;
        sy = std::hypot(c, d);
        if (sy > 0) shear /= sy;
        // A mirrored matrix keeps its mirror in the horizontal scale.
        if (a * d - b * c < 0) {
            a = -a;
            b = -b;
            shear = -shear;
            sx = -sx;
        }
        rotate = std::atan2(b, a) * 57.29578f;
    } else {
        sy = std::hypot(c, d);
    }
    tf.translate_x = m[4];
    tf.translate_y = m[5];
    tf.translate_x_pct = 0;
    tf.translate_y_pct = 0;
    tf.scale_x = sx;
    tf.scale_y = sy;
    tf.rotate = rotate;
    tf.skew_x = std::atan(shear) * 57.29578f;
    tf.skew_y = 0;
}

std::vector<BoxShadow> parse_box_shadow_list(std::string_view text, float viewport_width)
{
    std::vector<BoxShadow> out;
    for (const std::string& item : split_top_commas(text)) {
        if (auto shadow = parse_box_shadow(item, viewport_width)) out.push_back(*shadow);
    }
    return out;
}

std::optional<BoxShadow> parse_box_shadow(std::string_view text, float viewport_width)
{
    const std::string_view t = css_text::trim(text);
    if (t == "none") return std::nullopt;
    BoxShadow shadow;
    float* slots[] = { &shadow.offset_x, &shadow.offset_y, &shadow.blur, &shadow.spread };
    size_t next = 0;
    for (const std::string& piece : split_top_ws(t)) {
        if (piece == "inset") {
            shadow.inset = true;
        } else if (auto c = color_parse::parse_color_str(piece)) {
            shadow.color = *c;
        } else if (auto l = parse_length_simple(piece)) {
            if (next < 4) *slots[next++] = rpx_or_px(*l, viewport_width);
        }
    }
    return shadow;
}

BorderSide parse_border_side(std::string_view text, float viewport_width, float scale)
{
    BorderSide side;
    for (const std::string& piece : split_top_ws(text)) {
        if (auto c = color_parse::parse_color_str(piece))
            side.color = *c;
        else if (auto l = parse_length_simple(piece))
            side.width = scale * rpx_or_px(*l, viewport_width);
    }
    return side;
}

void parse_border_shorthand(
    std::string_view text, NodeStyle& style, float viewport_width, float scale)
{
    const BorderSide side = parse_border_side(text, viewport_width, scale);
    if (side.color) style.border_color = side.color;
    if (side.width) style.border_width = *side.width;
}

namespace {

struct Direction {
    float angle = 180;
    LinearGradientSpec::Corner corner = LinearGradientSpec::Corner::None;
};

std::optional<Direction> direction(std::string_view piece)
{
    using Corner = LinearGradientSpec::Corner;
    if (piece.size() <= 2
        || !(piece.starts_with("to ") || piece.ends_with("deg") || piece.ends_with("turn")
            || piece.ends_with("rad")))
        return std::nullopt;
    if (piece.starts_with("to ")) {
        struct Keyword {
            std::string_view text;
            float angle;
            Corner corner;
        };
        static constexpr Keyword kKeywords[] = {
            { "to top", 0, Corner::None },
            { "to right", 90, Corner::None },
            { "to bottom", 180, Corner::None },
            { "to left", 270, Corner::None },
            { "to top right", 45, Corner::TopRight },
            { "to right top", 45, Corner::TopRight },
            { "to bottom right", 135, Corner::BottomRight },
            { "to right bottom", 135, Corner::BottomRight },
            { "to bottom left", 225, Corner::BottomLeft },
            { "to left bottom", 225, Corner::BottomLeft },
            { "to top left", 315, Corner::TopLeft },
            { "to left top", 315, Corner::TopLeft },
        };
        for (const Keyword& k : kKeywords)
            if (piece == k.text) return Direction { k.angle, k.corner };
        return Direction {};
    }
    if (piece.ends_with("deg"))
        return Direction { css_text::number(piece.substr(0, piece.size() - 3)).value_or(180.0f) };
    if (piece.ends_with("turn")) {
        auto n = css_text::number(piece.substr(0, piece.size() - 4));
        return Direction { n ? *n * 360.0f : 180.0f };
    }
    auto n = css_text::number(piece.substr(0, piece.size() - 3));
    return Direction { n ? *n * 57.29578f : 180.0f };
}

} // namespace

std::optional<LinearGradientSpec> parse_linear_gradient(
    std::string_view text, const StopLengthReader& read_length)
{
    constexpr std::string_view kPrefix = "linear-gradient(";
    const std::string_view t = css_text::trim(text);
    if (!t.starts_with(kPrefix) || t.size() <= kPrefix.size() || !t.ends_with(")"))
        return std::nullopt;
    const std::string_view inner
        = css_text::trim(t.substr(kPrefix.size(), t.size() - kPrefix.size() - 1));
    std::vector<std::string> pieces = split_top_commas(inner);
    if (pieces.empty()) return std::nullopt;
    LinearGradientSpec spec;
    size_t first_stop = 0;
    if (auto d = direction(css_text::trim(pieces[0]))) {
        spec.angle = d->angle;
        spec.corner = d->corner;
        first_stop = 1;
    }
    const size_t n = pieces.size() - first_stop;
    if (n == 0) return std::nullopt;
    bool lengths = false;
    for (size_t i = 0; i < n; ++i) {
        const std::string_view piece = css_text::trim(pieces[first_stop + i]);
        std::string_view color_text = piece;
        std::optional<float> position, length;
        const size_t space = piece.find_last_of(" \t\n\r\f");
        if (space != std::string_view::npos) {
            const std::string_view word = piece.substr(space + 1);
            const std::string_view before = css_text::trim(piece.substr(0, space));
            if (!before.empty() && word.ends_with("%")) {
                color_text = before;
                if (auto v = css_text::number(css_text::strip_repeated(word, "%")))
                    position = *v / 100.0f;
            } else if (!before.empty() && read_length) {
                if (auto px = read_length(word); px && std::isfinite(*px)) {
                    color_text = before;
                    length = *px;
                }
            }
        }
        // A position that is no number at all (nan%) counts as none.
        if (!position || std::isnan(*position))
            position = n == 1 ? 0.0f : static_cast<float>(i) / static_cast<float>(n - 1);
        const float p = std::clamp(*position, 0.0f, 1.0f);
        if (auto c = color_parse::parse_color_str(color_text)) {
            spec.stops.push_back({ p, *c, length });
            lengths = lengths || length;
        }
    }
    if (spec.stops.empty()) return std::nullopt;
    if (!lengths) sort_stops(spec.stops);
    return spec;
}

void sort_stops(std::vector<GradientStop>& stops)
{
    // Stable by position. A NaN position has no order: it stays where it is, and the stops on
    // either side of it are sorted apart.
    for (auto begin = stops.begin(); begin != stops.end();) {
        const auto end = std::find_if(
            begin, stops.end(), [](const auto& stop) { return std::isnan(stop.position); });
        std::stable_sort(
            begin, end, [](const auto& a, const auto& b) { return a.position < b.position; });
        begin = end == stops.end() ? end : end + 1;
    }
}

JsonValue parse_attr_json(std::string_view text)
{
    const std::string_view t = css_text::trim(text);
    if (t.empty()) return nullptr;
    if (auto v = json::parse(t); v.is_ok()) return std::move(v).value();
    std::string swapped(t);
    std::replace(swapped.begin(), swapped.end(), '\'', '"');
    if (auto v = json::parse(swapped); v.is_ok()) return std::move(v).value();
    return nullptr;
}

} // namespace zrv::components::style_parse

#include "engine/renderer/components/units.h"

#include "engine/layout/calc/size_expr.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/parser/wxss/parser.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/types.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace zrv::components::units {

using wxss::LengthUnit;
using wxss::StyleValue;

namespace {

// "infpx", "nan%" and amounts that overflow once converted are no lengths a page can mean:
// they are dropped like unreadable values, and the largest that remain are held to a bound
// that keeps scaled and summed boxes finite.
constexpr float kMaxPx = 1e9f;

std::optional<float> finite_px(std::optional<float> v)
{
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return std::clamp(*v, -kMaxPx, kMaxPx);
}

float unit_px(float v, LengthUnit unit, float w, float h)
{
    switch (unit) {
    case LengthUnit::Px:
        return v;
    case LengthUnit::Rpx:
        return v * w / 750.0f;
    case LengthUnit::Percent:
        return v / 100.0f * w;
    case LengthUnit::Em:
    case LengthUnit::Rem:
        return v * 16.0f;
    case LengthUnit::Vw:
        return v / 100.0f * w;
    case LengthUnit::Vh:
        return v / 100.0f * h;
    }
    return v;
}

std::optional<float> plain_calc(std::string_view text, float w, float h)
{
    std::string_view s = wxss::text::trim_start(text);
    if (!s.starts_with("calc(")) return std::nullopt;
    s = css_text::trim(s);
    if (s.size() <= 5 || !s.ends_with(")")) return std::nullopt;
    const std::string_view inside = s.substr(5, s.size() - 6);
    const auto tokens = css_text::words(inside);
    if (tokens.empty() || tokens.size() % 2 == 0) return std::nullopt;
    auto first = calc_px(tokens[0], w, h);
    if (!first) return std::nullopt;
    float sum = -0.0f;
    float product = first->value;
    bool product_unit = first->has_unit;
    float sign = 1.0f;
    for (size_t i = 1; i + 1 < tokens.size(); i += 2) {
        const std::string_view op = tokens[i];
        auto operand = calc_px(tokens[i + 1], w, h);
        if (op.size() != 1 || !operand) return std::nullopt;
        switch (op[0]) {
        case '*':
            product *= operand->value;
            product_unit = product_unit || operand->has_unit;
            break;
        case '/':
            if (operand->value == 0 || operand->has_unit) return std::nullopt;
            product /= operand->value;
            break;
        case '+':
        case '-':
            sum += sign * product;
            sign = op[0] == '-' ? -1.0f : 1.0f;
            product = operand->value;
            product_unit = operand->has_unit;
            break;
        default:
            return std::nullopt;
        }
    }
    sum += sign * product;
    return sum;
}

} // namespace

std::optional<float> finite_fraction(float percent)
{
    const float f = percent / 100.0f;
    if (!std::isfinite(f)) return std::nullopt;
    return std::clamp(f, -kMaxPx, kMaxPx);
}

std::optional<float> to_px(const StyleValue& value, float width_ref, float height_ref)
{
    switch (value.kind()) {
    case StyleValue::Kind::Number:
        return finite_px(value.number_value());
    case StyleValue::Kind::Length:
        return finite_px(unit_px(value.number_value(), value.unit(), width_ref, height_ref));
    case StyleValue::Kind::Text:
        return finite_px(plain_calc(value.text_value(), width_ref, height_ref));
    default:
        return std::nullopt;
    }
}

std::optional<CalcOperand> calc_px(std::string_view token, float w, float h)
{
    const std::string_view t = css_text::trim(token);
    if (auto n = css_text::number(t)) return CalcOperand { *n, false };
    float factor = 0;
    size_t cut = 0;
    using css_text::ends_with_unit;
    if (t.size() >= 3 && ends_with_unit(t, "rpx")) {
        factor = w / 750.0f;
        cut = 3;
    } else if (ends_with_unit(t, "px")) {
        factor = 1;
        cut = 2;
    } else if (ends_with_unit(t, "vw")) {
        factor = w / 100.0f;
        cut = 2;
    } else if (ends_with_unit(t, "vh")) {
        factor = h / 100.0f;
        cut = 2;
    } else if (t.size() >= 3 && ends_with_unit(t, "rem")) {
        factor = 16;
        cut = 3;
    } else if (ends_with_unit(t, "em")) {
        factor = 16;
        cut = 2;
    } else {
        return std::nullopt;
    }
    auto n = css_text::number(css_text::trim(t.substr(0, t.size() - cut)));
    if (!n) return std::nullopt;
    return CalcOperand { *n * factor, true };
}

StyleValue parse_inline_value(std::string_view text)
{
    const std::string_view t = css_text::trim(text);
    if (t == "auto") return StyleValue::make_auto();
    // env(), constant() and calc() are settled as a style sheet settles them (safe-area insets,
    // folded products, each part of a box shorthand), so an inline padding of
    // "0 0 env(safe-area-inset-bottom)" keeps its inset.
    if (t.find("env(") != std::string_view::npos || t.find("constant(") != std::string_view::npos
        || t.find("calc(") != std::string_view::npos)
        return wxss::WxssParser::parse_value("", t);
    if (css_text::ends_with_unit(t, "rpx")) {
        if (auto n = css_text::number(css_text::strip_unit(t, "rpx")))
            return StyleValue::length(*n, LengthUnit::Rpx);
    }
    if (css_text::ends_with_unit(t, "px")) {
        if (auto n = css_text::number(css_text::strip_unit(t, "px")))
            return StyleValue::length(*n, LengthUnit::Px);
    }
    if (t.ends_with("%")) {
        if (auto n = css_text::number(css_text::strip_repeated(t, "%")))
            return StyleValue::length(*n, LengthUnit::Percent);
    }
    if (auto n = css_text::number(t)) return StyleValue::number(*n);
    if (t.starts_with("#") || (t.size() >= 3 && t.starts_with("rgb"))) {
        if (auto c = color_parse::parse_color_str(t)) return StyleValue::color(*c);
    }
    return StyleValue::text(std::string(t));
}

namespace {

template <typename T> std::optional<std::array<T, 4>> expand_sides(const std::vector<T>& v)
{
    switch (v.size()) {
    case 1:
        return std::array<T, 4> { v[0], v[0], v[0], v[0] };
    case 2:
        return std::array<T, 4> { v[0], v[1], v[0], v[1] };
    case 3:
        return std::array<T, 4> { v[0], v[1], v[2], v[1] };
    case 4:
        return std::array<T, 4> { v[0], v[1], v[2], v[3] };
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<std::array<float, 4>> box_sides_px(
    const StyleValue& value, const ComponentContext& ctx)
{
    if (!value.is_text()) {
        auto px = to_px(value, ctx.viewport_width, ctx.viewport_height);
        if (!px) return std::nullopt;
        return std::array<float, 4> { *px, *px, *px, *px };
    }
    std::vector<float> sides;
    for (std::string_view token : css_text::value_words(value.text_value())) {
        if (auto px = to_px(parse_inline_value(token), ctx.viewport_width, ctx.viewport_height))
            sides.push_back(*px);
    }
    return expand_sides(sides);
}

std::optional<std::array<layout::Dimension, 4>> margin_sides_with_auto(
    const StyleValue& value, const ComponentContext& ctx, float scale)
{
    if (!value.is_text()) return std::nullopt;
    const auto tokens = css_text::value_words(value.text_value());
    if (tokens.size() < 2 || tokens.size() > 4) return std::nullopt;
    bool any_auto = false;
    std::vector<layout::Dimension> sides;
    for (std::string_view token : tokens) {
        if (token == "auto") {
            any_auto = true;
            sides.push_back(layout::Dimension::automatic());
            continue;
        }
        auto px = to_px(parse_inline_value(token), ctx.viewport_width, ctx.viewport_height);
        if (!px) return std::nullopt;
        sides.push_back(layout::Dimension::length(*px * scale));
    }
    if (!any_auto) return std::nullopt;
    return expand_sides(sides);
}

void set_inset(const StyleValue& value, const ComponentContext& ctx, bool vertical,
    layout::Dimension& layout_inset, std::optional<float>& style_inset, float scale)
{
    const float base = vertical ? ctx.viewport_height : ctx.viewport_width;
    switch (value.kind()) {
    case StyleValue::Kind::Auto:
        layout_inset = layout::Dimension::automatic();
        style_inset.reset();
        return;
    case StyleValue::Kind::Length:
        if (value.unit() == LengthUnit::Percent) {
            if (const auto f = finite_fraction(value.number_value())) {
                layout_inset = layout::Dimension::percent(*f);
                style_inset = *f * base * scale;
            }
            return;
        }
        break;
    default:
        break;
    }
    if (auto px = to_px(value, ctx.viewport_width, ctx.viewport_height)) {
        layout_inset = layout::Dimension::length(*px * scale);
        style_inset = *px * scale;
    }
}

std::optional<layout::Dimension> to_dimension(
    const StyleValue& value, float width_ref, float height_ref, float scale)
{
    if (value.kind() == StyleValue::Kind::Auto) return layout::Dimension::automatic();
    if (value.kind() == StyleValue::Kind::Length && value.unit() == LengthUnit::Percent) {
        if (const auto f = finite_fraction(value.number_value()))
            return layout::Dimension::percent(*f);
        return std::nullopt;
    }
    if (auto px = to_px(value, width_ref, height_ref))
        return layout::Dimension::length(*px * scale);
    return std::nullopt;
}

std::optional<Color> color_value(const StyleValue& value)
{
    if (value.kind() == StyleValue::Kind::Color) return value.color_value();
    if (value.is_text()) return color_parse::parse_color_str(value.text_value());
    return std::nullopt;
}

namespace {

bool em_after_number(std::string_view s)
{
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if ((s[i] | 0x20) == 'e' && (s[i + 1] | 0x20) == 'm') {
            const char c = s[i - 1];
            if ((c >= '0' && c <= '9') || c == '.') return true;
        }
    }
    return false;
}

} // namespace

std::optional<StyleValue> resolve_em(std::string_view property, const StyleValue& value,
    const NodeStyle& style, const ComponentContext& ctx)
{
    const float base = property == "font-size" ? ctx.inherited.font_size : style.font_size;
    if (value.kind() == StyleValue::Kind::Length) {
        if (value.unit() == LengthUnit::Em)
            return StyleValue::length(value.number_value() * base, LengthUnit::Px);
        return std::nullopt;
    }
    if (!value.is_text()) return std::nullopt;
    const std::string& text = value.text_value();
    if (text.size() < 2 || text.find('(') != std::string::npos || !em_after_number(text)
        || layout::wants_size_expression(text))
        return std::nullopt;
    std::string out;
    out.reserve(text.size() + 8);
    size_t start = 0;
    while (true) {
        const size_t end = text.find(' ', start);
        const std::string_view piece = std::string_view(text).substr(
            start, end == std::string::npos ? std::string::npos : end - start);
        std::optional<float> n;
        if (css_text::ends_with_unit(piece, "em") && !css_text::ends_with_unit(piece, "rem"))
            n = css_text::number(piece.substr(0, piece.size() - 2));
        if (n) {
            out += css_text::number_text(*n * base);
            out += "px";
        } else {
            out += piece;
        }
        if (end == std::string::npos) break;
        out.push_back(' ');
        start = end + 1;
    }
    return StyleValue::text(std::move(out));
}

} // namespace units

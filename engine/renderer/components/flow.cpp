#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/property.h"
#include "engine/renderer/components/radial_gradient.h"
#include "engine/renderer/components/types.h"
#include "engine/renderer/components/units.h"

#include <array>
#include <vector>

namespace zrv::components {

using wxss::LengthUnit;
using wxss::StyleValue;

namespace flow {

namespace {

std::optional<layout::FlexDirection> direction_of(std::string_view t)
{
    if (t == "row") return layout::FlexDirection::Row;
    if (t == "column") return layout::FlexDirection::Column;
    if (t == "row-reverse") return layout::FlexDirection::RowReverse;
    if (t == "column-reverse") return layout::FlexDirection::ColumnReverse;
    return std::nullopt;
}

} // namespace

bool apply(
    std::string_view name, const StyleValue& value, layout::LayoutStyle& layout, NodeStyle& style)
{
    if (name != "float" && name != "flex-flow" && name != "visibility" && name != "flex-direction")
        return false;
    if (!value.is_text()) return true;
    const std::string_view t = css_text::trim(value.text_value());
    if (name == "float") {
        style.float_side = t == "left" ? 1 : t == "right" ? 2 : 0;
    } else if (name == "flex-flow") {
        for (std::string_view w : css_text::words(t)) {
            if (auto d = direction_of(w))
                layout.flex_direction = *d;
            else if (w == "wrap")
                layout.flex_wrap = layout::FlexWrap::Wrap;
            else if (w == "nowrap")
                layout.flex_wrap = layout::FlexWrap::NoWrap;
            else if (w == "wrap-reverse")
                layout.flex_wrap = layout::FlexWrap::WrapReverse;
        }
    } else if (name == "visibility") {
        if (t == "visible")
            style.visibility_hidden = false;
        else if (t == "hidden" || t == "collapse")
            style.visibility_hidden = true;
    } else if (auto d = direction_of(t)) {
        layout.flex_direction = *d;
    }
    return true;
}

} // namespace flow

namespace percent_box {

namespace {

struct Side {
    enum class Kind : unsigned char { Auto, Percent, Px } kind = Kind::Px;
    float value = 0;
};

std::optional<Side> read_token(std::string_view token, bool margin, const ComponentContext& ctx)
{
    if (margin && token == "auto") return Side { Side::Kind::Auto, 0 };
    if (token.ends_with("%")) {
        auto n = css_text::number(token.substr(0, token.size() - 1));
        if (n) {
            const auto f = units::finite_fraction(*n);
            if (!f) return std::nullopt;
            return Side { Side::Kind::Percent, *f };
        }
    }
    if (auto px
        = units::to_px(units::parse_inline_value(token), ctx.viewport_width, ctx.viewport_height))
        return Side { Side::Kind::Px, *px };
    return std::nullopt;
}

layout::Dimension to_layout(const Side& s, float scale)
{
    switch (s.kind) {
    case Side::Kind::Auto:
        return layout::Dimension::automatic();
    case Side::Kind::Percent:
        return layout::Dimension::percent(s.value);
    case Side::Kind::Px:
        break;
    }
    return layout::Dimension::length(s.value * scale);
}

float padding_copy(const Side& s, const ComponentContext& ctx)
{
    return s.kind == Side::Kind::Percent ? s.value * ctx.viewport_width : s.value;
}

} // namespace

bool apply(std::string_view name, const StyleValue& value, layout::LayoutStyle& layout,
    NodeStyle& style, const ComponentContext& ctx)
{
    bool margin = false;
    int side = -1; // 0 top, 1 right, 2 bottom, 3 left; -1 shorthand
    if (name == "margin" || name == "padding") {
        margin = name == "margin";
    } else {
        const size_t dash = name.find('-');
        if (dash == std::string_view::npos) return false;
        const std::string_view head = name.substr(0, dash);
        if (head != "margin" && head != "padding") return false;
        margin = head == "margin";
        if (name.ends_with("top"))
            side = 0;
        else if (name.ends_with("right"))
            side = 1;
        else if (name.ends_with("bottom"))
            side = 2;
        else if (name.ends_with("left"))
            side = 3;
        else
            return false;
    }
    std::vector<std::string> tokens;
    if (value.kind() == StyleValue::Kind::Length && value.unit() == LengthUnit::Percent) {
        tokens.push_back(css_text::number_text(value.number_value()) + "%");
    } else if (value.is_text() && value.text_value().find('%') != std::string::npos
        && value.text_value().find('(') == std::string::npos) {
        for (std::string_view w : css_text::words(value.text_value()))
            tokens.emplace_back(w);
    } else {
        return false;
    }
    std::vector<Side> sides;
    for (const std::string& token : tokens) {
        auto s = read_token(token, margin, ctx);
        if (!s) return false;
        sides.push_back(*s);
    }
    std::array<layout::Dimension*, 4> targets = margin
        ? std::array<layout::Dimension*, 4> { &layout.margin.top, &layout.margin.right,
              &layout.margin.bottom, &layout.margin.left }
        : std::array<layout::Dimension*, 4> { &layout.padding.top, &layout.padding.right,
              &layout.padding.bottom, &layout.padding.left };
    std::array<float*, 4> copies { &style.padding_top, &style.padding_right, &style.padding_bottom,
        &style.padding_left };
    auto write = [&](int i, const Side& s) {
        *targets[static_cast<size_t>(i)] = to_layout(s, ctx.scale);
        if (!margin) *copies[static_cast<size_t>(i)] = padding_copy(s, ctx);
    };
    if (side >= 0) {
        if (sides.size() != 1) return false;
        write(side, sides[0]);
        return true;
    }
    std::array<Side, 4> all;
    switch (sides.size()) {
    case 1:
        all = { sides[0], sides[0], sides[0], sides[0] };
        break;
    case 2:
        all = { sides[0], sides[1], sides[0], sides[1] };
        break;
    case 3:
        all = { sides[0], sides[1], sides[2], sides[1] };
        break;
    case 4:
        all = { sides[0], sides[1], sides[2], sides[3] };
        break;
    default:
        return false;
    }
    for (int i = 0; i < 4; ++i)
        write(i, all[static_cast<size_t>(i)]);
    return true;
}

} // namespace percent_box

namespace transform_origin {

std::optional<Token> parse_origin(std::string_view token, const ComponentContext& ctx)
{
    if (token == "left") return Token { TokenKind::Horizontal, 0 };
    if (token == "right") return Token { TokenKind::Horizontal, 1 };
    if (token == "top") return Token { TokenKind::Vertical, 0 };
    if (token == "bottom") return Token { TokenKind::Vertical, 1 };
    if (token == "center") return Token { TokenKind::Fraction, 0.5f };
    if (token.ends_with("%")) {
        if (auto n = css_text::number(css_text::trim(token.substr(0, token.size() - 1))))
            return Token { TokenKind::Fraction, *n / 100.0f };
    }
    if (auto px
        = units::to_px(units::parse_inline_value(token), ctx.viewport_width, ctx.viewport_height))
        return Token { TokenKind::Length, *px * ctx.scale };
    return std::nullopt;
}

namespace {

OriginPart part_of(const Token& t)
{
    return OriginPart { t.kind == TokenKind::Length ? 1u : 0u, t.value };
}

} // namespace

bool apply(
    std::string_view name, const StyleValue& value, NodeStyle& style, const ComponentContext& ctx)
{
    if (name != "transform-origin" && name != "-webkit-transform-origin") return false;
    std::string text;
    switch (value.kind()) {
    case StyleValue::Kind::Text:
        text = value.text_value();
        break;
    case StyleValue::Kind::Length:
        text = css_text::number_text(value.number_value())
            + (value.unit() == LengthUnit::Rpx            ? "rpx"
                    : value.unit() == LengthUnit::Percent ? "%"
                                                          : "px");
        break;
    case StyleValue::Kind::Number:
        text = css_text::number_text(value.number_value()) + "px";
        break;
    default:
        return true;
    }
    const auto words = css_text::words(text);
    if (words.empty()) return true;
    std::vector<Token> tokens;
    for (size_t i = 0; i < words.size() && i < 2; ++i) {
        auto t = parse_origin(words[i], ctx);
        if (!t) return true;
        tokens.push_back(*t);
    }
    const Token center { TokenKind::Fraction, 0.5f };
    if (tokens.size() == 1) {
        if (tokens[0].kind == TokenKind::Vertical)
            style.transform_origin = std::make_pair(part_of(center), part_of(tokens[0]));
        else
            style.transform_origin = std::make_pair(part_of(tokens[0]), part_of(center));
        return true;
    }
    Token x = tokens[0], y = tokens[1];
    if ((x.kind == TokenKind::Horizontal && y.kind == TokenKind::Horizontal)
        || (x.kind == TokenKind::Vertical && y.kind == TokenKind::Vertical))
        return true;
    if (x.kind == TokenKind::Vertical || y.kind == TokenKind::Horizontal) std::swap(x, y);
    style.transform_origin = std::make_pair(part_of(x), part_of(y));
    return true;
}

} // namespace transform_origin

namespace background_image {

bool apply(
    std::string_view name, const StyleValue& value, NodeStyle& style, const ComponentContext& ctx)
{
    if ((name != "background" && name != "background-image") || !value.is_text()) return false;
    const std::string_view text = value.text_value();
    const size_t start = text.find("radial-gradient(");
    if (start == std::string_view::npos) return false;
    // The gradient runs to the parenthesis that closes its own.
    size_t end = std::string_view::npos;
    long depth = 0;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')' && --depth == 0) {
            end = i + 1;
            break;
        }
    }
    if (end == std::string_view::npos) return false;
    const auto read_length = [&](std::string_view token) -> std::optional<float> {
        const auto px = units::to_px(
            units::parse_inline_value(token), ctx.viewport_width, ctx.viewport_height);
        if (!px) return std::nullopt;
        return *px * ctx.scale;
    };
    auto gradient
        = radial_gradient::parse_radial_gradient(text.substr(start, end - start), read_length);
    if (!gradient) return false;
    if (name == "background") {
        style.background_color.reset();
        style.linear_gradient.reset();
    }
    style.radial_gradient = DeepBox<RadialGradientBg>(std::move(*gradient));
    return true;
}

} // namespace background_image

} // namespace zrv::components

#include "engine/renderer/components/property.h"

#include "engine/base/numeric.h"
#include "engine/layout/calc/size_expr.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/css_values.h"
#include "engine/renderer/components/grid.h"
#include "engine/renderer/components/layout_profile.h"
#include "engine/renderer/components/style_parse.h"
#include "engine/renderer/components/types.h"
#include "engine/renderer/components/units.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zrv::components {

using layout::AlignContent;
using layout::AlignItems;
using layout::Dimension;
using wxss::LengthUnit;
using wxss::StyleValue;

namespace {

std::string text_form(const StyleValue& v)
{
    switch (v.kind()) {
    case StyleValue::Kind::Text:
        return std::string(css_text::trim(v.text_value()));
    case StyleValue::Kind::Length:
        return css_text::number_text(v.number_value()) + std::string(wxss::unit_suffix(v.unit()));
    case StyleValue::Kind::Number:
        return css_text::number_text(v.number_value());
    case StyleValue::Kind::Auto:
        return "auto";
    case StyleValue::Kind::None:
        return "none";
    case StyleValue::Kind::Color:
        break;
    }
    return {};
}

std::optional<float> unitless_number(const StyleValue& v)
{
    switch (v.kind()) {
    case StyleValue::Kind::Number:
    case StyleValue::Kind::Length:
        return v.number_value();
    case StyleValue::Kind::Text:
        return css_text::number(css_text::trim(v.text_value()));
    default:
        return std::nullopt;
    }
}

std::optional<float> px_of(const StyleValue& v, const ComponentContext& ctx)
{
    return units::to_px(v, ctx.viewport_width, ctx.viewport_height);
}

bool is_size_property(std::string_view n)
{
    return n == "width" || n == "height" || n == "min-width" || n == "min-height"
        || n == "max-width" || n == "max-height" || n == "flex-basis";
}

// The first item of a comma list; commas inside parentheses do not end it.
std::string first_item(std::string_view text)
{
    auto items = style_parse::split_top_commas(text);
    return items.empty() ? std::string() : items[0];
}

std::uint8_t font_weight_code(const StyleValue& v)
{
    std::string t;
    if (v.kind() == StyleValue::Kind::Length || v.kind() == StyleValue::Kind::Number)
        t = std::to_string(saturate_cast<long long>(v.number_value()));
    else if (v.is_text())
        t = v.text_value();
    static constexpr std::pair<std::string_view, std::uint8_t> kWeights[] = {
        { "100", 2 },
        { "200", 3 },
        { "300", 4 },
        { "400", 0 },
        { "500", 6 },
        { "600", 7 },
        { "700", 1 },
        { "800", 9 },
        { "900", 10 },
        { "bold", 1 },
        { "normal", 0 },
        { "light", 4 },
        { "medium", 6 },
        { "semibold", 7 },
        { "black", 10 },
    };
    for (const auto& [k, code] : kWeights)
        if (t == k) return code;
    return 0;
}

std::uint16_t line_clamp_of(const StyleValue& v)
{
    const bool numeric = v.kind() == StyleValue::Kind::Number
        || (v.kind() == StyleValue::Kind::Length && v.unit() == LengthUnit::Px);
    if (numeric) {
        const float n = v.number_value();
        if (!(n >= 1)) return 0;
        return saturate_cast<std::uint16_t>(std::min(n, 65535.0f));
    }
    if (v.is_text()) {
        const std::string_view t = css_text::trim(v.text_value());
        unsigned value = 0;
        if (t.empty() || t.size() > 5) return 0;
        for (char c : t) {
            if (c < '0' || c > '9') return 0;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        return value > 65535 ? 0 : static_cast<std::uint16_t>(value);
    }
    return 0;
}

AnimationSpec& ensure_animation(NodeStyle& s)
{
    if (!s.animation) s.animation = AnimationSpec {};
    return *s.animation;
}

Transition& ensure_transition(NodeStyle& s)
{
    if (!s.transition) s.transition = Transition {};
    return *s.transition;
}

void apply_display(std::string_view t, layout::LayoutStyle& layout, NodeStyle& style)
{
    if (auto kind = layout_profile::active().display_keyword(t)) {
        layout.display = kind->flex_content ? layout::Display::Flex : layout::Display::Block;
        style.inline_level = kind->inline_level;
    } else {
        style.inline_level = false;
        if (t == "none") {
            layout.display = layout::Display::None;
        } else if (t == "flex") {
            layout.display = layout::Display::Flex;
        } else if (t == "grid") {
            layout.display = layout::Display::Grid;
        } else if (t == "block") {
            layout.display = layout::Display::Block;
            style.display_block = true;
        } else if (t == "-webkit-box" || t == "-webkit-inline-box") {
            layout.display = layout::Display::Flex;
            style.webkit_box = true;
        } else {
            layout.display = layout::Display::Flex;
        }
    }
    if (!t.starts_with("-webkit-")) style.webkit_box = false;
}

void apply_position(std::string_view t, layout::LayoutStyle& layout, NodeStyle& style)
{
    style.sticky = false;
    style.fixed = false;
    if (t == "absolute") {
        layout.position = layout::Position::Absolute;
        style.positioned = true;
    } else if (t == "relative") {
        layout.position = layout::Position::Relative;
        style.positioned = true;
    } else if (t == "sticky" || t == "-webkit-sticky") {
        // The renderer shifts a sticky box while scrolling; to layout it is in the flow.
        layout.position = layout::Position::Static;
        style.sticky = true;
        style.positioned = true;
    } else if (t == "fixed") {
        layout.position = layout::Position::Absolute;
        style.fixed = true;
        style.positioned = true;
    } else {
        layout.position = layout::Position::Static;
    }
}

void set_radii(std::string_view text, NodeStyle& style, const ComponentContext& ctx)
{
    std::vector<float> v;
    for (std::string_view w : css_text::words(text))
        if (auto px = px_of(units::parse_inline_value(w), ctx)) v.push_back(*px * ctx.scale);
    switch (v.size()) {
    case 1:
        style.border_radius = v[0];
        break;
    case 2:
        style.radius_top_left = style.radius_bottom_right = v[0];
        style.radius_top_right = style.radius_bottom_left = v[1];
        break;
    case 3:
        style.radius_top_left = v[0];
        style.radius_top_right = style.radius_bottom_left = v[1];
        style.radius_bottom_right = v[2];
        break;
    case 4:
        style.radius_top_left = v[0];
        style.radius_top_right = v[1];
        style.radius_bottom_right = v[2];
        style.radius_bottom_left = v[3];
        break;
    default:
        break;
    }
}

void set_template_areas(std::string_view text, layout::LayoutStyle& layout)
{
    // The layout engine takes the rows of cells and finds each area's rectangle itself; a
    // cell of dots is an empty cell.
    auto rows = grid::areas(text);
    for (auto& row : rows)
        for (auto& cell : row)
            if (cell.find_first_not_of('.') == std::string::npos) cell.resize(1);
    layout.grid_template_areas = std::move(rows);
}

void set_grid_line(std::string_view text, layout::GridLine& line)
{
    const size_t slash = text.find('/');
    if (slash != std::string_view::npos) {
        line = grid::line_pair(
            css_text::trim(text.substr(0, slash)), css_text::trim(text.substr(slash + 1)));
    } else if (grid::is_ident(text)) {
        line = grid::named(text);
    } else {
        line = grid::line_pair(text, std::nullopt);
    }
}

// Group A: names matched on the text form. Returns whether the work ends here.
bool apply_group_a(std::string_view name, const std::string& t, layout::LayoutStyle& layout,
    NodeStyle& style, const ComponentContext& ctx)
{
    if (name.size() < 3 || name.size() > 21) return false;
    if (name.starts_with("grid")) {
        if (name == "grid-template-rows" || name == "grid-template-columns") {
            auto list
                = grid::template_list(t, ctx).value_or(std::vector<layout::TrackComponent> {});
            (name == "grid-template-rows" ? layout.grid_template_rows
                                          : layout.grid_template_columns)
                = std::move(list);
        } else if (name == "grid-template-areas") {
            set_template_areas(t, layout);
        } else if (name == "grid-auto-rows") {
            layout.grid_auto_rows = grid::auto_tracks(t, ctx);
        } else if (name == "grid-auto-columns") {
            layout.grid_auto_columns = grid::auto_tracks(t, ctx);
        } else if (name == "grid-auto-flow") {
            const bool dense = t.find("dense") != std::string::npos;
            const bool column = t.find("column") != std::string::npos;
            layout.grid_auto_flow = column
                ? (dense ? layout::GridAutoFlow::ColumnDense : layout::GridAutoFlow::Column)
                : (dense ? layout::GridAutoFlow::RowDense : layout::GridAutoFlow::Row);
        } else if (name == "grid-row") {
            set_grid_line(t, layout.grid_row);
        } else if (name == "grid-column") {
            set_grid_line(t, layout.grid_column);
        } else if (name == "grid-row-start") {
            layout.grid_row.start = grid::placement(t);
        } else if (name == "grid-row-end") {
            layout.grid_row.end = grid::placement(t);
        } else if (name == "grid-column-start") {
            layout.grid_column.start = grid::placement(t);
        } else if (name == "grid-column-end") {
            layout.grid_column.end = grid::placement(t);
        } else if (name == "grid-area") {
            std::vector<std::string_view> parts;
            if (!css_text::trim(t).empty()) {
                size_t start = 0;
                while (true) {
                    const size_t slash = t.find('/', start);
                    parts.push_back(css_text::trim(std::string_view(t).substr(
                        start, slash == std::string::npos ? std::string::npos : slash - start)));
                    if (slash == std::string::npos) break;
                    start = slash + 1;
                }
            }
            if (parts.size() == 1 && grid::is_ident(parts[0])) {
                layout.grid_row = grid::named(parts[0]);
                layout.grid_column = grid::named(parts[0]);
            } else if (!parts.empty()) {
                layout.grid_row = grid::line_pair(
                    parts[0], parts.size() > 2 ? std::optional(parts[2]) : std::nullopt);
                if (parts.size() >= 2)
                    layout.grid_column = grid::line_pair(
                        parts[1], parts.size() > 3 ? std::optional(parts[3]) : std::nullopt);
            }
        } else if (name == "grid-gap") {
            const auto tokens = grid::tokens(t);
            if (tokens.empty() || tokens.size() > 2) return true;
            auto first = grid::gap_px(tokens[0], ctx);
            if (!first) return true;
            auto second = tokens.size() > 1 ? grid::gap_px(tokens[1], ctx) : std::nullopt;
            layout.gap.height = Dimension::length(*first * ctx.scale);
            layout.gap.width = Dimension::length(second.value_or(*first) * ctx.scale);
        } else if (name == "grid-row-gap" || name == "grid-column-gap") {
            if (auto px = grid::gap_px(t, ctx))
                (name == "grid-row-gap" ? layout.gap.height : layout.gap.width)
                    = Dimension::length(*px * ctx.scale);
        } else {
            return false;
        }
        return true;
    }
    if (name == "gap") {
        const auto tokens = grid::tokens(t);
        if (tokens.size() != 2) return false;
        auto first = grid::gap_px(tokens[0], ctx);
        if (!first) return true;
        auto second = grid::gap_px(tokens[1], ctx);
        layout.gap.height = Dimension::length(*first * ctx.scale);
        layout.gap.width = Dimension::length(second.value_or(*first) * ctx.scale);
        return true;
    }
    if (name == "order") {
        auto n = css_text::number(t);
        style.order = n ? saturate_cast<std::int32_t>(*n) : 0;
        return true;
    }
    if (name == "direction") {
        style.rtl = t == "rtl";
        return true;
    }
    if (name == "writing-mode") {
        if (t == "vertical-lr" || t == "sideways-lr")
            style.writing_mode = 2;
        else if (t.starts_with("vertical") || (t.size() >= 8 && t.starts_with("sideways"))
            || t.starts_with("tb"))
            style.writing_mode = 1;
        else
            style.writing_mode = 0;
        return true;
    }
    if (name == "aspect-ratio") {
        std::string s;
        for (size_t i = 0; i < t.size();) {
            if (t.compare(i, 4, "auto") == 0) {
                i += 4;
                continue;
            }
            s.push_back(t[i++]);
        }
        std::optional<float> ratio;
        const size_t slash = s.find('/');
        if (slash != std::string::npos) {
            auto a = css_text::number(css_text::trim(std::string_view(s).substr(0, slash)));
            auto b = css_text::number(css_text::trim(std::string_view(s).substr(slash + 1)));
            if (a && b && *b > 0) ratio = *a / *b;
        } else {
            ratio = css_text::number(css_text::trim(s));
        }
        if (ratio && *ratio > 0)
            layout.aspect_ratio = *ratio;
        else
            layout.aspect_ratio = std::nullopt;
        return true;
    }
    if (name == "text-align" && (t == "start" || t == "end")) {
        style.text_align_logical = t == "end";
        return true;
    }
    if (name == "justify-items" || name == "justify-self") {
        (name == "justify-items" ? layout.justify_items : layout.justify_self)
            = grid::align_items(t);
        return true;
    }
    return false;
}

void apply_background(std::string_view name, const StyleValue& v, NodeStyle& style)
{
    (void)name;
    if (v.kind() == StyleValue::Kind::Color) {
        style.background_color = v.color_value();
        return;
    }
    if (!v.is_text()) return;
    const std::string& t = v.text_value();
    if (t.find("linear-gradient(") != std::string::npos) {
        if (auto g = style_parse::parse_linear_gradient(t)) {
            style.background_color
                = g->stops.empty() ? std::nullopt : std::optional<Color>(g->stops.front().color);
            style.linear_gradient = std::move(*g);
        }
        return;
    }
    if (auto c = color_parse::parse_color_str(t)) style.background_color = *c;
}

// Group B: everything else.
void apply_group_b(std::string_view name, const StyleValue& v, layout::LayoutStyle& layout,
    NodeStyle& style, const ComponentContext& ctx)
{
    const float scale = ctx.scale;
    const bool text = v.is_text();
    const std::string_view t = text ? css_text::trim(v.text_value()) : std::string_view();

    auto set_dim = [&](Dimension& target) {
        if (auto d = units::to_dimension(v, ctx.viewport_width, ctx.viewport_height, scale))
            target = std::move(*d);
    };
    auto set_px_scaled = [&](float& target) {
        if (auto px = px_of(v, ctx)) target = *px * scale;
    };
    auto align_items_of = [](std::string_view k) {
        if (k == "stretch") return AlignItems::Stretch;
        if (k == "flex-end" || k == "end") return AlignItems::FlexEnd;
        if (k == "baseline") return AlignItems::Baseline;
        if (k == "center") return AlignItems::Center;
        return AlignItems::FlexStart;
    };

    // Layout and box properties.
    if (name == "display") {
        if (text) apply_display(t, layout, style);
    } else if (name == "position") {
        if (text) apply_position(t, layout, style);
    } else if (name == "top" || name == "bottom") {
        units::set_inset(v, ctx, true, name == "top" ? layout.inset.top : layout.inset.bottom,
            name == "top" ? style.inset_top : style.inset_bottom, scale);
    } else if (name == "left" || name == "right") {
        units::set_inset(v, ctx, false, name == "left" ? layout.inset.left : layout.inset.right,
            name == "left" ? style.inset_left : style.inset_right, scale);
    } else if (name == "width") {
        set_dim(layout.size.width);
    } else if (name == "height") {
        set_dim(layout.size.height);
    } else if (name == "min-width") {
        set_dim(layout.min_size.width);
    } else if (name == "min-height") {
        set_dim(layout.min_size.height);
    } else if (name == "max-width") {
        set_dim(layout.max_size.width);
    } else if (name == "max-height") {
        set_dim(layout.max_size.height);
    } else if (name == "flex-basis") {
        set_dim(layout.flex_basis);
    } else if (name == "flex") {
        if (v.kind() == StyleValue::Kind::Number || v.kind() == StyleValue::Kind::Length) {
            if (auto n = px_of(v, ctx)) {
                layout.flex_grow = *n;
                layout.flex_shrink = 1;
                layout.flex_basis = Dimension::length(0);
            }
        }
    } else if (name == "flex-grow" || name == "flex-shrink") {
        if (auto n = px_of(v, ctx))
            (name == "flex-grow" ? layout.flex_grow : layout.flex_shrink) = *n;
    } else if (name == "flex-wrap") {
        if (text)
            layout.flex_wrap = t == "wrap" ? layout::FlexWrap::Wrap
                : t == "wrap-reverse"      ? layout::FlexWrap::WrapReverse
                                           : layout::FlexWrap::NoWrap;
    } else if (name == "align-items") {
        if (text) layout.align_items = align_items_of(t);
    } else if (name == "align-self") {
        if (text) {
            AlignItems a = align_items_of(t);
            if (a == AlignItems::FlexStart && t != "flex-start" && t != "start")
                a = AlignItems::Start;
            layout.align_self = a;
        }
    } else if (name == "align-content" || name == "justify-content") {
        if (!text) return;
        AlignContent a = AlignContent::FlexStart;
        if (t == "space-around")
            a = AlignContent::SpaceAround;
        else if (t == "space-evenly")
            a = AlignContent::SpaceEvenly;
        else if (t == "space-between")
            a = AlignContent::SpaceBetween;
        else if (t == "center")
            a = AlignContent::Center;
        else if (t == "flex-end" || t == "end")
            a = AlignContent::FlexEnd;
        else if (t == "stretch" && name == "align-content")
            a = AlignContent::Stretch;
        (name == "align-content" ? layout.align_content : layout.justify_content) = a;
    } else if (name == "gap") {
        if (auto px = px_of(v, ctx)) {
            layout.gap.width = Dimension::length(*px * scale);
            layout.gap.height = Dimension::length(*px * scale);
        }
    } else if (name == "row-gap" || name == "column-gap") {
        if (auto px = px_of(v, ctx))
            (name == "row-gap" ? layout.gap.height : layout.gap.width)
                = Dimension::length(*px * scale);
    } else if (name == "overflow" || name == "overflow-x" || name == "overflow-y") {
        std::uint8_t o;
        if (v.kind() == StyleValue::Kind::Auto || (text && t == "auto"))
            o = 3;
        else if (!text)
            return;
        else if (t == "hidden")
            o = 1;
        else if (t == "scroll")
            o = 2;
        else
            o = 0;
        style.overflow = o;
        const auto lo = o == 0 ? layout::Overflow::Visible : layout::Overflow::Hidden;
        layout.overflow_x = lo;
        layout.overflow_y = lo;
    } else if (name == "box-sizing") {
        if (text)
            layout.box_sizing
                = t == "content-box" ? layout::BoxSizing::ContentBox : layout::BoxSizing::BorderBox;
    } else if (name == "margin") {
        if (v.kind() == StyleValue::Kind::Auto) {
            layout.margin = { Dimension::automatic(), Dimension::automatic(),
                Dimension::automatic(), Dimension::automatic() };
        } else if (auto sides = units::margin_sides_with_auto(v, ctx, scale)) {
            layout.margin.top = (*sides)[0];
            layout.margin.right = (*sides)[1];
            layout.margin.bottom = (*sides)[2];
            layout.margin.left = (*sides)[3];
        } else if (auto px = units::box_sides_px(v, ctx)) {
            layout.margin.top = Dimension::length((*px)[0] * scale);
            layout.margin.right = Dimension::length((*px)[1] * scale);
            layout.margin.bottom = Dimension::length((*px)[2] * scale);
            layout.margin.left = Dimension::length((*px)[3] * scale);
        }
    } else if (name == "margin-top" || name == "margin-right" || name == "margin-bottom"
        || name == "margin-left") {
        Dimension& target = name == "margin-top" ? layout.margin.top
            : name == "margin-right"             ? layout.margin.right
            : name == "margin-bottom"            ? layout.margin.bottom
                                                 : layout.margin.left;
        if (v.kind() == StyleValue::Kind::Auto)
            target = Dimension::automatic();
        else if (auto px = px_of(v, ctx))
            target = Dimension::length(*px * scale);
    } else if (name == "padding") {
        if (auto px = units::box_sides_px(v, ctx)) {
            layout.padding.top = Dimension::length((*px)[0] * scale);
            layout.padding.right = Dimension::length((*px)[1] * scale);
            layout.padding.bottom = Dimension::length((*px)[2] * scale);
            layout.padding.left = Dimension::length((*px)[3] * scale);
            style.padding_top = (*px)[0];
            style.padding_right = (*px)[1];
            style.padding_bottom = (*px)[2];
            style.padding_left = (*px)[3];
        }
    } else if (name == "padding-top" || name == "padding-right" || name == "padding-bottom"
        || name == "padding-left") {
        if (auto px = px_of(v, ctx)) {
            if (name == "padding-top") {
                layout.padding.top = Dimension::length(*px * scale);
                style.padding_top = *px;
            } else if (name == "padding-right") {
                layout.padding.right = Dimension::length(*px * scale);
                style.padding_right = *px;
            } else if (name == "padding-bottom") {
                layout.padding.bottom = Dimension::length(*px * scale);
                style.padding_bottom = *px;
            } else {
                layout.padding.left = Dimension::length(*px * scale);
                style.padding_left = *px;
            }
        }
    }
    // Paint and text properties.
    else if (name == "color") {
        if (auto c = units::color_value(v)) style.color = *c;
    } else if (name == "background-color" || name == "background" || name == "background-image") {
        apply_background(name, v, style);
    } else if (name == "border") {
        if (text) style_parse::parse_border_shorthand(t, style, ctx.viewport_width, scale);
    } else if (name == "border-top" || name == "border-right" || name == "border-bottom"
        || name == "border-left") {
        if (!text) return;
        const auto side = style_parse::parse_border_side(t, ctx.viewport_width, scale);
        float& width = name == "border-top" ? style.border_top_width
            : name == "border-right"        ? style.border_right_width
            : name == "border-bottom"       ? style.border_bottom_width
                                            : style.border_left_width;
        std::optional<Color>& color = name == "border-top" ? style.border_top_color
            : name == "border-right"                       ? style.border_right_color
            : name == "border-bottom"                      ? style.border_bottom_color
                                                           : style.border_left_color;
        if (side.width) width = *side.width;
        if (side.color) color = side.color;
    } else if (name == "border-width") {
        set_px_scaled(style.border_width);
    } else if (name == "border-top-width") {
        set_px_scaled(style.border_top_width);
    } else if (name == "border-right-width") {
        set_px_scaled(style.border_right_width);
    } else if (name == "border-bottom-width") {
        set_px_scaled(style.border_bottom_width);
    } else if (name == "border-left-width") {
        set_px_scaled(style.border_left_width);
    } else if (name == "border-color") {
        if (auto c = units::color_value(v)) style.border_color = *c;
    } else if (name == "border-top-color" || name == "border-right-color"
        || name == "border-bottom-color" || name == "border-left-color") {
        if (auto c = units::color_value(v)) {
            (name == "border-top-color"             ? style.border_top_color
                    : name == "border-right-color"  ? style.border_right_color
                    : name == "border-bottom-color" ? style.border_bottom_color
                                                    : style.border_left_color)
                = *c;
        }
    } else if (name == "border-radius") {
        if (text)
            set_radii(t, style, ctx);
        else
            set_px_scaled(style.border_radius);
    } else if (name == "border-top-left-radius" || name == "border-top-right-radius"
        || name == "border-bottom-right-radius" || name == "border-bottom-left-radius") {
        if (auto px = px_of(v, ctx)) {
            (name == "border-top-left-radius"              ? style.radius_top_left
                    : name == "border-top-right-radius"    ? style.radius_top_right
                    : name == "border-bottom-right-radius" ? style.radius_bottom_right
                                                           : style.radius_bottom_left)
                = *px * scale;
        }
    } else if (name == "box-shadow") {
        if (!text) return;
        if (auto shadow = style_parse::parse_box_shadow(t, ctx.viewport_width)) {
            // Shadows are drawn on the device canvas, like borders.
            shadow->offset_x *= scale;
            shadow->offset_y *= scale;
            shadow->blur *= scale;
            shadow->spread *= scale;
            style.box_shadow = *shadow;
        }
    } else if (name == "opacity") {
        if (auto n = unitless_number(v))
            style.opacity = std::isnan(*n) ? style.opacity : std::clamp(*n, 0.0f, 1.0f);
    } else if (name == "z-index") {
        if (auto n = unitless_number(v)) style.z_index = saturate_cast<std::int32_t>(*n);
    } else if (name == "transform") {
        if (!text) return;
        if (auto tf = anim::parse_transform_px(t, ctx.viewport_width, scale))
            style.transform = *tf;
        else
            style.transform = style_parse::parse_transform(t);
    } else if (name == "font-size") {
        if (auto px = px_of(v, ctx)) style.font_size = *px;
    } else if (name == "font-weight") {
        style.font_weight = font_weight_code(v);
    } else if (name == "font-family") {
        if (text && !t.empty() && t != "inherit")
            style.font_family = std::make_shared<const std::string>(t);
    } else if (name == "line-height") {
        if (v.kind() == StyleValue::Kind::Number) {
            style.line_height_factor = v.number_value();
            style.line_height.reset();
        } else if (auto px = px_of(v, ctx)) {
            style.line_height = *px;
            style.line_height_factor.reset();
        }
    } else if (name == "letter-spacing") {
        if (auto px = px_of(v, ctx)) style.letter_spacing = *px;
    } else if (name == "text-align") {
        if (text) style.text_align = t == "center" ? 1 : t == "right" ? 2 : t == "justify" ? 3 : 0;
    } else if (name == "text-decoration" || name == "text-decoration-line") {
        if (text)
            style.text_decoration = t == "underline" ? 1
                : t == "line-through"                ? 2
                : t == "overline"                    ? 3
                                                     : 0;
    } else if (name == "text-overflow") {
        if (text) style.text_overflow_ellipsis = t == "ellipsis";
    } else if (name == "white-space") {
        if (text)
            style.white_space = t == "nowrap" ? 1
                : t == "pre"                  ? 2
                : t == "pre-wrap"             ? 3
                : t == "pre-line"             ? 4
                                              : 0;
    } else if (name == "word-break") {
        if (text)
            style.word_break = t == "break-all" ? 1
                : t == "keep-all"               ? 2
                : t == "break-word"             ? 3
                                                : 0;
    } else if (name == "vertical-align") {
        if (text) style.vertical_align = t == "top" ? 1 : t == "middle" ? 2 : t == "bottom" ? 3 : 0;
    } else if (name == "line-clamp" || name == "-webkit-line-clamp") {
        style.line_clamp = line_clamp_of(v);
    }
    // Transitions.
    else if (name == "transition") {
        if (text) style.transition = css_values::parse_transition_shorthand(t);
    } else if (name == "transition-duration" || name == "transition-delay") {
        if (!text) return;
        const float time = css_values::parse_css_time(first_item(t));
        Transition& tr = ensure_transition(style);
        (name == "transition-duration" ? tr.duration : tr.delay) = time;
    } else if (name == "transition-timing-function") {
        if (!text) return;
        const auto curve = css_values::parse_timing_function(first_item(t));
        Transition& tr = ensure_transition(style);
        tr.x1 = curve[0];
        tr.y1 = curve[1];
        tr.x2 = curve[2];
        tr.y2 = curve[3];
    }
    // Animations.
    else if (name == "animation") {
        if (text) style.animation = AnimationSpec::parse_shorthand(t);
    } else if (name == "animation-name") {
        if (!text) return;
        const size_t comma = t.find(',');
        const std::string_view item = css_text::trim(t.substr(0, comma));
        if (item.empty() || item == "none")
            style.animation.reset();
        else
            ensure_animation(style).name = std::string(item);
    } else if (name == "animation-duration" || name == "animation-delay") {
        std::string s;
        if (v.kind() == StyleValue::Kind::Length || v.kind() == StyleValue::Kind::Number)
            s = css_text::number_text(v.number_value());
        else if (text)
            s = std::string(t);
        const std::string_view item = std::string_view(s).substr(0, s.find(','));
        if (auto time = anim::parse_time(item))
            (name == "animation-duration" ? ensure_animation(style).duration
                                          : ensure_animation(style).delay)
                = *time;
    } else if (name == "animation-timing-function") {
        if (!text) return;
        // Commas inside cubic-bezier() and steps() do not end the first item.
        if (auto timing = Timing::parse(css_text::trim(first_item(t))))
            ensure_animation(style).timing = *timing;
    } else if (name == "animation-iteration-count") {
        float count = 1;
        if (v.kind() == StyleValue::Kind::Number)
            count = v.number_value();
        else if (text)
            count = t == "infinite" ? std::numeric_limits<float>::infinity()
                                    : css_text::number(t).value_or(1.0f);
        ensure_animation(style).iterations = count;
    } else if (name == "animation-direction") {
        if (text)
            ensure_animation(style).direction = t == "reverse" ? 1
                : t == "alternate"                             ? 2
                : t == "alternate-reverse"                     ? 3
                                                               : 0;
    } else if (name == "animation-fill-mode") {
        if (text)
            ensure_animation(style).fill = t == "forwards" ? 1
                : t == "backwards"                         ? 2
                : t == "both"                              ? 3
                                                           : 0;
    }
}

} // namespace

void apply_style_property(std::string_view name, const StyleValue& value_in,
    layout::LayoutStyle& layout, NodeStyle& style, const ComponentContext& ctx)
{
    const StyleValue* value = &value_in;
    StyleValue replaced;
    if (value->kind() == StyleValue::Kind::None) {
        replaced = StyleValue::text("none");
        value = &replaced;
    }
    if (auto em = units::resolve_em(name, *value, style, ctx)) {
        replaced = std::move(*em);
        value = &replaced;
    }
    if (flow::apply(name, *value, layout, style)) return;
    if (is_size_property(name) && value->is_text()
        && layout::wants_size_expression(value->text_value())) {
        layout::apply_size_expression(name, value->text_value(), layout,
            layout::CalcUnits { ctx.viewport_width, ctx.viewport_height, style.font_size },
            ctx.scale);
        return;
    }
    if (value->kind() != StyleValue::Kind::Color) {
        const std::string t = text_form(*value);
        if (apply_group_a(name, t, layout, style, ctx)) return;
    }
    if (background_image::apply(name, *value, style, ctx)) return;
    if (percent_box::apply(name, *value, layout, style, ctx)) return;
    if (transform_origin::apply(name, *value, style, ctx)) return;
    apply_group_b(name, *value, layout, style, ctx);
}

} // namespace zrv::components

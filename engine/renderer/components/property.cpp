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
#include <unordered_map>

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
// The names apply_group_a reads: only these need the value's text form, which for a number
// means formatting it.
bool is_group_a_name(std::string_view name)
{
    if (name.size() < 3 || name.size() > 21) return false;
    return name.starts_with("grid") || name == "gap" || name == "order" || name == "direction"
        || name == "writing-mode" || name == "aspect-ratio" || name == "text-align"
        || name == "justify-items" || name == "justify-self";
}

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

// Where the linear-gradient() of a background text starts and ends (past its closing
// parenthesis); nothing when it does not close or is part of another name
// (repeating-linear-gradient).
std::optional<std::pair<size_t, size_t>> linear_gradient_span(std::string_view t)
{
    constexpr std::string_view kName = "linear-gradient(";
    const size_t start = t.find(kName);
    if (start == std::string_view::npos) return std::nullopt;
    if (start > 0 && t[start - 1] != ' ' && t[start - 1] != '\t' && t[start - 1] != ',')
        return std::nullopt;
    long depth = 0;
    for (size_t i = start + kName.size() - 1; i < t.size(); ++i) {
        if (t[i] == '(') {
            ++depth;
        } else if (t[i] == ')' && --depth == 0) {
            return std::pair { start, i + 1 };
        }
    }
    return std::nullopt;
}

void apply_background(std::string_view name, const StyleValue& v, NodeStyle& style,
    const ComponentContext& ctx, float scale)
{
    if (v.kind() == StyleValue::Kind::Color) {
        style.background_color = v.color_value();
        return;
    }
    if (!v.is_text()) return;
    const std::string& t = v.text_value();
    if (t.find("linear-gradient(") != std::string::npos) {
        const auto span = linear_gradient_span(t);
        if (!span) return;
        const auto read_length = [&](std::string_view token) -> std::optional<float> {
            const auto px = units::to_px(
                units::parse_inline_value(token), ctx.viewport_width, ctx.viewport_height);
            if (!px) return std::nullopt;
            return *px * scale;
        };
        auto g = style_parse::parse_linear_gradient(
            std::string_view(t).substr(span->first, span->second - span->first), read_length);
        if (!g) return;
        style.linear_gradient = std::move(*g);
        // The gradient is an image over the background colour. The shorthand sets both: the
        // colour it names beside the gradient ("#fff linear-gradient(...)"), else none; the
        // longhands keep the colour the box has.
        if (name == "background") {
            style.background_color.reset();
            const std::string rest = t.substr(0, span->first) + " " + t.substr(span->second);
            for (const std::string& word : style_parse::split_top_ws(rest))
                if (auto c = color_parse::parse_color_str(word)) style.background_color = *c;
        }
        return;
    }
    if (auto c = color_parse::parse_color_str(t)) style.background_color = *c;
}

// Group B: everything else, one handler per property name (several names may share one).
struct GroupB {
    std::string_view name;
    const StyleValue& v;
    bool text;
    std::string_view t; // the trimmed text of a text value
    layout::LayoutStyle& layout;
    NodeStyle& style;
    const ComponentContext& ctx;
    float scale;

    void set_dim(Dimension& target) const
    {
        if (auto d = units::to_dimension(v, ctx.viewport_width, ctx.viewport_height, scale))
            target = std::move(*d);
    }
    void set_px_scaled(float& target) const
    {
        if (auto px = px_of(v, ctx)) target = *px * scale;
    }
};
using GroupBHandler = void (*)(const GroupB&);

AlignItems align_items_of(std::string_view k)
{
    if (k == "stretch") return AlignItems::Stretch;
    if (k == "flex-end" || k == "end") return AlignItems::FlexEnd;
    if (k == "baseline") return AlignItems::Baseline;
    if (k == "center") return AlignItems::Center;
    return AlignItems::FlexStart;
}

// One of four sides named by the end of a property name ("margin-top", "border-left-color").
template <typename T> T& side_of(std::string_view name, T& top, T& right, T& bottom, T& left)
{
    if (name.find("top") != std::string_view::npos) return top;
    if (name.find("right") != std::string_view::npos) return right;
    if (name.find("bottom") != std::string_view::npos) return bottom;
    return left;
}

// Radius corners are named by two sides; the first decides.
std::optional<float>& corner_of(std::string_view name, NodeStyle& s)
{
    if (name == "border-top-left-radius") return s.radius_top_left;
    if (name == "border-top-right-radius") return s.radius_top_right;
    if (name == "border-bottom-right-radius") return s.radius_bottom_right;
    return s.radius_bottom_left;
}

void add_layout_handlers(std::unordered_map<std::string_view, GroupBHandler>& table)
{
    auto add = [&](std::initializer_list<std::string_view> names, GroupBHandler h) {
        for (std::string_view n : names)
            table.emplace(n, h);
    };
    add({ "display" }, [](const GroupB& b) {
        if (b.text) apply_display(b.t, b.layout, b.style);
    });
    add({ "position" }, [](const GroupB& b) {
        if (b.text) apply_position(b.t, b.layout, b.style);
    });
    add({ "top", "bottom" }, [](const GroupB& b) {
        const bool top = b.name == "top";
        units::set_inset(b.v, b.ctx, true, top ? b.layout.inset.top : b.layout.inset.bottom,
            top ? b.style.inset_top : b.style.inset_bottom, b.scale);
    });
    add({ "left", "right" }, [](const GroupB& b) {
        const bool left = b.name == "left";
        units::set_inset(b.v, b.ctx, false, left ? b.layout.inset.left : b.layout.inset.right,
            left ? b.style.inset_left : b.style.inset_right, b.scale);
    });
    add({ "width" }, [](const GroupB& b) { b.set_dim(b.layout.size.width); });
    add({ "height" }, [](const GroupB& b) { b.set_dim(b.layout.size.height); });
    add({ "min-width" }, [](const GroupB& b) { b.set_dim(b.layout.min_size.width); });
    add({ "min-height" }, [](const GroupB& b) { b.set_dim(b.layout.min_size.height); });
    add({ "max-width" }, [](const GroupB& b) { b.set_dim(b.layout.max_size.width); });
    add({ "max-height" }, [](const GroupB& b) { b.set_dim(b.layout.max_size.height); });
    add({ "flex-basis" }, [](const GroupB& b) { b.set_dim(b.layout.flex_basis); });
    add({ "flex" }, [](const GroupB& b) {
        if (b.v.kind() != StyleValue::Kind::Number && b.v.kind() != StyleValue::Kind::Length)
            return;
        if (auto n = px_of(b.v, b.ctx)) {
            b.layout.flex_grow = *n;
            b.layout.flex_shrink = 1;
            b.layout.flex_basis = Dimension::length(0);
        }
    });
    add({ "flex-grow", "flex-shrink" }, [](const GroupB& b) {
        if (auto n = px_of(b.v, b.ctx))
            (b.name == "flex-grow" ? b.layout.flex_grow : b.layout.flex_shrink) = *n;
    });
    add({ "flex-wrap" }, [](const GroupB& b) {
        if (b.text)
            b.layout.flex_wrap = b.t == "wrap" ? layout::FlexWrap::Wrap
                : b.t == "wrap-reverse"        ? layout::FlexWrap::WrapReverse
                                               : layout::FlexWrap::NoWrap;
    });
    add({ "align-items" }, [](const GroupB& b) {
        if (b.text) b.layout.align_items = align_items_of(b.t);
    });
    add({ "align-self" }, [](const GroupB& b) {
        if (!b.text) return;
        AlignItems a = align_items_of(b.t);
        if (a == AlignItems::FlexStart && b.t != "flex-start" && b.t != "start")
            a = AlignItems::Start;
        b.layout.align_self = a;
    });
    add({ "align-content", "justify-content" }, [](const GroupB& b) {
        if (!b.text) return;
        const std::string_view t = b.t;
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
        else if (t == "stretch" && b.name == "align-content")
            a = AlignContent::Stretch;
        (b.name == "align-content" ? b.layout.align_content : b.layout.justify_content) = a;
    });
    add({ "gap" }, [](const GroupB& b) {
        if (auto px = px_of(b.v, b.ctx)) {
            b.layout.gap.width = Dimension::length(*px * b.scale);
            b.layout.gap.height = Dimension::length(*px * b.scale);
        }
    });
    add({ "row-gap", "column-gap" }, [](const GroupB& b) {
        if (auto px = px_of(b.v, b.ctx))
            (b.name == "row-gap" ? b.layout.gap.height : b.layout.gap.width)
                = Dimension::length(*px * b.scale);
    });
    add({ "overflow", "overflow-x", "overflow-y" }, [](const GroupB& b) {
        std::uint8_t o;
        if (b.v.kind() == StyleValue::Kind::Auto || (b.text && b.t == "auto"))
            o = 3;
        else if (!b.text)
            return;
        else if (b.t == "hidden")
            o = 1;
        else if (b.t == "scroll")
            o = 2;
        else
            o = 0;
        b.style.overflow = o;
        const auto lo = o == 0 ? layout::Overflow::Visible : layout::Overflow::Hidden;
        b.layout.overflow_x = lo;
        b.layout.overflow_y = lo;
    });
    add({ "box-sizing" }, [](const GroupB& b) {
        if (b.text)
            b.layout.box_sizing = b.t == "content-box" ? layout::BoxSizing::ContentBox
                                                       : layout::BoxSizing::BorderBox;
    });
    add({ "margin" }, [](const GroupB& b) {
        layout::Rect<Dimension>& m = b.layout.margin;
        if (b.v.kind() == StyleValue::Kind::Auto) {
            m = { Dimension::automatic(), Dimension::automatic(), Dimension::automatic(),
                Dimension::automatic() };
        } else if (auto sides = units::margin_sides_with_auto(b.v, b.ctx, b.scale)) {
            m.top = (*sides)[0];
            m.right = (*sides)[1];
            m.bottom = (*sides)[2];
            m.left = (*sides)[3];
        } else if (auto px = units::box_sides_px(b.v, b.ctx)) {
            m.top = Dimension::length((*px)[0] * b.scale);
            m.right = Dimension::length((*px)[1] * b.scale);
            m.bottom = Dimension::length((*px)[2] * b.scale);
            m.left = Dimension::length((*px)[3] * b.scale);
        }
    });
    add({ "margin-top", "margin-right", "margin-bottom", "margin-left" }, [](const GroupB& b) {
        layout::Rect<Dimension>& m = b.layout.margin;
        Dimension& target = side_of(b.name, m.top, m.right, m.bottom, m.left);
        if (b.v.kind() == StyleValue::Kind::Auto)
            target = Dimension::automatic();
        else if (auto px = px_of(b.v, b.ctx))
            target = Dimension::length(*px * b.scale);
    });
    add({ "padding" }, [](const GroupB& b) {
        if (auto px = units::box_sides_px(b.v, b.ctx)) {
            layout::Rect<Dimension>& p = b.layout.padding;
            p.top = Dimension::length((*px)[0] * b.scale);
            p.right = Dimension::length((*px)[1] * b.scale);
            p.bottom = Dimension::length((*px)[2] * b.scale);
            p.left = Dimension::length((*px)[3] * b.scale);
            b.style.padding_top = (*px)[0];
            b.style.padding_right = (*px)[1];
            b.style.padding_bottom = (*px)[2];
            b.style.padding_left = (*px)[3];
        }
    });
    add({ "padding-top", "padding-right", "padding-bottom", "padding-left" }, [](const GroupB& b) {
        if (auto px = px_of(b.v, b.ctx)) {
            layout::Rect<Dimension>& p = b.layout.padding;
            NodeStyle& s = b.style;
            side_of(b.name, p.top, p.right, p.bottom, p.left) = Dimension::length(*px * b.scale);
            side_of(b.name, s.padding_top, s.padding_right, s.padding_bottom, s.padding_left) = *px;
        }
    });
}

void add_paint_handlers(std::unordered_map<std::string_view, GroupBHandler>& table)
{
    auto add = [&](std::initializer_list<std::string_view> names, GroupBHandler h) {
        for (std::string_view n : names)
            table.emplace(n, h);
    };
    add({ "color" }, [](const GroupB& b) {
        if (auto c = units::color_value(b.v)) b.style.color = *c;
    });
    add({ "background-color", "background", "background-image" },
        [](const GroupB& b) { apply_background(b.name, b.v, b.style, b.ctx, b.scale); });
    add({ "border" }, [](const GroupB& b) {
        if (b.text)
            style_parse::parse_border_shorthand(b.t, b.style, b.ctx.viewport_width, b.scale);
    });
    add({ "border-top", "border-right", "border-bottom", "border-left" }, [](const GroupB& b) {
        if (!b.text) return;
        NodeStyle& s = b.style;
        const auto side = style_parse::parse_border_side(b.t, b.ctx.viewport_width, b.scale);
        if (side.width)
            side_of(b.name, s.border_top_width, s.border_right_width, s.border_bottom_width,
                s.border_left_width)
                = *side.width;
        if (side.color)
            side_of(b.name, s.border_top_color, s.border_right_color, s.border_bottom_color,
                s.border_left_color)
                = side.color;
    });
    add({ "border-width" }, [](const GroupB& b) { b.set_px_scaled(b.style.border_width); });
    add({ "border-top-width", "border-right-width", "border-bottom-width", "border-left-width" },
        [](const GroupB& b) {
            NodeStyle& s = b.style;
            b.set_px_scaled(side_of(b.name, s.border_top_width, s.border_right_width,
                s.border_bottom_width, s.border_left_width));
        });
    add({ "border-color" }, [](const GroupB& b) {
        if (auto c = units::color_value(b.v)) b.style.border_color = *c;
    });
    add({ "border-top-color", "border-right-color", "border-bottom-color", "border-left-color" },
        [](const GroupB& b) {
            NodeStyle& s = b.style;
            if (auto c = units::color_value(b.v))
                side_of(b.name, s.border_top_color, s.border_right_color, s.border_bottom_color,
                    s.border_left_color)
                    = *c;
        });
    add({ "border-radius" }, [](const GroupB& b) {
        if (b.text)
            set_radii(b.t, b.style, b.ctx);
        else
            b.set_px_scaled(b.style.border_radius);
    });
    add({ "border-top-left-radius", "border-top-right-radius", "border-bottom-right-radius",
            "border-bottom-left-radius" },
        [](const GroupB& b) {
            if (auto px = px_of(b.v, b.ctx)) corner_of(b.name, b.style) = *px * b.scale;
        });
    add({ "box-shadow" }, [](const GroupB& b) {
        if (!b.text) return;
        std::vector<BoxShadow> shadows
            = style_parse::parse_box_shadow_list(b.t, b.ctx.viewport_width);
        if (shadows.empty()) return;
        // Shadows are drawn on the device canvas, like borders.
        for (BoxShadow& shadow : shadows) {
            shadow.offset_x *= b.scale;
            shadow.offset_y *= b.scale;
            shadow.blur *= b.scale;
            shadow.spread *= b.scale;
        }
        b.style.box_shadow = shadows.front();
        b.style.more_box_shadows.assign(shadows.begin() + 1, shadows.end());
    });
    add({ "opacity" }, [](const GroupB& b) {
        if (auto n = unitless_number(b.v))
            b.style.opacity = std::isnan(*n) ? b.style.opacity : std::clamp(*n, 0.0f, 1.0f);
    });
    add({ "z-index" }, [](const GroupB& b) {
        if (auto n = unitless_number(b.v)) b.style.z_index = saturate_cast<std::int32_t>(*n);
    });
    add({ "transform" }, [](const GroupB& b) {
        if (!b.text) return;
        if (auto tf = anim::parse_transform_px(b.t, b.ctx.viewport_width, b.scale))
            b.style.transform = *tf;
        else
            b.style.transform = style_parse::parse_transform(b.t);
    });
}

void add_text_handlers(std::unordered_map<std::string_view, GroupBHandler>& table)
{
    auto add = [&](std::initializer_list<std::string_view> names, GroupBHandler h) {
        for (std::string_view n : names)
            table.emplace(n, h);
    };
    add({ "font-size" }, [](const GroupB& b) {
        // A percentage is a share of the parent's font size, never of the viewport.
        if (b.v.kind() == StyleValue::Kind::Length && b.v.unit() == wxss::LengthUnit::Percent)
            b.style.font_size = b.v.number_value() / 100.0f * b.ctx.inherited.font_size;
        else if (auto px = px_of(b.v, b.ctx))
            b.style.font_size = *px;
    });
    add({ "font-weight" }, [](const GroupB& b) { b.style.font_weight = font_weight_code(b.v); });
    add({ "font-family" }, [](const GroupB& b) {
        if (b.text && !b.t.empty() && b.t != "inherit")
            b.style.font_family = std::make_shared<const std::string>(b.t);
    });
    add({ "line-height" }, [](const GroupB& b) {
        if (b.v.kind() == StyleValue::Kind::Number) {
            b.style.line_height_factor = b.v.number_value();
            b.style.line_height.reset();
        } else if (b.v.kind() == StyleValue::Kind::Length
            && b.v.unit() == wxss::LengthUnit::Percent) {
            // A percentage is of the element's own font size and is inherited as px.
            b.style.line_height = b.v.number_value() / 100.0f * b.style.font_size;
            b.style.line_height_factor.reset();
        } else if (auto px = px_of(b.v, b.ctx)) {
            b.style.line_height = *px;
            b.style.line_height_factor.reset();
        }
    });
    add({ "letter-spacing" }, [](const GroupB& b) {
        if (auto px = px_of(b.v, b.ctx)) b.style.letter_spacing = *px;
    });
    add({ "text-align" }, [](const GroupB& b) {
        if (b.text)
            b.style.text_align = b.t == "center" ? 1
                : b.t == "right"                 ? 2
                : b.t == "justify"               ? 3
                                                 : 0;
    });
    add({ "text-decoration", "text-decoration-line" }, [](const GroupB& b) {
        if (b.text)
            b.style.text_decoration = b.t == "underline" ? 1
                : b.t == "line-through"                  ? 2
                : b.t == "overline"                      ? 3
                                                         : 0;
    });
    add({ "text-overflow" }, [](const GroupB& b) {
        if (b.text) b.style.text_overflow_ellipsis = b.t == "ellipsis";
    });
    add({ "white-space" }, [](const GroupB& b) {
        if (b.text)
            b.style.white_space = b.t == "nowrap" ? 1
                : b.t == "pre"                    ? 2
                : b.t == "pre-wrap"               ? 3
                : b.t == "pre-line"               ? 4
                                                  : 0;
    });
    add({ "word-break" }, [](const GroupB& b) {
        if (b.text)
            b.style.word_break = b.t == "break-all" ? 1
                : b.t == "keep-all"                 ? 2
                : b.t == "break-word"               ? 3
                                                    : 0;
    });
    add({ "vertical-align" }, [](const GroupB& b) {
        if (b.text)
            b.style.vertical_align = b.t == "top" ? 1
                : b.t == "middle"                 ? 2
                : b.t == "bottom"                 ? 3
                                                  : 0;
    });
    add({ "line-clamp", "-webkit-line-clamp" },
        [](const GroupB& b) { b.style.line_clamp = line_clamp_of(b.v); });
}

// Longhands of "transition" and "animation" whose comma lists apply item by item.
enum MotionKind : std::uint8_t {
    TransitionDuration,
    TransitionDelay,
    TransitionTiming,
    AnimationDuration,
    AnimationDelay,
    AnimationTiming,
    AnimationIterations,
    AnimationDirection,
    AnimationFill,
};

bool is_transition_kind(std::uint8_t kind)
{
    return kind <= TransitionTiming;
}

// Applies one list item to one transition; unreadable times read as 0.
void apply_item(std::uint8_t kind, std::string_view item, Transition& tr)
{
    if (kind == TransitionTiming) {
        const auto curve = css_values::parse_timing_function(item);
        tr.x1 = curve[0];
        tr.y1 = curve[1];
        tr.x2 = curve[2];
        tr.y2 = curve[3];
        return;
    }
    (kind == TransitionDuration ? tr.duration : tr.delay) = css_values::parse_css_time(item);
}

// Applies one list item to one animation; false (and nothing changed) when it does not read.
bool apply_item(std::uint8_t kind, std::string_view item, AnimationSpec* spec)
{
    const std::string_view t = css_text::trim(item);
    switch (kind) {
    case AnimationDuration:
    case AnimationDelay: {
        const auto time = anim::parse_time(t);
        if (!time) return false;
        if (spec) (kind == AnimationDuration ? spec->duration : spec->delay) = *time;
        return true;
    }
    case AnimationTiming: {
        const auto timing = Timing::parse(t);
        if (!timing) return false;
        if (spec) spec->timing = *timing;
        return true;
    }
    case AnimationIterations:
        if (spec)
            spec->iterations = t == "infinite" ? std::numeric_limits<float>::infinity()
                                               : css_text::number(t).value_or(1.0f);
        return true;
    case AnimationDirection:
        if (spec)
            spec->direction = t == "reverse" ? 1
                : t == "alternate"           ? 2
                : t == "alternate-reverse"   ? 3
                                             : 0;
        return true;
    case AnimationFill:
        if (spec) spec->fill = t == "forwards" ? 1 : t == "backwards" ? 2 : t == "both" ? 3 : 0;
        return true;
    default:
        return false;
    }
}

// Item i of the list (the first, then the rest) of transitions or animations.
template <typename T> T& item_at(std::optional<T>& first, std::vector<T>& rest, size_t i)
{
    return i == 0 ? *first : rest[i - 1];
}

// A longhand's list goes over the items, repeating when it is shorter and cut when longer.
void apply_list(NodeStyle& s, const MotionList& list)
{
    if (list.items.empty()) return;
    if (is_transition_kind(list.kind)) {
        ensure_transition(s);
        const size_t n = 1 + s.more_transitions.size();
        for (size_t i = 0; i < n; ++i)
            apply_item(list.kind, list.items[i % list.items.size()],
                item_at(s.transition, s.more_transitions, i));
        return;
    }
    if (!s.animation) {
        // A longhand makes the animation present only with a value it can read.
        const bool reads = std::any_of(list.items.begin(), list.items.end(),
            [&](const std::string& item) { return apply_item(list.kind, item, nullptr); });
        if (!reads) return;
        ensure_animation(s);
    }
    const size_t n = 1 + s.more_animations.size();
    for (size_t i = 0; i < n; ++i)
        apply_item(list.kind, list.items[i % list.items.size()],
            &item_at(s.animation, s.more_animations, i));
}

void set_motion_list(NodeStyle& s, std::uint8_t kind, std::vector<std::string> items)
{
    auto it = std::find_if(s.motion_lists.begin(), s.motion_lists.end(),
        [&](const MotionList& l) { return l.kind == kind; });
    if (it == s.motion_lists.end()) it = s.motion_lists.insert(it, MotionList { kind, {} });
    it->items = std::move(items);
    if (it->items.empty()) it->items.emplace_back();
    apply_list(s, *it);
}

// A shorthand sets every longhand of its list, so lists written before it no longer apply.
void drop_motion_lists(NodeStyle& s, bool transitions)
{
    std::erase_if(s.motion_lists,
        [&](const MotionList& l) { return is_transition_kind(l.kind) == transitions; });
}

// The base list ("animation-name", "transition-property") fixes the number of items: item i
// starts from the old item i (repeating the old list when it was shorter), takes its name and
// gets the longhand lists again; items named "none" (or nothing) are then left out.
template <typename T>
void set_base_list(NodeStyle& s, std::optional<T>& first, std::vector<T>& rest,
    std::string_view text, std::string T::*name, bool transitions)
{
    std::vector<std::string> names = style_parse::split_top_commas(text);
    for (std::string& n : names)
        n = std::string(css_text::trim(n));
    const bool any = std::any_of(
        names.begin(), names.end(), [](const std::string& n) { return !n.empty() && n != "none"; });
    if (!any) {
        first.reset();
        rest.clear();
        return;
    }
    std::vector<T> old;
    if (first) {
        old.push_back(std::move(*first));
        std::move(rest.begin(), rest.end(), std::back_inserter(old));
    }
    std::vector<T> items;
    items.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        items.push_back(old.empty() ? T {} : old[i % old.size()]);
        items.back().*name = names[i];
    }
    first = std::move(items.front());
    rest.assign(std::make_move_iterator(items.begin() + 1), std::make_move_iterator(items.end()));
    for (const MotionList& l : s.motion_lists)
        if (is_transition_kind(l.kind) == transitions) apply_list(s, l);
    std::vector<T> kept;
    for (size_t i = 0; i < names.size(); ++i) {
        T& item = item_at(first, rest, i);
        if (!(item.*name).empty() && item.*name != "none") kept.push_back(std::move(item));
    }
    first = std::move(kept.front());
    rest.assign(std::make_move_iterator(kept.begin() + 1), std::make_move_iterator(kept.end()));
}

void add_motion_handlers(std::unordered_map<std::string_view, GroupBHandler>& table)
{
    auto add = [&](std::initializer_list<std::string_view> names, GroupBHandler h) {
        for (std::string_view n : names)
            table.emplace(n, h);
    };
    add({ "transition" }, [](const GroupB& b) {
        if (!b.text) return;
        std::vector<Transition> list = css_values::parse_transition_list(b.t);
        b.style.transition.reset();
        b.style.more_transitions.clear();
        drop_motion_lists(b.style, true);
        if (list.empty()) return;
        b.style.transition = std::move(list.front());
        b.style.more_transitions.assign(
            std::make_move_iterator(list.begin() + 1), std::make_move_iterator(list.end()));
    });
    add({ "transition-property" }, [](const GroupB& b) {
        if (!b.text) return;
        NodeStyle& s = b.style;
        set_base_list(s, s.transition, s.more_transitions, b.t, &Transition::property, true);
    });
    add({ "transition-duration", "transition-delay", "transition-timing-function" },
        [](const GroupB& b) {
            if (!b.text) return;
            const std::uint8_t kind = b.name == "transition-duration" ? TransitionDuration
                : b.name == "transition-delay"                        ? TransitionDelay
                                                                      : TransitionTiming;
            set_motion_list(b.style, kind, style_parse::split_top_commas(b.t));
        });
    add({ "animation" }, [](const GroupB& b) {
        if (!b.text) return;
        std::vector<AnimationSpec> list = AnimationSpec::parse_list(b.t);
        b.style.animation.reset();
        b.style.more_animations.clear();
        drop_motion_lists(b.style, false);
        if (list.empty()) return;
        b.style.animation = std::move(list.front());
        b.style.more_animations.assign(
            std::make_move_iterator(list.begin() + 1), std::make_move_iterator(list.end()));
    });
    add({ "animation-name" }, [](const GroupB& b) {
        if (!b.text) return;
        NodeStyle& s = b.style;
        set_base_list(s, s.animation, s.more_animations, b.t, &AnimationSpec::name, false);
    });
    add({ "animation-duration", "animation-delay" }, [](const GroupB& b) {
        // A length or a number is one item, its unit dropped (and so never a time).
        std::vector<std::string> items;
        if (b.v.kind() == StyleValue::Kind::Length || b.v.kind() == StyleValue::Kind::Number)
            items.push_back(css_text::number_text(b.v.number_value()));
        else if (b.text)
            items = style_parse::split_top_commas(b.t);
        set_motion_list(b.style,
            b.name == "animation-duration" ? AnimationDuration : AnimationDelay, std::move(items));
    });
    add({ "animation-timing-function", "animation-direction", "animation-fill-mode" },
        [](const GroupB& b) {
            if (!b.text) return;
            const std::uint8_t kind = b.name == "animation-timing-function" ? AnimationTiming
                : b.name == "animation-direction"                           ? AnimationDirection
                                                                            : AnimationFill;
            set_motion_list(b.style, kind, style_parse::split_top_commas(b.t));
        });
    add({ "animation-iteration-count" }, [](const GroupB& b) {
        // A number is one item; any value other than a number or a text counts once.
        std::vector<std::string> items;
        if (b.v.kind() == StyleValue::Kind::Number)
            items.push_back(css_text::number_text(b.v.number_value()));
        else if (b.text)
            items = style_parse::split_top_commas(b.t);
        else
            items.push_back("1");
        set_motion_list(b.style, AnimationIterations, std::move(items));
    });
}

// Built once, on first use; read-only afterwards, so any thread may look names up.
const std::unordered_map<std::string_view, GroupBHandler>& group_b_handlers()
{
    static const std::unordered_map<std::string_view, GroupBHandler> table = [] {
        std::unordered_map<std::string_view, GroupBHandler> m;
        add_layout_handlers(m);
        add_paint_handlers(m);
        add_text_handlers(m);
        add_motion_handlers(m);
        return m;
    }();
    return table;
}

void apply_group_b(std::string_view name, const StyleValue& v, layout::LayoutStyle& layout,
    NodeStyle& style, const ComponentContext& ctx)
{
    const auto& handlers = group_b_handlers();
    const auto it = handlers.find(name);
    if (it == handlers.end()) return;
    const bool text = v.is_text();
    const GroupB args { name, v, text, text ? css_text::trim(v.text_value()) : std::string_view(),
        layout, style, ctx, ctx.scale };
    it->second(args);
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
    if (value->kind() != StyleValue::Kind::Color && is_group_a_name(name)) {
        const std::string t = text_form(*value);
        if (apply_group_a(name, t, layout, style, ctx)) return;
    }
    if (background_image::apply(name, *value, style, ctx)) return;
    if (percent_box::apply(name, *value, layout, style, ctx)) return;
    if (transform_origin::apply(name, *value, style, ctx)) return;
    apply_group_b(name, *value, layout, style, ctx);
}

} // namespace zrv::components

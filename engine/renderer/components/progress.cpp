#include "engine/renderer/components/progress.h"

#include "engine/canvas/canvas.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/form_paint.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/view_component.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace zrv::components::progress {

std::optional<float> attr_len_px(std::string_view text, float rpx_base)
{
    std::string_view t = css_text::trim(text);
    bool rpx = false;
    if (t.ends_with("rpx")) {
        t = css_text::trim(t.substr(0, t.size() - 3));
        rpx = true;
    } else if (t.ends_with("px")) {
        t = css_text::trim(t.substr(0, t.size() - 2));
    }
    const std::optional<float> v = css_text::number(t);
    if (!v) return std::nullopt;
    const float px = rpx ? *v * rpx_base / 750.0f : *v;
    if (!std::isfinite(px)) return std::nullopt;
    return px;
}

} // namespace zrv::components::progress

namespace zrv::components {

namespace {

// The first colour attribute present decides; one that does not parse gives the default.
Color first_present_color(
    const AttrMap& attrs, std::initializer_list<std::string_view> names, Color fallback)
{
    for (std::string_view name : names)
        if (attrs.contains(name)) return form_paint::attr_color(attrs, name).value_or(fallback);
    return fallback;
}

std::optional<float> attr_length(const AttrMap& attrs, std::string_view name, float rpx_base)
{
    const auto it = attrs.find(name);
    if (it == attrs.end()) return std::nullopt;
    return progress::attr_len_px(it->second, rpx_base);
}

// The integer part of a percent followed by "%".
std::string percent_label(float percent)
{
    const double whole = std::trunc(static_cast<double>(percent));
    const double bounded = std::clamp(whole, -1e9, 1e9);
    return std::to_string(static_cast<long long>(bounded)) + "%";
}

} // namespace

std::optional<RenderNode> ProgressComponent::build(
    const wxml::WxmlNode& node, ComponentContext& ctx)
{
    BaseStyle base = memo::cached(node, ctx);
    RenderNode out;
    out.tag = "progress";
    out.events = events_of(node);
    out.attrs = attrs_of(node);
    const AttrMap& attrs = out.attrs;
    const float s = ctx.scale;
    const float rpx = ctx.viewport_width;

    float percent = 0;
    if (const auto it = attrs.find("percent"); it != attrs.end())
        if (const auto v = css_text::number(css_text::trim(it->second)); v && std::isfinite(*v))
            percent = *v;
    float stroke = 6;
    if (const auto v = attr_length(attrs, "stroke-width", rpx); v && *v >= 0) stroke = *v;
    const bool info = form_paint::attr_true(attrs, "show-info");
    float font = 16;
    if (const auto v = attr_length(attrs, "font-size", rpx); v && *v > 0) font = *v;

    NodeStyle& style = base.style;
    const std::optional<Color>& inherited = ctx.inherited.color;
    if (!style.color || style.color == inherited)
        style.color = first_present_color(
            attrs, { "activeColor", "active-color", "color" }, Color::rgba(0x09, 0xbb, 0x07));
    if (!style.background_color)
        style.background_color = first_present_color(
            attrs, { "backgroundColor", "background-color" }, Color::rgba(0xeb, 0xeb, 0xeb));

    layout::LayoutStyle& l = base.layout;
    if (l.size.height.is_auto())
        l.size.height
            = layout::Dimension::length(s * (info ? std::max(stroke, 1.1777f * font) : stroke));
    if (l.size.width.is_auto()) l.size.width = layout::Dimension::percent(1);
    if (!l.align_items) l.align_items = layout::AlignItems::Center;
    l.flex_direction = layout::FlexDirection::Row;
    if (!(style.border_radius > 0))
        style.border_radius
            = s * std::max(attr_length(attrs, "border-radius", rpx).value_or(0.0f), 0.0f);

    style.control_value = std::clamp(percent, 0.0f, 100.0f);
    style.border_width = stroke;
    style.font_size = font;
    if (info) out.text = percent_label(percent);
    out.layout = ctx.tree->new_leaf(std::move(l));
    out.style = std::move(style);
    return out;
}

void ProgressComponent::draw(const registry::DrawCtx& ctx)
{
    draw_pct(*ctx.node, *ctx.canvas, ctx.text, ctx.x, ctx.y, ctx.width, ctx.height, std::nullopt,
        ctx.scale);
}

void ProgressComponent::draw_pct(const RenderNode& node, Canvas& canvas,
    const text::TextRenderer* text, float x, float y, float w, float h,
    std::optional<float> percent, float scale)
{
    const NodeStyle& style = node.style;
    const float s = scale;
    // The label may run past the bar's end, and a tall font past its edges.
    if (form_paint::outside_clip(
            canvas, style, x, y, w, h, std::numeric_limits<float>::infinity(), s * style.font_size))
        return;
    std::string label = node.text;
    float p = style.control_value;
    if (percent) {
        p = std::isfinite(*percent) ? std::clamp(*percent, 0.0f, 100.0f) : 0.0f;
        if (!label.empty()) label = percent_label(p);
    }
    p /= 100;
    const gradient::Radii corners = form_paint::corners(style);
    form_paint::outer_shadow(canvas, style, x, y, w, h, corners);

    float k = 0;
    const float fpx = s * style.font_size;
    if (text && !label.empty()) k = 15 * s + std::max(text->measure_text(label, fpx), 2 * fpx);
    const float thick = s * style.border_width;
    const float len = std::max(w - k, 0.0f);
    const float top = y + (h - thick) / 2;
    const float cap = std::min(corners[0], thick / 2);
    gradient::Radii radii = corners;
    for (float& r : radii)
        r = std::clamp(r, 0.0f, std::max(cap, 0.0f));
    if (style.background_color)
        form_paint::fill_rounded(canvas, form_paint::faded(*style.background_color, style.opacity),
            x, top, len, thick, radii);
    if (p > 0 && style.color) {
        const float a = std::min(std::max(len * p, 2 * cap), std::max(len, 2 * cap));
        form_paint::fill_rounded(
            canvas, form_paint::faded(*style.color, style.opacity), x, top, a, thick, radii);
    }
    if (text && !label.empty())
        text->draw_text_weighted(canvas, label, false,
            Paint { PaintStyle::Fill, Color::rgba(0x99, 0x99, 0x99), 1, true }, x + len + 15 * s,
            y + (h + fpx) / 2 - 0.12f * fpx, fpx, 0);
}

} // namespace zrv::components

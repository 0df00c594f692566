#include "engine/renderer/components/slider.h"

#include "engine/canvas/canvas.h"
#include "engine/layout/calc/size_expr.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/form_paint.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/view_component.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zrv::components {

namespace {

constexpr Color kBlockRing = Color::rgba(0xe9, 0xe9, 0xe9);

std::optional<Color> first_color(
    const AttrMap& attrs, std::initializer_list<std::string_view> names)
{
    for (std::string_view name : names)
        if (auto c = form_paint::attr_color(attrs, name)) return c;
    return std::nullopt;
}

// Rounds x × 10^d half away from zero and divides back.
double round_to(double x, int d)
{
    const double p = std::pow(10.0, d);
    return std::round(x * p) / p;
}

} // namespace

std::string SliderAttrs::format(double value)
{
    if (!std::isfinite(value)) return "0";
    char buf[400];
    // Shortest round-trip digits first; when they come in exponent form, the same digits
    // are written out in fixed notation.
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    std::string out(buf, res.ptr);
    if (out.find('e') != std::string::npos) {
        const int digits = [&] {
            const size_t e = out.find('e');
            const int exp = std::atoi(out.c_str() + e + 1);
            const size_t dot = out.find('.');
            const int frac
                = dot == std::string::npos || dot > e ? 0 : static_cast<int>(e - dot - 1);
            return std::max(frac - exp, 0);
        }();
        res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
        out.assign(buf, res.ptr);
    }
    if (out == "-0") out = "0";
    return out;
}

namespace slider {

int decimals(double value)
{
    const std::string text = SliderAttrs::format(value);
    const size_t dot = text.find('.');
    return dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
}

} // namespace slider

double SliderAttrs::snap(const SliderAttrs& a, double v)
{
    if (!(a.max > a.min) || !(v > a.min)) return a.min;
    const int d = std::min(std::max(slider::decimals(a.step), slider::decimals(a.min)), 6);
    double s = 0;
    if (v >= a.max)
        s = a.min + a.step * std::floor((a.max - a.min) / a.step + 1e-9);
    else
        s = std::min(a.min + a.step * std::round((v - a.min) / a.step), a.max);
    // Rounding to the decimals may step past a maximum that lies off the step grid.
    const double out = round_to(s, d);
    // A range too wide for its step grid, or a value too large for the rounding, overflows
    // on the way: the value then stands as given, within the range.
    if (!std::isfinite(s) || !std::isfinite(out)) return std::clamp(v, a.min, a.max);
    return std::clamp(out, a.min, a.max);
}

double SliderAttrs::value_at(const SliderAttrs& a, float pointer_x, float track_x, float width)
{
    if (!(width > 0)) return a.min;
    float ratio = (pointer_x - track_x) / width;
    ratio = std::isfinite(ratio) ? std::clamp(ratio, 0.0f, 1.0f) : 0.0f;
    if (!(a.max > a.min)) return a.min;
    // Interpolated without forming max - min, which overflows for the widest ranges.
    return snap(a, std::lerp(a.min, a.max, static_cast<double>(ratio)));
}

float SliderAttrs::progress(const SliderAttrs& a, double value)
{
    if (!(a.max > a.min)) return 0;
    // The span of the widest ranges (max - min) overflows; their halves never do.
    const double span = a.max - a.min;
    const double ratio = std::isfinite(span) ? (value - a.min) / span
                                             : (value / 2 - a.min / 2) / (a.max / 2 - a.min / 2);
    const float p = static_cast<float>(ratio);
    return std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
}

namespace {

// A slider without a width of its own spans its container less its side margins, so a margin
// moves it in without pushing its right end (and the value text there) out of the container.
layout::Dimension fill_width(const layout::Rect<layout::Dimension>& margin)
{
    float px = 0, pct = 0;
    for (const layout::Dimension* m : { &margin.left, &margin.right }) {
        if (m->is_length())
            px += m->value();
        else if (m->is_percent())
            pct += m->value();
    }
    if (px == 0 && pct == 0) return layout::Dimension::percent(1);
    if (px == 0) return layout::Dimension::percent(1 - pct);
    return layout::Dimension::expression(
        layout::CalcExpr::bin('-', layout::CalcExpr::pct(1 - pct), layout::CalcExpr::px(px)));
}

} // namespace

SliderAttrs SliderAttrs::from_attrs(const AttrMap& attrs)
{
    SliderAttrs a;
    a.min = form_paint::attr_number(attrs, "min").value_or(0);
    a.max = form_paint::attr_number(attrs, "max").value_or(100);
    a.step = form_paint::attr_number(attrs, "step").value_or(1);
    if (!(a.step > 0)) a.step = 1;
    if (const auto b = form_paint::attr_number(attrs, "block-size"))
        a.block_size = static_cast<float>(std::clamp(*b, 12.0, 28.0));
    a.show_value = form_paint::attr_true(attrs, "show-value");
    a.value = snap(a, form_paint::attr_number(attrs, "value").value_or(0));
    return a;
}

std::optional<RenderNode> SliderComponent::build(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    BaseStyle base = memo::cached(node, ctx);
    RenderNode out;
    out.tag = "slider";
    out.events = events_of(node);
    out.attrs = attrs_of(node);
    const SliderAttrs a = SliderAttrs::from_attrs(out.attrs);
    const bool disabled = form_paint::attr_true(out.attrs, "disabled");

    // The draw hints: track, selected part and block colours, block size and progress.
    NodeStyle& style = base.style;
    style.background_color
        = first_color(out.attrs, { "backgroundColor", "background-color", "color" })
              .value_or(Color::rgba(0xe9, 0xe9, 0xe9));
    style.color = disabled ? Color::rgba(0xcc, 0xcc, 0xcc)
                           : first_color(out.attrs,
                               { "activeColor", "active-color", "selected-color", "selectedColor" })
                                 .value_or(Color::rgba(0x1a, 0xad, 0x19));
    style.border_color = first_color(out.attrs, { "block-color", "blockColor" })
                             .value_or(Color::rgba(0xff, 0xff, 0xff));
    style.border_width = a.block_size;
    style.control_value = SliderAttrs::progress(a, a.value);
    if (a.show_value) out.text = SliderAttrs::format(a.value);

    layout::LayoutStyle& l = base.layout;
    if (l.size.width.is_auto()) l.size.width = fill_width(l.margin);
    if (l.size.height.is_auto())
        l.size.height = layout::Dimension::length(a.block_size * ctx.scale);
    out.layout = ctx.tree->new_leaf(std::move(l));
    out.style = std::move(style);
    return out;
}

void SliderComponent::draw(const registry::DrawCtx& ctx)
{
    const RenderNode& node = *ctx.node;
    const NodeStyle& style = node.style;
    Canvas& canvas = *ctx.canvas;
    const float f = ctx.scale;
    // The block overhangs the box by its radius and its shadow below it.
    const float block = style.border_width * f + 4 * f;
    if (form_paint::outside_clip(canvas, style, ctx.x, ctx.y, ctx.width, ctx.height, block, block))
        return;
    form_paint::outer_shadow(
        canvas, style, ctx.x, ctx.y, ctx.width, ctx.height, form_paint::corners(style));
    const float b = style.border_width * f;
    const float reserved = node.text.empty() ? 0 : 50 * f;
    const float w = std::max(ctx.width - reserved - b, 0.0f);
    const float th = 4 * f;
    const float top = ctx.y + (ctx.height - th) / 2, left = ctx.x + b / 2;
    const float r = style.border_radius > 0 ? std::min(style.border_radius, 2 * f) : 2 * f;
    const float o = style.opacity;
    const auto faded = [o](std::optional<Color> c, Color fallback) {
        return form_paint::faded(c.value_or(fallback), o);
    };
    canvas.fill_round_rect(
        faded(style.background_color, kBlockRing).word(), left, top, w, th, std::min(r, th / 2));
    const float k = w * std::clamp(style.control_value, 0.0f, 1.0f);
    if (k > 0)
        canvas.fill_round_rect(faded(style.color, Color::rgba(0x1a, 0xad, 0x19)).word(), left, top,
            k, th, std::min(r, th / 2));
    const float cx = left + k, cy = ctx.y + ctx.height / 2;
    if (b > 0) {
        canvas.fill_circle(faded(Color::rgba(0, 0, 0, 40), {}).word(), true, cx, cy + 2 * f, b / 2);
        canvas.fill_circle(faded(kBlockRing, {}).word(), true, cx, cy, b / 2);
        if (b / 2 > f)
            canvas.fill_circle(faded(style.border_color, Color::rgba(0xff, 0xff, 0xff)).word(),
                true, cx, cy, b / 2 - f);
    }
    if (!node.text.empty() && ctx.text) {
        const float fpx = 14 * f;
        const float tw = ctx.text->measure_text(node.text, fpx);
        ctx.text->draw_text_weighted(canvas, node.text, false,
            Paint {
                PaintStyle::Fill, form_paint::faded(Color::rgba(0x88, 0x88, 0x88), o), 1, true },
            ctx.x + ctx.width - tw - 4 * f, ctx.y + (ctx.height + fpx) / 2 - 2 * f, fpx, 0);
    }
}

} // namespace zrv::components

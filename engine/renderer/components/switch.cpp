#include "engine/renderer/components/switch.h"

#include "engine/canvas/canvas.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/form_paint.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/shadow.h"
#include "engine/renderer/components/view_component.h"

#include <algorithm>
#include <cmath>

namespace zrv::components {

namespace {

constexpr Color kWhite = Color::rgba(0xff, 0xff, 0xff);
constexpr Color kDefaultOn = Color::rgba(0x04, 0xbe, 0x02);
// The largest side, margins included, a faded switch is painted at.
constexpr float kMaxScratch = 2048;

std::uint8_t mix(std::uint8_t from, std::uint8_t to, float p)
{
    const float v = std::round(static_cast<float>(from) + p * (static_cast<float>(to) - from));
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

void paint_checkbox_look(const registry::DrawCtx& ctx, Color on)
{
    const NodeStyle& style = ctx.node->style;
    Canvas& canvas = *ctx.canvas;
    const float x = ctx.x, y = ctx.y, w = ctx.width, h = ctx.height;
    const gradient::Radii radii = form_paint::corners(style);
    if (style.control_value > 0.5f) {
        form_paint::fill_rounded(canvas,
            form_paint::faded(style.background_color.value_or(on), style.opacity), x, y, w, h,
            radii);
        const float cx = x + w / 2, cy = y + h / 2, t = 0.06f * w;
        form_paint::fill_tick(canvas, kWhite, { cx - 0.25f * w, cy },
            { cx - 0.05f * w, cy + 0.2f * h }, { cx + 0.25f * w, cy - 0.2f * h }, 2 * t, t);
        return;
    }
    if (style.background_color) {
        form_paint::fill_rounded(
            canvas, form_paint::faded(*style.background_color, style.opacity), x, y, w, h, radii);
        return;
    }
    form_paint::fill_rounded(canvas, Color::rgba(0xd1, 0xd1, 0xd1), x, y, w, h, radii);
    gradient::Radii inner = radii;
    for (float& r : inner)
        r = std::max(r - 2, 0.0f);
    form_paint::fill_rounded(canvas, kWhite, x + 2, y + 2, w - 4, h - 4, inner);
}

} // namespace

std::optional<RenderNode> SwitchComponent::build(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    BaseStyle base = memo::cached(node, ctx);
    RenderNode out;
    out.tag = "switch";
    out.events = events_of(node);
    out.attrs = attrs_of(node);
    const std::string* type = node.get_attr("type");
    const bool checkbox = type && *type == "checkbox";
    out.text = type ? *type : "switch";
    const float s = ctx.scale;

    layout::LayoutStyle& l = base.layout;
    if (l.size.width.is_auto() && l.size.height.is_auto()) {
        l.size.width = layout::Dimension::length((checkbox ? 24 : 52) * s);
        l.size.height = layout::Dimension::length((checkbox ? 24 : 32) * s);
    }
    l.flex_grow = 0;
    l.flex_shrink = 0;
    NodeStyle& style = base.style;
    if (!(style.border_radius > 0)) style.border_radius = (checkbox ? 4 : 16) * s;
    style.control_value = form_paint::attr_true(out.attrs, "checked") ? 1.0f : 0.0f;
    style.hover.reset();
    out.layout = ctx.tree->new_leaf(std::move(l));
    out.style = std::move(style);
    return out;
}

void SwitchComponent::draw(const registry::DrawCtx& ctx)
{
    const RenderNode& node = *ctx.node;
    const NodeStyle& style = node.style;
    Canvas& canvas = *ctx.canvas;
    // The knob's shadow reaches past the track.
    const float knob = 8 * ctx.scale;
    if (form_paint::outside_clip(canvas, style, ctx.x, ctx.y, ctx.width, ctx.height, knob, knob))
        return;
    form_paint::outer_shadow(
        canvas, style, ctx.x, ctx.y, ctx.width, ctx.height, form_paint::corners(style));
    const Color on = form_paint::attr_color(node.attrs, "color").value_or(kDefaultOn);
    if (node.text == "checkbox") {
        paint_checkbox_look(ctx, on);
        return;
    }
    const float p = std::clamp(style.control_value, 0.0f, 1.0f);
    const float k = (form_paint::attr_true(node.attrs, "disabled") ? 0.45f : 1.0f) * style.opacity;
    if (k >= 0.999f) {
        paint_switch(canvas, style, on, p, ctx.x, ctx.y, ctx.width, ctx.height, ctx.scale);
        return;
    }
    // Faded as a whole, knob shadow included: painted apart, then blended at k.
    const float m = std::ceil(6 * ctx.scale);
    const float fw = std::ceil(ctx.width + 2 * m) + 1, fh = std::ceil(ctx.height + 2 * m) + 1;
    if (!(fw < kMaxScratch) || !(fh < kMaxScratch) || !(fw > 0) || !(fh > 0)) return;
    auto scratch = Canvas::create(static_cast<uint32_t>(fw), static_cast<uint32_t>(fh));
    if (!scratch) return;
    const Point t = canvas.translation();
    const float ox = std::floor(ctx.x + t.x - m), oy = std::floor(ctx.y + t.y - m);
    paint_switch(*scratch, style, on, p, ctx.x + t.x - ox, ctx.y + t.y - oy, ctx.width, ctx.height,
        ctx.scale);
    canvas.blend_pixels_opacity(static_cast<int32_t>(ox), static_cast<int32_t>(oy),
        scratch->pixels(), scratch->width(), std::max(k, 0.0f));
}

void SwitchComponent::paint_switch(Canvas& canvas, const NodeStyle& style, Color on, float progress,
    float x, float y, float w, float h, float s)
{
    const float p = progress;
    const float r = style.border_radius > 0 ? std::min(style.border_radius, h / 2) : h / 2;
    Color track;
    if (style.background_color) {
        track = *style.background_color;
    } else {
        const Color off = Color::rgba(0, 0, 0, 26);
        track = Color::rgba(
            mix(off.r, on.r, p), mix(off.g, on.g, p), mix(off.b, on.b, p), mix(off.a, on.a, p));
    }
    if (w > 0 && h > 0) canvas.fill_round_rect(track.word(), x, y, w, h, std::min(r, w / 2));
    const float i = 2 * s;
    const float d = std::max(h - 4 * s, 0.0f);
    const float kx = (x + i) + p * ((x + w - i - d) - (x + i));
    const float ky = y + i;
    const float half = d / 2;
    shadow::draw_outer_shadow(canvas, 0, 2 * s, 3 * s, 0, Color::rgba(0, 0, 0, 15), kx, ky, d, d,
        { half, half, half, half });
    if (d > 0) canvas.fill_circle(kWhite.word(), true, kx + half, ky + half, half);
}

} // namespace zrv::components

/*
 * Builds the render node of a checkbox or radio and paints it. Both tags share one build step,
 * which makes a layout leaf and leaves the drawing two values in the node's style: border_width
 * holds the side or diameter of the mark, not a line thickness, and control_value holds 1 when
 * checked and 0 when not. The draw methods centre a mark of that size in the laid-out box, which
 * may be larger or smaller than it. Colours come from the attributes and the checked state, unless
 * the base style already sets them.
 */
#include "engine/renderer/components/checkbox.h"

#include "engine/canvas/canvas.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/form_paint.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/view_component.h"

#include <algorithm>

namespace zrv::components {

namespace {

constexpr Color kWhite = Color::rgba(0xff, 0xff, 0xff);

struct StateColors {
    Color background, border;
};

// The default colours for one state. When checked, fill and border are the same, and a disabled
// control ignores its "color" attribute; when unchecked, only the border shows that it is
// disabled.
StateColors state_colors(const AttrMap& attrs, bool checked)
{
    const bool disabled = form_paint::attr_true(attrs, "disabled");
    if (checked) {
        const Color c = disabled
            ? Color::rgba(0xa9, 0xdc, 0xa8)
            : form_paint::attr_color(attrs, "color").value_or(Color::rgba(0x09, 0xbb, 0x07));
        return { c, c };
    }
    return { kWhite, disabled ? Color::rgba(0xe1, 0xe1, 0xe1) : Color::rgba(0xd1, 0xd1, 0xd1) };
}

// Size, colours, progress and pressed look shared by both tags; `radio` rounds fully.
RenderNode build_choice(
    const wxml::WxmlNode& node, ComponentContext& ctx, const char* tag, bool radio)
{
    BaseStyle base = memo::cached(node, ctx);
    RenderNode out;
    out.tag = tag;
    out.events = events_of(node);
    out.attrs = attrs_of(node);
    const bool checked = form_paint::attr_true(out.attrs, "checked");
    const float s = ctx.scale;

    layout::LayoutStyle& l = base.layout;
    // Has to be read before the next line, which makes both sides definite. It then tells the
    // default 40-unit box from one the style has sized.
    const bool sized_here = l.size.width.is_auto() && l.size.height.is_auto();
    if (sized_here) l.size.width = l.size.height = layout::Dimension::length(40 * s);
    if (!l.align_items) l.align_items = layout::AlignItems::Center;
    if (!l.justify_content) l.justify_content = layout::AlignContent::Center;

    NodeStyle& style = base.style;
    const StateColors colors = state_colors(out.attrs, checked);
    if (!style.background_color) style.background_color = colors.background;
    if (!style.border_color) style.border_color = colors.border;

    const bool w = l.size.width.is_length(), h = l.size.height.is_length();
    // The mark takes 0.6 of the box: 24 in the default 40, or 18 in a 50 x 30 box, where the
    // smaller side counts. A box sized in something other than lengths keeps the 24.
    float size = 24 * s;
    if (!sized_here) {
        if (w && h)
            size = 0.6f * std::min(l.size.width.value(), l.size.height.value());
        else if (w)
            size = 0.6f * l.size.width.value();
        else if (h)
            size = 0.6f * l.size.height.value();
    }
    // Replaces any border width from the base style; the drawing code relies on this being the
    // size of the mark.
    style.border_width = size;
    style.control_value = checked ? 1.0f : 0.0f;
    if (radio)
        style.border_radius = size / 2;
    else if (!(style.border_radius > 0))
        style.border_radius = 4 * s;
    style.hover.reset();

    out.layout = ctx.tree->new_leaf(std::move(l));
    out.style = std::move(style);
    return out;
}

} // namespace

namespace checkbox {

// Recolours a built style when the checked state has changed since. A colour is replaced only if
// it is unset or equals the default of the built state, so one set by the base style survives.
// `attrs` must therefore give the same defaults as at build time. control_value is left alone, and
// the choice between tick and ring depends on it.
void apply_state_colors(NodeStyle& style, const AttrMap& attrs, bool built_checked, bool checked)
{
    if (built_checked == checked) return;
    const StateColors built = state_colors(attrs, built_checked);
    const StateColors now = state_colors(attrs, checked);
    if (!style.background_color || *style.background_color == built.background)
        style.background_color = now.background;
    if (!style.border_color || *style.border_color == built.border) style.border_color = now.border;
}

} // namespace checkbox

std::optional<RenderNode> CheckboxComponent::build(
    const wxml::WxmlNode& node, ComponentContext& ctx)
{
    return build_choice(node, ctx, "checkbox", false);
}

std::optional<RenderNode> RadioComponent::build(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    return build_choice(node, ctx, "radio", true);
}

namespace {

// How far the mark, centred in the box at its border width, reaches past a smaller box.
float choice_mark_overhang(const registry::DrawCtx& ctx)
{
    // A mark of 24 in a box 16 high reaches 4 past it on either side; in a box of 40 the result is
    // 0.
    return std::max(ctx.node->style.border_width - std::min(ctx.width, ctx.height), 0.0f) / 2;
}

} // namespace

void CheckboxComponent::draw(const registry::DrawCtx& ctx)
{
    const NodeStyle& style = ctx.node->style;
    Canvas& canvas = *ctx.canvas;
    if (form_paint::outside_clip(canvas, style, ctx.x, ctx.y, ctx.width, ctx.height,
            choice_mark_overhang(ctx), choice_mark_overhang(ctx)))
        return;
    const float d = style.border_width;
    const float left = ctx.x + (ctx.width - d) / 2, top = ctx.y + (ctx.height - d) / 2;
    const gradient::Radii radii = form_paint::corners(style);
    // The shadow follows the whole box, while the fills below cover only the centred mark.
    form_paint::outer_shadow(canvas, style, ctx.x, ctx.y, ctx.width, ctx.height, radii);
    if (style.background_color)
        form_paint::fill_rounded(canvas, form_paint::faded(*style.background_color, style.opacity),
            left, top, d, d, radii);
    if (style.control_value > 0.5f) {
        const float cx = left + d / 2, cy = top + d / 2;
        // Left end, low corner and right end of the tick, as fractions of the mark: with d = 24
        // they lie at (-6.72, 0), (-1.2, 5.28) and (6.72, -5.28) from the centre.
        form_paint::fill_tick(canvas, kWhite, { cx - 0.28f * d, cy },
            { cx - 0.05f * d, cy + 0.22f * d }, { cx + 0.28f * d, cy - 0.22f * d }, 0.12f * d,
            0.06f * d);
        return;
    }
    if (!style.border_color) return;
    // The ring is two fills, so their order matters: the full mark in the border colour, then a
    // white one 2 units in from each edge. With d = 24 the white part is 20 wide.
    form_paint::fill_rounded(
        canvas, form_paint::faded(*style.border_color, style.opacity), left, top, d, d, radii);
    // Corners shrink by the same 2 units, down to 0 at the least, so the ring keeps its width
    // around them.
    gradient::Radii inner = radii;
    for (float& r : inner)
        r = std::max(r - 2, 0.0f);
    form_paint::fill_rounded(canvas, kWhite, left + 2, top + 2, d - 4, d - 4, inner);
}

void RadioComponent::draw(const registry::DrawCtx& ctx)
{
    const NodeStyle& style = ctx.node->style;
    Canvas& canvas = *ctx.canvas;
    if (form_paint::outside_clip(canvas, style, ctx.x, ctx.y, ctx.width, ctx.height,
            choice_mark_overhang(ctx), choice_mark_overhang(ctx)))
        return;
    const float r = style.border_width / 2;
    const float cx = ctx.x + ctx.width / 2, cy = ctx.y + ctx.height / 2;
    form_paint::outer_shadow(
        canvas, style, ctx.x, ctx.y, ctx.width, ctx.height, form_paint::corners(style));
    // Also stops a NaN radius, which `r <= 0` would let through.
    if (!(r > 0)) return;
    if (style.background_color)
        canvas.fill_circle(
            form_paint::faded(*style.background_color, style.opacity).word(), true, cx, cy, r);
    if (style.control_value > 0.5f) {
        form_paint::fill_tick(canvas, kWhite, { cx - 0.35f * r, cy },
            { cx - 0.05f * r, cy + 0.28f * r }, { cx + 0.35f * r, cy - 0.28f * r }, 0.15f * r,
            0.075f * r);
        return;
    }
    if (!style.border_color) return;
    canvas.fill_circle(
        form_paint::faded(*style.border_color, style.opacity).word(), true, cx, cy, r);
    // A mark with a radius of 2 or less has no room for a white centre and stays a solid dot.
    if (r > 2) canvas.fill_circle(kWhite.word(), true, cx, cy, r - 2);
}

} // namespace zrv::components

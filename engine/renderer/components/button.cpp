/*
 * Turns a button element into a self-drawn leaf and paints it. Building reads the attributes,
 * writes the type's colours, font size, radius and alignment into the style and its hover variant,
 * then sizes the leaf from the measured label. Painting reads those values back from the node's
 * style and does not look at the type again. Font size and the style's paddings stay unscaled and
 * are multiplied by the scale where used, whereas the default border width and radius are stored
 * already scaled.
 */
#include "engine/renderer/components/button.h"

#include "engine/canvas/canvas.h"
#include "engine/gfx/path.h"
#include "engine/layout/text_measure/text_measure.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/template/events.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/form_paint.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/view_component.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace zrv::components {

namespace {

struct Palette {
    Color background, text;
    std::optional<Color> border;
};

// An unrecognised type falls through to the default row. A plain button puts the type's colour in
// the text and border over white; the filled primary and warn rows have no border.
Palette palette_for(const ButtonAttrs& a)
{
    const Color white = Color::rgba(0xff, 0xff, 0xff);
    if (a.type == "primary") {
        const Color green = Color::rgba(0x07, 0xc1, 0x60);
        return a.plain ? Palette { white, green, green } : Palette { green, white, std::nullopt };
    }
    if (a.type == "warn") {
        const Color red = Color::rgba(0xe6, 0x43, 0x40);
        return a.plain ? Palette { white, red, red } : Palette { red, white, std::nullopt };
    }
    if (a.plain) {
        const Color ink = Color::rgba(0x35, 0x35, 0x35);
        return { white, ink, ink };
    }
    return { Color::rgba(0xf8, 0xf8, 0xf8), Color::rgba(0, 0, 0), Color::rgba(0xd9, 0xd9, 0xd9) };
}

// The generic pressed background of the built-in hover rule.
const std::optional<Color>& hover_background()
{
    static const std::optional<Color> kHover = color_parse::parse_color_str("rgba(0,0,0,0.1)");
    return kHover;
}

// The text of the element's text children; empty when it holds any element.
// The label is the element's text content, trimmed as the page's events read it, so the
// line breaks and indentation around it in the markup are neither measured nor painted.
std::string label_of(const wxml::WxmlNode& node)
{
    for (const wxml::WxmlNode& child : node.children)
        if (!child.is_text) return {};
    return zrv::event_attr::get_text_content(node);
}

// Zero counts as unset, and so does anything that is not a length, so build() puts its default
// padding there.
bool explicit_nonzero(const layout::Dimension& d)
{
    return d.is_length() && d.value() != 0;
}

} // namespace

ButtonAttrs ButtonAttrs::from_attrs(const AttrMap& attrs)
{
    ButtonAttrs out;
    if (const auto it = attrs.find("type"); it != attrs.end()) out.type = it->second;
    out.plain = form_paint::attr_true(attrs, "plain");
    out.disabled = form_paint::attr_true(attrs, "disabled");
    const auto size = attrs.find("size");
    out.mini = size != attrs.end() && size->second == "mini";
    return out;
}

namespace button {

bool is_loading(const RenderNode& node)
{
    return form_paint::attr_true(node.attrs, "loading");
}

// Runs on the normal style and again on the hover style. Fields that are not optional are judged
// by value: font size 14, radius 0 and an alignment equal to the inherited one count as unset.
void apply_paint_defaults(
    NodeStyle& style, const ButtonAttrs& attrs, std::uint8_t inherited_align, float scale)
{
    if (!style.background_color || !style.color) {
        const Palette row = palette_for(attrs);
        if (!style.background_color) style.background_color = row.background;
        if (!style.color) style.color = row.text;
        // The palette's border comes in only when a colour was missing and the style gives neither
        // a border width nor a border colour.
        if (!(style.border_width > 0) && !style.border_color && row.border) {
            style.border_color = row.border;
            style.border_width = scale;
        }
    }
    // Disabled colours replace even those the style set, so this comes after the palette. The
    // border is left as it is: a plain primary button keeps its green one.
    if (attrs.disabled) {
        style.background_color = Color::rgba(0xf7, 0xf7, 0xf7);
        style.color = Color::rgba(0xb2, 0xb2, 0xb2);
    }
    if (style.font_size == 14) style.font_size = attrs.mini ? 13 : 18;
    if (style.border_radius == 0) style.border_radius = (attrs.mini ? 3 : 5) * scale;
    if (style.text_align == inherited_align) style.text_align = 1;
}

} // namespace button

std::optional<RenderNode> ButtonComponent::build(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    BaseStyle base = memo::cached(node, ctx);
    RenderNode out;
    out.tag = "button";
    out.events = events_of(node);
    out.attrs = attrs_of(node);
    out.text = label_of(node);
    const ButtonAttrs attrs = ButtonAttrs::from_attrs(out.attrs);
    const float s = ctx.scale;

    NodeStyle& style = base.style;
    // Must be read before the defaults are applied, since they always leave a background set.
    const bool own_background = style.background_color.has_value();
    button::apply_paint_defaults(style, attrs, ctx.inherited.text_align, s);
    if (attrs.disabled) {
        style.hover.reset();
    } else if (style.hover) {
        const bool coloured = attrs.plain || attrs.type == "primary" || attrs.type == "warn";
        // Dropping the generic pressed background lets the next call fill in the type's own, so a
        // pressed primary button stays green. Any other hover background is kept.
        if (coloured && !own_background && style.hover->background_color == hover_background())
            style.hover->background_color.reset();
        button::apply_paint_defaults(*style.hover, attrs, ctx.inherited.text_align, s);
    }

    const float hp = attrs.mini ? 12 : 24, vp = attrs.mini ? 4 : 12;
    const float min_h = attrs.mini ? 30 : 46;
    layout::LayoutStyle& l = base.layout;
    // Top and left decide for all four sides: a nonzero length on either keeps the padding as it
    // stands.
    if (!explicit_nonzero(l.padding.top) && !explicit_nonzero(l.padding.left)) {
        l.padding.left = l.padding.right = layout::Dimension::length(hp * s);
        l.padding.top = l.padding.bottom = layout::Dimension::length(vp * s);
        style.padding_left = style.padding_right = hp;
        style.padding_top = style.padding_bottom = vp;
    }
    // Measured after the defaults, which may have changed the font size.
    const float label_w = layout::text_metrics::intrinsic_text_width(
        out.text, style.font_size * s, style.letter_spacing * s);
    // A mini button gets a fixed width, a full-size one only a minimum that layout may exceed. At
    // scale 1 a 40 px label gives 40 + 24 = 64 fixed, or 40 + 48 = 88 at least.
    if (l.size.width.is_auto()) {
        const float w = label_w + 2 * hp * s;
        if (attrs.mini)
            l.size.width = layout::Dimension::length(w);
        else
            l.min_size.width = layout::Dimension::length(w);
    }
    // At font size 18 the content needs 18 + 24 = 42, so the minimum of 46 wins; at 30 it needs 54
    // and the button grows.
    if (l.size.height.is_auto())
        l.size.height
            = layout::Dimension::length(std::max(s * (style.font_size + 2 * vp), s * min_h));
    if (!l.align_items) l.align_items = layout::AlignItems::Center;
    if (!l.justify_content) l.justify_content = layout::AlignContent::Center;
    // Still auto only for a full-size button. The minimum is raised to fit the padding really in
    // force: with 40 px each side and a 40 px label, 40 + 2 + 80 = 122 replaces 88.
    if (l.size.width.is_auto() && !out.text.empty()) {
        float w = label_w + 2 * s;
        if (l.padding.left.is_length()) w += l.padding.left.value();
        if (l.padding.right.is_length()) w += l.padding.right.value();
        l.min_size.width = layout::Dimension::length(
            l.min_size.width.is_length() ? std::max(l.min_size.width.value(), w) : w);
    }
    out.layout = ctx.tree->new_leaf(std::move(l));
    out.style = std::move(style);
    return out;
}

void ButtonComponent::draw_with_state(const registry::DrawCtx& ctx)
{
    draw_full(*ctx.node, *ctx.canvas, ctx.text, ctx.x, ctx.y, ctx.width, ctx.height,
        button::is_loading(*ctx.node), 0, ctx.scale);
}

void ButtonComponent::draw_full(const RenderNode& node, Canvas& canvas,
    const text::TextRenderer* text, float x, float y, float w, float h, bool loading, int phase,
    float scale)
{
    const NodeStyle& style = node.style;
    const float s = scale;
    // A label wider than the button runs past its sides; one taller, past its edges.
    const float label = s * style.font_size;
    if (form_paint::outside_clip(
            canvas, style, x, y, w, h, std::numeric_limits<float>::infinity(), label))
        return;
    gradient::Radii radii = form_paint::corners(style);
    // The cap is kept at 0 or more because std::clamp needs its upper bound not below its lower
    // one. A radius of 40 on a 100 by 30 box becomes 15.
    const float cap = std::max(std::min(w, h) / 2, 0.0f);
    for (float& r : radii)
        r = std::clamp(r, 0.0f, cap);
    form_paint::outer_shadow(canvas, style, x, y, w, h, radii);
    const Color bg = form_paint::faded(
        style.background_color.value_or(Color::rgba(0xff, 0xff, 0xff)), style.opacity);
    form_paint::fill_rounded(canvas, bg, x, y, w, h, radii);
    if (style.border_width > 0 && style.border_color && w > 0 && h > 0) {
        // A hairline: the border width only switches the border on.
        Path path;
        // The half-pixel inset keeps the 1 px stroke, centred on its path, inside the box.
        path.add_round_rect_varying(x + 0.5f, y + 0.5f, std::max(w - 1, 0.0f),
            std::max(h - 1, 0.0f), radii[0], radii[1], radii[2], radii[3]);
        canvas.draw_path(path, Paint { PaintStyle::Stroke, *style.border_color, 1, true });
    }
    // Without a text renderer the spinner is left out along with the label.
    if (!text) return;

    const Color ink = style.color.value_or(Color::rgba(0xff, 0xff, 0xff));
    const float fpx = s * style.font_size;
    const float label_w = node.text.empty() ? 0 : text->measure_text(node.text, fpx);
    const float spin = loading ? s * std::min(style.font_size, 18.0f) : 0;
    const float gap = loading && !node.text.empty() ? fpx * 0.34f : 0;
    const float content = label_w + spin + gap;
    // Spinner, gap and label are placed as one group. Centred in 200 px, 18 + 6.12 + 40 = 64.12
    // starts 67.94 from the left; a group wider than the box overruns both sides equally.
    const float start = style.text_align == 1 ? x + (w - content) / 2
        : style.text_align == 2               ? x + w - content - 8 * s
                                              : x + 8 * s;
    if (loading && spin > 0) {
        const float cx = start + spin / 2, cy = y + h / 2;
        const float half = std::max(0.085f * spin, 1.0f) / 2;
        const float r0 = 0.24f * spin, r1 = 0.48f * spin;
        for (int i = 0; i < 12; ++i) {
            // Steps from the opaque spoke to this one. The second modulo is needed because % keeps
            // the sign: i = 0 with phase 3 gives -3, then 9, hence a factor of 0.4375.
            const int k = ((i - phase) % 12 + 12) % 12;
            const float factor = static_cast<float>(12 - k) * 0.75f / 12 + 0.25f;
            Color c = ink;
            c.a = static_cast<std::uint8_t>(std::min(std::trunc(ink.a * factor), 255.0f));
            const float angle = static_cast<float>(i) * std::numbers::pi_v<float> / 6;
            // Angle 0 points up, as y grows downward, and later spokes follow clockwise 30 degrees
            // apart.
            const float dx = std::sin(angle), dy = -std::cos(angle);
            // The spoke's normal, scaled to half its thickness, offsets the four corners to either
            // side.
            const float nx = -dy * half, ny = dx * half;
            Path spoke;
            spoke.move_to(cx + dx * r0 + nx, cy + dy * r0 + ny)
                .line_to(cx + dx * r1 + nx, cy + dy * r1 + ny)
                .line_to(cx + dx * r1 - nx, cy + dy * r1 - ny)
                .line_to(cx + dx * r0 - nx, cy + dy * r0 - ny)
                .close();
            canvas.draw_path(spoke, Paint { PaintStyle::Fill, c, 1, true });
        }
    }
    if (!node.text.empty())
        text->draw_text_weighted(canvas, node.text, false, Paint { PaintStyle::Fill, ink, 1, true },
            start + spin + gap, y + (h + fpx) / 2, fpx, 0);
}

} // namespace zrv::components

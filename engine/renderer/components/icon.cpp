#include "engine/renderer/components/icon.h"

#include "engine/canvas/canvas.h"
#include "engine/canvas/fill_rule.h"
#include "engine/gfx/path.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/box_paint.h"
#include "engine/renderer/components/icon_data.h"
#include "engine/renderer/components/progress.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/svg_path.h"
#include "engine/renderer/components/view_component.h"

#include <algorithm>
#include <cmath>

namespace zrv::components {

namespace {

constexpr float kDefaultSize = 23;

} // namespace

std::optional<RenderNode> IconComponent::build(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    BaseStyle base = memo::cached(node, ctx);
    RenderNode out;
    out.tag = "icon";
    out.events = events_of(node);
    out.attrs = attrs_of(node);
    const std::string* type = node.get_attr("type");
    out.text = type ? *type : "success";

    float size = kDefaultSize;
    if (const std::string* attr = node.get_attr("size"))
        if (const auto px = progress::attr_len_px(*attr, ctx.viewport_width); px && *px >= 0)
            size = *px;

    layout::LayoutStyle& l = base.layout;
    if (l.size.width.is_auto() && l.size.height.is_auto()) {
        l.size.width = layout::Dimension::length(size * ctx.scale);
        l.size.height = layout::Dimension::length(size * ctx.scale);
    }
    NodeStyle& style = base.style;
    std::optional<Color> color;
    if (const std::string* attr = node.get_attr("color"))
        color = color_parse::parse_color_str(*attr);
    if (color)
        style.color = color;
    else if (!style.color)
        style.color = icon_data::icon_default_color(out.text);
    style.font_size = size;

    out.layout = ctx.tree->new_leaf(std::move(l));
    out.style = std::move(style);
    return out;
}

void IconComponent::draw(const registry::DrawCtx& ctx)
{
    const RenderNode& node = *ctx.node;
    const NodeStyle& style = node.style;
    Canvas& canvas = *ctx.canvas;
    if (style.box_shadow && !style.box_shadow->inset) {
        const float r = style.border_radius;
        box_paint::draw_box_shadow(
            canvas, *style.box_shadow, ctx.x, ctx.y, ctx.width, ctx.height, { r, r, r, r });
    }
    const std::optional<icon_data::Glyph> glyph = icon_data::icon_glyph(node.text);
    if (!glyph || !(ctx.width > 0) || !(ctx.height > 0)) return;

    Color color = style.color.value_or(icon_data::icon_default_color(node.text));
    if (style.opacity < 1)
        color.a = static_cast<std::uint8_t>(
            std::clamp(std::trunc(std::max(style.opacity, 0.0f) * color.a), 0.0f, 255.0f));

    const float vw = glyph->view_width, vh = glyph->view_height;
    const bool turned = glyph->rotation == 90 || glyph->rotation == 270;
    const float sw = turned ? vh : vw, sh = turned ? vw : vh;
    const float k = std::min(ctx.width / sw, ctx.height / sh);
    const float ox = ctx.x + (ctx.width - sw * k) / 2;
    const float oy = ctx.y + (ctx.height - sh * k) / 2;
    // Turned about the view box's origin and moved back into it, then fitted to the box.
    svg_path::Matrix m { k, 0, 0, k, ox, oy };
    if (glyph->rotation == 90)
        m = { 0, k, -k, 0, k * vh + ox, oy };
    else if (glyph->rotation == 180)
        m = { -k, 0, 0, -k, k * vw + ox, k * vh + oy };
    else if (glyph->rotation == 270)
        m = { 0, -k, k, 0, ox, k * vw + oy };

    Path path;
    svg_path::append_svg_path(glyph->path, m, path);
    fill_rule::scoped(false, [&] {
        canvas.draw_path(path, Paint { PaintStyle::Fill, color, 1, true });
    });
}

} // namespace zrv::components

#include "engine/renderer/wxml_renderer/damage/invalidate_transform.h"

#include "engine/renderer/wxml_renderer/damage/invalidate_pair.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zrv::wxml_renderer::damage {

namespace {

constexpr float kDegToRad = 0.017453292f;

PaintRect grown_by_shadow(const PaintRect& r, const components::NodeStyle& s)
{
    if (!has_outer_shadow(s)) return r;
    const components::BoxShadow& b = *s.box_shadow;
    const float e = std::abs(b.spread) + 2 * std::abs(b.blur)
        + std::max(std::abs(b.offset_x), std::abs(b.offset_y)) + 3;
    if (!(e > 0)) return r;
    return { r.x - e, r.y - e, r.width + 2 * e, r.height + 2 * e };
}

bool script_animated(const RenderNode& n)
{
    return n.attrs.contains("animation");
}

} // namespace

bool transform_diffable(const RenderNode& a, const RenderNode& b)
{
    return (a.style.transform || b.style.transform) && !a.style.animation && !b.style.animation
        && !script_animated(a) && !script_animated(b) && !is_scroller(a) && !is_scroller(b);
}

void diff_transform_subtree(const Layouts& old_lookup, const Layouts& new_lookup,
    const RenderNode& a, const RenderNode& b, DiffCtx& ctx, float old_x, float old_y, float new_x,
    float new_y)
{
    if (!subtree_differs(old_lookup, new_lookup, a, b, ctx.reused, old_x, old_y, new_x, new_y))
        return;
    const std::optional<PaintRect> before
        = transform_painted(old_lookup, a, ctx.reused, old_x, old_y);
    const std::optional<PaintRect> after
        = transform_painted(new_lookup, b, ctx.reused, new_x, new_y);
    if (before && after) {
        ctx.add(*before);
        ctx.add(*after);
        return;
    }
    ctx.give_up(fmt::format("<{}{}> transform 子树里有拿不准画在哪的节点", b.tag, class_text(b)));
}

std::optional<PaintRect> plain_extent(const Layouts& lookup, const RenderNode& written,
    const ReusedMap& reused, float origin_x, float origin_y)
{
    const RenderNode& node = resolve(written, reused);
    if (node.style.transform || node.style.animation || node.style.fixed || script_animated(node)
        || is_scroller(node))
        return std::nullopt;
    const std::optional<Box> b = box_of(lookup, node, origin_x, origin_y);
    if (!b) return std::nullopt;
    PaintRect e = grown_by_shadow(b->rect(), node.style);
    for (const RenderNode& child : node.children) {
        const std::optional<PaintRect> c = plain_extent(lookup, child, reused, b->x, b->y);
        if (!c) return std::nullopt;
        e = unite(e, *c);
    }
    return e;
}

std::optional<PaintRect> transform_painted(const Layouts& lookup, const RenderNode& written,
    const ReusedMap& reused, float origin_x, float origin_y)
{
    const RenderNode& node = resolve(written, reused);
    const std::optional<Box> p = box_of(lookup, node, origin_x, origin_y);
    if (!p) return std::nullopt;
    const float W = p->width, H = p->height;
    PaintRect e = grown_by_shadow(p->rect(), node.style);
    for (const RenderNode& child : node.children) {
        const std::optional<PaintRect> c = plain_extent(lookup, child, reused, p->x, p->y);
        if (!c) return std::nullopt;
        e = unite(e, *c);
    }
    if (!node.style.transform) return e;
    const components::Transform& t = *node.style.transform;

    float tx = t.translate_x, ty = t.translate_y;
    if (t.translate_x_pct != 0 || t.translate_y_pct != 0) {
        tx += t.translate_x_pct * W;
        ty += t.translate_y_pct * H;
    }
    const bool turns
        = std::abs(t.rotate) > 0.001f || std::abs(t.skew_x) > 0.001f || std::abs(t.skew_y) > 0.001f;
    if (std::abs(t.scale_x - 1) < 0.001f && std::abs(t.scale_y - 1) < 0.001f && !turns) {
        if (std::abs(tx) < 0.001f && std::abs(ty) < 0.001f) return e;
        return PaintRect { e.x + tx, e.y + ty, e.width, e.height };
    }

    // The raster the painter draws the subtree into: its box with room for scaling and
    // turning.
    const float r = turns ? (std::sqrt(W * W + H * H) - std::min(W, H)) / 2 : 0;
    const float s = std::max(std::max(std::abs(t.scale_x), std::abs(t.scale_y)) - 1, 0.0f)
        * std::max(W, H) / 2;
    const float g = std::ceil(std::max(s, r) + 2);
    const float raster_h = std::ceil(H + 2 * g);
    const float raster_w = std::ceil(W + 2 * g);
    if (!(raster_h <= kMaxRasterSide) || !(W > 0) || !(H > 0) || !(raster_w <= kMaxRasterSide))
        return e;

    float ox = W / 2, oy = H / 2;
    if (node.style.transform_origin) {
        const auto& [x, y] = *node.style.transform_origin;
        ox = x.kind == 1 ? x.value : x.value * W;
        oy = y.kind == 1 ? y.value : y.value * H;
    }
    const float Ox = p->x + ox, Oy = p->y + oy;

    // M = R . S . K
    const float rot = t.rotate * kDegToRad;
    const float c = std::cos(rot), sn = std::sin(rot);
    const float kx = std::tan(t.skew_x * kDegToRad), ky = std::tan(t.skew_y * kDegToRad);
    // S . K = [[sx, sx*kx], [sy*ky, sy]]
    const float a11 = t.scale_x, a12 = t.scale_x * kx, a21 = t.scale_y * ky, a22 = t.scale_y;
    const float m11 = c * a11 - sn * a21, m12 = c * a12 - sn * a22;
    const float m21 = sn * a11 + c * a21, m22 = sn * a12 + c * a22;

    const float x0 = p->x - g, y0 = p->y - g;
    float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    for (const auto& [cx, cy] : { std::pair { x0, y0 }, std::pair { x0 + raster_w, y0 },
             std::pair { x0, y0 + raster_h }, std::pair { x0 + raster_w, y0 + raster_h } }) {
        const float dx = cx - Ox, dy = cy - Oy;
        const float mx = Ox + m11 * dx + m12 * dy + tx;
        const float my = Oy + m21 * dx + m22 * dy + ty;
        min_x = std::min(min_x, mx);
        min_y = std::min(min_y, my);
        max_x = std::max(max_x, mx);
        max_y = std::max(max_y, my);
    }
    return PaintRect { min_x - 2, min_y - 2, max_x - min_x + 4, max_y - min_y + 4 };
}

} // namespace zrv::wxml_renderer::damage

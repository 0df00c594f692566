#include "engine/renderer/wxml_renderer/damage/invalidate_grow.h"

#include "engine/base/numeric.h"
#include "engine/renderer/anim/timeline.h"
#include "engine/renderer/wxml_renderer/animation.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zrv::wxml_renderer::damage {

namespace {

float shadow_reach(const components::BoxShadow& s)
{
    return 2 * std::abs(s.blur) + std::abs(s.spread)
        + std::max(std::abs(s.offset_x), std::abs(s.offset_y)) + 3;
}

std::optional<anim::Timeline> timeline_of(const RenderNode& node, const DiffCtx& ctx)
{
    const wxss::KeyframesRule* rule = ctx.style_sheet.keyframes_named(node.style.animation->name);
    if (!rule) return std::nullopt;
    return anim::Timeline::from_rule(*rule, ctx.viewport_width, ctx.scale);
}

bool turns(const components::Transform& t)
{
    return std::abs(t.rotate) > 0.001f || std::abs(t.skew_x) > 0.001f
        || std::abs(t.skew_y) > 0.001f;
}

// The largest overhang over a subtree.
float deepest(const RenderNode& node, const DiffCtx& ctx)
{
    float d = overhang(node.style);
    for (const RenderNode& child : node.children)
        d = std::max(d, deepest(resolve(child, ctx.reused), ctx));
    return d;
}

// The radius of a circle about (cx, cy) that holds the rounded boxes of the whole subtree with
// their shadows.
std::optional<float> reach(const Layouts& lookup, const RenderNode& node, const DiffCtx& ctx,
    float cx, float cy, float origin_x, float origin_y)
{
    const std::optional<Box> b = box_of(lookup, node, origin_x, origin_y);
    if (!b) return std::nullopt;
    const float w = b->width, h = b->height;
    const float limit = std::max(std::min(w, h) / 2, 0.0f);
    const components::NodeStyle& s = node.style;
    auto corner = [&](const std::optional<float>& own) {
        return std::clamp(own.value_or(s.border_radius), 0.0f, limit);
    };
    const float rho = std::max(std::min({ corner(s.radius_top_left), corner(s.radius_top_right),
                                   corner(s.radius_bottom_right), corner(s.radius_bottom_left) }),
        0.0f);
    const float a = std::max(w / 2 - rho, 0.0f);
    const float bb = std::max(h / 2 - rho, 0.0f);
    float r
        = std::hypot(b->x + w / 2 - cx, b->y + h / 2 - cy) + std::hypot(a, bb) + rho + overhang(s);
    for (const RenderNode& child : node.children) {
        const std::optional<float> c
            = reach(lookup, resolve(child, ctx.reused), ctx, cx, cy, b->x, b->y);
        if (!c) return std::nullopt;
        r = std::max(r, *c);
    }
    return r;
}

// The box of a node and all its children, when every one of them paints where it lies.
std::optional<Corners> own_subtree_box(
    const Layouts& lookup, const RenderNode& node, const DiffCtx& ctx, const Box& p)
{
    Corners box { p.x, p.y, p.x + p.width, p.y + p.height };
    for (const RenderNode& child : node.children)
        if (!subtree_box(lookup, resolve(child, ctx.reused), ctx, p.x, p.y, box))
            return std::nullopt;
    return box;
}

} // namespace

float overhang(const components::NodeStyle& style)
{
    if (has_outer_shadow(style)) return shadow_reach(*style.box_shadow) + 4;
    return 4;
}

PaintRect inflate(const PaintRect& rect, const components::NodeStyle& style)
{
    if (!has_outer_shadow(style)) return rect;
    const float e = shadow_reach(*style.box_shadow);
    if (!(e > 0)) return rect;
    return { rect.x - e, rect.y - e, rect.width + 2 * e, rect.height + 2 * e };
}

float text_ink_reach(const RenderNode& node, float scale)
{
    if (node.text.empty()) return 0;
    const float size = node.style.font_size * scale;
    const float line = node.style.line_height.value_or(node.style.font_size) * scale;
    // The main faces' ascent and descent stay within 1.5 em.
    const float spill = std::max(0.0f, (1.5f * size - line) / 2);
    return std::isfinite(spill) ? std::ceil(spill) + 2 : 2;
}

namespace {

// A slider's block is a circle as wide as its block size on the box's middle line, its shadow
// below it: a box lower than the block leaves the block above and below it.
float slider_block_reach(const RenderNode& node, float scale)
{
    if (node.tag != "slider") return 0;
    const float e = (node.style.border_width + 4) * scale;
    return std::isfinite(e) && e > 0 ? std::ceil(e) : 0;
}

} // namespace

PaintRect inflate_node(const PaintRect& rect, const RenderNode& node, float scale)
{
    const PaintRect r = inflate(rect, node.style);
    const float e = std::max(text_ink_reach(node, scale), slider_block_reach(node, scale));
    if (!(e > 0)) return r;
    return { r.x - e, r.y - e, r.width + 2 * e, r.height + 2 * e };
}

bool subtree_box(const Layouts& lookup, const RenderNode& node, const DiffCtx& ctx, float origin_x,
    float origin_y, Corners& box)
{
    if (node.style.transform || node.style.animation || is_scroller(node)) return false;
    const std::optional<Box> b = box_of(lookup, node, origin_x, origin_y);
    if (!b) return false;
    box.min_x = std::min(box.min_x, b->x);
    box.min_y = std::min(box.min_y, b->y);
    box.max_x = std::max(box.max_x, b->x + b->width);
    box.max_y = std::max(box.max_y, b->y + b->height);
    for (const RenderNode& child : node.children)
        if (!subtree_box(lookup, resolve(child, ctx.reused), ctx, b->x, b->y, box)) return false;
    return true;
}

std::optional<float> tail_reach(
    const RenderNode& node, const DiffCtx& ctx, float width, float height)
{
    if (is_scroller(node) || node.attrs.contains("animation")) return std::nullopt;
    if (node.style.animation) {
        const std::optional<anim::Timeline> timeline = timeline_of(node, ctx);
        if (!timeline) return std::nullopt;
        return timeline->paint_reach(node.style.transform, width, height);
    }
    if (!node.style.transform) return std::nullopt;
    const components::Transform& t = *node.style.transform;
    // Percentage translations move the pixels too. They are fractions of the node's own box,
    // which lies inside the subtree's box, so |px| + |fraction| x the subtree's side bounds
    // the distance whatever the signs.
    const float t_reach = std::max(std::abs(t.translate_x) + std::abs(t.translate_x_pct) * width,
        std::abs(t.translate_y) + std::abs(t.translate_y_pct) * height);
    const float r
        = turns(t) ? (std::sqrt(width * width + height * height) - std::min(width, height)) / 2 : 0;
    const float s = std::max(std::max(std::abs(t.scale_x), std::abs(t.scale_y)) - 1, 0.0f)
        * std::max(width, height) / 2;
    return t_reach + std::ceil(std::max(s, r) + 2);
}

std::optional<PaintRect> anim_extent(const Layouts& lookup, const RenderNode& node,
    const DiffCtx& ctx, float origin_x, float origin_y)
{
    if (is_scroller(node)) return std::nullopt;
    const std::optional<Box> p = box_of(lookup, node, origin_x, origin_y);
    if (!p) return std::nullopt;
    const std::optional<Corners> box = own_subtree_box(lookup, node, ctx, *p);
    if (!box) return std::nullopt;
    const float W = box->width(), H = box->height();
    const float top = box->min_y;
    const float left = box->min_x;
    const float d = deepest(node, ctx);

    const bool attr_anim = node.attrs.contains("animation");
    if (!node.style.animation && !node.style.transform && !attr_anim)
        return PaintRect { left - d, top - d, W + 2 * d, H + 2 * d };

    auto fallback = [&]() -> std::optional<PaintRect> {
        const std::optional<float> r = tail_reach(node, ctx, W, H);
        if (!r) return std::nullopt;
        const float e = *r + std::sqrt(W * W + H * H) / 2 + d;
        return PaintRect { left - e, top - e, W + 2 * e, H + 2 * e };
    };

    // The transform origin, about which every transform turns and scales.
    const float w = p->width, h = p->height;
    float ox = w / 2, oy = h / 2;
    if (node.style.transform_origin) {
        const auto& [x, y] = *node.style.transform_origin;
        ox = x.kind == 1 ? x.value : x.value * w;
        oy = y.kind == 1 ? y.value : y.value * h;
    }
    const float cx = p->x + ox, cy = p->y + oy;
    const std::optional<float> R = reach(lookup, node, ctx, cx, cy, origin_x, origin_y);
    if (!R) return std::nullopt;

    float T = 0, S = 1;
    if (node.style.animation) {
        if (attr_anim) return std::nullopt;
        const std::optional<anim::Timeline> timeline = timeline_of(node, ctx);
        if (!timeline) return std::nullopt;
        const anim::Timeline::Extrema ext = timeline->transform_extrema(node.style.transform, w, h);
        if (ext.skewed) return fallback();
        T = ext.translation;
        S = ext.scale;
    } else {
        if (node.style.transform) {
            const components::Transform& t = *node.style.transform;
            if (std::abs(t.skew_x) > 0.001f || std::abs(t.skew_y) > 0.001f)
                return attr_anim ? std::nullopt : fallback();
            const auto [tx, ty] = anim::resolved_translation(t, w, h);
            T = std::max(std::abs(tx), std::abs(ty));
            S = std::max(std::max(std::abs(t.scale_x), std::abs(t.scale_y)), 1.0f);
        }
        // Script steps: wherever any step leaves the copy, finished or not. Their transform
        // stands in for the node's own while they play, so the larger of the two bounds both.
        if (attr_anim) {
            const std::optional<script_animation::Sample> steps
                = script_animation::sample(node.attrs.find("animation")->second, 0, ctx.scale);
            if (steps) {
                if (steps->turns) return std::nullopt;
                T = std::max(T, steps->reach_translation);
                S = std::max(S, steps->reach_scale);
            } else if (!node.style.transform) {
                return PaintRect { left - d, top - d, W + 2 * d, H + 2 * d };
            }
        }
    }
    const float e = T + *R * S + 2;
    return PaintRect { cx - e, cy - e, 2 * e, 2 * e };
}

std::optional<AnimCut> moving_anim_cut(const Layouts& old_lookup, const RenderNode& old_node,
    const Layouts& new_lookup, const RenderNode& new_node, const DiffCtx& ctx, float old_x,
    float old_y, float new_x, float new_y)
{
    auto one = [&](const Layouts& lookup, const RenderNode& node, float x,
                   float y) -> std::optional<AnimCut> {
        const std::optional<layout::Layout> l = lookup.layout(node.layout);
        if (!l) return std::nullopt;
        const Box p { x, y, l->size.width, l->size.height };
        const std::optional<Corners> box = own_subtree_box(lookup, node, ctx, p);
        if (!box) return std::nullopt;
        const float W = box->width(), H = box->height();
        const std::optional<float> r = tail_reach(node, ctx, W, H);
        if (!r) return std::nullopt;
        const float e = *r + std::sqrt(W * W + H * H) / 2 + overhang(node.style);
        return AnimCut { box->min_y - e, box->max_y + e };
    };
    const std::optional<AnimCut> a = one(old_lookup, old_node, old_x, old_y);
    const std::optional<AnimCut> b = one(new_lookup, new_node, new_x, new_y);
    if (!a || !b) return std::nullopt;
    return AnimCut { std::min(a->top, b->top), std::max(a->bottom, b->bottom) };
}

float grow_cut(const RenderNode& node, const Box& old_box, const Box& new_box, bool own_changed)
{
    const components::NodeStyle& s = node.style;
    const float cut = std::min(old_box.y, new_box.y) - overhang(s);
    const bool moved
        = std::abs(old_box.x - new_box.x) > 0.01f || std::abs(old_box.y - new_box.y) > 0.01f;
    if (moved || own_changed || std::abs(old_box.width - new_box.width) > 0.01f) return cut;

    const bool plain_tag = node.tag.empty() || node.tag == "view" || node.tag == "block";
    bool sides_agree = true;
    for (const std::optional<Color>* side : { &s.border_top_color, &s.border_right_color,
             &s.border_bottom_color, &s.border_left_color })
        if (side->has_value() && (!s.border_color || !(**side == *s.border_color)))
            sides_agree = false;
    if (!plain_tag || s.linear_gradient || s.radial_gradient || s.opacity < 1 || !sides_agree)
        return cut;

    // Only the height of a plain box changed: only its bottom edge needs repainting.
    const float bottom = std::min(old_box.y + old_box.height, new_box.y + new_box.height);
    const float margin = s.border_width
        + std::max({ s.border_radius, s.radius_bottom_right.value_or(0),
            s.radius_bottom_left.value_or(0) })
        + s.border_bottom_width + overhang(s);
    return std::max(bottom - margin, cut);
}

void tail_cut(const Layouts& lookup, const RenderNode& written, bool force, DiffCtx& ctx,
    float origin_x, float origin_y)
{
    if (ctx.whole_frame) return;
    const RenderNode& node = resolve(written, ctx.reused);
    const std::optional<Box> p = box_of(lookup, node, origin_x, origin_y);
    if (!p) {
        ctx.give_up(fmt::format("配不上对的 <{}> 取不到布局", node.tag));
        return;
    }
    if (force || node.style.fixed) {
        // Fixed subtrees paint in the fixed layer: no cut, only the flag.
        ctx.fixed_changed = true;
        for (const RenderNode& child : node.children)
            tail_cut(lookup, child, true, ctx, p->x, p->y);
        return;
    }
    if (const std::optional<Corners> box = own_subtree_box(lookup, node, ctx, *p)) {
        const float W = box->width(), H = box->height();
        if (const std::optional<float> r = tail_reach(node, ctx, W, H)) {
            const float e = *r + std::sqrt(W * W + H * H) / 2 + overhang(node.style);
            ctx.cut_at(node, box->min_y - e);
            ctx.reach_down(box->max_y + e);
            return;
        }
    }
    // Script steps draw the node wherever a step leaves it; that reach is known up front.
    if (has_script_animation(node) && !node.style.animation && !is_scroller(node))
        if (const std::optional<PaintRect> e = anim_extent(lookup, node, ctx, origin_x, origin_y)) {
            ctx.cut_at(node, e->y);
            ctx.reach_down(e->y + e->height);
            return;
        }
    if (paint_displaced(node)) {
        const char* why = node.style.animation || has_script_animation(node)
            ? "动画"
            : (node.style.transform ? "transform" : "子画布");
        ctx.give_up(fmt::format(
            "配不上对的 <{}{}>（{}）子树绘制坐标≠布局坐标", node.tag, class_text(node), why));
        return;
    }
    ctx.cut_at(node, p->y - overhang(node.style));
    ctx.reach_down(p->y + p->height + overhang(node.style));
    // A child may paint higher than its parent and raise the cut.
    for (const RenderNode& child : node.children)
        tail_cut(lookup, child, false, ctx, p->x, p->y);
}

std::vector<PaintRect> grow_plan(const std::vector<PaintRect>& parts, const GrowInput& in)
{
    const float c = in.cut.value_or(in.old_content_height * in.scale);
    const std::int64_t y0 = saturate_floor<std::int64_t>(std::max(c, 0.0f));
    if (std::getenv("ZORV_LAYOUT_LOG"))
        std::fprintf(stderr, "%s",
            fmt::format(
                "🩹 内容变高 {:.1f} -> {:.1f}：从第 {} 行往下重画（切线由 {} "
                "定）\n",
                in.old_content_height, in.new_content_height, y0, in.label)
                .c_str());
    std::vector<PaintRect> out;
    for (const PaintRect& r : parts)
        if (r.y < static_cast<float>(y0)) out.push_back(r);
    // The band reaches the new content's end, or further down where something that moved
    // with the growth paints (a shadow or an animation near the end).
    const std::int64_t bottom = saturate_ceil<std::int64_t>(
        std::max(in.new_content_height * in.scale, in.reach_bottom.value_or(0.0f)));
    out.push_back({ 0, static_cast<float>(y0), in.viewport_width * in.scale,
        static_cast<float>(std::max<std::int64_t>(bottom - y0, 0)) });
    return out;
}

} // namespace zrv::wxml_renderer::damage

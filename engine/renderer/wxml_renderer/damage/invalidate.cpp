#include "engine/renderer/wxml_renderer/damage/invalidate.h"

#include "engine/renderer/wxml_renderer/damage/invalidate_grow.h"
#include "engine/renderer/wxml_renderer/damage/invalidate_pair.h"
#include "engine/renderer/wxml_renderer/paint/fixed_layer.h"
#include "engine/renderer/wxml_renderer/relayout/relayout.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zrv::wxml_renderer::damage {

namespace {

bool touch(const PaintRect& a, const PaintRect& b)
{
    return !(
        a.x + a.width < b.x || b.x + b.width < a.x || a.y + a.height < b.y || b.y + b.height < a.y);
}

double area(const PaintRect& r)
{
    return static_cast<double>(r.width) * static_cast<double>(r.height);
}

// Replaces rect i by its union with rect j and moves the last rect into j's place.
void merge_pair(std::vector<PaintRect>& rects, size_t i, size_t j)
{
    rects[i] = unite(rects[i], rects[j]);
    rects[j] = rects.back();
    rects.pop_back();
}

void merge_touching(std::vector<PaintRect>& rects)
{
    bool merged = true;
    while (merged) {
        merged = false;
        for (size_t i = 0; i < rects.size() && !merged; ++i)
            for (size_t j = i + 1; j < rects.size() && !merged; ++j)
                if (touch(rects[i], rects[j])) {
                    merge_pair(rects, i, j);
                    merged = true;
                }
    }
}

LayoutOutcome fall_back(WxmlRenderer& renderer, std::string label)
{
    renderer.record_reason(std::move(label));
    return LayoutOutcome::whole();
}

LayoutOutcome damage_of(bool fixed_changed, const PaintRect& rect)
{
    return { LayoutOutcome::Kind::Damage, fixed_changed, rect };
}

} // namespace

std::vector<PaintRect> merge_parts(std::vector<PaintRect> rects)
{
    merge_touching(rects);
    while (rects.size() >= 4) {
        size_t best_i = 0, best_j = 1;
        double best = INFINITY;
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j) {
                const double waste
                    = area(unite(rects[i], rects[j])) - area(rects[i]) - area(rects[j]);
                if (waste < best) {
                    best = waste;
                    best_i = i;
                    best_j = j;
                }
            }
        merge_pair(rects, best_i, best_j);
        merge_touching(rects);
    }
    return rects;
}

std::vector<PaintRect> take_damage_parts(std::vector<PaintRect>& stored, const PaintRect& bound)
{
    std::vector<PaintRect> list = std::exchange(stored, {});
    if (!list.empty()) {
        PaintRect u = list.front();
        for (const PaintRect& r : list)
            u = unite(u, r);
        if (std::abs(u.x - bound.x) <= 0.01f && std::abs(u.y - bound.y) <= 0.01f
            && std::abs(u.width - bound.width) <= 0.01f
            && std::abs(u.height - bound.height) <= 0.01f)
            return list;
    }
    return { bound };
}

LayoutOutcome plan_from_diff(WxmlRenderer& renderer, const relayout::DiffInput& in)
{
    renderer.set_damage_parts({});
    if (in.new_content_height < in.old_content_height - 0.5f)
        return fall_back(renderer,
            fmt::format("内容变矮 {:.1f} -> {:.1f}", in.old_content_height, in.new_content_height));

    static const ReusedMap kNoneReused;
    DiffCtx ctx(in.reused ? *in.reused : kNoneReused, renderer.style_sheet(),
        renderer.viewport_width(), renderer.scale());
    ctx.grew = in.new_content_height > in.old_content_height + 0.5f;
    ctx.tree = in.tree;
    ctx.unchanged_since = in.unchanged_since;
    ctx.overlaid = in.overlaid;
    const TreeLayouts new_lookup(*in.tree);
    diff_children(
        *in.old_boxes, new_lookup, in.old_roots, in.new_roots, InFixed::No, ctx, 0, 0, 0, 0);

    if (ctx.whole_frame) return fall_back(renderer, ctx.label);
    if (ctx.fixed_changed
        && (fixed_layer::any_underlay(in.tree, in.new_roots)
            || fixed_layer::any_underlay(nullptr, in.old_roots)))
        return fall_back(renderer, "垫在页面底下的 fixed 子树变了");

    const float scale = renderer.scale();
    if (ctx.grew) {
        const std::vector<PaintRect> planned = grow_plan(ctx.parts,
            { ctx.cut, ctx.reach_bottom, ctx.label, in.old_content_height, in.new_content_height,
                renderer.viewport_width(), scale });
        if (!std::all_of(planned.begin(), planned.end(), finite_rect))
            return fall_back(renderer, kNonFiniteLabel);
        if (planned.size() == 1) return damage_of(ctx.fixed_changed, planned.front());
        std::vector<PaintRect> merged = merge_parts(planned);
        PaintRect u = merged.front();
        for (const PaintRect& r : merged)
            u = unite(u, r);
        renderer.set_damage_parts(std::move(merged));
        return damage_of(ctx.fixed_changed, u);
    }

    if (!ctx.bounds) return damage_of(ctx.fixed_changed, {});
    std::vector<PaintRect> candidates;
    if (ctx.parts.size() >= 2 && ctx.parts.size() < kMaxParts)
        candidates = merge_parts(ctx.parts);
    else
        candidates = { *ctx.bounds };

    double damaged = 0;
    const std::optional<Viewport>& band = renderer.layout_viewport();
    for (const PaintRect& r : candidates) {
        double height = r.height;
        if (band) {
            const double top = static_cast<double>(band->scroll) * scale - kCountedBand;
            const double bottom
                = (static_cast<double>(band->scroll) + band->height) * scale + kCountedBand;
            height = std::max(
                std::min<double>(r.y + r.height, bottom) - std::max<double>(r.y, top), 0.0);
        }
        damaged += static_cast<double>(r.width) * height;
    }
    const double viewport_area = static_cast<double>(renderer.viewport_width()) * scale
        * static_cast<double>(renderer.viewport_height()) * scale;
    if (damaged > static_cast<double>(kMaxViewportShare) * viewport_area) {
        const PaintRect& b = *ctx.bounds;
        return fall_back(renderer,
            fmt::format("失效范围 {:.0f}x{:.0f}@({:.0f},{:.0f})（{} 块）超过视口的 {}", b.width,
                b.height, b.x, b.y, candidates.size(), kMaxViewportShare));
    }
    renderer.set_damage_parts(std::move(candidates));
    return damage_of(ctx.fixed_changed, *ctx.bounds);
}

} // namespace zrv::wxml_renderer::damage

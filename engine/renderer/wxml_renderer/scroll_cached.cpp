#include "engine/renderer/wxml_renderer/scroll_cached.h"

#include "engine/base/env.h"
#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/wxml_renderer/build/scroll_views.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/interactive.h"
#include "engine/renderer/wxml_renderer/paint/fixed_layer.h"
#include "engine/renderer/wxml_renderer/scroll_tiles.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace zrv::wxml_renderer {

using components::RenderNode;

namespace scroll_cached {

namespace {

bool view_attr_true(const RenderNode& node, std::string_view name)
{
    auto it = node.attrs.find(name);
    return it != node.attrs.end() && components::event_attr::attr_is_true(it->second);
}

} // namespace

bool nested(const RenderNode& node)
{
    auto it = node.attrs.find("type");
    return it != node.attrs.end() && components::css_text::trim(it->second) == "nested";
}

bool content_static(const RenderNode& node)
{
    for (const RenderNode& child : node.children)
        if (!scroll_tiles::static_node(child) || scroll_tiles::subtree_shows_animated_image(child))
            return false;
    return true;
}

RootPaint root_strategy(const RenderNode& node, bool content_static)
{
    const bool x = view_attr_true(node, "scroll-x");
    if (x || !scroll_views::clips(node.attrs) || nested(node)) return RootPaint::Live;
    // A raster keeps no clip, transform, nested offset or live state of its content, so
    // only content that paints the same on every frame is cached (this rules out swipers,
    // picker-views and inner scroll-views too).
    return content_static ? RootPaint::Cached : RootPaint::Live;
}

RootPaint root_strategy(const RenderNode& node)
{
    return root_strategy(node, content_static(node));
}

} // namespace scroll_cached

bool WxmlPainter::content_static(const RenderNode& node)
{
    // Memoised per layout node until the page data changes or the offscreen caches are
    // invalidated: the rule walks the whole content, and a long list is asked every frame.
    const OffscreenCaches& caches = m_renderer.offscreen();
    const std::pair generation { caches.data_generation, caches.scroll_generation };
    if (generation != m_static_generation) {
        m_static_views.clear();
        m_static_generation = generation;
    }
    const auto [it, fresh] = m_static_views.try_emplace(node_key(node.layout), false);
    if (fresh) it->second = scroll_cached::content_static(node);
    return it->second;
}

bool WxmlPainter::draw_scroll_view_cached(Canvas& canvas, const layout::LayoutTree& tree,
    const RenderNode& node, const Box& box, Color colour, const PaintRect& hit,
    std::pair<float, float> shift, InteractionManager* interaction, float scroll_y, float viewport)
{
    using Clock = std::chrono::steady_clock;
    if (env::get("ZORV_NO_SCROLL_CACHE") || m_no_cull || m_registration_only) return false;
    const float scale = m_renderer.scale();
    const float s = std::max(scale, 0.001f);
    const auto place = scroll_view_place(canvas, tree, node, box, hit, shift);
    if (!place) return false;
    const std::string& key = place->key;
    const float offset = place->offset, x = place->x, y = place->y, bottom = place->bottom;
    const float fx = x - std::floor(x), fy = y - std::floor(y);
    const auto width = saturate_ceil<std::uint32_t>(box.w);
    const auto height = saturate_ceil<std::uint32_t>(bottom + fy);
    // Rows past the canvas cap would never show, and the page's rasters share one budget:
    // such a view paints its children instead.
    ScrollCacheManager& manager = m_renderer.offscreen().scroll_caches;
    const std::uint64_t pixels = std::uint64_t(std::max(width, 1u)) * std::max(height, 1u);
    if (pixels > Canvas::kMaxPixels
        || pixels * 4 + manager.raster_bytes(key) > ScrollCacheManager::kBudgetBytes) {
        manager.remove(key);
        return false;
    }
    ScrollViewCache& cache = manager.get_or_create(key, width, height,
        saturate_cast<std::uint32_t>(box.w / s), saturate_cast<std::uint32_t>(box.h / s));
    if (std::uint64_t(cache.canvas.width()) * cache.canvas.height() != pixels) {
        manager.remove(key);
        return false;
    }

    const Clock::time_point t0 = Clock::now();
    const bool moved_phase
        = std::bit_cast<std::uint32_t>(cache.fraction_x) != std::bit_cast<std::uint32_t>(fx)
        || std::bit_cast<std::uint32_t>(cache.fraction_y) != std::bit_cast<std::uint32_t>(fy);
    if (moved_phase) cache.dirty = true;
    if (!cache.dirty && cache.stale) {
        // The data changed somewhere: the raster stands while its content and what lies
        // behind the view paint the same.
        if (scroll_tiles::subtree_sig(tree, node.children, colour) == cache.signature
            && scroll_tiles::uniform_backdrop(canvas, box.x, box.y, box.w, box.h)
                == std::optional(cache.backdrop))
            cache.stale = false;
        else
            cache.dirty = true;
    }
    const bool repaint = cache.dirty;
    if (repaint) {
        // The raster is painted over the one opaque colour the view stands on, so that its
        // rows copied back are the pixels painting in place gives.
        const auto backdrop = scroll_tiles::uniform_backdrop(canvas, box.x, box.y, box.w, box.h);
        if (!backdrop) {
            manager.remove(key);
            return false;
        }
        cache.canvas.clear(*backdrop);
        const auto was_bound = std::exchange(m_paint_bound, std::nullopt);
        const auto was_offset = hit_offset();
        set_hit_offset(was_offset.first + std::floor(x) / s, was_offset.second + std::floor(y) / s);
        Registrations& reg = m_renderer.paint_state().reg;
        const size_t bindings = reg.event_bindings.size();
        const size_t pickers = reg.picker_bindings.size();
        const bool was_tile = std::exchange(m_painting_tile, true);
        {
            InteractionManager scratch;
            for (const RenderNode& child : node.children)
                draw_child_with_interaction(cache.canvas, tree, child, colour, &scratch, fx, fy, 0,
                    static_cast<float>(cache.canvas.height()));
        }
        m_painting_tile = was_tile;
        if (reg.event_bindings.size() > bindings) reg.event_bindings.resize(bindings);
        if (reg.picker_bindings.size() > pickers) reg.picker_bindings.resize(pickers);
        set_hit_offset(was_offset.first, was_offset.second);
        m_paint_bound = was_bound;
        cache.signature = scroll_tiles::subtree_sig(tree, node.children, colour);
        cache.backdrop = *backdrop;
        cache.fraction_x = fx;
        cache.fraction_y = fy;
        cache.dirty = cache.stale = false;
        ++cache.redraw_count;
    }
    const Clock::time_point t1 = Clock::now();

    // The visible rows, at the offset rounded to whole pixels as the in-place painting has it.
    const auto p = saturate_round<std::int64_t>(static_cast<double>(offset) * scale);
    canvas.save();
    canvas.clip_rect(Rect { box.x, box.y, box.w, box.h });
    if (offset < 0) draw_refresher_gap(canvas, node, key, box.x, box.y, box.w, -offset * scale);
    const std::int64_t first = std::max<std::int64_t>(p, 0);
    cache.copy_rows(canvas, saturate_floor<std::int32_t>(x), saturate_floor<std::int64_t>(y) - p,
        first, first + saturate_ceil<std::int64_t>(box.h) + 2);
    canvas.restore();
    const Clock::time_point t2 = Clock::now();

    // The children are hit where they show; the stickies paint over the content.
    const float py = static_cast<float>(p);
    interactive::RegisterContext ctx = register_context(tree, interaction, viewport);
    const interactive::Band band { hit.y, box.h / s };
    for (const RenderNode& child : node.children)
        interactive::register_child_interactions(ctx, child, { box.x, box.y - py }, band,
            { shift.first, shift.second - py },
            interaction::HitRect { hit.x, hit.y, hit.width, hit.height });
    draw_scroll_stickies(
        canvas, tree, node, box, box.x, box.y - py, interaction, scroll_y, viewport);
    draw_scrollbar(canvas, key, box, interaction);

    static const bool s_log = env::get("ZORV_SCROLL_LOG").has_value();
    if (s_log) {
        const auto ms = [](Clock::duration d) {
            return std::chrono::duration<double, std::milli>(d).count();
        };
        std::fputs(fmt::format("🎢 scroll-view {} 内容高 {:.0f}：离屏重画 {:.2f}ms（{}）  上屏 "
                               "blit {:.2f}ms  交互登记 {:.2f}ms\n",
                       key, bottom, ms(t1 - t0), repaint ? "本帧重画" : "命中缓存", ms(t2 - t1),
                       ms(Clock::now() - t2))
                       .c_str(),
            stderr);
    }
    return true;
}

} // namespace zrv::wxml_renderer

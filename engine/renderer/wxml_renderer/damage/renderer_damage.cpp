// The page renderer's damage services: stored damage rects, offscreen rasters, the fixed
// layer's display, image arrivals and sticky widening.

#include "engine/renderer/wxml_renderer/damage/invalidate.h"
#include "engine/renderer/wxml_renderer/damage/selections.h"
#include "engine/renderer/wxml_renderer/paint/underlay_layer.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <cmath>

namespace zrv::wxml_renderer {

std::vector<PaintRect> WxmlRenderer::take_damage_parts(const PaintRect& bound)
{
    return damage::take_damage_parts(m_damage_parts, bound);
}

std::vector<std::span<const std::uint32_t>> WxmlRenderer::offscreen_buffers() const
{
    auto out = damage::offscreen_buffers(m_offscreen);
    if (m_underlay) {
        out.push_back(m_underlay->content.pixels());
        out.push_back(m_underlay->under.pixels());
    }
    return out;
}

void WxmlRenderer::drop_offscreen_caches()
{
    damage::drop_offscreen_caches(m_offscreen);
    // The content layer is as large as the page canvas: a covered page does not keep it. The
    // next render of the page paints the layers again (`underlay_layers_lost`).
    m_underlay.reset();
    m_painter->drop_underlay();
}

void WxmlRenderer::invalidate_offscreen_caches()
{
    damage::invalidate_offscreen_caches(m_offscreen);
    // Pictures under the flow may have changed too: the next render repaints the under layer.
    if (m_underlay) m_underlay->signature.reset();
}

void WxmlRenderer::invalidate_layout()
{
    m_cached_layout.reset();
    m_unplaced_boxes.clear();
    m_offscreen.backdrop = {};
    damage::xform_drop_all(m_offscreen);
}

std::optional<FixedDisplay> WxmlRenderer::fixed_display_now(const wxml::NodeVec& templ,
    const JsonValue& data, std::optional<Viewport> viewport, float viewport_height)
{
    (void)update_layout_if_needed(templ, data, viewport);
    std::optional<CachedLayout> layout = std::exchange(m_cached_layout, std::nullopt);
    if (!layout) return std::nullopt;
    layout::LayoutTree& tree = *layout->tree;

    // Place the roots; the layout styles placement overrides are recorded for the page layout
    // to restore.
    const std::vector<fixed_layer::FixedRoot> roots
        = page_fixed_roots(tree, layout->roots, fixed_layer::Layer::Above);
    std::vector<std::pair<const fixed_layer::FixedRoot*, fixed_layer::FixedPlace>> placed;
    const bool was_tracking = std::exchange(m_track_styles, true);
    for (const fixed_layer::FixedRoot& root : roots)
        if (auto place = place_fixed_root(tree, root.layout, root.style, viewport_height))
            placed.emplace_back(&root, *place);
    m_track_styles = was_tracking;

    if (m_paint.fixed_positions_generation != m_layout_generation) {
        m_paint.fixed_root_positions.clear();
        m_paint.fixed_positions_generation = m_layout_generation;
    }
    for (const auto& [root, place] : placed)
        m_paint.fixed_root_positions[node_key(root->layout)] = { place.dx, place.dy };

    static const damage::ReusedMap kNoneReused;
    const damage::DiffCtx ctx(kNoneReused, *m_style_sheet, m_viewport_width, m_scale);
    std::optional<FixedDisplay> display = FixedDisplay {};
    for (size_t i = 0; i < placed.size(); ++i) {
        const auto& [root, place] = placed[i];
        const RenderNode* node = root->node;
        if (!node) continue;
        if (!fixed_diff::walk(tree, *node, fixed_diff::root_key(i, node->tag), ctx, *display,
                place.dx, place.dy)) {
            display.reset();
            break;
        }
    }
    m_cached_layout = std::move(layout);
    return display;
}

std::optional<PaintRect> WxmlRenderer::plan_fixed_damage(const wxml::NodeVec& templ,
    const JsonValue& data, std::optional<Viewport> viewport, float viewport_height)
{
    std::optional<FixedDisplay> before = std::exchange(m_last_fixed_display, std::nullopt);
    if (!before) return std::nullopt;
    const std::optional<FixedDisplay> now
        = fixed_display_now(templ, data, viewport, viewport_height);
    // Planning never replaces the display of the last paint.
    m_last_fixed_display = std::move(before);
    if (!now) return std::nullopt;
    return fixed_diff::compare(*m_last_fixed_display, *now);
}

void WxmlRenderer::remember_fixed_display(const wxml::NodeVec& templ, const JsonValue& data,
    std::optional<Viewport> viewport, float viewport_height)
{
    m_last_fixed_display = fixed_display_now(templ, data, viewport, viewport_height);
}

std::vector<ImagePlan> WxmlRenderer::image_plans() const
{
    std::vector<ImagePlan> out;
    if (!m_cached_layout) return out;
    for (const RenderNode& root : m_cached_layout->roots)
        image_arrival::walk_images(root, *m_cached_layout->tree, out, 0, 0);
    return out;
}

bool WxmlRenderer::uses_any_image(const std::vector<std::string>& sources) const
{
    const image_arrival::ArrivedSet arrived = image_arrival::arrived_set(sources);
    if (!m_cached_layout) return false;
    std::vector<std::pair<std::string, bool>> hits;
    for (const RenderNode& root : m_cached_layout->roots) {
        image_arrival::arrival_hits(root, arrived, hits);
        if (!hits.empty()) return true;
    }
    return false;
}

ImageArrival WxmlRenderer::image_arrival_damage(
    const std::vector<std::string>& sources, std::optional<Viewport> viewport)
{
    const image_arrival::ArrivedSet arrived = image_arrival::arrived_set(sources);
    ImageArrival answer;
    if (!m_cached_layout) {
        answer.kind = ImageArrival::Kind::Full;
        answer.reason = "还没布局过";
        return answer;
    }
    static const damage::ReusedMap kNoneReused;
    const damage::DiffCtx ctx(kNoneReused, *m_style_sheet, m_viewport_width, m_scale);
    answer = image_arrival::answer(*m_cached_layout->tree, m_cached_layout->roots, arrived, ctx);
    if (answer.page) answer.page = sticky_widen(*answer.page, viewport);
    return answer;
}

std::vector<PaintRect> WxmlRenderer::animated_images_due(float from, float to) const
{
    std::vector<PaintRect> out;
    for (const AnimatedImageMark& mark : m_paint.animated_images) {
        const PaintRect& r = mark.rect;
        if (r.width > 0 && r.y < to && r.y + r.height > from && mark.due()) out.push_back(r);
    }
    return out;
}

PaintRect WxmlRenderer::sticky_widen(const PaintRect& damage, std::optional<Viewport> viewport)
{
    if (!m_cached_layout) return damage;
    const CachedLayout& layout = *m_cached_layout;
    m_sticky.ensure(*layout.tree, layout.roots, m_layout_generation);
    if (!m_sticky.has_page_entry()) return damage;
    const float scroll = viewport ? viewport->scroll : 0;
    const float height = viewport ? viewport->height : m_viewport_height;
    StickyIndex::Band band;
    band.limit_bottom = layout.content_height * m_scale;
    band.scroll_top = std::trunc(scroll * m_scale);
    band.view_bottom = height * m_scale + band.scroll_top;
    PaintRect out = damage;
    for (const Placed& p :
        m_sticky.place(std::nullopt, *layout.tree, layout.roots, Color::rgba(0, 0, 0, 255), band)) {
        if (p.offset == 0) continue;
        if (selections::overlaps({ p.x, p.y, p.width, p.height }, damage))
            out = damage::unite(out, p.drawn());
    }
    return out;
}

std::vector<PaintRect> WxmlRenderer::sticky_damage(float scroll, float viewport_height)
{
    if (!m_cached_layout) return {};
    const CachedLayout& layout = *m_cached_layout;
    m_sticky.ensure(*layout.tree, layout.roots, m_layout_generation);
    const std::vector<PaintRect>& last = m_sticky.last_drawn();
    if (!m_sticky.has_page_entry() && last.empty()) return {};
    StickyIndex::Band band;
    band.limit_bottom = layout.content_height * m_scale;
    band.scroll_top = std::trunc(scroll * m_scale);
    band.view_bottom = viewport_height * m_scale + band.scroll_top;
    std::vector<PaintRect> now;
    for (const Placed& p :
        m_sticky.place(std::nullopt, *layout.tree, layout.roots, Color::rgba(0, 0, 0, 255), band))
        now.push_back(p.drawn());
    std::vector<PaintRect> out;
    for (const PaintRect& r : now)
        if (std::find(last.begin(), last.end(), r) == last.end()) out.push_back(r);
    for (const PaintRect& r : last)
        if (std::find(now.begin(), now.end(), r) == now.end()) out.push_back(r);
    return out;
}

} // namespace zrv::wxml_renderer

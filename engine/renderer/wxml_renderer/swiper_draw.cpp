#include "engine/renderer/wxml_renderer/swiper_draw.h"

#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/box_paint.h"
#include "engine/renderer/components/swiper/component.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/paint/fixed_layer.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <algorithm>
#include <cmath>

namespace zrv::wxml_renderer {

namespace swiper_draw {

std::vector<VisibleItem> visible_items(
    std::uint64_t count, bool circular, float position, float lead, float extent, float span)
{
    std::vector<VisibleItem> out;
    if (!(extent > 0) || count == 0 || !std::isfinite(position) || !std::isfinite(lead)
        || !std::isfinite(span))
        return out;
    const auto first = saturate_cast<std::int64_t>(std::floor(position - lead / extent)) - 1;
    const auto last = saturate_cast<std::int64_t>(std::ceil(position + (span - lead) / extent)) + 1;
    // A span of more than a few thousand items is not a track anyone sees whole.
    const std::int64_t stop = std::min(last, first + 4096);
    const auto n = static_cast<std::int64_t>(std::min<std::uint64_t>(count, INT64_MAX));
    for (std::int64_t s = first; s <= stop; ++s) {
        const float l = lead + extent * (static_cast<float>(s) - position);
        if (!(l < span - 0.5f && l + extent > 0.5f)) continue;
        if (circular) {
            const std::int64_t r = s % n;
            out.push_back({ static_cast<std::uint64_t>(r < 0 ? r + n : r), s });
        } else if (s >= 0 && s < n) {
            out.push_back({ static_cast<std::uint64_t>(s), s });
        }
    }
    return out;
}

float item_offset(const VisibleItem& item, float position, float extent, float edge_shift)
{
    const double r = std::round(static_cast<double>(position));
    const double whole = static_cast<double>(item.slot) - static_cast<double>(item.index) - r;
    double offset = static_cast<double>(extent) * whole;
    if (position != static_cast<float>(r))
        offset += std::round((r - static_cast<double>(position)) * static_cast<double>(extent));
    return static_cast<float>(offset + static_cast<double>(edge_shift));
}

void apply_swiper_container_layout(const components::AttrMap& attrs, layout::LayoutStyle& style,
    std::span<const components::RenderNode> items, layout::LayoutTree& tree, float viewport_width,
    float scale)
{
    using layout::Dimension;
    const auto p = components::swiper::swiper_layout_params(attrs, viewport_width);
    const bool vertical = p.vertical;
    if (p.previous_margin > 0 || p.next_margin > 0) {
        const Dimension lead = Dimension::length(p.previous_margin * scale);
        const Dimension trail = Dimension::length(p.next_margin * scale);
        if (vertical) {
            style.padding.top = lead;
            style.padding.bottom = trail;
        } else {
            style.padding.left = lead;
            style.padding.right = trail;
        }
    }
    style.display = layout::Display::Flex;
    style.flex_direction = vertical ? layout::FlexDirection::Column : layout::FlexDirection::Row;
    style.flex_wrap = layout::FlexWrap::NoWrap;
    if (style.size.width.is_auto()) style.size.width = Dimension::percent(1);
    if (style.size.height.is_auto()) style.size.height = Dimension::length(150 * scale);
    const float part
        = 1.0f / static_cast<float>(std::min<std::uint64_t>(p.display_multiple_items, 1u << 20));
    for (const components::RenderNode& item : items) {
        if (item.layout.is_null() || !tree.contains(item.layout)) continue;
        layout::LayoutStyle st = tree.style(item.layout);
        st.size.width = Dimension::percent(vertical ? 1 : part);
        st.size.height = Dimension::percent(vertical ? part : 1);
        st.min_size.width = st.size.width;
        if (vertical) st.min_size.height = Dimension::percent(part);
        st.flex_grow = 0;
        st.flex_shrink = 0;
        if (!(tree.style(item.layout) == st)) tree.set_style(item.layout, std::move(st));
    }
}

std::optional<Registration> swiper_at(const PaintState& paint, bool fixed, float x, float y)
{
    const Registration* best = nullptr;
    for (const Registration& r : paint.swiper_regions) {
        if (r.fixed_layer != fixed) continue;
        if (!(x >= r.rect.x && x < r.rect.x + r.rect.width && y >= r.rect.y
                && y < r.rect.y + r.rect.height))
            continue;
        if (!best || r.rect.width * r.rect.height < best->rect.width * best->rect.height) best = &r;
    }
    return best ? std::optional(*best) : std::nullopt;
}

} // namespace swiper_draw

namespace {

struct Track {
    float extent = 0; // one item, device px
    float start = 0; // the first item's place along the axis
};

Track track_of(const layout::LayoutTree& tree, const components::RenderNode& node, bool vertical)
{
    const components::RenderNode& first = node.children.front();
    if (!fixed_layer::resolves(tree, first)) return {};
    const layout::Layout& l = tree.layout(first.layout);
    const float e = vertical ? l.size.height : l.size.width;
    const float s = vertical ? l.location.y : l.location.x;
    return { std::isfinite(e) ? e : 0, std::isfinite(s) ? s : 0 };
}

} // namespace

void WxmlPainter::draw_swiper_container(Canvas& canvas, const layout::LayoutTree& tree,
    const components::RenderNode& node, InteractionManager* interaction,
    std::optional<Color> inherited, const Box& box, float scroll_y, float viewport)
{
    namespace sw = components::swiper;
    components::box_paint::draw_background(canvas, node.style, box.x, box.y, box.w, box.h);
    if (!(box.w > 0) || !(box.h > 0) || node.children.empty()) return;
    const float scale = m_renderer.scale();
    const float s = std::max(scale, 0.001f);
    PaintState& paint = m_renderer.paint_state();
    const PaintRect hit = hit_rect(box);
    const std::string key
        = lookup().component_id(node, hit.x - m_shift.first / s, hit.y - m_shift.second / s);
    const sw::SwiperConfig config = sw::SwiperComponent::config(node);
    const bool vertical = config.vertical;
    const Track track = track_of(tree, node, vertical);
    const std::uint64_t now = sw::motion::now_ms();
    const sw::SyncResult state = sw::with_manager(
        [&](sw::SwiperStateManager& m) { return m.sync(key, config, now, track.extent / s); });
    const float position = std::isfinite(state.offset) ? state.offset : 0;
    const bool clips = sw::SwiperComponent::clips(node);
    const float main = vertical ? box.h : box.w;
    const float overflow = clips ? 0 : main;
    float edge = 0;
    if (auto it = node.attrs.find("snap-to-edge"); it != node.attrs.end()) {
        const auto [prev, next] = sw::SwiperComponent::margins(node, m_renderer.viewport_width());
        edge = sw::SwiperComponent::edge_snap_shift(
            node, config, position, prev * scale, next * scale);
    }
    if (state.moving) {
        paint.wants_frame = true;
        ++paint.animating_count;
        if (!m_no_cull) {
            const float ox = vertical ? 0 : overflow, oy = vertical ? overflow : 0;
            paint.page_animated_bounds.push_back(
                { box.x - 2 - ox, box.y - 2 - oy, box.w + 4 + 2 * ox, box.h + 4 + 2 * oy });
        }
    }
    Registration region { hit, key, paint.painting_fixed_layer, vertical };
    if (std::none_of(paint.swiper_regions.begin(), paint.swiper_regions.end(),
            [&](const Registration& r) { return r.id == key; }))
        paint.swiper_regions.push_back(region);

    canvas.save();
    if (clips) canvas.clip_rect(Rect { box.x, box.y, box.w, box.h });
    const auto items = swiper_draw::visible_items(config.count, config.circular, position,
        track.start + overflow, track.extent, main + 2 * overflow);
    for (const swiper_draw::VisibleItem& item : items) {
        if (item.index >= node.children.size()) continue;
        const components::RenderNode& child = node.children[item.index];
        const float offset = swiper_draw::item_offset(item, position, track.extent, edge);
        const auto outer = m_shift;
        float ox = box.x, oy = box.y;
        if (vertical) {
            m_shift.second += offset;
            oy += offset;
        } else {
            m_shift.first += offset;
            ox += offset;
        }
        if (inherited)
            draw_child_with_interaction(
                canvas, tree, child, *inherited, interaction, ox, oy, scroll_y, viewport);
        else
            draw_with_interaction(canvas, tree, child, interaction, ox, oy, scroll_y, viewport);
        m_shift = outer;
    }
    canvas.restore();
    sw::SwiperComponent::draw_indicators(node, canvas, state.current, sw::swiper_pages(config),
        box.x, box.y, box.w, box.h, scale, position);
    if (!node.events.empty() && !node.style.visibility_hidden)
        push_event_bindings(
            node, hit, { hit.x - m_shift.first / s, hit.y - m_shift.second / s }, interaction);
}

} // namespace zrv::wxml_renderer

/*
 * Paints a swiper's items at a fractional track position, and rewrites its layout beforehand so
 * the items form one flex line. The painter reads the item length and start from the first child's
 * computed layout and uses them for every item, so it depends on that rewrite. Items take one of
 * three routes: an effect painter, a cached raster, or live painting. Each route places an item by
 * adding its offset along the axis to both the paint origin and the shared m_shift, and m_shift is
 * put back before the next item.
 */
#include "engine/renderer/wxml_renderer/swiper_draw.h"

#include "engine/base/env.h"
#include "engine/base/numeric.h"
#include "engine/base/siphash.h"
#include "engine/canvas/canvas.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/box_paint.h"
#include "engine/renderer/components/swiper/component.h"
#include "engine/renderer/components/swiper/effects.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/interactive.h"
#include "engine/renderer/wxml_renderer/paint/fixed_layer.h"
#include "engine/renderer/wxml_renderer/scroll_tiles.h"
#include "engine/renderer/wxml_renderer/swiper_slides.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

namespace zrv::wxml_renderer {

namespace swiper_draw {

// With count 3, circular, position 2.5, lead 0, extent 100 and span 100, slots 1 to 5 are tried.
// Slot 2 starts at -50 and slot 3 at 50, so both show, giving {2, 2} and {0, 3}. The others lie
// outside. A circular track with few items can return the same index in several slots.
std::vector<VisibleItem> visible_items(
    std::uint64_t count, bool circular, float position, float lead, float extent, float span)
{
    std::vector<VisibleItem> out;
    // The negated comparison also turns away a NaN extent. A swiper whose first item has no layout
    // arrives here with extent 0 and gets no items.
    if (!(extent > 0) || count == 0 || !std::isfinite(position) || !std::isfinite(lead)
        || !std::isfinite(span))
        return out;
    // One extra slot on each side absorbs float rounding in the division; the exact overlap test
    // in the loop decides what is kept.
    const auto first = saturate_cast<std::int64_t>(std::floor(position - lead / extent)) - 1;
    const auto last = saturate_cast<std::int64_t>(std::ceil(position + (span - lead) / extent)) + 1;
    // A span of more than a few thousand items is not a track anyone sees whole.
    const std::int64_t stop = std::min(last, first + 4096);
    // Slots can be negative, so the count is made signed before it meets them in the comparison
    // and the remainder. It is at least 1 here, as zero has already returned.
    const auto n = static_cast<std::int64_t>(std::min<std::uint64_t>(count, INT64_MAX));
    for (std::int64_t s = first; s <= stop; ++s) {
        const float l = lead + extent * (static_cast<float>(s) - position);
        if (!(l < span - 0.5f && l + extent > 0.5f)) continue;
        if (circular) {
            // The remainder takes the sign of the slot, so negative slots need n added: with 3
            // items, slot -1 gives -1 and then index 2.
            const std::int64_t r = s % n;
            out.push_back({ static_cast<std::uint64_t>(r < 0 ? r + n : r), s });
        } else if (s >= 0 && s < n) {
            out.push_back({ static_cast<std::uint64_t>(s), s });
        }
    }
    return out;
}

// For index 0 in slot 3 at position 2.5 with extent 100, r is 3, whole is 0 and the fraction adds
// 50, so the item lands 50 px into the track. Index 2 in slot 2 gets -300 + 50 = -250, which moves
// it from its layout place at 200 to -50, right beside the first.
float item_offset(const VisibleItem& item, float position, float extent, float edge_shift)
{
    const double r = std::round(static_cast<double>(position));
    // Doubles keep large slots and extents from losing pixels to float precision; the result is
    // narrowed once, at the end.
    const double whole = static_cast<double>(item.slot) - static_cast<double>(item.index) - r;
    double offset = static_cast<double>(extent) * whole;
    // The rounded fraction is the same for every item at a given position, so neighbours move in
    // step and no gap opens between them.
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
    // Nothing is written when both margins are zero, so the style's own padding stays. With one
    // margin set, both sides along the axis are overwritten, the other one with 0.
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
    // The item size is a fraction of the box, about 0.333 for three items at a time. The cap
    // bounds how small that fraction can get.
    const float part
        = 1.0f / static_cast<float>(std::min<std::uint64_t>(p.display_multiple_items, 1u << 20));
    for (const components::RenderNode& item : items) {
        if (item.layout.is_null() || !tree.contains(item.layout)) continue;
        // Works on a copy of the style so that the result can be compared with the current one,
        // and the tree is written only when something differs.
        layout::LayoutStyle st = tree.style(item.layout);
        st.size.width = Dimension::percent(vertical ? 1 : part);
        st.size.height = Dimension::percent(vertical ? part : 1);
        // The minimum equals the size, and shrinking is off below, because flex would otherwise
        // squeeze all items into the box instead of letting them run past its end.
        st.min_size.width = st.size.width;
        if (vertical) st.min_size.height = Dimension::percent(part);
        st.flex_grow = 0;
        st.flex_shrink = 0;
        if (!(tree.style(item.layout) == st)) tree.set_style(item.layout, std::move(st));
    }
}

std::uint64_t slide_identity(std::string_view swiper, std::uint64_t index)
{
    SipHasher13 h;
    h.write(swiper);
    // The zero byte ends the key, so its text cannot run into the bytes of the index.
    h.write_u8(0);
    h.write_u64(index);
    return h.finish();
}

std::optional<Registration> swiper_at(const PaintState& paint, bool fixed, float x, float y)
{
    const Registration* best = nullptr;
    for (const Registration& r : paint.swiper_regions) {
        if (r.fixed_layer != fixed) continue;
        // The left and top edges belong to the region, the right and bottom ones do not, so a
        // point on the border between two adjoining regions matches one of them.
        if (!(x >= r.rect.x && x < r.rect.x + r.rect.width && y >= r.rect.y
                && y < r.rect.y + r.rect.height))
            continue;
        // The strict comparison keeps the earlier region when areas are equal.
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

// Needs at least one child; the caller returns earlier when there is none. An unresolved first
// item gives extent 0, which makes visible_items return nothing.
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

// The background is painted even for an empty or zero-sized swiper, but such a swiper then returns
// without syncing state or registering a region.
void WxmlPainter::draw_swiper_container(Canvas& canvas, const layout::LayoutTree& tree,
    const components::RenderNode& node, InteractionManager* interaction,
    std::optional<Color> inherited, const Box& box, float scroll_y, float viewport)
{
    namespace sw = components::swiper;
    components::box_paint::draw_background(canvas, node.style, box.x, box.y, box.w, box.h);
    if (!(box.w > 0) || !(box.h > 0) || node.children.empty()) return;
    const float scale = m_renderer.scale();
    // A lower bound on the scale, since it divides device pixels into logical ones below.
    const float s = std::max(scale, 0.001f);
    PaintState& paint = m_renderer.paint_state();
    const PaintRect hit = hit_rect(box);
    // The shift from enclosing swipers is taken out of the position, so the key does not change
    // while an outer track moves. At scale 2, a shift of 100 device px removes 50 logical px.
    const std::string key
        = lookup().component_id(node, hit.x - m_shift.first / s, hit.y - m_shift.second / s);
    const sw::SwiperConfig config = sw::SwiperComponent::config(node);
    const bool vertical = config.vertical;
    const Track track = track_of(tree, node, vertical);
    const std::uint64_t now = sw::motion::now_ms();
    // The state is kept in logical pixels, hence the division of the extent; the key is what ties
    // this paint to the state of the previous one.
    const sw::SyncResult state = sw::with_manager(
        [&](sw::SwiperStateManager& m) { return m.sync(key, config, now, track.extent / s); });
    const float position = std::isfinite(state.offset) ? state.offset : 0;
    const bool clips = sw::SwiperComponent::clips(node);
    const float main = vertical ? box.h : box.w;
    // An unclipped swiper may show items up to one box length beyond either end. With a 300 px box
    // the visible span becomes 900 px and the lead grows by 300, so the span starts 300 px before
    // the box.
    const float overflow = clips ? 0 : main;
    float edge = 0;
    if (auto it = node.attrs.find("snap-to-edge"); it != node.attrs.end()) {
        const auto [prev, next] = sw::SwiperComponent::margins(node, m_renderer.viewport_width());
        edge = sw::SwiperComponent::edge_snap_shift(
            node, config, position, prev * scale, next * scale);
    }
    // The animated bounds cover the box, 2 px around it and the overflow along the axis. An
    // unclipped horizontal 300 by 150 box at 0, 0 gives x -302, y -2, width 904 and height 154.
    if (state.moving) {
        paint.wants_frame = true;
        ++paint.animating_count;
        if (!m_no_cull) {
            const float ox = vertical ? 0 : overflow, oy = vertical ? overflow : 0;
            paint.page_animated_bounds.push_back(
                { box.x - 2 - ox, box.y - 2 - oy, box.w + 4 + 2 * ox, box.h + 4 + 2 * oy });
        }
    }
    Registration region { hit, key, paint.painting_fixed_layer, vertical, !clips };
    // A key that is already listed keeps its first region. Adding happens before the items paint,
    // so an outer swiper comes before the ones nested in it, the order swiper_at relies on for
    // ties.
    if (std::none_of(paint.swiper_regions.begin(), paint.swiper_regions.end(),
            [&](const Registration& r) { return r.id == key; }))
        paint.swiper_regions.push_back(region);

    // Static slides over one opaque colour come from their cached rasters.
    std::optional<std::uint32_t> backdrop;
    // Having a backdrop is what turns on the cached route for this swiper. The colour has to be
    // looked up after the background is painted and before any item covers it. Rasters are copied
    // to whole canvas pixels, so a translated canvas paints live.
    if (clips && !m_no_cull && !env::get("ZORV_NO_SLIDE_CACHE")
        && canvas.translation() == Point { 0, 0 }) {
        const InteractionManager* manager = lookup().manager;
        // A pressed element can change how its slide looks, so while something is pressed the
        // cache is used only if no item has a pressable subtree.
        const bool pressed = manager && !manager->pressed_visual().empty();
        if (!pressed
            || std::none_of(node.children.begin(), node.children.end(),
                [](const components::RenderNode& c) { return scroll_tiles::subtree_pressable(c); }))
            backdrop = scroll_tiles::uniform_backdrop(canvas, box.x, box.y, box.w, box.h);
    }

    canvas.save();
    if (clips) canvas.clip_rect(Rect { box.x, box.y, box.w, box.h });
    const sw::effects::Kind effect = sw::effects::kind(node);
    // An effect draws all the items itself, so the list below stays empty and the ordinary loop
    // does nothing.
    if (effect != sw::effects::Kind::None) {
        draw_swiper_effect(canvas, tree, node, effect, config, position, track.extent, edge, box,
            inherited, interaction, scroll_y, viewport);
        backdrop.reset();
    }
    const auto items = effect != sw::effects::Kind::None
        ? std::vector<swiper_draw::VisibleItem> {}
        : swiper_draw::visible_items(config.count, config.circular, position,
            track.start + overflow, track.extent, main + 2 * overflow);
    for (const swiper_draw::VisibleItem& item : items) {
        // The configured count and the number of child nodes are separate values, so an index past
        // the children is skipped.
        if (item.index >= node.children.size()) continue;
        const components::RenderNode& child = node.children[item.index];
        const float offset = swiper_draw::item_offset(item, position, track.extent, edge);
        // Both the origin, for pixels, and m_shift, for the unshifted positions of nested
        // elements, must move by the same offset. Without the reset after painting, offsets would
        // add up from item to item.
        const auto outer = m_shift;
        float ox = box.x, oy = box.y;
        if (vertical) {
            m_shift.second += offset;
            oy += offset;
        } else {
            m_shift.first += offset;
            ox += offset;
        }
        // A false result means nothing was drawn on the canvas, so the live branches can paint the
        // item from scratch.
        if (backdrop
            && draw_swiper_slide_cached(canvas, tree, child,
                swiper_draw::slide_identity(key, item.index), ox, oy, *backdrop, inherited,
                interaction, scroll_y, viewport)) {
            // Painted from its raster.
        } else if (inherited) {
            draw_child_with_interaction(
                canvas, tree, child, *inherited, interaction, ox, oy, scroll_y, viewport);
        } else {
            draw_with_interaction(canvas, tree, child, interaction, ox, oy, scroll_y, viewport);
        }
        m_shift = outer;
    }
    canvas.restore();
    // Drawn after the restore, so the indicators lie over the items and outside the swiper's clip.
    sw::SwiperComponent::draw_indicators(node, canvas, state.current, sw::swiper_pages(config),
        box.x, box.y, box.w, box.h, scale, position);
    // By now m_shift holds just the outer shift again, so the swiper's own bindings are not moved
    // by its items' offsets.
    if (!node.events.empty() && !node.style.visibility_hidden)
        push_event_bindings(
            node, hit, { hit.x - m_shift.first / s, hit.y - m_shift.second / s }, interaction);
}

// Collects the visible items with their effects first and paints them second, because the stacking
// order can differ from the slot order.
void WxmlPainter::draw_swiper_effect(Canvas& canvas, const layout::LayoutTree& tree,
    const components::RenderNode& node, components::swiper::effects::Kind effect,
    const components::swiper::SwiperConfig& config, float position, float extent, float edge,
    const Box& box, std::optional<Color> inherited, InteractionManager* interaction, float scroll_y,
    float viewport)
{
    namespace fx = components::swiper::effects;
    struct Item {
        std::uint64_t index = 0;
        std::int64_t slot = 0;
        fx::Fx f;
    };
    std::vector<Item> painted;
    for (const auto& [index, slot] : fx::items(config.count, config.circular, position)) {
        if (index >= node.children.size()) continue;
        // The signed distance from the current position in items: slot 3 at position 2.5 gives
        // 0.5. Items for which the effect returns nothing are not painted.
        const float p = static_cast<float>(static_cast<double>(slot) - position);
        if (auto f = fx::fx(effect, config.vertical, p, extent))
            painted.push_back({ index, slot, *f });
    }
    // Lower stacking orders first, so the current item ends on top.
    std::stable_sort(painted.begin(), painted.end(),
        [](const Item& a, const Item& b) { return a.f.order < b.f.order; });
    for (const Item& item : painted) {
        const float offset
            = swiper_draw::item_offset({ item.index, item.slot }, position, extent, edge);
        // The item paints through a copy carrying the effect as its transform (unless it has
        // one of its own) and the effect's opacity on top of its own.
        components::RenderNode copy = node.children[item.index];
        if (!copy.style.transform) copy.style.transform = item.f.transform();
        // Opacities multiply: an item at 0.8 under an effect of 0.5 paints at 0.4. Changing the
        // copy leaves the node's own style intact, so this does not build up over frames.
        copy.style.opacity *= item.f.opacity;
        const auto outer = m_shift;
        float ox = box.x, oy = box.y;
        (config.vertical ? m_shift.second : m_shift.first) += offset;
        (config.vertical ? oy : ox) += offset;
        if (inherited)
            draw_child_with_interaction(
                canvas, tree, copy, *inherited, interaction, ox, oy, scroll_y, viewport);
        else
            draw_with_interaction(canvas, tree, copy, interaction, ox, oy, scroll_y, viewport);
        m_shift = outer;
    }
}

// Returns true once the slide is on the canvas and its interactions are registered. Every false
// return comes before the canvas is touched and asks the caller to paint live.
bool WxmlPainter::draw_swiper_slide_cached(Canvas& canvas, const layout::LayoutTree& tree,
    const components::RenderNode& slide, std::uint64_t identity, float origin_x, float origin_y,
    std::uint32_t backdrop, std::optional<Color> inherited, InteractionManager* interaction,
    float scroll_y, float viewport)
{
    namespace ss = swiper_slides;
    if (!fixed_layer::resolves(tree, slide)) return false;
    if (!scroll_tiles::static_node(slide)) return false;
    for (const components::RenderNode& c : slide.children)
        if (scroll_tiles::subtree_shows_animated_image(c)) return false;
    const layout::Layout& l = tree.layout(slide.layout);
    const float lw = l.size.width, lh = l.size.height;
    // Written as a negated range so that NaN sizes fail too.
    if (!(lw >= 1 && lw <= ss::kMaxSide && lh >= 1 && lh <= ss::kMaxSide)) return false;
    if (!(viewport > 0)) return false;
    const float scale = m_renderer.scale();
    const float left = origin_x + l.location.x, top = origin_y + l.location.y;
    if (!std::isfinite(left) || !std::isfinite(top)) return false;
    const float band_top = scroll_y * scale;
    // The whole slide has to lie within the viewport widened by 400 px. With scroll_y 100, scale 2
    // and viewport 800, the band starts at 200, so top must be at least -200 and the bottom at
    // most 1400.
    if (!(top >= band_top - 400 && top + lh <= band_top + viewport + 400)) return false;

    // A slide off the pixel grid shares its edge pixels with its neighbour, which a copy of
    // its raster would overwrite: it is painted live.
    const float fx = left - std::floor(left), fy = top - std::floor(top);
    if (fx != 0 || fy != 0) return false;
    const Color colour = inherited.value_or(kDefaultTextColor);
    SlideKey key;
    key.node = identity;
    // The 4 extra pixels are the 2 px margin on both sides. Widths of 300.2 and 300.7 both give
    // 305, which is why the exact size bits are also mixed into the signature.
    key.width = saturate_ceil<std::uint32_t>(lw + fx) + 4;
    key.height = saturate_ceil<std::uint32_t>(lh + fy) + 4;
    key.fraction_x = fx;
    key.fraction_y = fy;
    key.backdrop = backdrop;
    // The slide itself is hashed too: its own class or style changes what it paints.
    key.signature = scroll_tiles::subtree_sig(tree, std::span(&slide, 1), colour)
        ^ ((std::uint64_t(std::bit_cast<std::uint32_t>(lw)) << 32)
            | std::bit_cast<std::uint32_t>(lh));

    SlideCache& cache = m_renderer.offscreen().slide_cache;
    // A match may be an entry without a raster. It records that this slide cannot be cached, which
    // saves rendering it offscreen again on each frame.
    const ss::Entry* entry = cache.hit(key.node, key);
    if (entry) {
        ss::count_hit();
    } else {
        std::uint32_t w = key.width, h = key.height;
        // Widened to 64 bits before multiplying so the product cannot wrap. An oversized buffer
        // gives up rows first, and columns only when a single row is already too long.
        if (std::uint64_t(w) * h > Canvas::kMaxPixels) {
            if (w > Canvas::kMaxPixels) {
                w = std::uint32_t(Canvas::kMaxPixels);
                h = 1;
            } else {
                h = std::uint32_t(Canvas::kMaxPixels / w);
            }
        }
        auto made = Canvas::create(w, h);
        // Nothing is stored on failure, so the next paint tries again.
        if (!made) return false;
        Canvas buffer = made.release_value();
        // Starting from the backdrop makes translucent and antialiased pixels blend as they would
        // on the page, so the result can later be copied without blending.
        buffer.clear(backdrop);
        const float s = std::max(scale, 0.001f);
        const float page_left = std::floor(left), page_top = std::floor(top);
        // The paint bound, hit offset and tile flag are swapped for the offscreen paint and must
        // all be restored before painting goes on.
        const auto was_bound = std::exchange(m_paint_bound, std::nullopt);
        const auto was_offset = hit_offset();
        // Maps buffer pixels back to page positions. With left 600 and scale 2 the offset grows by
        // 299, so buffer column 2, the slide's edge, gives 1 + 299 = 300 logical px.
        set_hit_offset(
            was_offset.first + (page_left - 2) / s, was_offset.second + (page_top - 2) / s);
        Registrations& reg = m_renderer.paint_state().reg;
        // Bindings added by the offscreen paint are cut off again by these counts, because the
        // registration at the end runs for fresh and cached slides alike and would double them.
        const size_t bindings = reg.event_bindings.size();
        const size_t pickers = reg.picker_bindings.size();
        const bool was_tile = std::exchange(m_painting_tile, true);
        {
            InteractionManager scratch;
            // Puts the slide's box at 2, 2 in the buffer: with origin_x 590 and a layout x of 10,
            // page_left is 600, bx is -8 and the slide starts at 2.
            const float bx = origin_x - page_left + 2, by = origin_y - page_top + 2;
            if (inherited)
                draw_child_with_interaction(
                    buffer, tree, slide, *inherited, &scratch, bx, by, 0, float(h));
            else
                draw_with_interaction(buffer, tree, slide, &scratch, bx, by, 0, float(h));
        }
        m_painting_tile = was_tile;
        if (reg.event_bindings.size() > bindings) reg.event_bindings.resize(bindings);
        if (reg.picker_bindings.size() > pickers) reg.picker_bindings.resize(pickers);
        set_hit_offset(was_offset.first, was_offset.second);
        m_paint_bound = was_bound;
        ss::count_render();

        // A slide that paints into its margin (a shadow, an overflow) is painted live.
        bool inside = w > 4 && h > 4;
        for (std::uint32_t y = 0; y < h && inside; ++y) {
            const std::uint32_t* row = buffer.row(y);
            if (y < 2 || y + 2 >= h) {
                inside = std::all_of(row, row + w, [&](std::uint32_t p) { return p == backdrop; });
            } else {
                inside = row[0] == backdrop && row[1] == backdrop && row[w - 2] == backdrop
                    && row[w - 1] == backdrop;
            }
        }
        std::optional<Canvas> raster;
        if (inside) {
            // Drops the margin: a buffer 154 rows high yields 150, and row 0 of the raster comes
            // from row 2 of the buffer.
            auto inner = Canvas::create(w - 4, h - 4);
            if (inner) {
                raster = inner.release_value();
                for (std::uint32_t y = 0; y + 4 < h; ++y)
                    std::copy_n(buffer.row(y + 2) + 2, w - 4, raster->row(y));
            }
        }
        // Stored even without a raster, so the refusal is remembered until the key changes or the
        // entry is evicted.
        entry = &cache.put(key.node, key, std::move(raster));
    }
    if (!entry->raster) return false;
    const Canvas& raster = *entry->raster;
    // Both coordinates are whole here, so the floor only converts the type.
    canvas.copy_opaque_pixels(saturate_floor<std::int32_t>(left), saturate_floor<std::int32_t>(top),
        raster.pixels(), raster.width());
    // Copying pixels registers nothing, so the slide's bindings are added here for its current
    // place, with the band in logical pixels.
    interactive::RegisterContext ctx = register_context(tree, interaction, viewport);
    const float s = std::max(scale, 0.001f);
    interactive::register_child_interactions(
        ctx, slide, { origin_x, origin_y }, interactive::Band { scroll_y, viewport / s }, m_shift);
    return true;
}

} // namespace zrv::wxml_renderer

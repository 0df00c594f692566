/*
 * Paints pages in two ways: a one-off render that builds and lays out a tree of its own, and a
 * live route that repaints the cached layout for a scroll position. The live route moves the
 * layout out of m_cached_layout, lends it to the pass and puts it back, so the member is empty
 * while painting. Per-frame state in m_paint is reset before drawing starts. page_pass then
 * handles the underlay, the in-flow roots and the page stickies, in that order, and finally brings
 * the watched regions and animated image marks up to date.
 */
#include "engine/base/fnv1a.h"
#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/parser/template/template_engine.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/paint/fixed_layer.h"
#include "engine/renderer/wxml_renderer/paint/underlay_layer.h"
#include "engine/renderer/wxml_renderer/relayout/tree_walks.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace zrv::wxml_renderer {

namespace {

// Keeps the entries of the fixed layer, which survive page-only repaints.
void keep_fixed_layer(std::vector<Registration>& list)
{
    std::erase_if(list, [](const Registration& r) { return !r.fixed_layer; });
}

// Whether some sticky header belongs to the page itself rather than to a scroll-view.
bool page_has_stickies(std::span<const RenderNode> roots)
{
    bool found = false;
    struct Frame {
        std::span<const RenderNode> list;
        size_t next;
    };
    // An explicit stack keeps deep pages off the call stack. `top` must not be used after
    // push_back, which may move the frames; `node` stays valid because it points into the render
    // tree.
    std::vector<Frame> stack { { roots, 0 } };
    while (!stack.empty() && !found) {
        Frame& top = stack.back();
        if (top.next == top.list.size()) {
            stack.pop_back();
            continue;
        }
        const RenderNode& node = top.list[top.next++];
        // The sticky test comes first, so a scroll-view that is itself sticky counts for the page,
        // while stickies inside a scroll-view do not.
        if (node.style.sticky)
            found = true;
        else if (node.tag != "scroll-view" && !node.children.empty())
            stack.push_back({ node.children, 0 });
    }
    return found;
}

} // namespace

// Hashes the pixels of a half-open rectangle, clamped to the canvas. Signatures are comparable
// only for the same rectangle, since the row numbers are mixed in. A rectangle with no rows gives
// the plain starting value.
std::uint64_t pixel_signature(const Canvas& canvas, std::int32_t left, std::int32_t top,
    std::int32_t right, std::int32_t bottom)
{
    // Capping at INT32_MAX keeps the signed size non-negative, which std::clamp needs for its
    // upper bound.
    const auto width
        = static_cast<std::int32_t>(std::min<std::uint32_t>(canvas.width(), INT32_MAX));
    const auto height
        = static_cast<std::int32_t>(std::min<std::uint32_t>(canvas.height(), INT32_MAX));
    left = std::clamp(left, 0, width);
    top = std::clamp(top, 0, height);
    right = std::clamp(right, 0, width);
    bottom = std::clamp(bottom, 0, height);
    std::uint64_t h = kFnv1aOffset;
    for (std::int32_t y = top; y < bottom; ++y) {
        if (right > left) {
            const std::uint32_t* row = canvas.row(static_cast<std::uint32_t>(y)) + left;
            const size_t pixels = static_cast<size_t>(right - left);
            // Two 32-bit pixels are folded per step, and memcpy avoids an unaligned or aliased
            // 64-bit read. A row of 5 pixels gives two words here and leaves the last pixel to the
            // byte loop below.
            for (size_t i = 0; i + 1 < pixels; i += 2) {
                std::uint64_t word;
                std::memcpy(&word, row + i, sizeof word);
                h = (h ^ word) * kFnv1aPrime;
            }
            if (pixels % 2) {
                unsigned char bytes[4];
                std::memcpy(bytes, row + pixels - 1, 4);
                for (unsigned char b : bytes)
                    h = (h ^ b) * kFnv1aPrime;
            }
        }
        // The rotation brings high bits down to where the next multiplications can spread them,
        // and the row number makes the position of a row count. This also runs for rows of zero
        // width.
        h = static_cast<std::uint64_t>(y) ^ std::rotr(h, 47);
    }
    return h;
}

// Works on a local tree and local roots, so the cached layout of the live page is neither used nor
// replaced. The event bindings and occluders of the previous paint are dropped.
void WxmlRenderer::render(Canvas& canvas, const wxml::NodeVec& templ, const JsonValue& data)
{
    m_paint.wants_frame = false;
    m_paint.reg.event_bindings.clear();
    m_paint.reg.occluders.clear();
    const tmpl::NodeVec nodes
        = tmpl::TemplateEngine::render_root(templ, data, m_component_templates);

    layout::LayoutTree tree;
    const PageStyle page = page_style();
    std::vector<RenderNode> roots;
    Ancestors chain;
    // A template node may yield no render node; the index and count passed on are still those of
    // the template list, not of `roots`.
    for (size_t i = 0; i < nodes.size(); ++i)
        if (auto built = build_tree(tree, nodes[i], chain, page.text, i, nodes.size(), false))
            roots.push_back(std::move(*built));
    std::vector<layout::NodeId> ids;
    for (const RenderNode& r : roots)
        ids.push_back(r.layout);
    const layout::NodeId root = tree.new_with_children(page_root_style(), ids);
    // The same pass as the live page, corrections included, so a one-off render shows what
    // the page shows.
    const float canvas_height = static_cast<float>(canvas.height());
    layout_pass(tree, root, roots, false, canvas_height);

    // Paint order gives the layering: fixed nodes below the flow, then the in-flow roots, then the
    // fixed layer on top. Fixed roots are skipped in the middle step because the other two deal
    // with them.
    m_painter->draw_underlay(canvas, tree, roots, 0, canvas_height, nullptr);
    for (const RenderNode& r : roots)
        if (!r.style.fixed) m_painter->draw_plain(canvas, tree, r);
    const bool was_fixed = std::exchange(m_paint.painting_fixed_layer, true);
    m_painter->draw_fixed_layer(canvas, tree, roots, canvas_height);
    m_paint.painting_fixed_layer = was_fixed;
}

float WxmlRenderer::render_with_scroll(Canvas& canvas, const wxml::NodeVec& templ,
    const JsonValue& data, InteractionManager* interaction, float scroll)
{
    return render_with_scroll_and_viewport(
        canvas, templ, data, interaction, scroll, m_viewport_height);
}

float WxmlRenderer::render_with_interaction(Canvas& canvas, const wxml::NodeVec& templ,
    const JsonValue& data, InteractionManager* interaction)
{
    return render_with_scroll_and_viewport(canvas, templ, data, interaction, 0, m_viewport_height);
}

// Returns the content height in logical units, or 0 when there is no layout to paint. A zero or
// negative viewport height turns culling off.
float WxmlRenderer::render_with_scroll_and_viewport(Canvas& canvas, const wxml::NodeVec& templ,
    const JsonValue& data, InteractionManager* interaction, float scroll, float viewport_height,
    relayout::DataSerial serial)
{
    // The layout is brought up to date; the damage answer is the frame pipeline's business.
    (void)update_layout_if_needed(templ, data, Viewport { scroll, viewport_height }, serial);

    m_paint.wants_frame = false;
    m_paint.animating_count = 0;
    m_paint.page_animated_bounds.clear();
    m_paint.frame_animated_images.clear();

    // Logical units become device px here. With scroll 100, viewport 600 and scale 2, the cull
    // band runs from 200 - kCullMargin to 1400 + kCullMargin.
    const float s = scroll * m_scale;
    const float v = viewport_height * m_scale;
    if (v > 0)
        m_paint.cull_band = { s - kCullMargin, s + v + kCullMargin };
    else
        m_paint.cull_band
            = { -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity() };

    // Page registrations are made anew by this paint, while those of the fixed layer stay, because
    // this function does not repaint that layer.
    m_paint.reg.keep_fixed_only();
    keep_fixed_layer(m_paint.swiper_regions);
    m_painter->keep_fixed_interactive_elements(interaction);

    std::optional<CachedLayout> layout = std::exchange(m_cached_layout, std::nullopt);
    // The clip belongs to one frame, so it is dropped on this early exit too; otherwise it would
    // cut the next frame.
    if (!layout) {
        m_paint_clip.reset();
        return 0;
    }

    const bool underlay = underlay_layer::layering_enabled() && m_painter->has_underlay_layers()
        && page_has_underlay(*layout);
    m_paint.underlay_used = underlay;
    if (underlay) {
        render_with_underlay(canvas, *layout, interaction, scroll, viewport_height);
    } else {
        // Without layering, any underlay kept from earlier frames is released, and page_pass
        // paints the nodes below the flow straight onto this canvas.
        m_underlay.reset();
        m_painter->drop_underlay();
        page_pass(canvas, *layout, interaction, true, scroll, viewport_height);
    }
    m_paint_clip.reset();

    const float content_height = layout->content_height;
    // A layout made meanwhile (nothing here makes one) would be dropped for this one.
    m_cached_layout = std::move(layout);
    return content_height;
}

// Hands the bounds over and leaves the list empty, so a second call in the same frame does not get
// them again. A pending hold asks for another frame and counts as one more animation.
std::vector<PaintRect> WxmlRenderer::take_page_animated_bounds()
{
    if (m_painter->anim_hold_end_of_frame(m_paint.page_animated_bounds)) {
        m_paint.wants_frame = true;
        ++m_paint.animating_count;
    }
    return std::exchange(m_paint.page_animated_bounds, {});
}

// Paints just the fixed layer, with the canvas height as its viewport. The layout is lent out as
// in the page paint, and both flags go back to their former values afterwards.
void WxmlRenderer::render_fixed_elements(Canvas& canvas, const wxml::NodeVec& templ,
    const JsonValue& data, InteractionManager* interaction)
{
    (void)update_layout_if_needed(templ, data, m_layout_viewport);
    std::optional<CachedLayout> layout = std::exchange(m_cached_layout, std::nullopt);
    if (!layout) return;
    const bool was_tracking = std::exchange(m_track_styles, true);
    const bool was_page = std::exchange(m_paint.page_layout, true);
    m_painter->render_fixed_layer(
        canvas, *layout->tree, layout->roots, interaction, static_cast<float>(canvas.height()));
    m_paint.page_layout = was_page;
    m_track_styles = was_tracking;
    m_cached_layout = std::move(layout);
}

// With `direct` set, the nodes below the flow are painted onto this canvas. Otherwise they are
// only placed, and their interactions registered, before the page itself is drawn.
void WxmlRenderer::page_pass(Canvas& canvas, const CachedLayout& layout,
    InteractionManager* interaction, bool direct, float scroll, float viewport_height)
{
    const float s = scroll * m_scale;
    const float v = viewport_height * m_scale;
    const layout::LayoutTree& tree = *layout.tree;

    // Clip to the damage rect; an empty intersection leaves an empty clip.
    const bool clipped = m_paint_clip.has_value();
    if (clipped) {
        canvas.save();
        canvas.clip_rect(Rect { m_paint_clip->x, m_paint_clip->y,
            std::max(m_paint_clip->width, 0.0f), std::max(m_paint_clip->height, 0.0f) });
    }

    // ensure must come before resolve: it rebuilds the entry paths for this generation, and
    // resolve follows those paths to nodes of the current roots.
    m_sticky.ensure(tree, layout.roots, m_layout_generation);
    m_sticky.resolve(layout.roots);
    // Start times of animations that left the page with the last rebuild are forgotten; the
    // laid-out tree is lent to this pass, so the painter cannot find it on its own.
    if (auto* painter = dynamic_cast<WxmlPainter*>(m_painter.get()))
        painter->animation().after_layout(m_layout_generation, layout.roots);
    m_painter->begin_page_pass(canvas, m_paint_clip);
    m_paint.holding = m_paint.anim_hold_on;
    const bool was_page = std::exchange(m_paint.page_layout, true);

    if (direct) {
        // Placement replaces the roots' layout styles; the next layout restores them.
        const bool was_tracking = std::exchange(m_track_styles, true);
        m_painter->draw_underlay(canvas, tree, layout.roots, s, v, interaction);
        m_track_styles = was_tracking;
    } else {
        const bool was_tracking = std::exchange(m_track_styles, true);
        // Recorded positions are keyed by layout node, so they are cleared once when the
        // generation changes, before new ones go in.
        if (m_paint.fixed_positions_generation != m_layout_generation) {
            m_paint.fixed_root_positions.clear();
            m_paint.fixed_positions_generation = m_layout_generation;
        }
        // The fixed roots under the page are painted with the underlay; their interactive
        // parts register where they land.
        layout::LayoutTree& placing = *layout.tree;
        for (const fixed_layer::FixedRoot& entry :
            page_fixed_roots(tree, layout.roots, fixed_layer::Layer::Below)) {
            const auto placed = place_fixed_root(placing, entry.layout, entry.style, v);
            if (!placed) continue;
            const float dx = placed->dx;
            const float dy = placed->dy;
            m_paint.fixed_root_positions[node_key(entry.layout)] = { dx, dy };
            // The flag is cleared on a copy, so the node in the cached layout stays fixed. The
            // scroll is added because page coordinates move with the scroll: a root landing at dy
            // 20 with s 300 registers at 320.
            RenderNode copy = *entry.node;
            copy.style.fixed = false;
            m_painter->register_child_interactions(tree, copy, dx, dy + s, interaction, m_paint);
        }
        m_track_styles = was_tracking;
    }

    for (const RenderNode& root : layout.roots)
        m_painter->draw_with_interaction(canvas, tree, root, s, v, interaction, m_paint);

    const PageStickies* stickies = m_page_stickies ? &*m_page_stickies : nullptr;
    // Whether the page has stickies is found by a walk over the nodes, so the answer is kept until
    // the list address, its length or the layout generation changes.
    if (!stickies || stickies->generation != m_layout_generation
        || stickies->roots != layout.roots.data() || stickies->count != layout.roots.size()) {
        m_page_stickies = PageStickies { layout.roots.data(), layout.roots.size(),
            m_layout_generation, page_has_stickies(layout.roots) };
        stickies = &*m_page_stickies;
    }
    // Page stickies are drawn after the in-flow roots and so cover them. The scroll is cut to a
    // whole device pixel for their band: 200.7 becomes 200.
    if (stickies->any)
        m_painter->draw_page_stickies(canvas, tree, layout.roots, m_sticky, std::trunc(s), v,
            layout.content_height * m_scale);
    m_paint.holding = false;
    m_paint.page_layout = was_page;
    m_painter->end_page_pass();

    // The signatures are taken once the page is fully drawn, so a difference means that this pass
    // altered pixels of the region.
    for (const PagePainter::WatchedRegion& region : m_painter->watched_regions())
        if (pixel_signature(canvas, region.left, region.top, region.right, region.bottom)
            != region.signature)
            m_painter->region_changed(region);

    if (clipped) canvas.restore();

    // Older marks that the painter wants to keep for this cull band come first, then the marks
    // made in this frame. The frame list is cleared because its elements have been moved from.
    std::vector<AnimatedImageMark> kept;
    for (const AnimatedImageMark& mark : m_paint.animated_images)
        if (m_painter->keep_animated_image(mark, m_paint.cull_band)) kept.push_back(mark);
    for (AnimatedImageMark& mark : m_paint.frame_animated_images)
        kept.push_back(std::move(mark));
    m_paint.frame_animated_images.clear();
    m_paint.animated_images = std::move(kept);
}

} // namespace zrv::wxml_renderer

#pragma once

#include "engine/compositor/frame/frame_layers.h"
#include "engine/layout/tree/layout_types.h"
#include "engine/renderer/components/image/image_phase.h"
#include "engine/renderer/components/types.h"
#include "engine/renderer/wxml_renderer/interactions.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zrv {
class Canvas;
}
namespace zrv::layout {
class LayoutTree;
}
namespace zrv::interaction {
class InteractionManager;
}

namespace zrv::wxml_renderer {

using interaction::InteractionManager;
class StickyIndex;
class AnimHold;

// A rectangle in device px.
struct PaintRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PaintRect&) const = default;
};

// One entry of a registration list: a region of the last painted frame, and whether it
// belongs to the fixed layer (painted separately, so it survives page-only repaints).
struct Registration {
    PaintRect rect;
    std::string id;
    bool fixed_layer = false;
    bool vertical = false; // a swiper that moves along y
    bool overflows = false; // a swiper that does not clip: its items paint past the rect
    bool operator==(const Registration&) const = default;
};

// A painted image whose picture changes by itself (an animation or a fade-in): its box in
// page pixels and what the paint showed. Its next frame is due once the picture shows
// something else; it is current while the picture still changes.
struct AnimatedImageMark {
    PaintRect rect;
    components::ImagePhase phase;
    bool operator==(const AnimatedImageMark&) const = default;
    [[nodiscard]] bool due() const { return components::image_phase::changed(phase); }
    [[nodiscard]] bool current() const { return components::image_phase::running(phase); }
};

// The content extent of each scroll-view of the laid-out page (device px, keyed by the
// packed layout node), for the tree and layout generation they were measured in: every
// frame registers each painted view, and the extent walks the whole of its content.
struct ScrollExtents {
    const layout::LayoutTree* tree = nullptr;
    std::uint64_t generation = 0;
    std::unordered_map<std::uint64_t, std::pair<float, float>> by_node;
    // The lowest bottom edge of each tiled view's children (device px), for its tiles.
    std::unordered_map<std::uint64_t, float> tile_bottoms;
    // Each child of a tiled view in order, for its registration: where its box lies in the
    // view's content (device px), or that it must always be asked (not laid out, sticky).
    struct ChildSpan {
        float top = 0;
        float height = 0;
        bool always = false;
    };
    struct ChildSpans {
        std::vector<ChildSpan> spans;
        // The children laid out, when their tops and bottoms both never go back up (a list):
        // a band then meets a run of them found by halving. Empty otherwise.
        std::vector<std::uint32_t> in_order;
        // The children asked whatever the band, in order.
        std::vector<std::uint32_t> always;
        // The largest magnitude of any top or bottom, for the margin of the search.
        float reach = 0;
    };
    std::unordered_map<std::uint64_t, ChildSpans> child_spans;

    // Starts over when the page was laid out again since.
    void keep_for(const layout::LayoutTree* of, std::uint64_t layout_generation)
    {
        if (tree == of && generation == layout_generation) return;
        by_node.clear();
        tile_bottoms.clear();
        child_spans.clear();
        tree = of;
        generation = layout_generation;
    }
};

// What painting and interaction leave on the renderer for the last frame.
struct PaintState {
    bool wants_frame = false;
    std::uint64_t animating_count = 0;
    std::vector<PaintRect> page_animated_bounds;
    std::vector<AnimatedImageMark> animated_images;
    std::vector<AnimatedImageMark> frame_animated_images;
    // The same for the fixed layer (viewport pixels), made anew by each paint of the layer
    // while `marking_fixed` is set.
    std::vector<AnimatedImageMark> fixed_animated_images;
    bool marking_fixed = false;
    std::pair<float, float> cull_band { -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::infinity() };
    // The colour the page is composited over when underlay layers are in use.
    Color page_background = Color::rgba(245, 245, 245, 255);
    // Tags the host draws natively; their placeholders are not painted.
    std::vector<std::string> host_native_tags;
    bool painting_fixed_layer = false;
    bool holding = false;
    bool anim_hold_on = false;
    // Replaces the animation clock for this page's animations (seconds since they started)
    // when set: frames at fixed animation times.
    std::optional<double> pinned_anim_time;

    // Bindings, pickers, host regions and scroll-view records of the last paint.
    Registrations reg;
    std::vector<Registration> swiper_regions;

    // Placement offset of each fixed root in this frame (placed position minus layout
    // location), keyed by the packed layout node, and the layout generation it is for.
    std::map<std::uint64_t, std::pair<float, float>> fixed_root_positions;
    std::uint64_t fixed_positions_generation = 0;
    bool underlay_used = false;
    // Set while a pass paints the renderer's laid-out page (not a one-off tree): its fixed
    // roots come from the renderer's per-layout classification.
    bool page_layout = false;
    // Kept across frames while `page_layout` passes paint the same layout.
    ScrollExtents scroll_extents;
};

// Everything page painting and interaction registration do for the page renderer's
// drivers: the drivers decide what to paint and in which order (with the renderer's own
// classification and placement of fixed roots); a painter paints it.
// The engine gives each page's renderer the page painter; `NullPainter` paints nothing and
// tests use a recording fake. Engine thread.
class PagePainter {
public:
    virtual ~PagePainter() = default;

    // The position:fixed subtrees under the in-flow content.
    virtual void draw_underlay(Canvas& canvas, const layout::LayoutTree& tree,
        std::span<const components::RenderNode> roots, float scroll, float viewport,
        InteractionManager* interaction)
        = 0;
    // Registers the interactive elements and bindings of a subtree moved by an offset.
    virtual void register_child_interactions(const layout::LayoutTree& tree,
        const components::RenderNode& node, float dx, float dy, InteractionManager* interaction,
        PaintState& state)
        = 0;
    // Paints one root with registration; `draw_plain` without.
    virtual void draw_with_interaction(Canvas& canvas, const layout::LayoutTree& tree,
        const components::RenderNode& root, float scroll, float viewport,
        InteractionManager* interaction, PaintState& state)
        = 0;
    virtual void draw_plain(
        Canvas& canvas, const layout::LayoutTree& tree, const components::RenderNode& root)
        = 0;
    virtual void draw_fixed_layer(Canvas& canvas, const layout::LayoutTree& tree,
        std::span<const components::RenderNode> roots, float viewport)
        = 0;
    // The fixed layer repainted for the frame pipeline: its registrations are made anew.
    virtual void render_fixed_layer(Canvas& canvas, const layout::LayoutTree& tree,
        std::span<const components::RenderNode> roots, InteractionManager*, float viewport)
    {
        draw_fixed_layer(canvas, tree, roots, viewport);
    }
    // Stickies of the page itself, over the content.
    virtual void draw_page_stickies(Canvas& canvas, const layout::LayoutTree& tree,
        std::span<const components::RenderNode> roots, const StickyIndex& index, float band_top,
        float viewport, float content_height)
        = 0;
    // Interaction state kept across frames: only the fixed-layer elements stay.
    virtual void keep_fixed_interactive_elements(InteractionManager* interaction) = 0;
    // Whether an animated-image mark is still due within the band.
    [[nodiscard]] virtual bool keep_animated_image(
        const AnimatedImageMark& mark, std::pair<float, float> band)
        = 0;

    // Underlay layers: the position:fixed content stacked under the page, kept in a raster of
    // their own. `prepare` repaints it when its signature changed and clears the band of the
    // page raster about to be repainted; `composite` puts both into the canvas over the page
    // background.
    virtual void prepare_underlay(Canvas& canvas, const layout::LayoutTree& tree,
        std::span<const components::RenderNode> roots, float band_top, float band_bottom)
        = 0;
    virtual void composite_underlay(Canvas& canvas, float band_top, float band_bottom) = 0;
    virtual void drop_underlay() = 0;
    // Whether the painter keeps the roots under the flow in a raster of their own; without
    // one they are painted straight into the page.
    [[nodiscard]] virtual bool has_underlay_layers() const { return true; }

    // Around each page pass: the canvas it paints and the damaged rect it repaints, if any.
    virtual void begin_page_pass(Canvas&, std::optional<PaintRect>) { }
    virtual void end_page_pass() { }

    // Transform layers watched during a pass: regions with the pixel signature they had
    // when their layer was lifted. A changed region returns its layer to in-page painting.
    struct WatchedRegion {
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
        std::uint64_t signature = 0;
        std::uint64_t node = 0; // packed layout node
    };
    [[nodiscard]] virtual std::vector<WatchedRegion> watched_regions() = 0;
    virtual void region_changed(const WatchedRegion& region) = 0;
    // Transform layers: animated subtrees kept in their cached rasters and blitted by the
    // compositor. Switching drops every layer and forgets refusals; a tick advances them
    // without painting (true when a frame must be composed); dropped layers leave page damage.
    virtual void set_xform_layers(bool) { }
    [[nodiscard]] virtual bool xform_layers_on() const { return false; }
    virtual bool tick_xform_layers() { return false; }
    [[nodiscard]] virtual std::vector<compositor::XformLayer> xform_layers() const { return {}; }
    [[nodiscard]] virtual bool xform_animating() const { return false; }
    virtual void xform_drop_all() { }
    [[nodiscard]] virtual std::vector<PaintRect> take_xform_damage() { return {}; }

    // The animation hold: repaints of CSS-animated elements held back while they barely move
    // or were repainted too recently for their cost. The plan filters the frame's repaint
    // candidates; the cost of the repaint that followed is reported back; the end of a frame
    // puts the rectangles of held elements that were not painted back into the bounds (true
    // when it did: another frame must follow).
    virtual void set_anim_hold(bool) { }
    [[nodiscard]] virtual std::vector<PaintRect> anim_hold_plan(std::span<const PaintRect> rects)
    {
        return { rects.begin(), rects.end() };
    }
    virtual void anim_hold_cost(float) { }
    [[nodiscard]] virtual size_t anim_held_count() const { return 0; }
    virtual bool anim_hold_end_of_frame(std::vector<PaintRect>&) { return false; }
    // Exchanges the hold's entries with another table (the under layer keeps its own).
    virtual void swap_anim_hold(AnimHold&) { }
    // A manager about to go: whatever still points at it forgets it.
    virtual void forget_interaction(const InteractionManager*) { }
};

// Paints nothing and registers nothing: the painter of a renderer nobody gave one (layout and
// queries only).
class NullPainter final : public PagePainter {
public:
    void draw_underlay(Canvas&, const layout::LayoutTree&, std::span<const components::RenderNode>,
        float, float, InteractionManager*) override
    {
    }
    void register_child_interactions(const layout::LayoutTree&, const components::RenderNode&,
        float, float, InteractionManager*, PaintState&) override
    {
    }
    void draw_with_interaction(Canvas&, const layout::LayoutTree&, const components::RenderNode&,
        float, float, InteractionManager*, PaintState&) override
    {
    }
    void draw_plain(Canvas&, const layout::LayoutTree&, const components::RenderNode&) override { }
    void draw_fixed_layer(
        Canvas&, const layout::LayoutTree&, std::span<const components::RenderNode>, float) override
    {
    }
    void draw_page_stickies(Canvas&, const layout::LayoutTree&,
        std::span<const components::RenderNode>, const StickyIndex&, float, float, float) override
    {
    }
    void keep_fixed_interactive_elements(InteractionManager*) override { }
    bool keep_animated_image(const AnimatedImageMark&, std::pair<float, float>) override
    {
        return true;
    }
    void prepare_underlay(Canvas&, const layout::LayoutTree&,
        std::span<const components::RenderNode>, float, float) override
    {
    }
    void composite_underlay(Canvas&, float, float) override { }
    void drop_underlay() override { }
    std::vector<WatchedRegion> watched_regions() override { return {}; }
    void region_changed(const WatchedRegion&) override { }
};

// The FNV-1a signature of the canvas pixels inside a region (clamped to the canvas): rows
// top to bottom, whole 8-byte words, an odd last pixel byte by byte, each row folded with
// its index.
[[nodiscard]] std::uint64_t pixel_signature(const Canvas& canvas, std::int32_t left,
    std::int32_t top, std::int32_t right, std::int32_t bottom);

} // namespace zrv::wxml_renderer

#pragma once

#include "engine/base/result.h"
#include "engine/gfx/color.h"
#include "engine/gfx/geometry.h"
#include "engine/renderer/components/forward.h"
#include "engine/renderer/components/types.h"
#include "engine/renderer/wxml_renderer/anim_hold.h"
#include "engine/renderer/wxml_renderer/animation.h"
#include "engine/renderer/wxml_renderer/backdrop.h"
#include "engine/renderer/wxml_renderer/interactive.h"
#include "engine/renderer/wxml_renderer/map_callout.h"
#include "engine/renderer/wxml_renderer/page_painter.h"
#include "engine/renderer/wxml_renderer/paint/fixed_layer.h"
#include "engine/renderer/wxml_renderer/paint/sticky.h"
#include "engine/renderer/wxml_renderer/xform_layers.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zrv::interaction {
struct FocusedInput;
}
namespace zrv::components::swiper {
struct SwiperConfig;
namespace effects {
enum class Kind : std::uint8_t;
}
} // namespace zrv::components::swiper
namespace zrv {
class Canvas;
}
namespace zrv::layout {
class LayoutTree;
}

namespace zrv::wxml_renderer {

class WxmlRenderer;
// Opaque black: the colour text takes when no ancestor declares one.
inline constexpr Color kDefaultTextColor = Color::rgba(0, 0, 0, 255);

// A node's box on a canvas, device px.
struct Box {
    float x = 0, y = 0, w = 0, h = 0;
};

// The live state of one form control, as the user left it.
struct ComponentState {
    std::optional<std::string> text; // the edited text of an input or textarea
    std::optional<bool> target; // the value a switch's toggle runs towards
};

// Answers the painter needs from the page's interaction state: identities, scroll offsets,
// what the user did to form controls. Served by the page's interaction manager; without one
// (full renders, pictures of a page) the answers are those of the page data. Engine thread.
class InteractionLookup {
public:
    virtual ~InteractionLookup() = default;
    // The identity of a node whose unshifted logical page position is (x, y).
    [[nodiscard]] virtual std::string component_id(
        const components::RenderNode& node, float x, float y) const;
    // The scroll-view's current offset along its scroll axis, logical px; 0 without state.
    [[nodiscard]] virtual float scroll_offset(const std::string& id) const;
    // The horizontal offset of a scroll-view that scrolls on both axes, logical px; 0 for one
    // that scrolls on one.
    [[nodiscard]] virtual float scroll_x_offset(const std::string& id) const;
    [[nodiscard]] virtual std::optional<ComponentState> component_state(
        const std::string& id) const;
    // The user's toggle if any, else the attribute.
    [[nodiscard]] virtual bool effective_checked(const std::string& id, bool attribute) const;
    [[nodiscard]] virtual std::optional<float> slider_value(
        const std::string& id, double attribute) const;

    const InteractionManager* manager = nullptr;
};

// The page renderer's painter: the plain walk, the interactive pass with its opacity groups,
// the fixed layer, the page's sticky elements, snapshots and the backdrop watch. Owned by
// the page renderer it paints for (it keeps a reference back to it); engine thread.
class WxmlPainter final : public PagePainter {
public:
    explicit WxmlPainter(WxmlRenderer& renderer);

    // The page renderer's drivers.
    void draw_underlay(Canvas& canvas, const layout::LayoutTree& tree,
        std::span<const components::RenderNode> roots, float scroll, float viewport,
        InteractionManager* interaction) override;
    void register_child_interactions(const layout::LayoutTree& tree,
        const components::RenderNode& node, float dx, float dy, InteractionManager* interaction,
        PaintState& state) override;
    void draw_with_interaction(Canvas& canvas, const layout::LayoutTree& tree,
        const components::RenderNode& root, float scroll, float viewport,
        InteractionManager* interaction, PaintState& state) override;
    void draw_plain(Canvas& canvas, const layout::LayoutTree& tree,
        const components::RenderNode& root) override;
    void draw_fixed_layer(Canvas& canvas, const layout::LayoutTree& tree,
        std::span<const components::RenderNode> roots, float viewport) override;
    void render_fixed_layer(Canvas& canvas, const layout::LayoutTree& tree,
        std::span<const components::RenderNode> roots, InteractionManager* interaction,
        float viewport) override;
    void draw_page_stickies(Canvas& canvas, const layout::LayoutTree& tree,
        std::span<const components::RenderNode> roots, const StickyIndex& index, float band_top,
        float viewport, float content_height) override;
    void keep_fixed_interactive_elements(InteractionManager* interaction) override;
    bool keep_animated_image(const AnimatedImageMark& mark, std::pair<float, float> band) override;
    void prepare_underlay(Canvas& canvas, const layout::LayoutTree& tree,
        std::span<const components::RenderNode> roots, float band_top, float band_bottom) override;
    void composite_underlay(Canvas& canvas, float band_top, float band_bottom) override;
    void drop_underlay() override;
    void swap_anim_hold(AnimHold& other) override { std::swap(m_hold, other); }
    void forget_interaction(const InteractionManager* manager) override
    {
        if (m_plain_lookup.manager == manager) m_plain_lookup.manager = nullptr;
        if (m_interaction == manager) m_interaction = nullptr;
    }
    std::vector<WatchedRegion> watched_regions() override;
    void region_changed(const WatchedRegion& region) override;
    void set_xform_layers(bool on) override;
    [[nodiscard]] bool xform_layers_on() const override { return m_xform.active; }
    bool tick_xform_layers() override;
    [[nodiscard]] std::vector<compositor::XformLayer> xform_layers() const override;
    [[nodiscard]] bool xform_animating() const override;
    void xform_drop_all() override;
    [[nodiscard]] std::vector<PaintRect> take_xform_damage() override;
    [[nodiscard]] const XformLayerState& xform_state() const { return m_xform; }
    void set_anim_hold(bool on) override;
    [[nodiscard]] std::vector<PaintRect> anim_hold_plan(std::span<const PaintRect> rects) override;
    void anim_hold_cost(float ms) override { m_hold.record_cost(ms); }
    [[nodiscard]] size_t anim_held_count() const override { return m_hold.held_count(); }
    bool anim_hold_end_of_frame(std::vector<PaintRect>& bounds) override
    {
        return m_hold.end_of_frame(bounds);
    }
    [[nodiscard]] const AnimHold& anim_hold() const { return m_hold; }
    // The clock instant a held element paints at; none when it is not held.
    [[nodiscard]] std::optional<double> held_time(const components::RenderNode& node) const;
    // The hold entry of an animated element painted by the page pass: `bound` is what it
    // added to the animated bounds, `pivot` its transform origin and `ink` how far its
    // shadows reach past its box (canvas px).
    void record_hold(const Canvas& canvas, const components::RenderNode& node,
        const ResolvedNode& resolved, const Box& box, const PaintRect& bound, Point pivot,
        float ink);
    void drop_hold(std::uint64_t id) { m_hold.erase(id); }
    void begin_page_pass(Canvas& canvas, std::optional<PaintRect> bound) override;
    void end_page_pass() override;

    // The plain walk: a root without inherited colour, and a subtree below a parent.
    void draw(Canvas& canvas, const layout::LayoutTree& tree, const components::RenderNode& node,
        float origin_x, float origin_y);
    void draw_with_color(Canvas& canvas, const layout::LayoutTree& tree,
        const components::RenderNode& node, Color inherited, float origin_x, float origin_y);
    // One node without its children, through its tag's draw function.
    void draw_component(
        Canvas& canvas, const components::RenderNode& node, const Box& box, float scale) const;
    // The node without children and events: what a restyled paint copy starts from.
    [[nodiscard]] static components::RenderNode shallow_for_draw(
        const components::RenderNode& node);
    // Whether the node lies outside the painted band (scroll y logical px, viewport device px).
    [[nodiscard]] bool cull_outside_viewport(const components::RenderNode& node, const Box& box,
        float scroll_y, float viewport_height) const;
    // The same for what a transformed node pastes, given by its bounds in the node's space.
    [[nodiscard]] bool cull_painted_outside_viewport(
        const Box& painted, float scroll_y, float viewport_height) const;

    // The interactive pass: a root of a pass, and a node below one. Scroll y logical px,
    // viewport height device px.
    void draw_with_interaction(Canvas& canvas, const layout::LayoutTree& tree,
        const components::RenderNode& node, InteractionManager* interaction, float origin_x,
        float origin_y, float scroll_y, float viewport_height);
    void draw_child_with_interaction(Canvas& canvas, const layout::LayoutTree& tree,
        const components::RenderNode& node, Color inherited, InteractionManager* interaction,
        float origin_x, float origin_y, float scroll_y, float viewport_height);

    // The fixed layer's roots above the flow, placed; with an interaction manager through
    // the interactive pass, else the plain walk.
    void draw_fixed_layer_inner(Canvas& canvas, const layout::LayoutTree& tree,
        std::span<const components::RenderNode> roots, InteractionManager* interaction,
        float viewport_height);
    // Sticky elements of one container placed for a band and painted at their stuck place.
    void draw_stickies_in(Canvas& canvas, const layout::LayoutTree& tree,
        std::span<const components::RenderNode> nodes, std::optional<layout::NodeId> container,
        Color default_color, InteractionManager* interaction, const StickyIndex::Band& band,
        float scroll_y, float viewport_height);

    // Snapshots: one node painted alone into a raster of its size.
    struct Snapshot {
        std::uint32_t width = 0, height = 0;
        std::vector<std::uint8_t> pixels; // straight RGBA, rows top to bottom
    };
    [[nodiscard]] Result<Snapshot> draw_snapshot(
        const layout::LayoutTree& tree, const components::RenderNode& node);
    // The callout views of the map whose host key is `key`, each painted alone.
    [[nodiscard]] std::vector<map_callout::Picture> map_custom_callouts(
        std::string_view key, const map_callout::HostKeyFn& key_of = map_callout::host_key);
    // The element with that identity on the laid-out page, painted alone.
    [[nodiscard]] Result<Snapshot> snapshot_subtree(std::string_view id);
    // The first node of the subtree, in pre-order, whose identity is `id`; identities are
    // taken at each node's laid-out place, scroll offsets left out.
    [[nodiscard]] const components::RenderNode* find_snapshot(const components::RenderNode& node,
        const layout::LayoutTree& tree, std::string_view id, float origin_x, float origin_y) const;

    // Painting state. The hit offset (logical px added to registered rects) is the
    // registration lists' offset.
    void set_hit_offset(float x, float y);
    [[nodiscard]] std::pair<float, float> hit_offset() const;
    void set_no_cull(bool on) { m_no_cull = on; }
    [[nodiscard]] bool no_cull() const { return m_no_cull; }
    void set_paint_bound(std::optional<PaintRect> bound) { m_paint_bound = bound; }
    [[nodiscard]] const std::optional<PaintRect>& paint_bound() const { return m_paint_bound; }
    [[nodiscard]] bool registration_only() const { return m_registration_only; }
    void set_registration_only(bool on) { m_registration_only = on; }
    [[nodiscard]] std::uint32_t opacity_group_depth() const { return m_group_depth; }
    void set_lookup(const InteractionLookup* lookup) { m_lookup = lookup; }
    [[nodiscard]] const InteractionLookup& lookup() const;
    // Sets the page's interaction manager as the plain lookup's source.
    void use_interaction(InteractionManager* interaction) { m_plain_lookup.manager = interaction; }

    // The page's animations: timelines and start times, kept between frames.
    [[nodiscard]] AnimationState& animation() { return m_animation; }

    [[nodiscard]] BackdropState& backdrop() { return m_backdrop; }
    void set_backdrop_others(std::optional<std::vector<PaintRect>> others);
    // The transformed painter's step at an animated node: restores or captures the backdrop.
    void backdrop_at_animated_node(
        Canvas& canvas, layout::NodeId node, const PaintRect& region, bool overlap);
    // The walk's call at an animated node: its region joins the frame's animated regions.
    void note_animated_node(Canvas& canvas, const components::RenderNode& node, const Box& box);

    // Paints one node with its subtree through an offscreen raster blended at the opacity.
    // `repaint` re-enters the caller's entry point on a canvas at a new origin.
    void paint_opacity_group(Canvas& canvas, const std::optional<components::BoxShadow>& shadow,
        const Box& box, float opacity, const std::function<void(Canvas&, float, float)>& repaint,
        float origin_x, float origin_y);
    // The scroll-view's thumb while its content moves and for a moment after, fading out.
    void draw_scrollbar(
        Canvas& canvas, const std::string& key, const Box& box, InteractionManager* interaction);
    // The area a pull-to-refresh scroll-view uncovers above its content (gap device px).
    void draw_refresher_gap(Canvas& canvas, const components::RenderNode& node,
        const std::string& key, float x, float y, float w, float gap);
    // Whether a vertical scroll-view may be painted from tiles this frame.
    [[nodiscard]] bool tile_eligible(const components::RenderNode& node);
    // Paints a scroll-view's content from its tiles, painting missing ones, then its stickies
    // and its children's registrations; false (nothing painted) when it declines.
    bool draw_scroll_view_tiled(Canvas& canvas, const layout::LayoutTree& tree,
        const components::RenderNode& node, const Box& box, Color colour, const PaintRect& hit,
        std::pair<float, float> shift, InteractionManager* interaction, float scroll_y,
        float viewport);
    // Whether an element pressed now lies over the rectangle (logical page px): offscreen
    // rasters made now would keep its pressed look.
    [[nodiscard]] bool pressed_over(const PaintRect& hit) const;
    // Where a vertical scroll-view painted from an offscreen raster stands this frame: its
    // key, offset, box corner in canvas pixels and the bottom of its content (layout px).
    struct ScrollViewPlace {
        std::string key;
        float offset = 0;
        float x = 0, y = 0;
        float bottom = 0;
    };
    // None when such a view must paint in place: a refresher pulled, an empty or non-finite
    // box or offset, something pressed over it.
    [[nodiscard]] std::optional<ScrollViewPlace> scroll_view_place(const Canvas& canvas,
        const layout::LayoutTree& tree, const components::RenderNode& node, const Box& box,
        const PaintRect& hit, std::pair<float, float> shift);
    // Paints a page-level scroll-view from the raster of its whole content, painting the
    // raster when the content changed, then its stickies, bar and children's registrations;
    // false (nothing painted) when it declines.
    bool draw_scroll_view_cached(Canvas& canvas, const layout::LayoutTree& tree,
        const components::RenderNode& node, const Box& box, Color colour, const PaintRect& hit,
        std::pair<float, float> shift, InteractionManager* interaction, float scroll_y,
        float viewport);
    // Whether every child of a scroll-view paints the same on every frame (memoised for the
    // page data and layout now).
    [[nodiscard]] bool content_static(const components::RenderNode& scroll_view);
    // Set while the children of a nested scroll-view paint: views inside it are never tiled.
    [[nodiscard]] bool nested_scroll() const { return m_nested_scroll; }
    bool set_nested_scroll(bool on) { return std::exchange(m_nested_scroll, on); }
    // After a tiled paint: the recorded basis becomes this frame's candidate, its rectangle
    // watched for anything painted over it later in the frame (box x and width canvas px).
    void tile_watch_begin(const std::string& key, layout::NodeId node, float x, float w);
    // Every node the interactive pass reaches: one painted over a watched rectangle spoils
    // that candidate.
    void tile_watch(const Canvas& canvas, const layout::LayoutTree& tree,
        const components::RenderNode& node, const Box& box);
    // A swiper in the interactive pass: its state synced, the visible slides on the track
    // through the pass's entry (the child entry when `inherited` is given), its dots, its
    // region and bindings.
    void draw_swiper_container(Canvas& canvas, const layout::LayoutTree& tree,
        const components::RenderNode& node, InteractionManager* interaction,
        std::optional<Color> inherited, const Box& box, float scroll_y, float viewport);
    // A stacked or transformed swiper's items around the current position, each with its
    // effect, lowest stacking order first (inside the swiper's clip).
    void draw_swiper_effect(Canvas& canvas, const layout::LayoutTree& tree,
        const components::RenderNode& node, components::swiper::effects::Kind effect,
        const components::swiper::SwiperConfig& config, float position, float extent, float edge,
        const Box& box, std::optional<Color> inherited, InteractionManager* interaction,
        float scroll_y, float viewport);
    // One visible slide of a swiper standing on one opaque colour, from its cached raster
    // (painted over that colour once); false when it must be painted live.
    // `identity` names the slide across relayouts (`swiper_draw::slide_identity`): a relayout
    // builds new layout nodes, and what the slide paints is checked by its signature.
    bool draw_swiper_slide_cached(Canvas& canvas, const layout::LayoutTree& tree,
        const components::RenderNode& slide, std::uint64_t identity, float origin_x, float origin_y,
        std::uint32_t backdrop, std::optional<Color> inherited, InteractionManager* interaction,
        float scroll_y, float viewport);
    // The plain painting of a swiper where its state has it and of a picker-view's columns.
    void draw_swiper_plain(Canvas& canvas, const layout::LayoutTree& tree,
        const components::RenderNode& node, const Box& box, Color colour);
    void draw_picker_view_with(Canvas& canvas, const layout::LayoutTree& tree,
        const components::RenderNode& node, const Box& box, Color colour);
    // The band's background, the masks above and below it and the band's two lines, as the
    // picker-view's decoration has them.
    static void draw_picker_mask(Canvas& canvas, const Box& box,
        const components::PickerDecor& decor, float band_top, float indicator, float scale);
    // An input, textarea, button or progress with its editing and press state.
    void draw_interactive_component(Canvas& canvas, const components::RenderNode& node,
        const components::RenderNode& copy, std::string_view id, const Box& box, float scale,
        InteractionManager* interaction);
    // What an element animates by itself, without any CSS: the spoke of a loading button's
    // spinner. Reports the motion on the renderer.
    struct SelfAnim {
        std::optional<std::uint32_t> spinner_phase;
        std::optional<float> progress_percent; // an active progress bar's fill now
    };
    [[nodiscard]] SelfAnim self_anim(const Canvas& canvas, const components::RenderNode& node,
        std::string_view id, const Box& box);
    void note_self_anim(const Canvas& canvas, const Box& box);
    // A single-line input's value or placeholder, selection and caret, over its box.
    // The unmasked value a field shows, for its recorded layout.
    [[nodiscard]] std::string field_value(const components::RenderNode& node, std::string_view id,
        const interaction::FocusedInput* focused) const;
    // Its layout is recorded with the interaction manager for taps.
    void draw_input_line(Canvas& canvas, const components::RenderNode& node,
        const components::RenderNode& copy, std::string_view id, const Box& box, float scale,
        InteractionManager* interaction) const;
    // A textarea: its lines, the selection over them and the caret; records its layout and
    // reports its line count for auto-height and "linechange".
    void draw_textarea(Canvas& canvas, const components::RenderNode& node,
        const components::RenderNode& copy, std::string_view id, const Box& box, float scale,
        InteractionManager* interaction) const;
    // The sticky elements of one scroll-view over its content (content origin device px).
    void draw_scroll_stickies(Canvas& canvas, const layout::LayoutTree& tree,
        const components::RenderNode& node, const Box& box, float content_x, float content_y,
        InteractionManager* interaction, float scroll_y, float viewport_height);

    // For nodes whose descendants hang out below their box: the content bottom, device px
    // on the page. Rebuilt when the layout changes.
    [[nodiscard]] const std::unordered_map<std::uint64_t, float>& overflow_bottoms() const
    {
        return m_overflow_bottoms;
    }
    void update_overflow_bottoms(
        const layout::LayoutTree& tree, std::span<const components::RenderNode> roots);

private:
    struct Walk;
    friend struct Walk;

    // Places the fixed roots of one layer and paints them at their place, moved down by
    // `scroll` (device px) when painted into the page.
    void draw_fixed_roots(Canvas& canvas, const layout::LayoutTree& tree,
        std::span<const components::RenderNode> roots, fixed_layer::Layer layer,
        InteractionManager* interaction, float viewport_height, float scroll);
    [[nodiscard]] interactive::RegisterContext register_context(const layout::LayoutTree& tree,
        InteractionManager* interaction, float viewport_height) const;
    void push_event_bindings(const components::RenderNode& node, const PaintRect& hit,
        std::pair<float, float> identity_at, InteractionManager* interaction);
    void register_element(const layout::LayoutTree& tree, const components::RenderNode& node,
        const PaintRect& hit, std::pair<float, float> identity_at, InteractionManager* interaction,
        float viewport_height);
    [[nodiscard]] PaintRect hit_rect(const Box& box) const;
    [[nodiscard]] bool outside_paint_bound(const Box& box) const;
    // True when the canvas's clip leaves no pixel to paint and the node's own painting has
    // no effect beyond its pixels (no image marks, no host overlay).
    [[nodiscard]] bool paints_nothing(
        const Canvas& canvas, const components::RenderNode& node) const;

    WxmlRenderer& m_renderer;
    const InteractionLookup* m_lookup = nullptr;
    InteractionLookup m_plain_lookup;

    bool m_no_cull = false;
    bool m_painting_tile = false; // a scroll-view tile, not the page, is being painted
    bool m_nested_scroll = false;
    std::unordered_map<std::uint64_t, bool> m_static_views; // by packed layout node
    std::pair<std::uint64_t, std::uint64_t> m_static_generation { ~0ull, ~0ull };
    bool m_registration_only = false;
    bool m_opaque_once = false;
    bool m_group = false;
    std::uint32_t m_group_depth = 0;
    std::optional<PaintRect> m_paint_bound;
    std::vector<const components::RenderNode*> m_sticky_skip;
    const components::RenderNode* m_fixed_root = nullptr; // painted despite its fixed mark
    const components::RenderNode* m_sticky_root = nullptr; // painted at its stuck place
    // Device px of scroll, swiper and sticky offsets in the origin a walk starts from; left
    // out of identities so that they stay put while things scroll or stick.
    std::pair<float, float> m_shift { 0, 0 };
    InteractionManager* m_interaction = nullptr; // of the page pass under way

    std::unordered_map<std::uint64_t, float> m_overflow_bottoms;
    std::optional<std::uint64_t> m_bottoms_generation;
    std::unordered_set<std::uint64_t> m_bottoms_roots;

    // For an in-flow node of the page with many children, what lets the culled walk find the
    // children that meet the painted band without looking at the others: over the children
    // in order, the lowest bottom so far (relative to the children's origin, and on the page
    // from the overflow bottoms) and the highest top from each child on. Children that are
    // never culled count as reaching everywhere. Kept for one layout.
    struct ChildBand {
        size_t count = 0;
        std::vector<float> reach; // relative, prefix maximum
        std::vector<float> reach_page; // page px, prefix maximum
        std::vector<float> first_top; // relative, suffix minimum
    };
    [[nodiscard]] const ChildBand& child_band(
        const layout::LayoutTree& tree, const components::RenderNode& node);
    struct ChildBandKey {
        const layout::LayoutTree* tree = nullptr;
        std::uint64_t generation = 0;
        size_t bottoms = 0;
        bool operator==(const ChildBandKey&) const = default;
    };
    std::optional<ChildBandKey> m_child_band_key;
    std::unordered_map<const components::RenderNode*, ChildBand> m_child_bands;

    BackdropState m_backdrop;
    std::vector<PaintRect> m_animated_regions; // of the page pass under way

    // The node a transformed paint re-enters the walk with, and the static style it paints
    // with at this instant; the walk then paints it without transform handling.
    struct ResolvedPaint {
        const components::RenderNode* node = nullptr;
        const components::NodeStyle* style = nullptr;
    };
    ResolvedPaint m_resolved;
    AnimationState m_animation;
    XformLayerState m_xform;
    AnimHold m_hold;
    std::vector<WatchedRegion> m_xform_dirty; // areas of this pass's lifts, with their pixels
    void xform_begin_pass(Canvas& canvas);
    void xform_end_pass();
    void xform_unlift(size_t index);
    void xform_refuse(std::uint64_t id);
    void xform_drop(std::uint64_t id); // returns the node to page painting, if lifted
    void xform_watch_hit(const PaintRect& rect);
    // Takes the animated node as a layer, or returns it to page painting. True when lifted:
    // the caller then leaves its raster out of the page canvas.
    bool xform_consider(Canvas& target, LiftedLayer candidate, bool qualifies);
    // Transformed nodes being painted inside one another: each level nests a walk, so deeper
    // ones paint untransformed.
    std::uint32_t m_transform_depth = 0;

    // Animated and fading images: marked while a page pass paints, in page pixels, and while
    // the frame pipeline paints the fixed layer, in its pixels; opacity groups paint at this
    // offset from the canvas. The bound of the last page pass decides which page marks of
    // earlier passes are still true.
    bool m_marking = false;
    std::pair<float, float> m_group_origin { 0, 0 };
    std::optional<std::optional<PaintRect>> m_mark_bound;
    void note_image_mark(const Canvas& canvas, const components::RenderNode& node, const Box& box,
        std::optional<components::ImagePhase> before) const;
};

} // namespace zrv::wxml_renderer

#pragma once

#include "engine/json/json.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/template/expansion_memo.h"
#include "engine/parser/template/scope.h"
#include "engine/parser/wxml/wxml_node.h"
#include "engine/parser/wxss/style_sheet.h"
#include "engine/renderer/components/types.h"
#include "engine/renderer/wxml_renderer/damage/fixed_diff.h"
#include "engine/renderer/wxml_renderer/damage/image_arrival.h"
#include "engine/renderer/wxml_renderer/damage/offscreen.h"
#include "engine/renderer/wxml_renderer/page_painter.h"
#include "engine/renderer/wxml_renderer/paint/fixed_layer.h"
#include "engine/renderer/wxml_renderer/paint/sticky.h"
#include "engine/renderer/wxml_renderer/relayout/corrections.h"
#include "engine/renderer/wxml_renderer/relayout/data_image.h"
#include "engine/renderer/wxml_renderer/scroll_shift.h"
#include "engine/renderer/wxml_renderer/touch_capture.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zrv::text {
class TextRenderer;
}

namespace zrv::wxml_renderer {
struct UnderlayLayers;

using components::InheritedText;
using components::RenderNode;
using Ancestors = std::vector<wxss::ElementDesc>;

// Device px painted beyond the viewport above and below; culling keeps what meets the band.
inline constexpr float kCullMargin = 400;

// What must be repainted after a relayout.
// What one application of the underlay's due work did, for the frame statistics.
struct UnderlayReport {
    enum class Repaint : std::uint8_t { Nothing, Full, Rects };
    Repaint repaint = Repaint::Nothing;
    std::uint32_t rects = 0; // under-layer areas repainted, with Rects
    std::int32_t rows = 0; // page canvas rows composited
    double ms = 0;
    // "  垫底层 重画底层 2 块 + 合成 40 行 0.3ms", as the damage log writes it.
    [[nodiscard]] std::string text() const;
};

struct LayoutOutcome {
    enum class Kind : std::uint8_t { Unchanged, Damage, Whole };
    Kind kind = Kind::Unchanged;
    bool fixed_changed = false;
    PaintRect rect; // device px, for Damage

    [[nodiscard]] static LayoutOutcome unchanged() { return {}; }
    [[nodiscard]] static LayoutOutcome whole() { return { Kind::Whole, false, {} }; }
    bool operator==(const LayoutOutcome&) const = default;
};

// The retained layout of a page: render tree, layout tree and what they were built from.
struct CachedLayout {
    std::vector<RenderNode> roots;
    std::unique_ptr<layout::LayoutTree> tree;
    relayout::DataImage data;
    wxml::NodeVec nodes; // the expanded top-level template nodes
    layout::NodeId root;
    float content_height = 0; // logical px

    // The inputs besides the data the layout depends on: the template as given, and the
    // renderer's input serial (style sheet, component templates, viewport width, scale).
    wxml::NodeVec template_nodes;
    std::uint64_t inputs_serial = 0;
    // The tree's change mark taken when this layout was stored: the next relayout corrects
    // only the parts that changed after it.
    std::uint64_t change_mark = 0;
    // What the render that made `nodes` recorded of its list items, for the next render to
    // take those whose data is unchanged from `nodes`; kept with the tree it describes.
    std::unique_ptr<tmpl::ExpansionMemo> memo;
};

// A layout style a correction replaced, kept so relayout can restore or retain it.
struct Touched {
    layout::LayoutStyle style;
    std::uint32_t kind = 0; // 0 plain; 1 text box against a known parent content width
    float basis = 0; // for kind 1: that width, device px
    // For kind 1: the text's own width its lines were counted at, device px. A text that
    // is not sized by a length takes its width from its siblings too, so it can get wider
    // or narrower while its parent keeps its width.
    float width = 0;
};

// The page element's own style: the text its top-level nodes inherit, its height and
// background.
struct PageStyle {
    InheritedText text;
    std::optional<float> height; // device px
    std::optional<Color> background;
};

// Scroll offset and viewport height of a relayout, logical px.
struct Viewport {
    float scroll = 0;
    float height = 0;
    bool operator==(const Viewport&) const = default;
};

// Timings of the last relayout, ms: template expansion, building, first layout
// computation, corrections, and the rest.
struct LayoutTimings {
    float expand = 0, build = 0, layout = 0, corrections = 0, rest = 0;
};

// The counts an incremental relayout reports.
struct RebuildCounts {
    std::uint64_t kept = 0;
    std::uint64_t rebuilt = 0;
    std::uint64_t restored = 0;
};

// Builds a child of an element and appends its render node, if it makes one, to `out`; the
// plain recursion, or the reusing builder of incremental relayout (which moves a kept node
// straight into place).
using ChildBuilder = std::function<void(layout::LayoutTree& tree, const wxml::WxmlNode& node,
    const Ancestors& ancestors, const InheritedText& inherited, size_t index, size_t sibling_count,
    bool in_positioned, std::vector<RenderNode>& out)>;

// The renderer of one page: holds its style sheet, viewport and the retained layout between
// frames, builds the render and layout trees from the expanded template, lays them out with
// the page corrections and brings them up to date when the data changes. Created by the
// engine core per page; engine thread only.
class WxmlRenderer {
public:
    static std::unique_ptr<WxmlRenderer> create(
        wxss::StyleSheet sheet, float width, float height, float scale = 1);
    ~WxmlRenderer();
    WxmlRenderer(const WxmlRenderer&) = delete;
    WxmlRenderer& operator=(const WxmlRenderer&) = delete;

    // Inputs. Each change makes the next relayout a full rebuild.
    void set_component_templates(tmpl::ComponentTable templates);
    void set_style_sheet(wxss::StyleSheet sheet);
    void set_viewport_size(float width, float height);
    void set_scale(float scale);
    // Replaces the shared fonts (tests measure without any fonts with nullptr).
    void set_text_renderer(std::shared_ptr<text::TextRenderer> renderer);

    [[nodiscard]] const wxss::StyleSheet& style_sheet() const { return *m_style_sheet; }
    [[nodiscard]] const std::shared_ptr<const wxss::StyleSheet>& shared_sheet() const
    {
        return m_style_sheet;
    }
    [[nodiscard]] const tmpl::ComponentTable& component_templates() const
    {
        return m_component_templates;
    }
    [[nodiscard]] float viewport_width() const { return m_viewport_width; }
    [[nodiscard]] float viewport_height() const { return m_viewport_height; }
    [[nodiscard]] float scale() const { return m_scale; }
    [[nodiscard]] const text::TextRenderer* text_renderer() const { return m_text_renderer.get(); }
    [[nodiscard]] std::uint64_t serial() const { return m_serial; }

    // Building the render tree.
    [[nodiscard]] PageStyle page_style() const;
    [[nodiscard]] std::optional<RenderNode> build_tree(layout::LayoutTree& tree,
        const wxml::WxmlNode& node, const Ancestors& ancestors, const InheritedText& inherited,
        size_t index, size_t sibling_count, bool in_positioned);
    // With `adopt`, an element that ends up a container with children takes that layout node
    // (a node of the retained tree with no context) instead of a new one, so what the layout
    // tree keeps for it stays valid where its style and children come out the same.
    [[nodiscard]] std::optional<RenderNode> build_tree_with(layout::LayoutTree& tree,
        const wxml::WxmlNode& node, const Ancestors& ancestors, const InheritedText& inherited,
        size_t index, size_t sibling_count, bool in_positioned, const ChildBuilder& child_builder,
        std::optional<layout::NodeId> adopt = std::nullopt);
    [[nodiscard]] std::optional<RenderNode> generated_child(layout::LayoutTree& tree,
        const Ancestors& ancestors, const InheritedText& inherited, bool in_positioned,
        std::string_view pseudo);

    // Layout.
    struct PassResult {
        std::chrono::steady_clock::time_point first_computed;
        std::uint32_t computations = 0;
    };
    // With `unchanged_since`, a change mark of the tree taken when its last pass ended, the
    // corrections visit only the parts that changed after it; without, the whole page.
    PassResult layout_pass(layout::LayoutTree& tree, layout::NodeId root,
        std::span<const RenderNode> roots, bool track, float root_height,
        std::optional<std::uint64_t> unchanged_since = std::nullopt);
    [[nodiscard]] float content_height_px(const layout::LayoutTree& tree, layout::NodeId root,
        std::span<const RenderNode> roots) const;
    [[nodiscard]] float measure_content_height(const wxml::NodeVec& templ, const JsonValue& data);
    // The page root: a column as wide as the viewport, at least `root_height` tall.
    [[nodiscard]] layout::LayoutStyle root_style(float root_height) const;
    [[nodiscard]] layout::LayoutStyle page_root_style() const;
    // The text measuring hook of layout computations.
    [[nodiscard]] layout::MeasureFn measure_fn() const;
    [[nodiscard]] float root_height(std::optional<Viewport> viewport, const PageStyle& page) const;
    // Replaces a node's style for a correction, remembering the first style it replaced
    // while style tracking is on.
    void set_style_tracked(layout::LayoutTree& tree, layout::NodeId node, layout::LayoutStyle style,
        std::uint32_t kind, float basis, float width = 0);

    // Relayout. A known `serial` naming the data the layout was last brought up to means the
    // data is unchanged without comparing it (the frame pipeline names its page data so, and
    // a list page's data is large); without one the data is compared.
    LayoutOutcome update_layout_if_needed(const wxml::NodeVec& templ, const JsonValue& data,
        std::optional<Viewport> viewport, relayout::DataSerial serial = {});
    LayoutOutcome plan_frame(const wxml::NodeVec& templ, const JsonValue& data,
        std::optional<Viewport> viewport, relayout::DataSerial serial = {});
    // (nodes in the retained layout tree, nodes reachable from the page root).
    [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> layout_node_counts() const;

    [[nodiscard]] const std::optional<CachedLayout>& cached_layout() const
    {
        return m_cached_layout;
    }
    // Lends the laid-out page to a caller that paints with the renderer meanwhile.
    [[nodiscard]] std::optional<CachedLayout> take_cached_layout()
    {
        return std::exchange(m_cached_layout, std::nullopt);
    }
    void put_cached_layout(std::optional<CachedLayout> layout)
    {
        m_cached_layout = std::move(layout);
    }
    // Keeps why the last relayout asks for a whole-page repaint (printed with
    // ZORV_LAYOUT_LOG).
    void record_reason(std::string text);
    [[nodiscard]] std::optional<std::string> take_last_full_reason()
    {
        return std::exchange(m_last_full_reason, std::nullopt);
    }
    [[nodiscard]] const std::optional<std::string>& last_full_reason() const
    {
        return m_last_full_reason;
    }
    [[nodiscard]] std::optional<LayoutTimings> take_layout_timings()
    {
        return std::exchange(m_layout_timings, std::nullopt);
    }
    [[nodiscard]] std::uint64_t layout_generation() const { return m_layout_generation; }
    [[nodiscard]] const RebuildCounts& last_rebuild_counts() const { return m_last_counts; }
    [[nodiscard]] const std::map<std::uint64_t, Touched>& saved_styles() const
    {
        return m_saved_styles;
    }
    // How many layout computations the last layout pass ran.
    [[nodiscard]] std::uint32_t last_pass_computations() const { return m_last_pass_computations; }

    // Damage planning. The merged rects of the last partial plan wait here for the frame
    // pipeline.
    [[nodiscard]] const std::optional<Viewport>& layout_viewport() const
    {
        return m_layout_viewport;
    }
    void set_damage_parts(std::vector<PaintRect> parts) { m_damage_parts = std::move(parts); }
    [[nodiscard]] const std::vector<PaintRect>& damage_parts() const { return m_damage_parts; }
    // The stored rects while their union is still `bound`, else `bound` alone.
    [[nodiscard]] std::vector<PaintRect> take_damage_parts(const PaintRect& bound);
    [[nodiscard]] OffscreenCaches& offscreen() { return m_offscreen; }
    [[nodiscard]] const OffscreenCaches& offscreen() const { return m_offscreen; }
    [[nodiscard]] std::vector<std::span<const std::uint32_t>> offscreen_buffers() const;
    void drop_offscreen_caches();
    void invalidate_offscreen_caches();
    // Tiled scroll-views whose painted rows the frame pipeline may move instead of repainting.
    [[nodiscard]] TileShiftState& tile_shift() { return m_tile_shift; }
    [[nodiscard]] const TileShiftState& tile_shift() const { return m_tile_shift; }
    // Forgets the retained layout: the next relayout starts from scratch.
    void invalidate_layout();

    // The fixed layer: placement of its roots and what it shows, for its damage.
    [[nodiscard]] std::optional<fixed_layer::FixedPlace> place_fixed_root(layout::LayoutTree& tree,
        layout::NodeId node, const components::NodeStyle& style, float viewport_height);
    [[nodiscard]] std::optional<FixedDisplay> fixed_display_now(const wxml::NodeVec& templ,
        const JsonValue& data, std::optional<Viewport> viewport, float viewport_height);
    // The fixed-layer area to repaint; nothing means the whole layer.
    [[nodiscard]] std::optional<PaintRect> plan_fixed_damage(const wxml::NodeVec& templ,
        const JsonValue& data, std::optional<Viewport> viewport, float viewport_height);
    void remember_fixed_display(const wxml::NodeVec& templ, const JsonValue& data,
        std::optional<Viewport> viewport, float viewport_height);
    [[nodiscard]] const std::optional<FixedDisplay>& last_fixed_display() const
    {
        return m_last_fixed_display;
    }

    // Images the laid-out page shows, and what to repaint when some arrive.
    [[nodiscard]] std::vector<ImagePlan> image_plans() const;
    [[nodiscard]] bool uses_any_image(const std::vector<std::string>& sources) const;
    [[nodiscard]] ImageArrival image_arrival_damage(
        const std::vector<std::string>& sources, std::optional<Viewport> viewport);
    // The boxes of animated and fading images whose next frame is due, among those meeting
    // the page rows [from, to] (page pixels).
    [[nodiscard]] std::vector<PaintRect> animated_images_due(float from, float to) const;

    // The damage grown so that stuck elements overlapping it repaint at their stuck place.
    [[nodiscard]] PaintRect sticky_widen(const PaintRect& damage, std::optional<Viewport> viewport);
    [[nodiscard]] StickyIndex& sticky_index() { return m_sticky; }
    [[nodiscard]] const StickyIndex& sticky_index() const { return m_sticky; }
    // The fixed roots of the laid-out page (its tree and root list) on a layer, classified
    // once per layout.
    [[nodiscard]] const std::vector<fixed_layer::FixedRoot>& page_fixed_roots(
        const layout::LayoutTree& tree, std::span<const components::RenderNode> roots,
        fixed_layer::Layer layer)
    {
        return m_fixed_index.roots(tree, roots, layer, m_layout_generation);
    }
    // Whether some fixed node of the laid-out page lies under its in-flow content, walked
    // once per layout.
    [[nodiscard]] bool page_has_underlay(const CachedLayout& layout) const
    {
        return m_fixed_index.any_underlay(layout.tree.get(), layout.roots, m_layout_generation);
    }
    // What a scroll to `scroll` (logical px) changes of the page's sticky elements: the drawn
    // rects that are new, then the last paint's that are gone (device px).
    [[nodiscard]] std::vector<PaintRect> sticky_damage(float scroll, float viewport_height);

    // Painting: every call into page painting and interaction goes through the painter.
    void set_painter(std::shared_ptr<PagePainter> painter);
    [[nodiscard]] PagePainter& painter() { return *m_painter; }
    [[nodiscard]] const PagePainter& painter() const { return *m_painter; }
    // A complete render from scratch into the canvas; keeps nothing.
    void render(Canvas& canvas, const wxml::NodeVec& templ, const JsonValue& data);
    // The per-frame render: brings the layout up to date (with the data's serial as
    // `update_layout_if_needed` takes it) and paints the page layer. The content height in
    // logical px, 0 without a layout.
    float render_with_scroll_and_viewport(Canvas& canvas, const wxml::NodeVec& templ,
        const JsonValue& data, InteractionManager* interaction, float scroll, float viewport_height,
        relayout::DataSerial serial = {});
    float render_with_scroll(Canvas& canvas, const wxml::NodeVec& templ, const JsonValue& data,
        InteractionManager* interaction, float scroll);
    float render_with_interaction(Canvas& canvas, const wxml::NodeVec& templ, const JsonValue& data,
        InteractionManager* interaction);
    // Repaints the fixed layer (a viewport-sized canvas) for the frame pipeline.
    void render_fixed_elements(Canvas& canvas, const wxml::NodeVec& templ, const JsonValue& data,
        InteractionManager* interaction);
    void set_paint_clip(std::optional<PaintRect> clip) { m_paint_clip = clip; }
    [[nodiscard]] PaintState& paint_state() { return m_paint; }
    // The animation hold, for the frame pipeline: switched before every plan (off drops its
    // entries), the frame's repaint candidates filtered, the repaint's cost reported back.
    void set_anim_hold(bool on)
    {
        m_painter->set_anim_hold(on);
        set_underlay_hold(on);
    }
    [[nodiscard]] std::vector<PaintRect> anim_hold_plan(std::span<const PaintRect> rects)
    {
        return m_painter->anim_hold_plan(rects);
    }
    void anim_hold_cost(float ms) { m_painter->anim_hold_cost(ms); }
    [[nodiscard]] size_t anim_held_count() const { return m_painter->anim_held_count(); }
    // Moves out the rectangles animations asked to repaint, with those of held elements the
    // last pass did not paint (which keep frames coming).
    [[nodiscard]] std::vector<PaintRect> take_page_animated_bounds();

    // Underlay layers, between full renders: which page canvas rows the next frame changes
    // (a scroll moves the under layer, its animations repaint parts of it), and that work
    // applied to the page canvas before it is used. Without layers, nothing is due.
    [[nodiscard]] std::optional<std::pair<std::int32_t, std::int32_t>> underlay_due(
        float scroll, float viewport_height);
    void underlay_apply(Canvas& page);
    // The under layer's animations want another frame.
    [[nodiscard]] bool underlay_needs_frame() const;
    // The last application, for the frame statistics.
    [[nodiscard]] std::optional<UnderlayReport> take_underlay_report();
    // The underlay is painted straight into the page, so every scroll repaints the band.
    [[nodiscard]] bool underlay_needs_band_on_scroll() const;
    // The page paints through underlay layers but holds none (they were given back while the
    // page was covered): only a whole render makes them again, a damaged-area one would
    // composite an empty content layer around its areas.
    [[nodiscard]] bool underlay_layers_lost() const;
    [[nodiscard]] const UnderlayLayers* underlay_layers() const { return m_underlay.get(); }
    // Gives back the content layer's rows outside [top, bottom): a band paint clears and
    // paints what it shows again.
    void release_underlay_rows(std::uint32_t top, std::uint32_t bottom);
    [[nodiscard]] const PaintState& paint_state() const { return m_paint; }

    // Pressed looks (pressed.cpp). How far the node's hover style is blended in now, 0..1,
    // eased by its transition after each change of its shown-pressed state; asks for further
    // frames while that runs.
    [[nodiscard]] float pressed_progress(const InteractionManager& manager, std::string_view id,
        const std::optional<components::Transition>& transition);
    // Blends `pressed` into the node's style by `progress`: colours, opacity and transform in
    // between, the whole pressed style from 0.999 on (the node keeps its hover style and
    // transition).
    static void bake_pressed_style(
        RenderNode& node, const components::NodeStyle& pressed, float progress);
    // The node's style as painted now; nothing for a node without a hover style. While the
    // blend moves, `rect` (page-canvas pixels; none when painting off-screen) repaints.
    void apply_pressed_style(RenderNode& node, const InteractionManager& manager,
        std::string_view id, std::optional<PaintRect> rect);
    // How far a checkbox or switch is towards its checked look, 0..1, 0.3 s after a toggle.
    // While it moves, further frames are asked for and `rect` (page-canvas pixels; none when
    // painting off-screen) grown by 6 px × scale is repainted.
    [[nodiscard]] float toggle_progress(const InteractionManager& manager, std::string_view id,
        bool checked, std::optional<PaintRect> rect);
    // The handlers a touch started on, for its later events.
    [[nodiscard]] TouchCaptureSlot& touch_capture() { return m_touch_capture; }

private:
    WxmlRenderer(wxss::StyleSheet sheet, float width, float height, float scale);

    void inputs_changed();
    [[nodiscard]] std::optional<RenderNode> build_text_node(
        layout::LayoutTree& tree, const wxml::WxmlNode& node, const InheritedText& inherited);
    [[nodiscard]] std::optional<RenderNode> build_element(layout::LayoutTree& tree,
        const wxml::WxmlNode& node, const Ancestors& ancestors, const InheritedText& inherited,
        size_t index, size_t sibling_count, bool in_positioned, const ChildBuilder& child_builder,
        std::optional<layout::NodeId> adopt);
    void assemble_container(layout::LayoutTree& tree, const wxml::WxmlNode& node, RenderNode& built,
        std::vector<RenderNode> children, const Ancestors& ancestors,
        const InheritedText& inherited, size_t index, size_t sibling_count, bool in_positioned,
        std::optional<layout::NodeId> adopt);
    void compute(layout::LayoutTree& tree, layout::NodeId root);

    LayoutOutcome full_rebuild(wxml::NodeVec nodes, const wxml::NodeVec& templ,
        const JsonValue& data, relayout::DataSerial serial, std::optional<Viewport> viewport,
        bool viewport_changed, std::optional<CachedLayout> previous,
        std::chrono::steady_clock::time_point t0, std::chrono::steady_clock::time_point t1,
        std::unique_ptr<tmpl::ExpansionMemo> memo);
    LayoutOutcome rebuild_incremental(CachedLayout cached, wxml::NodeVec nodes,
        std::optional<Viewport> viewport, bool viewport_changed,
        std::chrono::steady_clock::time_point t0, std::chrono::steady_clock::time_point t1,
        std::unique_ptr<tmpl::ExpansionMemo> memo);
    void verify_layout();
    void page_pass(Canvas& canvas, const CachedLayout& layout, InteractionManager* interaction,
        bool direct, float scroll, float viewport_height);

    friend struct IncrementalBuild;

    // Inputs and configuration.
    std::shared_ptr<const wxss::StyleSheet> m_style_sheet;
    tmpl::ComponentTable m_component_templates;
    std::shared_ptr<text::TextRenderer> m_text_renderer;
    float m_viewport_width = 0;
    float m_viewport_height = 0;
    float m_scale = 1;
    std::uint64_t m_serial = 0; // identity of this renderer, never reused
    std::uint64_t m_inputs_serial = 0;
    bool m_attr_selectors = false;
    bool m_generated_content = false;
    ChildBuilder m_plain_builder; // build_tree again, for every child
    size_t m_build_depth = 0; // element levels of the build in progress

    // Layout state.
    std::optional<CachedLayout> m_cached_layout;
    std::optional<Viewport> m_layout_viewport;
    std::map<std::uint64_t, Touched> m_saved_styles; // keyed by the layout node's packed id
    bool m_track_styles = false;
    // What the retained tree held when its last pass ended, where that pass knew.
    std::optional<PageKinds> m_retained_kinds;
    std::optional<std::string> m_last_full_reason;
    std::optional<LayoutTimings> m_layout_timings;
    std::uint64_t m_layout_generation = 0;
    RebuildCounts m_last_counts;
    std::uint32_t m_last_pass_computations = 0;
    std::uint32_t m_computations = 0;

    // Painting.
    std::shared_ptr<PagePainter> m_painter;
    PaintState m_paint;
    std::optional<PaintRect> m_paint_clip;
    std::shared_ptr<UnderlayLayers> m_underlay;
    void set_underlay_hold(bool on);
    [[nodiscard]] std::uint64_t underlay_sig(const CachedLayout& layout, float viewport_height);
    // Repaints the under layer (a region of it, or all of it) with the roots under the flow.
    void paint_under(UnderlayLayers& layers, const CachedLayout& layout,
        std::optional<PaintRect> region, float viewport_height);
    // The page pass into the content layer composited over the under layer.
    void render_with_underlay(Canvas& canvas, const CachedLayout& layout,
        InteractionManager* interaction, float scroll, float viewport_height);
    TouchCaptureSlot m_touch_capture;

    // Damage.
    std::vector<PaintRect> m_damage_parts;
    OffscreenCaches m_offscreen;
    TileShiftState m_tile_shift;
    std::optional<FixedDisplay> m_last_fixed_display;
    StickyIndex m_sticky;
    // Whether the page's roots hold a sticky node outside scroll-views, for the roots and
    // layout generation it was found for: the page pass asks every painted frame.
    struct PageStickies {
        const RenderNode* roots = nullptr;
        std::size_t count = 0;
        std::uint64_t generation = 0;
        bool any = false;
    };
    std::optional<PageStickies> m_page_stickies;
    fixed_layer::FixedIndex m_fixed_index;
    // Boxes of placed fixed roots (and their subtrees) as the layout left them, keyed by
    // layout node: what damage planning compares the next layout with.
    std::unordered_map<std::uint64_t, layout::Layout> m_unplaced_boxes;
};

// Packs a layout node id into one key for maps.
[[nodiscard]] inline std::uint64_t node_key(layout::NodeId id)
{
    return (static_cast<std::uint64_t>(id.generation) << 32) | id.index;
}
[[nodiscard]] inline layout::NodeId node_of_key(std::uint64_t key)
{
    return { static_cast<std::uint32_t>(key & 0xffffffffu), static_cast<std::uint32_t>(key >> 32) };
}

// Whether a node's tag row draws its children: not a self-drawn leaf, or it has children.
[[nodiscard]] bool draws_children(const RenderNode& node);
// The current value of a form field: "value", else "model:value", else empty.
[[nodiscard]] std::string input_value_attr(const RenderNode& node);
// The number of failed layout verifications in this process.
[[nodiscard]] std::uint64_t layout_verify_failures();

} // namespace zrv::wxml_renderer

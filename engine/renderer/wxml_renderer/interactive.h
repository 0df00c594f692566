#pragma once

#include "engine/interaction/interaction_manager.h"
#include "engine/json/json.h"
#include "engine/renderer/components/types.h"
#include "engine/renderer/wxml_renderer/interactions.h"
#include "engine/renderer/wxml_renderer/page_painter.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zrv::layout {
class LayoutTree;
}

// Registering what a painted node offers for interaction: its event bindings, its built-in
// control with the manager, pickers, host regions and scroll-view records. The painter calls
// these while it paints; subtrees painted from a cache go through `register_child_interactions`,
// which walks them with the same geometry and paints nothing. Engine thread.
namespace zrv::wxml_renderer::interactive {

using components::RenderNode;

// What registration reads and writes besides the node: the layout tree the node belongs
// to, the painter's state (registration lists, fixed-layer flag, host tags), the page's
// interaction manager (none: only the lists are filled) and the page geometry.
struct RegisterContext {
    const layout::LayoutTree& tree;
    PaintState& paint;
    interaction::InteractionManager* manager = nullptr;
    float scale = 1; // device px per logical px
    float viewport_width = 375; // logical px
    float viewport_height = 0; // logical px
    // The renderer's layout generation: content extents measured in the page's own tree
    // (while `paint.page_layout` is set) are kept until it moves.
    std::uint64_t layout_generation = 0;
};

// The interaction identity of a node: its "id" attribute, else tag "#" template key, else
// tag "_" x "_" y. The position is the node's logical page position without scroll-view,
// swiper and sticky offsets, so an id-less node keeps its identity (and its user state)
// while it scrolls or sticks.
[[nodiscard]] std::string component_id(const RenderNode& node, float x, float y);

// Records the node's handlers with the rect it was painted in. Called after the node's
// subtree, so a parent's bindings follow its children's. `identity_at` is the unshifted
// logical position (see `component_id`).
void push_event_bindings(RegisterContext& ctx, const RenderNode& node, const HitRect& rect,
    std::pair<float, float> identity_at);
// Same, with the identity taken at the rect's own position (nothing shifts the node).
void push_event_bindings(RegisterContext& ctx, const RenderNode& node, const HitRect& rect);

// Registers one painted node: hover timings, picker, host regions, user-state sync, its
// element and, for a scroll-view, its content extent and scroll-view record. Called after
// the painter decided to paint the node and before its children.
void register_interactive_element(RegisterContext& ctx, const RenderNode& node, const HitRect& rect,
    std::pair<float, float> identity_at);
void register_interactive_element(
    RegisterContext& ctx, const RenderNode& node, const HitRect& rect);

// Records a painted scroll-view under `key` (once per paint), with its attributes, its
// behaviour switches handed to its controllers and its retained state. Content size in
// logical px.
void register_scroll_view(RegisterContext& ctx, const RenderNode& node, const std::string& key,
    const HitRect& rect, bool in_fixed, float content_width, float content_height);

// Registers a subtree without painting it. `origin` is the device-px origin of the parent's
// box as painted; `shift` the part of it (device px) that comes from scroll-view, swiper and
// sticky offsets, left out of identities. Nodes wholly outside the vertical band (logical
// px; a touching edge counts as inside) are skipped with their subtrees. Iterative.
struct Band {
    float top = 0;
    float height = 0;
};
// `reach` (logical page px), when given, is where the subtree's handlers can be reached: the
// box of the scroll-view that shows it.
void register_child_interactions(RegisterContext& ctx, const RenderNode& node,
    std::pair<float, float> origin, Band band, std::pair<float, float> shift = { 0, 0 },
    std::optional<HitRect> reach = std::nullopt);
// An unbounded band: the whole subtree.
[[nodiscard]] Band whole_band();
// `register_child_interactions` for each child of `view`, in order, all from one origin. A
// tiled scroll-view asks this on every frame for a list of which only a few children show:
// in the page's own layout the children's vertical extents are kept once per layout of the
// page, so those outside the band are passed over without reaching the layout tree.
void register_scroll_children(RegisterContext& ctx, const RenderNode& view,
    std::pair<float, float> origin, Band band, std::pair<float, float> shift,
    std::optional<HitRect> reach);

// The content extent of a scroll-view in device px: in-flow children's far edges with
// trailing margins, then the scroll-view's own trailing padding.
[[nodiscard]] std::pair<float, float> scroll_content_extent(
    const layout::LayoutTree& tree, const RenderNode& scroll_view);

// Hover timings from the attributes; defaults by tag when absent or not a plain unsigned
// decimal that fits in 64 bits.
[[nodiscard]] interaction::HoverSpec hover_spec_of(const RenderNode& node);

// The picker a "picker" node registers.
[[nodiscard]] PickerBinding picker_binding_of(
    const RenderNode& node, const std::string& id, const HitRect& rect, bool in_fixed);

// The display texts of a picker column: each entry's member `range_key` when given and the
// entry is an object, else the entry itself, rendered as templates render values.
[[nodiscard]] std::vector<std::string> picker_column(
    const JsonValue& range, const std::optional<std::string>& range_key);

// Every registration of the last paint as JSON text: bindings, fixed rects, occluders, stick
// events, pickers, input and native regions, scroll-view records and, with a manager, its
// elements and hover timings. Stable order, for goldens.
[[nodiscard]] std::string registrations_json(
    const Registrations& reg, const interaction::InteractionManager* manager);

} // namespace zrv::wxml_renderer::interactive

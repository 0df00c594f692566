#pragma once

#include "engine/renderer/wxml_renderer/interactions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which handlers lie under a point, from the bindings of the last paint: dispatch chains
// with capture, catch and mut, the event target, pickers and the fixed layer. A layer
// filter of none takes any binding, true only fixed-layer ones, false only page-layer ones.
// Engine thread.
namespace zrv::wxml_renderer::hit_test {

using LayerFilter = std::optional<bool>;

// Handlers to call for an event at a point: capture handlers outermost first, then bubble
// handlers innermost first, cut at the first catch.
[[nodiscard]] std::vector<EventBinding> dispatch_chain(
    const Registrations& reg, std::string_view event_type, LayerFilter layer, float x, float y);
// Bubble-only chains: innermost first, cut after the first catch.
[[nodiscard]] std::vector<EventBinding> hit_test_bubble(
    const Registrations& reg, std::string_view event_type, LayerFilter layer, float x, float y);
// The event target: the smallest binding of any type under the point.
[[nodiscard]] std::optional<EventBinding> innermost_binding_at(
    const Registrations& reg, LayerFilter layer, float x, float y);
// Whether a catch binding of the type covers the point; a catch of "__lockscroll" counts for
// "touchmove".
[[nodiscard]] bool has_catch_for(
    const Registrations& reg, std::string_view event_type, float x, float y);
// Whether a binding of the type (a marker such as "__nativeview") covers the point where it
// can be seen.
[[nodiscard]] bool binding_covers(
    const Registrations& reg, std::string_view event_type, float x, float y);
// The last binding whose rect holds the point, unfiltered.
[[nodiscard]] std::optional<EventBinding> binding_at(const Registrations& reg, float x, float y);
[[nodiscard]] std::optional<EventBinding> binding_for(
    const Registrations& reg, std::string_view component_id, std::string_view event_type);
[[nodiscard]] bool fixed_layer_hit(const Registrations& reg, float x, float y);
[[nodiscard]] std::optional<PickerBinding> picker_hit(
    const Registrations& reg, bool fixed_only, float x, float y);

// The fixed layer's bindings across a page-only repaint.
[[nodiscard]] std::vector<EventBinding> fixed_event_bindings(const Registrations& reg);
void restore_fixed_bindings(
    Registrations& reg, const std::vector<EventBinding>& saved, const std::vector<HitRect>& rects);
void reinstate_fixed_bindings(
    Registrations& reg, const std::vector<EventBinding>& saved, const std::vector<HitRect>& rects);

// One line per binding, for debugging.
[[nodiscard]] std::string debug_events(const Registrations& reg);

} // namespace zrv::wxml_renderer::hit_test

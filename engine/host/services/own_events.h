#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/json/json.h"

namespace zrv::runtime {
class MiniApp;
}
namespace zrv::wxml_renderer {
class WxmlRenderer;
struct EventBinding;
} // namespace zrv::wxml_renderer

// Events a component raises by itself (scroll, swiper transitions, video progress, a form's
// submit...), delivered to the handlers bound on that very node: no bubbling, no capture.
// Nodes are named by their component id. Engine thread only.
namespace zrv::host::own_events {

// Delivers the event and the "worklet:" events derived from it; true when at least one binding
// of the node matched. The detail is consumed.
bool dispatch_own(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer& renderer,
    std::string_view component_id, std::string_view event_name, JsonValue detail, uint64_t now);

// How a derived event's detail is laid onto the event object.
enum class Worklet { No, Yes };

// Calls every handler bound on the node for `binding_type` with an event of `event_type`;
// true when at least one binding matched.
bool dispatch_named(runtime::MiniApp& app, std::span<const wxml_renderer::EventBinding> bindings,
    std::string_view component_id, std::string_view binding_type, std::string_view event_type,
    const JsonValue& detail, uint64_t now, Worklet worklet);

// The worklet events an own event stands for, as (binding type, detail), in dispatch order.
// Keeps the swipe memory of swipers: a swipe runs from its first "transition" to the
// "animationfinish" that ends it.
[[nodiscard]] std::vector<std::pair<std::string, JsonValue>> worklet_events(
    std::string_view component_id, std::string_view event_name, const JsonValue& detail);

// The event object handed to the page's handler.
[[nodiscard]] JsonValue event_object(const wxml_renderer::EventBinding& binding,
    std::string_view event_type, const JsonValue& detail, uint64_t now, Worklet worklet);

// Forgets every swipe in progress (a new page has no swipers mid-swipe).
void reset_swipes();

} // namespace zrv::host::own_events

/*
 * Moves the picker wheels on, gathers the events of four component queues into one list, swiper
 * events first, and dispatches them to the page.
 */
#include "engine/host/services/swiper.h"

#include "engine/host/services/component_queues.h"
#include "engine/host/services/own_events.h"
#include "engine/renderer/components/picker_view/state.h"
#include "engine/runtime/app.h"

namespace zrv::host::swiper {

bool tick(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer, uint64_t now)
{
    namespace q = component_queues;
    // Settling wheels move on and queue the events of those come to rest.
    (void)components::picker_view::tick();
    std::vector<q::QueuedEvent> events = q::take_swiper_events();
    for (auto* take :
        { &q::take_picker_view_events, &q::take_progress_events, &q::take_line_changes })
        for (q::QueuedEvent& e : take())
            events.push_back(std::move(e));
    // Tested after the queues are emptied, so events from a time without a page do not reach a
    // later one.
    if (!renderer) return false;
    bool reached = false;
    for (q::QueuedEvent& e : events)
        reached |= own_events::dispatch_own(
            app, *renderer, e.component_id, e.name, std::move(e.detail), now);
    if (reached) app.pump_jobs();
    return reached;
}

} // namespace zrv::host::swiper

#pragma once

#include <string>
#include <vector>

#include "engine/json/json.h"
#include "engine/renderer/components/input/auto_height.h"
#include "engine/renderer/components/picker_view/state.h"
#include "engine/renderer/components/progress_anim.h"
#include "engine/renderer/components/swiper/state.h"

// The event queues of the components, each behind one small interface: swipers' from the
// swiper component, picker views' from their wheels, progress bars' from their fill animation
// and text areas' from the auto-height pass.
// Engine thread.
namespace zrv::host::component_queues {

struct QueuedEvent {
    std::string component_id;
    std::string name;
    JsonValue detail;
};

// Swipers ("change", "transition", "animationfinish"), named by their component id, with the
// detail the swiper component wrote.
inline std::vector<QueuedEvent> take_swiper_events()
{
    std::vector<QueuedEvent> out;
    for (components::swiper::SwiperEvent& e : components::swiper::take_swiper_events()) {
        auto detail = json::parse(e.detail);
        out.push_back({ std::move(e.key), std::move(e.name),
            detail.is_ok() ? detail.release_value() : JsonValue::object() });
    }
    return out;
}
// Picker views ("pickstart", "change", "pickend"), named by their component id.
inline std::vector<QueuedEvent> take_picker_view_events()
{
    std::vector<QueuedEvent> out;
    for (components::picker_view::Event& e : components::picker_view::take_events())
        out.push_back({ std::move(e.key), std::move(e.name), std::move(e.detail) });
    return out;
}
// Progress bars whose fill arrived ("activeend", detail {"curPercent": …}), named by their
// component id.
inline std::vector<QueuedEvent> take_progress_events()
{
    std::vector<QueuedEvent> out;
    for (components::progress_anim::Event& e : components::progress_anim::take_events()) {
        auto detail = json::parse(e.detail);
        out.push_back({ std::move(e.key), std::move(e.name),
            detail.is_ok() ? detail.release_value() : JsonValue::object() });
    }
    return out;
}
// Text areas whose painted line count changed ("linechange"), named by their element key.
inline std::vector<QueuedEvent> take_line_changes()
{
    std::vector<QueuedEvent> out;
    for (components::input::auto_height::LineChange& e :
        components::input::auto_height::take_events()) {
        auto detail = json::parse(e.detail);
        out.push_back({ std::move(e.key), std::move(e.name),
            detail.is_ok() ? detail.release_value() : JsonValue::object() });
    }
    return out;
}

} // namespace zrv::host::component_queues

#pragma once

#include <string>
#include <vector>

#include "engine/json/json.h"
#include "engine/renderer/components/input/auto_height.h"
#include "engine/renderer/components/picker_view/state.h"
#include "engine/renderer/components/swiper/state.h"

// The event queues of the components, each behind one small interface: swipers' from the
// swiper component, picker views' from their wheels and text areas' from the auto-height
// pass; those of progress bars and the video player answer "none" until their subsystems are
// built.
// Engine thread.
namespace zrv::host::stand_in::component_queues {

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
// Progress bars ("activeend"): none animates.
inline std::vector<QueuedEvent> take_progress_events()
{
    return {};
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

// The video player: it takes no command (answers false) and reports no event.
enum class VideoCommand {
    Play,
    Pause,
    Stop,
    Seek,
    PlaybackRate,
    SendDanmu,
    ExitFullScreen,
    RequestFullScreen
};
inline bool video_command(const std::string&, VideoCommand, const JsonValue&)
{
    return false;
}
inline std::vector<QueuedEvent> take_video_events()
{
    return {};
}

} // namespace zrv::host::stand_in::component_queues

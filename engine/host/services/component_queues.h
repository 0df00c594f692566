#pragma once

#include <string>
#include <vector>

#include "engine/json/json.h"

// The event queues of components whose subsystems are not built yet, each behind one small
// interface with the answer "none": swipers, picker views, progress bars and auto-height text
// areas, and the player of the video component. Engine thread.
namespace zrv::host::stand_in::component_queues {

struct QueuedEvent {
    std::string component_id;
    std::string name;
    JsonValue detail;
};

// Swipers ("change", "transition", "animationfinish"): no swiper moves.
inline std::vector<QueuedEvent> take_swiper_events()
{
    return {};
}
// Picker views ("change", "pickstart", "pickend"): no wheel turns.
inline std::vector<QueuedEvent> take_picker_view_events()
{
    return {};
}
// Progress bars ("activeend"): none animates.
inline std::vector<QueuedEvent> take_progress_events()
{
    return {};
}
// Auto-height text areas ("linechange"): no line count changes.
inline std::vector<QueuedEvent> take_line_changes()
{
    return {};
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

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/host/services/scroll_motion.h"
#include "engine/json/json.h"
#include "engine/renderer/components/canvas/lifecycle.h"
#include "engine/renderer/components/host_view.h"
#include "engine/renderer/components/picker_view/state.h"
#include "engine/renderer/components/swiper/state.h"
#include "engine/renderer/components/video/host_feed.h"

// The engine core's calls into subsystems that are not built yet, each behind one small
// interface with the plain answer those subsystems give while they hold no state. Engine
// thread.
namespace zrv::host::stand_in {

// Page canvases kept for covered pages, and the packing of page shots. Without a frame
// pipeline nothing is composed, so shots stay empty and no canvas is kept: stashing answers
// key 0 ("none") and putting back finds nothing.
class KeptCanvases {
public:
    [[nodiscard]] uint64_t stash() { return 0; }
    [[nodiscard]] bool take(uint64_t) { return false; }
    void prune(const std::vector<uint64_t>&) { }
    // Arrived pictures the kept canvases would show: none is kept, so none goes stale.
    [[nodiscard]] bool note_arrived(const std::vector<std::string>&) { return true; }
    void pack() { }
    void clear() { }
};

// Picture-in-picture: no window exists, so leaving a page hands nothing over.
namespace pip {
inline void take_and_drop()
{
}
enum class Direction { Push, Pop };
inline void on_leave(Direction)
{
}
} // namespace pip

// Videos and live players: nothing plays.
namespace media {
inline bool fullscreen_exit()
{
    return false;
}
inline void pause_on_navigate(uint64_t)
{
}
inline std::vector<JsonValue> take_fullscreen_events()
{
    return {};
}
} // namespace media

// Per-page component state besides the camera and the canvas check (which reset themselves,
// native_views/camera.h): the canvas registry starts afresh; live players and
// picture-in-picture hold no state until their components land.
namespace component_state {
inline void reset()
{
    components::canvas::manager::reset();
}
} // namespace component_state

// The seven component families with process-wide state (swipers, pickers, canvas contexts,
// picker views, progress animations, videos, host views): only the canvas contexts, the
// swipers, the picker views' wheels, the host views' frames and the host-played videos hold
// state yet, so parking moves out those five.
struct ParkedFamilies {
    std::shared_ptr<components::canvas::CanvasContextManager> canvas;
    components::swiper::SwiperStateManager swipers;
    components::picker_view::Parked picker_views;
    components::host_view::FrameMap host_frames;
    components::video::host_feed::FeedMap video_feeds;
};
inline ParkedFamilies park_families()
{
    return { components::canvas::manager::park(), components::swiper::park(),
        components::picker_view::park(), components::host_view::park(),
        components::video::host_feed::park() };
}
inline void unpark_families(ParkedFamilies parked)
{
    components::canvas::manager::unpark(std::move(parked.canvas));
    components::swiper::unpark(std::move(parked.swipers));
    components::picker_view::unpark(std::move(parked.picker_views));
    components::host_view::unpark(std::move(parked.host_frames));
    components::video::host_feed::unpark(std::move(parked.video_feeds));
}

} // namespace zrv::host::stand_in

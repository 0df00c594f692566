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
#include "engine/renderer/components/picker.h"
#include "engine/renderer/components/picker_view/state.h"
#include "engine/renderer/components/progress_anim.h"
#include "engine/renderer/components/swiper/state.h"
#include "engine/renderer/components/video/extras.h"
#include "engine/renderer/components/video/fullscreen.h"
#include "engine/renderer/components/video/host_feed.h"
#include "engine/renderer/components/video/players.h"
#include "engine/renderer/components/video/ui.h"

// The components' process-wide state as the engine core handles it: reset with each page, and
// moved out of the process while an engine is suspended. Engine thread.
namespace zrv::host::families {

// Per-page component state besides the camera and the canvas check (which reset themselves,
// native_views/camera.h): the canvas registry starts afresh, the video controls, danmu and
// full-screen state go. The picture-in-picture window outlives page changes: it exists to
// keep a left page's video showing.
inline void reset_page_components()
{
    components::canvas::manager::reset();
    components::video::ui::clear();
    components::video::extras::clear_danmu();
    components::video::fullscreen::clear();
}

// The eight component families with process-wide state, which parking moves out: the canvas
// contexts, the swipers, the pickers' states, the picker views' wheels, the progress
// animations, the host views' frames, the host-played videos and the engine's own video
// players.
struct ParkedFamilies {
    std::shared_ptr<components::canvas::CanvasContextManager> canvas;
    components::swiper::SwiperStateManager swipers;
    components::PickerStateManager::Map pickers;
    components::picker_view::Parked picker_views;
    components::progress_anim::Parked progress;
    components::host_view::FrameMap host_frames;
    components::video::host_feed::FeedMap video_feeds;
    components::video::players::Registry video_players;
};
inline ParkedFamilies park_families()
{
    return { components::canvas::manager::park(), components::swiper::park(),
        components::picker::park(), components::picker_view::park(),
        components::progress_anim::park(), components::host_view::park(),
        components::video::host_feed::park(), components::video::players::park() };
}
inline void unpark_families(ParkedFamilies parked)
{
    components::canvas::manager::unpark(std::move(parked.canvas));
    components::swiper::unpark(std::move(parked.swipers));
    components::picker::unpark(std::move(parked.pickers));
    components::progress_anim::unpark(std::move(parked.progress));
    components::picker_view::unpark(std::move(parked.picker_views));
    components::host_view::unpark(std::move(parked.host_frames));
    components::video::host_feed::unpark(std::move(parked.video_feeds));
    components::video::players::unpark(std::move(parked.video_players));
}

} // namespace zrv::host::families

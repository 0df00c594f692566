#pragma once

#include "engine/json/forward.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zrv::wxml_renderer {
class WxmlRenderer;
}
namespace zrv::ui {
class InteractionManager;
}

// The engine's side of videos the host plays itself: which videos the page shows (host event
// "videos") and the playback events the host reports back. Engine thread.
namespace zrv::host::engine_video_feed {

// What was last sent; a new engine starts with a rebuild.
struct Sync {
    std::optional<uint64_t> generation;
    std::optional<std::string> text;
    bool rebuild = true;
};

// The "videos" event when the page's list changed since the last send: one entry per key in
// document order, with the source resolved for the host (inside the package and the local
// files only) and the box in device pixels. Feeds of keys no longer shown are dropped.
[[nodiscard]] std::optional<JsonValue> videos_event(Sync& sync,
    const wxml_renderer::WxmlRenderer& renderer, ui::InteractionManager& interaction,
    std::string_view route, float dpr);

} // namespace zrv::host::engine_video_feed

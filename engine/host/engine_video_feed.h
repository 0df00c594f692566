#pragma once

#include "engine/host/native_views/refusals.h"
#include "engine/json/forward.h"
#include "engine/renderer/components/attr_map.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv::wxml_renderer {
class WxmlRenderer;
}
namespace zrv::compositor {
class VideoOverlays;
}
namespace zrv::interaction {
class InteractionManager;
}

// The engine's side of videos the host plays itself: which videos the page shows (host event
// "videos") and the playback events the host reports back. Engine thread.
namespace zrv::host::engine_video_feed {

// What was last sent; a new engine starts with a rebuild.
struct Sync {
    // The page's layout and the full-screen view at the last rebuild.
    std::optional<std::pair<uint64_t, uint64_t>> generation;
    std::optional<std::string> text;
    bool rebuild = true;
    // The sources already refused on the page the videos are on.
    engine_host_views::Refusals refusals;
};

// What the host's player is told of a live player's attributes: "object-fit" "cover" for
// "fillCrop" else "contain", no loop, "orientation" vertical unless horizontal, "mode" live
// unless RTC.
[[nodiscard]] components::AttrMap live_feed_attrs(const components::AttrMap& attrs);

// The "videos" event when the page's list changed since the last send: one entry per key in
// document order, with the source resolved for the host (inside the package and the local
// files only) and the box in device pixels; the video shown full screen is fitted
// ("object-fit" "contain") into the whole surface of `surface_w` x `surface_h` layout px, its
// sides swapped when it is turned. Feeds of keys no longer shown are dropped.
[[nodiscard]] std::optional<JsonValue> videos_event(Sync& sync,
    const wxml_renderer::WxmlRenderer& renderer, interaction::InteractionManager& interaction,
    std::string_view route, float dpr, float surface_w, float surface_h);

// What the page painter last saw of each video the engine plays, to damage only the boxes of
// the videos that change.
struct PaintWatch {
    struct Seen {
        bool playing = false;
        bool ended = false;
        std::uint32_t controls = 0; // the controls' change count
        bool operator==(const Seen&) const = default;
    };
    std::map<std::string, Seen, std::less<>> state;
    std::optional<std::uint64_t> fullscreen;
};

struct VideoBox {
    float x = 0, y = 0, width = 0, height = 0;
    bool fixed = false;
};

// The boxes to repaint this frame: a playing video's box (its picture moves), and the box with
// room for the centre button around it for a video whose playing state changed. Host-fed
// videos are reported whenever `host_changed` is set.
[[nodiscard]] std::vector<VideoBox> paint_damage(PaintWatch& watch,
    const wxml_renderer::WxmlRenderer& renderer, interaction::InteractionManager& interaction,
    bool host_changed);

// Whether the full-screen view changed since the last call (entered, left, turned, touched,
// or its picture moved): the frame must be composed again.
[[nodiscard]] bool fullscreen_changed(PaintWatch& watch);

// The full-screen video for the compositor of this thread.
[[nodiscard]] const compositor::VideoOverlays& overlays();

} // namespace zrv::host::engine_video_feed

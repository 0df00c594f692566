#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zrv::runtime {
class MiniApp;
}
namespace zrv::interaction {
class InteractionManager;
}
namespace zrv::wxml_renderer {
class WxmlRenderer;
}

// VideoContext commands from the script ("video" requests) routed to the page's video nodes,
// and the events of those videos delivered to their handlers. Engine thread only.
namespace zrv::host::video {

// True when a command was issued or an event delivered. Requests made before the page has a
// layout wait for the first frame that has one, like selector queries.
bool tick(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    interaction::InteractionManager& interaction, uint64_t now);

// A tap at (x, y) in layout px (page coordinates, or the fixed layer's): on a video's control
// bar it plays, pauses, mutes or seeks; on the centre button of a stopped video it plays;
// elsewhere on the video it shows or hides the controls. True when a video took the tap.
bool on_tap(const wxml_renderer::WxmlRenderer* renderer,
    interaction::InteractionManager& interaction, bool fixed, float x, float y);

// A press at (x, y) in layout px (page coordinates, or the fixed layer's): the key of the video
// whose progress track lies under it, with a drag armed along that track; with
// "enable-progress-gesture", anywhere on a started video of known duration, along a track of
// the video's width that puts the current position under the point. None (and no drag armed)
// elsewhere.
[[nodiscard]] std::optional<std::string> seek_target_at(const wxml_renderer::WxmlRenderer* renderer,
    interaction::InteractionManager& interaction, bool fixed, float x, float y);

// A page about to be covered: its videos that ask for it ("auto-pause-if-navigate", on by
// default) pause, and their pause events reach the page before it is covered.
void pause_on_navigate(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    interaction::InteractionManager& interaction, uint64_t now);

} // namespace zrv::host::video

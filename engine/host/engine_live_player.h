#pragma once

#include "engine/base/result.h"
#include "engine/json/json.h"
#include "engine/renderer/components/attr_map.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::components::video::host_feed {
struct PlaybackState;
}

// Live players the host plays: the playback events its player reports, turned into the live
// player's own `statechange` and `netstatus` events, and the LivePlayerContext commands the
// page sends ("livePlayer" requests). Engine thread.
namespace zrv::host::engine_live_player {

// What a live player reported since it was loaded, per video key.
struct LiveState {
    std::uint64_t last_netstatus_ms = 0; // engine clock of the last `netstatus`
    bool first_frame_seen = false;
};
using LiveStates = std::map<std::string, LiveState, std::less<>>;

struct Event {
    std::string name;
    JsonValue detail;
};

// The live player's events for one host event `name` at engine time `now_ms`, the state
// updated: "loadedmetadata" resets it and tells of the connection and the decoder, "play"
// gives the first-frame notice once before "playing", "waiting" and "error" their codes, and
// "timeupdate" one `netstatus` a second with the picture size the host reported.
[[nodiscard]] std::vector<Event> translate(LiveState& state, std::string_view name,
    const components::video::host_feed::PlaybackState& playback, std::uint64_t now_ms);

// The attributes a live player is shown full screen with: no video controls.
[[nodiscard]] components::AttrMap fullscreen_attrs(const components::AttrMap& attrs);

// LivePlayerContext.snapshot: the host's latest frame of `key` saved as a PNG in the temporary
// area, halved with a triangle filter when `quality` is "compressed": {"tempImagePath",
// "width", "height"}, or the failure text.
[[nodiscard]] Result<JsonValue> snapshot(std::string_view key, const JsonValue& request);

} // namespace zrv::host::engine_live_player

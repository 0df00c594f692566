#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Commands for the engine's own video players and the events they raise for the page, keyed by
// the video key. Events are made when polled, so the page hears of a player only through the
// page services' poll each frame. Engine thread.
namespace zrv::components::video::control {

enum class Command { Play, Pause, Stop, Seek, PlaybackRate };

// False when the key has no player. `value` is the seek position or the rate.
bool video_command(std::string_view key, Command command, double value = 0);

// (position, duration) in seconds; none without a player; (0, 0) for a failed one.
[[nodiscard]] std::optional<std::pair<double, double>> video_position(std::string_view key);

struct Event {
    std::string name;
    std::string detail; // a JSON object
};
// The key's events in order: loadedmetadata and progress first once loaded, play, pause,
// timeupdate (at most every 250 ms while playing), ended, waiting, seekcomplete, error.
[[nodiscard]] std::vector<Event> video_poll_events(std::string_view key);
// Whether a poll could find something: a player loading, playing or holding news.
[[nodiscard]] bool video_events_pending();

} // namespace zrv::components::video::control

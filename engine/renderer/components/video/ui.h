#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The inline controls of the page's videos between paints: shown or hidden (hidden after
// 3000 ms of play without activity), the user's mute toggle, and the "controlstoggle" events
// for the page. Keyed by video key; emptied when the page changes. Engine thread.
namespace zrv::components::video::ui {

inline constexpr std::uint64_t kAutoHideMs = 3000;

// Makes the video known (its controls start shown) and keeps its source.
void note(std::string_view key, std::string_view src);
[[nodiscard]] bool controls_shown(std::string_view key);
// Restarts the idle time even when nothing changes; a change queues "controlstoggle".
void set_hidden(std::string_view key, bool hidden);
inline void poke(std::string_view key)
{
    set_hidden(key, false);
}
void toggle(std::string_view key);

// The per-frame update: hides the controls of a video that has played 3000 ms without
// activity, shows them when it stops. True when any video's controls changed since the last
// tick.
bool tick(std::uint64_t now_ms);
// Whether ticks may still change something on their own, or events wait.
[[nodiscard]] bool pending();

struct Event {
    std::string key;
    std::string name;
    std::string detail; // JSON object
};
[[nodiscard]] std::vector<Event> take_events();
void queue_event(std::string_view key, std::string name, std::string detail);

// The user's mute toggle when set, else the attribute.
[[nodiscard]] bool effective_muted(std::string_view key, bool muted_attribute);
void set_muted(std::string_view key, bool muted);
// Changes whenever the painted controls of `key` change; 0 for an unknown key.
[[nodiscard]] std::uint32_t seq(std::string_view key);

// The progress-bar drag. At pointer-down on a video the page arms a drag with the track it
// would move along (layout px, the page's coordinates); when the gesture becomes a seek the
// drag begins and follows the pointer; its end seeks to the position reached when it moved.
// While a video is dragged its controls stay shown.
void arm_seek(std::string_view key, float track_x, float track_w);
void disarm_seek();
// False (nothing changes) without an armed drag.
bool seek_begin(float x);
bool seek_update(float x);
// True when the drag moved (a seek was sent when the duration is known).
bool seek_end();
[[nodiscard]] bool seek_dragging();
[[nodiscard]] std::optional<double> drag_ratio(std::string_view key);

void clear();

} // namespace zrv::components::video::ui

/*
 * Tracks, per video key, whether the controls show, the mute choice and a count of visible
 * changes, plus one seek drag for the whole thread. tick sets the time the other calls use,
 * compares playback with the previous tick, and hides or shows the controls. A drag goes from
 * armed to running to ended, and its end sends the seek either to the host's command queue or to
 * the engine's own player. Events for the page collect in a list until take_events empties it.
 */
#include "engine/renderer/components/video/ui.h"

#include "engine/json/json.h"
#include "engine/renderer/components/video/control.h"
#include "engine/renderer/components/video/host_feed.h"
#include "engine/renderer/components/video/players.h"

#include <algorithm>
#include <map>

namespace zrv::components::video::ui {

namespace {

struct Ui {
    std::string src;
    std::uint64_t last_active_ms = 0;
    std::uint32_t seq = 0;
    bool hidden = false;
    bool was_playing = false;
    // Empty until a choice is made; a stored false is a choice too.
    std::optional<bool> muted;
};

struct Drag {
    std::string key;
    float track_x = 0;
    float track_w = 0;
    double ratio = 0;
    bool moved = false;
};

struct State {
    std::map<std::string, Ui, std::less<>> videos;
    // Set at pointer-down and moved into `drag` when the seek begins. Only `drag` keeps the
    // controls shown.
    std::optional<Drag> armed;
    std::optional<Drag> drag;
    std::vector<Event> events;
    std::uint64_t now_ms = 0;
    std::uint64_t last_sum = 0;
};

State& state()
{
    thread_local State s;
    return s;
}

Ui& entry(std::string_view key)
{
    auto& videos = state().videos;
    auto it = videos.find(key);
    if (it == videos.end()) it = videos.emplace(std::string(key), Ui {}).first;
    return it->second;
}

bool playing(std::string_view key)
{
    if (host_feed::host_feeds_video()) return host_feed::state(key).playing;
    const players::Entry* e = players::find(key);
    return e && e->player->playing();
}

} // namespace

void note(std::string_view key, std::string_view src)
{
    Ui& ui = entry(key);
    if (ui.src != src) ui.src = std::string(src);
}

bool controls_shown(std::string_view key)
{
    // A running drag wins over the hidden flag, and a key not yet noted counts as shown.
    if (state().drag && state().drag->key == key) return true;
    auto it = state().videos.find(key);
    return it == state().videos.end() || !it->second.hidden;
}

void set_hidden(std::string_view key, bool hidden)
{
    Ui& ui = entry(key);
    // Comes before the early return, so a call that changes nothing still restarts the idle time.
    ui.last_active_ms = state().now_ms;
    if (ui.hidden == hidden) return;
    ui.hidden = hidden;
    ++ui.seq;
    state().events.push_back(
        { std::string(key), "controlstoggle", hidden ? R"({"show":false})" : R"({"show":true})" });
}

void toggle(std::string_view key)
{
    // The present visibility is the new hidden value: shown controls get hidden, hidden ones
    // shown.
    set_hidden(key, controls_shown(key));
}

bool tick(std::uint64_t now_ms)
{
    State& s = state();
    s.now_ms = now_ms;
    std::vector<std::string> keys;
    for (const auto& [key, ui] : s.videos)
        keys.push_back(key);
    for (const std::string& key : keys) {
        const bool now_playing = playing(key);
        Ui& ui = entry(key);
        if (now_playing == ui.was_playing) {
            // Activity later than `now_ms` counts as no idle time, since the unsigned subtraction
            // would wrap. With the last activity at 5000, a tick at 7999 leaves the controls and
            // one at 8000 hides them.
            const std::uint64_t idle = now_ms > ui.last_active_ms ? now_ms - ui.last_active_ms : 0;
            const bool dragged = s.drag && s.drag->key == key;
            if (now_playing && !ui.hidden && !dragged && idle >= kAutoHideMs) set_hidden(key, true);
        } else if (now_playing) {
            ui.was_playing = true;
            // The idle time counts from the tick that first sees playback, not from older
            // activity.
            ui.last_active_ms = now_ms;
        } else {
            ui.was_playing = false;
            if (ui.hidden) set_hidden(key, false);
        }
    }
    // The sum also catches changes made between ticks, such as a mute or a drag step, because
    // those raise a count as well.
    std::uint64_t sum = 0;
    for (const auto& [key, ui] : s.videos)
        sum += ui.seq;
    return std::exchange(s.last_sum, sum) != sum;
}

bool pending()
{
    if (!state().events.empty()) return true;
    for (const auto& [key, ui] : state().videos)
        if (ui.was_playing && !ui.hidden) return true;
    return false;
}

void queue_event(std::string_view key, std::string name, std::string detail)
{
    state().events.push_back({ std::string(key), std::move(name), std::move(detail) });
}

std::vector<Event> take_events()
{
    return std::exchange(state().events, {});
}

bool effective_muted(std::string_view key, bool muted_attribute)
{
    auto it = state().videos.find(key);
    // The optional is tested for presence, not value: a stored false overrides a `muted` attribute
    // of true.
    return it != state().videos.end() && it->second.muted ? *it->second.muted : muted_attribute;
}

void set_muted(std::string_view key, bool muted)
{
    Ui& ui = entry(key);
    ui.muted = muted;
    ++ui.seq;
}

std::uint32_t seq(std::string_view key)
{
    auto it = state().videos.find(key);
    return it == state().videos.end() ? 0 : it->second.seq;
}

void arm_seek(std::string_view key, float track_x, float track_w)
{
    state().armed = Drag { std::string(key), track_x, track_w, 0, false };
}

void disarm_seek()
{
    state().armed.reset();
    state().drag.reset();
}

bool seek_begin(float x)
{
    State& s = state();
    if (!s.armed) return false;
    // Arming is used up here, so a second begin needs a new arm_seek.
    s.drag = std::exchange(s.armed, std::nullopt);
    // Applies the first position at once, so a drag that has begun already counts as moved.
    return seek_update(x);
}

bool seek_update(float x)
{
    State& s = state();
    if (!s.drag) return false;
    Drag& d = *s.drag;
    // The position along the track, held to 0 to 1: x = 150 on a track from 100 with width 200
    // gives 0.25. A track without width gives 0 instead of a division by zero.
    d.ratio = d.track_w > 0 ? std::clamp(double(x - d.track_x) / d.track_w, 0.0, 1.0) : 0.0;
    d.moved = true;
    Ui& ui = entry(d.key);
    // Raises the count so that the moved bar is noticed as a change.
    ++ui.seq;
    ui.last_active_ms = s.now_ms;
    return true;
}

bool seek_end()
{
    State& s = state();
    // A press that never became a seek is dropped here as well.
    s.armed.reset();
    auto d = std::exchange(s.drag, std::nullopt);
    if (!d) return false;
    Ui& ui = entry(d->key);
    ++ui.seq;
    ui.last_active_ms = s.now_ms;
    if (!d->moved) return false;
    if (host_feed::host_feeds_video()) {
        const double duration = host_feed::state(d->key).duration;
        // Without a known duration the ratio has no position, so no command is queued, though the
        // result is still true. A ratio of 0.25 with duration 120 seeks to 30.
        if (duration > 0)
            host_feed::queue_command(JsonValue {
                { "key", d->key }, { "command", "seek" }, { "position", d->ratio * duration } });
    } else if (const auto position = control::video_position(d->key);
               position && position->second > 0) {
        (void)control::video_command(d->key, control::Command::Seek, d->ratio * position->second);
    }
    return true;
}

bool seek_dragging()
{
    return state().drag && state().drag->moved;
}

std::optional<double> drag_ratio(std::string_view key)
{
    const auto& d = state().drag;
    // Another video's bar gets none, so it does not follow this drag.
    if (!d || d->key != key) return std::nullopt;
    return d->ratio;
}

void clear()
{
    State& s = state();
    s.armed.reset();
    s.drag.reset();
    s.videos.clear();
    s.events.clear();
    // Matches the now empty list, whose sum is 0; an old sum would make the next tick report a
    // change.
    s.last_sum = 0;
}

} // namespace zrv::components::video::ui

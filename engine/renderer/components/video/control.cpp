#include "engine/renderer/components/video/control.h"

#include "engine/json/json.h"
#include "engine/renderer/components/video/players.h"

#include <algorithm>

namespace zrv::components::video::control {

namespace {

constexpr std::uint64_t kTimeUpdateMs = 250;

using Load = media::VideoPlayer::Load;

void queue(players::Entry& entry, std::string name, const JsonValue& detail)
{
    entry.reported.queue.emplace_back(std::move(name), json::write(detail));
}

} // namespace

bool video_command(std::string_view key, Command command, double value)
{
    players::Entry* entry = players::find(key);
    if (!entry) return false;
    media::VideoPlayer& p = *entry->player;
    const std::uint64_t now = players::clock();
    const Load load = p.load(now);
    switch (command) {
    case Command::Play:
        if (load == Load::Loading) queue(*entry, "waiting", JsonValue::object());
        p.play(now);
        break;
    case Command::Pause:
        p.pause(now);
        break;
    case Command::Stop: {
        p.pause(now);
        (void)p.seek(0, now);
        auto& q = entry->reported.queue;
        q.erase(std::remove_if(
                    q.begin(), q.end(), [](const auto& e) { return e.first == "seekcomplete"; }),
            q.end());
        break;
    }
    case Command::Seek: {
        const double at = p.seek(value, now);
        queue(*entry, "seekcomplete", JsonValue { { "position", at } });
        break;
    }
    case Command::PlaybackRate:
        p.set_rate(value, now);
        break;
    }
    return true;
}

std::optional<std::pair<double, double>> video_position(std::string_view key)
{
    players::Entry* entry = players::find(key);
    if (!entry) return std::nullopt;
    media::VideoPlayer& p = *entry->player;
    if (p.load(players::clock()) == Load::Failed) return std::pair { 0.0, 0.0 };
    return std::pair { p.position(players::clock()), p.duration() };
}

std::vector<Event> video_poll_events(std::string_view key)
{
    std::vector<Event> out;
    players::Entry* entry = players::find(key);
    if (!entry) return out;
    media::VideoPlayer& p = *entry->player;
    players::Reported& r = entry->reported;
    const std::uint64_t now = players::clock();
    p.advance(now);
    const Load load = p.load(now);
    for (auto& [name, detail] : std::exchange(r.queue, {}))
        out.push_back({ std::move(name), std::move(detail) });

    if (load == Load::Failed && !r.loaded) {
        r.loaded = true;
        out.push_back({ "error", json::write(JsonValue { { "errMsg", p.error() } }) });
        return out;
    }
    if (load == Load::Ready && !r.loaded) {
        r.loaded = true;
        out.insert(out.begin(),
            { { "loadedmetadata",
                  json::write(JsonValue { { "width", p.width() }, { "height", p.height() },
                      { "duration", p.duration() } }) },
                { "progress", json::write(JsonValue { { "buffered", 100 } }) } });
    }
    const bool playing = p.playing();
    if (playing != r.was_playing) {
        r.was_playing = playing;
        if (playing) {
            out.push_back({ "play", "{}" });
            r.last_timeupdate_ms.reset();
        } else if (p.ended()) {
            out.push_back({ "timeupdate",
                json::write(
                    JsonValue { { "currentTime", p.duration() }, { "duration", p.duration() } }) });
            out.push_back({ "ended", "{}" });
        } else {
            out.push_back({ "pause", "{}" });
        }
    }
    if (playing && (!r.last_timeupdate_ms || now - *r.last_timeupdate_ms >= kTimeUpdateMs)) {
        r.last_timeupdate_ms = now;
        out.push_back({ "timeupdate",
            json::write(
                JsonValue { { "currentTime", p.position(now) }, { "duration", p.duration() } }) });
    }
    return out;
}

bool video_events_pending()
{
    return players::needs_frames();
}

} // namespace zrv::components::video::control

/*
 * Carries script requests, taps, seek presses and page navigation to the page's videos. Each entry
 * point queries the video nodes afresh and ties a node to its player and control state by a key
 * computed from its attributes. Whether the host feeds the video decides where player commands go:
 * into the host's queue or to the engine's own player. Events travel back from the own player and
 * the controls to the handlers of the node with the same key. Without a laid-out page, requests
 * are put back and no video is touched.
 */
#include "engine/host/services/video.h"

#include "engine/base/ascii.h"
#include "engine/base/numeric.h"

#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "engine/host/services/own_events.h"
#include "engine/host/services/selector_query.h"
#include "engine/renderer/components/pip/pip.h"
#include "engine/renderer/components/video/chrome.h"
#include "engine/renderer/components/video/control.h"
#include "engine/renderer/components/video/extras.h"
#include "engine/renderer/components/video/fullscreen.h"
#include "engine/renderer/components/video/host_feed.h"
#include "engine/renderer/components/video/players.h"
#include "engine/renderer/components/video/ui.h"
#include "engine/renderer/components/video/video_component.h"
#include "engine/renderer/wxml_renderer/query/selector_query.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

namespace zrv::host::video {

namespace {

using components::video::control::Command;

struct Known {
    const char* type;
    Command command;
};
// The request types the own player understands. Full screen and danmu requests are handled before
// this table is searched, and a type found nowhere has no effect.
constexpr Known kCommands[]
    = { { "play", Command::Play }, { "pause", Command::Pause }, { "stop", Command::Stop },
          { "seek", Command::Seek }, { "playbackRate", Command::PlaybackRate } };

namespace feed = components::video::host_feed;
namespace control = components::video::control;

// The key, flag and full-screen helpers take an attribute map, while a query hit carries its
// attributes as name and value pairs.
components::AttrMap attrs_of(const wxml_renderer::query::QueryHit& node)
{
    components::AttrMap attrs;
    for (const auto& [name, value] : node.attrs)
        attrs.emplace(name, value);
    return attrs;
}

// The fallback also covers a value of the wrong type: a position given as the string "12" yields
// absent, not 12.
double number_of(const JsonValue& r, const char* name, double absent)
{
    if (!r.is_object()) return absent;
    auto it = r.find(name);
    return it != r.end() && it->is_number() ? it->get<double>() : absent;
}

std::string string_of(const JsonValue& r, const char* name, const char* absent)
{
    if (!r.is_object()) return absent;
    auto it = r.find(name);
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string(absent);
}

// Declared ahead because command() below calls it before its definition.
bool host_command(
    const wxml_renderer::query::QueryHit& node, const std::string& type, const JsonValue& r);

namespace vui = components::video::ui;
namespace chrome = components::video::chrome;

// The controls' events ("controlstoggle"), delivered to the video nodes by key.
bool deliver_ui_events(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer& renderer,
    const std::vector<wxml_renderer::query::QueryHit>& videos, uint64_t now)
{
    bool changed = false;
    for (vui::Event& e : vui::take_events()) {
        for (const wxml_renderer::query::QueryHit& node : videos) {
            // An event goes to the first video with its key. If the page no longer has such a
            // video, the event is dropped.
            if (feed::video_key(attrs_of(node)) != e.key) continue;
            auto detail = json::parse(e.detail);
            // A detail that is not valid JSON becomes an empty object, so the handler is still
            // called.
            changed
                |= own_events::dispatch_own(app, renderer, selector_query::component_id_of(node),
                    e.name, detail.is_ok() ? detail.release_value() : JsonValue::object(), now);
            break;
        }
    }
    return changed;
}

// A command for a video, to the host's player when the host plays videos, else to the own
// player.
void command(const wxml_renderer::query::QueryHit& node, Command c, double value)
{
    if (feed::host_feeds_video()) {
        // Indexed by the numeric value of the command, so the order here must follow the
        // enumerators of Command; a new or moved enumerator needs the same change in this list.
        static constexpr const char* kNames[] = { "play", "pause", "stop", "seek", "playbackRate" };
        JsonValue r = JsonValue::object();
        if (c == Command::Seek) r["position"] = value;
        (void)host_command(node, kNames[int(c)], r);
        return;
    }
    (void)control::video_command(feed::video_key(attrs_of(node)), c, value);
}

// Key and source are both derived from the copied attributes. Without a src attribute the source
// keeps its initial value.
components::video::fullscreen::Video fullscreen_video(const wxml_renderer::query::QueryHit& node)
{
    components::video::fullscreen::Video v;
    v.attrs = attrs_of(node);
    v.key = feed::video_key(v.attrs);
    if (auto src = v.attrs.find("src"); src != v.attrs.end())
        v.src = std::string(ascii::trim(src->second));
    return v;
}

// requestFullScreen (with the page's direction when it gave 0, 90 or -90) and exitFullScreen,
// which leaves only when this video is the one in full screen.
void full_screen(
    const wxml_renderer::query::QueryHit& node, const std::string& type, const JsonValue& r)
{
    namespace fs = components::video::fullscreen;
    auto v = fullscreen_video(node);
    if (type == "exitFullScreen") {
        // An exit request for one video must not close another that is in full screen, so the keys
        // are compared first.
        if (fs::key() == v.key) (void)fs::exit();
        return;
    }
    // Stays empty when the page gave no direction or one that is not a number, which enter()
    // receives as no direction at all.
    std::optional<std::int32_t> direction;
    if (r.is_object())
        if (auto it = r.find("direction"); it != r.end() && it->is_number())
            direction = saturate_cast<std::int32_t>(it->get<double>());
    fs::enter(std::move(v), direction);
}

// The own players' events, delivered to the video nodes of the page by key.
bool deliver_own_events(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer& renderer,
    const std::vector<wxml_renderer::query::QueryHit>& videos, uint64_t now)
{
    bool changed = false;
    for (const wxml_renderer::query::QueryHit& node : videos) {
        const std::string key = feed::video_key(attrs_of(node));
        // Without a key there is no player to ask for events.
        if (key.empty()) continue;
        for (control::Event& e : control::video_poll_events(key)) {
            // Setting ZORV_VIDEO_LOG in the environment prints each event to stderr before it is
            // delivered.
            if (std::getenv("ZORV_VIDEO_LOG"))
                std::fprintf(stderr, "🎬 %s %s %s\n", key.c_str(), e.name.c_str(), e.detail.c_str());
            auto detail = json::parse(e.detail);
            // The |= evaluates the dispatch for each event even when changed is already true; a
            // short-circuiting || would skip the later handlers.
            changed
                |= own_events::dispatch_own(app, renderer, selector_query::component_id_of(node),
                    e.name, detail.is_ok() ? detail.release_value() : JsonValue::object(), now);
        }
    }
    return changed;
}

// The play, pause, stop, seek and rate requests for a host-played video, queued for its
// player; false for any other request.
bool host_command(
    const wxml_renderer::query::QueryHit& node, const std::string& type, const JsonValue& r)
{
    // Checked before anything is queued, so an unknown type leaves the host's queue untouched.
    if (type != "play" && type != "pause" && type != "stop" && type != "seek"
        && type != "playbackRate")
        return false;
    JsonValue command = { { "key", feed::video_key(attrs_of(node)) }, { "command", type } };
    // A seek without a usable position goes to 0, and a rate request without a usable rate asks
    // for normal speed, 1.
    if (type == "seek") command["position"] = number_of(r, "position", 0);
    if (type == "playbackRate") command["rate"] = number_of(r, "rate", 1);
    feed::queue_command(std::move(command));
    return true;
}

} // namespace

bool tick(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    interaction::InteractionManager& interaction, uint64_t now)
{
    // Taking the requests empties the queue, so each path below has to serve them, report them or
    // put them back.
    std::vector<JsonValue> requests = app.take_host_requests("video");
    // A play() in onLoad comes before the first layout: it waits for the page instead of
    // being lost.
    if (!renderer || !renderer->cached_layout()) {
        for (JsonValue& r : requests)
            app.push_host_request("video", std::move(r));
        return false;
    }
    bool changed = false;
    const bool fed = feed::host_feeds_video();
    // Runs before the early return below, because a change in the controls is itself a reason to
    // go on.
    if (vui::tick(now)) changed = true;
    const bool own_news = !fed && control::video_events_pending();
    // Spares a quiet frame the selector query over the page.
    if (requests.empty() && !own_news && !vui::pending() && !changed) return false;
    // One query serves the whole tick: the requests and both event deliveries work on the same
    // list of nodes.
    const auto videos = selector_query::query(*renderer, interaction, "video", true);
    for (const JsonValue& r : requests) {
        std::string id;
        std::string type;
        if (r.is_object()) {
            if (auto it = r.find("id"); it != r.end() && it->is_string())
                id = it->get<std::string>();
            if (auto it = r.find("type"); it != r.end() && it->is_string())
                type = it->get<std::string>();
        }
        // The first video in query order with this id is taken.
        auto node = std::find_if(videos.begin(), videos.end(),
            [&](const wxml_renderer::query::QueryHit& h) { return h.id == id; });
        // One bad id does not stop the batch: it is reported and the next request is served. The
        // id comes from the script, so it is written as an escaped JSON string to keep the log
        // line whole.
        if (node == videos.end()) {
            std::string quoted;
            json::write_string(id, quoted);
            std::fprintf(stderr, "⚠️ VideoContext：页面上没有 id 为 %s 的 <video>\n",
                quoted.c_str());
            continue;
        }
        // Full screen and danmu come before the test for a host-fed video, since the engine
        // handles them whichever side plays.
        if (type == "requestFullScreen" || type == "exitFullScreen") {
            full_screen(*node, type, r);
            changed = true;
            continue;
        }
        if (type == "sendDanmu") {
            const std::string key = feed::video_key(attrs_of(*node));
            const std::string text = string_of(r, "text", "");
            const std::string color = string_of(r, "color", "#ffffff");
            // For a host-fed video the playback time comes from the host's last report, so it is
            // passed along explicitly.
            if (fed)
                components::video::extras::send_danmu_at(
                    key, text, color, feed::state(key).current_time);
            else
                components::video::extras::send_danmu(key, text, color);
            changed = true;
            continue;
        }
        // A video the host plays takes its player commands as host events.
        if (fed) {
            (void)host_command(*node, type, r);
            // Queuing a command for the host does not count as a change on the page.
            continue;
        }
        const std::string key = feed::video_key(attrs_of(*node));
        for (const Known& k : kCommands)
            if (type == k.type) {
                // Seek takes its position and everything else the rate: { type: "seek", position:
                // 12 } gives 12, a plain play gives 1.
                const double value = k.command == Command::Seek ? number_of(r, "position", 0)
                                                                : number_of(r, "rate", 1);
                changed |= control::video_command(key, k.command, value);
            }
    }
    // Delivered after the requests, so an event that a command above queues at once reaches its
    // handler in this same tick.
    if (!fed) changed |= deliver_own_events(app, *renderer, videos, now);
    changed |= deliver_ui_events(app, *renderer, videos, now);
    return changed;
}

// Returns true when a video took the tap. The bar is tried first, then the centre button, and a
// tap anywhere else on the video toggles the controls if it has them.
bool on_tap(const wxml_renderer::WxmlRenderer* renderer,
    interaction::InteractionManager& interaction, bool fixed, float x, float y)
{
    if (!renderer || !renderer->cached_layout() || components::video::host_owns_video())
        return false;
    const auto videos = selector_query::query(*renderer, interaction, "video", true);
    // Searched from the back, so where videos overlap the later one in query order wins. The edges
    // count as inside: a rect at x 10 with width 300 takes 10 to 310. The fixed flag must match as
    // well.
    auto hit = std::find_if(videos.rbegin(), videos.rend(), [&](const auto& v) {
        const auto& r = v.rect;
        return v.fixed == fixed && x >= r.x && x <= r.x + r.width && y >= r.y
            && y <= r.y + r.height;
    });
    if (hit == videos.rend()) return false;
    const components::AttrMap attrs = attrs_of(*hit);
    const std::string key = feed::video_key(attrs);
    auto src = attrs.find("src");
    const bool fed = feed::host_feeds_video();
    // A host-fed video needs just a key. The own player also needs a source that is not blank,
    // otherwise the tap is left to others.
    if (key.empty() || (!fed && (src == attrs.end() || ascii::trim(src->second).empty())))
        return false;

    // The playback facts, from the host's report or the own player.
    double duration = 0;
    bool playing = false;
    if (fed) {
        const feed::PlaybackState st = feed::state(key);
        duration = st.duration;
        playing = st.playing;
    } else if (auto position = control::video_position(key)) {
        // The pair holds the position first and the duration second. With no own player for the
        // key, duration stays 0 and playing false, which rules out seeking on the bar below.
        duration = position->second;
        const auto* entry = components::video::players::find(key);
        playing = entry && entry->player->playing();
    }
    const auto& r = hit->rect;
    const auto flags = chrome::Flags::of(attrs, r.width);
    vui::note(key, src == attrs.end() ? std::string_view() : ascii::trim(src->second));

    // The bar, laid out at scale 1 in layout px as it is painted.
    if (flags.controls && vui::controls_shown(key)) {
        // Uses the same flags, rect and duration as seek_target_at, so a press and a tap agree on
        // where the track lies.
        const chrome::Bar bar = chrome::bar_layout(flags, r.x, r.y, r.width, r.height, 1, duration);
        if (bar.bar.contains(x, y)) {
            vui::poke(key);
            if (bar.play && bar.play->contains(x, y)) {
                command(*hit, playing ? Command::Pause : Command::Play, 0);
            } else if (bar.fullscreen && bar.fullscreen->contains(x, y)) {
                components::video::fullscreen::enter(fullscreen_video(*hit), std::nullopt);
            } else if (bar.mute && bar.mute->contains(x, y)) {
                // Flips the state in effect, which falls back to the muted attribute. It is stored
                // under the key first, and an own player that already exists is then told
                // directly.
                const bool muted = !vui::effective_muted(
                    key, components::video::attr_flag(attrs, "muted", false));
                vui::set_muted(key, muted);
                if (auto* entry = components::video::players::find(key); entry && !fed)
                    entry->player->set_muted(muted, components::video::players::clock());
            } else if (auto ratio = bar.track_ratio(x, y, 1); ratio && duration > 0) {
                // The ratio along the track scales the duration: a tap at 0.25 of a 120 long video
                // seeks to 30. An unknown duration of 0 would turn any tap into a seek to the
                // start, so it is excluded.
                command(*hit, Command::Seek, *ratio * duration);
            }
            // A tap between the buttons is taken too, so it neither toggles the controls nor
            // reaches the centre button.
            return true;
        }
    }
    // The centre button answers within 36 px of the centre, a little past its disc.
    if (flags.centre_button && !playing) {
        // Compares squared distances, which needs no root. A tap 20 right and 29 below the centre
        // gives 400 + 841 = 1241, within 1296; at 20 and 30 it gives 1300 and misses.
        const float dx = x - (r.x + r.width / 2), dy = y - (r.y + r.height / 2);
        if (dx * dx + dy * dy <= 36.0f * 36.0f) {
            command(*hit, Command::Play, 0);
            return true;
        }
    }
    if (flags.controls) vui::toggle(key);
    return true;
}

// Decides at the start of a press whether dragging from here seeks, and returns the key of the
// video it armed. The track of a visible bar comes first, then the progress gesture over the
// picture.
std::optional<std::string> seek_target_at(const wxml_renderer::WxmlRenderer* renderer,
    interaction::InteractionManager& interaction, bool fixed, float x, float y)
{
    // Done before any test, so each return without a key leaves no earlier seek armed.
    vui::disarm_seek();
    if (!renderer || !renderer->cached_layout() || components::video::host_owns_video())
        return std::nullopt;
    const auto videos = selector_query::query(*renderer, interaction, "video", true);
    auto hit = std::find_if(videos.rbegin(), videos.rend(), [&](const auto& v) {
        const auto& r = v.rect;
        return v.fixed == fixed && x >= r.x && x <= r.x + r.width && y >= r.y
            && y <= r.y + r.height;
    });
    if (hit == videos.rend()) return std::nullopt;
    const components::AttrMap attrs = attrs_of(*hit);
    const std::string key = feed::video_key(attrs);
    if (key.empty()) return std::nullopt;
    double duration = 0, position = 0;
    bool started = false;
    if (feed::host_feeds_video()) {
        const feed::PlaybackState st = feed::state(key);
        duration = st.duration;
        position = st.current_time;
        started = st.started || st.playing;
    } else if (auto at = control::video_position(key)) {
        std::tie(position, duration) = *at;
        const auto* entry = components::video::players::find(key);
        // A paused video still counts as started once its position is past 0, and one that has
        // ended counts too.
        started = entry && (entry->player->playing() || entry->player->ended() || position > 0);
    } else {
        return std::nullopt;
    }
    const auto& r = hit->rect;
    const auto flags = chrome::Flags::of(attrs, r.width);
    if (flags.controls && vui::controls_shown(key)) {
        const chrome::Bar bar = chrome::bar_layout(flags, r.x, r.y, r.width, r.height, 1, duration);
        if (bar.track && bar.track_ratio(x, y, 1)) {
            vui::arm_seek(key, bar.track->first, bar.track->second);
            return key;
        }
        // The rest of the bar is buttons.
        if (bar.bar.contains(x, y)) return std::nullopt;
    }
    // On by default. Duration and width must be above 0 because the line below divides by the one
    // and the drag is measured against the other.
    if (components::video::attr_flag(attrs, "enable-progress-gesture", true) && started
        && duration > 0 && r.width > 0) {
        // Arms an imaginary track as wide as the video, placed so that the finger starts at the
        // current position. At x 200, with width 300 and position 30 of 120, its left edge is 200
        // - 75 = 125, and 200 lies a quarter of the way along it.
        vui::arm_seek(key, x - float(position / duration) * r.width, r.width);
        return key;
    }
    return std::nullopt;
}

// Pauses the page's videos when it is being left, except those that opt out or go on in the
// picture-in-picture window.
void pause_on_navigate(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    interaction::InteractionManager& interaction, uint64_t now)
{
    if (!renderer || !renderer->cached_layout()) return;
    const bool fed = feed::host_feeds_video();
    const auto videos = selector_query::query(*renderer, interaction, "video", true);
    for (const wxml_renderer::query::QueryHit& node : videos) {
        const components::AttrMap attrs = attrs_of(node);
        // A missing attribute means pause, so a page has to turn this off explicitly.
        if (!components::video::attr_flag(attrs, "auto-pause-if-navigate", true)) continue;
        auto src = attrs.find("src");
        const bool has_src = src != attrs.end() && !ascii::trim(src->second).empty();
        const std::string key = feed::video_key(attrs);
        // The video the picture-in-picture window goes on showing keeps playing.
        if (auto open = components::pip::current();
            open && open->tag == "video" && open->key == key)
            continue;
        if (fed) {
            // The host is sent a pause just for a video it reports as playing.
            if (feed::state(key).playing)
                feed::queue_command(JsonValue { { "key", key }, { "command", "pause" } });
            continue;
        }
        if (!has_src) continue;
        // No position means the own player has nothing under this key, so there is nothing to
        // pause.
        if (auto position = control::video_position(key); !position) continue;
        (void)control::video_command(key, Command::Pause);
    }
    // The page's pause handlers run before it is covered.
    if (!fed) (void)deliver_own_events(app, *renderer, videos, now);
}

} // namespace zrv::host::video

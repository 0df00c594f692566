#include "engine/host/services/video.h"

#include "engine/base/ascii.h"

#include <cstdio>
#include <cstdlib>

#include "engine/host/services/own_events.h"
#include "engine/host/services/selector_query.h"
#include "engine/renderer/components/video/control.h"
#include "engine/renderer/components/video/host_feed.h"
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
constexpr Known kCommands[]
    = { { "play", Command::Play }, { "pause", Command::Pause }, { "stop", Command::Stop },
          { "seek", Command::Seek }, { "playbackRate", Command::PlaybackRate } };

namespace feed = components::video::host_feed;
namespace control = components::video::control;

components::AttrMap attrs_of(const wxml_renderer::query::QueryHit& node)
{
    components::AttrMap attrs;
    for (const auto& [name, value] : node.attrs)
        attrs.emplace(name, value);
    return attrs;
}

double number_of(const JsonValue& r, const char* name, double absent)
{
    if (!r.is_object()) return absent;
    auto it = r.find(name);
    return it != r.end() && it->is_number() ? it->get<double>() : absent;
}

// The own players' events, delivered to the video nodes of the page by key.
bool deliver_own_events(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer& renderer,
    const std::vector<wxml_renderer::query::QueryHit>& videos, uint64_t now)
{
    bool changed = false;
    for (const wxml_renderer::query::QueryHit& node : videos) {
        const std::string key = feed::video_key(attrs_of(node));
        if (key.empty()) continue;
        for (control::Event& e : control::video_poll_events(key)) {
            if (std::getenv("ZORV_VIDEO_LOG"))
                std::fprintf(stderr, "🎬 %s %s %s\n", key.c_str(), e.name.c_str(), e.detail.c_str());
            auto detail = json::parse(e.detail);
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
    if (type != "play" && type != "pause" && type != "stop" && type != "seek"
        && type != "playbackRate")
        return false;
    JsonValue command = { { "key", feed::video_key(attrs_of(node)) }, { "command", type } };
    if (type == "seek") command["position"] = number_of(r, "position", 0);
    if (type == "playbackRate") command["rate"] = number_of(r, "rate", 1);
    feed::queue_command(std::move(command));
    return true;
}

} // namespace

bool tick(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    ui::InteractionManager& interaction, uint64_t now)
{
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
    const bool own_news = !fed && control::video_events_pending();
    if (requests.empty() && !own_news) return false;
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
        auto node = std::find_if(videos.begin(), videos.end(),
            [&](const wxml_renderer::query::QueryHit& h) { return h.id == id; });
        if (node == videos.end()) {
            std::string quoted;
            json::write_string(id, quoted);
            std::fprintf(stderr, "⚠️ VideoContext：页面上没有 id 为 %s 的 <video>\n",
                quoted.c_str());
            continue;
        }
        // A video the host plays takes its player commands as host events.
        if (fed) {
            (void)host_command(*node, type, r);
            continue;
        }
        const std::string key = feed::video_key(attrs_of(*node));
        for (const Known& k : kCommands)
            if (type == k.type) {
                const double value = k.command == Command::Seek ? number_of(r, "position", 0)
                                                                : number_of(r, "rate", 1);
                changed |= control::video_command(key, k.command, value);
            }
    }
    if (!fed) changed |= deliver_own_events(app, *renderer, videos, now);
    return changed;
}

void pause_on_navigate(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    ui::InteractionManager& interaction, uint64_t now)
{
    if (!renderer || !renderer->cached_layout()) return;
    const bool fed = feed::host_feeds_video();
    const auto videos = selector_query::query(*renderer, interaction, "video", true);
    for (const wxml_renderer::query::QueryHit& node : videos) {
        const components::AttrMap attrs = attrs_of(node);
        if (!components::video::attr_flag(attrs, "auto-pause-if-navigate", true)) continue;
        auto src = attrs.find("src");
        const bool has_src = src != attrs.end() && !ascii::trim(src->second).empty();
        const std::string key = feed::video_key(attrs);
        if (fed) {
            if (feed::state(key).playing)
                feed::queue_command(JsonValue { { "key", key }, { "command", "pause" } });
            continue;
        }
        if (!has_src) continue;
        if (auto position = control::video_position(key); !position) continue;
        (void)control::video_command(key, Command::Pause);
    }
    // The page's pause handlers run before it is covered.
    if (!fed) (void)deliver_own_events(app, *renderer, videos, now);
}

} // namespace zrv::host::video

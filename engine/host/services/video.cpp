#include "engine/host/services/video.h"

#include <cstdio>
#include <cstdlib>

#include "engine/host/services/component_queues.h"
#include "engine/host/services/own_events.h"
#include "engine/host/services/selector_query.h"
#include "engine/renderer/components/video/host_feed.h"
#include "engine/renderer/wxml_renderer/query/selector_query.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

namespace zrv::host::video {

namespace {

using stand_in::component_queues::VideoCommand;

struct Known {
    const char* type;
    VideoCommand command;
};
constexpr Known kCommands[] = { { "play", VideoCommand::Play }, { "pause", VideoCommand::Pause },
    { "stop", VideoCommand::Stop }, { "seek", VideoCommand::Seek },
    { "playbackRate", VideoCommand::PlaybackRate }, { "sendDanmu", VideoCommand::SendDanmu },
    { "exitFullScreen", VideoCommand::ExitFullScreen },
    { "requestFullScreen", VideoCommand::RequestFullScreen } };

namespace feed = components::video::host_feed;

// The play, pause, stop, seek and rate requests for a host-played video, queued for its
// player; false for any other request.
bool host_command(
    const wxml_renderer::query::QueryHit& node, const std::string& type, const JsonValue& r)
{
    if (type != "play" && type != "pause" && type != "stop" && type != "seek"
        && type != "playbackRate")
        return false;
    components::AttrMap attrs;
    for (const auto& [name, value] : node.attrs)
        attrs.emplace(name, value);
    JsonValue command = { { "key", feed::video_key(attrs) }, { "command", type } };
    auto number = [&](const char* name, double absent) {
        auto it = r.is_object() ? r.find(name) : r.end();
        return r.is_object() && it != r.end() && it->is_number() ? it->get<double>() : absent;
    };
    if (type == "seek") command["position"] = number("position", 0);
    if (type == "playbackRate") command["rate"] = number("rate", 1);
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
    if (!requests.empty()) {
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
                std::fprintf(stderr,
                    "⚠️ VideoContext：页面上没有 id 为 %s 的 <video>\n",
                    quoted.c_str());
                continue;
            }
            // A video the host plays takes its player commands as host events.
            if (feed::host_feeds_video() && host_command(*node, type, r)) continue;
            for (const Known& k : kCommands)
                if (type == k.type)
                    changed |= stand_in::component_queues::video_command(
                        selector_query::component_id_of(*node), k.command, r);
        }
    }
    for (auto& e : stand_in::component_queues::take_video_events()) {
        if (std::getenv("ZORV_VIDEO_LOG"))
            std::fprintf(stderr, "🎬 %s %s %s\n", e.component_id.c_str(), e.name.c_str(),
                json::write(e.detail).c_str());
        changed |= own_events::dispatch_own(
            app, *renderer, e.component_id, e.name, std::move(e.detail), now);
    }
    return changed;
}

} // namespace zrv::host::video

/*
 * Links the live-player nodes on the page with the video feed, in both directions. Playback events
 * come in through dispatch_live_event, which translates them into numbered state changes and
 * periodic network reports and delivers those to the node's own handlers. Script commands come in
 * through live_command, which turns them into feed commands, mute or full-screen changes or a PNG
 * snapshot, and answers through __liveReply with the request's seq. Both paths identify a player
 * by the key feed::video_key derives from its attributes, and share m_live_states, the per-key
 * memory of what has already been reported.
 */
#include "engine/host/engine_live_player.h"

#include "engine/base/ascii.h"
#include "engine/base/file.h"
#include "engine/base/numeric.h"
#include "engine/canvas/codec/png_encode.h"
#include "engine/host/mini_engine.h"
#include "engine/host/services/selector_query.h"
#include "engine/renderer/components/video/fullscreen.h"
#include "engine/renderer/components/video/host_feed.h"
#include "engine/renderer/components/video/ui.h"
#include "engine/renderer/components/video/video_component.h"
#include "engine/renderer/wxml_renderer/query/selector_query.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"
#include "engine/wxfs/image.h"
#include "engine/wxfs/wxfile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <limits>

namespace zrv::host {

namespace feed = components::video::host_feed;

namespace engine_live_player {

namespace {

JsonValue state_change(int code, const char* message)
{
    return { { "code", code }, { "message", message } };
}

// Only the two sizes come from the playback state. The remaining names are filled with 0, so a
// handler that reads them finds a number instead of a missing field.
JsonValue net_info(const feed::PlaybackState& playback)
{
    JsonValue info = { { "videoWidth", playback.width }, { "videoHeight", playback.height } };
    for (const char* name : { "videoBitrate", "audioBitrate", "videoFPS", "videoGOP", "netSpeed",
             "netJitter", "netQualityLevel", "videoCache", "audioCache", "vDecCacheSize",
             "vSumCacheSize", "avPlayInterval", "avRecvInterval", "audioCacheThreshold" })
        info[name] = 0;
    return info;
}

} // namespace

// One playback event can give several page events, in the order pushed, or none for a name not
// handled here. The first "play" after a load gives 2003 then 2004; a later "play" on the same
// state gives only 2004. The caller supplies the clock and keeps the state between calls.
std::vector<Event> translate(LiveState& state, std::string_view name,
    const feed::PlaybackState& playback, std::uint64_t now_ms)
{
    std::vector<Event> out;
    auto change = [&](int code, const char* message) {
        out.push_back({ "statechange", state_change(code, message) });
    };
    if (name == "loadedmetadata") {
        // A new load starts from the default state, so the first frame is announced again for the
        // new stream.
        state = LiveState {};
        change(2001, "已经连接服务器");
        change(2002, "已经连接服务器，开始拉流");
        change(2008, "视频解码器启动");
        change(2009, "视频分辨率改变");
    } else if (name == "play") {
        if (!state.first_frame_seen) change(2003, "视频首帧渲染事件");
        change(2004, "视频播放开始");
        state.first_frame_seen = true;
    } else if (name == "waiting") {
        change(2007, "视频播放Loading");
    } else if (name == "error") {
        change(-2301, "网络断连，且经多次重连无效，请自行重启拉流");
    } else if (name == "timeupdate") {
        // The clock may start below a second: the first report counts from 0 like any other.
        if (now_ms >= state.last_netstatus_ms && now_ms - state.last_netstatus_ms >= 1000) {
            // Reached at most once per 1000 ms: after a report at 5000, a tick at 5900 is dropped
            // and one at 6000 reports. Checking that the clock is not behind the last report keeps
            // the unsigned subtraction from wrapping.
            out.push_back({ "netstatus", { { "info", net_info(playback) } } });
            state.last_netstatus_ms = now_ms;
        }
    }
    return out;
}

// Works on a copy, so the node's own attributes stay as they are; the four control switches are
// forced off whatever the page set.
components::AttrMap fullscreen_attrs(const components::AttrMap& attrs)
{
    components::AttrMap out = attrs;
    for (const char* name :
        { "controls", "show-center-play-btn", "show-progress", "show-bottom-progress" })
        out[name] = "false";
    return out;
}

// Writes the player's current frame to a new temporary PNG file. Failures come back as
// InvalidArgument errors, whose text live_command places after "snapshot:fail".
Result<JsonValue> snapshot(
    std::string_view key, const JsonValue& request, const std::filesystem::path& files)
{
    auto fail
        = [](std::string text) { return Error::make(ErrorKind::InvalidArgument, std::move(text)); };
    // Holding the shared pointer keeps these pixels alive until the function returns, even if the
    // feed moves on to another frame.
    const std::shared_ptr<const feed::HostFrame> frame = feed::frame(key);
    if (!frame) return fail("还没有画面");
    const uint64_t need = uint64_t(frame->width) * frame->height;
    // The pixel count is compared with max / 4 before it is multiplied by 4, so the byte count
    // cannot wrap. A 1280x720 frame has 921600 pixels and needs 3686400 bytes; a longer buffer is
    // accepted and its tail ignored.
    if (frame->width == 0 || frame->height == 0 || need > std::numeric_limits<uint64_t>::max() / 4
        || frame->rgba.size() < need * 4)
        return fail("画面尺寸不对");
    const auto quality = request.is_object() ? request.find("quality") : request.end();
    const bool compressed = request.is_object() && quality != request.end() && quality->is_string()
        && *quality == "compressed";

    wxfs::image::Rgba image;
    // A side of 1 would halve to 0, so such frames keep their full size. Integer division rounds
    // down: 1281x721 becomes 640x360.
    if (compressed && frame->width > 1 && frame->height > 1) {
        wxfs::image::Rgba source { frame->width, frame->height,
            std::vector<uint8_t>(frame->rgba.begin(), frame->rgba.begin() + ptrdiff_t(need * 4)) };
        image = wxfs::image::resize(source, frame->width / 2, frame->height / 2);
    } else {
        image = { frame->width, frame->height,
            std::vector<uint8_t>(frame->rgba.begin(), frame->rgba.begin() + ptrdiff_t(need * 4)) };
    }
    auto png = codec::encode_png_rgba(
        image.pixels.data(), image.width, image.height, size_t(image.width) * 4);
    if (png.is_error()) return fail(png.error().message);
    const wxfs::TempFile temp = wxfs::wxfile::new_temp("png", files);
    // The error code overload stops a file system error from being thrown; the result of the write
    // below decides success.
    std::error_code ignored;
    std::filesystem::create_directories(temp.host_path.parent_path(), ignored);
    const auto& bytes = png.value();
    auto written = write_file_private(temp.host_path.string(),
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (written.is_error()) return fail(written.error().message);
    // The script receives the virtual path, not the host path, and the size after any halving.
    return JsonValue { { "tempImagePath", temp.virtual_path }, { "width", image.width },
        { "height", image.height } };
}

} // namespace engine_live_player

namespace {

// Non-string values become their JSON text, so an id sent as the number 7 matches a node whose id
// is "7". Absent and null both give an empty string.
std::string text_of(const JsonValue& r, const char* name)
{
    if (!r.is_object()) return {};
    auto it = r.find(name);
    if (it == r.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    return it->is_null() ? std::string() : json::write(*it);
}

components::AttrMap attrs_of(const wxml_renderer::query::QueryHit& hit)
{
    components::AttrMap attrs;
    for (const auto& [name, value] : hit.attrs)
        attrs.emplace(name, value);
    return attrs;
}

} // namespace

// Returns 1 when deliver_own_event reported success for at least one translated event, otherwise
// 0. Only the first node whose key matches is served.
int32_t MiniEngine::dispatch_live_event(
    std::string_view key, std::string_view name, const JsonValue& detail)
{
    if (!m_options.same_layer_live() || key.empty() || m_pages.empty() || !m_renderer) return 0;
    for (const auto& hit : selector_query::query(*m_renderer, m_interaction, "live-player", true)) {
        if (feed::video_key(attrs_of(hit)) != key) continue;
        (void)feed::note_event(key, name, detail);
        auto slot = m_live_states.find(key);
        if (slot == m_live_states.end())
            slot = m_live_states.emplace(std::string(key), engine_live_player::LiveState {}).first;
        // The playback state is read after note_event has been given this event, so sizes in a
        // network report are not taken from before it.
        const auto events
            = engine_live_player::translate(slot->second, name, feed::state(key), mono_ms());
        const std::string id = selector_query::component_id_of(hit);
        bool reached = false;
        for (const auto& e : events) {
            if (std::getenv("ZORV_VIDEO_LOG"))
                std::fprintf(stderr, "📡 live-player %.*s %s %s\n", int(key.size()), key.data(),
                    e.name.c_str(), json::write(e.detail).c_str());
            // The compound assignment calls deliver_own_event for every event; a short-circuiting
            // "or" would stop delivering after the first success.
            reached |= deliver_own_event(id, e.name, e.detail);
        }
        m_app->pump_jobs();
        return reached ? 1 : 0;
    }
    return 0;
}

// Returns true once a batch has been answered, and false when there was nothing to do or the
// requests were put back for later.
bool MiniEngine::live_command()
{
    std::vector<JsonValue> requests = m_app->take_host_requests("livePlayer");
    if (requests.empty()) return false;
    // A command from onLoad waits for the page's first layout.
    if (!m_renderer || !m_renderer->cached_layout() || m_pages.empty()) {
        // Pushed back in the order taken, so a "play" followed by "mute" still runs that way
        // round.
        for (JsonValue& r : requests)
            m_app->push_host_request("livePlayer", std::move(r));
        return false;
    }
    namespace fs = components::video::fullscreen;
    namespace vui = components::video::ui;
    bool changed = false;
    const auto players = selector_query::query(*m_renderer, m_interaction, "live-player", true);
    for (const JsonValue& r : requests) {
        const std::string id = text_of(r, "id");
        const std::string type = text_of(r, "type");
        uint64_t seq = 0;
        if (r.is_object())
            if (auto it = r.find("seq"); it != r.end() && it->is_number_unsigned())
                seq = it->get<uint64_t>();
        // Commands that produce no data keep this empty object, which ends up holding only errMsg.
        Result<JsonValue> result = JsonValue::object();
        auto node = std::find_if(players.begin(), players.end(),
            [&](const wxml_renderer::query::QueryHit& h) { return h.id == id; });
        if (node == players.end()) {
            std::string quoted;
            json::write_string(id, quoted);
            result = Error::make(
                ErrorKind::NotFound, fmt::format("页面上没有 id 为 {} 的 <live-player>", quoted));
        } else {
            const components::AttrMap attrs = attrs_of(*node);
            const std::string key = feed::video_key(attrs);
            // Play, pause and stop are only queued here, so their "ok" reply means the command was
            // accepted, not that playback has changed.
            auto command = [&](const char* name) {
                feed::queue_command({ { "key", key }, { "command", name } });
            };
            if (type == "play" || type == "resume") {
                command("play");
            } else if (type == "pause") {
                command("pause");
            } else if (type == "stop") {
                command("stop");
                // Forgetting the state makes the next "play" report a first frame again, even if
                // no new "loadedmetadata" precedes it.
                m_live_states.erase(key);
            } else if (type == "mute") {
                // This command is a toggle: it sets the opposite of the mute state in effect,
                // which takes the node's muted attribute into account.
                vui::set_muted(key,
                    !vui::effective_muted(
                        key, components::video::attr_flag(attrs, "muted", false)));
                changed = true;
            } else if (type == "requestFullScreen") {
                // Stays empty when the direction is missing, negative or not an integer, so -90
                // and "90" are both ignored. Values too large for 32 bits are capped at INT32_MAX.
                std::optional<std::int32_t> direction;
                if (r.is_object())
                    if (auto it = r.find("direction");
                        it != r.end() && it->is_number_integer() && it->get<int64_t>() >= 0)
                        direction = std::int32_t(std::min<int64_t>(it->get<int64_t>(), INT32_MAX));
                fs::Video v;
                v.attrs = engine_live_player::fullscreen_attrs(attrs);
                // The key comes from the unmodified attributes, so the full-screen video shares
                // the inline player's key, which exitFullScreen compares.
                v.key = key;
                if (auto src = attrs.find("src"); src != attrs.end())
                    v.src = std::string(ascii::trim(src->second));
                fs::enter(std::move(v), direction);
                changed = true;
            } else if (type == "exitFullScreen") {
                // Leaves full screen only if this player is the one shown there; for another
                // player the request changes nothing on screen but still answers ok.
                if (fs::key() == key) (void)fs::exit();
                changed = true;
            } else if (type == "snapshot") {
                result = engine_live_player::snapshot(key, r, m_app->file_root());
            } else {
                result = Error::make(ErrorKind::Unsupported, "当前宿主不支持");
            }
        }
        // Saved before release_value hands the result over, because the errMsg and the reply below
        // still need it.
        const bool ok = result.is_ok();
        JsonValue answer = ok
            ? result.release_value()
            : JsonValue { { "errMsg", type + ":fail " + result.error().message } };
        if (ok) answer["errMsg"] = type + ":ok";
        (void)m_app->eval(fmt::format(
            "__liveReply({}, {}, {})", seq, ok ? "true" : "false", json::write(answer)));
    }
    // Jobs started by the replies run first, so page changes they make are included in the dirty
    // check that follows.
    m_app->pump_jobs();
    if (m_app->bridge().take_page_dirty()) m_page_changed = true;
    if (changed) {
        // The host hears the new mute or full-screen state in the next "videos" event.
        m_video_sync.rebuild = true;
        m_fs.scrolled = true;
    }
    return true;
}

} // namespace zrv::host

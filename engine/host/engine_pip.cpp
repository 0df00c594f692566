/*
 * Keeps a leaving page's video or live view visible in a picture-in-picture window. pip_on_leave
 * picks the node from the layout of the page being left and opens the window in components::pip,
 * which holds the one open window for the other methods. tick_pip then tells the script whether a
 * window is open, keeps it placed and ends it once the page stack drops back to its source page.
 * On a real return it stores m_pip_leave, and flush_pip_leave sends that event when the page has a
 * layout again. pip_release turns taps on the window into closing it or navigating back.
 */
#include "engine/host/engine_pip.h"

#include "engine/base/ascii.h"
#include "engine/base/numeric.h"
#include "engine/host/chrome/tabbar.h"
#include "engine/host/mini_engine.h"
#include "engine/host/services/own_events.h"
#include "engine/host/services/selector_query.h"
#include "engine/renderer/components/host_view.h"
#include "engine/renderer/components/pip/pip.h"
#include "engine/renderer/components/video/host_feed.h"
#include "engine/renderer/components/video/players.h"
#include "engine/renderer/components/video/video_component.h"
#include "engine/renderer/wxml_renderer/query/selector_query.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

#include <algorithm>
#include <fmt/format.h>

namespace zrv::host {

namespace pip = components::pip;
namespace hv = components::host_view;
namespace feed = components::video::host_feed;

namespace engine_pip {

// Gives { push, pop } for a mode attribute written either as a JSON array or as plain text. Names
// must match exactly, so "Push" sets neither flag.
std::pair<bool, bool> pip_modes(std::string_view attribute)
{
    const std::string_view text = ascii::trim(attribute);
    std::vector<std::string> modes;
    bool parsed = false;
    if (text.starts_with('[')) {
        if (auto v = json::parse(text); v.is_ok() && v.value().is_array()) {
            // An empty array passes this test and so gives no modes. An array with any non-string
            // item fails it and goes to the text split below.
            parsed = std::all_of(v.value().begin(), v.value().end(),
                [](const JsonValue& m) { return m.is_string(); });
            if (parsed)
                for (const JsonValue& m : v.value())
                    modes.push_back(m.get<std::string>());
        }
    }
    // Also takes arrays that are not valid JSON: "['push', 'pop']" splits into "['push'" and
    // "'pop']", and stripping the quotes and brackets leaves push and pop. A blank attribute
    // yields one empty piece, which matches nothing.
    if (!parsed) {
        std::string_view rest = text;
        while (true) {
            const std::size_t comma = rest.find(',');
            std::string_view piece = ascii::trim(rest.substr(0, comma));
            constexpr std::string_view kStrip = " \"'[]";
            while (!piece.empty() && kStrip.find(piece.front()) != std::string_view::npos)
                piece.remove_prefix(1);
            while (!piece.empty() && kStrip.find(piece.back()) != std::string_view::npos)
                piece.remove_suffix(1);
            modes.emplace_back(piece);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    const auto has = [&](std::string_view m) {
        return std::find(modes.begin(), modes.end(), m) != modes.end();
    };
    return { has("push"), has("pop") };
}

// Describes the open window as a same-layer view for the host. A key already in keys gives
// nothing, so that one view is not listed twice.
std::optional<JsonValue> pip_entry(std::span<const std::string> keys, float dpr)
{
    const auto open = pip::current();
    if (!open || !hv::is_same_layer(open->tag)
        || std::find(keys.begin(), keys.end(), open->key) != keys.end())
        return std::nullopt;
    JsonValue attrs = JsonValue::object();
    for (const auto& [name, value] : open->attrs)
        attrs[name] = value;
    const pip::Rect& r = open->rect;
    // width and height are logical, box is in device pixels: 150 by 84 at dpr 3 gives [450, 252].
    return JsonValue { { "key", open->key }, { "tag", open->tag }, { "attr", std::move(attrs) },
        { "width", r.width }, { "height", r.height },
        { "box",
            JsonValue::array({ saturate_round<int64_t>(double(dpr) * r.width),
                saturate_round<int64_t>(double(dpr) * r.height) }) },
        { "fixed", true }, { "pip", true } };
}

} // namespace engine_pip

namespace {

components::AttrMap hit_attr_map(const wxml_renderer::query::QueryHit& hit)
{
    components::AttrMap attrs;
    for (const auto& [name, value] : hit.attrs)
        attrs.emplace(name, value);
    return attrs;
}

// The key the window finds its frames by: the video key for the videos and live players the
// engine or the host's player feeds, the native view's key for the other host views.
std::string frame_key(const wxml_renderer::query::QueryHit& hit)
{
    const components::AttrMap attrs = hit_attr_map(hit);
    if (hit.tag == "video" || hit.tag == "live-player") return feed::video_key(attrs);
    return hv::key(hit.tag, attrs);
}

// Whether anything can show the node's pictures in the window: the own player or the host's
// player for a video with a source, the host's live player, or the host's same-layer view.
bool has_pictures(const wxml_renderer::query::QueryHit& hit)
{
    // The order matters: a host that feeds video needs no src here, while a video the host draws
    // natively has no frames for the window. Only the engine's own player depends on a non-blank
    // src.
    if (hit.tag == "video") {
        if (feed::host_feeds_video()) return true;
        if (components::video::host_owns_video()) return false;
        auto src = hit.attrs.find("src");
        return src != hit.attrs.end() && !ascii::trim(src->second).empty();
    }
    if (hit.tag == "live-player") return feed::host_feeds_video();
    return hv::is_same_layer(hit.tag);
}

constexpr std::string_view kPipTags = "video, live-player, live-pusher";

} // namespace

// The tab bar takes up room at the bottom only when it is not hidden and the current route is one
// of its pages. A negative bottom inset counts as 0.
pip::Rect MiniEngine::pip_rect(float aspect) const
{
    float bottom = 0;
    const float inset = m_options.safe_area ? std::max(m_options.safe_area->bottom, 0.0f) : 0.0f;
    if (const auto& bar = m_config.tab_bar; bar && !chrome::tabbar_api::hidden()) {
        const std::string route = current_route();
        const bool tab_page = std::any_of(bar->list.begin(), bar->list.end(),
            [&](const auto& item) { return item.page_path == route; });
        if (tab_page) {
            bottom = float(chrome::tabbar::tabbar_height());
            if (m_options.safe_area && !m_custom_tab_bar) bottom += inset;
        }
    }
    if (m_options.safe_area) bottom += inset;
    return pip::place(float(m_width), float(m_height), bottom, aspect);
}

// Must run while the page being left is still on top, since the renderer, route and depth are all
// read from it; take_view moves the renderer away. For a push, the stack must have grown before
// the next tick_pip, which would otherwise take the equal depth for a return and end the window.
// An already open window is kept, and the first suitable node wins.
void MiniEngine::pip_on_leave(components::pip::PipDir dir)
{
    if (pip::visible() || !m_renderer || !m_renderer->cached_layout()) return;
    const uint64_t now = mono_ms();
    const auto nodes = selector_query::query(*m_renderer, m_interaction, kPipTags, true);
    for (const wxml_renderer::query::QueryHit& hit : nodes) {
        auto mode = hit.attrs.find("picture-in-picture-mode");
        if (mode == hit.attrs.end()) continue;
        const auto [push, pop] = engine_pip::pip_modes(mode->second);
        if (!(dir == pip::PipDir::Push ? push : pop) || !has_pictures(hit)) continue;
        std::string key = frame_key(hit);
        // Without a key the window could not find its frames, so the next node is tried.
        if (key.empty()) continue;
        (void)own_events::dispatch_own(*m_app, *m_renderer, selector_query::component_id_of(hit),
            "enterpictureinpicture", JsonValue::object(), now);
        pip::Pip open;
        open.key = std::move(key);
        open.tag = hit.tag;
        open.id = hit.id;
        open.component = selector_query::component_id_of(hit);
        open.route = current_route();
        open.attrs = hit_attr_map(hit);
        // The source page's place in the stack counted from 1, which tick_pip and pip_release
        // compare with the current stack size.
        open.depth = m_pages.size();
        open.aspect = hit.rect.width > 0 ? hit.rect.height / hit.rect.width : 16.0f / 9.0f;
        open.rect = pip_rect(open.aspect);
        open.dir = dir;
        pip::enter(std::move(open));
        m_fs.damage.force_compose = true;
        return;
    }
}

void MiniEngine::flush_pip_leave()
{
    // Taken out first and put back only while waiting, so the event is sent at most once. Without
    // a renderer it is dropped.
    auto leave = std::exchange(m_pip_leave, std::nullopt);
    if (!leave || !m_renderer) return;
    // tries runs from 0 to 9, so ten calls wait for a layout and the eleventh goes on without one.
    if (!m_renderer->cached_layout() && leave->tries <= 9) {
        ++leave->tries;
        m_pip_leave = std::move(leave);
        return;
    }
    const auto deliver = [&](const std::string& component) {
        (void)own_events::dispatch_own(*m_app, *m_renderer, component, "leavepictureinpicture",
            JsonValue::object(), mono_ms());
        m_app->pump_jobs();
        note_page_update();
    };
    // Still not built after ten frames: the event goes to the node the window was opened for
    // (a query finds no nodes without a render tree).
    if (!m_renderer->cached_layout()) return deliver(leave->component);
    // The node is looked up again by its key because remounting the page may have made new
    // component instances. If no node has the key any more, no event is sent.
    for (const auto& hit :
        selector_query::query(*m_renderer, m_interaction, std::string(leave->tag), true))
        if (frame_key(hit) == leave->key) return deliver(selector_query::component_id_of(hit));
}

// Closes the window; the video of a page that is not shown stops with it.
void MiniEngine::close_pip()
{
    const auto open = pip::exit();
    // Only the engine's own player is paused here; a video fed by the host is left to the host.
    if (open && open->tag == "video" && !feed::host_feeds_video())
        if (auto* entry = components::video::players::find(open->key))
            entry->player->pause(components::video::players::clock());
    hv::mark_stale();
    m_fs.damage.force_compose = true;
}

void MiniEngine::tick_pip()
{
    const bool active = pip::visible();
    // The script's flag is written only on a change. A window that closes later in this tick is
    // reported by the next one.
    if (m_pip_active != active) {
        m_pip_active = active;
        (void)m_app->eval(fmt::format("globalThis.__pipActive = {}", active ? "true" : "false"));
    }
    const auto open = pip::current();
    if (!open) return;
    // Reads and clears the request in one script, so one request closes one window.
    auto exit = m_app->eval("(function(){var r=globalThis.__pipExitRequest;"
                            "globalThis.__pipExitRequest=false;return r?1:0})()");
    if (exit.is_ok() && ascii::trim(exit.value()) == "1") {
        close_pip();
        return;
    }
    const std::size_t depth = m_pages.size();
    // A window opened by a pop has no page to return to, so it stays until it is closed. One
    // opened by a push at depth 2 stays while the stack holds 3 or more pages.
    if (open->dir == pip::PipDir::Pop || open->depth < depth) {
        const pip::Rect rect = pip_rect(open->aspect);
        const auto seq = pip::source_seq(*open);
        // Composing is forced only when the window moved or its source has a new picture, so a
        // still window costs no extra frames.
        if (rect != open->rect || seq != open->last_seq) {
            (void)pip::with_mut([&](pip::Pip& p) { p.rect = rect; });
            m_fs.damage.force_compose = true;
        }
        return;
    }
    // Its page was removed or replaced, or the user came back to it.
    const bool back = open->depth == depth && current_route() == open->route;
    // Back at depth 2 with the same route is a return, and the window ends without the pause in
    // close_pip. Another route at that depth, or a smaller stack, means the page is gone.
    if (back) {
        // Its page is shown again: the video plays on there.
        (void)pip::exit();
        hv::mark_stale();
        m_fs.damage.force_compose = true;
    } else {
        close_pip();
    }
    // The event waits in m_pip_leave because the returned page may have no layout yet. Windows
    // ended through close_pip set no such event.
    if (back) m_pip_leave = engine_pip::Leave { open->tag, open->key, open->component, 0 };
}

// Returns true whenever the press began on the window, even if it ended outside, so the caller can
// tell that the release was not meant for the page.
bool MiniEngine::pip_release(float x, float y)
{
    if (!pip::pressing()) return false;
    const auto hit = pip::release(x, y);
    const auto open = pip::current();
    if (!hit || !open) return true;
    if (*hit == pip::PipHit::Close) {
        close_pip();
        return true;
    }
    // Opened at depth 2 with 4 pages now, a tap goes back by 2. The window is not closed here:
    // tick_pip ends it when the stack has shrunk. A tap on a window opened by a pop does nothing.
    if (open->dir == pip::PipDir::Push && m_pages.size() > open->depth)
        (void)m_app->eval(
            fmt::format("wx.navigateBack({{ delta: {} }})", m_pages.size() - open->depth));
    return true;
}

} // namespace zrv::host

// The engine's side of the views the host draws itself: the per-tick reports of where they
// are, the events the host sends back from inside them, and the web views' messages.

#include "engine/base/ascii.h"
#include "engine/base/numeric.h"
#include "engine/base/utf8.h"
#include "engine/host/mini_engine.h"
#include "engine/host/native_views/host_views.h"
#include "engine/host/native_views/map_callouts.h"
#include "engine/host/overlay/action_sheet.h"
#include "engine/host/overlay/image_preview/image_preview.h"
#include "engine/host/overlay/ui_overlay.h"
#include "engine/host/picker_sheet/picker_sheet.h"
#include "engine/host/services/selector_query.h"
#include "engine/renderer/components/host_view.h"
#include "engine/renderer/components/video/host_feed.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"
#include "engine/text/text_renderer.h"
#include "engine/wxfs/wxfile.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zrv::host {

namespace {

namespace views = engine_host_views;

// What the last "sameLayerViews" of this engine thread was built from and said.
struct SameLayerSync {
    std::optional<uint64_t> generation;
    std::optional<std::string> text;
    uint64_t frames_seen = 0; // the store's push count when last looked at
    uint64_t video_changes_seen = 0; // the same for host-played videos
};

SameLayerSync& same_layer_sync()
{
    thread_local SameLayerSync sync;
    return sync;
}

// A JSON string, or two single quotes when the text cannot be one.
std::string js_string(std::string_view text)
{
    if (!utf8::is_valid(text)) return "''";
    return json::write(JsonValue(std::string(text)));
}

constexpr std::string_view kWebPageApis[]
    = { "navigateTo", "navigateBack", "redirectTo", "reLaunch", "switchTab" };

} // namespace

void MiniEngine::sync_native_views()
{
    const bool settling = m_scroll.dragging || m_scroll.flinging || m_scroll.tween
        || m_scroll.bouncing || m_scroll.offset < m_scroll.lower_bound() - 0.01f
        || m_scroll.offset > m_scroll.max_offset + 0.01f;
    const bool fling = m_scroll.flinging && !m_scroll.tween && !m_scroll.bouncing;
    // The time of this tick, so the host extrapolates from the frame the views belong to.
    const MotionRecord motion = m_scroll_motion.sample(
        m_fs.last_tick_ms, settling, fling, m_scroll.offset, m_scroll.velocity / 1000.0f);

    static const std::vector<wxml_renderer::NativeRegion> kNone;
    const auto& regions
        = m_renderer && !m_pages.empty() ? m_renderer->paint_state().reg.view_regions : kNone;
    const float dpr = m_ratio > 0 ? m_ratio : 1;
    const float width = float(m_width);
    const float nav = nav_height();
    views::NativeScene scene;
    scene.width = width;
    scene.height = float(m_height);
    scene.nav = nav;
    scene.viewport_height = viewport_height();
    scene.dpr = dpr;
    scene.scroll = m_scroll.offset;
    scene.keyboard_lift = std::round(m_fs.keyboard.current) / dpr;
    std::optional<float> drag;
    if (m_press.edge && m_press.edge->state == input::EdgeBack::State::Dragging)
        drag = m_press.edge->distance;
    // Views slide with their page during a push or pop, and with the swipe back.
    std::optional<std::pair<float, bool>> slide;
    if (m_route.running()) slide = std::pair { m_route.progress(), m_route.popping() };
    scene.band = views::band(width, dpr, slide, drag);
    if (!regions.empty()) {
        // What the engine draws above the host's views.
        native_views::Covers& covers = scene.covers;
        float visible = 1;
        for (const auto& [rect, opacity] :
            overlay::ui_overlay::overlay_cover(device_width(), device_height(),
                m_fs.toast ? &*m_fs.toast : nullptr, m_fs.loading ? &*m_fs.loading : nullptr,
                m_fs.modal ? &*m_fs.modal : nullptr, text::shared_fonts().get(), dpr)) {
            covers.always.push_back(
                { rect.x / dpr, rect.y / dpr, rect.width / dpr, rect.height / dpr });
            visible *= 1 - std::clamp(opacity, 0.0f, 1.0f);
        }
        // The sheets' panels hide what lies under them and their masks dim the rest, as
        // they were last drawn; an open image preview hides the whole page.
        const float height = float(m_height);
        if (const auto top = overlay::action_sheet::last_drawn_top()) {
            covers.always.push_back({ 0, *top, width, std::max(0.0f, height - *top) });
            visible *= 1 - std::clamp(overlay::action_sheet::last_drawn_mask(), 0.0f, 1.0f);
        }
        if (const auto& sheet = picker_sheet::slot(); sheet && sheet->open) {
            covers.always.push_back(
                { 0, picker_sheet::render::sheet_top(*sheet), width, picker_sheet::kPanel });
            visible *= 1 - std::clamp(picker_sheet::render::mask_alpha(*sheet), 0.0f, 1.0f);
        }
        if (overlay::image_preview::visible()) covers.always.push_back({ 0, 0, width, height });
        if (nav > 0) covers.always.push_back({ 0, 0, width, nav });
        if (auto capsule = capsule_spec_raw()) covers.always.push_back(capsule->rect);
        for (const interaction::HitRect& r : m_renderer->paint_state().reg.fixed_rects)
            covers.scrolling.push_back({ r.x, r.y + nav - scene.keyboard_lift, r.width, r.height });
        covers.mask = 1 - visible;
        if (std::any_of(
                regions.begin(), regions.end(), [](const auto& r) { return r.tag == "web-view"; }))
            scene.base = views::route_folder(m_pages.back().route);
    }
    if (!m_pages.empty()) m_native_views_refusals.on_page(m_pages.back().route, m_pages.size());
    scene.refusals = &m_native_views_refusals;
    JsonValue entries = views::native_view_entries(regions, scene, views::package_files());
    const float velocity = entries.empty() ? 0.0f : motion.velocity;
    std::string text = views::comparison_text(entries, m_scroll.offset, velocity);
    if (m_native_views_text == text) return;
    m_native_views_text = std::move(text);
    m_fs.native_view_velocity = velocity != 0;
    queue({ { "type", "nativeViews" }, { "views", std::move(entries) },
        { "frameTime", motion.time }, { "scroll", views::num(m_scroll.offset) },
        { "velocity", views::num(velocity) }, { "period", views::num(motion.period) },
        { "decay", views::num(velocity == 0 ? 0.0f : motion.decay) },
        { "dpr", views::num(m_ratio) },
        { "area",
            { { "height", views::num(scene.viewport_height) }, { "width", views::num(width) },
                { "x", 0.0 }, { "y", views::num(nav) } } } });
}

void MiniEngine::sync_host_views()
{
    namespace hv = components::host_view;
    if (hv::tags().empty()) return;
    for (JsonValue& tap : hv::take_taps())
        queue(tap);
    if (m_pages.empty() || !m_renderer) return;
    SameLayerSync& sync = same_layer_sync();
    const bool stale = hv::take_stale();
    const uint64_t generation = m_renderer->layout_generation();
    if (!stale && sync.generation == generation) return;
    sync.generation = generation;

    const float dpr = m_ratio;
    JsonValue list = JsonValue::array();
    std::vector<std::string> keys;
    for (const views::HostView& view : views::views(*m_renderer, m_interaction)) {
        const auto& r = view.hit.rect;
        JsonValue attrs = JsonValue::object();
        for (const auto& [name, value] : view.hit.attrs)
            attrs[name] = value;
        JsonValue entry = { { "attrs", std::move(attrs) },
            { "box",
                JsonValue::array({ saturate_round<int64_t>(double(r.width) * dpr),
                    saturate_round<int64_t>(double(r.height) * dpr) }) },
            { "fixed", view.hit.fixed }, { "height", views::num(r.height) }, { "key", view.key },
            { "tag", view.tag }, { "width", views::num(r.width) } };
        if (view.tag == "map") {
            JsonValue callouts = engine_map_callouts::export_callouts(*m_renderer, view.key, dpr);
            if (!callouts.empty()) entry["callouts"] = std::move(callouts);
        }
        keys.push_back(view.key);
        list.push_back(std::move(entry));
    }
    // The picture-in-picture window shows a view of a page left behind.
    if (auto entry = engine_pip::pip_entry(keys, dpr)) {
        keys.push_back((*entry)["key"].get<std::string>());
        list.push_back(std::move(*entry));
    }
    std::string text = json::write(list);
    if (sync.text == text) return;
    sync.text = std::move(text);
    hv::retain(keys);
    queue({ { "type", "sameLayerViews" }, { "views", std::move(list) },
        { "wxfileRoot", m_app->file_root().string() } });
}

bool MiniEngine::take_host_view_frames()
{
    namespace hv = components::host_view;
    SameLayerSync& sync = same_layer_sync();
    // A host-played video's new frame or state repaints the page.
    const uint64_t video_changes = components::video::host_feed::changes();
    const bool video_changed
        = std::exchange(sync.video_changes_seen, video_changes) != video_changes
        && components::video::host_feed::host_feeds_video() && m_renderer && !m_pages.empty();
    if (video_changed) m_video_fed_changed = true;
    const uint64_t pushed = hv::pushed();
    if (pushed == sync.frames_seen) return video_changed;
    sync.frames_seen = pushed;
    if (hv::tags().empty() || !m_renderer || m_pages.empty()) return false;
    hv::mark_stale();
    for (const views::HostView& view : views::views(*m_renderer, m_interaction)) {
        const auto& r = view.hit.rect;
        damage_box({ r.x, r.y, r.width, r.height }, view.hit.fixed);
    }
    return true;
}

bool MiniEngine::native_view_tap(bool fixed, float x, float y)
{
    if (!m_renderer || components::host_view::tags().empty()) return false;
    return views::on_tap(*m_renderer, m_interaction, fixed, x, y);
}

bool MiniEngine::begin_native_touch(float x, float vy)
{
    m_press.native.reset();
    if (!m_renderer || m_pages.empty() || components::host_view::tags().empty()) return false;
    auto view = views::gesture_view_at(*m_renderer, m_interaction, x, vy, m_scroll.offset);
    if (!view) return false;
    m_press.native = input::PressState::NativeCapture { view->key, view->tag, view->hit.rect.x,
        view->hit.rect.y, view->hit.fixed, false };
    native_touch_emit("start", 0, x, vy);
    return true;
}

void MiniEngine::native_touch_emit(std::string_view phase, int pointer, float x, float vy)
{
    if (!m_press.native) return;
    const auto& capture = *m_press.native;
    const float y = capture.fixed ? vy : vy + m_scroll.offset;
    queue({ { "type", "nativeViewTouch" }, { "key", capture.key }, { "tag", capture.tag },
        { "phase", std::string(phase) }, { "pointer", pointer }, { "x", views::num(x - capture.x) },
        { "y", views::num(y - capture.y) }, { "t", mono_ms() } });
}

int32_t MiniEngine::dispatch_native_view_event(
    std::string_view key, std::string_view name, const JsonValue& detail)
{
    // Overlay views of the current page first.
    if (m_renderer && !m_pages.empty()) {
        const auto& regions = m_renderer->paint_state().reg.view_regions;
        auto it = std::find_if(regions.begin(), regions.end(),
            [&](const wxml_renderer::NativeRegion& r) { return r.id == key; });
        if (it != regions.end()) {
            const wxml_renderer::NativeRegion region = *it;
            if (region.tag == "web-view" && name == "miniProgram") {
                auto api = detail.is_object() ? detail.find("api") : detail.end();
                const std::string api_name
                    = detail.is_object() && api != detail.end() && api->is_string()
                    ? api->get<std::string>()
                    : std::string();
                if (std::find(std::begin(kWebPageApis), std::end(kWebPageApis), api_name)
                    == std::end(kWebPageApis)) {
                    std::fputs(fmt::format(
                                   "⚠️ web-view：网页调了不支持的 wx.miniProgram.{}\n",
                                   api_name)
                                   .c_str(),
                        stderr);
                    return 0;
                }
                auto arg = detail.find("arg");
                const JsonValue options
                    = arg != detail.end() && arg->is_object() ? *arg : JsonValue::object();
                if (api_name != "navigateTo") flush_webview_messages();
                (void)m_app->eval(fmt::format("wx.{}({})", api_name, json::write(options)));
                m_app->pump_jobs();
                if (m_app->bridge().take_page_dirty()) m_page_changed = true;
                return 1;
            }
            if (region.tag == "web-view" && name == "titlechange") {
                auto title = detail.is_object() ? detail.find("title") : detail.end();
                const std::string text
                    = detail.is_object() && title != detail.end() && title->is_string()
                    ? std::string(ascii::trim(title->get<std::string>()))
                    : std::string();
                if (!text.empty()) {
                    (void)m_app->eval(
                        fmt::format("wx.setNavigationBarTitle({{title:{}}})", js_string(text)));
                    m_app->pump_jobs();
                }
                return 1;
            }
            if (region.tag == "web-view" && name == "message") {
                auto data = detail.is_object() ? detail.find("data") : detail.end();
                (void)m_webview_messages.append(key, m_pages.size(),
                    detail.is_object() && data != detail.end() ? *data : JsonValue());
                return 1;
            }
            return dispatch_region_event(region, name, detail) ? 1 : 0;
        }
    }
    // Same-layer views: the component's own event.
    if (!components::host_view::tags().empty() && !m_pages.empty() && m_renderer) {
        for (const views::HostView& view : views::views(*m_renderer, m_interaction))
            if (view.key == key) {
                if (deliver_own_event(selector_query::component_id_of(view.hit), name, detail))
                    return 1;
                break;
            }
    }
    // Host-played videos: the state the page paints, then the video's own event.
    if (m_options.same_layer_video() && !key.empty() && !m_pages.empty() && m_renderer) {
        namespace feed = components::video::host_feed;
        for (const auto& hit : selector_query::query(*m_renderer, m_interaction, "video", true)) {
            components::AttrMap attrs;
            for (const auto& [attr, value] : hit.attrs)
                attrs.emplace(attr, value);
            if (feed::video_key(attrs) != key) continue;
            (void)feed::note_event(key, name, detail);
            const std::string id = selector_query::component_id_of(hit);
            const bool reached = deliver_own_event(id, name, detail);
            auto src = attrs.find("src");
            const std::string_view source
                = src == attrs.end() ? std::string_view() : ascii::trim(src->second);
            auto remote = [&](std::string_view scheme) {
                return ascii::equals_ignore_case(source.substr(0, scheme.size()), scheme);
            };
            if (name == "loadedmetadata" && !remote("http://") && !remote("https://"))
                (void)deliver_own_event(id, "progress", { { "buffered", 100 } });
            return reached ? 1 : 0;
        }
    }
    // Host-played live players: their own state and network events.
    return dispatch_live_event(key, name, detail);
}

bool MiniEngine::dispatch_region_event(
    const wxml_renderer::NativeRegion& region, std::string_view name, const JsonValue& detail)
{
    auto binding = std::find_if(region.bindings.begin(), region.bindings.end(),
        [&](const wxml_renderer::NativeBinding& b) { return b.event_type == name; });
    if (binding == region.bindings.end()) return false;
    auto id = region.attrs.find("id");
    const JsonValue target = { { "id", id == region.attrs.end() ? std::string() : id->second },
        { "dataset", binding->dataset }, { "offsetLeft", views::num(region.rect.x) },
        { "offsetTop", views::num(region.rect.y) } };
    const JsonValue event = { { "type", std::string(name) }, { "timeStamp", mono_ms() },
        { "target", target }, { "currentTarget", target }, { "detail", detail },
        { "touches", JsonValue::array() }, { "changedTouches", JsonValue::array() } };
    (void)m_app->eval(fmt::format("__dispatchEvent({}, {}, {})", js_string(binding->handler),
        json::write(event), js_string(binding->owner)));
    m_app->pump_jobs();
    if (m_app->bridge().take_page_dirty()) m_page_changed = true;
    return true;
}

void MiniEngine::flush_webview_messages()
{
    if (m_webview_messages.empty()) return;
    for (engine_webview::Pending& pending : m_webview_messages.take_from(m_pages.size())) {
        const wxml_renderer::NativeRegion* region = nullptr;
        if (m_renderer && !m_pages.empty())
            for (const auto& r : m_renderer->paint_state().reg.view_regions)
                if (r.id == pending.key) {
                    region = &r;
                    break;
                }
        if (!region) {
            std::fputs(
                fmt::format("⚠️ web-view：页面上已经没有 {}，{} 条消息丢弃\n",
                    pending.key, pending.data.size())
                    .c_str(),
                stderr);
            continue;
        }
        if (pending.dropped > 0)
            std::fputs(
                fmt::format("⚠️ web-view：{} 超出上限的 {} 条消息没有送达\n",
                    pending.key, pending.dropped)
                    .c_str(),
                stderr);
        const wxml_renderer::NativeRegion copy = *region;
        JsonValue data = JsonValue::array();
        for (JsonValue& value : pending.data)
            data.push_back(std::move(value));
        (void)dispatch_region_event(copy, "message", { { "data", std::move(data) } });
    }
}

} // namespace zrv::host

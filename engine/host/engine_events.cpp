#include <cstdio>

#include <fmt/format.h>

#include "engine/base/ascii.h"
#include "engine/host/chrome/tabbar.h"
#include "engine/host/component_mount.h"
#include "engine/host/mini_engine.h"
#include "engine/package/about.h"
#include "engine/renderer/components/video/fullscreen.h"
#include "engine/renderer/components/video/host_feed.h"
#include "engine/runtime/app.h"

namespace zrv::host {

namespace {

// Override members of the navigation-bar slot under their window names.
JsonValue window_member(const std::string& name, const JsonValue& value, std::string& key)
{
    if (name == "title")
        key = "navigationBarTitleText";
    else if (name == "loading")
        key = "navigationBarLoading";
    else if (name == "backgroundColor")
        key = "navigationBarBackgroundColor";
    else if (name == "frontColor") {
        key = "navigationBarTextStyle";
        if (value.is_string()) return value == "#ffffff" || value == "#FFFFFF" ? "white" : "black";
    } else
        key = name;
    return value;
}

} // namespace

void MiniEngine::queue(const JsonValue& value)
{
    queue_raw(json::write(value));
}

void MiniEngine::queue_raw(std::string text)
{
    if (auto evicted = m_events.push_raw(std::move(text))) {
        ++m_dropped_run;
        settle_evicted(*evicted);
    }
}

// A dropped event must not leave a promise behind: a host call that the host never sees fails,
// and a dropped page report is sent again on the next synchronisation.
void MiniEngine::settle_evicted(const std::string& text)
{
    auto parsed = json::parse(text);
    if (parsed.is_error() || !parsed.value().is_object()) return;
    const JsonValue& v = parsed.value();
    const JsonValue type = v.value("type", JsonValue());
    if (type == "page") {
        m_last_page_report.reset();
        return;
    }
    if (type != "hostCall") return;
    auto id = v.find("id");
    if (id == v.end() || !id->is_number_integer()) return;
    std::string api = v.value("api", std::string());
    if (auto dot = api.find('.'); dot != api.npos) api = api.substr(dot + 1);
    JsonValue result = { { "errMsg", api + ":fail 宿主事件队列溢出" } };
    (void)m_app->eval(fmt::format("__resolveHostCall({}, false, {})", id->get<int64_t>(),
        component_mount::js_str(json::write(result))));
    m_app->pump_jobs();
}

void MiniEngine::report_drops()
{
    if (m_dropped_run == 0) return;
    std::fprintf(stderr,
        "⚠️ 宿主事件队列已满（上限 %zu 条），丢弃了最早的 %zu 条事件\n",
        HostEvents::kCapacity, m_dropped_run);
    m_dropped_run = 0;
}

std::optional<std::string> MiniEngine::poll_event()
{
    report_drops();
    return m_events.pop();
}

bool MiniEngine::host_reply(uint32_t id, bool ok, std::string_view result)
{
    const bool waited = m_app->resolve_host_call(id, ok, result);
    if (m_app->bridge().take_page_dirty()) m_page_changed = true;
    return waited;
}

void MiniEngine::drain_js_host_events()
{
    for (std::string& text : m_app->take_host_events()) {
        auto parsed = json::parse(text);
        if (parsed.is_error()) continue;
        const JsonValue& v = parsed.value();
        const JsonValue type = v.is_object() ? v.value("type", JsonValue()) : JsonValue();
        if (type == "enableDebug") {
            auto enable = v.find("enable");
            set_debug(enable != v.end() && enable->is_boolean() && enable->get<bool>());
        } else if (type == "navigationBar" && !m_nav_slots.empty()) {
            JsonValue& slot = m_nav_slots.back().second;
            for (auto it = v.begin(); it != v.end(); ++it)
                if (it.key() != "type") slot[it.key()] = it.value();
            if (v.contains("frontColor") && m_options.menu_button) m_redraw_all = true;
        }
        queue_raw(std::move(text));
    }
}

void MiniEngine::sync_nav_slots()
{
    m_nav_slots.resize(std::min(m_nav_slots.size(), m_pages.size()));
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (i < m_nav_slots.size()) {
            if (m_nav_slots[i].first != m_pages[i].route)
                m_nav_slots[i] = { m_pages[i].route, JsonValue::object() };
        } else {
            m_nav_slots.emplace_back(m_pages[i].route, JsonValue::object());
        }
    }
}

JsonValue MiniEngine::page_window() const
{
    JsonValue window
        = m_raw_window && m_raw_window->is_object() ? *m_raw_window : JsonValue::object();
    if (m_pages.empty()) return window;
    const std::string& route = m_pages.back().route;
    if (auto it = m_page_map.find(route); it != m_page_map.end() && it->second.json.is_object())
        for (auto m = it->second.json.begin(); m != it->second.json.end(); ++m)
            if (m.key() != "usingComponents" && m.key() != "componentGenerics")
                window[m.key()] = m.value();
    if (m_nav_slots.size() == m_pages.size() && m_nav_slots.back().first == route) {
        const JsonValue& slot = m_nav_slots.back().second;
        for (auto m = slot.begin(); m != slot.end(); ++m) {
            std::string key;
            JsonValue value = window_member(m.key(), m.value(), key);
            window[key] = std::move(value);
        }
    }
    return window;
}

void MiniEngine::sync_host_events()
{
    // The package summary, once, on the first tick with a page.
    if (!m_app_event_sent && !m_pages.empty()) {
        m_app_event_sent = true;
        auto parsed = json::parse(m_app_json_text);
        const JsonValue app_json = parsed.is_ok() ? parsed.release_value() : JsonValue();
        queue({ { "type", "app" },
            { "about", package::about::about(page_loader::get_app_path(), app_json) } });
    }
    sync_nav_slots();
    drain_js_host_events();

    // Printed lines.
    if (auto lines = (script_pending() & 2)
            ? m_app->eval("JSON.stringify(__print_buffer.splice(0))")
            : Result<std::string>(std::string());
        lines.is_ok() && !lines.value().empty()) {
        auto parsed = json::parse(lines.value());
        if (parsed.is_ok() && parsed.value().is_array()) {
            for (const JsonValue& line : parsed.value()) {
                std::string text = line.is_string() ? line.get<std::string>() : json::write(line);
                m_debug.console.push(text);
                queue({ { "type", "log" }, { "text", std::move(text) } });
            }
        }
    }

    // The top page, when its route or the depth changed.
    if (!m_pages.empty()) {
        const std::string& route = m_pages.back().route;
        const size_t depth = m_pages.size();
        if (!m_last_page_report || m_last_page_report->first != route
            || m_last_page_report->second != depth) {
            const bool tab = is_tab_bar_page(route);
            JsonValue event = { { "type", "page" }, { "route", route }, { "depth", depth },
                { "isTabBar", tab }, { "window", page_window() } };
            if (tab)
                event["tabBarBackgroundColor"]
                    = chrome::tabbar_api::effective(*m_config.tab_bar).background_color;
            m_last_page_report = { route, depth };
            queue(event);
        }
    }

    // The script's window height follows the bar.
    if (m_options.navigation_bar) {
        const float window = std::max(float(m_height) - nav_height(), 1.0f);
        if (m_last_script_window_height != window) {
            m_last_script_window_height = window;
            engine_options::install_system_info(*m_app, system_info_with_window(window));
        }
    }

    // Native views, video notices and commands, same-layer views.
    if (!m_options.overlay_components().empty()) sync_native_views();
    for (const JsonValue& event : components::video::fullscreen::take_notices())
        queue(event);
    if (m_options.same_layer_video()) {
        for (const JsonValue& command : components::video::host_feed::take_commands()) {
            JsonValue event = command.is_object() ? command : JsonValue::object();
            event["type"] = "videoCommand";
            queue(event);
        }
        if (m_renderer && !m_pages.empty())
            if (auto event = engine_video_feed::videos_event(m_video_sync, *m_renderer,
                    m_interaction, m_pages.back().route, m_ratio, float(m_width), float(m_height)))
                queue(std::move(*event));
    }
    if (!m_options.same_layer_views().empty()) sync_host_views();
}

} // namespace zrv::host

namespace zrv::host {

namespace {

bool is_blank(std::string_view text)
{
    return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// An unsigned 32-bit decimal with an optional "+", surrounded by white space; anything else
// (a sign "-", other characters, nothing, an overflow) reads as 0.
uint32_t listener_count(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return 0;
    text = text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return 0;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + uint64_t(c - '0');
        if (value > UINT32_MAX) return 0;
    }
    return uint32_t(value);
}

} // namespace

uint32_t MiniEngine::dispatch_event(std::string_view name, std::string_view payload)
{
    const std::string_view body = is_blank(payload) ? std::string_view("{}") : payload;
    const std::string call = fmt::format("__hostDispatch({}, {})",
        json::write(JsonValue(std::string(name))), json::write(JsonValue(std::string(body))));
    auto answer = m_app->eval(call);
    const uint32_t count = answer.is_ok() ? listener_count(answer.value()) : 0;
    // The keyboard's height also reaches the field that owns the keyboard, after the
    // script's own listeners.
    std::string_view event = name;
    while (event.starts_with("on"))
        event.remove_prefix(2);
    if (ascii::equals_ignore_case(event, "keyboardheightchange")) deliver_keyboard_height(body);
    m_app->pump_jobs();
    if (m_app->bridge().take_page_dirty()) m_page_changed = true;
    return count;
}

} // namespace zrv::host

/*
 * Runs the game's JavaScript for the host and turns what comes of it into events the host can
 * poll. eval and host_reply finish in after_js, which flushes promise rejections, collects garbage
 * when asked, and then moves logs, WebGL and canvas notes and the app's own events into
 * m_host_events. poll_event takes that queue from the front, so the order of the steps in after_js
 * is the order the host sees. Host events and lifecycle changes travel the other way, as calls to
 * global functions that may not be defined.
 */
#include <fmt/format.h>
#include <stdexcept>
#include <utility>

#include "engine/base/file.h"
#include "engine/base/numeric.h"
#include "engine/game/canvas/game_canvases.h"
#include "engine/game/engine/game_engine.h"
#include "engine/game/engine/open_data.h"
#include "engine/game/game_audio.h"
#include "engine/game/webgl/webgl.h"
#include "engine/js/bridge.h"
#include "engine/js/js_runtime.h"
#include "engine/runtime/app.h"

namespace zrv::game {

Result<std::string> GameEngine::eval(std::string_view script)
{
    // Thrown before the watchdog is armed, so this path leaves no timer running.
    if (m_fault && *m_fault == "panic@eval")
        throw std::runtime_error(fmt::format("ZORV_GAME_FAULT={}（故障注入）", *m_fault));
    m_watchdog.arm();
    auto result = m_app->eval(script);
    // Disarmed before after_js, so flushing and garbage collection do not count against the
    // script's time.
    m_watchdog.disarm();
    // Runs for a failed script too: what it logged before failing still reaches the host.
    after_js();
    return result;
}

void GameEngine::after_js()
{
    bool collect = false;
    {
        // The runtime lock ends with this block, before drain_logs and the calls after it go back
        // through m_app.
        js::RuntimeLock lock(*m_app->shared_runtime());
        js::JsRuntime& rt = lock.runtime();
        rt.flush_rejections(m_rejections);
        auto gc = rt.call_num("__gameGcTake", {});
        // A failed call counts as no request for a collection.
        collect = gc.is_ok() && gc.value() != 0;
        if (collect) rt.collect_garbage();
    }
    drain_logs();
    webgl_notes();
    for (std::string& text : m_app->take_host_events()) {
        // A cheap search spares other events the JSON parse. A log event whose text is just
        // "enableDebug" passes the search, but its type is "log", so the check below turns it
        // away.
        if (text.find("\"enableDebug\"") != std::string::npos) {
            auto parsed = json::parse(text);
            if (parsed.is_ok() && parsed.value().is_object()
                && parsed.value().value("type", JsonValue()) == "enableDebug") {
                const JsonValue& enable = parsed.value().value("enable", JsonValue());
                // A missing or non-boolean "enable" switches debugging off.
                set_debug(enable.is_boolean() && enable.get<bool>());
            }
        }
        // Passed on to the host even when it was acted on here.
        m_host_events.push_back(std::move(text));
    }
}

void GameEngine::host_log(std::string text)
{
    // The JSON is built from a copy of the text first; the next line moves the text away.
    m_host_events.push_back(json::write(JsonValue { { "type", "log" }, { "text", text } }));
    push_debug_line(std::move(text));
}

void GameEngine::webgl_notes()
{
    // What WebGL and then the canvases noted for the developer, in that order.
    if (m_webgl)
        for (std::string& message : m_webgl->take_messages())
            host_log(std::move(message));
    if (m_canvases)
        for (std::string& note : std::exchange(m_canvases->notes, {}))
            host_log(std::move(note));
}

void GameEngine::drain_logs()
{
    if (!m_logs) return;
    for (std::string& line : m_logs->drain(*m_app))
        host_log(std::move(line));
}

void GameEngine::report_error(std::string_view kind, std::string_view text)
{
    auto [message, stack] = split_exception(text);
    // The game's own listeners hear of it first; a listener that throws changes nothing.
    (void)m_app->eval(
        fmt::format("typeof __gameDispatchError === 'function' ? __gameDispatchError({}, {}) : 0",
            json::quoted(message), json::quoted(stack)));
    // What the listeners logged is queued ahead of the error event itself.
    drain_logs();
    m_host_events.push_back(json::write(JsonValue {
        { "type", "error" }, { "kind", kind }, { "message", message }, { "stack", stack } }));
    host_log(fmt::format("[error] {}", text));
}

std::optional<std::string> GameEngine::poll_event()
{
    if (m_host_events.empty()) return std::nullopt;
    std::string out = std::move(m_host_events.front());
    m_host_events.pop_front();
    return out;
}

// The id is erased before m_opendata is tested, so a pending id with no open-data context is still
// forgotten and then tried on the game. The result is false when the game does not know the id
// either.
bool GameEngine::host_reply(uint32_t id, bool ok, std::string_view result_json)
{
    // Replies to the open-data context's calls go there; an id it no longer has goes on to
    // the game.
    if (m_od_shared->pending_calls.erase(id) && m_opendata) {
        m_opendata->reply(id, ok, result_json);
        opendata_flush();
        return true;
    }
    const bool known = m_app->resolve_host_call(id, ok, result_json);
    after_js();
    return known;
}

uint32_t GameEngine::dispatch_event(std::string_view name, std::string_view json_text)
{
    auto result = entered("event", [&] {
        // Both arguments are quoted into string literals, so the handler receives the JSON as text
        // and not as an object.
        return m_app->eval(
            fmt::format("typeof __gameHostEvent === 'function' ? __gameHostEvent({}, {}) : 0",
                json::quoted(name), json::quoted(json_text)));
    });
    if (result.is_error()) return 0;
    char* end = nullptr;
    const std::string& text = result.value();
    const double v = std::strtod(text.c_str(), &end);
    // The whole result must read as a number: "3.7" gives 3 after truncation, while "true", "12px"
    // and an empty result give 0.
    if (end == text.c_str() || *end != '\0') return 0;
    return saturate_cast<uint32_t>(std::trunc(v));
}

void GameEngine::dispatch_lifecycle(std::string_view name)
{
    (void)entered("lifecycle", [&] {
        return m_app->eval(fmt::format(
            "typeof __gameLifecycle === 'function' && __gameLifecycle({})", json::quoted(name)));
    });
}

void GameEngine::set_background(bool hidden)
{
    if (hidden == m_background) return;
    if (hidden) {
        // Touches are cancelled while the engine still counts as in the foreground, so the game
        // gets the cancels before "hide".
        m_touch_input.request_cancel_all(0);
        dispatch_input();
    }
    m_background = hidden;
    m_audio->set_background(hidden);
    flush_audio_events();
    if (hidden) {
        dispatch_lifecycle("hide");
    } else {
        // The pause is no late frame: the pacer starts a new schedule.
        restart_pacer();
        // Makes the next frame_rgba build a frame where it could have returned the kept one.
        m_needs_frame = true;
        dispatch_lifecycle("show");
    }
}

void GameEngine::collect_garbage()
{
    m_app->collect_garbage();
}

std::pair<uint64_t, uint64_t> GameEngine::js_heap()
{
    const js::MemoryUsage usage = m_app->js_memory();
    return { usage.malloc_size, usage.memory_used_size };
}

} // namespace zrv::game

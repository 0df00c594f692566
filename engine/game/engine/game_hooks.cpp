/*
 * Carries host signals into the game: memory pressure, audio interruptions and the debug switch.
 * Calls into the script run under the watchdog, and what they throw goes to report_error under the
 * step's kind. Audio output is pulled from m_audio in batches and split between the host log, the
 * host event queue and the script. Debug changes set m_needs_frame and m_overlay_dirty together.
 */
#include <fmt/format.h>

#include "engine/base/file.h"
#include "engine/game/debug.h"
#include "engine/game/engine/console_clock.h"
#include "engine/game/engine/game_clock.h"
#include "engine/game/engine/game_engine.h"
#include "engine/game/game_audio.h"
#include "engine/game/image/image_store.h"
#include "engine/host/overlay/debug_console.h"
#include "engine/js/bridge.h"
#include "engine/js/js_runtime.h"
#include "engine/runtime/app.h"

namespace zrv::game {

void GameEngine::memory_warning(int32_t level)
{
    // Collect before trimming: images still held by dead script objects would not count as
    // unreferenced.
    collect_garbage();
    m_app->pump_jobs();
    const uint64_t freed = m_images->trim_unreferenced();
    host_log(
        fmt::format("🧹 内存告警 level={}：放掉图片缓存 {}KB", level, freed / 1024));
    // Other levels stop here: level 7 still collects and trims, but the script hears nothing.
    if (level != 5 && level != 10 && level != 15) return;
    (void)entered("memory", [&] {
        return m_app->eval(fmt::format(
            "typeof __dispatchMemoryWarning === 'function' && __dispatchMemoryWarning({})", level));
    });
}

void GameEngine::audio_interruption(bool begin)
{
    if (!m_audio->set_interrupted(begin)) return;
    // Audio events already queued reach the script before the interruption event does.
    flush_audio_events();
    (void)entered("audio", [&] {
        return m_app->eval(
            fmt::format("typeof __hostDispatch === 'function' && __hostDispatch('{}', '{{}}')",
                begin ? "audioInterruptionBegin" : "audioInterruptionEnd"));
    });
}

void GameEngine::flush_audio_events()
{
    for (std::string& line : m_audio->take_logs())
        host_log(std::move(line));
    // Taken before the early return below, so a session event gets through even when no sound
    // event is waiting.
    if (auto session = m_audio->take_session_event())
        m_host_events.push_back(json::write(*session));
    std::vector<audio::SoundEvent> sounds = m_audio->take_events();
    std::vector<JsonValue> events = m_audio->take_web_events();
    if (sounds.empty() && events.empty()) return;
    // One watchdog span and one after_js cover the whole batch, which is why entered is not used
    // per event. A failing event does not stop later ones; errors wait until the watchdog is
    // disarmed.
    m_watchdog.arm();
    std::vector<std::string> errors;
    for (const audio::SoundEvent& ev : sounds) {
        // The payload is written as JSON twice, so the script receives a string: {"a":1} arrives
        // as the literal "{\"a\":1}". Web events below are passed as plain values instead.
        auto r = m_app->eval(fmt::format("__resolveAudio({}, {}, {})", ev.id,
            json::write(JsonValue(ev.type)), json::write(JsonValue(json::write(ev.payload)))));
        if (r.is_error()) errors.push_back(r.error().message);
    }
    for (const JsonValue& ev : events) {
        auto r = m_app->eval(fmt::format(
            "typeof __webAudioEvent === 'function' && __webAudioEvent({})", json::write(ev)));
        if (r.is_error()) errors.push_back(r.error().message);
    }
    m_watchdog.disarm();
    for (const std::string& e : errors)
        report_error(error_kind(e, "audio"), e);
    after_js();
}

std::string GameEngine::audio_stats() const
{
    return json::write(m_audio->stats_json());
}

void GameEngine::silence() noexcept
{
    if (m_audio) m_audio->close_device();
}

void GameEngine::set_debug_allowed(bool allowed)
{
    m_options.debug_allowed = allowed;
    // Withdrawing permission closes an open console but leaves the persisted choice untouched.
    if (!allowed && m_debug_open) {
        m_debug_open = false;
        m_console->set_enabled(false);
        m_needs_frame = true;
        m_overlay_dirty = true;
    }
}

void GameEngine::set_debug(bool on)
{
    if (on && !m_options.debug_allowed) {
        push_debug_line("⚠ 宿主关掉了调试模式（debugAllowed: false）");
        return;
    }
    // Repeating the current state neither rewrites the marker nor logs again.
    if (on == m_debug_open) return;
    m_debug_open = on;
    m_console->set_enabled(on);
    // The marker remembers the choice for the next start of this game.
    debug::persist(on, m_debug_dir);
    host_log(on ? "🐞 调试模式已打开：右下角「调试」查看日志" : "🐞 调试模式已关闭");
    m_needs_frame = true;
    m_overlay_dirty = true;
}

void GameEngine::push_debug_line(std::string text)
{
    if (!m_console) return;
    ConsoleClockScope console_clock(console_seconds());
    m_console->push(text);
}

double GameEngine::console_seconds() const
{
    // Reads 0 until the clock exists; 1500 ms gives 1.5.
    return m_clock ? m_clock->now_ms() / 1000.0 : 0.0;
}

std::vector<std::string> GameEngine::debug_lines() const
{
    return m_console->entries();
}

} // namespace zrv::game

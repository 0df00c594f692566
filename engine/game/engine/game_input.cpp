/*
 * Routes host input to the game. Positions are first turned into game coordinates; touches are
 * then offered to the overlays and the engine-drawn buttons, and what neither takes is queued with
 * mouse, wheel and key input. dispatch_input later drains both queues into the script in one go.
 */
#include <fmt/format.h>

#include "engine/game/buttons.h"
#include "engine/game/engine/game_clock.h"
#include "engine/game/engine/game_engine.h"
#include "engine/runtime/app.h"

namespace zrv::game {

// Undoes the quarter turn; the window size is in the game's orientation. With an 800 x 400 window,
// host point (100, 200) becomes (200, 300) for Clockwise and (600, 100) for CounterClockwise.
std::pair<float, float> GameEngine::to_game(float x, float y) const
{
    const float w = float(m_window_width);
    const float h = float(m_window_height);
    if (!m_rotation) return { x, y };
    if (*m_rotation == Rotation::Clockwise) return { y, h - x };
    return { w - y, x };
}

void GameEngine::touch(uint32_t phase, int32_t id, uint64_t time_us, float x, float y, float force)
{
    auto [gx, gy] = to_game(x, y);
    // Phases above 3 skip the overlays but are still offered to the buttons.
    if (phase <= 3 && overlay_touch(phase, id, gx, gy)) return;
    // Engine-drawn buttons take their touches before the game sees them.
    switch (m_buttons->touch(phase, id, gx, gy)) {
    case ButtonTouch::PassOn:
        break;
    case ButtonTouch::Consumed:
        return;
    case ButtonTouch::Tapped: {
        // Copied before the script runs. The tap handler is called at once rather than queued.
        const uint32_t tapped = m_buttons->tapped_id();
        (void)entered("button", [&] { return m_app->eval(buttons::tap_script(tapped)); });
        return;
    }
    }
    m_touch_input.push(phase, id, time_us, gx, gy, force);
}

void GameEngine::mouse(uint32_t kind, uint32_t button, uint64_t time_us, float x, float y)
{
    auto [gx, gy] = to_game(x, y);
    m_pc_input.mouse(kind, button, time_us, gx, gy);
}

void GameEngine::wheel(uint64_t time_us, float dx, float dy, float dz, float x, float y)
{
    auto [gx, gy] = to_game(x, y);
    m_pc_input.wheel(time_us, dx, dy, dz, gx, gy);
}

void GameEngine::key(bool down, std::string_view key, std::string_view code, uint64_t time_us)
{
    m_pc_input.key(down, key, code, time_us);
}

void GameEngine::dispatch_input()
{
    std::vector<TouchEvent> touches = m_touch_input.drain();
    // Warnings are logged even when the drain left no events to deliver.
    for (std::string& line : m_touch_input.take_warnings())
        host_log(std::move(line));
    std::vector<PcEvent> desktop = m_pc_input.drain();
    if (touches.empty() && desktop.empty()) return;

    std::vector<std::string> errors;
    auto deliver = [&](std::string_view function, const std::string& name, JsonValue& payload,
                       uint64_t time) {
        // Host time is converted to the game's clock here, at delivery, not when the event was
        // queued.
        payload["timeStamp"] = m_clock->host_to_game_ms(time);
        auto r = m_app->call_str2(function, name, json::write(payload));
        if (r.is_error()) errors.push_back(r.error().message);
    };
    // One watchdog span for the whole delivery.
    m_watchdog.arm();
    // Touches go before all desktop events whatever their times: a touch at 20 precedes a mouse
    // event at 10.
    for (TouchEvent& e : touches)
        deliver("__gameInput", e.name, e.payload, e.time);
    for (PcEvent& e : desktop)
        deliver(e.is_key() ? "__hostDispatch" : "__gameInput", e.name, e.payload, e.time);
    m_watchdog.disarm();
    for (const std::string& text : errors)
        report_error(error_kind(text, "input"), text);
    after_js();
}

} // namespace zrv::game

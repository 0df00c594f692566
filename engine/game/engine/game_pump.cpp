/*
 * Runs one tick of a game. pump_ex advances game time, feeds input, images, audio events, timers
 * and worker messages to the script, gives the animation callbacks their turn when the pacer
 * grants one, then closes the canvas and WebGL frames. The bits it returns tell the host whether a
 * frame is ready, whether to tick again and whether events are queued. Script runs before the
 * frames are closed, so what it draws can show in the same tick. The open-data context is built on
 * the first request for it and then ticked beside the main runtime.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <stdexcept>

#include "engine/base/env.h"
#include "engine/game/canvas/game_canvases.h"
#include "engine/game/canvas/gpu2d.h"
#include "engine/game/debug.h"
#include "engine/game/engine/game_clock.h"
#include "engine/game/engine/game_engine.h"
#include "engine/game/engine/open_data.h"
#include "engine/game/game_audio.h"
#include "engine/game/image/image_store.h"
#include "engine/game/raf_pacer.h"
#include "engine/game/slow_frame.h"
#include "engine/game/webgl/natives.h"
#include "engine/game/webgl/webgl.h"
#include "engine/game/worker/workers.h"
#include "engine/host/overlay/debug_console.h"
#include "engine/host/overlay/ui_overlay.h"
#include "engine/js/guards.h"
#include "engine/runtime/app.h"

namespace zrv::game {

namespace {

// How long a quiet game may wait for a timer while still asking for ticks.
constexpr uint64_t kSoonTimerMs = 1000;

bool raf_log()
{
    // Read from the environment on the first call and kept, so a later change of the variable has
    // no effect.
    static const bool on = env::get("ZORV_RAF_LOG").has_value();
    return on;
}

} // namespace

void GameEngine::restart_pacer()
{
    // Both settings are read before the assignment below overwrites the pacer; its measurements
    // start afresh, while the requested rate and the adaptive mode carry over.
    const uint32_t requested = m_pacer->requested_fps();
    const bool adaptive = m_pacer->governor() != nullptr;
    *m_pacer = RafPacer(60);
    if (adaptive) m_pacer->enable_adaptive();
    if (requested != 60) m_pacer->set_fps(requested);
}

uint32_t GameEngine::pump_ex(uint64_t host_us)
{
    // Thrown before the pump is counted or the clock moves, so this fault leaves no half-done tick
    // behind.
    if (m_fault && *m_fault == "panic@pump")
        throw std::runtime_error(fmt::format("ZORV_GAME_FAULT={}（故障注入）", *m_fault));
    const bool dump_now = frame::count_pump();
    const auto t0 = std::chrono::steady_clock::now();
    // The profiler's switch is read once; with it off no phase is timed.
    const bool profiled = slow_frame::threshold_ms().has_value();
    if (profiled) slow_frame::begin();
    uint32_t bits = 0;

    // Game time of the tick; timers follow it.
    const uint64_t tick_us = m_clock->begin_frame(host_us);
    m_frame_instant = m_clock->instant_at(tick_us);
    m_app->set_clock(m_frame_instant);

    dispatch_input();
    if (profiled) slow_frame::phase("输入");
    deliver_images();
    m_audio->tick(tick_us);
    flush_audio_events();
    if (m_audio->wants_collection()) {
        collect_garbage();
        m_app->pump_jobs();
    }

    // Timers, network completions and bridge events.
    (void)entered("update", [&] { return m_app->update(); });
    dispatch_workers();

    // The engine's own overlays.
    m_overlay_time = double(tick_us) / 1e6;
    if (apply_overlay_requests()) bits |= kFrameReady;
    if (profiled) slow_frame::phase("定时器");

    // Animation turn.
    bool turn = false;
    // In the background the pacer, the open-data context and the animation callbacks all stand
    // still; the timers and worker messages above still run.
    if (!m_background) {
        turn = m_pacer->on_vsync(tick_us);
        // Called on each foreground tick, with or without a turn, and ahead of the game's own
        // callbacks, so its work for this tick is done when they start.
        run_open_data(tick_us, turn);
        if (turn) run_animation_turn(tick_us);
    }
    if (turn) {
        // The work reported to the pacer runs from t0 to the end of the animation turn, so input,
        // images and timers count towards it, while closing the GPU and WebGL frames does not.
        // Ticks without a turn are not reported.
        const auto work = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - t0);
        if (auto verdict = m_pacer->note_work(static_cast<uint64_t>(work.count())))
            host_log(std::move(*verdict));
    }
    if (profiled) slow_frame::phase("rAF");

    if (m_fault && *m_fault == "lost@gpu2d" && m_canvases->gpu2d)
        m_canvases->gpu2d->fail_next_make_current();
    m_canvases->gpu_frame_end();
    // Has to come before the dirty check below: presenting WebGL content sets main_dirty, and a
    // later call would hold that frame back until the next tick.
    webgl_frame_end();

    // The main canvas changed since the last tick.
    if (!m_remote && m_canvases->take_main_dirty()) {
        // With m_remote set the flag is not even taken here, because the condition stops at its
        // first half; replay() takes it when a replayed frame ends.
        m_needs_frame = true;
        ++m_frame_count;
        bits |= kFrameReady;
    }
    if (dump_now) write_dump();

    // In the background a running worker still counts as activity, but open data does not. The
    // script is asked about waiting callbacks only if neither has settled the question, and a
    // failed call counts as none waiting.
    bool active = (!m_background && open_data_active()) || (m_workers && m_workers->active());
    if (!m_background && !active) {
        auto pending = m_app->call_num("__gameRafPending", {});
        active = (pending.is_ok() && pending.value() >= 1)
            || zrv::overlay::ui_overlay::sheet_overlay_wants_frames()
            || (m_loading && m_loading->visible) || (m_toast && m_toast->visible)
            || (m_debug_open && m_console->wants_frames());
    }
    bits |= wake_bits(active);
    if (profiled) {
        slow_frame::phase("收尾");
        const double ms
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                  .count();
        if (auto report = slow_frame::end(webgl::op_names(), ms)) host_log(std::move(*report));
    }
    // Tested last because steps above can queue host events, as opendata_flush does.
    if (!m_host_events.empty()) bits |= kEventsQueued;
    return bits;
}

void GameEngine::deliver_images()
{
    // With the fixed clock every image asked for before a frame is there for it.
    m_images->poll(
        m_clock->fixed() ? std::optional(std::chrono::milliseconds(10'000)) : std::nullopt);
    for (std::string& line : m_images->take_logs())
        host_log(std::move(line));
    webgl_notes();
    // The flag is taken before the completions but acted on after them, so the script has received
    // its finished images by the time it hears the memory warning.
    const bool pressure = m_images->take_memory_pressure();
    for (const image::Outcome& done : m_images->take_completions()) {
        JsonValue result;
        if (!done.error)
            result = JsonValue { { "ok", true }, { "w", done.width }, { "h", done.height } };
        else
            result = JsonValue { { "ok", false }, { "errMsg", *done.error } };
        // Serialised once for both runtimes: image 7 of 64×32 goes out as the string "7" and an
        // object with ok true, w 64 and h 32.
        const std::string id = std::to_string(done.id);
        const std::string json_text = json::write(result);
        // Each runtime answers for the images it made and ignores the others.
        (void)entered("image", [&] { return m_app->call_str2("__gameImageDone", id, json_text); });
        if (m_opendata) m_opendata->image_done(id, json_text);
    }
    if (pressure)
        (void)entered("image", [&] {
            return m_app->eval("typeof __dispatchMemoryWarning === 'function' && "
                               "__dispatchMemoryWarning(10)");
        });
}

void GameEngine::run_animation_turn(uint64_t tick_us)
{
    auto pending = m_app->call_num("__gameRafPending", {});
    // Written as a negated >= so that NaN also ends the turn here, which a plain < 1 would let
    // through.
    if (pending.is_error() || !(pending.value() >= 1)) return;
    // Callbacks get game time in milliseconds with the fraction kept: 1,500,250 µs becomes
    // 1500.25.
    const double ms = static_cast<double>(tick_us) / 1000.0;
    const double args[] = { ms };
    (void)entered("raf", [&] { return m_app->call_num("__gameRunRaf", args); });
    if (raf_log())
        host_log(fmt::format("🎞 rAF t={:.3f}ms 目标 {}fps 显示周期 {:.2f}ms{}", ms,
            m_pacer->fps(), m_pacer->display_period_ms(),
            m_pacer->uneven() ? " ⚠ 节拍不均匀" : ""));
}

void GameEngine::run_open_data(uint64_t tick_us, bool turn)
{
    // Clearing `wanted` on the failure paths stops the build from being tried again on each tick,
    // and lets open_data_active() report idle.
    if (!m_opendata && m_od_shared->wanted) {
        if (!m_config.open_data_context) {
            m_od_shared->wanted = false;
            return;
        }
        OpenData::Setup setup;
        setup.root = m_root;
        setup.folder = *m_config.open_data_context;
        setup.watchdog_ms = m_watchdog.budget_us() / 1000;
        // The system info comes from the main script, through __mpApi if that is an object and wx
        // otherwise. If the call fails, the context starts with an empty object.
        auto info = m_app->eval(
            "JSON.stringify((typeof __mpApi === 'object' ? __mpApi : wx).getSystemInfoSync())");
        setup.system_info_json = info.is_ok() ? info.value() : "{}";
        setup.host_apis = m_options.host_apis;
        setup.canvases = m_canvases;
        setup.images = m_images;
        auto built = OpenData::build(setup, m_od_shared);
        if (built.is_error()) {
            m_od_shared->wanted = false;
            report_error("opendata", fmt::format("开放数据域启动失败：{}", built.error().message));
            return;
        }
        m_opendata = built.release_value();
        std::string folder = setup.folder;
        // Trimmed for the log line only, after the build has used the configured folder: "sub//"
        // is logged as "sub/index.js".
        while (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        host_log(fmt::format("🔒 开放数据域启动：{}/index.js", folder));
    }
    if (!m_opendata) return;
    m_opendata->tick(double(tick_us) / 1000.0, turn);
    opendata_flush();
}

// Each queue is swapped for an empty one before it is walked, so an entry goes out once and the
// next tick starts from an empty queue.
void GameEngine::opendata_flush()
{
    for (std::string& line : std::exchange(m_od_shared->log_lines, {}))
        host_log(std::move(line));
    for (const JsonValue& call : std::exchange(m_od_shared->host_calls, {}))
        m_host_events.push_back(json::write(call));
}

bool GameEngine::open_data_active() const
{
    if (m_opendata) return m_od_shared->wants_frames || !m_od_shared->inbox.empty();
    // A request not yet served counts as activity; otherwise a quiet game might get no further
    // tick in which to build the context.
    return m_od_shared->wanted && m_config.open_data_context.has_value();
}

// Chooses between steady ticking and sleeping until a timer. In the foreground a timer due in 1000
// ms still asks for ticks, while one due in 1001 ms gives kTimerPending unless host work, image
// loading or audio is going on. In the background, without activity, only the timer counts.
uint32_t GameEngine::wake_bits(bool active)
{
    if (active) return kWantsTick;
    if (m_background) {
        return m_app->next_timer_due_ms() ? kTimerPending : 0;
    }
    const auto due = m_app->next_timer_due_ms();
    if (due && *due <= kSoonTimerMs) return kWantsTick;
    if (m_app->has_pending_host_work() || m_images->loading() || m_audio->busy()) return kWantsTick;
    return due ? kTimerPending : 0;
}

std::optional<uint64_t> GameEngine::next_wake_us() const
{
    auto due = m_app->next_timer_due_ms();
    if (!due) return std::nullopt;
    return *due * 1000;
}

uint32_t GameEngine::preferred_fps() const
{
    return m_pacer->fps();
}

void GameEngine::write_dump()
{
    m_needs_frame = true;
    const Frame shot = frame_rgba();
    auto written = frame::write_dump(shot.bytes, shot.width, shot.height);
    if (written.is_ok())
        host_log(fmt::format("📸 ZORV_GAME_DUMP：{}×{} → {}", shot.width, shot.height,
            written.value().string()));
    else
        host_log(fmt::format("⚠️ ZORV_GAME_DUMP 写不了 {}：{}",
            (std::filesystem::temp_directory_path() / "zorv-game-dump.png").string(),
            written.error().message));
}

// Shared by pump_ex, on each tick, and by replay(), when a replayed frame ends. Both look at the
// main canvas's dirty flag afterwards, which is how a presented WebGL frame gets noticed.
void GameEngine::webgl_frame_end()
{
    if (!m_webgl) return;
    // The main canvas's WebGL frame into its pixels, the context events for the game's
    // script, then the WebGL notes for the log.
    if (m_webgl->present(*m_canvases, m_rotation.has_value())) m_canvases->main_dirty = true;
    for (const webgl::WebGl::Event& event : m_webgl->take_events())
        (void)entered("webgl", [&] {
            return m_app->eval(
                fmt::format("typeof __gameGlEvent === 'function' && __gameGlEvent({}, '{}')",
                    event.id, event.type));
        });
    webgl_notes();
}

} // namespace zrv::game

/*
 * Drives a game's sound from the engine thread, with commands going out to the mixer and ended
 * sources, retired objects and finished decodes coming back. open_output() settles on a device or
 * a silent output, and the constructor takes that output's link ends. Commands go through send(),
 * which falls back to a backlog when the ring is full, and tick() first retries that backlog, then
 * advances the output, then handles results. Background and interruption are separate flags that
 * together decide whether the mixer is suspended.
 */
#include "engine/game/game_audio.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace zrv::game::audio {

OpenedOutput open_output(bool fixed_clock, std::optional<std::string> fault)
{
    // Only the variable's presence counts, so setting it to "0" also selects offline.
    const bool offline = fixed_clock || std::getenv("ZORV_AUDIO_OFFLINE") != nullptr;
    // A fault passed by the caller wins over the environment.
    if (!fault)
        if (const char* env = std::getenv("ZORV_AUDIO_FAULT")) fault = std::string(env);
    auto counters = std::make_shared<graph::Counters>();
    std::optional<std::string> reason;
    if (offline)
        reason = "离线模式（无头 / 没编进 game-audio）";
    else if (fault && *fault == "open")
        reason = "设备打开失败（故障注入 ZORV_AUDIO_FAULT=open），静音模式";
    if (!reason) {
        auto dev = Output::device(counters, fault ? parse_stall(*fault) : std::nullopt);
        if (dev) {
            OpenedOutput out { std::move(dev.value()), counters, false, std::nullopt };
            if (std::getenv("ZORV_AUDIO_LOG"))
                out.log = fmt::format("🔊 音频：{}", out.output.description());
            return out;
        }
        reason = dev.error().message;
    }
    // The offline flag says that offline was requested, not what the output is: after a device
    // failure the output is offline but the flag stays false. That is also why a failure is always
    // logged, while a requested offline mode needs ZORV_AUDIO_LOG.
    OpenedOutput out { Output::offline(counters, *reason), counters, offline, std::nullopt };
    if (std::getenv("ZORV_AUDIO_LOG") || !offline) out.log = fmt::format("🔊 音频：{}", *reason);
    return out;
}

// The order of the members matters here: m_ends, m_web and m_rate read m_output and must be
// declared after it, and m_counters copies the pointer before m_web takes it by move.
GameAudio::GameAudio(
    std::string root, Output output, std::shared_ptr<graph::Counters> counters, bool offline)
    : m_root(std::move(root))
    , m_output(std::move(output))
    , m_ends(m_output.take_ends())
    , m_counters(counters)
    , m_web(std::move(counters), double(m_output.rate()))
    , m_rate(m_output.rate())
    , m_offline(offline)
{
    auto [tx, rx] = chan::make<LoadResult>();
    m_load_tx = std::move(tx);
    m_load_rx = std::move(rx);
}

GameAudio::GameAudio(std::string root, OpenedOutput opened)
    : GameAudio(
        std::move(root), std::move(opened.output), std::move(opened.counters), opened.offline)
{
    // The delegated constructor moved the other fields out but not the log, so it can still be
    // read here.
    if (opened.log) m_logs.push_back(std::move(*opened.log));
}

GameAudio::~GameAudio() = default;

void GameAudio::drain_backlog()
{
    while (!m_backlog.empty()) {
        // A full ring hands the command back; it returns to the front so that the order is kept
        // for the next attempt.
        if (auto back = m_ends.commands.push(std::move(m_backlog.front()))) {
            m_backlog.front() = std::move(*back);
            return;
        }
        m_backlog.pop_front();
    }
}

void GameAudio::send(Cmd c)
{
    drain_backlog();
    // While older commands wait, a new one has to queue behind them; pushing it straight to the
    // ring would let it overtake them. This return also means the warning below appears once when
    // a backlog starts, not for each command added.
    if (!m_backlog.empty()) {
        m_backlog.push_back(std::move(c));
        return;
    }
    if (auto back = m_ends.commands.push(std::move(c))) {
        m_backlog.push_back(std::move(*back));
        m_logs.push_back("⚠️ 音频命令队列满了，余下的下一帧再发");
    }
}

void GameAudio::pump_offline(std::uint64_t clock_us)
{
    (void)m_output.pump_offline(clock_us);
}

void GameAudio::tick(std::uint64_t clock_us)
{
    drain_backlog();
    if (m_output.is_device()) {
        if (auto line
            = m_output.watch(std::chrono::steady_clock::now(), m_background || m_interrupted))
            m_logs.push_back(std::move(*line));
    } else {
        pump_offline(clock_us);
    }
    web_tick();
    apply_loads();
    apply_reports();
}

bool GameAudio::busy() const
{
    if (!m_waiting.empty() || !m_events.empty()) return true;
    for (const auto& [id, s] : m_sounds)
        if (s.playing) return true;
    return web_busy();
}

bool GameAudio::wants_collection() const
{
    // The min keeps the unsigned subtraction from wrapping below zero. 255 free slots answer true,
    // 256 answer false.
    return graph::kSlots - std::min(graph::kSlots, m_web.slot_nodes.size()) < 256;
}

void GameAudio::set_background(bool hidden)
{
    if (hidden == m_background) return;
    m_background = hidden;
    // Coming back resumes nothing: the game plays its sounds again itself.
    if (hidden) pause_all_sounds();
    // Either cause is enough to suspend: returning to the foreground during an interruption leaves
    // the mixer suspended.
    send(cmd::SetSuspended { m_interrupted || m_background });
    // The watchdog starts afresh when the stream comes back.
    if (m_output.is_device()) (void)m_output.set_paused(hidden);
}

bool GameAudio::set_interrupted(bool begin)
{
    if (begin == m_interrupted) return false;
    if (begin) {
        pause_all_sounds();
        // pause_all_sounds() touches only sounds that are playing, so plays still pending are
        // cancelled separately.
        for (auto& [id, s] : m_sounds)
            s.play_pending = false;
        web_interrupt();
        m_interrupted = true;
        send(cmd::SetSuspended { true });
        m_logs.emplace_back("🔇 音频被系统打断：全部暂停");
    } else {
        m_interrupted = false;
        // An interruption that ends while the game is hidden must not wake the mixer.
        send(cmd::SetSuspended { m_background });
        m_logs.emplace_back("🔈 音频打断结束（不自动续播）");
    }
    return true;
}

void GameAudio::web_tick()
{
    // Whatever the audio thread let go of is released here, on the engine thread.
    while (auto r = m_ends.retired.pop()) { }
    // The ids are gathered first so that collecting a node may change the node map without
    // disturbing this loop.
    std::vector<std::uint32_t> waiting;
    for (const auto& [id, n] : m_web.nodes)
        if (n.slot && n.collect_at) waiting.push_back(id);
    for (std::uint32_t id : waiting)
        maybe_collect(id);
    while (auto slot = m_ends.ended.pop()) {
        auto it = m_web.slot_nodes.find(*slot);
        // The slot may no longer belong to a node by the time its end is reported; such a report
        // is dropped.
        if (it == m_web.slot_nodes.end()) continue;
        const std::uint32_t id = it->second;
        JsonValue ev = JsonValue::object();
        ev["type"] = "ended";
        ev["node"] = id;
        m_web.events.push_back(std::move(ev));
        retire_node(id);
    }
    while (m_web.pending_decodes > 0) {
        // Offline waits up to 10 seconds for each result, so decodes tend to finish within the
        // same tick instead of depending on thread timing. Otherwise the frame must not block:
        // only results already there are taken, and the rest stay for a later tick.
        auto r = m_offline ? m_web.decode_rx.recv_for(std::chrono::seconds(10))
                           : m_web.decode_rx.try_recv();
        if (!r) break;
        take_decode_result(std::move(*r));
    }
}

bool GameAudio::web_busy() const
{
    if (m_web.pending_decodes > 0 || !m_web.events.empty() || !m_backlog.empty()) return true;
    for (const auto& [id, ctx] : m_web.contexts) {
        if (ctx.state != web::CtxMode::Running) continue;
        for (std::uint32_t n : ctx.nodes) {
            // The destination is left out, so a running context with no other node holding a slot
            // does not count as busy.
            if (n == ctx.dest) continue;
            auto it = m_web.nodes.find(n);
            if (it != m_web.nodes.end() && it->second.slot) return true;
        }
    }
    return false;
}

void GameAudio::pause_all_sounds()
{
    std::vector<std::uint32_t> playing;
    for (const auto& [id, s] : m_sounds)
        if (s.playing) playing.push_back(id);
    // Ids in order, so the pause events come out the same way on every run.
    std::sort(playing.begin(), playing.end());
    for (std::uint32_t id : playing)
        pause(id);
}

JsonValue GameAudio::stats_json()
{
    JsonValue out = JsonValue::object();
    const bool device = m_output.is_device();
    const std::shared_ptr<Stats> stats = device ? m_output.stats() : nullptr;
    std::size_t playing = 0;
    for (const auto& [id, s] : m_sounds)
        if (s.playing) ++playing;
    std::size_t voices = 0;
    for (const auto& v : m_voices)
        if (v) ++voices;
    double peak = 0;
    std::uint64_t stall_ms = 0;
    if (stats) {
        // The peak is a float stored as integer bits; swapping in 0 reads it and restarts the
        // measurement in one atomic step, so a peak written in between is not lost. It is then
        // rounded to three decimals: 0.12345 becomes 0.123.
        const float p = std::bit_cast<float>(stats->peak.exchange(0, std::memory_order_relaxed));
        peak = std::round(double(p) * 1000.0) / 1000.0;
        if (auto last = m_output.last_progress()) {
            const auto now = std::chrono::steady_clock::now();
            // A progress time later than now would give a negative span, and the unsigned
            // conversion would turn it into a huge stall; it counts as 0 instead.
            if (now > *last)
                stall_ms = std::uint64_t(
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - *last).count());
        }
    }
    out["block"] = stats ? stats->block.load(std::memory_order_relaxed) : 0u;
    out["callbacks"] = stats ? stats->callbacks.load(std::memory_order_relaxed) : 0u;
    out["device"] = device;
    // Without a device there is no stats block, so the frame count comes from the output itself
    // while the other device figures read 0.
    out["frames"]
        = stats ? stats->frames.load(std::memory_order_relaxed) : m_output.frames_rendered();
    out["interrupted"] = m_interrupted;
    out["latencyMs"]
        = stats ? double(stats->latency_us.load(std::memory_order_relaxed)) / 1000.0 : 0.0;
    out["loads"] = m_loads;
    out["obeyMuteSwitch"] = m_session.obey_mute_switch;
    out["peak"] = peak;
    out["playing"] = playing;
    out["rate"] = m_rate;
    out["restarts"] = m_output.restarts();
    out["stallMs"] = stall_ms;
    // Reports the background flag alone; an interruption shows up only under "interrupted".
    out["suspended"] = m_background;
    out["voices"] = voices;
    out["webNodes"] = m_web.nodes.size();
    out["webSlots"] = m_web.slot_nodes.size();
    out["xruns"] = 0;
    return out;
}

std::vector<JsonValue> GameAudio::take_web_events()
{
    // The exchange leaves the list empty, so each event is handed out once.
    return std::exchange(m_web.events, {});
}

std::vector<std::string> GameAudio::take_logs()
{
    return std::exchange(m_logs, {});
}

} // namespace zrv::game::audio

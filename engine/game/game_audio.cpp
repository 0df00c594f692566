#include "engine/game/game_audio.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

namespace zrv::game::audio {

OpenedOutput open_output(bool fixed_clock, std::optional<std::string> fault)
{
    const bool offline = fixed_clock || std::getenv("ZORV_AUDIO_OFFLINE") != nullptr;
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
    OpenedOutput out { Output::offline(counters, *reason), counters, offline, std::nullopt };
    if (std::getenv("ZORV_AUDIO_LOG") || !offline) out.log = fmt::format("🔊 音频：{}", *reason);
    return out;
}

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
}

GameAudio::GameAudio(std::string root, OpenedOutput opened)
    : GameAudio(
        std::move(root), std::move(opened.output), std::move(opened.counters), opened.offline)
{
    if (opened.log) m_logs.push_back(std::move(*opened.log));
}

GameAudio::~GameAudio() = default;

void GameAudio::drain_backlog()
{
    while (!m_backlog.empty()) {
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
}

bool GameAudio::busy() const
{
    return web_busy();
}

bool GameAudio::wants_collection() const
{
    return graph::kSlots - std::min(graph::kSlots, m_web.slot_nodes.size()) < 256;
}

void GameAudio::set_background(bool hidden)
{
    if (hidden == m_background) return;
    m_background = hidden;
    send(cmd::SetSuspended { m_interrupted || m_background });
    // The watchdog starts afresh when the stream comes back.
    if (m_output.is_device()) (void)m_output.set_paused(hidden);
}

bool GameAudio::set_interrupted(bool begin)
{
    if (begin == m_interrupted) return false;
    if (begin) {
        web_interrupt();
        m_interrupted = true;
        send(cmd::SetSuspended { true });
        m_logs.emplace_back("🔇 音频被系统打断：全部暂停");
    } else {
        m_interrupted = false;
        send(cmd::SetSuspended { m_background });
        m_logs.emplace_back("🔈 音频打断结束（不自动续播）");
    }
    return true;
}

void GameAudio::web_tick()
{
    // Whatever the audio thread let go of is released here, on the engine thread.
    while (auto r = m_ends.retired.pop()) { }
    std::vector<std::uint32_t> waiting;
    for (const auto& [id, n] : m_web.nodes)
        if (n.slot && n.collect_at) waiting.push_back(id);
    for (std::uint32_t id : waiting)
        maybe_collect(id);
    while (auto slot = m_ends.ended.pop()) {
        auto it = m_web.slot_nodes.find(*slot);
        if (it == m_web.slot_nodes.end()) continue;
        const std::uint32_t id = it->second;
        JsonValue ev = JsonValue::object();
        ev["type"] = "ended";
        ev["node"] = id;
        m_web.events.push_back(std::move(ev));
        retire_node(id);
    }
    while (m_web.pending_decodes > 0) {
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
            if (n == ctx.dest) continue;
            auto it = m_web.nodes.find(n);
            if (it != m_web.nodes.end() && it->second.slot) return true;
        }
    }
    return false;
}

std::vector<JsonValue> GameAudio::take_web_events()
{
    return std::exchange(m_web.events, {});
}

std::vector<std::string> GameAudio::take_logs()
{
    return std::exchange(m_logs, {});
}

} // namespace zrv::game::audio

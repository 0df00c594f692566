/*
 * Keeps the WebAudio contexts and passes their changes to the audio thread as commands. ctx_new
 * makes a context with its destination node, ctx_mode runs, suspends or closes it, and
 * web_interrupt suspends the running ones and queues an event for each. Time comes back the other
 * way, through shared frame counters that now divides by the sample rate. Waveform tables arrive
 * from a background thread that ctx_new starts, and wave builds a table itself when asked before
 * that thread has delivered it.
 */
#include "engine/game/audio/web/state.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "engine/base/thread.h"
#include "engine/game/audio/web/args.h"
#include "engine/game/audio/web/kinds.h"
#include "engine/game/game_audio.h"
#include "engine/game/slow_frame.h"
#include "engine/inner_audio/decode.h"

namespace zrv::game::audio::web {

namespace {

// The sound decoder (WAV by hand, FFmpeg for the rest), unless a test puts its own in place.
std::variant<inner_audio::Pcm, DecodeError> decode_sound(
    std::vector<std::uint8_t> bytes, std::string_view ext)
{
    auto r = inner_audio::decode::decode_bytes(std::move(bytes), ext);
    if (auto* pcm = std::get_if<inner_audio::Pcm>(&r)) return std::move(*pcm);
    auto& f = std::get<inner_audio::decode::Failure>(r);
    return DecodeError { f.code, std::move(f.message) };
}

// Atomic because the decode threads may read it while set_decoder swaps it. It is never null:
// set_decoder turns null into the built-in decoder.
std::atomic<DecodeFn> s_decoder { &decode_sound };

} // namespace

PMirror mirror_of(const kinds::PSpec& s)
{
    PMirror m;
    m.name = s.name;
    m.fallback = s.fallback;
    m.min = s.min;
    m.max = s.max;
    m.k_rate = s.k_rate;
    m.value = s.fallback;
    return m;
}

void set_decoder(DecodeFn fn)
{
    s_decoder.store(fn ? fn : &decode_sound);
}

DecodeFn decoder()
{
    return s_decoder.load();
}

WebAudio::WebAudio(std::shared_ptr<graph::Counters> counters, double rate)
    : played(std::move(counters))
    , sample_rate(rate)
{
    auto [tx, rx] = chan::make<DecodeResult>();
    decode_tx = std::move(tx);
    decode_rx = std::move(rx);
}

double WebAudio::now(std::uint32_t ctx) const
{
    if (ctx >= kMaxContexts || !played) return 0;
    // 24000 frames at 48000 Hz give 0.5 s. A relaxed load is enough because only the count itself
    // is used; no other data is read on the strength of it.
    return double((*played)[ctx].load(std::memory_order_relaxed)) / sample_rate;
}

std::shared_ptr<const graph::WaveTables> WebAudio::wave(graph::Builtin w)
{
    if (prewarm) {
        // Takes what the thread has finished without waiting for the rest. try_emplace keeps a
        // table already built here, so later callers share the one handed out before.
        while (auto pair = prewarm->try_recv())
            wave_cache.try_emplace(pair->first, std::move(pair->second));
    }
    if (auto it = wave_cache.find(w); it != wave_cache.end()) return it->second;
    const bool timed = slow_frame::threshold_ms().has_value();
    const auto t0 = std::chrono::steady_clock::now();
    auto tables = graph::WaveTables::builtin(w, sample_rate);
    if (timed) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now() - t0);
        slow_frame::note_native("↳webaudio", "waveBuild", std::uint64_t(ns.count()));
    }
    wave_cache.emplace(w, tables);
    return tables;
}

bool WebAudio::prewarm_waves()
{
    auto [tx, rx] = chan::make<WavePair>();
    const double rate = sample_rate;
    try {
        // The thread gets the sending end and a copy of the rate, not this object, so it can be
        // detached and may outlive it.
        std::thread([tx = std::move(tx), rate] {
            set_current_thread_name("zorv-wa-wave");
            for (graph::Builtin w : { graph::Builtin::Sine, graph::Builtin::Triangle,
                     graph::Builtin::Square, graph::Builtin::Sawtooth }) {
                // A refused send ends the thread early; wave builds the undelivered shapes on
                // demand.
                if (!tx.send(WavePair { w, graph::WaveTables::builtin(w, rate) })) return;
            }
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    // Set only once the thread has started: while this is empty, ctx_new tries again.
    prewarm = std::move(rx);
    return true;
}

} // namespace zrv::game::audio::web

namespace zrv::game::audio {

using web::Answer;

Answer GameAudio::ctx_new()
{
    std::uint32_t id = web::kMaxContexts;
    // The lowest free id wins: with 0 and 2 in use the new context is 1, so ids of closed contexts
    // come back. If all are taken, id keeps its starting value, kMaxContexts.
    for (std::uint32_t i = 0; i < web::kMaxContexts; ++i) {
        if (!m_web.contexts.contains(i)) {
            id = i;
            break;
        }
    }
    if (id == web::kMaxContexts)
        return web::err("NotSupportedError",
            fmt::format("同时存在的 WebAudioContext 不能超过 {} 个", web::kMaxContexts));
    web::WCtx ctx;
    for (const web::kinds::PSpec& s : web::kinds::listener_params())
        ctx.listener.push_back(web::mirror_of(s));
    m_web.contexts.emplace(id, std::move(ctx));
    auto dest = node_new(id, web::kinds::Destination, web::kinds::Opts {});
    if (!dest) {
        // The record went into the map before its destination existed, so it must come out again
        // or the id would stay occupied.
        m_web.contexts.erase(id);
        const Error& e = dest.error();
        return web::err(
            e.kind == ErrorKind::OutOfMemory ? "NotSupportedError" : "NotSupportedError",
            e.message);
    }
    // A quantum of a closed context may still be queued before this one runs: the reset below
    // is repeated by the mixer when the running flag arrives, before the first quantum.
    (*m_counters)[id].store(0, std::memory_order_relaxed);
    m_web.contexts[id].dest = dest.value();
    if (!m_web.prewarm) (void)m_web.prewarm_waves();
    flush_plan(id);
    send(cmd::SetRunning { true, id, true });
    JsonValue o = JsonValue::object();
    o["ctx"] = id;
    o["sampleRate"] = m_web.sample_rate;
    o["dest"] = dest.value();
    return web::ok(o);
}

Answer GameAudio::ctx_mode(const JsonValue& a, web::CtxMode mode)
{
    const std::uint32_t id = web::args::id(a, "ctx");
    auto it = m_web.contexts.find(id);
    if (it == m_web.contexts.end()) return web::err("InvalidStateError", "上下文不存在");
    if (it->second.state == web::CtxMode::Closed)
        return web::err("InvalidStateError", "上下文已经关闭");
    // An interruption blocks only the return to Running; suspending and closing still go through.
    if (mode == web::CtxMode::Running && m_interrupted)
        return web::err(
            "InvalidStateError", "音频被系统打断，收到 onAudioInterruptionEnd 之后才能 resume");
    it->second.state = mode;
    send(cmd::SetRunning { mode == web::CtxMode::Running, id, false });
    if (mode == web::CtxMode::Closed) {
        // Copied so that the loop does not depend on what retire_node and forget do to the
        // context's own list.
        const std::vector<std::uint32_t> nodes = it->second.nodes;
        for (std::uint32_t n : nodes) {
            if (auto rec = m_web.nodes.find(n); rec != m_web.nodes.end())
                rec->second.js_alive = false;
            retire_node(n);
            forget(n);
        }
        // This invalidates the iterator and frees the id for ctx_new. The empty plan sent next
        // replaces the one the audio thread has for that id.
        m_web.contexts.erase(id);
        send(cmd::SetPlan { id, std::make_unique<graph::Plan>() });
    }
    return web::ok(JsonValue::object());
}

void GameAudio::web_interrupt()
{
    for (auto& [id, ctx] : m_web.contexts) {
        // A context that is already suspended gets no second command or event. The others stay
        // suspended until ctx_mode sets them running again.
        if (ctx.state != web::CtxMode::Running) continue;
        ctx.state = web::CtxMode::Suspended;
        send(cmd::SetRunning { false, id, false });
        JsonValue ev = JsonValue::object();
        ev["type"] = "state";
        ev["ctx"] = id;
        ev["state"] = "suspended";
        m_web.events.push_back(std::move(ev));
    }
}

} // namespace zrv::game::audio

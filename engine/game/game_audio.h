#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/game/audio/cmd.h"
#include "engine/game/audio/output.h"
#include "engine/game/audio/web/kinds.h"
#include "engine/game/audio/web/state.h"
#include "engine/json/json.h"

// The audio of one running mini game: the output with its mixer link, the command backlog, the
// WebAudio state and the queued log lines. Owned by the game engine; every method runs on the
// engine thread.
namespace zrv::game::audio {

// The output a game gets at creation, with the played-frame counters its mixer shares and the
// start-up line when one is due.
struct OpenedOutput {
    Output output;
    std::shared_ptr<graph::Counters> counters;
    bool offline { false };
    std::optional<std::string> log;
};

// Chooses the device or the offline output: offline with a fixed clock or ZORV_AUDIO_OFFLINE;
// the "open" fault and every device failure fall back to offline with the reason.
[[nodiscard]] OpenedOutput open_output(bool fixed_clock, std::optional<std::string> fault);

class GameAudio {
public:
    // Takes a built output (the tests build an offline one) and the counters its mixer holds.
    GameAudio(
        std::string root, Output output, std::shared_ptr<graph::Counters> counters, bool offline);
    explicit GameAudio(std::string root, OpenedOutput opened);
    ~GameAudio();
    GameAudio(const GameAudio&) = delete;
    GameAudio& operator=(const GameAudio&) = delete;

    // Hands one command to the audio thread, in order; a full ring keeps it in the backlog.
    void send(Cmd c);
    // Moves backlog commands into the ring until it is full.
    void drain_backlog();
    // The offline branch of the frame step: renders the quanta due at the game clock.
    void pump_offline(std::uint64_t clock_us);
    // The frame step, once per engine step after the game's script ran, with the game clock:
    // sends waiting commands, keeps the output going, then the WebAudio half.
    void tick(std::uint64_t clock_us);
    // Work still in progress: decodes, queued events or commands, sources playing.
    [[nodiscard]] bool busy() const;
    // Fewer than 256 graph slots are free: released nodes whose script objects died but were
    // not collected yet still hold theirs, so the engine collects after the step.
    [[nodiscard]] bool wants_collection() const;
    // The game went to the background or came back: all sound pauses and the device stream
    // stops while hidden.
    void set_background(bool hidden);
    // A system interruption began or ended; false when that changes nothing.
    bool set_interrupted(bool begin);
    // The WebAudio half of the frame step: releases retired objects, collects released nodes,
    // turns ended sources and finished decodes into events.
    void web_tick();

    // The WebAudio call entry: never fails as a call; failures are error objects.
    web::Answer web_call(
        std::string_view op, const JsonValue& args, std::optional<std::vector<std::uint8_t>> bytes);
    // A system interruption began: every running context is suspended.
    void web_interrupt();
    [[nodiscard]] bool web_busy() const;

    [[nodiscard]] std::vector<JsonValue> take_web_events();
    [[nodiscard]] std::vector<std::string> take_logs();

    [[nodiscard]] web::WebAudio& web() { return m_web; }
    [[nodiscard]] Output& output() { return m_output; }
    [[nodiscard]] Ends& ends() { return m_ends; }
    [[nodiscard]] std::vector<std::string>& logs() { return m_logs; }
    [[nodiscard]] std::size_t backlog_size() const { return m_backlog.size(); }
    [[nodiscard]] const std::deque<Cmd>& backlog() const { return m_backlog; }
    [[nodiscard]] std::uint32_t rate() const { return m_rate; }
    [[nodiscard]] bool offline() const { return m_offline; }
    [[nodiscard]] const std::string& root() const { return m_root; }
    [[nodiscard]] bool interrupted() const { return m_interrupted; }
    void set_interrupted_flag(bool on) { m_interrupted = on; }

    // Engine-side WebAudio operations that the frame step and the other operations share.
    void flush_plan(std::uint32_t ctx);
    void send_timeline(std::uint32_t node, std::size_t param);
    void maybe_collect(std::uint32_t node);
    void retire_node(std::uint32_t node);
    void forget(std::uint32_t node);
    [[nodiscard]] double tail_time(std::uint32_t node) const;

private:
    web::Answer ctx_new();
    web::Answer ctx_mode(const JsonValue& args, web::CtxMode mode);
    web::Answer op_node(const JsonValue& args);
    Result<std::uint32_t> node_new(
        std::uint32_t ctx, std::uint8_t kind, const web::kinds::Opts& opts);
    web::Answer op_connect(const JsonValue& args);
    web::Answer op_disconnect(const JsonValue& args);
    web::Answer op_free(const JsonValue& args);
    web::Answer op_prop(
        const JsonValue& args, const std::optional<std::vector<std::uint8_t>>& bytes);
    web::Answer op_param(
        const JsonValue& args, const std::optional<std::vector<std::uint8_t>>& bytes);
    web::Answer op_pget(const JsonValue& args);
    web::Answer op_start(const JsonValue& args);
    web::Answer op_stop(const JsonValue& args);
    web::Answer op_wave(const JsonValue& args);
    web::Answer op_buf_new(
        const JsonValue& args, const std::optional<std::vector<std::uint8_t>>& bytes);
    web::Answer op_buf_get(const JsonValue& args);
    web::Answer op_buf_free(const JsonValue& args);
    web::Answer op_analyser(const JsonValue& args);
    web::Answer op_freq_response(
        const JsonValue& args, const std::optional<std::vector<std::uint8_t>>& bytes);
    web::Answer op_decode(const JsonValue& args, std::optional<std::vector<std::uint8_t>> bytes);
    web::Answer op_stats() const;
    void take_decode_result(web::DecodeResult r);

    std::string m_root;
    Output m_output;
    Ends m_ends;
    std::shared_ptr<graph::Counters> m_counters;
    web::WebAudio m_web;
    std::deque<Cmd> m_backlog;
    std::vector<std::string> m_logs;
    std::uint32_t m_rate { 48000 };
    bool m_offline { false };
    bool m_interrupted { false };
    bool m_background { false };
};

} // namespace zrv::game::audio

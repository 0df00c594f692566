#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/game/audio/chan.h"
#include "engine/game/audio/cmd.h"
#include "engine/game/audio/output.h"
#include "engine/game/audio/web/kinds.h"
#include "engine/game/audio/web/state.h"
#include "engine/inner_audio/decode.h"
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

// One sound object of the game's InnerAudioContext, keyed by its script id.
struct Ctx {
    std::optional<std::uint32_t> voice;
    std::string src;
    std::optional<inner_audio::Pcm> pcm;
    double start_time { 0 };
    double position { 0 };
    double last_update { 0 };
    float volume { 1 };
    float playback_rate { 1 };
    std::uint32_t generation { 0 };
    bool loading { false };
    bool autoplay { false };
    bool looping { false };
    bool playing { false };
    bool play_pending { false };

    [[nodiscard]] double duration() const { return pcm ? pcm->duration() : 0.0; }
};

// Which sound object plays on a mixer voice.
struct VoiceSlot {
    std::uint32_t id { 0 };
    std::uint32_t generation { 0 };
    std::uint64_t sequence { 0 };
};

// What a game asked of the platform's audio session; reported to the host, not applied here.
struct SessionOptions {
    bool mix_with_other { true };
    bool obey_mute_switch { true };
    bool speaker_on { true };

    [[nodiscard]] JsonValue to_json() const;
};

// A sound-object event waiting for __resolveAudio.
struct SoundEvent {
    std::string type;
    std::uint32_t id { 0 };
    JsonValue payload;
};

// One finished source load: the source and its audio or its failure.
struct LoadResult {
    std::string source;
    inner_audio::decode::Decoded result;
};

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

    // The sound-object entry of __game_audio: every operation answers "{}" except "state".
    std::string call(std::string_view op, std::uint32_t id, std::string_view json);
    void play(std::uint32_t id);
    void pause(std::uint32_t id);
    void stop_voice(std::uint32_t id);
    void emit(std::uint32_t id, std::string_view type, JsonValue payload = JsonValue::object());
    // Session options from wx.setInnerAudioOption; the host hears of them once per change.
    JsonValue set_session_options(const JsonValue& options);
    [[nodiscard]] std::optional<JsonValue> take_session_event();
    // The figures the host shows; reading resets the device's peak level.
    [[nodiscard]] JsonValue stats_json();
    [[nodiscard]] std::vector<SoundEvent> take_events();
    [[nodiscard]] const std::unordered_map<std::uint32_t, Ctx>& sounds() const { return m_sounds; }

    // Pauses the device stream, when there is one; the game is being given up.
    void close_device() { (void)m_output.set_paused(true); }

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
    void pause_all_sounds();
    void set_src(std::uint32_t id, std::string src);
    void load(const std::string& src);
    std::uint32_t free_slot();
    void apply_loads();
    void take_load(LoadResult r);
    void apply_reports();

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

    std::array<std::optional<VoiceSlot>, kVoices> m_voices {};
    std::unordered_map<std::uint32_t, Ctx> m_sounds;
    // Weak: the cache never keeps audio alive by itself.
    struct Cached {
        std::weak_ptr<const std::vector<float>> samples;
        std::uint32_t sample_rate { 0 };
        std::uint16_t channels { 0 };
    };
    std::unordered_map<std::string, Cached> m_pcm_cache;
    std::unordered_map<std::string, std::vector<std::uint32_t>> m_waiting;
    chan::Sender<LoadResult> m_load_tx;
    chan::Receiver<LoadResult> m_load_rx;
    std::vector<SoundEvent> m_events;
    // Source loads started on a loader thread: sources shared or reused from the cache start none.
    std::uint64_t m_loads { 0 };
    std::uint64_t m_play_seq { 0 };
    std::uint32_t m_next_generation { 1 };
    SessionOptions m_session;
    bool m_session_dirty { false };
};

} // namespace zrv::game::audio

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/game/audio/chan.h"
#include "engine/game/audio/graph/analyser.h"
#include "engine/game/audio/graph/graph.h"
#include "engine/game/audio/graph/osc.h"
#include "engine/inner_audio/pcm.h"
#include "engine/json/json.h"

// The engine-side model of a game's WebAudio: contexts, node records with their parameter
// mirrors and connections, buffers, waves, decode jobs and the events for JavaScript. Engine
// thread only; the audio thread learns of changes through commands.
namespace zrv::game::audio::web {

inline constexpr std::uint32_t kMaxContexts = 32;

// The answer of one call: compact JSON text and, for a few operations, a byte block.
struct Answer {
    std::string json;
    std::optional<std::vector<std::uint8_t>> bytes;
};

[[nodiscard]] Answer ok(const JsonValue& value);
[[nodiscard]] Answer ok_bytes(std::vector<std::uint8_t> bytes);
[[nodiscard]] Answer err(std::string_view kind, std::string_view message);
[[nodiscard]] inline bool failed(const Answer& a)
{
    return a.json.starts_with("{\"error\":");
}

struct PMirror {
    graph::Timeline timeline;
    std::string name;
    double fallback { 0 };
    float min { 0 };
    float max { 0 };
    bool k_rate { false };
    double value { 0 };
};

namespace kinds {
struct PSpec;
}
// A fresh mirror of a parameter description, at its default.
[[nodiscard]] PMirror mirror_of(const kinds::PSpec& spec);

struct Conn {
    std::uint32_t to { 0 };
    std::uint16_t out { 0 };
    std::uint16_t index { 0 };
    bool param { false };
    bool operator==(const Conn&) const = default;
};

struct Spectrum {
    std::vector<double> smoothed;
    std::optional<double> last;
};

struct AnalyserView {
    std::shared_ptr<graph::Shared> shared;
    Spectrum spectrum;
};

enum class CtxMode : std::uint8_t { Running = 0, Suspended = 1, Closed = 2 };

struct WCtx {
    std::vector<std::uint32_t> nodes;
    std::vector<PMirror> listener;
    std::uint32_t dest { 0 };
    CtxMode state { CtxMode::Running };
};

struct WNode {
    std::optional<double> collect_at;
    std::vector<PMirror> params;
    std::vector<Conn> conns;
    std::optional<std::pair<std::vector<double>, std::vector<double>>> iir;
    std::optional<AnalyserView> analyser;
    std::optional<std::uint32_t> slot;
    std::uint32_t channel_count { 2 };
    graph::CountMode count_mode { graph::CountMode::Max };
    graph::Interp interpretation { graph::Interp::Speakers };
    std::uint32_t ctx { 0 };
    std::uint32_t inputs { 0 };
    std::uint32_t outputs { 0 };
    std::map<std::string, JsonValue> props;
    double max_delay { 1.0 };
    bool started { false };
    bool stopped { false };
    bool buffer_set { false };
    bool js_alive { true };
    std::uint8_t kind { 0 };
};

// A decode failure as the decoders report it.
struct DecodeError {
    std::int32_t code { 0 };
    std::string message;
};

struct DecodeResult {
    std::uint32_t job { 0 };
    std::uint32_t ctx { 0 };
    std::variant<inner_audio::Pcm, DecodeError> result;
};

// The decoder the "decode" threads call: bytes and an extension hint → PCM or an error.
using DecodeFn = std::variant<inner_audio::Pcm, DecodeError> (*)(
    std::vector<std::uint8_t> bytes, std::string_view ext);
// Replaces the decoder (tests put their own in place); none restores the one built in, the
// sound decoder of inner_audio.
void set_decoder(DecodeFn fn);
[[nodiscard]] DecodeFn decoder();

using WavePair = std::pair<graph::Builtin, std::shared_ptr<const graph::WaveTables>>;

struct WebAudio {
    explicit WebAudio(std::shared_ptr<graph::Counters> counters, double sample_rate);

    chan::Sender<DecodeResult> decode_tx;
    chan::Receiver<DecodeResult> decode_rx;
    std::optional<chan::Receiver<WavePair>> prewarm;
    std::vector<std::uint32_t> free_slots;
    std::vector<JsonValue> events;
    std::shared_ptr<graph::Counters> played;
    std::unordered_map<std::uint32_t, WCtx> contexts;
    std::unordered_map<std::uint32_t, WNode> nodes;
    std::unordered_map<std::uint32_t, std::uint32_t> slot_nodes;
    std::unordered_map<std::uint32_t, std::shared_ptr<const graph::AudioBuf>> buffers;
    std::unordered_map<std::uint32_t, std::shared_ptr<const graph::WaveTables>> waves;
    std::map<graph::Builtin, std::shared_ptr<const graph::WaveTables>> wave_cache;
    double sample_rate { 48000 };
    std::uint32_t pending_decodes { 0 };
    std::uint32_t next_slot { 0 };
    std::uint32_t next_node { 1 };
    std::uint32_t next_buffer { 1 };
    std::uint32_t next_job { 1 };

    // Context time in seconds: played frames / sample rate; 0 above 31.
    [[nodiscard]] double now(std::uint32_t ctx) const;
    // The shared tables of a built-in waveform: from the prewarm thread, the cache, or built now.
    [[nodiscard]] std::shared_ptr<const graph::WaveTables> wave(graph::Builtin w);
    // Starts the "zorv-wa-wave" thread once; false when it could not start.
    bool prewarm_waves();
};

} // namespace zrv::game::audio::web

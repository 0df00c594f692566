#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "engine/game/audio/graph/bus.h"
#include "engine/game/audio/graph/param.h"
#include "engine/inner_audio/pcm.h"

// The node graph of every WebAudio context of one game, as the audio thread renders it: node
// slots shared by all contexts, one render plan per context, and the quantum procedure that
// sums the running contexts into a master bus. Owned by the mixer; audio thread only. Every
// slot, plan and timeline is built on the engine thread and moved in; replaced objects go
// back through the retired ring.
namespace zrv::game::audio::ring {
template <typename T> class Producer;
}

namespace zrv::game::audio::graph {

inline constexpr std::size_t kSlots = 4096;
inline constexpr std::size_t kContexts = 32;
inline constexpr std::uint32_t kNoSlot = 0xffffffffu;

struct WaveTables;

// Immutable planar sample data of an AudioBuffer, shared with every source that plays it.
struct AudioBuf {
    std::vector<std::vector<float>> channels;
    double sample_rate { 0 };
    std::size_t length { 0 };
};

// The played-frame counter of each context, shared with the engine thread.
using Counters = std::array<std::atomic<std::uint64_t>, kContexts>;

enum class CountMode : std::uint8_t { Max = 0, ClampedMax = 1, Explicit = 2 };
enum class Interp : std::uint8_t { Speakers = 0, Discrete = 1 };

struct InSpec {
    std::uint64_t count { 2 };
    CountMode mode { CountMode::Max };
    Interp interp { Interp::Speakers };
};

struct Edge {
    std::uint32_t to { 0 };
    std::uint32_t from { 0 };
    std::uint16_t to_port { 0 };
    std::uint16_t from_port { 0 };
    bool to_param { false };
};

struct Plan {
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> edge_start;
    std::vector<Edge> edges;
    std::uint32_t dest { kNoSlot };
};

namespace msg {
struct Panner {
    double ref_distance { 1 };
    double max_distance { 10000 };
    double rolloff { 1 };
    double cone_inner { 360 };
    double cone_outer { 360 };
    double cone_outer_gain { 0 };
    std::uint8_t model { 1 };
};
struct Start {
    std::optional<double> duration;
    double when { 0 };
    double offset { 0 };
};
struct Stop {
    double when { 0 };
};
struct Buffer {
    std::shared_ptr<const AudioBuf> buffer;
};
struct Loop {
    double loop_start { 0 };
    double loop_end { 0 };
    bool looping { false };
};
struct Wave {
    std::shared_ptr<const WaveTables> tables;
};
struct Kind {
    std::uint8_t kind { 0 };
};
struct Curve {
    std::unique_ptr<std::vector<float>> curve;
};
} // namespace msg

using Msg = std::variant<msg::Panner, msg::Start, msg::Stop, msg::Buffer, msg::Loop, msg::Wave,
    msg::Kind, msg::Curve>;

struct Slot;

// Something the audio thread no longer needs; released on the engine thread.
struct Retired {
    std::variant<std::monostate, inner_audio::Pcm, std::unique_ptr<Slot>, std::unique_ptr<Plan>,
        std::unique_ptr<Timeline>, std::shared_ptr<const AudioBuf>,
        std::shared_ptr<const WaveTables>, std::unique_ptr<std::vector<float>>>
        item;
};

// Hands back what a message carries, for a node or slot that does not take it.
std::optional<Retired> release_msg(Msg& m);

struct ProcessCtx {
    std::uint64_t frame { 0 };
    double sample_rate { 48000 };
};

// One node implementation. process() renders one quantum and answers true only in the quantum
// in which a scheduled source ends; msg() applies a message and hands back what it replaced.
class Node {
public:
    virtual ~Node() = default;
    virtual bool process(const ProcessCtx& ctx, const std::vector<Bus>& inputs,
        std::vector<Param>& params, std::vector<Bus>& outputs)
        = 0;
    virtual std::optional<Retired> msg(Msg& m);
};

struct Slot {
    std::unique_ptr<Node> node;
    std::vector<InSpec> in_specs;
    std::vector<Bus> inputs;
    std::vector<Bus> outputs;
    std::vector<Param> params;
    bool ended { false };
};

class Graph {
public:
    Graph(std::shared_ptr<Counters> counters, double sample_rate, std::size_t device_channels,
        ring::Producer<std::uint32_t>* ended);
    ~Graph();

    // Structural changes; each returns what it replaced for the retired ring.
    std::optional<Retired> insert_slot(std::uint32_t slot, std::unique_ptr<Slot> s);
    std::optional<Retired> remove_slot(std::uint32_t slot);
    std::optional<Retired> set_plan(std::uint64_t ctx, std::unique_ptr<Plan> plan);
    void set_running(std::uint64_t ctx, bool running, bool reset_clock = false);
    std::optional<Retired> set_timeline(
        std::uint32_t slot, std::uint16_t param, double value, std::unique_ptr<Timeline> timeline);
    std::optional<Retired> node_msg(std::uint32_t slot, Msg& m);
    void set_input(std::uint32_t slot, std::uint16_t input, InSpec spec);

    // Renders one quantum of every running context into the master bus.
    void process();

    [[nodiscard]] bool any_running() const { return m_any_running; }
    [[nodiscard]] std::size_t read_pos() const { return m_read_pos; }
    void advance_read(std::size_t n) { m_read_pos += n; }
    [[nodiscard]] const Bus& master() const { return m_master; }
    [[nodiscard]] std::size_t channels() const { return m_channels; }
    [[nodiscard]] double sample_rate() const { return m_sample_rate; }
    [[nodiscard]] const Slot* slot(std::uint32_t n) const
    {
        return n < kSlots ? m_slots[n].get() : nullptr;
    }
    [[nodiscard]] const Plan* plan(std::size_t ctx) const
    {
        return ctx < kContexts ? m_ctxs[ctx].plan.get() : nullptr;
    }

private:
    struct CtxState {
        std::unique_ptr<Plan> plan;
        bool running { false };
    };
    void run_slot(Slot& slot, const Plan& plan, std::size_t pos, const ProcessCtx& pc, double t0,
        std::uint32_t number);

    std::vector<std::unique_ptr<Slot>> m_slots;
    std::array<CtxState, kContexts> m_ctxs;
    std::shared_ptr<Counters> m_counters;
    ring::Producer<std::uint32_t>* m_ended { nullptr };
    Bus m_master;
    Bus m_ctx_bus;
    double m_sample_rate { 48000 };
    std::size_t m_channels { 2 };
    std::size_t m_read_pos { kQuantum };
    bool m_any_running { false };
};

} // namespace zrv::game::audio::graph

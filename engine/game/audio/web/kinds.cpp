/*
 * Describes the WebAudio node kinds as data and builds graph slots from those descriptions. parse
 * turns a script name into a kind, shape lists the inputs, outputs, channel settings and parameter
 * ranges of that kind, and build allocates the buses and parameters that a shape asks for. The
 * order of parameters in a shape must stay stable, because later commands address them by index.
 * No state is kept here, so a shape depends on its arguments alone.
 */
#include "engine/game/audio/web/kinds.h"

#include <cfloat>
#include <new>

namespace zrv::game::audio::web::kinds {

namespace {

constexpr float kMax = FLT_MAX;

// A parameter that build creates with Rate::A. Without bounds of its own it spans the finite
// floats.
PSpec a(std::string name, double def, float lo = -kMax, float hi = kMax)
{
    return PSpec { std::move(name), def, lo, hi, false };
}

// The counterpart that build creates with Rate::K; its bounds have to be spelled out.
PSpec k(std::string name, double def, float lo, float hi)
{
    return PSpec { std::move(name), def, lo, hi, true };
}

// Pairs the channel rule of an input with the capacity of its bus. The two may differ: a count of
// 2 can go with a bus that has room for 8.
std::pair<graph::InSpec, std::size_t> in(
    std::uint64_t count, graph::CountMode mode, graph::Interp interp, std::size_t bus)
{
    return { graph::InSpec { count, mode, interp }, bus };
}

} // namespace

// Destination is absent from the table, so op_node can't create one by name. An unknown name gives
// none, which op_node answers with an error.
std::optional<Kind> parse(std::string_view name)
{
    static constexpr std::pair<std::string_view, Kind> kNames[] = {
        { "buffer", Buffer },
        { "oscillator", Oscillator },
        { "constant", Constant },
        { "gain", Gain },
        { "delay", Delay },
        { "biquad", Biquad },
        { "iir", Iir },
        { "waveshaper", Waveshaper },
        { "compressor", Compressor },
        { "panner", Panner },
        { "merger", Merger },
        { "splitter", Splitter },
        { "analyser", Analyser },
        { "script", Script },
    };
    for (const auto& [n, kind] : kNames)
        if (n == name) return kind;
    return std::nullopt;
}

std::vector<PSpec> listener_params()
{
    // The order is relied on elsewhere: node_new and op_param map listener entry i to panner
    // parameter 6 + i, so positionX is at 6 and upZ at 14.
    return { a("positionX", 0), a("positionY", 0), a("positionZ", 0), a("forwardX", 0),
        a("forwardY", 0), a("forwardZ", -1), a("upX", 0), a("upY", 1), a("upZ", 0) };
}

std::string_view mode_name(graph::CountMode m)
{
    switch (m) {
    case graph::CountMode::Max:
        return "max";
    case graph::CountMode::ClampedMax:
        return "clamped-max";
    case graph::CountMode::Explicit:
        return "explicit";
    }
    return "max";
}

std::string_view interp_name(graph::Interp i)
{
    return i == graph::Interp::Discrete ? "discrete" : "speakers";
}

Shape shape(Kind kind, const Opts& opts, double sample_rate)
{
    using graph::CountMode;
    using graph::Interp;
    // Half the sample rate limits the frequency parameters: at 48000 an oscillator gets -24000 to
    // 24000 and a biquad 0 to 24000.
    const float nyquist = static_cast<float>(sample_rate / 2);
    Shape s;
    const auto plain_in = in(2, CountMode::Max, Interp::Speakers, 8);
    switch (kind) {
    case Destination:
        // The rule is stated twice because the two copies go different ways: node_new puts the
        // shape's own settings into the node's record, and build puts the input spec into the
        // slot. If they differed, script would be told a rule that the graph doesn't use.
        s.mode = CountMode::Explicit;
        s.inputs = { in(2, CountMode::Explicit, Interp::Speakers, 8) };
        break;
    case Buffer:
        s.outputs = { 8 };
        s.params = { k("playbackRate", 1, -kMax, kMax), k("detune", 0, -kMax, kMax) };
        break;
    case Oscillator:
        s.outputs = { 1 };
        s.params = { a("frequency", 440, -nyquist, nyquist), a("detune", 0, -153600, 153600) };
        break;
    case Constant:
        s.outputs = { 1 };
        s.params = { a("offset", 1) };
        break;
    case Gain:
        s.inputs = { plain_in };
        s.outputs = { 8 };
        s.params = { a("gain", 1) };
        break;
    case Delay:
        s.inputs = { plain_in };
        s.outputs = { 2 };
        // The upper bound is the delay length the node is created with, which op_node has already
        // held strictly between 0 and 180.
        s.params = { a("delayTime", 0, 0, static_cast<float>(opts.max_delay_time)) };
        break;
    case Biquad:
        s.inputs = { plain_in };
        s.outputs = { 8 };
        s.params = { a("frequency", 350, 0, nyquist), a("detune", 0, -153600, 153600), a("Q", 1),
            a("gain", 0, -kMax, 1541) };
        break;
    case Iir:
    case Waveshaper:
    case Analyser:
        s.inputs = { plain_in };
        s.outputs = { 8 };
        break;
    case Compressor:
        s.mode = CountMode::ClampedMax;
        s.inputs = { in(2, CountMode::ClampedMax, Interp::Speakers, 8) };
        s.outputs = { 8 };
        s.params = { k("threshold", -24, -100, 0), k("knee", 30, 0, 40), k("ratio", 12, 1, 20),
            k("attack", 0.003, 0, 1), k("release", 0.25, 0, 1) };
        break;
    case Panner: {
        s.mode = CountMode::ClampedMax;
        s.inputs = { in(2, CountMode::ClampedMax, Interp::Speakers, 2) };
        s.outputs = { 2 };
        s.params = { a("positionX", 0), a("positionY", 0), a("positionZ", 0), a("orientationX", 1),
            a("orientationY", 0), a("orientationZ", 0) };
        // The nine listener parameters follow the panner's own six, so a panner carries its own
        // copy of them at indices 6 to 14. The temporary vector lives until the loop ends, which
        // lets the entries be moved out.
        for (PSpec& p : listener_params())
            s.params.push_back(std::move(p));
        break;
    }
    case Merger: {
        const std::uint32_t n = opts.number_of_inputs;
        s.channel_count = 1;
        s.mode = CountMode::Explicit;
        // One single-channel input per channel and one output for all: with 6 inputs there are six
        // buses of 1 and one output bus of 6.
        for (std::uint32_t i = 0; i < n; ++i)
            s.inputs.push_back(in(1, CountMode::Explicit, Interp::Speakers, 1));
        s.outputs = { n };
        break;
    }
    case Splitter: {
        const std::uint32_t n = opts.number_of_outputs;
        s.channel_count = n;
        s.mode = CountMode::Explicit;
        s.interp = Interp::Discrete;
        s.inputs = { in(n, CountMode::Explicit, Interp::Discrete, n) };
        // The reverse of the merger: n entries of value 1, so each output carries a single channel
        // of the n-channel input.
        s.outputs.assign(n, 1);
        break;
    }
    case Script:
        s.inputs = { plain_in };
        s.outputs = { 2 };
        break;
    }
    return s;
}

std::unique_ptr<graph::Slot> build(const Shape& shape, std::unique_ptr<graph::Node> node)
{
    // node_for gives null when its allocation failed, so the caller needs just one check for both
    // steps.
    if (!node) return nullptr;
    std::unique_ptr<graph::Slot> slot(new (std::nothrow) graph::Slot());
    if (!slot) return nullptr;
    slot->node = std::move(node);
    slot->in_specs.reserve(shape.inputs.size());
    for (const auto& [spec, bus] : shape.inputs) {
        slot->in_specs.push_back(spec);
        graph::Bus b(bus);
        // A bus tells through ok whether it got its memory. Returning here also releases the
        // half-built slot with the node and buses it owns.
        if (!b.ok()) return nullptr;
        slot->inputs.push_back(std::move(b));
    }
    for (std::size_t bus : shape.outputs) {
        graph::Bus b(bus);
        if (!b.ok()) return nullptr;
        slot->outputs.push_back(std::move(b));
    }
    slot->params.reserve(shape.params.size());
    // Keeps the order of the shape, so a position in the node's parameter mirrors is also the
    // position in the slot.
    for (const PSpec& p : shape.params) {
        slot->params.emplace_back(
            p.k_rate ? graph::Rate::K : graph::Rate::A, p.fallback, p.min, p.max);
        if (!slot->params.back().input.ok()) return nullptr;
    }
    return slot;
}

} // namespace zrv::game::audio::web::kinds

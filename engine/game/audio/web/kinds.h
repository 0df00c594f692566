#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/game/audio/graph/graph.h"

// The WebAudio node kinds: their names, inputs, outputs, channel settings and parameters, and
// the building of a graph slot for one node.
namespace zrv::game::audio::web::kinds {

enum Kind : std::uint8_t {
    Destination = 0,
    Buffer = 1,
    Oscillator = 2,
    Constant = 3,
    Gain = 4,
    Delay = 5,
    Biquad = 6,
    Iir = 7,
    Waveshaper = 8,
    Compressor = 9,
    Panner = 10,
    Merger = 11,
    Splitter = 12,
    Analyser = 13,
    Script = 14,
};

struct PSpec {
    std::string name;
    double fallback { 0 };
    float min { 0 };
    float max { 0 };
    bool k_rate { false };
};

struct Opts {
    std::vector<double> feedforward;
    std::vector<double> feedback;
    double max_delay_time { 1.0 };
    std::uint32_t number_of_inputs { 6 };
    std::uint32_t number_of_outputs { 6 };
};

// One node kind as created: channel settings, input specs with bus capacities, output bus
// capacities and parameters.
struct Shape {
    std::uint32_t channel_count { 2 };
    graph::CountMode mode { graph::CountMode::Max };
    graph::Interp interp { graph::Interp::Speakers };
    std::vector<std::pair<graph::InSpec, std::size_t>> inputs;
    std::vector<std::size_t> outputs;
    std::vector<PSpec> params;
};

[[nodiscard]] std::optional<Kind> parse(std::string_view name);
[[nodiscard]] Shape shape(Kind kind, const Opts& opts, double sample_rate);
[[nodiscard]] std::vector<PSpec> listener_params();
[[nodiscard]] std::string_view mode_name(graph::CountMode m);
[[nodiscard]] std::string_view interp_name(graph::Interp i);

// The graph slot of a node: the node object plus buses and parameters, every allocation
// checked. None when memory ran out.
[[nodiscard]] std::unique_ptr<graph::Slot> build(
    const Shape& shape, std::unique_ptr<graph::Node> node);

} // namespace zrv::game::audio::web::kinds

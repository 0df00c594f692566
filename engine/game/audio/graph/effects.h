#pragma once

#include <memory>
#include <vector>

#include "engine/game/audio/graph/graph.h"

// One-input processing nodes: gain, delay line, wave shaper, pass-through and silence.
namespace zrv::game::audio::graph {

class Gain final : public Node {
public:
    bool process(const ProcessCtx&, const std::vector<Bus>&, std::vector<Param>&,
        std::vector<Bus>&) override;
};

class Delay final : public Node {
public:
    // Two zero-filled lines of ceil(max_delay · rate) + 130 samples, allocated without
    // throwing; none when the allocation fails.
    static std::unique_ptr<Delay> create(double sample_rate, double max_delay);
    bool process(const ProcessCtx&, const std::vector<Bus>&, std::vector<Param>&,
        std::vector<Bus>&) override;

private:
    Delay() = default;
    std::unique_ptr<float[]> m_left;
    std::unique_ptr<float[]> m_right;
    std::size_t m_len { 0 };
    std::size_t m_write { 0 };
    double m_max_delay { 0 };
};

class Shaper final : public Node {
public:
    bool process(const ProcessCtx&, const std::vector<Bus>&, std::vector<Param>&,
        std::vector<Bus>&) override;
    std::optional<Retired> msg(Msg& m) override;

private:
    std::unique_ptr<std::vector<float>> m_curve;
};

class Pass final : public Node {
public:
    bool process(const ProcessCtx&, const std::vector<Bus>&, std::vector<Param>&,
        std::vector<Bus>&) override;
};

class Silent final : public Node {
public:
    bool process(const ProcessCtx&, const std::vector<Bus>&, std::vector<Param>&,
        std::vector<Bus>&) override;
};

// Copies the input channels that fit into the output (cleared first).
void copy_through(const Bus& in, Bus& out);

} // namespace zrv::game::audio::graph

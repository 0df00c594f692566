#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/game/audio/graph/graph.h"

// The analyser node: passes audio through and records a mono copy into a history the engine
// thread reads without locking. Also the window and byte mappings of the analyser queries.
namespace zrv::game::audio::graph {

inline constexpr std::size_t kHistory = 36864;

// Written by one analyser on the audio thread, read by the front end at any time.
struct Shared {
    std::array<std::atomic<std::uint32_t>, kHistory> cells {};
    std::atomic<std::uint64_t> written { 0 };

    // The n most recent samples, oldest first, zeros before the first sample ever written.
    [[nodiscard]] std::vector<float> latest(std::size_t n) const;
};

class Analyser final : public Node {
public:
    explicit Analyser(std::shared_ptr<Shared> shared)
        : m_shared(std::move(shared))
        , m_mono(1)
    {
    }
    bool process(const ProcessCtx&, const std::vector<Bus>&, std::vector<Param>&,
        std::vector<Bus>&) override;

private:
    std::shared_ptr<Shared> m_shared;
    Bus m_mono;
};

// x_k · (a0 − a1·cos(2πk/N) + a2·cos(4πk/N)).
[[nodiscard]] double window(
    double x, std::size_t k, std::size_t n, double a0, double a1, double a2);
[[nodiscard]] std::uint8_t byte_of_db(float db, double min_db, double max_db);
[[nodiscard]] std::uint8_t byte_of_sample(double sample);

} // namespace zrv::game::audio::graph

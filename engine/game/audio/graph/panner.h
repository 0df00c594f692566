#pragma once

#include <array>

#include "engine/game/audio/graph/graph.h"

// Equal-power spatial panning with distance and cone attenuation (no HRTF, no elevation).
namespace zrv::game::audio::graph {

class Panner final : public Node {
public:
    struct Gains {
        float left { 0 };
        float right { 0 };
        bool side { false };
        float overall { 1 };
    };
    // The panning result of frame j from the 15 parameters.
    [[nodiscard]] static Gains gains(
        const msg::Panner& settings, const std::vector<Param>& params, std::size_t j, bool stereo);

    bool process(const ProcessCtx&, const std::vector<Bus>&, std::vector<Param>&,
        std::vector<Bus>&) override;
    std::optional<Retired> msg(Msg& m) override;

private:
    msg::Panner m_settings;
    // The gains of the last constant quantum and the 15 values they came from.
    std::array<float, 15> m_last {};
    Gains m_last_gains;
    bool m_last_stereo { false };
    bool m_cached { false };
};

} // namespace zrv::game::audio::graph

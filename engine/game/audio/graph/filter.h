#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/game/audio/graph/graph.h"

// The biquad and IIR filters of the graph, and the biquad coefficient formulas the front end
// also uses for frequency responses.
namespace zrv::game::audio::graph {

enum class FilterKind : std::uint8_t {
    Lowpass = 0,
    Highpass = 1,
    Bandpass = 2,
    Lowshelf = 3,
    Highshelf = 4,
    Peaking = 5,
    Notch = 6,
    Allpass = 7,
};

[[nodiscard]] FilterKind filter_kind_from(std::uint8_t n);

struct Coeffs {
    double b0 { 1 }, b1 { 0 }, b2 { 0 }, a1 { 0 }, a2 { 0 };
};

// Normalised by a0.
[[nodiscard]] Coeffs coefficients(
    FilterKind kind, double frequency, double detune, double q, double gain, double sample_rate);

class Biquad final : public Node {
public:
    bool process(const ProcessCtx&, const std::vector<Bus>&, std::vector<Param>&,
        std::vector<Bus>&) override;
    std::optional<Retired> msg(Msg& m) override;

private:
    struct State {
        double x1 { 0 }, x2 { 0 }, y1 { 0 }, y2 { 0 };
    };
    std::array<State, 8> m_state {};
    FilterKind m_kind { FilterKind::Lowpass };
    // The coefficients of the last constant quantum and the four values they came from.
    std::array<float, 4> m_last {};
    Coeffs m_last_coeffs;
    bool m_cached { false };
};

class Iir final : public Node {
public:
    Iir(std::span<const double> feedforward, std::span<const double> feedback);
    bool process(const ProcessCtx&, const std::vector<Bus>&, std::vector<Param>&,
        std::vector<Bus>&) override;

private:
    static constexpr std::size_t kMax = 20;
    std::array<double, kMax> m_b {};
    std::array<double, kMax> m_a {};
    std::size_t m_nb { 0 };
    std::size_t m_na { 0 };
    std::array<std::array<double, kMax>, 8> m_x {};
    std::array<std::array<double, kMax>, 8> m_y {};
    std::size_t m_index { 0 };
};

} // namespace zrv::game::audio::graph

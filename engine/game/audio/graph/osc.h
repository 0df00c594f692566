#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/game/audio/graph/graph.h"

// Band-limited wave tables and the oscillator that reads them. Tables are built on the engine
// thread (or a helper thread) and shared, immutable, with every oscillator that plays them.
namespace zrv::game::audio::graph {

enum class Builtin : std::uint8_t { Sine = 0, Square = 1, Sawtooth = 2, Triangle = 3 };

[[nodiscard]] std::optional<Builtin> parse_builtin(std::string_view name);

struct WaveTables {
    std::vector<std::vector<float>> tables;
    std::size_t len { 0 };
    double inc { 0 };
    double f0 { 0 };

    // Table length for a sample rate: 2048 up to 24000 Hz, 4096 up to 88200 Hz, else 16384.
    [[nodiscard]] static std::size_t length_for(double sample_rate);
    [[nodiscard]] static std::size_t count_for(std::size_t len);
    [[nodiscard]] static std::shared_ptr<const WaveTables> builtin(
        Builtin wave, double sample_rate);
    [[nodiscard]] static std::shared_ptr<const WaveTables> from_coeffs(std::span<const double> re,
        std::span<const double> im, bool disable_normalisation, double sample_rate);
};

// Start and stop scheduling shared by the three source nodes.
struct Schedule {
    std::optional<double> start;
    std::optional<double> stop;
    bool done { false };

    // The frame a time in seconds falls on: rounded when within 1e-6 of an integer, else up.
    [[nodiscard]] static std::uint64_t frame_of(double seconds, double sample_rate);
    void on_start(double when)
    {
        if (!start && !done) start = when;
    }
    void on_stop(double when)
    {
        if (start) stop = when;
    }
    struct Span {
        std::size_t from { 0 };
        std::size_t to { 0 };
        bool ends { false };
    };
    // The local frames to render in the quantum at q0, or none for silence. `ended` is set when
    // the source ends in this quantum without rendering.
    [[nodiscard]] std::optional<Span> span(std::uint64_t q0, double sample_rate, bool& ended);
};

class Oscillator final : public Node {
public:
    explicit Oscillator(std::shared_ptr<const WaveTables> tables)
        : m_tables(std::move(tables))
    {
    }
    bool process(const ProcessCtx& ctx, const std::vector<Bus>& inputs, std::vector<Param>& params,
        std::vector<Bus>& outputs) override;
    std::optional<Retired> msg(Msg& m) override;

private:
    Schedule m_schedule;
    std::shared_ptr<const WaveTables> m_tables;
    double m_phase { 0 };
};

} // namespace zrv::game::audio::graph

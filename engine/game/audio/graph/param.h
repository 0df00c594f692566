#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/game/audio/graph/bus.h"

// Automation timelines of audio parameters and the per-quantum parameter values. The engine
// thread edits timelines; the audio thread only evaluates the copy a slot holds.
namespace zrv::game::audio::graph {

enum class EvKind : std::uint32_t { Set = 0, Linear = 1, Exp = 2, Target = 3, Curve = 4 };

// One automation event. For a curve, `curve_start`/`curve_count` name its points in the pool,
// `span` is its duration and `end` its end time (lowered by cancel-and-hold).
struct Ev {
    EvKind kind { EvKind::Set };
    std::uint32_t curve_start { 0 };
    std::uint32_t curve_count { 0 };
    double value { 0 };
    double time { 0 };
    double span { 0 };
    double end { 0 };
};

struct Timeline {
    std::vector<Ev> events;
    std::vector<float> curve;

    // Inserts after every event at or before the new event's time.
    void insert(const Ev& ev);
    void push_curve(std::span<const float> points, double start, double duration);
    // Removes every event at or after t.
    void cancel(double t);
    void cancel_and_hold(double t, double current);
    // Number of events at or before t.
    [[nodiscard]] std::size_t begun(double t) const;
    [[nodiscard]] double value_at(double t, double fallback) const;
    [[nodiscard]] double eval(std::size_t index, double t, double fallback) const;
    [[nodiscard]] static double curve_value(std::span<const float> pool, std::uint32_t first,
        std::uint32_t count, double start, double duration, double t);
};

enum class Rate : std::uint8_t { A = 0, K = 1 };

// One parameter of a node slot: its values for the current quantum, its intrinsic value, its
// mono audio input and its timeline.
struct Param {
    Param(Rate rate, double fallback, float min, float max);

    // The fields every quantum reads come first, next to the first value. `value` changes only
    // together with the timeline (swap_timeline), which makes the next fill look at it again.
    double value { 0 };
    std::unique_ptr<Timeline> timeline;
    float min { 0 };
    float max { 0 };
    Rate rate { Rate::A };
    bool varies { false };

private:
    // Beside the fields above, so that a quantum that changes nothing reads one cache line.
    // No automation events: the value is the intrinsic value at every time.
    bool m_still { true };
    // Still, without input, and `values` already holds the clamped intrinsic value: the next
    // quantum's values are the same, so fill has nothing to do.
    bool m_settled { false };

public:
    std::array<float, kQuantum> values {};
    Bus input;

    // Fills `values` for the quantum starting at context time t0.
    void fill(double t0, double sample_rate, bool has_input);
    // Swaps in a timeline; answers the old one.
    std::unique_ptr<Timeline> swap_timeline(std::unique_ptr<Timeline> next)
    {
        std::unique_ptr<Timeline> old = std::move(timeline);
        timeline = std::move(next);
        m_still = !timeline || timeline->events.empty();
        m_settled = false;
        return old;
    }
};

} // namespace zrv::game::audio::graph

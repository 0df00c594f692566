#pragma once

#include <cstdint>
#include <optional>
#include <span>

// The arithmetic of one frame step's clocks: the step length, the host's frame-interval
// estimate, drag resampling and the keyboard-shift tween. No state; any thread.
namespace zrv::host::frame::timing {

// Seconds to advance physics by: 0.016 on the first step, else the elapsed time clamped to
// [0.001, 0.1].
[[nodiscard]] float step_seconds(uint64_t last_frame_ms, uint64_t tick_ms);

// The host's frame-interval estimate after a tick: follows a faster host at once and a slower
// one slowly; intervals outside [1, 49] ms are not sampled.
[[nodiscard]] double next_interval(double interval, uint64_t last_tick_ms, uint64_t tick_ms);

// One finger sample of a drag: event time (ms) and position (px).
struct DragSample {
    double time { 0 };
    float pos { 0 };
};

// How far event times run ahead of the tick clock, measured at a tick.
struct DragLead {
    double lead { 0 };
    uint64_t measured_ms { 0 };
};

// The finger position to show at this tick: sampled a little in the past so that two samples
// bracket it, extrapolated a few ms at most, never stepping against the drag's direction.
// None when the ring is empty.
[[nodiscard]] std::optional<float> resample_drag(std::span<const DragSample> ring, uint64_t tick_ms,
    double interval, DragLead lead, std::optional<float> previous);

// The keyboard shift after `elapsed_ms` of a tween from `start` to `target` (ease-out cubic,
// 220 ms up, 180 ms down).
[[nodiscard]] float keyboard_shift(float start, float target, uint64_t elapsed_ms);

} // namespace zrv::host::frame::timing

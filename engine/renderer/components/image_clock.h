#pragma once

#include <chrono>

// The monotonic clock of picture loading: retry pauses, fade-ins, animation frames and the
// file re-check interval all read it, so tests can move time by hand. Any thread.
namespace zrv::components::image_clock {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using NowFn = TimePoint (*)();

[[nodiscard]] TimePoint now();

// Tests only: replaces the clock (null restores the real one).
void set_for_testing(NowFn now);

} // namespace zrv::components::image_clock

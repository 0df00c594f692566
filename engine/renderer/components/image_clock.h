#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// The monotonic clock of picture loading: retry pauses, fade-ins, animation frames and the
// file re-check interval all read it, so tests can move time by hand. Any thread.
namespace zrv::components::image_clock {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using NowFn = TimePoint (*)();

[[nodiscard]] TimePoint now();

// Tests only: replaces the clock (null restores the real one).
void set_for_testing(NowFn now);

// The clock animated pictures show their frames by while an engine produces a frame on this
// thread: the frame's instant (virtual when the engine runs on a virtual clock), each picture
// counted from the instant it was first shown there, or a pinned time since that start. Owned
// by the engine, which keeps the starts between frames. Outside a scope a picture's frame
// follows the monotonic clock from its decode.
struct AnimationTimes {
    TimePoint now;
    std::optional<double> pinned_secs;
    std::unordered_map<std::string, TimePoint>* starts { nullptr };
};

// Installs `times` for this thread until destroyed; scopes nest. Engine thread.
class AnimationScope {
public:
    explicit AnimationScope(const AnimationTimes& times);
    ~AnimationScope();
    AnimationScope(const AnimationScope&) = delete;
    AnimationScope& operator=(const AnimationScope&) = delete;

private:
    const AnimationTimes* m_outer;
};

// This thread's innermost scope, or null.
[[nodiscard]] const AnimationTimes* animation_times();
// Milliseconds the animation of `source` has shown under `times` (its start recorded now when
// this is its first showing); 0 before its start.
[[nodiscard]] uint64_t shown_ms(const AnimationTimes& times, std::string_view source);

} // namespace zrv::components::image_clock

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

// The frame clock: every reader inside one frame on this thread sees the same time, and a
// virtual clock may replace real time. Per thread; the engine thread is the one that matters.
namespace zrv::host::frame_clock {

using Instant = std::chrono::steady_clock::time_point;

// The frame time if set, else the virtual clock if set, else real time.
[[nodiscard]] Instant now();
// Starts (with a value) or ends (without) this thread's frame time. A value also moves a set
// virtual clock along and fixes the process's animation origin when nothing fixed it.
void set(std::optional<Instant> t);
// Switches this thread's virtual clock on with a value, or off.
void set_virtual(std::optional<Instant> t);
[[nodiscard]] std::optional<Instant> frame();
[[nodiscard]] std::optional<Instant> virtual_now();
// The time for work outside a frame's rendering: with a virtual clock never real time; else
// the later of real time and the frame time.
[[nodiscard]] Instant latest();
// The process's animation origin, fixed on first use or by the first frame time.
[[nodiscard]] Instant origin();

// Maps a host's frame timestamps (ms) onto frame instants: the host's spacing is kept, but a
// candidate ahead of real time or more than 250 ms behind re-anchors at real time.
struct Anchor {
    std::optional<Instant> at;
    uint64_t ms { 0 };

    [[nodiscard]] Instant frame_instant(uint64_t host_ms, Instant real_now);
};

} // namespace zrv::host::frame_clock

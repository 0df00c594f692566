#pragma once

#include <chrono>
#include <optional>

// The one animation clock of the process: seconds since an origin fixed once, read at the
// frame's instant while a frame is produced on this thread (or at its virtual instant), so
// that every element of a frame animates to the same moment. The origin is process-wide; the
// frame and virtual instants are per thread. Instants and differences are kept in double
// seconds: a float would step by 16 ms after a day and a half of uptime.
namespace zrv::anim {

using Instant = std::chrono::steady_clock::time_point;

// Fixes the origin at `t` unless one is fixed already. Any thread; the first call wins.
void pin_origin(Instant t);
// The origin, fixed now when nothing fixed it yet.
[[nodiscard]] Instant origin();

// This thread's frame instant (set while a frame is produced) and virtual instant (a frozen
// clock replacing real time).
void set_frame_instant(std::optional<Instant> t);
void set_virtual_instant(std::optional<Instant> t);
[[nodiscard]] std::optional<Instant> frame_instant();
[[nodiscard]] std::optional<Instant> virtual_instant();

// The frame instant, else the virtual instant, else the monotonic clock.
[[nodiscard]] Instant now();
// Seconds from the origin to now(); 0 for an instant before the origin.
[[nodiscard]] double now_secs();

} // namespace zrv::anim

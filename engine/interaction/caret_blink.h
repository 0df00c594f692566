#pragma once

#include <chrono>

#include <cstdint>

// The caret's blink phase, shared by every painter that places a caret and by the frame
// pipeline that repaints the focused field when the phase turns. One phase per engine (the
// owner the engine names on the calling thread), so typing in one engine never restarts the
// blink of another; locked.
namespace zrv::interaction::caret_blink {

inline constexpr std::chrono::milliseconds kPeriod { 530 };

using Clock = std::chrono::steady_clock::time_point (*)();
using Owner = std::uintptr_t (*)();

// Visible during the even 530 ms periods counted from the origin.
[[nodiscard]] bool visible();
[[nodiscard]] bool visible_at(std::chrono::steady_clock::time_point now);
// Typing and focusing restart the blink with the caret shown.
void reset();
// The time the blink reads: the engine's frame clock, so a run on a virtual clock paints the
// same phases every time. Real time until set.
void use_clock(Clock clock);
// Who the current engine is; every caller is one engine until set.
void use_owner(Owner owner);
// The current engine's blink is forgotten (the engine goes).
void forget();

} // namespace zrv::interaction::caret_blink

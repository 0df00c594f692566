#pragma once

#include <chrono>

// The caret's blink phase, shared by every painter that places a caret and by the frame
// pipeline that repaints the focused field when the phase turns. Process-wide, locked.
namespace zrv::ui::caret_blink {

inline constexpr std::chrono::milliseconds kPeriod { 530 };

using Clock = std::chrono::steady_clock::time_point (*)();

// Visible during the even 530 ms periods counted from the origin.
[[nodiscard]] bool visible();
[[nodiscard]] bool visible_at(std::chrono::steady_clock::time_point now);
// Typing and focusing restart the blink with the caret shown.
void reset();
// The time the blink reads: the engine's frame clock, so a run on a virtual clock paints the
// same phases every time. Real time until set.
void use_clock(Clock clock);

} // namespace zrv::ui::caret_blink

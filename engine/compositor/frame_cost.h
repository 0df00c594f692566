#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::frame_cost {

using Clock = std::chrono::steady_clock;

// Whether the frame being drawn on this thread measures its costly steps. Callers take a start
// time only when it is on.
[[nodiscard]] bool on();
void set_on(bool value);

// A start time when measuring is on for this thread, none otherwise.
[[nodiscard]] inline std::optional<Clock::time_point> start_if_on()
{
    return on() ? std::optional(Clock::now()) : std::nullopt;
}

struct Category {
    std::string name;
    double total_ms { 0 };
    uint32_t count { 0 };
    double slowest_ms { 0 };
    std::string detail;
};

// Adds the time since `start` to the category of this thread's list; when it is the slowest
// occurrence so far, `detail` is run and its text kept. Nothing without a start time.
void record(std::string_view category, std::optional<Clock::time_point> start,
    const std::function<std::string()>& detail);

// This thread's list, emptied.
[[nodiscard]] std::vector<Category> take();

// Takes this thread's list (emptying it whatever the answer) and, when its total reaches
// `threshold_ms`, answers the slow-frame line "  〔慢：解码 2次 16.4ms（最慢 12.3 a.png 800×600）
// 〕".
[[nodiscard]] std::optional<std::string> take_line(double threshold_ms);
// The same line for a given list.
[[nodiscard]] std::optional<std::string> slow_line(
    std::vector<Category> costs, double threshold_ms);

// An image key shortened for reports: cut at the first "?" or "#", then the part after the
// last "/". Keys may be URLs carrying tokens, which must not reach logs.
[[nodiscard]] std::string_view shorten(std::string_view text);

} // namespace zrv::frame_cost

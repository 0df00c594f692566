#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Named timers around painting steps, adding up count and milliseconds per label on this
// thread, for a one-line summary after a repaint. Costs a clock read and a flag test when off.
namespace zrv::draw_profile {

// ZORV_DRAW_LOG and ZORV_SCROLL_LOG set to anything; read once per process.
[[nodiscard]] bool enabled();
[[nodiscard]] bool scroll_log();

// Tests only: switches recording on or off for this process (none: back to the environment).
void set_enabled_for_testing(std::optional<bool> on);

// Adds one occurrence of `label` (a static text) taking `ms` when profiling is on.
void record(const char* label, double ms);

struct Total {
    const char* label { nullptr };
    uint64_t count { 0 };
    double ms { 0 };
};

// This thread's totals, costliest first (ties keep first-recorded order); the table empties.
[[nodiscard]] std::vector<Total> take_totals();

// "绘制归因（合计 {:.1}ms）：..." with the first `n` labels; none when nothing was recorded.
[[nodiscard]] std::optional<std::string> summary(size_t n);

class Timer {
public:
    explicit Timer(const char* label)
        : m_label(label)
        , m_start(std::chrono::steady_clock::now())
    {
    }
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

private:
    const char* m_label;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace zrv::draw_profile

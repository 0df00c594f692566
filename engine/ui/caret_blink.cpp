#include "engine/ui/caret_blink.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace zrv::ui::caret_blink {

namespace {

std::mutex s_lock;
std::optional<std::chrono::steady_clock::time_point> s_origin;
std::atomic<Clock> s_clock { nullptr };

std::chrono::steady_clock::time_point now()
{
    const Clock clock = s_clock.load(std::memory_order_relaxed);
    return clock ? clock() : std::chrono::steady_clock::now();
}

} // namespace

bool visible_at(std::chrono::steady_clock::time_point now)
{
    std::lock_guard lock(s_lock);
    if (!s_origin) s_origin = now;
    if (now <= *s_origin) return true;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *s_origin);
    return (ms / kPeriod) % 2 == 0;
}

bool visible()
{
    return visible_at(now());
}

void reset()
{
    const auto at = now();
    std::lock_guard lock(s_lock);
    s_origin = at;
}

void use_clock(Clock clock)
{
    s_clock.store(clock, std::memory_order_relaxed);
}

} // namespace zrv::ui::caret_blink

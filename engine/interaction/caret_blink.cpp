/*
 * Works out whether the caret is shown from the time since the current engine's last restart.
 * visible() reads the clock and hands the time to visible_at(), which looks up the engine's origin
 * under s_lock. An origin is made on first use, overwritten by reset() and removed by forget().
 */
#include "engine/interaction/caret_blink.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace zrv::interaction::caret_blink {

namespace {

std::mutex s_lock;
// Each engine's restart; few engines live at once.
std::vector<std::pair<std::uintptr_t, std::chrono::steady_clock::time_point>> s_origins;
std::atomic<Clock> s_clock { nullptr };
std::atomic<Owner> s_owner { nullptr };

std::uintptr_t owner()
{
    const Owner o = s_owner.load(std::memory_order_relaxed);
    return o ? o() : 0;
}

// The current engine's restart, made at `now` on first use. Under the lock.
std::chrono::steady_clock::time_point& origin(std::chrono::steady_clock::time_point now)
{
    const std::uintptr_t who = owner();
    for (auto& [w, t] : s_origins)
        if (w == who) return t;
    // The reference holds only while the lock is held, since adding or erasing an entry can move
    // the others.
    return s_origins.emplace_back(who, now).second;
}

std::chrono::steady_clock::time_point now()
{
    const Clock clock = s_clock.load(std::memory_order_relaxed);
    return clock ? clock() : std::chrono::steady_clock::now();
}

} // namespace

bool visible_at(std::chrono::steady_clock::time_point now)
{
    std::lock_guard lock(s_lock);
    const auto start = origin(now);
    // A time before the origin counts as shown.
    if (now <= start) return true;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
    // 600 ms is period 1 and hidden; 1100 ms is period 2 and shown.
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
    origin(at) = at;
}

void use_owner(Owner o)
{
    s_owner.store(o, std::memory_order_relaxed);
}

void forget()
{
    const std::uintptr_t who = owner();
    std::lock_guard lock(s_lock);
    std::erase_if(s_origins, [&](const auto& e) { return e.first == who; });
}

void use_clock(Clock clock)
{
    s_clock.store(clock, std::memory_order_relaxed);
}

} // namespace zrv::interaction::caret_blink

#include "engine/host/frame/frame_clock.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace zrv::host::frame_clock {

namespace {

using Clock = std::chrono::steady_clock;

thread_local std::optional<Instant> t_frame;
thread_local std::optional<Instant> t_virtual;

std::mutex g_origin_lock;
std::optional<Instant> g_origin;

void fix_origin(Instant t)
{
    std::lock_guard lock(g_origin_lock);
    if (!g_origin) g_origin = t;
}

} // namespace

Instant now()
{
    if (t_frame) return *t_frame;
    if (t_virtual) return *t_virtual;
    return Clock::now();
}

void set(std::optional<Instant> t)
{
    if (!t) {
        t_frame.reset();
        return;
    }
    fix_origin(*t);
    if (t_virtual) t_virtual = *t;
    t_frame = *t;
}

void set_virtual(std::optional<Instant> t)
{
    t_virtual = t;
}

std::optional<Instant> frame()
{
    return t_frame;
}

std::optional<Instant> virtual_now()
{
    return t_virtual;
}

Instant latest()
{
    if (t_virtual) return t_frame ? *t_frame : *t_virtual;
    const Instant real = Clock::now();
    return t_frame ? std::max(real, *t_frame) : real;
}

Instant origin()
{
    std::lock_guard lock(g_origin_lock);
    if (!g_origin) g_origin = Clock::now();
    return *g_origin;
}

Instant Anchor::frame_instant(uint64_t host_ms, Instant real_now)
{
    if (!at) {
        at = real_now;
        ms = host_ms;
        return real_now;
    }
    Instant candidate = *at;
    if (host_ms >= ms) {
        candidate = *at + std::chrono::milliseconds(host_ms - ms);
    } else {
        const uint64_t back = ms - host_ms;
        // Further back than the clock's epoch cannot be written: keep the anchor itself.
        const auto since_epoch
            = std::chrono::duration_cast<std::chrono::milliseconds>(at->time_since_epoch());
        if (since_epoch.count() >= 0 && uint64_t(since_epoch.count()) >= back)
            candidate = *at - std::chrono::milliseconds(back);
    }
    if (candidate <= real_now && real_now - candidate <= std::chrono::milliseconds(250))
        return candidate;
    at = real_now;
    ms = host_ms;
    return real_now;
}

} // namespace zrv::host::frame_clock

/*
 * Supplies animation time in seconds from a process-wide origin, letting a thread's frame or
 * virtual instant override the steady clock.
 */
#include "engine/renderer/anim/clock.h"

#include <mutex>

namespace zrv::anim {

namespace {

using Clock = std::chrono::steady_clock;

thread_local std::optional<Instant> t_frame;
thread_local std::optional<Instant> t_virtual;

std::once_flag g_origin_once;
Instant g_origin;

} // namespace

void pin_origin(Instant t)
{
    std::call_once(g_origin_once, [t] { g_origin = t; });
}

Instant origin()
{
    pin_origin(Clock::now());
    return g_origin;
}

void set_frame_instant(std::optional<Instant> t)
{
    t_frame = t;
}

void set_virtual_instant(std::optional<Instant> t)
{
    t_virtual = t;
}

std::optional<Instant> frame_instant()
{
    return t_frame;
}

std::optional<Instant> virtual_instant()
{
    return t_virtual;
}

Instant now()
{
    if (t_frame) return *t_frame;
    if (t_virtual) return *t_virtual;
    return Clock::now();
}

double now_secs()
{
    // The origin is read first: if this call fixes it, a later real-time reading cannot precede
    // it. The opposite order could place the origin after the reading.
    const Instant o = origin();
    const Instant t = now();
    if (t <= o) return 0;
    return std::chrono::duration<double>(t - o).count();
}

} // namespace zrv::anim

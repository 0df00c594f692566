/*
 * Forwards the frame and virtual instants to the animation clock, so frame code and animations
 * read one time, and maps host millisecond stamps onto it through Anchor. The forwarding functions
 * keep no state here. Anchor holds an instant and a host stamp that are replaced together.
 */
#include "engine/host/frame/frame_clock.h"

#include "engine/renderer/anim/clock.h"

#include <algorithm>

// The instants live with the animation clock, which every page animation reads.
namespace zrv::host::frame_clock {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

Instant now()
{
    return anim::now();
}

void set(std::optional<Instant> t)
{
    // Ending the frame time leaves a set virtual clock in place, so it still holds between frames.
    if (!t) {
        anim::set_frame_instant(std::nullopt);
        return;
    }
    anim::pin_origin(*t);
    if (anim::virtual_instant()) anim::set_virtual_instant(*t);
    anim::set_frame_instant(*t);
}

void set_virtual(std::optional<Instant> t)
{
    anim::set_virtual_instant(t);
}

std::optional<Instant> frame()
{
    return anim::frame_instant();
}

std::optional<Instant> virtual_now()
{
    return anim::virtual_instant();
}

Instant latest()
{
    const std::optional<Instant> f = anim::frame_instant();
    if (const std::optional<Instant> v = anim::virtual_instant()) return f ? *f : *v;
    const Instant real = Clock::now();
    return f ? std::max(real, *f) : real;
}

Instant origin()
{
    return anim::origin();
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
    // With the anchor at stamp 1000, stamp 1016 gives the anchor instant plus 16 ms and leaves the
    // anchor alone. If real time is already 300 ms past that, the anchor moves to real time.
    if (candidate <= real_now && real_now - candidate <= std::chrono::milliseconds(250))
        return candidate;
    at = real_now;
    ms = host_ms;
    return real_now;
}

} // namespace zrv::host::frame_clock

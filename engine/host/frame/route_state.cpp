/*
 * Turns ticks into an eased slide position, then into the picture and pixel offset the compositor
 * draws. A start call resets the progress, tick() adds capped time until the slide ends itself,
 * and frame() reads the result without changing it. Holding a popped picture is what makes the
 * slide a pop.
 */
#include "engine/host/frame/route_state.h"

#include <algorithm>
#include <cmath>

#include "engine/base/numeric.h"

namespace zrv::host::frame {

namespace {

constexpr double kAssumedIntervalMs = 1000.0 / 60.0;

} // namespace

void RouteState::start_push()
{
    m_popped.reset();
    m_phase = Phase::Started;
    m_elapsed = 0;
    m_ticks = 0;
    m_progress = 0;
}

void RouteState::start_pop(compositor::PageShot popped)
{
    // start_push() clears m_popped, so the new picture must be stored after it.
    start_push();
    m_popped = std::move(popped);
}

void RouteState::finish()
{
    m_popped.reset();
    m_phase = Phase::Idle;
}

uint8_t RouteState::tick(uint64_t now_ms, double frame_interval_ms)
{
    if (m_phase == Phase::Idle) return 0;
    const bool was_running = m_phase == Phase::Running;
    const uint64_t previous = m_last_tick;
    m_phase = Phase::Running;
    m_last_tick = now_ms;
    if (was_running) {
        // The first measured interval only stamps the time; a stalled frame advances the
        // slide by at most one and a half frame intervals.
        const double frame = frame_interval_ms > 0 ? frame_interval_ms : kAssumedIntervalMs;
        const float interval = float(now_ms > previous ? now_ms - previous : 0);
        // At 60 Hz with 100 ms between ticks, the first interval adds 0 ms, the next three 16.7 ms
        // apiece and later ones 25 ms.
        const float cap = m_ticks == 0 ? 0.0f : m_ticks <= 3 ? float(frame) : float(1.5 * frame);
        m_elapsed += std::min(interval, cap);
        ++m_ticks;
    }
    m_progress = std::min(m_elapsed / kDurationMs, 1.0f);
    if (m_progress < 1) return 1;
    finish();
    return 2;
}

float RouteState::eased() const
{
    const float q = 1 - std::clamp(m_progress, 0.0f, 1.0f);
    return 1 - q * q * q;
}

std::optional<compositor::EdgeBackFrame> RouteState::frame(
    const std::vector<compositor::PageShot>& shots, uint32_t width) const
{
    if (m_phase == Phase::Idle) return std::nullopt;
    const float e = eased();
    compositor::EdgeBackFrame out;
    float t;
    if (m_popped) {
        t = e;
        // The result points into m_popped or `shots`, so it must be used before either changes.
        out.shot = m_popped->has_pixels() ? &*m_popped : nullptr;
        out.shot_on_top = true;
    } else {
        t = 1 - e;
        out.shot = !shots.empty() && shots.back().has_pixels() ? &shots.back() : nullptr;
        out.shot_on_top = false;
    }
    out.progress = t;
    // With width 800 and half the time gone, eased() gives 0.875: a push is shifted by 100 px, a
    // pop by 700 px.
    out.offset_px = saturate_round<uint32_t>(t * float(width));
    return out;
}

} // namespace zrv::host::frame

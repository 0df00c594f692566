#include "engine/game/raf_pacer.h"

#include "engine/base/numeric.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zrv::game {

namespace {

std::uint32_t clamp_fps(std::uint32_t fps)
{
    return std::clamp<std::uint32_t>(fps, 1, 60);
}

} // namespace

RafPacer::RafPacer(std::uint32_t fps)
    : m_fps(clamp_fps(fps))
    , m_requested_fps(m_fps)
{
}

void RafPacer::enable_adaptive()
{
    m_governor.emplace();
}

void RafPacer::change_fps(std::uint32_t fps)
{
    if (fps == m_fps) return;
    m_fps = fps;
    // A new rate starts its cadence afresh on the next tick.
    m_anchor_us.reset();
    m_last_fire_us.reset();
}

void RafPacer::set_fps(std::uint32_t fps)
{
    m_requested_fps = clamp_fps(fps);
    std::uint32_t effective = m_requested_fps;
    if (m_governor && m_governor->degraded()) effective = std::min<std::uint32_t>(effective, 30);
    change_fps(effective);
}

std::uint64_t RafPacer::period_us() const
{
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(m_interval_count, kRing));
    if (n == 0) return kDefaultPeriodUs;
    std::vector<std::uint64_t> sorted(m_intervals.begin(), m_intervals.begin() + n);
    std::sort(sorted.begin(), sorted.end());
    return sorted[n / 2];
}

double RafPacer::display_period_ms() const
{
    return static_cast<double>(period_us()) / 1000.0;
}

bool RafPacer::uneven() const
{
    if (m_interval_count < kMinLockSamples) return false;
    const double x = (1000000.0 / static_cast<double>(period_us())) / m_fps;
    return std::fabs(x - std::round(x)) > 0.05;
}

bool RafPacer::on_vsync(std::uint64_t now)
{
    // Record the display's interval; pauses and stalls are not display periods.
    if (m_last_vsync_us && now > *m_last_vsync_us && now - *m_last_vsync_us < kMaxIntervalUs) {
        m_intervals[m_interval_count % kRing] = now - *m_last_vsync_us;
        ++m_interval_count;
    }
    m_last_vsync_us = now;

    const std::uint64_t period = 1000000 / m_fps;
    const std::uint64_t m = period_us();

    // Locked mode: the target period is a whole number of display periods, so fire on every
    // h-th tick; the half-period slack absorbs jitter in the tick times.
    if (m_interval_count >= kMinLockSamples) {
        const double g
            = static_cast<double>(period) / static_cast<double>(std::max<std::uint64_t>(m, 1));
        const double hr = std::round(g);
        if (hr >= 1 && std::fabs(g - hr) < 0.05 * hr) {
            const auto h = saturate_cast<std::uint64_t>(hr);
            if (m_last_fire_us && now + m / 2 < *m_last_fire_us + h * m) return false;
            m_anchor_us = now;
            m_last_fire_us = now;
            return true;
        }
    }

    // Timed mode: frames are due one target period after the last scheduled one.
    if (!m_anchor_us) {
        m_anchor_us = now;
        m_last_fire_us = now;
        return true;
    }
    const std::uint64_t target = *m_anchor_us + period;
    if (now + m / 2 < target) return false;
    // Keep the cadence against late ticks, but a frame more than two periods late re-anchors
    // instead of firing a burst of catch-up frames.
    m_anchor_us = target + 2 * period < now ? now : target;
    m_last_fire_us = now;
    return true;
}

std::optional<std::string> RafPacer::note_work(std::uint64_t work_us)
{
    if (!m_governor) return std::nullopt;
    auto message = m_governor->note(work_us);
    if (message)
        change_fps(std::min<std::uint32_t>(m_requested_fps, m_governor->degraded() ? 30 : 60));
    return message;
}

std::optional<std::uint32_t> script_fps(double value)
{
    if (!std::isfinite(value)) return std::nullopt;
    return static_cast<std::uint32_t>(
        std::clamp<long long>(saturate_round<long long>(value), 1, 60));
}

} // namespace zrv::game

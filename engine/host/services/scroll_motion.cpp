#include "engine/host/services/scroll_motion.h"

#include <algorithm>

namespace zrv::host {

namespace {

// The controller's fling decay per ms, the host extrapolates with it.
constexpr float kFlingDecay = 0.005002895f;
constexpr float kDefaultPeriod = 16.666666f;

} // namespace

MotionRecord ScrollMotion::sample(
    uint64_t t, bool estimate, bool fling, float x, float fling_velocity)
{
    if (!m_history.empty() && t > m_history.back().first) {
        const uint64_t gap = t - m_history.back().first;
        // Frames up to 50 ms apart refine the period; a longer pause starts a new history.
        if (gap < 50) {
            const float g = float(gap);
            m_period = m_period == 0 || m_period > g ? g : 0.02f * g + 0.98f * m_period;
        }
        if (gap > 60) m_history.clear();
        m_history.emplace_back(t, x);
    } else if (!m_history.empty()) {
        m_history.back().second = x;
    } else {
        m_history.emplace_back(t, x);
    }
    while (m_history.size() > 2 && m_history[1].first + 40 <= t)
        m_history.pop_front();

    MotionRecord out;
    out.time = m_history.back().first;
    out.position = x;
    if (fling) {
        out.velocity = fling_velocity;
        out.decay = kFlingDecay;
    } else if (estimate && m_history.front().first < m_history.back().first) {
        out.velocity = (m_history.back().second - m_history.front().second)
            / float(m_history.back().first - m_history.front().first);
    }
    out.period = m_period == 0 ? kDefaultPeriod : std::clamp(m_period, 4.0f, 34.0f);
    return out;
}

} // namespace zrv::host

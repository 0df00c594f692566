/*
 * Decides from each frame's work time when a game moves between 60 and 30 fps. note() keeps one
 * queue of samples for both modes: a sliding window of 30 at full rate, and up to m_hold samples
 * while degraded. Every switch empties it, so times measured in one mode never count in the other.
 */
#include "engine/game/fps_governor.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace zrv::game {

namespace {

double ms(std::uint64_t us)
{
    return static_cast<double>(us) / 1000.0;
}

} // namespace

std::optional<std::string> FpsGovernor::note(std::uint64_t work_us)
{
    m_samples.push_back(work_us);
    const std::size_t window = m_degraded ? static_cast<std::size_t>(m_hold) : kWindow;
    while (m_samples.size() > window)
        m_samples.pop_front();

    if (!m_degraded) {
        // Switch down when most of the last window missed the budget.
        if (m_frames_since_restore != std::numeric_limits<std::uint64_t>::max())
            ++m_frames_since_restore;
        // The counter rests at its maximum until the first restore, so this matches only 600
        // frames after one. Until then, repeated relapses raise the hold from 90 to 180, 360 and
        // then 600, as 720 exceeds the cap.
        if (m_frames_since_restore == kHoldReset) m_hold = kHoldStart;
        if (m_samples.size() < kWindow) return std::nullopt;
        const auto slow = static_cast<std::size_t>(std::count_if(
            m_samples.begin(), m_samples.end(), [](std::uint64_t w) { return w > kSlowUs; }));
        if (slow < kSlowNeeded) return std::nullopt;
        // A relapse soon after a restore waits longer before trying 60 again.
        if (m_frames_since_restore < kRelapseFrames) m_hold = std::min(2 * m_hold, kHoldCap);
        std::vector<std::uint64_t> sorted(m_samples.begin(), m_samples.end());
        std::sort(sorted.begin(), sorted.end());
        const std::uint64_t median = sorted[sorted.size() / 2];
        std::string message
            = fmt::format("🎚 自适应帧率 60 → 30（最近 {} 帧有 {} 帧超过 "
                          "{:.1f}ms，中位 {:.1f}ms；下次 {} 帧后再试 60）",
                kWindow, slow, ms(kSlowUs), ms(median), m_hold);
        m_degraded = true;
        m_samples.clear();
        return message;
    }

    // A short burst of slow frames: come back at once when the newest frames are all light.
    if (m_hold == kHoldStart && m_samples.size() >= kBurst
        && std::all_of(m_samples.end() - kBurst, m_samples.end(),
            [](std::uint64_t w) { return w <= kBurstUs; })) {
        // Only the starting hold of 90 allows this shortcut; after a relapse the whole hold has to
        // pass.
        std::string message = fmt::format("🎚 自适应帧率 30 → 60（最近 {} 帧都不到 "
                                          "{:.1f}ms，刚才是一阵突发）",
            kBurst, 8.333);
        m_degraded = false;
        m_frames_since_restore = 0;
        m_samples.clear();
        return message;
    }

    if (m_samples.size() < m_hold) return std::nullopt;
    std::vector<std::uint64_t> sorted(m_samples.begin(), m_samples.end());
    std::sort(sorted.begin(), sorted.end());
    // With 90 samples this is index 81, so the eight slowest frames cannot block the restore.
    const std::uint64_t p90 = sorted[sorted.size() * 9 / 10];
    // Cleared before the verdict: a failed attempt waits for a full new hold instead of testing
    // again on the next frame.
    m_samples.clear();
    if (p90 >= kRestoreUs) return std::nullopt;
    std::string message
        = fmt::format("🎚 自适应帧率 30 → 60（最近 {} 帧 p90 {:.1f}ms，{}）", m_hold,
            ms(p90), p90 < kRoomyUs ? "余量够" : "还在一帧以内，试探");
    m_degraded = false;
    m_frames_since_restore = 0;
    return message;
}

} // namespace zrv::game

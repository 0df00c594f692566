#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>

// Adaptive frame rate: switches a game that keeps missing its 60 fps budget down to 30 fps and
// back once its frames are short again. Lives inside the RafPacer; engine thread only.
namespace zrv::game {

class FpsGovernor {
public:
    static constexpr std::size_t kWindow = 30;
    static constexpr std::uint64_t kSlowUs = 17166;
    static constexpr std::size_t kSlowNeeded = 20;
    static constexpr std::uint64_t kRelapseFrames = 120;
    static constexpr std::uint64_t kHoldStart = 90;
    static constexpr std::uint64_t kHoldCap = 600;
    static constexpr std::uint64_t kHoldReset = 600;
    static constexpr std::size_t kBurst = 15;
    static constexpr std::uint64_t kBurstUs = 8332;
    static constexpr std::uint64_t kRestoreUs = 16666;
    static constexpr std::uint64_t kRoomyUs = 11666;

    // Adds one paced frame's work time; the message of a switch when this call switched.
    [[nodiscard]] std::optional<std::string> note(std::uint64_t work_us);

    [[nodiscard]] bool degraded() const { return m_degraded; }
    [[nodiscard]] std::uint64_t hold() const { return m_hold; }

private:
    std::deque<std::uint64_t> m_samples;
    std::uint64_t m_hold { kHoldStart };
    std::uint64_t m_frames_since_restore { std::numeric_limits<std::uint64_t>::max() };
    bool m_degraded { false };
};

} // namespace zrv::game

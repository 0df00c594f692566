#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace zrv::game {

// The one time base of a mini game: tick times, the game's "now" queries and input time stamps.
// Follows the host's frame times on the engine's monotonic clock, or, fixed, only the times the
// host hands in (replays and tests). Shared by the engine and its frame natives; engine thread.
class GameClock {
public:
    using Instant = std::chrono::steady_clock::time_point;

    explicit GameClock(bool fixed);

    // Game time of a tick in microseconds; a host time of 0 means the engine's own clock.
    // Never goes back.
    uint64_t begin_frame(uint64_t host_us);
    [[nodiscard]] double now_ms() const;
    [[nodiscard]] Instant current_instant() const;
    [[nodiscard]] Instant instant_at(uint64_t game_us) const
    {
        return m_start + std::chrono::microseconds(game_us);
    }
    // The game time in milliseconds of a host event; never later than the clock's present.
    [[nodiscard]] double host_to_game_ms(uint64_t host_us) const;

    [[nodiscard]] bool fixed() const { return m_fixed; }
    [[nodiscard]] Instant start() const { return m_start; }
    [[nodiscard]] uint64_t last_us() const { return m_last; }

private:
    [[nodiscard]] int64_t elapsed_us() const;

    std::optional<int64_t> m_offset;
    Instant m_start;
    uint64_t m_last { 0 };
    bool m_fixed { false };
};

} // namespace zrv::game

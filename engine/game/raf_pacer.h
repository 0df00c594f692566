#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/game/fps_governor.h"

// Decides on which display ticks a game's animation-frame callbacks run: follows the host's real
// refresh rate (a 60 fps game on a 120 Hz display runs every second tick), honours the game's
// preferred rate and, with adaptive frame rate on, the governor's 60/30 switches. Owned by the
// game engine; engine thread only. Times are microseconds on the game clock.
namespace zrv::game {

class RafPacer {
public:
    static constexpr std::size_t kRing = 16;
    static constexpr std::uint64_t kMaxIntervalUs = 100000;
    static constexpr std::uint64_t kDefaultPeriodUs = 16666;
    static constexpr std::uint64_t kMinLockSamples = 4;

    explicit RafPacer(std::uint32_t fps = 60);

    // Replaces any governor with a fresh one.
    void enable_adaptive();
    void set_fps(std::uint32_t fps);
    // Records the tick; true when the animation frames run on it.
    [[nodiscard]] bool on_vsync(std::uint64_t now_us);
    // Feeds a paced frame's work time to the governor; its switch message, if any.
    [[nodiscard]] std::optional<std::string> note_work(std::uint64_t work_us);

    // Median display period (16,666 with no samples).
    [[nodiscard]] std::uint64_t period_us() const;
    [[nodiscard]] double display_period_ms() const;
    // Whether the display rate fails to divide evenly by the target rate.
    [[nodiscard]] bool uneven() const;

    [[nodiscard]] std::uint32_t fps() const { return m_fps; }
    [[nodiscard]] std::uint32_t requested_fps() const { return m_requested_fps; }
    [[nodiscard]] const FpsGovernor* governor() const
    {
        return m_governor ? &*m_governor : nullptr;
    }

private:
    void change_fps(std::uint32_t fps);

    std::optional<std::uint64_t> m_anchor_us;
    std::optional<std::uint64_t> m_last_vsync_us;
    std::optional<std::uint64_t> m_last_fire_us;
    std::optional<FpsGovernor> m_governor;
    std::array<std::uint64_t, kRing> m_intervals {};
    std::uint64_t m_interval_count { 0 };
    std::uint32_t m_fps { 60 };
    std::uint32_t m_requested_fps { 60 };
};

// The rate a script asks for, as the preferred-frames native takes it: a finite number rounded
// and clamped to 1..60; anything else asks for nothing.
[[nodiscard]] std::optional<std::uint32_t> script_fps(double value);

} // namespace zrv::game

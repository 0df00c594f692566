#pragma once

#include <cstdint>
#include <string_view>

// Easing curves and the millisecond clock of swiper motion.
namespace zrv::components::swiper::motion {

// The "easing-function" curves: 0 default (ease-out cubic), 1 linear, 2 ease-in cubic,
// 3 ease-out cubic, 4 ease-in-out cubic.
struct Easing {
    std::uint8_t kind = 0;

    [[nodiscard]] static Easing parse(std::string_view text);
    // The curve at t, t clamped to [0, 1].
    [[nodiscard]] static float apply(std::uint8_t kind, float t);
    bool operator==(const Easing&) const = default;
};

// Milliseconds: the current engine's override when it set one, else whole milliseconds since
// the clock's first use plus 1 (never 0). The current engine is the swiper owner the calling
// thread names, so engines pumped on their own clocks in one process never read each other's
// time. Thread-safe.
[[nodiscard]] std::uint64_t now_ms();
// Sets the current engine's override; 0 removes it.
void set_clock_ms(std::uint64_t ms);

} // namespace zrv::components::swiper::motion

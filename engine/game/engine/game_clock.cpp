/*
 * Turns host frame times into game time by anchoring them to a monotonic clock that starts with
 * the object. begin_frame maintains the anchor m_offset and the last tick m_last, and the queries
 * read them, so input events and ticks land on one scale. In fixed mode the queries stand still
 * between ticks.
 */
#include "engine/game/engine/game_clock.h"

#include <algorithm>

namespace zrv::game {

namespace {
// A mapped time this far ahead of the engine clock, or this far further behind it than at
// the anchor, means the host's clock jumped: follow the engine clock again from here.
constexpr int64_t kAheadUs = 2000;
constexpr int64_t kBehindUs = 250000;
} // namespace

GameClock::GameClock(bool fixed)
    : m_start(std::chrono::steady_clock::now())
    , m_fixed(fixed)
{
}

int64_t GameClock::elapsed_us() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - m_start)
        .count();
}

uint64_t GameClock::begin_frame(uint64_t host_us)
{
    int64_t t = 0;
    if (host_us == 0) {
        t = elapsed_us();
    } else if (!m_fixed) {
        const int64_t c = elapsed_us();
        // Halving the range leaves room to subtract h and add the offset without overflow.
        const int64_t h = static_cast<int64_t>(std::min<uint64_t>(host_us, INT64_MAX / 2));
        const int64_t d = c - h;
        if (!m_offset) m_offset = d;
        // If the first frame has c=1000 and h=501000, the offset is -500000, and a later host time
        // of 517000 maps to 17000.
        t = h + *m_offset;
        // With that offset, c=300000 and h=540000 make d grow by 260000, beyond kBehindUs, so the
        // tick restarts from c.
        if (c + kAheadUs < t || d - *m_offset > kBehindUs) {
            m_offset = d;
            t = std::max<int64_t>(c, 0);
        } else {
            t = std::max<int64_t>(t, 0);
        }
    } else {
        t = static_cast<int64_t>(std::min<uint64_t>(host_us, INT64_MAX));
    }
    m_last = std::max(static_cast<uint64_t>(std::max<int64_t>(t, 0)), m_last);
    return m_last;
}

double GameClock::now_ms() const
{
    if (m_fixed) return static_cast<double>(m_last) / 1000.0;
    const uint64_t e = static_cast<uint64_t>(std::max<int64_t>(elapsed_us(), 0));
    // A mapped tick may run up to 2000 microseconds ahead of the engine clock; taking the larger
    // keeps now from reading earlier than that tick.
    return static_cast<double>(std::max(e, m_last)) / 1000.0;
}

GameClock::Instant GameClock::current_instant() const
{
    if (m_fixed) return instant_at(m_last);
    return std::chrono::steady_clock::now();
}

double GameClock::host_to_game_ms(uint64_t host_us) const
{
    if (m_fixed) return static_cast<double>(host_us == 0 ? m_last : host_us) / 1000.0;
    const uint64_t e = static_cast<uint64_t>(std::max<int64_t>(elapsed_us(), 0));
    const double n = static_cast<double>(std::max(e, m_last)) / 1000.0;
    if (host_us == 0 || !m_offset) return n;
    const int64_t h = static_cast<int64_t>(std::min<uint64_t>(host_us, INT64_MAX / 2));
    return std::min(static_cast<double>(std::max<int64_t>(h + *m_offset, 0)) / 1000.0, n);
}

} // namespace zrv::game

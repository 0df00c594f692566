#include "engine/game/fps_governor.h"
#include "engine/game/raf_pacer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace zrv::game {
namespace {

// Which ticks of a stream fire, as a string of '1' and '0'.
std::string fires(RafPacer& pacer, std::uint64_t start, std::uint64_t step, int ticks)
{
    std::string out;
    for (int i = 0; i < ticks; ++i)
        out += pacer.on_vsync(start + static_cast<std::uint64_t>(i) * step) ? '1' : '0';
    return out;
}

TEST(RafPacer, FollowsTheDisplayRate)
{
    struct Case {
        const char* name;
        std::uint32_t fps;
        std::uint64_t step;
        const char* pattern;
        bool uneven;
    };
    const Case cases[] = {
        { "SixtyOnSixty", 60, 16666, "1111111111", false },
        { "ThirtyOnSixty", 30, 16666, "1010101010", false },
        // 120 Hz: timed mode for the first ticks, locked to every second tick after four samples.
        { "SixtyOnOneTwenty", 60, 8333, "1010101010", false },
        // 144 Hz: 2.4 ticks per frame, never locked: the timed cadence skips one or two ticks.
        { "SixtyOnOneFortyFour", 60, 6944, "1010010100", true },
        { "TwentyOnSixty", 20, 16666, "1001001001", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RafPacer pacer(c.fps);
        EXPECT_EQ(fires(pacer, 1000, c.step, 10), c.pattern);
        EXPECT_EQ(pacer.uneven(), c.uneven);
        EXPECT_EQ(pacer.period_us(), c.step);
    }
}

TEST(RafPacer, RecordsOnlyForwardIntervalsUnderATenthOfASecond)
{
    RafPacer pacer;
    EXPECT_TRUE(pacer.on_vsync(1000)); // the first tick always fires
    EXPECT_EQ(pacer.period_us(), 16666u);
    (void)pacer.on_vsync(1000); // equal: no interval
    (void)pacer.on_vsync(500); // backwards: no interval, but becomes the last tick
    (void)pacer.on_vsync(100500); // exactly 100,000 later: not recorded
    EXPECT_EQ(pacer.period_us(), 16666u);
    (void)pacer.on_vsync(110500);
    EXPECT_EQ(pacer.period_us(), 10000u);
    EXPECT_DOUBLE_EQ(pacer.display_period_ms(), 10.0);
}

TEST(RafPacer, ReanchorsInsteadOfCatchingUpAfterAStall)
{
    RafPacer pacer(30); // timed mode: fewer than four samples
    EXPECT_TRUE(pacer.on_vsync(0));
    // 200 ms later (not recorded as an interval): far more than two periods late.
    EXPECT_TRUE(pacer.on_vsync(200000));
    // One display period later: the anchor moved to the stall, so no catch-up frame.
    EXPECT_FALSE(pacer.on_vsync(216666));
    EXPECT_TRUE(pacer.on_vsync(233333));
}

TEST(RafPacer, ScriptRateIsRoundedAndClamped)
{
    EXPECT_EQ(script_fps(0), 1u);
    EXPECT_EQ(script_fps(-5), 1u);
    EXPECT_EQ(script_fps(1000), 60u);
    EXPECT_EQ(script_fps(29.5), 30u);
    EXPECT_EQ(script_fps(std::nan("")), std::nullopt);
    EXPECT_EQ(script_fps(INFINITY), std::nullopt);
    RafPacer pacer(0);
    EXPECT_EQ(pacer.fps(), 1u);
    pacer.set_fps(500);
    EXPECT_EQ(pacer.fps(), 60u);
}

// Property: whatever the display (60, 90, 120, 144 Hz, with jitter) and the target, no
// one-second window holds more frames than the target rate allows.
TEST(RafPacer, NeverFiresAboveTheRequestedRate)
{
    std::mt19937 rng(65);
    for (std::uint64_t hz : { 60, 90, 120, 144 }) {
        for (std::uint32_t fps : { 60, 45, 30, 24, 1 }) {
            SCOPED_TRACE(testing::Message() << hz << " Hz, " << fps << " fps");
            RafPacer pacer(fps);
            std::uniform_int_distribution<int> jitter(-300, 300);
            const std::uint64_t step = 1000000 / hz;
            std::deque<std::uint64_t> recent;
            std::uint64_t fired = 0;
            for (std::uint64_t i = 0; i < hz * 5; ++i) {
                const std::uint64_t t
                    = 1000000 + i * step + static_cast<std::uint64_t>(jitter(rng) + 300);
                if (!pacer.on_vsync(t)) continue;
                ++fired;
                recent.push_back(t);
                while (recent.front() + 1000000 <= t)
                    recent.pop_front();
                ASSERT_LE(recent.size(), fps + 1) << "at " << t;
            }
            // And it does not starve: at least the smaller of the two rates, less a little.
            EXPECT_GE(fired + 2, std::min<std::uint64_t>(fps, hz) * 5 * 9 / 10);
        }
    }
}

TEST(RafPacer, GovernorSwitchesKeepTheRequestedCeiling)
{
    RafPacer pacer;
    pacer.enable_adaptive();
    std::optional<std::string> message;
    for (int i = 0; i < 30 && !message; ++i)
        message = pacer.note_work(20000);
    ASSERT_TRUE(message);
    EXPECT_EQ(pacer.fps(), 30u);
    pacer.set_fps(60); // remembered, but the governor still holds 30
    EXPECT_EQ(pacer.fps(), 30u);
    EXPECT_EQ(pacer.requested_fps(), 60u);
    for (int i = 0; i < 15; ++i)
        message = pacer.note_work(1000);
    ASSERT_TRUE(message);
    EXPECT_EQ(pacer.fps(), 60u);

    RafPacer slow(20);
    slow.enable_adaptive();
    message.reset();
    for (int i = 0; i < 30 && !message; ++i)
        message = slow.note_work(20000);
    EXPECT_TRUE(message); // logged, though the rate stays 20
    EXPECT_EQ(slow.fps(), 20u);
    RafPacer plain;
    EXPECT_FALSE(plain.note_work(50000));
}

std::optional<std::string> feed(FpsGovernor& g, std::uint64_t us, int n)
{
    std::optional<std::string> last;
    for (int i = 0; i < n; ++i)
        if (auto m = g.note(us)) last = m;
    return last;
}

TEST(FpsGovernor, SwitchesDownOnTwentySlowFramesOfThirty)
{
    struct Case {
        const char* name;
        int slow;
        std::uint64_t slow_us;
        bool switches;
    };
    const Case cases[] = {
        { "Twenty", 20, 17167, true },
        { "Nineteen", 19, 17167, false },
        { "TwentyAtTheLimit", 20, 17166, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FpsGovernor g;
        auto a = feed(g, 10000, 30 - c.slow);
        auto b = feed(g, c.slow_us, c.slow);
        EXPECT_FALSE(a);
        EXPECT_EQ(b.has_value(), c.switches);
        EXPECT_EQ(g.degraded(), c.switches);
        if (c.switches) {
            EXPECT_EQ(*b,
                "🎚 自适应帧率 60 → 30（最近 30 帧有 20 帧超过 17.2ms，中位 17.2ms；下次 "
                "90 "
                "帧后再试 60）");
        }
    }
}

TEST(FpsGovernor, RelapsesDoubleTheHoldUpToItsCap)
{
    FpsGovernor g;
    ASSERT_TRUE(feed(g, 20000, 30));
    EXPECT_EQ(g.hold(), 90u);
    // A burst restore, then an immediate relapse, four times over.
    for (std::uint64_t expected : { 180, 360, 600, 600 }) {
        if (g.hold() == 90) {
            auto m = feed(g, 1000, 15);
            ASSERT_TRUE(m);
            EXPECT_EQ(*m,
                "🎚 自适应帧率 30 → 60（最近 15 帧都不到 "
                "8.3ms，刚才是一阵突发）");
        } else {
            // No burst test now: a whole window of light frames is needed.
            EXPECT_FALSE(feed(g, 1000, static_cast<int>(g.hold()) - 1));
            auto m = g.note(1000);
            ASSERT_TRUE(m);
            EXPECT_NE(m->find("余量够"), std::string::npos);
        }
        ASSERT_FALSE(g.degraded());
        ASSERT_TRUE(feed(g, 20000, 30));
        EXPECT_EQ(g.hold(), expected);
    }
    // 600 frames at 60 fps since the last restore reset the hold.
    ASSERT_TRUE(feed(g, 1000, 600));
    ASSERT_FALSE(g.degraded());
    EXPECT_FALSE(feed(g, 1000, 600));
    EXPECT_EQ(g.hold(), 90u);
}

TEST(FpsGovernor, RestoresOnlyBelowTheBudgetPercentile)
{
    FpsGovernor g;
    ASSERT_TRUE(feed(g, 20000, 30));
    // p90 exactly 16,666: stays at 30 and the window starts over.
    EXPECT_FALSE(feed(g, 16666, 90));
    EXPECT_TRUE(g.degraded());
    auto m = feed(g, 12000, 90);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m,
        "🎚 自适应帧率 30 → 60（最近 90 帧 p90 "
        "12.0ms，还在一帧以内，试探）");
}

} // namespace
} // namespace zrv::game

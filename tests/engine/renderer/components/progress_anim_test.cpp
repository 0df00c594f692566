#include "engine/renderer/components/progress_anim.h"

#include <gtest/gtest.h>

#include <string>

// The fill animation of active progress bars: its length, "forwards", the one "activeend" per
// target and the attribute texts that fall back to the default speed.
namespace zrv::components::progress_anim {
namespace {

AttrMap attrs(std::string duration, std::string mode = "")
{
    AttrMap a { { "active", "true" } };
    if (!duration.empty()) a.emplace("duration", std::move(duration));
    if (!mode.empty()) a.emplace("active-mode", std::move(mode));
    return a;
}

struct Fresh {
    Fresh() { clear(); }
    ~Fresh() { clear(); }
};

TEST(ProgressAnim, FillsAtItsSpeedAndReportsEachTargetOnce)
{
    Fresh fresh;
    const AttrMap plain = attrs("");
    // 30 ms per percent: 0 → 50 takes 1.5 s.
    EXPECT_EQ(frame("a", plain, true, 50, 10.0).percent, 0);
    const Shown half = frame("a", plain, true, 50, 10.75);
    EXPECT_FLOAT_EQ(half.percent, 25);
    EXPECT_TRUE(half.running);
    EXPECT_TRUE(take_events().empty());
    const Shown end = frame("a", plain, true, 50, 11.5);
    EXPECT_EQ(end.percent, 50);
    EXPECT_FALSE(end.running);
    (void)frame("a", plain, true, 50, 12.0);
    const auto events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key, "a");
    EXPECT_EQ(events[0].name, "activeend");
    EXPECT_EQ(events[0].detail, "{\"curPercent\":50}");

    // "forwards" continues from what shows; without it a new target starts from 0.
    const AttrMap forwards = attrs("", "forwards");
    (void)frame("a", forwards, true, 80, 20.0);
    EXPECT_FLOAT_EQ(frame("a", forwards, true, 80, 20.45).percent, 65);
    EXPECT_EQ(frame("a", forwards, true, 80, 20.95).percent, 80);
    (void)frame("a", plain, true, 20, 30.0);
    EXPECT_FLOAT_EQ(frame("a", plain, true, 20, 30.3).percent, 10);
    const auto later = take_events();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].detail, "{\"curPercent\":80}");
}

TEST(ProgressAnim, AttributesAndPinnedFrames)
{
    Fresh fresh;
    struct Case {
        const char* duration;
        float at_half_second; // percent shown 0.5 s into a fill to 50
    } cases[] = {
        { "-5", 50 / 3.0f },
        { "abc", 50 / 3.0f },
        { "inf", 50 / 3.0f },
        { "10", 50 },
        { "0", 50 },
    };
    for (const Case& c : cases) {
        const std::string key = std::string("d") + c.duration;
        (void)frame(key, attrs(c.duration), true, 50, 1.0);
        EXPECT_NEAR(frame(key, attrs(c.duration), true, 50, 1.5).percent, c.at_half_second, 1e-4)
            << c.duration;
    }
    // A duration of 0 arrives at once and reports at once.
    (void)take_events();
    EXPECT_EQ(frame("zero", attrs("0"), true, 70, 5.0).percent, 70);
    EXPECT_EQ(take_events().size(), 1u);

    // Not active: the target, nothing kept.
    EXPECT_FALSE(frame("off", AttrMap {}, true, 40, 1.0).running);
    EXPECT_EQ(frame("off", AttrMap { { "active", "false" } }, true, 40, 1.0).percent, 40);

    // A pinned frame shows the target and drops the run: the next live frame starts anew.
    (void)frame("pin", attrs(""), true, 30, 1.0);
    EXPECT_EQ(frame("pin", attrs(""), false, 30, 1.2).percent, 30);
    EXPECT_EQ(frame("pin", attrs(""), true, 30, 2.0).percent, 0);

    // Parking takes the table away whole and puts it back.
    (void)frame("park", attrs(""), true, 60, 1.0);
    Parked parked = park();
    EXPECT_EQ(frame("park", attrs(""), true, 60, 1.3).percent, 0); // a new table
    unpark(std::move(parked));
    EXPECT_FLOAT_EQ(frame("park", attrs(""), true, 60, 1.3).percent, 10);
}

} // namespace
} // namespace zrv::components::progress_anim

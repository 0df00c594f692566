/*
 * Feeds made-up timings to the slow-frame recorder and compares the report line it prints. The
 * notes go into state shared by free functions, so a frame starts with begin, which drops whatever
 * was noted before, and closes with end_with, which returns text only when the frame time reaches
 * the threshold. Times are noted in nanoseconds and printed in milliseconds.
 */
#include "engine/game/slow_frame.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zrv::game::slow_frame {
namespace {

// An operation's number is its index here, so 9 has no name and prints as "?".
constexpr std::string_view kGlNames[] = { "clear", "drawArrays", "uniform4f" };

TEST(SlowFrame, ReportsTheFrameBrokenDown)
{
    begin();
    note_native("canvas", "toDataURL", 600000);
    note_native("canvas", "toDataURL", 100000);
    note_native("↳webaudio", "waveBuild", 300000);
    note_native("wx", "getSystemInfoSync", 200000);
    note_native("wx", "tiny", 199999);
    note_upload(0, 10, 10);
    note_upload(1, 3, 10);
    note_upload(7, 0, 10);
    note_gl(1, 2000000);
    note_gl(0, 250000);
    note_gl(9, 900000); // beyond the name table
    note_2d(14, 3000000); // fill, which holds the clip copy below
    note_sub(SubStep::ClipCopy, 1000000);
    note_2d(1, 200000);
    note_2d(99, 50000); // clamped to the last kind
    auto report = end_with(kGlNames, 20.04, 16.7);
    ASSERT_TRUE(report);
    // Nested work is listed but not added to its section: the webaudio entry is missing from the 4
    // calls and 1.1ms, and the clip copy from the 3.2ms. "tiny" is one nanosecond short of being
    // listed yet still counts in the total.
    EXPECT_EQ(*report,
        "🐢 慢帧 20.0ms：；原生 4 次 1.1ms（canvas.toDataURL×2 0.7、↳webaudio.waveBuild×1 0.3、"
        "wx.getSystemInfoSync×1 0.2）；画布传 整1/部分1/跳过1 13/30行；GL 3 次 3.1ms（drawArrays×1 "
        "2.0、"
        "?×1 0.9、clear×1 0.2）；2D 3 次 3.2ms（fill×1 3.0、〔裁剪拷贝〕×1 1.0、fillRect×1 0.2）");
}

TEST(SlowFrame, QuietFrameHasEmptySectionsAndBeginClearsTheLastOne)
{
    note_gl(0, 5000000);
    note_native("x", "y", 5000000);
    begin();
    EXPECT_FALSE(end_with(kGlNames, 16.6, 16.7));
    // Exactly at the threshold reports.
    EXPECT_EQ(end_with(kGlNames, 16.7, 16.7), "🐢 慢帧 16.7ms：；GL 0 次 0.0ms；2D 0 次 0.0ms");
}

TEST(SlowFrame, TimerKindsOutsideTheTableCountInTheEndSlots)
{
    // An op code arrives from script as a signed number: below 0 is slot 0 ("?"), above the
    // table the last slot (pattern). Each timer runs long enough to be listed.
    const auto spin = [] {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::microseconds(300)) { }
    };
    begin();
    {
        // The timer records when its block ends, so the inner braces must close before the report
        // is built.
        Timer2d negative(-3);
        spin();
    }
    {
        Timer2d beyond(60);
        spin();
    }
    auto report = end_with(kGlNames, 30, 16.7);
    ASSERT_TRUE(report);
    EXPECT_NE(report->find("；2D 2 次"), std::string::npos) << *report;
    EXPECT_NE(report->find("?×1 "), std::string::npos) << *report;
    EXPECT_NE(report->find("pattern×1 "), std::string::npos) << *report;
}

TEST(SlowFrame, PhasesOverHalfAMillisecondAreListed)
{
    begin();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1)) { }
    // Charges the time since begin to this label.
    phase("输入");
    auto report = end_with(kGlNames, 30, 16.7);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->starts_with("🐢 慢帧 30.0ms：输入 ")) << *report;
}

TEST(SlowFrame, ThresholdIsOnlyAPositiveNumber)
{
    EXPECT_EQ(parse_threshold("16.7"), 16.7);
    // "1e999" overflows, and "5ms" has text after the number.
    for (const char* off : { "0", "-5", "abc", "", "1e999", "5ms" })
        EXPECT_FALSE(parse_threshold(off)) << off;
}

} // namespace
} // namespace zrv::game::slow_frame

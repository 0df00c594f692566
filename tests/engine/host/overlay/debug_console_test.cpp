#include "engine/host/overlay/debug_console.h"
#include "engine/host/overlay/image_preview/motion.h"

#include <gtest/gtest.h>

namespace zrv::overlay::debug_console {
namespace {

class Console : public ::testing::Test {
protected:
    void SetUp() override { at(10); }
    void TearDown() override { input_clock::set(std::nullopt); }
    static void at(double t) { input_clock::set(t); }
    // View 375 x 667: the panel's top at 253, its title bar to 293, the badge at x 297..363,
    // y 541..571.
    static DebugConsole open_with(size_t lines)
    {
        DebugConsole c(true);
        for (size_t i = 0; i < lines; ++i)
            c.push("line " + std::to_string(i));
        EXPECT_TRUE(c.press(375, 667, 330, 555));
        EXPECT_TRUE(c.release(375, 667, 330, 555));
        EXPECT_TRUE(c.expanded());
        return c;
    }
};

TEST(ConsoleLevels, ByTheStartOfTheLine)
{
    struct Case {
        const char* text;
        uint8_t level;
    };
    for (const Case& c : { Case { "  [ERROR] boom", 2 }, Case { "Uncaught x", 2 },
             Case { "❌ no", 2 }, Case { "[Error]", 2 }, Case { "[warn] a", 1 },
             Case { "[未实现的 API] wx.x", 1 }, Case { "⚠ careful", 1 }, Case { "[ERR]", 0 },
             Case { "warning: x", 0 }, Case { "", 0 } })
        EXPECT_EQ(level_of(c.text), c.level) << c.text;
}

TEST_F(Console, KeepsTheLastThousandAndCutsLongLines)
{
    DebugConsole c(true);
    for (int i = 0; i < 1001; ++i)
        c.push(std::to_string(i));
    EXPECT_EQ(c.lines().size(), 1000u);
    EXPECT_EQ(c.lines().front().line_text, "1");
    EXPECT_EQ(c.counts()[0], 1001u);
    std::string long_line;
    for (int i = 0; i < 2500; ++i)
        long_line += "长";
    c.push(long_line);
    EXPECT_EQ(c.lines().back().line_text, long_line.substr(0, 2000 * 3) + "…");
    // A collapsed console redraws for errors only.
    (void)c.take_dirty();
    c.push("plain");
    EXPECT_FALSE(c.take_dirty());
    c.push("[ERROR] x");
    EXPECT_TRUE(c.take_dirty());
}

TEST_F(Console, TapsByRegion)
{
    DebugConsole off;
    EXPECT_FALSE(off.press(375, 667, 330, 555));
    DebugConsole c(true);
    EXPECT_FALSE(c.press(375, 667, 100, 555));
    c = open_with(3);
    // Pressed on "清空", released on "收起": nothing.
    c.press(375, 667, 260, 270);
    c.release(375, 667, 340, 270);
    EXPECT_EQ(c.lines().size(), 3u);
    EXPECT_TRUE(c.expanded());
    c.press(375, 667, 260, 270);
    c.release(375, 667, 260, 270);
    EXPECT_TRUE(c.lines().empty());
    EXPECT_EQ(c.counts()[0], 0u);
    // A tap on the dimmed page collapses; a 3 px drag is still a tap.
    c.press(375, 667, 100, 100);
    c.drag(100, 103);
    c.release(375, 667, 100, 103);
    EXPECT_FALSE(c.expanded());
}

TEST_F(Console, DragsScrollAndFlingsCoast)
{
    DebugConsole c = open_with(200);
    // 5 px and on: a drag in the list scrolls and never taps.
    c.press(375, 667, 100, 400);
    c.drag(100, 405);
    c.drag(100, 443);
    c.release(375, 667, 100, 443);
    EXPECT_TRUE(c.expanded());
    EXPECT_EQ(c.scroll(), (std::pair<size_t, float> { 2, 0.0f }));
    // New lines keep the view where it is.
    c.push("new");
    EXPECT_EQ(c.scroll().first, 3u);
    // A 1,000 px/s fling coasts about 500 px and stops under 30 px/s.
    at(20);
    c.press(375, 667, 100, 400);
    c.drag(100, 410);
    at(20.02);
    c.drag(100, 420);
    at(20.04);
    c.release(375, 667, 100, 440);
    ASSERT_TRUE(c.fling_velocity());
    EXPECT_NEAR(*c.fling_velocity(), 1000, 1);
    const size_t start = c.scroll().first;
    double t = 20.04;
    int steps = 0;
    while (c.fling_velocity() && steps < 1000) {
        t += 0.016;
        c.step(t);
        ++steps;
    }
    EXPECT_FALSE(c.fling_velocity());
    // Entries not yet drawn count 19 px: about 485 px is 25 or 26 entries.
    EXPECT_NEAR(double(c.scroll().first - start), 25.5, 1.5);
    // Scrolling back below the newest line stops at it.
    EXPECT_TRUE(c.scroll_by(-1e6f));
    EXPECT_EQ(c.scroll(), (std::pair<size_t, float> { 0, 0.0f }));
    EXPECT_FALSE(c.scroll_by(-5));
}

TEST_F(Console, DrawsBadgeAndPanel)
{
    const uint32_t W = 375, H = 667;
    std::vector<uint32_t> frame(size_t(W) * H, 0xFFFFFF);
    DebugConsole off;
    EXPECT_TRUE(off.render(frame, W, H, 1, nullptr, { 0, H }).is_empty());
    DebugConsole c(true);
    auto fp = c.render(frame, W, H, 1, nullptr, { 0, H });
    // Green, or red once an error was logged, at 0.92 over white.
    EXPECT_EQ(fp.rows, std::pair(540u, 572u));
    EXPECT_EQ(frame[size_t(555) * W + 330] & 0xFFFFFF, 0x1BC66Du);
    c.push("❌ bad");
    std::fill(frame.begin(), frame.end(), 0xFFFFFF);
    (void)c.render(frame, W, H, 1, nullptr, { 0, H });
    EXPECT_EQ(frame[size_t(555) * W + 330] & 0xFFFFFF, 0xE7575Bu);
    c = open_with(1);
    std::fill(frame.begin(), frame.end(), 0xFFFFFF);
    fp = c.render(frame, W, H, 1, nullptr, { 0, H });
    EXPECT_EQ(fp.rows, std::pair(252u, H));
    ASSERT_TRUE(fp.lut);
    EXPECT_EQ(frame[0] & 0xFFFFFF, 0x8C8C8Cu);
    EXPECT_EQ(frame[size_t(400) * W + 100] & 0xFFFFFF, 0x1E1F24u);
    EXPECT_EQ(c.reach(H, 1), fp);
}

} // namespace
} // namespace zrv::overlay::debug_console

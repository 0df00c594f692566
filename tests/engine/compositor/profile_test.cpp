#include "engine/compositor/draw_profile.h"
#include "engine/compositor/frame_cost.h"

#include <gtest/gtest.h>

namespace zrv {
namespace {

struct DrawProfileOn {
    DrawProfileOn() { draw_profile::set_enabled_for_testing(true); }
    ~DrawProfileOn() { draw_profile::set_enabled_for_testing(std::nullopt); }
};

TEST(DrawProfile, RecordsNothingWhenOff)
{
    draw_profile::set_enabled_for_testing(false);
    draw_profile::record("盒子", 3.0);
    {
        draw_profile::Timer timer("组件");
    }
    EXPECT_FALSE(draw_profile::summary(6));
    draw_profile::set_enabled_for_testing(std::nullopt);
}

TEST(DrawProfile, SummaryListsTheCostliestButTotalsAll)
{
    DrawProfileOn on;
    static const char* const kLabels[] = { "a", "b", "c", "d", "e", "f", "g", "h" };
    for (int i = 0; i < 8; ++i)
        draw_profile::record(kLabels[i], double(i + 1));
    draw_profile::record("h", 1.0);
    const auto line = draw_profile::summary(6);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line,
        "绘制归因（合计 37.0ms）：h 9.0ms/2次  g 7.0ms/1次  f 6.0ms/1次  e 5.0ms/1次  "
        "d 4.0ms/1次  c 3.0ms/1次");
    // The table was emptied.
    EXPECT_FALSE(draw_profile::summary(6));
}

TEST(DrawProfile, EqualTotalsKeepFirstRecordedOrder)
{
    DrawProfileOn on;
    draw_profile::record("second", 0.0);
    draw_profile::record("first", 2.0);
    draw_profile::record("second", 2.0);
    const auto totals = draw_profile::take_totals();
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_STREQ(totals[0].label, "second");
    EXPECT_STREQ(totals[1].label, "first");
}

frame_cost::Category cat(
    const char* name, uint32_t count, double total, double slowest, const char* detail)
{
    return { name, total, count, slowest, detail };
}

TEST(FrameCost, SlowFrameLine)
{
    struct Case {
        const char* name;
        std::vector<frame_cost::Category> costs;
        double threshold;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        { "Example",
            { cat("缩放", 1, 2.0, 2.0, "b.jpg →100×100"),
                cat("解码", 2, 16.4, 12.3, "a.png 800×600") },
            1.0,
            "  〔慢：解码 2次 16.4ms（最慢 12.3 a.png 800×600） · 缩放 1次 2.0ms（最慢 2.0 b.jpg "
            "→100×100） 〕" },
        { "OnceWithoutDetailHasNoParenthesis", { cat("字形", 1, 3.0, 3.0, "") }, 1.0,
            "  〔慢：字形 1次 3.0ms 〕" },
        { "TwiceWithoutDetailShowsTheSlowest", { cat("字形", 2, 3.0, 2.0, "") }, 1.0,
            "  〔慢：字形 2次 3.0ms（最慢 2.0） 〕" },
        { "BelowThreshold", { cat("字形", 1, 0.9, 0.9, "") }, 1.0, std::nullopt },
        { "Empty", {}, 0.0, std::nullopt },
        { "EqualTotalsKeepOrder", { cat("b", 1, 1.0, 1.0, ""), cat("a", 1, 1.0, 1.0, "") }, 1.0,
            "  〔慢：b 1次 1.0ms · a 1次 1.0ms 〕" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame_cost::slow_line(c.costs, c.threshold), c.line);
    }
}

TEST(FrameCost, TakeLineEmptiesTheListEvenBelowThreshold)
{
    frame_cost::set_on(true);
    frame_cost::record("字形", frame_cost::start_if_on(), nullptr);
    EXPECT_FALSE(frame_cost::take_line(1e9));
    EXPECT_TRUE(frame_cost::take().empty());
    frame_cost::set_on(false);
}

TEST(FrameCost, ShortNames)
{
    EXPECT_EQ(frame_cost::shorten("images/x/pic.png?w=1#top"), "pic.png");
    EXPECT_EQ(frame_cost::shorten("dir/"), "");
    EXPECT_EQ(frame_cost::shorten("name"), "name");
}

} // namespace
} // namespace zrv

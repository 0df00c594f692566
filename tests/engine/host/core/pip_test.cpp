#include <gtest/gtest.h>

#include <vector>

#include "engine/host/engine_pip.h"
#include "engine/host/mini_engine.h"
#include "engine/renderer/components/pip/pip.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "tests/support/temp_package.h"

namespace zrv::host {
namespace {

namespace pip = components::pip;

TEST(PipModes, AttributeForms)
{
    struct Case {
        const char* text;
        bool push, pop;
    };
    const Case cases[] = {
        { "push", true, false },
        { "[\"push\"]", true, false },
        { "['push']", true, false },
        { " push , pop ", true, true },
        { "[\"pop\",\"push\"]", true, true },
        { "pop", false, true },
        { "", false, false },
        { "[]", false, false },
        { "pushy", false, false },
    };
    for (const Case& c : cases) {
        const auto [push, pop] = engine_pip::pip_modes(c.text);
        EXPECT_EQ(push, c.push) << c.text;
        EXPECT_EQ(pop, c.pop) << c.text;
    }
}

TEST(PipWindow, Placement)
{
    struct Case {
        float width, height, bottom, aspect;
        pip::Rect want;
    };
    const Case cases[] = {
        { 375, 667, 0, 0.5625f, { 243, 587.5f, 120, 67.5f } },
        { 375, 667, 0, 16.0f / 9.0f, { 243, 441.66666f, 120, 213.33333f } },
        { 200, 667, 0, 0.5625f, { 98, 604.375f, 90, 50.625f } },
        { 1000, 667, 0, 0.5625f, { 828, 565, 160, 90 } },
        // Tall and flat boxes are held to 2:1 and 1:2; a short screen keeps the window on it.
        { 375, 667, 50, 3, { 243, 365, 120, 240 } },
        { 375, 667, 0, 0.1f, { 243, 595, 120, 60 } },
        { 375, 100, 0, 1, { 243, 0, 120, 120 } },
    };
    for (const Case& c : cases) {
        const pip::Rect r = pip::place(c.width, c.height, c.bottom, c.aspect);
        EXPECT_FLOAT_EQ(r.x, c.want.x);
        EXPECT_NEAR(r.y, c.want.y, 0.001);
        EXPECT_FLOAT_EQ(r.width, c.want.width);
        EXPECT_NEAR(r.height, c.want.height, 0.001);
    }
}

class PipPress : public ::testing::Test {
protected:
    void SetUp() override
    {
        pip::Pip p;
        p.key = "v";
        p.tag = "video";
        p.rect = pip::place(375, 667, 0, 0.5625f); // (243, 587.5) 120 x 67.5
        pip::enter(std::move(p));
    }
    void TearDown() override { pip::clear(); }
};

TEST_F(PipPress, ReleaseConfirmsTheSamePart)
{
    struct Case {
        const char* name;
        float down_x, down_y, up_x, up_y;
        std::optional<pip::PipHit> want;
    };
    // The close button's centre is (349, 601.5), its touch radius 16.
    const Case cases[] = {
        { "close then body", 349, 601.5f, 329, 601.5f, std::nullopt },
        { "close within reach", 349, 601.5f, 360, 612, pip::PipHit::Close },
        { "body", 260, 640, 262, 641, pip::PipHit::Body },
        { "body then close", 260, 640, 349, 601.5f, std::nullopt },
        { "body then outside", 260, 640, 100, 640, std::nullopt },
        { "edge counts", 243, 655, 243, 655, pip::PipHit::Body },
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(pip::press(c.down_x, c.down_y)) << c.name;
        EXPECT_TRUE(pip::pressing()) << c.name;
        EXPECT_EQ(pip::release(c.up_x, c.up_y), c.want) << c.name;
        EXPECT_FALSE(pip::pressing()) << c.name;
    }
    // Outside the window the press is not the window's; a release without a press is nothing.
    EXPECT_FALSE(pip::press(100, 100));
    EXPECT_FALSE(pip::pressing());
    EXPECT_EQ(pip::release(260, 640), std::nullopt);
    // Closing ends a press.
    EXPECT_TRUE(pip::press(260, 640));
    EXPECT_TRUE(pip::exit().has_value());
    EXPECT_FALSE(pip::pressing());
    EXPECT_FALSE(pip::press(260, 640));
}

TEST_F(PipPress, RowsReached)
{
    const auto rows = pip::reach(1334, 2);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->first, 1175u);
    EXPECT_EQ(rows->second, 1311u);
    // Clamped to the output, none past it.
    EXPECT_EQ(pip::reach(1200, 2)->second, 1200u);
    EXPECT_FALSE(pip::reach(1100, 2));
    pip::clear();
    EXPECT_FALSE(pip::reach(1334, 2));
}

// A 64 x 48 window over a grey output at scale 1: a two-pixel frame stretched into it, the
// corners rounded into the grey, the close button darkened with a light cross.
TEST(PipPaint, FrameCornersAndCloseButton)
{
    constexpr std::uint32_t W = 80, H = 60;
    std::vector<std::uint32_t> out(W * H, 0x808080);
    // A 2 x 1 frame: red on the left, blue on the right; alpha is ignored.
    const std::vector<std::uint8_t> rgba = { 255, 0, 0, 0, 0, 0, 255, 255 };
    pip::paint(out, W, H, 1, { 4, 4, 64, 48 }, pip::Picture { rgba, 2, 1 });
    auto at = [&](std::uint32_t x, std::uint32_t y) { return out[y * W + x]; };
    EXPECT_EQ(at(3, 30), 0x808080u); // outside
    EXPECT_EQ(at(10, 30), 0xFF0000u);
    EXPECT_EQ(at(40, 40), 0x0000FFu);
    EXPECT_EQ(at(4, 4), 0x808080u); // outside the rounded corner
    EXPECT_EQ(at(5, 51), 0x808080u);
    // The close centre (pw - 14, 14) of the window is output (54, 18): on the cross, blue
    // darkened then lightened by 95 %; beside the cross inside the disc, blue * 0.45.
    EXPECT_EQ(at(54, 18), 0xF2F2F8u);
    EXPECT_EQ(at(61, 18), 0x000073u);
    EXPECT_EQ(at(54, 32), 0x0000FFu); // below the disc

    // No frame: black; a window hanging off the left edge is clipped, not wrapped.
    std::vector<std::uint32_t> dark(W * H, 0x808080);
    pip::paint(dark, W, H, 1, { -10, 2, 30, 20 }, std::nullopt);
    EXPECT_EQ(dark[10 * W + 0], 0u);
    EXPECT_EQ(dark[10 * W + W - 1], 0x808080u);
}

// A live pusher the host draws leaves its page on a push into the window in the corner; going
// back to it, the page hears leavepictureinpicture once its render tree is built, or on the
// 11th frame that finds it unbuilt. The test drops the page's layout before each of the
// frames the build "takes", so that those frames find no render tree; the last of them
// changes the page's data, so that it is laid out again at that frame's end.
TEST(PipLeave, WaitsAtMostTenFramesForThePage)
{
    struct Case {
        int build_frames;
        int delivered_on; // the frame, counted from the one after the window closed
    };
    const Case cases[] = { { 0, 1 }, { 3, 4 }, { 9, 10 }, { 10, 11 }, { 11, 11 }, { 15, 11 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build_frames);
        test_support::TempPackage package({
            { "app.json", R"({"pages":["pages/a/a","pages/b/b"]})" },
            { "app.js", "App({ log: [] });" },
            { "pages/a/a.js",
                "Page({ onEnter() { getApp().log.push('enter'); },"
                " onLeave() { getApp().log.push('leave'); } });" },
            { "pages/a/a.wxml",
                R"(<live-pusher id="lp" picture-in-picture-mode="push" )"
                R"(bindenterpictureinpicture="onEnter" bindleavepictureinpicture="onLeave" )"
                R"(style="width:90px;height:160px"></live-pusher>)" },
            { "pages/b/b.js", "Page({});" },
            { "pages/b/b.wxml", "<view>b</view>" },
        });
        auto made = MiniEngine::new_with_options(package.root(), package.data(), 375, 667,
            backend::HostEnv {},
            ZRV_MUST(EngineOptions::from_json(R"({"sameLayer":["live-pusher"]})")), 2);
        ASSERT_TRUE(made.is_ok()) << made.error().message;
        auto e = made.release_value();
        ASSERT_TRUE(e->launch(std::nullopt).is_ok());
        uint64_t now = 1000;
        (void)e->pump_ex(now);
        const auto log = [&] { return ZRV_MUST(e->eval("getApp().log.splice(0).join(' ')")); };

        (void)ZRV_MUST(e->eval("wx.navigateTo({ url: '/pages/b/b' }), 1"));
        for (int i = 0; i < 4; ++i)
            (void)e->pump_ex(now += 200);
        const auto open = pip::current();
        ASSERT_TRUE(open);
        EXPECT_EQ(log(), "enter");
        EXPECT_FLOAT_EQ(open->rect.x, 243);
        EXPECT_NEAR(open->rect.y, 441.67, 0.01);
        EXPECT_FLOAT_EQ(open->rect.width, 120);
        EXPECT_NEAR(open->rect.height, 213.33, 0.01);

        (void)ZRV_MUST(e->eval("wx.navigateBack(), 1"));
        for (int i = 0; i < 20 && pip::visible(); ++i)
            (void)e->pump_ex(now += 16);
        ASSERT_FALSE(pip::visible());
        ASSERT_EQ(log(), "");

        int delivered = 0;
        for (int frame = 1; frame <= 20 && delivered == 0; ++frame) {
            if (frame <= c.build_frames)
                const_cast<wxml_renderer::WxmlRenderer*>(e->renderer())->invalidate_layout();
            if (frame == c.build_frames)
                (void)ZRV_MUST(e->eval("getCurrentPages()[0].setData({ built: true }), 1"));
            (void)e->pump_ex(now += 16);
            const std::string heard = ZRV_MUST(e->eval("getApp().log.join(' ')"));
            if (!heard.empty()) {
                EXPECT_EQ(heard, "leave");
                delivered = frame;
            }
        }
        EXPECT_EQ(delivered, c.delivered_on);
        for (int i = 0; i < 12; ++i)
            (void)e->pump_ex(now += 16);
        EXPECT_EQ(log(), delivered ? "leave" : "");
    }
}

} // namespace
} // namespace zrv::host

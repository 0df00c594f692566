/*
 * Runs a MiniEngine in split view over a temporary three-page package and checks both panes by
 * colour. make_split launches the engine and tick pumps one frame and collects the frameset event;
 * after that frame_at reads the live pane and side_at the other one. Navigation, focus, wheel and
 * resize calls show in the pixels only after another tick, so the tests pump between acting and
 * reading. Both pixel helpers take coordinates inside their own pane, which is why the same point
 * (200, 100) serves for left and right. A test declares its Package before the engine, so the
 * engine is destroyed first, while its folders still exist.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "engine/canvas/codec/png_encode.h"
#include "engine/host/frame/pump_bits.h"
#include "engine/host/mini_engine.h"
#include "engine/runtime/app.h"
#include "tests/support/temp_package.h"

namespace zrv::host {
namespace {

using Package = zrv::test_support::TempPackage;

// Three pages told apart by colour: a long striped page (red, with a green band at 300 px),
// a blue one and a yellow one. Page a's colour comes from its data.
std::map<std::string, std::string> pages(std::string app_json_extra = {})
{
    // The extra text is pasted inside the app.json object just before the closing brace, so it
    // must be empty or start with a comma, as in ,"frameset":true.
    return {
        { "app.json", R"({"pages":["pages/a/a","pages/b/b","pages/c/c"])" + app_json_extra + "}" },
        { "app.js", "App({});" },
        { "pages/a/a.wxml",
            "<view style=\"height:300px;background:{{c}}\"></view>"
            "<view style=\"height:300px;background:#00ff00\"></view>"
            "<view style=\"height:1400px;background:{{c}}\"></view>" },
        { "pages/a/a.js",
            "Page({ data: { c: '#ff0000' }, onUnload: function () { globalThis.__aGone = true; } "
            "});" },
        { "pages/b/b.wxml", "<view style=\"height:2000px;background:#0000ff\"></view>" },
        { "pages/b/b.js", "Page({ onUnload: function () { globalThis.__bGone = true; } });" },
        { "pages/c/c.wxml", "<view style=\"height:2000px;background:#ffff00\"></view>" },
        { "pages/c/c.js", "Page({});" },
    };
}

// Builds and launches an engine over the package. A failed creation is recorded as a test failure
// and returned as null, so callers assert the pointer before using it.
std::unique_ptr<MiniEngine> make_split(const Package& p, const char* options, uint32_t width = 800,
    uint32_t height = 600, float ratio = 1)
{
    auto engine = MiniEngine::new_with_options(
        p.root(), p.data(), width, height, {}, ZRV_MUST(EngineOptions::from_json(options)), ratio);
    EXPECT_TRUE(engine.is_ok()) << (engine.is_error() ? engine.error().message : "");
    // EXPECT_TRUE does not stop the function, so the error has to leave here before release_value
    // is reached.
    if (engine.is_error()) return nullptr;
    auto e = engine.release_value();
    EXPECT_TRUE(e->launch(std::nullopt).is_ok());
    return e;
}

// What one pump produced: its result bits, and the frameset event if one was queued.
struct SplitTick {
    uint32_t bits { 0 };
    std::optional<JsonValue> frameset;
};

// Pumps one frame and empties the event queue. An empty frameset means that no such event was
// waiting, which the tests use to check that the layout is not reported again.
SplitTick tick(MiniEngine& e)
{
    // The clock is shared by all engines in the process and moves 16 ms per call, so no engine
    // sees time run backwards; the first pump gets 1016.
    static uint64_t now = 1000;
    SplitTick t;
    t.bits = e.pump_ex(now += 16);
    // The queue is read to its end so that no event is left for the next tick. Other types are
    // dropped, and of several frameset events the last one stays.
    while (auto text = e.poll_event()) {
        auto v = ZRV_MUST(json::parse(*text));
        if (v.value("type", "") == "frameset") t.frameset = v;
    }
    return t;
}

uint32_t frame_at(const MiniEngine& e, uint32_t x, uint32_t y)
{
    // Rows are frame_width words apart, which is the pane's width during a split and not the
    // window's. The mask drops the top byte, so the result compares directly with the kRed style
    // constants.
    return e.frame_buffer()[size_t(y) * e.frame_width() + x] & 0xFFFFFF;
}

// The side picture as 0x00RRGGBB words, read through the host's RGBA interface.
std::vector<uint32_t> side_words(MiniEngine& e)
{
    const auto [w, h] = e.side_pixel_size();
    // Four bytes per pixel and rows without padding, so a complete copy returns exactly the
    // buffer's size; another count gives an empty result.
    std::vector<uint8_t> bytes(size_t(w) * h * 4);
    if (e.side_pixels_into(bytes.data(), bytes.size(), uint64_t(w) * 4, false) != bytes.size())
        return {};
    std::vector<uint32_t> out(size_t(w) * h);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint32_t(bytes[i * 4]) << 16 | uint32_t(bytes[i * 4 + 1]) << 8 | bytes[i * 4 + 2];
    return out;
}

uint32_t side_at(MiniEngine& e, uint32_t x, uint32_t y)
{
    const auto words = side_words(e);
    const size_t at = size_t(y) * e.side_pixel_size().first + x;
    // An index past the picture, or an empty picture, gives 0xDEAD, which equals none of the
    // colours below, so a missing side pane fails a comparison instead of reading out of range.
    return at < words.size() ? words[at] : 0xDEAD;
}

std::string current_route(MiniEngine& e)
{
    return ZRV_MUST(e.eval("__currentPage.route"));
}

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00;
constexpr uint32_t kGrey = 0xF7F7F7;

// The window splits from 600 px on under "auto", and framesetMinWidth moves that limit. The engine
// option "off" beats app.json, while an unknown value such as "yes" leaves the decision to
// app.json, which needs both frameset and resizable. A pane is half the width rounded down: 1201
// gives 600, yet the event still reports a total of 1201.
TEST(SplitView, SettingsAndWidthDecideTheSplit)
{
    struct Case {
        const char* options;
        std::string app_json;
        uint32_t width;
        bool split;
        uint32_t pane;
    };
    const Case cases[] = {
        { R"({"frameset":"auto"})", "", 599, false, 599 },
        { R"({"frameset":"auto"})", "", 600, true, 300 },
        { R"({"frameset":"auto"})", "", 1201, true, 600 },
        { R"({"frameset":true,"framesetMinWidth":900})", "", 800, false, 800 },
        { R"({"frameset":"off"})", R"(,"frameset":true,"resizable":true)", 800, false, 800 },
        { R"({})", R"(,"frameset":true)", 800, false, 800 },
        { R"({})", R"(,"frameset":true,"resizable":true)", 800, true, 400 },
        { R"({"frameset":"yes"})", R"(,"frameset":true,"resizable":true)", 800, true, 400 },
    };
    for (const Case& c : cases) {
        Package p(pages(c.app_json));
        auto e = make_split(p, c.options, c.width);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->split_active(), c.split) << c.options << c.app_json << " " << c.width;
        EXPECT_EQ(e->frame_width(), c.pane) << c.options << c.app_json << " " << c.width;
        const SplitTick t = tick(*e);
        EXPECT_EQ(t.frameset.has_value(), c.split) << c.options << " " << c.width;
        if (c.split) {
            EXPECT_EQ((*t.frameset)["totalWidth"], c.width);
        }
    }
}

// Follows two pages through focus changes. The page stack keeps both pages throughout; only which
// of them is live changes, and the other is shown as a picture.
TEST(SplitView, TheSidePaneShowsTheOtherPageAndFocusSwapsTheLivePage)
{
    Package p(pages());
    auto e = make_split(p, R"({"frameset":"on"})");
    ASSERT_TRUE(e);

    // One page: it is live in the left pane, the right pane shows the grey placeholder.
    SplitTick t = tick(*e);
    EXPECT_TRUE(t.bits & frame::kPumpSidePane);
    EXPECT_EQ((*t.frameset)["livePane"], "left");
    EXPECT_EQ(e->side_pixel_size(), std::make_pair(400u, 600u));
    EXPECT_EQ(side_at(*e, 200, 100), kGrey);
    EXPECT_EQ(frame_at(*e, 200, 100), kRed);
    EXPECT_FALSE(tick(*e).bits & frame::kPumpSidePane) << "an unchanged side pane is kept";

    // Two pages: the new one is live on the right, the first one's picture on the left.
    ASSERT_TRUE(e->navigate("pages/b/b").is_ok());
    t = tick(*e);
    EXPECT_EQ((*t.frameset)["livePane"], "right");
    EXPECT_EQ(frame_at(*e, 200, 100), kBlue);
    EXPECT_EQ(side_at(*e, 200, 100), kRed);
    // Page a's green band covers y 300 to 600, so y 400 hits it. Two probes tell a real picture of
    // the page from a plain red fill.
    EXPECT_EQ(side_at(*e, 200, 400), kGreen);

    // Focus on the left: page a is live, events and data go to it.
    EXPECT_TRUE(e->frameset_focus(true));
    EXPECT_FALSE(e->frameset_focus(true)) << "already arranged so";
    t = tick(*e);
    ASSERT_TRUE(t.frameset);
    EXPECT_EQ((*t.frameset)["livePane"], "left");
    EXPECT_EQ(current_route(*e), "pages/a/a");
    EXPECT_EQ(ZRV_MUST(e->eval("getCurrentPages().length")), "2");
    EXPECT_EQ(frame_at(*e, 200, 100), kRed);
    EXPECT_EQ(side_at(*e, 200, 100), kBlue);
    (void)e->eval("__currentPage.setData({ c: '#ffff00' })");
    // The new data reaches the pixels with the next pump, so the tick has to come before the
    // colour is read.
    tick(*e);
    EXPECT_EQ(frame_at(*e, 200, 100), kYellow);

    // Back to the right pane: page a's picture keeps what was set while it was live.
    EXPECT_TRUE(e->frameset_focus(false));
    tick(*e);
    EXPECT_EQ(current_route(*e), "pages/b/b");
    EXPECT_EQ(frame_at(*e, 200, 100), kBlue);
    EXPECT_EQ(side_at(*e, 200, 100), kYellow);
}

// A window of 8 x 4 gives a side picture of 4 x 4, small enough to count bytes by hand. The
// minimum width is lowered to 8 because such a window would not split otherwise.
TEST(SplitView, SidePixelsFollowTheHostsBufferRules)
{
    Package p(pages());
    auto w = make_split(p, R"({"frameset":"on","framesetMinWidth":8})", 8, 4);
    ASSERT_TRUE(w);
    std::vector<uint8_t> none(64);
    EXPECT_EQ(w->side_pixels_into(none.data(), none.size(), 16, false), 0u) << "no picture yet";
    tick(*w);
    ASSERT_EQ(w->side_pixel_size(), std::make_pair(4u, 4u));
    // The last row needs no padding, so the size is one row of 16 bytes plus three strides: 16 +
    // 48 = 64. With a stride of 20 further down it is 16 + 60 = 76.
    const size_t exact = 4 * 4 + 16 * 3;
    std::vector<uint8_t> buf(exact + 8, 0x11);
    EXPECT_EQ(w->side_pixels_into(buf.data(), exact - 1, 16, false), 0u) << "one byte short";
    EXPECT_EQ(w->side_pixels_into(buf.data(), buf.size(), 15, false), 0u) << "stride too short";
    EXPECT_EQ(buf[0], 0x11) << "nothing written when refused";
    EXPECT_EQ(w->side_pixels_into(buf.data(), exact, 16, true), exact);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 4),
        (std::vector<uint8_t> { 0xF7, 0xF7, 0xF7, 0xFF }));
    // Stride 20: the 4 bytes after each row stay untouched.
    std::vector<uint8_t> padded(4 * 4 + 20 * 3, 0x22);
    EXPECT_EQ(w->side_pixels_into(padded.data(), padded.size(), 20, false), padded.size());
    // Row 0 fills bytes 0 to 15, so byte 16 is the first of its padding and byte 20 starts row 1.
    EXPECT_EQ(padded[16], 0x22);
    EXPECT_EQ(padded[20], 0xF7);
}

// Wheel steps go to the page that is not live. Whether they moved it is read from the side pane
// bit: a step that changes nothing must not cause a new picture.
TEST(SplitView, SideWheelScrollsTheOtherPageWithoutBounce)
{
    Package p(pages());
    auto e = make_split(p, R"({"frameset":"on"})");
    ASSERT_TRUE(e);
    tick(*e);
    ASSERT_TRUE(e->navigate("pages/b/b").is_ok());
    tick(*e);
    ASSERT_EQ(side_at(*e, 200, 100), kRed);

    e->side_wheel(true, -200);
    EXPECT_FALSE(tick(*e).bits & frame::kPumpSidePane) << "already at the top: no overscroll";
    e->side_wheel(true, 0.001f);
    EXPECT_FALSE(tick(*e).bits & frame::kPumpSidePane) << "a step under 0.01 px";
    e->side_wheel(true, 250);
    EXPECT_TRUE(tick(*e).bits & frame::kPumpSidePane);
    // With 250 px scrolled, y 100 of the pane shows y 350 of the page, inside the green band from
    // 300 to 600.
    EXPECT_EQ(side_at(*e, 200, 100), kGreen) << "the green band moved up by 250 px";
    EXPECT_EQ(frame_at(*e, 200, 100), kBlue) << "the live page did not move";
}

// Covers a push and a back while the lower page of the stack is live.
TEST(SplitView, NavigationWithTheLeftPaneLive)
{
    Package p(pages());
    auto e = make_split(p, R"({"frameset":"on"})");
    ASSERT_TRUE(e);
    tick(*e);
    ASSERT_TRUE(e->navigate("pages/b/b").is_ok());
    tick(*e);
    ASSERT_TRUE(e->frameset_focus(true));
    tick(*e);

    // A push from the left pane replaces the right pane's page.
    ASSERT_TRUE(e->navigate("pages/c/c").is_ok());
    SplitTick t = tick(*e);
    EXPECT_EQ(ZRV_MUST(e->eval("getCurrentPages().map(function (p) { return p.route }).join()")),
        "pages/a/a,pages/c/c");
    // Page b's onUnload sets this flag on globalThis, where it outlives the page, so it proves
    // that b was unloaded and not just hidden.
    EXPECT_EQ(ZRV_MUST(e->eval("String(globalThis.__bGone)")), "true");
    EXPECT_FALSE(e->side_focus());
    EXPECT_EQ(frame_at(*e, 200, 100), kYellow);
    EXPECT_EQ(side_at(*e, 200, 100), kRed);

    // Back with the left pane live: the top comes live first, then it is closed.
    ASSERT_TRUE(e->frameset_focus(true));
    tick(*e);
    ASSERT_TRUE(e->back());
    t = tick(*e);
    EXPECT_EQ(current_route(*e), "pages/a/a");
    EXPECT_EQ(ZRV_MUST(e->eval("getCurrentPages().length")), "1");
    EXPECT_EQ(frame_at(*e, 200, 100), kRed);
    // Only page a is left, so the right pane falls back to the grey placeholder.
    EXPECT_EQ(side_at(*e, 200, 100), kGrey);
}

// Page a is live when the window shrinks below the limit, yet page b, the top of the stack, must
// be the one that fills the single pane. The side picture then has size 0 x 0 and the frame takes
// the whole 500 px.
TEST(SplitView, NarrowingTheWindowEndsTheSplitWithTheTopPageLive)
{
    Package p(pages());
    auto e = make_split(p, R"({"frameset":"on"})");
    ASSERT_TRUE(e);
    tick(*e);
    ASSERT_TRUE(e->navigate("pages/b/b").is_ok());
    tick(*e);
    ASSERT_TRUE(e->frameset_focus(true));
    tick(*e);
    EXPECT_TRUE(e->resize(500, 600, 1));
    SplitTick t = tick(*e);
    ASSERT_TRUE(t.frameset);
    EXPECT_EQ((*t.frameset)["on"], false);
    EXPECT_EQ(e->side_pixel_size(), std::make_pair(0u, 0u));
    EXPECT_EQ(current_route(*e), "pages/b/b");
    EXPECT_EQ(e->frame_width(), 500u);
    EXPECT_EQ(frame_at(*e, 250, 100), kBlue);
    EXPECT_FALSE(tick(*e).frameset) << "switching off is reported once";
}

TEST(SplitView, ThePlaceholderCarriesTheCapsuleAndThePackagesPicture)
{
    auto files = pages();
    // A 20 x 10 opaque black picture.
    std::vector<uint8_t> rgba(20 * 10 * 4, 0);
    // Only every fourth byte, the alpha, is set; the colour bytes stay 0, which makes opaque
    // black.
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 0xFF;
    const auto png = ZRV_MUST(codec::encode_png_rgba(rgba.data(), 20, 10, 80));
    files["frameset/placeholder.png"] = std::string(png.begin(), png.end());
    Package p(files);
    auto e = make_split(
        p, R"({"frameset":"on","navigationBar":true,"menuButton":true})", 1000, 800, 2);
    ASSERT_TRUE(e);
    SplitTick t = tick(*e);
    ASSERT_TRUE(t.frameset);
    ASSERT_TRUE((*t.frameset)["sideCapsule"].is_object());
    // Each pane is 500 x 800 logical px, doubled by the ratio of 2.
    ASSERT_EQ(e->side_pixel_size(), std::make_pair(1000u, 1600u));
    // Drawn at the ratio: 40 x 20 device px, centred.
    EXPECT_EQ(side_at(*e, 480, 790), 0x000000u);
    EXPECT_EQ(side_at(*e, 519, 809), 0x000000u);
    EXPECT_EQ(side_at(*e, 479, 790), kGrey);
    EXPECT_EQ(side_at(*e, 520, 809), kGrey);
    // The capsule's frame sits at its rectangle: somewhere in it the picture is not grey.
    const JsonValue& r = (*t.frameset)["sideCapsule"];
    // The event gives the rectangle in logical px, so it is doubled to index the device-pixel
    // picture.
    const auto cx = uint32_t(r["x"].get<double>() * 2), cy = uint32_t(r["y"].get<double>() * 2);
    const auto cw = uint32_t(r["width"].get<double>() * 2);
    const auto ch = uint32_t(r["height"].get<double>() * 2);
    const auto words = side_words(*e);
    // Guards the loop below, which indexes the words with a fixed row length of 1000.
    ASSERT_EQ(words.size(), size_t(1000) * 1600);
    bool drawn = false;
    for (uint32_t y = cy; y < cy + ch && y < 1600; ++y)
        for (uint32_t x = cx; x < cx + cw && x < 1000; ++x)
            drawn = drawn || words[size_t(y) * 1000 + x] != kGrey;
    EXPECT_TRUE(drawn);
}

} // namespace
} // namespace zrv::host

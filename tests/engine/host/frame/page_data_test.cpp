/*
 * Drives whole engines through scripted steps and checks the colours that reach the screen after
 * each. Every case gets its own package and engine; its ticks run in order on one clock, so a
 * later tick starts from the data, page stack and scroll position the earlier ones left. A tick
 * makes its changes first, then pumps frames, then samples fixed points of the live pane and, in
 * split view, of the side pane.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "engine/host/mini_engine.h"
#include "engine/runtime/app.h"
#include "tests/support/temp_package.h"

namespace zrv::host::page_data {
namespace {

using Package = zrv::test_support::TempPackage;

// Colours are 0xRRGGBB, the form both samplers produce before comparing.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00;
constexpr uint32_t kCyan = 0x00FFFF, kGrey = 0xF7F7F7;

// Two pages whose colours all come from their data: page a's top band (`c`) over a band drawn
// by a component (`k`, its own data), page b's band (`c`).
std::map<std::string, std::string> pages()
{
    // Page a stacks 300 px of its own colour, 100 px of the component and 1400 px of white. Row
    // 100 therefore shows `c` and row 350 shows `k`. The component stores itself in a global when
    // attached, which lets a step call its setData directly.
    return {
        { "app.json", R"({"pages":["pages/a/a","pages/b/b"],
            "usingComponents":{"swatch":"/components/swatch/swatch"}})" },
        { "app.js", "App({});" },
        { "pages/a/a.wxml",
            "<view style=\"height:300px;background:{{c}}\"></view><swatch />"
            "<view style=\"height:1400px;background:#ffffff\"></view>" },
        { "pages/a/a.js", "Page({ data: { c: '#ff0000' } });" },
        { "pages/b/b.wxml", "<view style=\"height:2000px;background:{{c}}\"></view>" },
        { "pages/b/b.js", "Page({ data: { c: '#0000ff' } });" },
        { "components/swatch/swatch.json", R"({"component":true})" },
        { "components/swatch/swatch.wxml",
            "<view style=\"height:100px;background:{{k}}\"></view>" },
        { "components/swatch/swatch.js",
            "Component({ data: { k: '#00ff00' }, lifetimes: { attached: function () { "
            "globalThis.__swatch = this; } } });" },
    };
}

// The top colour is checked on every tick. Zero means unchecked for band and side, so black cannot
// be expected there.
struct Tick {
    std::function<void(MiniEngine&)> before; // what the step does before its frames
    uint32_t top; // the live pane's colour at (200, 100) once the frames ran
    uint32_t band = 0; // and at (200, 350), 0 when not checked
    uint32_t side = 0; // the side pane's at (200, 100), 0 when not checked
};

void run_js(MiniEngine& e, const char* script)
{
    // A failed ASSERT returns from this helper only; the calling step carries on with the test
    // marked as failed.
    ASSERT_TRUE(e.eval(script).is_ok()) << script;
}

// Every way the engine writes the data the top page renders from, each ending in frames that
// show what the data says: the renderer skips comparing data it has seen by its serial, so a
// write that kept the serial would leave the last picture.
TEST(PageData, EveryWriteReachesThePaintedFrame)
{
    // The closure owns the finished script, so it stays valid after set_a returns. The write goes
    // to whichever page is current when the step runs: after navigating to page b it changes b,
    // not a.
    const auto set_a = [](const char* colour) {
        return [script = std::string("__currentPage.setData({ c: '") + colour + "' }); 0"](
                   MiniEngine& e) { run_js(e, script.c_str()); };
    };
    const auto nothing = [](MiniEngine&) {};
    struct Case {
        const char* name;
        const char* options;
        std::vector<Tick> ticks;
    };
    // Each tick lists the step, the top colour, then optionally the band and side colours.
    const Case cases[] = {
        { "the first frame shows the data the page starts with", "{}",
            { { nothing, kRed, kGreen }, { nothing, kRed, kGreen } } },
        { "setData, still frames, then setData back", "{}",
            { { nothing, kRed }, { set_a("#ffff00"), kYellow }, { nothing, kYellow },
                { set_a("#ff0000"), kRed } } },
        { "two setData calls in one frame, the last back to what is shown", "{}",
            { { nothing, kRed },
                { [](MiniEngine& e) {
                     // Both writes land before the next frame, so the yellow is never expected on
                     // screen; the cyan tick afterwards shows that later writes still get through.
                     run_js(e, "__currentPage.setData({ c: '#ffff00' }); 0");
                     run_js(e, "__currentPage.setData({ c: '#ff0000' }); 0");
                 },
                    kRed },
                { set_a("#00ffff"), kCyan } } },
        { "a component's own setData", "{}",
            { { nothing, kRed, kGreen },
                { [](MiniEngine& e) { run_js(e, "__swatch.setData({ k: '#0000ff' }); 0"); }, kRed,
                    kBlue } } },
        { "setData in the frame the window is resized (a whole repaint)", "{}",
            { { nothing, kRed },
                { [&](MiniEngine& e) {
                     // The write comes before the resize with no frame between them, so one frame
                     // has to handle both.
                     set_a("#ffff00")(e);
                     ASSERT_TRUE(e.resize(800, 580, 1));
                 },
                    kYellow } } },
        { "setData then navigateTo in one frame, and back", "{}",
            { { nothing, kRed },
                { [&](MiniEngine& e) {
                     // Page a is covered before a frame has shown its yellow, which must appear
                     // once back uncovers it.
                     set_a("#ffff00")(e);
                     ASSERT_TRUE(e.navigate("pages/b/b").is_ok());
                 },
                    kBlue },
                { [](MiniEngine& e) { ASSERT_TRUE(e.back()); }, kYellow } } },
        { "setData on the covered page, then back", "{}",
            { { nothing, kRed },
                { [](MiniEngine& e) { ASSERT_TRUE(e.navigate("pages/b/b").is_ok()); }, kBlue },
                { [](MiniEngine& e) {
                     // Index 0 is the bottom of the page stack, here page a. The live pane stays
                     // blue until back reveals the change.
                     run_js(e, "getCurrentPages()[0].setData({ c: '#ffff00' }); 0");
                 },
                    kBlue },
                { [](MiniEngine& e) { ASSERT_TRUE(e.back()); }, kYellow },
                { set_a("#00ffff"), kCyan } } },
        { "reLaunch opens the page again with its first data", "{}",
            { { set_a("#ffff00"), kYellow },
                { [](MiniEngine& e) { run_js(e, "wx.reLaunch({ url: '/pages/a/a' }); 0"); }, kRed,
                    kGreen } } },
        { "split view: setData then the focus moves in one frame", R"({"frameset":"on"})",
            { { nothing, kRed, 0, kGrey },
                { [](MiniEngine& e) { ASSERT_TRUE(e.navigate("pages/b/b").is_ok()); }, kBlue, 0,
                    kRed },
                { [](MiniEngine& e) { ASSERT_TRUE(e.frameset_focus(true)); }, kRed, 0, kBlue },
                { [&](MiniEngine& e) {
                     // Focus is on page a here, so a turns yellow and then becomes the side pane
                     // as focus returns to b. The next set_a writes b, giving green live and
                     // yellow at the side.
                     set_a("#ffff00")(e);
                     ASSERT_TRUE(e.frameset_focus(false));
                 },
                    kBlue, 0, kYellow },
                { set_a("#00ff00"), kGreen, 0, kYellow } } },
        { "split view: the side pane painted from its own data between live frames",
            R"({"frameset":"on"})",
            { { nothing, kRed },
                { [](MiniEngine& e) { ASSERT_TRUE(e.navigate("pages/b/b").is_ok()); }, kBlue, 0,
                    kRed },
                { set_a("#ffff00"), kYellow, 0, kRed },
                { [](MiniEngine& e) { e.side_wheel(true, 250); }, kYellow, 0, kGreen },
                { set_a("#00ffff"), kCyan, 0, kGreen } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh package and engine per case keep data and scroll position from leaking into the
        // next one.
        Package p(pages());
        auto made = MiniEngine::new_with_options(
            p.root(), p.data(), 800, 600, {}, ZRV_MUST(EngineOptions::from_json(c.options)), 1);
        ASSERT_TRUE(made.is_ok()) << made.error().message;
        auto e = made.release_value();
        ASSERT_TRUE(e->launch(std::nullopt).is_ok());
        // The clock is declared outside the tick loop because time must keep rising across ticks;
        // each tick adds 40 frames of 16 ms, 640 ms in all.
        uint64_t now = 1000;
        for (size_t i = 0; i < c.ticks.size(); ++i) {
            SCOPED_TRACE(i);
            const Tick& t = c.ticks[i];
            // No frame runs inside the step, so everything it does is seen together by the first
            // pump below.
            t.before(*e);
            // Long enough for a page transition to end.
            for (int f = 0; f < 40; ++f)
                (void)e->pump_ex(now += 16);
            // The engine runs at ratio 1, so logical points are pixel indexes. The width is read
            // on each call, since a step may resize the window, and the mask drops the top byte.
            const auto at = [&](uint32_t x, uint32_t y) {
                return e->frame_buffer()[size_t(y) * e->frame_width() + x] & 0xFFFFFF;
            };
            EXPECT_EQ(at(200, 100), t.top);
            if (t.band) {
                EXPECT_EQ(at(200, 350), t.band);
            }
            if (t.side) {
                const auto [w, h] = e->side_pixel_size();
                std::vector<uint8_t> bytes(size_t(w) * h * 4);
                // The rows are packed at four bytes per pixel, and the call must report the whole
                // buffer as written before any byte is read.
                ASSERT_EQ(e->side_pixels_into(bytes.data(), bytes.size(), uint64_t(w) * 4, false),
                    bytes.size());
                // Byte offset of the point (200, 100). After side_wheel(true, 250) this point
                // shows page row 350, inside the component's band at 300 to 400, hence the green
                // expected there.
                const size_t px = (size_t(100) * w + 200) * 4;
                EXPECT_EQ(uint32_t(bytes[px]) << 16 | uint32_t(bytes[px + 1]) << 8 | bytes[px + 2],
                    t.side);
            }
        }
    }
}

} // namespace
} // namespace zrv::host::page_data

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "engine/base/env.h"
#include "engine/host/frame/image_arrival.h"
#include "engine/host/frame/pump_bits.h"
#include "engine/host/mini_engine.h"
#include "engine/json/json.h"
#include "engine/renderer/components/image_clock.h"
#include "engine/renderer/components/image_net.h"
#include "engine/renderer/components/prefetch.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "tests/engine/host/frame/stderr_capture.h"
#include "tests/engine/renderer/components/image/image_test_support.h"
#include "tests/support/net_peers/http_peer.h"
#include "tests/support/temp_package.h"

namespace zrv::host {
namespace {

using namespace frame;
using components::test::FakeClock;
using Package = zrv::test_support::TempPackage;
using wxml_renderer::ImagePlan;

backend::HostEnv image_env(std::map<std::string, std::string> vars)
{
    return backend::HostEnv::from_lookup(
        [vars](std::string_view name) -> std::optional<std::string> {
            auto it = vars.find(std::string(name));
            if (it == vars.end()) return std::nullopt;
            return it->second;
        });
}

const auto kImageLog = image_env({ { "ZORV_DAMAGE_LOG", "" } });

// One page whose markup is given, a plain grey background, no navigation bar.
std::map<std::string, std::string> one_page(
    const std::string& wxml, const std::string& js = "Page({ data: { show: true } });")
{
    return {
        { "app.json", R"({"pages":["pages/p/p"]})" },
        { "app.js", "App({});" },
        { "pages/p/p.wxml", wxml },
        { "pages/p/p.js", js },
        { "pages/p/p.wxss", "page { background: #808080; }" },
    };
}

std::unique_ptr<MiniEngine> make_imaging(const Package& p, backend::HostEnv env = kImageLog)
{
    auto engine = MiniEngine::new_with_options(
        p.root(), p.data(), 375, 812, std::move(env), ZRV_MUST(EngineOptions::from_json("{}")), 2);
    EXPECT_TRUE(engine.is_ok()) << (engine.is_error() ? engine.error().message : "");
    if (engine.is_error()) return nullptr;
    auto e = engine.release_value();
    EXPECT_TRUE(e->launch(std::nullopt).is_ok());
    return e;
}

struct ImageTick {
    uint32_t bits = 0;
    std::vector<std::string> damage; // "🩹" lines
    std::vector<std::string> arrivals; // "🖼 图到了" lines
};

ImageTick tick(MiniEngine& e, uint64_t at)
{
    test_support::Stderr err;
    ImageTick t;
    t.bits = e.pump_ex(at);
    for (const auto& line : err.lines()) {
        if (line.starts_with("🩹")) t.damage.push_back(line);
        if (line.starts_with("🖼 图到了")) t.arrivals.push_back(line);
    }
    return t;
}

// The frame's pixel at a logical point (0x00RRGGBB).
uint32_t pixel(const MiniEngine& e, float x, float y)
{
    const uint32_t w = e.frame_width();
    return e.frame_buffer()[size_t(y * 2) * w + size_t(x * 2)] & 0xFFFFFF;
}

// A full repaint of the same moment must give the same frame as the partial one before it.
void expect_full_redraw_equal(MiniEngine& e, uint64_t at)
{
    const std::vector<uint32_t> partial = e.frame_buffer();
    e.mark_structural();
    const ImageTick full = tick(e, at);
    ASSERT_EQ(full.damage.size(), 1u);
    EXPECT_NE(full.damage[0].find("整帧·结构"), std::string::npos) << full.damage[0];
    EXPECT_TRUE(partial == e.frame_buffer()) << "the partial repaint differs from a full one";
}

// A GIF of 1×1 frames (a two-colour palette: red, blue), each showing the given palette index
// for `delay` hundredths of a second.
std::string gif(const std::vector<uint8_t>& indices, uint8_t delay)
{
    std::string g = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, char(0x80), 0, 0 };
    g += std::string { char(255), 0, 0, 0, 0, char(255) };
    for (uint8_t index : indices) {
        // Clear, the index, end: three 3-bit codes.
        const uint16_t codes = uint16_t(4 | (index << 3) | (5 << 6));
        g += std::string { 0x21, char(0xF9), 4, 0, char(delay), 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1,
            0, 0, 2, 2, char(codes & 0xFF), char(codes >> 8), 0 };
    }
    g += ';';
    return g;
}

std::string bmp_text(uint32_t rgb)
{
    const auto bytes = components::test::solid_bmp(4, 4, rgb);
    return { bytes.begin(), bytes.end() };
}

// Pictures follow a clock the test moves; the prefetch worker runs unless a test holds it.
class ImageFrames : public testing::Test {
protected:
    ImageFrames() { components::image_clock::set_for_testing(&FakeClock::now); }
    ~ImageFrames() override
    {
        components::prefetch::pause_for_testing(false);
        components::image_clock::set_for_testing(nullptr);
    }
};

TEST(PrefetchOrder, WindowAndNearestFirst)
{
    // Scroll 100, viewport 200, ratio 2: the window is rows -200 to 1400, the centre row 400.
    const std::vector<ImagePlan> plans = {
        { "above", "", 0, -300, 10, 100 }, // ends exactly at the window top
        { "far-above", "", 0, -400, 10, 100 },
        { "centre", "", 0, 380, 10, 40 },
        { "bottom-edge", "", 0, 1400, 10, 10 }, // starts exactly at the window bottom
        { "below", "", 0, 1401, 10, 10 },
        { "near", "", 0, 500, 10, 20 },
    };
    std::vector<std::string> order;
    for (const auto& p : engine_image_arrival::prefetch_order(plans, 100, 200, 2))
        order.push_back(p.src);
    EXPECT_EQ(order, (std::vector<std::string> { "centre", "near", "above", "bottom-edge" }));
}

TEST_F(ImageFrames, ArrivalWaitGathersBatchesUntilItsDeadline)
{
    Package p(one_page(R"(<image src="/p.png" style="width:40px;height:40px"/>)"));
    auto e = make_imaging(p);
    ASSERT_TRUE(e);
    e->use_virtual_clock();
    (void)tick(*e, 1000);
    (void)tick(*e, 1016);
    components::prefetch::pause_for_testing(true);

    // A batch the page shows waits for its box; a second one joins the same wait, and a
    // "local:" key matches the box of its plain path.
    components::image_net::arrived("/p.png");
    ImageTick t = tick(*e, 1100);
    EXPECT_TRUE(t.arrivals.empty());
    ASSERT_TRUE(e->frame_state().arrival_wait);
    EXPECT_EQ(e->frame_state().arrival_wait->deadline, 1220u);
    EXPECT_TRUE(t.bits & kPumpWantsTick);
    components::image_net::arrived("local:/p.png");
    t = tick(*e, 1150);
    ASSERT_TRUE(e->frame_state().arrival_wait);
    EXPECT_EQ(e->frame_state().arrival_wait->deadline, 1220u) << "a joining batch keeps it";
    EXPECT_EQ(e->frame_state().arrival_wait->arrived.size(), 2u);
    EXPECT_TRUE(tick(*e, 1219).arrivals.empty());
    t = tick(*e, 1220);
    ASSERT_EQ(t.arrivals.size(), 1u);
    EXPECT_TRUE(t.arrivals[0].starts_with("🖼 图到了 2 张 → 局部")) << t.arrivals[0];
    EXPECT_FALSE(e->frame_state().arrival_wait);

    // Nothing on the page shows it: applied in the same tick.
    components::image_net::arrived("/elsewhere.png");
    t = tick(*e, 1300);
    ASSERT_EQ(t.arrivals.size(), 1u);
    EXPECT_NE(t.arrivals[0].find("未找到 1"), std::string::npos) << t.arrivals[0];

    // Once the box's preparation is done, the wait ends before its deadline.
    components::image_net::arrived("/p.png");
    EXPECT_TRUE(tick(*e, 1400).arrivals.empty());
    components::prefetch::pause_for_testing(false);
    for (int i = 0; i < 2000 && components::prefetch::busy("/p.png"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(tick(*e, 1416).arrivals.size(), 1u);
}

TEST_F(ImageFrames, ArrivalsTheTreeMissesRedrawEverythingOnlyWhenShownElsewhere)
{
    struct Case {
        const char* name;
        const char* before;
        backend::HostEnv env;
        const char* arrival_says;
        const char* damage_says;
    };
    const Case cases[] = {
        { "plain", "", kImageLog, "未找到 2", "局部" },
        { "toast shown", "wx.showToast({ title: 'hi', duration: 100000 })", kImageLog, "未找到 2",
            "整帧·结构" },
        { "reference mode", "", image_env({ { "ZORV_DAMAGE_LOG", "" }, { "ZORV_NO_DAMAGE", "1" } }),
            "ZORV_NO_DAMAGE", "整帧·结构" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Package p(one_page(R"(<image src="/p.png" style="width:40px;height:40px"/>)"));
        auto e = make_imaging(p, c.env);
        ASSERT_TRUE(e);
        uint64_t now = 1000;
        (void)tick(*e, now += 16);
        (void)e->eval(c.before);
        (void)tick(*e, now += 16);
        (void)tick(*e, now += 16);
        test_support::Stderr err;
        e->apply_image_arrivals({ "/p.png", "/a.png", "/b.png" });
        (void)e->pump_ex(now += 16);
        std::vector<std::string> arrivals, damage;
        for (const auto& line : err.lines()) {
            if (line.starts_with("🖼 图到了")) arrivals.push_back(line);
            if (line.starts_with("🩹")) damage.push_back(line);
        }
        ASSERT_EQ(arrivals.size(), 1u);
        EXPECT_NE(arrivals[0].find(c.arrival_says), std::string::npos) << arrivals[0];
        ASSERT_EQ(damage.size(), 1u);
        EXPECT_NE(damage[0].find(c.damage_says), std::string::npos) << damage[0];
    }
}

TEST_F(ImageFrames, PrefetchFollowsTheScrollByQuarterViewports)
{
    // 40 boxes of 200 px; the viewport is 812 px high, so a quarter is 203 px.
    Package p(one_page(
        R"(<image wx:for="{{list}}" src="/i{{item}}.png" style="display:block;width:50px;height:200px"/>)",
        "var l = []; for (var i = 0; i < 40; i++) l.push(i); Page({ data: { list: l } });"));
    for (int i = 0; i < 500 && components::prefetch::queued_for_testing() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    components::prefetch::pause_for_testing(true);
    auto e = make_imaging(p);
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    // One viewport above to two below the top: the boxes starting at 0 to 2400.
    (void)tick(*e, now += 16);
    EXPECT_EQ(components::prefetch::queued_for_testing(), 13u);
    struct Step {
        float scroll;
        size_t queued;
    };
    const Step steps[] = {
        { 190, 13 }, // the box at 2600 is in the window now, but the scroll is under a quarter
        { 250, 14 }, // a quarter past the last batch: a new batch
        { 300, 14 },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.scroll);
        e->scroll_to(s.scroll);
        (void)tick(*e, now += 16);
        EXPECT_EQ(components::prefetch::queued_for_testing(), s.queued);
    }

    // Switched off for the process: a far scroll asks for nothing.
    ::setenv("ZORV_NO_PREFETCH", "", 1);
    env::reset_for_testing();
    auto off = make_imaging(p);
    ASSERT_TRUE(off);
    (void)tick(*off, now += 16);
    off->scroll_to(4000);
    (void)tick(*off, now += 16);
    EXPECT_EQ(components::prefetch::queued_for_testing(), 14u);
    ::unsetenv("ZORV_NO_PREFETCH");
    env::reset_for_testing();
}

TEST_F(ImageFrames, RemotePictureRepaintsOnlyItsBox)
{
    test::HttpPeer server;
    server.route("/a.bmp", { 200, bmp_text(0x20C040), {}, {}, 150 });
    const std::string url = server.url("/a.bmp");
    const auto cache = std::filesystem::temp_directory_path()
        / ("zrv-frame-imgcache-" + std::to_string(::getpid()));
    components::image_net::set_cache_folder_for_testing(cache);
    Package p(one_page(
        R"(<view style="height:100px"/><image src="{{url}}" style="width:100px;height:80px"/><view style="height:300px;background:#123456"/>)",
        "Page({ data: { url: '" + url + "' } });"));
    auto e = make_imaging(p);
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    const uint64_t partial_before = engine_image_arrival::image_arrival_partial_count();
    (void)tick(*e, now += 16);
    EXPECT_NE(pixel(*e, 50, 140), 0x20C040u) << "the placeholder shows first";
    EXPECT_TRUE(tick(*e, now += 16).bits & kPumpWantsTick) << "while the download runs";

    // ImageTick until the arrival is applied and painted.
    ImageTick arrived;
    for (int i = 0; i < 600 && arrived.arrivals.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        arrived = tick(*e, now += 16);
    }
    ASSERT_EQ(arrived.arrivals.size(), 1u);
    EXPECT_EQ(engine_image_arrival::image_arrival_partial_count(), partial_before + 1);
    EXPECT_NE(arrived.arrivals[0].find("局部 页面 (0,200 200×160)"), std::string::npos)
        << arrived.arrivals[0];
    ASSERT_EQ(arrived.damage.size(), 1u);
    EXPECT_TRUE(arrived.damage[0].starts_with("🩹 [SDK] 局部 200x160@(0,200)"))
        << arrived.damage[0];
    EXPECT_EQ(pixel(*e, 50, 140), 0x20C040u);
    expect_full_redraw_equal(*e, now += 16);
    components::image_net::set_cache_folder_for_testing(std::nullopt);
    std::error_code ec;
    std::filesystem::remove_all(cache, ec);
}

TEST_F(ImageFrames, RemotePictureOfUnknownSizeRelaysOutThePage)
{
    test::HttpPeer server;
    server.route("/w.bmp", { 200, bmp_text(0xE0A000) });
    const std::string url = server.url("/w.bmp");
    const auto cache = std::filesystem::temp_directory_path()
        / ("zrv-frame-imgcache-w-" + std::to_string(::getpid()));
    components::image_net::set_cache_folder_for_testing(cache);
    Package p(one_page(
        R"(<image src="{{url}}" mode="widthFix" style="width:100px"/><view style="height:100px;background:#123456"/>)",
        "Page({ data: { url: '" + url + "' } });"));
    auto e = make_imaging(p);
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    (void)tick(*e, now += 16);
    ImageTick arrived;
    for (int i = 0; i < 600 && arrived.arrivals.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        arrived = tick(*e, now += 16);
    }
    ASSERT_EQ(arrived.arrivals.size(), 1u);
    EXPECT_NE(arrived.arrivals[0].find("重新布局"), std::string::npos) << arrived.arrivals[0];
    ASSERT_EQ(arrived.damage.size(), 1u);
    EXPECT_NE(arrived.damage[0].find("整帧·结构"), std::string::npos) << arrived.damage[0];
    // The 4×4 picture makes the box 100 px high; the view follows it.
    EXPECT_EQ(pixel(*e, 50, 90), 0xE0A000u);
    EXPECT_EQ(pixel(*e, 50, 150), 0x123456u);
    components::image_net::set_cache_folder_for_testing(std::nullopt);
    std::error_code ec;
    std::filesystem::remove_all(cache, ec);
}

std::map<std::string, std::string> fixture_files(const std::string& app)
{
    std::map<std::string, std::string> files;
    const std::filesystem::path root = std::filesystem::path(ZRV_FIXTURES_DIR) / "apps" / app;
    for (const auto& f : std::filesystem::recursive_directory_iterator(root))
        if (f.is_regular_file()) {
            std::ifstream in(f.path(), std::ios::binary);
            files[std::filesystem::relative(f.path(), root).string()]
                = std::string(std::istreambuf_iterator<char>(in), {});
        }
    return files;
}

// A turning picker-view wheel repaints its box only, under the finger, flung and settling;
// the frames so built up equal a whole repaint once it rests.
TEST(PickerFrames, ATurningWheelRepaintsItsBoxOnly)
{
    Package p(fixture_files("wheel_kit"));
    auto made = MiniEngine::new_with_options(p.root(), p.data(), 375, 812, kImageLog,
        ZRV_MUST(EngineOptions::from_json(R"({"virtualClock":true})")), 2);
    ASSERT_TRUE(made.is_ok()) << made.error().message;
    auto e = made.release_value();
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    uint64_t now = 1000;
    for (int i = 0; i < 3; ++i)
        (void)tick(*e, now += 16);
    std::vector<std::string> damage;
    const auto step = [&] {
        const ImageTick t = tick(*e, now += 16);
        damage.insert(damage.end(), t.damage.begin(), t.damage.end());
        return t;
    };
    // A flick on the first column of "date" (the band at y 80 to 120, columns 125 px wide).
    e->pointer_down(60, 100);
    (void)step();
    e->pointer_move(60, 95);
    (void)step();
    e->pointer_move(60, 60);
    (void)step();
    e->pointer_move(60, 30);
    (void)step();
    e->pointer_up(60, 30);
    int settling = 0;
    for (int i = 0; i < 200; ++i) {
        const ImageTick t = step();
        if (t.damage.empty()) break;
        ++settling;
    }
    EXPECT_GE(settling, 6) << "the wheel settles over several frames";
    // What the partial frames built up equals a whole repaint of the wheel at rest.
    expect_full_redraw_equal(*e, now += 16);
    ASSERT_FALSE(damage.empty());
    for (const std::string& line : damage) {
        EXPECT_EQ(line.find("整帧"), std::string::npos) << line;
        EXPECT_NE(line.find("局部"), std::string::npos) << line;
    }
    EXPECT_EQ(ZRV_MUST(e->eval("__currentPage.take()")),
        R"(["date pickstart","date change [4,2,0]","date pickend"])")
        << "the flick turned the first column to its last row";
}

// A control whose data changes repaints its own box, and painting skips the controls away
// from it; the neighbours here reach into the repainted box (a radio's wide shadow, a
// slider's block above and below its own box and its row, a switch's knob shadow, a button's label
// wider than the button), so a partial frame that left them out would differ from a whole repaint.
TEST(FormFrames, AChangedControlRepaintsItsBoxAndItsNeighboursReachingIn)
{
    auto files = one_page(
        R"(<view class="row"><slider class="s" value="{{v}}" block-size="28"/></view>)"
        R"(<view class="row"><checkbox checked="{{c}}"/>)"
        R"(<radio class="shade"/><switch checked="{{w}}"/>)"
        R"(<button class="b" size="mini">a label wider than its button</button>)"
        R"(<checkbox checked="{{d}}"/><progress class="p" percent="{{q}}" show-info/></view>)",
        "Page({ data: { v: 10, c: false, w: false, d: false, q: 20 } });");
    files["pages/p/p.wxss"]
        = "page { background: #808080; } .row { display: flex; flex-direction: row; align-items: "
          "center; height: 24px; }"
          ".s { width: 300px; height: 12px; margin: 0; } .shade { box-shadow: -12px 0 6px 4px "
          "#ff0000; }"
          ".b { width: 20px; margin: 0; overflow: visible; } .p { width: 60px; font-size: 30px; }";
    Package p(files);
    auto made = MiniEngine::new_with_options(p.root(), p.data(), 375, 812, kImageLog,
        ZRV_MUST(EngineOptions::from_json(R"({"virtualClock":true})")), 2);
    ASSERT_TRUE(made.is_ok()) << made.error().message;
    auto e = made.release_value();
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    uint64_t now = 1000;
    for (int i = 0; i < 3; ++i)
        (void)tick(*e, now += 16);
    struct Case {
        const char* name;
        const char* change;
    };
    const Case cases[] = {
        { "checkbox under a slider, beside a shadowed radio", "{ c: true }" },
        { "switch between a shadow and a long label", "{ w: true }" },
        { "checkbox after an overflowing label", "{ d: true }" },
        { "progress with a tall label", "{ q: 70 }" },
        { "a slider's block taller than its box", "{ v: 80 }" },
        { "everything back", "{ v: 10, c: false, w: false, d: false, q: 20 }" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(e->eval(std::string("__currentPage.setData(") + c.change + "), 1").is_ok());
        const ImageTick t = tick(*e, now += 16);
        ASSERT_FALSE(t.damage.empty());
        for (const std::string& line : t.damage)
            EXPECT_NE(line.find("局部"), std::string::npos) << line;
        expect_full_redraw_equal(*e, now += 16);
        for (int i = 0; i < 30; ++i)
            (void)tick(*e, now += 16);
    }
}

// A slider dragged by the finger repaints where its block was and is: the block (28 px here)
// stands above and below the slider's 12 px box, and a frame that repainted only the box left
// the old block's top and bottom behind.
TEST(FormFrames, ADraggedSliderRepaintsItsBlockPastItsBox)
{
    auto files = one_page(R"(<view style="height: 40px"></view>)"
                          R"(<slider class="s" value="10" block-size="28" bindchanging="ch"/>)",
        "Page({ ch() {} });");
    files["pages/p/p.wxss"]
        = "page { background: #808080; } .s { width: 300px; height: 12px; margin: 0 20px; }";
    Package p(files);
    auto made = MiniEngine::new_with_options(p.root(), p.data(), 375, 812, kImageLog,
        ZRV_MUST(EngineOptions::from_json(R"({"virtualClock":true})")), 2);
    ASSERT_TRUE(made.is_ok()) << made.error().message;
    auto e = made.release_value();
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    uint64_t now = 1000;
    for (int i = 0; i < 3; ++i)
        (void)tick(*e, now += 16);
    // The block of value 10 sits near the left end of the track, at the box's middle (y 46).
    const float y = 46;
    float x = 20 + 14 + 0.1f * (300 - 28);
    e->pointer_down(x, y);
    (void)tick(*e, now += 16);
    for (const float to : { 60.0f, 120.0f, 200.0f, 90.0f }) {
        SCOPED_TRACE(to);
        e->pointer_move(to, y);
        const ImageTick t = tick(*e, now += 16);
        for (const std::string& line : t.damage)
            EXPECT_EQ(line.find("整帧"), std::string::npos) << line;
        expect_full_redraw_equal(*e, now += 16);
        x = to;
    }
    e->pointer_up(x, y);
    (void)tick(*e, now += 16);
    expect_full_redraw_equal(*e, now += 16);
}

// The developer's form log (ZORV_FORM_LOG) shows what a submit sends, but never a password
// field's value: that one reads as dots, in both password forms, while the page's handler
// still gets the real text.
TEST(FormFrames, TheFormLogMasksPasswordValues)
{
    Package p(one_page(R"(<form bindsubmit="sent"><input name="who" value="li"/>)"
                       R"(<input name="pin" password value="s3cret"/>)"
                       R"(<input name="code" type="safe-password" value="9876"/>)"
                       R"(<button form-type="submit" style="height: 60px">go</button></form>)",
        "Page({ sent(e) { this.got = e.detail.value; } });"));
    ::setenv("ZORV_FORM_LOG", "1", 1);
    auto e = make_imaging(p);
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    for (int i = 0; i < 3; ++i)
        (void)tick(*e, now += 16);
    ASSERT_TRUE(e->eval("wx.createSelectorQuery().select('button').boundingClientRect("
                        "(r) => { globalThis.at = [r.left + r.width / 2, r.top + r.height / 2]; "
                        "}).exec(), 1")
                    .is_ok());
    (void)tick(*e, now += 16);
    const JsonValue at = json::parse(ZRV_MUST(e->eval("JSON.stringify(globalThis.at)"))).value();
    ASSERT_TRUE(at.is_array() && at.size() == 2) << json::write(at);
    std::vector<std::string> log;
    {
        test_support::Stderr err;
        e->pointer_down(at[0].get<float>(), at[1].get<float>());
        e->pointer_up(at[0].get<float>(), at[1].get<float>());
        (void)tick(*e, now += 16);
        for (const auto& line : err.lines())
            if (line.find("📝 form submit") != std::string::npos) log.push_back(line);
    }
    ::unsetenv("ZORV_FORM_LOG");
    EXPECT_EQ(ZRV_MUST(e->eval("JSON.stringify(__currentPage.got)")),
        R"({"code":"9876","pin":"s3cret","who":"li"})");
    ASSERT_FALSE(log.empty());
    for (const std::string& line : log) {
        EXPECT_NE(line.find(R"("pin":"••••")"), std::string::npos) << line;
        EXPECT_NE(line.find(R"("code":"••••")"), std::string::npos) << line;
        EXPECT_NE(line.find(R"("who":"li")"), std::string::npos) << line;
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
        EXPECT_EQ(line.find("9876"), std::string::npos) << line;
    }
}

// The page hears its scroll position once it has moved more than half a pixel from the last
// one it heard: small moves add up, and the text is the shortest one that reads back as the
// 32-bit offset (12.3, not the double's 12.300000190734863). A page pushed on top is asked
// again whether it listens; this one does not, and hears nothing.
TEST(PageScroll, ReportsMovesOfMoreThanHalfAPixel)
{
    auto files = one_page(R"(<view style="height: 4000px">tall</view>)",
        "Page({ onPageScroll(e) { (getApp().heard = getApp().heard || []).push(this.route + ' ' "
        "+ e.scrollTop); } });");
    files["app.json"] = R"({"pages":["pages/p/p","pages/q/q"]})";
    files["pages/q/q.wxml"] = files["pages/p/p.wxml"];
    files["pages/q/q.js"] = "Page({});";
    Package p(files);
    auto e = make_imaging(p);
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    const auto heard = [&] {
        auto r = e->eval("JSON.stringify(getApp().heard || [])");
        return r.is_ok() ? r.value() : std::string("?");
    };
    const auto scroll = [&](float y) {
        e->scroll_to(y);
        (void)tick(*e, now += 16);
        (void)tick(*e, now += 16);
    };
    for (int i = 0; i < 3; ++i)
        (void)tick(*e, now += 16);
    struct Row {
        float to;
        const char* heard;
    };
    const Row rows[] = {
        { 0.3f, "[]" },
        { 0.5f, "[]" },
        { 0.75f, R"(["pages/p/p 0.75"])" },
        { 1.2f, R"(["pages/p/p 0.75"])" },
        { 120.5f, R"(["pages/p/p 0.75","pages/p/p 120.5"])" },
        { 120.0f, R"(["pages/p/p 0.75","pages/p/p 120.5"])" },
        { 12.3f, R"(["pages/p/p 0.75","pages/p/p 120.5","pages/p/p 12.3"])" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.to);
        scroll(r.to);
        EXPECT_EQ(heard(), r.heard);
    }
    // A page without the handler hears nothing; the one under it kept its last position.
    ASSERT_TRUE(e->eval("wx.navigateTo({ url: '/pages/q/q' }), 1").is_ok());
    for (int i = 0; i < 40; ++i)
        (void)tick(*e, now += 16);
    ASSERT_EQ(e->current_route(), "pages/q/q");
    scroll(300);
    EXPECT_EQ(heard(), rows[6].heard);
}

// Whether the page on top has onPageScroll is asked once per page shown and then remembered.
// Every instance here is of the same route, and only those opened with scroll=1 take the
// handler in onLoad: going away and coming back, or replacing a page by one of its own route
// at the same depth, must ask again, or the remembered answer belongs to another instance.
TEST(PageScroll, TheHandlerIsAskedAgainForEachPageOfTheSameRoute)
{
    auto files = one_page(R"(<view style="height: 4000px">tall</view>)",
        "Page({ onLoad(o) { this.tag = o.tag || 'first'; if (o.scroll === '1') "
        "this.onPageScroll = (e) => (getApp().heard = getApp().heard || []).push(this.tag + "
        "' ' + e.scrollTop); } });");
    Package p(files);
    auto e = make_imaging(p);
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    const auto heard = [&] {
        auto r = e->eval("JSON.stringify(getApp().heard || [])");
        return r.is_ok() ? r.value() : std::string("?");
    };
    const auto settle = [&] {
        for (int i = 0; i < 40; ++i)
            (void)tick(*e, now += 16);
    };
    settle();
    struct Step {
        const char* go; // a wx call, or empty to stay
        float to;
        const char* heard;
    };
    const Step steps[] = {
        { "", 100, "[]" },
        { "wx.navigateTo({ url: '/pages/p/p?scroll=1&tag=second' })", 200, R"(["second 200"])" },
        { "wx.navigateBack()", 300, R"(["second 200"])" },
        { "wx.redirectTo({ url: '/pages/p/p?scroll=1&tag=third' })", 400,
            R"(["second 200","third 400"])" },
        { "wx.redirectTo({ url: '/pages/p/p?tag=fourth' })", 500, R"(["second 200","third 400"])" },
        { "wx.navigateTo({ url: '/pages/p/p?scroll=1&tag=fifth' })", 600,
            R"(["second 200","third 400","fifth 600"])" },
        { "wx.navigateTo({ url: '/pages/p/p?tag=sixth' })", 700,
            R"(["second 200","third 400","fifth 600"])" },
        // Back on a page with the handler: the page that left was further down, and that is
        // not a scroll of this one.
        { "wx.navigateBack()", 800, R"(["second 200","third 400","fifth 600","fifth 800"])" },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.go);
        if (*s.go) {
            ASSERT_TRUE(e->eval(std::string(s.go) + ", 1").is_ok());
            settle();
        }
        e->scroll_to(s.to);
        (void)tick(*e, now += 16);
        (void)tick(*e, now += 16);
        EXPECT_EQ(heard(), s.heard);
    }
}

// Active progress bars fill on the page's clock wherever they sit: one in plain flow, one in
// a translucent box, one in a transformed box and one inside a snapshot node taken while it
// fills. Each hears "activeend" once, at the same frame as the others (the translucent and
// transformed ones were painted as groups and never moved; the snapshot's own paint restarted
// its bar from 0).
TEST(FormFrames, ActiveBarsFillInGroupsTransformsAndSnapshots)
{
    auto files = one_page(
        R"(<progress id="plain" percent="50" active duration="10" bindactiveend="ended"/>)"
        R"(<view style="opacity: 0.5"><progress id="faded" percent="50" active duration="10" )"
        R"(bindactiveend="ended"/></view>)"
        R"x(<view style="transform: translateX(10px) rotate(5deg)"><progress id="turned" )x"
        R"(percent="50" active duration="10" bindactiveend="ended"/></view>)"
        R"(<snapshot id="shot" style="display: block; width: 300px; height: 20px">)"
        R"(<progress id="shot_bar" percent="50" active duration="10" bindactiveend="ended"/>)"
        R"(</snapshot>)",
        "Page({ ended(e) { (getApp().ended = getApp().ended || []).push(e.currentTarget.id + ' ' "
        "+ e.detail.curPercent + ' ' + getApp().frame); } });");
    Package p(files);
    auto made = MiniEngine::new_with_options(p.root(), p.data(), 375, 812, kImageLog,
        ZRV_MUST(EngineOptions::from_json(R"({"virtualClock":true})")), 2);
    ASSERT_TRUE(made.is_ok()) << made.error().message;
    auto e = made.release_value();
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    uint64_t now = 1000;
    std::vector<std::string> shots;
    for (int frame = 0; frame < 90; ++frame) {
        ASSERT_TRUE(e->eval("getApp().frame = " + std::to_string(frame) + ", 1").is_ok());
        // Mid-fill (about 30 % of 50): the snapshot node is pictured twice.
        if (frame == 20) {
            ASSERT_TRUE(e->eval("wx.createSelectorQuery().select('#shot').node((r) => { "
                                "r.node.takeSnapshot({ success: (s) => getApp().shots = "
                                "(getApp().shots || 0) + 1 }); r.node.takeSnapshot({}); "
                                "}).exec(), 1")
                            .is_ok());
        }
        (void)tick(*e, now += 16);
    }
    EXPECT_EQ(ZRV_MUST(e->eval("String(getApp().shots)")), "1");
    const JsonValue ended
        = json::parse(ZRV_MUST(e->eval("JSON.stringify(getApp().ended || [])"))).value();
    ASSERT_EQ(ended.size(), 4u) << json::write(ended);
    std::vector<std::string> ids;
    std::set<std::string> frames;
    for (const JsonValue& line : ended) {
        const std::string text = line.get<std::string>();
        ids.push_back(text.substr(0, text.find(' ')));
        EXPECT_NE(text.find(" 50 "), std::string::npos) << text;
        frames.insert(text.substr(text.rfind(' ') + 1));
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string> { "faded", "plain", "shot_bar", "turned" }));
    EXPECT_EQ(frames.size(), 1u) << json::write(ended);
    // 50 % at 10 ms a percent: half a second, about 31 frames of 16 ms.
    const int at = std::stoi(*frames.begin());
    EXPECT_GE(at, 29);
    EXPECT_LE(at, 34);
}

// The lazy_images program: an intersection observer reaching 200 px below the screen sets
// each card's picture. Only what the observer sees is fetched, each picture once; covered by
// another page after a redirect, the list's observer calls nothing more.
TEST_F(ImageFrames, LazyPicturesLoadAsTheirCardsComeNear)
{
    test::HttpPeer server;
    for (int i = 0; i < 60; ++i)
        server.route("/img/" + std::to_string(i) + ".bmp", { 200, bmp_text(0x102030u + i) });
    const auto cache = std::filesystem::temp_directory_path()
        / ("zrv-frame-imgcache-lazy-" + std::to_string(::getpid()));
    components::image_net::set_cache_folder_for_testing(cache);
    Package p(fixture_files("lazy_images"));
    auto e = make_imaging(p);
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->eval("getApp().base = '" + server.url("/img/") + "', 1").is_ok());
    uint64_t now = 1000;
    const auto fetched = [&] {
        std::vector<int> out;
        for (int i = 0; i < 60; ++i) {
            const int n = server.hits("/img/" + std::to_string(i) + ".bmp");
            EXPECT_LE(n, 1) << "picture " << i << " fetched again";
            if (n > 0) out.push_back(i);
        }
        return out;
    };
    // Ticks until the given pictures arrived (downloads run on threads of their own).
    const auto settle = [&](size_t count) {
        for (int i = 0; i < 600 && fetched().size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            (void)tick(*e, now += 16);
        }
        for (int i = 0; i < 5; ++i)
            (void)tick(*e, now += 16);
    };
    const auto range = [](int from, int to) {
        std::vector<int> out;
        for (int i = from; i <= to; ++i)
            out.push_back(i);
        return out;
    };
    // 812 px plus 200 px: cards 0 to 6 (150 px each; the seventh ends at 1,050).
    settle(7);
    EXPECT_EQ(fetched(), range(0, 6));
    for (int i = 0; i < 600 && pixel(*e, 60, 40) != 0x102030u; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        (void)tick(*e, now += 16);
    }
    EXPECT_EQ(pixel(*e, 60, 40), 0x102030u) << "the first card shows its picture";
    // Scrolled to 1,500 px: cards 10 to 16 come into reach as well.
    e->scroll_to(1500);
    settle(14);
    auto want = range(0, 6);
    for (int i : range(10, 16))
        want.push_back(i);
    EXPECT_EQ(fetched(), want);
    // Back to the top and down again: nothing is fetched twice.
    e->scroll_to(0);
    settle(14);
    e->scroll_to(1500);
    settle(14);
    EXPECT_EQ(fetched(), want);
    // After a redirect the list's observer is gone.
    ASSERT_TRUE(
        e->eval("wx.redirectTo({ url: '/pages/other/other' }), getApp().log = [], 1").is_ok());
    for (int i = 0; i < 10; ++i)
        (void)tick(*e, now += 16);
    e->scroll_to(2500);
    for (int i = 0; i < 10; ++i)
        (void)tick(*e, now += 16);
    EXPECT_EQ(ZRV_MUST(e->eval("getCurrentPages()[0].route + ' ' + getApp().log.length")),
        "pages/other/other 0");
    EXPECT_EQ(fetched(), want);
    components::image_net::set_cache_folder_for_testing(std::nullopt);
    std::error_code ec;
    std::filesystem::remove_all(cache, ec);
}

TEST_F(ImageFrames, AnimatedPictureAdvancesOnDueTicksUntilHidden)
{
    Package p(one_page(
        R"(<view style="height:50px"/><image wx:if="{{show}}" src="/anim.gif" style="width:40px;height:40px"/>)",
        "Page({ data: { show: true }, onLoad: function () { globalThis.__page = this; } });"));
    std::ofstream(p.root() / "anim.gif", std::ios::binary) << gif({ 0, 1, 0 }, 10);
    auto e = make_imaging(p);
    ASSERT_TRUE(e);
    // Frames follow the engine's frame clock from the picture's first showing, whatever the
    // loader's clock says.
    e->use_virtual_clock();
    uint64_t now = 1000;
    (void)tick(*e, now += 16);
    EXPECT_EQ(pixel(*e, 20, 70), 0xFF0000u);
    FakeClock::advance(150);
    ImageTick t = tick(*e, now += 16);
    EXPECT_TRUE(t.damage.empty()) << "no frame is due yet: " << t.damage[0];
    EXPECT_TRUE(t.bits & kPumpWantsTick) << "the animation keeps the host ticking";

    // The second frame (100 ms after the first showing) repaints the box alone.
    t = tick(*e, now += 84);
    ASSERT_EQ(t.damage.size(), 1u);
    EXPECT_TRUE(t.damage[0].starts_with("🩹 [SDK] 局部 80x80@(0,100)")) << t.damage[0];
    EXPECT_EQ(pixel(*e, 20, 70), 0x0000FFu);
    expect_full_redraw_equal(*e, now += 16);
    (void)tick(*e, now += 100);
    EXPECT_EQ(pixel(*e, 20, 70), 0xFF0000u);

    // Removed from the page: no more frames are asked for.
    (void)e->eval("__page.setData({ show: false })");
    (void)tick(*e, now += 16);
    t = tick(*e, now += 100);
    EXPECT_TRUE(t.damage.empty()) << t.damage[0];
    EXPECT_FALSE(t.bits & kPumpWantsTick);
}

TEST_F(ImageFrames, FadeInRepaintsItsBoxUntilDone)
{
    Package p(one_page(R"(<image src="/s.bmp" fade-in="true" style="width:40px;height:40px"/>)"));
    std::ofstream(p.root() / "s.bmp", std::ios::binary) << bmp_text(0xFFFFFF);
    auto e = make_imaging(p);
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    (void)tick(*e, now += 16);
    EXPECT_EQ(pixel(*e, 20, 20), 0x808080u) << "nothing of the picture at the first paint";

    struct Step {
        int64_t advance;
        bool repaint;
        uint32_t colour;
    };
    // Grey under white at 128/256 is 0xBF; from 300 ms on the picture shows in full.
    const Step steps[] = {
        { 5, false, 0x808080 },
        { 145, true, 0xBFBFBF },
        { 150, true, 0xFFFFFF },
        { 200, false, 0xFFFFFF },
        { 200, true, 0xFFFFFF }, // the fade ends at 700 ms: a last repaint
        { 100, false, 0xFFFFFF },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.advance);
        FakeClock::advance(s.advance);
        const ImageTick t = tick(*e, now += 16);
        EXPECT_EQ(t.damage.size(), s.repaint ? 1u : 0u);
        if (s.repaint && !t.damage.empty()) {
            EXPECT_TRUE(t.damage[0].starts_with("🩹 [SDK] 局部 80x80@(0,0)")) << t.damage[0];
        }
        EXPECT_EQ(pixel(*e, 20, 20), s.colour);
    }
    EXPECT_FALSE(tick(*e, now += 16).bits & kPumpWantsTick) << "a finished fade asks for nothing";
}

// Repainting only the due boxes must give exactly the frames of the reference mode, which
// repaints the whole band whenever anything changes (animated pictures included).
TEST_F(ImageFrames, AnimatedFramesMatchTheReferenceModeTickByTick)
{
    Package p(one_page(
        R"(<image src="/anim.gif" style="width:40px;height:40px"/><image src="/s.bmp" fade-in="true" style="width:60px;height:30px;border-radius:8px"/><view style="position:fixed;left:100px;top:200px"><image src="/anim.gif" style="width:20px;height:20px"/></view>)"));
    std::ofstream(p.root() / "anim.gif", std::ios::binary) << gif({ 0, 1 }, 7);
    std::ofstream(p.root() / "s.bmp", std::ios::binary) << bmp_text(0x3060FF);
    auto planned = make_imaging(p);
    auto reference = make_imaging(p, image_env({ { "ZORV_NO_DAMAGE", "1" } }));
    ASSERT_TRUE(planned && reference);
    planned->use_virtual_clock();
    reference->use_virtual_clock();
    uint64_t now = 1000;
    for (int step = 0; step < 40; ++step) {
        now += 23;
        (void)planned->pump_ex(now);
        (void)reference->pump_ex(now);
        ASSERT_TRUE(planned->frame_buffer() == reference->frame_buffer()) << "step " << step;
        // Both copies of the animation, the fixed one included, show the same frame.
        ASSERT_EQ(pixel(*planned, 110, 210), pixel(*planned, 20, 20)) << "step " << step;
        FakeClock::advance(23);
    }
}

} // namespace
} // namespace zrv::host

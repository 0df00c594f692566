#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "engine/compositor/draw_profile.h"
#include "engine/host/frame/pump_bits.h"
#include "engine/host/mini_engine.h"
#include "engine/renderer/wxml_renderer/paint/underlay_layer.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"
#include "tests/engine/host/frame/stderr_capture.h"
#include "tests/support/temp_package.h"

namespace zrv::host {
namespace {

namespace fs = std::filesystem;
using namespace frame;

using Package = zrv::test_support::TempPackage;

// A list page of 200 rows under the engine's navigation bar, and a tab page.
const std::map<std::string, std::string> kList = {
    { "app.json", R"({"pages":["pages/list/list","pages/tab/tab"],
        "window":{"navigationBarTitleText":"列表","navigationBarBackgroundColor":"#ffffff"},
        "tabBar":{"list":[{"pagePath":"pages/tab/tab","text":"T"},{"pagePath":"pages/list/list","text":"L"}]}})" },
    { "app.js", "App({});" },
    { "pages/list/list.wxml",
        "<view wx:for=\"{{items}}\" wx:key=\"id\" class=\"row\">{{item.t}}</view>" },
    { "pages/list/list.wxss", ".row { height: 50px; }" },
    { "pages/list/list.js",
        "var rows = []; for (var i = 0; i < 200; i++) rows.push({ id: i, t: 'row ' + i });"
        "Page({ data: { items: rows }, onLoad: function () { globalThis.__page = this; } });" },
    { "pages/tab/tab.wxml", "<view>tab</view>" },
    { "pages/tab/tab.js", "Page({});" },
};

backend::HostEnv env_with(std::map<std::string, std::string> vars)
{
    return backend::HostEnv::from_lookup(
        [vars](std::string_view name) -> std::optional<std::string> {
            auto it = vars.find(std::string(name));
            if (it == vars.end()) return std::nullopt;
            return it->second;
        });
}

std::unique_ptr<MiniEngine> make(
    const Package& p, backend::HostEnv env = {}, const char* options = R"({"navigationBar":true})")
{
    auto engine = MiniEngine::new_with_options(p.root(), p.data(), 375, 812, std::move(env),
        ZRV_MUST(EngineOptions::from_json(options)), 2);
    EXPECT_TRUE(engine.is_ok()) << (engine.is_error() ? engine.error().message : "");
    if (engine.is_error()) return nullptr;
    auto e = engine.release_value();
    EXPECT_TRUE(e->launch(std::nullopt).is_ok());
    return e;
}

std::vector<std::string> damage_lines(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.starts_with("🩹")) out.push_back(l);
    return out;
}

size_t count_rects(const std::string& line)
{
    size_t n = 0;
    for (size_t at = line.find("@("); at != std::string::npos; at = line.find("@(", at + 2))
        ++n;
    return n;
}

TEST(EnginePump, FirstFrameThenIdleTicks)
{
    Package p(kList);
    auto e = make(p, env_with({ { "ZORV_DAMAGE_LOG", "" } }));
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    const uint32_t first = e->pump_ex(now);
    EXPECT_TRUE(first & kPumpNewPixels);
    EXPECT_EQ(e->frame_buffer().size(), size_t(750) * 1624);
    for (int i = 0; i < 3; ++i)
        (void)e->pump_ex(now += 16);

    test_support::Stderr err;
    const uint32_t idle = e->pump_ex(now += 16);
    const auto lines = err.lines();
    EXPECT_FALSE(idle & kPumpNewPixels);
    EXPECT_EQ(idle & ~(kPumpWantsTick | kPumpEvents), 0u) << idle;
    EXPECT_TRUE(damage_lines(lines).empty()) << lines.front();
    EXPECT_EQ(e->frame_state().damage.last_kind, RedrawKind::Idle);
    ASSERT_TRUE(e->renderer() && e->renderer()->cached_layout());
    EXPECT_GT(e->renderer()->cached_layout()->content_height, 9000.0f);
    EXPECT_GT(e->scroll().max_offset, 9000.0f);
}

TEST(EnginePump, DamageLogKinds)
{
    Package p(kList);
    auto e = make(p, env_with({ { "ZORV_DAMAGE_LOG", "" } }));
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    for (int i = 0; i < 4; ++i)
        (void)e->pump_ex(now += 16);

    struct Step {
        const char* name;
        std::function<void()> act;
        const char* label;
    };
    const Step steps[] = {
        { "one item's setData",
            [&] { (void)e->eval("__page.setData({ 'items[3].t': 'changed' })"); }, "局部" },
        { "a scroll under 25 px", [&] { e->scroll_to(e->scroll().offset + 10); }, "只合成" },
        { "leaving the band", [&] { e->scroll_to(e->scroll().offset + 600); }, "补条带" },
        { "far away", [&] { e->scroll_to(e->scroll().offset + 4000); }, "补条带" },
    };
    for (const Step& s : steps) {
        s.act();
        test_support::Stderr err;
        const uint32_t bits = e->pump_ex(now += 16);
        const auto lines = damage_lines(err.lines());
        ASSERT_EQ(lines.size(), 1u) << s.name;
        EXPECT_TRUE(bits & kPumpNewPixels) << s.name;
        EXPECT_TRUE(lines[0].starts_with(std::string("🩹 [SDK] ") + s.label))
            << s.name << ": " << lines[0];
        if (std::string_view(s.label) == "局部") {
            EXPECT_GE(count_rects(lines[0]), 1u) << lines[0];
            EXPECT_LE(count_rects(lines[0]), 4u) << lines[0];
        }
        // Settle before the next step.
        for (int i = 0; i < 2; ++i)
            (void)e->pump_ex(now += 16);
    }
}

// With the draw profile on, a repaint names the costliest painting categories in one line;
// an idle tick says nothing.
TEST(EnginePump, DrawProfileAttributesTheRepaint)
{
    draw_profile::set_enabled_for_testing(true);
    Package p(kList);
    auto e = make(p);
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    std::vector<std::string> lines;
    {
        test_support::Stderr err;
        (void)e->pump_ex(now);
        lines = err.lines();
    }
    for (int i = 0; i < 3; ++i)
        (void)e->pump_ex(now += 16);
    std::vector<std::string> idle;
    {
        test_support::Stderr err;
        (void)e->pump_ex(now += 16);
        idle = err.lines();
    }
    draw_profile::set_enabled_for_testing(std::nullopt);
    std::vector<std::string> profile;
    for (const auto& l : lines)
        if (l.starts_with("🖌 [SDK] 绘制归因（合计 ")) profile.push_back(l);
    ASSERT_EQ(profile.size(), 1u);
    // The rows are views, painted under their category.
    EXPECT_NE(profile[0].find("view "), std::string::npos) << profile[0];
    for (const auto& l : idle)
        EXPECT_FALSE(l.starts_with("🖌")) << l;
}

// With ZORV_PACE each produced frame writes its pacing line; the last number is the action
// sheet's drawn top edge while one shows, else -1.
TEST(EnginePump, PaceLineCarriesTheSheetEdge)
{
    Package p(kList);
    auto e = make(p, env_with({ { "ZORV_PACE", "" } }));
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    const auto pace_lines = [&] {
        test_support::Stderr err;
        (void)e->pump_ex(now += 16);
        std::vector<std::string> out;
        for (const auto& l : err.lines())
            if (l.starts_with("🎞E ")) out.push_back(l);
        return out;
    };
    auto first = pace_lines();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].ends_with(" -1.00")) << first[0];
    ASSERT_TRUE(e->eval("wx.showActionSheet({ itemList: ['a'] }), 1").is_ok());
    auto sheet = pace_lines();
    ASSERT_EQ(sheet.size(), 1u);
    EXPECT_FALSE(sheet[0].ends_with(" -1.00")) << sheet[0];
}

// The prefetch plans follow the page shown: a page opened within the re-plan interval plans
// its own images, not those of the page it covers, and so does the page shown again.
TEST(EnginePump, PrefetchPlansFollowThePage)
{
    Package p({
        { "app.json", R"({"pages":["pages/pics/pics","pages/plain/plain"]})" },
        { "app.js", "App({});" },
        { "pages/pics/pics.wxml",
            "<image src=\"/a.png\" style=\"width:100px;height:100px\"/>"
            "<image src=\"/b.png\" style=\"width:100px;height:100px\"/>" },
        { "pages/plain/plain.wxml", "<view>plain</view>" },
    });
    auto e = make(p);
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    (void)e->pump_ex(now);
    EXPECT_EQ(e->frame_state().prefetch.plans.size(), 2u);
    ASSERT_TRUE(e->navigate("pages/plain/plain").is_ok());
    (void)e->pump_ex(now += 16);
    EXPECT_EQ(e->frame_state().prefetch.plans.size(), 0u);
    ASSERT_TRUE(e->back());
    (void)e->pump_ex(now += 16);
    EXPECT_EQ(e->frame_state().prefetch.plans.size(), 2u);
}

// In split view the first report names the capsule the host draws over the side pane while
// one page is open; with a second page the capsule is the page's own and the report says so.
TEST(EnginePump, FramesetReportNamesTheSideCapsule)
{
    Package p(kList);
    auto e = MiniEngine::new_with_options(p.root(), p.data(), 800, 600, {},
        ZRV_MUST(EngineOptions::from_json(
            R"({"navigationBar":true,"menuButton":true,"frameset":"on","framesetMinWidth":600})")),
        1);
    ASSERT_TRUE(e.is_ok()) << e.error().message;
    auto& engine = *e.value();
    ASSERT_TRUE(engine.launch(std::nullopt).is_ok());
    const auto frameset = [&](uint64_t now) {
        (void)engine.pump_ex(now);
        std::optional<JsonValue> last;
        while (auto text = engine.poll_event()) {
            auto v = ZRV_MUST(json::parse(*text));
            if (v.value("type", "") == "frameset") last = v;
        }
        return last;
    };
    const auto first = frameset(1000);
    ASSERT_TRUE(first);
    ASSERT_TRUE((*first)["sideCapsule"].is_object()) << json::write(*first);
    // The two-button capsule at the right edge of the 400-wide pane, under a 20 px status bar.
    EXPECT_EQ(
        json::write((*first)["sideCapsule"]), R"({"height":32.0,"width":87.0,"x":306.0,"y":24.0})");
    ASSERT_TRUE(engine.navigate("pages/tab/tab").is_ok());
    const auto second = frameset(1016);
    ASSERT_TRUE(second);
    EXPECT_TRUE((*second)["sideCapsule"].is_null()) << json::write(*second);
}

TEST(EnginePump, StructuralCauseNamesItsSource)
{
    Package p(kList);
    auto e = make(p, env_with({ { "ZORV_DAMAGE_LOG", "" } }));
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    (void)e->pump_ex(now += 16);
    (void)e->pump_ex(now += 16);
    e->mark_structural();
    const int line = __LINE__ - 1;
    test_support::Stderr err;
    (void)e->pump_ex(now += 16);
    const auto lines = damage_lines(err.lines());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("整帧·结构"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("engine_frame_test.cpp:" + std::to_string(line)), std::string::npos)
        << lines[0];
}

// Planned damage must give exactly the frames of the reference mode that repaints everything.
TEST(EnginePump, FramesMatchTheReferenceModeTickByTick)
{
    Package p(kList);
    auto planned = make(p);
    auto reference = make(p, env_with({ { "ZORV_NO_DAMAGE", "1" } }));
    ASSERT_TRUE(planned && reference);
    uint64_t now = 1000;
    const std::vector<std::function<void(MiniEngine&)>> script = {
        [](MiniEngine&) {},
        [](MiniEngine& e) { (void)e.eval("__page.setData({ 'items[2].t': 'x' })"); },
        [](MiniEngine& e) { e.scroll_to(12); },
        [](MiniEngine& e) { e.scroll_to(700); },
        [](MiniEngine& e) { (void)e.eval("__page.setData({ 'items[20].t': 'y' })"); },
        [](MiniEngine& e) { e.scroll_to(5000); },
        [](MiniEngine& e) { e.scroll_to(0); },
    };
    for (size_t i = 0; i < script.size(); ++i) {
        script[i](*planned);
        script[i](*reference);
        now += 16;
        (void)planned->pump_ex(now);
        (void)reference->pump_ex(now);
        ASSERT_EQ(planned->frame_buffer(), reference->frame_buffer()) << "step " << i;
    }
}

// A header with position: sticky pinned to the page moves with every scroll, also with scrolls
// too small to refill the painted band: each frame shows it at the top once it has stuck.
TEST(EnginePump, StickyHeaderFollowsSmallScrolls)
{
    Package p({
        { "app.json", R"({"pages":["pages/s/s"]})" },
        { "app.js", "App({});" },
        { "pages/s/s.wxml",
            "<view class=\"top\"></view><view class=\"head\"></view>"
            "<view wx:for=\"{{rows}}\" wx:key=\"*this\" class=\"row\">{{item}}</view>" },
        { "pages/s/s.wxss",
            ".top { height: 100px; background: #cccccc; } .row { height: 50px; }"
            ".head { position: sticky; top: 0; height: 40px; background: #ff0000; }" },
        { "pages/s/s.js",
            "var rows = []; for (var i = 0; i < 60; i++) rows.push(i); Page({ data: { rows: rows } "
            "});" },
    });
    auto planned = make(p, {}, "{}");
    auto reference = make(p, env_with({ { "ZORV_NO_DAMAGE", "1" } }), "{}");
    ASSERT_TRUE(planned && reference);
    uint64_t now = 1000;
    (void)planned->pump_ex(now);
    (void)reference->pump_ex(now);
    const size_t width = planned->frame_width();
    auto word_at = [&](MiniEngine& e, size_t y) { return e.frame_buffer()[y * width + 10]; };
    const uint32_t head = word_at(*planned, 240);
    ASSERT_NE(head, word_at(*planned, 100));
    for (float y : { 20.0f, 40.0f, 60.0f, 80.0f, 100.0f, 120.0f, 140.0f, 160.0f, 140.0f, 90.0f }) {
        SCOPED_TRACE(y);
        planned->scroll_to(y);
        reference->scroll_to(y);
        now += 16;
        (void)planned->pump_ex(now);
        (void)reference->pump_ex(now);
        ASSERT_EQ(planned->frame_buffer(), reference->frame_buffer());
        // The header's rows: in place until it reaches the top, then pinned there.
        const size_t header_row = y >= 100 ? 10 : size_t((100 - y) * 2 + 10);
        EXPECT_EQ(word_at(*planned, header_row), head);
    }
}

TEST(EnginePump, SuspendedEngineKeepsItsOneShotBits)
{
    Package p(kList);
    auto e = make(p);
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    (void)e->pump_ex(now += 16);
    e->frame_state().backend_changed = true;
    ASSERT_TRUE(e->suspend());
    EXPECT_EQ(e->pump_ex(now += 16), 0u);
    ASSERT_TRUE(e->resume(nullptr));
    EXPECT_TRUE(e->pump_ex(now += 16) & kPumpBackendChanged);
    EXPECT_FALSE(e->pump_ex(now += 16) & kPumpBackendChanged) << "reported by exactly one tick";
}

TEST(EnginePump, PendingTimerWantsTicks)
{
    Package p(kList);
    auto e = make(p);
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    (void)e->pump_ex(now += 16);
    (void)e->pump_ex(now += 16);
    EXPECT_FALSE(e->pump_ex(now += 16) & kPumpWantsTick);
    (void)e->eval("setTimeout(function () {}, 5000)");
    EXPECT_TRUE(e->pump_ex(now += 16) & kPumpWantsTick);
}

TEST(EnginePump, ScriptRequestsReachTheTick)
{
    Package p({ { "app.json", R"({"pages":["pages/a/a","pages/b/b"]})" }, { "app.js", "App({});" },
        { "pages/a/a.wxml", "<view>a</view>" }, { "pages/a/a.js", "Page({});" },
        { "pages/b/b.wxml", "<view>b</view>" }, { "pages/b/b.js", "Page({});" } });
    auto e = make(p);
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    (void)e->pump_ex(now += 16);
    // A request without a type stays for the script; a known one navigates.
    (void)e->eval("__pendingNavigation = { url: 'x' }");
    (void)e->pump_ex(now += 16);
    EXPECT_EQ(ZRV_MUST(e->eval("JSON.stringify(__pendingNavigation)")), R"({"url":"x"})");
    (void)e->eval("__pendingNavigation = null; wx.navigateTo({ url: '/pages/b/b' })");
    (void)e->pump_ex(now += 16);
    EXPECT_EQ(e->current_route(), "pages/b/b");
    // Printed lines become host events.
    (void)e->eval("console.log('hello from b')");
    EXPECT_TRUE(e->pump_ex(now += 16) & kPumpEvents);
    bool logged = false;
    while (auto event = e->poll_event())
        logged = logged || event->find("hello from b") != std::string::npos;
    EXPECT_TRUE(logged);
}

// Bytes of `pixels` the system keeps in memory, counted in whole pages.
size_t resident_bytes(std::span<const uint32_t> pixels)
{
    if (pixels.empty()) return 0;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(pixels.data()) / page * page;
    const uintptr_t end
        = (reinterpret_cast<uintptr_t>(pixels.data() + pixels.size()) + page - 1) / page * page;
    std::vector<unsigned char> pages((end - start) / page);
    if (mincore(reinterpret_cast<void*>(start), end - start, pages.data()) != 0)
        return pixels.size_bytes();
    size_t n = 0;
    for (unsigned char v : pages)
        n += v & 1;
    return n * page;
}

// The page canvas holds the whole page, but rows the painted band left are given back, and
// painted again when the band returns: the frames after scrolling away and back are the same
// bytes, and about one band stays in memory however far the page scrolled.
// The fixed layer skips its row scan while it is blank and nothing is drawn on it: a fixed
// banner shown, hidden and shown again appears and goes each time, and a page drawing its own
// navigation bar gets the capsule on its fixed layer.
TEST(EngineFixedLayer, BlankLayerFollowsWhatIsDrawnOnIt)
{
    std::map<std::string, std::string> files = kList;
    files["pages/list/list.wxml"]
        = "<view wx:if=\"{{show}}\" style=\"position:fixed;top:0;left:0;width:100px;"
          "height:40px;background:#ff0000\"></view>"
          "<view wx:for=\"{{items}}\" wx:key=\"id\" class=\"row\">{{item.t}}</view>";
    Package p(files);
    auto e = make(p);
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    auto show = [&](bool on) {
        (void)e->eval(std::string("__page.setData({ show: ") + (on ? "true" : "false") + " })");
        for (int i = 0; i < 3; ++i)
            (void)e->pump_ex(now += 16);
    };
    (void)e->pump_ex(now);
    EXPECT_FALSE(e->frame_state().fixed_rows);
    const std::vector<uint32_t> plain = e->frame_buffer();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        show(true);
        ASSERT_TRUE(e->frame_state().fixed_rows);
        EXPECT_EQ(e->fixed_canvas().read().pixel(10, 10) >> 24, 255u);
        EXPECT_NE(e->frame_buffer(), plain);
        show(false);
        EXPECT_FALSE(e->frame_state().fixed_rows);
        EXPECT_EQ(e->frame_buffer(), plain);
    }

    files["pages/list/list.json"] = R"({"navigationStyle":"custom"})";
    Package custom(files);
    auto bare = make(custom, {}, R"({"navigationBar":true,"menuButton":true})");
    ASSERT_TRUE(bare);
    (void)bare->pump_ex(now);
    EXPECT_TRUE(bare->frame_state().fixed_rows);
}

TEST(EngineRows, RowsTheBandLeftAreGivenBackAndRepainted)
{
    Package p(kList);
    auto e = make(p);
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    e->pump_ex(now);
    const std::vector<uint32_t> top_frame = e->frame_buffer();
    e->scroll_to(1500);
    e->pump_ex(now += 16);
    const std::vector<uint32_t> middle_frame = e->frame_buffer();

    const Canvas& canvas = e->page_canvas().read();
    const size_t row = size_t(canvas.width()) * 4;
    ASSERT_GT(canvas.height(), 16000u);
    for (float y = 300; y <= 6000; y += 300) {
        e->scroll_to(y);
        e->pump_ex(now += 16);
    }
    // The band is the viewport and 400 rows either side, some 2,300 rows; the page scrolled
    // past 14,000.
    EXPECT_LT(resident_bytes(canvas.pixels()), row * 3200);
    EXPECT_EQ(resident_bytes(canvas.pixels().first(size_t(canvas.width()) * 8000)), 0u);

    for (float y = 5700; y >= 0; y -= 300) {
        e->scroll_to(y);
        e->pump_ex(now += 16);
        if (y == 1500) {
            EXPECT_EQ(e->frame_buffer(), middle_frame);
        }
    }
    EXPECT_EQ(e->frame_buffer(), top_frame);
    EXPECT_LT(resident_bytes(canvas.pixels()), row * 3200);
}

TEST(EnginePixels, ReadOutAndHostBuffer)
{
    Package p(kList);
    auto e = make(p);
    ASSERT_TRUE(e);
    (void)e->pump_ex(1016);
    const uint32_t w = e->frame_width();
    const uint32_t h = e->frame_height();
    ASSERT_EQ(w, 750u);
    ASSERT_EQ(h, 1624u);
    const auto first = e->rgba();
    ASSERT_EQ(first.size(), size_t(w) * h * 4);
    const std::vector<uint8_t> copy(first.begin(), first.end());
    EXPECT_EQ(copy[3], 0xFF);
    EXPECT_FALSE(e->frame_state().cpu_frame_written) << "the read-out is converted once";
    const auto second = e->rgba();
    EXPECT_TRUE(std::equal(second.begin(), second.end(), copy.begin()));

    std::vector<uint8_t> host(size_t(w) * 4 * h + 64, 0x11);
    EXPECT_EQ(e->write_pixels(host.data(), host.size(), uint64_t(w) * 4, true), size_t(w) * 4 * h);
    // BGRA of the same pixel as RGBA.
    EXPECT_EQ(host[0], copy[2]);
    EXPECT_EQ(host[2], copy[0]);
    EXPECT_EQ(host[3], 0xFF);
    EXPECT_EQ(e->write_pixels(host.data(), host.size(), uint64_t(w) * 4 - 4, true), 0u);
}

TEST(EngineResize, Cases)
{
    Package p(kList);
    auto e = make(p);
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    (void)e->pump_ex(now += 16);

    EXPECT_FALSE(e->resize(375, 812, 2.0000005f)) << "a ratio change below 1e-6 is none";
    EXPECT_EQ(e->frame_buffer().size(), size_t(750) * 1624) << "nothing rebuilt";

    std::vector<uint8_t> host(size_t(800) * 4 * 1200, 0);
    EXPECT_TRUE(e->resize(400, 600, 2));
    EXPECT_EQ(e->frame_width(), 800u);
    EXPECT_EQ(e->frame_height(), 1200u);
    EXPECT_EQ(e->frame_buffer().size(), size_t(800) * 1200) << "the resize renders in full";
    EXPECT_EQ(e->write_pixels(host.data(), host.size(), 3200, false), host.size());
    EXPECT_FALSE(e->resize(400, 600, 2));

    EXPECT_TRUE(e->resize(0, 0, 0));
    EXPECT_EQ(e->surface_width(), 1u);
    EXPECT_EQ(e->surface_height(), 1u);
    EXPECT_FLOAT_EQ(e->pixel_ratio(), 1.0f);
    EXPECT_FALSE(e->resize(1, 1, std::nanf("")));
}

TEST(EngineResize, PageShotsFollowTheWindow)
{
    Package p(kList);
    auto e = make(p);
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    (void)e->pump_ex(now += 16);
    // Covering the list page keeps its composed frame as its shot.
    ASSERT_TRUE(e->push_page("pages/tab/tab", {}).is_ok());
    (void)e->pump_ex(now += 16);
    ASSERT_EQ(e->page_shots().size(), 1u);
    ASSERT_TRUE(e->page_shots()[0].has_pixels());
    const uint64_t id = e->page_shots()[0].id;

    // Only the height changes: the shot keeps its bottom rows.
    EXPECT_TRUE(e->resize(375, 802, 2));
    ASSERT_TRUE(e->page_shots()[0].has_pixels());
    EXPECT_EQ(e->page_shots()[0].height, 1604u);
    EXPECT_NE(e->page_shots()[0].id, id);
    // Taller again: the new rows on top take the page's navigation-bar colour.
    EXPECT_TRUE(e->resize(375, 812, 2));
    EXPECT_EQ(e->page_shots()[0].height, 1624u);
    EXPECT_EQ(e->page_shots()[0].pixels[0], 0x00FFFFFFu);
    // The width changes: the shot no longer fits and is emptied.
    EXPECT_TRUE(e->resize(414, 812, 2));
    EXPECT_FALSE(e->page_shots()[0].has_pixels());
}

// A list page and a detail page opened over it.
const std::map<std::string, std::string> kCover = {
    { "app.json", R"({"pages":["pages/list/list","pages/detail/detail"],
        "window":{"navigationBarTitleText":"列表","navigationBarBackgroundColor":"#ffffff"}})" },
    { "app.js", "App({});" },
    { "pages/list/list.wxml",
        "<view class=\"top\">fixed</view>"
        "<view wx:for=\"{{items}}\" wx:key=\"id\" class=\"row\">{{item.t}}</view>" },
    { "pages/list/list.wxss",
        ".row { height: 50px; } .top { position: fixed; bottom: 0; height: 40px; background: "
        "#3366ff; }" },
    { "pages/list/list.js",
        "var rows = []; for (var i = 0; i < 200; i++) rows.push({ id: i, t: 'row ' + i });"
        "Page({ data: { items: rows }, onLoad: function () { globalThis.__list = this; } });" },
    { "pages/detail/detail.wxml", "<view style=\"height: 300px; background: #ffcc00\">d</view>" },
    { "pages/detail/detail.js", "Page({});" },
};

bool full_kind(RedrawKind kind)
{
    return kind <= RedrawKind::FullReference;
}

// Going back shows the covered page's kept pixels: the frame is the one left, nothing is
// painted again; a change made while covered is painted in as damage, the same picture as the
// mode that repaints everything.
TEST(KeptCanvases, BackShowsTheKeptPageAndPaintsOnlyWhatChanged)
{
    Package p(kCover);
    auto e = make(p);
    auto reference = make(p, env_with({ { "ZORV_NO_DAMAGE", "1" } }));
    ASSERT_TRUE(e && reference);
    uint64_t now = 1000;
    const auto both = [&](const std::function<void(MiniEngine&)>& act) {
        act(*e);
        act(*reference);
        now += 16;
        (void)e->pump_ex(now);
        (void)reference->pump_ex(now);
    };
    both([](MiniEngine&) {});
    both([](MiniEngine& m) { m.scroll_to(600); });
    both([](MiniEngine&) {});
    ASSERT_EQ(e->scroll().offset, 600.0f);
    const std::vector<uint32_t> left = e->frame_buffer();

    both([](MiniEngine& m) { ASSERT_TRUE(m.push_page("pages/detail/detail", {}).is_ok()); });
    ASSERT_EQ(e->kept_canvases().size(), 1u);
    EXPECT_EQ(e->page_shots().size(), 1u);
    both([](MiniEngine& m) { EXPECT_TRUE(m.back_with(false)); });
    EXPECT_EQ(e->kept_canvases().size(), 0u);
    EXPECT_FALSE(full_kind(e->frame_state().damage.last_kind))
        << label(e->frame_state().damage.last_kind);
    EXPECT_EQ(e->frame_buffer(), left);
    EXPECT_EQ(e->scroll().offset, 600.0f);

    both([](MiniEngine& m) { ASSERT_TRUE(m.push_page("pages/detail/detail", {}).is_ok()); });
    both([](MiniEngine& m) { (void)m.eval("__list.setData({ 'items[13].t': 'changed' })"); });
    both([](MiniEngine& m) { EXPECT_TRUE(m.back_with(false)); });
    both([](MiniEngine&) {});
    EXPECT_FALSE(full_kind(e->frame_state().damage.last_kind));
    EXPECT_NE(e->frame_buffer(), left);
    EXPECT_EQ(e->frame_buffer(), reference->frame_buffer());
}

TEST(KeptCanvases, PackedInTheBackgroundAndBoundedToThree)
{
    Package p(kCover);
    auto e = make(p);
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    for (int i = 0; i < 3; ++i)
        (void)e->pump_ex(now += 16);
    const std::vector<uint32_t> list_frame = e->frame_buffer();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(e->push_page("pages/detail/detail", {}).is_ok());
        (void)e->pump_ex(now += 16);
    }
    // Four covered pages, three kept: the list page's canvas, the oldest, went.
    EXPECT_EQ(e->kept_canvases().size(), 3u);
    // Older shots are packed; the one under the top page stays ready for a swipe.
    ASSERT_EQ(e->page_shots().size(), 4u);
    EXPECT_TRUE(e->page_shots()[0].packed);
    EXPECT_TRUE(e->page_shots()[3].has_pixels());

    e->on_hide();
    for (const auto& kept : e->kept_canvases().list())
        EXPECT_TRUE(kept.page.was_packed());
    e->on_show();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(e->back_with(false));
        EXPECT_TRUE(e->page_shots().empty() || e->page_shots().back().has_pixels());
        (void)e->pump_ex(now += 16);
        EXPECT_FALSE(full_kind(e->frame_state().damage.last_kind)) << "back " << i;
    }
    // The list page lost its kept canvas: it is painted again, the same as before.
    ASSERT_TRUE(e->back_with(false));
    (void)e->pump_ex(now += 16);
    EXPECT_TRUE(full_kind(e->frame_state().damage.last_kind));
    EXPECT_EQ(e->frame_buffer(), list_frame);
}

TEST(KeptCanvases, AKeptCanvasOfAnotherWidthIsDropped)
{
    Package p(kCover);
    auto e = make(p);
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    (void)e->pump_ex(now += 16);
    ASSERT_TRUE(e->push_page("pages/detail/detail", {}).is_ok());
    (void)e->pump_ex(now += 16);
    ASSERT_EQ(e->kept_canvases().size(), 1u);
    EXPECT_TRUE(e->resize(414, 812, 2));
    (void)e->pump_ex(now += 16);
    ASSERT_TRUE(e->back_with(false));
    EXPECT_EQ(e->kept_canvases().size(), 0u);
    (void)e->pump_ex(now += 16);
    EXPECT_TRUE(full_kind(e->frame_state().damage.last_kind));
    EXPECT_EQ(e->frame_buffer().size(), size_t(828) * 1624);
}

TEST(EngineResize, SafeArea)
{
    Package p(kList);
    auto e = make(p);
    ASSERT_TRUE(e);
    (void)e->pump_ex(1016);
    const SafeArea area { 44, 0, 34, 0 };
    EXPECT_TRUE(e->set_safe_area(area));
    EXPECT_FALSE(e->set_safe_area(area));
}

// Animations start when an element is first painted with them. Pages that turn theirs on
// from the first tick start them at the same tick time in two engines (a paint at launch
// would start them at the wall-clock time of each launch).
const char* const kStartsOnTheFirstTick
    = "Page({ data: { on: '' }, onLoad: function () { globalThis.__page = this; } });";

void start_animations(MiniEngine& a, MiniEngine& b)
{
    for (MiniEngine* e : { &a, &b })
        (void)e->eval("__page.setData({ on: 'on-' })");
}

// Where two frames first differ, for failure messages.
std::string first_difference(const MiniEngine& a, const MiniEngine& b)
{
    const auto& x = a.frame_buffer();
    const auto& y = b.frame_buffer();
    if (x.size() != y.size()) return "sizes differ";
    const size_t width = a.frame_width();
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != y[i]) {
            size_t count = 0;
            for (size_t j = i; j < x.size(); ++j)
                count += x[j] != y[j];
            return fmt::format("({}, {}): {:08x} vs {:08x}, {} pixels differ", i % width, i / width,
                x[i], y[i], count);
        }
    return "same";
}

// Cards that turn, scale, fade and move, a card painted over one of them, and more candidates
// than there are layers.
const std::map<std::string, std::string> kCards = {
    { "app.json", R"({"pages":["pages/a/a"]})" },
    { "app.js", "App({});" },
    { "pages/a/a.wxml",
        R"(<view class="c {{on}}spin">spin</view><view class="c {{on}}grow">grow</view>)"
        R"(<view class="c {{on}}fade">fade</view><view class="c {{on}}spin">covered</view>)"
        R"(<view class="over"/><view class="c {{on}}spin">five</view>)"
        R"(<view class="c {{on}}spin">six</view><view style="height:900px"/>)" },
    { "pages/a/a.wxss",
        ".c{margin:40px 0 0 100px;width:90px;height:40px;background:#f80;color:#fff}"
        ".on-spin{animation:spin 1.5s linear infinite}.on-grow{animation:grow 1s linear infinite}"
        ".on-fade{animation:fade 1s ease-in-out infinite alternate}"
        ".over{margin-top:-30px;height:20px;background:#00f}"
        "@keyframes spin{to{transform:rotate(1turn)}}@keyframes grow{to{transform:scale(1.3)}}"
        "@keyframes fade{from{opacity:1}to{opacity:0.2;transform:translateX(30%)}}" },
    { "pages/a/a.js", kStartsOnTheFirstTick },
};

// The "xformLayers" option lifts turning and scaling cards into layers the CPU compositor
// blits over the page; every frame shows the same bytes as the engine painting them itself,
// also while the page scrolls.
TEST(EngineXformLayers, OptionLayersComposeOnTheCpuLikeThePage)
{
    Package p(kCards);
    // On the virtual clock both engines see the same animation instants.
    auto layered = make(p, {}, R"({"xformLayers":true,"virtualClock":true})");
    auto plain = make(p, {}, R"({"xformLayers":false,"virtualClock":true})");
    ASSERT_TRUE(layered && plain);
    start_animations(*layered, *plain);
    uint64_t now = 1000;
    size_t most = 0;
    for (int frame = 0; frame < 90; ++frame) {
        if (frame % 30 == 20) {
            layered->scroll_to(float(frame));
            plain->scroll_to(float(frame));
        }
        now += 16;
        (void)layered->pump_ex(now);
        (void)plain->pump_ex(now);
        ASSERT_TRUE(layered->frame_buffer() == plain->frame_buffer())
            << "frame " << frame << " " << first_difference(*layered, *plain);
        most = std::max(most, layered->renderer()->painter().xform_layers().size());
        EXPECT_TRUE(plain->renderer()->painter().xform_layers().empty());
    }
    EXPECT_GE(most, 1u);
    EXPECT_TRUE(layered->wants_tick());
}

std::uint64_t frame_hash(const std::vector<uint32_t>& pixels)
{
    std::uint64_t h = 1469598103934665603ull;
    for (uint32_t v : pixels)
        h = (h ^ v) * 1099511628211ull;
    return h;
}

// With "animHold" a slow animation is held back while it moves by less than a pixel: every
// frame shows exactly what the engine without the hold shows at the held time, the page is
// repainted on far fewer frames, and the card still moves. One card per page, so that a held
// frame is one whole frame of the page. The hold is off on the virtual clock, so both engines
// run on the frame clock of real time; the host's times trail real time as a display link's
// do, so each engine's animation clock steps exactly by them and frame n is the same instant
// in both, however slowly the machine runs. The held time is the time of an earlier frame:
// each held frame equals the plain engine's frame of the same or an earlier tick, never older
// than the longest hold, and those ticks never go back.
TEST(EngineAnimHold, HeldFramesShowWhatThePageShowedLately)
{
    struct Case {
        const char* name;
        const char* animation;
    } cases[] = {
        { "slide", "@keyframes a{to{transform:translateX(30px)}}" },
        { "fade", "@keyframes a{to{opacity:0.5}}" },
    };
    for (const Case& c : cases) {
        Package p({
            { "app.json", R"({"pages":["pages/a/a"]})" },
            { "app.js", "App({});" },
            { "pages/a/a.wxml", R"(<view class="c {{on}}a">card</view>)" },
            { "pages/a/a.wxss",
                std::string(".c{margin:40px;width:120px;height:60px;background:#f80}"
                            ".on-a{animation:a 12s linear infinite alternate}")
                    + c.animation },
            { "pages/a/a.js", kStartsOnTheFirstTick },
        });
        auto held = make(p, {}, R"({"animHold":true})");
        auto plain = make(p, {}, R"({"animHold":false})");
        ASSERT_TRUE(held && plain);
        // A host time far ahead of what they saw sets both frame clocks afresh at this pump;
        // from here each frame's host time is real time that has passed since then.
        const uint64_t base = 10'000'000;
        (void)held->pump_ex(base);
        (void)plain->pump_ex(base);
        const auto t0 = std::chrono::steady_clock::now();
        start_animations(*held, *plain);
        constexpr int kFrames = 120;
        std::multimap<std::uint64_t, int> plain_frames; // each picture of the plain engine
        std::vector<std::uint64_t> pictures; // the held engine's, frame by frame
        int held_repaints = 0, plain_repaints = 0;
        const auto repainted = [](const MiniEngine& e) {
            const RedrawKind k = e.frame_state().damage.last_kind;
            return k != RedrawKind::Idle && k != RedrawKind::ComposeOnly;
        };
        size_t most_held = 0;
        // 16 ms a frame, more when the machine falls behind by over 100 ms, so that no frame
        // clock goes back to real time (it does after 250 ms); the host time has always passed.
        uint64_t offset = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            const auto behind = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - t0)
                                    .count();
            offset = std::max<uint64_t>(offset + 16, uint64_t(std::max<int64_t>(behind - 100, 0)));
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(offset));
            const uint64_t now = base + offset;
            (void)held->pump_ex(now);
            (void)plain->pump_ex(now);
            const std::uint64_t a = frame_hash(held->frame_buffer());
            const std::uint64_t b = frame_hash(plain->frame_buffer());
            plain_frames.emplace(b, frame);
            pictures.push_back(a);
            held_repaints += repainted(*held);
            plain_repaints += repainted(*plain);
            most_held = std::max(most_held, held->renderer()->anim_held_count());
            EXPECT_TRUE(held->wants_tick()) << c.name;
        }
        // A hold lasts at most half a second: 31 frames of 16 ms, and a slow machine's frames
        // are longer.
        constexpr int kLongestHoldFrames = 32;
        // The earliest fitting tick is taken, which leaves the later frames the most choice.
        int previous = 0;
        for (int i = 0; i < kFrames; ++i) {
            int match = -1;
            const auto [from, to] = plain_frames.equal_range(pictures[size_t(i)]);
            for (auto it = from; it != to; ++it) {
                const int j = it->second;
                if (j <= i && j >= previous && i - j <= kLongestHoldFrames
                    && (match < 0 || j < match))
                    match = j;
            }
            ASSERT_GE(match, 0) << c.name << " frame " << i
                                << " shows no plain frame of the last half second since frame "
                                << previous;
            previous = match;
        }
        // Held, the card still moves.
        EXPECT_GE(std::set<std::uint64_t>(pictures.begin(), pictures.end()).size(), 3u) << c.name;
        EXPECT_GE(most_held, 1u) << c.name;
        EXPECT_LT(held_repaints * 3, plain_repaints) << c.name;
    }
}

// A page whose fixed picture and a spinning badge lie under the flow, with rows over it.
const std::map<std::string, std::string> kUnderlay = {
    { "app.json", R"({"pages":["pages/a/a"]})" },
    { "app.js", "App({});" },
    { "pages/a/a.wxml",
        R"(<view class="under"/><view class="badge {{on}}spin"/>)"
        R"(<view wx:for="{{rows}}" wx:key="*this" class="row">{{item}}</view>)" },
    { "pages/a/a.wxss",
        ".under{position:fixed;top:0;left:0;width:100%;height:100%;z-index:-1;background:#08f}"
        ".badge{position:fixed;top:60px;left:60px;width:40px;height:40px;z-index:-1;"
        "background:#f00}.on-spin{animation:spin 1s linear infinite}"
        "@keyframes spin{to{transform:rotate(1turn)}}"
        ".row{height:60px;margin-bottom:40px;background:#fff}" },
    { "pages/a/a.js",
        "var rows = []; for (var i = 0; i < 60; i++) rows.push('row ' + i);"
        "Page({ data: { rows: rows, on: '' }, onLoad: function () { globalThis.__page = this; } "
        "});" },
};

// The underlay kept in layers: scrolls compose the visible rows over the under layer
// without repainting the page, the badge under the flow keeps turning, and every frame
// equals the reference mode's, which repaints the whole band.
TEST(EngineUnderlay, ScrollsComposeOverTheUnderLayerLikeTheReference)
{
    Package p(kUnderlay);
    const char* options = R"({"navigationBar":true,"virtualClock":true})";
    auto planned = make(p, {}, options);
    auto reference = make(p, env_with({ { "ZORV_NO_DAMAGE", "1" } }), options);
    ASSERT_TRUE(planned && reference);
    start_animations(*planned, *reference);
    uint64_t now = 1000;
    int composed = 0;
    const std::vector<std::function<void(MiniEngine&)>> script = {
        [](MiniEngine&) {},
        [](MiniEngine& e) { e.scroll_to(10); },
        [](MiniEngine& e) { e.scroll_to(15.5f); },
        [](MiniEngine&) {},
        [](MiniEngine& e) { (void)e.eval("__page.setData({ 'rows[3]': 'x' })"); },
        [](MiniEngine& e) { e.scroll_to(700); },
        [](MiniEngine& e) { e.scroll_to(690); },
        [](MiniEngine& e) { e.scroll_to(0); },
    };
    for (size_t i = 0; i < script.size() * 3; ++i) {
        if (i % 3 == 0) {
            script[i / 3](*planned);
            script[i / 3](*reference);
        }
        now += 16;
        (void)planned->pump_ex(now);
        (void)reference->pump_ex(now);
        ASSERT_TRUE(planned->frame_buffer() == reference->frame_buffer())
            << "step " << i << " " << first_difference(*planned, *reference);
        ASSERT_TRUE(planned->renderer()->underlay_layers()) << "step " << i;
        composed += planned->frame_state().damage.last_kind == RedrawKind::ComposeOnly;
        EXPECT_TRUE(planned->wants_tick()) << "the badge keeps frames coming";
    }
    EXPECT_GE(composed, 2) << "small scrolls are compositions";
}

// Every redraw hands the underlay's report to the frame statistics and the damage log line:
// a small scroll composites the visible band plus 2 rows at each edge without repainting the
// under layer; a turning badge under the flow repaints it; a still page reports nothing.
TEST(EngineUnderlay, RedrawsReportTheUnderlayWorkToTheStatistics)
{
    Package p(kUnderlay);
    auto e = make(p, env_with({ { "ZORV_FPS", "1" }, { "ZORV_DAMAGE_LOG", "" } }),
        R"({"navigationBar":true,"virtualClock":true})");
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    for (int i = 0; i < 3; ++i)
        (void)e->pump_ex(now += 16);
    ASSERT_TRUE(e->renderer()->underlay_layers());
    const UnderlayTotals before = e->frame_state().stats.underlay_window();
    const uint32_t under_rows = e->renderer()->underlay_layers()->under.height();

    e->scroll_to(10);
    test_support::Stderr err;
    (void)e->pump_ex(now += 16);
    const auto lines = damage_lines(err.lines());
    const UnderlayTotals scrolled = e->frame_state().stats.underlay_window();
    EXPECT_EQ(scrolled.frames, before.frames + 1);
    EXPECT_EQ(scrolled.repaints, before.repaints);
    EXPECT_EQ(scrolled.rows - before.rows, uint64_t(under_rows) + 4);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(fmt::format("  垫底层 合成 {} 行", under_rows + 4)), std::string::npos)
        << lines[0];

    (void)e->pump_ex(now += 16);
    EXPECT_EQ(e->frame_state().stats.underlay_window(), scrolled) << "a still page";

    (void)e->eval("__page.setData({ on: 'on-' })");
    for (int i = 0; i < 4; ++i)
        (void)e->pump_ex(now += 16);
    EXPECT_GE(e->frame_state().stats.underlay_window().repaints, scrolled.repaints + 2)
        << "the turning badge repaints the under layer";
}

// A covered page gives its underlay layers back (the content layer is as large as the page)
// and paints them again when it is back on top: a damaged-area redraw after the return shows
// the same pixels as an engine that never left the page.
TEST(EngineUnderlay, CoveredPageGivesItsLayersBack)
{
    std::map<std::string, std::string> files = kUnderlay;
    files["app.json"] = R"({"pages":["pages/a/a","pages/b/b"]})";
    files["pages/b/b.wxml"] = "<view>b</view>";
    files["pages/b/b.js"] = "Page({});";
    Package p(files);
    const char* options = R"({"navigationBar":true,"virtualClock":true})";
    auto e = make(p, {}, options);
    auto stay = make(p, {}, options);
    ASSERT_TRUE(e && stay);
    uint64_t now = 1000;
    const auto pump = [&](int n) {
        for (int i = 0; i < n; ++i) {
            now += 16;
            (void)e->pump_ex(now);
            (void)stay->pump_ex(now);
        }
    };
    pump(3);
    e->scroll_to(150);
    stay->scroll_to(150);
    pump(3);
    ASSERT_TRUE(e->renderer()->underlay_layers());
    const size_t page_words = e->renderer()->underlay_layers()->content.pixels().size();
    size_t listed = 0;
    for (const auto& buffer : e->renderer()->offscreen_buffers())
        listed += buffer.size();
    EXPECT_GE(listed, page_words) << "the memory report counts the layers";

    ASSERT_TRUE(e->navigate("/pages/b/b").is_ok());
    pump(40);
    ASSERT_EQ(e->keep().covered.size(), 1u);
    const auto* covered = e->keep().covered[0].renderer.get();
    ASSERT_TRUE(covered);
    EXPECT_FALSE(covered->underlay_layers());
    EXPECT_TRUE(covered->offscreen_buffers().empty());

    EXPECT_TRUE(e->back());
    pump(40);
    ASSERT_EQ(e->pages().size(), 1u);
    for (MiniEngine* engine : { e.get(), stay.get() })
        (void)engine->eval("__page.setData({ 'rows[5]': 'changed' })");
    pump(2);
    EXPECT_TRUE(e->renderer()->underlay_layers());
    EXPECT_TRUE(e->frame_buffer() == stay->frame_buffer()) << first_difference(*e, *stay);
    e->scroll_to(170);
    stay->scroll_to(170);
    pump(2);
    EXPECT_TRUE(e->frame_buffer() == stay->frame_buffer()) << first_difference(*e, *stay);
}

// Cards turning and fading far apart are repainted as separate areas of one pass: each keeps
// moving on the screen.
TEST(EngineAnimAreas, CardsRepaintedInSeparateAreasAllKeepMoving)
{
    Package p({
        { "app.json", R"({"pages":["pages/a/a"]})" },
        { "app.js", "App({});" },
        { "pages/a/a.wxml",
            R"(<view class="c {{on}}spin"/><view class="c far {{on}}spin"/>)"
            R"(<view class="c {{on}}fade"/>)" },
        { "pages/a/a.wxss",
            ".c{margin:20px;width:60px;height:60px;background:#f80}.far{margin:420px 0 0 280px}"
            ".on-spin{animation:spin 2s linear infinite}"
            ".on-fade{animation:fade 1s linear infinite alternate}"
            "@keyframes spin{to{transform:rotate(1turn)}}@keyframes fade{to{opacity:0.2}}" },
        { "pages/a/a.js", kStartsOnTheFirstTick },
    });
    auto e = make(p, {}, R"({"xformLayers":false,"animHold":false,"virtualClock":true})");
    ASSERT_TRUE(e);
    start_animations(*e, *e);
    // The rows of the frame around each card: the second's turned corners reach down to page row
    // 1186, the third starts at 1200; the navigation bar lies above the page.
    const auto rows_hash = [&](size_t from, size_t to) {
        const size_t width = e->frame_width();
        const auto& px = e->frame_buffer();
        std::vector<uint32_t> part(px.begin() + long(from * width), px.begin() + long(to * width));
        return frame_hash(part);
    };
    const size_t bar = size_t(e->nav_height() * 2);
    const std::pair<size_t, size_t> cards[]
        = { { 0, 500 }, { 900 + bar, 1193 + bar }, { 1193 + bar, 1330 + bar } };
    std::set<std::uint64_t> seen[3];
    uint64_t now = 1000;
    for (int frame = 0; frame < 40; ++frame) {
        (void)e->pump_ex(now += 16);
        if (frame < 5) continue;
        for (size_t i = 0; i < 3; ++i)
            seen[i].insert(rows_hash(cards[i].first, cards[i].second));
    }
    for (size_t i = 0; i < 3; ++i)
        EXPECT_GE(seen[i].size(), 20u) << "card " << i;
}
} // namespace
} // namespace zrv::host

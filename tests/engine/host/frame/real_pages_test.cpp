#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/host/mini_engine.h"
#include "engine/json/json.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "tests/engine/host/frame/stderr_capture.h"
#include "tests/support/temp_package.h"

// Whole engines over small pages as real mini programs write them: what the frames and the
// selector queries show after the page changes.
namespace zrv::host::real_pages {
namespace {

using Package = zrv::test_support::TempPackage;

backend::HostEnv env_of(std::map<std::string, std::string> vars)
{
    return backend::HostEnv::from_lookup(
        [vars](std::string_view name) -> std::optional<std::string> {
            auto it = vars.find(std::string(name));
            if (it == vars.end()) return std::nullopt;
            return it->second;
        });
}

std::map<std::string, std::string> page_of(const std::string& wxml, const std::string& js)
{
    return {
        { "app.json", R"({"pages":["pages/p/p"]})" },
        { "app.js", "App({});" },
        { "pages/p/p.wxml", wxml },
        { "pages/p/p.js", js },
    };
}

std::unique_ptr<MiniEngine> start(const Package& p, backend::HostEnv env = {},
    const char* options = "{}", uint32_t width = 375, uint32_t height = 667)
{
    auto engine = MiniEngine::new_with_options(p.root(), p.data(), width, height, std::move(env),
        ZRV_MUST(EngineOptions::from_json(options)), 2);
    EXPECT_TRUE(engine.is_ok()) << (engine.is_error() ? engine.error().message : "");
    if (engine.is_error()) return nullptr;
    auto e = engine.release_value();
    EXPECT_TRUE(e->launch(std::nullopt).is_ok());
    return e;
}

// The frame's pixel at a logical point (0xRRGGBB), at ratio 2.
uint32_t pixel_at(const MiniEngine& e, float x, float y)
{
    return e.frame_buffer()[size_t(y * 2) * e.frame_width() + size_t(x * 2)] & 0xFFFFFF;
}

// What the page shows where nothing is drawn.
constexpr uint32_t kPageGrey = 0xf5f5f5;

// Pumps the engine that repaints what changed and the one that repaints everything `frames`
// times, 16 ms apart on their virtual clocks; their frames must agree after each.
void pump_alike(MiniEngine& e, MiniEngine& whole, uint64_t& now, int frames)
{
    for (int i = 0; i < frames; ++i) {
        now += 16;
        (void)e.pump_ex(now);
        (void)whole.pump_ex(now);
        ASSERT_TRUE(e.frame_buffer() == whole.frame_buffer()) << "at " << now;
    }
}

// The query's boxes of what the selector finds, as "left,top,width,height" each.
std::vector<std::string> query_boxes(MiniEngine& e, uint64_t& now, const std::string& selector)
{
    const std::string code = fmt::format(
        "globalThis.__boxes = null; wx.createSelectorQuery().selectAll('{}').boundingClientRect("
        "(rs) => {{ globalThis.__boxes = rs.map((r) => [r.left, r.top, r.width, r.height]."
        "join(',')); }}).exec(), 1",
        selector);
    EXPECT_TRUE(e.eval(code).is_ok());
    for (int i = 0; i < 3; ++i)
        (void)e.pump_ex(now += 16);
    const JsonValue boxes
        = json::parse(ZRV_MUST(e.eval("JSON.stringify(globalThis.__boxes)"))).value();
    std::vector<std::string> out;
    if (boxes.is_array())
        for (size_t i = 0; i < boxes.size(); ++i)
            out.push_back(boxes[i].get<std::string>());
    return out;
}

// A bar fixed to the right edge beside two rows; the first row's text changes on a tap or on
// a timer. The rows stay at the top and the bar at the edge: placing the bar for the fixed
// layer must not leave its placed style in the page's next layout.
TEST(FixedBar, StaysBesideTheRowsAfterTheDataChanges)
{
    ::setenv("ZORV_LAYOUT_VERIFY", "1", 1);
    const std::string wxml
        = R"(<view class="bar" style="position:fixed;top:0;right:0;width:40px;height:100%;background:#888888"/>)"
          R"(<view class="row" bindtap="pick" style="height:40px;background:#ffff00">{{city}}</view>)"
          R"(<view class="row" style="height:40px;background:#00ffff"/>)";
    struct Case {
        const char* name;
        const char* js;
        bool tap;
    };
    const Case cases[] = {
        { "tap", "Page({ data: { city: 'a' }, pick() { this.setData({ city: 'b' }); } });", true },
        { "timer",
            "Page({ data: { city: 'a' }, onLoad() { setTimeout(() => this.setData({ city: 'b' "
            "}), 100); } });",
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Package p(page_of(wxml, c.js));
        auto e = start(p, {}, R"({"virtualClock":true})");
        ASSERT_TRUE(e);
        uint64_t now = 1000;
        test_support::Stderr err;
        for (int i = 0; i < 4; ++i)
            (void)e->pump_ex(now += 16);
        if (c.tap) {
            e->pointer_down(100, 20);
            e->pointer_up(100, 20);
        }
        for (int i = 0; i < 20; ++i)
            (void)e->pump_ex(now += 16);
        ASSERT_EQ(ZRV_MUST(e->eval("String(__currentPage.data.city)")), "b");
        EXPECT_EQ(query_boxes(*e, now, ".row"),
            (std::vector<std::string> { "0,0,375,40", "0,40,375,40" }));
        EXPECT_EQ(query_boxes(*e, now, ".bar"), (std::vector<std::string> { "335,0,40,667" }));
        EXPECT_EQ(pixel_at(*e, 100, 20), 0xffff00u);
        EXPECT_EQ(pixel_at(*e, 100, 60), 0x00ffffu);
        EXPECT_EQ(pixel_at(*e, 355, 300), 0x888888u);
        EXPECT_EQ(pixel_at(*e, 20, 300), kPageGrey);
        for (const std::string& line : err.lines())
            EXPECT_EQ(line.find("增量布局与整棵重建不一致"), std::string::npos) << line;
    }
    ::unsetenv("ZORV_LAYOUT_VERIFY");
}

// Two boxes, A above B. A gets a 1 s slide of 200 px; 2 s later B gets steps of its own: the
// same slide, which plays from when B got it, or the same move done at once, which must be
// painted where it lands. Every frame equals the one a whole repaint gives.
TEST(ScriptSteps, EachElementPlaysItsOwnAndIsPaintedWhereTheyEnd)
{
    const std::string wxml
        = R"(<view animation="{{fa}}" style="width:40px;height:40px;background:#ff0000"/>)"
          R"(<view animation="{{fb}}" style="width:40px;height:40px;background:#0000ff"/>)";
    const std::string js = "Page({ data: { fa: null, fb: null } });";
    struct Case {
        const char* name;
        int b_duration;
        float b_x_at_half; // where B's left edge is 0.5 s after it got its steps
    };
    const Case cases[] = { { "Slide", 1000, 100 }, { "AtOnce", 0, 200 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Package p(page_of(wxml, js));
        auto e = start(p, {}, R"({"virtualClock":true})");
        auto whole = start(p, env_of({ { "ZORV_NO_DAMAGE", "1" } }), R"({"virtualClock":true})");
        ASSERT_TRUE(e && whole);
        uint64_t now = 1000;
        auto both = [&](const std::string& code) {
            ASSERT_TRUE(e->eval(code).is_ok());
            ASSERT_TRUE(whole->eval(code).is_ok());
        };
        auto pump_both = [&](int frames) { pump_alike(*e, *whole, now, frames); };
        const auto steps = [](int ms) {
            return fmt::format("wx.createAnimation({{ duration: {}, timingFunction: 'linear' }})"
                               ".translateX(200).step().export()",
                ms);
        };
        pump_both(4);
        both("__currentPage.setData({ fa: " + steps(1000) + " }), 1");
        const uint64_t a_start = now;
        while (now < a_start + 500)
            pump_both(1);
        const float a_x = 200.0f * float(now - a_start) / 1000.0f;
        EXPECT_EQ(pixel_at(*e, a_x + 20, 20), 0xff0000u) << a_x;
        EXPECT_EQ(pixel_at(*e, a_x - 4, 20), kPageGrey) << a_x;
        while (now < a_start + 2000)
            pump_both(1);
        both("__currentPage.setData({ fb: " + steps(c.b_duration) + " }), 1");
        const uint64_t b_start = now;
        while (now < b_start + 500)
            pump_both(1);
        const float b_x = c.b_duration ? 200.0f * float(now - b_start) / 1000.0f : 200.0f;
        EXPECT_EQ(pixel_at(*e, b_x + 20, 60), 0x0000ffu) << b_x;
        EXPECT_EQ(pixel_at(*e, b_x - 4, 60), kPageGrey) << b_x;
        while (now < b_start + 1500)
            pump_both(1);
        EXPECT_EQ(pixel_at(*e, 220, 60), 0x0000ffu);
        EXPECT_EQ(pixel_at(*e, 20, 60), kPageGrey);
        EXPECT_EQ(pixel_at(*e, 220, 20), 0xff0000u);
    }
}

// A row appended with script steps that move it at once is painted where the steps leave it.
TEST(ScriptSteps, AnAppendedRowIsPaintedWhereItsStepsLeaveIt)
{
    const std::string wxml = R"(<view wx:for="{{rows}}" wx:key="id" animation="{{item.a}}" )"
                             R"(style="width:40px;height:40px;background:#0000ff"/>)";
    const std::string js = "Page({ data: { rows: [{ id: 0 }, { id: 1 }, { id: 2 }] } });";
    Package p(page_of(wxml, js));
    auto e = start(p, {}, R"({"virtualClock":true})");
    auto whole = start(p, env_of({ { "ZORV_NO_DAMAGE", "1" } }), R"({"virtualClock":true})");
    ASSERT_TRUE(e && whole);
    uint64_t now = 1000;
    auto pump_both = [&](int frames) { pump_alike(*e, *whole, now, frames); };
    pump_both(4);
    const std::string code = "__currentPage.setData({ 'rows[3]': { id: 3, a: wx.createAnimation({ "
                             "duration: 0 }).translateX(200).step().export() } }), 1";
    ASSERT_TRUE(e->eval(code).is_ok());
    ASSERT_TRUE(whole->eval(code).is_ok());
    pump_both(6);
    EXPECT_EQ(pixel_at(*e, 220, 140), 0x0000ffu);
    EXPECT_EQ(pixel_at(*e, 20, 140), kPageGrey);
}

// A thousand dots fading in once: more dots later start their own fade and leave the old ones
// be, and the dots that leave the page take their start times along.
TEST(CssStarts, OldDotsKeepTheirStartWhenMoreArrive)
{
    const std::string wxml
        = R"(<view style="display:flex;flex-direction:row;flex-wrap:wrap"><view wx:for="{{dots}}" wx:key="*this" )"
          R"(class="dot"/></view>)";
    Package p({
        { "app.json", R"({"pages":["pages/p/p"]})" },
        { "app.js", "App({});" },
        { "pages/p/p.wxml", wxml },
        { "pages/p/p.wxss",
            ".dot{width:8px;height:8px;background:#000000;animation:fadein .3s both}"
            "@keyframes fadein{from{opacity:0}to{opacity:1}}" },
        { "pages/p/p.js",
            "var d = []; for (var i = 0; i < 1020; i++) d.push(i);"
            "Page({ data: { dots: d } });" },
    });
    auto e = start(p, env_of({ { "ZORV_NO_DAMAGE", "1" } }), R"({"virtualClock":true})");
    ASSERT_TRUE(e);
    uint64_t now = 1000;
    for (int i = 0; i < 62; ++i)
        (void)e->pump_ex(now += 16);
    ASSERT_EQ(pixel_at(*e, 4, 4), 0x000000u);
    auto& animation = dynamic_cast<wxml_renderer::WxmlPainter&>(
        const_cast<wxml_renderer::PagePainter&>(e->renderer()->painter()))
                          .animation();
    EXPECT_EQ(animation.css_start_count(), 1020u);
    ASSERT_TRUE(e->eval("var more = __currentPage.data.dots.slice(); for (var i = 1020; i < "
                        "1030; i++) more.push(i); __currentPage.setData({ dots: more }), 1")
                    .is_ok());
    for (int i = 0; i < 4; ++i) {
        (void)e->pump_ex(now += 16);
        EXPECT_EQ(pixel_at(*e, 4, 4), 0x000000u) << "frame " << i;
        EXPECT_EQ(pixel_at(*e, 8 * 46 - 4, 4), 0x000000u) << "frame " << i;
    }
    EXPECT_EQ(animation.css_start_count(), 1030u);
    ASSERT_TRUE(e->eval("__currentPage.setData({ dots: __currentPage.data.dots.slice(0, 530) }), 1")
                    .is_ok());
    for (int i = 0; i < 3; ++i)
        (void)e->pump_ex(now += 16);
    EXPECT_EQ(animation.css_start_count(), 530u);
    EXPECT_EQ(pixel_at(*e, 4, 4), 0x000000u);
}

// Three pages with titles under the engine's navigation bar, pages sliding in and out.
std::map<std::string, std::string> three_pages()
{
    std::map<std::string, std::string> files = {
        { "app.json", R"({"pages":["pages/a/a","pages/b/b","pages/c/c"]})" },
        { "app.js", "App({});" },
    };
    for (const char* name : { "a", "b", "c" }) {
        const std::string at = std::string("pages/") + name + "/" + name;
        files[at + ".wxml"] = std::string(R"(<view style="height:100px;background:#)")
            + (name[0] == 'a'        ? "ff8800"
                    : name[0] == 'b' ? "0088ff"
                                     : "88ff00")
            + R"(">)" + name + "</view>";
        files[at + ".js"] = "Page({});";
        files[at + ".json"] = std::string(R"({"navigationBarTitleText":"page )") + name + R"("})";
    }
    return files;
}

constexpr const char* kSliding
    = R"({"routeAnimation":true,"virtualClock":true,"navigationBar":true})";

// A page's picture, taken when it is covered or popped, is the page alone: a back pressed
// during a push slides out the pushed page as it rests, and a push during a pop slides in over
// the page below as it rests, however far the earlier slide had got.
TEST(RouteShots, APictureTakenMidSlideIsThePageAlone)
{
    struct Case {
        const char* name;
        int pumps_before; // between the first navigation and the second
    };
    const Case cases[] = { { "MidSlide", 9 }, { "AtRest", 60 } };
    std::vector<std::vector<uint32_t>> popping; // 6 pumps into the back, per case
    std::vector<std::vector<uint32_t>> under_c; // the picture under page c, per case
    std::vector<uint32_t> a_at_rest;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Package p(three_pages());
        auto e = start(p, {}, kSliding);
        ASSERT_TRUE(e);
        uint64_t now = 1000;
        auto pump = [&](int n) {
            for (int i = 0; i < n; ++i)
                (void)e->pump_ex(now += 16);
        };
        pump(60);
        if (a_at_rest.empty()) a_at_rest = e->frame_buffer();
        ASSERT_TRUE(e->eval("wx.navigateTo({ url: '/pages/b/b' }), 1").is_ok());
        pump(c.pumps_before);
        ASSERT_TRUE(e->eval("wx.navigateBack(), 1").is_ok());
        pump(6);
        popping.push_back(e->frame_buffer());
        ASSERT_TRUE(e->eval("wx.navigateTo({ url: '/pages/c/c' }), 1").is_ok());
        pump(60);
        ASSERT_FALSE(e->page_shots().empty());
        const compositor::PageShot& shot = e->page_shots().back();
        ASSERT_TRUE(shot.has_pixels());
        under_c.push_back(shot.pixels);
    }
    EXPECT_TRUE(popping[0] == popping[1]) << "the popped page's picture holds the slide";
    EXPECT_TRUE(under_c[0] == a_at_rest) << "the picture under page c differs from page a";
    EXPECT_TRUE(under_c[1] == a_at_rest) << "the picture under page c differs from page a";
}

} // namespace
} // namespace zrv::host::real_pages

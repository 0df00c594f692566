/*
 * Builds small packages on disk, creates real engines on them and checks what the engine, its page
 * scripts and the process-wide settings look like afterwards. Most tests go the same way: a file
 * map becomes a Package, make() opens an engine on it, launch() opens a page, and tick() runs
 * frames on a clock the test counts itself. Script behaviour is read back through eval(), often
 * from the __log array that the shared package's scripts fill. Settings and picture caches belong
 * to the process, not to one engine, so several tests put in values that stand out to see who
 * resets or restores them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <unistd.h>

#include <fmt/format.h>

#include "engine/canvas/images.h"
#include "engine/host/chrome/tabbar.h"
#include "engine/host/mini_engine.h"
#include "engine/js/app_scope.h"
#include "engine/js/data_dir.h"
#include "engine/renderer/components/image_cache.h"
#include "engine/renderer/components/picker.h"
#include "engine/renderer/components/row_cache.h"
#include "engine/renderer/components/swiper/state.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"
#include "tests/support/page_dump/page_dump.h"
#include "tests/support/temp_package.h"

namespace zrv::host {
namespace {

namespace fs = std::filesystem;

using Package = zrv::test_support::TempPackage;

// The shared package: a and b are tab pages, c is reached only by navigation and has no tab bar.
// The app and page a log their show and hide calls. Tests that need something else copy the map
// and replace single files.
const std::map<std::string, std::string> kTwoTabs = {
    { "app.json", R"({"pages":["pages/a/a","pages/b/b","pages/c/c"],
        "tabBar":{"list":[{"pagePath":"pages/a/a","text":"A"},{"pagePath":"pages/b/b","text":"B"}]}})" },
    { "app.js",
        "globalThis.__log = []; App({ onShow: function () { __log.push('app.onShow'); }, onHide: "
        "function () { __log.push('app.onHide'); } });" },
    { "pages/a/a.wxml", "<view>{{t}}</view>" },
    { "pages/a/a.js",
        "Page({ data: { t: '' }, onLoad: function () { this.setData({ t: 'A 页' }); }, "
        "onHide: function () { __log.push('a.onHide'); }, onShow: function () { "
        "__log.push('a.onShow'); } });" },
    { "pages/b/b.wxml", "<view>B</view>" },
    { "pages/b/b.js", "Page({});" },
    { "pages/c/c.wxml", "<view>C</view>" },
    { "pages/c/c.js", "Page({});" },
};

// Gives null after recording a failure if creation fails, so a test that goes on to use the engine
// should assert the pointer first. Options that do not parse stop at ZRV_MUST instead.
std::unique_ptr<MiniEngine> make(
    const Package& p, const char* options = "", uint32_t w = 375, uint32_t h = 667, float ratio = 2)
{
    auto engine = MiniEngine::new_with_options(p.root(), p.data(), w, h, backend::HostEnv {},
        ZRV_MUST(EngineOptions::from_json(options)), ratio);
    EXPECT_TRUE(engine.is_ok()) << (engine.is_error() ? engine.error().message : "");
    return engine.is_ok() ? engine.release_value() : nullptr;
}

// Runs n frames of 16 ms. The time is the caller's and is carried on between calls, so ten frames
// and later seven more end at 272 ms.
void tick(MiniEngine& e, uint64_t& now, int n = 1)
{
    for (int i = 0; i < n; ++i) {
        // The order matters: the clock moves before the scripts' timers run, navigation they asked
        // for is applied before drawing, and host events are gathered last, when they can reflect
        // all of it.
        now += 16;
        e.advance_clock(now);
        e.update_logic();
        e.apply_pending_navigation();
        e.render_top_page();
        e.sync_host_events();
    }
}

// Reading also empties the log, so each call shows just what has happened since the one before.
std::string log_of(MiniEngine& e)
{
    return ZRV_MUST(e.eval("JSON.stringify(__log.splice(0))"));
}

// The process-wide settings a creation touches.
struct Settings {
    // The initialisers read the live settings on construction, so every Settings object is a
    // snapshot of its moment, and comparing two shows whether anything changed between them.
    fs::path app_path = page_loader::get_app_path();
    fs::path data_dir = js::host_data_dir();
    std::optional<std::string> scope = js::app_scope_name();
    uint32_t tabbar = chrome::tabbar::tabbar_height();
    bool operator==(const Settings&) const = default;
};

// A package that must be refused. The name becomes part of the test's name, so it has to consist
// of letters, digits or underscores.
struct CreateCase {
    const char* name;
    std::map<std::string, std::string> files;
    const char* error; // "{}" stands for the package folder
};

// The error texts are prefixes, since what follows a script error varies. Columns count from 1: in
// {"pages": [} the closing brace that does not fit is character 12. For the duplicate field the
// column is the end of the second "window" key, 32, and for the tab item it is the item's closing
// brace, 46.
const CreateCase kCreateFailures[] = {
    { "GameOnly", { { "game.json", "{}" } }, "{} 是小游戏（有 game.json），不能按小程序打开" },
    { "Both", { { "game.json", "{}" }, { "app.json", "{}" } },
        "{} 下同时有 app.json 与 game.json：一个包只能是小程序或小游戏之一" },
    { "Neither", { { "readme.txt", "" } },
        "不是小程序也不是小游戏：{} 下没有 app.json / game.json" },
    { "BadJson", { { "app.json", "{\"pages\": [}" } },
        "app.json 解析失败: parse error at line 1, column 12" },
    { "NoPages", { { "app.json", "{\"window\":{}}" } },
        "app.json 解析失败: missing field `pages` at line 1 column 13" },
    { "DuplicateWindow", { { "app.json", "{\"pages\":[],\"window\":{},\"window\":{}}" } },
        "app.json 解析失败: duplicate field `window` at line 1 column 32" },
    { "TabItemWithoutText",
        { { "app.json", R"({"pages":[],"tabBar":{"list":[{"pagePath":"p"}]}})" } },
        "app.json 解析失败: missing field `text` at line 1 column 46" },
    { "AppScriptThrows",
        { { "app.json", R"({"pages":[]})" }, { "app.js", "throw new Error('boom')" } },
        "Script error (app): " },
    { "BrokenCustomTabBar",
        { { "app.json", R"({"pages":[],"tabBar":{"custom":true,"list":[]}})" },
            { "custom-tab-bar/index.wxml", "<view><text>x</view>" } },
        "Custom TabBar WXML error: " },
};

class CreationFailure : public testing::TestWithParam<CreateCase> { };

// An engine is already running when the bad package is opened, because the harm a failed creation
// could do is to leave the running program with a foreign app path, data folder, scope or tab bar
// height.
TEST_P(CreationFailure, ReportsAndLeavesSettingsAsTheyWere)
{
    const auto& c = GetParam();
    Package running(kTwoTabs, "running");
    auto engine = make(running);
    ASSERT_TRUE(engine);
    // A height that no default or package here produces, so a reset to 50 during the failed
    // creation would be noticed. It must be set before the snapshot.
    chrome::tabbar::set_tabbar_height(77);
    const Settings before;

    Package bad(c.files);
    auto failed = MiniEngine::new_with_options(
        bad.root(), bad.data(), 375, 667, backend::HostEnv {}, EngineOptions {}, 2);
    ASSERT_TRUE(failed.is_error());
    std::string want = c.error;
    // Replaces the first placeholder only, which is enough because no text has more than one.
    if (auto at = want.find("{}"); at != want.npos) want.replace(at, 2, bad.root().string());
    EXPECT_TRUE(failed.error().message.starts_with(want)) << failed.error().message;
    // A second snapshot, taken here after the failure, must equal the one from before it.
    EXPECT_EQ(Settings {}, before);
}

INSTANTIATE_TEST_SUITE_P(Cases, CreationFailure, testing::ValuesIn(kCreateFailures),
    [](const auto& info) { return std::string(info.param.name); });

// The first creation of a process starts the fonts thread before it checks the package; when
// the check fails the thread is waited for, not dropped while it runs (which would end the
// process). The threadsafe style runs the statement in a fresh process, where no engine has
// started the fonts yet.
TEST(MiniEngineDeathTest, FirstCreationThatFailsWaitsForTheFontsThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only the exit code is judged; the empty pattern accepts whatever the process prints.
    EXPECT_EXIT(
        {
            const bool failed = [] {
                // The package and the creation's result live inside the lambda so that they are
                // destroyed before std::exit, which does not run the destructors of local objects.
                Package bad(std::map<std::string, std::string> { { "readme.txt", "" } });
                return MiniEngine::new_with_options(
                    bad.root(), bad.data(), 375, 667, backend::HostEnv {}, EngineOptions {}, 2)
                    .is_error();
            }();
            std::exit(failed ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Zero for width, height and ratio is raised to 1. No page has been launched, so the viewport is
// the full height of 1.
TEST(MiniEngine, ClampsSizeAndRatio)
{
    Package p(kTwoTabs);
    auto e = make(p, "", 0, 0, 0);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->surface_width(), 1u);
    EXPECT_EQ(e->surface_height(), 1u);
    EXPECT_EQ(e->pixel_ratio(), 1.0f);
    EXPECT_EQ(e->viewport_height(), 1.0f);
}

TEST(MiniEngine, LaunchOpensTheHomeRouteAndRendersOnLoadText)
{
    // Covers the route before and after a launch and the text that onLoad sets through setData,
    // which must be in the layout after a single frame.
    Package p(kTwoTabs);
    auto e = make(p);
    EXPECT_EQ(e->current_route(), "");
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    EXPECT_EQ(e->current_route(), "pages/a/a");
    uint64_t now = 0;
    tick(*e, now);
    ASSERT_TRUE(e->renderer());
    EXPECT_NE(page_dump::to_text(page_dump::dump_layout(*e->renderer(), false)).find("A 页"),
        std::string::npos);
    // The empty route is tried as given.
    EXPECT_EQ(e->launch("").error().message, "页面不存在: ");
}

// The page's renderer learns which tags the host draws over the page itself (the native
// components the host does not render in the page's own layer), on every page it builds.
TEST(MiniEngine, RenderersKnowTheTagsTheHostDraws)
{
    // A tag counts as drawn over the page when it is listed in nativeComponents and not in
    // sameLayer: map stays, video is taken out. The second half asks the same of a page pushed
    // later, which has a renderer of its own.
    Package p(kTwoTabs);
    auto e = make(p, R"({"nativeComponents":["map","video"],"sameLayer":["video"]})");
    ASSERT_TRUE(e && e->launch(std::nullopt).is_ok());
    ASSERT_TRUE(e->renderer());
    EXPECT_EQ(e->renderer()->paint_state().host_native_tags, std::vector<std::string> { "map" });
    ASSERT_TRUE(e->navigate("pages/c/c").is_ok());
    ASSERT_TRUE(e->renderer());
    EXPECT_EQ(e->renderer()->paint_state().host_native_tags, std::vector<std::string> { "map" });
}

// Launching without a route opens the page "entryPagePath" names, as restartMiniProgram does;
// one that names no page is reported at creation and the first page opens instead.
TEST(MiniEngine, LaunchWithoutARouteOpensTheEntryPage)
{
    struct Case {
        const char* name;
        const char* entry; // the JSON value, or null for none
        const char* route;
        // The empty string means that no warning about the entry page may appear.
        const char* warned;
    };
    const Case cases[] = {
        { "NoEntry", nullptr, "pages/a/a", "" },
        { "EntryWithSlashAndQuery", R"("/pages/c/c?from=entry")", "pages/c/c", "" },
        { "EntryNamesNoPage", R"("pages/gone/gone")", "pages/a/a",
            "⚠️ entryPagePath 指向的页面不存在: pages/gone/gone，改为打开 "
            "pages/a/a\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto files = kTwoTabs;
        if (c.entry) {
            auto& app_json = files["app.json"];
            // Position 1 is just behind the opening brace, so the file starts with
            // {"entryPagePath":"/pages/c/c?from=entry","pages": and the rest stays as it was.
            app_json.insert(1, std::string(R"("entryPagePath":)") + c.entry + ",");
        }
        Package p(files);
        // The capture has to surround the creation, as that is when the warning is printed;
        // launch() comes later.
        testing::internal::CaptureStderr();
        auto e = make(p);
        const std::string err = testing::internal::GetCapturedStderr();
        if (*c.warned)
            EXPECT_NE(err.find(c.warned), std::string::npos) << err;
        else
            EXPECT_EQ(err.find("entryPagePath"), std::string::npos) << err;
        ASSERT_TRUE(e);
        ASSERT_TRUE(e->launch(std::nullopt).is_ok());
        EXPECT_EQ(e->current_route(), c.route);
    }
}

TEST(MiniEngine, ViewportLeavesRoomForBarAndTabBar)
{
    Package p(kTwoTabs);
    auto e = make(p, R"({"navigationBar":true})", 375, 800);
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    // Of the 800, the navigation bar takes 64 and the tab bar 50, which leaves 686. Page c is no
    // tab page, so after the navigation only the bar is taken off: 736.
    EXPECT_EQ(e->nav_height(), 64.0f);
    EXPECT_EQ(e->viewport_height(), 686.0f);
    ASSERT_TRUE(e->navigate("pages/c/c").is_ok());
    EXPECT_EQ(e->viewport_height(), 736.0f);
}

// One combination of engine options and page style with the navigation bar height it must give, 0
// standing for no bar.
struct NavCase {
    const char* name;
    const char* options;
    const char* page_json;
    float height;
};

// With a safe-area top of 47 the bar is 47 + 44 = 91 high. Only the value "custom" removes the
// bar; an empty style keeps it, and without the navigationBar option the engine reserves no room
// at all.
const NavCase kNav[] = {
    { "Default", R"({"navigationBar":true})", "{}", 64 },
    { "Android", R"({"navigationBar":true,"systemInfo":{"platform":"Android"}})", "{}", 68 },
    { "SafeAreaTop47", R"({"navigationBar":true,"safeArea":{"top":47}})", "{}", 91 },
    { "CustomStyle", R"({"navigationBar":true})", R"({"navigationStyle":"custom"})", 0 },
    { "EmptyStyleIsABar", R"({"navigationBar":true})", R"({"navigationStyle":""})", 64 },
    { "HostDrawsTheBar", "{}", "{}", 0 },
};

class NavHeight : public testing::TestWithParam<NavCase> { };

TEST_P(NavHeight, FollowsOptionsAndPageStyle)
{
    auto files = kTwoTabs;
    files["pages/a/a.json"] = GetParam().page_json;
    Package p(files);
    auto e = make(p, GetParam().options);
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    EXPECT_EQ(e->nav_height(), GetParam().height);
    // The question by route must agree with the measured height, as both depend on the same
    // options and page style.
    EXPECT_EQ(e->route_has_nav("pages/a/a"), GetParam().height > 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, NavHeight, testing::ValuesIn(kNav),
    [](const auto& info) { return std::string(info.param.name); });

// The bar signature describes what the bar looks like now; storing it marks that look as drawn,
// and a frame is wanted while the two differ.
TEST(MiniEngine, NavSignatureHeightAndCapsuleStyle)
{
    auto files = kTwoTabs;
    files["pages/a/a.json"] = R"({"navigationStyle":"custom","navigationBarTextStyle":"white"})";
    files["pages/b/b.json"] = R"({"navigationBarTextStyle":"black"})";
    Package p(files);
    auto e = make(p, R"({"navigationBar":true,"menuButton":true})", 375, 812, 3);
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    // A page with a custom style has no bar to describe, yet the capsule button remains and takes
    // its colour from the page's text style.
    EXPECT_FALSE(e->nav_sig());
    ASSERT_TRUE(e->capsule_spec_raw());
    EXPECT_TRUE(e->capsule_spec_raw()->white);
    ASSERT_TRUE(e->navigate("pages/b/b").is_ok());
    ASSERT_TRUE(e->nav_sig());
    // Physical pixels: 64 at a ratio of 3 is 192.
    EXPECT_EQ(e->nav_sig()->height, 192u);
    EXPECT_TRUE(e->nav_sig()->bar.show_back);
    EXPECT_FALSE(e->capsule_spec_raw()->white);
    EXPECT_TRUE(e->nav_wants_frame());
    // Once the current look is stored there is nothing left to draw, so the same question now
    // gives false.
    e->store_nav_sig(e->nav_sig());
    EXPECT_FALSE(e->nav_wants_frame());

    // The surface is only 40 high, so the bar's picture is cut to 40 * 3 = 120 pixels instead of
    // 192.
    auto low = make(p, R"({"navigationBar":true})", 375, 40, 3);
    ASSERT_TRUE(low->launch("pages/b/b").is_ok());
    EXPECT_EQ(low->nav_sig()->height, 120u);
}

TEST(MiniEngine, SpinnerTurnsTwelveStepsASecond)
{
    auto files = kTwoTabs;
    files["pages/a/a.json"] = R"({"navigationBarLoading":true})";
    Package p(files);
    auto e = make(p, R"({"navigationBar":true})");
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    // At 2.55 s the spinner has made 30.6 steps, which is two full turns of 12 and 6 whole steps.
    // At 0.999 s it has made 11.98, so the step is rounded down, and a time before zero gives
    // phase 0.
    const std::pair<float, uint32_t> cases[] = { { 2.55f, 6 }, { 0.999f, 11 }, { -3.0f, 0 } };
    for (const auto& [t, phase] : cases) {
        // Pinning the time takes the real clock out of the signature, so the phase can be compared
        // exactly.
        e->pin_animation_time(t);
        ASSERT_TRUE(e->nav_sig());
        EXPECT_EQ(e->nav_sig()->spinner_phase, phase) << t;
    }
    // A loading bar keeps asking for frames even when nothing else changes.
    e->store_nav_sig(e->nav_sig());
    EXPECT_TRUE(e->nav_wants_frame());
}

// Both ends are held: below zero gives 0, and a huge target gives the largest offset. The limit is
// read from the engine because it depends on the page's content height.
TEST(MiniEngine, ScrollToClampsIntoTheRange)
{
    Package p(kTwoTabs);
    auto e = make(p);
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    e->scroll_to(-50);
    EXPECT_EQ(e->scroll().offset, 0);
    e->scroll_to(1e9f);
    EXPECT_EQ(e->scroll().offset, e->scroll().max_offset);
}

// Hide and show are told apart by the engine's state, not by the number of calls: a show without a
// hide before it and a second hide both stay silent. The order turns round as well, with the page
// hiding before the app and the app showing before the page.
TEST(MiniEngine, HidesOnceAndShowsOnlyAfterHiding)
{
    Package p(kTwoTabs);
    auto e = make(p);
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    (void)log_of(*e);
    e->on_show();
    EXPECT_EQ(log_of(*e), "[]");
    e->on_hide();
    e->on_hide();
    EXPECT_EQ(log_of(*e), R"(["a.onHide","app.onHide"])");
    e->on_show();
    EXPECT_EQ(log_of(*e), R"(["app.onShow","a.onShow"])");
}

// With the virtual clock, scripts see time move only through advance_clock.
TEST(MiniEngine, VirtualClockFreezesDateNowUntilTheClockAdvances)
{
    Package p(kTwoTabs);
    auto e = make(p);
    e->use_virtual_clock();
    const std::string first = ZRV_MUST(e->eval("Date.now()"));
    // Real time passes here, and Date.now() must not follow it.
    usleep(20000);
    EXPECT_EQ(ZRV_MUST(e->eval("Date.now()")), first);
    // The frozen clock must leave the rest of Date alone: called as a function it gives a string,
    // with an argument it keeps that time, and Date.UTC still works, one day being 86400000 ms.
    EXPECT_EQ(ZRV_MUST(e->eval("typeof Date()")), "string");
    EXPECT_EQ(ZRV_MUST(e->eval("new Date(0).getTime()")), "0");
    EXPECT_EQ(ZRV_MUST(e->eval("Date.UTC(1970, 0, 2)")), "86400000");
    // The first advance sets the starting point and does not move Date. The second goes 250
    // further, and exactly that appears in the script, while mono_ms() reports the host's own
    // value.
    e->advance_clock(1000);
    e->advance_clock(1250);
    EXPECT_EQ(ZRV_MUST(e->eval("Date.now() - " + first)), "250");
    EXPECT_EQ(e->mono_ms(), 1250u);
}

// Engine a is parked while b runs on the same thread. The test checks in both directions that
// globals, timers, app path, data folder and tab bar height do not mix.
TEST(MiniEngine, TwoEnginesOnOneThreadKeepTheirStateApart)
{
    auto files = kTwoTabs;
    files["app.js"] = "globalThis.__log = []; globalThis.who = 'A'; globalThis.fired = 0;"
                      "setInterval(function () { globalThis.fired++; }, 100); App({});";
    Package pa(files, "alpha");
    files["app.js"] = "globalThis.__log = []; globalThis.who = 'B'; App({});";
    Package pb(files, "beta");
    auto a = make(pa);
    ASSERT_TRUE(a->launch(std::nullopt).is_ok());
    a->use_virtual_clock();
    uint64_t ta = 0;
    tick(*a, ta, 10); // 160 ms: one firing
    chrome::tabbar::set_tabbar_height(60);
    ASSERT_TRUE(a->suspend());
    // The return value says whether the call changed anything, so suspending a parked engine gives
    // false, as does resuming a running one below.
    EXPECT_FALSE(a->suspend());
    EXPECT_TRUE(a->hidden());

    auto b = make(pb, "", 375, 667);
    ASSERT_TRUE(b->launch(std::nullopt).is_ok());
    EXPECT_EQ(page_loader::get_app_path(), pb.root());
    // b starts from the default height, although a set 60 just before it was parked.
    EXPECT_EQ(chrome::tabbar::tabbar_height(), 50u);
    EXPECT_EQ(ZRV_MUST(b->eval("who + typeof fired")), "Bundefined");
    b->use_virtual_clock();
    uint64_t tb = 0;
    // 320 ms on b's clock. Had a's interval run along, it would have fired three more times by the
    // time fired is read below.
    tick(*b, tb, 20);

    // Options given to the resume become the enter options. The launch options keep their scene of
    // 1001, since the program was not launched again.
    const JsonValue enter = { { "scene", 1038 } };
    ASSERT_TRUE(a->resume(&enter));
    EXPECT_FALSE(a->resume(nullptr));
    EXPECT_EQ(page_loader::get_app_path(), pa.root());
    EXPECT_EQ(chrome::tabbar::tabbar_height(), 60u);
    EXPECT_EQ(js::host_data_dir(), pa.data());
    EXPECT_EQ(ZRV_MUST(a->eval("who + fired")), "A1");
    EXPECT_EQ(
        ZRV_MUST(a->eval("wx.getEnterOptionsSync().scene + ',' + wx.getLaunchOptionsSync().scene")),
        "1038,1001");
    tick(*a, ta, 7); // to 272 ms: the second firing
    EXPECT_EQ(ZRV_MUST(a->eval("fired")), "2");
}

// Two engines driven directly on one thread share the component tables of direct callers:
// a suspended engine takes its progress fills out for the one that runs meanwhile and puts
// them back on resume. Both show a bar of the same key; each fills to its own target and hears
// "activeend" once, the first after half a second of its own frames, as if never interrupted.
TEST(MiniEngine, SuspendedEnginesKeepTheirProgressFills)
{
    // Both packages use the same route and the same element id, so their bars have the same key
    // and only the target percentage differs.
    const auto files = [](int percent) {
        return std::map<std::string, std::string> {
            { "app.json", R"({"pages":["pages/p/p"]})" },
            { "app.js", "App({});" },
            { "pages/p/p.wxml",
                "<progress id=\"bar\" percent=\"" + std::to_string(percent)
                    + "\" active duration=\"10\" bindactiveend=\"ended\"/>" },
            { "pages/p/p.js",
                "Page({ ended(e) { (globalThis.ended = globalThis.ended || [])"
                ".push(e.detail.curPercent); } });" },
        };
    };
    Package pa(files(50), "fill_a");
    Package pb(files(80), "fill_b");
    // Falls back to an empty list, because the page creates the array on its first event.
    const auto ended
        = [](MiniEngine& e) { return ZRV_MUST(e.eval("JSON.stringify(globalThis.ended || [])")); };
    auto a = make(pa, R"({"virtualClock":true})");
    ASSERT_TRUE(a && a->launch(std::nullopt).is_ok());
    uint64_t ta = 1000;
    int a_frames = 0;
    // 160 ms of a fill that takes 50 * 10 = 500 ms, so the event must still be outstanding. The
    // counter runs on after the resume to give the total of a's own frames.
    for (; a_frames < 10; ++a_frames)
        (void)a->pump_ex(ta += 16);
    EXPECT_EQ(ended(*a), "[]");
    ASSERT_TRUE(a->suspend());

    auto b = make(pb, R"({"virtualClock":true})");
    ASSERT_TRUE(b && b->launch(std::nullopt).is_ok());
    // Far away from a's time, so a fill measured against the wrong engine's clock would jump.
    uint64_t tb = 90000;
    // 80 frames are 1280 ms, well over the 800 ms this bar needs, and there must still be one
    // event only.
    for (int i = 0; i < 80; ++i)
        (void)b->pump_ex(tb += 16);
    EXPECT_EQ(ended(*b), "[80]");

    ASSERT_TRUE(a->resume(nullptr));
    // Ends at the first event; the limit of 120 frames keeps a lost event from looping for ever.
    for (; a_frames < 120 && ended(*a) == "[]"; ++a_frames)
        (void)a->pump_ex(ta += 16);
    // Ten more frames after the end, to catch an event that is sent twice.
    for (int i = 0; i < 10; ++i)
        (void)a->pump_ex(ta += 16);
    EXPECT_EQ(ended(*a), "[50]");
    // 50 % at 10 ms a percent: about 31 frames of 16 ms, the ten before the suspension
    // included.
    EXPECT_GE(a_frames, 29);
    // A fill that began again from zero after the resume would need about 10 + 32 frames and break
    // this upper bound.
    EXPECT_LE(a_frames, 35);
}

// The picker registry is kept per engine, as the C interface names each engine at its entries:
// a suspension takes out the engine's own states and leaves the other engine's, and the resume
// gives back exactly those, dropping what its registry gathered meanwhile.
TEST(MiniEngine, SuspendAndResumeGiveBackExactlyTheEnginesPickerStates)
{
    using components::PickerMode;
    using components::PickerStateManager;
    namespace picker = components::picker;
    Package pa(kTwoTabs, "pickers_a");
    Package pb(kTwoTabs, "pickers_b");
    auto a = make(pa);
    auto b = make(pb);
    // Makes an engine the owner of registry calls for as long as the returned scope lives, using
    // its address as the key. The calls below would otherwise not be tied to one of the two
    // engines.
    const auto as = [](MiniEngine& e) {
        return components::swiper::OwnerScope(reinterpret_cast<std::uintptr_t>(&e));
    };
    // Returns a copy, so that a state seen before the suspension can be compared with the one
    // after it.
    const auto states = [&](MiniEngine& e) {
        const auto scope = as(e);
        PickerStateManager::Map out;
        picker::with_manager([&](PickerStateManager& m) { out = m.states(); });
        return out;
    };
    {
        const auto scope = as(*a);
        picker::with_manager([](PickerStateManager& m) {
            (void)m.get_or_create("city", { "北京", "上海" }, PickerMode::Selector);
            (void)m.get_or_create("day", { "一", "二", "三" }, PickerMode::Date);
        });
        components::PickerComponent::set_value("city", 1);
        components::PickerComponent::show("day");
    }
    {
        // The same key "city" as in the other engine, with other contents and another mode; states
        // kept by key alone would collide.
        const auto scope = as(*b);
        picker::with_manager([](PickerStateManager& m) {
            (void)m.get_or_create("city", { "广州" }, PickerMode::Region);
        });
    }
    const auto a_before = states(*a);
    const auto b_before = states(*b);
    // Asserted, since the at() calls below throw if an entry is absent.
    ASSERT_EQ(a_before.size(), 2u);
    EXPECT_EQ(a_before.at("city").selected, 1u);
    EXPECT_TRUE(a_before.at("day").visible);

    {
        const auto scope = as(*a);
        ASSERT_TRUE(a->suspend());
        EXPECT_TRUE(states(*a).empty());
        // An entry that appears under the parked engine's name. It must be gone after the resume
        // rather than be merged with the saved ones.
        picker::with_manager([](PickerStateManager& m) {
            (void)m.get_or_create("stray", { "x" }, PickerMode::Selector);
        });
    }
    EXPECT_EQ(states(*b), b_before);
    {
        const auto scope = as(*a);
        ASSERT_TRUE(a->resume(nullptr));
    }
    EXPECT_EQ(states(*a), a_before);
    EXPECT_EQ(states(*b), b_before);
    // The states go with their engine.
    a.reset();
    // Destroying one engine must not reach the states the other one owns.
    EXPECT_EQ(states(*b), b_before);
}

TEST(MiniEngine, ResumeClampsASmallTabBarHeight)
{
    Package p(kTwoTabs);
    auto e = make(p);
    // While the engine is parked another height takes its place, so the 24 after the resume can
    // only come from what the suspension saved.
    chrome::tabbar::set_tabbar_height(24);
    ASSERT_TRUE(e->suspend());
    // Stored below the floor by a path that does not clamp: the restore clamps.
    chrome::tabbar::set_tabbar_height(100);
    ASSERT_TRUE(e->resume(nullptr));
    EXPECT_EQ(chrome::tabbar::tabbar_height(), 24u);
}

// What the process-wide picture and gradient caches hold: (scaled copies, decoded stills,
// gradient rows of this thread), in bytes.
struct CacheBytes {
    // The defaults are all zero, so CacheBytes {} stands for empty caches and the defaulted
    // comparison checks all three sizes at once.
    size_t scaled = 0;
    size_t stills = 0;
    size_t rows = 0;
    bool operator==(const CacheBytes&) const = default;
};

CacheBytes cache_bytes()
{
    return { images::scaled_image_cache_bytes().first,
        components::image_cache::image_cache_bytes().first, components::row_cache::bytes() };
}

// Puts one entry of known size into each cache, so that a later reading tells which of them was
// emptied. The blocks end each lock before the next cache is touched and before the sizes are
// read.
void fill_caches()
{
    {
        auto& scaled = images::scaled_image_cache();
        std::lock_guard lock(scaled.mutex);
        // The last argument is the cost the cache counts: 16 pixels of 4 bytes are 64.
        scaled.lru.insert("thumb", std::make_shared<const std::vector<uint32_t>>(16, 0u), 64);
    }
    {
        auto& stills = components::image_cache::still_cache();
        std::lock_guard lock(stills.mutex);
        stills.lru.insert("gone.png", components::image_cache::StillEntry {},
            components::image_cache::kFailureCost);
    }
    const components::row_cache::Key key { { 1, 2, 3 } };
    const auto fill = [](std::vector<uint32_t>& out) { out.assign(out.size(), 7u); };
    // The key is offered twice, and the row is computed only when admit() agrees. One row of 8
    // pixels of 4 bytes accounts for the 32 bytes expected below.
    for (int sighting = 0; sighting < 2; ++sighting)
        if (components::row_cache::admit(key)) (void)components::row_cache::row(key, 0, 8, 8, fill);
    // Also checks that no older entries are left over. In a helper, ASSERT leaves only the helper,
    // not the test that called it.
    ASSERT_EQ(cache_bytes(), (CacheBytes { 64, 64, 32 }));
}

// Follows the caches through hiding, trimming, parking, and the creation and destruction of an
// engine. Each step releases a different part, so the caches are filled again before every one.
TEST(MiniEngine, HidingAndResumingReleaseThePictureCaches)
{
    Package p(kTwoTabs);
    auto e = make(p);
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());

    // Hiding drops what is made again from the decoded pictures; the pictures stay.
    fill_caches();
    e->on_hide();
    // Scaled copies and gradient rows are gone, while the decoded stills keep their 64 bytes.
    EXPECT_EQ(cache_bytes(), (CacheBytes { 0, 64, 0 }));
    e->on_show();

    // A trim lets go of every process-wide cache, the decoded pictures included, and the page
    // still draws afterwards.
    uint64_t now = 0;
    tick(*e, now);
    fill_caches();
    e->trim_memory();
    EXPECT_EQ(cache_bytes(), (CacheBytes { 0, 0, 0 }));
    (void)e->eval("__currentPage.setData({ t: 'again' })");
    // The text changed after the trim must reach the layout, which shows that drawing still works
    // with the caches empty.
    tick(*e, now);
    EXPECT_NE(page_dump::to_text(page_dump::dump_layout(*e->renderer(), false)).find("again"),
        std::string::npos);

    // Another program may have filled the caches while this one was parked.
    ASSERT_TRUE(e->suspend());
    fill_caches();
    ASSERT_TRUE(e->resume(nullptr));
    // The resume drops both picture caches and leaves the gradient rows, 8 pixels of 4 bytes,
    // where they are.
    EXPECT_EQ(cache_bytes(), (CacheBytes { 0, 0, 32 }));

    // A new engine starts without the pictures of the one before, and so does the one after a
    // drop.
    fill_caches();
    // The first engine still exists here, so creating a second one empties the stills for both.
    auto second = make(p);
    EXPECT_EQ(cache_bytes().stills, 0u);
    fill_caches();
    second.reset();
    EXPECT_EQ(cache_bytes().stills, 0u);
}

// The first render after a mount may take the mount's data only while no script has run since.
TEST(MiniEngine, RenderAfterMountSeesScriptsThatRanInBetween)
{
    // Page c repeats a component over a list, so its render data depends on the page's data and on
    // how many components were mounted.
    auto files = kTwoTabs;
    files["app.json"] = R"({"pages":["pages/a/a","pages/c/c"],
        "usingComponents":{"card":"/components/card/card"}})";
    files["pages/c/c.wxml"] = "<view>{{t}}</view><card wx:for=\"{{list}}\" n=\"{{item}}\" />";
    files["pages/c/c.js"] = "Page({ data: { t: 'old', list: [1, 2] } });";
    files["components/card/card.json"] = R"({"component":true})";
    files["components/card/card.wxml"] = "<view>{{n}}</view>";
    files["components/card/card.js"] = "Component({ properties: { n: Number } });";
    Package p(files);
    auto e = make(p);
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    e->render_top_page();

    // Works the data out anew from the page on top, as a reference for what the engine used in its
    // first render.
    const auto fresh = [&] {
        const auto& top = e->pages().back();
        return component_mount::render_data(e->app(), top.nodes, top.templates);
    };
    // Without a script in between, the mount's data are still right: "old" and two components.
    // With the setData they would be stale, so "new" and three must appear.
    for (const bool script_between : { false, true }) {
        ASSERT_TRUE(e->navigate("pages/c/c").is_ok());
        if (script_between) {
            ASSERT_TRUE(e->eval("__currentPage.setData({ t: 'new', list: [1, 2, 3] }); 0").is_ok());
        }
        e->render_top_page();
        EXPECT_EQ(e->render_data()["t"], script_between ? "new" : "old");
        EXPECT_EQ(e->render_data()["$comp"].size(), script_between ? 3u : 2u);
        EXPECT_EQ(e->render_data(), fresh());
        // Takes the page off again, so that the next round goes through a new mount.
        ASSERT_TRUE(e->back());
        e->render_top_page();
    }
}

// A parked engine with two pages is destroyed without a resume. Before that, on_show() must not
// wake it: leaving the parked state takes resume().
TEST(MiniEngine, ParkedEngineDropsCleanly)
{
    Package p(kTwoTabs);
    auto e = make(p);
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    ASSERT_TRUE(e->navigate("pages/c/c").is_ok());
    ASSERT_TRUE(e->suspend());
    e->on_show();
    EXPECT_TRUE(e->hidden());
    e.reset();
}

// Debug mode is remembered in a marker file outside the engine, so four engines are made one after
// another on the same package and the file outlives each of them.
TEST(MiniEngine, DebugMarkerCarriesTheModeToTheNextEngine)
{
    Package p(kTwoTabs);
    {
        auto e = make(p);
        EXPECT_FALSE(e->debug().console.enabled());
        // The marker path is optional and is dereferenced from here on.
        ASSERT_TRUE(e->debug().marker);
        e->set_debug(true);
        EXPECT_TRUE(fs::exists(*e->debug().marker));
        EXPECT_EQ(e->debug().marker->parent_path().filename(), "zorv-debug");
        EXPECT_TRUE(e->debug().marker->filename().string().starts_with("pkg-"));
        // Read and write for the owner and nothing for others; the mask keeps the comparison to
        // the permission bits.
        EXPECT_EQ(fs::status(*e->debug().marker).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
    }
    {
        auto e = make(p);
        EXPECT_TRUE(e->debug().console.enabled());
    }
    {
        // An explicit option outranks the marker for this engine but leaves the file in place, and
        // switching debug off here does not remove it either.
        auto e = make(p, R"({"debug":false})");
        EXPECT_FALSE(e->debug().console.enabled());
        EXPECT_TRUE(fs::exists(*e->debug().marker));
        e->set_debug(false);
        EXPECT_TRUE(fs::exists(*e->debug().marker));
    }
    {
        // When the host forbids the mode, neither the marker nor set_debug(true) turns it on. The
        // attempt leaves exactly one console entry, which gives the reason.
        auto e = make(p, R"({"debugAllowed":false})");
        EXPECT_FALSE(e->debug().console.enabled());
        e->set_debug(true);
        EXPECT_FALSE(e->debug().console.enabled());
        ASSERT_EQ(e->debug().console.entries().size(), 1u);
        EXPECT_EQ(
            e->debug().console.entries().front(), "⚠ 宿主关掉了调试模式（debugAllowed: false）");
    }
}

TEST(MiniEngine, DebugMarkersOfPackagesWithOneNameDiffer)
{
    // Both folders are called "demo" but lie in different places, so the marker's name must depend
    // on more than the folder name.
    Package a(kTwoTabs, "demo");
    Package b(kTwoTabs, "demo");
    EXPECT_NE(engine_debug::marker_path(a.root()), engine_debug::marker_path(b.root()));
    // A root naming no folder still names a file, never the marker folder itself.
    EXPECT_TRUE(engine_debug::marker_path("/")->filename().string().starts_with("unknown-"));
}

// A style for the tab bar's root and the process-wide height it must lead to. In the measured case
// 48.6 px becomes 49, a whole number.
struct TabBarCase {
    const char* name;
    const char* style;
    uint32_t height;
};

// The tab bar's content height decides the process-wide height, clamped to 24..200; a bar that
// measures nothing keeps 50, whatever the previous engine set.
const TabBarCase kTabBars[] = {
    { "Measured", ".bar { height: 48.6px; }", 49 },
    { "Short", ".bar { height: 10px; }", 24 },
    { "Tall", ".bar { height: 300px; }", 200 },
    { "Empty", ".bar { height: 0; display: none; }", 50 },
    // Out of flow, the bar is as tall as its positioned root.
    { "Absolute", ".bar { position: absolute; bottom: 0; left: 0; right: 0; height: 48px; }", 48 },
    { "Fixed", ".bar { position: fixed; bottom: 0; left: 0; right: 0; height: 48px; }", 48 },
};

class CustomTabBarHeight : public testing::TestWithParam<TabBarCase> { };

TEST_P(CustomTabBarHeight, SetsTheProcessWideHeight)
{
    auto files = kTwoTabs;
    files["app.json"] = R"({"pages":["pages/a/a","pages/b/b"],"tabBar":{"custom":true,
        "list":[{"pagePath":"pages/a/a","text":"A"},{"pagePath":"pages/b/b","text":"B"}]}})";
    files["custom-tab-bar/index.wxml"] = "<view class=\"bar\">{{label}}</view>";
    files["custom-tab-bar/index.wxss"] = GetParam().style;
    files["custom-tab-bar/index.js"] = "Component({ data: { label: '标签' } });";
    Package p(files);
    // Stands for the height an earlier engine left behind. None of the cases expects 120, so a
    // value that was not replaced would show.
    chrome::tabbar::set_tabbar_height(120);
    auto e = make(p);
    ASSERT_TRUE(e);
    EXPECT_EQ(chrome::tabbar::tabbar_height(), GetParam().height);
    ASSERT_TRUE(e->custom_tab_bar());
    // The label comes from the component's script, so this also shows that the script ran and its
    // data were taken over during creation.
    EXPECT_EQ(json::write(e->custom_tab_bar()->data), R"({"label":"标签"})");
    EXPECT_GE(e->custom_tab_bar()->version, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, CustomTabBarHeight, testing::ValuesIn(kTabBars),
    [](const auto& info) { return std::string(info.param.name); });

// app.json announces a custom bar, but the package has no folder for it. Creation still succeeds,
// and the height goes back to 50 instead of keeping the 120.
TEST(CustomTabBar, MissingFolderMeansNone)
{
    auto files = kTwoTabs;
    files["app.json"] = R"({"pages":["pages/a/a"],"tabBar":{"custom":true,"list":[]}})";
    Package p(files);
    chrome::tabbar::set_tabbar_height(120);
    auto e = make(p);
    EXPECT_FALSE(e->custom_tab_bar());
    EXPECT_EQ(chrome::tabbar::tabbar_height(), 50u);
}

TEST(CustomTabBar, SnapshotLeavesTheRunningProgramAlone)
{
    auto files = kTwoTabs;
    files["app.json"] = R"({"pages":["pages/a/a"],"tabBar":{"custom":true,"list":[]}})";
    // Counts its own runs in storage, which makes a second run of app.js visible if it writes to
    // the same storage.
    files["app.js"] = "globalThis.__log = []; wx.setStorageSync('runs', (wx.getStorageSync('runs') "
                      "|| 0) + 1); App({});";
    files["custom-tab-bar/index.wxml"] = "<view>{{n}}</view>";
    files["custom-tab-bar/index.js"] = "globalThis.leak = 1; Component({ data: { n: 7 } });";
    Package p(files);
    auto e = make(p);
    ASSERT_TRUE(e->custom_tab_bar());
    // app.js ran twice (snapshot and engine) but stored once: the snapshot's storage is its own.
    EXPECT_EQ(ZRV_MUST(e->eval("wx.getStorageSync('runs')")), "1");
    EXPECT_EQ(json::write(e->custom_tab_bar()->data), R"({"n":7})");
}

// Only a whole number with an optional sign is a version. A fraction, an empty text and a number
// too large for 64 bits give no value rather than 0 or a cut-off number.
TEST(CustomTabBar, VersionTextRules)
{
    EXPECT_EQ(custom_tabbar_live::parse_version("+5"), 5);
    EXPECT_EQ(custom_tabbar_live::parse_version("-3"), -3);
    EXPECT_EQ(custom_tabbar_live::parse_version("5.0"), std::nullopt);
    EXPECT_EQ(custom_tabbar_live::parse_version(""), std::nullopt);
    EXPECT_EQ(custom_tabbar_live::parse_version("99999999999999999999"), std::nullopt);
}

TEST(SampleApp, EveryPageOpensRendersAndRunsQuietly)
{
    // A package with an empty page list gets the built-in sample pages, seven of them, which this
    // test walks through.
    Package p(std::map<std::string, std::string> { { "app.json", R"({"pages":[]})" } });
    auto e = make(p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->page_map().size(), 7u);
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    EXPECT_EQ(e->current_route(), "pages/index/index");
    uint64_t now = 0;
    for (const auto& [route, page] : e->page_map()) {
        SCOPED_TRACE(route);
        ASSERT_TRUE(e->navigate(route).is_ok());
        tick(*e, now);
        ASSERT_TRUE(e->renderer());
        // Asserted before use, because the two checks below read through the cached layout.
        ASSERT_TRUE(e->renderer()->cached_layout());
        EXPECT_FALSE(e->renderer()->cached_layout()->roots.empty());
        EXPECT_GT(e->renderer()->cached_layout()->content_height, 0);
        // Closes the page again, so each route is opened on the same short stack.
        ASSERT_TRUE(e->back());
    }
    ASSERT_TRUE(e->launch("pages/index/index").is_ok());
    // 300 frames are 4.8 s on the app's clock, time enough for timers and animations on the home
    // page to show errors.
    tick(*e, now, 300);
    // Script errors reach the log as "[Page..." or "Error" lines; calls into modules not built
    // yet are the only ones allowed.
    while (auto event = e->poll_event()) {
        auto v = ZRV_MUST(json::parse(*event));
        if (v["type"] != "log") continue;
        const std::string text = v["text"].get<std::string>();
        const bool error = text.find("Error") != std::string::npos || text.starts_with("[Page.");
        if (error) {
            EXPECT_NE(text.find("尚未"), std::string::npos) << text;
        }
    }
}

// The queue holds 512 entries. Pushing the 513th returns the oldest one, the entry "1", and what
// remains comes out in order from 2 to 513.
TEST(HostEvents, KeepsTheNewest512)
{
    HostEvents q;
    for (int i = 1; i <= 513; ++i) {
        auto evicted = q.push_raw(std::to_string(i));
        EXPECT_EQ(evicted.has_value(), i == 513);
    }
    for (int i = 2; i <= 513; ++i)
        EXPECT_EQ(q.pop(), std::to_string(i));
    EXPECT_FALSE(q.pop());
}

// The oldest events are lost on overflow, and two of them need care: a script waiting for the
// reply to a lost host call has to be told, and a lost page report has to be repeated.
TEST(HostEvents, EvictedHostCallFailsAndPageIsSentAgain)
{
    Package p(kTwoTabs);
    auto e = make(p, R"({"hostApis":["chooseImage"]})");
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    uint64_t now = 0;
    ZRV_MUST(e->eval(
        "globalThis.result = ''; wx.chooseImage({ fail: function (r) { result = r.errMsg; } })"));
    tick(*e, now); // hostCall, app, page
    // The script's own queue holds 256 a tick: three ticks of 200 overflow ours.
    for (int round = 0; round < 3; ++round) {
        // Three rounds make 600 events, more than the 512 the queue keeps, and the three events
        // queued first are the first to go.
        ZRV_MUST(e->eval("for (var i = 0; i < 200; i++) __emitHostEvent({ type: 'keepScreenOn', "
                         "keepScreenOn: true })"));
        tick(*e, now);
    }
    // One more frame after the overflow, so that the failure and the repeated report have a turn
    // to arrive.
    tick(*e, now);
    EXPECT_EQ(ZRV_MUST(e->eval("result")), "chooseImage:fail 宿主事件队列溢出");
    // The page report was dropped too: it is sent again.
    bool page_again = false;
    // Goes through the whole queue, as the repeated report may stand anywhere among the other
    // events.
    while (auto text = e->poll_event())
        page_again |= text->find("\"type\":\"page\"") != std::string::npos;
    EXPECT_TRUE(page_again);
}

TEST(HostEvents, ReplyTwiceSettlesOnce)
{
    Package p(kTwoTabs);
    auto e = make(p, R"({"hostApis":["scanCode"]})");
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    uint64_t now = 0;
    ZRV_MUST(e->eval("wx.scanCode({})"));
    tick(*e, now);
    // The id is chosen by the engine and appears only in the event, so the queue is searched for
    // the host call before replying.
    std::optional<uint32_t> id;
    while (auto text = e->poll_event()) {
        auto v = ZRV_MUST(json::parse(*text));
        if (v["type"] == "hostCall") id = v["id"].get<uint32_t>();
    }
    ASSERT_TRUE(id);
    EXPECT_TRUE(e->host_reply(*id, true, R"({"result":"x"})"));
    // The first reply has used the id up, so the same reply again finds no waiting call and is
    // refused.
    EXPECT_FALSE(e->host_reply(*id, true, R"({"result":"x"})"));
}

TEST(MiniEngine, SwitchTabToAPageThatCannotOpenKeepsTheStack)
{
    auto files = kTwoTabs;
    // The text tag is not closed, so tab page b cannot be opened.
    files["pages/b/b.wxml"] = "<view><text>B</view>";
    Package p(files);
    auto e = make(p);
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    ASSERT_TRUE(e->navigate("pages/c/c").is_ok());
    (void)log_of(*e);
    // Switching tabs would normally clear the stack. The target must therefore be tried first, or
    // the failure would leave the user without the pages that were open.
    e->apply_navigation({ NavKind::SwitchTab, "/pages/b/b" });
    EXPECT_EQ(e->pages().size(), 2u);
    EXPECT_EQ(e->current_route(), "pages/c/c");
    // The script side keeps a stack of its own, and the two must still agree.
    EXPECT_EQ(ZRV_MUST(e->eval("__pageStack.map(function (p) { return p.route; }).join()")),
        "pages/a/a,pages/c/c");
    // The log was emptied before the attempt, so no show or hide call was made for a switch that
    // did not happen.
    EXPECT_EQ(log_of(*e), "[]");
}

TEST(PageLoader, PackageRoutesAndTabBarFolderStayInside)
{
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const fs::path outside
        = fs::temp_directory_path() / ("zrv-outside-" + std::to_string(::getpid()));
    fs::create_directories(outside / "custom-tab-bar");
    std::ofstream(outside / "secret.wxml") << "<view>secret</view>";
    std::ofstream(outside / "custom-tab-bar/index.wxml") << "<view>outside</view>";
    auto files = kTwoTabs;
    // Three entries leave the package in different ways: by climbing with "..", by an absolute
    // path, and through a linked folder whose route looks harmless. Only pages/a/a may remain.
    files["app.json"] = R"({"pages":["pages/a/a","../secret","/etc/hosts","pages/link/secret"],
        "tabBar":{"custom":true,"list":[{"pagePath":"pages/a/a","text":"A"}]}})";
    Package p(files);
    fs::create_directory_symlink(outside, p.root() / "pages/link");
    // The tab bar folder itself is a link to the outside, so there is no custom bar although its
    // markup could be read there.
    fs::create_directory_symlink(outside / "custom-tab-bar", p.root() / "custom-tab-bar");
    auto e = make(p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->page_map().size(), 1u);
    EXPECT_TRUE(e->page_map().contains("pages/a/a"));
    EXPECT_FALSE(e->custom_tab_bar());
    fs::remove_all(outside);
}

// Each file of a page is looked at, not only its folder: one that a link takes out of the package
// refuses the route, while links that stay inside (relative, or absolute into the package) are
// read as before.
TEST(PageLoader, PageFilesLinkingOutRefuseTheRoute)
{
    // Pages b and e each have one file that links out; c and d have links that stay in the
    // package. One bad file refuses its whole route, even if the markup is the page's own.
    const fs::path outside
        = fs::temp_directory_path() / ("zrv-outside-files-" + std::to_string(::getpid()));
    fs::create_directories(outside);
    std::ofstream(outside / "secret.js") << "Page({ data: { leaked: true } });";
    std::ofstream(outside / "secret.wxml") << "<view>secret</view>";
    Package p({
        { "app.json",
            R"({"pages":["pages/a/a","pages/b/b","pages/c/c","pages/d/d","pages/e/e"]})" },
        { "app.js", "App({});" },
        { "pages/a/a.wxml", "<view>A</view>" },
        { "pages/b/b.wxml", "<view>B</view>" },
        { "pages/c/c.js", "Page({});" },
        { "pages/d/d.wxml", "<view>D</view>" },
        { "pages/e/e.wxml", "<view>E</view>" },
        { "shared/c.wxml", "<view>C inside</view>" },
        { "shared/d.wxss", ".d { color: red; }" },
    });
    fs::create_symlink(outside / "secret.js", p.root() / "pages/b/b.js");
    fs::create_symlink(p.root() / "shared/c.wxml", p.root() / "pages/c/c.wxml");
    // A relative target is resolved from the link's folder, so it goes from pages/d up two levels
    // to the package root.
    fs::create_symlink("../../shared/d.wxss", p.root() / "pages/d/d.wxss");
    fs::create_symlink(outside / "secret.wxml", p.root() / "pages/e/e.json");
    testing::internal::CaptureStderr();
    auto e = make(p);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->page_map().contains("pages/a/a"));
    EXPECT_FALSE(e->page_map().contains("pages/b/b"));
    EXPECT_FALSE(e->page_map().contains("pages/e/e"));
    ASSERT_TRUE(e->page_map().contains("pages/c/c"));
    // The contents are compared as well, to show that the file behind an accepted link was really
    // read.
    EXPECT_EQ(e->page_map().at("pages/c/c").wxml, "<view>C inside</view>");
    ASSERT_TRUE(e->page_map().contains("pages/d/d"));
    EXPECT_EQ(e->page_map().at("pages/d/d").wxss, ".d { color: red; }");
    EXPECT_NE(said.find("⚠️ 页面路径越出包：pages/b/b\n"), std::string::npos) << said;
    EXPECT_NE(said.find("⚠️ 页面路径越出包：pages/e/e\n"), std::string::npos) << said;
    fs::remove_all(outside);
}

// The package's own files (app.js, app.wxss, the custom tab bar's script and sheet) are read only
// when no link takes them out of the package: one that does reads as missing, with a warning.
TEST(PageLoader, PackageFilesLinkingOutReadAsMissing)
{
    // Here the engine must still open: an app script or sheet that leaves the package counts as
    // absent instead of stopping the creation.
    const fs::path outside
        = fs::temp_directory_path() / ("zrv-outside-app-" + std::to_string(::getpid()));
    fs::create_directories(outside);
    std::ofstream(outside / "leak.js") << "globalThis.leaked = 1; App({});";
    std::ofstream(outside / "leak.wxss") << ".leaked{color:red}";
    Package p({
        { "app.json", R"({"pages":["pages/a/a"],"tabBar":{"custom":true,
            "list":[{"pagePath":"pages/a/a","text":"A"}]}})" },
        { "pages/a/a.wxml", "<view>A</view>" },
        { "custom-tab-bar/index.wxml", "<view>bar</view>" },
    });
    fs::create_symlink(outside / "leak.js", p.root() / "app.js");
    fs::create_symlink(outside / "leak.wxss", p.root() / "app.wxss");
    fs::create_symlink(outside / "leak.js", p.root() / "custom-tab-bar/index.js");
    fs::create_symlink(outside / "leak.wxss", p.root() / "custom-tab-bar/index.wxss");
    testing::internal::CaptureStderr();
    auto e = make(p);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(e);
    // The outside script would have set this global, so "undefined" shows that it did not run.
    EXPECT_EQ(ZRV_MUST(e->eval("typeof leaked")), "undefined");
    EXPECT_EQ(page_loader::load_app_wxss(), "");
    // The bar's markup lies inside the package, so the bar exists, only without its script and
    // rules.
    ASSERT_TRUE(e->custom_tab_bar());
    EXPECT_EQ(e->custom_tab_bar()->js, "");
    EXPECT_TRUE(e->custom_tab_bar()->sheet.rules.empty());
    for (const char* file :
        { "app.js", "app.wxss", "custom-tab-bar/index.js", "custom-tab-bar/index.wxss" })
        EXPECT_NE(said.find(std::string("⚠️ 页面路径越出包：") + file + "\n"),
            std::string::npos)
            << said;
    fs::remove_all(outside);
}

// App, page, component and tab-bar sheets take in the sheets they import, relative to
// themselves or from the package root; what a component imports is scoped like its own rules.
TEST(PageLoader, SheetsTakeInWhatTheyImport)
{
    Package p({
        { "app.json", R"({"pages":["pages/a/a"],"tabBar":{"custom":true,
            "list":[{"pagePath":"pages/a/a","text":"A"}]}})" },
        { "app.js", "App({});" },
        { "app.wxss", "@import \"styles/base.wxss\";\n.app{}" },
        { "styles/base.wxss", ".base{color:red}" },
        { "styles/card.wxss", "@import 'base';.card{}" },
        { "pages/a/a.wxml", "<my-card/>" },
        { "pages/a/a.json", R"({"usingComponents":{"my-card":"/components/card/card"}})" },
        { "pages/a/a.wxss", "@import \"/styles/card.wxss\";.p{}" },
        { "components/card/card.wxml", "<view class=\"t\">card</view>" },
        { "components/card/card.wxss", "@import \"./theme.wxss\";\n.own{}" },
        { "components/card/theme.wxss", ".t, .u{color:blue}" },
        { "custom-tab-bar/index.wxml", "<view class=\"bar\">bar</view>" },
        { "custom-tab-bar/index.wxss", "@import \"../styles/base.wxss\";.bar{}" },
    });
    auto e = make(p);
    ASSERT_TRUE(e);
    // The import is replaced by the text of the sheet and a line break. The second line break is
    // the one that followed the import in app.wxss.
    EXPECT_EQ(page_loader::load_app_wxss(), ".base{color:red}\n\n.app{}");
    const page_loader::PageInfo& page = e->page_map().at("pages/a/a");
    // Two levels deep: the page takes in card.wxss, which takes in base. The name 'base' has no
    // ending and is looked up beside card.wxss, in styles.
    EXPECT_EQ(page.wxss, ".base{color:red}\n.card{}\n.p{}");
    const auto card = std::find_if(page.components.begin(), page.components.end(),
        [](const auto& c) { return c.tag == "my-card"; });
    ASSERT_NE(card, page.components.end());
    // Each selector of a list gets the component's tag in front, so ".t, .u" becomes "my-card .t,
    // my-card .u". Prefixing only the first would let .u reach the page.
    EXPECT_EQ(card->wxss, "my-card .t, my-card .u{color:blue}\n\nmy-card .own{}");
    ASSERT_TRUE(e->custom_tab_bar());
    std::vector<std::string> selectors;
    for (const auto& rule : e->custom_tab_bar()->sheet.rules)
        selectors.push_back(rule.selector_text);
    // The app's rules come first and the bar's own after them. base.wxss is imported by both
    // sheets, so .base appears twice.
    EXPECT_EQ(selectors, (std::vector<std::string> { ".base", ".app", ".base", ".bar" }));
    EXPECT_TRUE(e->custom_tab_bar()->sheet.imports.empty());
}

// Bindings that do not parse are reported at load time, each once however many pages share
// the file (an included template, an app-wide component), and again by the next load.
TEST(PageLoader, WarnsOfEachUnparsableBindingOncePerLoad)
{
    // The bad bindings sit in a page, in a template both pages include and in a component for the
    // whole app. The template even holds the same one twice on a line, and that must still give
    // one warning.
    Package p({
        { "app.json", R"({"pages":["pages/a/a","pages/b/b"],
            "usingComponents":{"my-card":"/components/card/card"}})" },
        { "app.js", "App({});" },
        { "pages/a/a.wxml",
            "<slider step=\"{{ .5 }}\"/>\n<include src=\"/common/part.wxml\"/><my-card/>" },
        { "pages/a/a.js", "Page({});" },
        { "pages/b/b.wxml", "<view>{{ ok }}</view><include src=\"/common/part.wxml\"/>" },
        { "pages/b/b.js", "Page({});" },
        { "common/part.wxml", "<view/>\n<text>{{ a = }}</text><text>{{ a = }}</text>" },
        { "components/card/card.json", R"({"component":true})" },
        { "components/card/card.wxml", "<view>\n\n{{ # }}</view>" },
        { "components/card/card.js", "Component({});" },
    });
    struct Case {
        const char* file;
        int line;
        const char* binding;
        const char* reason;
    };
    const Case cases[] = {
        { "pages/a/a.wxml", 1, ".5", "unexpected token in primary: Dot" },
        { "common/part.wxml", 2, "a =", "unexpected '='" },
        { "components/card/card.wxml", 3, "#", "unexpected char '#'" },
    };
    // The second engine loads the same files again, so a memory of warnings kept beyond one load
    // would leave it silent.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load == 0 ? "first load" : "reload");
        testing::internal::CaptureStderr();
        auto e = make(p);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(e);
        ASSERT_EQ(e->page_map().size(), 2u);
        std::size_t lines = 0;
        // Counts the warnings by a piece of text they all contain, since the search for the
        // expected lines below would not notice extra ones.
        for (std::size_t at = err.find("：绑定 "); at != std::string::npos;
             at = err.find("：绑定 ", at + 1))
            ++lines;
        EXPECT_EQ(lines, std::size(cases)) << err;
        for (const Case& c : cases) {
            // In a format text a doubled brace prints one, so five braces on each side give two
            // around the binding, as in {{a =}}. The binding is reported without its outer spaces.
            const std::string line = fmt::format("⚠️ WXML {}:{}：绑定 {{{{{}}}}} "
                                                 "无法解析（{}），渲染时按 null 处理\n",
                (p.root() / c.file).string(), c.line, c.binding, c.reason);
            EXPECT_NE(err.find(line), std::string::npos) << line << err;
        }
    }
}

// An app opened through a relative path that climbs ("../app", as a script beside the package
// names it) still finds its components and the templates its pages include.
TEST(PageLoader, RelativeRootThatClimbsKeepsComponentsAndIncludes)
{
    Package p({
        { "app.json", R"({"pages":["pages/a/a"]})" },
        { "app.js", "App({});" },
        { "pages/a/a.wxml", "<include src=\"/common/part.wxml\"/><my-card/>" },
        { "pages/a/a.json", R"({"usingComponents":{"my-card":"/components/card/card"}})" },
        { "pages/a/a.js", "Page({});" },
        { "common/part.wxml", "<view>part</view>" },
        { "components/card/card.json", R"({"component":true})" },
        { "components/card/card.wxml", "<view class=\"card\">card</view>" },
        { "components/card/card.wxss", ".card { color: red; }" },
        { "components/card/card.js", "Component({});" },
    });
    const fs::path before = fs::current_path();
    // From the package's pages folder, "../../pkg" climbs to the package's parent and comes back
    // down into it, so the path works only with this working directory and a package folder named
    // pkg.
    fs::current_path(p.root() / "pages");
    auto engine = MiniEngine::new_with_options(fs::path("../../pkg"), p.data(), 375, 667,
        backend::HostEnv {}, ZRV_MUST(EngineOptions::from_json("")), 2);
    // Put back before the first assertion, since a failure there would leave the tests that follow
    // in the wrong folder.
    fs::current_path(before);
    ASSERT_TRUE(engine.is_ok()) << engine.error().message;
    const auto& pages = engine.value()->page_map();
    ASSERT_TRUE(pages.contains("pages/a/a"));
    const auto& page = pages.at("pages/a/a");
    // The included template has been merged into the page's markup by the time the page is in the
    // map.
    EXPECT_NE(page.wxml.find("part"), std::string::npos) << page.wxml;
    ASSERT_EQ(page.components.size(), 1u);
    EXPECT_EQ(page.components[0].tag, "my-card");
    EXPECT_NE(page.components[0].wxss.find("color: red"), std::string::npos);
}

// Launch and 12 pushes make 13 pages, 12 of them covered by another. Their pictures are limited to
// 10, so the page stack may grow further than the pictures kept for it.
TEST(MiniEngine, TwelvePushesKeepTenShots)
{
    Package p(kTwoTabs);
    auto e = make(p);
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(e->navigate("pages/c/c").is_ok());
    EXPECT_EQ(e->pages().size(), 13u);
    EXPECT_EQ(e->page_shots().size(), 10u);
    EXPECT_EQ(e->keep().covered.size(), 12u);
}

} // namespace
} // namespace zrv::host

#include "engine/ffi/app_handle.h"
#include "engine/ffi/guard.h"

#include "engine/text/text_renderer.h"
#include "zorvane/zorvane.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(ZRV_FIXTURES_DIR) / "apps";

struct AppDeleter {
    void operator()(ZrvApp* app) const { zrv_app_destroy(app); }
};
using App = std::unique_ptr<ZrvApp, AppDeleter>;

class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/zrv_ffi_XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(m_path); }
    [[nodiscard]] const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

App launched(const char* fixture, const fs::path& data)
{
    App app(zrv_app_create((kFixtures / fixture).c_str(), data.c_str(), 375, 812, 2.0f));
    EXPECT_TRUE(app);
    if (app) {
        EXPECT_EQ(zrv_app_launch(app.get(), nullptr), 1) << zrv_app_last_error(app.get());
    }
    return app;
}

TEST(AppApi, LastErrorKeepsTheReasonAndItsPointer)
{
    TempDir data;
    App app(zrv_app_create((kFixtures / "list").c_str(), data.path().c_str(), 375, 812, 2.0f));
    ASSERT_TRUE(app);
    EXPECT_EQ(zrv_app_last_error(app.get()), nullptr);
    EXPECT_EQ(zrv_app_launch(app.get(), "pages/missing/missing"), 0);
    const char* first = zrv_app_last_error(app.get());
    ASSERT_NE(first, nullptr);
    const std::string reason = first;
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(zrv_app_last_error(app.get()), first);
    // A later successful call leaves it as it was.
    ASSERT_EQ(zrv_app_launch(app.get(), nullptr), 1);
    EXPECT_STREQ(zrv_app_last_error(app.get()), reason.c_str());
}

TEST(AppApi, CreateExOptionsText)
{
    TempDir data;
    const std::string dir = (kFixtures / "list").string();
    for (const char* options : { "   ", "null", "", "{}" }) {
        SCOPED_TRACE(options);
        App app(zrv_app_create_ex(dir.c_str(), data.path().c_str(), 375, 812, options, 2.0f));
        EXPECT_TRUE(app);
    }
    testing::internal::CaptureStderr();
    App broken(zrv_app_create_ex(dir.c_str(), data.path().c_str(), 375, 812, "{", 2.0f));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(broken);
    EXPECT_NE(err.find("❌ zrv_app_create_ex 选项错误: "), std::string::npos) << err;

    testing::internal::CaptureStderr();
    App game(zrv_app_create((data.path() / "nothing").c_str(), nullptr, 375, 812, 2.0f));
    const std::string refused = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(game);
    EXPECT_NE(refused.find("❌ zrv_app_create 失败: "), std::string::npos) << refused;
}

TEST(AppApi, InvalidEnumerationsNameTheirValue)
{
    TempDir data;
    App app = launched("list", data.path());
    struct Case {
        const char* name;
        int32_t (*call)(ZrvApp*);
        const char* want;
    } cases[] = {
        { "pixels_into format 2 with no buffer",
            [](ZrvApp* a) { return int32_t(zrv_app_pixels_into(a, nullptr, 0, 0, 2)); },
            "zrv_app_pixels_into: format=2 不认识（ZRV_PIXEL_RGBA8/BGRA8）" },
        { "backend 3", [](ZrvApp* a) { return zrv_app_set_backend(a, 3); },
            "zrv_app_set_backend: pref=3 不在 0..=2（ZRV_BACKEND_AUTO/CPU/GPU）" },
        { "backend -1", [](ZrvApp* a) { return zrv_app_set_backend(a, -1); },
            "zrv_app_set_backend: pref=-1 不在 0..=2（ZRV_BACKEND_AUTO/CPU/GPU）" },
        { "metal layer",
            [](ZrvApp* a) {
                int layer = 0;
                return zrv_app_attach_surface(a, ZRV_SURFACE_METAL_LAYER, &layer);
            },
            "zrv_app_attach_surface: 当前编译目标不支持 kind=1" },
        { "android window",
            [](ZrvApp* a) { return zrv_app_attach_surface(a, ZRV_SURFACE_ANDROID_WINDOW, a); },
            "zrv_app_attach_surface: 当前编译目标不支持 kind=2" },
        { "x11 window 0",
            [](ZrvApp* a) { return zrv_app_attach_surface(a, ZRV_SURFACE_X11_WINDOW, nullptr); },
            "zrv_app_attach_surface: X11 窗口为 0" },
        { "kind 0", [](ZrvApp* a) { return zrv_app_attach_surface(a, 0, a); },
            "zrv_app_attach_surface: kind=0 "
            "不认识（ZRV_SURFACE_METAL_LAYER/ANDROID_WINDOW/X11_WINDOW）" },
        { "kind 7", [](ZrvApp* a) { return zrv_app_attach_surface(a, 7, a); },
            "zrv_app_attach_surface: kind=7 "
            "不认识（ZRV_SURFACE_METAL_LAYER/ANDROID_WINDOW/X11_WINDOW）" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(app.get()), 0);
        EXPECT_STREQ(zrv_app_last_error(app.get()), c.want);
    }
    EXPECT_EQ(zrv_app_set_backend(app.get(), ZRV_BACKEND_GPU), 1);
    EXPECT_EQ(zrv_app_backend(app.get()), ZRV_BACKEND_CPU);
    EXPECT_EQ(zrv_app_side_pixels_into(app.get(), nullptr, 0, 0, 9), 0u);
    EXPECT_STREQ(zrv_app_last_error(app.get()), cases[std::size(cases) - 1].want);
}

TEST(AppApi, EvalStripsNulAndFailuresBecomeTheLastError)
{
    TempDir data;
    App app = launched("list", data.path());
    EXPECT_STREQ(zrv_app_eval(app.get(), "'a\\u0000b' + '\\u0000'"), "ab");
    EXPECT_STREQ(zrv_app_eval(app.get(), "1 + 2"), "3");
    EXPECT_EQ(zrv_app_eval(app.get(), "throw new Error('bad\\u0000thing')"), nullptr);
    const std::string error = zrv_app_last_error(app.get());
    EXPECT_NE(error.find("badthing"), std::string::npos) << error;
    EXPECT_EQ(zrv_app_eval(app.get(), "\xC3\x28"), nullptr);
}

TEST(AppApi, PolledEventStaysValidUntilTheNextEvent)
{
    TempDir data;
    App app = launched("list", data.path());
    ASSERT_NE(zrv_app_pump_ex(app.get(), 16) & ZRV_PUMP_EVENTS, 0);
    const char* event = zrv_app_poll_event(app.get());
    ASSERT_NE(event, nullptr);
    const std::string text = event;
    while (const char* next = zrv_app_poll_event(app.get()))
        event = next;
    const std::string last = event;
    EXPECT_EQ(zrv_app_poll_event(app.get()), nullptr);
    EXPECT_EQ(std::string(event), last); // an empty poll stores nothing
    EXPECT_EQ(text.front(), '{');
}

TEST(AppApi, DispatchEventCountsScriptListeners)
{
    TempDir data;
    App app = launched("list", data.path());
    EXPECT_EQ(zrv_app_dispatch_event(app.get(), "accelerometerChange", R"({"x":1})"), 0);
    ASSERT_NE(zrv_app_eval(app.get(),
                  "globalThis.__seen = [];"
                  "wx.onAccelerometerChange(function (r) { __seen.push(r.x); });"
                  "wx.onAccelerometerChange(function (r) { __seen.push(r.x); }); 1"),
        nullptr)
        << zrv_app_last_error(app.get());
    EXPECT_EQ(zrv_app_dispatch_event(app.get(), "accelerometerChange", R"({"x":1})"), 2);
    EXPECT_EQ(zrv_app_dispatch_event(app.get(), "accelerometerChange", "  "), 2);
    EXPECT_STREQ(zrv_app_eval(app.get(), "JSON.stringify(__seen)"), "[1,1,null,null]");

    // The dispatcher's answer is read as an unsigned 32-bit count; anything else is 0.
    struct Case {
        const char* answer;
        int32_t want;
    } cases[] = {
        { "' +7 '", 7 },
        { "'4294967295'", -1 }, // the largest count, as the C result's bits
        { "'4294967296'", 0 },
        { "-1", 0 },
        { "'3x'", 0 },
        { "''", 0 },
        { "(function () { throw new Error('no'); })()", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const std::string install = std::string("globalThis.__hostDispatch = function () { return ")
            + c.answer + "; }; 1";
        ASSERT_NE(zrv_app_eval(app.get(), install.c_str()), nullptr);
        EXPECT_EQ(zrv_app_dispatch_event(app.get(), "anything", "{}"), c.want);
    }
}

// The host's insets and keyboard shift: negative, NaN and infinite values count as 0; a shift
// within half a device pixel of the current target starts no new animation.
// Damage and the rectangle read-out together keep a host's copy equal to the whole frame:
// each tick's changed rectangle, written over the copy of the tick before, gives the bytes a
// whole read-out gives, with a padded stride. A moving square changes a strip of the frame,
// never all of it; a query with no tick in between reports nothing.
TEST(AppApi, FrameDamageKeepsAHostCopyEqualToTheFrame)
{
    TempDir data;
    App app = launched("preview_anim", data.path());
    ASSERT_TRUE(app);
    uint32_t w = 0, h = 0;
    zrv_app_pixel_size(app.get(), &w, &h);
    const uint32_t stride = w * 4 + 16;
    const size_t len = size_t(stride) * h;
    std::vector<uint8_t> copy(len, 0x5A), whole(len, 0x5A);
    uint32_t x = 1, y = 1, dw = 0, dh = 0;
    zrv_app_pump_ex(app.get(), 0);
    // The first query knows no earlier frame.
    EXPECT_EQ(zrv_app_frame_damage(app.get(), &x, &y, &dw, &dh), 0);
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 0u);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    ASSERT_EQ(zrv_app_pixels_into(app.get(), copy.data(), len, stride, ZRV_PIXEL_BGRA8),
        size_t(stride) * (h - 1) + w * 4);
    EXPECT_EQ(zrv_app_frame_damage(app.get(), &x, &y, &dw, &dh), 1);
    EXPECT_EQ(dw * dh, 0u);
    int partial = 0;
    // The page's timer runs on the wall clock.
    const auto origin = std::chrono::steady_clock::now();
    for (int tick = 1; tick <= 60 && partial < 3; ++tick) {
        std::this_thread::sleep_until(origin + std::chrono::milliseconds(16 * tick));
        const auto t = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - origin)
                                    .count());
        zrv_app_pump_ex(app.get(), t);
        ASSERT_EQ(zrv_app_frame_damage(app.get(), &x, &y, &dw, &dh), 1);
        ASSERT_LE(uint64_t(x) + dw, w);
        ASSERT_LE(uint64_t(y) + dh, h);
        if (dw * dh != 0 && dh < h) ++partial;
        EXPECT_EQ(zrv_app_pixels_rect_into(
                      app.get(), copy.data(), len, stride, ZRV_PIXEL_BGRA8, x, y, dw, dh),
            size_t(stride) * (h - 1) + w * 4);
        ASSERT_NE(zrv_app_pixels_into(app.get(), whole.data(), len, stride, ZRV_PIXEL_BGRA8), 0u);
        ASSERT_TRUE(copy == whole) << "after the tick at " << t;
    }
    EXPECT_GT(partial, 0);
    // A resize starts over with the whole frame.
    ASSERT_EQ(zrv_app_resize(app.get(), 320, 600, 2.0f), 1);
    zrv_app_pump_ex(app.get(), 2000);
    EXPECT_EQ(zrv_app_frame_damage(app.get(), &x, &y, &dw, &dh), 0);
    EXPECT_EQ(dw, 640u);
    EXPECT_EQ(dh, 1200u);
}

// Only the clipped rectangle is written, in either byte order; a short buffer, a short stride
// or an unknown format are refused as for the whole frame.
TEST(AppApi, RectReadOutWritesOnlyTheRectangle)
{
    TempDir data;
    App app = launched("preview_anim", data.path());
    ASSERT_TRUE(app);
    zrv_app_pump_ex(app.get(), 1000);
    uint32_t w = 0, h = 0;
    zrv_app_pixel_size(app.get(), &w, &h);
    const uint32_t stride = w * 4;
    const size_t len = size_t(stride) * h;
    struct Case {
        const char* name;
        int32_t format;
        uint32_t x, y, width, height;
        // The rectangle expected after clipping.
        uint32_t cx0, cy0, cx1, cy1;
    };
    const Case cases[] = {
        { "inside, BGRA", ZRV_PIXEL_BGRA8, 10, 20, 5, 3, 10, 20, 15, 23 },
        { "inside, RGBA", ZRV_PIXEL_RGBA8, 0, 0, 2, 2, 0, 0, 2, 2 },
        { "past the right and bottom", ZRV_PIXEL_BGRA8, w - 2, h - 1, 50, 50, w - 2, h - 1, w, h },
        { "sizes that wrap", ZRV_PIXEL_BGRA8, 5, 5, UINT32_MAX, UINT32_MAX, 5, 5, w, h },
        { "outside", ZRV_PIXEL_BGRA8, w, h, 4, 4, 0, 0, 0, 0 },
        { "empty", ZRV_PIXEL_BGRA8, 3, 3, 0, 9, 0, 0, 0, 0 },
    };
    std::vector<uint8_t> whole(len);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(zrv_app_pixels_into(app.get(), whole.data(), len, stride, c.format), 0u);
        std::vector<uint8_t> part(len, 0x11);
        EXPECT_EQ(zrv_app_pixels_rect_into(
                      app.get(), part.data(), len, stride, c.format, c.x, c.y, c.width, c.height),
            len);
        for (uint32_t py = 0; py < h; ++py)
            for (uint32_t px = 0; px < w; ++px) {
                const bool in = px >= c.cx0 && px < c.cx1 && py >= c.cy0 && py < c.cy1;
                const size_t at = size_t(py) * stride + size_t(px) * 4;
                const uint32_t got = uint32_t(part[at]) | uint32_t(part[at + 1]) << 8
                    | uint32_t(part[at + 2]) << 16 | uint32_t(part[at + 3]) << 24;
                const uint32_t want = in
                    ? (uint32_t(whole[at]) | uint32_t(whole[at + 1]) << 8
                        | uint32_t(whole[at + 2]) << 16 | uint32_t(whole[at + 3]) << 24)
                    : 0x11111111u;
                if (got != want) {
                    ADD_FAILURE() << "pixel " << px << "," << py;
                    return;
                }
            }
    }
    std::vector<uint8_t> part(len);
    EXPECT_EQ(zrv_app_pixels_rect_into(
                  app.get(), part.data(), len - 1, stride, ZRV_PIXEL_BGRA8, 0, 0, 1, 1),
        0u);
    EXPECT_EQ(zrv_app_pixels_rect_into(
                  app.get(), part.data(), len, stride - 4, ZRV_PIXEL_BGRA8, 0, 0, 1, 1),
        0u);
    EXPECT_EQ(zrv_app_pixels_rect_into(app.get(), part.data(), len, stride, 3, 0, 0, 1, 1), 0u);
}

TEST(AppApi, HostFloatsAreCheckedBeforeTheEngineSeesThem)
{
    TempDir data;
    App app = launched("list", data.path());
    zrv::host::MiniEngine& engine = *app->engine;

    EXPECT_EQ(zrv_app_set_safe_area(app.get(), NAN, -5, INFINITY, 12), 1);
    ASSERT_TRUE(engine.options().safe_area);
    EXPECT_EQ(*engine.options().safe_area, (zrv::host::SafeArea { 0, 0, 0, 12 }));
    EXPECT_EQ(zrv_app_set_safe_area(app.get(), 0, 0, 0, 12), 0); // unchanged

    const auto& kb = engine.frame_state().keyboard;
    zrv_app_set_keyboard_shift(app.get(), 100);
    EXPECT_EQ(kb.target, 200);
    EXPECT_FALSE(kb.started_ms);
    zrv_app_pump_ex(app.get(), 1000);
    ASSERT_TRUE(kb.started_ms);
    const auto started = kb.started_ms;
    zrv_app_set_keyboard_shift(app.get(), 100);
    zrv_app_set_keyboard_shift(app.get(), 100.2f);
    EXPECT_EQ(kb.started_ms, started);
    zrv_app_set_keyboard_shift(app.get(), NAN);
    EXPECT_EQ(kb.target, 0);
    EXPECT_FALSE(kb.started_ms);
}

// The least gesture layer: a drag and the wheel scroll the page, a tap on the native tab bar
// switches tabs, and a drag that ends on the tab bar is no tap.
TEST(AppApi, DragsWheelAndTabBarTaps)
{
    TempDir data;
    App list = launched("list", data.path());
    const zrv::host::MiniEngine& page = *list->engine;
    zrv_app_pump_ex(list.get(), 1000);
    zrv_app_wheel(list.get(), 120, 1);
    EXPECT_EQ(page.scroll().offset, 120);
    zrv_app_pointer_down(list.get(), 100, 400);
    zrv_app_pointer_move(list.get(), 100, 397); // within the drag slop: nothing moves yet
    EXPECT_EQ(page.scroll().offset, 120);
    zrv_app_pointer_move(list.get(), 100, 396); // the drag starts where it was decided
    EXPECT_EQ(page.scroll().offset, 120);
    zrv_app_pointer_move(list.get(), 100, 336);
    zrv_app_pointer_up(list.get(), 100, 336);
    EXPECT_EQ(page.scroll().offset, 180);
    zrv_app_wheel(list.get(), NAN, 0);
    EXPECT_EQ(page.scroll().offset, 180);
    zrv_app_wheel(list.get(), 10, 0); // a wheel line scrolls twice its delta
    EXPECT_EQ(page.scroll().offset, 200);
    // Points and times that are not numbers reach nothing.
    zrv_app_pointer_down(list.get(), NAN, 300);
    zrv_app_pointer_down(list.get(), 100, 400);
    zrv_app_pointer_move(list.get(), 100, INFINITY);
    zrv_app_pointer_move_at(list.get(), NAN, 300, 1000);
    zrv_app_pointer_move_at(list.get(), 100, 396, NAN); // untimed, still a move
    zrv_app_pointer_move(list.get(), 100, 376);
    zrv_app_pointer2(list.get(), 0, NAN, NAN);
    zrv_app_pointer_up(list.get(), 100, 376);
    EXPECT_EQ(page.scroll().offset, 220);

    TempDir tabs_data;
    App tabs = launched("tab_bar", tabs_data.path());
    ASSERT_EQ(zrv_app_set_safe_area(tabs.get(), 44, 0, 34, 0), 1);
    const zrv::host::MiniEngine& engine = *tabs->engine;
    // A tap on the third tab, just above the bottom inset.
    zrv_app_pointer_down(tabs.get(), 320, 812 - 34 - 10);
    zrv_app_pointer_up(tabs.get(), 320, 812 - 34 - 10);
    zrv_app_pump_ex(tabs.get(), 1000);
    EXPECT_EQ(engine.current_route(), "pages/me/me");
    // A drag from the page onto the first tab is no tap.
    zrv_app_pointer_down(tabs.get(), 40, 300);
    zrv_app_pointer_move(tabs.get(), 40, 700);
    zrv_app_pointer_up(tabs.get(), 40, 812 - 34 - 10);
    zrv_app_pump_ex(tabs.get(), 1016);
    EXPECT_EQ(engine.current_route(), "pages/me/me");
    // Above the bar, a tap stays on the page.
    zrv_app_pointer_down(tabs.get(), 40, 500);
    zrv_app_pointer_up(tabs.get(), 40, 500);
    zrv_app_pump_ex(tabs.get(), 1033);
    EXPECT_EQ(engine.current_route(), "pages/me/me");
}

// The page's "log" list as JSON (or the engine's error), emptied for the next step; one frame
// passes at `now` + 16 so the emptying lands.
std::string take_page_log(ZrvApp* app, uint64_t& now)
{
    const char* text = zrv_app_eval(app, "JSON.stringify(__currentPage.data.log)");
    std::string log = text ? text : zrv_app_last_error(app);
    (void)zrv_app_eval(app, "__currentPage.setData({ log: [] }); 1");
    zrv_app_pump_ex(app, now += 16);
    return log;
}

// A finger on the page reaches the handlers its template binds: touchstart and touchend go to
// the chain under the start point, a tap to the chain under the point, in the fixed layer's
// viewport coordinates or the page's scrolled ones; a catch ends the chain and a drag is no
// tap. The fixture's one handler logs "type currentTarget target pageY".
TEST(AppApi, PageTapsReachTheBoundHandlers)
{
    TempDir data;
    App app = launched("page_taps", data.path());
    const zrv::host::MiniEngine& engine = *app->engine;
    zrv_app_pump_ex(app.get(), 1000);
    const float top = engine.nav_height();
    uint64_t now = 1000;
    auto take_log = [&] { return take_page_log(app.get(), now); };
    struct Case {
        const char* what;
        float scroll; // wheel before the tap
        float x, y; // below the navigation bar
        const char* log;
    } cases[] = {
        { "fixed bar", 0, 20, 30, R"(["tap bar bar 30"])" },
        { "catch inside the bar", 0, 345, 30, R"(["tap stop stop 30"])" },
        { "page", 0, 100, 200,
            R"(["touchstart page page 200","touchend page page 200","tap page page 200"])" },
        { "scrolled onto the cell", 400, 100, 230,
            R"(["touchstart page cell 630","touchend page cell 630","tap cell cell 630",)"
            R"("tap page cell 630"])" },
        { "fixed bar over the scrolled page", 0, 20, 30, R"(["tap bar bar 430"])" },
        { "below the window", 0, 100, 2000, "[]" },
        { "navigation bar", 0, 100, -10, "[]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.scroll != 0) {
            zrv_app_wheel(app.get(), c.scroll, 1);
            zrv_app_pump_ex(app.get(), now += 16);
        }
        zrv_app_pointer_down(app.get(), c.x, top + c.y);
        zrv_app_pointer_up(app.get(), c.x + 3, top + c.y);
        EXPECT_EQ(take_log(), c.log);
    }

    // A drag that scrolls the page takes the touch over: the chain captured at its start
    // hears "touchcancel" where the finger is when the page moves, then nothing, and no tap.
    zrv_app_pointer_down(app.get(), 100, top + 300);
    zrv_app_pointer_move(app.get(), 100, top + 295);
    zrv_app_pointer_move(app.get(), 100, top + 195);
    zrv_app_pointer_up(app.get(), 100, top + 195);
    EXPECT_EQ(engine.scroll().offset, 500);
    EXPECT_EQ(take_log(), R"(["touchstart page page 700","touchcancel page page 695"])");

    // A catch of touchmove under the start keeps the drag from scrolling the page.
    const float bottom = float(engine.surface_height()) - 30;
    zrv_app_pointer_down(app.get(), 100, bottom);
    zrv_app_pointer_move(app.get(), 100, bottom - 5);
    zrv_app_pointer_move(app.get(), 100, bottom - 100);
    zrv_app_pointer_up(app.get(), 100, bottom - 100);
    EXPECT_EQ(engine.scroll().offset, 500);
    const std::string moved = take_log();
    EXPECT_EQ(moved.rfind(R"(["touchmove lock lock )", 0), 0u) << moved;
}

// A drag with two fingers scrolls by the first finger's moves; when the first lifts and the
// second carries on as the first, the page does not jump by the distance between them.
TEST(AppApi, TwoFingerDragsNeverJumpThePage)
{
    TempDir data;
    App app = launched("two_touches", data.path());
    const zrv::host::MiniEngine& engine = *app->engine;
    zrv_app_pump_ex(app.get(), 1000);
    zrv_app_touch(app.get(), 0, 1, 100, 600, 0, 0);
    zrv_app_touch(app.get(), 0, 2, 300, 200, 0, 0);
    zrv_app_touch(app.get(), 1, 1, 100, 595, 0, 0); // past the slop: the drag starts here
    zrv_app_touch(app.get(), 1, 1, 100, 545, 0, 0);
    EXPECT_EQ(engine.scroll().offset, 50);
    zrv_app_touch(app.get(), 1, 2, 300, 190, 0, 0);
    EXPECT_EQ(engine.scroll().offset, 50);
    // The first lifts: the second finger, 355 px higher, goes on as the first from where it
    // last was, so only its own moves count.
    zrv_app_touch(app.get(), 2, 1, 100, 545, 0, 0);
    EXPECT_EQ(engine.scroll().offset, 50);
    zrv_app_touch(app.get(), 1, 2, 300, 180, 0, 0);
    EXPECT_EQ(engine.scroll().offset, 60);
    zrv_app_touch(app.get(), 1, 2, 300, 150, 0, 0);
    EXPECT_EQ(engine.scroll().offset, 90);
    zrv_app_touch(app.get(), 2, 2, 300, 150, 0, 0);
    EXPECT_EQ(engine.scroll().offset, 90);
}

// Everything the engine queued for the host, as one text per event.
std::vector<std::string> drain_events(ZrvApp* app)
{
    std::vector<std::string> out;
    while (const char* e = zrv_app_poll_event(app))
        out.emplace_back(e);
    return out;
}

bool has_event(const std::vector<std::string>& events, const std::string& part)
{
    for (const std::string& e : events)
        if (e.find(part) != std::string::npos) return true;
    return false;
}

// The field of the input_page fixture: a tap focuses it, keys and text edit it, its handlers
// hear "focus", "input", "confirm", "change" and "blur" with the field's detail, the host
// hears inputFocus, inputValue and inputBlur.
TEST(AppApi, FocusedInputTakesKeysAndText)
{
    TempDir data;
    App app = launched("input_page", data.path());
    const zrv::host::MiniEngine& engine = *app->engine;
    uint64_t now = 1000;
    zrv_app_pump_ex(app.get(), now);
    const float top = engine.nav_height();
    auto take_log = [&] { return take_page_log(app.get(), now); };
    auto tap = [&](float x, float y) {
        zrv_app_pointer_down(app.get(), x, top + y);
        zrv_app_pointer_up(app.get(), x, top + y);
    };
    auto value = [&] {
        const char* text = zrv_app_eval(app.get(), "__currentPage.data.value");
        return std::string(text ? text : "?");
    };
    (void)drain_events(app.get());

    // A tap on the field focuses it without a "tap".
    tap(100, 40);
    EXPECT_EQ(take_log(), R"(["focus  h0"])"); // an empty value
    auto events = drain_events(app.get());
    EXPECT_TRUE(has_event(events, R"("type":"inputFocus")")) << ::testing::PrintToString(events);
    ASSERT_TRUE(engine.interaction().focused());

    // Text and editing keys, each edit one "input" with the caret and key code.
    struct Step {
        const char* what;
        const char* key; // a key name, else text
        const char* text;
        const char* log;
        const char* value;
    } steps[] = {
        { "typed text", nullptr, "ab", R"(["input a @1 #97","input ab @2 #98"])", "ab" },
        { "caret left, backspace", "Left", nullptr, "[]", "ab" },
        { "backspace", " BACKSPACE ", nullptr, R"(["input b @0 #8"])", "b" },
        { "end, then text", "end", nullptr, "[]", "b" },
        { "appended", nullptr, "c", R"(["input bc @2 #99"])", "bc" },
        { "select all, copy", "selectall", nullptr, "[]", "bc" },
        { "delete the selection", "delete", nullptr, R"(["input  @0 #46"])", "" },
        { "undo", "undo", nullptr, R"(["input bc @2 #0"])", "bc" },
        { "unknown key", "F13", nullptr, "[]", "bc" },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.key)
            zrv_app_key(app.get(), s.key);
        else
            zrv_app_text_input(app.get(), s.text);
        zrv_app_pump_ex(app.get(), now += 16);
        EXPECT_EQ(take_log(), s.log);
        EXPECT_EQ(value(), s.value);
        EXPECT_EQ(engine.interaction().focused()->text, s.value);
    }

    // A handler's returned text replaces the field's, and the host hears of it.
    (void)drain_events(app.get());
    zrv_app_text_input(app.get(), "x");
    zrv_app_pump_ex(app.get(), now += 16);
    EXPECT_EQ(engine.interaction().focused()->text, "BCX");
    events = drain_events(app.get());
    EXPECT_TRUE(has_event(events, R"("type":"inputValue")")) << ::testing::PrintToString(events);
    EXPECT_TRUE(has_event(events, R"("value":"BCX")")) << ::testing::PrintToString(events);
    (void)take_log();

    // Enter right after typing waits for the typed value's render, then confirms it; the
    // field loses the focus, and having changed since it took it, reports "change" first.
    zrv_app_text_input(app.get(), "y");
    zrv_app_key(app.get(), "enter");
    EXPECT_EQ(engine.frame_state().replay.size(), 1u);
    EXPECT_TRUE(engine.interaction().focused());
    zrv_app_pump_ex(app.get(), now += 16);
    EXPECT_EQ(take_log(), R"(["input BCXy @4 #121","confirm BCXy","change BCXy","blur BCXy"])");
    EXPECT_FALSE(engine.interaction().focused());
    events = drain_events(app.get());
    EXPECT_TRUE(has_event(events, R"("type":"inputBlur")")) << ::testing::PrintToString(events);

    // The field paints the value it holds: dark text inside its box.
    const auto rgba = app->engine->rgba();
    const size_t w = engine.frame_width();
    size_t dark = 0;
    for (size_t y = size_t((top + 20) * 2); y < size_t((top + 60) * 2); ++y)
        for (size_t x = 40; x < 200; ++x)
            if (rgba[(y * w + x) * 4] < 100) ++dark;
    EXPECT_GT(dark, 20u);

    // Text without a focused field does nothing.
    zrv_app_text_input(app.get(), "z");
    zrv_app_pump_ex(app.get(), now += 16);
    EXPECT_EQ(take_log(), "[]");

    // A tap just right of the middle of the third character puts the caret after it; one
    // beyond the text puts it at the end.
    const auto fonts = zrv::text::shared_fonts();
    ASSERT_TRUE(fonts);
    const float third = (fonts->measure_text("BC", 32) + 0.6f * fonts->measure_text("X", 32)) / 2;
    struct Place {
        float x;
        size_t caret;
    } places[] = { { 20 + third, 3 }, { 300, 4 }, { 20, 0 } };
    for (const Place& p : places) {
        SCOPED_TRACE(p.x);
        tap(p.x, 40);
        ASSERT_TRUE(engine.interaction().focused());
        EXPECT_EQ(engine.interaction().focused()->cursor, p.caret);
    }
    // Each tap on the field focuses it anew.
    EXPECT_EQ(take_log(), R"(["focus BCXy h0","focus BCXy h0","focus BCXy h0"])");

    // A tap elsewhere ends the focus: "blur" first, then the tap.
    tap(100, 240);
    EXPECT_EQ(take_log(), R"(["blur BCXy","tap loose"])");
    EXPECT_FALSE(engine.interaction().focused());

    // Every spelling the key handling takes for a confirm waits behind the render as well.
    for (const char* name : { " Return ", "ENTER", "confirm" }) {
        SCOPED_TRACE(name);
        tap(20, 40);
        (void)take_log();
        zrv_app_text_input(app.get(), "z");
        zrv_app_key(app.get(), name);
        EXPECT_EQ(engine.frame_state().replay.size(), 1u);
        zrv_app_pump_ex(app.get(), now += 16);
        const std::string log = take_log();
        EXPECT_NE(log.find("\"input z"), std::string::npos) << log;
        EXPECT_LT(log.find("\"input z"), log.find("\"confirm z")) << log;
        EXPECT_FALSE(engine.interaction().focused());
    }
}

// A textarea paints its text in wrapped lines; a tap puts the caret on the line under it at
// the nearest character boundary, and up and down move between the painted lines.
TEST(AppApi, TextareaCaretFollowsPaintedLines)
{
    TempDir data;
    App app = launched("input_page", data.path());
    const zrv::host::MiniEngine& engine = *app->engine;
    uint64_t now = 1000;
    zrv_app_pump_ex(app.get(), now);
    const float top = engine.nav_height();
    // The fixture's textarea: 160 x 100 at (20, 400), 20 px lines, holding
    // "one two three four five six\nend".
    const zrv::interaction::InteractiveElement* area = nullptr;
    for (const auto& e : engine.interaction().elements())
        if (e.kind == zrv::interaction::ElementKind::TextInput
            && (!area || e.bounds.y > area->bounds.y))
            area = &e;
    ASSERT_TRUE(area);
    const std::string id = area->id;
    const zrv::interaction::TextLayout* layout = engine.interaction().text_layout(id);
    ASSERT_TRUE(layout);
    const auto lines = layout->lines;
    ASSERT_GE(lines.size(), 3u); // the first paragraph wraps
    const size_t n = lines.size();
    EXPECT_GT(lines[1].start, 0u);
    EXPECT_EQ(lines[n - 2].end, 27u);
    EXPECT_EQ(lines[n - 1].start, 28u);

    // Every painted line shows dark text, the wrapped ones too.
    const auto rgba = app->engine->rgba();
    const size_t w = engine.frame_width();
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        size_t dark = 0;
        for (size_t y = size_t((top + 400 + 20 * i) * 2); y < size_t((top + 420 + 20 * i) * 2); ++y)
            for (size_t x = 40; x < 360; ++x)
                if (rgba[(y * w + x) * 4] < 100) ++dark;
        EXPECT_GT(dark, 20u);
    }

    auto tap = [&](float x, float y) {
        zrv_app_pointer_down(app.get(), 20 + x, top + 400 + y);
        zrv_app_pointer_up(app.get(), 20 + x, top + 400 + y);
        zrv_app_pump_ex(app.get(), now += 16);
    };
    struct Place {
        const char* name;
        float x, y;
        size_t caret;
    } places[] = {
        { "start of the first line", 1, 5, 0 },
        { "after the first character", lines[0].stops[1] + 1, 5, 1 },
        { "start of the second line", 1, 25, lines[1].start },
        { "end of the line before the line feed", 159, lines[n - 2].y + 5, 27 },
        { "start of the last line", 1, lines[n - 1].y + 5, 28 },
        { "below the text", 159, 95, 31 },
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        tap(p.x, p.y);
        ASSERT_TRUE(engine.interaction().focused());
        EXPECT_EQ(engine.interaction().focused()->id, id);
        EXPECT_EQ(engine.interaction().focused()->cursor, p.caret);
    }

    // Up from the last line's start reaches the start of the wrapped line above it, not the
    // start of the paragraph; down comes back.
    tap(1, lines[n - 1].y + 5);
    zrv_app_key(app.get(), "up");
    zrv_app_pump_ex(app.get(), now += 16);
    EXPECT_EQ(engine.interaction().focused()->cursor, lines[n - 2].start);
    zrv_app_key(app.get(), "down");
    zrv_app_pump_ex(app.get(), now += 16);
    EXPECT_EQ(engine.interaction().focused()->cursor, 28u);

    // The page empties the focused field: the very next frame shows the placeholder alone,
    // not the old lines beside a caret at the start.
    (void)zrv_app_eval(app.get(), "__currentPage.setData({ notes: '' }); 1");
    zrv_app_pump_ex(app.get(), now += 16);
    EXPECT_EQ(engine.interaction().focused()->text, "");
    const auto after = app->engine->rgba();
    size_t dark = 0;
    for (size_t y = size_t((top + 420) * 2); y < size_t((top + 460) * 2); ++y)
        for (size_t x = 40; x < 360; ++x)
            if (after[(y * w + x) * 4] < 100) ++dark;
    EXPECT_EQ(dark, 0u);
}

// The page focuses a field through its focus attribute; the host hears the field's settings
// and place, and the keyboard's height reaches the field's handler.
TEST(AppApi, FocusAttributeAndKeyboardHeight)
{
    TempDir data;
    App app = launched("input_page", data.path());
    const zrv::host::MiniEngine& engine = *app->engine;
    uint64_t now = 1000;
    zrv_app_pump_ex(app.get(), now);
    auto take_log = [&] { return take_page_log(app.get(), now); };
    (void)drain_events(app.get());

    (void)zrv_app_eval(app.get(), "__currentPage.setData({ want: true }); 1");
    zrv_app_pump_ex(app.get(), now += 16);
    zrv_app_pump_ex(app.get(), now += 16);
    EXPECT_EQ(take_log(), R"(["focus second  h0"])");
    const auto events = drain_events(app.get());
    const std::string y = std::to_string(int(engine.nav_height()) + 300);
    for (const std::string& part : { std::string(R"("type":"inputFocus")"),
             std::string(R"("maxlength":5)"), std::string(R"("confirmType":"send")"),
             std::string(R"("adjustPosition":true)"), R"("y":)" + y + ".0" }) {
        EXPECT_TRUE(has_event(events, part)) << part << ::testing::PrintToString(events);
    }

    (void)zrv_app_dispatch_event(app.get(), "onKeyboardHeightChange", R"({"height":300})");
    EXPECT_EQ(engine.keyboard_height(), 300);
    EXPECT_EQ(take_log(), R"(["keyboardheightchange second h300"])");

    // This field binds no "input": typing into it reaches no other field's handler (the
    // page's only "input" handler belongs to the first field and would write its value).
    zrv_app_text_input(app.get(), "q");
    zrv_app_pump_ex(app.get(), now += 16);
    EXPECT_EQ(take_log(), "[]");
    EXPECT_EQ(std::string(zrv_app_eval(app.get(), "__currentPage.data.value")), "");
    EXPECT_EQ(engine.interaction().focused()->text, "q");

    (void)zrv_app_eval(app.get(), "__currentPage.setData({ want: false }); 1");
    zrv_app_pump_ex(app.get(), now += 16);
    zrv_app_pump_ex(app.get(), now += 16);
    EXPECT_EQ(take_log(), R"(["blur second q"])");
    EXPECT_FALSE(engine.interaction().focused());
}

// The host's "inputFocus" reads the field's attributes as written: lengths that do not parse
// whole fall back to 140, spacings lose trailing "px" and report what is not finite as null,
// the confirm key and flags take their defaults, and the rectangle is in window coordinates
// (a field scrolling with the page moves up with it, a fixed one does not). A literal
// `password="false"` is no row: the template reads literal "false" on a flag as set.
TEST(AppApi, InputFocusReportsTheFieldAsWritten)
{
    TempDir data;
    App app = launched("input_focus", data.path());
    const zrv::host::MiniEngine& engine = *app->engine;
    uint64_t now = 1000;
    zrv_app_pump_ex(app.get(), now);
    (void)drain_events(app.get());
    auto focus_event = [&](const char* field) {
        (void)zrv_app_eval(app.get(),
            (std::string("__currentPage.setData({ want: '") + field + "' }); 1").c_str());
        zrv_app_pump_ex(app.get(), now += 16);
        zrv_app_pump_ex(app.get(), now += 16);
        const std::string id = std::string(R"("id":")") + field + "\"";
        std::string focus;
        for (const std::string& e : drain_events(app.get()))
            if (e.find(R"("type":"inputFocus")") != std::string::npos
                && e.find(id) != std::string::npos)
                focus = e;
        return focus;
    };
    struct Case {
        const char* id;
        std::vector<std::string> members;
    };
    auto check = [&](const Case& c) {
        SCOPED_TRACE(c.id);
        const std::string focus = focus_event(c.id);
        ASSERT_FALSE(focus.empty());
        for (const std::string& m : c.members)
            EXPECT_NE(focus.find(m), std::string::npos) << m << " in " << focus;
    };
    const Case attributes[] = {
        { "len_word", { R"("maxlength":140)" } },
        { "len_space", { R"("maxlength":140)" } },
        { "len_huge", { R"("maxlength":140)" } },
        { "len_none", { R"("maxlength":-1)" } },
        { "len_plus", { R"("maxlength":7)" } },
        { "gap_px", { R"("cursorSpacing":12.0)" } },
        { "gap_spaces", { R"("cursorSpacing":12.0)" } },
        { "gap_pxpx", { R"("cursorSpacing":12.0)" } },
        { "gap_auto", { R"("cursorSpacing":0.0)" } },
        { "gap_inf", { R"("cursorSpacing":null)" } },
        { "gap_nan", { R"("cursorSpacing":null)" } },
        { "area", { R"("confirmType":"return")", R"("tag":"textarea")" } },
        { "confirm_empty", { R"("confirmType":"done")", R"("tag":"input")" } },
        { "confirm_send",
            { R"("confirmType":"send")", R"("confirmHold":true)", R"("placeholder":"发送")" } },
        { "pw_false", { R"("password":false)" } },
        { "pw_empty", { R"("password":false)" } },
        { "pw_yes", { R"("password":true)", R"("cursor":2)", R"("value":"ab")" } },
        { "number", { R"("inputType":"number")", R"("adjustPosition":true)" } },
        { "no_adjust", { R"("adjustPosition":false)", R"("inputType":"text")" } },
        // The fixed field is painted after the page: its blur does not cancel the focus the
        // same update gives the next field.
        { "pinned", {} },
        { "len_word", { R"("maxlength":140)" } },
    };
    for (const Case& c : attributes)
        check(c);

    // With the page scrolled by 300, the field at page y 800 reports 800 - 300 below the
    // navigation bar; the fixed one at 800 stays there.
    (void)zrv_app_eval(app.get(), "wx.pageScrollTo({ scrollTop: 300, duration: 0 }); 1");
    for (int i = 0; i < 4; ++i)
        zrv_app_pump_ex(app.get(), now += 16);
    ASSERT_FLOAT_EQ(engine.scroll().offset, 300);
    const int nav = int(engine.nav_height());
    check({ "deep",
        { R"("y":)" + std::to_string(nav + 800 - 300) + ".0", R"("x":0.0)", R"("width":375.0)",
            R"("height":40.0)" } });
    check({ "pinned", { R"("y":)" + std::to_string(nav + 800) + ".0", R"("width":200.0)" } });
}

// Taps on a custom tab bar go to the tab its node names, by path or by index. The bar's two
// nodes lie one above the other, so equal columns by x would name the current tab each time.
TEST(AppApi, CustomTabBarTapsSwitchTabs)
{
    TempDir data;
    App app = launched("custom_tab_bar", data.path());
    const zrv::host::MiniEngine& engine = *app->engine;
    uint64_t now = 1000;
    zrv_app_pump_ex(app.get(), now);
    const float bar = float(engine.surface_height()) - 60;
    struct Case {
        float x, y; // in the bar
        const char* route;
    } cases[] = {
        { 40, 50, "pages/me/me" }, // the lower node, by index
        { 40, 50, "pages/me/me" }, // the current tab: nothing
        { 300, 5, "pages/home/home" }, // the upper node, by path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        zrv_app_pointer_down(app.get(), c.x, bar + c.y);
        zrv_app_pointer_up(app.get(), c.x, bar + c.y);
        zrv_app_pump_ex(app.get(), now += 16);
        EXPECT_EQ(engine.current_route(), c.route);
    }
}

// A finger held still on a long-press handler reports it once, and its release taps nothing;
// while the finger is down the element shows its pressed look.
TEST(AppApi, LongPressAndPressedLook)
{
    TempDir data;
    App app = launched("input_page", data.path());
    const zrv::host::MiniEngine& engine = *app->engine;
    uint64_t now = 1000;
    zrv_app_pump_ex(app.get(), now);
    const float top = engine.nav_height();
    auto take_log = [&] { return take_page_log(app.get(), now); };
    auto pixel = [&](float x, float y) {
        const auto rgba = app->engine->rgba();
        const size_t w = engine.frame_width();
        const size_t i = (size_t(y * 2) * w + size_t(x * 2)) * 4;
        return std::array<uint8_t, 3> { rgba[i], rgba[i + 1], rgba[i + 2] };
    };
    const std::array<uint8_t, 3> green { 0x07, 0xc1, 0x60 }, red { 0xfa, 0x51, 0x51 };
    EXPECT_EQ(pixel(100, top + 140), green);

    // A press is stamped with the last frame's time plus the real time since that frame
    // began: an idle frame just before it keeps a loaded machine's first, slow frame out.
    zrv_app_pump_ex(app.get(), now += 16);
    zrv_app_pointer_down(app.get(), 100, top + 140);
    zrv_app_pump_ex(app.get(), now += 100);
    EXPECT_FALSE(engine.interaction().pressed_visual().empty());
    EXPECT_EQ(pixel(100, top + 140), red);
    zrv_app_pump_ex(app.get(), now += 200);
    EXPECT_EQ(take_log(), "[]");
    zrv_app_pump_ex(app.get(), now += 200);
    zrv_app_pump_ex(app.get(), now += 200);
    zrv_app_pointer_up(app.get(), 100, top + 140);
    EXPECT_EQ(take_log(), R"(["longpress plain"])");

    // A short press still taps; a held press that moved first is no long press.
    zrv_app_pointer_down(app.get(), 100, top + 140);
    zrv_app_pointer_up(app.get(), 100, top + 140);
    EXPECT_EQ(take_log(), R"(["tap plain"])");
    zrv_app_pointer_down(app.get(), 100, top + 140);
    zrv_app_pointer_move(app.get(), 100, top + 152);
    zrv_app_pump_ex(app.get(), now += 500);
    zrv_app_pointer_cancel(app.get());
    EXPECT_EQ(take_log(), "[]");
    zrv_app_pump_ex(app.get(), now += 600);
    EXPECT_TRUE(engine.interaction().pressed_visual().empty());
    EXPECT_EQ(pixel(100, top + 140), green);
}

// A handle belongs to the thread that created it; with assertions on, a call from another
// thread stops the process before it can touch the script runtime.
// Two engines in one process showing a bar with the same id: each fills its own bar to its
// own target and hears "activeend" once; neither restarts the other's fill.
TEST(AppApi, TwoEnginesKeepTheirOwnProgressFills)
{
    TempDir data_a, data_b;
    App a = launched("progress_pair", data_a.path());
    App b = launched("progress_pair", data_b.path());
    ASSERT_TRUE(a && b);
    ASSERT_NE(zrv_app_eval(b.get(), "getCurrentPages()[0].setData({ pct: 80 }), 1"), nullptr);
    const auto ended = [](ZrvApp* app) {
        const char* text = zrv_app_eval(app, "JSON.stringify(globalThis.__ended || [])");
        return std::string(text ? text : "null");
    };
    // The fill runs on the animation clock (real time): pump both until each has ended, at
    // most two seconds.
    uint64_t now = 1000;
    for (int i = 0; i < 200 && (ended(a.get()) == "[]" || ended(b.get()) == "[]"); ++i) {
        zrv_app_pump_ex(a.get(), now += 16);
        zrv_app_pump_ex(b.get(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int i = 0; i < 5; ++i) {
        zrv_app_pump_ex(a.get(), now += 16);
        zrv_app_pump_ex(b.get(), now);
    }
    EXPECT_EQ(ended(a.get()), "[50]");
    EXPECT_EQ(ended(b.get()), "[80]");
}

// Two engines on one thread showing one package: the auto-height textarea "c" wraps into three
// lines in one and two in the other. Each settles at its own height and hears its own
// "linechange"; neither takes the other's remembered count or its events.
TEST(AppApi, TwoEnginesKeepTheirOwnAutoHeights)
{
    TempDir data_a, data_b;
    App a = launched("auto_height_list", data_a.path());
    App b = launched("auto_height_list", data_b.path());
    ASSERT_TRUE(a && b);
    const auto eval = [](ZrvApp* app, const char* code) {
        const char* text = zrv_app_eval(app, code);
        return std::string(text ? text : "null");
    };
    uint64_t now = 1000;
    const auto settle = [&] {
        for (int i = 0; i < 300; ++i) {
            const uint32_t bits_a = zrv_app_pump_ex(a.get(), now += 16);
            const uint32_t bits_b = zrv_app_pump_ex(b.get(), now);
            if ((bits_a & 16) == 0 && (bits_b & 16) == 0) return true;
        }
        return false;
    };
    ASSERT_TRUE(settle());
    (void)eval(a.get(),
        "__currentPage.setData({ solo: '这一段文字很长很长，在两百像素宽的框里折成三行，最后一行' "
        "}), 1");
    (void)eval(b.get(), "__currentPage.setData({ solo: '这一段文字折成两行，第二行在这' }), 1");
    ASSERT_TRUE(settle());
    // "c" starts 152 px down (two rows of 76 and 56 px with their 10 px margins): 76 px tall
    // with three lines of 20 px, 56 px with two. The frame is twice as large.
    const auto tint_at = [](ZrvApp* app, uint32_t y) {
        uint32_t w = 0, h = 0;
        zrv_app_pixel_size(app, &w, &h);
        std::vector<uint8_t> px(size_t(w) * h * 4);
        if (y >= h || zrv_app_pixels_into(app, px.data(), px.size(), w * 4, ZRV_PIXEL_RGBA8) == 0)
            return false;
        const uint8_t* p = &px[(size_t(y) * w + 2) * 4];
        return p[0] == 0xcc && p[1] == 0xdd && p[2] == 0xee;
    };
    EXPECT_TRUE(tint_at(a.get(), 2 * (152 + 70)));
    EXPECT_FALSE(tint_at(b.get(), 2 * (152 + 70)));
    EXPECT_TRUE(tint_at(b.get(), 2 * (152 + 50)));
    EXPECT_FALSE(tint_at(b.get(), 2 * (152 + 60)));
    EXPECT_EQ(eval(a.get(), "JSON.stringify(__currentPage.heard)"), "[3]");
    EXPECT_EQ(eval(b.get(), "JSON.stringify(__currentPage.heard)"), "[2]");
}

// A package asking for split view in a wide window: the live page is one pane wide, the
// other pane's picture is read through the side-pane functions, focus swaps the two without
// page lifecycle, and the wheel scrolls the picture's page.
TEST(AppApi, SplitViewShowsTwoPagesAndMovesTheFocus)
{
    TempDir data;
    App app(zrv_app_create((kFixtures / "split_pages").c_str(), data.path().c_str(), 800, 600, 1));
    ASSERT_TRUE(app);
    ASSERT_EQ(zrv_app_launch(app.get(), nullptr), 1) << zrv_app_last_error(app.get());
    uint64_t now = 16;
    const auto pump = [&] { return zrv_app_pump_ex(app.get(), now += 16); };
    const auto frame_at = [&](uint32_t x, uint32_t y) {
        uint32_t w = 0, h = 0;
        zrv_app_pixel_size(app.get(), &w, &h);
        std::vector<uint8_t> px(size_t(w) * h * 4);
        if (zrv_app_pixels_into(app.get(), px.data(), px.size(), w * 4, ZRV_PIXEL_RGBA8) == 0)
            return 0xDEADu;
        const uint8_t* p = &px[(size_t(y) * w + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    const auto side_at = [&](uint32_t x, uint32_t y) {
        int32_t w = 0, h = 0;
        zrv_app_side_pixel_size(app.get(), &w, &h);
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
        if (px.empty()
            || zrv_app_side_pixels_into(
                   app.get(), px.data(), px.size(), uint32_t(w) * 4, ZRV_PIXEL_BGRA8)
                == 0)
            return 0xDEADu;
        const uint8_t* p = &px[(size_t(y) * size_t(w) + x) * 4];
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    const auto eval = [&](const char* code) {
        const char* r = zrv_app_eval(app.get(), code);
        return std::string(r ? r : "");
    };

    pump();
    uint32_t w = 0, h = 0;
    zrv_app_pixel_size(app.get(), &w, &h);
    EXPECT_EQ(w, 400u);
    int32_t sw = -1, sh = -1;
    zrv_app_side_pixel_size(app.get(), &sw, &sh);
    EXPECT_EQ(sw, 400);
    EXPECT_EQ(sh, 600);
    EXPECT_EQ(side_at(200, 300), 0xF7F7F7u) << "one page: the placeholder";
    EXPECT_EQ(zrv_app_frameset_focus(app.get(), 0), 0) << "nothing to swap with one page";

    ASSERT_EQ(zrv_app_navigate(app.get(), "/pages/b/b"), 1);
    pump();
    pump();
    EXPECT_EQ(frame_at(200, 300), 0x0000FFu);
    EXPECT_EQ(side_at(200, 150), 0xFF0000u);
    zrv_app_side_wheel(app.get(), 250, 1);
    EXPECT_NE(pump() & ZRV_PUMP_SIDE_CHANGED, 0);
    EXPECT_EQ(side_at(200, 150), 0x00FF00u) << "the side page scrolled";

    EXPECT_EQ(zrv_app_frameset_focus(app.get(), 0), 1);
    EXPECT_EQ(zrv_app_frameset_focus(app.get(), 0), 0);
    pump();
    EXPECT_EQ(frame_at(200, 150), 0x00FF00u) << "page a is live where it was scrolled to";
    EXPECT_EQ(side_at(200, 300), 0x0000FFu);
    EXPECT_EQ(eval("__currentPage.route"), "pages/a/a");
    EXPECT_EQ(eval("String(globalThis.__aShown)"), "1") << "no lifecycle on a swap";
    EXPECT_EQ(zrv_app_frameset_focus(app.get(), 1), 1);
    pump();
    EXPECT_EQ(eval("__currentPage.route"), "pages/b/b");
    EXPECT_EQ(frame_at(200, 300), 0x0000FFu);
}

// A font family one engine loads at run time stays its own: another engine over the same
// package, running beside it or made after it, draws the text with its fallback font.
TEST(AppApi, FontFamiliesLoadedAtRunTimeBelongToTheirEngine)
{
    TempDir data_a, data_b, data_c;
    App a = launched("font_pair", data_a.path());
    App b = launched("font_pair", data_b.path());
    ASSERT_TRUE(a && b);
    uint64_t now = 1000;
    const auto frame = [&](ZrvApp* app) {
        uint32_t w = 0, h = 0;
        zrv_app_pixel_size(app, &w, &h);
        std::vector<uint8_t> px(size_t(w) * h * 4);
        EXPECT_NE(zrv_app_pixels_into(app, px.data(), px.size(), w * 4, ZRV_PIXEL_RGBA8), 0u);
        return px;
    };
    zrv_app_pump_ex(a.get(), now += 16);
    zrv_app_pump_ex(b.get(), now);
    const auto fallback = frame(b.get());
    ASSERT_EQ(frame(a.get()), fallback);

    ASSERT_NE(zrv_app_eval(a.get(),
                  "wx.loadFontFace({ family: 'Brand', source: 'url(\"/fonts/face.ttf\")', "
                  "success: function () { globalThis.__loaded = 'yes' }, "
                  "fail: function (e) { globalThis.__loaded = e.errMsg } }), 1"),
        nullptr);
    const auto loaded = [&] {
        const char* text = zrv_app_eval(a.get(), "String(globalThis.__loaded)");
        return std::string(text ? text : "");
    };
    for (int i = 0; i < 200 && loaded() == "undefined"; ++i) {
        zrv_app_pump_ex(a.get(), now += 16);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(loaded(), "yes");
    for (int i = 0; i < 3; ++i) {
        zrv_app_pump_ex(a.get(), now += 16);
        zrv_app_pump_ex(b.get(), now);
    }
    EXPECT_NE(frame(a.get()), fallback) << "the loaded family draws the text";
    EXPECT_EQ(frame(b.get()), fallback) << "the other engine never saw it";
    App c = launched("font_pair", data_c.path());
    ASSERT_TRUE(c);
    zrv_app_pump_ex(c.get(), now += 16);
    EXPECT_EQ(frame(c.get()), fallback) << "nor does one made later";
}

TEST(AppApiDeathTest, CallsFromAnotherThreadAbort)
{
#if defined(ZRV_ENABLE_ASSERTS)
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            TempDir data;
            App app(
                zrv_app_create((kFixtures / "list").c_str(), data.path().c_str(), 375, 812, 2.0f));
            if (!app) std::abort();
            std::thread([&] { (void)zrv_app_page_depth(app.get()); }).join();
        },
        "断言失败: app->owner == std::this_thread::get_id\\(\\) \\(.*app_handle\\.h");
#else
    GTEST_SKIP() << "assertions are compiled out";
#endif
}

TEST(AppApi, PackageKindFromTheTwoFiles)
{
    TempDir root;
    struct Case {
        const char* name;
        bool app_json, game_json;
        int32_t want;
    } cases[] = {
        { "mini program", true, false, 1 },
        { "mini game", false, true, 2 },
        { "both", true, true, 0 },
        { "neither", false, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root.path() / c.name;
        fs::create_directories(dir);
        if (c.app_json) std::ofstream(dir / "app.json") << "{}";
        if (c.game_json) std::ofstream(dir / "game.json") << "{}";
        EXPECT_EQ(zrv_package_kind(dir.c_str()), c.want);
    }
}

TEST(AppApi, ProcessTexts)
{
    EXPECT_STREQ(zrv_version(), "0.1.0");
    EXPECT_STREQ(zrv_capabilities(),
        R"({"audio":true,"game":true,"gpu":true,"sdkVersion":"3.0.0","version":"0.1.0","wasm":true,"webgl":true})");
    EXPECT_EQ(zrv_capabilities(), zrv_capabilities());
}

// A fault deep inside a call: the default result, "内部错误：…" as the last error, a crash
// event for the host, bit 5 from the pump, and a handle that keeps working.
const char* s_faulting = nullptr;

void throw_in(std::string_view function)
{
    if (s_faulting && function == s_faulting) throw std::runtime_error("boom");
}

TEST(AppApi, FaultsAreContainedAndReported)
{
    TempDir data;
    App app = launched("list", data.path());
    while (zrv_app_poll_event(app.get())) { }
    zrv::ffi::set_fault_hook(&throw_in);

    struct Case {
        const char* function;
        int32_t (*call)(ZrvApp*);
        int32_t want;
    } cases[] = {
        { "zrv_app_page_depth", [](ZrvApp* a) { return int32_t(zrv_app_page_depth(a)); }, 0 },
        { "zrv_app_pump_ex", [](ZrvApp* a) { return zrv_app_pump_ex(a, 16); }, ZRV_PUMP_EVENTS },
        { "zrv_app_pump", [](ZrvApp* a) { return zrv_app_pump(a, 16); }, 0 },
        { "zrv_app_eval", [](ZrvApp* a) { return int32_t(zrv_app_eval(a, "1") != nullptr); }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        s_faulting = c.function;
        EXPECT_EQ(c.call(app.get()), c.want);
        s_faulting = nullptr;
        const std::string expected = std::string("内部错误：") + c.function + ": boom";
        EXPECT_STREQ(zrv_app_last_error(app.get()), expected.c_str());
        const char* crash = zrv_app_poll_event(app.get());
        ASSERT_NE(crash, nullptr);
        EXPECT_EQ(
            std::string(crash), R"({"message":")" + expected + R"(","stack":"","type":"crash"})");
    }
    zrv::ffi::set_fault_hook(nullptr);
    // The handle is still usable.
    EXPECT_EQ(zrv_app_page_depth(app.get()), 1u);
    EXPECT_STREQ(zrv_app_eval(app.get(), "2 * 21"), "42");

    // Functions without a handle answer their default.
    zrv::ffi::set_fault_hook([](std::string_view) { throw 7; });
    EXPECT_EQ(zrv_package_kind((kFixtures / "list").c_str()), 0);
    EXPECT_EQ(zrv_canvas_new(4, 4), nullptr);
    zrv::ffi::set_fault_hook(nullptr);
}

} // namespace

// Scroll-views painted from tiles and swipers moving, driven through the C interface as a
// host drives them. Scroll offsets and swiper drags are set the way pointer input sets them.
#include "engine/base/env.h"
#include "engine/compositor/frame/page_canvas.h"
#include "engine/compositor/frame/tile_shift.h"
#include "engine/ffi/app_handle.h"
#include "engine/renderer/components/swiper/state.h"
#include "engine/renderer/wxml_renderer/swiper_draw.h"
#include "engine/renderer/wxml_renderer/swiper_slides.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include "tests/engine/host/frame/stderr_capture.h"
#include "zorvane/zorvane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace sw = zrv::components::swiper;

const fs::path kFixtures = fs::path(ZRV_FIXTURES_DIR) / "apps";

struct AppDeleter {
    void operator()(ZrvApp* app) const { zrv_app_destroy(app); }
};
using App = std::unique_ptr<ZrvApp, AppDeleter>;

class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/zrv_scroll_XXXXXX";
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

std::vector<unsigned char> frame(ZrvApp* app)
{
    uint32_t w = 0, h = 0;
    zrv_app_pixel_size(app, &w, &h);
    std::vector<unsigned char> out(size_t(w) * h * 4);
    if (!out.empty()) {
        EXPECT_GT(zrv_app_pixels_into(app, out.data(), out.size(), w * 4, ZRV_PIXEL_RGBA8), 0u);
    }
    return out;
}

// The engine's swipers, as its own calls see them.
template <typename Fn> auto with_swipers(ZrvApp* app, Fn&& fn)
{
    const sw::OwnerScope owner(reinterpret_cast<std::uintptr_t>(app->engine.get()));
    return fn();
}

class EnvVar {
public:
    EnvVar(const char* name, const char* value)
        : m_name(name)
    {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
        zrv::env::reset_for_testing();
    }
    ~EnvVar()
    {
        ::unsetenv(m_name);
        zrv::env::reset_for_testing();
    }

private:
    const char* m_name;
};

// ---- Tiled scroll-views ----

struct ScrollRun {
    std::vector<std::vector<unsigned char>> frames;
    std::vector<std::string> tiled_keys;
    std::uint64_t id_before_noop = 0, id_after_noop = 0, id_after_change = 0;
    std::uint64_t id_after_restyle = 0, id_after_backdrop = 0;
};

// Scrolls the three views of the fixture through offsets that land on tile edges, inside
// tiles and on fractions of a pixel, then changes a row's text and sets data to what it is.
ScrollRun scroll_through(bool tiles)
{
    const EnvVar off("ZORV_NO_SCROLL_TILES", tiles ? nullptr : "");
    TempDir data;
    App app = launched("scroll_tiles", data.path());
    ScrollRun run;
    if (!app) return run;
    uint64_t t = 1000;
    zrv_app_pump(app.get(), t);
    zrv::host::MiniEngine& engine = *app->engine;
    auto tile_id = [&] {
        const auto& sets = engine.renderer()->offscreen().scroll_caches.tile_sets;
        auto it = sets.find("list");
        return it == sets.end() ? 0 : it->second.id;
    };
    const float offsets[]
        = { 0, 0.3f, 37.5f, 128, 128.3f, 255.75f, 300.7f, 640, 1000.25f, 1500, 800.5f, 0.2f };
    for (const float y : offsets) {
        for (const char* key : { "list", "shaded", "moving" }) {
            zrv::interaction::ScrollController* c
                = engine.interaction().get_scroll_controller_mut(key);
            EXPECT_NE(c, nullptr) << key;
            if (c) c->jump_to(y);
        }
        zrv_app_pump(app.get(), t += 16);
        run.frames.push_back(frame(app.get()));
    }
    // Pulled 30 px past the top: the refresher gap shows and the view paints in place.
    engine.interaction().get_scroll_controller_mut("list")->offset = -30;
    zrv_app_pump(app.get(), t += 16);
    run.frames.push_back(frame(app.get()));
    engine.interaction().get_scroll_controller_mut("list")->jump_to(333);
    zrv_app_pump(app.get(), t += 16);
    run.frames.push_back(frame(app.get()));
    for (const auto& [key, set] : engine.renderer()->offscreen().scroll_caches.tile_sets)
        run.tiled_keys.push_back(key);
    run.id_before_noop = tile_id();
    EXPECT_STREQ(
        zrv_app_eval(app.get(), "getCurrentPages()[0].setData({title: 'Tiles'}), 'ok'"), "ok");
    zrv_app_pump(app.get(), t += 16);
    run.frames.push_back(frame(app.get()));
    run.id_after_noop = tile_id();
    EXPECT_STREQ(zrv_app_eval(app.get(), "getCurrentPages()[0].rename(17, 'Renamed'), 'ok'"), "ok");
    zrv_app_pump(app.get(), t += 16);
    run.frames.push_back(frame(app.get()));
    run.id_after_change = tile_id();
    // A class on an ancestor turns the rows' inherited text red.
    EXPECT_STREQ(zrv_app_eval(app.get(), "getCurrentPages()[0].setData({hot: true}), 'ok'"), "ok");
    zrv_app_pump(app.get(), t += 16);
    run.frames.push_back(frame(app.get()));
    run.id_after_restyle = tile_id();
    // Only what lies behind the view changes: its rows hash the same.
    EXPECT_STREQ(zrv_app_eval(app.get(), "getCurrentPages()[0].setData({warm: true}), 'ok'"), "ok");
    zrv_app_pump(app.get(), t += 16);
    run.frames.push_back(frame(app.get()));
    run.id_after_backdrop = tile_id();
    return run;
}

TEST(TiledScrollView, ShowsWhatInPlacePaintingShowsAtEveryOffset)
{
    const ScrollRun tiled = scroll_through(true);
    const ScrollRun in_place = scroll_through(false);
    ASSERT_EQ(tiled.frames.size(), in_place.frames.size());
    ASSERT_GT(tiled.frames.size(), 3u);
    EXPECT_TRUE(tiled.frames[0] != tiled.frames[3]); // the views did scroll
    for (size_t i = 0; i < tiled.frames.size(); ++i)
        EXPECT_TRUE(tiled.frames[i] == in_place.frames[i]) << "frame " << i;
    // Painted from tiles: the plain list only. The view over a gradient declines and keeps no
    // set; the one whose rows carry a transition is never tiled.
    EXPECT_EQ(tiled.tiled_keys, std::vector<std::string> { "list" });
    EXPECT_TRUE(in_place.tiled_keys.empty());
    // Setting data to what it is keeps the set; a changed row makes a new one.
    EXPECT_NE(tiled.id_before_noop, 0u);
    EXPECT_EQ(tiled.id_after_noop, tiled.id_before_noop);
    EXPECT_NE(tiled.id_after_change, tiled.id_before_noop);
    EXPECT_NE(tiled.id_after_restyle, tiled.id_after_change);
    EXPECT_NE(tiled.id_after_backdrop, tiled.id_after_restyle);
}

// ---- Page-level scroll-views ----

struct RootRun {
    std::vector<std::vector<unsigned char>> frames;
    std::vector<std::string> cached_keys, tiled_keys;
    std::vector<std::uint64_t> redraws; // of "list": before and after a no-op, a change, a class
};

// Scrolls every page-level view of the fixture through whole, fractional and half-pixel
// offsets, pulls the list past its top, then sets data to what it is, renames a row and puts
// a class on the list.
RootRun scroll_root_views(bool cache)
{
    const EnvVar off("ZORV_NO_SCROLL_CACHE", cache ? nullptr : "");
    TempDir data;
    App app = launched("scroll_root", data.path());
    RootRun run;
    if (!app) return run;
    uint64_t t = 1000;
    zrv_app_pump(app.get(), t);
    zrv::host::MiniEngine& engine = *app->engine;
    auto redraws = [&] {
        const auto* c = engine.renderer()->offscreen().scroll_caches.get("list");
        return c ? c->redraw_count : 0;
    };
    for (const float y : { 0.0f, 0.3f, 37.5f, 128.25f, 255.75f, 600.0f, 1500.0f, 0.2f }) {
        for (const char* key : { "list", "strip", "both", "outer", "inner", "shaded", "long" }) {
            zrv::interaction::ScrollController* c
                = engine.interaction().get_scroll_controller_mut(key);
            EXPECT_NE(c, nullptr) << key;
            if (c) c->jump_to(y);
        }
        zrv_app_pump(app.get(), t += 16);
        run.frames.push_back(frame(app.get()));
    }
    engine.interaction().get_scroll_controller_mut("list")->offset = -30;
    zrv_app_pump(app.get(), t += 16);
    run.frames.push_back(frame(app.get()));
    engine.interaction().get_scroll_controller_mut("list")->jump_to(333);
    zrv_app_pump(app.get(), t += 16);
    run.frames.push_back(frame(app.get()));
    run.redraws.push_back(redraws());
    for (const char* script : { "getCurrentPages()[0].setData({note: 'note'}), 'ok'",
             "getCurrentPages()[0].rename(8, 'Renamed'), 'ok'",
             "getCurrentPages()[0].setData({hot: true}), 'ok'" }) {
        EXPECT_STREQ(zrv_app_eval(app.get(), script), "ok");
        zrv_app_pump(app.get(), t += 16);
        run.frames.push_back(frame(app.get()));
        run.redraws.push_back(redraws());
    }
    for (const auto& [key, c] : engine.renderer()->offscreen().scroll_caches.caches)
        run.cached_keys.push_back(key);
    for (const auto& [key, set] : engine.renderer()->offscreen().scroll_caches.tile_sets)
        run.tiled_keys.push_back(key);
    return run;
}

TEST(CachedScrollView, ShowsWhatPaintingInPlaceShowsAndRepaintsOnlyForItsContent)
{
    const RootRun cached = scroll_root_views(true);
    const RootRun in_place = scroll_root_views(false);
    ASSERT_EQ(cached.frames.size(), in_place.frames.size());
    ASSERT_GT(cached.frames.size(), 8u);
    EXPECT_TRUE(cached.frames[0] != cached.frames[2]); // the views did scroll
    for (size_t i = 0; i < cached.frames.size(); ++i)
        EXPECT_TRUE(cached.frames[i] == in_place.frames[i]) << "frame " << i;
    // Only the plain list is cached: the horizontal, two-axis and nested views paint live,
    // the one over a gradient finds no single colour to stand on, and the long one's raster
    // would pass the page's budget. Inside the nested view the inner view is never tiled.
    EXPECT_EQ(cached.cached_keys, std::vector<std::string> { "list" });
    EXPECT_TRUE(in_place.cached_keys.empty());
    EXPECT_TRUE(cached.tiled_keys.empty());
    // Painted once while it scrolled; the no-op keeps it, the renamed row and the class
    // repaint it once each.
    EXPECT_EQ(cached.redraws, (std::vector<std::uint64_t> { 1, 1, 2, 3 }));
}

// ---- Moving a tiled view's painted rows ----

struct ShiftRun {
    std::vector<std::vector<unsigned char>> frames;
    size_t shifted = 0; // frames whose page canvas had rows moved
    std::vector<std::string> stderr_lines;
    // Frames where a host's copy, kept by each frame's damage rectangle, differed from the frame.
    size_t host_copy_differs = 0;
    // Frames whose output rows were left where an earlier frame wrote them, under other rows.
    size_t renamed = 0;
    // Frames after which the page canvas's rows were renamed rather than moved, and how often
    // frames that moved rows put the page canvas's rows back in order.
    size_t page_renamed = 0;
    uint64_t moved_frames_linearized = 0;
};

// Drags the list a few pixels per frame (whole, fractional and sub-pixel steps, both ways, a
// jump longer than the view), with a data change and a no-op setData on the way, the way a
// finger moves it, with or without its scroll bar and the shift check; every frame is kept.
ShiftRun drag_list(bool shift, bool bar, bool check)
{
    const EnvVar off("ZORV_NO_TILE_SHIFT", shift ? nullptr : "");
    // The check repaints every moved box, which the output then composes whole.
    const EnvVar verify("ZORV_TILE_SHIFT_VERIFY", check ? "1" : nullptr);
    TempDir data;
    ShiftRun run;
    zrv::test_support::Stderr err;
    {
        App app = launched("scroll_tiles", data.path());
        if (!app) return run;
        uint64_t t = 1000;
        if (!bar) {
            EXPECT_STREQ(
                zrv_app_eval(app.get(), "getCurrentPages()[0].setData({bar: false}), 'ok'"), "ok");
        }
        zrv_app_pump(app.get(), t);
        zrv::host::MiniEngine& engine = *app->engine;
        uint32_t host_w = 0, host_h = 0;
        zrv_app_pixel_size(app.get(), &host_w, &host_h);
        const size_t host_stride = size_t(host_w) * 4;
        std::vector<unsigned char> host_copy;
        std::vector<float> offsets;
        for (int i = 1; i <= 24; ++i)
            offsets.push_back(float(i) * 7.3f);
        offsets.push_back(175.45f);
        offsets.push_back(175.5f);
        offsets.push_back(900); // more than the view's height: painted anew
        for (int i = 1; i <= 16; ++i)
            offsets.push_back(900 - float(i) * 13.75f);
        for (size_t i = 0; i < offsets.size(); ++i) {
            const char* script = i == 10 ? "getCurrentPages()[0].setData({title: 'Tiles'}), 'ok'"
                : i == 30                ? "getCurrentPages()[0].rename(22, 'Renamed'), 'ok'"
                                         : nullptr;
            if (script) {
                EXPECT_STREQ(zrv_app_eval(app.get(), script), "ok");
            }
            const zrv::compositor::PageCursor before = engine.page_canvas().cursor();
            const uint64_t linearized = engine.page_canvas().read().linearizations();
            engine.interaction().get_scroll_controller_mut("list")->jump_to(offsets[i]);
            zrv_app_pump(app.get(), t += 16);
            run.frames.push_back(frame(app.get()));
            const zrv::Canvas& page = engine.page_canvas().read();
            run.page_renamed += page.rows_renamed();
            if (auto ops = engine.page_canvas().ops_since(before)) {
                const size_t moves
                    = size_t(std::count_if(ops->begin(), ops->end(), [](const auto& op) {
                          return std::holds_alternative<zrv::compositor::DirtyShift>(op);
                      }));
                run.shifted += moves;
                if (moves) run.moved_frames_linearized += page.linearizations() - linearized;
            }
            // The preview's way of reading frames: the damage rectangle over its last copy.
            uint32_t x = 0, y = 0, dw = 0, dh = 0;
            (void)zrv_app_frame_damage(app.get(), &x, &y, &dw, &dh);
            host_copy.resize(run.frames.back().size());
            (void)zrv_app_pixels_rect_into(app.get(), host_copy.data(), host_copy.size(),
                uint32_t(host_stride), ZRV_PIXEL_RGBA8, x, y, dw, dh);
            run.host_copy_differs += host_copy != run.frames.back();
            const uint32_t* kept = engine.frame_buffer_unordered().data();
            for (uint32_t row = 0; row < host_h; ++row)
                if (engine.frame_row(row) != kept + size_t(row) * host_w) {
                    run.renamed += 1;
                    break;
                }
        }
    }
    run.stderr_lines = err.lines();
    return run;
}

TEST(TileShift, ScriptedDragMatchesTheRunThatRepaints)
{
    const ShiftRun moved = drag_list(true, true, true);
    const ShiftRun repainted = drag_list(false, true, true);
    ASSERT_EQ(moved.frames.size(), repainted.frames.size());
    ASSERT_GT(moved.frames.size(), 40u);
    for (size_t i = 0; i < moved.frames.size(); ++i)
        EXPECT_TRUE(moved.frames[i] == repainted.frames[i]) << "frame " << i;
    // Most frames move rows; the jump, the frame after it and the data change repaint.
    EXPECT_GT(moved.shifted, moved.frames.size() / 2);
    EXPECT_EQ(repainted.shifted, 0u);
    EXPECT_EQ(moved.host_copy_differs, 0u);
    EXPECT_EQ(repainted.host_copy_differs, 0u);
    for (const std::string& line : moved.stderr_lines)
        EXPECT_EQ(line.find("挪画布与整块重画不一致"), std::string::npos) << line;
}

// Without the shift check, which repaints every moved box, the output follows the moved rows by
// renaming its rows, with the bar's strip written from the page: the frames still equal the
// run that repaints, and a host reading each frame's damage rectangle keeps the frame.
TEST(TileShift, RenamedOutputRowsReachTheHostAsRepaintedOnes)
{
    if (zrv::compositor::tile_shift::verify_enabled())
        GTEST_SKIP() << "the shift check is on in this process";
    for (const bool bar : { false, true }) {
        SCOPED_TRACE(bar ? "with the bar" : "without the bar");
        const ShiftRun moved = drag_list(true, bar, false);
        const ShiftRun repainted = drag_list(false, bar, false);
        ASSERT_EQ(moved.frames.size(), repainted.frames.size());
        ASSERT_GT(moved.frames.size(), 40u);
        for (size_t i = 0; i < moved.frames.size(); ++i)
            EXPECT_TRUE(moved.frames[i] == repainted.frames[i]) << "frame " << i;
        EXPECT_GT(moved.shifted, moved.frames.size() / 2);
        EXPECT_GT(moved.renamed, moved.frames.size() / 2);
        EXPECT_EQ(repainted.renamed, 0u);
        // The page canvas renamed its rows, and no moved frame put them back in order: the
        // strip, the bar, the compose and the host's read-outs all read through the renaming.
        EXPECT_GT(moved.page_renamed, moved.frames.size() / 2);
        EXPECT_EQ(moved.moved_frames_linearized, 0u);
        EXPECT_EQ(repainted.page_renamed, 0u);
        EXPECT_EQ(moved.host_copy_differs, 0u);
        EXPECT_EQ(repainted.host_copy_differs, 0u);
    }
}

// A finger flicks the list up and lets it fling, then drags it down past its top and lets
// it spring back, under one of the switches; every frame is kept, and the frames under the
// finger that moved rows are counted. The drags reach the list's controller with the frame
// clock's times, so that every run flings alike.
ShiftRun fling_list(const char* switch_name)
{
    const EnvVar off(switch_name ? switch_name : "ZORV_UNUSED_SWITCH", switch_name ? "1" : nullptr);
    const EnvVar verify("ZORV_TILE_SHIFT_VERIFY", "1");
    TempDir data;
    ShiftRun run;
    zrv::test_support::Stderr err;
    {
        App app = launched("scroll_tiles", data.path());
        if (!app) return run;
        uint64_t t = 1000;
        zrv_app_pump(app.get(), t);
        zrv::host::MiniEngine& engine = *app->engine;
        zrv::interaction::ScrollController* c
            = engine.interaction().get_scroll_controller_mut("list");
        if (!c) return run;
        auto gesture = [&](float from, float step, int moves, int after) {
            c->begin_drag(t, from);
            for (int i = 1; i <= moves; ++i) {
                const zrv::compositor::PageCursor before = engine.page_canvas().cursor();
                c->update_drag(t += 16, from + step * float(i));
                zrv_app_pump(app.get(), t);
                run.frames.push_back(frame(app.get()));
                if (auto ops = engine.page_canvas().ops_since(before))
                    run.shifted
                        += size_t(std::count_if(ops->begin(), ops->end(), [](const auto& op) {
                               return std::holds_alternative<zrv::compositor::DirtyShift>(op);
                           }));
            }
            (void)c->end_drag(t);
            for (int i = 0; i < after; ++i) {
                zrv_app_pump(app.get(), t += 16);
                run.frames.push_back(frame(app.get()));
            }
        };
        gesture(420, -45, 5, 50); // flung upwards
        gesture(250, 60, 6, 50); // dragged down past the top, springing back
    }
    run.stderr_lines = err.lines();
    return run;
}

TEST(TileShift, FlingsAndBouncesMatchTheRunsWithoutShiftsOrTiles)
{
    const ShiftRun moved = fling_list(nullptr);
    ASSERT_GT(moved.frames.size(), 100u);
    EXPECT_TRUE(moved.frames.front() != moved.frames[20]); // the list did move
    EXPECT_GE(moved.shifted, 8u); // the frames under the finger moved rows
    for (const char* off : { "ZORV_NO_TILE_SHIFT", "ZORV_NO_SCROLL_TILES" }) {
        SCOPED_TRACE(off);
        const ShiftRun other = fling_list(off);
        ASSERT_EQ(other.frames.size(), moved.frames.size());
        for (size_t i = 0; i < moved.frames.size(); ++i)
            EXPECT_TRUE(moved.frames[i] == other.frames[i]) << "frame " << i;
    }
    for (const std::string& line : moved.stderr_lines)
        EXPECT_EQ(line.find("挪画布与整块重画不一致"), std::string::npos) << line;
}

// A real finger (the C interface's pointer calls) drags the list up and back down, under one
// of the switches; every frame while the finger is down is kept. The finger's moves decide the
// offsets, so the runs are alike frame for frame.
ShiftRun finger_drag(const char* switch_name)
{
    const EnvVar off(switch_name ? switch_name : "ZORV_UNUSED_SWITCH", switch_name ? "1" : nullptr);
    const EnvVar verify("ZORV_TILE_SHIFT_VERIFY", "1");
    TempDir data;
    ShiftRun run;
    zrv::test_support::Stderr err;
    {
        App app = launched("scroll_tiles", data.path());
        if (!app) return run;
        uint64_t t = 1000;
        zrv_app_pump(app.get(), t);
        zrv::host::MiniEngine& engine = *app->engine;
        auto step = [&](auto&& act) {
            const zrv::compositor::PageCursor before = engine.page_canvas().cursor();
            act();
            zrv_app_pump(app.get(), t += 16);
            run.frames.push_back(frame(app.get()));
            if (auto ops = engine.page_canvas().ops_since(before))
                run.shifted += size_t(std::count_if(ops->begin(), ops->end(), [](const auto& op) {
                    return std::holds_alternative<zrv::compositor::DirtyShift>(op);
                }));
        };
        float y = 420;
        step([&] { zrv_app_pointer_down(app.get(), 120, y); });
        for (int i = 0; i < 20; ++i)
            step([&] { zrv_app_pointer_move(app.get(), 120, y -= 9.5f); });
        for (int i = 0; i < 12; ++i)
            step([&] { zrv_app_pointer_move(app.get(), 120, y += 6.25f); });
        zrv_app_pointer_up(app.get(), 120, y);
    }
    run.stderr_lines = err.lines();
    return run;
}

// The finger's own drags reach the tiles: rows move under it (they used to repaint the whole
// page on every move), and every frame equals the runs without row moves and without tiles.
TEST(TileShift, AFingerDragMovesRowsLikeTheRunsWithoutShiftsOrTiles)
{
    const ShiftRun moved = finger_drag(nullptr);
    ASSERT_EQ(moved.frames.size(), 33u);
    EXPECT_TRUE(moved.frames.front() != moved.frames[20]); // the list did move
    EXPECT_GE(moved.shifted, 20u);
    for (const char* off : { "ZORV_NO_TILE_SHIFT", "ZORV_NO_SCROLL_TILES" }) {
        SCOPED_TRACE(off);
        const ShiftRun other = finger_drag(off);
        ASSERT_EQ(other.frames.size(), moved.frames.size());
        EXPECT_EQ(other.shifted, 0u);
        for (size_t i = 0; i < moved.frames.size(); ++i)
            EXPECT_TRUE(moved.frames[i] == other.frames[i]) << "frame " << i;
    }
    for (const std::string& line : moved.stderr_lines)
        EXPECT_EQ(line.find("挪画布与整块重画不一致"), std::string::npos) << line;
}

TEST(TileShift, OnlyViewsNothingCoversBecomeBases)
{
    TempDir data;
    App app = launched("tile_watch", data.path());
    ASSERT_TRUE(app);
    zrv_app_pump(app.get(), 1000);
    zrv_app_pump(app.get(), 1016);
    const auto& state = app->engine->renderer()->tile_shift();
    std::vector<std::string> tiled, bases;
    for (const auto& [key, set] : app->engine->renderer()->offscreen().scroll_caches.tile_sets)
        tiled.push_back(key);
    for (const auto& [key, basis] : state.bases)
        bases.push_back(key);
    // All three come from tiles; the one with a sticky header and the one under the badge
    // painted after it keep no basis.
    EXPECT_EQ(tiled, (std::vector<std::string> { "covered", "plain", "stuck" }));
    EXPECT_EQ(bases, std::vector<std::string> { "plain" });
    // Its basis is the view's box in page pixels, at offset 0.
    const auto& b = state.bases.at("plain");
    EXPECT_EQ(b.pixel_offset, 0);
    EXPECT_EQ(b.area.right - b.area.left, 702u);
    EXPECT_EQ(b.area.bottom - b.area.top, 280u);
    EXPECT_FALSE(b.strip);
}

// The ratio of each changed pixel's red channel between two frames: the thumb darkens what
// lies under it by its alpha. Returns the smallest ratio and how many pixels changed.
std::pair<double, size_t> darkening(
    const std::vector<unsigned char>& with, const std::vector<unsigned char>& without)
{
    double least = 1;
    size_t changed = 0;
    for (size_t i = 0; i + 3 < with.size() && i + 3 < without.size(); i += 4) {
        if (std::equal(&with[i], &with[i] + 4, &without[i])) continue;
        ++changed;
        if (without[i] > 0) least = std::min(least, double(with[i]) / double(without[i]));
    }
    return { least, changed };
}

TEST(ScrollBar, HoldsHalfASecondThenFadesOutAndTheRefresherGapShowsItsDots)
{
    TempDir data;
    App app = launched("scroll_tiles", data.path());
    ASSERT_TRUE(app);
    uint64_t t = 1000;
    zrv_app_pump(app.get(), t);
    zrv::host::MiniEngine& engine = *app->engine;
    zrv::interaction::ScrollController* c = engine.interaction().get_scroll_controller_mut("list");
    ASSERT_NE(c, nullptr);
    c->jump_to(300);
    zrv_app_pump(app.get(), t = 2000);
    std::vector<std::vector<unsigned char>> frames;
    for (const uint64_t at : { 2500, 2650, 2800, 3000 }) {
        zrv_app_pump(app.get(), at);
        frames.push_back(frame(app.get()));
    }
    // Full strength (alpha 89) until 0.5 s, 45 at 0.65 s, gone from 0.8 s.
    const auto [full, full_count] = darkening(frames[0], frames[3]);
    EXPECT_GT(full_count, 100u);
    EXPECT_NEAR(full, 1 - 89 / 255.0, 0.01);
    const auto [half, half_count] = darkening(frames[1], frames[3]);
    EXPECT_GT(half_count, 100u);
    EXPECT_NEAR(half, 1 - 45 / 255.0, 0.01);
    EXPECT_TRUE(frames[2] == frames[3]);

    // Pulled 30 CSS px: grey dots at alpha 170 over the refresher's background.
    c->offset = -30;
    zrv_app_pump(app.get(), 3016);
    const std::vector<unsigned char> pulled = frame(app.get());
    size_t dot = 0, backdrop = 0;
    for (size_t i = 0; i + 3 < pulled.size(); i += 4) {
        if (std::equal(&pulled[i], &pulled[i] + 4, &frames[3][i])) continue;
        const int r = pulled[i];
        if (r == pulled[i + 1] && r == pulled[i + 2]) {
            // 0x99 at 170/255 over 0xee
            if (std::abs(r - (238 + (153 - 238) * 170 / 255)) <= 1) ++dot;
            if (r == 0xee) ++backdrop;
        }
    }
    EXPECT_GT(dot, 150u);
    EXPECT_GT(backdrop, 1000u);
}

// ---- Swipers ----

std::vector<sw::SwiperEvent> events_of(ZrvApp* app, const std::string& key)
{
    std::vector<sw::SwiperEvent> out;
    for (sw::SwiperEvent& e : with_swipers(app, [] { return sw::take_swiper_events(); }))
        if (e.key == key) out.push_back(std::move(e));
    return out;
}

std::string first_key(ZrvApp* app)
{
    const auto keys = with_swipers(app,
        [] { return sw::with_manager([](sw::SwiperStateManager& m) { return m.debug_keys(); }); });
    return keys.empty() ? std::string() : keys.front();
}

std::optional<sw::SwiperState> state_of(ZrvApp* app, const std::string& key)
{
    return with_swipers(app, [&] {
        return sw::with_manager([&](sw::SwiperStateManager& m) {
            const sw::SwiperState* s = m.get(key);
            return s ? std::optional(*s) : std::nullopt;
        });
    });
}

TEST(Swipers, ACurrentChangeQueuesChangeAtOnceAndAnimationFinishWhenTheMoveEnds)
{
    TempDir data;
    App app = launched("swipers", data.path());
    ASSERT_TRUE(app);
    zrv_app_pump(app.get(), 1000);
    // The circular swiper comes first in the page and in key order alike? Find it by its count
    // of items and circular flag instead.
    std::string key;
    for (const std::string& k : with_swipers(app.get(), [] {
             return sw::with_manager([](sw::SwiperStateManager& m) { return m.debug_keys(); });
         }))
        if (auto s = state_of(app.get(), k); s && s->circular) key = k;
    ASSERT_FALSE(key.empty());
    // Pointer input finds it under a point of its box.
    const auto region = zrv::wxml_renderer::swiper_draw::swiper_at(
        app->engine->renderer()->paint_state(), false, 100, 60);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->id, key);
    EXPECT_FALSE(region->vertical);
    (void)events_of(app.get(), key);
    EXPECT_STREQ(zrv_app_eval(app.get(), "getCurrentPages()[0].setData({a: 2}), 'ok'"), "ok");
    zrv_app_pump(app.get(), 1016);
    auto events = events_of(app.get(), key);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "change");
    EXPECT_EQ(events[0].detail, R"({"current":2,"source":""})");
    zrv_app_pump(app.get(), 1516);
    // Half way along the short way round: from item 0 back towards item 2. Each pump's page
    // services hand the events of the paint before to the page, so they are read per pump.
    events = events_of(app.get(), key);
    ASSERT_TRUE(state_of(app.get(), key));
    EXPECT_FLOAT_EQ(state_of(app.get(), key)->offset, -0.5f);
    zrv_app_pump(app.get(), 2016);
    for (sw::SwiperEvent& e : events_of(app.get(), key))
        events.push_back(std::move(e));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].name, "transition");
    bool finished = false;
    for (const auto& e : events)
        finished = finished
            || (e.name == "animationfinish" && e.detail == R"({"current":2,"source":""})");
    EXPECT_TRUE(finished);
    EXPECT_FLOAT_EQ(state_of(app.get(), key)->offset, 2.0f);
}

TEST(Swipers, DragsFlingOneItemButNotAfterTheFingerRested)
{
    TempDir data;
    App app = launched("swipers", data.path());
    ASSERT_TRUE(app);
    zrv_app_pump(app.get(), 1000);
    std::string key;
    for (const std::string& k : with_swipers(app.get(), [] {
             return sw::with_manager([](sw::SwiperStateManager& m) { return m.debug_keys(); });
         }))
        if (auto s = state_of(app.get(), k); s && s->circular) key = k;
    ASSERT_FALSE(key.empty());

    struct Case {
        const char* name;
        std::uint64_t release_after; // ms after the last move
        std::uint64_t moved; // items
    };
    const Case cases[] = {
        { "quick 60 px flick", 0, 1 },
        { "the same, then held a second", 1000, 0 },
        { "the same, released at once again", 0, 1 },
    };
    std::uint64_t t = 1016;
    for (const Case& c : cases) {
        const std::uint64_t start = state_of(app.get(), key)->current;
        const std::uint64_t want = (start + c.moved) % 3;
        with_swipers(app.get(), [&] {
            sw::motion::set_clock_ms(t + 10);
            sw::swiper_drag_begin(key, 300);
            sw::motion::set_clock_ms(t + 40);
            sw::swiper_drag_update(key, 270);
            sw::motion::set_clock_ms(t + 70);
            sw::swiper_drag_update(key, 240);
            sw::motion::set_clock_ms(t + 70 + c.release_after);
            sw::swiper_drag_end(key);
            return 0;
        });
        t += 70 + c.release_after;
        EXPECT_EQ(state_of(app.get(), key)->current, want) << c.name;
        zrv_app_pump(app.get(), t += 16);
        zrv_app_pump(app.get(), t += 1000);
        EXPECT_FLOAT_EQ(state_of(app.get(), key)->offset, static_cast<float>(want)) << c.name;
    }
}

// Two engines in one process, each pumped on its own clock: a quick flick in the first
// between frames of the second, whose clock runs a second ahead, still flings one item. Were
// the swiper clock shared, the release would read the second engine's time and count as a
// finger held a second.
TEST(Swipers, EnginesOnTheirOwnClocksNeverReadEachOthersTime)
{
    TempDir data_a, data_b;
    App a = launched("swipers", data_a.path());
    App b = launched("swipers", data_b.path());
    ASSERT_TRUE(a && b);
    std::uint64_t ta = 1000, tb = 2000;
    zrv_app_pump(a.get(), ta);
    zrv_app_pump(b.get(), tb);
    std::string key;
    for (const std::string& k : with_swipers(a.get(), [] {
             return sw::with_manager([](sw::SwiperStateManager& m) { return m.debug_keys(); });
         }))
        if (auto s = state_of(a.get(), k); s && s->circular) key = k;
    ASSERT_FALSE(key.empty());
    const std::uint64_t start = state_of(a.get(), key)->current;
    const std::uint64_t b_start = state_of(b.get(), key)->current;

    // Each move lands after a frame of the first engine and one of the second.
    const auto frames = [&] {
        zrv_app_pump(a.get(), ta += 30);
        zrv_app_pump(b.get(), tb += 30);
    };
    with_swipers(a.get(), [&] { return (sw::swiper_drag_begin(key, 300), 0); });
    frames();
    with_swipers(a.get(), [&] { return (sw::swiper_drag_update(key, 270), 0); });
    frames();
    with_swipers(a.get(), [&] { return (sw::swiper_drag_update(key, 240), 0); });
    // The second engine's clock passes the first one's by more than the hold that stops a
    // fling; the first engine's clock has not moved since its last frame.
    zrv_app_pump(b.get(), tb += 1000);
    with_swipers(a.get(), [&] { return (sw::swiper_drag_end(key), 0); });
    EXPECT_EQ(state_of(a.get(), key)->current, (start + 1) % 3);
    zrv_app_pump(a.get(), ta += 16);
    zrv_app_pump(a.get(), ta += 1000);
    EXPECT_FLOAT_EQ(state_of(a.get(), key)->offset, static_cast<float>((start + 1) % 3));
    // The second engine's swiper never moved.
    EXPECT_EQ(state_of(b.get(), key)->current, b_start);
}

struct SwipeRun {
    std::vector<std::vector<unsigned char>> frames;
    std::uint64_t hits = 0, renders = 0;
    size_t rasters = 0; // slides kept as rasters at the end
    std::vector<std::string> picked; // where the cards' tap handlers are bound
};

std::string fmt_binding(float x, float y, float w, float h)
{
    return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "×"
        + std::to_string(h);
}

// Moves the fixture's swipers through the items (as `current` changes), frame by frame, and
// notes where the cards' tap handlers were bound at the end.
SwipeRun swipe_through(const char* fixture, bool cache, std::span<const char* const> moves)
{
    namespace slides = zrv::wxml_renderer::swiper_slides;
    const EnvVar off("ZORV_NO_SLIDE_CACHE", cache ? nullptr : "");
    TempDir data;
    SwipeRun run;
    App app = launched(fixture, data.path());
    if (!app) return run;
    const auto [hits0, renders0] = slides::swiper_slide_hits();
    uint64_t t = 1000;
    zrv_app_pump(app.get(), t);
    for (const char* m : moves) {
        const std::string js = std::string("getCurrentPages()[0].setData(") + m + "), 'ok'";
        EXPECT_STREQ(zrv_app_eval(app.get(), js.c_str()), "ok");
        for (int i = 0; i < 16; ++i) {
            zrv_app_pump(app.get(), t += 60);
            run.frames.push_back(frame(app.get()));
        }
    }
    const auto [hits1, renders1] = slides::swiper_slide_hits();
    run.hits = hits1 - hits0;
    run.renders = renders1 - renders0;
    run.rasters = app->engine->renderer()->offscreen().slide_cache.buffers().size();
    for (const auto& b : app->engine->renderer()->paint_state().reg.event_bindings)
        if (b.handler == "picked")
            run.picked.push_back(fmt_binding(b.rect.x, b.rect.y, b.rect.width, b.rect.height));
    return run;
}

void expect_same_frames(const SwipeRun& cached, const SwipeRun& live)
{
    ASSERT_EQ(cached.frames.size(), live.frames.size());
    ASSERT_GT(cached.frames.size(), 8u);
    EXPECT_TRUE(cached.frames[0] != cached.frames[4]); // the swipers did move
    for (size_t i = 0; i < cached.frames.size(); ++i)
        EXPECT_TRUE(cached.frames[i] == live.frames[i]) << "frame " << i;
}

TEST(SlideCache, CardsComeFromTheirRastersAndKeepTheirTapBindings)
{
    // Round the circle and back; the card with a shadow past its slide is painted live.
    const char* const moves[] = { "{at: 1}", "{at: 2}", "{at: 3}", "{at: 0}", "{at: 2}" };
    const SwipeRun cached = swipe_through("slide_cache", true, moves);
    const SwipeRun live = swipe_through("slide_cache", false, moves);
    expect_same_frames(cached, live);
    EXPECT_GT(cached.hits, 4 * cached.renders);
    // Each move relayouts the page and builds the slides' nodes anew; each of the four cards
    // still has one entry, painted once.
    EXPECT_EQ(cached.rasters, 4u);
    EXPECT_LE(cached.renders, 4u);
    EXPECT_EQ(live.hits + live.renders, 0u);
    // Cached cards are bound where they show, as painted ones are.
    EXPECT_FALSE(cached.picked.empty());
    EXPECT_EQ(cached.picked, live.picked);
}

TEST(SlideCache, EverySwiperKindShowsWhatLivePaintingShows)
{
    // Vertical, several items per page, margins snapped to the edge, each indicator type.
    const char* const moves[]
        = { "{a: 1, b: 2, c: 1}", "{a: 2, b: 4, c: 2}", "{a: 0, b: 1, c: 0}" };
    expect_same_frames(
        swipe_through("swipers", true, moves), swipe_through("swipers", false, moves));
}

// ---- Autoplay ----

struct AutoplayRun {
    std::vector<std::size_t> frames; // a hash of each frame's pixels
    std::uint64_t hits = 0, renders = 0;
    size_t shifted = 0;
    std::string changes; // the page's count of change events
    std::vector<std::string> stderr_lines;
};

// Lets the fixture's swipers turn by themselves for six and a half seconds of the frame clock,
// frame by frame, under one of the switches, while the list beside them is dragged down and
// back up; the first swiper's change handler sets data its own slides show.
AutoplayRun autoplay(const char* switch_name)
{
    namespace slides = zrv::wxml_renderer::swiper_slides;
    const EnvVar off(switch_name ? switch_name : "ZORV_UNUSED_SWITCH", switch_name ? "1" : nullptr);
    const EnvVar verify("ZORV_TILE_SHIFT_VERIFY", "1");
    TempDir data;
    AutoplayRun run;
    zrv::test_support::Stderr err;
    {
        App app = launched("swiper_autoplay", data.path());
        if (!app) return run;
        const auto [hits0, renders0] = slides::swiper_slide_hits();
        uint64_t t = 1000;
        zrv_app_pump(app.get(), t);
        zrv::host::MiniEngine& engine = *app->engine;
        zrv::interaction::ScrollController* list
            = engine.interaction().get_scroll_controller_mut("list");
        EXPECT_NE(list, nullptr);
        float offset = 0;
        for (int i = 0; i < 400; ++i) {
            const zrv::compositor::PageCursor before = engine.page_canvas().cursor();
            if (list && i >= 100 && i < 160) list->jump_to(offset += 6.5f);
            if (list && i >= 250 && i < 280) list->jump_to(offset -= 13);
            zrv_app_pump(app.get(), t += 16);
            const std::vector<unsigned char> f = frame(app.get());
            run.frames.push_back(std::hash<std::string_view> {}(
                std::string_view(reinterpret_cast<const char*>(f.data()), f.size())));
            if (auto ops = engine.page_canvas().ops_since(before))
                run.shifted += size_t(std::count_if(ops->begin(), ops->end(), [](const auto& op) {
                    return std::holds_alternative<zrv::compositor::DirtyShift>(op);
                }));
        }
        const auto [hits1, renders1] = slides::swiper_slide_hits();
        run.hits = hits1 - hits0;
        run.renders = renders1 - renders0;
        run.changes = zrv_app_eval(app.get(), "String(getCurrentPages()[0].data.changes)");
    }
    run.stderr_lines = err.lines();
    return run;
}

// Swipers turning by themselves repaint only their own boxes, from their slides' rasters, with
// rows of the list beside them moved: every frame equals the runs that paint the slides live,
// paint the list in place or repaint its tiles, and the reference run that repaints the whole
// page on every change.
TEST(Swipers, AutoplayFramesMatchTheRunsWithoutCachesAndWithoutDamage)
{
    const AutoplayRun run = autoplay(nullptr);
    ASSERT_EQ(run.frames.size(), 400u);
    EXPECT_GE(std::stoi(run.changes.empty() ? "0" : run.changes), 5);
    const std::set<std::size_t> distinct(run.frames.begin(), run.frames.end());
    EXPECT_GT(distinct.size(), 200u); // the swipers did move
    EXPECT_GT(run.hits, run.renders);
    EXPECT_GE(run.shifted, 30u);
    for (const char* off :
        { "ZORV_NO_SLIDE_CACHE", "ZORV_NO_SCROLL_TILES", "ZORV_NO_TILE_SHIFT", "ZORV_NO_DAMAGE" }) {
        SCOPED_TRACE(off);
        const AutoplayRun other = autoplay(off);
        ASSERT_EQ(other.frames.size(), run.frames.size());
        EXPECT_EQ(other.changes, run.changes);
        size_t differing = 0;
        for (size_t i = 0; i < run.frames.size(); ++i)
            if (run.frames[i] != other.frames[i] && differing++ < 5) ADD_FAILURE() << "frame " << i;
        EXPECT_EQ(differing, 0u);
    }
    for (const std::string& line : run.stderr_lines)
        EXPECT_EQ(line.find("挪画布与整块重画不一致"), std::string::npos) << line;
}

TEST(Swipers, TwoEnginesKeepTheirOwnSwipers)
{
    TempDir data_a, data_b;
    App a = launched("swipers", data_a.path());
    App b = launched("swipers", data_b.path());
    ASSERT_TRUE(a && b);
    zrv_app_pump(a.get(), 1000);
    zrv_app_pump(b.get(), 1000);
    const std::string key = first_key(a.get());
    ASSERT_EQ(key, first_key(b.get()));
    EXPECT_STREQ(
        zrv_app_eval(a.get(), "getCurrentPages()[0].setData({a: 1, b: 1, c: 1}), 'ok'"), "ok");
    zrv_app_pump(a.get(), 1016);
    zrv_app_pump(a.get(), 3016);
    zrv_app_pump(b.get(), 3016);
    EXPECT_EQ(state_of(a.get(), key)->current, 1u);
    EXPECT_EQ(state_of(b.get(), key)->current, 0u);
    EXPECT_TRUE(events_of(b.get(), key).empty());
    // Leaving an engine forgets its swipers only.
    a.reset();
    EXPECT_TRUE(state_of(b.get(), key).has_value());
}

} // namespace

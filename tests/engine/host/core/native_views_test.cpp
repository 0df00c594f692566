#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include <fmt/format.h>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <qrencode.h>

#include "engine/host/mini_engine.h"
#include "engine/host/native_views/camera.h"
#include "engine/host/native_views/covers.h"
#include "engine/host/native_views/host_views.h"
#include "engine/host/native_views/map_callouts.h"
#include "engine/host/native_views/webview_messages.h"
#include "engine/renderer/components/host_view.h"
#include "engine/renderer/wxml_renderer/interactions.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/temp_package.h"

namespace zrv::host {
namespace {

namespace fs = std::filesystem;
namespace hv = engine_host_views;
using native_views::Covers;
using native_views::Visibility;

// Visibility of a 100×100 view at (0, 100) in the area below a 64 px bar.
struct CoverCase {
    const char* name;
    Covers covers;
    Rect view;
    bool fixed;
    Rect clip;
    std::vector<Rect> holes;
};

const Rect kArea { 0, 64, 375, 600 };

const CoverCase kCoverCases[] = {
    { "Uncovered", {}, { 0, 100, 100, 100 }, false, { 0, 100, 100, 100 }, {} },
    { "CutToTheArea", {}, { 0, 14, 100, 100 }, false, { 0, 64, 100, 50 }, {} },
    { "HeaderCutsTheTopStrip", { {}, { { 0, 64, 375, 40 } }, 0 }, { 0, 100, 100, 100 }, false,
        { 0, 104, 100, 96 }, {} },
    { "FixedViewsIgnoreFixedLayers", { {}, { { 0, 64, 375, 40 } }, 0 }, { 0, 100, 100, 100 }, true,
        { 0, 100, 100, 100 }, {} },
    { "ACornerIsAHole", { { { 50, 150, 100, 100 } }, {}, 0 }, { 0, 100, 100, 100 }, false,
        { 0, 100, 100, 100 }, { { 50, 150, 50, 50 } } },
    { "CoveredWholeHasNoClip", { { { 0, 0, 375, 667 } }, {}, 0.6f }, { 0, 100, 100, 100 }, false,
        { 0, 100, 0, 0 }, {} },
    // The second cover spans the left edge only after the first cut the top.
    { "CutsRepeat", { { { 0, 150, 20, 50 }, { 0, 100, 100, 50 } }, {}, 0 }, { 0, 100, 100, 100 },
        false, { 20, 150, 80, 50 }, {} },
    { "OutsideTheArea", {}, { 0, 0, 100, 64 }, false, { 0, 0, 0, 0 }, {} },
};

class CoverTable : public testing::TestWithParam<CoverCase> { };

TEST_P(CoverTable, ClipAndHoles)
{
    const CoverCase& c = GetParam();
    const Visibility v = c.covers.visibility(c.view, kArea, c.fixed);
    EXPECT_EQ(v.clip, c.clip);
    EXPECT_EQ(v.holes, c.holes);
    EXPECT_EQ(v.mask, c.covers.mask);
}

INSTANTIATE_TEST_SUITE_P(Cases, CoverTable, testing::ValuesIn(kCoverCases),
    [](const auto& info) { return std::string(info.param.name); });

// Random covers over random views: what the host may show is exactly the view's part inside
// the area that no cover hides, as clip minus holes. A point a cover hides is cut off or lies
// in a hole; a point nothing hides stays inside the clip and outside every hole; a hole holds
// only hidden points of the clip. Whole-pixel rectangles, probed between pixel edges.
TEST(NativeViews, VisibilityShowsExactlyWhatNoCoverHides)
{
    uint32_t seed = 0x5eed1234;
    const auto next = [&](int bound) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(bound));
    };
    const auto rect = [&](int w, int h) {
        return Rect { float(next(w)), float(next(h)), float(1 + next(w / 2)),
            float(1 + next(h / 2)) };
    };
    const auto inside = [](const Rect& r, float x, float y) {
        return x >= r.x && x < r.right() && y >= r.y && y < r.bottom();
    };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        Covers covers;
        for (int i = next(4); i > 0; --i)
            covers.always.push_back(rect(120, 120));
        for (int i = next(3); i > 0; --i)
            covers.scrolling.push_back(rect(120, 120));
        covers.mask = float(next(11)) / 10;
        const Rect view = rect(100, 100);
        const Rect area
            = { float(next(20)), float(next(20)), float(60 + next(60)), float(60 + next(60)) };
        const bool fixed = next(2) == 1;
        const Visibility v = covers.visibility(view, area, fixed);
        EXPECT_EQ(v.mask, covers.mask);
        const auto hidden = [&](float x, float y) {
            for (const Rect& c : covers.always)
                if (inside(c, x, y)) return true;
            if (!fixed)
                for (const Rect& c : covers.scrolling)
                    if (inside(c, x, y)) return true;
            return false;
        };
        for (float y = 0.5f; y < 130; y += 1) {
            for (float x = 0.5f; x < 130; x += 1) {
                const bool in_clip = inside(v.clip, x, y);
                const bool in_hole = std::any_of(
                    v.holes.begin(), v.holes.end(), [&](const Rect& h) { return inside(h, x, y); });
                const bool shown = inside(view, x, y) && inside(area, x, y) && !hidden(x, y);
                ASSERT_EQ(in_clip && !in_hole, shown) << x << "," << y;
                if (in_hole) {
                    ASSERT_TRUE(in_clip && hidden(x, y)) << x << "," << y;
                }
            }
        }
    }
}

TEST(NativeViews, ShiftedVisibility)
{
    const Visibility v { { { 50, 150, 50, 50 } }, { 0, 100, 100, 100 }, 0.5f };
    EXPECT_EQ(v.shifted(0, 375), v);
    // Sliding in from the right: the part past the band is cut, holes move along.
    const Visibility in = v.shifted(300, 375);
    EXPECT_EQ(in.clip, (Rect { 300, 100, 75, 100 }));
    EXPECT_EQ(in.holes, (std::vector<Rect> { { 350, 150, 25, 50 } }));
    // Back animation at its start: shifted left by a third, the band not yet opened.
    const Visibility gone = v.shifted(-125, 0);
    EXPECT_EQ(gone.clip, (Rect { -125, 100, 0, 0 }));
    EXPECT_TRUE(gone.holes.empty());
}

TEST(NativeViews, Band)
{
    // Going back: the revealed page starts a third to the left with nothing shown.
    const hv::Band start = hv::band(375, 2, std::pair { 0.0f, true }, std::nullopt);
    EXPECT_FLOAT_EQ(start.shift, -125);
    EXPECT_FLOAT_EQ(start.clip_width, 0);
    const hv::Band half = hv::band(375, 2, std::pair { 0.5f, true }, std::nullopt);
    EXPECT_FLOAT_EQ(half.shift, -(1 - 0.875f) * 125);
    EXPECT_FLOAT_EQ(half.clip_width, 0.875f * 375);
    // Sliding in, and out-of-range progress clamped.
    EXPECT_FLOAT_EQ(hv::band(375, 2, std::pair { -1.0f, false }, std::nullopt).shift, 375);
    EXPECT_FLOAT_EQ(hv::band(375, 2, std::pair { 2.0f, false }, std::nullopt).shift, 0);
    // The edge swipe: whole device pixels, never past the width.
    EXPECT_FLOAT_EQ(hv::band(375, 2, std::nullopt, 10.3f).shift, 10.5f);
    EXPECT_FLOAT_EQ(hv::band(375, 2, std::nullopt, 900.0f).shift, 375);
    EXPECT_FLOAT_EQ(hv::band(375, 2, std::nullopt, std::nullopt).clip_width, 375);
}

// A package of two files and a program file, found only by their exact names.
hv::FileFinder fake_files()
{
    return [](std::string_view path) -> std::optional<std::string> {
        static const std::map<std::string, std::string, std::less<>> kFiles = {
            { "pages/doc/help.html", "/pkg/pages/doc/help.html" },
            { "about.html", "/pkg/about.html" },
            { "wxfile://tmp/a.html", "/data/wxfile/tmp/a.html" },
        };
        auto it = kFiles.find(path);
        if (it == kFiles.end()) return std::nullopt;
        return it->second;
    };
}

struct UrlCase {
    const char* src;
    const char* base;
    const char* url;
};

const UrlCase kUrlCases[] = {
    { "help.html?x=1", "pages/doc", "/pkg/pages/doc/help.html?x=1" },
    { "  help.html#top  ", "pages/doc", "/pkg/pages/doc/help.html#top" },
    { "about.html", "pages/doc", "/pkg/about.html" }, // beside the page first, then the root
    { "/about.html", "pages/doc", "" }, // absolute: only the package path itself
    { "https://example.com/a?b=1#c", "pages/doc", "https://example.com/a?b=1#c" },
    { "HTTP://example.com/", "", "HTTP://example.com/" },
    { "wxfile://tmp/a.html", "pages/doc", "/data/wxfile/tmp/a.html" },
    { "missing.html", "pages/doc", "" },
    { "file:///etc/passwd", "pages/doc", "" },
    { "javascript:alert(1)", "pages/doc", "" },
    { "data:text/html,<b>x</b>", "", "" },
    { "ftp://example.com/a", "", "" },
    { "../../etc/passwd", "pages/doc", "" },
    { "", "pages/doc", "" },
    // Not UTF-8: never handed over (the host reads addresses as UTF-8 in JSON).
    { "https://exampl\xff\xff_0", "pages/doc", "" },
    { "help.html?q=\xc3", "pages/doc", "" },
};

TEST(NativeViews, WebViewUrls)
{
    for (const UrlCase& c : kUrlCases)
        EXPECT_EQ(hv::web_view_url(c.src, c.base, fake_files()), c.url) << c.src;
    EXPECT_EQ(hv::route_folder("pages/doc/index"), "pages/doc");
    EXPECT_EQ(hv::route_folder("index"), "");
}

TEST(NativeViews, GesturesOff)
{
    using Attrs = std::map<std::string, std::string, std::less<>>;
    struct Case {
        Attrs attrs;
        bool off;
    };
    const Case cases[] = {
        { {}, false },
        { { { "setting", R"({"enableScroll": false})" }, { "enable-zoom", "false" } }, true },
        { { { "setting", R"({"enableScroll": false})" } }, false },
        { { { "enable-scroll", " 0 " }, { "enable-zoom", "false" } }, true },
        // The setting object wins over the attribute.
        { { { "setting", R"({"enableScroll": true,"enableZoom":false})" },
              { "enable-scroll", "false" } },
            false },
        { { { "setting", "not json" }, { "enable-scroll", "false" }, { "enable-zoom", "0" } },
            true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(hv::gestures_disabled(c.attrs), c.off);
}

wxml_renderer::NativeRegion region(
    std::string tag, std::string key, interaction::HitRect rect, bool fixed = false)
{
    wxml_renderer::NativeRegion r;
    r.tag = std::move(tag);
    r.id = std::move(key);
    r.rect = rect;
    r.in_fixed = fixed;
    return r;
}

TEST(NativeViews, EntriesLeaveOutViewsThatOnlyTouchTheArea)
{
    hv::NativeScene scene;
    scene.width = 375;
    scene.height = 667;
    scene.nav = 64;
    scene.viewport_height = 603;
    scene.dpr = 2;
    scene.scroll = 100.3f; // snapped to 100 on a 2× screen
    scene.band = { 0, 375 };
    const std::vector<wxml_renderer::NativeRegion> regions = {
        region("map", "above", { 0, 0, 100, 100 }), // ends exactly at the bar after scrolling
        region("map", "over", { 0, 90, 100, 100 }), // 10 px under the bar
        region("map", "below", { 0, 703, 100, 50 }), // starts exactly at the bottom
        region("map", "fixed", { 0, 0, 100, 50 }, true),
    };
    const JsonValue entries = hv::native_view_entries(regions, scene, fake_files());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["key"], "over");
    EXPECT_EQ(json::write(entries[0]["clip"]), R"({"height":90.0,"width":100.0,"x":0.0,"y":64.0})");
    EXPECT_EQ(entries[0]["y"], 54.0);
    EXPECT_EQ(entries[1]["key"], "fixed");
    EXPECT_EQ(entries[1]["y"], 64.0);
    EXPECT_FALSE(entries[1].contains("url"));
    EXPECT_EQ(hv::comparison_text(JsonValue::array(), 5, 1), "[]");
    EXPECT_TRUE(hv::comparison_text(entries, 100.3f, -0.5f).ends_with("|100.300|-0.50000"));
}

TEST(NativeViews, MessagesPerViewAndDepthWithALimit)
{
    engine_webview::Messages messages;
    EXPECT_TRUE(messages.append("wv", 2, 1));
    EXPECT_TRUE(messages.append("other", 2, "a"));
    EXPECT_TRUE(messages.append("wv", 1, "below"));
    EXPECT_TRUE(messages.append("wv", 2, 2));
    const auto taken = messages.take_from(2);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].key, "wv");
    EXPECT_EQ(taken[0].data, (std::vector<JsonValue> { 1, 2 }));
    EXPECT_EQ(taken[1].key, "other");
    ASSERT_EQ(messages.items().size(), 1u);
    EXPECT_EQ(messages.items()[0].depth, 1u);

    // A page posting without end keeps the first thousand; a huge one is dropped by size.
    engine_webview::Messages flood;
    for (size_t i = 0; i < engine_webview::kMaxMessages + 5; ++i)
        (void)flood.append("wv", 1, i);
    ASSERT_EQ(flood.items().size(), 1u);
    EXPECT_EQ(flood.items()[0].data.size(), engine_webview::kMaxMessages);
    EXPECT_EQ(flood.items()[0].dropped, 5u);
    engine_webview::Messages big;
    EXPECT_TRUE(big.append("wv", 1, std::string(engine_webview::kMaxBytes / 2, 'x')));
    EXPECT_FALSE(big.append("wv", 1, std::string(engine_webview::kMaxBytes / 2, 'x')));
    EXPECT_TRUE(big.append("wv", 1, "small"));
}

TEST(NativeViews, CalloutFilesAreNamedByContentAndWrittenWhole)
{
    test_support::TempFolder folder("zrv-callouts");
    const std::vector<uint8_t> red = { 255, 0, 0, 255, 255, 0, 0, 255 };
    const std::string name = engine_map_callouts::file_name(2, 1, red);
    EXPECT_TRUE(name.starts_with("map_callout_") && name.ends_with(".png") && name.size() == 32);
    EXPECT_NE(name, engine_map_callouts::file_name(1, 2, red));
    ASSERT_TRUE(engine_map_callouts::store(folder.path(), 2, 1, red));
    const auto written = fs::last_write_time(folder.path() / name);
    ASSERT_TRUE(engine_map_callouts::store(folder.path(), 2, 1, red)); // reused, not rewritten
    EXPECT_EQ(fs::last_write_time(folder.path() / name), written);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path()))
        ++files;
    EXPECT_EQ(files, 1u); // no temporary file left behind
    std::ifstream in(folder.path() / name, std::ios::binary);
    std::string magic(8, '\0');
    in.read(magic.data(), 8);
    EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");
    EXPECT_FALSE(engine_map_callouts::store(folder.path() / "missing", 2, 1, red));
}

// A same-layer map whose two markers share a callout: two entries, one file; sizes in
// logical px at dpr 2.
TEST(NativeViews, SameLayerMapListsItsCallouts)
{
    test_support::TempPackage package({
        { "app.json", R"({"pages":["pages/a/a"]})" },
        { "app.js", "App({});" },
        { "pages/a/a.js", "Page({});" },
        { "pages/a/a.wxml",
            R"(<map id="m" style="width:300px;height:150px"><cover-view slot="callout">)"
            R"(<cover-view marker-id="1" style="width:100px;height:40px;background:#f00"></cover-view>)"
            R"(<cover-view marker-id="2" style="width:100px;height:40px;background:#f00"></cover-view>)"
            R"(</cover-view></map>)" },
    });
    auto made = MiniEngine::new_with_options(package.root(), package.data(), 375, 667,
        backend::HostEnv {}, ZRV_MUST(EngineOptions::from_json(R"({"sameLayer":["map"]})")), 2);
    ASSERT_TRUE(made.is_ok()) << made.error().message;
    auto e = made.release_value();
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    (void)e->pump_ex(1000);
    std::optional<JsonValue> report;
    while (auto text = e->poll_event()) {
        auto event = ZRV_MUST(json::parse(*text));
        if (event["type"] == "sameLayerViews") report = event;
    }
    ASSERT_TRUE(report);
    const JsonValue& views = (*report)["views"];
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0]["box"], JsonValue::array({ 600, 300 }));
    const JsonValue& callouts = views[0]["callouts"];
    ASSERT_EQ(callouts.size(), 2u) << json::write(*report);
    EXPECT_EQ(callouts[0]["markerId"], 1);
    EXPECT_EQ(callouts[1]["markerId"], 2);
    EXPECT_EQ(callouts[0]["path"], callouts[1]["path"]);
    EXPECT_EQ(callouts[0]["width"], 100.0);
    EXPECT_EQ(callouts[0]["height"], 40.0);
    EXPECT_TRUE(fs::exists(callouts[0]["path"].get<std::string>()));
    // Nothing changed: no second report.
    (void)e->pump_ex(1016);
    while (auto text = e->poll_event())
        EXPECT_EQ(text->find("sameLayerViews"), std::string::npos) << *text;
}

} // namespace
} // namespace zrv::host

namespace zrv::host {
namespace {

// A picture of black and white modules, `scale` px each with a quiet zone, as RGBA.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

template <typename Dark> Picture modules(int columns, int rows, int scale, int quiet, Dark dark)
{
    Picture p;
    p.width = std::uint32_t((columns + 2 * quiet) * scale);
    p.height = std::uint32_t((rows + 2 * quiet) * scale);
    p.rgba.assign(size_t(p.width) * p.height * 4, 255);
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const int mx = int(x) / scale - quiet;
            const int my = int(y) / scale - quiet;
            if (mx >= 0 && my >= 0 && mx < columns && my < rows && dark(mx, my))
                std::fill_n(p.rgba.begin() + (size_t(y) * p.width + x) * 4, 3, 0);
        }
    return p;
}

Picture qr_code(const char* text)
{
    QRcode* code = QRcode_encodeString(text, 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    const int side = code->width;
    Picture p = modules(
        side, side, 6, 4, [&](int x, int y) { return (code->data[y * side + x] & 1) != 0; });
    QRcode_free(code);
    return p;
}

Picture code_128(const char* text)
{
    const ZXing::BitMatrix bars = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::Code128)
                                      .setMargin(0)
                                      .encode(std::string(text), 0, 1);
    return modules(bars.width(), 60, 3, 10, [&](int x, int) { return bars.get(x, 0); });
}

components::host_view::HostFrame frame_of(const Picture& p)
{
    return { p.width, p.height, p.rgba, 0 };
}

TEST(Camera, FramesFitTheirSize)
{
    struct Case {
        std::uint32_t w, h;
        const char* size;
        std::uint32_t fw, fh;
    };
    const Case cases[] = {
        { 1920, 1080, "small", 360, 202 },
        { 1920, 1080, "", 640, 360 },
        { 1920, 1080, "medium", 640, 360 },
        { 1920, 1080, "large", 1280, 720 },
        { 320, 240, "", 320, 240 },
        { 4000, 3000, "", 640, 480 },
        { 1, 5000, "small", 1, 360 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine_camera::fit(c.w, c.h, engine_camera::frame_side(c.size)),
            std::make_pair(c.fw, c.fh))
            << c.w << "x" << c.h << " " << c.size;
    // Nearest neighbour: a 4×1 row of four colours halved keeps the first and third.
    const std::vector<std::uint8_t> row = { 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4 };
    EXPECT_EQ(engine_camera::scale_rgba(row, 4, 1, 2, 1),
        (std::vector<std::uint8_t> { 1, 1, 1, 1, 3, 3, 3, 3 }));
}

TEST(Camera, CodesAreReadWithTheirFormatNames)
{
    auto qr = engine_camera::decode_code(frame_of(qr_code("https://example.com/q?1")));
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->text, "https://example.com/q?1");
    EXPECT_EQ(qr->format, "QR_CODE");
    auto bars = engine_camera::decode_code(frame_of(code_128("ZRV-128")));
    ASSERT_TRUE(bars);
    EXPECT_EQ(bars->text, "ZRV-128");
    EXPECT_EQ(bars->format, "CODE_128");
    const JsonValue detail = engine_camera::scancode_detail(*bars);
    EXPECT_EQ(detail["charSet"], "utf-8");
    EXPECT_EQ(detail["type"], "CODE_128");
    EXPECT_EQ(detail["result"], "ZRV-128");
    // A blank frame holds no code.
    EXPECT_FALSE(engine_camera::decode_code(
        frame_of(Picture { 8, 8, std::vector<std::uint8_t>(256, 255) })));
}

// A camera in scan mode over frames the host pushes: a code is reported once, again only
// when it is still there 2 s later; a different code at once.
TEST(Camera, ScanCodesReachThePageOnceEveryTwoSeconds)
{
    test_support::TempPackage package({
        { "app.json", R"({"pages":["pages/a/a"]})" },
        { "app.js", "App({});" },
        { "pages/a/a.js",
            "globalThis.__scans = []; Page({ onScan(e) { __scans.push(e.detail.type + ' ' + "
            "e.detail.result); } });" },
        { "pages/a/a.wxml", R"(<camera id="cam" mode="scanCode" bindscancode="onScan"></camera>)" },
    });
    auto made = MiniEngine::new_with_options(package.root(), package.data(), 375, 667,
        backend::HostEnv {}, ZRV_MUST(EngineOptions::from_json(R"({"sameLayer":["camera"]})")), 2);
    ASSERT_TRUE(made.is_ok()) << made.error().message;
    auto e = made.release_value();
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    uint64_t now = 1000;
    (void)e->pump_ex(now);
    const Picture qr = qr_code("first");
    auto push = [&](const Picture& p) {
        ASSERT_TRUE(
            components::host_view::push_rgba("cam", p.width, p.height, p.width * 4, p.rgba));
    };
    auto scans = [&] { return ZRV_MUST(e->eval("JSON.stringify(__scans.splice(0))")); };
    // Ticks 16 ms apart, each with a new frame, until the page heard of a code (the decoder
    // runs on its own thread) or the host clock passed `until`.
    auto run_until = [&](uint64_t until, const Picture& p) {
        std::string heard = "[]";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (now < until && heard == "[]" && std::chrono::steady_clock::now() < deadline) {
            push(p);
            now += 16;
            (void)e->pump_ex(now);
            heard = scans();
            if (heard == "[]") std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return heard;
    };
    EXPECT_EQ(run_until(UINT64_MAX, qr), R"(["QR_CODE first"])");
    const uint64_t first = now;
    EXPECT_EQ(run_until(first + 1900, qr), "[]");
    EXPECT_EQ(run_until(UINT64_MAX, qr), R"(["QR_CODE first"])");
    EXPECT_GT(now - first, 1999u);
    EXPECT_EQ(run_until(UINT64_MAX, code_128("second")), R"(["CODE_128 second"])");
}

} // namespace
} // namespace zrv::host

namespace zrv::host {
namespace {

// Presses on same-layer maps that take gestures go to the host as "nativeViewTouch" until the
// finger lifts; a map with both gestures off, a cover-view over a map and the page around
// them keep the press for the page.
TEST(NativeViews, GesturesOnSameLayerViewsGoToTheHost)
{
    test_support::TempPackage package({
        { "app.json", R"({"pages":["pages/a/a"]})" },
        { "app.js", "App({});" },
        { "pages/a/a.js", "Page({});" },
        { "pages/a/a.wxml",
            R"(<map id="m" style="display:block;position:relative;width:300px;height:200px">)"
            R"(<cover-view style="position:absolute;left:0;top:0;width:50px;height:50px"/></map>)"
            R"(<map id="off" style="display:block;width:300px;height:200px" enable-scroll="false")"
            R"( setting='{"enableZoom":false}'/><view style="height:2000px"/>)" },
    });
    auto made = MiniEngine::new_with_options(package.root(), package.data(), 375, 667,
        backend::HostEnv {},
        ZRV_MUST(EngineOptions::from_json(R"({"sameLayer":["map"],"sameLayerGestures":["map"]})")),
        2);
    ASSERT_TRUE(made.is_ok()) << made.error().message;
    auto e = made.release_value();
    ASSERT_TRUE(e->launch(std::nullopt).is_ok());
    (void)e->pump_ex(1000);
    while (e->poll_event()) { }
    auto touches = [&] {
        std::vector<std::string> out;
        while (auto text = e->poll_event()) {
            auto event = ZRV_MUST(json::parse(*text));
            if (event["type"] != "nativeViewTouch") continue;
            out.push_back(fmt::format("{} {} {} {} {}", event["key"].get<std::string>(),
                event["phase"].get<std::string>(), event["pointer"].get<int>(),
                event["x"].get<double>(), event["y"].get<double>()));
        }
        return out;
    };
    // The second finger: its start and cancel always go, its moves and end only while down.
    e->pointer_down(100, 100);
    e->pointer_move(100, 60);
    EXPECT_TRUE(e->pointer2(1, 150, 150));
    EXPECT_TRUE(e->pointer2(0, 150, 150));
    EXPECT_TRUE(e->pointer2(1, 160, 140));
    EXPECT_TRUE(e->pointer2(2, 160, 140));
    EXPECT_TRUE(e->pointer2(2, 160, 140));
    EXPECT_TRUE(e->pointer2(3, 170, 130));
    e->pointer_move(100, 20);
    e->pointer_up(100, 20);
    EXPECT_FALSE(e->pointer2(0, 150, 150));
    (void)e->pump_ex(1016);
    EXPECT_EQ(touches(),
        (std::vector<std::string> { "m start 0 100 100", "m move 0 100 60", "m start 1 150 150",
            "m move 1 160 140", "m end 1 160 140", "m cancel 1 170 130", "m move 0 100 20",
            "m end 0 100 20" }));
    EXPECT_EQ(e->scroll().offset, 0);
    // Under the cover-view, and on the map with its gestures off, the page keeps the press.
    e->pointer_down(20, 20);
    e->pointer_up(20, 20);
    e->pointer_down(100, 390);
    e->pointer_move(100, 340);
    e->pointer_move(100, 290);
    e->pointer_up(100, 290);
    (void)e->pump_ex(1032);
    EXPECT_TRUE(touches().empty());
    EXPECT_GT(e->scroll().offset, 0);
}

} // namespace
} // namespace zrv::host

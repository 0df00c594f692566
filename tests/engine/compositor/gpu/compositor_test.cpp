#include "engine/compositor/gpu/compositor.h"

#include <gtest/gtest.h>

#include "engine/compositor/frame/cpu_compositor.h"
#include "engine/host/overlay/action_sheet.h"
#include "engine/host/overlay/states.h"
#include "engine/host/overlay/ui_overlay.h"
#include "engine/json/json.h"
#include "tests/engine/compositor/frame/frame_test_util.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <random>
#include <vector>

namespace zrv::compositor::gpu {
namespace {

TEST(GpuMirrorRows, RangeArithmetic)
{
    using O = std::optional<Rows>;
    struct Sub {
        O valid;
        Rows cut;
        O want;
    };
    for (const Sub& c : { Sub { Rows { 0, 100 }, { 40, 50 }, Rows { 50, 100 } },
             Sub { Rows { 0, 100 }, { 60, 70 }, Rows { 0, 60 } },
             Sub { Rows { 0, 100 }, { 0, 100 }, std::nullopt },
             Sub { Rows { 0, 100 }, { -5, 30 }, Rows { 30, 100 } },
             Sub { Rows { 0, 100 }, { 200, 300 }, Rows { 0, 100 } },
             Sub { Rows { 0, 100 }, { 50, 50 }, Rows { 0, 100 } },
             Sub { std::nullopt, { 0, 10 }, std::nullopt } })
        EXPECT_EQ(subtract(c.valid, c.cut), c.want) << c.cut.a << "," << c.cut.b;

    struct Miss {
        O valid;
        Rows need;
        std::vector<Rows> want;
    };
    for (const Miss& c : { Miss { Rows { 15, 18 }, { 10, 20 }, { { 10, 15 }, { 18, 20 } } },
             Miss { Rows { 0, 15 }, { 10, 20 }, { { 15, 20 } } },
             Miss { Rows { 50, 60 }, { 10, 20 }, { { 10, 20 } } },
             Miss { Rows { 0, 5 }, { 5, 5 }, {} }, Miss { std::nullopt, { 3, 9 }, { { 3, 9 } } } })
        EXPECT_EQ(missing(c.valid, c.need), c.want) << c.need.a << "," << c.need.b;

    struct Merge {
        O valid;
        Rows need;
        O want;
    };
    for (const Merge& c : { Merge { Rows { 0, 100 }, { 100, 150 }, Rows { 0, 150 } },
             Merge { Rows { 0, 100 }, { 200, 250 }, Rows { 200, 250 } },
             Merge { Rows { 0, 3000 }, { 2900, 3100 }, Rows { 2900, 3100 } },
             Merge { Rows { 7, 9 }, { 4, 4 }, Rows { 7, 9 } } })
        EXPECT_EQ(merged(c.valid, c.need, 3072), c.want) << c.need.a << "," << c.need.b;
}

TEST(GpuMirrorRows, FirstMismatchAndThreshold)
{
    const std::vector<uint8_t> a { 1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255 };
    EXPECT_EQ(first_mismatch(a, a, 2), std::nullopt);
    auto b = a;
    b[9] = 10;
    EXPECT_EQ(first_mismatch(a, b, 2), (Mismatch { 0, 1, 0x070809, 0x070A09 }));
    EXPECT_EQ(first_mismatch(a, b, 0), (Mismatch { 0, 2, 0x070809, 0x070A09 }));
    EXPECT_EQ(cpu_rgba(std::vector<uint32_t> { 0x112233 }),
        (std::vector<uint8_t> { 0x11, 0x22, 0x33, 255 }));

    struct Case {
        XformDiff diff;
        uint64_t area;
        bool pass;
    };
    for (const Case& c : { Case { { 0, 0 }, 1, true }, Case { { 10, 2 }, 1000, true },
             Case { { 11, 2 }, 1000, false }, Case { { 1, 3 }, 1000, false } })
        EXPECT_EQ(xform_within(c.diff, c.area), c.pass) << c.diff.bad << "/" << c.diff.worst;
}

// The engine thread's overlay painter with an action sheet that can be opened and closed at a
// frame clock the test sets.
class SheetOverlays {
public:
    SheetOverlays()
    {
        compositor::set_ui_overlays(&m_painter);
        overlay::action_sheet::set_frame_time(10.0);
    }
    ~SheetOverlays()
    {
        overlay::action_sheet::clear(nullptr);
        overlay::action_sheet::set_frame_time(std::nullopt);
        compositor::set_ui_overlays(nullptr);
    }
    SheetOverlays(const SheetOverlays&) = delete;
    SheetOverlays& operator=(const SheetOverlays&) = delete;

    void open(uint64_t id, size_t items, double at, const char* alert = "")
    {
        overlay::action_sheet::set_frame_time(at);
        JsonValue list = JsonValue::array();
        for (size_t i = 0; i < items; ++i)
            list.push_back("item " + std::to_string(i));
        const JsonValue req { { "id", id }, { "itemList", list }, { "alertText", alert },
            { "itemColor", "#000000" } };
        overlay::action_sheet::take_requests(std::span(&req, 1), m_scripts);
    }
    // A tap on the mask: the sheet slides out and closes.
    void close_at(double at, float view_w, float view_h)
    {
        overlay::action_sheet::set_frame_time(at);
        (void)overlay::action_sheet::on_press(0, 1, view_w, view_h);
        (void)overlay::action_sheet::on_release(m_scripts, 0, 1, view_w, view_h);
    }

private:
    overlay::ui_overlay::Painter m_painter;
    overlay::RecordingScripts m_scripts;
};

// The first overlay the shader cannot draw names a passthrough frame; none for layers alone.
TEST(GpuPassReasons, FirstOverlayTheShaderCannotDraw)
{
    struct Painter final : OutputPainter {
        bool showing { true };
        std::optional<Footprint> reach(uint32_t height, float) const override
        {
            if (!showing) return std::nullopt;
            Footprint fp;
            fp.touch(0, float(height), height);
            return fp;
        }
        Footprint render(std::span<uint32_t>, uint32_t, uint32_t, float, text::TextRenderer*,
            RowWindow) const override
        {
            return {};
        }
    };
    struct Video final : VideoOverlays {
        bool full { false };
        bool pip { false };
        bool fullscreen() const override { return full; }
        void draw_fullscreen(
            std::span<uint32_t>, uint32_t, uint32_t, float, text::TextRenderer*) const override
        {
        }
        std::optional<std::pair<float, float>> pip_reach(float, uint32_t) const override
        {
            if (!pip) return std::nullopt;
            return std::pair { 10.0f, 20.0f };
        }
        void draw_pip(std::span<uint32_t>, uint32_t, uint32_t, float) const override { }
    };
    SheetOverlays sheets;
    Video video;
    set_video_overlays(&video);
    const overlay::ModalState modal = overlay::ModalState::make("t", "c");
    const overlay::ToastState toast;
    const overlay::LoadingState loading;
    Painter picker, hidden_picker, debug;
    hidden_picker.showing = false;
    struct Case {
        const char* name;
        std::function<void(FrameLayers&)> set;
        const char* reason;
    };
    const Case cases[] = {
        { "layers alone", [](FrameLayers&) {}, nullptr },
        { "modal before toast",
            [&](FrameLayers& l) {
                l.overlays.modal = &modal;
                l.overlays.toast = &toast;
            },
            "Modal" },
        { "toast before loading",
            [&](FrameLayers& l) {
                l.overlays.toast = &toast;
                l.overlays.loading = &loading;
            },
            "Toast" },
        { "loading", [&](FrameLayers& l) { l.overlays.loading = &loading; }, "Loading" },
        { "picker showing", [&](FrameLayers& l) { l.overlays.picker = &picker; }, "picker" },
        { "picker closed", [&](FrameLayers& l) { l.overlays.picker = &hidden_picker; }, nullptr },
        { "debug console", [&](FrameLayers& l) { l.overlays.debug = &debug; }, "调试面板" },
        { "fullscreen video", [&](FrameLayers&) { video.full = true; }, "全屏视频" },
        { "action sheet", [&](FrameLayers&) { sheets.open(3, 2, 10.0); }, "操作菜单 / 图片预览" },
        { "picture in picture", [&](FrameLayers&) { video.pip = true; }, "小窗" },
    };
    for (const Case& c : cases) {
        video.full = video.pip = false;
        overlay::action_sheet::clear(nullptr);
        FrameLayers l;
        l.width = 20;
        l.height = 40;
        l.scale = 1;
        c.set(l);
        const char* got = pass_reason(l);
        EXPECT_EQ(std::string(got ? got : "-"), std::string(c.reason ? c.reason : "-")) << c.name;
    }
    set_video_overlays(nullptr);
}

class GlCompositor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One test turns row moves off process-wide; every test starts with them on.
        enable_gpu_shift_for_testing();
        auto opened = open({ 2048, 4 });
        ASSERT_TRUE(opened.is_ok()) << opened.error().message;
        auto made = Compositor::from_gpu(opened.release_value(), 0, std::nullopt, false);
        ASSERT_TRUE(made.is_ok()) << made.error().message;
        c = made.release_value();
        // As the engine runs it: the GL calls on the compositor's own thread.
        c->set_threaded(true);
    }

    // The GPU frame and the CPU frame (composed into zeros) as RGBA bytes.
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> both(const FrameLayers& l)
    {
        auto composed = c->compose_offscreen(l, false);
        EXPECT_TRUE(composed.is_ok()) << (composed.is_error() ? composed.error().display() : "");
        last = composed.is_ok() ? composed.value() : GpuFrameStats {};
        auto read = c->read_back();
        EXPECT_TRUE(read.is_ok());
        std::vector<uint32_t> cpu(size_t(l.width) * l.height, 0);
        (void)cpu::compose(cpu, l);
        // A 0 × 0 frame is drawn into a 1 × 1 target: only the pixels the CPU has compare.
        auto gpu = read.is_ok() ? read.value() : std::vector<uint8_t> {};
        gpu.resize(cpu.size() * 4);
        return { cpu_rgba(cpu), gpu };
    }

    std::unique_ptr<Compositor> c;
    GpuFrameStats last;
};

TEST_F(GlCompositor, ReadBackBeforeAnyFrameIsAnError)
{
    auto read = c->read_back();
    ASSERT_TRUE(read.is_error());
    EXPECT_EQ(read.error().display(), "读回失败：还没有离屏合成过");
}

// Random frames through one compositor, so mirrors and slots carry over from frame to frame:
// scroll, tab bar, fixed rows, navigation bar with the pull indicator under it, keyboard
// shift, edge back both ways, a modal, an action sheet opening and closing at random times,
// layers appearing and going, and empty outputs.
TEST_F(GlCompositor, RandomFramesMatchTheCpuByteForByte)
{
    SheetOverlays sheets;
    const overlay::ModalState modal = overlay::ModalState::make("标题", "内容");
    double clock = 20;
    uint64_t sheet_id = 1;
    uint32_t sheet_frames = 0;
    std::mt19937 rng(6011);
    auto pick = [&](uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
    };
    auto chance = [&](int percent) { return pick(0, 99) < uint32_t(percent); };
    const uint32_t w = 24;
    PageCanvas page(test::noise_canvas(w, 300, rng, false));
    LayerCanvas tab(test::noise_canvas(w, 6, rng, false));
    LayerCanvas fixed(test::noise_canvas(w, 40, rng));
    LayerCanvas band(test::noise_canvas(w, 8, rng));
    for (int frame = 0; frame < 400; ++frame) {
        const uint32_t h = frame % 50 == 49 ? 0 : pick(20, 40);
        if (chance(20)) {
            const int32_t y = int32_t(pick(0, 290));
            Canvas& px = page.write_band(y, y + 6);
            for (uint32_t x = 0; x < w; ++x)
                px.pixels()[size_t(y) * w + x] = pick(0, UINT32_MAX);
        }
        if (chance(15)) tab.write().pixels()[pick(0, w * 6 - 1)] = pick(0, UINT32_MAX);
        FrameLayers l;
        l.width = h ? w : 0;
        l.height = h;
        l.scale = 2.0f;
        l.page = &page;
        l.scroll_px = int32_t(pick(0, 280)) - 4;
        l.page_bg = pick(0, 0xFFFFFF);
        l.has_tabbar = chance(50);
        l.tabbar = l.has_tabbar && chance(80) ? &tab : nullptr;
        l.tabbar_px = pick(0, 8);
        l.fixed = chance(50) ? &fixed : nullptr;
        if (chance(70)) l.fixed_rows = std::pair { pick(0, 10), pick(5, 45) };
        if (chance(50)) l.top = TopBand { pick(0, 9), &band };
        if (chance(40))
            l.pull = PullState { float(pick(0, 20)), chance(50), float(pick(0, 100)) / 100.0f,
                float(pick(0, 100)) / 100.0f };
        if (chance(25)) l.content_shift = pick(1, 8);
        if (chance(10)) l.overlays.modal = &modal;
        clock += double(pick(0, 200)) / 1000.0;
        if (chance(6)) {
            if (overlay::action_sheet::visible())
                sheets.close_at(clock, float(w) / 2, float(h) / 2);
            else
                sheets.open(sheet_id++, pick(1, 3), clock);
        }
        overlay::action_sheet::set_frame_time(clock);
        std::optional<PageShot> shot;
        if (chance(30) && h) {
            std::vector<uint32_t> px(size_t { w } * h);
            for (auto& p : px)
                p = pick(0, 0xFFFFFF);
            shot = PageShot::make(chance(85) ? w : w - 1, h, std::move(px));
            l.edge_back = EdgeBackFrame { pick(0, w + 3), &*shot, float(pick(0, 100)) / 100.0f,
                chance(50) };
        }
        const auto [cpu, gpu] = both(l);
        if (overlay::action_sheet::visible() && cpu::sheet_layer(l)) ++sheet_frames;
        const auto m = first_mismatch(cpu, gpu, l.width);
        ASSERT_FALSE(m) << "frame " << frame << " at " << m->x << "," << m->y << " cpu " << std::hex
                        << m->cpu << " gpu " << m->gpu << std::dec << " scroll " << l.scroll_px
                        << " pull " << bool(l.pull) << " top " << (l.top ? int(l.top->rows) : -1)
                        << " shift " << l.content_shift << " modal " << bool(l.overlays.modal)
                        << " sheet " << overlay::action_sheet::visible();
    }
    EXPECT_GT(sheet_frames, 30u) << "frames that took the cached panel";
}

// An action sheet sliding in, pressed, at rest and sliding out over a scrolling page: every
// frame equals the CPU's; the panel raster is uploaded once per raster, and a frame of the
// same raster uploads only the rounded corner rows and the page rows that scrolled in.
TEST_F(GlCompositor, ActionSheetTakesThePanelFromItsCachedRaster)
{
    SheetOverlays sheets;
    std::mt19937 rng(1735);
    // 45 × 400 logical pixels at scale 2; the three-item panel rests at 168.
    const uint32_t w = 90, h = 800;
    PageCanvas page(test::noise_canvas(w, 3000, rng, false));
    sheets.open(7, 3, 30.0);
    uint64_t last_raster = 0;
    int raster_frames = 0;
    for (int frame = 0; frame < 40; ++frame) {
        const double t = 30.0 + 0.02 * frame;
        if (frame == 20) {
            overlay::action_sheet::set_frame_time(t);
            ASSERT_TRUE(overlay::action_sheet::on_press(0, 196, 45, 400));
        }
        if (frame == 25) sheets.close_at(t, 45, 400);
        overlay::action_sheet::set_frame_time(t);
        FrameLayers l;
        l.width = w;
        l.height = h;
        l.scale = 2.0f;
        l.page = &page;
        l.scroll_px = frame * 4;
        l.page_bg = 0x203040;
        const auto [cpu, gpu] = both(l);
        const auto m = first_mismatch(cpu, gpu, w);
        ASSERT_FALSE(m) << "frame " << frame << " at " << m->x << "," << m->y << " cpu " << std::hex
                        << m->cpu << " gpu " << m->gpu;
        if (!overlay::action_sheet::visible()) break;
        const auto panel = cpu::sheet_layer(l);
        ASSERT_TRUE(panel) << "frame " << frame;
        const auto [top, corner, rows, id] = *panel;
        EXPECT_TRUE(last.passthrough);
        if (id == last_raster) {
            ++raster_frames;
            EXPECT_LE(last.upload_bytes, uint64_t { corner + 4 } * w * 4) << "frame " << frame;
        } else {
            EXPECT_GE(last.upload_bytes, uint64_t { rows } * w * 4) << "frame " << frame;
        }
        last_raster = id;
    }
    EXPECT_GT(raster_frames, 20);
}

// The shader lays the panel's rounded edge over the dimmed page with the CPU's float blend. At
// scales that put the panel's top off the pixel grid (its whole top row is then partly covered),
// with short and tall sheets whose edge crosses rows of another float exponent as it slides,
// with an edge whose alphas change between some placements, and over a noisy page, every frame
// of the slide in, the rest and the slide out equals the CPU's.
TEST_F(GlCompositor, ASheetsRoundedEdgeAtOddScalesMatchesTheCpu)
{
    struct Case {
        const char* name;
        uint32_t width, height;
        float scale;
        size_t items;
        const char* alert;
    };
    const Case cases[] = {
        { "short sheet, scale 2.75", 110, 1700, 2.75f, 1, "" },
        { "tall sheet, scale 3", 120, 1920, 3.0f, 6, "提示" },
        { "tall sheet, scale 2.625", 96, 1300, 2.625f, 6, "提示" },
        { "edge alphas that change in the slide", 100, 800, 3.0f, 3, "" },
    };
    std::mt19937 rng(3331);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetOverlays sheets;
        PageCanvas page(test::noise_canvas(c.width, c.height, rng, false));
        sheets.open(1, c.items, 70.0, c.alert);
        int sheet_frames = 0;
        // Half-frame steps: more placements of the edge.
        for (int n = 0; n < 72; ++n) {
            const double t = 70.0 + n / 120.0;
            if (n == 40) sheets.close_at(t, float(c.width) / c.scale / 2, 1);
            overlay::action_sheet::set_frame_time(t);
            FrameLayers l;
            l.width = c.width;
            l.height = c.height;
            l.scale = c.scale;
            l.page = &page;
            l.page_bg = 0x102030;
            const auto [cpu, gpu] = both(l);
            const auto m = first_mismatch(cpu, gpu, c.width);
            ASSERT_FALSE(m) << "frame " << n << " at " << m->x << "," << m->y << " cpu " << std::hex
                            << m->cpu << " gpu " << m->gpu;
            if (cpu::sheet_layer(l)) ++sheet_frames;
        }
        EXPECT_GT(sheet_frames, 50) << "frames whose band the shader drew";
    }
}

// A sheet settles at its resting top over page A, a second sheet replaces it and slides in while
// the page flips between A and B each frame (both orders): every frame equals the CPU's, so
// nothing the band or the page mirror kept from an earlier frame shows through.
TEST_F(GlCompositor, ASheetSlidingInOverAFlippingPageMatchesTheCpu)
{
    std::mt19937 rng(4242);
    const uint32_t w = 90, h = 800, page_h = 1200;
    const Canvas a = test::noise_canvas(w, page_h, rng, false);
    const Canvas b = test::noise_canvas(w, page_h, rng, false);
    for (int parity = 0; parity < 2; ++parity) {
        SCOPED_TRACE(parity);
        SheetOverlays sheets;
        PageCanvas page(test::noise_canvas(w, page_h, rng, false));
        auto show = [&](const Canvas& c) {
            Canvas& rows = page.write_band(0, int32_t(page_h));
            std::copy(c.pixels().begin(), c.pixels().end(), rows.pixels().begin());
        };
        auto frame = [&](double t, const char* what, int n) {
            overlay::action_sheet::set_frame_time(t);
            FrameLayers l;
            l.width = w;
            l.height = h;
            l.scale = 2.0f;
            l.page = &page;
            l.page_bg = 0x203040;
            const auto [cpu, gpu] = both(l);
            const auto m = first_mismatch(cpu, gpu, w);
            ASSERT_FALSE(m) << what << " frame " << n << " at " << m->x << "," << m->y;
        };
        show(a);
        sheets.open(1, 3, 50.0);
        for (int n = 0; n < 3; ++n)
            frame(51.0 + 0.02 * n, "first sheet", n);
        sheets.open(2, 3, 52.0);
        for (int n = 0; n < 30; ++n) {
            show((n + parity) % 2 ? b : a);
            frame(52.0 + n / 60.0, "second sheet", n);
        }
    }
}

// Layer slots upload on a generation change: the rows of a partial write alone, the whole
// layer after a full write, only the painted rows of the fixed layer, nothing when unchanged.
TEST_F(GlCompositor, LayerSlotsUploadOnlyTheRowsThatChanged)
{
    std::mt19937 rng(77);
    const uint32_t w = 32, h = 60;
    PageCanvas page(test::noise_canvas(w, 200, rng, false));
    LayerCanvas tab(test::noise_canvas(w, 10, rng, false));
    LayerCanvas fixed(test::noise_canvas(w, h, rng));
    FrameLayers l;
    l.width = w;
    l.height = h;
    l.page = &page;
    l.page_bg = 0x101010;
    l.has_tabbar = true;
    l.tabbar = &tab;
    l.tabbar_px = 10;
    l.fixed = &fixed;
    l.fixed_rows = std::pair { 5u, 14u };
    const uint64_t row = uint64_t { w } * 4;
    struct Step {
        const char* what;
        std::function<void()> change;
        uint64_t bytes;
    };
    const Step steps[] = {
        { "unchanged", [] {}, 0 },
        { "tab rows 3..5", [&] { tab.write_rows(3, 5).pixels()[3 * w] ^= 0xFFFFFF; }, 2 * row },
        { "whole tab", [&] { tab.write().pixels()[0] ^= 0xFFFFFF; }, 10 * row },
        { "fixed painted rows", [&] { fixed.write().pixels()[6 * w] ^= 0xFFFFFF; }, 10 * row },
        { "fixed rows 7..8", [&] { fixed.write_rows(7, 8).pixels()[7 * w] ^= 0xFFFFFF; }, row },
        { "still", [] {}, 0 },
    };
    (void)both(l);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const auto [cpu, gpu] = both(l);
        EXPECT_FALSE(first_mismatch(cpu, gpu, w));
        EXPECT_EQ(last.upload_bytes, step.bytes);
    }
}

// A frame handed to the GL thread draws the pixels its layers had when it was composed, however
// the canvases change before the GL thread gets to it (here it is held until every page row and
// layer pixel was overwritten).
TEST_F(GlCompositor, AFrameInFlightDrawsThePixelsItWasComposedFrom)
{
    std::mt19937 rng(4242);
    const uint32_t w = 40, h = 64, page_h = 300;
    PageCanvas page(test::noise_canvas(w, page_h, rng, false));
    LayerCanvas tab(test::noise_canvas(w, 8, rng, false));
    LayerCanvas fixed(test::noise_canvas(w, h, rng));
    LayerCanvas band(test::noise_canvas(w, 9, rng));
    FrameLayers l;
    l.width = w;
    l.height = h;
    l.page = &page;
    l.scroll_px = 100;
    l.page_bg = 0x203040;
    l.has_tabbar = true;
    l.tabbar = &tab;
    l.tabbar_px = 8;
    l.fixed = &fixed;
    l.fixed_rows = std::pair { 3u, 50u };
    l.top = TopBand { 9, &band };
    auto repaint = [&] {
        Canvas& rows = page.write_band(0, int32_t(page_h));
        for (uint32_t& p : rows.pixels())
            p = uint32_t(rng());
        for (LayerCanvas* layer : { &tab, &fixed, &band })
            for (uint32_t& p : layer->write().pixels())
                p = uint32_t(rng()) | 0xFF000000u;
    };
    // Textures exist after the first frame: the held frame makes no call that waits for the GL
    // thread.
    ASSERT_TRUE(c->compose_offscreen(l, false).is_ok());
    ASSERT_TRUE(c->read_back().is_ok());
    repaint();
    std::vector<uint32_t> want(size_t { w } * h, 0);
    (void)cpu::compose(want, l);

    std::promise<void> release;
    std::shared_future<void> go = release.get_future().share();
    std::atomic<bool> held_too_long { false };
    c->gpu().run([go, &held_too_long] {
        held_too_long = go.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
    });
    auto composed = c->compose_offscreen(l, false);
    ASSERT_TRUE(composed.is_ok());
    EXPECT_GE(composed.value().upload_bytes, uint64_t { w } * h * 4) << "the frame uploads rows";
    repaint();
    release.set_value();
    auto read = c->read_back();
    ASSERT_TRUE(read.is_ok());
    EXPECT_FALSE(held_too_long) << "the GL thread was waited for while it was held";
    const auto m = first_mismatch(cpu_rgba(want), read.value(), w);
    EXPECT_FALSE(m) << m->x << "," << m->y << " cpu " << std::hex << m->cpu << " gpu " << m->gpu;
}

// A modal over a still page composes the same rows every frame: after the first, the rows are
// neither composed nor uploaded again until one of the frame's inputs changes, then only rows
// whose CPU words changed are uploaded; every frame still equals the CPU's.
TEST_F(GlCompositor, PassthroughRowsUploadOnlyWhatChanged)
{
    SheetOverlays overlays;
    overlay::ModalState modal = overlay::ModalState::make("标题", "内容");
    std::mt19937 rng(511);
    const uint32_t w = 120, h = 240;
    PageCanvas page(test::noise_canvas(w, 600, rng, false));
    FrameLayers l;
    l.width = w;
    l.height = h;
    l.scale = 1.0f;
    l.page = &page;
    l.scroll_px = 10;
    l.page_bg = 0x224466;
    l.overlays.modal = &modal;
    auto write_row = [&](uint32_t y) {
        // A rectangle write: the page mirror takes that row alone, like the pass rows.
        Canvas& px = page.write_rect(Rect { 0, float(y), float(w), 1 });
        for (uint32_t x = 0; x < w; ++x)
            px.pixels()[size_t(y) * w + x] ^= 0x00FFFFFF;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        bool composed;
        bool some;
        uint32_t most_rows; // page and pass rows together
    };
    const Step steps[] = {
        { "first", [] {}, true, true, 600 },
        { "same again", [] {}, false, false, 0 },
        { "one page row changed", [&] { write_row(130); }, true, true, 2 },
        { "still", [] {}, false, false, 0 },
        { "confirm pressed", [&] { modal.pressed = "confirm"; }, true, true, h },
        { "still pressed", [] {}, false, false, 0 },
        { "released", [&] { modal.pressed.reset(); }, true, true, h },
        { "scrolled", [&] { l.scroll_px = 14; }, true, true, h },
        { "another title", [&] { modal.title = "另一个标题"; }, true, false, h },
        { "no cancel button", [&] { modal.show_cancel = false; }, true, true, h },
        { "another page background", [&] { l.page_bg = 0x113355; }, true, false, h },
        { "still at the end", [] {}, false, false, 0 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const auto [cpu, gpu] = both(l);
        EXPECT_FALSE(first_mismatch(cpu, gpu, w));
        EXPECT_TRUE(last.passthrough);
        EXPECT_EQ(last.pass_reused, !step.composed);
        if (step.some) {
            EXPECT_GT(last.upload_bytes, 0u);
        } else if (!step.composed) {
            EXPECT_EQ(last.upload_bytes, 0u);
        }
        EXPECT_LE(last.upload_bytes, uint64_t { step.most_rows } * w * 4);
    }
}

// A long page scrolled 16 rows a frame, with band and rectangle writes and row moves between
// frames as a scrolled region would make them: every frame equals the CPU's, the ring holds the
// viewport, and a steady frame uploads only the rows that scrolled in. Then the same with row
// moves in GPU memory turned off (as a failed self-test leaves them): moved rows are uploaded.
TEST_F(GlCompositor, ScrollingWithWritesAndShiftsStaysIdentical)
{
    for (const bool gpu_shift : { true, false }) {
        SCOPED_TRACE(gpu_shift ? "GPU row moves" : "row moves uploaded");
        if (!gpu_shift) {
            disable_gpu_shift();
            c->reset_mirrors();
        }
        std::mt19937 rng(2000);
        auto pick = [&](uint32_t lo, uint32_t hi) {
            return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
        };
        const uint32_t w = 16, h = 200;
        PageCanvas page(test::noise_canvas(w, 6000, rng, false));
        uint32_t shifts_seen = 0;
        for (int frame = 0; frame < 2000; ++frame) {
            const int32_t scroll = (frame * 16) % 5600;
            const int kind = int(pick(0, 9));
            if (kind == 0) {
                const int32_t y = scroll + int32_t(pick(0, h));
                Canvas& px = page.write_band(y, y + 3);
                px.pixels()[size_t(y) * w] = pick(0, UINT32_MAX);
            } else if (kind == 1) {
                const uint32_t y = uint32_t(scroll) + pick(0, h), x = pick(0, w - 4);
                Canvas& px = page.write_rect(Rect { float(x), float(y), 3, 2 });
                px.pixels()[size_t(y) * w + x] = pick(0, UINT32_MAX);
            } else if (kind == 2) {
                const uint32_t y = uint32_t(scroll) + pick(10, h - 40);
                if (page.shift_rect(IRect { 2, y, w - 3, y + 30 }, int32_t(pick(0, 10)) - 5))
                    ++shifts_seen;
            }
            FrameLayers l;
            l.width = w;
            l.height = h;
            l.page = &page;
            l.scroll_px = scroll;
            l.page_bg = 0x445566;
            const bool check = frame % 20 == 0 || kind == 2;
            if (check) {
                const auto [cpu, gpu] = both(l);
                const auto m = first_mismatch(cpu, gpu, w);
                ASSERT_FALSE(m) << "frame " << frame << " at " << m->x << "," << m->y;
            } else {
                auto composed = c->compose_offscreen(l, false);
                ASSERT_TRUE(composed.is_ok());
                last = composed.value();
            }
            const PageMirror* mirror = c->page_mirror();
            ASSERT_TRUE(mirror);
            if (const auto valid = mirror->valid()) {
                ASSERT_LE(valid->len(), int64_t { mirror->ring_rows() }) << "frame " << frame;
            }
            if (kind > 2 && frame > 0 && scroll != 0) {
                EXPECT_LE(last.upload_bytes, uint64_t { 16 } * w * 4) << "frame " << frame;
            }
        }
        EXPECT_GT(shifts_seen, 100u);
        if (gpu_shift)
            EXPECT_GT(c->gpu_shifts(), 0u);
        else
            EXPECT_EQ(c->gpu_shifts(), 0u);
    }
}

// Row moves whose rows cross the ring's end (canvas rows that wrap to ring row 0) or a layer
// boundary of a two-layer ring, both directions, source and destination on either side.
TEST_F(GlCompositor, RowMovesAcrossTheRingsWrapStayIdentical)
{
    struct Case {
        uint32_t height;
        int32_t scroll;
        uint32_t top;
        uint32_t bottom;
        int32_t dy;
    };
    // A 200-row output keeps a one-layer ring (1024 rows, wrapping at 2048 here); an 1100-row
    // one a two-layer ring (2048 rows: layer boundary at canvas row 3072, wrap at 4096).
    for (const Case& k : { Case { 200, 1900, 2030, 2070, -7 }, Case { 200, 1900, 2030, 2070, 9 },
             Case { 200, 1900, 2044, 2052, -1 }, Case { 200, 1960, 2049, 2090, -5 },
             Case { 200, 1960, 2040, 2047, 6 }, Case { 1100, 2600, 3060, 3090, -4 },
             Case { 1100, 2600, 3060, 3090, 11 }, Case { 1100, 3500, 4080, 4120, -13 },
             Case { 1100, 3500, 4090, 4100, 3 } }) {
        SCOPED_TRACE(::testing::Message() << k.height << " rows at " << k.scroll << ": " << k.top
                                          << ".." << k.bottom << " by " << k.dy);
        std::mt19937 rng(k.top);
        const uint32_t w = 12;
        PageCanvas page(test::noise_canvas(w, 5000, rng, false));
        c->reset_mirrors();
        FrameLayers l;
        l.width = w;
        l.height = k.height;
        l.page = &page;
        l.page_bg = 0x102030;
        // Scroll down to the spot so the ring holds the rows above it too.
        for (int32_t s = std::max(k.scroll - 900, 0); s <= k.scroll; s += 100) {
            l.scroll_px = s;
            ASSERT_TRUE(c->compose_offscreen(l, false).is_ok());
        }
        const uint64_t before = c->gpu_shifts();
        ASSERT_TRUE(page.shift_rect(IRect { 1, k.top, w - 2, k.bottom }, k.dy));
        const auto [cpu, gpu] = both(l);
        const auto m = first_mismatch(cpu, gpu, w);
        EXPECT_FALSE(m) << m->x << "," << m->y << " cpu " << std::hex << m->cpu << " gpu "
                        << m->gpu;
        EXPECT_EQ(c->gpu_shifts(), before + 1) << "moved in GPU memory";
        EXPECT_EQ(last.upload_bytes, 0u) << "nothing uploaded for the move";
    }
}

} // namespace
} // namespace zrv::compositor::gpu

#include "engine/compositor/frame/cpu_compositor.h"

#include "engine/compositor/frame/present.h"
#include "engine/compositor/frame/xform.h"
#include "frame_test_util.h"

#include <gtest/gtest.h>

#include <functional>

namespace zrv::compositor {
namespace {

using test::make_canvas;

constexpr uint32_t kMarker = 0x5A5A5A5Au;

// A stand-in overlay module with an action sheet and a modal mask, enough to drive every
// branch of the compositor: the sheet's mask dims the whole frame through a truncating table
// and its opaque panel covers the rows from `panel_top` down.
class FakeOverlays final : public UiOverlays {
public:
    bool sheet { false };
    uint32_t panel_top { 0 };
    bool modal_mask { false };
    // What first_mask answers while a modal shows, and the rows render_ui_overlay found.
    std::optional<DimTable> announced;
    mutable std::vector<uint32_t> seen;
    mutable int reach_calls { 0 };

    std::pair<Footprint, Footprint> overlay_reach(const FrameLayers& l) const override
    {
        ++reach_calls;
        Footprint rows, base;
        if (sheet) {
            rows.add_rows(0, l.height);
            base.add_rows(0, std::min(panel_top, l.height));
        }
        if (modal_mask) {
            rows.add_rows(0, l.height);
            base = rows;
        }
        return { rows, base };
    }
    Footprint render_sheet_overlays(
        std::span<uint32_t> buf, const FrameLayers& l, RowWindow w) const override
    {
        if (!sheet) return {};
        Footprint fp;
        fp.dim(lut_trunc(0.6f));
        Footprint::apply_lut(buf, l.width, w.start, std::min(w.end, panel_top), *fp.lut, 0);
        paint_panel(buf, l, std::max(w.start, panel_top), w.end);
        fp.add_rows(0, l.height);
        return fp;
    }
    Footprint render_ui_overlay(
        std::span<uint32_t> buf, const FrameLayers& l, RowWindow w) const override
    {
        if (!l.overlays.modal) return {};
        seen.assign(buf.begin(), buf.end());
        Footprint fp;
        fp.dim(lut_round(0.5f));
        Footprint::apply_lut(buf, l.width, w.start, w.end, *fp.lut, 0);
        fp.add_rows(0, l.height);
        return fp;
    }
    Footprint render_action_sheet(std::span<uint32_t> buf, std::span<const uint32_t> base,
        const FrameLayers& l, uint32_t end) const override
    {
        Footprint fp;
        fp.dim(lut_trunc(0.6f));
        Footprint::apply_lut_from(base, buf, l.width, 0, end, *fp.lut, 0);
        paint_panel(buf, l, panel_top, l.height);
        fp.add_rows(0, l.height);
        return fp;
    }
    std::optional<DimTable> first_mask(const FrameLayers& l) const override
    {
        return l.overlays.modal ? announced : std::nullopt;
    }
    bool action_sheet_visible() const override { return sheet; }
    bool image_preview_visible() const override { return false; }
    bool image_preview_covers_page() const override { return false; }
    std::optional<std::tuple<int32_t, uint32_t, uint32_t, uint64_t>>
    sheet_gpu_layer() const override
    {
        return std::tuple { int32_t(panel_top), 8u, 100u, 1ull };
    }

private:
    static void paint_panel(
        std::span<uint32_t> buf, const FrameLayers& l, uint32_t from, uint32_t to)
    {
        for (uint32_t y = from; y < std::min(to, l.height); ++y)
            std::fill_n(&buf[size_t(y) * l.width], l.width, 0x00FFFFFFu);
    }
};

struct Installed {
    explicit Installed(const UiOverlays* p) { set_ui_overlays(p); }
    ~Installed()
    {
        set_ui_overlays(nullptr);
        sheet_base::release();
    }
};

// A full scene: page, tab bar, fixed layer, navigation band.
struct Scene {
    uint32_t w { 90 };
    uint32_t h { 160 };
    std::mt19937 rng { 42 };
    PageCanvas page { test::noise_canvas(90, 700, rng, false) };
    LayerCanvas tab { test::noise_canvas(90, 16, rng, false) };
    LayerCanvas fixed { make_canvas(90, 160) };
    LayerCanvas band { test::noise_canvas(90, 24, rng, false) };

    Scene()
    {
        Canvas& f = fixed.write();
        f.fill_rect(Rect { 10, 40, 50, 30 }, Color::rgba(255, 0, 0, 128));
        f.fill_rect(Rect { 0, 120, 90, 10 }, Color::rgba(0, 0, 255, 255));
    }

    FrameLayers layers() const
    {
        FrameLayers l;
        l.width = w;
        l.height = h;
        l.scale = 2;
        l.page = &page;
        l.scroll_px = 37;
        l.page_bg = 0x00102030u;
        l.has_tabbar = true;
        l.tabbar = &tab;
        l.tabbar_px = 20;
        l.fixed = &fixed;
        l.fixed_rows = std::pair { 40u, 129u };
        l.top = TopBand { 24, &band };
        return l;
    }
};

std::vector<uint32_t> run_compose(const FrameLayers& l)
{
    std::vector<uint32_t> buf(size_t(l.width) * l.height, kMarker);
    (void)cpu::compose(buf, l);
    return buf;
}

TEST(CpuCompositor, NoOptionalLayerEqualsThePageStep)
{
    Scene s;
    FrameLayers l;
    l.width = s.w;
    l.height = s.h;
    l.page = &s.page;
    l.scroll_px = 5;
    std::vector<uint32_t> buf(s.w * s.h, kMarker), expected(s.w * s.h, kMarker);
    const Footprint fp = cpu::compose(buf, l);
    EXPECT_TRUE(fp.is_empty());
    render::PresentArgs a;
    a.width = s.w;
    a.height = s.h;
    a.page = &s.page.read();
    a.scroll_px = 5;
    a.y1 = s.h;
    render::present_to_buffer(expected, a);
    EXPECT_EQ(buf, expected);
}

TEST(CpuCompositor, UncoveredRowsStartFromZero)
{
    Scene s;
    LayerCanvas short_tab(make_canvas(90, 5, 0xFF00FF00u));
    FrameLayers l = s.layers();
    l.tabbar = &short_tab;
    l.fixed = nullptr;
    const auto buf = run_compose(l);
    // The tab band starts at row 140; its raster covers 5 of its 20 rows. The rest of the band,
    // kept from the last frame, would show a stale bar: it becomes 0, as on the GPU.
    EXPECT_EQ(buf[size_t(144) * s.w], 0x0000FF00u);
    for (uint32_t y = 145; y < s.h; ++y)
        ASSERT_EQ(buf[size_t(y) * s.w + 3], 0u) << y;
    // Every row is written: the page above the tab band, and under the navigation band the
    // band blended over 0 rather than over the last frame.
    for (uint32_t y = 0; y < 145; ++y)
        ASSERT_NE(buf[size_t(y) * s.w + 3], kMarker) << y;
}

TEST(CpuCompositor, ComposeEqualsComposeRows)
{
    Scene s;
    FrameLayers l = s.layers();
    l.pull = PullState { 30, false, 0.7f, 0 };
    std::vector<uint32_t> rows(s.w * s.h, kMarker);
    (void)cpu::compose_rows(rows, l, { 0, s.h });
    EXPECT_EQ(run_compose(l), rows);

    // Rows are independent: bands composed one by one give the whole frame. (The pull
    // indicator ignores the window, so it is left out here.)
    l.pull.reset();
    std::vector<uint32_t> banded(s.w * s.h, kMarker);
    for (uint32_t y = 0; y < s.h; y += 7)
        (void)cpu::compose_rows(banded, l, { y, std::min(y + 7, s.h) });
    EXPECT_EQ(banded, run_compose(l));
}

// The pull indicator opens under the navigation bar: the bar's rows stay as they were, the dots
// show in the rows below it.
TEST(CpuCompositor, PullIndicatorBelowTheNavigationBar)
{
    Scene s;
    FrameLayers l = s.layers();
    const auto without = run_compose(l);
    l.pull = PullState { 30, false, 1, 0 };
    const auto with = run_compose(l);
    for (size_t i = 0; i < size_t(24) * s.w; ++i)
        ASSERT_EQ(with[i], without[i]) << "row " << i / s.w;
    size_t changed = 0;
    for (size_t i = size_t(24) * s.w; i < size_t(24 + 60) * s.w; ++i)
        changed += with[i] != without[i];
    EXPECT_GT(changed, 0u) << "the dots show below the bar";
}

// The band's rows over the page area are blended in the page step, the rest after the
// transform layers: either way each band row goes on exactly once, over the cleared rows or the
// tab bar. A frame shorter than the band with its tab bar puts band rows over the tab bar.
TEST(CpuCompositor, BandBlendedOnceOverPageAndTabBar)
{
    Scene s;
    for (uint32_t h : { 160u, 30u }) {
        FrameLayers l = s.layers();
        l.height = h;
        render::PresentArgs a;
        a.width = l.width;
        a.height = h;
        a.page = &s.page.read();
        a.fixed = &s.fixed.read();
        a.tabbar = &s.tab.read();
        a.scroll_px = l.scroll_px;
        a.has_tabbar = true;
        a.tabbar_px = l.tabbar_px;
        a.fixed_rows = l.fixed_rows;
        a.page_bg = l.page_bg;
        a.top_rows = 24;
        a.y1 = h;
        std::vector<uint32_t> expected(size_t(l.width) * h, kMarker);
        render::present_to_buffer(expected, a);
        for (uint32_t y = 0; y < 24; ++y)
            render::blend_row(&expected[size_t(y) * l.width], s.band.read().row(y), l.width);
        EXPECT_EQ(run_compose(l), expected) << "height " << h;
    }
}

TEST(CpuCompositor, FixedLayerBlend)
{
    struct Case {
        const char* name;
        uint32_t alpha;
    };
    const Case cases[] = { { "Zero", 0 }, { "Half", 128 }, { "Opaque", 255 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageCanvas page(make_canvas(4, 4, test::rgba(10, 20, 30, 255)));
        LayerCanvas fixed(make_canvas(4, 4, test::rgba(250, 100, 0, c.alpha)));
        FrameLayers l;
        l.width = 4;
        l.height = 4;
        l.page = &page;
        l.fixed = &fixed;
        l.fixed_rows = std::pair { 0u, 3u };
        const auto buf = run_compose(l);
        const uint32_t a = c.alpha;
        auto ch = [&](uint32_t s, uint32_t d) { return (s * a + d * (255 - a)) / 255; };
        EXPECT_EQ(buf[5], ch(250, 10) << 16 | ch(100, 20) << 8 | ch(0, 30));
    }
}

TEST(CpuCompositor, TransformLayersEqualPaintingIntoThePage)
{
    struct Case {
        const char* name;
        int32_t scroll;
        uint32_t shift;
        bool band;
        bool tab;
        float rotate;
    };
    const Case cases[] = {
        { "Plain", 0, 0, false, false, 30 },
        { "ScrolledWithBandAndTab", 120, 0, true, true, -75 },
        { "ContentShift", 200, 33, true, true, 140 },
        { "ScrolledPastTheLayer", 650, 0, true, false, 10 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        std::mt19937 rng(9);
        const Canvas layer = test::noise_canvas(60, 50, rng);
        const Canvas other = test::noise_canvas(30, 30, rng);
        compose::Transform t;
        t.rotate = c.rotate;
        t.scale_x = 1.3f;
        t.translate_y = 6;
        compose::Transform t2;
        t2.skew_x = 20;
        const XformLayer layers_in[] = {
            { &layer, 1, { 20, 150 }, { 50, 175 }, t, 0.9f, compose::content_bounds(layer) },
            { &other, 2, { 40, 230 }, { 55, 245 }, t2, 1.0f, compose::content_bounds(other) },
        };
        FrameLayers l = s.layers();
        l.scroll_px = c.scroll;
        l.content_shift = c.shift;
        if (!c.band) l.top.reset();
        if (!c.tab) {
            l.has_tabbar = false;
            l.tabbar = nullptr;
        }
        l.xforms = layers_in;
        const auto lifted = run_compose(l);

        Canvas painted = make_canvas(s.page.read().width(), s.page.read().height());
        painted.copy_from(s.page.read());
        for (const XformLayer& x : layers_in)
            compose::blit_transformed_known(
                painted, *x.src, x.src_pos, x.center, x.transform, x.opacity, x.content);
        PageCanvas painted_page(std::move(painted));
        l.page = &painted_page;
        l.xforms = {};
        EXPECT_EQ(lifted, run_compose(l));
    }
}

TEST(CpuCompositor, SheetBaseEqualsFullComposes)
{
    Scene s;
    FakeOverlays fake;
    Installed installed(&fake);
    fake.sheet = true;
    struct Moment {
        const char* name;
        uint32_t panel_top;
        bool page_changed;
    };
    // A page write while the sheet is open makes the base compose again, and then only the
    // rows above the panel.
    const Moment moments[] = {
        { "Opening", 160, false },
        { "MidSlide", 120, false },
        { "Open", 90, false },
        { "OpenPageChanged", 90, true },
        { "OpenStill", 90, false },
        { "Closing", 130, false },
        { "ClosingPageChanged", 140, true },
    };
    bool skipped = false;
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.name);
        fake.panel_top = m.panel_top;
        if (m.page_changed)
            s.page.write_band(0, 700).fill_rect(
                Rect { 0, float(m.panel_top), 90, 50 }, Color::rgba(1, 2, 3));
        const FrameLayers l = s.layers();
        const auto end = cpu::sheet_cover_from(l);
        ASSERT_TRUE(end);
        EXPECT_EQ(*end, m.panel_top);
        std::vector<uint32_t> via_base(s.w * s.h, kMarker), full(s.w * s.h, kMarker);
        const Footprint a = cpu::compose(via_base, l);
        ASSERT_TRUE(sheet_base::composed_rows());
        if (*sheet_base::composed_rows() < s.h) skipped = true;
        const Footprint b = cpu::compose_rows(full, l, { 0, s.h });
        EXPECT_EQ(via_base, full);
        EXPECT_EQ(a, b);
    }
    EXPECT_TRUE(skipped);

    // Any other overlay ends the sheet base.
    FrameLayers l = s.layers();
    l.pull = PullState { 20, false, 1, 0 };
    EXPECT_FALSE(cpu::sheet_cover_from(l));
    (void)run_compose(l);
    EXPECT_FALSE(sheet_base::composed_rows());
}

// A frame composed over the last one writes only the rows whose inputs changed, and the
// buffer then holds what a whole composition gives. The scene shows page rows from 37 at
// output row 24, down to the tab bar at row 140.
TEST(CpuCompositor, ChangedRowsEqualWholeComposes)
{
    struct Step {
        const char* name;
        std::function<void(Scene&, FrameLayers&)> change;
        bool whole;
        std::vector<cpu::RowRange> rows;
    };
    const auto paint = [](PageCanvas& page, float y0, float y1) {
        page.write_rect(Rect { 5, y0, 30, y1 - y0 })
            .fill_rect(Rect { 5, y0, 30, y1 - y0 }, Color::rgba(9, 99, 199));
    };
    // Transform layers over page rows [80, 90) (output rows 67 to 77), then scaled twice over
    // [75, 95), then a second one over page rows [120, 130) with the first back at its size.
    std::mt19937 rng(3);
    const Canvas card = test::noise_canvas(20, 10, rng);
    compose::Transform grown;
    grown.scale_x = grown.scale_y = 2;
    const XformLayer at_size { &card, 1, { 10, 80 }, { 20, 85 }, {}, 0.8f,
        compose::content_bounds(card) };
    XformLayer scaled = at_size;
    scaled.transform = grown;
    XformLayer lower = at_size;
    lower.serial = 2;
    lower.src_pos = { 50, 120 };
    lower.center = { 60, 125 };
    const XformLayer one[] = { at_size };
    const XformLayer one_scaled[] = { scaled };
    const XformLayer two[] = { at_size, lower };
    const std::vector<Step> steps = {
        { "First", [](Scene&, FrameLayers&) {}, true, { { 0, 160 } } },
        { "Still", [](Scene&, FrameLayers&) {}, false, {} },
        { "PageRect", [&](Scene& s, FrameLayers&) { paint(s.page, 100, 120); }, false,
            { { 87, 107 } } },
        { "TwoRectsMerged",
            [&](Scene& s, FrameLayers&) {
                paint(s.page, 60, 70);
                paint(s.page, 65, 90);
                paint(s.page, 120, 130);
            },
            false, { { 47, 77 }, { 107, 117 } } },
        { "RowsMovedAndTheStripPainted",
            [&](Scene& s, FrameLayers&) {
                ASSERT_TRUE(s.page.shift_rect(IRect { 10, 60, 80, 140 }, -12));
                paint(s.page, 128, 140);
            },
            false, { { 47, 127 } } },
        { "RowsAboveTheWindow", [&](Scene& s, FrameLayers&) { paint(s.page, 0, 30); }, false, {} },
        { "RowsUnderTheTabBar", [&](Scene& s, FrameLayers&) { paint(s.page, 160, 600); }, false,
            {} },
        { "Band", [](Scene& s, FrameLayers&) { s.page.write_band(50, 70).clear_band(50, 70, 0); },
            false, { { 37, 57 } } },
        { "LayerShown", [&](Scene&, FrameLayers& l) { l.xforms = one; }, false, { { 67, 77 } } },
        { "LayerStill", [](Scene&, FrameLayers&) {}, false, { { 67, 77 } } },
        { "LayerScaled", [&](Scene&, FrameLayers& l) { l.xforms = one_scaled; }, false,
            { { 62, 82 } } },
        { "SecondLayerAndAPageRect",
            [&](Scene& s, FrameLayers& l) {
                l.xforms = two;
                paint(s.page, 140, 145);
            },
            false, { { 62, 117 }, { 127, 132 } } },
        { "LayersDropped", [](Scene&, FrameLayers& l) { l.xforms = {}; }, false, { { 67, 117 } } },
        { "FixedLayerChanged",
            [](Scene& s, FrameLayers&) {
                s.fixed.write().fill_rect(Rect { 0, 0, 9, 9 }, Color::rgba(0, 255, 0));
            },
            true, { { 0, 160 } } },
        { "Scrolled", [](Scene&, FrameLayers& l) { l.scroll_px = 41; }, true, { { 0, 160 } } },
        { "PullShowing",
            [](Scene&, FrameLayers& l) {
                l.pull = PullState { 30, false, 1, 0 };
            },
            true, { { 0, 160 } } },
        { "AfterThePull", [](Scene&, FrameLayers& l) { l.pull.reset(); }, true, { { 0, 160 } } },
        { "PageReplaced",
            [](Scene& s, FrameLayers&) {
                std::mt19937 rng(7);
                s.page.replace(test::noise_canvas(90, 700, rng, false));
            },
            true, { { 0, 160 } } },
        { "LogOverrun",
            [&](Scene& s, FrameLayers&) {
                for (size_t i = 0; i <= PageCanvas::kLogCapacity; ++i)
                    paint(s.page, 300, 301);
            },
            true, { { 0, 160 } } },
    };
    Scene s;
    std::vector<uint32_t> kept(s.w * s.h, kMarker);
    std::optional<cpu::ComposedFrom> last;
    // Each step changes the scene from where the last one left it.
    FrameLayers l = s.layers();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(s, l);
        const cpu::ChangedRows changed = cpu::compose_changed(kept, l, last);
        EXPECT_EQ(changed.whole, step.whole);
        EXPECT_EQ(changed.rows, step.rows);
        ASSERT_EQ(kept, run_compose(l));
        EXPECT_EQ(last.has_value(), !l.pull);
    }
}

// The output follows a page-canvas shift by renaming its rows where nothing but the page
// reaches them: over three frames of the same change, the rows read through the order hold
// what a whole composition gives (so the columns beside the shifted ones and the rows the
// shift uncovered are right), and the rows are renamed exactly when they may be. The scene
// shows page rows from 37 at output row 24; the fixed layer paints output rows 24 to 33 unless
// a case lets it reach further.
TEST(CpuCompositor, MovedRowsRenamedEqualWholeComposes)
{
    const auto paint = [](PageCanvas& page, float y0, float y1) {
        page.write_rect(Rect { 5, y0, 30, y1 - y0 })
            .fill_rect(Rect { 5, y0, 30, y1 - y0 }, Color::rgba(9, 99, 199));
    };
    // Page rows [40, 200) outside columns [10, 80) in one colour, so that renamed rows need
    // not have those columns put back while nothing writes there.
    const auto even_sides = [](PageCanvas& p) {
        for (const Rect r : { Rect { 0, 40, 10, 160 }, Rect { 80, 40, 10, 160 } })
            p.write_rect(r).fill_rect(r, Color::rgba(240, 240, 240));
    };
    struct Case {
        const char* name;
        std::function<void(PageCanvas&)> change;
        bool renamed;
        std::pair<uint32_t, uint32_t> fixed_rows { 0, 9 };
        std::function<void(PageCanvas&)> before = [](PageCanvas&) {};
    };
    int frame = 0;
    const std::vector<Case> cases = {
        { "UpWithTheStrip",
            [&](PageCanvas& p) {
                ASSERT_TRUE(p.shift_rect(IRect { 10, 60, 80, 140 }, -12));
                paint(p, 128, 140);
            },
            true },
        { "DownWithTheStrip",
            [&](PageCanvas& p) {
                ASSERT_TRUE(p.shift_rect(IRect { 10, 72, 80, 152 }, 12));
                paint(p, 60, 72);
            },
            true },
        // The rows that wrap round show page rows nothing wrote: they come from the page.
        { "UpStripLeftAsItWas",
            [](PageCanvas& p) {
                ASSERT_TRUE(p.shift_rect(IRect { 10, 60, 80, 140 }, -12));
            },
            true },
        { "FullWidth",
            [](PageCanvas& p) {
                ASSERT_TRUE(p.shift_rect(IRect { 0, 60, 90, 140 }, -5));
            },
            true },
        { "FurtherThanHalfTheRows",
            [](PageCanvas& p) {
                ASSERT_TRUE(p.shift_rect(IRect { 10, 100, 80, 140 }, 30));
            },
            true },
        { "WritesBeforeAndAfter",
            [&](PageCanvas& p) {
                paint(p, 75, 80);
                ASSERT_TRUE(p.shift_rect(IRect { 10, 60, 80, 140 }, -7));
                paint(p, 90, 95);
            },
            true },
        { "SourcesUnderTheBand",
            [](PageCanvas& p) {
                ASSERT_TRUE(p.shift_rect(IRect { 10, 40, 80, 100 }, 8));
            },
            false },
        { "BelowTheContentArea",
            [](PageCanvas& p) {
                ASSERT_TRUE(p.shift_rect(IRect { 10, 100, 80, 150 }, -5));
            },
            false },
        { "UnderTheFixedLayer",
            [](PageCanvas& p) {
                ASSERT_TRUE(p.shift_rect(IRect { 10, 60, 80, 140 }, -12));
            },
            false, { 40, 129 } },
        { "EvenSides",
            [](PageCanvas& p) {
                ASSERT_TRUE(p.shift_rect(IRect { 10, 60, 80, 140 }, -12));
                p.write_rect(Rect { 10, 128, 70, 12 })
                    .fill_rect(Rect { 10, 128, 70, 12 }, Color::rgba(9, 99, 199));
            },
            true, { 0, 9 }, even_sides },
        // The second frame writes a side column of one moved row: from then on the columns
        // are put back again.
        { "EvenSidesWrittenOver",
            [&](PageCanvas& p) {
                if (frame == 1)
                    p.write_rect(Rect { 2, 90, 3, 1 })
                        .fill_rect(Rect { 2, 90, 3, 1 }, Color::rgba(200, 0, 0));
                ASSERT_TRUE(p.shift_rect(IRect { 10, 60, 80, 140 }, -12));
            },
            true, { 0, 9 }, even_sides },
        // A narrow strip over every moved row, as a scroll bar's, is written from the page.
        { "ANarrowStripOverEveryRow",
            [&](PageCanvas& p) {
                ASSERT_TRUE(p.shift_rect(IRect { 10, 60, 80, 140 }, -12));
                paint(p, 60, 152);
            },
            true },
        // Rows all composed anyway are composed in place.
        { "AWideRectOverEveryRow",
            [](PageCanvas& p) {
                ASSERT_TRUE(p.shift_rect(IRect { 10, 60, 80, 140 }, -12));
                p.write_rect(Rect { 0, 60, 90, 92 })
                    .fill_rect(Rect { 0, 60, 90, 92 }, Color::rgba(9, 99, 199));
            },
            false },
        { "TwoShifts",
            [](PageCanvas& p) {
                ASSERT_TRUE(p.shift_rect(IRect { 10, 60, 80, 100 }, -4));
                ASSERT_TRUE(p.shift_rect(IRect { 10, 100, 80, 140 }, 4));
            },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        FrameLayers l = s.layers();
        l.fixed_rows = c.fixed_rows;
        std::vector<uint32_t> kept(s.w * s.h, kMarker);
        std::optional<cpu::ComposedFrom> last;
        RowOrder order;
        c.before(s.page);
        (void)cpu::compose_changed(kept, l, last, order);
        for (frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            c.change(s.page);
            const cpu::ChangedRows changed = cpu::compose_changed(kept, l, last, order);
            EXPECT_FALSE(changed.whole);
            EXPECT_EQ(!order.identity(), c.renamed);
            const std::vector<uint32_t> whole = run_compose(l);
            for (uint32_t y = 0; y < s.h; ++y)
                ASSERT_TRUE(std::equal(whole.begin() + y * s.w, whole.begin() + (y + 1) * s.w,
                    order.row(kept.data(), s.w, y)))
                    << "row " << y;
        }
        order.linearize(kept, s.w);
        EXPECT_TRUE(order.identity());
        EXPECT_EQ(kept, run_compose(l));
    }
}

TEST(CpuCompositor, OverlayReach)
{
    Scene s;
    FakeOverlays fake;
    Installed installed(&fake);
    FrameLayers l = s.layers();
    EXPECT_FALSE(cpu::overlay_reach(l)) << "no overlays";
    fake.sheet = true;
    fake.panel_top = 100;
    EXPECT_EQ(
        cpu::overlay_reach(l), (std::pair { cpu::RowRange { 0, 160 }, cpu::RowRange { 0, 100 } }));
    l.pull = PullState { 20, false, 1, 0 };
    EXPECT_FALSE(cpu::overlay_reach(l)) << "the pull indicator covers any row";
}

TEST(CpuCompositor, EdgeBackOverAMaskMakesTheFootprintFull)
{
    Scene s;
    FakeOverlays fake;
    Installed installed(&fake);
    FrameLayers l = s.layers();
    const int modal = 0;
    l.overlays.modal = reinterpret_cast<const overlay::ModalState*>(&modal);
    std::vector<uint32_t> buf(s.w * s.h, kMarker);
    Footprint fp = cpu::compose(buf, l);
    EXPECT_TRUE(fp.lut);
    EXPECT_FALSE(fp.full);
    l.edge_back = EdgeBackFrame { 20, nullptr, 0.5f, false };
    fp = cpu::compose(buf, l);
    EXPECT_TRUE(fp.full);
    EXPECT_FALSE(fp.lut);
}

// A modal's mask folded into the page step gives the words of dimming the finished frame: over
// a window, shifted content, rows past the page, odd widths. Where another step follows the
// page step, or the overlays lay another table than they announced, the frame is composed
// the plain way.
TEST(CpuCompositor, MaskFoldedIntoThePageStep)
{
    struct Case {
        const char* name;
        uint32_t width;
        uint32_t height;
        RowWindow window;
        void (*adjust)(FrameLayers&);
        float announced;
        bool folds;
    };
    const Case cases[] = {
        { "whole frame", 90, 160, { 0, 160 }, [](FrameLayers&) {}, 0.5f, true },
        { "window", 90, 160, { 30, 101 }, [](FrameLayers&) {}, 0.5f, true },
        { "odd width", 37, 160, { 0, 160 }, [](FrameLayers&) {}, 0.5f, true },
        { "content shifted", 90, 160, { 0, 160 }, [](FrameLayers& l) { l.content_shift = 50; },
            0.5f, true },
        { "past the page", 90, 160, { 0, 160 }, [](FrameLayers& l) { l.scroll_px = 650; }, 0.5f,
            true },
        { "band rows over the tab bar", 90, 30, { 0, 30 }, [](FrameLayers&) {}, 0.5f, false },
        { "pull indicator", 90, 160, { 0, 160 },
            [](FrameLayers& l) {
                l.pull = PullState { 30, false, 0.7f, 0 };
            },
            0.5f, false },
        { "another table laid", 90, 160, { 0, 160 }, [](FrameLayers&) {}, 0.7f, false },
    };
    const int modal = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.w = c.width;
        s.h = c.height;
        FrameLayers l = s.layers();
        l.overlays.modal = reinterpret_cast<const overlay::ModalState*>(&modal);
        c.adjust(l);
        FakeOverlays fake;
        Installed installed(&fake);
        std::vector<uint32_t> plain(size_t(s.w) * s.h, kMarker);
        (void)cpu::compose_rows(plain, l, c.window);

        fake.announced = lut_round(c.announced);
        std::vector<uint32_t> folded(size_t(s.w) * s.h, kMarker);
        (void)cpu::compose_rows(folded, l, c.window);
        EXPECT_EQ(folded, plain);
        // Folded, the overlay found the rows already dimmed.
        EXPECT_EQ(fake.seen == plain, c.folds);
    }
}

TEST(CpuCompositor, XformScratchIsNotKeptWhenHuge)
{
    std::mt19937 rng(2);
    PageCanvas page(make_canvas(1200, 2400, 0xFF000000u));
    const Canvas tall = test::noise_canvas(1100, 2300, rng);
    const XformLayer layers_in[] = { { &tall, 1, { 10, 10 }, { 500, 1000 }, compose::Transform {},
        1, compose::content_bounds(tall) } };
    FrameLayers l;
    l.width = 1200;
    l.height = 2400;
    l.page = &page;
    l.xforms = layers_in;
    std::vector<uint32_t> buf(size_t(l.width) * l.height);
    (void)cpu::compose(buf, l);
    EXPECT_EQ(xform::scratch_capacity(), 0u);
}

} // namespace
} // namespace zrv::compositor

namespace zrv::compositor {
namespace {

// A stand-in for the media components: a fullscreen video that paints the whole frame, or a
// floating window over rows 50.2 to 80.5.
class FakeVideo final : public VideoOverlays {
public:
    bool full { false };
    bool pip { false };
    bool fullscreen() const override { return full; }
    void draw_fullscreen(
        std::span<uint32_t> buf, uint32_t, uint32_t, float, text::TextRenderer*) const override
    {
        std::fill(buf.begin(), buf.end(), 0x00010203u);
    }
    std::optional<std::pair<float, float>> pip_reach(float, uint32_t) const override
    {
        return pip ? std::optional(std::pair { 50.2f, 80.5f }) : std::nullopt;
    }
    void draw_pip(std::span<uint32_t>, uint32_t, uint32_t, float) const override { }
};

TEST(CpuCompositor, VideoAndPictureInPicture)
{
    Scene s;
    FakeVideo video;
    set_video_overlays(&video);
    FrameLayers l = s.layers();
    video.pip = true;
    std::vector<uint32_t> buf(s.w * s.h, kMarker);
    Footprint fp = cpu::compose(buf, l);
    EXPECT_EQ(fp.rows, (std::pair { 49u, 82u })) << "one row of margin each side";
    const auto reach = cpu::overlay_reach(l);
    ASSERT_TRUE(reach);
    EXPECT_EQ(reach->first, (cpu::RowRange { 49, 82 }));
    video.pip = false;
    video.full = true;
    fp = cpu::compose(buf, l);
    EXPECT_TRUE(fp.full);
    EXPECT_FALSE(cpu::overlay_reach(l)) << "a fullscreen video covers every row";
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint32_t v) { return v == 0x00010203u; }));
    set_video_overlays(nullptr);
}

} // namespace
} // namespace zrv::compositor

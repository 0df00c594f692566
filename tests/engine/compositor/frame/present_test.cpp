#include "engine/compositor/frame/edge_back.h"
#include "engine/compositor/frame/frame_layers.h"
#include "engine/compositor/frame/page_canvas.h"
#include "engine/compositor/frame/present.h"

#include "frame_test_util.h"

#include <gtest/gtest.h>

#include <random>

namespace zrv::compositor {
namespace {

using test::make_canvas;
using test::rgba;

constexpr uint32_t kPresentMarker = 0xAB123456u;
constexpr uint32_t kBg = 0x00EEDDCCu;

// A page whose pixel at (x, y) encodes its position, so every copied word says where it came from.
Canvas position_canvas(uint32_t w, uint32_t h, uint32_t salt = 0)
{
    Canvas c = make_canvas(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            c.set_pixel(
                int32_t(x), int32_t(y), rgba(x & 0xFF, y & 0xFF, (salt + y / 256) & 0xFF, 255));
    return c;
}

uint32_t out_of(uint32_t x, uint32_t y, uint32_t salt = 0)
{
    return render::rgb_of(rgba(x & 0xFF, y & 0xFF, (salt + y / 256) & 0xFF, 255));
}

TEST(Present, PageRowsScrollAndBackground)
{
    const Canvas page = position_canvas(6, 20);
    std::vector<uint32_t> buf(8 * 10, kPresentMarker);
    render::PresentArgs a;
    a.width = 8;
    a.height = 10;
    a.page = &page;
    a.scroll_px = 15;
    a.page_bg = kBg;
    a.y1 = 10;
    render::present_to_buffer(buf, a);
    // Page rows 15..19 fill output rows 0..4; beyond the page every row is background, and the
    // columns right of a narrower page too.
    EXPECT_EQ(buf[0], out_of(0, 15));
    EXPECT_EQ(buf[4 * 8 + 5], out_of(5, 19));
    EXPECT_EQ(buf[4 * 8 + 6], kBg);
    for (uint32_t x = 0; x < 8; ++x)
        EXPECT_EQ(buf[5 * 8 + x], kBg);
    a.scroll_px = -3;
    render::present_to_buffer(buf, a);
    EXPECT_EQ(buf[2 * 8], kBg);
    EXPECT_EQ(buf[3 * 8], out_of(0, 0));
}

TEST(Present, TabBarFixedLayerAndWindow)
{
    const Canvas page = position_canvas(4, 100);
    Canvas tab = make_canvas(4, 2, 0xFF00FF00u);
    Canvas fixed = make_canvas(4, 12);
    fixed.fill_span(0, 4, 5, rgba(255, 255, 255, 128));
    fixed.fill_span(0, 4, 9, rgba(0, 0, 255, 255));
    fixed.fill_span(0, 4, 10, rgba(0, 0, 255, 255));
    std::vector<uint32_t> buf(4 * 20, kPresentMarker);
    render::PresentArgs a;
    a.width = 4;
    a.height = 20;
    a.page = &page;
    a.tabbar = &tab;
    a.has_tabbar = true;
    a.tabbar_px = 4;
    a.fixed = &fixed;
    a.fixed_rows = std::pair { 5u, 9u };
    a.top_rows = 3;
    a.y1 = 20;
    render::present_to_buffer(buf, a);
    EXPECT_EQ(buf[0], 0u) << "rows under the navigation band start from 0, not the last frame";
    EXPECT_EQ(buf[3 * 4], out_of(0, 0));
    EXPECT_EQ(buf[16 * 4], 0x0000FF00u);
    EXPECT_EQ(buf[17 * 4], 0x0000FF00u);
    EXPECT_EQ(buf[18 * 4], 0u) << "rows of the tab band the raster does not reach are cleared";
    EXPECT_EQ(buf[19 * 4], 0u);
    // Fixed rows 5..9 land on output rows 8..12: alpha 128 over page channel 8 gives
    // (255 * 128 + 8 * 127) / 255 rounded down.
    EXPECT_EQ((buf[8 * 4] >> 8) & 0xFF, (255u * 128 + 5 * 127) / 255);
    EXPECT_EQ(buf[12 * 4], 0x000000FFu);
    EXPECT_EQ(buf[13 * 4], out_of(0, 10)) << "row 10 is past fixed_rows";

    // A window writes only its own rows.
    std::vector<uint32_t> part(4 * 20, kPresentMarker);
    a.y0 = 8;
    a.y1 = 10;
    render::present_to_buffer(part, a);
    for (uint32_t y = 0; y < 20; ++y)
        EXPECT_EQ(part[y * 4] == kPresentMarker, y < 8 || y >= 10) << y;
}

TEST(Present, ContentShift)
{
    const Canvas page = position_canvas(4, 100);
    Canvas tab = make_canvas(3, 1, 0xFF0000FFu);
    std::vector<uint32_t> plain(4 * 20, kPresentMarker), shifted(4 * 20, kPresentMarker);
    render::PresentArgs a;
    a.width = 4;
    a.height = 20;
    a.page = &page;
    a.page_bg = kBg;
    a.tabbar = &tab;
    a.has_tabbar = true;
    a.tabbar_px = 4;
    a.top_rows = 2;
    a.y1 = 20;
    render::present_to_buffer(plain, a);
    a.content_shift = 5;
    render::present_to_buffer(shifted, a);
    EXPECT_EQ(shifted[0], 0u);
    for (uint32_t y = 2; y + 5 < 16; ++y)
        EXPECT_EQ(shifted[y * 4], plain[(y + 5) * 4]) << y;
    // The tab band moved up: its first row shows the raster, the rest zero words.
    EXPECT_EQ(shifted[11 * 4], 0x00FF0000u);
    EXPECT_EQ(shifted[11 * 4 + 3], 0u);
    EXPECT_EQ(shifted[12 * 4], 0u);
    for (uint32_t y = 15; y < 20; ++y)
        EXPECT_EQ(shifted[y * 4], kBg) << y;
}

TEST(Present, RowSpans)
{
    Canvas c = make_canvas(3, 6);
    EXPECT_FALSE(render::row_spans(c).alpha);
    c.pixels()[1 * 3 + 1] = 0x00000001u;
    c.pixels()[3 * 3 + 2] = 0x05000000u;
    const auto spans = render::row_spans(c);
    EXPECT_EQ(spans.alpha, (std::pair { 3u, 3u }));
    EXPECT_EQ(spans.ink, (std::pair { 1u, 3u }));
}

TEST(PullIndicator, BandAndDots)
{
    EXPECT_FALSE(render::pull_indicator_band(100, 100, 1, 7.4f, false, 1, 0));
    EXPECT_EQ(render::pull_indicator_band(100, 100, 1, 7.5f, false, 1, 0)->height(), 8u);
    EXPECT_FALSE(render::pull_indicator_band(0, 100, 1, 50, false, 1, 0));

    // Scale 2, gap 40: 80 rows, dots at y 40, radius 6, 22 apart.
    auto alpha_at = [](const Canvas& c, uint32_t x, uint32_t y) { return c.pixel(x, y) >> 24; };
    const auto half = render::pull_indicator_band(100, 200, 2, 40, false, 0.5f, 0);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->height(), 80u);
    EXPECT_EQ(alpha_at(*half, 28, 40), 216u);
    EXPECT_EQ(alpha_at(*half, 50, 40), 108u);
    EXPECT_EQ(alpha_at(*half, 72, 40), 0u);
    EXPECT_EQ(alpha_at(*half, 50, 47), 0u);
    const auto refreshing = render::pull_indicator_band(100, 200, 2, 40, true, 0, 0);
    EXPECT_EQ(alpha_at(*refreshing, 28, 40), 76u);
    EXPECT_EQ(alpha_at(*refreshing, 50, 40), 140u);
    EXPECT_EQ(alpha_at(*refreshing, 72, 40), 205u);
}

TEST(EdgeBack, Tables)
{
    const float expected[] = { 0.55f, 0.64f, 0.73f, 0.82f, 0.91f };
    for (size_t k = 0; k < 5; ++k)
        EXPECT_NEAR(edge_back::shadow_factor(k, 5), expected[k], 1e-6);
    EXPECT_NEAR(edge_back::dim_for(0), 0.78f, 1e-6);
    EXPECT_EQ(edge_back::dim_for(1), 1.0f);
    EXPECT_EQ(edge_back::shift_for(0, 300), 100u);
    EXPECT_EQ(edge_back::shift_for(1, 300), 0u);
    EXPECT_EQ(edge_back::shift_for(2, 300), 0u);
    const auto p = edge_back::gpu_params(300, 5, 0);
    EXPECT_EQ(p.edge_x, 5u);
    EXPECT_EQ(p.shadow_width, 5u);
    EXPECT_EQ(p.parallax, 100u);
    EXPECT_NEAR(p.shadow_factors[1], 0.64f, 1e-6);
    EXPECT_EQ(p.shadow_factors[5], 1.0f);
}

TEST(EdgeBack, Compose)
{
    const uint32_t w = 30, h = 4;
    std::vector<uint32_t> shot_px(w * h);
    for (uint32_t i = 0; i < shot_px.size(); ++i)
        shot_px[i] = 0x00646464u + (i % w);
    const PageShot shot = PageShot::make(w, h, shot_px);
    std::vector<uint32_t> frame(w * h);
    for (uint32_t i = 0; i < frame.size(); ++i)
        frame[i] = 0x00C8C8C8u;

    auto unchanged = frame;
    edge_back::compose(frame, w, h, 0, &shot, 0, h, 0.5f);
    EXPECT_EQ(frame, unchanged);

    // D = 5 at progress 0: columns 0..4 show the shot from column 10 at 0.78, with the shadow
    // on top; the moving page moved right by 5.
    edge_back::compose(frame, w, h, 5, &shot, 0, h, 0);
    const auto dim = edge_back::dim_lut(0.78f);
    const uint8_t v = dim[0x64 + 10];
    EXPECT_EQ(frame[0] & 0xFF, edge_back::dim_lut(edge_back::shadow_factor(4, 5))[v]);
    EXPECT_EQ(frame[4] & 0xFF, edge_back::dim_lut(0.55f)[dim[0x64 + 14]]);
    EXPECT_EQ(frame[5], 0x00C8C8C8u);

    // A shot one row short is ignored: the uncovered columns are black.
    const PageShot short_shot
        = PageShot::make(w, h - 1, std::vector<uint32_t>(w * (h - 1), 0x00FFFFFFu));
    std::vector<uint32_t> frame2(w * h, 0x00C8C8C8u);
    edge_back::compose(frame2, w, h, 20, &short_shot, 0, h, 1);
    EXPECT_EQ(frame2[0], 0u);
    EXPECT_EQ(frame2[25], 0x00C8C8C8u);

    // The shot over the page: with D >= W the whole row is the frame's own page, dimmed and
    // shadowed on its right 14 columns.
    std::vector<uint32_t> frame3(w * h, 0x00C8C8C8u);
    edge_back::compose_shot_over(frame3, w, h, 40, &shot, 0, h, 1);
    EXPECT_EQ(frame3[0], 0x00C8C8C8u);
    EXPECT_NE(frame3[w - 1], 0x00C8C8C8u);
    std::vector<uint32_t> frame4(w * h, 0x00C8C8C8u);
    edge_back::compose_shot_over(frame4, w, h, 0, &shot, 1, 2, 1);
    EXPECT_EQ(frame4[w + 3], shot_px[w + 3]);
    EXPECT_EQ(frame4[3], 0x00C8C8C8u);
}

} // namespace
} // namespace zrv::compositor

namespace zrv::compositor {
namespace {

// The per-pixel rule: a straight-alpha raster row over output words.
void blend_expected(uint32_t* out, const uint32_t* row, uint32_t n)
{
    for (uint32_t x = 0; x < n; ++x) {
        const uint32_t px = row[x], al = px >> 24;
        if (al == 0) continue;
        auto ch = [&](uint32_t s, uint32_t d) { return (s * al + d * (255 - al)) / 255; };
        out[x] = ch(px & 0xFF, (out[x] >> 16) & 0xFF) << 16
            | ch((px >> 8) & 0xFF, (out[x] >> 8) & 0xFF) << 8
            | ch((px >> 16) & 0xFF, out[x] & 0xFF);
    }
}

} // namespace

// The page copy and the fixed layer's blend are done in one pass per row where the two overlap,
// and so are the tab bar's copy and the band's blend over the cleared rows, eight words at a
// time where the processor allows. Against copying every row and blending the fixed and band
// rows afterwards, written out per pixel: widths off the group size, page, fixed layer and band
// narrower and wider than the output, rows past the page, the tab bar and the shifted content.
TEST(Present, FixedOverPageEqualsCopyThenBlend)
{
    struct Case {
        uint32_t width, page_w, fixed_w, band_w, top, shift;
        int32_t scroll;
        bool tabbar;
    };
    const Case cases[] = {
        { 37, 37, 37, 37, 0, 0, 0, false },
        { 37, 29, 41, 33, 3, 0, -4, true },
        { 40, 45, 23, 47, 2, 0, 50, true },
        { 40, 45, 40, 19, 2, 4, 7, true },
        { 16, 8, 16, 16, 0, 3, 0, false },
        { 41, 41, 41, 41, 6, 0, 0, true },
    };
    constexpr uint32_t kH = 30;
    std::mt19937 rng(24);
    std::uniform_int_distribution<uint32_t> word;
    for (const Case& c : cases) {
        const Canvas page = position_canvas(c.page_w, 60, c.width);
        const Canvas tab = make_canvas(c.width - 3, 2, 0xFF102030u);
        // Rows wholly clear, wholly opaque, of any alpha, and of clear and opaque runs that do
        // not start on a group of eight.
        auto layer = [&](uint32_t w, uint32_t h) {
            Canvas c = make_canvas(w, h);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const uint32_t kinds[] = { 0u, 255u, word(rng) & 0xFF, (x + y) / 5 % 2 * 255 };
                    c.row(y)[x] = (word(rng) & 0x00FFFFFFu) | kinds[y % 4] << 24;
                }
            return c;
        };
        const Canvas fixed = layer(c.fixed_w, kH);
        const Canvas band = layer(c.band_w, 5);

        render::PresentArgs a;
        a.width = c.width;
        a.height = kH;
        a.page = &page;
        a.fixed = &fixed;
        a.fixed_rows = std::pair { 1u, kH - 2 };
        a.tabbar = &tab;
        a.has_tabbar = c.tabbar;
        a.tabbar_px = 5;
        a.top_rows = c.top;
        a.scroll_px = c.scroll;
        a.page_bg = kBg;
        a.content_shift = c.shift;
        a.band = &band;
        a.y1 = kH;
        std::vector<uint32_t> buf(size_t(c.width) * kH, kPresentMarker);
        render::present_to_buffer(buf, a);
        // With the fixed layer's row kinds known, clear rows are skipped and the rows under
        // opaque ones not read: the same words.
        std::vector<uint8_t> kinds;
        for (uint32_t y = 0; y < kH; ++y)
            kinds.push_back(uint8_t(row_kind(fixed.row(y), fixed.width())));
        a.fixed_kinds = kinds.data();
        std::vector<uint32_t> with_kinds(buf.size(), kPresentMarker);
        render::present_to_buffer(with_kinds, a);
        EXPECT_EQ(with_kinds, buf) << "width " << c.width << ", shift " << c.shift;

        std::vector<uint32_t> expected(buf.size());
        const uint32_t content = c.tabbar ? kH - 5 : kH;
        for (uint32_t y = 0; y < kH; ++y) {
            uint32_t* out = &expected[size_t(y) * c.width];
            const uint32_t u = y + c.shift;
            for (uint32_t x = 0; x < c.width; ++x) {
                const int64_t r = int64_t(u) - c.top + c.scroll;
                if (y < c.top)
                    out[x] = 0;
                else if (u >= kH)
                    out[x] = kBg;
                else if (u >= content)
                    out[x] = u - content < 2 && x < tab.width()
                        ? render::rgb_of(tab.row(u - content)[x])
                        : 0;
                else if (r >= 0 && r < 60 && x < c.page_w)
                    out[x] = render::rgb_of(page.row(uint32_t(r))[x]);
                else
                    out[x] = kBg;
            }
            if (y < c.top && y < band.height())
                blend_expected(out, band.row(y), std::min(c.width, c.band_w));
            const uint32_t f = u - c.top;
            if (y < c.top || u >= kH || f < 1 || f > kH - 2) continue;
            blend_expected(out, fixed.row(f), std::min(c.width, c.fixed_w));
        }
        EXPECT_EQ(buf, expected) << "width " << c.width << ", shift " << c.shift;
    }
}

namespace {

// The integer blend written out per pixel, against the row form (eight words at a time where
// the processor allows): every alpha over every kind of word, top bytes included.
TEST(Present, BlendRowEqualsThePerPixelRule)
{
    std::mt19937 rng(4);
    std::uniform_int_distribution<uint32_t> word;
    std::vector<uint32_t> src(1003), out(1003);
    for (uint32_t i = 0; i < src.size(); ++i) {
        src[i] = (word(rng) & 0x00FFFFFFu) | (i % 256) << 24;
        if (i % 7 == 0) src[i] &= 0x00FFFFFFu;
        out[i] = word(rng);
    }
    std::vector<uint32_t> expected = out;
    for (size_t i = 0; i < src.size(); ++i) {
        const uint32_t a = src[i] >> 24;
        if (a == 0) continue;
        auto ch = [&](uint32_t s, uint32_t d) { return (s * a + d * (255 - a)) / 255; };
        expected[i] = ch(src[i] & 0xFF, (out[i] >> 16) & 0xFF) << 16
            | ch((src[i] >> 8) & 0xFF, (out[i] >> 8) & 0xFF) << 8
            | ch((src[i] >> 16) & 0xFF, out[i] & 0xFF);
    }
    render::blend_row(out.data(), src.data(), uint32_t(src.size()));
    EXPECT_EQ(out, expected);
}

} // namespace
} // namespace zrv::compositor

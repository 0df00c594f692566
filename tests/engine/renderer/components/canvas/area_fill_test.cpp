#include "engine/renderer/components/canvas/area_fill.h"

#include "engine/canvas/blend.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/par_rows.h"
#include "engine/compositor/blit_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::components::canvas {
namespace {

// The exact area of a polygon inside the unit pixel (x, y): the polygon clipped to the pixel's
// four sides, then the shoelace formula. Right for any polygon that winds each point at most once.
double area_in_pixel(const Polyline& polygon, int x, int y)
{
    std::vector<std::pair<double, double>> pts;
    for (const Point& p : polygon)
        pts.push_back({ p.x, p.y });
    auto clip = [&](auto inside, auto cut) {
        std::vector<std::pair<double, double>> out;
        for (size_t i = 0; i < pts.size(); ++i) {
            const auto a = pts[i], b = pts[(i + 1) % pts.size()];
            if (inside(a)) out.push_back(a);
            if (inside(a) != inside(b)) out.push_back(cut(a, b));
        }
        pts = std::move(out);
    };
    auto at_x = [](double v) {
        return [v](auto a, auto b) {
            const double t = (v - a.first) / (b.first - a.first);
            return std::pair { v, a.second + (b.second - a.second) * t };
        };
    };
    auto at_y = [](double v) {
        return [v](auto a, auto b) {
            const double t = (v - a.second) / (b.second - a.second);
            return std::pair { a.first + (b.first - a.first) * t, v };
        };
    };
    clip([&](auto p) { return p.first >= x; }, at_x(x));
    clip([&](auto p) { return p.first <= x + 1; }, at_x(x + 1));
    clip([&](auto p) { return p.second >= y; }, at_y(y));
    clip([&](auto p) { return p.second <= y + 1; }, at_y(y + 1));
    double area = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto a = pts[i], b = pts[(i + 1) % pts.size()];
        area += a.first * b.second - b.first * a.second;
    }
    return std::abs(area) / 2;
}

Polyline box(double x0, double y0, double x1, double y1)
{
    return { { float(x0), float(y0) }, { float(x1), float(y0) }, { float(x1), float(y1) },
        { float(x0), float(y1) } };
}

constexpr int kSize = 24;

// Simple polygons (winding 0 or 1 everywhere) get each pixel's exact area, however many edges
// cross it: along steep and nearly flat edges, at sharp and concave corners, and where the shape
// leaves the drawing bounds on any side (parts beyond the left bound still cover the columns
// right of it). Both the mask and the canvas form, the canvas one at a translucent colour.
TEST(AreaFill, SimplePolygonsCoverEachPixelByItsExactArea)
{
    struct Case {
        const char* name;
        Polyline polygon;
        DrawBounds bounds;
    } cases[] = {
        { "triangle", { { 2.3f, 3.1f }, { 21.7f, 5.6f }, { 9.2f, 20.4f } },
            { 0, kSize, 0, kSize } },
        { "nearly flat edges",
            { { 1.5f, 8.2f }, { 22.5f, 9.1f }, { 22.1f, 12.3f }, { 1.2f, 11.7f } },
            { 0, kSize, 0, kSize } },
        { "concave arrow", { { 3.5f, 4.5f }, { 20.25f, 12.0f }, { 3.5f, 19.5f }, { 9.75f, 12.0f } },
            { 0, kSize, 0, kSize } },
        { "sliver", { { 4.0f, 2.0f }, { 4.6f, 2.0f }, { 19.9f, 21.0f }, { 19.3f, 21.0f } },
            { 0, kSize, 0, kSize } },
        { "beyond every bound",
            { { -30.0f, 6.3f }, { 12.0f, -40.0f }, { 55.0f, 10.7f }, { 11.0f, 60.0f } },
            { 5, 19, 4, 20 } },
        { "left of the bound", { { -10.0f, 2.4f }, { 14.6f, 7.2f }, { -6.0f, 21.5f } },
            { 3, 16, 0, kSize } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(kSize * kSize, 0);
        const MaskRect mask { bytes.data(), 0, 0, kSize, kSize };
        const std::vector<Polyline> lines { c.polygon };
        ASSERT_TRUE(area_fill::fill_mask(lines, mask, c.bounds, 255, area_fill::Rule::NonZero));
        auto canvas = Canvas::create(kSize, kSize);
        ASSERT_TRUE(canvas.is_ok());
        canvas->set_clip(Rect { float(c.bounds.x0), float(c.bounds.y0),
            float(c.bounds.x1 - c.bounds.x0), float(c.bounds.y1 - c.bounds.y0) });
        ASSERT_TRUE(area_fill::fill(*canvas, lines, 0xC8204080u, area_fill::Rule::EvenOdd));
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
                const bool inside = c.bounds.contains(x, y);
                const double area = inside ? area_in_pixel(c.polygon, x, y) : 0;
                EXPECT_NEAR(bytes[size_t(y) * kSize + x], 255 * area, 1.0);
                EXPECT_NEAR(canvas->color_at(uint32_t(x), uint32_t(y)).a, 200 * area, 1.0);
            }
    }
}

// Two squares wound the same way: nonzero covers their union once, even-odd leaves the overlap
// empty. Each edge of one runs where the other covers the pixels whole, so the answer is exact
// there too: half a pixel of the second square inside the first leaves half a pixel lit.
TEST(AreaFill, RulesDecideTheOverlap)
{
    const Polyline a = box(2.3, 2.0, 12.0, 12.0), b = box(8.5, 6.5, 17.6, 16.4);
    const Polyline both = box(8.5, 6.5, 12.0, 12.0);
    const std::vector<Polyline> lines { a, b };
    for (const auto rule : { area_fill::Rule::NonZero, area_fill::Rule::EvenOdd }) {
        SCOPED_TRACE(rule == area_fill::Rule::NonZero ? "nonzero" : "even-odd");
        std::vector<uint8_t> bytes(kSize * kSize, 0);
        ASSERT_TRUE(area_fill::fill_mask(lines, MaskRect { bytes.data(), 0, 0, kSize, kSize },
            { 0, kSize, 0, kSize }, 255, rule));
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const double overlap = area_in_pixel(both, x, y);
                const double want = area_in_pixel(a, x, y) + area_in_pixel(b, x, y)
                    - (rule == area_fill::Rule::NonZero ? 1 : 2) * overlap;
                EXPECT_NEAR(bytes[size_t(y) * kSize + x], 255 * want, 1.0)
                    << "pixel " << x << "," << y;
            }
    }
}

// The AVX2 and the baseline copies of the filler give the same bytes (rows of crossings, both
// rules, a partial last block).
TEST(AreaFill, VectorAndBaselineCopiesAgree)
{
    const std::vector<Polyline> star { { { 11.5f, 1.2f }, { 17.3f, 21.9f }, { 1.4f, 8.7f },
        { 22.1f, 8.1f }, { 5.2f, 22.6f } } };
    for (const auto rule : { area_fill::Rule::NonZero, area_fill::Rule::EvenOdd }) {
        std::vector<uint8_t> masks[2];
        for (int k = 0; k < 2; ++k) {
            par_rows::set_avx2_for_testing(k == 0);
            masks[k].assign(kSize * 23, 0);
            ASSERT_TRUE(area_fill::fill_mask(
                star, MaskRect { masks[k].data(), 0, 0, kSize, 23 }, { 0, 23, 0, 23 }, 230, rule));
        }
        par_rows::set_avx2_for_testing(true);
        EXPECT_EQ(masks[0], masks[1]);
        EXPECT_GT(std::count(masks[0].begin(), masks[0].end(), 230), 20);
    }
}

// A fill whose box is large is resolved in bands of rows on the blit threads: the bytes are the
// ones a single thread leaves, over a translucent background, for both rules and both sinks, a
// height that ends in a partial band, and a second fill after the first (the cells each band
// clears must be clean for the next fill).
TEST(AreaFill, SharedRowsDrawAsOneThreadDoes)
{
    constexpr uint32_t kW = 701, kH = 653;
    const std::vector<Polyline> star { { { 350.5f, -20.2f }, { 590.3f, 640.9f }, { -15.4f, 210.7f },
        { 720.1f, 230.1f }, { 90.2f, 660.6f } } };
    const std::vector<Polyline> rings { box(12.25, 30.5, 690.75, 610.25),
        box(60.5, 80.75, 640.25, 560.5),
        { { 100.0f, 300.3f }, { 600.7f, 120.1f }, { 420.2f, 645.9f } } };
    for (const auto rule : { area_fill::Rule::NonZero, area_fill::Rule::EvenOdd }) {
        SCOPED_TRACE(rule == area_fill::Rule::NonZero ? "nonzero" : "even-odd");
        std::vector<uint32_t> pixels[2];
        std::vector<uint8_t> masks[2];
        for (int k = 0; k < 2; ++k) {
            compose::set_blit_thread_count_for_testing(k == 0 ? 1 : 4);
            auto canvas = Canvas::create(kW, kH);
            ASSERT_TRUE(canvas.is_ok());
            for (uint32_t y = 0; y < kH; ++y)
                for (uint32_t x = 0; x < kW; ++x)
                    canvas->row(y)[x] = 0x80000000u | (x * 2654435761u ^ y * 40503u) >> 8;
            ASSERT_TRUE(area_fill::fill(*canvas, star, 0xB0306090u, rule));
            ASSERT_TRUE(area_fill::fill(*canvas, rings, 0x7890A020u, rule));
            for (uint32_t y = 0; y < kH; ++y)
                pixels[k].insert(pixels[k].end(), canvas->row(y), canvas->row(y) + kW);
            masks[k].assign(size_t(kW) * kH, 0);
            const MaskRect mask { masks[k].data(), 0, 0, kW, kH };
            const DrawBounds bounds { 0, int32_t(kW), 0, int32_t(kH) };
            ASSERT_TRUE(area_fill::fill_mask(star, mask, bounds, 255, rule));
            ASSERT_TRUE(area_fill::fill_mask(rings, mask, bounds, 200, rule));
        }
        compose::set_blit_thread_count_for_testing(0);
        EXPECT_GT(blit_pool::running_workers(), 0u);
        EXPECT_TRUE(pixels[0] == pixels[1]);
        EXPECT_TRUE(masks[0] == masks[1]);
        EXPECT_GT(std::count(masks[0].begin(), masks[0].end(), 200), 10000);
    }
}

// The canvas form blends each pixel by the alpha the mask form gives it, over any background:
// the edge runs go to the row kernel in whole blocks of eight where the row has room, and the
// pixels past a run (outside the shape, outside the drawing bounds) must keep their bytes.
// Shapes end just short of the right border, on it and beyond it, on a width that is not a
// multiple of eight, under both rules, each kernel set and a clip.
TEST(AreaFill, CanvasPixelsBlendTheMaskAlphas)
{
    constexpr uint32_t kW = 37, kH = 29;
    struct Case {
        const char* name;
        std::vector<Polyline> lines;
        DrawBounds bounds;
    } cases[] = {
        { "short of the border", { { { 3.2f, 2.5f }, { 30.6f, 6.1f }, { 12.4f, 26.3f } } },
            { 0, int32_t(kW), 0, int32_t(kH) } },
        { "on the border", { box(20.5, 1.25, 37, 27.5), box(1.5, 4.5, 9.25, 20.75) },
            { 0, int32_t(kW), 0, int32_t(kH) } },
        { "beyond it", { { { 5.5f, -3.0f }, { 60.0f, 14.2f }, { 8.1f, 31.0f } } },
            { 0, int32_t(kW), 0, int32_t(kH) } },
        { "clipped", { { { 5.5f, -3.0f }, { 60.0f, 14.2f }, { 8.1f, 31.0f } } }, { 2, 26, 3, 25 } },
    };
    for (const char* kernels : { "avx2", "scalar" }) {
        par_rows::set_avx2_for_testing(std::string_view(kernels) == "avx2");
        for (const Case& c : cases)
            for (const auto rule : { area_fill::Rule::NonZero, area_fill::Rule::EvenOdd })
                for (const uint32_t color : { 0xB0306090u, 0xFF20C040u }) {
                    SCOPED_TRACE(std::string(c.name) + ", " + kernels);
                    std::vector<uint8_t> alphas(size_t(kW) * kH, 0);
                    ASSERT_TRUE(area_fill::fill_mask(c.lines,
                        MaskRect { alphas.data(), 0, 0, kW, kH }, c.bounds, color >> 24, rule));
                    auto canvas = Canvas::create(kW, kH);
                    ASSERT_TRUE(canvas.is_ok());
                    canvas->set_clip(Rect { float(c.bounds.x0), float(c.bounds.y0),
                        float(c.bounds.x1 - c.bounds.x0), float(c.bounds.y1 - c.bounds.y0) });
                    // Translucent, opaque and transparent pixels in turn.
                    auto background = [](uint32_t x, uint32_t y) {
                        const uint32_t rgb = (x * 2654435761u ^ y * 40503u) >> 8 & 0xFFFFFF;
                        const uint32_t kind = (x + 3 * y) % 3;
                        return rgb | (kind == 0 ? 0x7Fu : kind == 1 ? 0xFFu : 0u) << 24;
                    };
                    for (uint32_t y = 0; y < kH; ++y)
                        for (uint32_t x = 0; x < kW; ++x)
                            canvas->row(y)[x] = background(x, y);
                    ASSERT_TRUE(area_fill::fill(*canvas, c.lines, color, rule));
                    size_t blended = 0;
                    for (uint32_t y = 0; y < kH; ++y)
                        for (uint32_t x = 0; x < kW; ++x) {
                            const uint32_t a = alphas[size_t(y) * kW + x];
                            const uint32_t before = background(x, y);
                            const uint32_t want = a == 0 ? before
                                : a == 255               ? (color | 0xFF000000u)
                                                         : blend::over(before, color, a);
                            blended += a != 0;
                            ASSERT_EQ(canvas->row(y)[x], want) << "pixel " << x << "," << y;
                        }
                    EXPECT_GT(blended, 100u);
                }
    }
    par_rows::set_avx2_for_testing(true);
}

// Shapes the cells cannot hold are handed back; nothing is drawn.// Shapes the cells cannot hold
// are handed back; nothing is drawn.
TEST(AreaFill, DeclinesWhatItCannotHold)
{
    auto canvas = Canvas::create(4096, 4096);
    ASSERT_TRUE(canvas.is_ok());
    const std::vector<Polyline> huge { box(0, 0, 4096, 4096) };
    EXPECT_FALSE(area_fill::fill(*canvas, huge, 0xFF0000FFu, area_fill::Rule::NonZero));
    const std::vector<Polyline> not_finite { { { 1, 1 }, { NAN, 5 }, { 9, 9 } } };
    EXPECT_FALSE(area_fill::fill(*canvas, not_finite, 0xFF0000FFu, area_fill::Rule::NonZero));
    EXPECT_EQ(canvas->color_at(10, 10).a, 0);
}

// A clip's fill notes the mask's extent as it writes the rows: the same bytes as fill_mask and
// the same box and runs of 255s as scanning the mask afterwards, for shapes with several runs
// to a row (a ring, two squares a short and a long way apart), one with no full pixel, one cut
// by the bounds, an empty one, and one large enough to be shared between threads.
TEST(AreaFill, ClipFillFindsWhatTheScanFinds)
{
    constexpr uint32_t kW = 640, kH = 600;
    auto circle = [](float cx, float cy, float r, bool reverse) {
        Polyline out;
        for (int k = 0; k < 96; ++k) {
            const float t = 6.2831853f * float(reverse ? 96 - k : k) / 96;
            out.push_back({ cx + r * std::cos(t), cy + r * std::sin(t) });
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<Polyline> lines;
        DrawBounds bounds;
    } cases[] = {
        { "circle", { circle(60.3f, 70.6f, 40.2f, false) }, { 0, int32_t(kW), 0, int32_t(kH) } },
        { "ring", { circle(200.5f, 150.2f, 80.7f, false), circle(200.5f, 150.2f, 30.1f, true) },
            { 0, int32_t(kW), 0, int32_t(kH) } },
        { "squares close by", { box(10.5, 300.2, 30.7, 340.9), box(41.2, 310.6, 80.4, 350.1) },
            { 0, int32_t(kW), 0, int32_t(kH) } },
        { "squares far apart", { box(10.5, 400.2, 30.7, 440.9), box(301.2, 410.6, 380.4, 450.1) },
            { 0, int32_t(kW), 0, int32_t(kH) } },
        { "no full pixel", { { { 400.2f, 20.3f }, { 400.9f, 20.3f }, { 520.6f, 90.8f } } },
            { 0, int32_t(kW), 0, int32_t(kH) } },
        { "cut by the bounds", { circle(500.4f, 300.8f, 90.3f, false) }, { 450, 560, 250, 330 } },
        { "nothing inside the bounds", { circle(50.0f, 50.0f, 10.0f, false) },
            { 300, 400, 300, 400 } },
        { "shared between threads",
            { circle(320.2f, 300.1f, 295.3f, false), circle(320.2f, 300.1f, 100.4f, false) },
            { 0, int32_t(kW), 0, int32_t(kH) } },
    };
    compose::set_blit_thread_count_for_testing(4);
    for (const Case& c : cases)
        for (const auto rule : { area_fill::Rule::NonZero, area_fill::Rule::EvenOdd }) {
            SCOPED_TRACE(std::string(c.name)
                + (rule == area_fill::Rule::NonZero ? " nonzero" : " even-odd"));
            std::vector<uint8_t> noted(size_t(kW) * kH, 0), plain(noted.size(), 0);
            const auto found = area_fill::fill_clip_mask(
                c.lines, MaskRect { noted.data(), 0, 0, kW, kH }, c.bounds, rule);
            ASSERT_TRUE(found);
            ASSERT_TRUE(area_fill::fill_mask(
                c.lines, MaskRect { plain.data(), 0, 0, kW, kH }, c.bounds, 255, rule));
            ASSERT_TRUE(noted == plain);
            const IRect within { uint32_t(c.bounds.x0), uint32_t(c.bounds.y0),
                uint32_t(c.bounds.x1), uint32_t(c.bounds.y1) };
            const clipdash::MaskScan want = clipdash::scan_mask(plain, kW, kH, within);
            ASSERT_EQ(found->box.has_value(), want.box.has_value());
            if (!want.box) continue;
            EXPECT_EQ(found->box->left, want.box->left);
            EXPECT_EQ(found->box->top, want.box->top);
            EXPECT_EQ(found->box->right, want.box->right);
            EXPECT_EQ(found->box->bottom, want.box->bottom);
            ASSERT_EQ(found->inside.size(), want.inside.size());
            for (size_t i = 0; i < want.inside.size(); ++i) {
                EXPECT_EQ(found->inside[i].first, want.inside[i].first) << "row " << i;
                EXPECT_EQ(found->inside[i].end, want.inside[i].end) << "row " << i;
            }
        }
    compose::set_blit_thread_count_for_testing(0);
}

// Curves are cut into few chords, none straying from the curve by more than the tolerance:
// every point of the curve (sampled densely) lies that close to the polyline, the chords end on
// the curve's own end points, a straight curve is one chord, and a curve that is not finite
// gives a bounded number of points.
TEST(AreaFill, ChordsStayWithinTheToleranceOfTheCurve)
{
    constexpr float kTolerance = 0.05f;
    struct Case {
        const char* name;
        Path path;
        size_t most_points; // after the start point
    };
    auto cubic
        = [](float x0, float y0, float c1x, float c1y, float c2x, float c2y, float x, float y) {
              Path p;
              p.move_to(x0, y0).cubic_to(c1x, c1y, c2x, c2y, x, y);
              return p;
          };
    Path circle;
    circle.add_circle(200, 200, 150);
    Path quad;
    quad.move_to(10, 300).quad_to(200, -100, 390, 300);
    Case cases[] = {
        { "circle", circle, 4 * 40 + 1 },
        { "s-curve", cubic(0, 0, 300, 0, -100, 300, 200, 300), 100 },
        { "quadratic", quad, 70 },
        { "straight cubic", cubic(0, 0, 10, 10, 20, 20, 30, 30), 1 },
        { "tiny", cubic(5, 5, 5.2f, 5.1f, 5.3f, 5.0f, 5.4f, 5.2f), 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Polyline> lines = area_fill::flatten(c.path, kTolerance);
        const std::vector<Polyline> fine = c.path.flatten(0.001f);
        ASSERT_EQ(lines.size(), fine.size());
        for (size_t k = 0; k < lines.size(); ++k) {
            const Polyline& chords = lines[k];
            ASSERT_GE(chords.size(), 2u);
            EXPECT_LE(chords.size() - 1, c.most_points);
            EXPECT_EQ(chords.front(), fine[k].front());
            EXPECT_EQ(chords.back(), fine[k].back());
            // The finest flattening stands for the curve: each of its points lies near a chord.
            double worst = 0;
            for (const Point& p : fine[k]) {
                double nearest = INFINITY;
                for (size_t i = 1; i < chords.size(); ++i) {
                    const double ax = chords[i - 1].x, ay = chords[i - 1].y;
                    const double dx = chords[i].x - ax, dy = chords[i].y - ay;
                    const double len = dx * dx + dy * dy;
                    const double t = len > 0
                        ? std::clamp(((p.x - ax) * dx + (p.y - ay) * dy) / len, 0.0, 1.0)
                        : 0.0;
                    nearest = std::min(nearest, std::hypot(ax + t * dx - p.x, ay + t * dy - p.y));
                }
                worst = std::max(worst, nearest);
            }
            EXPECT_LE(worst, kTolerance + 1e-3);
        }
    }
    const std::vector<Polyline> nan
        = area_fill::flatten(cubic(0, 0, NAN, 1, 2, 2, 3, 3), kTolerance);
    ASSERT_EQ(nan.size(), 1u);
    EXPECT_LE(nan[0].size(), 3u);
}

} // namespace
} // namespace zrv::components::canvas

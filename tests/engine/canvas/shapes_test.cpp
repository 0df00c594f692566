/*
 * Draws rectangles, circles, rounded rectangles and lines on small canvases and compares the
 * resulting pixel words, so rounding, clipping and blending are pinned down to exact bytes. Most
 * tests are tables or blocks that give each case a fresh canvas, then check either single pixels
 * or the full list that painted() collects. The rounded-rectangle and disc tests also compare the
 * canvas's own drawing with slow per-pixel helpers over 600 pseudo-random cases. Expected alphas
 * come from coverage times 255, so a change to a rounding rule shows up here first.
 */
#include "engine/canvas/canvas.h"

#include "engine/canvas/raster_util.h"
#include "engine/canvas/rect_aa.h"

#include "canvas_test_util.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace zrv {
namespace {

using test::kOpaqueRed;
using test::kWhite;
using test::make_canvas;
using test::rgba;

// The set of pixels whose alpha is not 0, as "x,y" pairs in row order.
std::vector<std::pair<int, int>> painted(const Canvas& c)
{
    // Rows form the outer loop, and the vectors are compared element by element, so an expected
    // list must also run row by row and left to right. A pixel holding colour bytes but alpha 0 is
    // left out.
    std::vector<std::pair<int, int>> out;
    for (uint32_t y = 0; y < c.height(); ++y)
        for (uint32_t x = 0; x < c.width(); ++x)
            if (c.pixel(x, y) >> 24) out.emplace_back(int(x), int(y));
    return out;
}

TEST(FillRect, TruncatesEdgesAndClips)
{
    struct Case {
        const char* name;
        Rect rect;
        Point translation;
        std::vector<std::pair<int, int>> expected;
    };
    // Edges are truncated, not blended: x from 0.5 to 2.5 becomes columns 0 and 1, all fully
    // painted. The offscreen rectangle ends at -5 + 3 = -2, before the first column, and a
    // negative width or a NaN edge paints nothing.
    const Case cases[] = {
        { "HalfPixelOffsets", { 0.5f, 0.5f, 2, 2 }, {},
            { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } } },
        { "Offscreen", { -5, -5, 3, 3 }, {}, {} },
        { "NegativeWidth", { 3, 0, -2, 2 }, {}, {} },
        { "Translated", { 0, 0, 1, 1 }, { 2, 3 }, { { 2, 3 } } },
        { "NaN", { NAN, 0, 2, 2 }, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas = make_canvas(5, 5);
        canvas.set_translation(c.translation);
        canvas.fill_rect(c.rect, Color::rgba(255, 0, 0));
        EXPECT_EQ(painted(canvas), c.expected);
    }
    Canvas clipped = make_canvas(5, 5);
    // The clip covers x 1 to 3 and y 1 to 2, with the far edges excluded, which leaves two pixels
    // of the 5 x 5 fill.
    clipped.clip_rect({ 1, 1, 2, 1 });
    clipped.fill_rect({ 0, 0, 5, 5 }, Color::rgba(255, 0, 0));
    EXPECT_EQ(painted(clipped), (std::vector<std::pair<int, int>> { { 1, 1 }, { 2, 1 } }));
}

TEST(FillRect, TransparentColourStillReachesTransparentPixels)
{
    Canvas c = make_canvas(2, 1);
    c.set_pixel(1, 0, kWhite);
    c.fill_rect({ 0, 0, 2, 1 }, Color::rgba(9, 8, 7, 0));
    // The whole word is compared because painted() cannot see this write: the pixel takes the
    // colour bytes 9, 8, 7 although its alpha stays 0. Over opaque white the same fill changes
    // nothing.
    EXPECT_EQ(c.pixel(0, 0), rgba(9, 8, 7, 0));
    EXPECT_EQ(c.pixel(1, 0), kWhite);
}

TEST(DrawRect, StrokeBandsOverlapAtCorners)
{
    Canvas c = make_canvas(6, 6, kWhite);
    c.draw_rect({ 1, 1, 4, 4 }, { PaintStyle::Stroke, Color::rgba(0, 0, 0, 128), 1, false });
    // The corner belongs to a horizontal and a vertical band, so it is blended twice. Black at
    // alpha 128 takes white to 255 * 127 / 255 = 127, then 127 * 127 / 255 = 63. The next pixel
    // along lies in one band and stops at 127.
    EXPECT_EQ(c.pixel(1, 1), rgba(63, 63, 63, 255));
    EXPECT_EQ(c.pixel(2, 1), rgba(127, 127, 127, 255));
    EXPECT_EQ(c.pixel(2, 2), kWhite);
    EXPECT_EQ(c.pixel(0, 0), kWhite);

    Canvas both = make_canvas(6, 6);
    both.draw_rect(
        { 1, 1, 4, 4 }, { PaintStyle::FillAndStroke, Color::rgba(0, 0, 0, 255), 1, false });
    // 16 is 4 x 4: the stroke lies inside the rectangle's edges and adds no pixels around the
    // fill.
    EXPECT_EQ(painted(both).size(), 16u);
}

TEST(AxisRectAa, EdgesGetFractionalCoverage)
{
    const uint32_t red = kOpaqueRed;
    {
        Canvas c = make_canvas(30, 30);
        c.fill_axis_rect_aa(10, 20, 10, 20, 9, 21, red);
        EXPECT_EQ(painted(c).size(), 100u);
        EXPECT_EQ(c.pixel(10, 10), red);
        EXPECT_EQ(c.pixel(19, 19), red);
    }
    {
        Canvas c = make_canvas(30, 30);
        c.fill_axis_rect_aa(10.5f, 20, 10, 20, 9, 21, red);
        // Column 10 is covered from 10.5 to 11, and half of 255 rounds up to 128.
        EXPECT_EQ(c.pixel(10, 12), rgba(255, 0, 0, 128));
        EXPECT_EQ(c.pixel(11, 12), red);
    }
    {
        // 0.25 px tall from y = 5: one sub-sample of row 5.
        Canvas c = make_canvas(30, 30);
        c.fill_axis_rect_aa(2, 8, 5, 5.25f, 4, 6, red);
        // One of four sub-samples gives 255 / 4 = 63.75, rounded to 64. The six painted pixels are
        // columns 2 to 7 of that single row.
        EXPECT_EQ(c.pixel(4, 5), rgba(255, 0, 0, 64));
        EXPECT_EQ(painted(c).size(), 6u);
    }
    {
        Canvas c = make_canvas(30, 30);
        c.fill_axis_rect_aa(2.25f, 2.75f, 5, 6, 4, 7, red);
        // Both vertical edges fall within column 2, so its coverage is the distance between them,
        // 2.75 - 2.25 = 0.5, and neither neighbour is touched.
        EXPECT_EQ(c.pixel(2, 5), rgba(255, 0, 0, 128));
        EXPECT_EQ(painted(c).size(), 1u);
    }
    {
        // Three sub-samples of the first and of the last row, all four of those between.
        Canvas c = make_canvas(30, 30);
        c.fill_axis_rect_aa(2, 8, 10.3f, 20.7f, 9, 22, red);
        for (uint32_t y = 9; y <= 21; ++y) {
            SCOPED_TRACE(y);
            // Row 10 is really covered by 0.7, which would give an alpha of about 178. Vertical
            // coverage moves in quarters, so three sub-samples give 255 * 3 / 4 = 191.
            const uint32_t want = y == 10 || y == 20 ? rgba(255, 0, 0, 191)
                : y > 10 && y < 20                   ? red
                                                     : 0u;
            EXPECT_EQ(c.pixel(4, y), want);
        }
    }
}

TEST(AxisRectAa, RecognisesRectanglesOnly)
{
    using rect_aa::Edges;
    struct Case {
        const char* name;
        std::vector<Polyline> lines;
        std::optional<Edges> expected;
    };
    // Edges are listed as left, right, top, bottom, whichever corner the outline starts from. A
    // fifth point is accepted when it repeats the first, as in (5, 7), and refused otherwise, as
    // in (1, 3). Four equal points still count as a rectangle, one of zero size, so that case
    // expects edges and not nullopt.
    const Case cases[] = {
        { "Clockwise", { { { 1, 2 }, { 5, 2 }, { 5, 7 }, { 1, 7 } } }, Edges { 1, 5, 2, 7 } },
        { "VerticalFirstClosed", { { { 5, 7 }, { 5, 2 }, { 1, 2 }, { 1, 7 }, { 5, 7 } } },
            Edges { 1, 5, 2, 7 } },
        { "ClosedWrongly", { { { 1, 2 }, { 5, 2 }, { 5, 7 }, { 1, 7 }, { 1, 3 } } }, std::nullopt },
        { "TwoPolylines", { { { 1, 2 }, { 5, 2 }, { 5, 7 }, { 1, 7 } }, { { 0, 0 } } },
            std::nullopt },
        { "Rotated", { { { 0, 5 }, { 5, 0 }, { 10, 5 }, { 5, 10 } } }, std::nullopt },
        { "Infinite", { { { 0, 0 }, { INFINITY, 0 }, { INFINITY, 5 }, { 0, 5 } } }, std::nullopt },
        { "Degenerate", { { { 1, 2 }, { 1, 2 }, { 1, 2 }, { 1, 2 } } }, Edges { 1, 1, 2, 2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rect_aa::axis_rect(c.lines), c.expected);
    }
}

TEST(Circle, SmallAndEdgeCases)
{
    {
        Canvas c = make_canvas(5, 5);
        c.fill_circle(kOpaqueRed, true, 2.5f, 2.5f, 0);
        EXPECT_EQ(painted(c), (std::vector<std::pair<int, int>> { { 2, 2 } }));
        // The pixel's centre is at distance 0, so coverage is radius + 0.5 - distance = 0.5, an
        // alpha of 128.
        EXPECT_EQ(c.pixel(2, 2), rgba(255, 0, 0, 128));
    }
    {
        Canvas c = make_canvas(5, 5);
        c.fill_circle(kOpaqueRed, false, 2.5f, 2.5f, 0);
        EXPECT_EQ(c.pixel(2, 2), kOpaqueRed);
        // Drawn on the same canvas as the disc before it, so a count of 1 means that it adds no
        // further pixel.
        c.fill_circle(kOpaqueRed, false, 2.4f, 2.5f, 0);
        EXPECT_EQ(painted(c).size(), 1u);
    }
    {
        // A zero-width ring still touches pixels whose centre is exactly at distance r.
        Canvas c = make_canvas(9, 9);
        c.stroke_circle({ PaintStyle::Stroke, Color::rgba(255, 0, 0), 0, true }, 4.5f, 4.5f, 2);
        EXPECT_EQ(c.pixel(6, 4), rgba(255, 0, 0, 128));
        EXPECT_EQ(c.pixel(4, 4), 0u);
    }
    {
        Canvas c = make_canvas(21, 21);
        c.draw_circle({ PaintStyle::Stroke, Color::rgba(255, 0, 0), 2, true }, 10.5f, 10.5f, 6);
        EXPECT_EQ(c.pixel(10, 10), 0u);
        // The ring spans distances 5 to 7 from the centre. Pixel 16 has its centre at 16.5,
        // distance 6, in the middle of the band; pixel 19 is at distance 9 and pixel 10 at 0, both
        // outside it.
        EXPECT_EQ(c.pixel(16, 10), kOpaqueRed);
        EXPECT_EQ(c.pixel(19, 10), 0u);
    }
}

TEST(RoundRect, RadiusLimitsAndCorners)
{
    Canvas plain = make_canvas(10, 10);
    plain.fill_round_rect(kOpaqueRed, 1, 1, 5, 5, 0.5f);
    // A radius of 0.5 is too small to round anything, so all 5 x 5 pixels are painted, corners
    // included.
    EXPECT_EQ(painted(plain).size(), 25u);

    // Radius 100 on 40 x 20 becomes 10: the corner pixel stays empty, the middle of an edge is
    // full.
    Canvas c = make_canvas(50, 30);
    c.fill_round_rect(kOpaqueRed, 5, 5, 40, 20, 100);
    EXPECT_EQ(c.pixel(5, 5), 0u);
    EXPECT_EQ(c.pixel(25, 5), kOpaqueRed);
    // The pixel's centre (5.5, 15.5) is about 9.513 from the arc's centre (15, 15). Coverage is 10
    // + 0.5 - 9.513 = 0.987, and 0.987 * 255 rounds to 252.
    EXPECT_EQ(c.pixel(5, 15) >> 24, 252u); // a 40 x 20 pill: the left edge is an arc too
    EXPECT_EQ(c.pixel(44, 24), 0u);
    EXPECT_EQ(c.pixel(25, 15), kOpaqueRed);
    const uint32_t corner = c.pixel(8, 8);
    EXPECT_GT(corner >> 24, 0u);
    // Symmetric corners.
    EXPECT_EQ(c.pixel(6, 10), c.pixel(43, 10));
    // The shape spans y 5 to 25, so the centres of rows 10 and 19, at 10.5 and 19.5, are both 4.5
    // from its middle at 15.
    EXPECT_EQ(c.pixel(6, 10), c.pixel(6, 19));
}

namespace {

// The corners painted one pixel at a time, as fill_round_rect did before its arcs' insides
// blended as spans: the reference the span form must match byte for byte.
void fill_round_rect_per_pixel(
    Canvas& canvas, uint32_t color, float x, float y, float width, float height, float radius)
{
    // Written as a negated comparison so that a NaN size returns here as well as a zero or
    // negative one.
    if (!(width > 0) || !(height > 0)) return;
    const float r = std::max(std::min({ radius, width / 2, height / 2 }), 0.0f);
    const Color c = Color::from_word(color);
    // A NaN radius passes through the min and max above unchanged and fails this comparison, so it
    // ends up as a plain rectangle, like a radius under 0.6.
    if (!(r >= 0.6f)) {
        canvas.fill_rect({ x, y, width, height }, c);
        return;
    }
    // The middle band takes the full width and the other two only the stretch between the corners.
    // Keeping the bands apart matters for translucent colours, where a pixel blended twice would
    // come out darker or denser.
    canvas.fill_rect({ x, y + r, width, height - 2 * r }, c);
    canvas.fill_rect({ x + r, y, width - 2 * r, r }, c);
    canvas.fill_rect({ x + r, y + height - r, width - 2 * r, r }, c);
    // fill_rect was given untranslated coordinates, but the corner pixels go through set_pixel, so
    // the translation is added by hand from here on.
    const float tx = canvas.translation().x;
    const float ty = canvas.translation().y;
    const DrawBounds b = canvas.draw_bounds();
    // These limits end each corner where the bands begin. If x + r is 15.3, the corner's own
    // ceiling would reach column 15, which the truncated band also paints; the floor of 15 stops
    // the corner at column 14 and keeps that column from being blended twice.
    const int32_t top_limit = raster::floor_i32((y + r + ty));
    const int32_t bottom_limit = raster::floor_i32((y + height - r + ty));
    const int32_t left_limit = raster::floor_i32((x + r + tx));
    const int32_t right_limit = raster::floor_i32((x + width - r + tx));
    // ax and ay are the centre of the arc, sx and sy the top left of the r x r box around the
    // corner. The flags choose which limit cuts that box: a top or left corner has its end
    // lowered, a bottom or right one its start raised.
    struct Corner {
        float ax, ay, sx, sy;
        bool top, left;
    };
    const Corner corners[4] = {
        { x + r, y + r, x, y, true, true },
        { x + width - r, y + r, x + width - r, y, true, false },
        { x + width - r, y + height - r, x + width - r, y + height - r, false, false },
        { x + r, y + height - r, x, y + height - r, false, true },
    };
    for (const Corner& corner : corners) {
        const float ax = corner.ax + tx;
        const float ay = corner.ay + ty;
        const float sx = corner.sx + tx;
        const float sy = corner.sy + ty;
        int32_t c0 = std::max(raster::floor_i32((sx)), b.x0);
        int32_t c1 = std::min(raster::ceil_i32((sx + r)), b.x1);
        int32_t r0 = std::max(raster::floor_i32((sy)), b.y0);
        int32_t r1 = std::min(raster::ceil_i32((sy + r)), b.y1);
        if (corner.top)
            r1 = std::min(r1, top_limit);
        else
            r0 = std::max(r0, bottom_limit);
        if (corner.left)
            c1 = std::min(c1, left_limit);
        else
            c0 = std::max(c0, right_limit);
        for (int32_t py = r0; py < r1; ++py) {
            const float dy = float(py) + 0.5f - ay;
            for (int32_t px = c0; px < c1; ++px) {
                const float dx = float(px) + 0.5f - ax;
                // Coverage falls in a straight line across one pixel: 1 up to a distance of r -
                // 0.5, one half at exactly r, and 0 from r + 0.5 outwards.
                const float coverage
                    = std::clamp(r + 0.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
                if (coverage <= 0) continue;
                const uint32_t a = raster::coverage_alpha(c.a, coverage);
                // Faint coverage can round to alpha 0, and such a pixel is skipped altogether.
                if (a) canvas.set_pixel(px, py, word_with_alpha(color, a));
            }
        }
    }
}

// An anti-aliased disc painted one pixel at a time, as fill_circle did before rows' insides
// blended as spans.
void fill_circle_per_pixel(Canvas& canvas, uint32_t color, float cx, float cy, float r)
{
    cx += canvas.translation().x;
    cy += canvas.translation().y;
    const uint32_t alpha = color >> 24;
    // Clamping comes before the conversion to an integer, so a disc partly off the canvas never
    // yields a negative index. The end is exclusive: for cx 2.5 and r 0 the columns are 1 and 2,
    // which includes the one whose centre is hit.
    const int32_t x0 = raster::trunc_i32(std::max(cx - r - 1, 0.0f));
    const int32_t x1 = raster::trunc_i32(std::min(cx + r + 1, float(canvas.width())));
    const int32_t y0 = raster::trunc_i32(std::max(cy - r - 1, 0.0f));
    const int32_t y1 = raster::trunc_i32(std::min(cy + r + 1, float(canvas.height())));
    for (int32_t row = y0; row < y1; ++row) {
        const float dy = float(row) + 0.5f - cy;
        for (int32_t col = x0; col < x1; ++col) {
            const float dx = float(col) + 0.5f - cx;
            const float d = std::sqrt(dx * dx + dy * dy);
            // With a radius below -0.5 the limit is negative, so no distance passes and nothing is
            // painted.
            if (d > r + 0.5f) continue;
            const float coverage = std::min(r + 0.5f - d, 1.0f);
            if (coverage <= 0) continue;
            const uint32_t a = raster::coverage_alpha(alpha, coverage);
            if (a) canvas.set_pixel(col, row, word_with_alpha(color, a));
        }
    }
}

} // namespace

TEST(RoundRect, SpanRowsMatchPerPixelRule)
{
    // A background that changes every pixel, partly translucent, so any blend that differs
    // from the per-pixel rule shows.
    const auto background = [](uint32_t w, uint32_t h) {
        Canvas canvas = make_canvas(w, h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                canvas.set_pixel(int32_t(x), int32_t(y),
                    rgba((x * 7 + y) & 255, (y * 5) & 255, (x ^ y) & 255, 96 + ((x + y) & 127)));
        return canvas;
    };
    // The seed is fixed, so the case number in a failure message points to the same case on the
    // next run. All values come from one sequence, and some are drawn only for certain i, so
    // adding, removing or reordering a draw changes the cases after it.
    std::mt19937 rng(51);
    const auto uniform
        = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    // The alphas include both ends of the range and their neighbours, 0, 1, 254 and 255, where
    // rounding differences in blending are most likely to show.
    const uint32_t colours[] = { kOpaqueRed, rgba(20, 200, 90, 128), rgba(250, 250, 250, 1),
        rgba(0, 0, 0, 254), rgba(9, 9, 9, 0) };
    size_t painted_pixels = 0;
    for (int i = 0; i < 600; ++i) {
        // Every seventh case takes a radius from 0.6 to 1.0, at and just above the point where
        // corners start to be rounded, which the uniform draw would seldom hit.
        const float radius = i % 7 == 0 ? 0.6f + float(i % 5) * 0.1f : uniform(0.6f, 50.0f);
        const float width = uniform(1.0f, 130.0f);
        const float height = uniform(1.0f, 110.0f);
        const float x = uniform(-30.0f, 100.0f);
        const float y = uniform(-30.0f, 90.0f);
        const uint32_t colour = colours[i % std::size(colours)];
        const float tx = i % 3 == 0 ? uniform(-20.0f, 20.0f) : 0.0f;
        const float ty = i % 3 == 0 ? uniform(-20.0f, 20.0f) : 0.0f;
        const bool clipped = i % 4 == 1;
        const Rect clip { uniform(0.0f, 60.0f), uniform(0.0f, 50.0f), uniform(5.0f, 90.0f),
            uniform(5.0f, 80.0f) };
        Canvas ours = background(160, 140);
        Canvas reference = background(160, 140);
        for (Canvas* canvas : { &ours, &reference }) {
            canvas->translate(tx, ty);
            if (clipped) canvas->clip_rect(clip);
        }
        ours.fill_round_rect(colour, x, y, width, height, radius);
        fill_round_rect_per_pixel(reference, colour, x, y, width, height, radius);
        // An untouched background shows how many pixels the reference really changed. Without that
        // total, two canvases that both stayed blank would pass the comparison.
        const Canvas before = background(160, 140);
        painted_pixels += test::count_differences(before, reference);
        ASSERT_EQ(test::count_differences(ours, reference), 0u)
            << "case " << i << ": " << x << "," << y << " " << width << "x" << height << " r "
            << radius << " colour " << std::hex << colour;
        // A disc through the same place, clip and translation.
        const float disc = i % 11 == 0 ? uniform(-2.0f, 0.6f) : radius;
        ours.fill_circle(colour, true, x, y, disc);
        fill_circle_per_pixel(reference, colour, x, y, disc);
        ASSERT_EQ(test::count_differences(ours, reference), 0u)
            << "disc " << i << ": " << x << "," << y << " r " << disc << " colour " << std::hex
            << colour;
    }
    EXPECT_GT(painted_pixels, 100'000u); // the cases reach the canvas
}

TEST(DrawLine, WuAndBresenham)
{
    struct Case {
        const char* name;
        bool anti_alias;
        Point a, b;
        std::vector<std::pair<int, int>> pixels;
        uint32_t alpha;
    };
    std::vector<std::pair<int, int>> row0, diagonal, two_rows,
        bresenham { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 1 } };
    for (int k = 0; k <= 10; ++k) {
        row0.emplace_back(k, 0);
        diagonal.emplace_back(k, k);
    }
    // A line at y = 0.5 is shared equally by rows 0 and 1, hence alpha 128 in both. The row loop
    // is outermost to match the order of painted().
    for (int y = 0; y < 2; ++y)
        for (int k = 0; k <= 10; ++k)
            two_rows.emplace_back(k, y);
    const Case cases[] = {
        { "Horizontal", true, { 0, 0 }, { 10, 0 }, row0, 255 },
        { "Diagonal", true, { 0, 0 }, { 10, 10 }, diagonal, 255 },
        { "HalfPixel", true, { 0, 0.5f }, { 10, 0.5f }, two_rows, 128 },
        { "Bresenham", false, { 0, 0 }, { 3, 1 }, bresenham, 255 },
        { "BresenhamBackwards", false, { 3, 1 }, { 0, 0 },
            { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 1 } }, 255 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas = make_canvas(12, 12);
        // The stroke width is 7, yet the expected lines are one pixel thick: draw_line does not
        // use the width.
        canvas.draw_line({ PaintStyle::Stroke, Color::rgba(255, 0, 0), 7, c.anti_alias }, c.a.x,
            c.a.y, c.b.x, c.b.y);
        EXPECT_EQ(painted(canvas), c.pixels);
        for (const auto& [x, y] : c.pixels)
            EXPECT_EQ(canvas.pixel(uint32_t(x), uint32_t(y)) >> 24, c.alpha);
    }
}

// Lines far beyond the canvas must neither hang nor paint anything they do not cross; the parts
// that do cross the canvas are drawn as if the line were short.
TEST(DrawLine, HugeAndNonFiniteEndsFinishQuickly)
{
    struct Case {
        const char* name;
        Point a, b;
        std::vector<std::pair<int, int>> opaque; // empty: nothing may be painted
    };
    std::vector<std::pair<int, int>> row2, row4, diagonal;
    for (int k = 0; k < 8; ++k) {
        row2.emplace_back(k, 2);
        row4.emplace_back(k, 4);
        diagonal.emplace_back(k, k);
    }
    // The ends grow past one numeric limit after another: 3e9 exceeds a 32-bit integer, 1e19 a
    // 64-bit one, and the span from -3e38 to 3e38 overflows float although both ends are finite.
    // An infinite or NaN coordinate paints nothing, even when the other end is on the canvas.
    const Case cases[] = {
        { "DiagonalToFar", { 0, 0 }, { 3e9f, 3e9f }, diagonal },
        { "AcrossFromFarToFar", { -3e9f, 4 }, { 3e9f, 4 }, row4 },
        { "AcrossBeyondInt64", { -1e19f, 4 }, { 1e19f, 4 }, row4 },
        { "PointBeyondInt64", { 1e19f, 0 }, { 1e19f, 0 }, {} },
        { "VerticalBeyondInt64", { 1e19f, -1e19f }, { 1e19f, 1e19f }, {} },
        { "NegativePointBeyondInt64", { -1e19f, -1e19f }, { -1e19f, -1e19f }, {} },
        { "BeyondFloatRange", { -3e38f, 2 }, { 3e38f, 2 }, row2 },
        { "Infinite", { 0, 0 }, { INFINITY, 1 }, {} },
        { "NotANumber", { NAN, 0 }, { 5, 5 }, {} },
    };
    for (bool aa : { false, true }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (aa ? " anti-aliased" : " plain"));
            Canvas canvas = make_canvas(8, 8);
            const Paint paint { PaintStyle::Stroke, Color::rgba(255, 0, 0), 1, aa };
            canvas.draw_line(paint, c.a.x, c.a.y, c.b.x, c.b.y);
            if (c.opaque.empty()) {
                EXPECT_TRUE(painted(canvas).empty());
            }
            for (const auto& [x, y] : c.opaque)
                EXPECT_EQ(canvas.pixel(uint32_t(x), uint32_t(y)), kOpaqueRed) << x << "," << y;
            // A thin stroke along the same line takes the same path through the canvas.
            Path path;
            path.move_to(c.a.x, c.a.y).line_to(c.b.x, c.b.y);
            // Nothing is asserted about this stroke's pixels; it passes by returning. It comes
            // after the checks because it paints on the same canvas.
            canvas.draw_path(path, paint);
        }
    }
}

} // namespace
} // namespace zrv

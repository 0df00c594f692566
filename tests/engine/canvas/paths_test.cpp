/*
 * Draws paths, polylines and strokes on canvases and checks the pixels: summed alpha against a
 * known area, exact values at chosen points, or a match with a mask or a second canvas filled
 * another way. Colours are 32-bit words with alpha in the top byte and red in the lowest, and a
 * new canvas starts at 0 unless given a colour, so the top byte can be read directly as coverage.
 * The fill rule is not an argument of the fill calls: it is state that fill_rule::scoped sets
 * while its callback runs, so drawing under a chosen rule has to happen inside that callback.
 */
#include "engine/canvas/canvas.h"

#include "engine/canvas/fill_rule.h"

#include "canvas_test_util.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace zrv {
namespace {

using test::kOpaqueRed;
using test::kWhite;
using test::make_canvas;
using test::rgba;

// Total coverage in pixels: each pixel's alpha over 255.
double covered_area(const Canvas& c)
{
    // Only alpha is summed, so the result is an area only if the canvas started transparent and
    // the paint was opaque: two pixels at 255 and one at 128 give about 2.5.
    double sum = 0;
    for (uint32_t p : c.pixels())
        sum += double(p >> 24) / 255.0;
    return sum;
}

// Returns n + 1 points with the last equal to the first. At i == n the index wraps to 0, so both
// ends come from the same arithmetic and match exactly; using a full turn in float could leave
// them slightly apart. n must be above zero, since it is both divisor and modulus.
Polyline regular_polygon(float cx, float cy, float r, int n, float phase)
{
    Polyline line;
    for (int i = 0; i <= n; ++i) {
        const float a = phase + float(i % n) * 2 * std::numbers::pi_v<float> / float(n);
        line.push_back({ cx + r * std::cos(a), cy + r * std::sin(a) });
    }
    return line;
}

TEST(FillPath, AntiAliasedCoverageMatchesTheArea)
{
    struct Case {
        const char* name;
        std::vector<Polyline> lines;
        double area;
    };
    const float rot = std::numbers::pi_v<float> / 4;
    // A square whose corners lie r from its centre has side r * sqrt(2), so this r gives side 20
    // and area 400 at any rotation.
    const float r = 20 / std::sqrt(2.0f);
    // The expected areas are exact geometry. The triangle is half the cross product of two edges
    // from its first corner, (49.8 * 65.2 - 15.2 * 14.5) / 2, about 1513; the hexagon is 1.5 *
    // sqrt(3) * 625, about 1624.
    std::vector<Case> cases = {
        { "Triangle", { { { 10.3f, 5.7f }, { 60.1f, 20.2f }, { 25.5f, 70.9f }, { 10.3f, 5.7f } } },
            0.5 * std::fabs((60.1 - 10.3) * (70.9 - 5.7) - (25.5 - 10.3) * (20.2 - 5.7)) },
        { "RotatedSquare", { regular_polygon(50, 50, r, 4, rot + 0.1f) }, 400 },
        { "Hexagon", { regular_polygon(40.3f, 41.7f, 25, 6, 0.2f) },
            1.5 * std::sqrt(3.0) * 25 * 25 },
    };
    Path circle;
    circle.add_circle(50.25f, 49.6f, 30);
    cases.push_back({ "Circle", circle.flatten(1), std::numbers::pi * 30 * 30 });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas = make_canvas(100, 100);
        // The allowance grows with the shape: an area of 400 may be off by 4.4 pixels' worth, the
        // circle's 2827 by about 19.
        canvas.fill_path(c.lines, kOpaqueRed, true);
        // Four sub-scanlines: within a few pixels' worth over the whole outline.
        EXPECT_NEAR(covered_area(canvas), c.area, c.area * 0.006 + 2);
        // Partial coverage must show in alpha alone. An edge pixel keeps red at 255 and the other
        // channels at 0 instead of being darkened towards the empty background.
        for (uint32_t p : canvas.pixels()) {
            if (p >> 24) {
                ASSERT_EQ(p & 0xFFFFFF, 0xFFu);
            }
        }
    }
}

TEST(FillPath, TriangleInsideExactEdgesPartialOutsideUntouched)
{
    Canvas c = make_canvas(40, 40, kWhite);
    // The outline stops at (5, 35), so the fill has to supply the left edge back to (5, 5). The
    // hypotenuse is x + y = 40: pixel (30, 30) is well outside, while pixel (19, 20) has its
    // centre at (19.5, 20.5), exactly on the line.
    const std::vector<Polyline> tri { { { 5, 5 }, { 35, 5 }, { 5, 35 } } };
    c.fill_path(tri, rgba(0, 0, 255, 255), true);
    EXPECT_EQ(c.pixel(8, 8), rgba(0, 0, 255, 255));
    EXPECT_EQ(c.pixel(30, 30), kWhite);
    EXPECT_EQ(c.pixel(3, 3), kWhite);
    const uint32_t edge = c.pixel(19, 20); // the hypotenuse runs through this pixel's centre
    EXPECT_NE(edge, kWhite);
    EXPECT_NE(edge, rgba(0, 0, 255, 255));
}

TEST(FillPath, FillRulesOnOverlappingShapes)
{
    // Reversing the points keeps the same outline but flips the winding of its edges, which
    // matters to the nonzero rule and not to even-odd.
    auto square = [](float x, float y, float s, bool reversed) {
        Polyline p { { x, y }, { x + s, y }, { x + s, y + s }, { x, y + s }, { x, y } };
        if (reversed) std::reverse(p.begin(), p.end());
        return p;
    };
    struct Case {
        const char* name;
        bool nonzero;
        bool second_reversed;
        uint32_t overlap_alpha;
    };
    // The overlap lies inside both outlines. Even-odd counts two and leaves it empty whatever the
    // directions; nonzero adds them, so 1 + 1 = 2 fills it and 1 - 1 = 0 empties it.
    const Case cases[] = {
        { "EvenOddSameDirection", false, false, 0 },
        { "NonzeroSameDirection", true, false, 255 },
        { "NonzeroOppositeDirection", true, true, 0 },
        { "EvenOddOppositeDirection", false, true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas = make_canvas(40, 40);
        // The squares span 5.5 to 25.5 and 15.5 to 35.5 on both axes, so pixel (20, 20) is in the
        // overlap, (10, 10) in the first alone and (30, 30) in the second alone. Half coverage is
        // 127.5, which rounds up to 128.
        const std::vector<Polyline> shapes { square(5.5f, 5.5f, 20, false),
            square(15.5f, 15.5f, 20, c.second_reversed) };
        fill_rule::scoped(c.nonzero, [&] { canvas.fill_path(shapes, kOpaqueRed, true); });
        EXPECT_EQ(canvas.pixel(20, 20) >> 24, c.overlap_alpha);
        EXPECT_EQ(canvas.pixel(10, 10) >> 24, 255u);
        EXPECT_EQ(canvas.pixel(30, 30) >> 24, 255u);
        EXPECT_EQ(canvas.pixel(15, 30) >> 24, 128u); // the second square's left edge at 15.5
    }
    // Every thread starts even-odd.
    EXPECT_FALSE(fill_rule::nonzero());
}

TEST(FillRule, ScopedNestsAndRestores)
{
    fill_rule::scoped(false, [] {
        EXPECT_FALSE(fill_rule::nonzero());
        // The inner rule holds only while its callback runs; the outer one must be back before the
        // next line reads it.
        fill_rule::scoped(true, [] { EXPECT_TRUE(fill_rule::nonzero()); });
        EXPECT_FALSE(fill_rule::nonzero());
    });
    // The callback's return value is passed through, so a caller can compute a result under a rule
    // without an outer variable.
    EXPECT_EQ(fill_rule::scoped(true, [] { return 42; }), 42);
}

// A crossing is an x and the winding change there. A span opens when the running sum leaves zero
// and closes when it returns, and the output is a flat list of start and end pairs. Nested sums to
// 1, 2, 1, 0 and gives one span from 1 to 4; TouchingAtOnePoint sums to 1, 0, 1, 0 and gives two
// spans that meet at 2 without being merged.
TEST(FillRule, NonzeroSpans)
{
    struct Case {
        const char* name;
        std::vector<fill_rule::Crossing> crossings;
        std::vector<float> expected;
    };
    const Case cases[] = {
        { "Nested", { { 1, 1 }, { 2, 1 }, { 3, -1 }, { 4, -1 } }, { 1, 4 } },
        { "Alternating", { { 1, 1 }, { 2, -1 }, { 3, 1 }, { 4, -1 } }, { 1, 2, 3, 4 } },
        { "Unsorted", { { 4, -1 }, { 1, 1 }, { 3, -1 }, { 2, 1 } }, { 1, 4 } },
        { "TouchingAtOnePoint", { { 1, 1 }, { 2, -1 }, { 2, 1 }, { 3, -1 } }, { 1, 2, 2, 3 } },
        { "Empty", {}, {} },
    };
    // Taken by value, so the const table stays as written whatever nonzero_spans does to the order
    // of the crossings it is handed.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> out;
        fill_rule::nonzero_spans(c.crossings, out);
        EXPECT_EQ(out, c.expected);
    }
}

// A path's coverage written straight into a byte mask is the alpha an opaque fill leaves on a
// transparent canvas, under either rule and cut to the bounds; a lone rectangle is left to the
// canvas (it fills by its own rule).
TEST(FillPath, MaskHoldsTheAlphasAnOpaqueFillLeaves)
{
    const Polyline star = [] {
        // Steps of 144 degrees join every second corner of a pentagon, so the line crosses itself
        // and winds twice round the middle: filled under nonzero, a hole under even-odd.
        Polyline line;
        for (int i = 0; i <= 5; ++i) {
            const double t = double(i) * 4 * std::numbers::pi / 5;
            line.push_back({ float(20 + 15 * std::sin(t)), float(18 - 15 * std::cos(t)) });
        }
        return line;
    }();
    struct Case {
        const char* name;
        std::vector<Polyline> lines;
        // The order is x0, x1, y0, y1 with the ends exclusive: { 3, 30, 5, 33 } keeps columns 3 to
        // 29 and rows 5 to 32.
        DrawBounds bounds;
    } cases[] = {
        { "circle", { regular_polygon(20.3f, 17.6f, 12.4f, 40, 0.1f) }, { 0, 40, 0, 36 } },
        { "star", { star }, { 0, 40, 0, 36 } },
        { "two rings", { regular_polygon(15, 15, 10, 24, 0), regular_polygon(22, 20, 7.5f, 5, 1) },
            { 0, 40, 0, 36 } },
        { "cut by the bounds", { regular_polygon(8, 30, 14, 30, 0.3f) }, { 3, 30, 5, 33 } },
        { "outside", { regular_polygon(-30, -30, 5, 8, 0) }, { 0, 40, 0, 36 } },
        { "not finite", { { { 1, 1 }, { NAN, 5 }, { 30, 30 }, { 2, 30 } } }, { 0, 40, 0, 36 } },
        // Axis-aligned rectangles take the rectangle rule: fractional edges, a sliver under a
        // pixel wide and one closed on its first point.
        { "rectangle", { { { 2, 2 }, { 9.5f, 2 }, { 9.5f, 7 }, { 2, 7 } } }, { 0, 40, 0, 36 } },
        { "fractional rectangle",
            { { { 31.3f, 3.6f }, { 31.3f, 30.2f }, { 4.7f, 30.2f }, { 4.7f, 3.6f },
                { 31.3f, 3.6f } } },
            { 0, 40, 0, 36 } },
        { "sliver", { { { 12.2f, 1.5f }, { 12.7f, 1.5f }, { 12.7f, 20 }, { 12.2f, 20 } } },
            { 0, 40, 0, 36 } },
        { "rectangle cut by the bounds",
            { { { -5, -3.3f }, { 50, -3.3f }, { 50, 22.8f }, { -5, 22.8f } } }, { 3, 30, 5, 33 } },
    };
    // Each case into a mask of the whole canvas and into one over a box inside it, whose
    // first byte is a pixel away from the canvas's origin.
    struct Box {
        const char* name;
        int32_t x, y;
        uint32_t w, h;
    } boxes[] = { { "whole", 0, 0, 40, 36 }, { "box", 3, 4, 30, 27 } };
    for (const Case& c : cases)
        for (const Box& box : boxes)
            for (bool nonzero : { true, false })
                for (uint32_t alpha : { 255u, 140u }) {
                    SCOPED_TRACE(testing::Message()
                        << c.name << " " << box.name << (nonzero ? " nonzero" : " evenodd")
                        << alpha);
                    // The mask starts at zero just as the canvas does, so a pixel that neither
                    // fill reaches compares equal.
                    std::vector<uint8_t> mask(size_t(box.w) * box.h, 0);
                    Canvas canvas = make_canvas(40, 36);
                    // Neither fill takes the rule as an argument, so both sit in one scope to be
                    // sure of using the same one. The clip then gives the canvas the limits that
                    // fill_path_mask receives directly as bounds.
                    fill_rule::scoped(nonzero, [&] {
                        fill_path_mask(c.lines,
                            MaskRect { mask.data(), box.x, box.y, box.w, box.h }, c.bounds, alpha);
                        canvas.set_clip(Rect { float(c.bounds.x0), float(c.bounds.y0),
                            float(c.bounds.x1 - c.bounds.x0), float(c.bounds.y1 - c.bounds.y0) });
                        canvas.fill_path(c.lines, alpha << 24 | 0xFFFFFFu, true);
                    });
                    // Mismatches are counted so that a broken case reports one failure instead of
                    // up to 1440, one for each pixel.
                    size_t differ = 0;
                    for (int32_t y = 0; y < 36; ++y)
                        for (int32_t x = 0; x < 40; ++x) {
                            const bool in_box = x >= box.x && x < box.x + int32_t(box.w)
                                && y >= box.y && y < box.y + int32_t(box.h);
                            if (!in_box) continue;
                            const uint8_t want
                                = uint8_t(canvas.pixel(uint32_t(x), uint32_t(y)) >> 24);
                            // Subtracting the box's corner turns a canvas position into a mask
                            // index: in the second box, pixel (5, 6) is byte (6 - 4) * 30 + (5 -
                            // 3) = 62.
                            differ += mask[size_t(y - box.y) * box.w + size_t(x - box.x)] != want;
                        }
                    EXPECT_EQ(differ, 0u);
                }
}

TEST(FillPath, PlainScanIncludesTheRightCrossing)
{
    Canvas c = make_canvas(20, 20);
    fill_rule::scoped(true, [&] {
        // Without anti-aliasing the two axes differ: x from 0 to 10 paints column 10 as well, 11
        // columns in all, while y stops before row 10.
        c.fill_path(std::vector<Polyline> { { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } } },
            kOpaqueRed, false);
    });
    for (uint32_t y = 0; y < 20; ++y)
        for (uint32_t x = 0; x < 20; ++x)
            ASSERT_EQ(c.pixel(x, y), (y < 10 && x <= 10) ? kOpaqueRed : 0u) << x << "," << y;
}

TEST(FillPath, DegenerateAndNonFiniteInputDrawSafely)
{
    // The inputs share one canvas and nothing is checked between them: the earlier ones only have
    // to return. They all paint the same opaque red, so what they leave behind cannot spoil the
    // final check.
    Canvas c = make_canvas(20, 20);
    const std::vector<std::vector<Polyline>> inputs = {
        {},
        { { { 3, 3 } } },
        { { { 0, 5 }, { 10, 5 }, { 15, 5 } } },
        { { { NAN, 0 }, { 10, 10 }, { 0, 10 } } },
        { { { INFINITY, 0 }, { 10, 10 }, { -INFINITY, 10 } } },
        { { { 0, -INFINITY }, { 10, INFINITY }, { 5, 5 } } },
        { { { -1e30f, -1e30f }, { 1e30f, -1e30f }, { 1e30f, 1e30f }, { -1e30f, 1e30f } } },
    };
    for (const auto& lines : inputs) {
        c.fill_path(lines, kOpaqueRed, true);
        c.fill_path(lines, kOpaqueRed, false);
        c.stroke_path(lines, { PaintStyle::Stroke, Color::rgba(255, 0, 0), 3, true });
    }
    EXPECT_EQ(c.pixel(10, 10), kOpaqueRed); // the huge rectangle covers everything
}

// Past 2^24 a float cannot name every column: the fill's reach must be clamped in whole columns,
// or the last column lands one past the fill's row lists. One row keeps the canvas small.
TEST(FillPath, AntiAliasedFillOnACanvasWiderThanFloatColumns)
{
    constexpr uint32_t kWidth = (1u << 24) + 3; // float(kWidth) rounds up to 2^24 + 4
    Canvas c = make_canvas(kWidth, 1);
    ASSERT_EQ(c.width(), kWidth);
    constexpr float kLeft = float(1 << 24) - 16;
    // Over row 0 the left edge slants from about 0.7 to 1.3 columns left of kLeft, so the shape is
    // no axis-aligned rectangle. The right edge at 2^25 lies far past the canvas, which forces the
    // reach to be clamped.
    const std::vector<Polyline> shape
        = { { { kLeft, -1 }, { float(1 << 25), -1 }, { float(1 << 25), 2 }, { kLeft - 2, 2 } } };
    c.fill_path(shape, kOpaqueRed, true);
    EXPECT_EQ(c.pixel(kWidth - 1, 0), kOpaqueRed);
    // This is column 2^24 + 1, which has no float of its own, so it is painted only if the columns
    // are walked as integers.
    EXPECT_EQ(c.pixel(kWidth - 2, 0), kOpaqueRed);
    EXPECT_EQ(c.pixel(uint32_t(kLeft) + 1, 0), kOpaqueRed);
    EXPECT_EQ(c.pixel(uint32_t(kLeft) - 4, 0), 0u);
}

TEST(DrawPath, RectangleTakesTheAxisFastPathAndTranslationApplies)
{
    Canvas a = make_canvas(30, 30);
    Canvas b = make_canvas(30, 30);
    Path square;
    square.move_to(10, 10).line_to(20, 10).line_to(20, 20).line_to(10, 20).close();
    // The shift turns x 10 to 20 into 10.5 to 20.5, the range handed directly to fill_axis_rect_aa
    // on b. Column 10 is then half covered, hence alpha 128.
    a.translate(0.5f, 0);
    a.draw_path(square, { PaintStyle::Fill, Color::rgba(255, 0, 0), 1, true });
    b.fill_axis_rect_aa(10.5f, 20.5f, 10, 20, 9, 21, kOpaqueRed);
    EXPECT_EQ(test::count_differences(a, b), 0u);
    EXPECT_EQ(a.pixel(10, 15), rgba(255, 0, 0, 128));

    // The same corners given as a bare quad under the same shift must match b as well, which ties
    // all three ways of drawing the rectangle to one result.
    Point quad[4] = { { 10, 10 }, { 20, 10 }, { 20, 20 }, { 10, 20 } };
    Canvas q = make_canvas(30, 30);
    q.translate(0.5f, 0);
    q.fill_quad_aa(quad, { PaintStyle::Fill, Color::rgba(255, 0, 0), 1, true });
    EXPECT_EQ(test::count_differences(q, b), 0u);
}

TEST(StrokePath, ThinAndWideStrokes)
{
    {
        // Both end pixels are painted, 11 in all, and at full alpha: a band centred on y = 0 would
        // have put half its width off the canvas.
        Canvas c = make_canvas(20, 5);
        c.stroke_path(std::vector<Polyline> { { { 0, 0 }, { 10, 0 } } },
            { PaintStyle::Stroke, Color::rgba(255, 0, 0), 1, true });
        for (uint32_t x = 0; x <= 10; ++x)
            EXPECT_EQ(c.pixel(x, 0), kOpaqueRed);
        EXPECT_EQ(c.pixel(11, 0), 0u);
    }
    {
        // Width 4: a band y 3..7 from x 5 to 15, a round cap at the end, a flat start.
        Canvas c = make_canvas(30, 12);
        c.stroke_path(std::vector<Polyline> { { { 5, 5 }, { 15, 5 } } },
            { PaintStyle::Stroke, Color::rgba(255, 0, 0), 4, true });
        EXPECT_EQ(c.pixel(5, 4), kOpaqueRed);
        EXPECT_EQ(c.pixel(14, 6), kOpaqueRed);
        EXPECT_EQ(c.pixel(10, 2), 0u);
        EXPECT_EQ(c.pixel(10, 7), 0u);
        EXPECT_EQ(c.pixel(3, 5), 0u);
        // The cap has radius 2 and ends at x = 17. This pixel's far corner (17, 6) is about 2.24
        // from the line's end, so the pixel is nearly but not wholly covered; column 18 is out of
        // reach.
        EXPECT_GT(c.pixel(16, 5) >> 24, 200u);
        EXPECT_EQ(c.pixel(18, 5), 0u);
    }
    {
        // A segment about 0.00005 long draws nothing, not even the cap that a wide stroke puts at
        // its end.
        Canvas c = make_canvas(10, 10);
        c.stroke_path(std::vector<Polyline> { { { 5, 5 }, { 5.00005f, 5 } } },
            { PaintStyle::Stroke, Color::rgba(255, 0, 0), 4, true });
        EXPECT_EQ(covered_area(c), 0.0);
    }
    {
        // The translation is ignored for thin strokes (points are canvas pixels) and restored.
        Canvas c = make_canvas(10, 10);
        c.translate(3, 3);
        c.stroke_path(std::vector<Polyline> { { { 0, 0 }, { 2, 0 } } },
            { PaintStyle::Stroke, Color::rgba(255, 0, 0), 1, false });
        EXPECT_EQ(c.pixel(1, 0), kOpaqueRed);
        EXPECT_EQ(c.translation(), (Point { 3, 3 }));
    }
}

TEST(StrokePath, TranslucentStrokeCoversEachPixelOnce)
{
    // Segment bands and joints overlap at every vertex; a translucent colour must still come
    // out as one layer of it, never darker where two pieces meet.
    const uint32_t half_red = rgba(255, 0, 0, 128);
    struct Case {
        const char* name;
        std::vector<Polyline> lines;
    };
    // The circle's 90 segments are each about 0.84 long under a stroke 6 wide, so many pieces
    // overlap on one pixel. The last case crosses two separate polylines, which must also merge
    // into one layer.
    const Case cases[] = {
        { "bent line", { { { 5, 5 }, { 25, 5 }, { 25, 25 }, { 5, 25 } } } },
        { "flattened circle", { regular_polygon(20, 20, 12, 90, 0.1f) } },
        { "line over itself", { { { 5, 15 }, { 35, 15 } }, { { 20, 3 }, { 20, 35 } } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas = make_canvas(40, 40);
        canvas.stroke_path(c.lines, { PaintStyle::Stroke, Color::rgba(255, 0, 0, 128), 6, true });
        // Counting pixels at the full colour keeps an empty canvas from passing, since alpha 0
        // also meets the upper limit below.
        size_t full = 0;
        for (uint32_t px : canvas.pixels()) {
            EXPECT_LE(px >> 24, 128u);
            full += px == half_red;
        }
        EXPECT_GT(full, 100u);
    }
}

TEST(DrawPath, FillAndStrokeOfACircle)
{
    Canvas c = make_canvas(60, 60);
    Path p;
    // Radius 20 plus half the stroke width of 4 puts the outer edge at x = 52, so pixel 51 is
    // covered but for a sliver and pixel 54 is clear.
    p.add_circle(30, 30, 20);
    c.draw_path(p, { PaintStyle::FillAndStroke, Color::rgba(0, 0, 255, 255), 4, true });
    EXPECT_EQ(c.pixel(30, 30), rgba(0, 0, 255, 255));
    EXPECT_GE(c.pixel(51, 30) >> 24, 250u); // the stroke reaches 2 px past the fill
    EXPECT_EQ(c.pixel(54, 30), 0u);
}

} // namespace
} // namespace zrv

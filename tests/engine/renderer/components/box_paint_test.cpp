#include "engine/base/result.h"
#include "engine/canvas/canvas.h"
#include "engine/gfx/path.h"
#include "engine/renderer/components/box_paint.h"
#include "engine/renderer/components/gradient.h"
#include "engine/renderer/components/radial_gradient_paint.h"
#include "engine/renderer/components/row_cache.h"
#include "engine/renderer/components/shadow.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace zrv::components {
namespace {

using gradient::Radii;

Canvas blank(uint32_t w, uint32_t h)
{
    auto canvas = ZRV_MUST(Canvas::create(w, h));
    canvas.clear(Color::rgba(255, 255, 255).word());
    return canvas;
}

std::vector<uint32_t> words(const Canvas& c)
{
    return { c.pixels().begin(), c.pixels().end() };
}

// The picture of `c` moved by (dx, dy) whole pixels, white where nothing came in.
std::vector<uint32_t> shifted(const Canvas& c, int32_t dx, int32_t dy)
{
    std::vector<uint32_t> out(c.pixel_count(), Color::rgba(255, 255, 255).word());
    for (int32_t y = 0; y < int32_t(c.height()); ++y)
        for (int32_t x = 0; x < int32_t(c.width()); ++x) {
            const int32_t sx = x - dx, sy = y - dy;
            if (sx >= 0 && sy >= 0 && sx < int32_t(c.width()) && sy < int32_t(c.height()))
                out[size_t(y) * c.width() + size_t(x)] = c.pixel(uint32_t(sx), uint32_t(sy));
        }
    return out;
}

TEST(BoxPaint, CornerRadiiTable)
{
    struct Case {
        float border_radius;
        std::optional<float> top_left;
        float w, h;
        Radii expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { 20, std::nullopt, 30, 10, { 5, 5, 5, 5 } },
        { 8, 0.0f, 30, 10, { 0, 5, 5, 5 } },
        { 30, 10.0f, 80, 50, { 25.0f / 3, 25, 25, 25 } }, // right side: 30 + 30 > 50
        { 0, 30.0f, 80, 50, { 30, 0, 0, 0 } }, // one corner may pass half the side
        { 8, 0.0f, 100, 100, { 0, 8, 8, 8 } },
        { -4, std::nullopt, 100, 100, { 0, 0, 0, 0 } },
        { nan, 6.0f, 100, 100, { 6, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        NodeStyle s;
        s.border_radius = c.border_radius;
        s.radius_top_left = c.top_left;
        EXPECT_EQ(box_paint::corner_radii(s, c.w, c.h), c.expected) << c.border_radius;
    }
}

TEST(Gradient, SampleStopsTable)
{
    const Color red = Color::rgba(255, 0, 0), blue = Color::rgba(0, 0, 255);
    const std::vector<GradientStop> two { { 0, red }, { 1, blue } };
    const std::vector<GradientStop> step { { 0, red }, { 0.5f, red }, { 0.5f, blue }, { 1, blue } };
    const std::vector<GradientStop> fade { { 0, Color::rgba(0, 0, 0, 0) },
        { 1, Color::rgba(255, 255, 255) } };
    struct Case {
        const std::vector<GradientStop>* stops;
        float t;
        Color expected;
    };
    const Case cases[] = {
        { &two, -1, red },
        { &two, 2, blue },
        { &two, 0.5f, Color::rgba(128, 0, 128) },
        { &step, 0.5f, red },
        { &step, 0.51f, blue },
        { &two, std::numeric_limits<float>::quiet_NaN(), blue },
        // Premultiplied: fading in from transparent keeps white white, only the alpha grows.
        { &fade, 0.5f, Color::rgba(255, 255, 255, 127) },
        { &fade, 0.1f, Color::rgba(255, 255, 255, 25) },
    };
    for (const Case& c : cases) {
        const Color got = gradient::sample_stops(*c.stops, c.t);
        EXPECT_EQ(got, c.expected) << c.t << " got " << int(got.r) << "," << int(got.g) << ","
                                   << int(got.b) << "," << int(got.a);
    }
}

TEST(Gradient, LinearDirections)
{
    const Color red = Color::rgba(255, 0, 0), blue = Color::rgba(0, 0, 255);
    struct Case {
        float angle;
        uint32_t x, y; // a pixel expected red
        uint32_t bx, by; // one expected blue
    };
    const Case cases[] = {
        { 180, 10, 0, 10, 19 },
        { 0, 10, 19, 10, 0 },
        { 90, 0, 10, 19, 10 },
        { 45, 0, 19, 19, 0 },
    };
    for (const Case& c : cases) {
        Canvas canvas = blank(20, 20);
        LinearGradientSpec g { c.angle, { { 0, red }, { 1, blue } } };
        gradient::draw_linear_gradient(canvas, g, {}, 0, 0, 20, 20, 1);
        const Color a = canvas.color_at(c.x, c.y), b = canvas.color_at(c.bx, c.by);
        EXPECT_GT(a.r, 200) << c.angle;
        EXPECT_LT(a.b, 60) << c.angle;
        EXPECT_GT(b.b, 200) << c.angle;
        EXPECT_LT(b.r, 60) << c.angle;
    }
}

// A corner direction makes the two neighbouring corners meet the middle colour whatever the
// box's proportions, with the named corner at the last stop and the opposite one at the first.
TEST(Gradient, CornerDirectionsFollowTheBoxProportions)
{
    using Corner = LinearGradientSpec::Corner;
    const Color red = Color::rgba(255, 0, 0), blue = Color::rgba(0, 0, 255);
    struct Case {
        Corner corner;
        float w, h;
    };
    const Case cases[] = {
        { Corner::TopRight, 300, 60 },
        { Corner::BottomRight, 60, 200 },
        { Corner::BottomLeft, 150, 100 },
        { Corner::TopLeft, 80, 80 },
        // Large enough for the row cache, which a 45 degree gradient of the same box and stops
        // has filled first: the rows must not be shared.
        { Corner::TopRight, 600, 250 },
    };
    row_cache::clear();
    for (const Case& c : cases) {
        const uint32_t w = uint32_t(c.w), h = uint32_t(c.h);
        // The pixels at the corners: top-left, top-right, bottom-right, bottom-left.
        const std::array<std::pair<uint32_t, uint32_t>, 4> at {
            { { 0, 0 }, { w - 1, 0 }, { w - 1, h - 1 }, { 0, h - 1 } }
        };
        const size_t named = size_t(c.corner) % 4; // TopRight 1 ... TopLeft 0
        Canvas canvas = blank(w, h);
        const LinearGradientSpec square { 45, { { 0, red }, { 1, blue } } };
        for (int i = 0; i < 2; ++i)
            gradient::draw_linear_gradient(canvas, square, {}, 0, 0, c.w, c.h, 1);
        LinearGradientSpec g = square;
        g.corner = c.corner;
        gradient::draw_linear_gradient(canvas, g, {}, 0, 0, c.w, c.h, 1);
        const auto colour = [&](size_t k) { return canvas.color_at(at[k].first, at[k].second); };
        const Color last = colour(named), first = colour((named + 2) % 4);
        const Color side_a = colour((named + 1) % 4), side_b = colour((named + 3) % 4);
        const std::string where = std::to_string(c.w) + "x" + std::to_string(c.h);
        EXPECT_GT(last.b, 245) << where;
        EXPECT_GT(first.r, 245) << where;
        EXPECT_NEAR(side_a.r, side_b.r, 3) << where;
        EXPECT_NEAR(side_a.b, side_b.b, 3) << where;
        EXPECT_NEAR(side_a.r, 128, 4) << where;
    }
    row_cache::clear();
}

// The background colour shows through the gradient's translucent parts, and the opacity fades
// the two as one picture: an opaque stop hides the colour entirely.
TEST(Gradient, BackgroundColourLiesBeneath)
{
    const Color clear = Color::rgba(0, 0, 0, 0);
    struct Case {
        const char* name;
        Color under;
        std::vector<GradientStop> stops;
        float opacity;
        Color expected;
    };
    const Case cases[] = {
        { "transparent stops", Color::rgba(0, 0, 255), { { 0, clear }, { 1, clear } }, 1,
            Color::rgba(0, 0, 255) },
        { "opaque stop hides it", Color::rgba(255, 0, 0),
            { { 0, Color::rgba(0, 255, 0) }, { 1, Color::rgba(0, 255, 0) } }, 0.5f,
            Color::rgba(127, 255, 127) },
        { "half white over black", Color::rgba(0, 0, 0),
            { { 0, Color::rgba(255, 255, 255, 128) }, { 1, Color::rgba(255, 255, 255, 128) } },
            1, Color::rgba(128, 128, 128) },
        { "translucent both", Color::rgba(0, 0, 255, 128),
            { { 0, Color::rgba(255, 0, 0, 128) }, { 1, Color::rgba(255, 0, 0, 128) } }, 1,
            Color::rgba(191, 63, 127) },
    };
    for (const Case& c : cases) {
        for (float angle : { 180.0f, 90.0f, 30.0f }) { // the row, column and table paths
            NodeStyle s;
            s.background_color = c.under;
            s.linear_gradient = LinearGradientSpec { angle, c.stops };
            s.opacity = c.opacity;
            s.border_radius = 6;
            Canvas canvas = blank(40, 40);
            box_paint::draw_background(canvas, s, 0, 0, 40, 40);
            const Color got = canvas.color_at(20, 20);
            const auto near = [](uint8_t a, uint8_t b) { return std::abs(int(a) - int(b)) <= 2; };
            EXPECT_TRUE(near(got.r, c.expected.r) && near(got.g, c.expected.g)
                && near(got.b, c.expected.b))
                << c.name << " at " << angle << ": " << int(got.r) << "," << int(got.g) << ","
                << int(got.b);
        }
    }
}

TEST(Gradient, CachedRowsMatchUncachedAndStayWithinTheCanvas)
{
    row_cache::clear();
    const LinearGradientSpec g { 45,
        { { 0, Color::rgba(255, 0, 0) }, { 0.4f, Color::rgba(0, 200, 0, 100) },
            { 1, Color::rgba(0, 0, 255) } } };
    const Radii radii { 12, 0, 30, 4 };
    Canvas first = blank(460, 340);
    gradient::draw_linear_gradient(first, g, radii, 20.5f, 10.25f, 400, 300, 0.8f);
    EXPECT_EQ(row_cache::bytes(), 0u); // first sighting: not cached
    Canvas second = blank(460, 340);
    gradient::draw_linear_gradient(second, g, radii, 20.5f, 10.25f, 400, 300, 0.8f);
    EXPECT_GT(row_cache::bytes(), 0u);
    EXPECT_LE(row_cache::bytes(), 401u * 300u * 4u);
    Canvas third = blank(460, 340);
    gradient::draw_linear_gradient(third, g, radii, 20.5f, 10.25f, 400, 300, 0.8f);
    EXPECT_EQ(words(first), words(second));
    EXPECT_EQ(words(first), words(third));

    // A box far wider than the canvas never stores its rows, and still paints the same.
    row_cache::clear();
    Canvas wide_a = blank(200, 200), wide_b = blank(200, 200);
    for (Canvas* c : { &wide_a, &wide_b, &wide_b })
        gradient::draw_linear_gradient(*c, g, {}, -50000, 0, 100000, 200, 1);
    EXPECT_EQ(row_cache::bytes(), 0u);
    Canvas wide_c = blank(200, 200);
    gradient::draw_linear_gradient(wide_c, g, {}, -50000, 0, 100000, 200, 1);
    EXPECT_EQ(words(wide_a), words(wide_c));
    row_cache::clear();
}

TEST(Gradient, SmallBoxesNeverUseTheCache)
{
    row_cache::clear();
    const LinearGradientSpec g { 30,
        { { 0, Color::rgba(0, 0, 0) }, { 1, Color::rgba(255, 255, 255) } } };
    Canvas canvas = blank(320, 320);
    for (int i = 0; i < 3; ++i)
        gradient::draw_linear_gradient(canvas, g, {}, 0, 0, 300, 300, 1);
    EXPECT_EQ(row_cache::bytes(), 0u);
}

// Every painter places its pixels where the translated fills go.
TEST(BoxPaint, TranslatedCanvasShiftsEveryPart)
{
    NodeStyle s;
    s.box_shadow = BoxShadow { 3, 4, 6, 2, Color::rgba(0, 0, 0, 160), false };
    s.radius_top_left = 10;
    s.border_radius = 4;
    s.linear_gradient = LinearGradientSpec { 45,
        { { 0, Color::rgba(255, 0, 0) }, { 1, Color::rgba(0, 0, 255, 120) } } };
    s.border_width = 3;
    s.border_color = Color::rgba(0, 128, 0);
    s.border_left_color = Color::rgba(0, 0, 255);
    NodeStyle radial = s;
    radial.linear_gradient.reset();
    radial.radial_gradient = DeepBox<RadialGradientBg>(RadialGradientBg {
        { { 0, Color::rgba(255, 255, 0) }, { 0.7f, Color::rgba(0, 0, 0, 0) } } });
    for (const NodeStyle* style : { &s, &radial }) {
        Canvas plain = blank(120, 100);
        box_paint::draw_background(plain, *style, 20, 15, 60, 50);
        Canvas moved = blank(120, 100);
        moved.translate(13, 9);
        box_paint::draw_background(moved, *style, 20, 15, 60, 50);
        EXPECT_EQ(words(moved), shifted(plain, 13, 9));
    }
}

// The reference the radial painter's skipped spans and holes must agree with: every window
// pixel looked up in the table.
void naive_radial(Canvas& canvas, const RadialGradientBg& g, const Radii& radii, float x, float y,
    float w, float h, float opacity)
{
    auto shape = radial_gradient::ending_shape(g, w, h);
    const auto placed = radial_gradient::placed_stops(g, shape.rx);
    shape.rx *= placed.reach;
    shape.ry *= placed.reach;
    const auto table = radial_gradient::colour_table(placed.stops, opacity);
    const auto win = gradient::pixel_window(canvas, x, y, w, h);
    const float top = y + std::max(radii[0], radii[1]),
                bottom = y + h - std::max(radii[2], radii[3]);
    for (int32_t row = win.y0; row < win.y1; ++row) {
        const bool corner = float(row) + 0.5f < top || float(row) + 0.5f > bottom;
        for (int32_t col = win.x0; col < win.x1; ++col) {
            const float nx = (float(col) + 0.5f - (x + shape.cx)) / shape.rx;
            const float ny = (float(row) + 0.5f - (y + shape.cy)) / shape.ry;
            const float t = std::sqrt(nx * nx + ny * ny);
            uint32_t word = t < 1 ? table[size_t(t * 1023.0f + 0.5f)] : table[1023];
            if (corner) {
                const float c = gradient::corner_coverage(
                    radii, w, h, float(col) + 0.5f - x, float(row) + 0.5f - y, false);
                word = (word & 0xFFFFFFu) | uint32_t(int32_t(c * float(word >> 24))) << 24;
            }
            canvas.set_pixel(col, row, word);
        }
    }
}

TEST(RadialGradient, PainterEqualsNaivePerPixel)
{
    using Size = RadialGradientBg::Size;
    const Color clear = Color::rgba(0, 0, 0, 0);
    const std::vector<GradientStop> ring { { 0, clear }, { 0.4f, clear },
        { 0.45f, Color::rgba(200, 0, 0) }, { 0.8f, Color::rgba(0, 0, 200, 128) }, { 0.85f, clear },
        { 1, clear } };
    const std::vector<GradientStop> solid { { 0, Color::rgba(255, 200, 0) },
        { 1, Color::rgba(0, 90, 255) } };
    struct Case {
        RadialGradientBg g;
        Radii radii;
        float x, y, w, h;
    };
    RadialGradientBg a { ring };
    RadialGradientBg b { solid, { 0, 0.2f }, { 1, 30 }, Size::ClosestSide, 0, 0, true };
    RadialGradientBg c { ring, { 1, -10 }, { 0, 1.3f }, Size::Explicit, 70, 25, false };
    RadialGradientBg d { ring, { 0, 0.5f }, { 0, 0.5f }, Size::FarthestSide, 0, 0, true };
    // Length stops, the last far past the ending shape.
    RadialGradientBg e { { { 0, Color::rgba(0, 0, 0, 0), 12.0f }, { 0.5f, Color::rgba(0, 150, 0) },
                             { 1, Color::rgba(250, 0, 90, 200), 130.0f } },
        { 0, 0.4f }, { 0, 0.5f }, Size::ClosestSide, 0, 0, false };
    const Case cases[] = {
        { a, { 0, 0, 0, 0 }, 10.5f, 7.25f, 150, 90 },
        { a, { 20, 5, 0, 40 }, 3, 4, 140, 100 },
        { b, { 10, 10, 10, 10 }, 0, 0, 160, 110 },
        { c, { 0, 30, 0, 0 }, 5.5f, 2, 150, 100 },
        { d, { 8, 8, 8, 8 }, -20, -10, 200, 140 },
        { e, { 0, 0, 15, 0 }, 4, 6, 150, 100 },
    };
    for (const Case& k : cases) {
        for (float opacity : { 1.0f, 0.6f }) {
            Canvas fast = blank(170, 120), slow = blank(170, 120);
            radial_gradient::draw_radial_gradient(fast, k.g, k.radii, k.x, k.y, k.w, k.h, opacity);
            naive_radial(slow, k.g, k.radii, k.x, k.y, k.w, k.h, opacity);
            EXPECT_EQ(words(fast), words(slow)) << k.x << " " << opacity;
        }
    }
}

TEST(RadialGradient, LengthStopsTakeTheirShareOfTheRay)
{
    const Color a = Color::rgba(255, 0, 0), b = Color::rgba(0, 255, 0), c = Color::rgba(0, 0, 255);
    struct Case {
        const char* name;
        std::vector<GradientStop> stops;
        float ray;
        std::vector<float> positions; // after placing, in sorted order
        std::vector<Color> colours;
        float reach;
    };
    const Case cases[] = {
        { "within the ray", { { 0, a, 10.0f }, { 0.5f, b }, { 1, c, 30.0f } }, 40,
            { 0.25f, 0.5f, 0.75f }, { a, b, c }, 1 },
        { "sorted among percentages", { { 0, a, 30.0f }, { 0.5f, b } }, 40, { 0.5f, 0.75f },
            { b, a }, 1 },
        { "past the ray stretches", { { 0, a }, { 0, b, 20.0f }, { 1, c, 80.0f } }, 40,
            { 0, 0.25f, 1 }, { a, b, c }, 2 },
        { "negative clamps to the centre", { { 0, a, -15.0f }, { 1, b } }, 40, { 0, 1 }, { a, b },
            1 },
        { "no ray", { { 0, a, 0.0f }, { 0, b, 5.0f } }, 0, { 0, 1 }, { a, b }, 1 },
        { "huge length", { { 0, a }, { 1, b, 1e30f } }, 1, { 0, 1 }, { a, b }, 1e6f },
    };
    for (const Case& k : cases) {
        const auto placed = radial_gradient::placed_stops(RadialGradientBg { k.stops }, k.ray);
        ASSERT_EQ(placed.stops.size(), k.positions.size()) << k.name;
        for (size_t i = 0; i < k.positions.size(); ++i) {
            EXPECT_FLOAT_EQ(placed.stops[i].position, k.positions[i]) << k.name << " " << i;
            EXPECT_EQ(placed.stops[i].color, k.colours[i]) << k.name << " " << i;
        }
        EXPECT_FLOAT_EQ(placed.reach, k.reach) << k.name;
    }
}

TEST(RadialGradient, DegenerateRadiusFillsWithTheLastColour)
{
    RadialGradientBg g { { { 0, Color::rgba(255, 0, 0) }, { 1, Color::rgba(0, 0, 255) } }, { 0, 0 },
        { 0, 0.5f }, RadialGradientBg::Size::ClosestSide };
    Canvas canvas = blank(40, 20);
    radial_gradient::draw_radial_gradient(canvas, g, {}, 0, 0, 40, 20, 1);
    EXPECT_EQ(canvas.color_at(20, 10), Color::rgba(0, 0, 255));
    Canvas none = blank(40, 20);
    radial_gradient::draw_radial_gradient(none, g, {}, 0, 0, 40, 20, 0);
    EXPECT_EQ(none.color_at(20, 10), Color::rgba(255, 255, 255));
}

TEST(Shadow, NineSliceEqualsTheWholeMask)
{
    using shadow::MaskShape;
    const MaskShape shapes[] = {
        { 120, 80, { 8, 8, 8, 8 }, 10 },
        { 300, 40, { 0, 20, 3, 15 }, 4 },
        { 200, 260, { 30, 0, 0, 30 }, 0 },
        { 90, 400, { 45, 45, 45, 45 }, 20 },
        { 500, 500, { 2, 2, 2, 2 }, 40 },
        { 17, 9, { 1, 2, 3, 4 }, 1 },
    };
    for (const MaskShape& s : shapes)
        EXPECT_EQ(shadow::full_mask(s, true), shadow::full_mask(s, false)) << s.key();
}

TEST(Shadow, GeometryAndCache)
{
    shadow::clear_cache();
    EXPECT_EQ(shadow::blur_span(0).margin, 2);
    const std::pair<int32_t, shadow::BlurSpan> spans[] = { { 4, { 1, 5 } }, { 6, { 2, 8 } },
        { 8, { 3, 11 } }, { 10, { 4, 14 } }, { 20, { 9, 29 } }, { 40, { 18, 56 } } };
    for (const auto& [blur, span] : spans) {
        EXPECT_EQ(shadow::blur_span(blur).radius, span.radius) << blur;
        EXPECT_EQ(shadow::blur_span(blur).margin, span.margin) << blur;
    }
    Canvas canvas = blank(200, 200);
    shadow::draw_outer_shadow(canvas, 3, 3, 10, 2, Color::rgba(0, 0, 0, 0), 20, 20, 100, 50, {});
    EXPECT_EQ(shadow::cache_entries(), 0u);
    shadow::draw_outer_shadow(canvas, 0, 0, 10, -10, Color::rgba(0, 0, 0), 20, 20, 15, 50, {});
    EXPECT_EQ(shadow::cache_entries(), 0u);
    // Colour and offset do not change the mask.
    shadow::draw_outer_shadow(
        canvas, 3, 3, 10, 2, Color::rgba(0, 0, 0), 20, 20, 100, 50, { 8, 8, 8, 8 });
    shadow::draw_outer_shadow(
        canvas, -7, 1, 10, 2, Color::rgba(255, 0, 0), 60, 90, 100, 50, { 8, 8, 8, 8 });
    EXPECT_EQ(shadow::cache_entries(), 1u);
    // Per-corner radii are part of the key.
    shadow::draw_outer_shadow(
        canvas, 3, 3, 10, 2, Color::rgba(0, 0, 0), 20, 20, 100, 50, { 0, 8, 8, 8 });
    EXPECT_EQ(shadow::cache_entries(), 2u);
    // Placement: the unblurred shape (square corners stay square when spread) starts at the box
    // grown by the spread, plus the offset.
    Canvas sharp = blank(100, 100);
    shadow::draw_outer_shadow(sharp, 5, -3, 0, 2, Color::rgba(0, 0, 0), 20, 30, 40, 20, {});
    EXPECT_EQ(sharp.color_at(23, 25), Color::rgba(0, 0, 0));
    EXPECT_EQ(sharp.color_at(22, 25), Color::rgba(255, 255, 255));
    EXPECT_EQ(sharp.color_at(66, 48), Color::rgba(0, 0, 0));
    EXPECT_EQ(sharp.color_at(67, 40), Color::rgba(255, 255, 255));
    EXPECT_EQ(sharp.color_at(40, 49), Color::rgba(255, 255, 255));
}

TEST(Shadow, RoundedCornerOnlyWhereTheBoxIsRounded)
{
    Canvas canvas = blank(100, 100);
    shadow::draw_outer_shadow(
        canvas, 0, 0, 0, 0, Color::rgba(0, 0, 0), 10, 10, 60, 60, { 20, 0, 0, 0 });
    EXPECT_EQ(canvas.color_at(11, 11), Color::rgba(255, 255, 255)); // rounded top-left
    EXPECT_EQ(canvas.color_at(68, 11), Color::rgba(0, 0, 0)); // square top-right
}

TEST(Shadow, HugeSpreadAndBlurStayBounded)
{
    shadow::clear_cache();
    const auto start = std::chrono::steady_clock::now();
    Canvas canvas = blank(375, 300);
    shadow::draw_outer_shadow(
        canvas, 0, 0, 4, 100000, Color::rgba(0, 0, 0), 10, 10, 100, 60, { 8, 8, 8, 8 });
    EXPECT_EQ(canvas.color_at(200, 150), Color::rgba(0, 0, 0));
    Canvas blurred = blank(375, 300);
    shadow::draw_outer_shadow(blurred, 0, 0, 1e30f, 0, Color::rgba(0, 0, 0), 10, 10, 100, 60, {});
    shadow::draw_outer_shadow(blurred, 0, 0, std::numeric_limits<float>::infinity(), 1e30f,
        Color::rgba(0, 0, 0), 10, 10, 100, 60, {});
    EXPECT_LE(shadow::cache_bytes(), shadow::kCacheBytes);
    // Generous: the point is that neither allocates gigabytes nor loops for minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(BoxPaint, SideBordersTable)
{
    const Color translucent = Color::rgba(255, 0, 0, 128);
    NodeStyle s;
    s.border_top_width = 4;
    s.border_left_width = 4;
    s.border_top_color = translucent;
    s.border_left_color = translucent;
    Canvas rect = blank(40, 40);
    box_paint::draw_side_borders(rect, s, 10, 10, 20, 20);
    // Rectangle mode: the shared corner square is blended once, like the rest of the side.
    EXPECT_EQ(rect.color_at(11, 11), rect.color_at(20, 11));
    EXPECT_EQ(rect.color_at(11, 11), rect.color_at(11, 20));

    s.border_left_color = Color::rgba(0, 0, 255);
    Canvas mitre = blank(40, 40);
    box_paint::draw_side_borders(mitre, s, 10, 10, 20, 20);
    EXPECT_GT(mitre.color_at(10, 20).b, 200); // left side blue
    EXPECT_GT(mitre.color_at(20, 10).r, 200); // top side red-ish

    NodeStyle none;
    none.border_width = 2;
    none.border_top_width = 0;
    Canvas untouched = blank(40, 40);
    box_paint::draw_background(untouched, none, 10, 10, 20, 20);
    EXPECT_EQ(words(untouched), words(blank(40, 40)));
}

TEST(BoxPaint, PerSideRingColours)
{
    Canvas canvas = blank(60, 60);
    const Color red = Color::rgba(255, 0, 0), blue = Color::rgba(0, 0, 255);
    box_paint::stroke_round_rect_ring_sides(
        canvas, 0, 0, 60, 60, 6, { 4, 4, 4, 4 }, { red, red, red, blue });
    EXPECT_EQ(canvas.color_at(2, 30), blue);
    EXPECT_EQ(canvas.color_at(30, 2), red);
    EXPECT_EQ(canvas.color_at(30, 30), Color::rgba(255, 255, 255));
}

TEST(BoxPaint, BackgroundLayers)
{
    NodeStyle s;
    s.background_color = Color::rgba(0, 255, 0);
    s.linear_gradient = LinearGradientSpec { 180, { { 0, Color::rgba(255, 0, 0) } } };
    Canvas gradient_only = blank(20, 20);
    box_paint::draw_background(gradient_only, s, 0, 0, 20, 20);
    EXPECT_EQ(gradient_only.color_at(10, 10), Color::rgba(255, 0, 0));

    s.linear_gradient.reset();
    s.opacity = 0.5f;
    Canvas faded = ZRV_MUST(Canvas::create(20, 20));
    box_paint::draw_background(faded, s, 0, 0, 20, 20);
    EXPECT_EQ(faded.color_at(10, 10).a, 127);

    std::vector<const char*> labels;
    static std::vector<const char*>* sink;
    sink = &labels;
    box_paint::set_step_recorder([](const char* label, double) { sink->push_back(label); });
    box_paint::draw_background(faded, s, 0, 0, 20, 20);
    box_paint::set_step_recorder(nullptr);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(std::string(labels[0]), "背景:纯色");
    EXPECT_EQ(std::string(labels[1]), "背景:单边框");
}

} // namespace
} // namespace zrv::components

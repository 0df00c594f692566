#include "engine/text/emoji/colr.h"
#include "engine/text/emoji/colr_paint.h"
#include "engine/text/emoji/colr_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace zrv::text::emoji {
namespace {

// colr_v1.ttf (made with fontTools, see make_colr_v1.py): units per em 1000, ascender 1000,
// descender 0. At 20 px a picture is 22 x 22 with one pixel of margin, so pixel column X covers
// glyph x from (X - 1) * 50 and row Y covers glyph y down from (21 - Y) * 50: column 10 ends
// at x = 500 and row 10 at y = 500.
const std::string kColrV1Font = std::string(ZRV_FIXTURES_DIR) + "/text/emoji/colr_v1.ttf";

// The fixture's colour glyphs, mapped from U+E000 in this order.
enum Glyph : char32_t {
    Solid,
    Foreground,
    LinearPad,
    LinearRepeat,
    LinearReflect,
    LinearSkewed,
    Radial,
    Sweep,
    SweepEmpty,
    Translate,
    Scale,
    Rotate,
    Skew,
    Transform,
    MovedGradient,
    Clipped,
    Layers,
    ColrGlyph,
    CycleA,
    CycleB,
    Deep60,
    Deep70,
    Wide,
    NestedClip,
    ModeBase,
    VarSolid = ModeBase + 28,
    VarLinear,
};

struct Rgba8V1 {
    int r, g, b, a;
};

struct Pixel {
    uint32_t x, y;
    Rgba8V1 expected;
};

std::shared_ptr<ColrFont> open_font()
{
    auto font = ColrFont::open(kColrV1Font);
    EXPECT_TRUE(font.is_ok()) << font.error().message;
    return font.is_ok() ? font.value() : nullptr;
}

std::optional<EmojiBitmap> picture(const ColrFont& font, char32_t glyph, float size = 20)
{
    const auto g = font.glyph(U'\uE000' + glyph);
    if (!g || !font.is_color(*g)) return std::nullopt;
    return font.bitmap(*g, size);
}

void expect_pixels(const EmojiBitmap& p, std::initializer_list<Pixel> pixels, int tolerance = 0)
{
    for (const Pixel& px : pixels) {
        const uint8_t* v = p.rgba->data() + (size_t(px.y) * p.width + px.x) * 4;
        SCOPED_TRACE(testing::Message() << "pixel " << px.x << "," << px.y);
        EXPECT_NEAR(v[0], px.expected.r, tolerance);
        EXPECT_NEAR(v[1], px.expected.g, tolerance);
        EXPECT_NEAR(v[2], px.expected.b, tolerance);
        EXPECT_NEAR(v[3], px.expected.a, tolerance);
    }
}

constexpr Rgba8V1 kRed { 255, 0, 0, 255 }, kBlue { 0, 0, 255, 255 }, kGreen { 0, 255, 0, 255 },
    kClear { 0, 0, 0, 0 };

TEST(EmojiColrV1, PictureGeometry)
{
    auto font = open_font();
    ASSERT_TRUE(font);
    const auto p = picture(*font, Solid);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 22u);
    EXPECT_EQ(p->height, 22u);
    EXPECT_FLOAT_EQ(p->left, -1);
    EXPECT_FLOAT_EQ(p->bottom, -1);
    EXPECT_FLOAT_EQ(p->advance, 20);
    EXPECT_EQ(p->rgba->size(), 22u * 22u * 4u);
    expect_pixels(*p, { { 1, 1, kRed }, { 20, 20, kRed }, { 0, 0, kClear }, { 21, 10, kClear } });
    for (const float size : { 0.0f, -3.0f, 1024.5f })
        EXPECT_FALSE(picture(*font, Solid, size)) << size;
    // The largest size renders, margin and all.
    const auto largest = picture(*font, Solid, 1024);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->width, 1026u);
}

TEST(EmojiColrV1, PaintsPixelTables)
{
    auto font = open_font();
    ASSERT_TRUE(font);
    struct Case {
        Glyph glyph;
        std::vector<Pixel> pixels;
        int tolerance = 0;
    };
    const Case cases[] = {
        { Foreground, { { 10, 10, { 0, 0, 0, 255 } }, { 3, 3, kClear } } },
        // Stops red at x 250, blue at x 750; column 3 sits at x 125, 10 at 475, 18 at 875.
        { LinearPad, { { 3, 10, kRed }, { 18, 10, kBlue }, { 10, 10, { 140, 0, 115, 255 } } } },
        { LinearRepeat, { { 18, 10, { 191, 0, 64, 255 } }, { 3, 10, { 64, 0, 191, 255 } } } },
        { LinearReflect, { { 18, 10, { 64, 0, 191, 255 } }, { 3, 10, { 191, 0, 64, 255 } } } },
        // Only the part of p0→p1 across p0→p2 counts: t = x / 1000 on every row.
        { LinearSkewed, { { 10, 3, { 134, 0, 121, 255 } }, { 10, 18, { 134, 0, 121, 255 } } } },
        { Radial, { { 10, 10, { 237, 0, 18, 255 } }, { 1, 1, kBlue } }, 1 },
        // Counter-clockwise from the right: a quarter turn up, half a turn left.
        { Sweep,
            { { 19, 10, { 253, 0, 2, 255 } }, { 10, 3, { 189, 0, 66, 255 } },
                { 2, 11, { 125, 0, 130, 255 } } },
            1 },
        { SweepEmpty, { { 10, 10, kClear }, { 3, 3, kClear } } },
        { Translate, { { 15, 10, kRed }, { 8, 10, kClear } } },
        // x 125..875, y 375..625: the top edge cuts row 8 in half.
        { Scale, { { 4, 11, kRed }, { 4, 7, kClear }, { 10, 8, { 255, 0, 0, 128 } } } },
        { Rotate, { { 10, 3, kRed }, { 3, 10, kClear } } },
        // x shifts left by (y - 500): the square leans to the left at the top.
        { Skew, { { 2, 6, kRed }, { 14, 6, kClear }, { 18, 15, kRed }, { 3, 15, kClear } } },
        { Transform, { { 3, 3, kRed }, { 15, 15, kClear } } },
        // The gradient moves with its glyph: x 575 is 75 units into it.
        { MovedGradient, { { 12, 10, { 217, 0, 38, 255 } }, { 5, 10, kClear } } },
        { Clipped, { { 5, 5, kBlue }, { 15, 5, kClear } } },
        { Layers, { { 3, 3, kRed }, { 10, 10, kBlue } } },
        { ColrGlyph, { { 5, 5, kClear }, { 5, 15, kRed } } },
        { Deep60, { { 10, 10, kGreen } } },
        // Variable paints at their defaults; a variable colour line's stops are 10 bytes apart.
        { VarSolid, { { 10, 10, kGreen } } },
        { VarLinear, { { 18, 10, { 191, 0, 64, 255 } }, { 3, 10, { 64, 0, 191, 255 } } } },
        // The sibling after a nested glyph fills the outer glyph, not the inner one.
        { NestedClip, { { 5, 10, kGreen }, { 15, 10, kGreen } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "glyph " << int(c.glyph));
        const auto p = picture(*font, c.glyph);
        ASSERT_TRUE(p);
        for (const Pixel& px : c.pixels)
            expect_pixels(*p, { px }, c.tolerance);
    }
}

TEST(EmojiColrV1, CompositeModes)
{
    auto font = open_font();
    ASSERT_TRUE(font);
    // Source half-transparent red on the left half, backdrop blue on the top half. Columns:
    // both, source only, backdrop only.
    struct Case {
        int mode;
        Rgba8V1 both, source, backdrop;
    };
    constexpr Rgba8V1 half_red { 255, 0, 0, 128 };
    const Case cases[] = {
        { 0, kClear, kClear, kClear },
        { 1, half_red, half_red, kClear },
        { 2, kBlue, kClear, kBlue },
        { 3, { 128, 0, 127, 255 }, half_red, kBlue },
        { 4, kBlue, half_red, kBlue },
        { 5, half_red, kClear, kClear },
        { 6, { 0, 0, 255, 128 }, kClear, kClear },
        { 7, kClear, half_red, kClear },
        { 8, { 0, 0, 255, 127 }, kClear, kBlue },
        { 9, { 128, 0, 127, 255 }, kClear, kBlue },
        { 10, { 0, 0, 255, 128 }, half_red, kClear },
        { 11, { 0, 0, 255, 127 }, half_red, kBlue },
        { 12, { 128, 0, 255, 255 }, half_red, kBlue },
        { 13, { 128, 0, 255, 255 }, half_red, kBlue },
        { 23, { 0, 0, 127, 255 }, half_red, kBlue },
        // Blend modes without their own rule draw as source over.
        { 14, { 128, 0, 127, 255 }, half_red, kBlue },
        { 27, { 128, 0, 127, 255 }, half_red, kBlue },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        const auto p = picture(*font, char32_t(ModeBase + c.mode));
        ASSERT_TRUE(p);
        expect_pixels(*p,
            { { 5, 5, c.both }, { 5, 15, c.source }, { 15, 5, c.backdrop }, { 15, 15, kClear } });
    }
}

TEST(EmojiColrV1, BoundsGiveNoPicture)
{
    auto font = open_font();
    ASSERT_TRUE(font);
    // Glyphs painting each other, 70 nested paints, and an advance of 65535 units (1311 px).
    for (const Glyph g : { CycleA, CycleB, Deep70, Wide }) {
        const auto id = font->glyph(U'\uE000' + g);
        ASSERT_TRUE(id) << int(g);
        EXPECT_TRUE(font->is_color(*id)) << int(g);
        EXPECT_FALSE(font->bitmap(*id, 20)) << int(g);
    }
}

TEST(EmojiColrPainter, LayerAndClipBytesAreBounded)
{
    // 64 x 64 pixels: a layer holds 64 KiB, a clip 16 KiB.
    const size_t layer = 64 * 64 * 16;
    auto painter = ColrPainter::create(64, 64, {}, nullptr, 3 * layer);
    ASSERT_TRUE(painter);
    painter->push_layer(3);
    painter->push_clip();
    EXPECT_FALSE(painter->failed());
    painter->push_layer(3); // 3 layers and a clip
    EXPECT_TRUE(painter->failed());
    EXPECT_TRUE(painter->finish().empty());
    EXPECT_FALSE(ColrPainter::create(64, 64, {}, nullptr, layer - 1));
}

TEST(EmojiColrPainter, LayerAndClipStacks)
{
    auto painter = ColrPainter::create(4, 4, {}, nullptr);
    ASSERT_TRUE(painter);
    // Popping what was never pushed changes nothing.
    painter->pop_layer();
    painter->pop_clip();
    painter->pop_transform();
    ColrFill white;
    white.colour = { 1, 1, 1, 1 };
    painter->push_layer(12); // plus
    painter->paint(white);
    painter->push_layer(12);
    painter->paint(white);
    painter->pop_layer();
    // A clip box over the left half; the surplus layer is composited by finish.
    painter->push_clip_box(0, 0, 2, 4);
    ColrFill red;
    red.colour = { 1, 0, 0, 1 };
    painter->paint(red);
    const auto rgba = painter->finish();
    ASSERT_EQ(rgba.size(), 64u);
    // Left columns: red over white; right: two white layers plussed stay white.
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 4),
        (std::vector<uint8_t> { 255, 0, 0, 255 }));
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + 12, rgba.begin() + 16),
        (std::vector<uint8_t> { 255, 255, 255, 255 }));
}

TEST(EmojiColrPainter, GradientColourAlongStops)
{
    const Colour red { 1, 0, 0, 1 }, blue { 0, 0, 1, 1 };
    const std::vector<GradientStop> two { { 0, red }, { 1, blue } };
    EXPECT_EQ(gradient_colour({}, Extend::Pad, 0.5f), (Colour {}));
    EXPECT_EQ(gradient_colour({ { 0.3f, blue } }, Extend::Repeat, 7), blue);
    EXPECT_EQ(gradient_colour(two, Extend::Pad, -2), red);
    EXPECT_EQ(gradient_colour(two, Extend::Pad, 3), blue);
    const Colour a = gradient_colour(two, Extend::Reflect, 0.25f),
                 b = gradient_colour(two, Extend::Reflect, 1.75f);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(a[k], b[k], 1e-5f);
    // Equal offsets: the later stop wins past the step.
    const std::vector<GradientStop> step { { 0, red }, { 0.5f, red }, { 0.5f, blue }, { 1, blue } };
    EXPECT_EQ(gradient_colour(step, Extend::Pad, 0.5f), red);
    EXPECT_EQ(gradient_colour(step, Extend::Pad, 0.51f), blue);
}

TEST(EmojiColrRaster, CoverageAndFlattening)
{
    // A unit square over pixel (3, 4) covers it exactly.
    const std::vector<Polyline> square { { { 3, 4 }, { 4, 4 }, { 4, 5 }, { 3, 5 } } };
    auto m = coverage(square, 8, 8);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_FLOAT_EQ(m[y * 8 + x], x == 3 && y == 4 ? 1.0f : 0.0f) << x << "," << y;
    // Left of the picture: clamped to column 0, the shape still closes.
    m = coverage(std::vector<Polyline> { { { -5, 0 }, { 2, 0 }, { 2, 2 }, { -5, 2 } } }, 4, 4);
    EXPECT_FLOAT_EQ(m[0], 1);
    EXPECT_FLOAT_EQ(m[1], 1);
    EXPECT_FLOAT_EQ(m[2], 0);
    // Non-finite ends are skipped rather than poisoning the row.
    m = coverage(std::vector<Polyline> { { { 0, 0 }, { 1, std::nanf("") }, { 2, 2 } } }, 4, 4);
    for (float v : m)
        EXPECT_TRUE(v >= 0 && v <= 1);

    struct Case {
        const char* name;
        void (*draw)(Flatten&);
        size_t points;
    };
    const Case cases[] = {
        { "single point dropped", [](Flatten& f) { f.move_to(1, 1); }, 0 },
        { "quadratic with its control on the chord: one piece",
            [](Flatten& f) {
                f.move_to(0, 0);
                f.quad_to(5, 5, 10, 10);
            },
            2 },
        { "cubic with its controls at the thirds: two pieces",
            [](Flatten& f) {
                f.move_to(0, 0);
                f.cubic_to(3, 0, 6, 0, 9, 0);
            },
            3 },
        { "a deep quadratic is cut finely, at most 32 pieces",
            [](Flatten& f) {
                f.move_to(0, 0);
                f.quad_to(500, 10000, 1000, 0);
            },
            33 },
    };
    for (const Case& c : cases) {
        Flatten f({});
        c.draw(f);
        const auto paths = f.finish();
        size_t points = 0;
        for (const auto& p : paths)
            points += p.size();
        EXPECT_EQ(points, c.points) << c.name;
    }
}

} // namespace
} // namespace zrv::text::emoji

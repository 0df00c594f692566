/*
 * Pastes canvases through scale, rotation, skew, translation and opacity, and compares the result
 * word for word with Reference, a plain per-pixel version of the same arithmetic. The random tests
 * draw their parameters from a fixed seed, start both targets from the same background and vary
 * threads, vector step, narrowing and the optional hints about the source. Card-shaped sources
 * exercise the hints: content box, flat area, alpha plane and the paste kept between like cards.
 * The remaining tests pin the helpers to hand-computed values, the form that writes a window of
 * rows, and two threads pasting at once.
 */
#include "engine/compositor/frame/transform_blit.h"

#include "engine/canvas/blend.h"
#include "engine/compositor/blit_pool.h"
#include "frame_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

// The same tests run a second time with ZORV_BLIT_SIMD=0 and ZORV_BLIT_THREADS=1 under another
// suite name, so the default paths are checked with the switches off too.
#ifndef ZRV_BLIT_SUITE
#define ZRV_BLIT_SUITE TransformBlit
#endif

namespace zrv::compose {
namespace {

using test::make_canvas;

// The paste written out pixel by pixel, straight from its description: no narrowing, no
// bands, no vector step. Every faster form must match it byte for byte.
struct Reference {
    static float rnd(float v) { return std::round(v); }
    // Rounds halves away from zero and clamps before the conversion, so 254.5 gives 255 and -3
    // gives 0.
    static uint32_t to_byte(float v)
    {
        const float r = rnd(v);
        return r <= 0 ? 0 : r >= 255 ? 255 : uint32_t(r);
    }

    // Bilinear sample where a whole coordinate is the middle of a pixel. An empty result means
    // there is nothing to draw, which the caller must tell apart from a colour.
    static std::optional<uint32_t> sample(const Canvas& s, float fx, float fy)
    {
        const int w = int(s.width()), h = int(s.height());
        // Floor, not truncation, because coordinates go down to -1: -0.25 lies between columns -1
        // and 0 with tx 0.75.
        const float fx0 = std::floor(fx), fy0 = std::floor(fy);
        const int x0 = int(fx0), y0 = int(fy0);
        const float tx = fx - fx0, ty = fy - fy0;
        // Neighbours off the source take the nearest edge pixel, so the skirt that paste allows
        // around the source repeats the border instead of reading out of range.
        auto px = [&](int x, int y) {
            return s.pixel(uint32_t(std::clamp(x, 0, w - 1)), uint32_t(std::clamp(y, 0, h - 1)));
        };
        const uint32_t p[4] = { px(x0, y0), px(x0 + 1, y0), px(x0, y0 + 1), px(x0 + 1, y0 + 1) };
        // This must come before the equality test, or four identical clear pixels would be
        // returned as a colour.
        if ((p[0] >> 24) == 0 && (p[1] >> 24) == 0 && (p[2] >> 24) == 0 && (p[3] >> 24) == 0)
            return std::nullopt;
        // Four equal words come back untouched, without passing through the weights and the
        // division, which could round differently.
        if (p[0] == p[1] && p[0] == p[2] && p[0] == p[3]) return p[0];
        const float wt[4] = { (1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty };
        float aw[4];
        // Colours are weighted by alpha as well as by distance, so a clear pixel's colour does not
        // bleed in. Halfway between an opaque pixel with a channel at 255 and a clear one, a is
        // 127.5: the alpha becomes 128 and the channel stays 255.
        for (int i = 0; i < 4; ++i)
            aw[i] = float(p[i] >> 24) * wt[i];
        // The order of these additions is part of the result, since float sums can differ in the
        // last bit when regrouped and the tests compare exact words.
        const float a = aw[0] + aw[1] + aw[2] + aw[3];
        // Such an alpha would round to 0, and leaving here also keeps a zero out of the divisor
        // below.
        if (a < 0.5f) return std::nullopt;
        uint32_t out = to_byte(a) << 24;
        for (int shift : { 0, 8, 16 }) {
            float sum = 0;
            for (int i = 0; i < 4; ++i)
                sum = sum + float((p[i] >> shift) & 0xFF) * aw[i];
            out |= to_byte(sum / a) << shift;
        }
        return out;
    }

    // Works backwards: each target pixel in the covered box is mapped through the inverse
    // transform to a place in the source, sampled there, faded by the opacity and blended. That
    // way no target pixel is missed or drawn twice, whatever the scale. The transform is taken
    // about c, and pos is where the source's top left corner lies before it.
    static void paste(
        Canvas& target, const Canvas& src, Point pos, Point c, const Transform& t, float opacity)
    {
        const Linear l = linear_part(t);
        const float det = l.a * l.d - l.b * l.c;
        // A transform that flattens the source, such as scale 0, has no inverse, so nothing is
        // drawn and the divisions below are not reached.
        if (std::fabs(det) < 1e-6f) return;
        // Inverse of the 2 by 2 matrix: swap the diagonal, negate the other two entries and divide
        // by the determinant.
        const float ia = l.d / det, ib = -l.b / det, ic = -l.c / det, id = l.a / det;
        const float sw = float(src.width()), sh = float(src.height());
        // Only target pixels inside the transformed source rectangle (rounded outward) and the
        // clip are visited.
        const DrawBounds clip = target.draw_bounds();
        // Starting from inverted infinities lets the first corner set all four limits.
        float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
        // A linear map turns the rectangle into a parallelogram, so its four mapped corners are
        // enough to bound it.
        for (float cx : { pos.x, pos.x + sw }) {
            for (float cy : { pos.y, pos.y + sh }) {
                const float x = c.x + l.a * (cx - c.x) + l.b * (cy - c.y) + t.translate_x;
                const float y = c.y + l.c * (cx - c.x) + l.d * (cy - c.y) + t.translate_y;
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x);
                min_y = std::min(min_y, y);
                max_y = std::max(max_y, y);
            }
        }
        // The box is cut to the canvas and the clip. When they do not meet, the end is not above
        // the start and the loops below do not run.
        const int x0 = std::max(std::max(int(std::floor(min_x)), 0), clip.x0);
        const int x1 = std::min({ int(std::ceil(max_x)), int(target.width()), clip.x1 });
        const int y0 = std::max(std::max(int(std::floor(min_y)), 0), clip.y0);
        const int y1 = std::min({ int(std::ceil(max_y)), int(target.height()), clip.y1 });
        // Positions from the whole-pixel origin of the center after translation: the offset
        // from the center on a grid of 2^-12 (floats between 2048 and 4096 are that far
        // apart), then the center's place in the source.
        const double ex = double(c.x) + double(t.translate_x);
        const double ey = double(c.y) + double(t.translate_y);
        // Splits the moved center into a whole pixel and a remainder. With ex 13.25, ox is 13 and
        // fx is 0.25, so pixel 13 gets dx 0.25, which is its middle 13.5 minus 13.25. Pastes a
        // whole number of pixels apart therefore share the same small offsets, which keeping a
        // paste for reuse depends on.
        const int ox = int(std::floor(ex)), oy = int(std::floor(ey));
        const float fx = float(0.5 - (ex - ox)), fy = float(0.5 - (ey - oy));
        const float kx = float(double(c.x) - double(pos.x));
        const float ky = float(double(c.y) - double(pos.y));
        for (int py = y0; py < y1; ++py) {
            for (int px = x0; px < x1; ++px) {
                const float dx = float(px - ox) + fx;
                const float dy = float(py - oy) + fy;
                // 3072 is the middle of the 2048 to 4096 range, so adding it to an offset between
                // -1024 and 1024 rounds that offset to a multiple of 1/4096, and subtracting it
                // leaves the rounded value: 0.1 becomes 410/4096. Cancelling the pair, or adding
                // kx first, would change the sampled positions.
                const float grid = 3072;
                const float ux = ((ia * dx + ib * dy) + grid) - grid + kx;
                const float uy = ((ic * dx + id * dy) + grid) - grid + ky;
                // Half a pixel around the source still counts, where the clamped neighbours supply
                // the border.
                if (ux < -0.5f || uy < -0.5f || ux > sw + 0.5f || uy > sh + 0.5f) continue;
                // The middle of source pixel i is at i + 0.5, while sample expects it at i.
                const auto s = sample(src, ux - 0.5f, uy - 0.5f);
                if (!s) continue;
                // The opacity may exceed 1, as random_paste produces up to 1.1; to_byte caps the
                // product at 255.
                const uint32_t alpha = to_byte(float(*s >> 24) * opacity);
                if (alpha == 0) continue;
                uint32_t& d = target.pixels()[size_t(py) * target.width() + size_t(px)];
                // At full alpha the word is replaced outright. Otherwise the faded alpha goes in
                // separately, because *s still carries the one before fading.
                d = alpha == 255 ? ((*s & 0xFFFFFFu) | 0xFF000000u) : blend::over(d, *s, alpha);
            }
        }
    }
};

// One paste's inputs. The clip is in target coordinates, and sw and sh are the size of the source
// still to be made.
struct RandomPaste {
    Transform t;
    Point pos;
    Point center;
    float opacity;
    std::optional<Rect> clip;
    uint32_t sw, sh;
};

// The parameters depend on how many numbers were drawn before, so adding or removing a draw here
// changes every later paste of a seeded run. Exact zeros for rotation and skew, and an opacity of
// exactly 1, get their own share of the draws because a continuous range would hardly ever hit
// them.
RandomPaste random_paste(std::mt19937& rng, uint32_t tw, uint32_t th)
{
    std::uniform_real_distribution<float> u(0, 1);
    RandomPaste p;
    p.sw = 8 + uint32_t(u(rng) * 120);
    p.sh = 8 + uint32_t(u(rng) * 120);
    // About one paste in ten is mirrored, which makes the determinant negative.
    p.t.scale_x = (u(rng) < 0.1f ? -1.0f : 1.0f) * (0.2f + u(rng) * 2.5f);
    p.t.scale_y = 0.2f + u(rng) * 2.5f;
    p.t.rotate = u(rng) < 0.2f ? 0.0f : (u(rng) * 720 - 360);
    p.t.skew_x = u(rng) < 0.6f ? 0.0f : (u(rng) * 60 - 30);
    p.t.skew_y = u(rng) < 0.7f ? 0.0f : (u(rng) * 40 - 20);
    p.t.translate_x = u(rng) * 80 - 40;
    p.t.translate_y = u(rng) * 80 - 40;
    // Starting up to 40 pixels before the target, and ending up to 40 short of its far side, makes
    // many pastes cross an edge.
    p.pos = { u(rng) * float(tw) - 40, u(rng) * float(th) - 40 };
    // Inside the source, but rarely its exact middle.
    p.center = { p.pos.x + u(rng) * float(p.sw), p.pos.y + u(rng) * float(p.sh) };
    p.opacity = u(rng) < 0.3f ? 1.0f : u(rng) * 1.1f;
    if (u(rng) < 0.4f)
        p.clip = Rect { u(rng) * float(tw) / 2, u(rng) * float(th) / 2, u(rng) * float(tw),
            u(rng) * float(th) };
    return p;
}

// Draws each paste twice, once by Reference and once by the code under test, on fresh copies of
// one background so that an error cannot carry into the next paste. It has to return void, because
// FAIL leaves the function with a plain return at the first mismatch.
void run_random_pastes(int count, const BlitOptions& options, uint32_t seed)
{
    std::mt19937 rng(seed);
    const uint32_t tw = 240, th = 200;
    const Canvas background = test::noise_canvas(tw, th, rng, false);
    for (int i = 0; i < count; ++i) {
        const RandomPaste p = random_paste(rng, tw, th);
        const Canvas src = test::noise_canvas(p.sw, p.sh, rng, i % 2 == 0);
        Canvas expected = make_canvas(tw, th);
        expected.copy_from(background);
        Canvas actual = make_canvas(tw, th);
        actual.copy_from(expected);
        // Reference::paste reads the clip through draw_bounds, so both targets need the same one.
        if (p.clip) {
            expected.set_clip(*p.clip);
            actual.set_clip(*p.clip);
        }
        Reference::paste(expected, src, p.pos, p.center, p.t, p.opacity);
        blit_transformed_n(actual, src, p.pos, p.center, p.t, p.opacity, options);
        const auto got = test::pixels_of(actual);
        const auto want = test::pixels_of(expected);
        if (got != want) {
            size_t k = 0;
            // No end test is needed: both canvases have the same size and are known to differ. The
            // index turns into a position by the target width, so 485 at width 240 is pixel (5,
            // 2).
            while (got[k] == want[k])
                ++k;
            FAIL() << "paste " << i << " pixel (" << k % tw << ", " << k / tw << ") got "
                   << std::hex << got[k] << " want " << want[k] << std::dec << " rotate "
                   << p.t.rotate << " skew " << p.t.skew_x << "," << p.t.skew_y << " scale "
                   << p.t.scale_x << "," << p.t.scale_y << " opacity " << p.opacity;
        }
    }
}

TEST(ZRV_BLIT_SUITE, RandomPastesMatchThePerPixelReference)
{
    struct Case {
        const char* name;
        BlitOptions options;
    };
    BlitOptions vector4;
    vector4.threads = 4;
    vector4.simd = true;
    BlitOptions scalar1;
    scalar1.threads = 1;
    scalar1.simd = false;
    BlitOptions wide;
    wide.threads = 4;
    wide.narrow = false;
    const Case cases[] = {
        { "Default", {} },
        { "NarrowedFourThreadsVector", vector4 },
        { "OneThreadNoVector", scalar1 },
        { "UnnarrowedFourThreads", wide },
    };
    // The seed is the same for each case, so all option sets face the same 150 pastes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_random_pastes(150, c.options, 7);
    }
}

// Sets the two pixel paths against each other without Reference, so a failure here points at the
// vector step and not at the shared arithmetic.
TEST(ZRV_BLIT_SUITE, VectorStepEqualsSinglePixelsOnEveryRow)
{
    if (!detail::avx2_available()) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(3);
    const Canvas background = test::noise_canvas(200, 200, rng, false);
    for (int i = 0; i < 200; ++i) {
        const RandomPaste p = random_paste(rng, 200, 200);
        const Canvas src = test::noise_canvas(p.sw, p.sh, rng, false);
        Canvas a = make_canvas(200, 200);
        a.copy_from(background);
        Canvas b = make_canvas(200, 200);
        b.copy_from(a);
        BlitOptions on;
        on.simd = true;
        on.threads = 1;
        on.narrow = false;
        // Copied from the other set, so the vector step is the only difference between the two
        // runs.
        BlitOptions off = on;
        off.simd = false;
        blit_transformed_n(a, src, p.pos, p.center, p.t, p.opacity, on);
        blit_transformed_n(b, src, p.pos, p.center, p.t, p.opacity, off);
        ASSERT_EQ(test::pixels_of(a), test::pixels_of(b)) << "paste " << i;
    }
}

// A card as the page painter rasters it: a transparent margin, a flat fill with a softened
// edge and corners rounded by `radius`, and optionally a few specks of other colours (text)
// inside. With `graded` the edge's alpha follows the outline's coverage instead of being half.
Canvas card_canvas(uint32_t w, uint32_t h, uint32_t margin, bool specks, std::mt19937& rng,
    float radius = 0, bool graded = false)
{
    Canvas c = make_canvas(w, h);
    std::uniform_int_distribution<uint32_t> byte(0, 255);
    const float l = float(margin), t = float(margin);
    const float r = float(w - margin), b = float(h - margin);
    // Written as a sum so that the unsigned subtraction h - margin cannot wrap in the loop
    // condition.
    for (uint32_t y = margin; y + margin < h; ++y) {
        for (uint32_t x = margin; x + margin < w; ++x) {
            // Distance beyond the rounded outline, measured from the pixel's middle.
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            // The nearest point of the rectangle shrunk by the radius; the distance to it less the
            // radius is negative inside the outline. With the left side at 8 and radius 12, a
            // pixel middle at 8.5 halfway down is measured from 20 and gives 11.5 - 12 = -0.5.
            const float cx = std::clamp(px, l + radius, r - radius);
            const float cy = std::clamp(py, t + radius, b - radius);
            const float out = std::hypot(px - cx, py - cy) - radius;
            const float inner = std::min({ px - l, py - t, r - px, b - py });
            if (out > 0.5f) continue;
            // The soft edge is the outermost ring of pixels plus, on rounded cards, everything
            // within a pixel of the curve.
            const bool edge = inner < 1 || (radius > 0 && out > -1.0f);
            const float cover = std::clamp(std::min(0.5f - out, inner), 0.0f, 1.0f);
            // A ring pixel on a straight side is half covered and gets alpha 127 when graded. The
            // minimum of 1 keeps a barely touched pixel visible.
            const uint32_t alpha = graded ? std::max(uint32_t(cover * 255), 1u) : 0x80;
            c.set_pixel(int32_t(x), int32_t(y), edge ? (alpha << 24 | 0xFF8800u) : 0xFFFF8800u);
        }
    }
    if (specks) {
        for (int i = 0; i < 12; ++i) {
            // Starting two pixels inside the margin keeps the specks off the soft edge.
            const uint32_t x = margin + 2 + byte(rng) % std::max(w - 2 * margin - 4, 1u);
            const uint32_t y = margin + 2 + byte(rng) % std::max(h - 2 * margin - 4, 1u);
            c.set_pixel(
                int32_t(x), int32_t(y), test::rgba(byte(rng), byte(rng), byte(rng), byte(rng)));
        }
    }
    return c;
}

TEST(ZRV_BLIT_SUITE, FlatAreaOfACard)
{
    std::mt19937 rng(5);
    Canvas card = card_canvas(60, 50, 6, false, rng);
    card.set_pixel(20, 10, 0xFF000000u);
    // Blocks whose four pixels are inside the solid fill: columns and rows from 7 up to the
    // last block before the soft edge; the dark pixel spoils the blocks at columns 19 and 20
    // of rows 9 and 10, so the rectangle starts below it and those rows keep their longer run.
    const auto f = flat_area(card);
    ASSERT_TRUE(f);
    // The ends are exclusive and count two by two blocks, not pixels. The fill is solid over
    // columns 7 to 52, so the last block starts at column 51 and r is 52; likewise rows 7 to 42
    // give b 42.
    EXPECT_EQ((std::array { f->l, f->r, f->t, f->b }), (std::array { 7, 52, 11, 42 }));
    EXPECT_EQ(f->word, 0xFFFF8800u);
    // One entry per row of blocks, and 50 pixel rows hold 49 of those.
    ASSERT_EQ(f->runs.size(), 49u);
    EXPECT_EQ(f->runs[6], 0u) << "the soft edge";
    // The first block is in the low half and the end in the high half; 0 stands for a row without
    // a run.
    EXPECT_EQ(f->runs[7], 7u | 52u << 16);
    // The spoiled blocks leave 7 to 19, 12 blocks, and 21 to 52, 31 blocks, and the longer run is
    // kept.
    EXPECT_EQ(f->runs[9], 21u | 52u << 16);
    EXPECT_EQ(f->runs[41], 7u | 52u << 16);
    EXPECT_EQ(f->runs[42], 0u);
    EXPECT_FALSE(flat_area(make_canvas(60, 50))) << "nothing visible";
    EXPECT_FALSE(flat_area(card_canvas(20, 20, 2, false, rng))) << "too small to be worth it";
    EXPECT_FALSE(flat_area(test::noise_canvas(64, 64, rng, false))) << "no flat colour";
}

// The alpha plane of a one-colour raster: each source alpha at (y + 1) * stride + x + 1,
// zeros around it; none for a second colour, for a visible pixel on the outermost rows or
// columns (a clamped neighbour would then differ from the plane's zero) and for nothing visible.
TEST(ZRV_BLIT_SUITE, MonoAlphaOfACard)
{
    std::mt19937 rng(7);
    const Canvas card = card_canvas(30, 20, 3, false, rng, 4, true);
    const auto m = mono_alpha(card);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->colour, 0xFF8800u);
    // Eight more than the width, and the plane has three more rows than the raster. Source pixel
    // (0, 0) therefore sits at index 38 + 1 = 39.
    EXPECT_EQ(m->stride, 38);
    ASSERT_EQ(m->alpha.size(), 38u * 23u);
    // The ranges run past the raster on every side to cover the zeros that stand in for neighbours
    // outside it.
    for (int32_t y = -1; y <= 20; ++y) {
        for (int32_t x = -1; x <= 32; ++x) {
            const bool in = x >= 0 && y >= 0 && x < 30 && y < 20;
            const uint32_t want = in ? card.pixel(uint32_t(x), uint32_t(y)) >> 24 : 0;
            ASSERT_EQ(m->alpha[size_t((y + 1) * 38 + x + 1)], want) << x << "," << y;
        }
    }
    Canvas speck = card_canvas(30, 20, 3, false, rng, 4, true);
    speck.set_pixel(10, 10, 0xFF000000u);
    EXPECT_FALSE(mono_alpha(speck)) << "a second colour";
    Canvas rim = card_canvas(30, 20, 3, false, rng, 4, true);
    // Same colour as the card and the faintest visible alpha, so only its place on the last column
    // can be the cause of the refusal.
    rim.set_pixel(29, 5, 0x01FF8800u);
    EXPECT_FALSE(mono_alpha(rim)) << "visible on the last column";
    Canvas faint = card_canvas(30, 20, 3, false, rng, 4, true);
    faint.set_pixel(0, 0, 0x00123456u);
    EXPECT_TRUE(mono_alpha(faint)) << "a clear pixel's colour does not count";
    EXPECT_FALSE(mono_alpha(make_canvas(30, 20))) << "nothing visible";
}

// The flat-area shortcut and the vector step's writes give the reference's bytes: square and
// rounded cards, with and without specks, over opaque, translucent and clear backgrounds (a
// content layer: nothing yet, or clear with opaque patches, where the vector step writes the
// clear and opaque lanes of a group together).
TEST(ZRV_BLIT_SUITE, CardPastesMatchThePerPixelReference)
{
    enum class Background { Opaque, Translucent, Clear, ClearAndOpaque };
    struct Case {
        const char* name;
        bool specks;
        Background background;
        bool simd;
        float radius;
        bool mono = false; // read through the alpha plane, with edges of graded alpha
    };
    const Case cases[] = {
        { "PlainOverOpaque", false, Background::Opaque, true, 0 },
        { "RoundedOverOpaque", false, Background::Opaque, true, 12 },
        { "SpecksOverOpaque", true, Background::Opaque, true, 5 },
        { "PlainOverTranslucent", false, Background::Translucent, true, 0 },
        { "RoundedOverTranslucent", false, Background::Translucent, true, 9 },
        { "SpecksOverTranslucentScalar", true, Background::Translucent, false, 0 },
        { "RoundedOverOpaqueScalar", false, Background::Opaque, false, 12 },
        { "RoundedOverClear", false, Background::Clear, true, 12 },
        { "SpecksOverClear", true, Background::Clear, true, 5 },
        { "RoundedOverClearAndOpaque", false, Background::ClearAndOpaque, true, 9 },
        { "PlainOverClearAndOpaque", false, Background::ClearAndOpaque, true, 0 },
        { "MonoRoundedOverOpaque", false, Background::Opaque, true, 12, true },
        { "MonoPlainOverTranslucent", false, Background::Translucent, true, 0, true },
        { "MonoRoundedOverClearAndOpaque", false, Background::ClearAndOpaque, true, 9, true },
        { "MonoRoundedOverClear", false, Background::Clear, true, 20, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(17);
        const uint32_t tw = 240, th = 200;
        Canvas background = test::noise_canvas(tw, th, rng, false);
        for (uint32_t y = 0; y < th; ++y) {
            for (uint32_t x = 0; x < tw; ++x) {
                uint32_t& w = background.row(y)[x];
                switch (c.background) {
                case Background::Opaque:
                    w |= 0xFF000000u;
                    break;
                case Background::Translucent:
                    break;
                case Background::Clear:
                    w = 0;
                    break;
                // In row 0, columns 0 to 4 are clear and 5 to 9 opaque, so the first eight columns
                // already mix the two.
                case Background::ClearAndOpaque:
                    // Runs of a few pixels, so that groups of eight hold both.
                    w = (x / 5 + y / 3) % 2 ? w | 0xFF000000u : 0;
                    break;
                }
            }
        }
        for (int i = 0; i < 120; ++i) {
            RandomPaste p = random_paste(rng, tw, th);
            // The sides become at least 48, which leaves 32 pixels within the margins, enough for
            // the flat area asserted below on cards without specks.
            p.sw = 40 + p.sw;
            p.sh = 40 + p.sh;
            const Canvas src = card_canvas(p.sw, p.sh, 8, c.specks, rng, c.radius, c.mono);
            const auto flat = flat_area(src);
            const auto mono = c.mono ? mono_alpha(src) : std::nullopt;
            // Without these assertions a missing hint would silently send the case down the
            // ordinary path, and the comparison would still pass.
            if (c.mono) {
                ASSERT_TRUE(mono);
            }
            if (!c.specks) {
                ASSERT_TRUE(flat);
            } // specks can leave too little flat on small cards
            Canvas expected = make_canvas(tw, th);
            expected.copy_from(background);
            Canvas actual = make_canvas(tw, th);
            actual.copy_from(expected);
            Reference::paste(expected, src, p.pos, p.center, p.t, p.opacity);
            BlitOptions options;
            options.simd = c.simd;
            options.content_known = true;
            options.content = content_bounds(src);
            // The options hold bare pointers into the locals above, which have to outlive the
            // paste. Null means the hint is not given.
            options.flat = flat ? &*flat : nullptr;
            options.mono = mono ? &*mono : nullptr;
            blit_transformed_n(actual, src, p.pos, p.center, p.t, p.opacity, options);
            ASSERT_EQ(test::pixels_of(actual), test::pixels_of(expected)) << "paste " << i;
        }
    }
}

// Like one-colour cards turned and faded alike, pasted a whole number of pixels apart, are
// drawn from one kept paste after the second: every paste still gives the reference's bytes,
// also where it is clipped by the target's clip or edges, over any background; a half-pixel
// phase, another opacity or another angle is a paste of its own.
TEST(ZRV_BLIT_SUITE, LikeCardsAWholePixelApartMatchThePerPixelReference)
{
    enum class Background { Opaque, Translucent, Clear };
    struct Case {
        const char* name;
        Background background;
        float rotate;
        float opacity;
        float radius;
        bool simd;
        bool clip;
    };
    const Case cases[] = {
        { "TurnedFadedOverOpaque", Background::Opaque, 33.7f, 0.62f, 12, true, false },
        { "TurnedOverTranslucent", Background::Translucent, 151.0f, 1.0f, 9, true, false },
        { "FadedOverClearClipped", Background::Clear, -70.25f, 0.41f, 20, true, true },
        { "TurnedFadedScalarClipped", Background::Opaque, 12.5f, 0.8f, 12, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(23);
        const uint32_t tw = 300, th = 260;
        Canvas background = test::noise_canvas(tw, th, rng, false);
        for (uint32_t& w : background.pixels())
            w = c.background == Background::Opaque  ? w | 0xFF000000u
                : c.background == Background::Clear ? 0
                                                    : w;
        const Canvas src = card_canvas(70, 64, 8, false, rng, c.radius, true);
        const auto flat = flat_area(src);
        const auto mono = mono_alpha(src);
        ASSERT_TRUE(mono);
        // These two targets are kept through all the pastes, so overlapping cards blend over
        // earlier ones and a wrong word shows at the paste that wrote it.
        Canvas expected = make_canvas(tw, th);
        expected.copy_from(background);
        Canvas actual = make_canvas(tw, th);
        actual.copy_from(background);
        if (c.clip) {
            expected.set_clip(Rect { 30, 20, 200, 190 });
            actual.set_clip(Rect { 30, 20, 200, 190 });
        }
        BlitOptions options;
        options.simd = c.simd;
        options.content_known = true;
        options.content = content_bounds(src);
        options.flat = flat ? &*flat : nullptr;
        options.mono = &*mono;
        Transform t;
        t.rotate = c.rotate;
        // Overlapping cards in a grid reaching past every edge, then a half-pixel step, another
        // opacity and another angle, each followed by one more card on the grid.
        struct Paste {
            float x, y, opacity, rotate;
        };
        std::vector<Paste> pastes;
        // Cards of 70 by 64 at steps of 55 and 58 overlap, and the grid runs from (-30, -25) to
        // (245, 207), so the outer ones hang over the edges of the 300 by 260 target.
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 6; ++col)
                pastes.push_back(
                    { float(col * 55 - 30), float(row * 58 - 25), c.opacity, c.rotate });
        pastes.push_back({ 100.5f, 80, c.opacity, c.rotate });
        pastes.push_back({ 100, 81, c.opacity, c.rotate });
        pastes.push_back({ 60, 60.5f, c.opacity, c.rotate });
        pastes.push_back({ 61, 60, c.opacity * 0.5f, c.rotate });
        pastes.push_back({ 62, 61, c.opacity, c.rotate + 0.01f });
        pastes.push_back({ 63, 62, c.opacity, c.rotate });
        // The counter is shared with other pastes in the process, so only its growth is checked.
        const uint64_t hits = detail::kept_paste_hits();
        for (size_t i = 0; i < pastes.size(); ++i) {
            const Paste& q = pastes[i];
            t.rotate = q.rotate;
            const Point pos { q.x, q.y };
            // The center moves with the card, so its place within the source stays at (35, 32) and
            // pastes on the grid differ by whole pixels only.
            const Point center { q.x + 35, q.y + 32 };
            Reference::paste(expected, src, pos, center, t, q.opacity);
            blit_transformed_n(actual, src, pos, center, t, q.opacity, options);
            ASSERT_EQ(test::pixels_of(actual), test::pixels_of(expected)) << "paste " << i;
        }
        // The words would match without any reuse, so this count is what proves that the kept
        // paste was used, for at least 20 of the 36 pastes.
        EXPECT_GE(detail::kept_paste_hits() - hits, 20u);
    }
}

TEST(ZRV_BLIT_SUITE, DrawsNothing)
{
    std::mt19937 rng(5);
    const Canvas src = test::noise_canvas(20, 20, rng, false);
    const Canvas transparent = make_canvas(20, 20);
    struct Case {
        const char* name;
        const Canvas* src;
        Transform t;
        Point pos;
        float opacity;
    };
    Transform zero_x;
    zero_x.scale_x = 0;
    Transform nan_rotate;
    nan_rotate.rotate = NAN;
    Transform inf_shift;
    inf_shift.translate_x = INFINITY;
    // Each row spoils a single input and leaves the others usable, so a failure names the check
    // that let it through.
    const Case cases[] = {
        { "ScaleZero", &src, zero_x, { 5, 5 }, 1 },
        { "TransparentSource", &transparent, Transform {}, { 5, 5 }, 1 },
        { "NonFiniteAngle", &src, nan_rotate, { 5, 5 }, 1 },
        { "NonFiniteTranslation", &src, inf_shift, { 5, 5 }, 1 },
        { "NonFinitePosition", &src, Transform {}, { NAN, 5 }, 1 },
        { "NonFiniteOpacity", &src, Transform {}, { 5, 5 }, NAN },
        { "OutsideTheTarget", &src, Transform {}, { 500, 5 }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A visible opaque fill reveals both a stray write and an unwanted clear.
        Canvas target = make_canvas(64, 64, 0xFF112233u);
        blit_transformed(target, *c.src, c.pos, { 10, 10 }, c.t, c.opacity);
        for (uint32_t px : target.pixels())
            ASSERT_EQ(px, 0xFF112233u);
    }
}

// The limit itself is outside: 0.0009 still counts as no movement while 0.001 does not, and the
// same 0.001 as an angle is enough to count as a rotation.
TEST(ZRV_BLIT_SUITE, IdentityThreshold)
{
    Transform t;
    t.translate_x = 0.0009f;
    EXPECT_TRUE(is_identity(t));
    t.translate_x = 0.001f;
    EXPECT_FALSE(is_identity(t));
    EXPECT_TRUE(is_translate_only(t));
    t.rotate = 0.001f;
    EXPECT_FALSE(is_translate_only(t));
}

TEST(ZRV_BLIT_SUITE, SampleEdges)
{
    // All four transparent: nothing; the last column clamps instead of reading past the row.
    const uint32_t px[4] = { 0, 0, 0xFF0000FFu, 0xFF00FF00u };
    // At height -0.9 the two rows are -1 and 0, and both clamp to the clear first row, so the
    // opaque second row plays no part.
    EXPECT_FALSE(sample_bilinear(px, 2, 2, 0.5f, -0.9f));
    const uint32_t row[3] = { 0xFF0000FFu, 0xFF0000FFu, 0xFF00FF00u };
    // Column 3 clamps to column 2, so all four neighbours are the same word and it returns
    // exactly. At (2.7, 0.3) row 1 clamps to row 0 as well.
    EXPECT_EQ(sample_bilinear(row, 3, 1, 2.0f, 0.0f), 0xFF00FF00u);
    EXPECT_EQ(sample_bilinear(row, 3, 1, 2.7f, 0.3f), 0xFF00FF00u);
}

// Of the texts tried, only a 0, with blanks around it ignored, turns the vector step off; even the
// word off leaves it on.
TEST(ZRV_BLIT_SUITE, SimdSwitchText)
{
    if (!detail::avx2_available()) GTEST_SKIP() << "no AVX2";
    EXPECT_TRUE(blit_simd_from_text(std::nullopt));
    EXPECT_FALSE(blit_simd_from_text(" 0 "));
    EXPECT_TRUE(blit_simd_from_text("1"));
    EXPECT_TRUE(blit_simd_from_text("off"));
}

TEST(ZRV_BLIT_SUITE, ThreadCountText)
{
    EXPECT_EQ(parse_blit_threads("1"), 1u);
    EXPECT_EQ(parse_blit_threads(" 3 "), 3u);
    EXPECT_EQ(parse_blit_threads("+2"), 2u);
    EXPECT_FALSE(parse_blit_threads("abc"));
    // One pixel short of the minimum keeps the paste on the calling thread, whatever count is
    // configured.
    EXPECT_EQ(blit_threads(kParallelMinPixels - 1), 1u);
}

TEST(ZRV_BLIT_SUITE, PaddingAndBounds)
{
    Transform t;
    EXPECT_EQ(transform_padding(100, 50, t), 2);
    t.scale_x = 2;
    // Doubling adds 100 to the width, 50 on each side, on top of the 2 that the identity gets too.
    // The height would need only 25, so the larger side decides.
    EXPECT_EQ(transform_padding(100, 50, t), 52);
    Transform r;
    r.rotate = 90;
    EXPECT_EQ(transform_padding(30, 40, r), 12);
    // A quarter turn about the middle (5, 10) swaps the half sizes 5 and 10, so x spans 5 - 10 to
    // 5 + 10 and y spans 10 - 5 to 10 + 5.
    const Bounds b = transformed_bounds(10, 20, { 0, 0 }, { 5, 10 }, r);
    EXPECT_NEAR(b.min_x, -5, 1e-4);
    EXPECT_NEAR(b.max_x, 15, 1e-4);
    EXPECT_NEAR(b.min_y, 5, 1e-4);
    EXPECT_NEAR(b.max_y, 15, 1e-4);
}

TEST(ZRV_BLIT_SUITE, ContentBounds)
{
    Canvas c = make_canvas(10, 8);
    EXPECT_FALSE(content_bounds(c));
    c.set_pixel(3, 2, 0x01000000u);
    c.set_pixel(7, 5, 0xFF000000u);
    c.set_pixel(1, 4, 0x00FFFFFFu); // colour without alpha is not content
    // Left, right, top, bottom with exclusive ends: columns 3 to 7 and rows 2 to 5. Alpha 1 is
    // enough to count; had the clear pixel counted, the left side would be 1.
    EXPECT_EQ(content_bounds(c), (ContentBox { 3, 8, 2, 6 }));
}

TEST(ZRV_BLIT_SUITE, RowsFormEqualsPastingIntoThePage)
{
    std::mt19937 rng(11);
    for (int i = 0; i < 40; ++i) {
        const RandomPaste p = random_paste(rng, 120, 300);
        const Canvas src = test::noise_canvas(p.sw, p.sh, rng);
        Canvas page = test::noise_canvas(120, 300, rng, false);
        // Rows 50 to 199 of the page, copied before the paste. The copy then receives the paste
        // through the rows form, which is told that its first row is page row 50, and must equal
        // the same rows of the page pasted whole.
        std::vector<uint32_t> copy(
            page.pixels().begin() + 50 * 120, page.pixels().begin() + 200 * 120);
        blit_transformed_rows(
            copy, 120, 50, 120, 300, src, p.pos, p.center, p.t, p.opacity, content_bounds(src));
        blit_transformed(page, src, p.pos, p.center, p.t, p.opacity);
        ASSERT_TRUE(std::equal(copy.begin(), copy.end(), page.pixels().begin() + 50 * 120)) << i;
    }
    // A row width other than the page's draws nothing.
    std::vector<uint32_t> rows(100 * 10, 7);
    // Opaque white, so a single written pixel would replace one of the sevens.
    const Canvas src = make_canvas(10, 10, 0xFFFFFFFFu);
    blit_transformed_rows(rows, 100, 0, 120, 10, src, { 0, 0 }, { 5, 5 }, Transform {}, 1,
        ContentBox { 0, 10, 0, 10 });
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](uint32_t v) { return v == 7; }));
}

// Two callers each ask for four threads at the same moment, sharing the source but writing to
// separate targets, so work mixed up between the calls would show as wrong words.
TEST(ZRV_BLIT_SUITE, TwoThreadsPastingAtOnce)
{
    std::mt19937 rng(21);
    const Canvas src = test::noise_canvas(400, 400, rng);
    Transform t;
    t.rotate = 33;
    t.scale_x = 1.7f;
    Canvas expected = make_canvas(800, 800, 0xFF808080u);
    Reference::paste(expected, src, { 200, 200 }, { 400, 400 }, t, 0.8f);
    auto paste = [&](Canvas& out) {
        BlitOptions o;
        o.threads = 4;
        blit_transformed_n(out, src, { 200, 200 }, { 400, 400 }, t, 0.8f, o);
    };
    Canvas a = make_canvas(800, 800, 0xFF808080u);
    Canvas b = make_canvas(800, 800, 0xFF808080u);
    std::thread other([&] {
        for (int i = 0; i < 3; ++i) {
            // The paste is translucent, so without a fresh fill each round would blend over the
            // last one and miss the expected words.
            b.clear(0xFF808080u);
            paste(b);
        }
    });
    for (int i = 0; i < 3; ++i) {
        a.clear(0xFF808080u);
        paste(a);
    }
    // Canvas b belongs to the other thread until this returns, so the comparisons have to come
    // after it.
    other.join();
    EXPECT_EQ(test::pixels_of(a), test::pixels_of(expected));
    EXPECT_EQ(test::pixels_of(b), test::pixels_of(expected));
}

#ifdef ZRV_BLIT_SWITCHED_OFF
// Built only for the switched-off run, where it confirms that the settings took effect and the
// suite did not simply repeat the default paths.
TEST(ZRV_BLIT_SUITE, SwitchesAreOff)
{
    EXPECT_FALSE(blit_simd());
    EXPECT_EQ(blit_thread_count(), 1u);
}
#endif

} // namespace
} // namespace zrv::compose

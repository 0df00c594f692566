/*
 * Tests how images reach a Canvas: direct drawing, exact blits, shrunken mip levels, cached scaled
 * copies and crops built by background workers. Expected pixels come from plain reference routines
 * compared byte for byte, or from a direct draw of the same picture on a second canvas. The
 * caches, crop store, worker hook and vector-form switches outlive a single test, so tests clear
 * or restore them around their work. Crop tests hold workers at a gate, check what is pending,
 * release them, wait for idle and only then look at the stored bytes.
 */
#include "engine/canvas/canvas.h"

#include "engine/canvas/blend.h"
#include "engine/canvas/byte_lru.h"
#include "engine/canvas/image_crop.h"
#include "engine/canvas/images.h"
#include "engine/canvas/par_rows.h"

#include "engine/base/env.h"

#include "canvas_test_util.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <unistd.h>

namespace zrv {
namespace {

using test::kOpaqueRed;
using test::kWhite;
using test::make_canvas;
using test::rgba;

// An image owning its bytes.
struct TestImage {
    std::vector<uint8_t> bytes;
    uint32_t width;
    uint32_t height;
    uint64_t generation { 0 };

    ImageView view() const { return { bytes, width, height, generation }; }
};

TestImage solid_image(uint32_t w, uint32_t h, uint32_t color)
{
    TestImage img { std::vector<uint8_t>(size_t(w) * h * 4), w, h };
    for (size_t i = 0; i < size_t(w) * h; ++i)
        std::memcpy(img.bytes.data() + i * 4, &color, 4);
    return img;
}

TestImage noise_image(uint32_t w, uint32_t h, uint32_t seed, bool opaque)
{
    // The standard fixes the output of mt19937 for a given seed, so a failing pixel can be
    // reproduced on another machine.
    std::mt19937 rng(seed);
    TestImage img { std::vector<uint8_t>(size_t(w) * h * 4), w, h };
    for (size_t i = 0; i < img.bytes.size(); ++i)
        img.bytes[i] = uint8_t(rng());
    if (opaque) {
        for (size_t i = 3; i < img.bytes.size(); i += 4)
            img.bytes[i] = 255;
    }
    return img;
}

// Rows (top, bottom) of a column that the draw changed.
std::pair<int, int> changed_rows(const Canvas& c, uint32_t x, uint32_t background)
{
    // Only the first and the last changed row are kept, so an untouched gap between them would not
    // show. A column with no change gives (-1, -1).
    int top = -1, bottom = -1;
    for (uint32_t y = 0; y < c.height(); ++y) {
        if (c.pixel(x, y) != background) {
            if (top < 0) top = int(y);
            bottom = int(y);
        }
    }
    return { top, bottom };
}

TEST(DrawImage, FitModes)
{
    const TestImage img = solid_image(100, 50, kOpaqueRed);
    struct Case {
        const char* name;
        ImageFit fit;
        Rect dest;
        std::pair<int, int> rows_at_centre;
        std::pair<int, int> rows_at_left;
    };
    // The picture is 100 × 50. AspectFit into 100 × 100 keeps scale 1 and centres 50 rows, hence
    // 25 to 74; AspectFill takes scale 2 and overflows sideways. The 60 wide box gives scale 0.6
    // and 30 rows from 35, and it starts at column 20, so column 0 stays untouched and reports -1.
    const Case cases[] = {
        { "AspectFitLeavesBands", ImageFit::AspectFit, { 0, 0, 100, 100 }, { 25, 74 }, { 25, 74 } },
        { "ScaleToFillStretches", ImageFit::ScaleToFill, { 0, 0, 100, 100 }, { 0, 99 }, { 0, 99 } },
        { "AspectFillCovers", ImageFit::AspectFill, { 0, 0, 100, 100 }, { 0, 99 }, { 0, 99 } },
        // Row 65 maps to v = 30 / 0.6, just below 50 in single precision.
        { "AspectFitTall", ImageFit::AspectFit, { 20, 0, 60, 100 }, { 35, 65 }, { -1, -1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas = make_canvas(100, 100, kWhite);
        canvas.draw_image(img.view(), c.fit, c.dest, 0);
        EXPECT_EQ(changed_rows(canvas, 50, kWhite), c.rows_at_centre);
        EXPECT_EQ(changed_rows(canvas, 0, kWhite), c.rows_at_left);
    }
    EXPECT_EQ(image_fit_from_text("aspectFit"), ImageFit::AspectFit);
    EXPECT_EQ(image_fit_from_text("aspectFill"), ImageFit::AspectFill);
    EXPECT_EQ(image_fit_from_text("widthFix"), ImageFit::ScaleToFill);
}

TEST(DrawImage, SamplingPaths)
{
    // A vertical stripe pattern: bilinear interpolation blends neighbours, the box filter averages.
    TestImage stripes = solid_image(121, 1, kWhite);
    // Even columns turn red and odd ones stay white. The widths 121 and 120 used below lie on
    // either side of the 1.2 ratio at which drawing changes from bilinear to box sampling.
    for (uint32_t x = 0; x < 121; x += 2)
        std::memcpy(stripes.bytes.data() + x * 4, &kOpaqueRed, 4);
    {
        Canvas c = make_canvas(100, 1);
        c.draw_image(stripes.view(), ImageFit::ScaleToFill, { 0, 0, 100, 1 }, 0);
        EXPECT_EQ(c.pixel(0, 0), kOpaqueRed); // box of one column at 0.5 × 1.21: column 0
        // 121 onto 100 is down-scaling with boxes of one column: every pixel is one source pixel.
        for (uint32_t x = 0; x < 100; ++x)
            ASSERT_TRUE(c.pixel(x, 0) == kOpaqueRed || c.pixel(x, 0) == kWhite) << x;
    }
    {
        TestImage narrower = stripes;
        narrower.width = 120;
        narrower.bytes.resize(120 * 4);
        Canvas c = make_canvas(100, 1);
        c.draw_image(narrower.view(), ImageFit::ScaleToFill, { 0, 0, 100, 1 }, 0);
        // 120 onto 100 is bilinear: column 1 maps to u = 1.2, a mix of white and red.
        EXPECT_EQ(c.pixel(1, 0), rgba(255, 204, 204, 255));
    }
    {
        // Down-scaling a 2x2 checker by 2 averages to the mean colour.
        TestImage checker { { 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255 }, 2,
            2 };
        Canvas c = make_canvas(1, 1);
        c.draw_image(checker.view(), ImageFit::ScaleToFill, { 0, 0, 1, 1 }, 0);
        // Two red and two blue samples average to 510 / 4 = 127.5, which rounds up to 128.
        EXPECT_EQ(c.pixel(0, 0), rgba(128, 0, 128, 255));
    }
}

// draw_image written out step by step in the plainest way, for stretched images without a
// translation, clip or corners: the oracle for the vector box filter and the row reuse of the
// bilinear path.
uint32_t round_byte(float v)
{
    return uint32_t(std::clamp(std::round(v), 0.0f, 255.0f));
}

void reference_draw_image(
    std::vector<uint32_t>& canvas, uint32_t cw, uint32_t ch, const TestImage& img, Rect d)
{
    const float sx = d.width / float(img.width);
    const float sy = d.height / float(img.height);
    const float ix = std::fabs(1 / sx);
    const float iy = std::fabs(1 / sy);
    // One axis over the threshold puts both on box sampling: 61 × 47 drawn at 150 × 33 has ratios
    // 0.41 and 1.42, so it counts as shrinking.
    const bool down = std::max(ix, iy) > 1.2f;
    // The lower bound matters when the other axis is enlarged: a ratio of 0.41 rounds to 0, which
    // would take no samples and divide by 0. The upper bound keeps a box to 64 samples.
    const int bx = std::clamp(int(std::round(ix)), 1, 8);
    const int by = std::clamp(int(std::round(iy)), 1, 8);
    auto px = [&](int64_t x, int64_t y, int c) {
        // Clamps the far edge only, by repeating the last column and row; the loops below keep the
        // coordinates from going under 0.
        x = std::min<int64_t>(x, img.width - 1);
        y = std::min<int64_t>(y, img.height - 1);
        return float(img.bytes[(size_t(y) * img.width + size_t(x)) * 4 + size_t(c)]);
    };
    // The bounds truncate toward zero, so the loop may begin one row early. With d.y = 1.7 and a
    // height of 13.2 it runs over rows 1 to 13, and row 1 gives a negative v and is dropped by the
    // test below.
    for (int64_t j = std::max<int64_t>(int64_t(d.y), 0);
         j < std::min<int64_t>(int64_t(d.y + d.height), ch); ++j) {
        const float v = (float(j) - d.y) / sy;
        if (v < 0 || v >= float(img.height)) continue;
        for (int64_t i = std::max<int64_t>(int64_t(d.x), 0);
             i < std::min<int64_t>(int64_t(d.x + d.width), cw); ++i) {
            const float u = (float(i) - d.x) / sx;
            // Written as a negation so that a NaN coordinate is skipped too.
            if (!(u >= 0 && u < float(img.width))) continue;
            float out[4];
            if (down) {
                // Each sum stays at or below 64 * 255 * 255 = 4,161,600, which is under 2^24, so a
                // float holds it exactly and the order of the additions cannot change it. That is
                // why a vector version can be held to strict equality.
                float sum[4] = {};
                for (int n = 0; n < by; ++n) {
                    const int64_t yy
                        = int64_t(std::max(0.0f, v + (float(n) + 0.5f) * iy / float(by)));
                    // Samples sit at the middles of equal slices of the span: a ratio of 2.98 with
                    // three samples reads at about 0.5, 1.49 and 2.48 past u.
                    for (int m = 0; m < bx; ++m) {
                        const int64_t xx
                            = int64_t(std::max(0.0f, u + (float(m) + 0.5f) * ix / float(bx)));
                        const float a = px(xx, yy, 3);
                        // Colours are weighted by alpha, so one opaque red sample and one wholly
                        // transparent sample give pure red at half alpha, whatever colour the
                        // transparent one stores.
                        for (int c = 0; c < 3; ++c)
                            sum[c] += px(xx, yy, c) * a;
                        sum[3] += a;
                    }
                }
                // Skips a box with no alpha, which would divide 0 by 0, and leaves the canvas
                // pixel as it was.
                if (sum[3] <= 0) continue;
                for (int c = 0; c < 3; ++c)
                    out[c] = sum[c] / sum[3];
                out[3] = sum[3] / float(bx * by);
            } else {
                const int64_t x0 = int64_t(std::floor(u));
                const int64_t y0 = int64_t(std::floor(v));
                const float fu = u - std::floor(u);
                const float fv = v - std::floor(v);
                // Unlike the box branch, this interpolates the four channels independently,
                // without weighting colour by alpha. At whole coordinates fu and fv are 0 and the
                // source pixel comes out unchanged.
                for (int c = 0; c < 4; ++c) {
                    const float top = px(x0, y0, c) + (px(x0 + 1, y0, c) - px(x0, y0, c)) * fu;
                    const float bottom
                        = px(x0, y0 + 1, c) + (px(x0 + 1, y0 + 1, c) - px(x0, y0 + 1, c)) * fu;
                    out[c] = top + (bottom - top) * fv;
                }
            }
            const uint32_t a = round_byte(out[3]);
            if (a == 0) continue;
            const uint32_t rgb
                = round_byte(out[0]) | round_byte(out[1]) << 8 | round_byte(out[2]) << 16;
            uint32_t& dst = canvas[size_t(j) * cw + size_t(i)];
            dst = a == 255 ? (rgb | 0xFF000000u) : blend::over_reference(dst, rgb, a);
        }
    }
}

TEST(DrawImage, MatchesTheStepByStepRule)
{
    enum class Alpha {
        Translucent,
        Opaque,
        MostlyOpaque,
        TransparentBand,
        TranslucentRows,
        Extremes
    };
    // What the picture is drawn over: blending over opaque pixels takes a faster rule.
    enum class Under { Translucent, Opaque, MostlyOpaque };
    // The widest vector forms each run takes (where the processor has them).
    enum class Forms { Avx512, Avx2, Sse2 };
    struct Mode {
        Alpha alpha;
        Forms forms;
    };
    // Alpha patterns are paired with vector forms by hand, not as a full product: 14 pairs times
    // 14 rectangles times 3 backgrounds make 588 compared pictures.
    const Mode modes[] = { { Alpha::Translucent, Forms::Avx512 }, { Alpha::Opaque, Forms::Avx512 },
        { Alpha::MostlyOpaque, Forms::Avx512 }, { Alpha::TransparentBand, Forms::Avx512 },
        { Alpha::TranslucentRows, Forms::Avx512 }, { Alpha::Extremes, Forms::Avx512 },
        { Alpha::Extremes, Forms::Avx2 }, { Alpha::Translucent, Forms::Avx2 },
        { Alpha::TransparentBand, Forms::Avx2 }, { Alpha::TranslucentRows, Forms::Avx2 },
        { Alpha::Opaque, Forms::Sse2 }, { Alpha::MostlyOpaque, Forms::Sse2 },
        { Alpha::Translucent, Forms::Sse2 }, { Alpha::TranslucentRows, Forms::Sse2 } };
    for (const auto [alpha, forms] : modes) {
        SCOPED_TRACE(testing::Message() << int(alpha) << " forms " << int(forms));
        // Both switches are set on each pass, because they keep their value from one pass to the
        // next. Sse2 turns both off and Avx2 turns off only the wider one.
        par_rows::set_avx2_for_testing(forms != Forms::Sse2);
        par_rows::set_avx512_for_testing(forms == Forms::Avx512);
        TestImage img = noise_image(61, 47, 17,
            alpha != Alpha::Translucent && alpha != Alpha::TransparentBand
                && alpha != Alpha::TranslucentRows && alpha != Alpha::Extremes);
        // Every byte at an edge of its range, where sums and quotients are largest and smallest.
        if (alpha == Alpha::Extremes) {
            const uint8_t edges[] = { 0, 1, 127, 128, 254, 255, 255, 255 };
            for (uint8_t& b : img.bytes)
                b = edges[b % std::size(edges)];
        }
        // Only rows 12 to 29 translucent: rows of boxes go from opaque to translucent and back.
        if (alpha == Alpha::TranslucentRows) {
            // The row test sits in the column loop's condition, so for rows 12 to 29 that loop
            // ends at once and the random alpha stays.
            for (uint32_t y = 0; y < img.height; ++y)
                for (uint32_t x = 0; x < img.width && (y < 12 || y >= 30); ++x)
                    img.bytes[(size_t(y) * img.width + x) * 4 + 3] = 255;
        }
        // Columns 20 to 39 wholly transparent: their boxes have an alpha sum of 0 and leave the
        // canvas alone, also past the first translucent boxes of a row.
        if (alpha == Alpha::TransparentBand) {
            for (uint32_t y = 0; y < img.height; ++y)
                for (uint32_t x = 20; x < 40; ++x)
                    img.bytes[(size_t(y) * img.width + x) * 4 + 3] = 0;
        }
        // A few translucent pixels among opaque ones: their boxes leave the opaque fast path.
        if (alpha == Alpha::MostlyOpaque) {
            // Every 37th pixel is changed. The index i is odd here, so i % 200 is odd as well: the
            // alphas lie between 3 and 199 and none is 0.
            for (size_t i = 3; i < img.bytes.size(); i += 4 * 37)
                img.bytes[i] = uint8_t(i % 200);
        }
        const Rect dests[] = {
            { 2.3f, 1.7f, 20.5f, 13.2f }, // boxes of 3 x 4
            { 0.5f, 0.25f, 50, 40 }, // just past the box threshold horizontally
            { 1.5f, 2.25f, 90, 70 }, // bilinear enlargement
            { -7.5f, -3.25f, 150, 33 }, // mixed: bilinear across, box down
            { 1.25f, 0.5f, 30.5f, 23.5f }, // boxes of 2 x 2
            { 3.5f, 2.75f, 20.3f, 15.6f }, // boxes of 3 x 3
            { 0, 0, 15.25f, 11.75f }, // boxes of 4 x 4
            { 0.5f, 0.5f, 13.9f, 10.5f }, // boxes of 4 x 4, 8 of them wider than 32 columns
            { 1.5f, 0.5f, 20.5f, 8.2f }, // boxes of 3 x 6: more than 16 samples
            { 0.5f, 0.5f, 7.6f, 5.8f }, // boxes of 8 x 8
            { 3, 2, 61, 47 }, // the picture's own size: every pixel a source pixel
            { -4, 30, 61, 47 }, // the same, cut by the canvas's edges
            { 3.5f, 2, 61, 47 }, // its own size between source columns
            { 3, 2.5f, 61, 47 }, // its own size between source rows
        };
        std::vector<std::pair<Rect, Under>> cases;
        for (const Rect& d : dests)
            for (const Under under : { Under::Translucent, Under::Opaque, Under::MostlyOpaque })
                cases.emplace_back(d, under);
        for (const auto& [d, under] : cases) {
            SCOPED_TRACE(testing::Message() << d.x << "," << d.y << " " << d.width << "x"
                                            << d.height << " over " << int(under));
            Canvas canvas = make_canvas(100, 80);
            TestImage background = noise_image(100, 80, 18, under != Under::Translucent);
            if (under == Under::MostlyOpaque) {
                for (size_t i = 3; i < background.bytes.size(); i += 4 * 7)
                    background.bytes[i] = uint8_t(i % 256);
            }
            // The background is written straight into the pixel store, so no blending alters it.
            // The copy for the reference has to be taken before draw_image, since both draws must
            // start from the same pixels.
            std::memcpy(canvas.pixels().data(), background.bytes.data(), background.bytes.size());
            std::vector<uint32_t> expected(canvas.pixels().begin(), canvas.pixels().end());
            canvas.draw_image(img.view(), ImageFit::ScaleToFill, d, 0);
            reference_draw_image(expected, 100, 80, img, d);
            size_t differences = 0;
            for (size_t i = 0; i < expected.size(); ++i)
                differences += expected[i] != canvas.pixels()[i];
            EXPECT_EQ(differences, 0u);
        }
    }
    par_rows::set_avx2_for_testing(true);
    par_rows::set_avx512_for_testing(true);
}

TEST(DrawImage, NothingForEmptyShortOrTransparentImages)
{
    Canvas c = make_canvas(20, 20, kWhite);
    c.draw_image({ {}, 0, 0 }, ImageFit::ScaleToFill, { 0, 0, 20, 20 }, 0);
    const TestImage img = solid_image(10, 10, kOpaqueRed);
    // One byte short of the 10 * 10 * 4 = 400 that the size asks for, so the whole picture has to
    // be ignored.
    c.draw_image(
        { std::span(img.bytes).first(399), 10, 10 }, ImageFit::ScaleToFill, { 0, 0, 20, 20 }, 0);
    c.draw_image(
        solid_image(10, 10, rgba(9, 9, 9, 0)).view(), ImageFit::ScaleToFill, { 0, 0, 20, 20 }, 0);
    // The clip comes after the first three draws; set earlier, it would hide most of what they
    // might wrongly paint.
    c.clip_rect({ 0, 0, 5, 5 });
    c.draw_image(img.view(), ImageFit::ScaleToFill, { 10, 10, 10, 10 }, 0);
    for (uint32_t p : c.pixels())
        ASSERT_EQ(p, kWhite);

    Canvas t = make_canvas(4, 4);
    const TestImage noise = noise_image(4, 4, 5, true);
    t.draw_image(noise.view(), ImageFit::ScaleToFill, { 0, 0, 4, 4 }, 0);
    EXPECT_EQ(
        t.to_rgba(), noise.bytes); // opaque pixels over transparent ones are stored as they are
}

TEST(DrawImage, RoundedCornersLeaveTheCornersAlone)
{
    const TestImage img = solid_image(40, 40, kOpaqueRed);
    Canvas c = make_canvas(40, 40, kWhite);
    c.draw_image(img.view(), ImageFit::ScaleToFill, { 0, 0, 40, 40 }, 10);
    EXPECT_EQ(c.pixel(0, 0), kWhite);
    EXPECT_EQ(c.pixel(39, 39), kWhite);
    EXPECT_EQ(c.pixel(20, 0), kOpaqueRed);
    EXPECT_EQ(c.pixel(20, 20), kOpaqueRed);
    // The middle of pixel (2, 3) lies about 9.9 from the arc's centre at (10, 10), so the edge of
    // radius 10 crosses the pixel and its colour is a mix.
    EXPECT_NE(c.pixel(2, 3), kOpaqueRed);
    EXPECT_NE(c.pixel(2, 3), kWhite);
}

TEST(BlitImageExact, OneToOneOrFallBack)
{
    const TestImage img = noise_image(16, 12, 9, false);
    {
        Canvas a = make_canvas(40, 40, kWhite);
        Canvas b = make_canvas(40, 40, kWhite);
        a.translate(2, 3);
        b.translate(2, 3);
        // The offset (2, 3) added to the destination gives a whole pixel start at (7, 9), and the
        // size equals the picture's, which is what a one to one copy needs.
        EXPECT_TRUE(a.blit_image_exact(img.view(), ImageFit::ScaleToFill, { 5, 6, 16, 12 }, 0));
        b.draw_image(img.view(), ImageFit::ScaleToFill, { 5, 6, 16, 12 }, 0);
        EXPECT_EQ(test::count_differences(a, b), 0u);
        // Two untouched canvases would be equal as well, so one pixel is checked to have been
        // painted.
        EXPECT_NE(a.pixel(7, 9), kWhite);
    }
    {
        Canvas a = make_canvas(40, 40, kWhite);
        Canvas b = make_canvas(40, 40, kWhite);
        EXPECT_TRUE(a.blit_image_exact(img.view(), ImageFit::ScaleToFill, { 5, 6, 16, 12 }, 4));
        b.draw_image(img.view(), ImageFit::ScaleToFill, { 5, 6, 16, 12 }, 4);
        EXPECT_EQ(test::count_differences(a, b), 0u);
    }
    Canvas c = make_canvas(40, 40);
    // A refusal leaves the caller to draw another way. The empty image is refused even though its
    // 0 × 0 destination matches its size.
    EXPECT_FALSE(c.blit_image_exact(img.view(), ImageFit::ScaleToFill, { 0, 0, 32, 24 }, 0));
    EXPECT_FALSE(c.blit_image_exact({ {}, 0, 0 }, ImageFit::ScaleToFill, { 0, 0, 0, 0 }, 0));
    c.clip_rect({ 0, 0, 1, 1 });
    // Wholly outside the clip there is nothing to copy, yet the answer is true: the request was
    // met and needs no other draw.
    EXPECT_TRUE(c.blit_image_exact(img.view(), ImageFit::ScaleToFill, { 20, 20, 16, 12 }, 0));
    EXPECT_EQ(c.pixel(25, 25), 0u);
}

TEST(ImageMip, LevelsAreMadeOnlyWhenShrinkingALot)
{
    images::clear_scaled_image_caches();
    const TestImage big = noise_image(400, 300, 4, true);
    // A ratio of about 1.14 is too small for a level; the next request shrinks by 10 and gets one.
    EXPECT_EQ(Canvas::image_mip("big", big.view(), ImageFit::ScaleToFill, 350, 280), nullptr);
    const auto level = Canvas::image_mip("big", big.view(), ImageFit::ScaleToFill, 40, 30);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->width, 40u);
    EXPECT_EQ(level->height, 30u);
    EXPECT_EQ(Canvas::image_mip("big", big.view(), ImageFit::ScaleToFill, 40, 30), level);
    EXPECT_EQ(images::scaled_image_cache_bytes().second, 40u * 30 * 4);

    // An area average of an all-red image is red.
    const TestImage red = solid_image(100, 100, kOpaqueRed);
    // AspectFit takes the smaller scale: 30 / 100 against 10 / 100 gives 0.1, so the level is 10
    // wide, not 30.
    const auto red_level = Canvas::image_mip("red", red.view(), ImageFit::AspectFit, 30, 10);
    ASSERT_NE(red_level, nullptr);
    EXPECT_EQ(red_level->width, 10u);
    EXPECT_EQ((std::vector<uint8_t>(red_level->rgba.begin(), red_level->rgba.begin() + 4)),
        (std::vector<uint8_t> { 255, 0, 0, 255 }));
    images::clear_scaled_image_caches();
    EXPECT_EQ(images::scaled_image_cache_bytes(), (std::pair<uint64_t, uint64_t> { 0, 0 }));
}

// image_mip written out plainly: exact integer sums over each level pixel's source rectangle,
// each colour over the alpha sum and the alpha over the area, rounded half away from zero.
std::vector<uint8_t> reference_mip(const TestImage& img, uint32_t mw, uint32_t mh)
{
    std::vector<uint8_t> out(size_t(mw) * mh * 4);
    const float ry = float(img.height) / float(mh);
    const float rx = float(img.width) / float(mw);
    // Source range [begin, end) of one level pixel, widened to whole source pixels. For 61 rows
    // onto 20 the ratio is 3.05: level row 0 takes rows 0 to 3 and level row 1 takes rows 3 to 6,
    // so neighbours can share a row. The limits keep a range inside the image and at least one
    // pixel long.
    auto span = [](uint32_t k, float ratio, uint32_t size) {
        const uint32_t begin = std::min(uint32_t(std::floor(float(k) * ratio)), size - 1);
        const uint32_t end
            = std::max(begin + 1, std::min(size, uint32_t(std::ceil(float(k + 1) * ratio))));
        return std::pair { begin, end };
    };
    for (uint32_t i = 0; i < mh; ++i) {
        const auto [y0, y1] = span(i, ry, img.height);
        for (uint32_t k = 0; k < mw; ++k) {
            const auto [x0, x1] = span(k, rx, img.width);
            uint64_t sum[4] = {};
            for (uint32_t y = y0; y < y1; ++y)
                for (uint32_t x = x0; x < x1; ++x) {
                    const uint8_t* px = img.bytes.data() + (size_t(y) * img.width + x) * 4;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += uint64_t(px[c]) * px[3];
                    sum[3] += px[3];
                }
            // The output starts at zero, so skipping leaves a fully zero pixel and avoids dividing
            // by an alpha sum of 0.
            if (sum[3] == 0) continue;
            const double area = double(x1 - x0) * double(y1 - y0);
            for (int c = 0; c < 4; ++c)
                out[(size_t(i) * mw + k) * 4 + size_t(c)] = uint8_t(std::clamp(
                    std::round(double(sum[c]) / (c < 3 ? double(sum[3]) : area)), 0.0, 255.0));
        }
    }
    return out;
}

TEST(ImageMip, MatchesTheExactAreaAverage)
{
    struct Case {
        const char* name;
        uint32_t width, height;
        float w, h;
        bool opaque;
    };
    // Level pixels of 3 × 3 to 4 × 4 source pixels, wide ones, ones over 64 source pixels (the
    // exact path), level rows over more than eight source rows, and a source large enough for
    // bands of level rows to go over the blit pool.
    const Case cases[] = {
        { "Photo", 300, 200, 105.5f, 70.3f, false },
        { "Opaque", 300, 200, 105.5f, 70.3f, true },
        { "Wide", 257, 61, 40, 20, false },
        { "Large areas", 200, 150, 19, 14, false },
        { "Tall rows", 90, 400, 60, 21, false },
        { "One column", 1, 300, 1, 30, false },
        { "Bands over the blit pool", 800, 600, 280, 210, false },
    };
    for (const bool avx2 : { true, false }) {
        par_rows::set_avx2_for_testing(avx2);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (avx2 ? " avx2" : " sse2"));
            // The cases share the key m, and Photo and Opaque also share their sizes, so a level
            // left in the cache could answer for the wrong picture or the wrong vector form.
            images::clear_scaled_image_caches();
            TestImage img = noise_image(c.width, c.height, 31, c.opaque);
            // A wholly transparent band: level pixels with an alpha sum of 0 stay 0.
            if (!c.opaque) {
                for (uint32_t y = 0; y < c.height / 4; ++y)
                    for (uint32_t x = 0; x < c.width; ++x)
                        img.bytes[(size_t(y) * c.width + x) * 4 + 3] = 0;
            }
            const auto level = Canvas::image_mip("m", img.view(), ImageFit::ScaleToFill, c.w, c.h);
            ASSERT_NE(level, nullptr);
            // The reference is built for the size that came back, so this test judges pixel values
            // and not how 105.5 is turned into a whole width.
            const std::vector<uint8_t> expected = reference_mip(img, level->width, level->height);
            ASSERT_EQ(level->rgba.size(), expected.size());
            size_t differences = 0;
            for (size_t i = 0; i < expected.size(); ++i)
                differences += expected[i] != level->rgba[i];
            EXPECT_EQ(differences, 0u);
        }
    }
    par_rows::set_avx2_for_testing(true);
    images::clear_scaled_image_caches();
}

TEST(DrawImageCached, EqualsTheDirectDraw)
{
    const TestImage img = noise_image(90, 70, 8, false);
    struct Case {
        const char* name;
        Rect dest;
        Point translation;
        float radius;
        ImageFit fit;
    };
    const Case cases[] = {
        { "Whole", { 10, 12, 80, 60 }, {}, 0, ImageFit::ScaleToFill },
        { "Fractional", { 10.25f, 12.5f, 80.5f, 60.75f }, {}, 0, ImageFit::ScaleToFill },
        { "Translated", { 10.25f, 12.5f, 80, 60 }, { 3.5f, -7.25f }, 0, ImageFit::AspectFit },
        { "NegativeTranslation", { 10, 12, 80, 60 }, { -15.75f, -2.5f }, 6, ImageFit::AspectFill },
        { "Rounded", { 4.5f, 4.5f, 85, 66 }, { 1, 1 }, 12, ImageFit::ScaleToFill },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With the same name in each case, clearing makes the first cached draw build its copy and
        // lets the count below expect exactly one.
        images::clear_scaled_image_caches();
        Canvas direct = make_canvas(120, 100, 0xFF336699u);
        Canvas cached = make_canvas(120, 100, 0xFF336699u);
        direct.set_translation(c.translation);
        cached.set_translation(c.translation);
        direct.clip_rect({ 5, 3, 100, 90 });
        cached.clip_rect({ 5, 3, 100, 90 });
        direct.draw_image(img.view(), c.fit, c.dest, c.radius);
        cached.draw_image_cached("noise.png", img.view(), c.fit, c.dest, c.radius);
        EXPECT_EQ(test::count_differences(direct, cached), 0u);
        EXPECT_EQ(images::scaled_image_cache().lru.size(), 1u);
        // Second frame from the cache.
        Canvas again = make_canvas(120, 100, 0xFF336699u);
        again.set_translation(c.translation);
        again.clip_rect({ 5, 3, 100, 90 });
        again.draw_image_cached("noise.png", img.view(), c.fit, c.dest, c.radius);
        EXPECT_EQ(test::count_differences(direct, again), 0u);
    }
}

TEST(DrawImageCached, KeysFollowTheFractionAndTheDecode)
{
    images::clear_scaled_image_caches();
    const TestImage red = solid_image(20, 20, kOpaqueRed);
    Canvas c = make_canvas(50, 50);
    c.draw_image_cached("pic", red.view(), ImageFit::ScaleToFill, { 10.25f, 0, 20, 20 }, 0);
    c.draw_image_cached("pic", red.view(), ImageFit::ScaleToFill, { 10.5f, 0, 20, 20 }, 0);
    c.draw_image_cached("pic", red.view(), ImageFit::ScaleToFill, { 11.25f, 0, 20, 20 }, 0);
    // The fractions are .25, .5 and .25: the third draw has the same offset within a pixel as the
    // first, only one column further on, and shares its copy.
    EXPECT_EQ(images::scaled_image_cache().lru.size(), 2u);

    // The file behind "pic" was rewritten and decoded again: the old copy must not show.
    TestImage blue = solid_image(20, 20, rgba(0, 0, 255, 255));
    blue.generation = next_image_generation();
    TestImage red_again = red;
    // Blue took its number first but is drawn last. The name, size and position are the same for
    // both draws, so only the generation can keep the red copy from being shown again.
    red_again.generation = next_image_generation();
    Canvas d = make_canvas(50, 50);
    d.draw_image_cached("pic", red_again.view(), ImageFit::ScaleToFill, { 0, 0, 20, 20 }, 0);
    d.draw_image_cached("pic", blue.view(), ImageFit::ScaleToFill, { 0, 0, 20, 20 }, 0);
    EXPECT_EQ(d.pixel(5, 5), rgba(0, 0, 255, 255));
    images::clear_scaled_image_caches();
}

TEST(DrawImageCached, LargeSourcesGoThroughAMipLevel)
{
    images::clear_scaled_image_caches();
    const TestImage big = noise_image(1000, 750, 12, true);
    Canvas c = make_canvas(200, 200);
    c.draw_image_cached("big", big.view(), ImageFit::ScaleToFill, { 0, 0, 100, 75 }, 0);
    EXPECT_EQ(images::image_mip_cache().lru.size(), 1u);
    EXPECT_EQ(images::scaled_image_cache().lru.size(), 1u);
    EXPECT_NE(c.pixel(50, 50), 0u);
    EXPECT_EQ(c.pixel(150, 150), 0u);
    images::clear_scaled_image_caches();
}

TEST(ByteLru, EvictsLeastRecentlyUsed)
{
    // The capacity is 10. Reading A makes B the oldest entry, so adding C raises the total to 12
    // and evicts B, back to 8.
    ByteLru<int> lru(10);
    lru.insert("A", 1, 4);
    lru.insert("B", 2, 4);
    ASSERT_NE(lru.get("A"), nullptr);
    lru.insert("C", 3, 4);
    EXPECT_TRUE(lru.contains("A"));
    EXPECT_FALSE(lru.contains("B"));
    EXPECT_EQ(lru.evictions(), 1u);
    EXPECT_EQ(lru.total_bytes(), 8u);

    // Replacing a key gives back its old cost first: 8 - 4 + 1 = 5, and it is not counted as an
    // eviction.
    lru.insert("A", 9, 1); // a smaller cost for the same key
    EXPECT_EQ(lru.total_bytes(), 5u);
    EXPECT_EQ(*lru.get("A"), 9);
    EXPECT_EQ(lru.evictions(), 1u);

    // An entry over the whole capacity is still accepted. It pushes out A and C, which brings the
    // evictions to 3; clear below empties the store without adding to that count.
    lru.insert("Huge", 7, 100); // kept alone
    EXPECT_EQ(lru.size(), 1u);
    EXPECT_EQ(lru.total_bytes(), 100u);
    EXPECT_EQ(lru.evictions(), 3u);

    lru.clear();
    EXPECT_EQ(lru.total_bytes(), 0u);
    EXPECT_EQ(lru.get("Huge"), nullptr);
    EXPECT_EQ(lru.evictions(), 3u);
}

// Holds crop workers until released, counting how many started.
struct WorkerGate {
    std::mutex mutex;
    std::condition_variable cv;
    // Written under the mutex, like started. Once true it stays true, so workers that start after
    // release pass straight through.
    bool open { false };
    int started { 0 };

    void install()
    {
        // The hook keeps a pointer to this gate, so a test must let the workers finish and reset
        // the hook before the gate goes out of scope.
        image_crop::set_worker_hook_for_testing([this] {
            std::unique_lock lock(mutex);
            ++started;
            // The count is raised and announced before blocking, so wait_started can return while
            // the worker is still held. One condition variable serves both directions, hence
            // notify_all.
            cv.notify_all();
            cv.wait(lock, [this] { return open; });
        });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
    void wait_started(int n)
    {
        std::unique_lock lock(mutex);
        // Returns after ten seconds even if the count was not reached, so that the checks that
        // follow can fail instead of the run hanging.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return started >= n; });
    }
};

void wait_until_idle()
{
    for (int i = 0; i < 1000 && image_crop::pending_count() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(ImageCrop, OneWorkerPerKeyAndAtMostFour)
{
    images::clear_scaled_image_caches();
    WorkerGate gate;
    gate.install();
    const TestImage img = noise_image(64, 64, 3, true);
    auto request = [&](int n) {
        image_crop::spawn_build("crop" + std::to_string(n), "img", img.view(),
            ImageFit::ScaleToFill, { 0, 0, 10, 10 }, 10, 10);
    };
    request(1);
    request(1);
    gate.wait_started(1);
    // Two requests for crop1 count as one pending build. The held worker keeps the key pending, so
    // the result does not depend on timing.
    EXPECT_EQ(image_crop::pending_count(), 1u);
    request(2);
    request(3);
    request(4);
    request(5); // a fifth distinct key is dropped
    gate.wait_started(4);
    EXPECT_EQ(image_crop::pending_count(), 4u);
    EXPECT_FALSE(image_crop::is_pending("crop5"));

    gate.release();
    wait_until_idle();
    EXPECT_EQ(gate.started, 4);
    EXPECT_EQ(image_crop::crop_bytes(), 4u * 10 * 10 * 4);
    // The gate is already open, so this worker is not held; its crop is added to the four stored
    // ones.
    request(5); // admitted once the others finished
    wait_until_idle();
    EXPECT_EQ(image_crop::crop_bytes(), 5u * 10 * 10 * 4);
    image_crop::set_worker_hook_for_testing({});
    image_crop::clear_crops();
    EXPECT_EQ(image_crop::crop_bytes(), 0u);
}

TEST(ImageCrop, AFailedStartForgetsOnlyItsOwnKey)
{
    WorkerGate gate;
    gate.install();
    const TestImage img = noise_image(8, 8, 3, true);
    // A worker held at the gate keeps its key pending while the next start fails, which shows that
    // the failure removes one key and not the whole set.
    image_crop::spawn_build("held", "img", img.view(), ImageFit::ScaleToFill, { 0, 0, 4, 4 }, 4, 4);
    gate.wait_started(1);
    image_crop::fail_next_spawn_for_testing();
    image_crop::spawn_build(
        "failed", "img", img.view(), ImageFit::ScaleToFill, { 0, 0, 4, 4 }, 4, 4);
    EXPECT_TRUE(image_crop::is_pending("held"));
    EXPECT_FALSE(image_crop::is_pending("failed"));
    gate.release();
    wait_until_idle();
    image_crop::set_worker_hook_for_testing({});
    image_crop::clear_crops();
}

// Runs in a fresh process (the log switch is read once per process): the finished-crop line
// names the image by its last path segment, never by a URL's query.
void build_logged_crop_and_exit()
{
    setenv("ZORV_IMG_LOG", "1", 1);
    env::reset_for_testing();
    // mkstemp writes the chosen name over the X characters, so this has to be a writable array.
    char path[] = "/tmp/zrv_crop_log_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) std::exit(2);
    // Standard error now goes to the file, where the log line can be read back. It has to happen
    // before the worker starts.
    dup2(fd, 2);
    const TestImage img = noise_image(8, 8, 3, true);
    image_crop::spawn_build("logged", "https://cdn.example.com/a/pic.png?token=SECRET", img.view(),
        ImageFit::ScaleToFill, { 0, 0, 4, 4 }, 4, 4);
    wait_until_idle();
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path);
    const bool ok = text.find("pic.png") != std::string::npos
        && text.find("SECRET") == std::string::npos && text.find("4×4") != std::string::npos;
    // Exit code 1 means the text was wrong, 2 that no temporary file could be made; the parent
    // accepts only 0.
    std::exit(ok ? 0 : 1);
}

TEST(ImageCrop, LogNamesTheImageWithoutItsQuery)
{
    // The threadsafe style runs the test binary again for the child, which gives the fresh process
    // that the log switch needs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(build_logged_crop_and_exit(), testing::ExitedWithCode(0), "");
}

TEST(DrawImageCached, FullScreenOpaqueImagesAreCroppedInTheBackground)
{
    images::clear_scaled_image_caches();
    const TestImage opaque = noise_image(600, 1000, 21, true);
    const TestImage translucent = noise_image(600, 1000, 22, false);
    const Rect dest { -10.5f, -20, 1500, 2800 }; // larger than any scaled copy
    // AspectFill takes the larger of 1500 / 600 = 2.5 and 2800 / 1000 = 2.8, so the picture
    // becomes 1680 × 2800 and overflows the 1080 × 1920 canvas. This direct draw is the standard
    // for both cached frames.
    Canvas direct = make_canvas(1080, 1920);
    direct.draw_image(opaque.view(), ImageFit::AspectFill, dest, 0);

    Canvas first = make_canvas(1080, 1920);
    first.draw_image_cached("bg.jpg", opaque.view(), ImageFit::AspectFill, dest, 0);
    EXPECT_EQ(test::count_differences(direct, first), 0u);
    wait_until_idle();
    EXPECT_GT(image_crop::crop_bytes(), 0u);

    Canvas second = make_canvas(1080, 1920);
    second.draw_image_cached("bg.jpg", opaque.view(), ImageFit::AspectFill, dest, 0);
    EXPECT_EQ(test::count_differences(direct, second), 0u);

    // Stored crops are dropped first, so the zero at the end shows that the translucent picture
    // made none.
    image_crop::clear_crops();
    second.draw_image_cached("bg-alpha.png", translucent.view(), ImageFit::AspectFill, dest, 0);
    EXPECT_EQ(image_crop::pending_count(), 0u);
    wait_until_idle();
    // Looks again once idle, in case a worker had already finished before the pending count was
    // read.
    EXPECT_EQ(image_crop::crop_bytes(), 0u);
}

} // namespace
} // namespace zrv

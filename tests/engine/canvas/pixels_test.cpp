/*
 * Checks the canvas calls that write blocks, rows, spans and masks of pixels, then checks that
 * splitting such work into bands over threads leaves the result unchanged. Most blends are done
 * over opaque white, where the expected channel can be worked by hand: a source channel of 0 at
 * alpha a leaves 255 - a. The clip set by clip_rect stays on the canvas and limits later calls,
 * though copy_opaque_rows ignores it. The blit thread count and the serial image switch live
 * outside the canvas, so the tests that change them set them back at the end.
 */
#include "engine/canvas/canvas.h"

#include "engine/canvas/images.h"
#include "engine/canvas/par_rows.h"
#include "engine/compositor/blit_pool.h"

#include "canvas_test_util.h"

#include <random>

namespace zrv {
namespace {

using test::kOpaqueRed;
using test::kWhite;
using test::make_canvas;
using test::rgba;

// A fixed seed gives the same block on each run, so a mismatch can be reproduced.
std::vector<uint32_t> random_block(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(n);
    for (uint32_t& p : v) {
        const uint32_t kind = rng() % 4;
        const uint32_t rgb = rng() & 0xFFFFFF;
        // About a quarter of the pixels get alpha 0 with colour bits still set, a quarter are
        // opaque and the rest have a random alpha, so skipping, copying and blending are all
        // exercised.
        p = kind == 0 ? rgb : kind == 1 ? (rgb | 0xFF000000u) : (rgb | (rng() & 0xFF) << 24);
    }
    return v;
}

TEST(BlendBlocks, OpacityScalesSourceAlpha)
{
    struct Case {
        const char* name;
        float opacity;
        uint32_t expected;
    };
    // Opaque red over white: 0.5 turns alpha 255 into round(127.5) = 128.
    const Case cases[] = {
        { "Half", 0.5f, rgba(255, 127, 127, 255) },
        { "AboveOneIsOne", 2.0f, kOpaqueRed },
        { "Zero", 0.0f, kWhite },
        { "Negative", -1.0f, kWhite },
        { "NaN", NAN, kWhite },
    };
    const std::vector<uint32_t> src(4, kOpaqueRed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas = make_canvas(2, 2, kWhite);
        // The four source pixels form a 2 x 2 block with a stride of 2. Reading back (1, 1), the
        // last of them, also shows that the second row was reached. Opacity above 1 acts as 1,
        // while zero, negative and NaN draw nothing.
        canvas.blend_pixels_opacity(0, 0, src, 2, c.opacity);
        EXPECT_EQ(canvas.pixel(1, 1), c.expected);
    }
}

TEST(BlendBlocks, RowOpaqueFastCopiesOrBlends)
{
    const uint32_t half = rgba(0, 0, 255, 128);
    Canvas a = make_canvas(6, 1, kWhite);
    // One solid run with transparent pixels on both sides: the run replaces the white and the ends
    // must leave it alone.
    const std::vector<uint32_t> opaque_run { 0, kOpaqueRed, kOpaqueRed, kOpaqueRed, 0, 0 };
    a.blend_row_opaque_fast(0, 0, opaque_run, a.draw_bounds());
    EXPECT_EQ(a.pixel(0, 0), kWhite);
    EXPECT_EQ(a.pixel(3, 0), kOpaqueRed);
    EXPECT_EQ(a.pixel(4, 0), kWhite);

    Canvas b = make_canvas(6, 1, kWhite);
    // A translucent pixel and a gap break the run, so each pixel has to be treated by its own
    // alpha. Blue at 128 over white leaves 255 - 128 = 127 in red and green.
    const std::vector<uint32_t> mixed { 0, kOpaqueRed, half, 0, kOpaqueRed, 0 };
    b.blend_row_opaque_fast(0, 0, mixed, b.draw_bounds());
    EXPECT_EQ(b.pixel(2, 0), rgba(127, 127, 255, 255));
    EXPECT_EQ(b.pixel(3, 0), kWhite); // per-pixel: transparent skipped
    EXPECT_EQ(b.pixel(4, 0), kOpaqueRed);

    Canvas c = make_canvas(6, 3, kWhite);
    // The row starts at column -1, so column 0 takes source pixel 1 and column 1 takes pixel 2.
    // Pixel 3 is red too, but the bounds end before column 2.
    c.blend_row_opaque_fast(-1, 1, opaque_run, { 0, 2, 0, 3 });
    EXPECT_EQ(c.pixel(0, 1), kOpaqueRed);
    EXPECT_EQ(c.pixel(1, 1), kOpaqueRed);
    EXPECT_EQ(c.pixel(2, 1), kWhite); // beyond the bounds
    // Row 5 is below the three-row canvas; the call only has to return.
    c.blend_row_opaque_fast(0, 5, opaque_run, c.draw_bounds());
}

TEST(BlendBlocks, MaskAndCoverage)
{
    Canvas c = make_canvas(2, 1, kWhite);
    const std::vector<uint8_t> mask { 200, 255 };
    // The colour's alpha is multiplied by the mask and divided by 255, dropping the fraction. For
    // the second pixel 1 x 255 / 255 = 1, just enough to take white from 255 to 254.
    c.blend_mask(0, 0, mask, 2, rgba(0, 0, 0, 1));
    EXPECT_EQ(c.pixel(0, 0), kWhite); // 1 x 200 < 255: nothing
    EXPECT_EQ(c.pixel(1, 0), rgba(254, 254, 254, 255));
    c.blend_mask(0, 0, mask, 2, kOpaqueRed);
    EXPECT_EQ(c.pixel(1, 0), kOpaqueRed);
    // The first pixel was still white, so red at mask 200 leaves 255 - 200 = 55 in green and blue.
    EXPECT_EQ(c.pixel(0, 0), rgba(255, 55, 55, 255));

    std::array<uint8_t, 256> table {};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = uint8_t(i);
    Canvas g = make_canvas(4, 4, kWhite);
    g.clip_rect({ 0, 0, 4, 3 });
    // The coverage holds one row of three values for each entry in rows, and cols and rows say
    // where each value lands. The 128 is therefore for column 3 of row 1, and the values for
    // column 9 fall outside the canvas.
    const std::vector<int32_t> cols { 0, 3, 9 };
    const std::vector<int32_t> rows { 1, 3 };
    const std::vector<uint8_t> cov { 255, 128, 255, 255, 255, 255 };
    // The colour word's alpha byte is ignored: the table decides.
    g.blend_coverage(cols, rows, cov, std::span<const uint8_t, 256>(table), rgba(0, 0, 255, 0));
    EXPECT_EQ(g.pixel(0, 1), rgba(0, 0, 255, 255));
    EXPECT_EQ(g.pixel(3, 1), rgba(127, 127, 255, 255));
    EXPECT_EQ(g.pixel(0, 3), kWhite); // row 3 is clipped out
}

TEST(BlendBlocks, CopiesRespectTheirClips)
{
    const std::vector<uint32_t> src(9, kOpaqueRed);
    Canvas a = make_canvas(4, 4);
    a.clip_rect({ 0, 0, 1, 1 });
    // Only the canvas edges cut this copy, not the 1 x 1 clip. A 3 x 3 block at (-1, 2) covers
    // columns -1 to 1 and rows 2 to 4, which leaves columns 0 and 1 of rows 2 and 3.
    a.copy_opaque_rows(-1, 2, src, 3);
    EXPECT_EQ(a.pixel(0, 2), kOpaqueRed);
    EXPECT_EQ(a.pixel(1, 3), kOpaqueRed);
    EXPECT_EQ(a.pixel(2, 3), 0u);

    Canvas b = make_canvas(4, 4);
    b.clip_rect({ 0, 0, 1, 1 });
    // Here the clip does count: of the nine pixels only (0, 0) is written.
    b.copy_opaque_pixels(0, 0, src, 3);
    EXPECT_EQ(b.pixel(0, 0), kOpaqueRed);
    EXPECT_EQ(b.pixel(1, 0), 0u);
    EXPECT_EQ(b.pixel(0, 1), 0u);
}

TEST(BlendBlocks, SpansAndRows)
{
    Canvas c = make_canvas(8, 4, kWhite);
    c.fill_span(5, 5, 0, kOpaqueRed);
    c.fill_span(6, 2, 0, kOpaqueRed);
    // The end is exclusive and the start is cut at 0, so columns 0 and 1 are painted and column 2
    // stays white. The reversed span from 6 to 2 above must not reach that column either.
    c.fill_span(-3, 2, 0, rgba(255, 0, 0, 128));
    EXPECT_EQ(c.pixel(0, 0), rgba(255, 127, 127, 255));
    EXPECT_EQ(c.pixel(2, 0), kWhite);

    const RowColor consecutive[] = { { 1, Color::rgba(0, 255, 0) }, { 2, Color::rgba(0, 0, 255) } };
    c.fill_rows(1, 3, consecutive);
    EXPECT_EQ(c.pixel(1, 1), rgba(0, 255, 0, 255));
    EXPECT_EQ(c.pixel(2, 2), rgba(0, 0, 255, 255));
    EXPECT_EQ(c.pixel(3, 2), kWhite);

    // Rows may come in any order. Row 0 has alpha 0 and changes nothing, and row 9 is below the
    // canvas and is skipped.
    const RowColor scattered[] = { { 3, Color::rgba(1, 1, 1) }, { 0, Color::rgba(2, 2, 2, 0) },
        { 9, Color::rgba(3, 3, 3) } };
    c.fill_rows(0, 8, scattered);
    EXPECT_EQ(c.pixel(7, 3), rgba(1, 1, 1, 255));
    EXPECT_EQ(c.pixel(7, 0), kWhite);
}

TEST(BlendBlocks, RowsFromAProducer)
{
    Canvas c = make_canvas(6, 4, kWhite);
    // The clip starts at column 2 and the canvas ends at 6, so the producer is asked for 4 pixels
    // from column 2, not for the 6 in the call.
    c.clip_rect({ 2, 0, 10, 10 });
    // Atomic because the producer may be called from several blit threads.
    std::atomic<int> calls { 0 };
    c.blend_rows_with(0, 6, 1, 3,
        [&](int32_t row, int32_t first_column, size_t count, std::vector<uint32_t>& out) {
            calls.fetch_add(1);
            EXPECT_EQ(first_column, 2);
            EXPECT_EQ(count, 4u);
            // Short rows leave the rest untouched.
            const size_t n = row == 1 ? count : 1;
            for (size_t i = 0; i < n; ++i)
                out.push_back(rgba(uint32_t(first_column) + uint32_t(i), uint32_t(row), 0, 255));
        });
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(c.pixel(1, 1), kWhite);
    EXPECT_EQ(c.pixel(2, 1), rgba(2, 1, 0, 255));
    EXPECT_EQ(c.pixel(5, 1), rgba(5, 1, 0, 255));
    EXPECT_EQ(c.pixel(2, 2), rgba(2, 2, 0, 255));
    EXPECT_EQ(c.pixel(3, 2), kWhite);

    // The row range from 3 to 3 is empty, so the producer must not run and the count stays at 2.
    c.blend_rows_with(
        0, 6, 3, 3, [&](int32_t, int32_t, size_t, std::vector<uint32_t>&) { calls.fetch_add(1); });
    EXPECT_EQ(calls.load(), 2);
}

// An operation reaching far beyond the canvas asks only for the visible columns, so nothing the
// size of its full width is ever reserved or produced.
TEST(BlendBlocks, ProducerIsAskedOnlyForVisibleColumns)
{
    Canvas c = make_canvas(8, 2, kWhite);
    std::atomic<size_t> largest { 0 };
    // This width is 2^32 - 1 and does not fit in an int32_t, so the range has to be cut to the
    // canvas before its size is worked out.
    c.blend_rows_with(INT32_MIN, INT32_MAX, 0, 2,
        [&](int32_t, int32_t first_column, size_t count, std::vector<uint32_t>& out) {
            EXPECT_EQ(first_column, 0);
            largest = std::max(largest.load(), count);
            out.assign(count + 5, rgba(9, 8, 7, 255)); // extra pixels are ignored
        });
    EXPECT_EQ(largest.load(), 8u);
    EXPECT_EQ(c.pixel(7, 1), rgba(9, 8, 7, 255));
}

TEST(ParRows, BandsFollowTheWorkThreshold)
{
    compose::set_blit_thread_count_for_testing(4);
    struct Case {
        uint32_t rows;
        size_t expected_calls;
    };
    // With 4 threads, 299,000 pixels of work stay in one call and 300,000 are split. Bands are 32
    // rows high, so 300 rows make nine full bands and a last one of 12.
    for (const Case& c : { Case { 299, 1 }, Case { 300, 10 } }) {
        Canvas canvas = make_canvas(1000, c.rows);
        std::atomic<size_t> calls { 0 };
        std::atomic<size_t> rows_seen { 0 };
        par_rows::for_bands(canvas.pixels(), 1000, 0, int32_t(c.rows), uint64_t(1000) * c.rows,
            [&](std::span<uint32_t> band, int32_t first) {
                calls.fetch_add(1);
                rows_seen.fetch_add(band.size() / 1000);
                // Bands start on multiples of 32; for the single call the modulus is 1, which
                // accepts any start.
                EXPECT_EQ(first % (c.expected_calls > 1 ? 32 : 1), 0);
            });
        EXPECT_EQ(calls.load(), c.expected_calls);
        // The bands' heights must add up to the whole range, so a dropped or repeated band shows
        // here.
        EXPECT_EQ(rows_seen.load(), c.rows);
    }
    // With a single thread even 400,000 pixels, above the splitting point, go through one call.
    compose::set_blit_thread_count_for_testing(1);
    std::atomic<size_t> calls { 0 };
    Canvas canvas = make_canvas(1000, 400);
    par_rows::for_bands(canvas.pixels(), 1000, 0, 400, 400000,
        [&](std::span<uint32_t>, int32_t) { calls.fetch_add(1); });
    EXPECT_EQ(calls.load(), 1u);
    compose::set_blit_thread_count_for_testing(0);
}

// Banded operations must write the same bytes whatever the number of blit threads.
TEST(ParRows, BandedOutputMatchesSerialOutput)
{
    const uint32_t w = 1100;
    const uint32_t h = 600;
    const auto background = random_block(size_t(w) * h, 1);
    const auto layer = random_block(size_t(w - 50) * (h - 40), 2);
    std::vector<RowColor> gradient;
    // The casts wrap at 256, so the alpha runs through the whole range, with row 256 fully
    // transparent and row 255 opaque.
    for (int32_t r = 10; r < 590; ++r)
        gradient.push_back({ r, Color::rgba(uint8_t(r), uint8_t(r * 3), 40, uint8_t(r % 256)) });

    const auto picture = random_block(size_t(700) * 500, 3);
    // Runs one fixed sequence of calls on a fresh canvas, so two results can differ only through
    // the thread count and the image switch.
    auto draw = [&](size_t threads, bool serial_images) {
        compose::set_blit_thread_count_for_testing(threads);
        images::set_serial(serial_images);
        Canvas c = make_canvas(w, h);
        std::copy(background.begin(), background.end(), c.pixels().begin());
        c.clip_rect({ 3.5f, 7, 1090, 580 });
        c.blend_pixels_opacity(20, -5, layer, w - 50, 0.7f);
        c.fill_rows(-10, 2000, gradient);
        c.blend_rows_with(5, 1095, 0, 600,
            [&](int32_t row, int32_t first_column, size_t count, std::vector<uint32_t>& out) {
                // The source index depends on the row and the absolute column alone, so a pixel's
                // value is the same whichever band asks for it. The background is only read, which
                // lets bands run at the same time.
                for (size_t i = 0; i < count; ++i)
                    out.push_back(background[(size_t(row) * 7 + size_t(first_column - 5) + i)
                        % background.size()]);
            });
        // The picture's own storage is passed as bytes, 700 x 500 x 4 = 1,400,000 of them.
        const ImageView view {
            { reinterpret_cast<const uint8_t*>(picture.data()), picture.size() * 4 }, 700, 500
        };
        c.draw_image(view, ImageFit::ScaleToFill, { 0.5f, 2.25f, 1000, 590 }, 12);
        c.draw_image(view, ImageFit::AspectFit, { 10, 10, 1080, 570 }, 0);
        c.draw_image(view, ImageFit::ScaleToFill, { 0, 0, 1100, 600 }, 0);
        return c;
    };
    const Canvas serial = draw(1, true);
    const Canvas banded = draw(4, false);
    // Both settings are put back before the check, so later tests do not inherit them.
    compose::set_blit_thread_count_for_testing(0);
    images::set_serial(false);
    EXPECT_EQ(test::count_differences(serial, banded), 0u);
}

} // namespace
} // namespace zrv

/*
 * Exercises the overlay layer painted above the page, from text fitting and rounded fills up
 * through tips, modals and the sliding action sheet. Most checks compare a fast path with a slower
 * reading of the same picture, or walk a table of named cases. Without fonts, text is measured by
 * estimate, which lets layouts be worked out by hand. Sheets follow one path: a request is taken
 * at a set frame time, presses and releases produce scripts in a recorder, then reach and render
 * place and draw the panel. The frame time, the current sheet, the asset root and the registered
 * painter outlive a single call, so tests set them before use, and sheet tests clear the sheet and
 * the frame time when they end.
 */
#include "engine/canvas/canvas.h"
#include "engine/compositor/frame/cpu_compositor.h"
#include "engine/host/overlay/action_sheet.h"
#include "engine/host/overlay/draw.h"
#include "engine/host/overlay/icons.h"
#include "engine/host/overlay/modal.h"
#include "engine/host/overlay/tip.h"
#include "engine/host/overlay/ui_overlay.h"
#include "engine/json/json.h"
#include "engine/package/assets.h"
#include "engine/renderer/components/image/load.h"
#include "engine/text/text_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace zrv::overlay {
namespace {

// Widths by the estimate (no fonts): 0.55 * size per ASCII character, size otherwise. At size
// 10 an ASCII character is 5.5 wide.
std::vector<std::string> wrap(std::string_view text, size_t lines, float width)
{
    return draw::wrap_lines(nullptr, text, lines, false, 10, width);
}

TEST(OverlayDraw, WrapLines)
{
    // A max_lines of 0 means no limit on the number of lines, as the first row shows by keeping
    // three lines. It also switches off the carrying of whole words to the next line.
    struct Case {
        const char* name;
        std::string text;
        size_t max_lines;
        float width;
        std::vector<std::string> lines;
    };
    // At 5.5 per letter, "hello big" needs 49.5 and misses 45, so "big" moves down whole. In
    // OneLineEllipsis the ellipsis counts as a full 10: "hello …" is 33 + 10 = 43 and fits, while
    // one more letter would make 48.5. With zero lines the cut falls after eight characters, at
    // 44. "aaaa" takes 22 of 24, and the space that no longer fits is dropped rather than starting
    // the next line.
    const Case cases[] = {
        { "EmptyParagraphKept", "ab\n\ncd", 0, 100, { "ab", "", "cd" } },
        { "WholeWords", "hello big world", 5, 45, { "hello", "big", "world" } },
        { "NoLeadingSpace", "aaaa bbbb", 5, 24, { "aaaa", "bbbb" } },
        { "ChineseBreaksAnywhere", "中文中文中", 5, 20, { "中文", "中文", "中" } },
        { "LongWordIsCut", "abcdefghij", 5, 30, { "abcde", "fghij" } },
        { "OneLineEllipsis", "hello big world", 1, 45, { "hello …" } },
        { "ZeroLinesNeverCarriesWords", "hello big world", 0, 45, { "hello bi", "g world" } },
        { "TruncatedBetweenParagraphs", "a\nb\nc", 2, 100, { "a", "b…" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrap(c.text, c.max_lines, c.width), c.lines);
    }
    // Measured again with the same estimate, so that the added ellipsis is shown to count against
    // the width and not to hang over it.
    const auto one = draw::wrap_lines(nullptr, "hello big world", 1, false, 10, 45);
    EXPECT_LE(draw::text_width(nullptr, one[0], false, 10), 45);
}

// The width 21 is exact: two letters at 5.5 plus the ellipsis at 10. Trailing ellipses in the
// input are folded into one, so cutting text that was cut before does not pile them up. The
// ellipsis itself is the floor: it comes back even when the width is 1 or negative and cannot hold
// it.
TEST(OverlayDraw, Ellipsize)
{
    EXPECT_EQ(draw::ellipsize(nullptr, "ab…", false, 10, 100), "ab…");
    EXPECT_EQ(draw::ellipsize(nullptr, "abcdef", false, 10, 21), "ab…");
    EXPECT_EQ(draw::ellipsize(nullptr, "abcdef……", false, 10, 21), "ab…");
    EXPECT_EQ(draw::ellipsize(nullptr, "", false, 10, -1), "…");
    EXPECT_EQ(draw::ellipsize(nullptr, "abc", false, 10, 1), "…");
}

TEST(OverlayDraw, HexColor)
{
    struct Case {
        const char* text;
        uint32_t rgb;
    };
    // Three digits are doubled, and outer spaces and repeated # signs are stripped. The digits are
    // read as a number, so a plus sign may fill one of the six places: "+ABCDE" becomes 0x0ABCDE.
    // Eight digits, names, empty text and letters past f give the fallback 0x123456.
    const Case cases[] = {
        { "#abc", 0xAABBCC },
        { "aabbcc", 0xAABBCC },
        { " ##AABBCC ", 0xAABBCC },
        { "#+ABCDE", 0x0ABCDE },
        { "#aabbccdd", 0x123456 },
        { "red", 0x123456 },
        { "", 0x123456 },
        { "#ggg", 0x123456 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Color col = hex_color(c.text, 0x123456);
        EXPECT_EQ(uint32_t(col.r) << 16 | uint32_t(col.g) << 8 | col.b, c.rgb);
        // Opaque in the fallback rows too, so a caller never gets a see-through colour from bad
        // text.
        EXPECT_EQ(col.a, 255);
    }
}

TEST(OverlayDraw, RoundedRectangles)
{
    // Pixels are indexed as y * 40 + x, so 19 * 40 is the bottom-left pixel and 19 * 40 + 39 the
    // bottom-right one.
    std::vector<uint32_t> buf(40 * 20, 0);
    const Target t = Target::of(buf, 40, 20);
    // Radius beyond half the height: a capsule.
    draw::fill_rrect_aa(t, Rect { 0, 0, 40, 20 }, 0xFFFFFF, kAllCorners, 100, 1);
    // The radius of 100 is cut down to what the 20-high shape allows, leaving the corner pixel
    // outside the capsule while the centre is solid.
    EXPECT_EQ(buf[0], 0u);
    EXPECT_EQ(buf[10 * 40 + 20], 0xFFFFFFu);
    // Both ends of the middle row must have the same cover, which catches a shape that is shifted
    // by part of a pixel.
    EXPECT_EQ(buf[10 * 40 + 0] & 0xFF, buf[10 * 40 + 39] & 0xFF);
    // Only the bottom-right corner is rounded.
    std::fill(buf.begin(), buf.end(), 0);
    draw::fill_rrect_aa(t, Rect { 0, 0, 40, 20 }, 0xFFFFFF, kBottomRight, 8, 1);
    EXPECT_EQ(buf[0], 0xFFFFFFu);
    EXPECT_EQ(buf[39], 0xFFFFFFu);
    EXPECT_EQ(buf[19 * 40], 0xFFFFFFu);
    EXPECT_EQ(buf[19 * 40 + 39], 0u);
    std::fill(buf.begin(), buf.end(), 0);
    draw::fill_rrect_aa(t, Rect { 0, 0, 40, 20 }, 0xFFFFFF, kBottomLeft, 8, 1);
    EXPECT_EQ(buf[19 * 40], 0u);
    EXPECT_EQ(buf[19 * 40 + 39], 0xFFFFFFu);
    EXPECT_EQ(buf[0], 0xFFFFFFu);
    // Rows outside the window stay; a non-finite rectangle draws nothing.
    std::fill(buf.begin(), buf.end(), 0);
    // The row window is half open: rows 5 and 6 are filled, row 7 is not.
    draw::fill_rrect_aa_rows(t, Rect { 0, 0, 40, 20 }, 0xFFFFFF, 0, 5, 0, 1, 7);
    EXPECT_EQ(buf[4 * 40], 0u);
    EXPECT_EQ(buf[5 * 40], 0xFFFFFFu);
    EXPECT_EQ(buf[7 * 40], 0u);
    // Pixel 0 is still clear here because the windowed fill above started at row 5, so any write
    // by this call would show.
    draw::fill_rrect_aa(t, Rect { NAN, 0, 40, 20 }, 0x123456, 0, 0, 1);
    EXPECT_EQ(buf[0], 0u);
}

// Filling a rounded rectangle column piece by column piece gives the bytes of the whole fill,
// over a varied background, with fractional edges and interior runs long enough for the tabled
// blend.
TEST(OverlayDraw, RoundedFillInColumnPiecesEqualsTheWholeFill)
{
    // The width leaves several hundred interior columns between the corners. The rectangle reaches
    // down to 42.6, past the 24 rows, so its bottom edge is never drawn.
    constexpr uint32_t kW = 700, kH = 24;
    std::vector<uint32_t> background(kW * kH);
    // The product wraps in 32 bits, which gives a repeatable pattern with no long flat stretches.
    // The mask keeps the top byte clear.
    for (uint32_t i = 0; i < background.size(); ++i)
        background[i] = (i * 2654435761u) & 0x00FFFFFFu;
    const Rect rect { 3.4f, 2.6f, 690.3f, 40 };
    // The cuts try the awkward spots: single columns up to column 3, where the left edge at 3.4
    // begins, a single column at 20 just past the left corner, and 680, just before the right
    // corner starts near 681.2.
    const std::vector<std::vector<int64_t>> cuts = {
        { 0, int64_t(kW) },
        { 0, 1, 2, 3, 600, int64_t(kW) },
        { 0, 20, 21, 680, int64_t(kW) },
        { 0, 350, int64_t(kW) },
    };
    std::vector<uint32_t> whole = background;
    draw::fill_rrect_aa_rows(
        Target::of(whole, kW, kH), rect, 0xFFFFFF, kTopLeft | kTopRight, 0, 12.5f, 0.8f, kH);
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.size());
        // Pieces are blended onto a fresh copy, and neighbours share a bound. At opacity 0.8 a
        // column covered twice would come out too bright and a missed one would keep the
        // background, so equality shows that the ranges are half open and that blending does not
        // depend on where a run starts.
        std::vector<uint32_t> pieces = background;
        for (size_t i = 0; i + 1 < cut.size(); ++i)
            draw::fill_rrect_aa_rows(Target::of(pieces, kW, kH), rect, 0xFFFFFF,
                kTopLeft | kTopRight, 0, 12.5f, 0.8f, kH, cut[i], cut[i + 1]);
        EXPECT_TRUE(pieces == whole);
    }
}

// A compositor that lays the fill itself from the alphas gets the fill's pixels: over a noisy
// background, each pixel the fill writes is blend_pixel of the colour with the pixel's alpha,
// and the pixels with no alpha keep the background. Rectangles off the pixel grid, partly off
// the target, with each corner set, a radius past half the height, and a translucent opacity.
TEST(OverlayDraw, RoundedFillAlphasGiveTheFillsPixels)
{
    constexpr uint32_t kW = 90, kH = 50;
    struct Case {
        const char* name;
        Rect rect;
        Corners corners;
        float radius;
        float opacity;
    };
    // "off the target" spans -8.4 to 111.6 across a 90-wide target and runs past the bottom.
    // "round past half" asks for a radius of 100 on a height of 12, where 6 is the most that fits.
    const Case cases[] = {
        { "sheet band", { 0, 7.3f, float(kW), 60 }, kTopLeft | kTopRight, 24, 1 },
        { "inset", { 3.6f, 2.2f, 80.5f, 41.7f }, kAllCorners, 11.5f, 1 },
        { "off the target", { -8.4f, 30.6f, 120, 40 }, kBottomLeft | kTopRight, 16, 1 },
        { "round past half", { 10.5f, 4.5f, 30, 12 }, kAllCorners, 100, 1 },
        { "translucent", { 1.25f, 0.75f, 70, 30 }, kTopLeft | kBottomRight, 9, 0.8f },
    };
    // A fixed seed keeps a failure repeatable.
    std::mt19937 rng(9107);
    std::vector<uint32_t> background(size_t(kW) * kH);
    for (uint32_t& p : background)
        p = rng() & 0x00FFFFFFu;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> filled = background;
        draw::fill_rrect_aa_rows(
            Target::of(filled, kW, kH), c.rect, 0xFFFFFF, c.corners, 0, c.radius, c.opacity, kH);
        std::vector<float> alphas(kW);
        uint32_t blended = 0;
        for (uint32_t y = 0; y < kH; ++y) {
            // A piece names its row, its first column, the column after its last, and the place in
            // the output where its alphas go. This one asks for the whole row at place 0.
            const draw::AlphaPiece row[] = { { y, 0, kW, 0 } };
            draw::rrect_aa_alphas(kW, kH, c.rect, c.corners, c.radius, c.opacity, row, alphas);
            // Pieces of the row, asked for in one walk, have the row's alphas there.
            std::vector<float> pieces(40, -1.0f);
            // The right-hand piece is asked for first and the pieces leave gaps in the row, so the
            // output has to follow the given places and not the column order. Columns 60 to 79
            // land at 0 and columns 3 to 22 at 20. The -1 filler is no valid alpha, so a place
            // left unwritten cannot match.
            const draw::AlphaPiece parts[] = { { y, 60, 80, 0 }, { y, 3, 23, 20 } };
            draw::rrect_aa_alphas(kW, kH, c.rect, c.corners, c.radius, c.opacity, parts, pieces);
            ASSERT_TRUE(std::equal(pieces.begin(), pieces.begin() + 20, alphas.begin() + 60)) << y;
            ASSERT_TRUE(std::equal(pieces.begin() + 20, pieces.end(), alphas.begin() + 3)) << y;
            for (uint32_t x = 0; x < kW; ++x) {
                // The expected word starts from the background and goes through the single-pixel
                // rule, so alpha 0 must leave the fill's pixel untouched and every other alpha
                // must match to the last bit.
                uint32_t want = background[size_t(y) * kW + x];
                blend_pixel(&want, 0xFFFFFF, alphas[x]);
                ASSERT_EQ(filled[size_t(y) * kW + x], want) << x << "," << y << " a " << alphas[x];
                if (alphas[x] > 0 && alphas[x] < 1) ++blended;
            }
        }
        // Guards against a case that passes without testing the blend, for instance when a
        // rectangle has only full or empty pixels.
        EXPECT_GT(blended, 10u) << "pixels of partial cover";
    }
}

TEST(OverlayDraw, DimAndSpinnerStep)
{
    // Four columns by three rows, dimmed over the half-open row range 1 to 2. Entry 4 is the first
    // pixel of row 1: 0xC8 is 200, and 200 * 0.4 = 80 = 0x50. A dimmed pixel loses its top byte,
    // while the rows on either side keep theirs.
    std::vector<uint32_t> buf(4 * 3, 0xFFC8C8C8u);
    const auto table = draw::dim(Target::of(buf, 4, 3), 1, 2, 0.4f);
    EXPECT_EQ(table, compositor::lut_round(0.4f));
    EXPECT_EQ(buf[0], 0xFFC8C8C8u);
    EXPECT_EQ(buf[4], 0x00505050u);
    EXPECT_EQ(buf[8], 0xFFC8C8C8u);
    // The spinner has 60 steps a second and starts over each second: 2.999 leaves 0.999, times 60
    // is 59.94, cut to 59. Times below zero are held at step 0.
    EXPECT_EQ(icons::spinner_step(2.999), 59u);
    EXPECT_EQ(icons::spinner_step(-1), 0u);
    EXPECT_EQ(icons::spinner_step(0.5), 30u);
}

TEST(OverlayDraw, LongTextScratchFollowsTheTarget)
{
    const auto fonts = text::TextRenderer::from_file(
        std::string(ZRV_FIXTURES_DIR) + "/text/dejavu-latin-subset.ttf");
    ASSERT_TRUE(fonts.is_ok());
    std::vector<uint32_t> buf(200 * 40, 0);
    // 100,000 characters would need a scratch of hundreds of MB without the clip.
    draw::draw_text_line(Target::of(buf, 200, 40), fonts->get(), std::string(100'000, 'W'),
        0xFFFFFF, 2, 30, 20, false);
    // The text begins inside the target, so some ink has to remain once the clip has cut the rest
    // away.
    EXPECT_TRUE(std::any_of(buf.begin(), buf.end(), [](uint32_t v) { return v != 0; }));
}

// Labels drawn again come from the thread's store of finished labels: every drawing equals the
// plain reading (the label rasterised on a scratch canvas, then each pixel mixed in floats),
// over a background that differs each time, while neighbours in the table differ in one thing
// the label depends on.
TEST(OverlayDraw, DirectLabelsDrawnAgainEqualThePlainReading)
{
    const std::string dir = std::string(ZRV_FIXTURES_DIR) + "/text/";
    const auto latin = text::TextRenderer::from_file(dir + "dejavu-latin-subset.ttf");
    const auto cjk = text::TextRenderer::from_file(dir + "cjk-regular-subset.otf");
    ASSERT_TRUE(latin.is_ok());
    ASSERT_TRUE(cjk.is_ok());
    struct Case {
        const text::TextRenderer* fonts;
        std::string text;
        float size;
        Color color;
        int32_t x;
    };
    const Color red = Color::rgba(200, 30, 40), blue = Color::rgba(30, 40, 200);
    // The second row repeats the first exactly, so it can be answered from the store. The
    // following rows change colour, size, position, text and font in turn. At x = -7 the label is
    // cut on the left, and at 150 it has at most 50 columns before the right edge.
    const Case cases[] = {
        { latin->get(), "Cancel", 20, red, 4 },
        { latin->get(), "Cancel", 20, red, 4 },
        { latin->get(), "Cancel", 20, blue, 4 },
        { latin->get(), "Cancel", 20.5f, blue, 4 },
        { latin->get(), "Cancel", 20.5f, blue, -7 },
        { latin->get(), "Cancal", 20.5f, blue, -7 },
        { cjk->get(), "Cancal", 20.5f, blue, -7 },
        { latin->get(), "Cancel", 20, red, 150 },
    };
    // Reference drawing that uses no stored label: it rasterises on a new canvas and mixes pixel
    // by pixel. The buffer is taken by value, so the caller's background stays as it was.
    auto plain = [](const Case& c, std::vector<uint32_t> buf) {
        const int64_t full_w = int64_t(c.fonts->measure_text(c.text, c.size) + 10);
        // Only the visible columns get a canvas. For x = -7 that skips 7 columns, and the text is
        // drawn at -7 so that canvas column 0 lands on target column 0. For x = 150 the canvas
        // ends at 200 - 150 = 50.
        const int64_t left = std::max<int64_t>(0, -c.x);
        const int64_t right = std::min<int64_t>(full_w, 200 - c.x);
        auto canvas = Canvas::create(uint32_t(right - left), uint32_t(c.size * 1.5f));
        Paint paint;
        paint.color = c.color;
        c.fonts->draw_text(*canvas, c.text, paint, -float(left), c.size * 0.85f, c.size);
        for (uint32_t sy = 0; sy < canvas->height(); ++sy)
            for (uint32_t sx = 0; sx < canvas->width(); ++sx) {
                const uint32_t px = canvas->row(sy)[sx];
                const int64_t x = c.x + left + sx, y = 3 + sy;
                // A clear canvas pixel leaves the target word alone, top byte included, whereas a
                // pixel with any ink gets 0xFF there. Painting clear pixels too would therefore
                // change the result.
                if ((px >> 24) == 0 || x >= 200 || y >= 40) continue;
                uint32_t& d = buf[size_t(y) * 200 + size_t(x)];
                const float a = float(px >> 24) / 255.0f;
                // The mix is cut to a whole number, not rounded, and capped at 255. The expected
                // bytes depend on that, so rounding here would break the equality.
                auto mix = [&](uint32_t v, int shift) {
                    return std::min(
                        255u, uint32_t(a * float(v) + (1 - a) * float((d >> shift) & 0xFF)));
                };
                // The canvas keeps red in its low byte and the target keeps it in bits 16 to 23,
                // so the outer channels swap places.
                d = 0xFF000000u | mix(px & 0xFF, 16) << 16 | mix((px >> 8) & 0xFF, 8) << 8
                    | mix((px >> 16) & 0xFF, 0);
            }
        return buf;
    };
    // The seed shifts the whole background, so pixels stored already blended with an earlier
    // background would show up. An empty Case has no fonts and no text and therefore yields the
    // bare background.
    auto draw = [](const Case& c, uint32_t seed) {
        std::vector<uint32_t> buf(200 * 40);
        for (size_t i = 0; i < buf.size(); ++i)
            buf[i] = uint32_t(i * 2654435761u + seed) & 0xFFFFFF;
        draw::draw_text_direct(Target::of(buf, 200, 40), c.fonts, c.text, c.x, 3, c.size, c.color);
        return buf;
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::vector<uint32_t> here = draw(cases[i], uint32_t(i));
        EXPECT_EQ(here, plain(cases[i], draw({}, uint32_t(i)))) << "case " << i;
        // Rules out agreement by drawing nothing: the label must change at least one pixel.
        EXPECT_NE(here, draw({}, uint32_t(i))) << "case " << i;
        // True when the row matches the one before it in everything the label depends on.
        const bool again = i > 0 && cases[i].fonts == cases[i - 1].fonts
            && cases[i].text == cases[i - 1].text && cases[i].size == cases[i - 1].size
            && cases[i].color == cases[i - 1].color && cases[i].x == cases[i - 1].x;
        if (i > 0) {
            // Both labels are drawn over the same seed, so their pictures may agree only if their
            // inputs do. A store that ignored colour, size, position, text or font would hand back
            // the previous label and fail here.
            EXPECT_EQ(here == draw(cases[i - 1], uint32_t(i)), again) << "case " << i;
        }
    }
}

// Long runs blend through per-channel tables: the same words as the pixel rule, for partial,
// clear and full opacities on both sides of the table's length.
TEST(OverlayDraw, BlendRunEqualsThePixelRule)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<uint32_t> word;
    // 511 and 512 sit on either side of the length at which the tables take over, and 2000 is well
    // past it. The opacities include values outside 0 to 1, which must be treated just as the
    // single-pixel rule treats them.
    for (size_t n : { size_t(7), size_t(511), size_t(512), size_t(2000) }) {
        for (float a : { -1.0f, 0.0f, 0.001f, 0.25f, 0.6f, 0.999f, 1.0f, 3.0f }) {
            std::vector<uint32_t> run(n);
            for (uint32_t& w : run)
                w = word(rng);
            std::vector<uint32_t> expected = run;
            const uint32_t color = word(rng);
            for (uint32_t& w : expected)
                blend_pixel(&w, color, a);
            blend_run(run.data(), n, color, a);
            ASSERT_EQ(run, expected) << "n " << n << " a " << a;
        }
    }
}

TEST(OverlayIcons, MissingImageDrawsNothing)
{
    // The value 7 marks untouched pixels, so even painting black would be noticed.
    std::vector<uint32_t> buf(50 * 50, 7);
    package::assets::set_app_root(std::string(ZRV_FIXTURES_DIR) + "/compositor");
    // Reset after the root is changed, so that the lookups below start from the new root and not
    // from pictures loaded earlier.
    components::image::reset_image_state();
    icons::draw_image(Target::of(buf, 50, 50), "missing.png", Rect { 0, 0, 40, 40 });
    icons::draw_image(Target::of(buf, 50, 50), "../workbench/ide_1099.png", Rect { 0, 0, 40, 40 });
    icons::draw_image(Target::of(buf, 50, 50), "/etc/passwd", Rect { 0, 0, 40, 40 });
    icons::draw_image(
        Target::of(buf, 50, 50), "http://127.0.0.1:9/icon.png", Rect { 0, 0, 40, 40 });
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint32_t v) { return v == 7; }));
    // The counterpart to the refusals: a real picture inside the root does draw. Without it, a
    // loader that never drew would pass the check above.
    icons::draw_image(Target::of(buf, 50, 50), "icon.png", Rect { 0, 0, 40, 40 });
    EXPECT_NE(buf[20 * 50 + 20], 7u);
}

TEST(OverlayIcons, SymlinkOutOfThePackageIsRefused)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's directory, and
    // leftovers are removed before it is filled.
    const fs::path root = fs::temp_directory_path() / ("zorv-icons-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    // The link and the copy lead to the same picture, so the one thing that sets them apart is
    // that the link leaves the root.
    fs::create_symlink(fs::path(ZRV_FIXTURES_DIR) / "compositor" / "icon.png", root / "link.png");
    fs::copy_file(fs::path(ZRV_FIXTURES_DIR) / "compositor" / "icon.png", root / "own.png");
    package::assets::set_app_root(root);
    components::image::reset_image_state();
    EXPECT_FALSE(icon_loader()->load_image("link.png"));
    const auto own = icon_loader()->load_image("own.png");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->rgba().size(), size_t(own->width) * own->height * 4);
    EXPECT_EQ(icon_loader()->load_image("own.png")->pixels, own->pixels)
        << "a second frame reuses the decoded picture";
    fs::remove_all(root);
}

TEST(Tip, IconsAndBoxes)
{
    // An unknown icon name falls back to the success icon, an image path wins over any name, and
    // "none" is the way to ask for text alone.
    EXPECT_EQ(TipIcon::of("whatever", "").kind, TipIcon::Kind::Success);
    EXPECT_EQ(TipIcon::of("error", "a.png").kind, TipIcon::Kind::Image);
    EXPECT_EQ(TipIcon::of("none", "").kind, TipIcon::Kind::None);
    const TipBox with_icon = geometry::tip_box("x", TipIcon::of("success", ""), nullptr, 375, 667);
    EXPECT_EQ(with_icon.width, 132);
    EXPECT_FLOAT_EQ(with_icon.height, 131.6f);
    // With an icon the text stays on one line. At size 14 a letter is 7.7 wide, so ten letters and
    // the 14-wide ellipsis take 91, while eleven would take 98.7 and pass the limit of 98.
    const TipBox long_icon
        = geometry::tip_box(std::string(60, 'a'), TipIcon::of("success", ""), nullptr, 375, 667);
    ASSERT_EQ(long_icon.lines.size(), 1u);
    EXPECT_TRUE(long_icon.lines[0].ends_with("…"));
    EXPECT_LE(draw::text_width(nullptr, long_icon.lines[0], false, 14), 98);
    // Without an icon the text may wrap, but 300 letters need about 2310, so it is cut at two
    // lines and the box stops growing at 320.
    const TipBox plain
        = geometry::tip_box(std::string(300, 'a'), TipIcon::of("none", ""), nullptr, 375, 667);
    EXPECT_EQ(plain.lines.size(), 2u);
    EXPECT_LE(plain.width, 320);
    // Empty text still gives a box of 40, the least width without an icon.
    const TipBox empty = geometry::tip_box("", TipIcon::of("none", ""), nullptr, 375, 667);
    EXPECT_EQ(empty.width, 40);
}

TEST(Tip, FeedbackEventsShareOneSlot)
{
    std::optional<ToastState> toast;
    std::optional<LoadingState> loading;
    std::optional<ModalState> modal;
    using namespace ui_event;
    ui_overlay::apply_feedback_event(
        ShowToast { "t", "success", "", 1500, false }, toast, loading, modal);
    // Showing a loading puts out the toast, since both kinds use the same slot. Its mask flag is
    // set, which is why it then blocks input.
    ui_overlay::apply_feedback_event(ShowLoading { "l", true }, toast, loading, modal);
    EXPECT_FALSE(toast);
    ASSERT_TRUE(loading);
    EXPECT_TRUE(tip_blocks_input(nullptr, &*loading));
    // With the flag set, a toast hide leaves a loading alone. Without it, as in the next call, the
    // hide empties the slot whichever kind is in it.
    ui_overlay::apply_feedback_event(HideToast { true }, toast, loading, modal);
    EXPECT_TRUE(loading) << "noConflict keeps the other kind";
    ui_overlay::apply_feedback_event(HideToast { false }, toast, loading, modal);
    EXPECT_FALSE(loading);
    EXPECT_TRUE(ui_overlay::apply_feedback_event(Other { "pullDown" }, toast, loading, modal));
    // The two colours test both outcomes: "#f00" is read as pure red, while "nope" cannot be read
    // and leaves the confirm button its default colour.
    ui_overlay::apply_feedback_event(
        ShowModal { "T", "C", true, "No", "OK", "#f00", "nope" }, toast, loading, modal);
    ASSERT_TRUE(modal);
    EXPECT_EQ(modal->cancel_color, Color::rgba(255, 0, 0));
    EXPECT_EQ(modal->confirm_color, Color::rgba(0x57, 0x6B, 0x95));
}

TEST(Tip, Recompose)
{
    LoadingState loading { "l", false, true };
    // Forgets the step drawn last. With nothing recorded, a shown spinner needs a compose.
    set_drawn_step(std::nullopt);
    EXPECT_TRUE(tip_needs_recompose(nullptr, &loading, 0.5));
    // Rendering at 0.5 records step 30. At 0.51 the step is still 30 (30.6 cut down), so the frame
    // can stay. At 0.6 it is 36 and the spinner has to be drawn again.
    std::vector<uint32_t> buf(100 * 100);
    (void)ui_overlay::render_ui_overlay(
        Target::of(buf, 100, 100), nullptr, &loading, nullptr, nullptr, 1, 0.5, 0, 100);
    EXPECT_FALSE(tip_needs_recompose(nullptr, &loading, 0.51));
    EXPECT_TRUE(tip_needs_recompose(nullptr, &loading, 0.6));
    // The image path replaces the spinner even though the icon is named "loading", and a still
    // picture never asks for a new frame.
    ToastState image { "i", "loading", "x.png", 1500, false, true };
    EXPECT_FALSE(tip_needs_recompose(&image, nullptr, 0.9));
}

TEST(Modal, Geometry)
{
    // Two hundred lines cannot fit, so the height is held to 0.9 of the view (432 of 480) and the
    // last line kept ends in an ellipsis.
    ModalState m = ModalState::make("T", std::string());
    for (int i = 0; i < 200; ++i)
        m.content += "line\n";
    const ModalGeom g = geometry::modal_geom(m, nullptr, 320, 480);
    EXPECT_EQ(g.width, 288) << "narrow views: width minus 32";
    EXPECT_LE(g.height, 0.9f * 480);
    EXPECT_TRUE(g.content_lines.back().ends_with("…"));
    // In a 60-wide view, width minus 32 would leave 28, so the lower bound of 96 decides, even
    // though that is wider than the view.
    ModalState one_line = ModalState::make("", std::string(2000, 'x'));
    EXPECT_EQ(geometry::modal_geom(one_line, nullptr, 60, 100).width, 96);
    // With no title the content becomes the headline. Its 23.8-high line is centred in 40, which
    // adds 8.1 above it, below a 32 margin: 40.1 in total.
    const ModalGeom headline = geometry::modal_geom(ModalState::make("", "hi"), nullptr, 375, 667);
    EXPECT_TRUE(headline.headline);
    EXPECT_FLOAT_EQ(headline.content_top - headline.y, (40 - 23.8f) / 2 + 32);
}

TEST(Modal, PressAndReleaseAnswerTheScript)
{
    ModalState m = ModalState::make("T", "C");
    // The points come from the two-button layout, 10 in from either end of the button row. The
    // last case hides cancel and reuses the left point, which then belongs to the confirm button.
    const auto row = modal_hit::modal_layout(m, nullptr, 375, 667);
    const float y = row.top + 20;
    const float cancel_x = row.x + 10, confirm_x = row.x + row.width - 10;
    RecordingScripts scripts;
    struct Case {
        const char* name;
        float press_x, release_x;
        bool show_cancel;
        std::optional<std::string> script;
    };
    // An answer needs the press and the release on the same button. Sliding from cancel to confirm
    // answers nothing, but it still ends the press.
    const Case cases[] = {
        { "Confirm", confirm_x, confirm_x, true, "__handleModalResult(true)" },
        { "Cancel", cancel_x, cancel_x, true, "__handleModalResult(false)" },
        { "PressCancelReleaseConfirm", cancel_x, confirm_x, true, std::nullopt },
        { "OneButtonIsConfirm", cancel_x, cancel_x, false, "__handleModalResult(true)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.show_cancel = c.show_cancel;
        // The recorder is shared by the cases, so the count before the press shows that exactly
        // one script was added.
        const size_t before = scripts.scripts().size();
        EXPECT_TRUE(modal_hit::modal_press(&m, nullptr, 375, 667, c.press_x, y));
        const bool answered
            = modal_hit::modal_release(&m, scripts, nullptr, 375, 667, c.release_x, y);
        EXPECT_EQ(answered, c.script.has_value());
        EXPECT_FALSE(m.pressed);
        if (c.script) {
            ASSERT_EQ(scripts.scripts().size(), before + 1);
            EXPECT_EQ(scripts.scripts().back(), *c.script);
        }
    }
    EXPECT_FALSE(modal_hit::modal_press(&m, nullptr, 375, 667, 5, 5)) << "the mask answers nothing";
}

TEST(OverlayStack, RoutingAndReach)
{
    ToastState toast { "t", "success", "", 1500, true, true };
    LoadingState loading { "l", false, true };
    ModalState modal = ModalState::make("T", "C");
    struct Case {
        const char* name;
        const ToastState* toast;
        const LoadingState* loading;
        const ModalState* modal;
        ui_overlay::PressTaker taker;
    };
    // In the third row both tips are set. The loading is the one shown and has no mask, so the
    // toast's mask does not count and the press goes on to the modal.
    const Case cases[] = {
        { "Nothing", nullptr, nullptr, nullptr, ui_overlay::PressTaker::Below },
        { "MaskedToast", &toast, nullptr, &modal, ui_overlay::PressTaker::TipMask },
        { "LoadingWithoutMaskOverModal", &toast, &loading, &modal, ui_overlay::PressTaker::Modal },
        { "ModalOnly", nullptr, nullptr, &modal, ui_overlay::PressTaker::Modal },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui_overlay::route_press(c.toast, c.loading, c.modal), c.taker);
    }
    // The loading wins the slot over the toast.
    EXPECT_EQ(shown_tip(&toast, &loading)->first, "l");
    const auto [rows, base]
        = ui_overlay::overlay_reach(750, 1334, nullptr, nullptr, &modal, nullptr, 2);
    // Equality alone would also hold for two empty answers, so the rows are first required to
    // exist.
    ASSERT_TRUE(rows.rows);
    EXPECT_EQ(rows, base);
    const auto cover = ui_overlay::overlay_cover(750, 1334, &toast, nullptr, &modal, nullptr, 2);
    ASSERT_EQ(cover.size(), 2u);
    EXPECT_EQ(cover[0].second, 0.6f);
    EXPECT_EQ(cover[1].second, 0.0f);
}

} // namespace
} // namespace zrv::overlay

namespace zrv::overlay {
namespace {

// Fixes the frame time at 10 for a test, so that a sheet taken now opens at a known moment, and on
// leaving removes both the sheet and the fixed time. Tests declare it before their recorder, so
// the recorder is destroyed first; the sheet is therefore cleared with null, without an answer
// that would need it.
struct SheetClock {
    SheetClock() { action_sheet::set_frame_time(10.0); }
    ~SheetClock()
    {
        action_sheet::clear(nullptr);
        action_sheet::set_frame_time(std::nullopt);
    }
};

// The item count is free, so a test can also build the refused lists of 0 and 7. The labels are
// numbered so that rows differ in text.
JsonValue sheet_request(uint64_t id, size_t items, std::string alert = {})
{
    JsonValue list = JsonValue::array();
    for (size_t i = 0; i < items; ++i)
        list.push_back("item " + std::to_string(i));
    return { { "id", id }, { "itemList", list }, { "alertText", alert },
        { "itemColor", "#000000" } };
}

// The y of a row centre in a fully open sheet on a 667-high view.
float row_y(const action_sheet::ActionSheet& s, int32_t row)
{
    // Rows and the alert strip are 56 high, and cancel lies below a gap of 8. With three items and
    // no alert, row 2 is centred at top + 112 + 28 and cancel at top + 168 + 8 + 28. A negative
    // row means cancel. The panel's top is read at time 100, so callers move the frame time there
    // before pressing.
    const float top = action_sheet::panel_top(s, 667, 100) + (s.alert.empty() ? 0 : 56);
    return row < 0 ? top + 56 * float(s.items.size()) + 8 + 28 : top + 56 * float(row) + 28;
}

TEST(ActionSheet, AnswersTheScript)
{
    struct Case {
        const char* name;
        std::optional<int32_t> press_row; // none: press on the mask
        std::optional<int32_t> release_row;
        std::vector<std::string> scripts;
    };
    // Unlike the modal, the release alone picks the row: pressing row 0 and letting go on row 2
    // answers 2. Cancel and the mask give the same answer, index -1 with "cancel".
    const Case cases[] = {
        { "TapIndexTwoAfterPressingZero", 0, 2, { "__resolveActionSheet(1, 2, '')" } },
        { "CancelRow", action_sheet::kCancelRow, action_sheet::kCancelRow,
            { "__resolveActionSheet(1, -1, \"cancel\")" } },
        { "Mask", std::nullopt, std::nullopt, { "__resolveActionSheet(1, -1, \"cancel\")" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetClock clock;
        RecordingScripts scripts;
        const JsonValue req = sheet_request(1, 3);
        EXPECT_TRUE(action_sheet::take_requests(std::span(&req, 1), scripts));
        // Moves far past the slide-in that began at 10, so the panel stands where row_y expects
        // it.
        action_sheet::set_frame_time(100);
        const auto& s = *action_sheet::current();
        EXPECT_TRUE(action_sheet::on_press(0, c.press_row ? row_y(s, *c.press_row) : 10, 375, 667));
        EXPECT_TRUE(action_sheet::on_release(
            scripts, 0, c.release_row ? row_y(s, *c.release_row) : 10, 375, 667));
        EXPECT_EQ(scripts.scripts(), c.scripts);
        // Presses during the slide-out are swallowed and answer nothing more.
        EXPECT_TRUE(action_sheet::on_press(0, row_y(s, 1), 375, 667));
        EXPECT_TRUE(action_sheet::on_release(scripts, 0, row_y(s, 1), 375, 667));
        EXPECT_EQ(scripts.scripts().size(), 1u);
        // The sheet goes away when requests are taken after the slide-out, even if there are none,
        // so a host has to keep making this call. The reference s is not used past this point.
        action_sheet::set_frame_time(100.31);
        EXPECT_TRUE(action_sheet::take_requests({}, scripts));
        EXPECT_FALSE(action_sheet::visible());
    }
}

TEST(ActionSheet, InertRowsAndRequests)
{
    SheetClock clock;
    RecordingScripts scripts;
    // A refused request is still answered under its own id, so its caller is not left waiting, and
    // it opens no sheet. The list may hold 1 to 6 items.
    const JsonValue bad[] = { sheet_request(4, 0), sheet_request(5, 7) };
    action_sheet::take_requests(bad, scripts);
    EXPECT_EQ(scripts.scripts(),
        (std::vector<std::string> {
            "__resolveActionSheet(4, -1, \"parameter error: itemList should not be empty\")",
            "__resolveActionSheet(5, -1, \"parameter error: itemList should not be large than "
            "6\")" }));
    EXPECT_FALSE(action_sheet::visible());

    const JsonValue first = sheet_request(6, 2, "alert");
    action_sheet::take_requests(std::span(&first, 1), scripts);
    action_sheet::set_frame_time(100);
    const auto& s = *action_sheet::current();
    // The alert strip takes the panel's first 56, so 20 down lies inside it. The other point is
    // the middle of the gap of 8: row 1's centre plus 28 reaches its lower edge, plus 4 more.
    const float alert_y = action_sheet::panel_top(s, 667, 100) + 20;
    const float gap_y = row_y(s, 1) + 28 + 4;
    for (float y : { alert_y, gap_y }) {
        EXPECT_TRUE(action_sheet::on_press(0, y, 375, 667));
        EXPECT_TRUE(action_sheet::on_release(scripts, 0, y, 375, 667));
        EXPECT_TRUE(action_sheet::visible());
    }
    // Still the two refusals from above: touching the strip or the gap neither answers nor closes.
    EXPECT_EQ(scripts.scripts().size(), 2u);
    // A second sheet answers the first with "cancel".
    const JsonValue second = sheet_request(7, 1);
    action_sheet::take_requests(std::span(&second, 1), scripts);
    EXPECT_EQ(scripts.scripts().back(), "__resolveActionSheet(6, -1, \"cancel\")");
    // Clearing answers too, so the caller's promise settles.
    action_sheet::clear(&scripts);
    EXPECT_EQ(scripts.scripts().back(), "__resolveActionSheet(7, -1, \"cancel\")");
    EXPECT_FALSE(action_sheet::visible());
    EXPECT_FALSE(action_sheet::gpu_layer());
}

TEST(ActionSheet, RasterRebuildsOnPressOnly)
{
    SheetClock clock;
    RecordingScripts scripts;
    const JsonValue req = sheet_request(1, 3);
    action_sheet::take_requests(std::span(&req, 1), scripts);
    std::vector<uint32_t> buf(375 * 667, 0x00808080u);
    const Target t = Target::of(buf, 375, 667);
    action_sheet::set_frame_time(10.1);
    (void)action_sheet::reach(375, 667, nullptr, 1);
    // The second part of the layer changes when the raster is drawn anew, so comparing it shows
    // whether a frame reused the old one. The reach call beforehand is what brings it up to date.
    const uint64_t g1 = action_sheet::gpu_layer()->second;
    action_sheet::set_frame_time(10.2);
    (void)action_sheet::reach(375, 667, nullptr, 1);
    EXPECT_EQ(action_sheet::gpu_layer()->second, g1) << "sliding keeps the raster";
    // A press on the mask highlights nothing.
    action_sheet::set_frame_time(10.25);
    action_sheet::on_press(0, 5, 375, 667);
    (void)action_sheet::reach(375, 667, nullptr, 1);
    EXPECT_EQ(action_sheet::gpu_layer()->second, g1) << "a press on the mask keeps the raster";
    action_sheet::set_frame_time(100);
    // Row 0 now shows as pressed, which changes the panel's own picture. Sliding and mask presses
    // do not, so this is the first step that needs a new raster.
    action_sheet::on_press(0, row_y(*action_sheet::current(), 0), 375, 667);
    (void)action_sheet::reach(375, 667, nullptr, 1);
    EXPECT_NE(action_sheet::gpu_layer()->second, g1);
    // The rounded corners show the page through their edge, not black.
    (void)action_sheet::render(t, nullptr, 0, 667, 1);
    const int32_t top = action_sheet::gpu_layer()->first.row;
    // Column 0 of the panel's first row lies in the cut-off corner. Zero there would mean that the
    // corner covered the grey page with black.
    EXPECT_NE(buf[size_t(top) * 375], 0u);
    // Fully faded mask: nothing is darkened below 0.002.
    std::vector<uint32_t> same(375 * 667, 0x00808080u);
    action_sheet::set_frame_time(100);
    // Letting go on the mask starts the close at 100. By 100.3 the mask has faded out and render
    // reports no table for darkening.
    action_sheet::on_release(scripts, 0, 5, 375, 667);
    action_sheet::set_frame_time(100.3);
    const auto fp = action_sheet::render(Target::of(same, 375, 667), nullptr, 0, 667, 1);
    EXPECT_FALSE(fp.lut);
}

// The panel rows a frame gets (filled and copied from the cached raster) equal the panel drawn
// directly, with text, a separator, the gap and a pressed row, open and partly below the frame.
TEST(ActionSheet, PanelRowsEqualTheDrawnPanel)
{
    const auto fonts = text::TextRenderer::from_file(
        std::string(ZRV_FIXTURES_DIR) + "/text/dejavu-latin-subset.ttf");
    ASSERT_TRUE(fonts.is_ok());
    // At scale 2 this is a view of 375 by 667, the size that row_y and the presses assume.
    constexpr uint32_t kW = 750, kH = 1334;
    constexpr float kScale = 2;
    struct Case {
        const char* name;
        double time;
        std::optional<int32_t> pressed;
    };
    const Case cases[] = {
        { "OpenPressed", 100, 1 },
        { "OpenCancelPressed", 100, action_sheet::kCancelRow },
        { "MidSlide", 10.1, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetClock clock;
        RecordingScripts scripts;
        const JsonValue req = sheet_request(1, 3, "alert");
        action_sheet::take_requests(std::span(&req, 1), scripts);
        action_sheet::set_frame_time(c.time);
        const auto& sheet = *action_sheet::current();
        if (c.pressed) action_sheet::on_press(0, row_y(sheet, *c.pressed), 375, 667);
        std::vector<uint32_t> frame(size_t(kW) * kH, 0x00336699u);
        (void)action_sheet::reach(kW, kH, fonts->get(), kScale);
        (void)action_sheet::render(Target::of(frame, kW, kH), fonts->get(), 0, kH, kScale);
        const auto placed = action_sheet::gpu_layer();
        ASSERT_TRUE(placed);
        const action_sheet::Placement p = placed->first;

        // The reference panel is drawn once at its resting place. Sliding moves the panel without
        // changing it, so one drawing serves the open and the mid-slide frames.
        const float rest_top = float(kH) / kScale - action_sheet::content_height(sheet);
        const auto top_row = uint32_t(std::floor(kScale * rest_top));
        std::vector<uint32_t> drawn(size_t(kW) * kH, 0);
        action_sheet::draw_panel(Target::of(drawn, kW, kH), fonts->get(), sheet, kScale, rest_top);
        // The loop below would check nothing if the panel's lower part had not entered the frame
        // yet.
        ASSERT_LT(p.row + int32_t(p.band_rows), int32_t(kH));
        // Comparison begins below the band at the panel's top edge, where the rounded corners let
        // the page show through; the reference lies on zeros and would differ there.
        for (uint32_t y = uint32_t(p.row) + p.band_rows; y < kH; ++y) {
            // Rows are matched by their distance from the panel's top. If the panel starts 100
            // rows lower in mid-slide, frame row p.row + 150 is still compared with drawn row
            // top_row + 150.
            const uint32_t src = top_row + (y - uint32_t(p.row));
            ASSERT_TRUE(std::equal(frame.begin() + ptrdiff_t(size_t(y) * kW),
                frame.begin() + ptrdiff_t(size_t(y + 1) * kW),
                drawn.begin() + ptrdiff_t(size_t(src) * kW)))
                << "row " << y;
        }
    }
}

// A sheet drawn into the memory the last (taller, pressed) sheet's raster left behind shows the
// same frames as one drawn into fresh memory.
TEST(ActionSheet, ReusedRasterMemoryDrawsTheSameFrames)
{
    const auto fonts = text::TextRenderer::from_file(
        std::string(ZRV_FIXTURES_DIR) + "/text/dejavu-latin-subset.ttf");
    ASSERT_TRUE(fonts.is_ok());
    constexpr uint32_t kW = 750, kH = 1334;
    constexpr float kScale = 2;
    auto frames = [&](bool after_taller) {
        SheetClock clock;
        RecordingScripts scripts;
        std::vector<std::vector<uint32_t>> out;
        auto draw = [&](double t) {
            action_sheet::set_frame_time(t);
            std::vector<uint32_t> frame(size_t(kW) * kH, 0x00336699u);
            (void)action_sheet::reach(kW, kH, fonts->get(), kScale);
            (void)action_sheet::render(Target::of(frame, kW, kH), fonts->get(), 0, kH, kScale);
            return frame;
        };
        // The first sheet has more rows, an alert and a pressed row, so anything it leaves behind
        // would stand out. It is replaced directly by the next request, not cleared in between.
        if (after_taller) {
            const JsonValue tall = sheet_request(1, 6, "alert");
            action_sheet::take_requests(std::span(&tall, 1), scripts);
            action_sheet::set_frame_time(100);
            action_sheet::on_press(0, row_y(*action_sheet::current(), 2), 375, 667);
            (void)draw(100);
        }
        // Set before the request is taken, so that the sheet opens at 200. The frames at 200.1 and
        // 300 then show it in mid-slide and at rest.
        action_sheet::set_frame_time(200);
        const JsonValue req = sheet_request(2, 2);
        action_sheet::take_requests(std::span(&req, 1), scripts);
        for (double t : { 200.1, 300.0 })
            out.push_back(draw(t));
        return out;
    };
    const auto fresh = frames(false);
    const auto reused = frames(true);
    ASSERT_EQ(fresh.size(), reused.size());
    for (size_t i = 0; i < fresh.size(); ++i)
        EXPECT_TRUE(fresh[i] == reused[i]) << "frame " << i;
}

TEST(ActionSheet, SheetBaseEqualsFullComposes)
{
    SheetClock clock;
    RecordingScripts scripts;
    const JsonValue req = sheet_request(1, 4, "alert");
    action_sheet::take_requests(std::span(&req, 1), scripts);
    const ui_overlay::Painter painter;
    compositor::set_ui_overlays(&painter);
    auto page_pixels = Canvas::create(200, 900).release_value();
    // The channels change from row to row, so a page copied at the wrong scroll offset would not
    // match.
    for (uint32_t y = 0; y < 900; ++y)
        std::fill_n(
            page_pixels.row(y), 200, Color::rgba(uint8_t(y), uint8_t(y * 3), 90, 255).word());
    compositor::PageCanvas page(std::move(page_pixels));
    // The frame shows 400 of the page's 900 rows, starting at row 30, so the page can be repainted
    // beyond what is visible.
    compositor::FrameLayers l;
    l.width = 200;
    l.height = 400;
    l.scale = 1;
    l.page = &page;
    l.scroll_px = 30;
    bool skipped = false;
    // Closed by a tap at 11.0; at 11.258 the mask has faded below 0.002 while the panel's top
    // rows still show.
    for (double t : { 10.0, 10.1, 10.2, 10.5, 11.0, 11.1, 11.258 }) {
        SCOPED_TRACE(t);
        action_sheet::set_frame_time(t);
        // A page repaint while the sheet is open: the base is composed again, only above the panel.
        if (t == 10.5)
            page.write_band(0, 900).fill_rect(Rect { 0, 0, 200, 900 }, Color::rgba(9, 9, 9, 255));
        std::vector<uint32_t> via_base(200 * 400, 7), full(200 * 400, 7);
        const auto a = compositor::cpu::compose(via_base, l);
        // Fewer than 400 composed rows means that the part hidden by the panel was left out. The
        // flag proves that the shortcut ran at least once; otherwise the two pictures could agree
        // because both were full composes.
        if (auto rows = compositor::sheet_base::composed_rows(); rows && *rows < 400)
            skipped = true;
        // The second compose covers every row at the same frame time, after the overlays have been
        // placed again, and serves as the reference.
        action_sheet::set_frame_time(t);
        (void)compositor::cpu::overlay_reach(l);
        const auto b = compositor::cpu::compose_rows(full, l, { 0, 400 });
        EXPECT_EQ(via_base, full);
        EXPECT_EQ(a, b);
        // Here the mask no longer darkens anything, but the panel is still on screen. A shortcut
        // that took the missing table to mean a missing sheet would fail.
        if (t == 11.258) {
            EXPECT_FALSE(a.lut);
            EXPECT_LT(action_sheet::gpu_layer()->first.row, 400);
        }
        // The tap comes after both composes, so the frame at 11.0 shows the open sheet and the
        // later times show it sliding out.
        if (t == 11.0) {
            EXPECT_TRUE(action_sheet::on_press(0, 10, 200, 400));
            EXPECT_TRUE(action_sheet::on_release(scripts, 0, 10, 200, 400));
        }
    }
    EXPECT_TRUE(skipped);
    // The painter is a local object, so it has to be unregistered before the test returns.
    compositor::set_ui_overlays(nullptr);
}

} // namespace
} // namespace zrv::overlay

namespace zrv::overlay {
namespace {

// Overlay states x pointer event -> who consumes it: the sheet overlays first, then a masked
// tip, then the modal, then whatever lies below.
// A compositor keeps the edge alphas of the last placement while edge_alphas_unchanged says
// they stay. Sliding sheets at several scales and heights, in half-frame steps: whenever it says
// so they are equal, it says so for most steps, and some steps do change them (the float
// rounding of the edge's rows moves), so a check that always said so would fail here.
TEST(ActionSheet, EdgeAlphasCountAsUnchangedOnlyWhenTheyAre)
{
    constexpr uint32_t kW = 100;
    int changed = 0, steps = 0, kept = 0;
    for (float scale : { 1.5f, 2.0f, 2.625f, 3.0f, 3.5f }) {
        for (uint32_t h : { 800u, 1334u, 1920u }) {
            for (size_t items : { 1, 3, 6 }) {
                SCOPED_TRACE(testing::Message() << scale << " " << h << " " << items);
                SheetClock clock;
                RecordingScripts scripts;
                action_sheet::set_frame_time(50);
                const JsonValue req = sheet_request(1, items, items == 6 ? "alert" : "");
                action_sheet::take_requests(std::span(&req, 1), scripts);
                std::vector<float> before, now;
                std::optional<int32_t> before_row;
                for (int f = 0; f < 40; ++f) {
                    // Forty frames 1/120 s apart reach 0.325 s, which takes the sheet from opening
                    // at 50 through its slide-in.
                    action_sheet::set_frame_time(50 + f / 120.0);
                    (void)action_sheet::reach(kW, h, nullptr, scale);
                    const auto layer = action_sheet::gpu_layer();
                    ASSERT_TRUE(layer);
                    const auto [placed, raster] = *layer;
                    action_sheet::edge_alphas(kW, h, now);
                    // Steps count only while the whole edge band lies inside the frame, both now
                    // and in the step before.
                    const bool on_frame
                        = placed.row >= 0 && placed.row + int64_t(placed.band_rows) <= h;
                    if (before_row && on_frame && *before_row + int64_t(placed.band_rows) <= h) {
                        ++steps;
                        if (now != before) ++changed;
                        // The claim is tested in one direction: when it says unchanged, the alphas
                        // must be equal. Reporting a change that did not happen is allowed, as it
                        // merely costs a needless update, and the last check limits how often that
                        // occurs.
                        if (action_sheet::edge_alphas_unchanged(kW, h, *before_row)) {
                            ++kept;
                            EXPECT_TRUE(now == before) << "frame " << f;
                        }
                    }
                    before = now;
                    before_row = placed.row;
                    std::vector<uint32_t> frame(size_t(kW) * h);
                    (void)action_sheet::render(Target::of(frame, kW, h), nullptr, 0, h, scale);
                }
            }
        }
    }
    // With no real changes among the steps, the equality check above could never catch a wrong
    // claim.
    EXPECT_GT(changed, 5) << "steps whose alphas changed";
    EXPECT_GT(kept, steps * 8 / 10) << "steps that kept the alphas";
}

TEST(OverlayStack, RoutingTable)
{
    enum class Consumer { Sheet, TipMask, Modal, Below };
    struct Case {
        const char* name;
        bool sheet;
        bool masked_toast;
        bool modal;
        Consumer press;
        bool move_swallowed;
    };
    const Case cases[] = {
        { "Nothing", false, false, false, Consumer::Below, false },
        { "SheetOverEverything", true, true, true, Consumer::Sheet, true },
        { "MaskedToastOverModal", false, true, true, Consumer::TipMask, false },
        { "ModalAlone", false, false, true, Consumer::Modal, false },
        { "MaskedToastAlone", false, true, false, Consumer::TipMask, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock is set by hand here, so the end of the loop has to clear the sheet and drop
        // the fixed time before the next case.
        action_sheet::set_frame_time(10);
        RecordingScripts scripts;
        if (c.sheet) {
            const JsonValue req = { { "id", 1 }, { "itemList", { "a" } } };
            ui_overlay::take_sheet_requests(std::span(&req, 1), scripts);
        }
        const ToastState toast { "t", "none", "", 1500, true, true };
        const ModalState modal = ModalState::make("T", "C");
        Consumer got = Consumer::Below;
        // The sheet is asked first, and route_press comes into play only if it declines. This
        // repeats the order a host has to keep, because route_press knows nothing of sheets.
        if (ui_overlay::sheet_overlay_press(10, 10, 375, 667)) {
            got = Consumer::Sheet;
        } else {
            switch (ui_overlay::route_press(
                c.masked_toast ? &toast : nullptr, nullptr, c.modal ? &modal : nullptr)) {
            case ui_overlay::PressTaker::TipMask:
                got = Consumer::TipMask;
                break;
            case ui_overlay::PressTaker::Modal:
                got = Consumer::Modal;
                break;
            case ui_overlay::PressTaker::Below:
                got = Consumer::Below;
                break;
            }
        }
        EXPECT_EQ(got, c.press);
        // Moves are swallowed by an open sheet alone; a masked toast or a modal lets them through.
        EXPECT_EQ(ui_overlay::sheet_overlay_move(10, 10), c.move_swallowed);
        EXPECT_EQ(ui_overlay::sheet_overlay_visible(), c.sheet);
        ui_overlay::clear_sheet_overlays(&scripts);
        // The press by itself answered nothing, so the one script comes from clearing the open
        // sheet.
        EXPECT_EQ(scripts.scripts().size(), c.sheet ? 1u : 0u);
        action_sheet::set_frame_time(std::nullopt);
    }
}

} // namespace
} // namespace zrv::overlay

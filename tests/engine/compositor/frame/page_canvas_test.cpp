/*
 * Tests the two canvas wrappers that track changes, so that a reader can redo only what was
 * altered. A page logs its writes and shifts: a reader keeps a cursor of generation and sequence
 * number and later asks for the operations since then, getting no result when the log cannot
 * answer. A layer keeps a generation that moves on with writes, and remembers a partial one by its
 * rows. Shifts are checked against pixels moved by plain copying.
 */
#include "engine/compositor/frame/page_canvas.h"

#include "frame_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace zrv::compositor {
namespace {

using test::make_canvas;

TEST(PageCanvas, LogKeepsTheLast32Writes)
{
    PageCanvas page(make_canvas(10, 100));
    const PageCursor before = page.cursor();
    for (int i = 0; i < 40; ++i)
        (void)page.write_band(i, i + 1);
    EXPECT_FALSE(page.ops_since(before));
    // After 40 writes the log holds numbers 8 to 39, so a cursor at 8 can still be served in full,
    // while one at 7 would need a dropped entry. A cursor ahead of the page is refused as well.
    const auto from8 = page.ops_since({ page.gen(), 8 });
    ASSERT_TRUE(from8);
    ASSERT_EQ(from8->size(), 32u);
    EXPECT_EQ(std::get<DirtyBand>(from8->front()), (DirtyBand { 8, 9 }));
    EXPECT_FALSE(page.ops_since({ page.gen(), 7 }));
    EXPECT_FALSE(page.ops_since({ page.gen(), page.seq() + 1 }));
    // An up-to-date cursor gets an empty list, which is different from no result: nothing needs
    // redoing.
    const auto now = page.ops_since(page.cursor());
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->empty());
}

TEST(PageCanvas, RecordsWritesAsDeclared)
{
    PageCanvas page(make_canvas(10, 10));
    (void)page.write_band(-5, 30);
    (void)page.write_rect(Rect { 1.5f, 2.2f, 3, 100 });
    // The band is logged as passed, even beyond the canvas. The rectangle is rounded outwards and
    // clipped: x from 1.5 to 4.5 becomes 1 to 5, and y from 2.2 to 102.2 becomes 2 to 10.
    const auto ops = page.ops_since({ page.gen(), 0 });
    ASSERT_TRUE(ops);
    ASSERT_EQ(ops->size(), 2u);
    EXPECT_EQ(std::get<DirtyBand>((*ops)[0]), (DirtyBand { -5, 30 }));
    EXPECT_EQ(std::get<DirtyRect>((*ops)[1]).rect, (IRect { 1, 2, 5, 10 }));
}

TEST(PageCanvas, ReplaceAndBumpInvalidateOldCursors)
{
    PageCanvas page(make_canvas(4, 4));
    (void)page.write_band(0, 1);
    const PageCursor old = page.cursor();
    page.replace(make_canvas(4, 8));
    // The sequence number does not move on a replace, so it is the generation that makes the old
    // cursor invalid.
    EXPECT_EQ(page.seq(), old.seq);
    EXPECT_FALSE(page.ops_since(old));
    const PageCursor fresh = page.cursor();
    (void)page.write_band(2, 3);
    EXPECT_EQ(page.ops_since(fresh)->size(), 1u);
    page.bump_gen();
    EXPECT_FALSE(page.ops_since(fresh));

    PageCanvas other(make_canvas(4, 4));
    // Generations differ between pages too, so a cursor taken from one page is not accepted by
    // another.
    EXPECT_NE(other.gen(), page.gen());
    EXPECT_FALSE(other.ops_since(page.cursor()));
}

TEST(PageCanvas, ShiftRecordsWhatMoved)
{
    struct Case {
        const char* name;
        IRect r;
        int32_t dy;
        std::optional<IRect> moved;
    };
    // The rectangle limits where rows land, while their source need only lie on the 8 by 10
    // canvas. In "Up", rows 2 to 5 are filled from rows 6 to 9, although the rectangle ends before
    // row 9. In "SourceOutside" the source would start at row 20, so nothing moves and nothing is
    // logged.
    const Case cases[] = {
        { "NoDistance", { 0, 0, 8, 8 }, 0, std::nullopt },
        { "SourceOutside", { 0, 0, 8, 3 }, -20, std::nullopt },
        { "Down", { 1, 0, 20, 20 }, 3, IRect { 1, 3, 8, 10 } },
        { "Up", { 0, 2, 5, 9 }, -4, IRect { 0, 2, 5, 6 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(1);
        Canvas pixels = test::noise_canvas(8, 10, rng, false);
        // Copied before the canvas is moved into the page, since the expected result is built from
        // these pixels.
        std::vector<uint32_t> before = test::pixels_of(pixels);
        PageCanvas page(std::move(pixels));
        const uint64_t seq = page.seq();
        EXPECT_EQ(page.shift_rect(c.r, c.dy), c.moved);
        EXPECT_EQ(page.seq(), seq + (c.moved ? 1 : 0));
        if (!c.moved) continue;
        const auto ops = page.ops_since({ page.gen(), seq });
        EXPECT_EQ(std::get<DirtyShift>(ops->at(0)), (DirtyShift { *c.moved, c.dy }));
        // Copy the source block out and paste it back.
        std::vector<uint32_t> expected = before;
        // Reading from the untouched copy keeps overlapping source and target rows from mixing.
        // With a negative dy the unsigned subtraction wraps to the right row: 2 - (-4) is 6.
        for (uint32_t y = c.moved->top; y < c.moved->bottom; ++y)
            for (uint32_t x = c.moved->left; x < c.moved->right; ++x)
                expected[y * 8 + x] = before[(y - c.dy) * 8 + x];
        EXPECT_EQ(test::pixels_of(page.read()), expected);
    }
}

// Moves of most of the width rename rows, leaving the columns beside them alone while they
// are the same in every row: each step against a canvas moved by copying, row by row, with
// writes inside the moved columns (the sides stay even), on a side (they no longer are) and
// over whole rows between the moves.
TEST(PageCanvas, RenamedMovesKeepEverySideColumnWithItsRow)
{
    constexpr uint32_t kW = 40, kH = 120;
    std::mt19937 rng(7);
    Canvas start = test::noise_canvas(kW, kH, rng, false);
    // Columns 0 to 3 and 36 to 39 get the same colours in every row, so at first the sides look
    // alike whichever row they belong to.
    for (uint32_t y = 0; y < kH; ++y) {
        std::fill(start.row(y), start.row(y) + 4, 0xFF101010u);
        std::fill(start.row(y) + 36, start.row(y) + kW, 0xFF202020u);
    }
    Canvas copied = make_canvas(kW, kH);
    copied.copy_from(start);
    PageCanvas page(std::move(start));
    struct Step {
        const char* name;
        enum { Move, Inside, Side, Band } kind;
        int32_t y;
        int32_t dy;
    };
    const Step steps[] = {
        { "UpFirst", Step::Move, 0, -7 },
        { "UpAgain", Step::Move, 0, -7 },
        { "InsideTheColumns", Step::Inside, 30, 0 },
        { "UpOverEvenSides", Step::Move, 0, -7 },
        { "OnASide", Step::Side, 50, 0 },
        { "UpAfterTheSide", Step::Move, 0, -7 },
        { "DownAfterTheSide", Step::Move, 0, 12 },
        { "WholeRows", Step::Band, 0, 0 },
        { "UpOverEvenSidesAgain", Step::Move, 0, -7 },
        { "UpOnceMore", Step::Move, 0, -7 },
        { "DownByMostOfTheRows", Step::Move, 0, 80 },
    };
    // The moves cover 32 of the 40 columns. An upward move by 7 fills rows 10 to 99 from rows 17
    // to 106, reaching below the area.
    const IRect area { 4, 10, 36, 100 };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        switch (s.kind) {
        case Step::Move:
            ASSERT_EQ(page.shift_rect(area, s.dy), copied.shift_rows(area, s.dy));
            EXPECT_TRUE(page.read().rows_renamed());
            break;
        case Step::Inside:
            page.write_rect(Rect { 4, float(s.y), 32, 3 })
                .clear_area(Rect { 4, float(s.y), 32, 3 }, 0xFF0000FFu);
            copied.clear_area(Rect { 4, float(s.y), 32, 3 }, 0xFF0000FFu);
            break;
        case Step::Side:
            // Two pixels in columns 0 and 1 of one row make the sides uneven. They lie outside the
            // moved area, so later moves must leave them at row 50.
            page.write_rect(Rect { 0, float(s.y), 2, 1 })
                .clear_area(Rect { 0, float(s.y), 2, 1 }, 0xFF00FF00u);
            copied.clear_area(Rect { 0, float(s.y), 2, 1 }, 0xFF00FF00u);
            break;
        case Step::Band: {
            // Repainting the left columns of all rows wipes out those two pixels and makes the
            // sides even again.
            Canvas& band = page.write_band(0, int32_t(kH));
            for (uint32_t y = 0; y < kH; ++y) {
                std::fill(band.row(y), band.row(y) + 4, 0xFF303030u);
                std::fill(copied.row(y), copied.row(y) + 4, 0xFF303030u);
            }
            break;
        }
        }
        for (uint32_t y = 0; y < kH; ++y)
            ASSERT_TRUE(std::equal(copied.row(y), copied.row(y) + kW, page.read().row(y)))
                << "row " << y;
    }
    EXPECT_EQ(page.read().linearizations(), 0u);
}

TEST(LayerCanvas, GenerationsAndPartialWrites)
{
    LayerCanvas layer(make_canvas(4, 4));
    const uint64_t g0 = layer.gen();
    (void)layer.read();
    EXPECT_EQ(layer.gen(), g0);
    (void)layer.write();
    const uint64_t g1 = layer.gen();
    (void)layer.write();
    EXPECT_NE(layer.gen(), g1);
    const uint64_t g2 = layer.gen();
    (void)layer.write_rows(1, 3);
    // The row range is given only for a reader whose generation was current just before the
    // partial write. From g1 a full write lies in between, from the current generation there is
    // nothing to report, and a later full write ends the answer for g2.
    EXPECT_EQ(layer.partial_since(g2), (std::pair<uint32_t, uint32_t> { 1, 3 }));
    EXPECT_FALSE(layer.partial_since(g1));
    EXPECT_FALSE(layer.partial_since(layer.gen()));
    (void)layer.write();
    EXPECT_FALSE(layer.partial_since(g2));
}

// Row kinds come once the layer has stayed the same since the last ask, and are worked out
// again after a write.
TEST(LayerCanvas, RowKinds)
{
    LayerCanvas layer(make_canvas(9, 4));
    Canvas& c = layer.write();
    // The only set pixel is in the last column, so a scan that stopped short of the row's end
    // would take the row for clear.
    c.row(1)[8] = 0x01000000u;
    for (uint32_t x = 0; x < 9; ++x)
        c.row(2)[x] = 0xFF000000u | x;
    c.row(3)[0] = 0x7F000000u;
    EXPECT_TRUE(layer.row_kinds().empty()) << "not scanned while it may change every frame";
    const std::vector<uint8_t> want { uint8_t(RowKind::Clear), uint8_t(RowKind::Mixed),
        uint8_t(RowKind::Opaque), uint8_t(RowKind::Mixed) };
    // The second ask with no write in between is the one that returns the kinds.
    auto kinds = layer.row_kinds();
    EXPECT_EQ(std::vector<uint8_t>(kinds.begin(), kinds.end()), want);
    layer.write_rows(2, 3).row(2)[4] = 0;
    // The write starts the wait over: this ask is empty again, and the next one sees that row 2 is
    // no longer opaque throughout.
    EXPECT_TRUE(layer.row_kinds().empty());
    kinds = layer.row_kinds();
    EXPECT_EQ(kinds[2], uint8_t(RowKind::Mixed));
}

TEST(PageCanvas, ColorBytesAndRelease)
{
    const uint32_t px[2] = { test::rgba(1, 2, 3, 4), test::rgba(5, 6, 7, 8) };
    const auto bytes = color_bytes(px);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
        (std::vector<uint8_t> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_TRUE(color_bytes({}).empty());

    PageCanvas small(make_canvas(10, 10, 0xFFFFFFFFu));
    // For a canvas of only 400 bytes nothing is released, and the pixels outside the kept rows
    // survive.
    EXPECT_EQ(small.release_outside(5, 5), 0u);
    EXPECT_EQ(small.read().pixel(0, 0), 0xFFFFFFFFu);

    // Released rows of a big canvas read back as zero.
    PageCanvas big(make_canvas(1024, 64, 0xFFFFFFFFu));
    // Rows 16 to 47 are kept. The 16 rows above and 16 below, at 4096 bytes each, make 131072
    // released bytes.
    const size_t released = big.release_outside(16, 48);
    EXPECT_EQ(released, 32u * 1024 * 4);
    EXPECT_EQ(big.read().pixel(3, 2), 0u);
    EXPECT_EQ(big.read().pixel(3, 20), 0xFFFFFFFFu);
    EXPECT_EQ(big.read().pixel(3, 60), 0u);
}

} // namespace
} // namespace zrv::compositor

#include "engine/compositor/frame/page_canvas.h"

#include "frame_test_util.h"

#include <gtest/gtest.h>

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
    const auto from8 = page.ops_since({ page.gen(), 8 });
    ASSERT_TRUE(from8);
    ASSERT_EQ(from8->size(), 32u);
    EXPECT_EQ(std::get<DirtyBand>(from8->front()), (DirtyBand { 8, 9 }));
    EXPECT_FALSE(page.ops_since({ page.gen(), 7 }));
    EXPECT_FALSE(page.ops_since({ page.gen(), page.seq() + 1 }));
    const auto now = page.ops_since(page.cursor());
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->empty());
}

TEST(PageCanvas, RecordsWritesAsDeclared)
{
    PageCanvas page(make_canvas(10, 10));
    (void)page.write_band(-5, 30);
    (void)page.write_rect(Rect { 1.5f, 2.2f, 3, 100 });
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
    EXPECT_EQ(page.seq(), old.seq);
    EXPECT_FALSE(page.ops_since(old));
    const PageCursor fresh = page.cursor();
    (void)page.write_band(2, 3);
    EXPECT_EQ(page.ops_since(fresh)->size(), 1u);
    page.bump_gen();
    EXPECT_FALSE(page.ops_since(fresh));

    PageCanvas other(make_canvas(4, 4));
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
        for (uint32_t y = c.moved->top; y < c.moved->bottom; ++y)
            for (uint32_t x = c.moved->left; x < c.moved->right; ++x)
                expected[y * 8 + x] = before[(y - c.dy) * 8 + x];
        EXPECT_EQ(test::pixels_of(page.read()), expected);
    }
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
    c.row(1)[8] = 0x01000000u;
    for (uint32_t x = 0; x < 9; ++x)
        c.row(2)[x] = 0xFF000000u | x;
    c.row(3)[0] = 0x7F000000u;
    EXPECT_TRUE(layer.row_kinds().empty()) << "not scanned while it may change every frame";
    const std::vector<uint8_t> want { uint8_t(RowKind::Clear), uint8_t(RowKind::Mixed),
        uint8_t(RowKind::Opaque), uint8_t(RowKind::Mixed) };
    auto kinds = layer.row_kinds();
    EXPECT_EQ(std::vector<uint8_t>(kinds.begin(), kinds.end()), want);
    layer.write_rows(2, 3).row(2)[4] = 0;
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
    EXPECT_EQ(small.release_outside(5, 5), 0u);
    EXPECT_EQ(small.read().pixel(0, 0), 0xFFFFFFFFu);

    // Released rows of a big canvas read back as zero.
    PageCanvas big(make_canvas(1024, 64, 0xFFFFFFFFu));
    const size_t released = big.release_outside(16, 48);
    EXPECT_EQ(released, 32u * 1024 * 4);
    EXPECT_EQ(big.read().pixel(3, 2), 0u);
    EXPECT_EQ(big.read().pixel(3, 20), 0xFFFFFFFFu);
    EXPECT_EQ(big.read().pixel(3, 60), 0u);
}

} // namespace
} // namespace zrv::compositor

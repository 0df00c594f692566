#include "engine/compositor/frame/tile_shift.h"

#include "frame_test_util.h"

#include <gtest/gtest.h>

namespace zrv::compositor {
namespace {

TEST(TileShift, ClampsTheBoxToTheCanvas)
{
    EXPECT_EQ(tile_shift::clamp_box(Rect { -3.5f, 2.2f, 10, 100 }, 8, 20), (IRect { 0, 2, 7, 20 }));
    EXPECT_EQ(tile_shift::clamp_box(Rect { NAN, 1, 2, 2 }, 8, 20), (IRect { 0, 1, 0, 3 }));
}

TEST(TileShift, ReportsTheFirstDifference)
{
    Canvas c = test::make_canvas(8, 8, 0xFF000000u);
    // An exact shift prints nothing.
    EXPECT_FALSE(tile_shift::verify(c, Rect { 1, 1, 5, 5 }, [] {}));
    // A one-pixel-wide box reports its column and the row of the difference.
    const auto m = tile_shift::verify(c, Rect { 3, 0, 1, 8 }, [&] {
        c.set_pixel(3, 5, 0xFF0000FFu);
        c.set_pixel(3, 6, 0xFF0000FFu);
        c.set_pixel(4, 2, 0xFF0000FFu);
    });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->count, 2u);
    EXPECT_EQ(m->x, 3u);
    EXPECT_EQ(m->y, 5u);
    EXPECT_EQ(tile_shift::message(*m), "❌ 挪画布与整块重画不一致：2 个像素，第一个 (3, 5)");
}

} // namespace
} // namespace zrv::compositor

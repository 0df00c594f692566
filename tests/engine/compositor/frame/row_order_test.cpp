#include "engine/compositor/frame/row_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace zrv::compositor {
namespace {

// Random renames and claims against a plain list of rows in output order: every output row
// reads, through the order, the words the list holds for it, and the buffer in order is the
// list.
TEST(RowOrder, RenamesAndClaimsKeepEveryRowsWords)
{
    constexpr uint32_t kWidth = 3;
    constexpr uint32_t kHeight = 40;
    std::mt19937 rng(11);
    for (int run = 0; run < 200; ++run) {
        SCOPED_TRACE(run);
        std::vector<uint32_t> buf(kWidth * kHeight);
        std::vector<std::vector<uint32_t>> model(kHeight);
        uint32_t next = 1;
        for (uint32_t y = 0; y < kHeight; ++y) {
            model[y] = { next, next + 1, next + 2 };
            std::copy(model[y].begin(), model[y].end(), buf.begin() + y * kWidth);
            next += 3;
        }
        RowOrder order;
        for (int step = 0; step < 30; ++step) {
            if (rng() % 3) {
                const uint32_t y0 = rng() % kHeight;
                const uint32_t y1 = y0 + 1 + rng() % (kHeight - y0);
                const int32_t dy = int32_t(rng() % (2 * kHeight + 1)) - int32_t(kHeight);
                order.rotate(kHeight, y0, y1, dy);
                const int64_t n = y1 - y0;
                const int64_t k = ((int64_t(dy) % n) + n) % n;
                std::rotate(model.begin() + y0, model.begin() + (y1 - k), model.begin() + y1);
            } else {
                const uint32_t y = rng() % kHeight;
                order.claim(buf, kWidth, y);
                ASSERT_EQ(order.at(y), y);
                model[y] = { next, next + 1, next + 2 };
                std::copy(model[y].begin(), model[y].end(), buf.begin() + y * kWidth);
                next += 3;
            }
            for (uint32_t y = 0; y < kHeight; ++y) {
                const uint32_t* row = order.row(buf.data(), kWidth, y);
                ASSERT_TRUE(std::equal(model[y].begin(), model[y].end(), row)) << "row " << y;
            }
        }
        order.linearize(buf, kWidth);
        EXPECT_TRUE(order.identity());
        for (uint32_t y = 0; y < kHeight; ++y)
            ASSERT_TRUE(std::equal(model[y].begin(), model[y].end(), buf.begin() + y * kWidth));
    }
}

// A rename and its inverse leave nothing to put back.
TEST(RowOrder, UndoneRenameIsTheIdentity)
{
    RowOrder order;
    order.rotate(10, 2, 8, 4);
    EXPECT_FALSE(order.identity());
    EXPECT_EQ(order.at(6), 2u);
    order.rotate(10, 2, 8, -4);
    EXPECT_TRUE(order.identity());
    order.rotate(10, 2, 8, 6);
    EXPECT_TRUE(order.identity()) << "a whole turn";
}

// A frame buffer dropped after rows were renamed (a resize, the page hidden) is not written
// through the old order.
TEST(RowOrder, ABufferDroppedSinceIsLeftAlone)
{
    RowOrder order;
    order.rotate(10, 0, 10, 3);
    std::vector<uint32_t> dropped;
    order.linearize(dropped, 4);
    EXPECT_TRUE(order.identity());
    std::vector<uint32_t> shorter(4 * 9, 7);
    order.rotate(10, 0, 10, 3);
    order.linearize(shorter, 4);
    EXPECT_TRUE(order.identity());
    EXPECT_EQ(shorter, std::vector<uint32_t>(4 * 9, 7));
}

} // namespace
} // namespace zrv::compositor

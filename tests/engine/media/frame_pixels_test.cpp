#include "engine/media/frame_pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zrv::media {
namespace {

bool aligned(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % 64 == 0;
}

// A picture's storage goes to the next picture of exactly its size and to no other, never to
// two pictures alive at once, and the pool keeps within its counts.
TEST(PixelPool, StorageGoesOnlyToTheNextPictureOfItsSize)
{
    // Sizes no other test uses, so blocks they left behind are never taken here.
    constexpr std::size_t kSize = (300u << 10) + 4 * 7;
    std::uint8_t* first = nullptr;
    {
        FramePixels a(kSize);
        ASSERT_TRUE(aligned(a.data()));
        first = a.data();
    }
    if (pixel_pool::held().blocks == 0) GTEST_SKIP() << "the pool is off in this build";

    FramePixels other(kSize + 64); // another size: never the held block
    EXPECT_NE(other.data(), first);
    FramePixels b(kSize);
    EXPECT_EQ(b.data(), first);
    FramePixels c(kSize); // b still holds it
    EXPECT_NE(c.data(), b.data());
    EXPECT_TRUE(aligned(c.data()));

    // Small pictures stay with the allocator; the pool keeps at most its count and bytes,
    // dropping the oldest first.
    const std::size_t before = pixel_pool::held().blocks;
    {
        FramePixels small(kPooledPixelBytes - 4);
    }
    EXPECT_EQ(pixel_pool::held().blocks, before);
    std::vector<std::uint8_t*> given;
    for (std::size_t i = 0; i < kPooledPictures + 2; ++i) {
        FramePixels p((1u << 20) + 4 * i);
        given.push_back(p.data());
    }
    const pixel_pool::Held held = pixel_pool::held();
    EXPECT_EQ(held.blocks, kPooledPictures);
    EXPECT_LE(held.bytes, kPooledBytes);
    {
        // The newest are kept: the last size comes back.
        FramePixels newest((1u << 20) + 4 * (kPooledPictures + 1));
        EXPECT_EQ(newest.data(), given.back());
    }
    {
        FramePixels huge(kPooledBytes + 64);
    }
    EXPECT_LE(pixel_pool::held().bytes, kPooledBytes);
}

} // namespace
} // namespace zrv::media

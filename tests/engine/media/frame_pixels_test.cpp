#include "engine/media/frame_pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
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

// Whether transparent huge pages may back a mapping that asks for them: on in the system and
// not turned off for this process.
bool huge_pages_on()
{
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string mode;
    std::getline(in, mode);
    if (mode.find("[always]") == std::string::npos && mode.find("[madvise]") == std::string::npos)
        return false;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("THP_enabled:", 0) == 0) return line.find('1') != std::string::npos;
    return true;
}

// The kernel's word on whether the mapping holding `at` may get huge pages.
bool huge_page_eligible(const void* at)
{
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= address && address < to;
            continue;
        }
        if (inside && line.rfind("THPeligible:", 0) == 0)
            return line.find('1') != std::string::npos;
    }
    return false;
}

// Pictures of 2 MiB and more start on a huge page in a mapping the kernel may back with huge
// pages; every byte of them can be written, and their storage goes to the next picture of the
// size as any pooled block does.
TEST(PixelPool, LargePicturesStartOnAHugePage)
{
    {
        FramePixels probe(kPooledPixelBytes + 4 * 11);
    }
    if (pixel_pool::held().blocks == 0)
        GTEST_SKIP() << "the pool and huge pictures are off in this build";
    struct Case {
        const char* name;
        std::size_t bytes;
    };
    // Sizes no other test uses: 1080p and 720p pictures with a row's worth more, exactly one
    // huge page, and a size just above the pool's largest block.
    const Case cases[] = {
        { "1080p", 1920u * 1080 * 4 + 4 * 1920 },
        { "720p", 1280u * 720 * 4 + 4 * 1280 },
        { "one huge page", kHugePictureBytes },
        { "beyond the pool", kPooledBytes + (1u << 20) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t* first = nullptr;
        {
            FramePixels a(c.bytes);
            first = a.data();
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % kHugePictureBytes, 0u);
            std::memset(a.data(), 0x5a, a.size());
            EXPECT_EQ(a.back(), 0x5a);
            if (huge_pages_on()) {
                EXPECT_TRUE(huge_page_eligible(first));
            }
        }
        FramePixels b(c.bytes);
        if (c.bytes <= kPooledBytes) {
            EXPECT_EQ(b.data(), first);
        }
        std::memset(b.data(), 0xa5, b.size());
    }
}

} // namespace
} // namespace zrv::media

#include "engine/ffi/frame_feeds.h"
#include "engine/renderer/components/host_view.h"

#include "zorvane/zorvane.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace zrv::ffi::frame_feeds {
namespace {

constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();

TEST(FrameFeeds, ReadableLengthsOverflowToNone)
{
    EXPECT_EQ(rgba_readable(2, 3, 10), 10u * 2 + 8);
    EXPECT_EQ(rgba_readable(kMax, kMax, kMax), std::nullopt);
    EXPECT_EQ(luma_readable(3, 2, 4), 4u + 3);
    EXPECT_EQ(chroma_readable(5, 3, 8, 2), 8u * 1 + 2 * 2 + 1);
    // The largest chroma span still fits in 64 bits: computed exactly, not wrapped.
    const uint64_t half = (uint64_t(kMax) + 1) / 2;
    EXPECT_EQ(chroma_readable(kMax, kMax, kMax, kMax), uint64_t(kMax) * (half - 1) * 2 + 1);
}

TEST(FrameFeeds, RgbaChecksAndPacksRows)
{
    struct Case {
        const char* name;
        uint32_t width, height, stride;
        int32_t want;
    } cases[] = {
        { "packed", 2, 2, 8, 1 },
        { "padded rows", 2, 2, 12, 1 },
        { "stride short of a row", 2, 2, 7, 0 },
        { "zero width", 0, 2, 8, 0 },
        { "zero height", 2, 0, 8, 0 },
        { "beyond the raster limit", 20000, 20000, 80000, 0 },
        { "length overflows", kMax, kMax, kMax, 0 },
    };
    std::vector<uint8_t> source(64);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            zrv_video_frame_rgba("feed-test", c.width, c.height, c.stride, source.data()), c.want);
        auto frame = take_rgba(RgbaFeed::Video, "feed-test");
        ASSERT_EQ(frame.has_value(), c.want == 1);
        if (!frame) continue;
        ASSERT_EQ(frame->rgba.size(), size_t(c.width) * c.height * 4);
        EXPECT_EQ(frame->rgba[8], source[c.stride]); // the second row starts one stride in
    }
}

// Same-layer view frames go to the store the page paints them from, not to the video feed;
// a frame whose rows the host cannot have filled is refused there too.
TEST(FrameFeeds, NativeViewFramesReachTheViewStore)
{
    const uint8_t pixels[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    EXPECT_EQ(zrv_native_view_frame_rgba("view-a", 1, 2, 4, pixels), 1);
    EXPECT_FALSE(take_rgba(RgbaFeed::Video, "view-a"));
    auto frame = zrv::components::host_view::frame("view-a");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->rgba, (std::vector<uint8_t> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_FALSE(zrv::components::host_view::frame("view-b"));
    EXPECT_EQ(zrv_native_view_frame_rgba("view-a", 1, 2, 3, pixels), 0); // stride below a row
    EXPECT_EQ(zrv_native_view_frame_rgba("view-a", 0, 2, 4, pixels), 0);
    EXPECT_EQ(zrv_native_view_frame_rgba("view-a", 1, 1, 4, nullptr), 0);
    zrv::components::host_view::retain({});
}

TEST(FrameFeeds, YuvPlanesWithPlanarAndInterleavedChroma)
{
    // 3 x 3 luma, 2 x 2 chroma.
    const std::vector<uint8_t> y = { 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9 };
    const std::vector<uint8_t> planar = { 10, 11, 0, 12, 13 };
    const std::vector<uint8_t> interleaved = { 10, 0, 11, 0, 0, 0, 12, 0, 13 };
    struct Case {
        const char* name;
        const std::vector<uint8_t>* chroma;
        uint32_t row_stride, pixel_stride;
    } cases[] = {
        { "pixel stride 0 counts as 1", &planar, 3, 0 },
        { "planar", &planar, 3, 1 },
        { "interleaved", &interleaved, 6, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(zrv_video_frame_yuv("yuv-test", 3, 3, y.data(), 4, c.chroma->data(),
                      c.chroma->data(), c.row_stride, c.pixel_stride),
            1);
        auto frame = take_yuv("yuv-test");
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->y, (std::vector<uint8_t> { 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
        EXPECT_EQ(frame->u, (std::vector<uint8_t> { 10, 11, 12, 13 }));
        EXPECT_EQ(frame->v, frame->u);
    }
}

} // namespace
} // namespace zrv::ffi::frame_feeds

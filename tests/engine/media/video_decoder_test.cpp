#include "engine/media/video_decoder.h"

#include "fuzz/mp4_video/mp4_video_fuzz.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

namespace zrv::media {
namespace {

const std::filesystem::path kMedia
    = std::filesystem::path(ZRV_FIXTURES_DIR) / "apps/video_play/media";

// The clips hold ten frames at 10 fps, frame n filled with (25 n, 255 - 25 n, 128).
void expect_colour_coded(VideoDecoder& decoder, int first, int last)
{
    for (int n = first; n <= last; ++n) {
        SCOPED_TRACE(n);
        auto frame = decoder.next();
        ASSERT_TRUE(frame.is_ok()) << frame.error().message;
        ASSERT_TRUE(frame.value().has_value());
        const VideoFrame& f = *frame.value();
        ASSERT_EQ(f.width, 64u);
        ASSERT_EQ(f.height, 36u);
        ASSERT_EQ(f.rgba.size(), 64u * 36 * 4);
        EXPECT_NEAR(f.time, n * 0.1, 0.002);
        const std::uint8_t* px = &f.rgba[(18 * 64 + 32) * 4];
        // Lossy codecs and 4:2:0 chroma: a few levels either way.
        EXPECT_NEAR(px[0], 25 * n, 8);
        EXPECT_NEAR(px[1], 255 - 25 * n, 8);
        EXPECT_NEAR(px[2], 128, 8);
        EXPECT_EQ(px[3], 255);
    }
}

TEST(VideoDecoder, DecodesEveryFrameAtItsTime)
{
    for (const char* name : { "clip.mp4", "clip.webm" }) {
        SCOPED_TRACE(name);
        auto opened = VideoDecoder::open(kMedia / name);
        ASSERT_TRUE(opened.is_ok()) << opened.error().message;
        VideoDecoder& decoder = *opened.value();
        EXPECT_EQ(decoder.info().width, 64u);
        EXPECT_EQ(decoder.info().height, 36u);
        EXPECT_NEAR(decoder.info().duration, 1.0, 0.01);
        EXPECT_NEAR(decoder.info().frame_interval, 0.1, 0.001);
        EXPECT_TRUE(decoder.info().has_sound);
        expect_colour_coded(decoder, 0, 9);
        auto end = decoder.next();
        ASSERT_TRUE(end.is_ok());
        EXPECT_FALSE(end.value().has_value());
        EXPECT_EQ(decoder.decoded(), 10u);
    }
}

TEST(VideoDecoder, SeeksToTheSyncSampleBeforeTheTarget)
{
    // Sync samples every five frames: 0.55 s lands on the one at 0.5 s, and a seek back after
    // the end starts over.
    for (const char* name : { "clip.mp4", "clip.webm" }) {
        SCOPED_TRACE(name);
        auto opened = VideoDecoder::open(kMedia / name);
        ASSERT_TRUE(opened.is_ok());
        VideoDecoder& decoder = *opened.value();
        ASSERT_TRUE(decoder.seek(0.55).is_ok());
        expect_colour_coded(decoder, 5, 9);
        ASSERT_TRUE(decoder.seek(0).is_ok());
        expect_colour_coded(decoder, 0, 1);
    }
}

TEST(VideoDecoder, BrokenFilesFailWithTheirReason)
{
    struct Case {
        const char* name;
        const char* open_error; // prefix; empty when the file opens
    };
    const Case cases[] = {
        { "noise.mp4", "未找到视频轨道" },
        { "gone.mp4", "Cannot read file: " },
        // Cut inside its first picture: it opens, and ends without a picture.
        { "cut.mp4", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = VideoDecoder::open(kMedia / c.name);
        if (*c.open_error) {
            ASSERT_TRUE(opened.is_error());
            EXPECT_TRUE(opened.error().message.starts_with(c.open_error)) << opened.error().message;
            continue;
        }
        ASSERT_TRUE(opened.is_ok()) << opened.error().message;
        auto next = opened.value()->next();
        EXPECT_TRUE(next.is_error() || !next.value().has_value());
        EXPECT_EQ(opened.value()->decoded(), 0u);
    }
}

TEST(VideoDecoder, PictureSizesAreBoundedBeforeAllocation)
{
    struct Case {
        std::int64_t w, h;
        bool allowed;
    };
    const Case cases[] = { { 64, 36, true }, { 7680, 4320, true }, { 8192, 1, true },
        { 0, 36, false }, { 64, -1, false }, { 8193, 1, false }, { 8192, 8192, false },
        { std::int64_t(1) << 40, 1, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(video_size_allowed(c.w, c.h), c.allowed);
    }
}

// The fuzz target's corpus (the fixture clips, a cut one, noise, a flipped byte in the pictures):
// each input keeps the target's promises.
TEST(VideoDecoderFuzzReplay, CorpusHolds)
{
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(ZRV_SOURCE_DIR) / "fuzz/mp4_video/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::mp4_video_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    EXPECT_GE(checked, 7);
}

} // namespace
} // namespace zrv::media

#include "engine/renderer/components/image/load.h"

#include "engine/canvas/codec/codec.h"
#include "engine/canvas/codec/png_encode.h"
#include "engine/renderer/components/canvas/image_src.h"
#include "engine/renderer/components/fade.h"
#include "engine/renderer/components/image/intrinsic.h"
#include "engine/renderer/components/image_cache.h"
#include "engine/renderer/components/image_net.h"
#include "engine/renderer/components/image_state.h"
#include "tests/engine/renderer/components/image/image_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace zrv::components {
namespace {

using test::FakeClock;
using test::ImageEnvironment;

uint32_t first_pixel(const SharedImage& image)
{
    const auto& p = *image->pixels;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

TEST(ImageLoad, DecodesPackageFilesOnceAndSharesThePicture)
{
    ImageEnvironment env;
    env.write("a.bmp", test::solid_bmp(4, 2, 0xFF0000));
    SharedImage first = load::load_image("a.bmp");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 4u);
    EXPECT_EQ(first_pixel(first), 0xFF0000u);
    EXPECT_EQ(load::load_image("a.bmp"), first);
    const auto rgba = image::image_rgba("a.bmp");
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->pixels, first->pixels) << "shared, not copied";
    const auto probe = image_state::probe_load("a.bmp");
    EXPECT_EQ(probe.state, image_state::Probe::Loaded);
    EXPECT_EQ(probe.width, 4u);
}

TEST(ImageLoad, RewrittenFileShowsNewPixelsAfterTheRecheckInterval)
{
    ImageEnvironment env;
    env.write("p.bmp", test::solid_bmp(2, 2, 0x0000FF));
    SharedImage before = load::load_image("p.bmp");
    ASSERT_TRUE(before);
    // Same size on disk, other pixels: only the identity (inode, mtime) tells them apart.
    std::filesystem::remove(env.root() / "p.bmp");
    env.write("p.bmp", test::solid_bmp(2, 2, 0x00FF00));
    EXPECT_EQ(load::load_image("p.bmp"), before) << "compared at most once a second";
    FakeClock::advance(1000);
    SharedImage after = load::load_image("p.bmp");
    ASSERT_TRUE(after);
    EXPECT_EQ(first_pixel(after), 0x00FF00u);
    EXPECT_NE(after->generation, before->generation);
}

TEST(ImageLoad, MissingFileIsRememberedUntilItAppears)
{
    ImageEnvironment env;
    EXPECT_FALSE(load::load_image("late.bmp"));
    EXPECT_EQ(image_state::probe_load("late.bmp").state, image_state::Probe::Failed);
    env.write("late.bmp", test::solid_bmp(3, 3, 0x123456));
    EXPECT_FALSE(load::load_image("late.bmp"));
    FakeClock::advance(1000);
    SharedImage image = load::load_image("late.bmp");
    ASSERT_TRUE(image);
    EXPECT_EQ(first_pixel(image), 0x123456u);
}

TEST(ImageLoad, ResetForgetsRememberedFailures)
{
    ImageEnvironment env;
    env.write("bad.png", { 'n', 'o', 't', ' ', 'p', 'n', 'g' });
    EXPECT_FALSE(load::load_image("bad.png"));
    EXPECT_EQ(image_state::probe_load("bad.png").state, image_state::Probe::Failed);
    image::reset_image_state();
    EXPECT_EQ(image_state::probe_load("bad.png").state, image_state::Probe::NotYet);
}

TEST(ImageLoad, LargeFilesDecodeInTheBackgroundCappedAt2048)
{
    ImageEnvironment env;
    // 4096 x 1024 x 3 bytes is far above the 786,432-byte threshold.
    env.write("big.bmp", test::solid_bmp(4096, 1024, 0x336699));
    EXPECT_FALSE(load::load_image("big.bmp"));
    SharedImage image = test::wait_for("big.bmp");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2048u);
    EXPECT_EQ(image->height, 512u);
    EXPECT_EQ(first_pixel(image), 0x336699u);
    // The probe sees it too, so its load event fires.
    const auto probe = image_state::probe_load("big.bmp");
    EXPECT_EQ(probe.state, image_state::Probe::Loaded);
}

// A large JPEG is reduced in its transform only as far as keeps the longer side at or above
// 2048, then exactly to it: 4000 x 3000 arrives as 2048 x 1536, not as the eighth below.
TEST(ImageLoad, LargeJpegArrivesAtTheCapNotAnEighthBelowIt)
{
    ImageEnvironment env;
    std::ifstream in(
        std::string(ZRV_FIXTURES_DIR) + "/image/codec/large_4000x3000.jpg", std::ios::binary);
    const std::vector<uint8_t> jpeg(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(jpeg.size(), load::kLargeFileBytes) << "takes the background path";
    env.write("large.jpg", jpeg);
    EXPECT_FALSE(load::load_image("large.jpg"));
    SharedImage image = test::wait_for("large.jpg");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2048u);
    EXPECT_EQ(image->height, 1536u);
    EXPECT_EQ(image_state::probe_load("large.jpg").width, 2048u);
}

// A large PNG decodes as it is read, to the pixels of decoding its bytes whole; one cut short
// fails.
TEST(ImageLoad, LargePngDecodesAsItIsRead)
{
    ImageEnvironment env;
    constexpr uint32_t kWidth = 640, kHeight = 400;
    std::vector<uint8_t> noise(size_t(kWidth) * kHeight * 4);
    uint32_t state = 12345;
    for (uint8_t& v : noise) {
        state = state * 1664525u + 1013904223u;
        v = uint8_t(state >> 24);
    }
    const auto png = codec::encode_png_rgba(noise.data(), kWidth, kHeight, kWidth * 4);
    ASSERT_TRUE(png.is_ok());
    ASSERT_GT(png->size(), load::kLargeFileBytes) << "takes the background path";
    env.write("noise.png", *png);
    env.write("cut.png", std::vector<uint8_t>(png->begin(), png->end() - 5000));
    EXPECT_FALSE(load::load_image("noise.png"));
    EXPECT_FALSE(load::load_image("cut.png"));
    SharedImage image = test::wait_for("noise.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, kWidth);
    EXPECT_EQ(image->height, kHeight);
    EXPECT_TRUE(*image->pixels == codec::decode(*png)->rgba);
    for (int i = 0;
         i < 2000 && image_state::probe_load("cut.png").state == image_state::Probe::NotYet; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(image_state::probe_load("cut.png").state, image_state::Probe::Failed);
}

TEST(ImageLoad, LargeBrokenFileReportsFailedToTheProbe)
{
    ImageEnvironment env;
    std::vector<uint8_t> junk(900'000, 0x42);
    env.write("junk.png", junk);
    EXPECT_FALSE(load::load_image("junk.png"));
    for (int i = 0;
         i < 2000 && image_state::probe_load("junk.png").state == image_state::Probe::NotYet; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(image_state::probe_load("junk.png").state, image_state::Probe::Failed);
}

// A GIF of three 1 x 1 frames with the given delays in hundredths of a second.
std::vector<uint8_t> gif_with_delays(std::initializer_list<uint8_t> delays)
{
    std::vector<uint8_t> gif
        = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 255, 0, 0, 0, 0, 255 };
    for (uint8_t delay : delays) {
        const uint8_t frame[] = { 0x21, 0xF9, 4, 0, delay, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,
            2, 2, 0x44, 0x01, 0 };
        gif.insert(gif.end(), std::begin(frame), std::end(frame));
    }
    gif.push_back(0x3B);
    return gif;
}

TEST(ImageLoad, AnimationFramesFollowTheClockFromTheDecode)
{
    ImageEnvironment env;
    // 0 and 1 hundredths become 10 ms each; 5 hundredths are 50 ms: 70 ms in all.
    env.write("anim.gif", gif_with_delays({ 0, 1, 5 }));
    ASSERT_TRUE(load::load_image("anim.gif"));
    EXPECT_TRUE(image::is_animated("anim.gif"));
    EXPECT_EQ(image::animation_total_ms("anim.gif"), 70u);
    struct Step {
        int64_t at;
        uint32_t frame;
    };
    const Step steps[]
        = { { 0, 0 }, { 9, 0 }, { 10, 1 }, { 19, 1 }, { 20, 2 }, { 69, 2 }, { 75, 0 } };
    int64_t now = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        FakeClock::advance(s.at - now);
        now = s.at;
        EXPECT_EQ(image::animated_frame("anim.gif"), s.frame);
        EXPECT_EQ(load::load_image("anim.gif")->frame_index, s.frame);
    }
}

TEST(ImageLoad, RewrittenAnimationDecodesAgain)
{
    ImageEnvironment env;
    env.write("a.gif", gif_with_delays({ 1, 1 }));
    ASSERT_TRUE(load::load_image("a.gif"));
    EXPECT_EQ(image::animation_total_ms("a.gif"), 20u);
    std::filesystem::remove(env.root() / "a.gif");
    env.write("a.gif", gif_with_delays({ 5, 5 }));
    FakeClock::advance(1000);
    ASSERT_TRUE(load::load_image("a.gif"));
    EXPECT_EQ(image::animation_total_ms("a.gif"), 100u);
}

TEST(ImageLoad, SingleFrameGifIsAStill)
{
    ImageEnvironment env;
    env.write("one.gif", gif_with_delays({ 5 }));
    ASSERT_TRUE(load::load_image("one.gif"));
    EXPECT_FALSE(image::is_animated("one.gif"));
    EXPECT_FALSE(image::animated_frame("one.gif"));
}

TEST(ImageLoad, DataUrisDecodeAndBadOnesGiveNothing)
{
    ImageEnvironment env;
    // A 1 x 1 red GIF.
    const std::string gif
        = "data:image/gif;base64,R0lGODlhAQABAIAAAP8AAAAAACwAAAAAAQABAAACAkQBADs=";
    SharedImage image = load::load_image(gif);
    ASSERT_TRUE(image);
    EXPECT_EQ(first_pixel(image), 0xFF0000u);
    EXPECT_FALSE(load::load_image("data:image/png;base64,@@@@"));
    EXPECT_EQ(
        image_state::probe_load("data:image/png;base64,@@@@").state, image_state::Probe::Failed);
}

TEST(ImageCacheBudget, ParsesTheEnvironmentText)
{
    struct Case {
        const char* name;
        std::optional<std::string_view> text;
        size_t bytes;
    };
    const Case cases[] = {
        { "Unset", std::nullopt, 67'108'864 },
        { "TwoHundredFiftySix", "256", 268'435'456 },
        { "PlusAndSpaces", " +32 ", 33'554'432 },
        { "Zero", "0", 67'108'864 },
        { "Negative", "-5", 67'108'864 },
        { "Letters", "lots", 67'108'864 },
        { "SpacesOnly", "   ", 67'108'864 },
        { "Overflow", "99999999999999999999999", 67'108'864 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(image_cache::parse_budget(c.text), c.bytes);
    }
}

TEST(ImageCacheReport, ReadsZeroAfterClearingButKeepsEvictions)
{
    ImageEnvironment env;
    env.write("r.bmp", test::solid_bmp(2, 2, 0));
    ASSERT_TRUE(load::load_image("r.bmp"));
    EXPECT_TRUE(image_cache::image_cache_report().starts_with("静态图 1 张 / 0.0MB"));
    image_cache::clear_image_caches();
    const std::string report = image_cache::image_cache_report();
    EXPECT_TRUE(report.starts_with("静态图 0 张 / 0.0MB（逐出 ")) << report;
    EXPECT_NE(report.find("预算 64MB + 32MB"), std::string::npos) << report;
}

struct DataUriCase {
    const char* name;
    const char* uri;
    std::optional<std::string> bytes; // none: an error
};

TEST(DataUri, DecodesBase64AndPercentPayloads)
{
    const DataUriCase cases[] = {
        { "Base64", "data:image/png;base64,aGVsbG8=", "hello" },
        { "Base64NoPadding", "data:;base64,aGVsbG8", "hello" },
        { "Base64UpperCaseMarker", "data:x;BASE64,aGk=", "hi" },
        { "Base64WithSpaces", "data:;base64,aGVs bG8=", "hello" },
        { "Percent", "data:image/svg+xml,%3Csvg%2F%3E", "<svg/>" },
        { "PercentComma", "data:text/plain,a,b", "a,b" },
        { "Empty", "data:,", "" },
        { "NoComma", "data:image/png;base64", std::nullopt },
        { "BadBase64", "data:;base64,a$b=", std::nullopt },
        { "Base64OneExtraChar", "data:;base64,aGVsb", std::nullopt },
        { "DataAfterPadding", "data:;base64,aGk=aGk=", std::nullopt },
        { "CutEscape", "data:,%4", std::nullopt },
        { "BadEscape", "data:,%zz", std::nullopt },
        { "NotData", "http://x/a.png", std::nullopt },
    };
    for (const DataUriCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = image_src::data_uri(c.uri);
        ASSERT_EQ(bytes.is_ok(), c.bytes.has_value());
        if (c.bytes) {
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.bytes);
        } else {
            EXPECT_TRUE(bytes.error().message.starts_with("data URI: "));
        }
    }
}

TEST(DataUri, RefusesPayloadsOver20MiB)
{
    const std::string base64 = "data:;base64," + std::string(28 * 1024 * 1024, 'A');
    auto big = image_src::data_uri(base64);
    ASSERT_TRUE(big.is_error());
    EXPECT_EQ(big.error().kind, ErrorKind::Limit);
    const std::string plain = "data:," + std::string(image_src::kMaxDataUriBytes + 1, 'a');
    auto over = image_src::data_uri(plain);
    ASSERT_TRUE(over.is_error());
    EXPECT_EQ(over.error().kind, ErrorKind::Limit);
}

TEST(ImageFade, OpacityRisesOver300MsAndStepsEndAt700)
{
    ImageEnvironment env;
    EXPECT_FALSE(fade::frame("f.png")) << "no fade started";
    EXPECT_EQ(fade::alpha("f.png"), 0.0f);
    struct Step {
        int64_t at;
        std::optional<uint8_t> step;
    };
    const Step steps[] = { { 10, 0 }, { 75, 4 }, { 150, 8 }, { 299, 15 }, { 300, 16 }, { 699, 16 },
        { 700, std::nullopt }, { 900, std::nullopt } };
    int64_t now = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        FakeClock::advance(s.at - now);
        now = s.at;
        if (s.at == 150) {
            EXPECT_FLOAT_EQ(fade::alpha("f.png"), 0.5f);
        }
        EXPECT_EQ(fade::frame("f.png"), s.step);
    }
    EXPECT_EQ(fade::alpha("f.png"), 1.0f) << "a source fades once";
}

TEST(ImageFade, FadedCopyScalesAlphaOnly)
{
    const std::vector<uint8_t> pixels = { 10, 20, 30, 255, 40, 50, 60, 100 };
    EXPECT_EQ(
        fade::faded(pixels, 0.5f), (std::vector<uint8_t> { 10, 20, 30, 127, 40, 50, 60, 50 }));
    EXPECT_EQ(fade::faded(pixels, 2.0f), pixels);
    EXPECT_EQ(fade::faded(pixels, std::nanf("")),
        (std::vector<uint8_t> { 10, 20, 30, 0, 40, 50, 60, 0 }));
}

} // namespace
} // namespace zrv::components

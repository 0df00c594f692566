#include "engine/ffi/frame_feeds.h"
#include "engine/json/json.h"
#include "engine/renderer/components/host_view.h"
#include "engine/renderer/components/video/host_feed.h"

#include "fuzz/danmu_list/danmu_list_fuzz.h"
#include "fuzz/video_frames/video_frames_fuzz.h"
#include "zorvane/zorvane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace zrv::ffi::frame_feeds {
namespace {

namespace feed = zrv::components::video::host_feed;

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
        feed::retain({});
        EXPECT_EQ(
            zrv_video_frame_rgba("feed-test", c.width, c.height, c.stride, source.data()), c.want);
        auto frame = feed::frame("feed-test");
        ASSERT_EQ(frame != nullptr, c.want == 1);
        if (!frame) continue;
        ASSERT_EQ(frame->rgba.size(), size_t(c.width) * c.height * 4);
        EXPECT_EQ(frame->rgba[8], source[c.stride]); // the second row starts one stride in
    }
    EXPECT_EQ(zrv_video_frame_rgba("feed-test", 1, 1, 4, nullptr), 0);
    feed::retain({});
}

// Same-layer view frames go to the store the page paints them from, not to the video feed;
// a frame whose rows the host cannot have filled is refused there too.
TEST(FrameFeeds, NativeViewFramesReachTheViewStore)
{
    const uint8_t pixels[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    EXPECT_EQ(zrv_native_view_frame_rgba("view-a", 1, 2, 4, pixels), 1);
    EXPECT_FALSE(feed::frame("view-a"));
    auto frame = zrv::components::host_view::frame("view-a");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->rgba, (std::vector<uint8_t> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_FALSE(zrv::components::host_view::frame("view-b"));
    EXPECT_EQ(zrv_native_view_frame_rgba("view-a", 1, 2, 3, pixels), 0); // stride below a row
    EXPECT_EQ(zrv_native_view_frame_rgba("view-a", 0, 2, 4, pixels), 0);
    EXPECT_EQ(zrv_native_view_frame_rgba("view-a", 1, 1, 4, nullptr), 0);
    zrv::components::host_view::retain({});
}

// Pushed YUV arrives converted to RGBA: black and white luma at limited range, chroma read
// planar or interleaved with its strides.
TEST(FrameFeeds, YuvPlanesWithPlanarAndInterleavedChroma)
{
    // 3 x 3 luma (stride 4), 2 x 2 chroma: the top-left chroma sample is neutral, the others
    // pure red-difference.
    const std::vector<uint8_t> y = { 16, 235, 16, 0, 235, 16, 16, 0, 16, 16, 16 };
    const std::vector<uint8_t> u_planar = { 128, 128, 0, 128, 128 };
    const std::vector<uint8_t> v_planar = { 128, 240, 0, 240, 240 };
    // Interleaved: u at even bytes, v one byte later, rows 6 bytes apart.
    const std::vector<uint8_t> uv = { 128, 128, 128, 240, 0, 0, 128, 240, 128, 240 };
    struct Case {
        const char* name;
        const uint8_t* u;
        const uint8_t* v;
        uint32_t row_stride, pixel_stride;
    } cases[] = {
        { "pixel stride 0 counts as 1", u_planar.data(), v_planar.data(), 3, 0 },
        { "planar", u_planar.data(), v_planar.data(), 3, 1 },
        { "interleaved", uv.data(), uv.data() + 1, 6, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(zrv_video_frame_yuv(
                      "yuv-test", 3, 3, y.data(), 4, c.u, c.v, c.row_stride, c.pixel_stride),
            1);
        auto frame = feed::frame("yuv-test");
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->width, 3u);
        ASSERT_EQ(frame->height, 3u);
        auto px = [&](int x, int yy) {
            const uint8_t* p = frame->rgba.data() + (yy * 3 + x) * 4;
            return std::vector<uint8_t> { p[0], p[1], p[2], p[3] };
        };
        EXPECT_EQ(px(0, 0), (std::vector<uint8_t> { 0, 0, 0, 255 }));
        EXPECT_EQ(px(1, 0), (std::vector<uint8_t> { 255, 255, 255, 255 }));
        EXPECT_EQ(px(0, 1), (std::vector<uint8_t> { 255, 255, 255, 255 }));
        // Red-difference 240 on black luma: red up, green down, blue untouched.
        EXPECT_EQ(px(2, 0), (std::vector<uint8_t> { 179, 0, 0, 255 }));
    }
    // A chroma plane one byte short of the last sample is refused.
    EXPECT_EQ(feed::yuv_to_rgba({ y, std::span(u_planar).first(4), v_planar, 4, 3, 1, 3, 3 }, 1),
        std::nullopt);
    feed::retain({});
}

// A YUV frame much larger than the box it was last drawn in is stored at an integer fraction
// of its size, never below the box; HD frames convert with the BT.709 coefficients.
TEST(FrameFeeds, YuvFollowsTheDrawnBoxAndTheFrameHeight)
{
    struct Case {
        const char* name;
        uint32_t width, height;
        float box_w, box_h; // 0: never drawn
        uint32_t want_w, want_h;
        uint8_t want_red; // Y 16, V 240
    } cases[] = {
        { "never drawn: full size", 64, 48, 0, 0, 64, 48, 179 },
        { "a third of 1080p", 1920, 1080, 640, 360, 640, 360, 201 },
        { "half of 1080p", 1920, 1080, 700, 400, 960, 540, 201 },
        { "a box larger than the frame", 64, 48, 300, 200, 64, 48, 179 },
        { "718 lines stay BT.601", 1280, 718, 0, 0, 1280, 718, 179 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        feed::retain({});
        if (c.box_w > 0) feed::note_box("hd", c.box_w, c.box_h);
        const uint32_t cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
        const std::vector<uint8_t> y(size_t(c.width) * c.height, 16);
        const std::vector<uint8_t> u(size_t(cw) * ch, 128);
        const std::vector<uint8_t> v(size_t(cw) * ch, 240);
        ASSERT_EQ(zrv_video_frame_yuv(
                      "hd", c.width, c.height, y.data(), c.width, u.data(), v.data(), cw, 1),
            1);
        auto frame = feed::frame("hd");
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width, c.want_w);
        EXPECT_EQ(frame->height, c.want_h);
        EXPECT_EQ(frame->rgba[0], c.want_red);
    }
    feed::retain({});
}

// Planar chroma goes the fast way, interleaved chroma the step-by-step way: the same samples
// give the same pixels under both matrices, tails of odd widths included.
TEST(FrameFeeds, PlanarAndInterleavedChromaConvertAlike)
{
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return uint8_t(seed >> 24);
    };
    for (const auto& [w, h] : { std::pair(37u, 11u), std::pair(16u, 2u), std::pair(9u, 720u) }) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
        std::vector<uint8_t> y(size_t(w) * h), u(size_t(cw) * ch), v(size_t(cw) * ch);
        for (auto* plane : { &y, &u, &v })
            for (uint8_t& b : *plane)
                b = next();
        std::vector<uint8_t> uv(size_t(cw) * ch * 2);
        for (size_t i = 0; i < u.size(); ++i) {
            uv[i * 2] = u[i];
            uv[i * 2 + 1] = v[i];
        }
        const auto planar = feed::yuv_to_rgba({ y, u, v, w, cw, 1, w, h }, 1);
        const auto mixed = feed::yuv_to_rgba(
            { y, { uv.data(), uv.size() }, { uv.data() + 1, uv.size() - 1 }, w, cw * 2, 2, w, h },
            1);
        ASSERT_TRUE(planar && mixed);
        EXPECT_EQ(planar->pixels, mixed->pixels);
    }
}

// The host's playback events move the state the page paints; only a change counts.
TEST(FrameFeeds, PlaybackEventsChangeTheStateOnce)
{
    feed::retain({});
    struct Step {
        const char* name;
        const char* detail;
        bool changed;
    } steps[] = {
        { "loadedmetadata", R"({"duration":4,"width":30.9,"height":"20"})", true },
        { "play", "{}", true },
        { "play", "{}", false },
        { "timeupdate", R"({"currentTime":1})", true },
        { "timeupdate", R"({"currentTime":1})", false },
        { "pause", "{}", true },
        { "ended", "{}", true },
        { "seekcomplete", R"({"position":"2"})", false },
        { "seekcomplete", R"({"position":2})", true },
        { "waiting", "{}", false },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(
            feed::note_event("clip", step.name, json::parse(step.detail).value()), step.changed);
    }
    const feed::PlaybackState s = feed::state("clip");
    EXPECT_EQ(s.duration, 4);
    EXPECT_EQ(s.width, 30u); // truncated
    EXPECT_EQ(s.height, 0u); // not a number
    EXPECT_EQ(s.current_time, 2);
    EXPECT_TRUE(s.started);
    EXPECT_FALSE(s.playing);
    EXPECT_FALSE(s.ended); // the seek cleared it
    EXPECT_EQ(feed::state("other"), feed::PlaybackState {});
    feed::retain({});
}

// A host thread pushes a live player's frames through the C interface while the engine pumps,
// draws them, and is parked and woken in between: every push is stored, the page keeps
// drawing, and the last frame pushed is the one shown at the end.
TEST(FrameFeeds, AHostThreadPushesWhileTheEngineDrawsAndParks)
{
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/zrv_feeds_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path data = pattern;
    const fs::path app_dir = fs::path(ZRV_FIXTURES_DIR) / "apps" / "live_feed";
    ZrvApp* app = zrv_app_create_ex(app_dir.c_str(), data.c_str(), 375, 667,
        R"({"sameLayer":["video","live-player"],"virtualClock":true})", 2.0f);
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(zrv_app_launch(app, nullptr), 1) << zrv_app_last_error(app);
    uint64_t now = 1000;
    for (int i = 0; i < 3; ++i)
        zrv_app_pump_ex(app, now += 16);

    constexpr uint32_t kW = 64, kH = 36;
    auto push = [&](uint8_t luma) {
        std::vector<uint8_t> y(size_t(kW) * kH, luma), u(size_t(kW / 2) * (kH / 2), 128),
            v(size_t(kW / 2) * (kH / 2), 128);
        return zrv_video_frame_yuv("cam", kW, kH, y.data(), kW, u.data(), v.data(), kW / 2, 1);
    };
    std::atomic<bool> done { false };
    std::atomic<int> refused { 0 };
    std::thread host([&] {
        for (int i = 0; i < 400 && !done.load(); ++i)
            if (push(uint8_t(16 + i % 200)) != 1) refused.fetch_add(1);
    });
    int drawn = 0;
    for (int i = 0; i < 120; ++i) {
        if (i % 30 == 29) {
            EXPECT_EQ(zrv_app_suspend(app), 1);
            std::this_thread::yield();
            EXPECT_EQ(zrv_app_resume(app, nullptr), 1);
        }
        if (zrv_app_pump_ex(app, now += 16) & ZRV_PUMP_NEW_PIXELS) ++drawn;
    }
    done.store(true);
    host.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_GT(drawn, 0);

    // White last: the live player's box shows it once the engine draws again.
    ASSERT_EQ(push(235), 1);
    zrv_app_pump_ex(app, now += 16);
    zrv_app_pump_ex(app, now += 16);
    const auto frame = feed::frame("cam");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->rgba[0], 255);
    zrv_app_destroy(app);
    fs::remove_all(data);
    feed::retain({});
}

} // namespace
// The fuzz targets' corpora for host-pushed frames and danmu lists: each input keeps the
// target's promises.
TEST(VideoFuzzReplay, CorporaHold)
{
    auto replay = [](const char* folder, bool (*holds)(const std::uint8_t*, std::size_t)) {
        int checked = 0;
        for (const auto& entry :
            std::filesystem::directory_iterator(std::filesystem::path(ZRV_SOURCE_DIR) / folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes(
                (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(entry.path().string());
            EXPECT_TRUE(holds(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            ++checked;
        }
        return checked;
    };
    EXPECT_GE(replay("fuzz/video_frames/corpus", zrv::fuzz::video_frames_input_holds), 6);
    EXPECT_GE(replay("fuzz/danmu_list/corpus", zrv::fuzz::danmu_list_input_holds), 7);
}

} // namespace zrv::ffi::frame_feeds

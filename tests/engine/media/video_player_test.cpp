/*
 * Feeds a player hand-made clock values in milliseconds and checks which picture, position and
 * state come back, so the timing tests need no real playing time. The expected values follow from
 * a clip of 1 s with pictures 0.1 s apart: a picture shows from its own time until the next one's,
 * so 0.25 s gives picture 0.2. Most tests get a loaded player from ready_player and read it
 * through shown. The two sound tests do wait on real time, polling sound_out::owner() until the
 * player holds the device. Both the sync switch and the sound owner are shared by all players of
 * the process.
 */
#include "engine/media/video_player.h"

#include "engine/media/sound_out.h"

#include "engine/inner_audio/decode.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace zrv::media {
namespace {

const std::filesystem::path kClip
    = std::filesystem::path(ZRV_FIXTURES_DIR) / "apps/video_play/media/clip.mp4";

// The player waits for its decoder here, so pictures follow the clock exactly.
std::unique_ptr<VideoPlayer> ready_player()
{
    // The switch is static and stays on for later players too; it must be set before the player is
    // opened and loaded.
    VideoPlayer::set_sync(true);
    // The second argument is the text that error() reports when the source is absent, as
    // MissingSourceFailsWithItsText shows; here it goes unused.
    auto player = VideoPlayer::open(kClip, "missing");
    EXPECT_EQ(player->load(0), VideoPlayer::Load::Ready);
    return player;
}

// Gives the time of the picture due at now_ms, or -1 when there is none. No picture has a negative
// time, so a missing frame fails every comparison made with it.
double shown(VideoPlayer& player, std::uint64_t now_ms)
{
    auto frame = player.frame(now_ms);
    return frame ? frame->time : -1;
}

// The ring holds about 100 ms of the stream, 2 to 8 pictures, within 64 MiB.
TEST(VideoPlayer, RingHoldsAFewPicturesAheadBoundedByBytes)
{
    // 100 ms at 25 fps is 2.5 pictures, rounded up to 3; at 10 fps it is 1, raised to the minimum
    // of 2. An unknown or NaN interval takes the maximum of 8. At four bytes a pixel a 3840 x 2160
    // picture is 33,177,600 bytes, so two fit in 64 MiB and a third does not; at 2560 x 1440 four
    // take 58,982,400 bytes and a fifth would pass the cap. A size of 0 x 0 must not divide by
    // zero.
    struct Case {
        const char* name;
        std::uint32_t width, height;
        double interval;
        std::size_t frames;
    };
    const Case cases[] = {
        { "30 fps", 640, 360, 1.0 / 30, 3 },
        { "25 fps", 1280, 720, 0.04, 3 },
        { "60 fps", 1920, 1080, 1.0 / 60, 6 },
        { "10 fps", 64, 48, 0.1, 2 },
        { "one picture a second", 64, 48, 1, 2 },
        { "rate unknown", 640, 360, 0, 8 },
        { "rate not a number", 640, 360, std::nan(""), 8 },
        { "4K at 60 fps: the byte cap", 3840, 2160, 1.0 / 60, 2 },
        { "2K at 60 fps", 2560, 1440, 1.0 / 60, 4 },
        { "0 x 0", 0, 0, 1.0 / 30, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ring_frames(c.width, c.height, c.interval), c.frames);
    }
}

TEST(VideoPlayer, PlaysAgainstTheClockAndEndsOnTheLastPicture)
{
    auto p = ready_player();
    p->set_muted(true, 0);
    EXPECT_NEAR(shown(*p, 0), 0.0, 1e-9);
    // Playing starts at clock 1000 from position 0, so clock 1250 is position 0.25 and clock 2000
    // is exactly the duration.
    p->play(1000);
    EXPECT_NEAR(shown(*p, 1250), 0.2, 0.001);
    EXPECT_NEAR(shown(*p, 1990), 0.9, 0.001);
    EXPECT_TRUE(p->playing());
    // The clock passing the duration ends the run; the last picture stays.
    EXPECT_NEAR(shown(*p, 2000), 0.9, 0.001);
    // The run ends while frame() is asked for a picture at or past the duration; that is why these
    // checks come after the shown() call.
    EXPECT_FALSE(p->playing());
    EXPECT_TRUE(p->ended());
    // Once ended, the position stays at the duration however far the clock moves on.
    EXPECT_DOUBLE_EQ(p->position(5000), 1.0);
    // Play on an ended video starts over.
    p->play(6000);
    EXPECT_NEAR(shown(*p, 6000), 0.0, 0.001);
    EXPECT_FALSE(p->ended());
}

TEST(VideoPlayer, LoopWrapsToTheFirstPicture)
{
    auto p = ready_player();
    p->set_looping(true);
    p->set_muted(true, 0);
    p->play(0);
    EXPECT_NEAR(shown(*p, 950), 0.9, 0.001);
    // Clock 1000 is the duration itself and already belongs to the next round: it gives picture
    // 0.0, not 0.9. Clock 1310 is then 0.31 s into that round and shows 0.3.
    EXPECT_NEAR(shown(*p, 1000), 0.0, 0.001);
    EXPECT_TRUE(p->playing());
    EXPECT_NEAR(shown(*p, 1310), 0.3, 0.001);
}

TEST(VideoPlayer, PauseFreezesAndSeekClamps)
{
    auto p = ready_player();
    p->set_muted(true, 0);
    p->play(0);
    p->pause(420);
    // The position keeps the exact pause time, 0.42, while the picture is the one that covers it,
    // 0.4.
    EXPECT_NEAR(p->position(9000), 0.42, 1e-9);
    EXPECT_NEAR(shown(*p, 9000), 0.4, 0.001);
    struct Case {
        double target, position, picture;
    };
    // Targets are clamped to 0 and the duration: -5 becomes 0 and 10 becomes 1, where the last
    // picture, 0.9, is the one to show. The returned position is the clamped target and is not
    // snapped to a picture, so 0.55 stays 0.55 while picture 0.5 shows. The cases run on one
    // paused player, so they cover seeks both backward and forward.
    const Case cases[] = { { -5, 0, 0 }, { 10, 1, 0.9 }, { 0.55, 0.55, 0.5 }, { 0.3, 0.3, 0.3 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_DOUBLE_EQ(p->seek(c.target, 9000), c.position);
        EXPECT_NEAR(shown(*p, 9000), c.picture, 0.001);
    }
    // A seek while playing goes on playing from the target.
    p->play(10000);
    (void)p->seek(0.1, 10000);
    EXPECT_TRUE(p->playing());
    // The seek moves the clock's base: 0.1 plus the 0.3 s since clock 10000 gives 0.4.
    EXPECT_NEAR(shown(*p, 10300), 0.4, 0.001);
}

TEST(VideoPlayer, RateIsClampedAndScalesTheClock)
{
    auto p = ready_player();
    p->set_muted(true, 0);
    // Rates are held between 0.5 and 2, so 3 becomes 2 and 0.1 becomes 0.5.
    p->set_rate(3, 0);
    EXPECT_DOUBLE_EQ(p->rate(), 2);
    p->play(0);
    EXPECT_NEAR(p->position(200), 0.4, 1e-9);
    // A change of rate must keep the position reached so far and scale only the time after it: 200
    // ms at rate 2 give 0.4, and the next 200 ms at 0.5 add 0.1, hence 0.5.
    p->set_rate(0.1, 200);
    EXPECT_DOUBLE_EQ(p->rate(), 0.5);
    EXPECT_NEAR(p->position(400), 0.5, 1e-9);
}

TEST(VideoPlayer, PlayWhileLoadingStartsWithTheFirstPicture)
{
    VideoPlayer::set_sync(true);
    auto p = VideoPlayer::open(kClip, "missing");
    p->set_muted(true, 0);
    // Nothing is loaded yet, so play() is remembered as owed and playing() stays false.
    p->play(0);
    EXPECT_FALSE(p->playing());
    EXPECT_TRUE(p->play_owed());
    // The owed play starts at the clock value passed to load(), not at the earlier play(0): from
    // 500 to 800 is 0.3 s.
    ASSERT_EQ(p->load(500), VideoPlayer::Load::Ready);
    EXPECT_TRUE(p->playing());
    EXPECT_NEAR(p->position(800), 0.3, 1e-9);
}

TEST(VideoPlayer, MissingSourceFailsWithItsText)
{
    // Without a path, load() fails with the text given to open(), and the player stays usable:
    // play() has no effect and frame() gives null.
    auto p = VideoPlayer::open(std::nullopt, "Cannot find video: /x.mp4");
    EXPECT_EQ(p->load(0), VideoPlayer::Load::Failed);
    EXPECT_EQ(p->error(), "Cannot find video: /x.mp4");
    p->play(0);
    EXPECT_FALSE(p->playing());
    EXPECT_EQ(p->frame(0), nullptr);
}

} // namespace
} // namespace zrv::media

namespace zrv::media {
namespace {

TEST(VideoPlayer, SoundPlaysOnlyUnmutedAtNormalRate)
{
    // SDL's silent driver stands in for the device (the test's environment chooses it).
    auto p = ready_player();
    p->play(0);
    // The sound track is decoded after the first picture: wait for it to start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each turn calls load() again at clock 0, so the clock stands still until the sound starts.
    // The deadline keeps a missing device from hanging the test; the assertion after the loop then
    // reports it.
    while (sound_out::owner() != p.get() && std::chrono::steady_clock::now() < deadline) {
        (void)p->load(0);
        std::this_thread::yield();
    }
    ASSERT_EQ(sound_out::owner(), p.get());
    struct Step {
        const char* what;
        void (*act)(VideoPlayer&);
        bool sounding;
    };
    // The steps build on each other, so their order matters: each starts from the state the one
    // before left. The last one leaves the player playing but muted, which the unmute after the
    // loop relies on.
    const Step steps[] = {
        { "mute", [](VideoPlayer& v) { v.set_muted(true, 100); }, false },
        { "unmute while playing", [](VideoPlayer& v) { v.set_muted(false, 100); }, true },
        { "rate 1.5", [](VideoPlayer& v) { v.set_rate(1.5, 200); }, false },
        { "rate back to 1", [](VideoPlayer& v) { v.set_rate(1, 300); }, true },
        { "seek while playing", [](VideoPlayer& v) { (void)v.seek(0.5, 300); }, true },
        { "pause", [](VideoPlayer& v) { v.pause(400); }, false },
        { "play muted",
            [](VideoPlayer& v) {
                v.set_muted(true, 400);
                v.play(400);
            },
            false },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act(*p);
        EXPECT_EQ(sound_out::owner() == p.get(), s.sounding);
    }
    // Another player's pause leaves this one's sound alone.
    p->set_muted(false, 500);
    EXPECT_EQ(sound_out::owner(), p.get());
    auto other = ready_player();
    // Pausing a player that does not own the device must not release it for the one that does.
    other->pause(500);
    EXPECT_EQ(sound_out::owner(), p.get());
}

// The sound of a clip the ffmpeg tool makes (440 Hz AAC, stereo at 44.1 kHz, 2 s), played from
// 1.001 s through SDL's disk driver: what the device was given is the decoded track from
// interleaved sample 88,288 (sample frame 44,144) on, sample for sample, after whatever
// silence the device wrote before it started.
TEST(VideoPlayer, SoundStartsAtTheSampleFrameOfThePosition)
{
    namespace fs = std::filesystem;
    // The clip is made on the spot, so a machine without the tool skips the test instead of
    // failing it.
    if (std::system("command -v ffmpeg >/dev/null") != 0) GTEST_SKIP() << "no ffmpeg";
    const test_support::TempFolder folder("zorv-sound");
    const fs::path& dir = folder.path();
    const fs::path clip = dir / "tone.mp4", capture = dir / "capture.raw";
    const std::string make = "ffmpeg -v quiet -y -f lavfi -i testsrc2=size=64x48:rate=10 -f lavfi "
                             "-i sine=frequency=440:sample_rate=44100 -t 2 -ac 2 -c:v libx264 "
                             "-pix_fmt yuv420p -c:a aac '"
        + clip.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::ifstream in(clip, std::ios::binary);
    std::vector<std::uint8_t> bytes(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto decoded = inner_audio::decode::decode_bytes(std::move(bytes), "mp4");
    const auto* pcm = std::get_if<inner_audio::Pcm>(&decoded);
    ASSERT_NE(pcm, nullptr);
    ASSERT_EQ(pcm->sample_rate, 44100u);
    ASSERT_EQ(pcm->channels, 2);
    // 1.001 s at 44,100 Hz is 44,144.1 sample frames, cut to 44,144; two channels make that 88,288
    // interleaved samples.
    constexpr std::size_t kOffset = 88'288;
    ASSERT_GT(pcm->sample_count(), kOffset + 4096);

    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    {
        // The player lives in its own block, so it is destroyed before the capture is read. The
        // driver variables are set before it opens, as SDL looks at them when audio starts.
        auto p = VideoPlayer::open(clip, "missing");
        ASSERT_EQ(p->load(0), VideoPlayer::Load::Ready);
        (void)p->seek(1.001, 0);
        p->play(0);
        // The clock stands still at 1.001 s while the sound track is decoded.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sound_out::owner() != p.get() && std::chrono::steady_clock::now() < deadline) {
            (void)p->load(0);
            std::this_thread::yield();
        }
        ASSERT_EQ(sound_out::owner(), p.get());
        // The disk driver writes at the device's pace: a few of its buffers.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        p->pause(0);
    }
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);

    std::ifstream raw(capture, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    // The division drops a trailing partial sample: 10 bytes give two floats. The bytes are then
    // copied, as a char buffer may not be read as floats directly.
    std::vector<float> written(got.size() / sizeof(float));
    std::memcpy(written.data(), got.data(), written.size() * sizeof(float));
    const std::vector<float>& want = *pcm->samples;
    std::size_t start = 0;
    while (start < written.size() && written[start] == 0.0f)
        ++start;
    ASSERT_GE(written.size() - start, 4096u) << "too little was written";
    // Compares no further than the shorter of the two: the capture stops at the pause, the decoded
    // track at its end.
    const std::size_t n = std::min(written.size() - start, want.size() - kOffset);
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(written[start + i], want[kOffset + i]) << "sample " << i;
}

} // namespace
} // namespace zrv::media

// The SDL output device: SDL's disk driver records what a graph plays, the dummy driver
// serves the stall watchdog. Each case runs in its own process, since SDL picks its driver
// once per process.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "engine/base/lazy_library.h"
#include "engine/game/audio/output.h"
#include "engine/game/audio/web/args.h"
#include "engine/game/game_audio.h"
#include "tests/support/webaudio_render/webaudio_render.h"

namespace zrv::game::audio {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The buffer holds 2 channels of 48000 samples, so the noise count is 96000, and its one second
// outlasts the 4800 frames that get compared. Later ops refer to earlier ones by number: the
// source is node 2 and the biquad node 3, so adding or reordering nodes means renumbering the ops
// after them. The seed and count are repeated as literals in record_with_the_disk_driver and have
// to change there too.
const char* kGraph = R"({"frames": 4800, "ops": [
  {"op": "ctxNew"},
  {"op": "bufNew", "args": {"channels": 2, "length": 48000, "sampleRate": 48000}, "noise": {"seed": 9, "count": 96000}},
  {"op": "node", "args": {"ctx": 0, "kind": "buffer"}},
  {"op": "prop", "args": {"node": 2, "k": "buffer", "v": 1}},
  {"op": "node", "args": {"ctx": 0, "kind": "biquad"}},
  {"op": "connect", "args": {"from": 2, "to": 3}},
  {"op": "connect", "args": {"from": 3, "to": 1}},
  {"op": "start", "args": {"node": 2}}]})";

// Waits (without a fixed sleep) until `done` holds or ten seconds pass.
template <typename F> bool wait_for(F done)
{
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs as the body of a death test and reports through its exit code: 3 for the wrong device, 4
// for a failed web call, 5 for a timeout, 0 for success. The inner block matters because std::exit
// does not destroy locals: leaving the block ends GameAudio, and the output moved into it, before
// the process exits and the parent reads the recording.
void record_with_the_disk_driver(const fs::path& dir)
{
    const fs::path raw = dir / "disk.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    ::unsetenv("ZORV_AUDIO_OFFLINE");
    {
        auto opened = open_output(false, std::nullopt);
        // The parent reads the recording as interleaved stereo floats and compares it sample by
        // sample, so another rate or channel count would make that comparison meaningless.
        if (!opened.output.is_device() || opened.output.rate() != 48000
            || opened.output.channels() != 2)
            std::exit(3);
        GameAudio audio("", std::move(opened));
        auto fixture = json::parse(kGraph).value();
        for (const JsonValue& op : fixture["ops"]) {
            std::optional<std::vector<std::uint8_t>> bytes;
            // Only bufNew carries noise; the other ops are sent with no bytes at all, not with an
            // empty vector.
            if (op.contains("noise")) {
                std::vector<std::uint8_t> b;
                for (float v : test::webaudio::noise(9, 96000))
                    web::args::put_float(b, v);
                bytes = std::move(b);
            }
            if (web::failed(audio.web_call(op["op"].get<std::string>(),
                    op.value("args", JsonValue::object()), std::move(bytes))))
                std::exit(4);
        }
        // Counted from when the graph was sent: a busy machine may have run the device a while
        // before that.
        auto stats = audio.output().stats();
        // The wait is for 12000 + 4800 = 16800 more frames, 0.35 s at 48000 Hz. The 4800 are the
        // graph's own length, and the quarter second on top leaves room for frames that pass
        // before the graph is heard.
        const std::uint64_t from = stats->frames.load();
        if (!wait_for([&] { return stats->frames.load() >= from + 48000 / 4 + 4800; }))
            std::exit(5);
    }
    std::exit(0);
}

TEST(AudioDevice, TheDiskDriverRecordsWhatTheOfflineRenderMakes)
{
    // The threadsafe style starts the test binary afresh for the child instead of only forking, so
    // the child inherits no SDL state from this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test runs this body again in a new process: the folder is handed down.
    if (!std::getenv("ZRV_AUDIO_DEVICE_TEST_DIR"))
        ::setenv("ZRV_AUDIO_DEVICE_TEST_DIR",
            (fs::temp_directory_path() / ("audio_device_test." + std::to_string(::getpid())))
                .c_str(),
            1);
    // Parent and child have different pids, so a folder name computed in each would differ. The
    // child finds the variable already set in its inherited environment and keeps the parent's
    // name.
    const fs::path dir = std::getenv("ZRV_AUDIO_DEVICE_TEST_DIR");
    fs::create_directories(dir);
    EXPECT_EXIT(record_with_the_disk_driver(dir), testing::ExitedWithCode(0), "");
    std::ifstream in(dir / "disk.raw", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Four bytes make one float; the integer division drops an incomplete float at the end of the
    // file.
    std::vector<float> disk(raw.size() / 4);
    std::memcpy(disk.data(), raw.data(), disk.size() * 4);
    auto offline = test::webaudio::render(kGraph, dir.string());
    // Removed ahead of the assertions, since a failing ASSERT returns from the test at once and
    // would leave the folder behind.
    fs::remove_all(dir);
    ::unsetenv("ZRV_AUDIO_DEVICE_TEST_DIR");
    ASSERT_TRUE(offline);
    const std::vector<float>& want = offline.value().samples;
    // The device may play silence before the graph arrives, so leading zero samples are skipped.
    // In interleaved stereo an odd count would mean that the first sound sits in the second
    // channel, and the comparison would then pair left with right.
    std::size_t lead = 0;
    while (lead < disk.size() && disk[lead] == 0.0f)
        ++lead;
    ASSERT_EQ(lead % 2, 0u) << "the graph starts on a frame";
    // The device runs on past the graph's 4800 frames, so the recording may be longer than the
    // render; the surplus is not compared.
    ASSERT_GE(disk.size() - lead, want.size());
    // Equality has no tolerance here: the device path and the offline path must compute the same
    // float for each sample.
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(disk[lead + i], want[i])
            << "sample " << i << " after " << lead / 2 << " silent frames";
}

// Each failed check has its own exit code, from 3 to 12, which tells the steps apart in the
// parent's failure report. The watchdog takes the time as an argument, so about 41 seconds are
// stepped through without waiting; only the first ten callbacks take real time.
void stall_with_the_dummy_driver()
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::unsetenv("ZORV_AUDIO_OFFLINE");
    // This fault freezes the counters at the tenth callback; the later check for exactly 10
    // callbacks relies on that.
    auto opened = open_output(false, std::string("stall@10"));
    if (!opened.output.is_device()) std::exit(3);
    Output& out = opened.output;
    auto stats = out.stats();
    if (!wait_for([&] { return stats->callbacks.load() >= 10; })) std::exit(4);
    const std::uint64_t frames = stats->frames.load();
    // The counters stay frozen while the device keeps calling back.
    const auto t0 = Clock::now();
    // The first call just starts the measurement, so the quiet time runs from t0: 599 ms is still
    // too short and 600 ms is enough.
    if (out.watch(t0, false)) std::exit(5);
    if (out.watch(t0 + std::chrono::milliseconds(599), false)) std::exit(6);
    auto line = out.watch(t0 + std::chrono::milliseconds(600), false);
    if (!line
        || *line
            != "🔊 音频输出 600ms 没拉数据（系统停了 I/O：会话被停用 / 打断 / "
               "路由变了），已重启（第 1 次）")
        std::exit(7);
    // In the background a quiet device is never restarted.
    if (out.watch(t0 + std::chrono::seconds(5), true)
        || out.watch(t0 + std::chrono::seconds(6), true))
        std::exit(8);
    // If the counters had moved, the device would no longer look quiet and the restarts expected
    // below would not come on time.
    if (stats->callbacks.load() != 10 || stats->frames.load() != frames) std::exit(9);
    // Back in the foreground the still quiet device is restarted every 600 ms; restarts 2 and
    // 3 and every 30th are logged, the others are not.
    for (unsigned n = 2; n <= 60; ++n) {
        // Quiet time counts from the last background call at 6 s, so restart 2 falls at 6 + 0.6 =
        // 6.6 s and restart 60 at 6 + 35.4 = 41.4 s.
        auto more = out.watch(
            t0 + std::chrono::seconds(6) + (n - 1) * std::chrono::milliseconds(600), false);
        // A line is due for n = 2, 3, 30 and 60. The restarts in between return nothing but still
        // count, which the total of 60 below confirms.
        if (bool(more) != (n <= 3 || n % 30 == 0)) std::exit(10);
        if (more && !more->ends_with("已重启（第 " + std::to_string(n) + " 次）")) std::exit(11);
    }
    if (out.restarts() != 60) std::exit(12);
    std::exit(0);
}

TEST(AudioDevice, AStalledDeviceIsRestartedByTheWatchdog)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process keeps the dummy driver and its environment variable out of the other
    // tests.
    EXPECT_EXIT(stall_with_the_dummy_driver(), testing::ExitedWithCode(0), "");
}

TEST(AudioDevice, OutputChoiceAndStartUpLine)
{
    // A null environment field means that the variable is unset, and a missing line means that
    // nothing may be logged.
    struct Case {
        const char* name;
        bool fixed_clock;
        std::optional<std::string> fault;
        const char* offline_env;
        const char* log_env;
        std::optional<std::string> line;
    };
    // The first two rows differ only in ZORV_AUDIO_LOG, which decides whether the offline line is
    // returned. The open fault is reported although that variable is unset.
    const std::vector<Case> cases = {
        { "fixed clock, quiet", true, std::nullopt, nullptr, nullptr, std::nullopt },
        { "fixed clock, logged", true, std::nullopt, nullptr, "1",
            "🔊 音频：离线模式（无头 / 没编进 game-audio）" },
        { "empty ZORV_AUDIO_OFFLINE", false, std::nullopt, "", nullptr, std::nullopt },
        { "open fault", false, std::string("open"), nullptr, nullptr,
            "🔊 音频：设备打开失败（故障注入 ZORV_AUDIO_FAULT=open），静音模式" },
    };
    for (const Case& c : cases) {
        // Both variables are set or cleared for each row, so neither the row before nor the
        // caller's environment can leak into the result.
        if (c.offline_env)
            ::setenv("ZORV_AUDIO_OFFLINE", c.offline_env, 1);
        else
            ::unsetenv("ZORV_AUDIO_OFFLINE");
        if (c.log_env)
            ::setenv("ZORV_AUDIO_LOG", c.log_env, 1);
        else
            ::unsetenv("ZORV_AUDIO_LOG");
        auto opened = open_output(c.fixed_clock, c.fault);
        EXPECT_FALSE(opened.output.is_device()) << c.name;
        EXPECT_EQ(opened.output.rate(), 48000u) << c.name;
        EXPECT_EQ(opened.log, c.line) << c.name;
    }
    ::unsetenv("ZORV_AUDIO_OFFLINE");
    ::unsetenv("ZORV_AUDIO_LOG");
}

// SDL is opened by the first device asked for: without it the device is an error naming the
// library (the game plays on the offline clock), and a later device still opens once it is back.
TEST(AudioDevice, WithoutSdlTheDeviceIsAnErrorNamingIt)
{
    auto counters = std::make_shared<graph::Counters>();
    {
        // Loading the library fails while this object lives; the closing brace ends that before
        // the second attempt.
        ScopedLibraryFailureForTesting gone("libSDL2-2.0.so.0");
        auto device = Output::device(counters, std::nullopt);
        ASSERT_TRUE(device.is_error());
        EXPECT_NE(device.error().message.find("libSDL2-2.0.so.0"), std::string::npos)
            << device.error().message;
    }
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto device = Output::device(counters, std::nullopt);
    ::unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(device.is_ok()) << device.error().message;
    EXPECT_TRUE(device.value().is_device());
}

TEST(AudioOffline, ADumpPathThatCannotBeMadeIsSkipped)
{
    ::setenv("ZORV_AUDIO_DUMP", "/nonexistent-dir/x/dump.f32", 1);
    auto counters = std::make_shared<graph::Counters>();
    GameAudio audio("", Output::offline(counters, "test"), counters, true);
    ::unsetenv("ZORV_AUDIO_DUMP");
    // Times are in microseconds. The call at 0 sets the start, and the next one renders everything
    // up to one second, although no dump file could be opened.
    audio.pump_offline(0);
    audio.pump_offline(1000000);
    EXPECT_EQ(audio.output().frames_rendered(), 48000u) << "one second at 48000 Hz is 375 quanta";
}

TEST(AudioOffline, TheDumpIsPrivateAndNeverFollowsALink)
{
    const fs::path dir
        = fs::temp_directory_path() / ("audio_dump_test." + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path target = dir / "target";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, dir / "link.f32");
    for (const char* name : { "link.f32", "dump.f32" }) {
        ::setenv("ZORV_AUDIO_DUMP", (dir / name).c_str(), 1);
        auto counters = std::make_shared<graph::Counters>();
        // The path is read while the output is built, so clearing the variable right afterwards
        // does not stop the dump. The output is destroyed at the end of each pass, before the file
        // sizes are checked.
        Output out = Output::offline(counters, "test");
        ::unsetenv("ZORV_AUDIO_DUMP");
        out.pump_offline(0);
        out.pump_offline(10000);
    }
    EXPECT_EQ(fs::file_size(target), 4u) << "a planted link is not written through";
    // 10000 microseconds are 480 frames, or 3.75 quanta, and only whole quanta are rendered. Each
    // adds 128 frames x 2 channels x 4 bytes = 1024 bytes.
    EXPECT_EQ(fs::file_size(dir / "dump.f32"), 3u * 1024);
    EXPECT_EQ(fs::status(dir / "dump.f32").permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write);
    fs::remove_all(dir);
}

} // namespace
} // namespace zrv::game::audio

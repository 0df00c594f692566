#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/game/engine/game_engine.h"
#include "engine/game/engine/game_options.h"
#include "engine/json/json.h"
#include "tests/support/net_peers/http_peer.h"
#include "tests/support/webaudio_render/webaudio_render.h"

namespace zrv::game {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFrameUs = 16667;
const fs::path kRoot = fs::path(ZRV_FIXTURES_DIR) / "games" / "sound";

// A game of the sound fixture on the fixed clock: its audio renders offline, so the events
// follow the steps exactly.
struct Game {
    std::unique_ptr<GameEngine> engine;
    uint64_t frame { 0 };

    explicit Game(const char* options_json = R"({"fixedClock":true,"appId":"sound"})")
    {
        auto options = GameOptions::from_json(options_json);
        EXPECT_TRUE(options.is_ok());
        auto created = GameEngine::create(kRoot, fs::temp_directory_path() / "zrv-sound-game-data",
            375, 667, options.release_value(), 2.0f);
        EXPECT_TRUE(created.is_ok()) << (created.is_error() ? created.error().message : "");
        if (created.is_ok()) engine = created.release_value();
    }
    void steps(uint64_t n)
    {
        for (uint64_t i = 0; i < n; ++i)
            engine->pump_ex(++frame * kFrameUs);
    }
    std::string eval(std::string_view script)
    {
        auto r = engine->eval(script);
        EXPECT_TRUE(r.is_ok()) << (r.is_error() ? r.error().message : "");
        return r.is_ok() ? r.value() : std::string();
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        const JsonValue lines = json::parse(eval("take()")).value();
        for (const JsonValue& v : lines)
            out.push_back(v.get<std::string>());
        return out;
    }
    // Host events of one type, oldest first; log lines as their text.
    std::vector<std::string> host_events(std::string_view type)
    {
        std::vector<std::string> out;
        while (auto e = engine->poll_event()) {
            const JsonValue v = json::parse(*e).value();
            if (v.value("type", "") != type) continue;
            out.push_back(type == "log" ? v.value("text", "") : *e);
        }
        return out;
    }
};

using Lines = std::vector<std::string>;

// A sound played before its source loaded waits, starts on load, reports its position at most
// every quarter second and ends at its duration; a looping one never ends.
TEST(GameSound, PlaysThroughTheMixerOnTheGameClock)
{
    Game g;
    ASSERT_TRUE(g.engine);
    g.eval("make('a', 'beep.wav').play(); make('b', 'beep.wav', {loop: true}).play()");
    EXPECT_EQ(g.eval("state('a')"), "[0,0,true]");
    g.steps(1);
    EXPECT_EQ(g.take(),
        (Lines { "a waiting", "b waiting", "a canplay", "a play", "b canplay", "b play" }));
    EXPECT_EQ(g.eval("String(snd.sounds.a.duration)"), "1");
    // 1 s of sound at 48000 Hz output: 375 quanta over 60 steps, plus the quantum in progress.
    g.steps(61);
    Lines lines = g.take();
    Lines a, b;
    for (const std::string& l : lines)
        (l[0] == 'a' ? a : b).push_back(l);
    EXPECT_EQ(
        a, (Lines { "a timeUpdate", "a timeUpdate", "a timeUpdate", "a timeUpdate", "a ended" }));
    // The looping one went back to the start at 1 s: its next update comes a quarter later.
    EXPECT_EQ(b, (Lines { "b timeUpdate", "b timeUpdate", "b timeUpdate" }));
    EXPECT_EQ(g.eval("state('a')"), "[1,1,true]");
    g.steps(20);
    EXPECT_EQ(g.take(), (Lines { "b timeUpdate" }));
    EXPECT_EQ(g.eval("String(snd.sounds.b.paused)"), "false");

    // Played again at its end it starts over from 0.
    g.eval("snd.sounds.a.play()");
    g.steps(1);
    EXPECT_EQ(g.take(), (Lines { "a play" }));
    EXPECT_LT(std::stod(g.eval("String(snd.sounds.a.currentTime)")), 0.1);
}

// The operations' own events and rules: seeking clamps to the duration, pausing while loading
// forgets the play, stop on an idle sound says nothing, ids address the right object.
TEST(GameSound, OperationsFollowTheirRules)
{
    Game g;
    ASSERT_TRUE(g.engine);
    g.eval("make('idle'); snd.sounds.idle.stop(); snd.sounds.idle.pause();"
           "var w = make('w', 'beep.wav'); w.play(); w.pause();"
           "var s = make('s'); s.seek(-3); s.seek(7);");
    EXPECT_EQ(g.eval("state('s')"), "[7,0,true]");
    g.steps(1);
    EXPECT_EQ(g.take(),
        (Lines { "w waiting", "s seeking", "s seeked", "s seeking", "s seeked", "w canplay" }));
    EXPECT_EQ(g.eval("String(snd.sounds.w.paused)"), "true");
    g.eval("w.seek(5)");
    EXPECT_EQ(g.eval("state('w')"), "[1,1,true]");
    g.eval("w.volume = 3; w.playbackRate = 9; w.src = 'beep.wav'; w.play(); w.stop(); w.stop()");
    g.steps(1);
    EXPECT_EQ(g.take(), (Lines { "w seeking", "w seeked", "w play", "w stop", "w stop" }));
    // Clearing the source stops the sound and leaves it idle without an event.
    g.eval("w.play(); w.src = ''");
    g.steps(1);
    EXPECT_EQ(g.take(), (Lines { "w play" }));
    EXPECT_EQ(g.eval("state('w')"), "[0,0,true]");
    // An upper-case extension is only a hint: the bytes say WAV.
    g.eval("make('x', 'SHORT.MP3').play()");
    g.steps(1);
    EXPECT_EQ(g.take(), (Lines { "x waiting", "x canplay", "x play" }));
    EXPECT_EQ(g.eval("String(snd.sounds.x.duration)"), "0.1");
    // A source changed while the old one loads: the old load's result says nothing to it.
    g.eval("var c = make('c', 'beep.wav'); c.src = 'SHORT.MP3'; c.play()");
    g.steps(1);
    EXPECT_EQ(g.take(), (Lines { "c waiting", "c canplay", "c play" }));
    EXPECT_EQ(g.eval("String(snd.sounds.c.duration)"), "0.1");
}

// Sources that cannot load say why with the audio error codes, to every sound that waited.
TEST(GameSound, FailedSourcesReportTheirCode)
{
    Game g;
    ASSERT_TRUE(g.engine);
    test::HttpPeer server;
    server.route("/missing.mp3", { .status = 404, .body = "no" });
    const struct {
        const char* name;
        std::string src;
        const char* line;
    } cases[] = {
        { "up", "../x.mp3", "up error 10003 路径不能跑出包根：../x.mp3" },
        { "none", "nothing.mp3", "none error 10003 " },
        { "garbage", "game.json", "garbage error 10004 probe: " },
        { "http", server.url("/missing.mp3"), "http error 10002 HTTP 404" },
    };
    for (const auto& c : cases)
        g.eval(fmt::format("make('{}', '{}')", c.name, c.src));
    g.steps(1);
    // Each load runs on its own thread: the results come in the order they finish.
    const Lines lines = g.take();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (const auto& c : cases) {
        const auto it = std::find_if(lines.begin(), lines.end(),
            [&](const std::string& l) { return l.starts_with(std::string(c.name) + " "); });
        ASSERT_NE(it, lines.end()) << c.name;
        EXPECT_TRUE(it->starts_with(c.line)) << *it;
    }
    // "a/../b" stays inside the package.
    g.eval("make('inside', 'sub/../beep.wav')");
    g.steps(1);
    EXPECT_EQ(g.take(), (Lines { "inside canplay" }));
}

// Sounds asking for one source share its load; audio still alive is reused without fetching.
TEST(GameSound, OneLoadPerSource)
{
    Game g;
    ASSERT_TRUE(g.engine);
    test::HttpPeer server;
    std::ifstream in(kRoot / "beep.wav", std::ios::binary);
    server.route("/beep.wav", { .body = std::string(std::istreambuf_iterator<char>(in), {}) });
    const std::string url = server.url("/beep.wav");
    g.eval(fmt::format("make('p', '{0}'); make('q', '{0}')", url));
    g.steps(1);
    EXPECT_EQ(g.take(), (Lines { "p canplay", "q canplay" }));
    g.eval(fmt::format("make('r', '{0}')", url));
    g.steps(1);
    EXPECT_EQ(g.take(), (Lines { "r canplay" }));
    EXPECT_EQ(server.hits("/beep.wav"), 1);
    EXPECT_EQ(json::parse(g.engine->audio_stats()).value()["loads"], 1);
}

// With every voice busy, the oldest sound that does not loop gives its voice up.
TEST(GameSound, ThirtyThirdPlayStealsTheOldestVoice)
{
    Game g;
    ASSERT_TRUE(g.engine);
    g.eval("for (var i = 0; i < 33; i++) make('s' + i, 'beep.wav', {loop: i === 0});");
    g.steps(1);
    (void)g.take();
    (void)g.host_events("log");
    g.eval("for (var i = 0; i < 33; i++) snd.sounds['s' + i].play();");
    g.steps(1);
    const Lines lines = g.take();
    // s0 loops, so s1 (the oldest that does not) is stopped for s32.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "s1 stop"), lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "s0 stop"), lines.end());
    EXPECT_EQ(g.eval("String(snd.sounds.s1.paused) + snd.sounds.s32.paused"), "truefalse");
    const std::string id = g.eval("String(snd.sounds.s1.__id)");
    const Lines logs = g.host_events("log");
    EXPECT_NE(std::find(logs.begin(), logs.end(),
                  "⚠️ 同时发声超过 32 路：音频 " + id + " 被抢占（发 stop）"),
        logs.end());
    const JsonValue stats = json::parse(g.engine->audio_stats()).value();
    EXPECT_EQ(stats["voices"], 32);
    EXPECT_EQ(stats["playing"], 32);
}

// The host's side: going to the background pauses, an interruption pauses and refuses play until
// it ends, session options reach the host once per change, and the statistics read back.
TEST(GameSound, HostDrivesBackgroundInterruptionAndSession)
{
    Game g;
    ASSERT_TRUE(g.engine);
    g.eval("make('a', 'beep.wav').play(); make('b', 'beep.wav')");
    g.steps(1);
    (void)g.take();
    g.engine->set_background(true);
    g.engine->set_background(false);
    EXPECT_EQ(g.take(), (Lines { "a pause" }));
    EXPECT_EQ(g.eval("String(snd.sounds.a.paused)"), "true");

    g.eval("snd.sounds.a.play()");
    g.steps(1);
    EXPECT_EQ(g.take(), (Lines { "a play" }));
    g.eval(
        "GameGlobal.hosted = []; GameGlobal.__hostDispatch = function (n, d) { hosted.push(n); }");
    g.engine->audio_interruption(true);
    g.engine->audio_interruption(true);
    g.eval("snd.sounds.b.play(); snd.sounds.a.play()");
    g.steps(1);
    EXPECT_EQ(g.take(), (Lines { "a pause" }));
    const JsonValue during = json::parse(g.engine->audio_stats()).value();
    EXPECT_EQ(during["interrupted"], true);
    EXPECT_EQ(during["playing"], 0);
    g.engine->audio_interruption(false);
    EXPECT_EQ(
        g.eval("JSON.stringify(hosted)"), R"(["audioInterruptionBegin","audioInterruptionEnd"])");
    const Lines logs = g.host_events("log");
    EXPECT_NE(std::find(logs.begin(), logs.end(), "🔇 音频被系统打断：全部暂停"), logs.end());
    EXPECT_NE(std::find(logs.begin(), logs.end(), "🔈 音频打断结束（不自动续播）"), logs.end());

    g.eval("setOption({speakerOn: 'yes', mixWithOther: false})");
    g.steps(1);
    EXPECT_EQ(g.host_events("audioSession"),
        (Lines {
            R"({"mixWithOther":false,"obeyMuteSwitch":true,"speakerOn":true,"type":"audioSession"})" }));
    EXPECT_EQ(g.eval("snd.results.option"), "setInnerAudioOption:ok");

    // Offline on the fixed clock: the figures are the frames rendered since the first step and
    // the sound objects.
    const std::string frames
        = std::to_string((g.frame - 1) * kFrameUs * 48000 / 1000000 / 128 * 128);
    const std::string golden = R"({"block":0,"callbacks":0,"device":false,"frames":)" + frames
        + R"(,"interrupted":false,"latencyMs":0.0,"loads":1,"obeyMuteSwitch":true,"peak":0.0,)"
          R"("playing":0,"rate":48000,"restarts":0,"stallMs":0,"suspended":false,"voices":1,)"
          R"("webNodes":0,"webSlots":0,"xruns":0})";
    EXPECT_EQ(g.engine->audio_stats(), golden);
    EXPECT_EQ(json::parse(g.engine->audio_stats()).value()["peak"], 0);
}

std::vector<float> floats_of(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> out(raw.size() / 4);
    std::memcpy(out.data(), raw.data(), out.size() * 4);
    return out;
}

// In a process of its own (SDL picks its driver once): a game on the real clock plays the sound
// through SDL's disk driver, which writes what the device was given.
void play_on_the_disk_driver(const fs::path& raw)
{
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    ::unsetenv("ZORV_AUDIO_OFFLINE");
    ::unsetenv("ZORV_AUDIO_DUMP");
    {
        Game g(R"({"appId":"sound"})");
        if (!g.engine) std::exit(3);
        const JsonValue first = json::parse(g.engine->audio_stats()).value();
        if (first["device"] != true || first["rate"] != 48000) std::exit(4);
        auto frames = [&] {
            return json::parse(g.engine->audio_stats()).value()["frames"].get<uint64_t>();
        };
        g.eval("make('a', 'beep.wav').play()");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto pump_until = [&](auto done) {
            while (!done()) {
                g.engine->pump_ex(0);
                if (std::chrono::steady_clock::now() > end) std::exit(5);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        // Until the sound ended, then a few device buffers more, so the last ones reach the file.
        pump_until([&] { return g.eval("String(snd.log.indexOf('a ended') >= 0)") == "true"; });
        const uint64_t ended = frames();
        pump_until([&] { return frames() > ended + 48000 / 5; });
    }
    std::exit(0);
}

// A sound object sounds the same on a device as in the offline render: after the leading
// silence, SDL's disk driver holds exactly the samples of the game's offline dump.
TEST(GameSound, DeviceOutputEqualsTheOfflineDump)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test runs this body again in a new process: the folder is handed down.
    if (!std::getenv("ZRV_SOUND_DEVICE_TEST_DIR"))
        ::setenv("ZRV_SOUND_DEVICE_TEST_DIR",
            (fs::temp_directory_path() / ("sound_device_test." + std::to_string(::getpid())))
                .c_str(),
            1);
    const fs::path dir = std::getenv("ZRV_SOUND_DEVICE_TEST_DIR");
    fs::create_directories(dir);
    EXPECT_EXIT(play_on_the_disk_driver(dir / "disk.raw"), testing::ExitedWithCode(0), "");
    const std::vector<float> disk = floats_of(dir / "disk.raw");

    ::setenv("ZORV_AUDIO_DUMP", (dir / "offline.raw").c_str(), 1);
    {
        Game g;
        ::unsetenv("ZORV_AUDIO_DUMP");
        ASSERT_TRUE(g.engine);
        g.eval("make('a', 'beep.wav').play()");
        g.steps(70);
    }
    const std::vector<float> offline = floats_of(dir / "offline.raw");
    fs::remove_all(dir);
    ::unsetenv("ZRV_SOUND_DEVICE_TEST_DIR");

    auto sound_start = [](const std::vector<float>& v) {
        std::size_t i = 0;
        while (i < v.size() && v[i] == 0.0f)
            ++i;
        return i - i % 2;
    };
    const std::size_t a = sound_start(disk), b = sound_start(offline);
    // The whole second of sound, on both sides.
    ASSERT_GE(disk.size() - a, 96000u);
    ASSERT_GE(offline.size() - b, 96000u);
    for (std::size_t i = 0; i < 96000; ++i)
        ASSERT_EQ(disk[a + i], offline[b + i]) << "sample " << i;
}

// The same graphs written as game script through wx.createWebAudioContext and as the native
// call lists of the WebAudio fixtures render to the same samples, bit for bit.
TEST(GameSound, ScriptGraphsRenderAsTheirCallLists)
{
    const struct {
        const char* fixture;
        const char* script;
    } cases[] = {
        { "osc_sine", "osc('sine')" },
        { "osc_square", "osc('square')" },
        { "osc_triangle", "osc('triangle')" },
        { "osc_sawtooth", "osc('sawtooth')" },
        { "biquad_lowpass",
            "var f = ctx.createBiquadFilter(); f.type = 'lowpass'; f.frequency.value = 1500;"
            "f.Q.value = 2; f.gain.value = 2; noise(7, 4800).connect(f);"
            "f.connect(ctx.destination);" },
        { "delay_0_25s",
            "var d = ctx.createDelay(0.5); d.delayTime.value = 0.25; noise(7, 4800).connect(d);"
            "d.connect(ctx.destination);" },
        { "param_linear",
            "var c = ctx.createConstantSource(); c.connect(ctx.destination); c.start(0);"
            "c.offset.setValueAtTime(0.2, 0.01); c.offset.linearRampToValueAtTime(0.9, 0.08);" },
    };
    const fs::path dir
        = fs::temp_directory_path() / ("zrv-script-graphs-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::ifstream in(
            fs::path(ZRV_FIXTURES_DIR) / "webaudio" / (std::string(c.fixture) + ".json"));
        const std::string fixture((std::istreambuf_iterator<char>(in)), {});
        auto want = test::webaudio::render(fixture, dir.string());
        ASSERT_TRUE(want.is_ok()) << want.error().message;
        const std::vector<float>& samples = want.value().samples;

        const fs::path dump = dir / (std::string(c.fixture) + ".game.f32");
        ::setenv("ZORV_AUDIO_DUMP", dump.c_str(), 1);
        {
            Game g;
            ::unsetenv("ZORV_AUDIO_DUMP");
            ASSERT_TRUE(g.engine);
            g.eval(std::string("var ctx = wx.createWebAudioContext();"
                               "function osc(type) { var o = ctx.createOscillator(); o.type = type;"
                               " o.frequency.value = 375; var k = ctx.createGain();"
                               " k.gain.value = 0.5; o.connect(k); k.connect(ctx.destination);"
                               " o.start(0); }"
                               // The fixtures' noise: xorshift32 from the seed, x / 2^32 - 0.5.
                               "function noise(seed, n) { var b = ctx.createBuffer(1, n, 48000);"
                               " var d = b.getChannelData(0); var x = seed >>> 0;"
                               " for (var i = 0; i < n; i++) { x = (x ^ (x << 13)) >>> 0;"
                               " x = (x ^ (x >>> 17)) >>> 0; x = (x ^ (x << 5)) >>> 0;"
                               " d[i] = x / 4294967296 - 0.5; }"
                               " var s = ctx.createBufferSource(); s.buffer = b; s.start(0);"
                               " return s; }")
                + c.script);
            // Enough whole steps to render every frame the call list did.
            g.steps(samples.size() / 2 * 1000000 / 48000 / kFrameUs + 3);
        }
        const std::vector<float> got = floats_of(dump);
        ASSERT_GE(got.size(), samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(got[i], samples[i]) << "sample " << i;
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace zrv::game

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "engine/host/mini_engine.h"
#include "engine/inner_audio/decode.h"
#include "engine/inner_audio/output.h"
#include "engine/js/bridge_bin.h"
#include "engine/json/json.h"
#include "tests/support/temp_package.h"

namespace zrv::host {
namespace {

namespace fs = std::filesystem;
using Package = zrv::test_support::TempPackage;
using Lines = std::vector<std::string>;

std::string fixture(const char* name)
{
    std::ifstream in(fs::path(ZRV_FIXTURES_DIR) / "games" / "sound" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A page that logs every event of the inner audio contexts it makes as "<name> <event>".
std::map<std::string, std::string> audio_app()
{
    return {
        { "app.json", R"({"pages":["pages/a/a"]})" },
        { "app.js",
            "globalThis.__log = []; globalThis.__ctx = {};"
            "globalThis.make = function (name, props) {"
            "  var a = wx.createInnerAudioContext();"
            "  ['Canplay','Play','Pause','Stop','Ended','TimeUpdate','Error','Waiting','Seeking',"
            "   'Seeked'].forEach(function (e) { a['on' + e](function (d) {"
            "    var line = name + ' ' + e.charAt(0).toLowerCase() + e.slice(1);"
            "    if (e === 'Error') line += ' ' + d.errCode;"
            "    __log.push(line); }); });"
            "  for (var k in props) a[k] = props[k];"
            "  __ctx[name] = a; return a; };"
            "App({});" },
        { "pages/a/a.wxml", "<view>audio</view>" },
        { "pages/a/a.js", "Page({});" },
        { "beep.wav", fixture("beep.wav") },
    };
}

struct Program {
    Package package;
    std::unique_ptr<MiniEngine> engine;
    uint64_t now { 1000 };

    explicit Program(std::map<std::string, std::string> files = audio_app())
        : package(files)
    {
        // The dummy driver gives a device that plays nowhere; the contexts' clocks decide.
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        auto e = MiniEngine::new_with_options(package.root(), package.data(), 375, 667,
            backend::HostEnv {}, ZRV_MUST(EngineOptions::from_json("")), 2);
        EXPECT_TRUE(e.is_ok()) << (e.is_error() ? e.error().message : "");
        if (e.is_error()) return;
        engine = e.release_value();
        EXPECT_TRUE(engine->launch(std::nullopt).is_ok());
        engine->use_virtual_clock();
        engine->advance_clock(now);
    }
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            now += 16;
            engine->advance_clock(now);
            engine->update_logic();
        }
    }
    std::string eval(const std::string& code)
    {
        auto r = engine->eval(code);
        EXPECT_TRUE(r.is_ok()) << (r.is_error() ? r.error().message : "");
        return r.is_ok() ? r.value() : std::string();
    }
    Lines take()
    {
        Lines out;
        const JsonValue v = json::parse(eval("JSON.stringify(__log.splice(0))")).value();
        for (const JsonValue& l : v)
            out.push_back(l.get<std::string>());
        return out;
    }
    // Frames until a loader thread's result has been delivered: the loads run outside the
    // clock, everything after them on it.
    Lines until(const std::string& line)
    {
        Lines seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            tick();
            for (std::string& l : take())
                seen.push_back(std::move(l));
            if (std::find(seen.begin(), seen.end(), line) != seen.end()) return seen;
            std::this_thread::yield();
        }
        ADD_FAILURE() << "no " << line;
        return seen;
    }
};

// The context's own clock drives its events: waiting, canplay and play in the frame the load
// lands, a time update per quarter second, then the end at the duration; a looping one restarts
// without ending.
TEST(InnerAudio, EventsFollowTheAppClock)
{
    Program r;
    ASSERT_TRUE(r.engine);
    // Played before it loaded, a context waits and starts in the frame its load lands.
    r.eval("make('w', {src: 'beep.wav'}).play()");
    EXPECT_EQ(r.until("w canplay"), (Lines { "w waiting", "w canplay", "w play" }));
    // Two more, started together once both loaded.
    r.eval("make('a', {src: 'beep.wav'}); make('b', {src: 'beep.wav', loop: true})");
    Lines loaded = r.until("a canplay");
    if (std::find(loaded.begin(), loaded.end(), "b canplay") == loaded.end())
        (void)r.until("b canplay");
    r.eval("__ctx.w.stop(); __ctx.a.play(); __ctx.b.play()");
    EXPECT_EQ(r.eval("__ctx.a.paused"), "false");
    EXPECT_EQ(inner_audio::output::backend::player_count(), 2u);
    r.tick();
    (void)r.take();
    // 63 more frames of 16 ms: 1.024 s after the start.
    r.tick(63);
    Lines a, b;
    for (const std::string& l : r.take())
        (l[0] == 'a' ? a : b).push_back(l);
    EXPECT_EQ(
        a, (Lines { "a timeUpdate", "a timeUpdate", "a timeUpdate", "a timeUpdate", "a ended" }));
    EXPECT_EQ(b, (Lines { "b timeUpdate", "b timeUpdate", "b timeUpdate", "b timeUpdate" }));
    EXPECT_EQ(r.eval("JSON.stringify([__ctx.a.currentTime, __ctx.a.paused])"), "[1,true]");
    EXPECT_EQ(inner_audio::output::backend::player_count(), 1u);
}

// Seeking clamps to the duration, pausing while loading forgets the play, stopping an idle
// context says nothing, and a missing file fails with the file code.
TEST(InnerAudio, OperationsAndFailures)
{
    Program r;
    ASSERT_TRUE(r.engine);
    r.eval("make('idle').stop(); var w = make('w', {src: 'beep.wav'}); w.play(); w.pause();"
           "make('m', {src: 'missing.mp3'});");
    Lines first = r.until("w canplay");
    if (std::find(first.begin(), first.end(), "m error 10003") == first.end()) {
        const Lines more = r.until("m error 10003");
        first.insert(first.end(), more.begin(), more.end());
    }
    EXPECT_EQ(first.front(), "w waiting");
    EXPECT_EQ(std::count(first.begin(), first.end(), "w play"), 0);
    r.eval("w.seek(1000)");
    EXPECT_EQ(r.eval("JSON.stringify([w.currentTime, w.duration, w.paused])"), "[1,1,true]");
    r.eval("w.playbackRate = 3; w.volume = -1; w.play()");
    r.tick(16);
    r.eval("w.pause()");
    // Played from 0 at rate 2 for 16 frames of 16 ms.
    EXPECT_EQ(r.eval("w.currentTime"), "0.512");
    r.tick();
    EXPECT_EQ(r.take(),
        (Lines { "w seeking", "w seeked", "w play", "w timeUpdate", "w timeUpdate", "w pause" }));
    EXPECT_EQ(r.eval("JSON.stringify([__ctx.m.paused, __ctx.m.duration])"), "[true,0]");
}

// WebAudio without a graph: a source behind a gain of 0 ends on time without a player, an
// oscillator plays the WAV of its waveform, and decodeAudioData reads only the view it is given.
TEST(InnerAudio, WebAudioPlaysThroughInnerContexts)
{
    Program r;
    ASSERT_TRUE(r.engine);
    r.eval(R"(
        var ctx = wx.createWebAudioContext();
        var silent = ctx.createBufferSource();
        silent.buffer = ctx.createBuffer(1, 4410, 44100);
        var mute = ctx.createGain();
        mute.gain.value = 0;
        silent.connect(mute).connect(ctx.destination);
        silent.onended = function () { __log.push('silent ended ' + __audioSeq); };
        var seq = __audioSeq;
        silent.start();
        var osc = ctx.createOscillator();
        osc.type = 'triangle';
        osc.frequency.value = 441;
        osc.connect(ctx.destination);
        osc.onended = function () { __log.push('osc ended'); };
        osc.start();
        osc.stop(0.05);
        // 8 frames of a 16-bit mono WAV at 8000 Hz, 16 bytes into a buffer of other bytes.
        var whole = new Uint8Array(100).fill(0x55);
        var wav = new DataView(whole.buffer, 16, 60);
        [0x46464952, 0, 0x45564157, 0x20746d66, 16].forEach(function (v, i) {
          wav.setUint32(i * 4, v, true); });
        wav.setUint32(4, 52, true);
        wav.setUint16(20, 1, true); wav.setUint16(22, 1, true); wav.setUint32(24, 8000, true);
        wav.setUint32(28, 16000, true); wav.setUint16(32, 2, true); wav.setUint16(34, 16, true);
        wav.setUint32(36, 0x61746164, true); wav.setUint32(40, 16, true);
        ctx.decodeAudioData(new Uint8Array(whole.buffer, 16, 60)).then(function (b) {
          __log.push('decoded ' + b.length + ' ' + b.sampleRate + ' ' + b.numberOfChannels); });
        ctx.decodeAudioData(new Uint8Array(40).fill(7).buffer, null, function (e) {
          __log.push('fail ' + (e.errMsg.indexOf('decodeAudioData:fail ') === 0)); });
    )");
    // The start runs in a later task, the player after its lead: a few frames.
    for (int i = 0; i < 10 && r.eval("String(osc.__player() !== null)") != "true"; ++i)
        r.tick();
    const std::string path = r.eval("osc.__player().src");
    ASSERT_TRUE(path.starts_with("wxfile://tmp/")) << path;
    std::ifstream in(
        fs::path(ZRV_FIXTURES_DIR) / "audio" / "osc_triangle_441.wav", std::ios::binary);
    const std::vector<std::uint8_t> golden(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(r.eval("__b64encode(wx.getFileSystemManager().readFileSync(osc.__player().src))"),
        js::bridge_bin::base64_encode(golden));
    // A failure is reported at once; the decoded buffer comes in a later task.
    EXPECT_EQ(r.take(), (Lines { "fail true", "decoded 8 8000 1" }));
    // The tone lasts 0.05 s and the silent source 0.1 s, on the app clock.
    r.tick(10);
    EXPECT_EQ(r.take(), (Lines { "osc ended", "silent ended " + r.eval("seq + 1") }));
}

// The older media APIs over the inner contexts: a second playVoice takes the first one's
// callbacks away; previews map videos to posters; offscreen canvases get their default size.
TEST(InnerAudio, MediaExtensions)
{
    Program r;
    ASSERT_TRUE(r.engine);
    r.eval(R"(
        wx.playVoice({filePath: 'missing-one.mp3', fail: function (e) { __log.push('first ' + e.errMsg); }});
        wx.playVoice({filePath: 'missing-two.mp3', fail: function (e) { __log.push('second ' + e.errMsg); }});
        wx.getBackgroundAudioPlayerState().then(function (s) {
          __log.push('state ' + s.status + ' ' + s.downloadPercent + ' ' + JSON.stringify(s.dataUrl)); });
        var sent = [];
        var request = __native_host_request;
        __native_host_request = function (kind, json) { sent.push(kind + ' ' + json); return request(kind, json); };
        wx.previewMedia({sources: [{url: 'a.mp4', type: 'video'}, {url: 'b.png'}], current: 1});
        wx.previewMedia({sources: [{type: 'video'}, {url: 'c.png'}], current: 0});
        var canvas = wx.createOffscreenCanvas(0, 0);
        var sizes = [canvas.width, canvas.height, wx.createOffscreenCanvas({type: 'webgl'})];
        canvas.width = 64;
        sizes.push(canvas.width, canvas._css[0]);
    )");
    EXPECT_EQ(r.eval("JSON.stringify(sizes)"), "[300,150,null,64,64]");
    EXPECT_EQ(r.eval("JSON.stringify(sent)"),
        R"(["previewImage {\"urls\":[\"\",\"b.png\"],\"videos\":[\"a.mp4\",\"\"],\"current\":1}",)"
        R"("previewImage {\"urls\":[\"c.png\"],\"videos\":[\"\"],\"current\":0}"])");
    Lines lines = r.until("second playVoice:fail file not found: missing-two.mp3");
    if (std::find(lines.begin(), lines.end(), "state 2 0 \"\"") == lines.end()) {
        const Lines more = r.until("state 2 0 \"\"");
        lines.insert(lines.end(), more.begin(), more.end());
    }
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                  [](const std::string& l) { return l.starts_with("first"); }),
        0);
}

// The old audio tag plays through the player of its id: the page API drives it, its events reach
// the page's handlers, and a missing file comes back with the old numeric code.
TEST(InnerAudio, LegacyAudioTagSharesThePlayerOfItsId)
{
    auto files = audio_app();
    files["pages/a/a.wxml"]
        = "<audio id='one' src='beep.wav' bindplay='on' bindpause='on' bindended='on'/>"
          "<audio id='bad' src='missing.mp3' controls binderror='on'/>";
    files["pages/a/a.js"] = "Page({ on: function (e) { __log.push(e.currentTarget.id + ' ' + e.type"
                            " + ' ' + JSON.stringify(e.detail)); } });";
    Program r(files);
    ASSERT_TRUE(r.engine);
    r.tick();
    // The failure first: waiting for it after the play could let the 1 s sound run to its end
    // on a slow machine.
    (void)r.until(R"(bad error {"errMsg":4})");
    r.eval("wx.createAudioContext('one').play()");
    (void)r.until("one play {}");
    r.eval("wx.createAudioContext('one').pause()");
    r.tick();
    EXPECT_EQ(r.take(), (Lines { "one pause {}" }));
}

// The temporary files behind WebAudio's decodes: named by their content, private, and removable
// only inside the temporary area.
TEST(InnerAudio, TemporaryFilesStayInTheirArea)
{
    Program r;
    ASSERT_TRUE(r.engine);
    r.eval(R"(
        var fs = wx.getFileSystemManager();
        var wav = __native_temp_write(__b64encode(new Uint8Array([82,73,70,70,0,0,0,0,87,65,86,69])));
        var other = __native_temp_write(__b64encode(new Uint8Array([1, 2, 3])));
        fs.writeFileSync(wx.env.USER_DATA_PATH + '/keep.bin', 'x');
        __native_temp_remove(wx.env.USER_DATA_PATH + '/keep.bin');
        __native_temp_remove('wxfile://tmp/../usr/keep.bin');
    )");
    EXPECT_TRUE(r.eval("wav").ends_with(".wav")) << r.eval("wav");
    EXPECT_TRUE(r.eval("other").ends_with(".bin")) << r.eval("other");
    EXPECT_EQ(r.eval("__native_temp_write('not base64!')"), "");
    EXPECT_EQ(r.eval("fs.readFileSync(wx.env.USER_DATA_PATH + '/keep.bin', 'utf8')"), "x");
    r.eval("__native_temp_remove(wav)");
    EXPECT_EQ(r.eval("(function () { try { fs.accessSync(wav); return 'there'; } catch (e) {"
                     " return 'gone'; } })() + ' ' + fs.statSync(other).size"),
        "gone 3");
}

// A player starts at the whole frame of its context's position, without copying samples.
TEST(InnerAudio, SliceStartsAtTheWholeFrame)
{
    inner_audio::Pcm pcm;
    pcm.samples = std::make_shared<std::vector<float>>(48000 * 2 * 2);
    pcm.sample_rate = 48000;
    pcm.channels = 2;
    const struct {
        double position;
        std::size_t next;
    } cases[] = { { 1.5, 144000 }, { -1, 0 }, { 1.00001, 96000 }, { 1e300, 192000 } };
    for (const auto& c : cases) {
        const auto s = inner_audio::output::make_slice(pcm, c.position);
        EXPECT_EQ(s.next, c.next) << c.position;
        EXPECT_EQ(s.samples.get(), pcm.samples.get());
    }
}

} // namespace
} // namespace zrv::host

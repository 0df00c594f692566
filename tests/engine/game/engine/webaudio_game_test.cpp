#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/game/engine/game_engine.h"
#include "engine/game/engine/game_options.h"
#include "engine/json/json.h"
#include "tests/support/webaudio_render/webaudio_render.h"

namespace zrv::game {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kAudioFrameUs = 16667;

struct AudioGame {
    std::unique_ptr<GameEngine> engine;
    uint64_t frame { 0 };

    explicit AudioGame(const char* fixture = "webaudio",
        const char* options_json = R"({"fixedClock":true,"appId":"webaudio"})")
    {
        auto options = GameOptions::from_json(options_json);
        EXPECT_TRUE(options.is_ok());
        const fs::path root = fs::path(ZRV_FIXTURES_DIR) / "games" / fixture;
        auto created
            = GameEngine::create(root, fs::temp_directory_path() / "zrv-webaudio-game-data", 375,
                667, options.release_value(), 2.0f);
        EXPECT_TRUE(created.is_ok()) << (created.is_error() ? created.error().message : "");
        if (created.is_ok()) engine = created.release_value();
    }
    void steps(uint64_t n)
    {
        for (uint64_t i = 0; i < n; ++i)
            engine->pump_ex(++frame * kAudioFrameUs);
    }
    std::string eval(std::string_view script)
    {
        auto r = engine->eval(script);
        EXPECT_TRUE(r.is_ok()) << (r.is_error() ? r.error().message : "");
        return r.is_ok() ? r.value() : std::string();
    }
    JsonValue log() { return json::parse(eval("JSON.stringify(wa.log)")).value(); }
};

bool has(const JsonValue& log, std::string_view line)
{
    for (const JsonValue& v : log)
        if (v.get<std::string>() == line) return true;
    return false;
}

// A game's WebAudio reaches the native graph: sources end on the rendered clock, the API's
// failures carry their names, and a decode of garbage settles with the decoder's error.
TEST(GameWebAudio, GraphRendersOnTheGameClock)
{
    AudioGame g;
    ASSERT_TRUE(g.engine);
    EXPECT_EQ(g.eval("String(wa.sampleRate)"), "48000");
    EXPECT_EQ(g.eval("String(wa.startTime)"), "0");
    EXPECT_EQ(g.eval("String(wa.gainValue)"), "0.5");
    EXPECT_EQ(g.eval("String(wa.connectReturnsTarget)"), "true");

    const struct {
        const char* name;
        const char* error;
    } errors[] = {
        { "secondStart", "InvalidStateError: start 只能调一次" },
        { "notANode", "TypeError: connect 的目标必须是 AudioNode 或 AudioParam" },
        { "nanWhen", "TypeError: when 必须是有限数" },
        { "badBuffer",
            "NotSupportedError: numberOfChannels 1~32、length > 0、sampleRate 3000~768000" },
        { "listenerParam", "InvalidAccessError: listener 的参数不能接连线" },
        { "channel", "IndexSizeError: channel 越界" },
        { "fftSize", "IndexSizeError: fftSize 必须是 32~32768 的 2 的幂" },
        { "byteIntoFloat", "TypeError: 参数类型不对" },
    };
    for (const auto& e : errors)
        EXPECT_EQ(g.eval(std::string("wa.errors.") + e.name), e.error) << e.name;

    // Nothing has rendered before the first step: the tone has not ended.
    EXPECT_FALSE(has(g.log(), "osc ended true"));
    g.steps(2);
    EXPECT_FALSE(has(g.log(), "osc ended true"));
    // 60 steps of 16.667 ms: one second of game time, rendered in whole quanta.
    g.steps(58);
    const JsonValue log = g.log();
    EXPECT_TRUE(has(log, "osc ended true")) << json::write(log);
    EXPECT_TRUE(has(log, "buffer ended")) << json::write(log);
    EXPECT_TRUE(has(log, "rejected decodeAudioData:fail data 必须是 ArrayBuffer"));
    bool decode_failed = false;
    for (const JsonValue& v : log)
        if (v.get<std::string>().starts_with("rejected decodeAudioData:fail ")
            && v.get<std::string>().find("ArrayBuffer") == std::string::npos)
            decode_failed = true;
    EXPECT_TRUE(decode_failed) << json::write(log);
    // 2205 frames at 22050 Hz come out at the context's 48000 Hz: round(48000 · 2205 / 22050).
    EXPECT_TRUE(has(log, "decoded wav")) << json::write(log);
    EXPECT_EQ(g.eval("JSON.stringify([wa.decoded.channels, wa.decoded.length, wa.decoded.rate])"),
        "[1,4800,48000]");
    // The output starts at the first step's clock and renders whole quanta of 128 frames.
    const uint64_t due = 59 * kAudioFrameUs * 48000 / 1000000;
    const double expected = double(due / 128 * 128) / 48000.0;
    EXPECT_NEAR(std::stod(g.eval("String(wa.ctx.currentTime)")), expected, 1e-9);
}

// A system interruption suspends the context once, refuses "resume" while it lasts, and lets
// it resume after it ended; closing keeps the clock where it stopped.
TEST(GameWebAudio, InterruptionSuspendsAndRefusesResume)
{
    AudioGame g;
    ASSERT_TRUE(g.engine);
    g.steps(3);
    g.engine->audio_interruption(true);
    g.engine->audio_interruption(true);
    g.eval("tryResume('during')");
    g.steps(2);
    g.engine->audio_interruption(false);
    g.eval("tryResume('after')");
    g.steps(2);
    const JsonValue log = g.log();
    size_t suspended = 0;
    for (const JsonValue& v : log)
        if (v.get<std::string>() == "state suspended") ++suspended;
    EXPECT_EQ(suspended, 1u) << json::write(log);
    EXPECT_TRUE(has(log, "state running")) << json::write(log);
    EXPECT_TRUE(has(log, "after resumed running")) << json::write(log);
    bool refused = false;
    for (const JsonValue& v : log)
        if (v.get<std::string>().starts_with("during refused InvalidStateError")) refused = true;
    EXPECT_TRUE(refused) << json::write(log);

    g.eval("closeNow()");
    const std::string closed_at = g.eval("String(wa.closedAt)");
    g.steps(5);
    EXPECT_EQ(g.eval("String(wa.ctx.currentTime)"), closed_at);
    EXPECT_EQ(g.eval("wa.errors.afterClose"), "InvalidStateError: 上下文已经关闭");
}

// Dropped nodes that crowd the graph make the engine collect after the step; their slots
// come back without the game asking for a collection.
TEST(GameWebAudio, CrowdedGraphIsCollected)
{
    // Making and collecting 3,900 nodes is slow under the sanitizers: the script watchdog
    // must not cut it short.
    AudioGame g("webaudio", R"({"fixedClock":true,"appId":"webaudio","watchdogMs":60000})");
    ASSERT_TRUE(g.engine);
    g.eval("fillSlots(3900)");
    const int before = std::stoi(g.eval("String(nodeCount())"));
    EXPECT_GT(before, 3850);
    g.steps(3);
    EXPECT_LT(std::stoi(g.eval("String(nodeCount())")), 100);
}

std::string read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The numbers after the JSON answer of each "analyser" and "freqResponse" call of an op-list
// render, as floats; NaN stays NaN.
std::vector<std::vector<float>> data_answers(const std::vector<std::string>& lines)
{
    std::vector<std::vector<float>> out;
    for (const std::string& line : lines) {
        if (!line.starts_with("analyser ") && !line.starts_with("freqResponse ")) continue;
        std::istringstream in(line);
        std::string op, answer, word;
        in >> op >> answer;
        std::vector<float> v;
        while (in >> word)
            v.push_back(word == "null" ? NAN : std::stof(word));
        out.push_back(std::move(v));
    }
    return out;
}

float number(const JsonValue& v)
{
    if (v.is_string()) return v == "inf" ? INFINITY : v == "-inf" ? -INFINITY : NAN;
    return float(v.get<double>());
}

// Every WebAudio fixture, its graph built by game script through wx.createWebAudioContext
// (tests/fixtures/games/webaudio_ops), gives a ZORV_AUDIO_DUMP equal byte for byte to the
// op-list render, and the same analyser and frequency-response answers.
TEST(GameWebAudio, EveryFixtureGraphInScriptDumpsAsItsCallList)
{
    const fs::path dir = fs::path(ZRV_FIXTURES_DIR) / "webaudio";
    const fs::path scratch
        = fs::temp_directory_path() / ("zrv-webaudio-ops-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    std::size_t checked = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const fs::path p = entry.path();
        if (p.extension() != ".json" || p.stem().extension() == ".answers") continue;
        const std::string name = p.stem().string();
        SCOPED_TRACE(name);
        const std::string text = read(p);
        auto want = test::webaudio::render(text, scratch.string());
        ASSERT_TRUE(want.is_ok()) << want.error().message;
        const std::vector<float>& samples = want.value().samples;
        const JsonValue fx = json::parse(text).value();
        const uint64_t frames = fx["frames"].get<uint64_t>();
        std::set<uint64_t> later;
        for (const JsonValue& op : fx["ops"])
            if (op.contains("at")) later.insert(op["at"].get<uint64_t>());

        const fs::path dump = scratch / (name + ".game.f32");
        ::setenv("ZORV_AUDIO_DUMP", dump.c_str(), 1);
        std::string answers;
        {
            AudioGame g("webaudio_ops");
            ::unsetenv("ZORV_AUDIO_DUMP");
            ASSERT_TRUE(g.engine);
            g.eval("build(" + text + ")");
            // The output starts at the first step's clock; a step at start + ⌈f · 10⁶ / 48000⌉
            // µs has rendered exactly f frames (f a multiple of 128).
            constexpr uint64_t kStart = 1000;
            auto render_to
                = [&](uint64_t f) { g.engine->pump_ex(kStart + (f * 1000000 + 47999) / 48000); };
            render_to(0);
            for (uint64_t at : later) {
                render_to(at);
                g.eval("later(" + std::to_string(at) + ")");
            }
            render_to((frames + 127) / 128 * 128);
            answers = g.eval("answers()");
        }
        const std::string got = read(dump);
        ASSERT_GE(got.size(), samples.size() * 4);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            float v;
            std::memcpy(&v, got.data() + i * 4, 4);
            ASSERT_EQ(std::memcmp(&v, &samples[i], 4), 0)
                << "frame " << i / 2 << " channel " << i % 2 << ": " << v << " vs " << samples[i];
        }
        const auto expected = data_answers(want.value().answers);
        const JsonValue script = json::parse(answers).value();
        ASSERT_EQ(script.size(), expected.size());
        for (std::size_t a = 0; a < expected.size(); ++a) {
            ASSERT_EQ(script[a].size(), expected[a].size()) << "answer " << a;
            for (std::size_t i = 0; i < expected[a].size(); ++i) {
                const float w = expected[a][i], v = number(script[a][i]);
                if (std::isnan(w))
                    EXPECT_TRUE(std::isnan(v)) << "answer " << a << " value " << i;
                else
                    EXPECT_EQ(v, w) << "answer " << a << " value " << i;
            }
        }
        ++checked;
    }
    fs::remove_all(scratch);
    EXPECT_GE(checked, 40u);
}

} // namespace
} // namespace zrv::game

// The game engine object on its own: the cost of a pump with nothing to do and with a far
// timer, the CPU frame output of a full-screen main canvas beside a plain memcpy of the same
// bytes, and frames with native buttons and a toast composed over it. (The paddle loop beside
// headless Chromium, with CPU per frame and late frames, is bench_game_host.)

#include "engine/game/engine/game_engine.h"
#include "engine/game/engine/game_options.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kTickUs = 16667;

struct Game {
    fs::path root;
    std::unique_ptr<zrv::game::GameEngine> engine;

    Game(const std::string& name, const std::string& script, uint32_t w, uint32_t h)
    {
        root = fs::temp_directory_path()
            / ("zrv-game-bench-" + name + "-" + std::to_string(::getpid()));
        fs::create_directories(root);
        std::ofstream(root / "game.json") << "{}";
        std::ofstream(root / "game.js") << script;
        auto options = zrv::game::GameOptions::from_json(R"({"fixedClock":true,"appId":"bench"})");
        auto made = zrv::game::GameEngine::create(
            root, root / "data", w, h, options.release_value(), 2.0f);
        if (made.is_error()) std::abort();
        engine = made.release_value();
        while (engine->poll_event()) { }
    }
    ~Game()
    {
        engine.reset();
        fs::remove_all(root);
    }
};

void drain(zrv::game::GameEngine& game)
{
    while (game.poll_event()) { }
}

void BM_EmptyPump(benchmark::State& state)
{
    Game game("empty", "", 375, 667);
    uint64_t t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(game.engine->pump_ex(t += kTickUs));
        drain(*game.engine);
    }
}
BENCHMARK(BM_EmptyPump);

void BM_IdlePumpWithFarTimer(benchmark::State& state)
{
    Game game("idle", "setTimeout(function () {}, 1e9);", 375, 667);
    uint64_t t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(game.engine->pump_ex(t += kTickUs));
        drain(*game.engine);
    }
}
BENCHMARK(BM_IdlePumpWithFarTimer);

// A game that paints its 750 x 1334 background once and then touches one pixel per frame, so
// every frame is new.
const char* kFullScreen = R"(
    var c = wx.createCanvas(); c.width = 750; c.height = 1334;
    var ctx = c.getContext('2d'); var n = 0;
    ctx.fillStyle = '#000000'; ctx.fillRect(0, 0, 750, 1334);
    (function f() { ctx.fillStyle = n++ % 2 ? '#102030' : '#203040'; ctx.fillRect(0, 0, 1, 1); requestAnimationFrame(f); })();
)";

void BM_PumpOnly(benchmark::State& state)
{
    Game game("pump", kFullScreen, 375, 667);
    uint64_t t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(game.engine->pump_ex(t += kTickUs));
        drain(*game.engine);
    }
}
BENCHMARK(BM_PumpOnly);

void BM_PumpAndFrameRgba(benchmark::State& state)
{
    Game game("frame", kFullScreen, 375, 667);
    uint64_t t = 0;
    for (auto _ : state) {
        game.engine->pump_ex(t += kTickUs);
        drain(*game.engine);
        benchmark::DoNotOptimize(game.engine->frame_rgba().bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 750 * 1334 * 4);
}
BENCHMARK(BM_PumpAndFrameRgba);

// The same with a half-transparent pixel left in the frame, which takes the converting loop.
void BM_PumpAndFrameRgbaTranslucent(benchmark::State& state)
{
    Game game("translucent",
        std::string(kFullScreen) + "ctx.fillStyle = 'rgba(0,0,0,0.5)'; ctx.fillRect(5, 5, 1, 1);",
        375, 667);
    uint64_t t = 0;
    for (auto _ : state) {
        game.engine->pump_ex(t += kTickUs);
        drain(*game.engine);
        benchmark::DoNotOptimize(game.engine->frame_rgba().bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 750 * 1334 * 4);
}
BENCHMARK(BM_PumpAndFrameRgbaTranslucent);

// The full-screen game with two native buttons and a toast over it: every frame composes the
// engine's own layers over the canvas.
void BM_PumpAndFrameWithButtonsAndToast(benchmark::State& state)
{
    Game game("buttons", std::string(kFullScreen) + R"(
            wx.createFeedbackButton({ type: 'text', text: '反馈',
                style: { left: 10, top: 40, width: 80, height: 32, backgroundColor: '#07c160',
                         color: '#ffffff', fontSize: 14, borderRadius: 6 } });
            wx.createGameClubButton({ style: { left: 300, top: 40, width: 40, height: 40 } });
            wx.showToast({ title: '加载中', icon: 'none', duration: 1e9 });
        )",
        375, 667);
    uint64_t t = 0;
    for (auto _ : state) {
        game.engine->pump_ex(t += kTickUs);
        drain(*game.engine);
        benchmark::DoNotOptimize(game.engine->frame_rgba().bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 750 * 1334 * 4);
}
BENCHMARK(BM_PumpAndFrameWithButtonsAndToast);

void BM_MemcpyFrame(benchmark::State& state)
{
    std::vector<uint8_t> a(750 * 1334 * 4, 7), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_MemcpyFrame);

} // namespace

BENCHMARK_MAIN();

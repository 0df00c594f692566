// WebAssembly in a game beside its peers, in one run: SHA-256 of 16 MiB and a 256×256 f64
// matrix product through a game's WXWebAssembly, through the bare WebAssembly of a fresh
// SpiderMonkey global, and written in JavaScript there; an export that does nothing called
// 10^7 times both ways; and round trips of a small and a 1 MiB message to a game's worker.
// Prints the best of several runs of each and the ratios. `bench_wasm worker` runs only the
// worker round trips (for a profiler).

#include "engine/base/file.h"
#include "engine/game/engine/game_engine.h"
#include "engine/game/engine/game_options.h"
#include "engine/js/binary.h"
#include "engine/js/js_runtime.h"
#include "engine/js/spidermonkey.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string read_text(const fs::path& path)
{
    auto text = zrv::read_regular_file(path);
    if (!text) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return *text;
}

// Best wall time of `runs` calls, in milliseconds, after one call to warm up.
double best_ms(int runs, const std::function<std::string()>& call, std::string* answer = nullptr)
{
    std::string first = call();
    if (answer) *answer = first;
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        call();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

// The best wall times of two calls taken in turn, `runs` of each after one to warm up, so
// whatever else loads the machine falls on both alike.
std::pair<double, double> best_pair_ms(int runs, const std::function<std::string()>& a,
    const std::function<std::string()>& b, std::string* answer_a = nullptr,
    std::string* answer_b = nullptr)
{
    std::string first_a = a(), first_b = b();
    if (answer_a) *answer_a = first_a;
    if (answer_b) *answer_b = first_b;
    double best_a = 1e300, best_b = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        a();
        best_a = std::min(
            best_a, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        t0 = Clock::now();
        b();
        best_b = std::min(
            best_b, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return { best_a, best_b };
}

std::unique_ptr<zrv::game::GameEngine> make_game(const fs::path& root)
{
    auto options = zrv::game::GameOptions::from_json(
        R"({"fixedClock":true,"appId":"bench","watchdogMs":600000})");
    auto made = zrv::game::GameEngine::create(
        root, root / "data", 375, 667, options.release_value(), 2.0f);
    if (made.is_error()) {
        std::fprintf(stderr, "game: %s\n", made.error().message.c_str());
        std::exit(1);
    }
    return made.release_value();
}

std::string must(zrv::Result<std::string> r)
{
    if (r.is_error()) {
        std::fprintf(stderr, "%s\n", r.error().message.c_str());
        std::exit(1);
    }
    return r.release_value();
}

} // namespace

int main(int argc, char** argv)
{
    const bool worker_only = argc > 1 && std::string_view(argv[1]) == "worker";
    const fs::path modules = ZRV_BENCH_WASM_DIR;
    const std::string kernels = read_text(ZRV_BENCH_KERNELS);
    const fs::path root
        = fs::temp_directory_path() / ("zrv-wasm-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "game");
    fs::create_directories(root / "worker" / "workers");
    for (const char* name : { "sha256.wasm", "matmul.wasm" })
        fs::copy_file(modules / name, root / "game" / name);

    double sha_game = 0, sha_bare = 0, sha_js = 0, mm_game_ms = 0, mm_bare_ms = 0, mm_js_ms = 0,
           calls_game = 0, calls_bare = 0;
    std::string digest_game, digest_bare, digest_js, mm_game, mm_bare, mm_js;
    if (!worker_only) {
        // The game: the kernels over WXWebAssembly (instantiate has settled when it returns).
        std::ofstream(root / "game" / "game.json") << "{}";
        std::ofstream(root / "game" / "game.js")
            << kernels
            << "\nvar loaded = {};\n"
               "Promise.all(['sha256.wasm', 'matmul.wasm'].map(function (n) {\n"
               "  return WXWebAssembly.instantiate(n, {}).then(function (r) { loaded[n] = "
               "r.instance.exports; });\n"
               "})).then(function () { GameGlobal.bench = makeBench(function (n) { return "
               "loaded[n]; "
               "}); });\n";
        auto game = make_game(root / "game");
        game->pump_ex(16667);

        // A fresh global with the bare engine and the module bytes by name.
        auto bare = zrv::js::JsRuntime::create().release_value();
        bare->allow_wasm(true);
        (void)bare->register_raw(
            "__bench_bytes", [modules](JSContext* cx, JS::CallArgs& args) -> zrv::Result<void> {
                JS::RootedString text(cx, args[0].toString());
                JS::UniqueChars name = JS_EncodeStringToUTF8(cx, text);
                auto bytes = zrv::read_file_bytes(modules / name.get(), 1 << 30);
                if (bytes.is_error()) return bytes.release_error();
                JSObject* buffer = zrv::js::binary::array_buffer(cx, bytes.release_value());
                if (!buffer) return zrv::js::pending_exception();
                args.rval().setObject(*buffer);
                return {};
            });
        must(bare->eval(kernels
            + "\nvar bench = makeBench(function (name) { return new WebAssembly.Instance("
              "new WebAssembly.Module(__bench_bytes(name)), {}).exports; }); 1"));

        // The game's kernels need their instances, made on the first call.
        must(game->eval("bench.shaWasm(), 1"));

        std::tie(sha_game, sha_bare) = best_pair_ms(
            9, [&] { return must(game->eval("bench.shaWasm()")); },
            [&] { return must(bare->eval("bench.shaWasm()")); }, &digest_game, &digest_bare);
        sha_js = best_ms(
            3, [&] { return must(bare->eval("bench.shaJs()")); }, &digest_js);
        std::tie(mm_game_ms, mm_bare_ms) = best_pair_ms(
            9, [&] { return must(game->eval("String(bench.mmWasm())")); },
            [&] { return must(bare->eval("String(bench.mmWasm())")); }, &mm_game, &mm_bare);
        mm_js_ms = best_ms(
            3, [&] { return must(bare->eval("String(bench.mmJs())")); }, &mm_js);
        std::tie(calls_game, calls_bare) = best_pair_ms(
            5, [&] { return must(game->eval("String(bench.calls())")); },
            [&] { return must(bare->eval("String(bench.calls())")); });
        if (digest_game != digest_bare || digest_game != digest_js || mm_game != mm_bare
            || mm_game != mm_js) {
            std::fprintf(stderr, "results differ: %s %s %s / %s %s %s\n", digest_game.c_str(),
                digest_bare.c_str(), digest_js.c_str(), mm_game.c_str(), mm_bare.c_str(),
                mm_js.c_str());
            return 1;
        }
        game.reset();
    }

    // Worker round trips: the game posts again as soon as the echo arrives, in its own step.
    std::ofstream(root / "worker" / "game.json") << R"({"workers":"workers"})";
    std::ofstream(root / "worker" / "workers" / "index.js")
        << "worker.onMessage(function (m) { worker.postMessage(m); });";
    std::ofstream(root / "worker" / "game.js")
        << "var w = wx.createWorker('workers/index.js'), left = 0, payload = null;\n"
           "w.onMessage(function () { if (--left > 0) w.postMessage(payload); });\n"
           "GameGlobal.trips = function (n, bytes) { left = n; payload = bytes ? new "
           "Uint8Array(bytes) : { a: 1, b: 'x' }; "
           "w.postMessage(payload); };\n"
           "GameGlobal.left = function () { return left; };\n";
    auto host = make_game(root / "worker");
    uint64_t tick = 0;
    // The host pumps as fast as it can, as a game's host does while the worker answers; whether
    // the trips are over is asked only every 16th step, so the harness's own evaluation stays
    // out of the figure (the few steps it pumps beyond the last trip are a rounding error).
    auto trips_us = [&](int n, int bytes) {
        must(host->eval("trips(" + std::to_string(n) + ", " + std::to_string(bytes) + "), 1"));
        const auto t0 = Clock::now();
        for (uint32_t i = 1;; ++i) {
            host->pump_ex(tick += 16667);
            if (i % 16 == 0 && must(host->eval("left()")) == "0") break;
        }
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
    };
    // Several batches each: the best and the median, since other work on the machine lands on
    // one batch or another.
    struct Trips {
        double best;
        double median;
    };
    auto batches = [&](int n, int bytes) {
        std::vector<double> each;
        for (int b = 0; b < 7; ++b)
            each.push_back(trips_us(n, bytes));
        std::sort(each.begin(), each.end());
        return Trips { each.front(), each[each.size() / 2] };
    };
    // What one engine step costs on its own, with no message in flight.
    const double step_us = [&] {
        const auto t0 = Clock::now();
        for (int i = 0; i < 5000; ++i)
            host->pump_ex(tick += 16667);
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / 5000;
    }();
    (void)trips_us(200, 0);
    const Trips small = batches(1000, 0);
    const Trips large = batches(20, 1 << 20);
    host.reset();
    fs::remove_all(root);

    double load[3] = { 0, 0, 0 };
    (void)getloadavg(load, 3);
    std::printf("nproc %u  load average %.2f %.2f %.2f\n", std::thread::hardware_concurrency(),
        load[0], load[1], load[2]);
    std::printf("sha256 16 MiB      WXWebAssembly %8.2f ms  bare %8.2f ms  JavaScript %8.2f ms\n",
        sha_game, sha_bare, sha_js);
    std::printf("matmul 256 f64     WXWebAssembly %8.2f ms  bare %8.2f ms  JavaScript %8.2f ms\n",
        mm_game_ms, mm_bare_ms, mm_js_ms);
    std::printf(
        "10^7 export calls  WXWebAssembly %8.2f ms  bare %8.2f ms\n", calls_game, calls_bare);
    std::printf("worker round trip  small %8.2f us (median %.2f)  1 MiB %8.2f us (median %.2f)  "
                "(an engine step alone: %.2f us)\n",
        small.best, small.median, large.best, large.median, step_us);
    std::printf(
        "ratios: sha256 WX/bare %.3f (goal <= 1.05), matmul WX/bare %.3f (goal <= 1.05), "
        "calls WX/bare %.3f (goal <= 1.5), sha256 JS/wasm %.2f (goal >= 1.5), small trip %.2f us "
        "(goal < 50)\n",
        sha_game / sha_bare, mm_game_ms / mm_bare_ms, calls_game / calls_bare, sha_js / sha_bare,
        small.best);
    return 0;
}

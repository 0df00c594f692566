// The mini-game host through the C interface beside its peers, in one run:
// - the paddle loop ticked at 60 Hz by a steady-clock loop, beside headless Chromium running a
//   plain requestAnimationFrame loop drawing the same rectangles: callback interval p50 and p99,
//   frames later than 1.5 periods, CPU per frame;
// - creating a game of 200 modules cold and with its scripts precompiled, beside the plain
//   SpiderMonkey shell evaluating the same sources.
// Seconds per loop from ZRV_BENCH_SECONDS (10 by default).

#include "bench/support/devtools_peer.h"

#include <zorvane/zorvane.h>

#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// One 60 Hz period, 16.67 ms. summarise counts a gap above 1.5 of these, 25 ms, as late, and main
// measures the engine's p99 against it.
constexpr double kPeriodMs = 1000.0 / 60.0;

// User and system time of the whole process, all threads together, so work done off the calling
// thread counts too. Only the difference between two readings is used.
double cpu_ms()
{
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0
        + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// Nearest rank, with no interpolation: of 10 values, p 0.5 gives rank 5, v[4], and p 0.99 gives
// ceil(9.9) = 10, v[9]. Below 100 values p99 is therefore the maximum. The vector is taken by
// value because it is sorted here; an empty one gives -1.
double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t k = size_t(std::ceil(p * double(v.size())));
    // The rank is held within 1 to the size before it becomes an index, so p = 0 reads the first
    // value and does not wrap below zero.
    return v[std::min(std::max<size_t>(k, 1), v.size()) - 1];
}

// A figure of -1 means it was not measured; main prints it as it is but leaves it out of the CPU
// ratio.
struct Loop {
    double p50 = -1;
    double p99 = -1;
    int late = 0;
    int frames = 0;
    double cpu_per_frame = -1;
};

// Takes callback times in milliseconds, oldest first. n stamps make n - 1 gaps, so a single stamp
// still counts as a frame while its percentiles stay -1.
Loop summarise(const std::vector<double>& stamps, double cpu)
{
    Loop l;
    std::vector<double> gaps;
    for (size_t i = 1; i < stamps.size(); ++i)
        gaps.push_back(stamps[i] - stamps[i - 1]);
    l.p50 = percentile(gaps, 0.5);
    l.p99 = percentile(gaps, 0.99);
    // A long stall is one late gap however many periods it spans: 100 ms counts once, not five
    // times.
    l.late = int(
        std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 1.5 * kPeriodMs; }));
    l.frames = int(stamps.size());
    if (!stamps.empty()) l.cpu_per_frame = cpu / double(stamps.size());
    return l;
}

void write(const fs::path& path, const std::string& text)
{
    // Callers name files in folders that do not exist yet, such as m/m0.js under a new package
    // root.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The paddle game's drawing, with the callback times kept for the figures.
const char* kLoopScript = R"(
var canvas = wx.createCanvas();
var ctx = canvas.getContext('2d');
var W = canvas.width, H = canvas.height, frames = 0;
globalThis.stamps = [];
function frame() {
  stamps.push(performance.now());
  frames++;
  ctx.fillStyle = '#102030'; ctx.fillRect(0, 0, W, H);
  ctx.fillStyle = '#f0c040'; ctx.fillRect((frames * 2) % (W - 40), H - 20, 40, 8);
  ctx.fillStyle = '#ffffff'; ctx.fillRect((frames * 4) % (W - 8), 30, 8, 8);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
)";

struct EngineLoop {
    // From the times the script records inside its own callbacks. The CPU figure covers the whole
    // loop, pixel copies and event polling included.
    Loop frames;
    // The steady-clock loop's own ticks, as the pumps were called: what the frames can at best
    // follow on a loaded machine.
    Loop ticks;
};

EngineLoop engine_loop(const fs::path& dir, double seconds)
{
    write(dir / "loop/game.json", "{}");
    write(dir / "loop/game.js", kLoopScript);
    ZrvGame* game = zrv_game_create(
        (dir / "loop").c_str(), (dir / "data").c_str(), 375, 667, "{\"appId\":\"bench\"}", 2);
    if (!game) return {};
    // The clock and the CPU reading start after creation, so loading the game is not charged to
    // the frames.
    const auto start = Clock::now();
    const double cpu0 = cpu_ms();
    auto next = start;
    std::vector<double> ticks;
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        // The deadline advances from the last deadline, not from the current time, so late
        // wake-ups do not add up. A tick due at 50.0 ms that wakes at 53 ms is still followed by
        // one due at 66.7 ms. After a longer stall the overdue ticks run back to back.
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
        const auto us
            = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        ticks.push_back(double(us) / 1000.0);
        // The pump is given the time really elapsed, not the planned tick time, so a late wake-up
        // is passed on to the game.
        const uint32_t bits = zrv_game_pump_ex(game, uint64_t(us) + 1);
        if (bits & ZRV_GAME_FRAME_READY) {
            uint32_t w = 0, h = 0;
            zrv_game_frame_size(game, &w, &h);
            // Kept between frames so that resize allocates only when the frame grows; a fresh
            // buffer each time would add its cost to the CPU figure.
            static std::vector<uint8_t> pixels;
            pixels.resize(size_t(w) * h * 4);
            (void)zrv_game_pixels_into(
                game, pixels.data(), pixels.size(), size_t(w) * 4, ZRV_PIXEL_BGRA8);
        }
        while (zrv_game_poll_event(game)) { }
    }
    // Read before the stamps are turned into JSON, which is not part of a frame's work.
    const double cpu = cpu_ms() - cpu0;
    std::vector<double> stamps;
    if (const char* text = zrv_game_eval(game, "JSON.stringify(stamps)")) {
        // With exceptions switched off, bad JSON gives a value that is not an array, and the
        // stamps stay empty.
        auto v = nlohmann::json::parse(text, nullptr, false);
        if (v.is_array())
            for (const auto& s : v)
                stamps.push_back(s.get<double>());
    }
    zrv_game_destroy(game);
    // The ticks have no CPU time of their own, so 0 is passed and their table row shows 0.000.
    return { summarise(stamps, cpu), summarise(ticks, 0) };
}

Loop chromium_loop(const fs::path& dir, double seconds)
{
    if (!zrv::bench::have_chromium()) return {};
    // The canvas has 750 x 1334 pixels shown at 375 x 667, and scale(2,2) lets the script draw in
    // the smaller units while filling every pixel.
    write(dir / "loop.html",
        "<!doctype html><body style=margin:0><canvas id=c width=750 height=1334 "
        "style='width:375px;height:667px'></canvas><script>"
        "var ctx=document.getElementById('c').getContext('2d');ctx.scale(2,2);"
        "var W=375,H=667,frames=0;var stamps=[];"
        "function frame(){stamps.push(performance.now());frames++;"
        "ctx.fillStyle='#102030';ctx.fillRect(0,0,W,H);"
        "ctx.fillStyle='#f0c040';ctx.fillRect((frames*2)%(W-40),H-20,40,8);"
        "ctx.fillStyle='#ffffff';ctx.fillRect((frames*4)%(W-8),30,8,8);"
        "requestAnimationFrame(frame);}requestAnimationFrame(frame);</script>");
    zrv::bench::DevToolsPeer peer;
    if (!peer.start(dir / "profile")
        || !peer.open("file://" + (dir / "loop.html").string(), 375, 667, 2))
        return {};
    // Drops the callbacks recorded while the page was starting, so that the stamps cover about the
    // same span as the CPU readings around the sleep.
    peer.call("Runtime.evaluate", { { "expression", "stamps.length=0" } });
    const double cpu0 = peer.tree_cpu_ms();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = peer.tree_cpu_ms() - cpu0;
    auto v = peer.call("Runtime.evaluate",
        { { "expression", "JSON.stringify(stamps)" }, { "returnByValue", true } });
    std::vector<double> stamps;
    if (v && (*v)["result"].contains("value")) {
        // The reply's value is itself a string of JSON, so it needs a second parse.
        auto list
            = nlohmann::json::parse((*v)["result"]["value"].get<std::string>(), nullptr, false);
        if (list.is_array())
            for (const auto& s : list)
                stamps.push_back(s.get<double>());
    }
    return summarise(stamps, cpu);
}

// 200 modules of about 20 KB (enough for the bytecode cache) and a game.js requiring them all.
void write_big_package(const fs::path& root)
{
    std::string entry = "var sum = 0;\n";
    for (int i = 0; i < 200; ++i) {
        std::string body = "var table = [";
        while (body.size() < 20000)
            body += std::to_string(i) + ", 1, 2, 3, 4, 5, 6, 7, 8, 9, ";
        // Each module exports the result of a call, a number, so requiring it runs its code as
        // well as compiling it. The index in the names and tables makes every source different.
        body += "0];\nfunction f" + std::to_string(i)
            + "(x) { return x + table.length; }\nmodule.exports = f" + std::to_string(i) + "("
            + std::to_string(i) + ");\n";
        write(root / ("m/m" + std::to_string(i) + ".js"), body);
        entry += "sum += require('./m/m" + std::to_string(i) + "');\n";
    }
    write(root / "game.json", "{}");
    write(root / "game.js", entry);
}

// The data folder decides what is measured: a new one gives a cold start, the one given to the
// precompile call a warm one. The clock stops before the game is destroyed; a failed creation
// gives -1.
double create_ms(const fs::path& root, const fs::path& data)
{
    const auto t0 = Clock::now();
    ZrvGame* game
        = zrv_game_create(root.c_str(), data.c_str(), 375, 667, "{\"appId\":\"bench-modules\"}", 2);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!game) return -1;
    zrv_game_destroy(game);
    return ms;
}

// The plain shell evaluating the same sources, each as a function called once (the module
// shape), less the shell's own start-up.
double plain_spidermonkey_ms(const fs::path& root)
{
    if (std::system("command -v js102 >/dev/null 2>&1") != 0) return -1;
    std::string all = "var sum = 0;\n";
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(root / ("m/m" + std::to_string(i) + ".js"));
        const std::string text { std::istreambuf_iterator<char>(in), {} };
        // The wrapper supplies the module object that the sources assign to, and its return value
        // feeds the same sum as in game.js.
        all += "sum += (function(module) {" + text + "\nreturn module.exports; })({});\n";
    }
    write(root / "plain.js", all);
    write(root / "empty.js", "");
    // Times the whole shell process, start-up included, which is why an empty script is run as
    // well. A non-zero exit gives -1, and the loop below skips that round.
    auto run = [&](const fs::path& script) {
        const auto t0 = Clock::now();
        const std::string command = "js102 -f '" + script.string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return -1.0;
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    double best = -1, base = -1;
    for (int i = 0; i < 3; ++i) {
        const double ms = run(root / "plain.js");
        const double b = run(root / "empty.js");
        if (ms >= 0 && (best < 0 || ms < best)) best = ms;
        if (b >= 0 && (base < 0 || b < base)) base = b;
    }
    // The two minimums may come from different rounds: a best of 120 ms and a base of 15 ms give
    // 105 ms. If the empty script never ran, base is -1 and max makes it 0, so nothing is
    // subtracted.
    return best < 0 ? -1 : best - std::max(base, 0.0);
}

} // namespace

int main()
{
    const double seconds
        = std::getenv("ZRV_BENCH_SECONDS") ? std::atof(std::getenv("ZRV_BENCH_SECONDS")) : 10;
    // The process id keeps runs at the same time apart; the removal below clears what an earlier
    // process with the same id may have left.
    const fs::path dir
        = fs::temp_directory_path() / ("zrv-game-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::printf("cores %ld, %.0f s per loop\n", ::sysconf(_SC_NPROCESSORS_ONLN), seconds);

    // The two loops run one after the other, so neither competes with the other for the processor.
    const EngineLoop run = engine_loop(dir, seconds);
    const Loop& ours = run.frames;
    const Loop peer = chromium_loop(dir, seconds);
    std::printf("%-10s %8s %8s %6s %7s %14s\n", "60 Hz", "p50 ms", "p99 ms", "late", "frames",
        "CPU ms/frame");
    for (const auto& [name, l] : { std::pair { "zorvane", ours }, std::pair { "chromium", peer },
             std::pair { "ticks", run.ticks } })
        std::printf("%-10s %8.2f %8.2f %6d %7d %14.3f\n", name, l.p50, l.p99, l.late, l.frames,
            l.cpu_per_frame);
    if (ours.cpu_per_frame > 0 && peer.cpu_per_frame > 0)
        std::printf("CPU per frame: %.2f of Chromium's (goal at most 0.33)\n",
            ours.cpu_per_frame / peer.cpu_per_frame);
    std::printf(
        "p99 against the 16.67 ms tick: %+.2f ms (goal within 1 ms), late frames %d (goal 0)\n",
        ours.p99 - kPeriodMs, ours.late);
    // Shows how much of the lateness was already in the loop's wake-ups: a frame p99 of 18.0 ms
    // against a tick p99 of 17.5 ms prints +0.50.
    std::printf("against the loop's own ticks: p99 %+.2f ms, late frames %d of %d late ticks\n",
        ours.p99 - run.ticks.p99, ours.late, run.ticks.late);

    const fs::path big = dir / "modules";
    write_big_package(big);
    // Best of three each, as the shell's figure is: cold ones in fresh data folders (no cache).
    double cold = -1, warm = -1;
    (void)zrv_game_precompile(big.c_str(), (dir / "data-warm").c_str());
    // Cold and warm take turns, so a change in the machine's load falls on both. All warm rounds
    // share the folder filled before the loop.
    for (int i = 0; i < 3; ++i) {
        const double c = create_ms(big, dir / ("data-cold-" + std::to_string(i)));
        const double w = create_ms(big, dir / "data-warm");
        if (c >= 0 && (cold < 0 || c < cold)) cold = c;
        if (w >= 0 && (warm < 0 || w < warm)) warm = w;
    }
    // Runs after the creations because it writes its own scripts into the package folder.
    const double plain = plain_spidermonkey_ms(big);
    std::printf(
        "create, 200 modules: cold %.1f ms, precompiled %.1f ms, plain SpiderMonkey %.1f ms\n",
        cold, warm, plain);
    // Without the shell, or when start-up outweighs the scripts, plain is not positive and there
    // is no ratio to print.
    if (plain > 0)
        std::printf(
            "cold %.2f× plain (goal at most 1.5), precompiled %.2f× plain (goal below cold)\n",
            cold / plain, warm / plain);
    fs::remove_all(dir);
    return 0;
}

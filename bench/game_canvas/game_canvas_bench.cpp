// The game canvases beside headless Chromium's canvas, in one run:
// - a sprite frame on a 750 x 1334 canvas (2,000 drawImage, 200 fillRect, 50 fillText) with the
//   2D canvases on the CPU, on the GPU (Mesa, llvmpipe where there is no GPU) and in Chromium;
// - calls per second of four operations (fillRect, drawImage, fillText, a fillStyle change);
// - an image's src to its onload (a fresh data URI each time; the median of 20 loads) beside
//   Chromium's onload and img.decode() (medians too);
// - write_opaque_rows beside memcpy of the same rows, the best of alternating rounds.
// Frames per figure from ZRV_BENCH_FRAMES (30 by default). Beside each sprite frame, the CPU
// time of the thread that runs the game (the engine thread) per frame, and on the GPU that of the
// renderer's GL thread and of the driver's rasteriser threads. ZRV_BENCH_ONLY=cpu or gpu runs
// that sprite frame alone.

#include "bench/support/devtools_peer.h"

#include "engine/game/canvas/compose.h"

#include <zorvane/zorvane.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The middle of the times (the mean of the two middle ones for an even count): one load held up
// by the scheduler does not move it.
double median(std::vector<double> v)
{
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The drawing script, the same text in both: `frame()` draws one frame; `ops(name, n)` makes
// n calls of one operation; `SPRITE` is the source image.
const char* kScript = R"JS(
var W = 750, H = 1334, ctx, SPRITE;
function setup(canvas, sprite) { ctx = canvas.getContext('2d'); SPRITE = sprite; }
var seed = 1;
function rnd(n) { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; }
function frame() {
  seed = 1;
  ctx.fillStyle = '#102030';
  ctx.fillRect(0, 0, W, H);
  for (var i = 0; i < 2000; i++) ctx.drawImage(SPRITE, rnd(W - 16), rnd(H - 16));
  for (var i = 0; i < 200; i++) {
    ctx.fillStyle = i % 2 ? '#f0c040' : '#40c0f0';
    ctx.fillRect(rnd(W - 20), rnd(H - 20), 20, 12);
  }
  ctx.fillStyle = '#ffffff';
  ctx.font = '20px sans-serif';
  for (var i = 0; i < 50; i++) ctx.fillText('Score ' + i, rnd(W - 100), 20 + rnd(H - 40));
}
function ops(name, n) {
  var t0 = Date.now();
  if (name === 'fillRect') for (var i = 0; i < n; i++) ctx.fillRect(i % 700, i % 1300, 20, 12);
  else if (name === 'drawImage') for (var i = 0; i < n; i++) ctx.drawImage(SPRITE, i % 700, i % 1300);
  else if (name === 'fillText') for (var i = 0; i < n; i++) ctx.fillText('Score', i % 700, 20 + i % 1300);
  else for (var i = 0; i < n; i++) ctx.fillStyle = i % 2 ? '#f0c040' : 'rgb(10, 20, 30)';
  return Date.now() - t0;
}
)JS";

void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string base64(const std::string& bytes)
{
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v
            = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]);
        out += { k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63] };
    }
    if (i + 1 == bytes.size()) {
        const uint32_t v = uint8_t(bytes[i]) << 16;
        out += { k[v >> 18], k[(v >> 12) & 63], '=', '=' };
    } else if (i + 2 == bytes.size()) {
        const uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8;
        out += { k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '=' };
    }
    return out;
}

struct Figures {
    double frame_ms = -1;
    // CPU time of the calling (engine) thread per frame; of the GPU 2D renderer's GL thread;
    // of the driver's rasteriser threads (llvmpipe's) together.
    double thread_ms = -1;
    double gl_thread_ms = -1;
    double raster_ms = -1;
    double ops_per_s[4] = { -1, -1, -1, -1 };
    double onload_ms = -1;
    double decode_ms = -1;
};
const char* kOps[4] = { "fillRect", "drawImage", "fillText", "fillStyle" };
constexpr int kOpCalls = 20000;

double thread_cpu_ms()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// CPU time so far of this process's threads named "zorv-gpu2d" and of those named
// "llvmpipe-*" (from /proc; threads that ended no longer count).
std::pair<double, double> other_threads_ms()
{
    std::pair<double, double> out { 0, 0 };
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
        std::string name = read(task.path() / "comm");
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        const bool gl = name == "zorv-gpu2d", raster = name.rfind("llvmpipe-", 0) == 0;
        if (!gl && !raster) continue;
        // schedstat: nanoseconds on a CPU first.
        const double ms = std::atof(read(task.path() / "schedstat").c_str()) / 1e6;
        (gl ? out.first : out.second) += ms;
    }
    return out;
}

double number(const char* text)
{
    return text ? std::atof(text) : -1;
}

Figures ours(const fs::path& root, const fs::path& data, const char* mode, int frames,
    const std::string& png)
{
    Figures f;
    const std::string options
        = std::string(R"({"fixedClock":true,"appId":"bench","canvas2d":")") + mode + "\"}";
    ZrvGame* game = zrv_game_create(root.c_str(), data.c_str(), 750, 1334, options.c_str(), 1);
    if (!game) return f;
    uint64_t t = 16'666;
    zrv_game_pump_ex(game, t);
    if (number(zrv_game_eval(game, "ready ? 1 : 0")) != 1) {
        std::fprintf(stderr, "sprite did not load\n");
        zrv_game_destroy(game);
        return f;
    }
    // Reading a pixel back waits until every draw made so far is done (on the GPU, the
    // renderer's GL thread and the rasteriser): the timed frames start from an idle renderer
    // and end when the last of them is drawn, so the figure is the rate a game gets.
    const char* kDone = "ctx.getImageData(0, 0, 1, 1).data[3]";
    zrv_game_eval(game, "frame()");
    zrv_game_pump_ex(game, t += 16'666);
    zrv_game_eval(game, kDone);
    const auto t0 = Clock::now();
    const double c0 = thread_cpu_ms();
    const auto others0 = other_threads_ms();
    for (int i = 0; i < frames; ++i) {
        zrv_game_eval(game, "frame()");
        zrv_game_pump_ex(game, t += 16'666);
    }
    zrv_game_eval(game, kDone);
    f.frame_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / frames;
    f.thread_ms = (thread_cpu_ms() - c0) / frames;
    const auto others1 = other_threads_ms();
    f.gl_thread_ms = (others1.first - others0.first) / frames;
    f.raster_ms = (others1.second - others0.second) / frames;
    for (int k = 0; k < 4; ++k) {
        const std::string call
            = std::string("ops('") + kOps[k] + "', " + std::to_string(kOpCalls) + ")";
        // The game's clock is fixed here: the call is timed from outside.
        const auto c0 = Clock::now();
        zrv_game_eval(game, call.c_str());
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - c0).count();
        f.ops_per_s[k] = ms > 0 ? kOpCalls / ms * 1000 : -1;
    }
    // src to onload: a fresh key each time (white space in the data is skipped when decoding).
    const std::string uri = "data:image/png;base64," + base64(png);
    std::vector<double> loads;
    for (int i = 0; i < 20; ++i) {
        const std::string set
            = "loaded = false; var im = wx.createImage(); im.onload = function () "
              "{ loaded = true; }; im.src = '"
            + uri + std::string(size_t(i + 1), ' ') + "';";
        const auto s0 = Clock::now();
        zrv_game_eval(game, set.c_str());
        for (int k = 0; k < 1000 && number(zrv_game_eval(game, "loaded ? 1 : 0")) != 1; ++k)
            zrv_game_pump_ex(game, t += 1000);
        loads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s0).count());
    }
    f.onload_ms = median(loads);
    zrv_game_destroy(game);
    return f;
}

Figures chromium(const fs::path& dir, int frames, const std::string& png)
{
    Figures f;
    if (!zrv::bench::have_chromium()) return f;
    write(dir / "sprite.png", png);
    write(dir / "canvas.html",
        std::string("<!doctype html><body style=margin:0><canvas id=c width=750 height=1334>"
                    "</canvas><script>")
            + kScript
            + "var img = new Image(); var ready = false; img.onload = function () { "
              "setup(document.getElementById('c'), img); ready = true; }; img.src = "
              "'data:image/png;base64,"
            + base64(png) + "';</script>");
    zrv::bench::DevToolsPeer peer;
    if (!peer.start(dir / "profile")
        || !peer.open("file://" + (dir / "canvas.html").string(), 750, 1334, 1))
        return f;
    auto eval = [&](const std::string& expression) -> double {
        auto v = peer.call("Runtime.evaluate",
            { { "expression", expression }, { "returnByValue", true }, { "awaitPromise", true } });
        if (!v || !(*v)["result"].contains("value")) return -1;
        const auto& value = (*v)["result"]["value"];
        return value.is_number() ? value.get<double>() : -1;
    };
    for (int i = 0; i < 100 && eval("ready ? 1 : 0") != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The frame, with its pixels read back so the GPU-less raster has really run.
    f.frame_ms = eval("frame(); ctx.getImageData(0, 0, 1, 1); var t0 = performance.now(); "
                      "for (var i = 0; i < "
        + std::to_string(frames)
        + "; i++) { frame(); "
          "ctx.getImageData(0, 0, 1, 1); } (performance.now() - t0) / "
        + std::to_string(frames));
    for (int k = 0; k < 4; ++k) {
        const double ms = eval(std::string("var t = performance.now(); ops('") + kOps[k] + "', "
            + std::to_string(kOpCalls) + "); ctx.getImageData(0, 0, 1, 1); performance.now() - t");
        f.ops_per_s[k] = ms > 0 ? kOpCalls / ms * 1000 : -1;
    }
    const std::string uri = "data:image/png;base64," + base64(png);
    auto timed = [&](bool decode) {
        std::string js = "(async function () { var times = []; for (var i = 0; i < 20; i++) { "
                         "var im = new Image(); var t = performance.now(); ";
        js += decode ? "im.src = '" + uri + "' + ' '.repeat(i + 1); await im.decode(); "
                     : "await new Promise(function (r) { im.onload = r; im.src = '" + uri
                + "' + ' '.repeat(i + 1); }); ";
        js += "times.push(performance.now() - t); } times.sort(function (a, b) { return a - b; }); "
              "return (times[9] + times[10]) / 2; })()";
        return eval(js);
    };
    f.onload_ms = timed(false);
    f.decode_ms = timed(true);
    return f;
}

// Writing an opaque 750 x 1334 frame into a host buffer at a stride, beside memcpy of the rows.
std::pair<double, double> compose_vs_memcpy()
{
    const uint32_t w = 750, h = 1334;
    const size_t stride = size_t(w) * 4 + 64;
    std::vector<uint32_t> pixels(size_t(w) * h, 0xFF302010u);
    std::vector<uint8_t> out(stride * h);
    // Alternating rounds of 10 calls each, the best round of each side: the machine's load moves
    // both sides alike and the best round is the one it disturbed least.
    auto round = [&](auto&& body) {
        const auto t0 = Clock::now();
        for (int i = 0; i < 10; ++i)
            body();
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / 10;
    };
    auto ours = [&] { zrv::game::canvas::compose::write_opaque_rows(pixels, w, h, out, stride); };
    auto copy = [&] {
        for (uint32_t r = 0; r < h; ++r)
            std::memcpy(out.data() + r * stride, pixels.data() + size_t(r) * w, size_t(w) * 4);
    };
    ours();
    copy();
    double best_ours = 1e300, best_copy = 1e300;
    for (int i = 0; i < 40; ++i) {
        best_ours = std::min(best_ours, round(ours));
        best_copy = std::min(best_copy, round(copy));
    }
    return { best_ours, best_copy };
}

void ratio(const char* what, double a, double b)
{
    if (a > 0 && b > 0) std::printf("  %-34s %.2fx\n", what, a / b);
}

} // namespace

int main()
{
    const int frames
        = std::getenv("ZRV_BENCH_FRAMES") ? std::atoi(std::getenv("ZRV_BENCH_FRAMES")) : 30;
    const fs::path dir
        = fs::temp_directory_path() / ("zrv-bench-canvas-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::string png
        = read(fs::path(ZRV_FIXTURES_DIR) / "games" / "canvas_scene" / "img" / "sprite.png");
    write(dir / "game" / "game.json", "{}");
    write(dir / "game" / "img" / "sprite.png", png);
    write(dir / "game" / "game.js",
        std::string(kScript)
            + "globalThis.setup = setup; globalThis.frame = frame; globalThis.ops = ops;\n"
              "globalThis.ready = false; globalThis.loaded = false;\n"
              "var canvas = wx.createCanvas(); var img = wx.createImage();\n"
              "img.onload = function () { setup(canvas, img); globalThis.ready = true; };\n"
              "img.src = 'img/sprite.png';\n");
    const std::string only = std::getenv("ZRV_BENCH_ONLY") ? std::getenv("ZRV_BENCH_ONLY") : "";
    const Figures cpu
        = only == "gpu" ? Figures {} : ours(dir / "game", dir / "data", "cpu", frames, png);
    const Figures gpu
        = only == "cpu" ? Figures {} : ours(dir / "game", dir / "data", "gpu", frames, png);
    const Figures web = only.empty() ? chromium(dir / "chromium", frames, png) : Figures {};

    std::printf("sprite frame 750x1334 (2,000 drawImage, 200 fillRect, 50 fillText), ms/frame:\n");
    std::printf(
        "  cpu %.2f   gpu %.2f   chromium %.2f\n", cpu.frame_ms, gpu.frame_ms, web.frame_ms);
    ratio("chromium / cpu (goal > 1)", web.frame_ms, cpu.frame_ms);
    ratio("cpu / gpu (goal > 1)", cpu.frame_ms, gpu.frame_ms);
    std::printf(
        "  engine-thread cpu time ms/frame: cpu %.2f   gpu %.2f\n", cpu.thread_ms, gpu.thread_ms);
    std::printf("  gpu: GL thread cpu time %.2f ms/frame, rasteriser threads %.2f ms/frame\n",
        gpu.gl_thread_ms, gpu.raster_ms);
    std::printf("calls per second (cpu | chromium):\n");
    for (int k = 0; k < 4; ++k)
        std::printf("  %-10s %12.0f | %12.0f\n", kOps[k], cpu.ops_per_s[k], web.ops_per_s[k]);
    std::printf("src -> onload, ms: ours %.2f   chromium onload %.2f   chromium decode() %.2f\n",
        cpu.onload_ms, web.onload_ms, web.decode_ms);
    ratio("ours / chromium onload", cpu.onload_ms, web.onload_ms);
    ratio("ours / chromium decode() (goal <= 1.2)", cpu.onload_ms, web.decode_ms);
    const auto [rows_ms, memcpy_ms] = compose_vs_memcpy();
    std::printf("write_opaque_rows 750x1334: %.3f ms   memcpy: %.3f ms\n", rows_ms, memcpy_ms);
    ratio("speed vs memcpy (goal >= 0.8)", memcpy_ms, rows_ms);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}

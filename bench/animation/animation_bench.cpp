// Animated pages at 375 × 812, ratio 2, driven at 60 Hz for 5 s of real time, beside headless
// Chromium (--disable-gpu, over DevTools with tracing on) on the same page written as HTML:
//   - spin + fade: 40 cards turning (rotate, linear) and fading (opacity, ease-in-out);
//   - colour: 40 cards changing their background colour;
//   - script: 40 cards turned and faded by a script every frame (ours: `this.animate`;
//     Chromium: a requestAnimationFrame loop writing the same styles);
//   - slow: 40 cards drifting by 20 px in 20 s, where the animation hold keeps most frames.
// The figure is CPU per 60 Hz tick, all threads (ours: this process; Chromium: its whole process
// tree), over the same 5 s; drawn frames are printed beside it (Chromium: DrawFrame events of
// the trace). Ours runs with transform layers and the hold on, and again with each off. The
// repaint area per tick (page-canvas pixels written) shows what the hold saves on slow pages.
//
//   bench_animation                 everything (Chromium when `chromium` is on PATH)
//   bench_animation --no-chromium   ours only
//   bench_animation --seconds S     S seconds per run instead of 5
//   bench_animation --scene NAME    only the scenes whose name starts with NAME ("spin", "script")
//   bench_animation --ours-only     only the first of our runs (layers and hold on), for profiling
//   bench_animation --run NAME      only our runs whose name is NAME ("ours, hold off"), no
//   Chromium

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "bench/support/devtools_peer.h"
#include "engine/host/frame/pump_bits.h"
#include "engine/host/mini_engine.h"

using namespace zrv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kWidth = 375;
constexpr uint32_t kHeight = 812;
constexpr float kRatio = 2;
constexpr int kCards = 40;
constexpr double kTickMs = 1000.0 / 60.0;

// The row is written out: the engine's views default to columns, the browser's to rows, and
// both must draw the same 5 x 8 grid.
const char* kGridStyle = ".grid{display:flex;flex-direction:row;flex-wrap:wrap;padding:8px}"
                         ".card{width:60px;height:60px;margin:5px;border-radius:8px;"
                         "background-color:#ff8800}";

struct Scene {
    const char* name;
    const char* style; // shared by both pages
    const char* page_js; // ours
    const char* peer_js; // Chromium's, run at load
};

// The script scene turns and fades every card through three keyframes in 2 s, over and over.
const char* kScriptPage
    = "Page({ onReady: function () { this.run(); }, run: function () { var self = this;"
      " this.animate('.card', [{ rotate: 0, opacity: 1 }, { rotate: 180, opacity: 0.3 },"
      " { rotate: 360, opacity: 1 }], 2000, function () { self.run(); }); } });";
const char* kScriptPeer
    = "var cards=document.querySelectorAll('.card');var t0=performance.now();"
      "(function f(now){var p=((now-t0)%2000)/2000;var o=p<0.5?1-1.4*p:0.3+1.4*(p-0.5);"
      "for(var i=0;i<cards.length;i++){cards[i].style.transform='rotate('+(360*p)+'deg)';"
      "cards[i].style.opacity=o;}requestAnimationFrame(f);})(t0);";

const Scene kScenes[] = {
    { "spin + fade",
        ".card{animation:spin 2s linear infinite,fade 1.3s ease-in-out infinite alternate}"
        "@keyframes spin{to{transform:rotate(360deg)}}@keyframes fade{to{opacity:0.3}}",
        "Page({});", "" },
    { "colour",
        ".card{animation:tint 1.5s linear infinite alternate}"
        "@keyframes tint{from{background-color:#ff8800}to{background-color:#0088ff}}",
        "Page({});", "" },
    { "script", "", kScriptPage, kScriptPeer },
    { "slow drift",
        ".card{animation:drift 20s linear infinite alternate}"
        "@keyframes drift{to{transform:translateX(20px)}}",
        "Page({});", "" },
};

std::string cards_markup(const char* tag)
{
    std::string out;
    for (int i = 0; i < kCards; ++i)
        out += std::string("<") + tag + " class=\"card\"></" + tag + ">";
    return out;
}

// The same page as the browser draws it: the engine's navigation bar under a 44 px status
// bar as a fixed black bar, the grid below it.
std::string peer_page(const Scene& scene)
{
    return std::string("<!doctype html><html><head><meta name=\"viewport\" "
                       "content=\"width=device-width\"><style>"
                       "body{margin:0;background:#f5f5f5}"
                       ".bar{position:fixed;top:0;left:0;right:0;height:44px;padding-top:44px;"
                       "background:#000;color:#fff;font-size:17px;font-weight:bold;"
                       "line-height:44px;text-align:center;z-index:1}"
                       "#g{padding-top:88px}")
        + kGridStyle + scene.style + "</style></head><body><div class=\"bar\">动画</div>"
        + "<div id=\"g\"><div class=\"grid\">" + cards_markup("div") + "</div></div><script>"
        + scene.peer_js + "</script></body></html>";
}

class Package {
public:
    explicit Package(const Scene& scene)
    {
        static int serial = 0;
        m_base = fs::temp_directory_path()
            / ("zrv-anim-bench-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        write("app.json", R"({"pages":["pages/a/a"],"window":{"navigationBarTitleText":"动画"}})");
        write("app.js", "App({});");
        write("pages/a/a.wxml", "<view class=\"grid\">" + cards_markup("view") + "</view>");
        write("pages/a/a.wxss", std::string(kGridStyle) + scene.style);
        write("pages/a/a.js", scene.page_js);
        write("page.html", peer_page(scene));
        fs::create_directories(m_base / "data");
    }
    ~Package()
    {
        std::error_code ec;
        fs::remove_all(m_base, ec);
    }
    [[nodiscard]] fs::path root() const { return m_base / "pkg"; }
    [[nodiscard]] fs::path data() const { return m_base / "data"; }
    [[nodiscard]] fs::path html() const { return m_base / "pkg" / "page.html"; }
    [[nodiscard]] const fs::path& base() const { return m_base; }

private:
    void write(const std::string& path, const std::string& text)
    {
        const fs::path p = m_base / "pkg" / path;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    fs::path m_base;
};

double process_cpu_ms()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3)
        + (double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
}

double ms_of(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Config {
    const char* name;
    const char* options;
};

const Config kConfigs[] = {
    { "ours",
        R"({"navigationBar":true,"safeArea":{"top":44,"bottom":34},)"
        R"("xformLayers":true,"animHold":true})" },
    { "ours, layers off",
        R"({"navigationBar":true,"safeArea":{"top":44,"bottom":34},)"
        R"("xformLayers":false,"animHold":true})" },
    { "ours, hold off",
        R"({"navigationBar":true,"safeArea":{"top":44,"bottom":34},)"
        R"("xformLayers":true,"animHold":false})" },
    { "ours, both off",
        R"({"navigationBar":true,"safeArea":{"top":44,"bottom":34},)"
        R"("xformLayers":false,"animHold":false})" },
};

struct Run {
    double cpu_per_tick = -1; // ms
    double frames_per_s = -1;
    double repaint_per_tick = -1; // page-canvas pixels written
};

// Page-canvas pixels the writes since `cursor` covered; a canvas replaced meanwhile counts whole.
double written_pixels(const compositor::PageCanvas& canvas, compositor::PageCursor cursor)
{
    const auto ops = canvas.ops_since(cursor);
    const double width = double(canvas.read().width());
    if (!ops) return width * double(kHeight) * kRatio;
    double area = 0;
    for (const compositor::DirtyOp& op : *ops) {
        if (const auto* band = std::get_if<compositor::DirtyBand>(&op))
            area += width * double(std::max(band->y1 - band->y0, 0));
        else if (const auto* rect = std::get_if<compositor::DirtyRect>(&op))
            area += double(rect->rect.right - rect->rect.left)
                * double(rect->rect.bottom - rect->rect.top);
        else if (const auto* shift = std::get_if<compositor::DirtyShift>(&op))
            area += double(shift->rect.right - shift->rect.left)
                * double(shift->rect.bottom - shift->rect.top);
    }
    return area;
}

Run run_ours(const Scene& scene, const Config& config, double seconds)
{
    Package p(scene);
    auto made = host::MiniEngine::new_with_options(p.root(), p.data(), kWidth, kHeight,
        backend::HostEnv {}, ZRV_MUST(host::EngineOptions::from_json(config.options)), kRatio);
    if (made.is_error()) {
        std::fprintf(stderr, "engine: %s\n", made.error().message.c_str());
        std::exit(1);
    }
    auto e = made.release_value();
    if (e->launch(std::nullopt).is_error()) std::exit(1);
    // Settle the first frames and the page's start before measuring.
    const auto t0 = Clock::now();
    const auto host_ms = [&] { return uint64_t(1000 + ms_of(Clock::now() - t0)); };
    for (int i = 0; i < 30; ++i) {
        (void)e->pump_ex(host_ms());
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(int64_t((i + 1) * 16667)));
    }
    const int ticks = int(seconds * 60);
    int frames = 0;
    double area = 0;
    const auto start = Clock::now();
    const double cpu0 = process_cpu_ms();
    for (int i = 0; i < ticks; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i * 16667)));
        const compositor::PageCursor cursor = e->page_canvas().cursor();
        if (e->pump_ex(host_ms()) & host::frame::kPumpNewPixels) ++frames;
        area += written_pixels(e->page_canvas(), cursor);
    }
    const double cpu = process_cpu_ms() - cpu0;
    const double wall = ms_of(Clock::now() - start);
    return { cpu / double(ticks), double(frames) * 1000.0 / wall, area / double(ticks) };
}

Run run_chromium(const Scene& scene, double seconds)
{
    Run r;
    Package p(scene);
    zrv::bench::DevToolsPeer peer;
    if (!peer.start(p.base() / "profile")) return r;
    if (!peer.open("file://" + p.html().string(), int(kWidth), int(kHeight), kRatio)) return r;
    ::usleep(500'000);
    if (!peer.call("Tracing.start",
            { { "categories", "devtools.timeline,disabled-by-default-devtools.timeline.frame" },
                { "transferMode", "ReportEvents" } }))
        return r;
    const double cpu0 = peer.tree_cpu_ms();
    const auto t0 = Clock::now();
    ::usleep(useconds_t(seconds * 1e6));
    const double wall = ms_of(Clock::now() - t0);
    const double cpu = peer.tree_cpu_ms() - cpu0;
    long draws = 0;
    peer.call("Tracing.end", zrv::bench::json::object(), true, [&](const zrv::bench::json& m) {
        const std::string method = m.value("method", "");
        if (method == "Tracing.dataCollected")
            for (const auto& e : m["params"]["value"])
                if (e.value("name", "") == "DrawFrame") ++draws;
        return method == "Tracing.tracingComplete";
    });
    r.cpu_per_tick = cpu / (wall / kTickMs);
    r.frames_per_s = double(draws) * 1000.0 / wall;
    return r;
}

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

} // namespace

int main(int argc, char** argv)
{
    bool chromium = true;
    double seconds = 5;
    const char* only_scene = nullptr;
    bool ours_only = false;
    const char* only_run = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-chromium") == 0) chromium = false;
        if (std::strcmp(argv[i], "--ours-only") == 0) ours_only = true;
        if (std::strcmp(argv[i], "--scene") == 0 && i + 1 < argc) only_scene = argv[++i];
        if (std::strcmp(argv[i], "--run") == 0 && i + 1 < argc) only_run = argv[++i];
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::clamp(std::atof(argv[++i]), 0.5, 60.0);
    }
    chromium = chromium && !ours_only && !only_run && zrv::bench::have_chromium();

    std::printf("animated pages, 375 × 812 at ratio 2, %d cards, 60 Hz for %.1f s, %ld cores, "
                "load %s\n",
        kCards, seconds, sysconf(_SC_NPROCESSORS_ONLN), load_average().c_str());
    std::printf("%-12s %-18s %14s %10s %16s %12s\n", "scene", "run", "CPU/tick", "frames/s",
        "repaint px/tick", "chromium ÷");
    for (const Scene& scene : kScenes) {
        if (only_scene && std::strncmp(scene.name, only_scene, std::strlen(only_scene)) != 0)
            continue;
        const Run peer = chromium ? run_chromium(scene, seconds) : Run {};
        for (const Config& config : kConfigs) {
            if (ours_only && &config != &kConfigs[0]) break;
            if (only_run && std::strcmp(config.name, only_run) != 0) continue;
            const Run ours = run_ours(scene, config, seconds);
            char ratio[32] = "-";
            if (peer.cpu_per_tick > 0 && ours.cpu_per_tick > 0)
                std::snprintf(ratio, sizeof ratio, "%.2fx", peer.cpu_per_tick / ours.cpu_per_tick);
            std::printf("%-12s %-18s %12.3fms %10.1f %16.0f %12s\n", scene.name, config.name,
                ours.cpu_per_tick, ours.frames_per_s, ours.repaint_per_tick, ratio);
        }
        if (peer.cpu_per_tick > 0)
            std::printf("%-12s %-18s %12.3fms %10.1f %16s\n", scene.name, "chromium",
                peer.cpu_per_tick, peer.frames_per_s, "-");
    }
    std::printf("(CPU per 60 Hz tick, all threads; \"chromium ÷\" is Chromium's CPU over ours)\n");
    return 0;
}

// Scroll-view and swiper frames at 375 × 812, ratio 2, beside headless Chromium:
//   - a scripted 60 Hz drag (12 px a frame, down then back up) over a 1,000-row list in a
//     scroll-view inside the page, painted from its tiles with the rows moved on the page
//     canvas, from its tiles repainted (ZORV_NO_TILE_SHIFT) and in place (ZORV_NO_SCROLL_TILES);
//     Chromium scrolls the same rows in an overflow div from a requestAnimationFrame script;
//   - a swiper of five cards (a diagonal gradient under four lines of text) swiped to and fro
//     by a finger (30 moves of 8 px, release, the snap), with the slide cache and without it
//     (ZORV_NO_SLIDE_CACHE); Chromium moves a transformed flex track of the same cards to and fro.
// Figures are CPU ms per frame: ours over every thread of the process per pumped frame, and
// Chromium's over its whole process tree per drawn frame (DevTools tracing, DrawFrame). Each
// of our modes runs in a fresh engine; the best of five rounds is kept (Chromium's best of
// three), and a frame of the same page where nothing moves is measured as the floor.
//
//   bench_scroll_view                ours and Chromium (when `chromium` is on PATH)
//   bench_scroll_view --no-chromium  ours only
//   bench_scroll_view --only MODE [--sweeps N]
//       one mode five times (shift, no-shift, in-place, cached, uncached, idle), each round the
//       drag repeated N times in one engine (for a profiler), with the engine thread's share
//       of the CPU printed beside the whole process's

#include "bench/support/devtools_peer.h"
#include "engine/base/env.h"
#include "engine/compositor/frame/page_canvas.h"
#include "engine/host/mini_engine.h"
#include "engine/interaction/interaction_manager.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

using namespace zrv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kWidth = 375;
constexpr uint32_t kHeight = 812;
constexpr float kRatio = 2;
constexpr int kRows = 1000;
constexpr int kScrollFrames = 240;

const char* kWxml
    = "<view class=\"frame\"><scroll-view id=\"list\" scroll-y class=\"list\">"
      "<view wx:for=\"{{rows}}\" wx:key=\"id\" class=\"row\"><view class=\"badge\">{{item.id}}"
      "</view><text class=\"title\">{{item.t}}</text></view></scroll-view></view>"
      "<swiper id=\"banner\" class=\"banner\" duration=\"300\">"
      "<swiper-item wx:for=\"{{cards}}\" wx:key=\"*this\"><view class=\"card\">"
      "<text class=\"card-title\">{{item}}</text><text class=\"card-body\">卡片正文 · 一段说明文字"
      "</text><text class=\"card-body\">第二行说明 · 活动时间与地点</text><text "
      "class=\"card-body\">第三行 · 立即查看详情</text></view></swiper-item></swiper>";
const char* kWxss = ".frame { padding: 8px 12px; background: #ffffff; }"
                    ".list { height: 480px; background: #ffffff; }"
                    ".row { display: flex; flex-direction: row; align-items: center; height: 50px;"
                    " padding: 0 12px; border-bottom: 1px solid #eeeeee; }"
                    ".badge { width: 30px; height: 30px; border-radius: 15px; background: #1a73e8;"
                    " color: #ffffff; font-size: 12px; text-align: center; line-height: 30px; }"
                    ".title { margin-left: 10px; font-size: 16px; color: #222222; }"
                    ".banner { height: 180px; margin-top: 8px; background: #f5f5f5; }"
                    ".card { height: 100%; margin: 0 12px; border-radius: 12px; padding: 16px;"
                    " background: linear-gradient(135deg, #ff8a65, #7e57c2); }"
                    ".card-title { font-size: 22px; color: #ffffff; }"
                    ".card-body { font-size: 14px; color: #ffffff; margin-top: 8px; }";

std::string page_js()
{
    return "var rows = []; for (var i = 0; i < " + std::to_string(kRows)
        + "; i++) rows.push({ id: i, t: '第 ' + i + ' 行 Row ' + i });"
          "Page({ data: { rows: rows, cards: ['一', '二', '三', '四', '五'] } });";
}

// The same rows and cards for the browser: an overflow div scrolled by a script, and a flex
// track of cards moved by a transform.
std::string peer_page(bool swiper)
{
    std::string rows;
    for (int i = 0; i < kRows; ++i)
        rows += "<div class=\"row\"><div class=\"badge\">" + std::to_string(i)
            + "</div><span class=\"title\">第 " + std::to_string(i) + " 行 Row " + std::to_string(i)
            + "</span></div>";
    std::string cards;
    for (const char* c : { "一", "二", "三", "四", "五" })
        cards += std::string("<div class=\"slot\"><div class=\"card\"><div class=\"card-title\">")
            + c
            + "</div><div class=\"card-body\">卡片正文 · 一段说明文字</div><div "
              "class=\"card-body\">第二行说明 · 活动时间与地点</div><div "
              "class=\"card-body\">第三行 · "
              "立即查看详情</div></div></div>";
    const std::string script = swiper
        ? "var t=document.getElementById('track'),k=0;(function f(){k++;var p=(k%96)<48?(k%96)/48:"
          "(96-k%96)/"
          "48;t.style.transform='translateX('+(-375*p)+'px)';requestAnimationFrame(f);})()"
        : "var l=document.getElementById('list'),k=0;(function f(){k++;var p=k%480;"
          "l.scrollTop=12*(p<240?p:480-p);requestAnimationFrame(f);})()";
    return std::string("<!doctype html><html><head><meta charset=\"utf-8\"><style>")
        + "body{margin:0;background:#f5f5f5;font-family:'Noto Sans CJK SC'}"
          ".frame{padding:8px 12px;background:#fff}"
          "#list{height:480px;overflow:hidden;background:#fff}"
          ".row{display:flex;align-items:center;height:50px;padding:0 12px;"
          "border-bottom:1px solid #eee;box-sizing:border-box}"
          ".badge{width:30px;height:30px;border-radius:15px;background:#1a73e8;color:#fff;"
          "font-size:12px;text-align:center;line-height:30px}"
          ".title{margin-left:10px;font-size:16px;color:#222}"
          ".banner{height:180px;margin-top:8px;background:#f5f5f5;overflow:hidden}"
          "#track{display:flex;height:100%}.slot{flex:0 0 375px;height:100%}"
          ".card{height:100%;margin:0 12px;border-radius:12px;padding:16px;"
          "background:linear-gradient(135deg,#ff8a65,#7e57c2);"
          "box-sizing:border-box}.card-title{font-size:22px;color:#fff}"
          ".card-body{font-size:14px;color:#fff;margin-top:8px}"
          "</style></head><body><div class=\"frame\"><div id=\"list\">"
        + rows + "</div></div><div class=\"banner\"><div id=\"track\">" + cards
        + "</div></div><script>" + script + "</script></body></html>";
}

class Package {
public:
    Package()
    {
        m_base = fs::temp_directory_path() / ("zrv-scroll-bench-" + std::to_string(::getpid()));
        write("pkg/app.json",
            R"({"pages":["pages/index/index"],"window":{"navigationBarTitleText":"滚动"}})");
        write("pkg/app.js", "App({});");
        write("pkg/pages/index/index.wxml", kWxml);
        write("pkg/pages/index/index.wxss", kWxss);
        write("pkg/pages/index/index.js", page_js());
        write("list.html", peer_page(false));
        write("swiper.html", peer_page(true));
        fs::create_directories(m_base / "data");
    }
    ~Package()
    {
        std::error_code ec;
        fs::remove_all(m_base, ec);
    }
    [[nodiscard]] const fs::path& base() const { return m_base; }

private:
    void write(const std::string& path, const std::string& text)
    {
        const fs::path p = m_base / path;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    fs::path m_base;
};

double process_cpu_ms()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// CPU ms of the calling thread: the engine's, beside the pool threads that compose with it.
double thread_cpu_ms()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The engine thread's CPU ms per frame in the last round measured.
double g_engine_thread_ms = 0;

// How many times a round repeats its drag in one engine.
int g_sweeps = 1;

// One of our modes: the switch it runs under (none for the default).
struct Mode {
    const char* name;
    const char* env;
};

std::unique_ptr<host::MiniEngine> open_engine(const Package& p, uint64_t& now)
{
    auto engine = host::MiniEngine::new_with_options(p.base() / "pkg", p.base() / "data", kWidth,
        kHeight, backend::HostEnv::from_process(),
        ZRV_MUST(host::EngineOptions::from_json(R"({"navigationBar":true})")), kRatio);
    if (engine.is_error()) {
        std::fprintf(stderr, "engine: %s\n", engine.error().message.c_str());
        std::exit(1);
    }
    auto e = engine.release_value();
    if (e->launch(std::nullopt).is_error()) std::exit(1);
    for (int i = 0; i < 8; ++i)
        (void)e->pump_ex(now += 16);
    return e;
}

void set_mode(const Mode& m)
{
    for (const char* name : { "ZORV_NO_TILE_SHIFT", "ZORV_NO_SCROLL_TILES", "ZORV_NO_SLIDE_CACHE" })
        ::unsetenv(name);
    if (m.env) ::setenv(m.env, "1", 1);
    env::reset_for_testing();
}

// CPU ms per frame of the 60 Hz drag over the list, down and back up.
double scroll_frames(const Package& p, const Mode& m)
{
    set_mode(m);
    uint64_t now = 16;
    auto e = open_engine(p, now);
    interaction::ScrollController* c = e->interaction().get_scroll_controller_mut("list");
    if (!c) {
        std::fprintf(stderr, "the list has no controller\n");
        std::exit(1);
    }
    size_t moved = 0;
    const int frames = kScrollFrames * g_sweeps;
    const double cpu0 = process_cpu_ms();
    const double thread0 = thread_cpu_ms();
    for (int j = 0; j < frames; ++j) {
        const int i = j % kScrollFrames + 1;
        const int k = i <= kScrollFrames / 2 ? i : kScrollFrames - i;
        const compositor::PageCursor before = e->page_canvas().cursor();
        c->jump_to(12.0f * float(k));
        (void)e->pump_ex(now += 16);
        if (auto ops = e->page_canvas().ops_since(before))
            moved += size_t(std::count_if(ops->begin(), ops->end(),
                [](const auto& op) { return std::holds_alternative<compositor::DirtyShift>(op); }));
    }
    const double ms = (process_cpu_ms() - cpu0) / frames;
    g_engine_thread_ms = (thread_cpu_ms() - thread0) / frames;
    if (const bool shifting = m.env == nullptr; shifting && moved < size_t(frames) / 2)
        std::fprintf(stderr, "only %zu of %d frames moved rows\n", moved, frames);
    return ms;
}

// CPU ms per frame of the same page when nothing moves: what every frame costs anyway.
double idle_frames(const Package& p)
{
    set_mode({ "idle", nullptr });
    uint64_t now = 16;
    auto e = open_engine(p, now);
    const double cpu0 = process_cpu_ms();
    const double thread0 = thread_cpu_ms();
    for (int i = 0; i < kScrollFrames; ++i)
        (void)e->pump_ex(now += 16);
    g_engine_thread_ms = (thread_cpu_ms() - thread0) / kScrollFrames;
    return (process_cpu_ms() - cpu0) / kScrollFrames;
}

// CPU ms per frame of the swiper swiped left and back four times: 30 moves of 8 px, the
// release and the snap that follows.
double swipe_frames(const Package& p, const Mode& m)
{
    set_mode(m);
    uint64_t now = 16;
    auto e = open_engine(p, now);
    const float y = 44 + 8 + 480 + 8 + 8 + 90; // the swiper's middle, window points
    int frames = 0;
    const double cpu0 = process_cpu_ms();
    const double thread0 = thread_cpu_ms();
    for (int round = 0; round < 8 * g_sweeps; ++round) {
        const float dir = round % 2 ? 1.0f : -1.0f;
        float x = dir < 0 ? 330 : 45;
        e->pointer_down(x, y);
        for (int i = 0; i < 30; ++i) {
            x += dir * 8;
            e->pointer_move(x, y);
            (void)e->pump_ex(now += 16);
            ++frames;
        }
        e->pointer_up(x, y);
        for (int i = 0; i < 24; ++i, ++frames)
            (void)e->pump_ex(now += 16);
    }
    g_engine_thread_ms = (thread_cpu_ms() - thread0) / frames;
    return (process_cpu_ms() - cpu0) / frames;
}

// Chromium's CPU per drawn frame while the page's script runs, over three seconds.
double peer_frames(const fs::path& dir, const char* page)
{
    bench::DevToolsPeer peer;
    if (!peer.start(dir / (std::string("profile-") + page))) return -1;
    if (!peer.open("file://" + (dir / page).string(), int(kWidth), int(kHeight), kRatio)) return -1;
    ::usleep(800'000);
    if (!peer.call("Tracing.start",
            { { "categories", "devtools.timeline,disabled-by-default-devtools.timeline.frame" },
                { "transferMode", "ReportEvents" } }))
        return -1;
    const double cpu0 = peer.tree_cpu_ms();
    ::usleep(3'000'000);
    const double cpu = peer.tree_cpu_ms() - cpu0;
    long draws = 0;
    peer.call("Tracing.end", bench::json::object(), true, [&](const bench::json& msg) {
        const std::string method = msg.value("method", "");
        if (method == "Tracing.dataCollected")
            for (const auto& ev : msg["params"]["value"])
                if (ev.value("name", "") == "DrawFrame") ++draws;
        return method == "Tracing.tracingComplete";
    });
    return draws > 0 ? cpu / double(draws) : -1;
}

// The machine's load averages, printed beside the figures.
std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

template <typename F> double best_of_three(F&& f)
{
    double best = 1e30;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, f());
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    bool chromium = bench::have_chromium();
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--no-chromium") == 0)
            chromium = false;
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else if (std::strcmp(argv[i], "--sweeps") == 0 && i + 1 < argc)
            g_sweeps = std::clamp(std::atoi(argv[++i]), 1, 1000);
    Package pkg;
    const std::string load_before = load_average();
    const Mode shift { "tiles, rows moved", nullptr };
    const Mode no_shift { "tiles, repainted", "ZORV_NO_TILE_SHIFT" };
    const Mode in_place { "in place", "ZORV_NO_SCROLL_TILES" };
    const Mode cached { "slide cache", nullptr };
    const Mode uncached { "no slide cache", "ZORV_NO_SLIDE_CACHE" };
    if (only) {
        // One mode alone, for a profiler: shift, no-shift, in-place, cached, uncached, idle.
        const std::string m = only;
        for (int round = 0; round < 5; ++round) {
            double ms = m == "idle" ? idle_frames(pkg)
                : m == "shift"      ? scroll_frames(pkg, shift)
                : m == "no-shift"   ? scroll_frames(pkg, no_shift)
                : m == "in-place"   ? scroll_frames(pkg, in_place)
                : m == "cached"     ? swipe_frames(pkg, cached)
                : m == "uncached"   ? swipe_frames(pkg, uncached)
                                    : -1;
            if (ms < 0) {
                std::fprintf(stderr, "unknown mode %s\n", only);
                return 2;
            }
            std::printf("%s %.3f ms, engine thread %.3f ms (load %s)\n", only, ms,
                g_engine_thread_ms, load_average().c_str());
        }
        return 0;
    }
    double s_shift = 0, s_no_shift = 0, s_in_place = 0, w_cached = 0, w_uncached = 0;
    double idle = 1e30;
    {
        // Our modes alternate, so that each sees the same machine load.
        double a = 1e30, b = 1e30, c = 1e30, d = 1e30, f = 1e30;
        for (int round = 0; round < 5; ++round) {
            idle = std::min(idle, idle_frames(pkg));
            a = std::min(a, scroll_frames(pkg, shift));
            b = std::min(b, scroll_frames(pkg, no_shift));
            c = std::min(c, scroll_frames(pkg, in_place));
            d = std::min(d, swipe_frames(pkg, cached));
            f = std::min(f, swipe_frames(pkg, uncached));
        }
        s_shift = a, s_no_shift = b, s_in_place = c, w_cached = d, w_uncached = f;
    }
    double peer_scroll = -1, peer_swipe = -1;
    if (chromium) {
        peer_scroll = best_of_three([&] { return peer_frames(pkg.base(), "list.html"); });
        peer_swipe = best_of_three([&] { return peer_frames(pkg.base(), "swiper.html"); });
    }
    const auto row = [](const char* what, double ours, double peer) {
        if (peer > 0)
            std::printf("%-40s %8.3f ms   chromium %8.3f ms   ours/chromium %.2f\n", what, ours,
                peer, ours / peer);
        else
            std::printf("%-40s %8.3f ms\n", what, ours);
    };
    std::printf("CPU per frame, 375x812 at ratio 2, nproc %ld, load %s -> %s\n",
        ::sysconf(_SC_NPROCESSORS_ONLN), load_before.c_str(), load_average().c_str());
    row("list drag, tiles with rows moved", s_shift, peer_scroll);
    row("list drag, tiles repainted", s_no_shift, peer_scroll);
    row("list drag, in place", s_in_place, peer_scroll);
    row("swiper to and fro, slide cache", w_cached, peer_swipe);
    row("swiper to and fro, no slide cache", w_uncached, peer_swipe);
    row("a frame where nothing moves", idle, -1);
    // Beside the whole frames, what each mode adds to a frame where nothing moves.
    const auto above = [&](double v) { return std::max(v - idle, 1e-6); };
    std::printf("rows moved vs repainted tiles  %.2fx cheaper (%.2fx above idle)\n",
        s_no_shift / s_shift, above(s_no_shift) / above(s_shift));
    std::printf("rows moved vs in place         %.2fx cheaper (%.2fx above idle)\n",
        s_in_place / s_shift, above(s_in_place) / above(s_shift));
    std::printf("slide cache vs none            %.2fx cheaper (%.2fx above idle)\n",
        w_uncached / w_cached, above(w_uncached) / above(w_cached));
    return 0;
}

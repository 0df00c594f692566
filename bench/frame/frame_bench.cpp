// The frame pipeline at 375 × 812, ratio 2, over a 1,000-item list page, beside headless
// Chromium on an equivalent hand-written HTML page where a peer figure can be taken:
//   - create → first frame, cold (first engine of the process) and warm; Chromium: the wall
//     time of a screenshot of the list page less that of an empty page;
//   - steady scrolling with a scripted 60 Hz drag: per-frame cost p50, p99 and CPU;
//   - an idle tick and a composition-only tick;
//   - the BGRA hand-over (write_pixels) beside memcpy of the same bytes;
//   - peak memory (ours: a child process that runs one engine through the first frame, the
//     scripted scroll and the hand-over into a host buffer; Chromium: its largest process),
//     and RSS and PSS summed over processes (ours: the one child at the end of its run;
//     Chromium: all its processes, the list page its only tab, while it scrolls). RSS counts
//     shared pages in every process that maps them, so an RSS sum counts Chromium's shared
//     libraries once per process; PSS shares each page out among the processes mapping it, so
//     only PSS sums fairly. Our PSS also shares out pages mapped by unrelated processes of the
//     machine, so our RSS beside Chromium's PSS sum is the comparison that cannot favour us.
//     The whole bench's high-water mark is printed too: it adds the six create rounds, the
//     kept first frame for SSIM and the memcpy peer's buffers, which are not the engine's;
//   - SSIM of Chromium's screenshot against our first frame.
// Chromium's first-frame figure is the difference of two whole-process wall times, each near
// a second; on a loaded machine it is noise and may come out negative (then it shows "-").
// Over DevTools the bench also reads Chromium's first contentful paint of the list page (the
// first tab of a fresh browser, then the best of three later tabs) and its CPU per drawn frame
// (all its processes) while a script scrolls the list 12 px a frame; ours beside it is the CPU
// of all our threads per scrolled frame. The two scroll in turns (six segments of ours, half a
// second of Chromium's between them, each side first in every other turn), so a change of the
// machine's load falls on both.
//
//   bench_frame                 everything (Chromium when `chromium` is on PATH)
//   bench_frame --no-chromium   ours only
//   bench_frame --shots DIR     also writes our first frame and Chromium's screenshot, the two
//                               pictures the SSIM compares, as ours.png and chromium.png in DIR
//   bench_frame --idle N        N idle ticks and nothing else (for a profiler)
//   bench_frame --scroll N      N scrolled ticks of the steady run after its first frames, and
//                               nothing else (for a profiler)
//   bench_frame --engine-peak   one engine's peak RSS, then RSS and PSS at the end, in MB,
//                               and its resident pages by mapping on standard error
//   bench_frame --first-frame   the cold and warm first frame in ms and nothing else (a fresh
//                               process per call, for alternating with another build)
//   bench_frame --cold          the cold first frame only: wall ms, then the CPU ms of every
//                               thread of the process and of the calling thread over the same
//                               span, and the page faults (minor, major) it took; then per
//                               phase (create, launch, first pump) wall ms / calling-thread
//                               CPU ms / minor faults of the process / minor faults of the
//                               calling thread (the process figure includes the fonts thread
//                               and SpiderMonkey's start-up thread; for a profiler, and for
//                               comparing builds on a loaded machine)

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "bench/support/devtools_peer.h"
#include "bench/support/side_by_side.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/codec/codec.h"
#include "engine/host/mini_engine.h"
#include "tests/support/ssim.h"

using namespace zrv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kWidth = 375;
constexpr uint32_t kHeight = 812;
constexpr float kRatio = 2;
constexpr int kItems = 1000;

const char* kWxss = ".item { height: 50px; border-bottom: 1px solid #eeeeee; font-size: 16px; "
                    "line-height: 50px; padding: 0 16px; }";

std::string list_js()
{
    return "var rows = []; for (var i = 0; i < " + std::to_string(kItems)
        + "; i++) rows.push({ id: i, t: '第 ' + i + ' 项' });"
          "Page({ data: { items: rows } });";
}

// The same page as the browser draws it: the window's chrome (a 44 px status bar over the
// 44 px navigation bar, black with the bold white title) as a fixed bar, and the engine's
// font, so that what the SSIM compares is layout and painting, not font fallback.
const char* kPeerStyle = "body{margin:0;background:#f5f5f5;font-family:'Noto Sans CJK SC'}"
                         ".bar{position:fixed;top:0;left:0;right:0;height:44px;padding-top:44px;"
                         "background:#000;color:#fff;font-size:17px;font-weight:bold;"
                         "line-height:44px;text-align:center}"
                         "#l{padding-top:88px}"
                         ".item{height:50px;border-bottom:1px solid #eee;font-size:16px;"
                         "line-height:50px;padding:0 16px;box-sizing:border-box}";

std::string peer_page(bool with_list)
{
    std::string body;
    if (with_list)
        for (int i = 0; i < kItems; ++i)
            body += "<div class=\"item\">第 " + std::to_string(i) + " 项</div>";
    return std::string("<!doctype html><html><head><meta name=\"viewport\" "
                       "content=\"width=device-width\"><style>")
        + kPeerStyle + "</style></head><body><div class=\"bar\">列表</div><div id=\"l\">" + body
        + "</div></body></html>";
}

class Package {
public:
    Package()
    {
        m_base = fs::temp_directory_path() / ("zrv-frame-bench-" + std::to_string(::getpid()));
        write("app.json",
            R"({"pages":["pages/list/list"],"window":{"navigationBarTitleText":"列表"}})");
        write("app.js", "App({});");
        write("pages/list/list.wxml",
            "<view wx:for=\"{{items}}\" wx:key=\"id\" class=\"item\">{{item.t}}</view>");
        write("pages/list/list.wxss", kWxss);
        write("pages/list/list.js", list_js());
        fs::create_directories(m_base / "data");
    }
    ~Package()
    {
        std::error_code ec;
        fs::remove_all(m_base, ec);
    }
    [[nodiscard]] fs::path root() const { return m_base / "pkg"; }
    [[nodiscard]] fs::path data() const { return m_base / "data"; }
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

std::unique_ptr<host::MiniEngine> open_engine(const Package& p)
{
    auto engine = host::MiniEngine::new_with_options(p.root(), p.data(), kWidth, kHeight,
        backend::HostEnv {},
        ZRV_MUST(host::EngineOptions::from_json(
            R"({"navigationBar":true,"safeArea":{"top":44,"bottom":34}})")),
        kRatio);
    if (engine.is_error()) {
        std::fprintf(stderr, "engine: %s\n", engine.error().message.c_str());
        std::exit(1);
    }
    return engine.release_value();
}

std::unique_ptr<host::MiniEngine> create(const Package& p)
{
    auto e = open_engine(p);
    if (e->launch(std::nullopt).is_error()) std::exit(1);
    return e;
}

double thread_cpu_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

double ms_of(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of the whole process (every thread), in ms.
double process_cpu_ms()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3)
        + (double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
}

// Resident memory of one process from /proc/<pid>/smaps_rollup, in MB: RSS counts every
// page the process maps in full, shared or not; PSS divides each shared page by the number of
// processes mapping it, so PSS summed over processes counts shared pages once.
struct Resident {
    double rss = 0;
    double pss = 0;
    double pss_anon = 0;
    double pss_file = 0;
    Resident& operator+=(const Resident& o)
    {
        rss += o.rss;
        pss += o.pss;
        pss_anon += o.pss_anon;
        pss_file += o.pss_file;
        return *this;
    }
};

Resident resident_of(const std::string& pid)
{
    Resident r;
    std::ifstream in("/proc/" + pid + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        double kb = 0;
        if (!(fields >> key >> kb)) continue; // the header line names the address range
        if (key == "Rss:") r.rss = kb / 1024.0;
        if (key == "Pss:") r.pss = kb / 1024.0;
        if (key == "Pss_Anon:") r.pss_anon = kb / 1024.0;
        if (key == "Pss_File:") r.pss_file = kb / 1024.0;
    }
    return r;
}

// Chromium over DevTools: the first contentful paint of the list page in a fresh browser and
// in later tabs, then the list scrolled by a script 12 px a frame, as our drag does, whose CPU
// per drawn frame (its whole process tree) is taken in windows that alternate with our
// scrolling.
struct PeerFigures {
    double first_paint_cold = -1;
    double first_paint_warm = -1;
    double scroll_cpu_per_frame = -1;
    double scroll_fps = -1;
};

class PeerScroll {
public:
    // Starts the browser, reads the first paints and starts the scrolling; false when any of it
    // failed (the figures read so far stay).
    bool start(const fs::path& dir)
    {
        if (!m_peer.start(dir / "profile")) return false;
        const std::string url = "file://" + (dir / "list.html").string();
        auto first_paint = [&]() -> double {
            if (!m_peer.open(url, int(kWidth), int(kHeight), kRatio)) return -1;
            for (int i = 0; i < 100; ++i) {
                auto v = m_peer.call("Runtime.evaluate",
                    { { "expression",
                          "(performance.getEntriesByName('first-contentful-paint')[0]||{})."
                          "startTime||-1" },
                        { "returnByValue", true } });
                if (v && (*v)["result"].contains("value")
                    && (*v)["result"]["value"].get<double>() > 0)
                    return (*v)["result"]["value"].get<double>();
                ::usleep(20'000);
            }
            return -1;
        };
        m_figures.first_paint_cold = first_paint();
        for (int i = 0; i < 3; ++i) {
            const double ms = first_paint();
            if (ms > 0 && (m_figures.first_paint_warm < 0 || ms < m_figures.first_paint_warm))
                m_figures.first_paint_warm = ms;
        }
        if (!m_peer.call("Runtime.evaluate",
                { { "expression",
                    "var zy=0,zon=true;(function f(){if(zon){zy+=12;window.scrollTo(0,zy);}"
                    "requestAnimationFrame(f);})()" } }))
            return false;
        ::usleep(500'000);
        return m_scrolling = pause();
    }
    // One window of `ms` of the running scroll: its CPU and the frames drawn add to the totals.
    void window(int ms)
    {
        // The scroll goes on between windows only while one is measured, so that it does not
        // load the machine while ours runs.
        if (!m_scrolling || !resume()) return;
        struct Pause {
            PeerScroll& p;
            ~Pause() { (void)p.pause(); }
        } pause_after { *this };
        ::usleep(100'000);
        if (!m_peer.call("Tracing.start",
                { { "categories", "devtools.timeline,disabled-by-default-devtools.timeline.frame" },
                    { "transferMode", "ReportEvents" } }))
            return;
        const double cpu0 = m_peer.tree_cpu_ms();
        const auto t0 = Clock::now();
        ::usleep(useconds_t(ms) * 1000);
        m_wall += ms_of(Clock::now() - t0);
        m_cpu += m_peer.tree_cpu_ms() - cpu0;
        m_peer.call(
            "Tracing.end", zrv::bench::json::object(), true, [&](const zrv::bench::json& m) {
                const std::string method = m.value("method", "");
                if (method == "Tracing.dataCollected")
                    for (const auto& e : m["params"]["value"])
                        if (e.value("name", "") == "DrawFrame") ++m_draws;
                return method == "Tracing.tracingComplete";
            });
    }
    [[nodiscard]] PeerFigures figures() const
    {
        PeerFigures f = m_figures;
        if (m_draws > 0) {
            f.scroll_cpu_per_frame = m_cpu / double(m_draws);
            f.scroll_fps = double(m_draws) * 1000.0 / m_wall;
        }
        return f;
    }

private:
    bool pause()
    {
        return m_peer.call("Runtime.evaluate", { { "expression", "zon=false" } }).has_value();
    }
    bool resume()
    {
        return m_peer.call("Runtime.evaluate", { { "expression", "zon=true" } }).has_value();
    }

    zrv::bench::DevToolsPeer m_peer;
    PeerFigures m_figures;
    bool m_scrolling = false;
    double m_cpu = 0, m_wall = 0;
    long m_draws = 0;
};

// Chromium's memory with the list page as its only tab, scrolling 12 px a frame: RSS and PSS
// summed over all its processes, the largest sums of 12 samples a quarter second apart.
struct PeerMemory {
    Resident sum;
    int processes = 0;
};

PeerMemory devtools_memory(const fs::path& dir)
{
    PeerMemory m;
    zrv::bench::DevToolsPeer peer;
    if (!peer.start(dir / "profile-memory")) return m;
    auto before = peer.call("Target.getTargets", zrv::bench::json::object(), false);
    if (!before
        || !peer.open("file://" + (dir / "list.html").string(), int(kWidth), int(kHeight), kRatio))
        return m;
    // The blank tab the browser started with goes: one page, as our one engine.
    for (const auto& t : (*before)["targetInfos"])
        if (t.value("type", "") == "page")
            (void)peer.call("Target.closeTarget", { { "targetId", t["targetId"] } }, false);
    if (!peer.call("Runtime.evaluate",
            { { "expression",
                "var zy=0;(function "
                "f(){zy+=12;window.scrollTo(0,zy);requestAnimationFrame(f);})()" } }))
        return m;
    ::usleep(500'000);
    for (int i = 0; i < 12; ++i) {
        ::usleep(250'000);
        Resident sum;
        const auto procs = peer.tree();
        for (const auto& [pid, ms] : procs)
            sum += resident_of(std::to_string(pid));
        if (sum.pss > m.sum.pss) m.sum = sum;
        if (sum.rss > m.sum.rss) m.sum.rss = sum.rss;
        m.processes = std::max(m.processes, int(procs.size()));
    }
    return m;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t k = size_t(std::ceil(p * double(v.size())));
    return v[std::min(std::max<size_t>(k, 1), v.size()) - 1];
}

std::string run(const std::string& cmd)
{
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, got);
        ::pclose(p);
    }
    return out;
}

std::string chromium_shot(const fs::path& dir, const fs::path& page, const fs::path& png)
{
    return "chromium --headless --no-sandbox --disable-gpu --no-first-run "
           "--disable-background-networking --disable-component-update --disable-sync "
           "--user-data-dir='"
        + (dir / "profile").string()
        + "' --window-size=375,812 --force-device-scale-factor=2 --hide-scrollbars "
          "--screenshot='"
        + png.string() + "' 'file://" + page.string() + "' >/dev/null 2>&1";
}

// The resident pages of this process by mapping (the file's name, or [heap], [anon] …), the
// largest first, on standard error: where one engine's memory goes.
void print_mappings()
{
    std::ifstream in("/proc/self/smaps");
    std::vector<std::pair<std::string, double>> by_name;
    std::string line, name;
    while (std::getline(in, line)) {
        // A mapping's header: "start-end perms offset dev inode [name]".
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0]))
            && line.find('-') < line.find(' ')) {
            std::istringstream head(line);
            std::string skip;
            for (int i = 0; i < 5; ++i)
                head >> skip;
            name.clear();
            std::getline(head >> std::ws, name);
            if (name.empty()) name = "[anon] " + line.substr(0, line.find(' '));
            continue;
        }
        if (line.rfind("Rss:", 0) == 0) {
            const double mb = std::atof(line.c_str() + 4) / 1024.0;
            auto at = std::find_if(
                by_name.begin(), by_name.end(), [&](const auto& e) { return e.first == name; });
            if (at == by_name.end())
                by_name.emplace_back(name, mb);
            else
                at->second += mb;
        }
    }
    std::sort(by_name.begin(), by_name.end(),
        [](const auto& a, const auto& b) { return a.second > b.second; });
    double total = 0;
    for (const auto& [n, mb] : by_name)
        total += mb;
    std::fprintf(stderr, "resident by mapping (MB), total %.1f\n", total);
    for (size_t i = 0; i < by_name.size() && i < 25; ++i)
        std::fprintf(stderr, "%8.2f  %s\n", by_name[i].second, by_name[i].first.c_str());
}

// One engine in this process: create, the first frame, 240 frames of the scripted scroll (12 px
// a frame at 60 Hz, as the steady run) and the hand-over into a host buffer; prints the peak
// resident size (RSS high-water mark), then the RSS and PSS at the end of the run, in MB; the
// resident pages by mapping go to standard error.
int engine_peak_only(const Package& pkg)
{
    double mb = -1;
    Resident now_resident;
    {
        bench::QuietStdout quiet;
        auto e = create(pkg);
        uint64_t now = 0;
        for (int i = 0; i < 5; ++i)
            (void)e->pump_ex(now += 16);
        for (int i = 0; i < 240; ++i) {
            e->scroll_to(float(12 * (i + 1)));
            (void)e->pump_ex(now += 16);
        }
        std::vector<uint8_t> host(size_t(e->frame_width()) * e->frame_height() * 4);
        (void)e->write_pixels(host.data(), host.size(), uint64_t(e->frame_width()) * 4, true);
        rusage self {};
        getrusage(RUSAGE_SELF, &self);
        mb = double(self.ru_maxrss) / 1024.0;
        now_resident = resident_of("self");
        print_mappings();
    }
    std::printf("%.3f %.3f %.3f\n", mb, now_resident.rss, now_resident.pss);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bool with_chromium = std::system("command -v chromium >/dev/null 2>&1") == 0;
    int idle_only = 0;
    int scroll_only = 0;
    bool engine_peak = false;
    bool first_frame_only = false;
    std::string shots;
    bool cold_only = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-chromium") with_chromium = false;
        if (std::string(argv[i]) == "--idle" && i + 1 < argc) idle_only = std::atoi(argv[++i]);
        if (std::string(argv[i]) == "--scroll" && i + 1 < argc) scroll_only = std::atoi(argv[++i]);
        if (std::string(argv[i]) == "--engine-peak") engine_peak = true;
        if (std::string(argv[i]) == "--first-frame") first_frame_only = true;
        if (std::string(argv[i]) == "--cold") cold_only = true;
        if (std::string(argv[i]) == "--shots" && i + 1 < argc) shots = argv[++i];
    }

    Package pkg;
    if (engine_peak) return engine_peak_only(pkg);
    if (idle_only > 0) {
        // Only idle ticks, for a profiler.
        bench::QuietStdout quiet;
        auto e = create(pkg);
        uint64_t now = 16;
        for (int i = 0; i < idle_only; ++i)
            (void)e->pump_ex(now += 16);
        return 0;
    }
    if (scroll_only > 0) {
        // Only scrolled ticks, as the steady run makes them, for a profiler.
        bench::QuietStdout quiet;
        auto e = create(pkg);
        uint64_t now = 16;
        for (int i = 0; i < 4; ++i)
            (void)e->pump_ex(now += 16);
        for (int i = 0; i < scroll_only; ++i) {
            e->scroll_to(float(12 * (i + 1)));
            (void)e->pump_ex(now += 16);
        }
        return 0;
    }
    if (cold_only) {
        // Each phase's wall ms, calling-thread CPU ms and minor faults (of the whole process and
        // of the calling thread).
        struct Mark {
            Clock::time_point wall;
            double process = 0, thread = 0;
            long minor = 0, major = 0, thread_minor = 0;
            static Mark now()
            {
                rusage r {};
                getrusage(RUSAGE_SELF, &r);
                rusage t {};
                getrusage(RUSAGE_THREAD, &t);
                return { Clock::now(), process_cpu_ms(), thread_cpu_ms(), r.ru_minflt, r.ru_majflt,
                    t.ru_minflt };
            }
        };
        Mark marks[4];
        {
            bench::QuietStdout quiet;
            marks[0] = Mark::now();
            auto e = open_engine(pkg);
            marks[1] = Mark::now();
            if (e->launch(std::nullopt).is_error()) std::exit(1);
            marks[2] = Mark::now();
            (void)e->pump_ex(16);
            marks[3] = Mark::now();
        }
        const Mark &first = marks[0], &last = marks[3];
        std::printf("%.3f %.3f %.3f %ld %ld", ms_of(last.wall - first.wall),
            last.process - first.process, last.thread - first.thread, last.minor - first.minor,
            last.major - first.major);
        const char* names[] = { "create", "launch", "pump" };
        for (int i = 0; i < 3; ++i)
            std::printf("  %s %.2f/%.2f/%ld/%ld", names[i],
                ms_of(marks[i + 1].wall - marks[i].wall), marks[i + 1].thread - marks[i].thread,
                marks[i + 1].minor - marks[i].minor,
                marks[i + 1].thread_minor - marks[i].thread_minor);
        std::printf("\n");
        return 0;
    }
    std::vector<uint32_t> first_frame;
    double cold = 0, warm = 1e30;
    {
        bench::QuietStdout quiet;
        // Create → first frame: the first engine of the process, then the best of five more.
        for (int round = 0; round < 6; ++round) {
            const auto start = Clock::now();
            auto e = create(pkg);
            (void)e->pump_ex(16);
            const double ms = ms_of(Clock::now() - start);
            if (round == 0) {
                cold = ms;
                first_frame = e->frame_buffer();
            } else {
                warm = std::min(warm, ms);
            }
        }
    }

    if (first_frame_only) {
        std::printf("%.3f %.3f\n", cold, warm);
        return 0;
    }

    // Chromium's scrolling runs in windows between our scrolling's segments, each side first in
    // every other turn, so a change of the machine's load falls on both.
    const fs::path peer_dir = pkg.base() / "chromium";
    std::optional<PeerScroll> peer_scroll;
    if (with_chromium) {
        fs::create_directories(peer_dir);
        std::ofstream(peer_dir / "list.html") << peer_page(true);
        std::ofstream(peer_dir / "empty.html") << peer_page(false);
        peer_scroll.emplace();
        (void)peer_scroll->start(peer_dir);
    }

    // Steady scrolling: 240 ticks at 60 Hz with the finger moving 12 px a frame, in segments.
    constexpr int kTicks = 240, kSegments = 6;
    PeerFigures peer;
    std::vector<double> frame_ms;
    double frame_cpu = 0, frame_process_cpu = 0;
    double idle_us = 0, compose_us = 0, handover_ms = 0, memcpy_ms = 0;
    {
        bench::QuietStdout quiet;
        auto e = create(pkg);
        uint64_t now = 16;
        for (int i = 0; i < 4; ++i)
            (void)e->pump_ex(now += 16);
        int tick = 0;
        auto segment = [&] {
            const double cpu0 = thread_cpu_ms();
            const double process0 = process_cpu_ms();
            for (int i = 0; i < kTicks / kSegments; ++i, ++tick) {
                e->scroll_to(float(12 * (tick + 1)));
                const auto start = Clock::now();
                (void)e->pump_ex(now += 16);
                frame_ms.push_back(ms_of(Clock::now() - start));
            }
            frame_cpu += thread_cpu_ms() - cpu0;
            frame_process_cpu += process_cpu_ms() - process0;
        };
        for (int k = 0; k < kSegments; ++k) {
            // Half a second of Chromium's scrolling a turn: three seconds in all, as before.
            if (peer_scroll && k % 2 == 1) peer_scroll->window(500);
            segment();
            if (peer_scroll && k % 2 == 0) peer_scroll->window(500);
        }
        frame_cpu /= kTicks;
        frame_process_cpu /= kTicks;
        if (peer_scroll) {
            peer = peer_scroll->figures();
            peer_scroll.reset();
        }

        // Idle and composition-only ticks, best of many.
        for (int i = 0; i < 3; ++i)
            (void)e->pump_ex(now += 16);
        double best_idle = 1e30, best_compose = 1e30;
        for (int i = 0; i < 200; ++i) {
            const auto start = Clock::now();
            (void)e->pump_ex(now += 16);
            best_idle = std::min(best_idle, ms_of(Clock::now() - start));
        }
        for (int i = 0; i < 100; ++i) {
            e->scroll_to(e->scroll().offset + (i % 2 ? -10.0f : 10.0f));
            const auto start = Clock::now();
            (void)e->pump_ex(now += 16);
            best_compose = std::min(best_compose, ms_of(Clock::now() - start));
        }
        idle_us = best_idle * 1000;
        compose_us = best_compose * 1000;

        // The hand-over into a host buffer beside a plain copy of the same bytes.
        const size_t bytes = size_t(e->frame_width()) * e->frame_height() * 4;
        std::vector<uint8_t> dst(bytes), src(bytes, 0x5A);
        const auto [ours, peer] = bench::best_pair(
            30,
            [&] {
                (void)e->write_pixels(dst.data(), dst.size(), uint64_t(e->frame_width()) * 4, true);
            },
            [&] { std::memcpy(dst.data(), src.data(), bytes); });
        handover_ms = ours * 1000;
        memcpy_ms = peer * 1000;
    }
    rusage self {};
    getrusage(RUSAGE_SELF, &self);
    const double our_peak_mb = double(self.ru_maxrss) / 1024.0;

    double peer_first = -1, peer_peak_mb = -1, similarity = -1;
    PeerMemory peer_memory;
    if (with_chromium) {
        const fs::path& dir = peer_dir;
        double list_best = 1e30, empty_best = 1e30;
        for (int round = 0; round < 3; ++round) {
            empty_best = std::min(empty_best, bench::seconds([&] {
                (void)run(chromium_shot(dir, dir / "empty.html", dir / "e.png"));
            }));
            list_best = std::min(list_best, bench::seconds([&] {
                (void)run(chromium_shot(dir, dir / "list.html", dir / "l.png"));
            }));
        }
        peer_first = (list_best - empty_best) * 1000;
        rusage kids {};
        getrusage(RUSAGE_CHILDREN, &kids);
        peer_peak_mb = double(kids.ru_maxrss) / 1024.0;
        peer_memory = devtools_memory(dir);

        std::ifstream in(dir / "l.png", std::ios::binary);
        const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
        if (auto pic = codec::decode(png); pic.is_ok()) {
            const auto& p = pic.value();
            const uint32_t w = kWidth * 2, h = kHeight * 2;
            if (p.width == w && p.height == h && first_frame.size() == size_t(w) * h) {
                std::vector<uint32_t> theirs(size_t(w) * h);
                for (size_t i = 0; i < theirs.size(); ++i)
                    theirs[i] = uint32_t(p.rgba[4 * i]) << 16 | uint32_t(p.rgba[4 * i + 1]) << 8
                        | p.rgba[4 * i + 2];
                similarity = test_support::ssim(first_frame, theirs, w, h);
                if (!shots.empty()) {
                    std::error_code ec;
                    fs::create_directories(shots, ec);
                    fs::copy_file(dir / "l.png", fs::path(shots) / "chromium.png",
                        fs::copy_options::overwrite_existing, ec);
                    auto ours = Canvas::create(w, h);
                    if (ours.is_ok()) {
                        for (size_t i = 0; i < first_frame.size(); ++i)
                            ours->pixels()[i] = Color::rgba(uint8_t(first_frame[i] >> 16),
                                uint8_t(first_frame[i] >> 8), uint8_t(first_frame[i]))
                                                    .word();
                        (void)ours->save_png((fs::path(shots) / "ours.png").string());
                    }
                }
            }
        }
    }

    // Read after Chromium's figure: this child's peak would otherwise count among its.
    double engine_mb = -1, engine_rss = -1, engine_pss = -1;
    {
        std::error_code ec;
        const fs::path self_exe = fs::read_symlink("/proc/self/exe", ec);
        if (!ec) {
            const std::string out = run("'" + self_exe.string() + "' --engine-peak 2>/dev/null");
            // Each figure read stays -1 when the child printed nothing.
            std::istringstream figures(out);
            for (double* at : { &engine_mb, &engine_rss, &engine_pss })
                if (double v = 0; figures >> v) *at = v;
        }
    }

    std::printf("frame pipeline, 375 × 812 at ratio 2, %d-item list, %ld cores\n", kItems,
        sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-36s %12s %12s %8s\n", "", "ours", "chromium", "ratio");
    auto row = [](const char* name, double a, double b, const char* unit) {
        if (b > 0)
            std::printf("%-36s %10.3f%-2s %10.3f%-2s %7.2fx\n", name, a, unit, b, unit, b / a);
        else
            std::printf("%-36s %10.3f%-2s %12s %8s\n", name, a, unit, "-", "-");
    };
    row("create -> first frame, cold", cold, peer_first, "ms");
    row("create -> first frame, warm", warm, peer_first, "ms");
    row("first frame vs first contentful paint, cold", cold, peer.first_paint_cold, "ms");
    row("first frame vs first contentful paint, warm", warm, peer.first_paint_warm, "ms");
    row("scroll frame p50", percentile(frame_ms, 0.5), -1, "ms");
    row("scroll frame p99", percentile(frame_ms, 0.99), -1, "ms");
    row("scroll frame CPU (mean)", frame_cpu, -1, "ms");
    row("scroll frame CPU, all threads", frame_process_cpu, peer.scroll_cpu_per_frame, "ms");
    if (peer.scroll_fps > 0)
        std::printf("%-36s %22.1f frames/s while scrolling\n", "chromium draws", peer.scroll_fps);
    row("idle tick", idle_us, -1, "us");
    row("compose-only tick", compose_us, -1, "us");
    std::printf("%-36s %10.3fms %10.3fms %7.0f%% of memcpy\n", "BGRA hand-over vs memcpy",
        handover_ms, memcpy_ms, 100.0 * memcpy_ms / handover_ms);
    row("peak memory (one engine's process)", engine_mb, peer_peak_mb, "MB");
    std::printf("%-36s %22s\n", "", "(ours: RSS high-water; chromium: its largest process)");
    row("RSS, summed over processes", engine_rss, peer_memory.sum.rss, "MB");
    row("PSS, summed over processes", engine_pss, peer_memory.sum.pss, "MB");
    row("our RSS beside Chromium's PSS sum", engine_rss, peer_memory.sum.pss, "MB");
    if (peer_memory.processes > 0)
        std::printf("%-36s (ours: one process at the end of its run; chromium: %d processes, "
                    "one tab, scrolling; PSS %.1f MB anonymous + %.1f MB file-backed)\n",
            "", peer_memory.processes, peer_memory.sum.pss_anon, peer_memory.sum.pss_file);
    row("peak memory (this whole bench)", our_peak_mb, -1, "MB");
    if (similarity >= 0)
        std::printf("%-36s %10.4f\n", "SSIM against Chromium's screenshot", similarity);
    return 0;
}

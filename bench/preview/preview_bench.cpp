// The live preview while a page animates (tests/fixtures/apps/preview_anim: a square moved by a
// 16 ms timer through setData), three ways, each in a process of its own:
//   - view: the IDE's path under Xvfb at QT_SCALE_FACTOR=2: the engine plugin (engine thread,
//     display link, pooled texture) and MiniProgramView painting the texture;
//   - bare: the engine alone through the C API, pumped on 60 Hz deadlines, each new frame
//     copied out with zrv_app_pixels_into, at the same pixel ratio;
//   - Chromium: headless, the equivalent HTML page, frames counted from a DevTools trace.
// Figures: frames per second, CPU per frame (the process's, all threads; Chromium's: all its
// processes), and input-to-pixel latency from a synthetic click on the box to the first
// frame (view: the first paint) where the box has changed colour.
//
//   bench_preview                 everything (Chromium when `chromium` is on PATH)
//   bench_preview --no-chromium   ours only
//   bench_preview --seconds N     length of each animation window (default 5)

#include "app/engine_client/mini_program_view.h"
#include "bench/support/devtools_peer.h"
#include "plugin/zorvane_engine_plugin.h"
#include "tests/support/x_server.h"
#include "toolkit/plugin_registry.h"
#include "toolkit/texture_registry.h"
#include "toolkit/texture_view.h"

#include "zorvane/zorvane.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

// Size in logical pixels, handed to all three runs so that they draw the same area. At kRatio 2
// that is a picture of 750 x 1624 device pixels.
constexpr uint32_t kWidth = 375;
constexpr uint32_t kHeight = 812;
constexpr float kRatio = 2;
// Clicks per latency run. A click whose colour change isn't seen in time adds no sample, so the
// median may rest on fewer.
constexpr int kClicks = 10;

fs::path fixture()
{
    return fs::path(ZRV_SOURCE_DIR) / "tests/fixtures/apps/preview_anim";
}

// User plus system time since the process started, so callers subtract two readings. RUSAGE_SELF
// leaves child processes out.
double process_cpu_ms()
{
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// CPU of each thread of this process by name, in ms (threads of one name summed).
std::map<std::string, double> thread_cpu_ms()
{
    std::map<std::string, double> out;
    DIR* d = ::opendir("/proc/self/task");
    // An empty map makes per_frame return an empty string, and the table then has no thread line.
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // The name stands in parentheses and may itself hold spaces or parentheses, so it runs
        // from the first '(' to the last ')'.
        const size_t open = text.find('('), close = text.rfind(')');
        // A thread that ended after readdir listed it gives an empty text and is skipped here.
        if (open == std::string::npos || close == std::string::npos) continue;
        // After ") " the text starts at field 3, the state. Skipping fields 3 to 13, eleven in
        // all, leads to utime (14) and stime (15).
        std::istringstream rest(text.substr(close + 2));
        std::string skip;
        for (int i = 0; i < 11; ++i)
            rest >> skip;
        unsigned long ut = 0, st = 0;
        rest >> ut >> st;
        // The GUI or pumping thread carries the process's name; call it what it is.
        const bool main_thread = std::atoi(e->d_name) == ::getpid();
        // Clock ticks to milliseconds: at 100 ticks a second, 7 ticks are 70 ms.
        out[main_thread ? "main" : text.substr(open + 1, close - open - 1)]
            += double(ut + st) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
    }
    ::closedir(d);
    return out;
}

// "name ms/frame" of each thread that used CPU between two readings.
std::string per_frame(const std::map<std::string, double>& before,
    const std::map<std::string, double>& after, int frames)
{
    std::string out;
    for (const auto& [name, ms] : after) {
        // A name missing from the first reading belongs to a thread started inside the window, so
        // its whole time counts.
        const auto was = before.find(name);
        // 120 ms before and 420 ms after over 300 frames gives 1.00. The max keeps a window
        // without frames from dividing by zero.
        const double used = (ms - (was == before.end() ? 0 : was->second)) / std::max(frames, 1);
        // Drops idle threads, and also a name whose sum shrank because one of its threads ended
        // between the readings.
        if (used < 0.05) continue;
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s%s %.2f", out.empty() ? "" : ", ", name.c_str(), used);
        out += buf;
    }
    return out;
}

double ms_since(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Takes a copy because it sorts. No samples give -1, the mark for "not measured"; an even count
// takes the upper middle, so ten samples give the sixth smallest.
double median(std::vector<double> v)
{
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The box's centre in a BGRA frame: the middle of its pure red pixels.
std::optional<std::pair<int, int>> find_box(const uint8_t* px, int width, int height, int stride)
{
    // Sums the positions of matching samples, taken at every second pixel both ways; their mean is
    // the centre. A box of 400 x 400 device pixels still yields about 40,000 samples.
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; x += 2) {
            const uint8_t* p = px + size_t(y) * size_t(stride) + size_t(x) * 4;
            // Bytes are blue, green, red. The box matches only while it is red, so callers look
            // for it once, before the first click, and keep the position.
            if (p[0] < 16 && p[1] < 16 && p[2] > 240) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    // Too few samples to be the box; this also keeps n = 0 away from the divisions below.
    if (n < 100) return std::nullopt;
    return std::make_pair(int(sx / n), int(sy / n));
}

// The colour without its fourth byte, only good for comparing with another reading of the same
// point. memcpy asks no alignment of the buffer, and the point must lie inside the frame.
uint32_t pixel_at(const uint8_t* px, int stride, std::pair<int, int> at)
{
    uint32_t v;
    std::memcpy(&v, px + size_t(at.second) * size_t(stride) + size_t(at.first) * 4, 4);
    return v & 0x00FFFFFF;
}

// What one run measured; -1 stands for a figure that wasn't taken. The bare and view runs send it
// to the parent as a JSON line, so a new field has to be added in print() and in child() alike.
struct Figures {
    double fps = -1; // frames shown per second
    double engine_fps = -1; // frames the engine handed over per second (view only)
    double cpu_per_frame = -1; // ms
    double latency = -1; // ms, median
    double screen_hz = 60;
    double ratio = kRatio;
    std::string threads; // CPU per frame of each thread, ms
};

// child() finds this line by its opening {"fps" and reads up to the newline, so "fps" must stay
// the first key and the object must stay on one line.
void print(const Figures& f)
{
    std::printf("{\"fps\":%.2f,\"engine_fps\":%.2f,\"cpu\":%.3f,\"latency\":%.2f,\"hz\":%.1f,"
                "\"ratio\":%.2f,\"threads\":\"%s\"}\n",
        f.fps, f.engine_fps, f.cpu_per_frame, f.latency, f.screen_hz, f.ratio, f.threads.c_str());
    // Under the parent stdout is a pipe and fully buffered; flushing gets the line out before the
    // run's remaining locals are torn down.
    std::fflush(stdout);
}

// ---- the bare engine ------------------------------------------------------------------

int run_bare(double seconds)
{
    // The process id in the name keeps simultaneous runs out of each other's data.
    const fs::path data
        = fs::temp_directory_path() / ("zrv-preview-bench-" + std::to_string(::getpid()));
    fs::create_directories(data);
    ZrvApp* app = zrv_app_create_ex(fixture().c_str(), data.c_str(), kWidth, kHeight,
        R"({"navigationBar":true,"safeArea":{"top":44,"bottom":34}})", kRatio);
    // Without a JSON line on stdout the parent reports this run as one that did not run; the
    // reason goes to stderr.
    if (!app || zrv_app_launch(app, nullptr) != 1) {
        std::fprintf(stderr, "bare engine: %s\n", app ? zrv_app_last_error(app) : "no app");
        return 1;
    }
    uint32_t w = 0, h = 0;
    zrv_app_pixel_size(app, &w, &h);
    // Rows are packed without padding, 4 bytes a pixel. The copy, find_box and pixel_at all have
    // to use this same stride.
    const int stride = int(w) * 4;
    std::vector<uint8_t> frame(size_t(stride) * h);
    const auto origin = Clock::now();
    const auto period = std::chrono::microseconds(16667);
    auto next = origin;
    int frames = 0;
    // One refresh: pump at the deadline, copy a new frame out.
    auto tick = [&]() -> bool {
        // Deadlines are absolute, one period after the last, so a late pump doesn't shift the
        // grid. Once a deadline has passed, sleep_until returns at once and the loop catches up.
        next += period;
        std::this_thread::sleep_until(next);
        const uint64_t now = uint64_t(ms_since(origin));
        const int32_t bits = zrv_app_pump_ex(app, now);
        if (bits & ZRV_PUMP_EVENTS)
            while (zrv_app_poll_event(app)) { }
        // A refresh without new pixels isn't counted as a frame, and the buffer keeps the last
        // picture.
        if (!(bits & ZRV_PUMP_NEW_PIXELS)) return false;
        zrv_app_pixels_into(app, frame.data(), frame.size(), uint32_t(stride), ZRV_PIXEL_BGRA8);
        ++frames;
        return true;
    };
    // Warm up: the page loads and starts moving.
    for (int i = 0; i < 60; ++i)
        tick();
    Figures f;
    // The warm-up's 60 ticks, about a second, are thrown away. The CPU readings follow it too, so
    // loading the page isn't charged to the frames.
    frames = 0;
    const double cpu0 = process_cpu_ms();
    const auto threads0 = thread_cpu_ms();
    const auto t0 = Clock::now();
    while (ms_since(t0) < seconds * 1000)
        tick();
    // The last tick may end past the window, so the rate divides by the time that really passed:
    // 300 frames in 5,000 ms are 60 fps.
    const double wall = ms_since(t0);
    f.fps = frames * 1000.0 / wall;
    f.cpu_per_frame = (process_cpu_ms() - cpu0) / std::max(frames, 1);
    f.threads = per_frame(threads0, thread_cpu_ms(), frames);

    const auto box = find_box(frame.data(), int(w), int(h), stride);
    if (box) {
        std::vector<double> lat;
        for (int i = 0; i < kClicks; ++i) {
            // Read afresh for each click: the test is for a change from the colour shown just
            // before, not for one fixed colour.
            const uint32_t before = pixel_at(frame.data(), stride, *box);
            // Clicks land at a varying phase of the refresh.
            std::this_thread::sleep_for(std::chrono::microseconds(1700 * i));
            // The pointer calls get logical pixels while the box was found in device pixels:
            // column 360 becomes x = 180.
            const float x = float(box->first) / kRatio, y = float(box->second) / kRatio;
            const auto click = Clock::now();
            zrv_app_pointer_down(app, x, y);
            zrv_app_pointer_up(app, x, y);
            // The next pump is the next refresh of the grid, as the display link would run it.
            const auto periods = (Clock::now() - origin) / period;
            // Whole periods since origin give the last grid point passed, and tick() adds one. A
            // click 40 ms in gives 2 periods, 33.3 ms, so the pump runs at 50.0 ms. Left alone,
            // the deadline would lie behind after the sleep above and the pump would run at once.
            next = origin + periods * period;
            for (int t = 0; t < 120; ++t)
                if (tick() && pixel_at(frame.data(), stride, *box) != before) {
                    lat.push_back(ms_since(click));
                    break;
                }
        }
        f.latency = median(lat);
    } else {
        std::fprintf(stderr, "bare engine: no box on the frame\n");
    }
    // The app goes before its data directory is deleted from under it.
    zrv_app_destroy(app);
    std::error_code ec;
    fs::remove_all(data, ec);
    print(f);
    return 0;
}

// ---- the IDE's path -------------------------------------------------------------------

// Counts the texture view's paints and finds the first paint showing a changed box.
class PaintWatch : public QObject {
public:
    PaintWatch(zrv::toolkit::TextureRegistry& textures, zrv::toolkit::TextureView& view)
        : m_textures(textures)
        , m_view(view)
    {
        // As an event filter this object sees each event before the view does.
        view.installEventFilter(this);
    }
    int paints = 0;
    // Empty while no click is being timed. The callback refers to locals of the click loop, so it
    // must be cleared before they go out of scope.
    std::function<void()> on_paint;
    [[nodiscard]] std::shared_ptr<const zrv::toolkit::PixelBuffer> frame() const
    {
        // The shared pointer keeps this frame's pixels alive while they are read. It can be null,
        // and run_view checks for that.
        return m_textures.frame(m_view.texture_id());
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            // The filter runs ahead of the painting itself, so a zero timer puts the callback off
            // until control is back in the event loop.
            if (on_paint)
                QTimer::singleShot(0, this, [this] {
                    // Tested again because run_view may have cleared the callback between the
                    // paint and this timer.
                    if (on_paint) on_paint();
                });
        }
        // False passes the event on; true would swallow the paint.
        return false;
    }

private:
    zrv::toolkit::TextureRegistry& m_textures;
    zrv::toolkit::TextureView& m_view;
};

// Runs the event loop, sleeping between events, until `done` holds (checked every 2 ms) or
// `ms` have passed. Without a condition it only waits, so the window it times stays clean.
bool spin(const std::function<bool()>& done, int ms)
{
    QEventLoop loop;
    // The loop is the timer's context object, so a spin that ends early leaves no timer behind
    // that could fire into a dead loop.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    QTimer check;
    if (done) {
        if (done()) return true;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done()) loop.quit();
        });
        check.start(2);
    }
    loop.exec();
    // Asks once more, so a condition that came true just at the time limit still counts. Without a
    // condition the result is false.
    return done && done();
}

int run_view(double seconds)
{
    zrv::testing::XServer x;
    // The screen has to hold the whole window, 750 x 1624 device pixels at a scale of 2.
    if (!x.start("1600x1800x24")) {
        std::fprintf(stderr, "view: no Xvfb\n");
        return 1;
    }
    // Qt reads this while the application object starts, so it must be set before QApplication is
    // made.
    qputenv("QT_SCALE_FACTOR", "2");
    QStandardPaths::setTestModeEnabled(true);
    // QApplication keeps references to argc and argv, so both have to outlive it.
    int argc = 1;
    char name[] = "bench_preview";
    char* argv[] = { name, nullptr };
    QApplication qapp(argc, argv);
    QTemporaryDir data;

    zrv::toolkit::PluginRegistry registry(nullptr);
    zrv::plugin::ZorvaneEnginePlugin::register_plugin(
        registry.registrar_for(QStringLiteral("ZorvaneEnginePlugin")));
    zrv::client::MiniProgramController::Options options;
    options.app_dir = QString::fromStdString(fixture().string());
    options.route = QStringLiteral("pages/index/index");
    options.data_dir = data.path();
    auto controller
        = std::make_unique<zrv::client::MiniProgramController>(registry.messenger(), options);
    QWidget window;
    QStringList errors;
    auto* view = new zrv::client::MiniProgramView(
        *controller, registry.textures(), zrv::client::ide_native_view_builder(),
        [&](const zrv::client::EngineError& e) { errors << e.text(); }, &window);
    // Zoom 1 makes widget coordinates equal to the phone's logical pixels, which the click
    // position below relies on.
    view->set_phone({ kWidth, kHeight }, 1);
    window.resize(view->size());
    window.show();
    // spin also ends with true when only an error came in, hence the second test for a texture
    // view.
    if (!spin([&] { return view->texture_view() || !errors.isEmpty(); }, 20000)
        || !view->texture_view()) {
        std::fprintf(stderr, "view: %s\n", qPrintable(errors.join(QStringLiteral("; "))));
        return 1;
    }
    PaintWatch watch(registry.textures(), *view->texture_view());
    // Counted apart from the paints, so that a gap between frames handed over and frames shown
    // becomes visible.
    int handed = 0;
    QObject::connect(&registry.textures(), &zrv::toolkit::TextureRegistry::frame_available, &window,
        [&] { ++handed; });
    spin({}, 1500);

    Figures f;
    f.ratio = view->engine_pixel_ratio();
    f.screen_hz = window.screen() ? window.screen()->refreshRate() : 60;
    watch.paints = 0;
    handed = 0;
    const double cpu0 = process_cpu_ms();
    const auto threads0 = thread_cpu_ms();
    const auto t0 = Clock::now();
    spin({}, int(seconds * 1000));
    const double wall = ms_since(t0);
    f.fps = watch.paints * 1000.0 / wall;
    f.engine_fps = handed * 1000.0 / wall;
    // Divided by paints rather than by frames handed over: the cost of a frame that was shown.
    f.cpu_per_frame = (process_cpu_ms() - cpu0) / std::max(watch.paints, 1);
    f.threads = per_frame(threads0, thread_cpu_ms(), watch.paints);

    auto first = watch.frame();
    const auto box = first
        ? find_box(first->bytes.data(), first->width, first->height, first->stride)
        : std::nullopt;
    if (box) {
        std::vector<double> lat;
        for (int i = 0; i < kClicks; ++i) {
            const auto now = watch.frame();
            const uint32_t before = pixel_at(now->bytes.data(), now->stride, *box);
            // Waits of 1, 3, up to 19 ms spread the clicks over more than one 60 Hz refresh.
            spin({}, 1 + 2 * i);
            // Widget coordinates: logical pixels of the phone at zoom 1.
            const QPoint at(int(box->first / f.ratio), int(box->second / f.ratio));
            const auto click = Clock::now();
            std::optional<double> seen;
            watch.on_paint = [&] {
                // Only the first changed paint counts; later ones must not overwrite its time.
                if (seen) return;
                const auto shown = watch.frame();
                if (shown && pixel_at(shown->bytes.data(), shown->stride, *box) != before)
                    seen = ms_since(click);
            };
            QTest::mouseClick(view, Qt::LeftButton, {}, at);
            spin([&] { return seen.has_value(); }, 2000);
            // Cleared while `seen` and `before` still exist, since a paint callback may still be
            // queued.
            watch.on_paint = {};
            if (seen) lat.push_back(*seen);
        }
        f.latency = median(lat);
    } else {
        std::fprintf(stderr, "view: no box on the frame\n");
    }
    // The view was built on a reference to the controller, so it goes first. After dispose() the
    // event loop runs for 300 ms to deliver what is still queued, and only then is the controller
    // destroyed.
    delete view;
    controller->dispose();
    spin({}, 300);
    controller.reset();
    print(f);
    return 0;
}

// ---- headless Chromium ----------------------------------------------------------------

const char* kPeerHtml
    = R"(<!doctype html><html><head><meta name="viewport" content="width=device-width">
<style>body{margin:0}.nav{height:88px;background:#fff}.page{background:#fff;height:700px;overflow:hidden}
.bar{width:60px;height:60px;margin:20px 0 0 10px;background:#3366ff}
.box{width:200px;height:200px;margin:40px 0 0 80px;background:#f00}.on{background:#00f}</style></head>
<body><div class="nav"></div><div class="page"><div class="bar" id="bar"></div><div class="box" id="box"></div></div>
<script>var x=0,bar=document.getElementById('bar');setInterval(function(){x=(x+4)%300;
bar.style.marginLeft=(10+x)+'px';},16);
document.getElementById('box').onclick=function(){this.classList.toggle('on');};</script></body></html>)";

// Fills in frame rate and CPU only; latency and engine_fps stay -1 and the table leaves them out.
// No result means Chromium is missing or did not start or trace.
std::optional<Figures> run_chromium(double seconds)
{
    if (!zrv::bench::have_chromium()) return std::nullopt;
    const fs::path dir
        = fs::temp_directory_path() / ("zrv-preview-peer-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path page = dir / "anim.html";
    // The temporary stream closes at the end of this statement, so the page is complete on disk
    // before the browser opens it.
    std::ofstream(page) << kPeerHtml;
    Figures f;
    {
        // The inner block ends the peer's life before the directory with its profile is removed.
        zrv::bench::DevToolsPeer peer;
        if (!peer.start(dir / "profile")
            || !peer.open("file://" + page.string(), kWidth, kHeight, kRatio)) {
            std::fprintf(stderr, "chromium: did not start\n");
            return std::nullopt;
        }
        ::usleep(1'000'000);
        if (!peer.call("Tracing.start",
                { { "categories", "devtools.timeline,disabled-by-default-devtools.timeline.frame" },
                    { "transferMode", "ReportEvents" } }))
            return std::nullopt;
        const double cpu0 = peer.tree_cpu_ms();
        const auto t0 = Clock::now();
        ::usleep(useconds_t(seconds * 1e6));
        const double wall = ms_since(t0);
        const double cpu = peer.tree_cpu_ms() - cpu0;
        long draws = 0;
        // With ReportEvents the trace arrives as dataCollected messages. tracingComplete follows
        // the last of them, so answering true only there lets every chunk be counted.
        peer.call("Tracing.end", json::object(), true, [&](const json& m) {
            const std::string method = m.value("method", "");
            if (method == "Tracing.dataCollected")
                for (const json& e : m["params"]["value"])
                    if (e.value("name", "") == "DrawFrame") ++draws;
            return method == "Tracing.tracingComplete";
        });
        f.fps = double(draws) * 1000.0 / wall;
        f.cpu_per_frame = cpu / double(std::max(draws, 1L));
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return f;
}

// ---- the driver -----------------------------------------------------------------------

std::optional<Figures> child(const char* mode, double seconds)
{
    char cmd[512];
    // Names the parent's id because popen goes through a shell, where /proc/self/exe would be the
    // shell itself.
    std::snprintf(
        cmd, sizeof cmd, "/proc/%d/exe --mode %s --seconds %g", ::getpid(), mode, seconds);
    std::string out;
    if (FILE* p = ::popen(cmd, "r")) {
        char buf[4096];
        size_t got;
        // Reads to the end of the output before pclose, so a child with much to say can't block on
        // a full pipe.
        while ((got = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, got);
        ::pclose(p);
    }
    // Searched from the end, so that log output ahead of the figures does no harm. The exit status
    // isn't looked at: this line alone tells whether the run succeeded.
    const size_t at = out.rfind("{\"fps\"");
    if (at == std::string::npos) return std::nullopt;
    // With exceptions turned off, broken text comes back as a discarded value and counts as a run
    // without result.
    json v = json::parse(out.substr(at, out.find('\n', at) - at), nullptr, false);
    if (v.is_discarded()) return std::nullopt;
    Figures f;
    f.fps = v["fps"];
    f.engine_fps = v["engine_fps"];
    f.cpu_per_frame = v["cpu"];
    f.latency = v["latency"];
    f.screen_hz = v["hz"];
    f.ratio = v["ratio"];
    f.threads = v.value("threads", "");
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    bool chromium = true;
    double seconds = 5;
    std::string mode;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-chromium")
            chromium = false;
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--mode" && i + 1 < argc)
            mode = argv[++i];
    }
    // --mode is what child() passes; these runs end here, before the table is started.
    if (mode == "bare") return run_bare(seconds);
    if (mode == "view") return run_view(seconds);

    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf("preview while animating, %gs per window; nproc %ld, load %.2f %.2f %.2f\n",
        seconds, ::sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1], load[2]);
    // One after another, so that the runs don't compete for the processor.
    const auto bare = child("bare", seconds);
    const auto view = child("view", seconds);
    const auto peer = chromium ? run_chromium(seconds) : std::nullopt;
    auto show = [](const char* name, const std::optional<Figures>& f) {
        if (!f) {
            std::printf("  %-22s (did not run)\n", name);
            return;
        }
        std::printf("  %-22s %6.1f fps", name, f->fps);
        if (f->engine_fps >= 0) std::printf(" (engine %5.1f)", f->engine_fps);
        // Milliseconds per frame times frames per second: 2.5 ms at 60 fps is 150 ms of CPU a
        // second, 15 % of one core.
        std::printf(
            "  %6.2f ms CPU/frame (%4.0f ms CPU/s)", f->cpu_per_frame, f->cpu_per_frame * f->fps);
        if (f->latency >= 0) std::printf("  click->pixels %6.1f ms", f->latency);
        std::printf("\n");
        if (!f->threads.empty())
            std::printf("  %-22s threads, ms CPU/frame: %s\n", "", f->threads.c_str());
    };
    show("bare engine (C API)", bare);
    show("plugin + view (Xvfb)", view);
    show("headless Chromium", peer);
    if (view)
        std::printf("  view: screen %.0f Hz, engine pixel ratio %.2f (goal 2)\n", view->screen_hz,
            view->ratio);
    if (bare && view) {
        std::printf("  CPU/frame view / bare: %.2f (goal <= 1.3)\n",
            view->cpu_per_frame / bare->cpu_per_frame);
        // A negative latency means not measured, and a difference with it would mean nothing. At
        // 60 Hz the allowance printed is 16.7 ms.
        if (view->latency >= 0 && bare->latency >= 0)
            std::printf("  latency view - bare: %.1f ms (goal <= one refresh, %.1f ms)\n",
                view->latency - bare->latency, 1000.0 / view->screen_hz);
    }
    if (view && peer)
        std::printf("  CPU/frame view / Chromium: %.2f (goal < 1)\n",
            view->cpu_per_frame / peer->cpu_per_frame);
    return 0;
}

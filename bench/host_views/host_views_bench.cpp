// Host-drawn views, one run: a 1920×1080 camera frame with a QR code taken through the
// listener's fit and scaling and through the reduced decode, beside the QR reader on the full
// frame; and the per-tick "nativeViews" report of a page with five overlay views while it
// scrolls. Goals: the reduced decode at least 3× faster than the full one with the same text;
// the report under 50 µs per tick. Beside them, what the web views add to the first project
// window of a process: loading Qt WebEngine's libraries (with Qt Quick and QML, which it pulls
// in) after Qt Widgets, each load in a fresh child process, beside loading Qt Widgets itself.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <qrencode.h>

#include "engine/host/mini_engine.h"
#include "engine/host/native_views/camera.h"
#include "engine/renderer/components/host_view.h"

namespace {

using namespace zrv;
using Clock = std::chrono::steady_clock;

double us_since(Clock::time_point t)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

// A grey 1920×1080 frame with a QR code of `text` near its middle, 8 px per module.
components::host_view::HostFrame camera_frame(const char* text)
{
    components::host_view::HostFrame f;
    f.width = 1920;
    f.height = 1080;
    f.rgba.assign(size_t(f.width) * f.height * 4, 200);
    QRcode* code = QRcode_encodeString(text, 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    const int side = code->width;
    const int scale = 8, quiet = 4;
    const int x0 = 700, y0 = 300;
    for (int y = 0; y < (side + 2 * quiet) * scale; ++y)
        for (int x = 0; x < (side + 2 * quiet) * scale; ++x) {
            const int mx = x / scale - quiet, my = y / scale - quiet;
            const bool dark
                = mx >= 0 && my >= 0 && mx < side && my < side && (code->data[my * side + mx] & 1);
            std::fill_n(f.rgba.begin() + (size_t(y0 + y) * f.width + size_t(x0 + x)) * 4, 3,
                dark ? 0 : 255);
        }
    QRcode_free(code);
    return f;
}

std::string full_frame_read(const components::host_view::HostFrame& f)
{
    std::vector<uint8_t> luma(size_t(f.width) * f.height);
    for (size_t i = 0; i < luma.size(); ++i) {
        const uint8_t* p = f.rgba.data() + i * 4;
        luma[i] = uint8_t((77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8);
    }
    const ZXing::ImageView view(luma.data(), int(f.width), int(f.height), ZXing::ImageFormat::Lum);
    const auto result = ZXing::ReadBarcode(view, ZXing::DecodeHints().setTryHarder(true));
    return result.isValid() ? result.text() : std::string();
}

template <typename Fn> double best_of(int runs, Fn fn)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        fn();
        best = std::min(best, us_since(t));
    }
    return best;
}

void camera_bench()
{
    const auto frame = camera_frame("https://example.com/scan?code=42");
    for (const char* size : { "small", "", "large" }) {
        const auto [w, h] = host::engine_camera::fit(
            frame.width, frame.height, host::engine_camera::frame_side(size));
        const double us = best_of(20, [&] {
            auto out = host::engine_camera::scale_rgba(frame.rgba, frame.width, frame.height, w, h);
            if (out.empty()) std::abort();
        });
        std::printf("listener frame %s → %u×%u: %.0f µs\n", *size ? size : "(default)", w, h, us);
    }
    std::string reduced_text, full_text;
    const double reduced = best_of(5, [&] {
        auto code = host::engine_camera::decode_code(frame);
        reduced_text = code ? code->text : std::string();
    });
    const double full = best_of(5, [&] { full_text = full_frame_read(frame); });
    std::printf("decode at 960 px: %.1f ms (\"%s\"); full frame: %.1f ms (\"%s\"); %.2f× faster, "
                "same result: %s (goal ≥ 3×)\n",
        reduced / 1000, reduced_text.c_str(), full / 1000, full_text.c_str(), full / reduced,
        reduced_text == full_text && !full_text.empty() ? "yes" : "NO");
}

void sync_bench()
{
    namespace fs = std::filesystem;
    const fs::path root
        = fs::temp_directory_path() / ("zrv-bench-views-" + std::to_string(::getpid()));
    fs::create_directories(root / "app/pages/a");
    fs::create_directories(root / "data");
    std::ofstream(root / "app/app.json") << R"({"pages":["pages/a/a"]})";
    std::ofstream(root / "app/app.js") << "App({});";
    std::ofstream(root / "app/pages/a/a.js") << "Page({});";
    std::string wxml = R"(<view style="position:fixed;top:0;left:0;width:100%;height:44px"/>)";
    for (int i = 0; i < 5; ++i)
        wxml += "<view style=\"height:120px\"/><map id=\"m" + std::to_string(i)
            + "\" style=\"display:block;width:300px;height:200px\"/>";
    wxml += R"(<view style="height:3000px"/>)";
    std::ofstream(root / "app/pages/a/a.wxml") << wxml;
    auto made = host::MiniEngine::new_with_options(root / "app", root / "data", 375, 667,
        backend::HostEnv {},
        host::EngineOptions::from_json(
            R"({"navigationBar":true,"menuButton":true,"nativeComponents":["map"]})")
            .release_value(),
        2);
    if (made.is_error()) {
        std::printf("engine: %s\n", made.error().message.c_str());
        return;
    }
    auto e = made.release_value();
    (void)e->launch(std::nullopt);
    uint64_t now = 1000;
    (void)e->pump_ex(now);
    while (e->poll_event()) { }
    // One report per tick while the page moves by 3 px a frame.
    const int ticks = 4000;
    double total = 0, worst = 0;
    std::vector<double> each;
    size_t reports = 0;
    for (int i = 0; i < ticks; ++i) {
        e->scroll_to(float(i % 200) * 3.0f);
        const auto t = Clock::now();
        e->sync_native_views();
        const double us = us_since(t);
        total += us;
        worst = std::max(worst, us);
        each.push_back(us);
        while (auto text = e->poll_event())
            reports += text->find("\"nativeViews\"") != std::string::npos;
    }
    std::nth_element(each.begin(), each.begin() + ticks / 2, each.end());
    std::printf("nativeViews sync, five views, scrolling: median %.1f µs, mean %.1f µs per tick "
                "(worst %.1f), %zu reports in %d ticks (goal < 50 µs)\n",
        each[ticks / 2], total / ticks, worst, reports, ticks);
    e.reset();
    fs::remove_all(root);
}

} // namespace

// Milliseconds to load Qt Widgets, then Qt WebEngine's widgets and web channel, in a child.
std::pair<double, double> library_loads()
{
    int fds[2];
    if (::pipe(fds) != 0) return { -1, -1 };
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        double out[2] = { -1, -1 };
        auto t = Clock::now();
        if (::dlopen("libQt6Widgets.so.6", RTLD_NOW | RTLD_GLOBAL)) out[0] = us_since(t) / 1000;
        t = Clock::now();
        if (::dlopen("libQt6WebEngineWidgets.so.6", RTLD_NOW | RTLD_GLOBAL)
            && ::dlopen("libQt6WebChannel.so.6", RTLD_NOW | RTLD_GLOBAL))
            out[1] = us_since(t) / 1000;
        if (::write(fds[1], out, sizeof out) != sizeof out) ::_exit(1);
        ::_exit(0);
    }
    ::close(fds[1]);
    double got[2] = { -1, -1 };
    if (child < 0 || ::read(fds[0], got, sizeof got) != sizeof got) got[0] = got[1] = -1;
    ::close(fds[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return { got[0], got[1] };
}

void library_bench()
{
    std::vector<double> widgets, web;
    for (int i = 0; i < 9; ++i) {
        const auto [w, e] = library_loads();
        if (w < 0 || e < 0) {
            std::printf("web engine libraries: could not be loaded\n");
            return;
        }
        widgets.push_back(w);
        web.push_back(e);
    }
    std::sort(widgets.begin(), widgets.end());
    std::sort(web.begin(), web.end());
    std::printf("loading Qt WebEngine after Qt Widgets: median %.1f ms (best %.1f); Qt Widgets "
                "itself: median %.1f ms (best %.1f); %.2f× of Qt Widgets\n",
        web[web.size() / 2], web.front(), widgets[widgets.size() / 2], widgets.front(),
        web[web.size() / 2] / widgets[widgets.size() / 2]);
}

int main()
{
    camera_bench();
    sync_bench();
    library_bench();
    return 0;
}

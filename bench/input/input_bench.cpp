// Pointer input, one run:
//   - µs per pointer move on a page of 200 registered elements and 10 scroll areas whose
//     outer view catches "touchmove" (every move reaches the handler through the captured
//     chain and the gesture arbitration runs), and the handler's call through the framework's
//     call helper beside the same call compiled from script text per move;
//   - the drag resampler's error against the true finger path on jittered 60 and 120 Hz
//     input, beside the raw latest-sample position (mean absolute px per 60 Hz frame, both
//     against the finger's true position one frame's lag before the frame);
//   - beside it, headless Chromium on the same page as HTML (the outer element's touchmove
//     listener calls preventDefault, so no scroll takes the touch over) taking the same moves
//     over DevTools (Input.dispatchTouchEvent): µs per move from the bench's side of the pipe
//     and the CPU its processes spent per move.
//
//   bench_input [--no-chromium]

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "bench/support/devtools_peer.h"
#include "engine/host/frame/timing.h"
#include "engine/host/mini_engine.h"
#include "engine/runtime/app.h"

namespace fs = std::filesystem;

namespace {

fs::path write_app(const fs::path& root)
{
    fs::create_directories(root / "pages/index");
    std::ofstream(root / "app.json") << R"({"pages":["pages/index/index"]})";
    std::ofstream(root / "app.js") << "App({});";
    std::ofstream wxml(root / "pages/index/index.wxml");
    // The outer view catches "touchmove": every move reaches its handler and no drag takes
    // the touch over.
    wxml << R"(<view class="page" catchtouchmove="moved">)";
    for (int a = 0; a < 10; ++a) {
        wxml << R"(<scroll-view class="area" scroll-x>)";
        for (int i = 0; i < 4; ++i)
            wxml << R"(<view class="cell" hover-class="on">)" << a << "." << i << "</view>";
        wxml << "</scroll-view>";
    }
    for (int i = 0; i < 150; ++i)
        wxml << R"(<view class="row" hover-class="on" data-i=")" << i << R"(" bindtap="moved">)"
             << i << "</view>";
    wxml << "</view>";
    std::ofstream(root / "pages/index/index.wxss")
        << ".area { height: 60px; white-space: nowrap; } .cell { display: inline-block; width: "
           "200px; } .row { height: 3px; font-size: 2px; } .on { color: red; }";
    std::ofstream(root / "pages/index/index.js")
        << "Page({ data: { n: 0 }, moved(e) { this.n = (this.n || 0) + e.changedTouches.length; } "
           "});";
    return root;
}

double now_us()
{
    using namespace std::chrono;
    return double(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count()) / 1e3;
}

// Mean absolute error per frame of the shown finger position against the true path.
std::pair<double, double> resample_error(double hz, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> jitter(0, 1.5); // event-time jitter, ms
    const double period = 1000.0 / hz;
    auto finger = [](double t) { return float(300 - 0.8 * t + 20 * std::sin(t / 90)); };
    std::vector<zrv::host::frame::timing::DragSample> ring;
    double raw = 0, resampled = 0;
    int frames = 0;
    std::optional<float> previous;
    double next_event = 0;
    const zrv::host::frame::timing::DragLead lead {};
    for (double tick = 16; tick < 2000; tick += 1000.0 / 60) {
        while (next_event <= tick) {
            const double t = next_event + jitter(rng);
            if (ring.empty() || t >= ring.back().time) ring.push_back({ t, finger(t) });
            if (ring.size() > 16) ring.erase(ring.begin());
            next_event += period;
        }
        const auto shown = zrv::host::frame::timing::resample_drag(
            ring, uint64_t(tick), 1000.0 / 60, lead, previous);
        if (!shown) continue;
        previous = shown;
        // The figure shown at a frame stands for the finger a frame's lag earlier.
        const double lag = std::clamp(1000.0 / 60, 4.0, 17.0) + 5;
        resampled += std::fabs(*shown - finger(tick - lag));
        raw += std::fabs(ring.back().pos - finger(tick - lag));
        ++frames;
    }
    return { raw / std::max(frames, 1), resampled / std::max(frames, 1) };
}

} // namespace

std::string chromium_page()
{
    std::string body = "<div class=\"page\" id=\"page\">";
    for (int a = 0; a < 10; ++a) {
        body += "<div class=\"area\">";
        for (int i = 0; i < 4; ++i)
            body += fmt::format("<div class=\"cell\">{}.{}</div>", a, i);
        body += "</div>";
    }
    for (int i = 0; i < 150; ++i)
        body += fmt::format("<div class=\"row\" data-i=\"{0}\" onclick=\"n++\">{0}</div>", i);
    body += "</div>";
    return "<!doctype html><html><head><meta charset=\"utf-8\"><style>body{margin:0}"
           ".area{height:60px;white-space:nowrap;overflow-x:scroll}.cell{display:inline-block;"
           "width:200px}.row{height:3px;font-size:2px}.row:active,.cell:active{color:red}"
           "</style></head><body>"
        + body
        + "<script>let n = 0; document.getElementById('page').addEventListener('touchmove', "
          "(e) => { e.preventDefault(); n += e.changedTouches.length; }, { passive: false });"
          "</script></body></html>";
}

// µs per move from the bench's side, and the browser's CPU µs per move.
std::pair<double, double> chromium_moves(const fs::path& base, int moves)
{
    const fs::path page = base / "touch.html";
    std::ofstream(page) << chromium_page();
    zrv::bench::DevToolsPeer peer;
    // Frames (which input events wait for) as soon as they are asked for, not at 60 Hz.
    if (!peer.start(base / "profile", { "--disable-frame-rate-limit", "--disable-gpu-vsync" })
        || !peer.open("file://" + page.string(), 375, 812, 2))
        return { -1, -1 };
    (void)peer.call("Emulation.setTouchEmulationEnabled", { { "enabled", true } });
    auto point = [](double y) {
        return zrv::bench::json::array({ { { "x", 100 }, { "y", y }, { "id", 1 } } });
    };
    (void)peer.call(
        "Input.dispatchTouchEvent", { { "type", "touchStart" }, { "touchPoints", point(700) } });
    for (int i = 0; i < 100; ++i)
        (void)peer.call("Input.dispatchTouchEvent",
            { { "type", "touchMove" }, { "touchPoints", point(700 - (i % 400) * 0.5) } });
    const double cpu = peer.tree_cpu_ms();
    const double start = now_us();
    for (int i = 0; i < moves; ++i)
        (void)peer.call("Input.dispatchTouchEvent",
            { { "type", "touchMove" }, { "touchPoints", point(700 - (i % 400) * 0.5) } });
    const double wall = (now_us() - start) / moves;
    const double used = (peer.tree_cpu_ms() - cpu) * 1000 / moves;
    (void)peer.call("Input.dispatchTouchEvent",
        { { "type", "touchEnd" }, { "touchPoints", zrv::bench::json::array() } });
    return { wall, used };
}

int main(int argc, char** argv)
{
    bool with_chromium = zrv::bench::have_chromium();
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--no-chromium") with_chromium = false;
    const fs::path base = fs::temp_directory_path() / fmt::format("zrv_input_bench_{}", getpid());
    const fs::path app = write_app(base / "app");
    auto created = zrv::host::MiniEngine::new_with_options(
        app, base / "data", 375, 812, zrv::backend::HostEnv {}, zrv::host::EngineOptions {}, 2);
    if (created.is_error()) {
        std::fprintf(stderr, "create failed: %s\n", created.error().message.c_str());
        return 1;
    }
    auto engine = created.release_value();
    if (engine->launch(std::nullopt).is_error()) return 1;
    uint64_t ms = 1000;
    for (int i = 0; i < 3; ++i)
        (void)engine->pump(ms += 16);
    std::printf("registered elements: %zu\n", engine->interaction().elements().size());

    constexpr int kMoves = 20000;
    engine->pointer_down(100, 700);
    for (int i = 0; i < 500; ++i) // warm the handler and the caches up
        engine->pointer_move(100, 700 - float(i % 400) * 0.5f);
    double start = now_us();
    for (int i = 0; i < kMoves; ++i)
        engine->pointer_move(100, 700 - float(i % 400) * 0.5f);
    const double per_move = (now_us() - start) / kMoves;
    engine->pointer_up(100, 500);
    std::printf("pointer_move, handled (touchmove handler called each move): %.2f µs\n", per_move);

    const std::string event
        = R"({"type":"touchmove","changedTouches":[{"identifier":1,"pageX":1,"pageY":2,"clientX":1,"clientY":2}],"touches":[],"detail":null,"target":{"id":"","dataset":{}},"currentTarget":{"id":"","dataset":{}},"timeStamp":1})";
    (void)engine->eval("1");
    start = now_us();
    for (int i = 0; i < kMoves; ++i)
        (void)engine->eval(fmt::format("__dispatchEvent(\"moved\", {}, \"\")", event));
    const double script = (now_us() - start) / kMoves;
    std::printf("handler call compiled from script text: %.2f µs\n", script);
    const std::array<std::string, 3> args { "moved", event, "" };
    start = now_us();
    for (int i = 0; i < kMoves; ++i)
        (void)engine->app().call_function("__dispatchEvent", args);
    std::printf("handler call through the call helper: %.2f µs\n", (now_us() - start) / kMoves);

    for (const double hz : { 60.0, 120.0 }) {
        const auto [raw, resampled] = resample_error(hz, 7);
        std::printf("%.0f Hz jittered input: raw error %.2f px, resampled %.2f px (%.0f %%)\n", hz,
            raw, resampled, raw > 0 ? 100 * resampled / raw : 0);
    }
    if (with_chromium) {
        const auto [wall, cpu] = chromium_moves(base, 2000);
        std::printf(
            "chromium touchmove over DevTools: %.2f µs a move (its processes' CPU %.2f µs); "
            "chromium cpu/ours %.2fx\n",
            wall, cpu, cpu / per_move);
    }
    std::printf("(goals: a handled move under 40 µs and ahead of chromium; resampled error at "
                "most half the raw)\n");
    std::error_code ec;
    fs::remove_all(base, ec);
    return 0;
}

// Form controls beside headless Chromium, one run at 375 x 812, ratio 2.
//  - A page of 300 controls (60 rows of checkbox, radio, slider, progress and button): the
//    first frame (launch to the first painted frame), then the frame after the page's data
//    toggles one checkbox. Chromium shows as many native checkboxes, radios, ranges, progress
//    bars and buttons: its first contentful paint after navigation, and one click's frame
//    (the click over DevTools, then a frame not held to 60 Hz).
//  - A five-column picker-view flung on one column and left to settle: the engine's time per
//    settle frame. Chromium settles a scroll-snap list of five columns scrolled smoothly: its
//    processes' CPU per frame while the list moves.
// Times are medians of several runs; CPU of Chromium is of its whole process tree.
//
//   bench_form_controls [--no-chromium]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

#include "bench/support/devtools_peer.h"
#include "engine/host/mini_engine.h"

namespace fs = std::filesystem;

namespace {

// Both sides build their page from this count: 60 rows of five controls make 300. The toggle and
// click loops address rows 0 to 9, so it must stay at 10 or more.
constexpr int kRows = 60;
// Tied to literals elsewhere: the page's `value` array holds five zeros, the flick lands at x 187
// and the browser script scrolls column index 2. Change them together.
constexpr int kColumns = 5; // picker-view columns
constexpr int kWheelRows = 40;

// CPU time of the calling thread alone: time spent waiting is left out, and so is work done on
// other threads.
double thread_cpu_ms()
{
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Takes its own copy, so sorting leaves the caller's samples in order. An empty list gives -1, the
// same "not measured" value the result structs start with. An even count yields the upper of the
// two middle samples: 100 values give index 50.
double median(std::vector<double> v)
{
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Directories come first because an ofstream does not create them. Each stream is a temporary that
// closes at the end of its statement, so the package is complete on disk before an engine opens
// it.
void write_controls_app(const fs::path& root)
{
    fs::create_directories(root / "pages/index");
    std::ofstream(root / "app.json") << R"({"pages":["pages/index/index"]})";
    std::ofstream(root / "app.js") << "App({});";
    // Each checkbox is bound to its own slot of `checked`, so setting the single path `checked[3]`
    // changes one control and leaves the other rows' data alone.
    std::ofstream(root / "pages/index/index.wxml")
        << R"(<radio-group><view wx:for="{{rows}}" wx:key="*this" class="row">)"
        << R"(<checkbox value="{{item}}" checked="{{checked[index]}}"/>)"
        << R"(<radio value="{{item}}"/>)"
        << R"(<slider class="s" value="{{item}}" max="{{rows.length}}"/>)"
        << R"(<progress class="p" percent="{{item}}"/>)"
        << R"(<button class="b" size="mini">{{item}}</button></view></radio-group>)";
    std::ofstream(root / "pages/index/index.wxss")
        << ".row { display: flex; flex-direction: row; align-items: center; height: 40px; }"
           ".s { width: 100px; } .p { width: 60px; } .b { margin: 0; }";
    std::ofstream(root / "pages/index/index.js")
        << "const rows = []; for (let i = 0; i < " << kRows << "; i++) rows.push(i);"
        << "Page({ data: { rows: rows, checked: rows.map(() => false) } });";
}

void write_wheel_app(const fs::path& root)
{
    fs::create_directories(root / "pages/index");
    std::ofstream(root / "app.json") << R"({"pages":["pages/index/index"]})";
    std::ofstream(root / "app.js") << "App({});";
    std::string columns;
    for (int c = 0; c < kColumns; ++c)
        columns += R"(<picker-view-column><view wx:for="{{rows}}" wx:key="*this" class="r">)"
                   R"({{item}}</view></picker-view-column>)";
    std::ofstream(root / "pages/index/index.wxml")
        << R"(<picker-view class="w" value="{{value}}">)" << columns << "</picker-view>";
    // The height is seven rows of 34 px (238), so the centre row spans y 102 to 136. The flick in
    // run_ours starts at its middle, y 119.
    std::ofstream(root / "pages/index/index.wxss")
        << ".w { width: 375px; height: 238px; } .r { height: 34px; line-height: 34px; }";
    std::ofstream(root / "pages/index/index.js")
        << "const rows = []; for (let i = 0; i < " << kWheelRows << "; i++) rows.push(i);"
        << "Page({ data: { rows: rows, value: [0, 0, 0, 0, 0] } });";
}

// Returns null after printing the error, so callers must test the result before launching.
std::unique_ptr<zrv::host::MiniEngine> create(const fs::path& app, const fs::path& data)
{
    zrv::host::EngineOptions options;
    // Callers supply the time themselves, 16 ms further on at each pump, and the loops run without
    // sleeping between frames.
    options.virtual_clock = true;
    auto created = zrv::host::MiniEngine::new_with_options(
        app, data, 375, 812, zrv::backend::HostEnv {}, options, 2);
    if (created.is_error()) {
        std::fprintf(stderr, "create failed: %s\n", created.error().message.c_str());
        return nullptr;
    }
    return created.release_value();
}

// A time of -1 means the measurement was not reached, and main prints it as it stands.
struct Ours {
    double first_frame_ms = -1, toggle_ms = -1, settle_frame_ms = -1;
    int settle_frames = 0;
};

// Any failure to create or launch returns at once with what is filled in so far. A failure in the
// wheel part therefore keeps the medians of the controls page.
Ours run_ours(const fs::path& base)
{
    Ours out;
    write_controls_app(base / "controls");
    write_wheel_app(base / "wheel");
    std::vector<double> firsts, toggles;
    // Five fresh engines give 5 first-frame samples and 100 toggle samples.
    for (int run = 0; run < 5; ++run) {
        auto engine = create(base / "controls", base / "data");
        if (!engine) return out;
        uint64_t ms = 1000;
        // The clock starts after create, so building the engine is not part of the first-frame
        // figure.
        const auto start = std::chrono::steady_clock::now();
        if (engine->launch(std::nullopt).is_error()) return out;
        (void)engine->pump(ms += 16);
        firsts.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        // Unmeasured frames, so that work left over from launch does not land in the first toggle.
        for (int i = 0; i < 5; ++i)
            (void)engine->pump(ms += 16);
        // The first ten steps switch rows 0 to 9 on and the next ten switch them off again, so
        // each step is a real change: k = 3 sets `checked[3]` to true, k = 13 sets it back to
        // false.
        for (int k = 0; k < 20; ++k) {
            // Doubled braces are fmt's escape for literal ones. The trailing `, 1` makes the
            // script evaluate to a plain number instead of whatever setData returns.
            const std::string script
                = fmt::format("__currentPage.setData({{ 'checked[{}]': {} }}), 1", k % 10,
                    (k / 10) % 2 == 0 ? "true" : "false");
            (void)engine->eval(script);
            // Started after the eval, so the sample covers the pump and not the script that set
            // the data.
            const auto t = std::chrono::steady_clock::now();
            (void)engine->pump(ms += 16);
            toggles.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t)
                    .count());
            for (int i = 0; i < 3; ++i)
                (void)engine->pump(ms += 16);
        }
    }
    out.first_frame_ms = median(firsts);
    out.toggle_ms = median(toggles);

    // The wheel: a flick on the middle column, then frames until it rests.
    std::vector<double> frames;
    for (int run = 0; run < 5; ++run) {
        auto engine = create(base / "wheel", base / "data");
        if (!engine || engine->launch(std::nullopt).is_error()) return out;
        uint64_t ms = 1000;
        for (int i = 0; i < 5; ++i)
            (void)engine->pump(ms += 16);
        // Columns are 75 px wide, so x 187 falls in the third one (150 to 225).
        engine->pointer_down(187, 119);
        (void)engine->pump(ms += 16);
        engine->pointer_move(187, 110);
        (void)engine->pump(ms += 16);
        // Pointer moves are one 16 ms frame apart. The 50 px step just before the release makes
        // this a fling rather than a slow drag.
        engine->pointer_move(187, 60);
        (void)engine->pump(ms += 16);
        // No pump follows here, so the first frame after the release is already a measured one.
        engine->pointer_up(187, 60);
        int moving = 0;
        // Ends when the engine asks for no further frame. The cap of 150 frames, 2.4 s of virtual
        // time, stops a wheel that never rests.
        for (int i = 0; i < 150 && engine->wants_next_frame(); ++i) {
            const double before = thread_cpu_ms();
            (void)engine->pump(ms += 16);
            frames.push_back(thread_cpu_ms() - before);
            ++moving;
        }
        // Holds the count of the latest run, whereas the median below pools the frames of all
        // five.
        out.settle_frames = moving;
    }
    out.settle_frame_ms = median(frames);
    return out;
}

// Same convention as Ours: -1 until measured. `click_ms` is wall time, while the two cpu fields
// come from the browser's process tree.
struct Theirs {
    double first_paint_ms = -1, click_ms = -1, click_cpu_ms = -1, settle_cpu_per_frame_ms = -1;
    int settle_frames = 0;
};

// Rows are 40 px high with no body margin, which the click coordinates in run_chromium rely on.
// The radios share one name and so form one group, like the radio-group on the engine's page.
std::string controls_html()
{
    std::string rows;
    for (int i = 0; i < kRows; ++i)
        rows += fmt::format("<div class=\"row\"><input type=\"checkbox\" id=\"c{0}\">"
                            "<input type=\"radio\" name=\"r\"><input type=\"range\" "
                            "max=\"{1}\" value=\"{0}\"><progress max=\"100\" value=\"{0}\">"
                            "</progress><button>{0}</button></div>",
            i, kRows);
    return "<!doctype html><html><head><meta charset=\"utf-8\"><style>body{margin:0}"
           ".row{display:flex;align-items:center;height:40px}input[type=range]{width:100px}"
           "progress{width:60px}</style></head><body>"
        + rows + "</body></html>";
}

// The 102 px padding is (238 - 34) / 2, which lets the first and last rows reach the centre snap
// position.
std::string wheel_html()
{
    std::string columns;
    for (int c = 0; c < kColumns; ++c) {
        columns += "<div class=\"col\">";
        for (int i = 0; i < kWheelRows; ++i)
            columns += fmt::format("<div class=\"r\">{}</div>", i);
        columns += "</div>";
    }
    return "<!doctype html><html><head><meta charset=\"utf-8\"><style>body{margin:0}"
           ".w{display:flex;width:375px;height:238px}.col{flex:1;overflow-y:scroll;"
           "scroll-snap-type:y mandatory;padding:102px 0}.r{height:34px;line-height:34px;"
           "scroll-snap-align:center;text-align:center}</style></head><body><div class=\"w\">"
        + columns + "</div></body></html>";
}

// Every run starts a browser with its own profile directory, so no cache carries over. A failed
// start or open returns early, and that section's medians stay at -1.
Theirs run_chromium(const fs::path& base)
{
    Theirs out;
    const fs::path controls = base / "controls.html";
    const fs::path wheel = base / "wheel.html";
    std::ofstream(controls) << controls_html();
    std::ofstream(wheel) << wheel_html();
    const std::vector<std::string> flags { "--disable-frame-rate-limit", "--disable-gpu-vsync" };
    // An animation-frame callback runs before its frame is painted. The zero timeout set inside it
    // resolves in a later task, and awaitPromise holds the reply until then.
    const zrv::bench::json frame
        = { { "expression", "new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))" },
              { "awaitPromise", true } };
    std::vector<double> paints, clicks, click_cpu;
    for (int run = 0; run < 5; ++run) {
        zrv::bench::DevToolsPeer peer;
        if (!peer.start(base / fmt::format("profile{}", run), flags)
            || !peer.open("file://" + controls.string(), 375, 812, 2))
            return out;
        // Polls every 10 ms because the paint entry may not exist yet. Its startTime counts from
        // the navigation, so browser start-up is excluded.
        auto paint = peer.call("Runtime.evaluate",
            { { "expression",
                  "new Promise((r) => { const f = () => { const e = performance."
                  "getEntriesByName('first-contentful-paint')[0]; if (e) r(e.startTime); else "
                  "setTimeout(f, 10); }; f(); })" },
                { "awaitPromise", true }, { "returnByValue", true } });
        if (paint && (*paint)["result"].contains("value"))
            paints.push_back((*paint)["result"]["value"].get<double>());
        for (int k = 0; k < 20; ++k) {
            // The checkbox of row k % 10, at x 13 and the row's middle.
            const double y = 20 + 40 * (k % 10);
            // CPU is read before the timer starts and again after the wall sample is taken, so
            // reading the process tree adds nothing to the click's wall time.
            const double cpu = peer.tree_cpu_ms();
            const auto t = std::chrono::steady_clock::now();
            for (const char* type : { "mousePressed", "mouseReleased" })
                (void)peer.call("Input.dispatchMouseEvent",
                    { { "type", type }, { "x", 13 }, { "y", y }, { "button", "left" },
                        { "clickCount", 1 } });
            (void)peer.call("Runtime.evaluate", frame);
            clicks.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t)
                    .count());
            click_cpu.push_back(peer.tree_cpu_ms() - cpu);
        }
    }
    out.first_paint_ms = median(paints);
    out.click_ms = median(clicks);
    out.click_cpu_ms = median(click_cpu);

    // The scroll-snap list: the middle column scrolled smoothly by five rows, frames counted
    // in the page until it rests.
    std::vector<double> per_frame;
    for (int run = 0; run < 5; ++run) {
        zrv::bench::DevToolsPeer peer;
        if (!peer.start(base / fmt::format("wheel{}", run), flags)
            || !peer.open("file://" + wheel.string(), 375, 812, 2))
            return out;
        (void)peer.call("Runtime.evaluate", frame);
        // Read after one full frame has been awaited, which keeps start-up and the first frame out
        // of the scroll's cost.
        const double cpu = peer.tree_cpu_ms();
        // Scrolls 170 px, five rows of 34. Counting begins at the first change of position and
        // stops after six unchanged frames in a row, which are then subtracted: 30 moving frames
        // and 6 still ones give 36 - 6 = 30.
        auto settled = peer.call("Runtime.evaluate",
            { { "expression",
                  "new Promise((r) => { const c = document.querySelectorAll('.col')[2]; "
                  "let frames = 0, last = c.scrollTop, still = 0, moved = false; c.scrollBy({ "
                  "top: 170, behavior: 'smooth' }); const f = () => { if (c.scrollTop !== last) "
                  "moved = true; if (moved) frames++; if (moved && c.scrollTop === last) still++; "
                  "else still = 0; last = c.scrollTop; if (still > 5 || frames > 600) r(frames - "
                  "still); else requestAnimationFrame(f); }; requestAnimationFrame(f); })" },
                { "awaitPromise", true }, { "returnByValue", true } });
        const double used = peer.tree_cpu_ms() - cpu;
        if (settled && (*settled)["result"].contains("value")) {
            // At least 1, since it divides the CPU time below.
            const int frames = std::max((*settled)["result"]["value"].get<int>(), 1);
            out.settle_frames = frames;
            per_frame.push_back(used / frames);
        }
    }
    out.settle_cpu_per_frame_ms = median(per_frame);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    bool with_chromium = zrv::bench::have_chromium();
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--no-chromium") with_chromium = false;
    const fs::path base
        = fs::temp_directory_path() / fmt::format("zrv_form_controls_bench_{}", getpid());
    // Process ids are reused, so a run that was killed may have left a directory of the same name.
    fs::remove_all(base);
    fs::create_directories(base);
    // Ours finishes before any browser starts, so the two never compete for the machine.
    const Ours ours = run_ours(base);
    std::printf("300 controls, first frame      ours %8.3f ms", ours.first_frame_ms);
    Theirs theirs;
    if (with_chromium) theirs = run_chromium(base);
    // Chromium over ours: above 1 means ours is faster, so 60 ms against 20 ms prints 3.00x. The
    // text continues the line begun above, which is why the next printf opens with the newline.
    if (with_chromium)
        std::printf("   chromium first paint %8.3f ms   chromium/ours %6.2fx",
            theirs.first_paint_ms, theirs.first_paint_ms / ours.first_frame_ms);
    std::printf("\n300 controls, one toggle       ours %8.3f ms", ours.toggle_ms);
    if (with_chromium)
        std::printf("   chromium click frame %8.3f ms (cpu %.3f ms)   chromium/ours %6.2fx",
            theirs.click_ms, theirs.click_cpu_ms, theirs.click_ms / ours.toggle_ms);
    std::printf("\npicker-view settle, per frame  ours %8.3f ms (%d frames)", ours.settle_frame_ms,
        ours.settle_frames);
    // This ratio is the other way up, ours over Chromium, so smaller is better and the goal of
    // half reads as 0.50 or less.
    if (with_chromium)
        std::printf("   chromium scroll-snap cpu/frame %8.3f ms (%d frames)   ours/chromium %.2f",
            theirs.settle_cpu_per_frame_ms, theirs.settle_frames,
            ours.settle_frame_ms / theirs.settle_cpu_per_frame_ms);
    std::printf("\n(goals: first frame 2x faster, toggle frames 5x cheaper, settle frames at most "
                "half of chromium's cpu)\n");
    fs::remove_all(base);
    return 0;
}

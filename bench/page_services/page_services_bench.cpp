// Page services beside headless Chromium: a selector-query batch over a page of 1,000 nodes
// (selectAll with boundingClientRect, against querySelectorAll + getBoundingClientRect), and
// one frame of 50 intersection observers over a 2,000-card list scrolling at 60 Hz (beside
// Chromium's CPU per frame scrolling the same list with the 50 observers, less the same scroll
// without them). One run prints both sides and the ratio.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "bench/support/devtools_peer.h"
#include "engine/canvas/canvas.h"
#include "engine/host/services/observers.h"
#include "engine/host/services/selector_query.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/json/json.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/parser/wxss/parser.h"
#include "engine/renderer/wxml_renderer/query/selector_query.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

namespace {

using namespace zrv;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Page {
    std::unique_ptr<wxml_renderer::WxmlRenderer> renderer;
    interaction::InteractionManager interaction;
};

// Lays out n sibling views of fixed height, so view i starts at i * height: with 2,000 cards of
// 100 px, #c40 begins at 4,000 px. The list is written out in the markup rather than looped, so
// the data is an empty object. The page is rendered once here at scroll 0 and neither bench calls
// for a render again, which keeps this first one out of their times.
std::unique_ptr<Page> make_page(int n, const char* cls, int height)
{
    auto page = std::make_unique<Page>();
    page->renderer = wxml_renderer::WxmlRenderer::create(
        wxss::WxssParser("." + std::string(cls) + "{height:" + std::to_string(height) + "px}")
            .parse()
            .value(),
        375, 667);
    std::string wxml;
    for (int i = 0; i < n; ++i)
        wxml += "<view class=\"" + std::string(cls) + "\" id=\"c" + std::to_string(i)
            + "\" data-i=\"" + std::to_string(i) + "\">" + std::to_string(i) + "</view>";
    const auto templ = wxml::parse(wxml).value();
    auto canvas = Canvas::create(375, 667);
    (void)page->renderer->render_with_scroll_and_viewport(
        canvas.value(), templ, JsonValue::object(), &page->interaction, 0, 667);
    return page;
}

// This thread's CPU time in ms: on a shared machine it moves less with the load than the wall
// clock does.
double thread_cpu_ms()
{
    timespec ts {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Best {
    double wall = 1e9, cpu = 1e9;
};

// Best of a few runs of the batch: 1,000 rects as selectAll + boundingClientRect answers.
Best our_select_all_ms(Page& page)
{
    // Asks for the same things the peer's loop gathers for each node: id, dataset, the rect's
    // edges and its size. A field dropped on one side alone makes the comparison uneven.
    const JsonValue query = { { "selector", ".item" }, { "all", true },
        { "fields", { { "id", true }, { "dataset", true }, { "rect", true }, { "size", true } } } };
    const host::services::PageViewport vp { 0, 375, 667, 40000 };
    Best best;
    std::string text;
    for (int run = 0; run < 20; ++run) {
        // The wall clock starts first and is read last, so it encloses both CPU readings. The two
        // minima are taken separately and may come from different runs.
        const auto t = Clock::now();
        const double cpu = thread_cpu_ms();
        // The answer's JSON text, as the script receives it.
        text = host::selector_query::answer(*page.renderer, page.interaction, vp, query);
        best.cpu = std::min(best.cpu, thread_cpu_ms() - cpu);
        best.wall = std::min(best.wall, ms_since(t));
    }
    // Checked after the timed loop, on the last answer only. is_error comes first so that value()
    // is read only on success. A mismatch prints at most 80 bytes of the answer, and the timing is
    // still returned.
    if (const auto parsed = json::parse(text); parsed.is_error() || parsed.value().size() != 1000)
        std::printf("unexpected answer %.80s\n", text.c_str());
    return best;
}

// Mean time of one observer frame: 50 observers, each querying its card, as the page scrolls
// 8 px per 60 Hz frame.
double our_observer_tick_ms(Page& page)
{
    std::vector<host::observers::Observer> list;
    for (int i = 0; i < 50; ++i) {
        host::observers::Observer o;
        o.id = uint64_t(i + 1);
        // Targets run from #c0 and #c40 up to #c1960, 4,000 px apart on 100 px cards. The last
        // frame scrolls to 599 * 8 = 4,792 px and shows down to 5,459, so #c0 starts in view and
        // leaves, #c40 comes and goes, and the other 48 stay below the viewport.
        o.target = "#c" + std::to_string(i * 40);
        o.thresholds = { 0.0f, 0.5f, 1.0f };
        list.push_back(std::move(o));
    }
    const int frames = 600;
    size_t reports = 0;
    const auto t = Clock::now();
    for (int f = 0; f < frames; ++f) {
        // Scroll and time are computed from the frame number and nothing sleeps: frame 10 is at 80
        // px, with 160 as the last argument. The loop therefore measures the work and not the 60
        // Hz pace.
        const host::services::PageViewport vp { float(f) * 8.0f, 375, 667, 200000 };
        reports += host::observers::frame_reports(
            *page.renderer, page.interaction, list, "", 0, vp, uint64_t(f) * 16)
                       .size();
    }
    // A mean over all frames, not a minimum, so frames that produce reports count at their real
    // share.
    const double mean = ms_since(t) / frames;
    std::printf("(observer frames: %d, reports: %zu)\n", frames, reports);
    return mean;
}

// Layout is forced once before the loop, so the runs time the query and not the first layout.
// Copying the dataset and calling JSON.stringify stand against the JSON text our answer produces.
// The result replaces the whole body, script included, so the search for "select" in the dump
// lands on the result.
const char* kChromiumPage = R"HTML(<!doctype html><html><body style="margin:0">
<div id="list"></div>
<script>
var list = document.getElementById('list');
for (var i = 0; i < 1000; i++) {
  var d = document.createElement('div'); d.className = 'item'; d.id = 'c' + i; d.dataset.i = i;
  d.style.height = '40px'; d.textContent = i; list.appendChild(d);
}
document.body.offsetHeight;
var best = 1e9;
for (var run = 0; run < 20; run++) {
  var t = performance.now();
  var out = [];
  document.querySelectorAll('.item').forEach(function (n) {
    var r = n.getBoundingClientRect();
    out.push({ id: n.id, dataset: Object.assign({}, n.dataset), left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height });
  });
  JSON.stringify(out);
  best = Math.min(best, performance.now() - t);
}
document.body.innerHTML = '<pre id="out">{"select":' + best + '}</pre>';
</script></body></html>)HTML";

// Gives the peer's best run in ms, or -1 when the browser yields no result.
double chromium_select_all_ms()
{
    const auto dir = std::filesystem::temp_directory_path()
        / ("zrv-services-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto page = dir / "page.html";
    std::ofstream(page) << kChromiumPage;
    const std::string cmd
        = "chromium --headless --no-sandbox --disable-gpu --no-first-run "
          "--disable-background-networking --disable-component-update --disable-sync "
          "--user-data-dir='"
        + (dir / "profile").string() + "' --dump-dom 'file://" + page.string() + "' 2>/dev/null";
    std::string output;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, p)) > 0)
            output.append(buf, got);
        ::pclose(p);
    }
    // Chromium's helpers may still be writing into the profile; what is left stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    const size_t k = output.find("select");
    if (k == std::string::npos) return -1;
    // In {"select":1.25} the number starts after the first colon past the key, and atof stops at
    // the closing brace.
    const size_t colon = output.find(':', k);
    return colon == std::string::npos ? -1 : std::atof(output.c_str() + colon + 1);
}

// Chromium's CPU per frame (ms, its whole process tree) scrolling a 2,000-card list 8 px a
// frame for 600 frames, with 50 intersection observers (thresholds 0, 0.5, 1) or without.
double chromium_scroll_cpu_per_frame(bool observers)
{
    const auto dir = std::filesystem::temp_directory_path()
        / ("zrv-observers-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto page = dir / "cards.html";
    // Both variants share the list and the run() scroll and differ only in the observers, so
    // subtracting one from the other leaves the observers' cost. run() returns a promise that
    // resolves after the 600th step.
    std::ofstream(page)
        << "<!doctype html><html><body style=\"margin:0\"><div id=\"list\"></div><script>"
           "const list = document.getElementById('list'); for (let i = 0; i < 2000; i++) { "
           "const d = document.createElement('div'); d.id = 'c' + i; d.style.height = '100px'; "
           "d.textContent = i; list.appendChild(d); } window.reports = 0;"
        << (observers ? "for (let i = 0; i < 50; i++) new IntersectionObserver((l) => { reports "
                        "+= l.length; }, { threshold: [0, 0.5, 1] }).observe(document."
                        "getElementById('c' + i * 40));"
                      : "")
        << "window.run = () => new Promise((r) => { let f = 0; const step = () => { "
           "window.scrollTo(0, f * 8); if (++f < 600) requestAnimationFrame(step); else r(f); "
           "}; requestAnimationFrame(step); });</script></body></html>";
    // Stays -1 if the browser does not start, the page does not open or the call fails.
    double per_frame = -1;
    {
        // The inner scope destroys the peer before its profile directory is removed below.
        zrv::bench::DevToolsPeer peer;
        if (peer.start(dir / "profile", { "--disable-frame-rate-limit", "--disable-gpu-vsync" })
            && peer.open("file://" + page.string(), 375, 667, 1)) {
            // Read after the page is open, so browser start-up is not counted. awaitPromise holds
            // the call until run() resolves; without it the second reading would come before the
            // scrolling was done.
            const double before = peer.tree_cpu_ms();
            auto done = peer.call("Runtime.evaluate",
                { { "expression", "run()" }, { "awaitPromise", true }, { "returnByValue", true } });
            // 600 is the frame count in the page's step function and has to change with it: 1,200
            // ms of CPU gives 2 ms a frame.
            if (done) per_frame = (peer.tree_cpu_ms() - before) / 600;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return per_frame;
}

} // namespace

int main(int argc, char** argv)
{
    bool with_chromium = std::system("command -v chromium >/dev/null 2>&1") == 0;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--no-chromium") with_chromium = false;

    auto items = make_page(1000, "item", 40);
    // The wall time goes into the ratio, as the peer's performance.now() is a wall clock too; the
    // CPU time is only printed beside it.
    const Best mine = our_select_all_ms(*items);
    const double ours = mine.wall;
    const double theirs = with_chromium ? chromium_select_all_ms() : -1;
    std::printf("selectAll 1000 nodes + boundingClientRect: ours %.3f ms (thread cpu %.3f ms)",
        ours, mine.cpu);
    if (theirs >= 0)
        std::printf(", chromium %.3f ms, chromium/ours %.2fx", theirs, theirs / ours);
    else
        std::printf(", chromium n/a");
    std::printf("  (goal: under 2 ms and ahead of chromium)\n");

    auto cards = make_page(2000, "card", 100);
    const double tick = our_observer_tick_ms(*cards);
    std::printf("50 observers over 2000 cards, one 60 Hz frame: ours %.4f ms", tick);
    if (with_chromium) {
        const double with = chromium_scroll_cpu_per_frame(true);
        const double without = chromium_scroll_cpu_per_frame(false);
        std::printf(", chromium cpu/frame %.3f ms with the observers, %.3f ms without (%.3f ms "
                    "for them)",
            with, without, with - without);
    }
    std::printf("  (goal: under 0.5 ms)\n");
    return 0;
}

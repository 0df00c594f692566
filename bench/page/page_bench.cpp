// A 1,000-item list page, laid out cold (template expansion, build, layout) and after one
// item's title changes, beside headless Chromium in the same run: innerHTML plus a forced
// layout, then textContent plus a forced layout. Prints both, their ratios and the five
// relayout timings. Our runs are taken half before and half after the peer's, so a slow
// spell of the machine falls on both sides rather than on one.
//
//   bench_page                 everything (Chromium when `chromium` is on PATH)
//   bench_page --no-chromium   ours only
//   bench_page --runs N        N runs of ours instead of 15 (1 under callgrind)

#include "engine/json/json.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/parser/wxss/parser.h"
#include "engine/renderer/components/layout_profile.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace zrv;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kItems = 1000;
constexpr int kRuns = 15;
int g_runs = kRuns;

// kPeerPage repeats these rules in its style element and has its own N for kItems. A size, padding
// or count changed here has to change there too, or the ratios compare different layouts.
constexpr const char* kWxss = R"(
.list { padding: 8px 12px; }
.item { flex-direction: row; align-items: center; padding: 10px 0; border-bottom: 1px solid #eeeeee; }
.thumb { width: 48px; height: 48px; border-radius: 6px; background-color: #dddddd; margin-right: 12px; }
.body { flex: 1; }
.title { font-size: 16px; color: #222222; }
.sub { font-size: 12px; color: #999999; margin-top: 4px; }
)";

constexpr const char* kWxml
    = R"(<view class="list"><view wx:for="{{items}}" wx:key="id" class="item">
<view class="thumb"></view><view class="body"><text class="title">{{item.title}}</text><text class="sub">{{item.sub}}</text></view>
</view></view>)";

// Zero for changed_title gives the base list. Any other number rewrites the title of the middle
// row alone: items_data(3) differs from items_data(0) only in items[500], titled "Changed title
// 3". The ids that wx:key names are the same in both lists.
JsonValue items_data(int changed_title)
{
    JsonValue items = JsonValue::array();
    for (int i = 0; i < kItems; ++i) {
        const std::string title = i == kItems / 2 && changed_title
            ? fmt::format("Changed title {}", changed_title)
            : fmt::format("Item number {} of the list", i);
        items.push_back({ { "id", i }, { "title", title },
            { "sub", fmt::format("第 {} 条 · subtitle text", i) } });
    }
    return JsonValue { { "items", items } };
}

double ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Both figures start at 1e9 ms so that the first run replaces them. The minima are kept apart and
// may come from different runs; each timings member belongs to the run that gave its own figure.
struct Ours {
    double cold = 1e9;
    double change = 1e9;
    wxml_renderer::LayoutTimings cold_timings, change_timings;
};

// Adds `runs` runs of ours to `best`, the fastest so far.
void time_ours(Ours& best, int runs)
{
    // Parsed once, outside the clock: cold covers expansion, build and layout but no parsing.
    const auto templ = wxml::parse(kWxml).value();
    const JsonValue base = items_data(0);
    for (int run = 0; run < runs; ++run) {
        // A new renderer for every run has no earlier layout to reuse, which is what makes the
        // first update cold. The style sheet is parsed here too, before t0 is taken.
        auto renderer = wxml_renderer::WxmlRenderer::create(
            wxss::WxssParser(kWxss).parse().value(), 375, 667);
        const wxml_renderer::Viewport viewport { 0, 667 };
        auto t0 = Clock::now();
        (void)renderer->update_layout_if_needed(templ, base, viewport);
        const double cold = ms(t0, Clock::now());
        const auto cold_timings = *renderer->take_layout_timings();
        // run + 1 rather than run, because items_data(0) is the base list and the first run would
        // then change nothing. The JSON is built before t0 is reset, so its cost stays out of the
        // change figure.
        const JsonValue changed = items_data(run + 1);
        t0 = Clock::now();
        (void)renderer->update_layout_if_needed(templ, changed, viewport);
        const double change = ms(t0, Clock::now());
        const auto change_timings = *renderer->take_layout_timings();
        if (cold < best.cold) {
            best.cold = cold;
            best.cold_timings = cold_timings;
        }
        if (change < best.change) {
            best.change = change;
            best.change_timings = change_timings;
        }
    }
}

// Each read of offsetHeight forces the pending layout to finish; without it the timer would cover
// little but the DOM edit. Emptying root and reading once before t0 keeps the removal of the last
// round's list out of cold. At the end the results replace the whole body, this script included,
// so the dumped DOM holds the zrv-out tag only once.
const char* kPeerPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; padding: 0; width: 375px; font-family: "Noto Sans CJK SC"; }
div, span { display: flex; flex-direction: column; box-sizing: border-box; position: relative; }
.list { padding: 8px 12px; }
.item { flex-direction: row; align-items: center; padding: 10px 0; border-bottom: 1px solid #eeeeee; }
.thumb { width: 48px; height: 48px; border-radius: 6px; background-color: #dddddd; margin-right: 12px; }
.body { flex: 1; }
.title { font-size: 16px; color: #222222; }
.sub { font-size: 12px; color: #999999; margin-top: 4px; }
</style></head><body><div id="root"></div>
<script>
const N = 1000;
function html(changed) {
  let s = '<div class="list">';
  for (let i = 0; i < N; ++i) {
    const title = (i === N / 2 && changed) ? 'Changed title ' + changed : 'Item number ' + i + ' of the list';
    s += '<div class="item"><div class="thumb"></div><div class="body"><span class="title">' + title +
         '</span><span class="sub">第 ' + i + ' 条 · subtitle text</span></div></div>';
  }
  return s + '</div>';
}
const root = document.getElementById('root');
const markup = html(0);
let cold = 1e9, change = 1e9;
for (let r = 0; r < 15; ++r) {
  root.innerHTML = '';
  root.offsetHeight;
  let t0 = performance.now();
  root.innerHTML = markup;
  root.offsetHeight;
  cold = Math.min(cold, performance.now() - t0);
  const title = root.querySelectorAll('.title')[N / 2];
  t0 = performance.now();
  title.textContent = 'Changed title ' + (r + 1);
  root.offsetHeight;
  change = Math.min(change, performance.now() - t0);
}
document.body.innerHTML = '<pre id="zrv-out">' + cold + ' ' + change + '</pre>';
</script></body></html>)HTML";

// Reads the two times back from the dumped DOM, cold first. A browser that fails to start or
// prints no result gives { -1, -1 }, which main shows as dashes.
std::pair<double, double> time_chromium()
{
    const auto dir
        = std::filesystem::temp_directory_path() / ("zrv-page-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto page = dir / "page.html";
    std::ofstream(page) << kPeerPage;
    const std::string cmd
        = "chromium --headless --no-sandbox --disable-gpu --no-first-run "
          "--disable-background-networking --disable-component-update --disable-sync "
          "--user-data-dir='"
        + (dir / "profile").string()
        + "' --window-size=375,667 "
          "--dump-dom 'file://"
        + page.string() + "' 2>/dev/null";
    std::string output;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, p)) > 0)
            output.append(buf, got);
        ::pclose(p);
    }
    std::filesystem::remove_all(dir);
    const size_t at = output.find("<pre id=\"zrv-out\">");
    if (at == std::string::npos) return { -1, -1 };
    double cold = -1, change = -1;
    // 18 is the length of the tag searched for above, so the scan starts at the first number. One
    // number alone counts as failure.
    if (std::sscanf(output.c_str() + at + 18, "%lf %lf", &cold, &change) != 2) return { -1, -1 };
    return { cold, change };
}

} // namespace

int main(int argc, char** argv)
{
    bool with_chromium = std::system("command -v chromium >/dev/null 2>&1") == 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-chromium") with_chromium = false;
        if (arg == "--runs" && i + 1 < argc) g_runs = std::max(1, std::atoi(argv[++i]));
    }
    components::layout_profile::set_active("skyline");

    Ours ours;
    // With the default 15 runs, 7 go before the peer and 8 after; with --runs 1 it is 0 and 1.
    // Without Chromium all go first, and the second time_ours call gets 0 runs and leaves the
    // figures as they are.
    const int before = with_chromium ? g_runs / 2 : g_runs;
    time_ours(ours, before);
    const auto [peer_cold, peer_change]
        = with_chromium ? time_chromium() : std::pair { -1.0, -1.0 };
    time_ours(ours, g_runs - before);

    std::printf("1,000-item list page, fastest of %d runs, %ld cores\n", g_runs,
        sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-28s %10s %12s %8s\n", "", "ours ms", "chromium ms", "ratio");
    // The ratio is the peer's time over ours, so above 1 means ours was faster: 2 ms against 5 ms
    // prints 2.50x.
    auto row = [](const char* name, double a, double b) {
        if (b > 0)
            std::printf("%-28s %10.3f %12.3f %7.2fx\n", name, a, b, b / a);
        else
            std::printf("%-28s %10.3f %12s %8s\n", name, a, "-", "-");
    };
    row("cold (template+build+layout)", ours.cold, peer_cold);
    // Leaves out template expansion, since the peer sets textContent directly and expands no
    // template. The parts come from the run with the fastest total change, not from the fastest of
    // each part.
    const double change_no_template
        = ours.change_timings.build + ours.change_timings.layout + ours.change_timings.corrections;
    row("title change (all)", ours.change, peer_change);
    row("title change (build+layout)", change_no_template, peer_change);
    auto timings = [](const char* name, const wxml_renderer::LayoutTimings& t) {
        std::printf("%s: template %.3f  build %.3f  layout %.3f  corrections %.3f  rest %.3f ms\n",
            name, t.expand, t.build, t.layout, t.corrections, t.rest);
    };
    timings("cold timings", ours.cold_timings);
    timings("change timings", ours.change_timings);
    return 0;
}

// The HTML export beside its peers, in one run:
//   - exporting a 30-page package (reading it, the pages' WXML, style sheets and documents, and
//     writing the project; the data snapshots, which run the package's scripts, timed apart)
//     beside the engine's create -> launch -> first frame of each of the same pages;
//   - in headless Chromium, an exported page's first contentful paint beside the same document
//     without runtime.js (its static copy: the pre-rendered body, the same style sheets);
//   - a tap -> setData -> DOM patch on a 1,000-row list beside a hand-written page (the static
//     copy of the same document) making the same change with plain DOM calls, for a change of
//     one row and a change of every row; timed inside the page from the click's capture on
//     the window to its bubbling back there (the handler and the patch), and on to the next
//     frame (a task after the next animation frame, so style and layout are in); the page's
//     clock counts in 0.1 ms steps, so the mean of 300 clicks in a row is given beside it, and
//     the same taps again under Chromium's trace, whose click dispatch (every listener of the
//     click: the handler and the patch) is timed to the microsecond.
// Goals: a page exports faster than the engine's first frame of it; the exported page paints
// within 1.3x of its static copy; the patch within 2x of the hand-written code.
//
//   bench_html_export                 everything (Chromium when `chromium` is on PATH)
//   bench_html_export --no-chromium   the export and the engine only
//   bench_html_export --rounds N      rounds per figure (default 5; Chromium figures take 2N+1)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/support/devtools_peer.h"
#include "bench/support/side_by_side.h"
#include "engine/compiler/app_source.h"
#include "engine/compiler/html_target.h"
#include "engine/host/mini_engine.h"

using namespace zrv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPages = 30;
constexpr int kRows = 1000;
constexpr uint32_t kWidth = 375;
constexpr uint32_t kHeight = 667;
constexpr float kRatio = 2;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A shop-like package of 30 pages: a header card, a grid of 12 goods with prices and a tag,
// a list of 20 rows with a tap handler, a button and a navigator; rpx sizes in every sheet.
void make_pages_package(const fs::path& root)
{
    std::string app_json = "{\"pages\":[";
    for (int i = 0; i < kPages; ++i) {
        const std::string n = std::to_string(i);
        for (const std::string& piece : { std::string(i ? "," : ""), std::string("\"pages/p"), n,
                 std::string("/p"), n, std::string("\"") })
            app_json += piece;
    }
    app_json += "],\"window\":{\"navigationBarTitleText\":\"商店\"}}";
    write(root / "app.json", app_json);
    write(root / "app.js", "App({ globalData: { user: null } });");
    write(root / "app.wxss",
        "page { background: #f5f6f8; font-size: 28rpx; }\n.card { margin: 16rpx; padding: 24rpx; "
        "background: #fff; border-radius: 12rpx; }\n.title { font-size: 36rpx; font-weight: bold; "
        "}\n");
    for (int i = 0; i < kPages; ++i) {
        const std::string name = std::string("p").append(std::to_string(i));
        const fs::path base = root / "pages" / name / name;
        write(fs::path(base.string() + ".wxml"),
            "<view class=\"card\" id=\"head\"><text class=\"title\">{{title}}</text>"
            "<text class=\"sub\"> 共 {{goods.length}} 件</text></view>\n"
            "<view class=\"grid\">\n"
            "  <view wx:for=\"{{goods}}\" wx:key=\"id\" class=\"cell\" data-id=\"{{item.id}}\" "
            "bindtap=\"pick\">\n"
            "    <view class=\"name\">{{item.name}}</view>\n"
            "    <view class=\"price\">¥{{item.price}}</view>\n"
            "    <text wx:if=\"{{item.hot}}\" class=\"tag\">热卖</text>\n"
            "  </view>\n</view>\n"
            "<view class=\"card\">\n"
            "  <view wx:for=\"{{rows}}\" wx:key=\"*this\" class=\"row\" bindtap=\"open\">{{index + "
            "1}}. {{item}}</view>\n</view>\n"
            "<button type=\"primary\" bindtap=\"buy\">结算（{{picked}}）</button>\n"
            "<navigator url=\"/pages/p0/p0\">回到首页</navigator>\n");
        write(fs::path(base.string() + ".wxss"),
            ".grid { display: flex; flex-wrap: wrap; padding: 0 8rpx; }\n.cell { width: 351rpx; "
            "margin: 8rpx; padding: 16rpx; background: #fff; border-radius: 8rpx; box-sizing: "
            "border-box; }\n.price { color: #ff5000; font-size: 32rpx; }\n.tag { color: #fff; "
            "background: #ff5000; padding: 2rpx 8rpx; border-radius: 4rpx; font-size: 20rpx; }\n"
            ".row { padding: 20rpx 0; border-bottom: 1px solid #eee; }\n");
        write(fs::path(base.string() + ".js"),
            "Page({\n  data: { title: '页面 " + std::to_string(i)
                + "', picked: 0, goods: [], rows: [] },\n"
                  "  onLoad() {\n    const goods = [];\n    for (let k = 0; k < 12; k++) "
                  "goods.push({ id: k, name: '商品 ' + k, price: (k * 7 + 9.9).toFixed(2), hot: k "
                  "% 3 === 0 });\n    const rows = [];\n    for (let k = 0; k < 20; k++) "
                  "rows.push('订单 ' + (1000 + k));\n    this.setData({ goods, rows });\n  },\n"
                  "  pick(e) { this.setData({ picked: this.data.picked + 1 }); },\n"
                  "  open() {},\n  buy() {}\n});\n");
    }
}

// The 1,000-row list: "one" changes one row's text, "all" a number every row shows.
void make_list_package(const fs::path& root)
{
    write(root / "app.json", R"({"pages":["pages/one/one","pages/all/all"]})");
    write(root / "app.js", "App({});");
    const std::string rows = "const rows = []; for (let i = 0; i < " + std::to_string(kRows)
        + "; i++) rows.push({ id: i, t: '第 ' + i + ' 项' });\n";
    write(root / "pages/one/one.wxml",
        "<button id=\"bump\" bindtap=\"bump\">改一行</button>\n"
        "<view wx:for=\"{{rows}}\" wx:key=\"id\" class=\"row\">{{item.t}}</view>\n");
    write(root / "pages/one/one.js",
        rows
            + "Page({ data: { n: 0, rows }, bump() { const n = this.data.n + 1; "
              "this.setData({ n, 'rows[500].t': '第 500 项 · ' + n }); } });\n");
    write(root / "pages/all/all.wxml",
        "<button id=\"bump\" bindtap=\"bump\">改每行</button>\n"
        "<view wx:for=\"{{rows}}\" wx:key=\"id\" class=\"row\">{{item.t}} · {{n}}</view>\n");
    write(root / "pages/all/all.js",
        rows
            + "Page({ data: { n: 0, rows }, bump() { this.setData({ n: this.data.n + 1 }); } "
              "});\n");
    for (const char* page : { "one", "all" })
        write(root / "pages" / page / (std::string(page) + ".wxss"),
            ".row { height: 44px; line-height: 44px; padding: 0 16px; border-bottom: 1px solid "
            "#eee; }\n");
}

// The exported document without the runtime and the scripts that need it (the package's
// modules, app.js and the page script); with `script`, that inline script takes their place.
std::string static_copy(std::string html, const std::string& script = {})
{
    for (const char* marker : { "common/runtime.js\"></script>\n",
             "common/modules.js\"></script>\n", "common/app.js\"></script>\n" }) {
        const size_t at = html.find(marker);
        if (at == std::string::npos) continue;
        const size_t start = html.rfind("<script src=", at);
        html.erase(start, at + std::string_view(marker).size() - start);
    }
    const size_t page_script = html.rfind("<script src=\"./");
    if (page_script != std::string::npos)
        html.erase(page_script, html.find("</script>\n", page_script) + 10 - page_script);
    if (!script.empty()) {
        const size_t body_end = html.rfind("</body>");
        html.insert(body_end, "<script>\n" + script + "\n</script>\n");
    }
    return html;
}

struct ExportFigures {
    double read_ms = 1e30; // load_app_source without the data snapshots
    double load_ms = 1e30; // load_app_source with them
    double compile_ms = 1e30;
    double write_ms = 1e30;
    double engine_ms = 0; // the sum over the pages of the best create -> first frame
    size_t files = 0;
};

ExportFigures export_figures(const fs::path& package, const fs::path& out, int rounds)
{
    ExportFigures f;
    for (int round = 0; round < rounds; ++round) {
        // The documents are written from the full read, whose data fills the pages' lists.
        auto start = Clock::now();
        auto loaded = compiler::load_app_source(package);
        f.load_ms = std::min(f.load_ms, ms_since(start));
        if (loaded.is_error()) {
            std::fprintf(stderr, "export: %s\n", loaded.error().message.c_str());
            std::exit(1);
        }
        start = Clock::now();
        (void)compiler::load_app_source(package, compiler::PageData::Skip);
        f.read_ms = std::min(f.read_ms, ms_since(start));
        start = Clock::now();
        auto files = compiler::HtmlTarget().compile(loaded.value());
        f.compile_ms = std::min(f.compile_ms, ms_since(start));
        f.files = files.value().size();
        start = Clock::now();
        if (compiler::write_files(out, files.value()).is_error()) std::exit(1);
        f.write_ms = std::min(f.write_ms, ms_since(start));
    }
    const fs::path data = out.parent_path() / "engine-data";
    fs::create_directories(data);
    auto first_frame = [&](const std::string& route) {
        const auto start = Clock::now();
        auto engine = host::MiniEngine::new_with_options(
            package, data, kWidth, kHeight, backend::HostEnv {}, host::EngineOptions {}, kRatio);
        if (engine.is_error() || engine.value()->launch(route).is_error()) std::exit(1);
        (void)engine.value()->pump_ex(16);
        return ms_since(start);
    };
    {
        bench::QuietStdout quiet;
        (void)first_frame("pages/p0/p0"); // the process's first engine starts shared services
        for (int i = 0; i < kPages; ++i) {
            double best = 1e30;
            for (int round = 0; round < rounds; ++round)
                best = std::min(
                    best, first_frame("pages/p" + std::to_string(i) + "/p" + std::to_string(i)));
            f.engine_ms += best;
        }
    }
    return f;
}

// Chromium's first contentful paint of a document in a new tab, in ms; -1 when none came.
double first_paint(bench::DevToolsPeer& peer, const fs::path& page)
{
    if (!peer.open("file://" + page.string(), int(kWidth), int(kHeight), kRatio)) return -1;
    for (int i = 0; i < 100; ++i) {
        auto v = peer.call("Runtime.evaluate",
            { { "expression",
                  "(performance.getEntriesByName('first-contentful-paint')[0]||{}).startTime||-1" },
                { "returnByValue", true } });
        if (v && (*v)["result"].contains("value") && (*v)["result"]["value"].get<double>() > 0)
            return (*v)["result"]["value"].get<double>();
        ::usleep(20'000);
    }
    return -1;
}

// Closes the tabs opened on files, so that a long run keeps one page open at a time.
void close_file_tabs(bench::DevToolsPeer& peer)
{
    auto targets = peer.call("Target.getTargets", bench::json::object(), false);
    if (!targets) return;
    for (const auto& t : (*targets)["targetInfos"])
        if (t.value("type", "") == "page" && t.value("url", "").starts_with("file://"))
            (void)peer.call("Target.closeTarget", { { "targetId", t["targetId"] } }, false);
}

// Times taken inside the page, per click: [handler and patch, on to the next frame] in ms.
constexpr const char* kTapClock = R"(
window.__taps = [];
window.addEventListener('click', function () { window.__t0 = performance.now(); }, true);
window.addEventListener('click', function () {
  var t1 = performance.now();
  requestAnimationFrame(function () { setTimeout(function () {
    window.__taps.push([t1 - window.__t0, performance.now() - window.__t0]); }, 0); });
});
)";

struct TapFigures {
    double patch_ms = -1;
    double frame_ms = -1;
    double loop_ms = -1;
    double traced_ms = -1;
};

// The click's dispatch in Chromium's own trace (its listeners: the handler and the patch), in
// ms to the microsecond, for each tap of `taps` taps at `at`.
std::vector<double> traced_taps(bench::DevToolsPeer& peer, const bench::json& at, int taps)
{
    std::vector<double> out;
    if (!peer.call("Tracing.start",
            { { "categories", "devtools.timeline" }, { "transferMode", "ReportEvents" } }))
        return out;
    for (int i = 0; i < taps; ++i) {
        for (const char* type : { "mousePressed", "mouseReleased" })
            (void)peer.call("Input.dispatchMouseEvent",
                { { "type", type }, { "x", at[0] }, { "y", at[1] }, { "button", "left" },
                    { "clickCount", 1 } });
        ::usleep(30'000);
    }
    (void)peer.call("Tracing.end", bench::json::object(), true, [&](const bench::json& m) {
        const std::string method = m.value("method", "");
        if (method == "Tracing.dataCollected")
            for (const auto& e : m["params"]["value"])
                if (e.value("name", "") == "EventDispatch" && e.value("ph", "") == "X"
                    && e.contains("dur") && e.contains("args") && e["args"].contains("data")
                    && e["args"]["data"].value("type", "") == "click")
                    out.push_back(e["dur"].get<double>() / 1000);
        return method == "Tracing.tracingComplete";
    });
    return out;
}

TapFigures tap_figures(bench::DevToolsPeer& peer, const fs::path& page, int taps)
{
    TapFigures f;
    if (!peer.open("file://" + page.string(), int(kWidth), int(kHeight), kRatio, kTapClock))
        return f;
    auto eval = [&](const std::string& expression) {
        auto v = peer.call(
            "Runtime.evaluate", { { "expression", expression }, { "returnByValue", true } });
        return v && (*v)["result"].contains("value") ? (*v)["result"]["value"] : bench::json();
    };
    const bench::json box = eval("(function(){var r=document.querySelector('#bump')."
                                 "getBoundingClientRect();return [r.left+r.width/2,"
                                 "r.top+r.height/2];})()");
    if (!box.is_array()) return f;
    std::vector<double> patch, frame;
    for (int i = 0; i < taps; ++i) {
        for (const char* type : { "mousePressed", "mouseReleased" })
            (void)peer.call("Input.dispatchMouseEvent",
                { { "type", type }, { "x", box[0] }, { "y", box[1] }, { "button", "left" },
                    { "clickCount", 1 } });
        for (int k = 0; k < 200 && eval("window.__taps.length") != i + 1; ++k)
            ::usleep(5'000);
        const bench::json last = eval("window.__taps[" + std::to_string(i) + "]");
        if (!last.is_array()) return f;
        patch.push_back(last[0].get<double>());
        frame.push_back(last[1].get<double>());
    }
    // The first taps warm the page's code up; the figures are the median of the rest.
    patch.erase(patch.begin(), patch.begin() + std::min<ptrdiff_t>(3, ptrdiff_t(patch.size())));
    frame.erase(frame.begin(), frame.begin() + std::min<ptrdiff_t>(3, ptrdiff_t(frame.size())));
    f.patch_ms = median(patch);
    f.frame_ms = median(frame);
    // The page's clock counts in steps of 0.1 ms: the mean of 300 clicks in a row (the handler
    // and the patch, no frame between them) after 30 to warm up.
    const bench::json loop = eval("(function(){var b=document.querySelector('#bump');"
                                  "for(var i=0;i<30;i++)b.click();var t0=performance.now();"
                                  "for(var j=0;j<300;j++)b.click();"
                                  "return (performance.now()-t0)/300;})()");
    if (loop.is_number()) f.loop_ms = loop.get<double>();
    // The same taps again under Chromium's trace, which times each click to the microsecond.
    std::vector<double> traced = traced_taps(peer, box, taps);
    traced.erase(traced.begin(), traced.begin() + std::min<ptrdiff_t>(3, ptrdiff_t(traced.size())));
    f.traced_ms = median(traced);
    return f;
}

void row(const char* name, double ours, double peer, const char* goal)
{
    if (peer > 0 && ours > 0)
        std::printf("%-44s %10.3f ms %10.3f ms %7.2fx  %s\n", name, ours, peer, ours / peer, goal);
    else
        std::printf("%-44s %10.3f ms %13s %8s  %s\n", name, ours, "-", "-", goal);
}

} // namespace

int main(int argc, char** argv)
{
    bool with_chromium = bench::have_chromium();
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-chromium") with_chromium = false;
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
    }
    const fs::path base
        = fs::temp_directory_path() / ("zrv-html-export-bench-" + std::to_string(::getpid()));
    make_pages_package(base / "shop");
    make_list_package(base / "list");

    double load[3] = {};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
        std::fclose(f);
    }
    std::printf("HTML export, %d-page package, 375 x 667 at ratio 2; nproc %ld, load %.2f %.2f "
                "%.2f; best of %d rounds\n",
        kPages, sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1], load[2], rounds);
    std::printf("%-44s %13s %13s %8s\n", "", "ours", "peer", "ratio");

    const ExportFigures e = export_figures(base / "shop", base / "shop-html", rounds);
    const double export_ms = e.read_ms + e.compile_ms + e.write_ms;
    const double snapshots_ms = std::max(0.0, e.load_ms - e.read_ms);
    std::printf("export of %d pages, %zu files: read and parse %.3f ms, compile %.3f ms, write "
                "%.3f ms; the data snapshots apart, about %.3f ms\n",
        kPages, e.files, e.read_ms, e.compile_ms, e.write_ms, snapshots_ms);
    row("a page's export vs the engine's first frame", export_ms / kPages, e.engine_ms / kPages,
        "goal < 1x");
    row("  with its data snapshot", (export_ms + snapshots_ms) / kPages, e.engine_ms / kPages,
        "(for information)");

    if (with_chromium) {
        // The exported documents and their static copies, beside each other.
        const fs::path page = base / "shop-html" / "pages/p0/p0.html";
        const fs::path copy = base / "shop-html" / "pages/p0/p0.static.html";
        write(copy, static_copy(read(page)));
        bench::DevToolsPeer peer;
        if (!peer.start(base / "profile")) return 1;
        std::vector<double> ours, theirs;
        (void)first_paint(peer, page); // the first tab of a fresh browser
        close_file_tabs(peer);
        for (int i = 0; i < 2 * rounds + 1; ++i) {
            ours.push_back(first_paint(peer, page));
            close_file_tabs(peer);
            theirs.push_back(first_paint(peer, copy));
            close_file_tabs(peer);
        }
        row("first contentful paint vs static copy", median(ours), median(theirs),
            "goal <= 1.3x (median)");
        row("  best of each", *std::min_element(ours.begin(), ours.end()),
            *std::min_element(theirs.begin(), theirs.end()), "");

        const auto written = compiler::load_app_source(base / "list");
        if (written.is_error()
            || compiler::write_files(
                base / "list-html", compiler::HtmlTarget().compile(written.value()).value())
                   .is_error())
            return 1;
        struct Change {
            const char* name;
            const char* page;
            const char* by_hand;
        };
        const Change changes[] = {
            { "tap -> patch, one row of 1,000", "pages/one/one",
                "var n=0,rows=document.querySelectorAll('#app .row');document.querySelector('#"
                "bump').addEventListener('click',function(){n++;rows[500].firstChild.nodeValue="
                "'第 500 项 · '+n;});" },
            { "tap -> patch, every row of 1,000", "pages/all/all",
                "var n=0,rows=document.querySelectorAll('#app .row');document.querySelector('#"
                "bump').addEventListener('click',function(){n++;for(var i=0;i<rows.length;i++)"
                "rows[i].firstChild.nodeValue='第 '+i+' 项 · '+n;});" },
        };
        const int taps = 10 + 4 * rounds;
        for (const Change& c : changes) {
            const fs::path exported = base / "list-html" / (std::string(c.page) + ".html");
            const fs::path by_hand = base / "list-html" / (std::string(c.page) + ".hand.html");
            write(by_hand, static_copy(read(exported), c.by_hand));
            const TapFigures a = tap_figures(peer, exported, taps);
            close_file_tabs(peer);
            const TapFigures b = tap_figures(peer, by_hand, taps);
            close_file_tabs(peer);
            row(c.name, a.patch_ms, b.patch_ms, "goal <= 2x (median)");
            row("  the click in Chromium's trace", a.traced_ms, b.traced_ms,
                "(median, 1 us steps)");
            row("  on to the next frame", a.frame_ms, b.frame_ms, "");
            row("  300 clicks in a row, mean", a.loop_ms, b.loop_ms, "");
        }
    }
    std::error_code ec;
    fs::remove_all(base, ec);
    return 0;
}

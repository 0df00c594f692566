// Engine core benchmarks, one run (best of several rounds; ours and the peer alternate):
//   - cold: create + launch + first page laid out, for a 10-page package with components,
//     beside plain SpiderMonkey evaluating the same JavaScript in a fresh global (the framework
//     modules, app.js, the page script, onLoad and JSON.stringify of the page data);
//   - warm: a second engine of the same package (bytecode cache warm) against the same peer;
//   - creation alone at 1, 10 and 50 pages;
//   - navigateTo until the new page is laid out; back to a kept page; a steady tick's sync.
// Goals: cold within 1.5x of the plain run, warm faster than it, navigateTo under 5 ms, back
// under 0.5 ms, sync under 20 us.
//
//   bench_engine              everything
//   bench_engine --cold N     N cold starts and nothing else (for a profiler)
//   bench_engine --warm N     N warm starts and nothing else
//   bench_engine --back N     N rounds of navigateTo and back with components (a profiler can
//                             count the back steps alone with --toggle-collect='*back_and_render*')
//   bench_engine --plain N    N runs of the plain SpiderMonkey peer
//   bench_engine --plain-warm N  N runs of the peer in the context an engine kept (as in warm)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "bench/support/side_by_side.h"
#include "engine/host/mini_engine.h"
#include "engine/js/js_runtime.h"
#include "engine/js/mini_app_api.h"
#include "engine/runtime/app.h"

namespace {

namespace fs = std::filesystem;
using zrv::bench::best_pair;
using zrv::bench::QuietStdout;
using zrv::bench::seconds;

constexpr const char* kAppJs
    = "App({ globalData: { user: null }, onLaunch: function () { this.started = Date.now(); } });";

std::string page_js(int i)
{
    return "Page({ data: { title: '第 " + std::to_string(i)
        + " 页', items: [] }, onLoad: function () { var items = []; for (var k = 0; k < 40; k++) "
          "items.push({ id: k, name: '商品 ' + k, price: k * 3 }); this.setData({ items: items }); "
          "} });";
}

// A package of `pages` pages, each with a list and a card component.
fs::path make_package(const fs::path& base, int pages, bool components = true)
{
    const fs::path root = base / ("pkg" + std::to_string(pages) + (components ? "" : "plain"));
    fs::create_directories(root / "components/card");
    std::string list;
    for (int i = 0; i < pages; ++i) {
        const std::string route = "pages/p" + std::to_string(i) + "/index";
        if (i) list += ',';
        list += '"';
        list += route;
        list += '"';
        fs::create_directories(root / ("pages/p" + std::to_string(i)));
        // Without components the list is drawn with plain views.
        std::ofstream(root / (route + ".wxml"))
            << (components ? "<view class=\"page\"><text>{{title}}</text><card "
                             "wx:for=\"{{items}}\" wx:key=\"id\" name=\"{{item.name}}\" "
                             "price=\"{{item.price}}\"></card></view>"
                           : "<view class=\"page\"><text>{{title}}</text><view "
                             "wx:for=\"{{items}}\" wx:key=\"id\" class=\"card\">{{item.name}} "
                             "¥{{item.price}}</view></view>");
        std::ofstream(root / (route + ".wxss")) << ".page { padding: 8px; }";
        std::ofstream(root / (route + ".js")) << page_js(i);
    }
    std::ofstream(root / "app.json")
        << "{\"pages\":[" << list << "]"
        << (components ? ",\"usingComponents\":{\"card\":\"/components/card/card\"}" : "") << "}";
    std::ofstream(root / "app.js") << kAppJs;
    std::ofstream(root / "app.wxss") << "page { background: #f5f5f5; }";
    std::ofstream(root / "components/card/card.json") << "{\"component\":true}";
    std::ofstream(root / "components/card/card.wxml")
        << "<view class=\"card\">{{name}} ¥{{price}}</view>";
    std::ofstream(root / "components/card/card.wxss") << ".card { padding: 4px; }";
    std::ofstream(root / "components/card/card.js")
        << "Component({ properties: { name: String, price: Number } });";
    return root;
}

std::unique_ptr<zrv::host::MiniEngine> create(const fs::path& root, const fs::path& data)
{
    QuietStdout quiet;
    auto e = zrv::host::MiniEngine::new_with_options(
        root, data, 375, 667, zrv::backend::HostEnv {}, zrv::host::EngineOptions {}, 2);
    if (e.is_error()) {
        std::fprintf(stderr, "create failed: %s\n", e.error().message.c_str());
        std::exit(1);
    }
    return e.release_value();
}

void launch_and_render(zrv::host::MiniEngine& e)
{
    QuietStdout quiet;
    if (e.launch(std::nullopt).is_error()) std::exit(1);
    e.render_top_page();
}

// The same JavaScript in a fresh global of plain SpiderMonkey.
void plain_run()
{
    auto rt = zrv::js::JsRuntime::create().release_value();
    for (const auto* p : zrv::js::sequence(0))
        (void)rt->eval(p->source());
    (void)rt->eval(kAppJs);
    (void)rt->eval("var __page = null; function Page(c) { __page = c; c.setData = function (d) { "
                   "for (var k in d) "
                   "this.data[k] = d[k]; }; }");
    (void)rt->eval(page_js(0));
    (void)rt->eval("__page.onLoad({}); JSON.stringify(__page.data)");
}

// The timed back step, apart, so that a profiler can count it alone
// (--toggle-collect='*back_and_render*').
[[gnu::noinline]] void back_and_render(zrv::host::MiniEngine& e)
{
    (void)e.back();
    e.render_top_page();
}

void report(const char* name, double ours, double peer)
{
    std::printf("%-36s ours %10.1f us   plain %10.1f us   ratio %6.3f\n", name, ours * 1e6,
        peer * 1e6, ours / peer);
}

void report_alone(const char* name, double ours, const char* goal)
{
    std::printf("%-36s ours %10.1f us   (%s)\n", name, ours * 1e6, goal);
}

} // namespace

int main(int argc, char** argv)
{
    std::string only;
    int only_rounds = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        only = std::string(argv[i]).substr(2);
        only_rounds = std::atoi(argv[i + 1]);
    }
    std::fprintf(stderr, "nproc %u\n", std::thread::hardware_concurrency());
    const fs::path base
        = fs::temp_directory_path() / ("zrv-bench-engine-" + std::to_string(::getpid()));
    fs::remove_all(base);
    const fs::path pkg10 = make_package(base, 10);

    // One case in a loop, for a profiler.
    if (only_rounds > 0) {
        auto e = only == "back" || only == "plain-warm" ? create(pkg10, base / "warm") : nullptr;
        if (e) launch_and_render(*e);
        // The warm peer runs after an engine has gone, in the context it kept.
        if (only == "plain-warm") e.reset();
        uint64_t host_ms = 0;
        for (int i = 0; i < only_rounds; ++i) {
            if (only == "cold") {
                zrv::js::JsRuntime::forget_resident();
                zrv::js::ThreadEngine::drop_kept();
                auto cold = create(pkg10, base / ("cold" + std::to_string(i)));
                launch_and_render(*cold);
            } else if (only == "warm") {
                auto warm = create(pkg10, base / "warm");
                launch_and_render(*warm);
            } else if (only == "back" && e) {
                // As the timed rounds below: a frame after each step.
                QuietStdout quiet;
                (void)e->navigate("pages/p" + std::to_string(1 + i % 9) + "/index");
                e->render_top_page();
                (void)e->pump_ex(host_ms += 16);
                back_and_render(*e);
                (void)e->pump_ex(host_ms += 16);
            } else if (only == "plain" || only == "plain-warm") {
                plain_run();
            }
        }
        e.reset();
        fs::remove_all(base);
        return 0;
    }

    // Cold: every round in a data folder of its own and without the framework compiled by an
    // earlier engine of the process, as in a fresh process: only what the library carries from
    // its build (the framework's stencils, SpiderMonkey's self-hosted code) is reused. Both
    // sides start without the context an earlier engine of the thread kept.
    int cold_round = 0;
    auto [cold, plain] = best_pair(
        5,
        [&] {
            zrv::js::JsRuntime::forget_resident();
            zrv::js::ThreadEngine::drop_kept();
            auto e = create(pkg10, base / ("cold" + std::to_string(cold_round++)));
            launch_and_render(*e);
        },
        [&] {
            zrv::js::ThreadEngine::drop_kept();
            plain_run();
        });
    report("cold create+launch+ready (10 pages)", cold, plain);

    // Warm: the same data folder again, in the context and zone the engine before kept; the
    // plain run's fresh global comes in that context too.
    {
        auto e = create(pkg10, base / "warm");
        launch_and_render(*e);
    }
    auto [warm, plain2] = best_pair(
        5,
        [&] {
            auto e = create(pkg10, base / "warm");
            launch_and_render(*e);
        },
        [&] { plain_run(); });
    report("warm create+launch+ready (10 pages)", warm, plain2);

    for (int pages : { 1, 10, 50 }) {
        const fs::path root = pages == 10 ? pkg10 : make_package(base, pages);
        double best = 1e30;
        for (int i = 0; i < 3; ++i)
            best = std::min(best, seconds([&] { (void)create(root, base / "warm"); }));
        const std::string name = "creation alone, " + std::to_string(pages) + " pages";
        report_alone(name.c_str(), best, "scaling");
    }

    // Navigation on one engine: pages with 40 card components each, and plain pages. Every
    // back step re-creates the components of the page shown again, as a kept page's component
    // instances are rebuilt from its template. A frame runs after each step, untimed, as the
    // host pumps between a user's taps: what a frame does after a navigation (freeing the page
    // left behind) is the frame's cost, not the next navigation's.
    auto measure_navigation = [&](const fs::path& root, const char* label) {
        auto engine = create(root, base / "warm");
        launch_and_render(*engine);
        double push = 1e30, back = 1e30;
        uint64_t host_ms = 0;
        for (int i = 0; i < 8; ++i) {
            QuietStdout quiet;
            push = std::min(push, seconds([&] {
                (void)engine->navigate("pages/p" + std::to_string(1 + i % 9) + "/index");
                engine->render_top_page();
            }));
            (void)engine->pump_ex(host_ms += 16);
            back = std::min(back, seconds([&] {
                (void)engine->back();
                engine->render_top_page();
            }));
            (void)engine->pump_ex(host_ms += 16);
        }
        report_alone(
            (std::string("navigateTo until laid out, ") + label).c_str(), push, "goal < 5 ms");
        report_alone((std::string("back to a kept page, ") + label).c_str(), back, "goal < 0.5 ms");
        return engine;
    };
    (void)measure_navigation(make_package(base, 10, false), "plain");
    auto e = measure_navigation(pkg10, "components");

    e->sync_host_events();
    while (e->poll_event()) { }
    double sync = 1e30;
    for (int i = 0; i < 200; ++i)
        sync = std::min(sync, seconds([&] { e->sync_host_events(); }));
    report_alone("steady tick's sync", sync, "goal < 20 us");

    e.reset();
    fs::remove_all(base);
    return 0;
}

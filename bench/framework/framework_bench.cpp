// Framework benchmarks, each beside plain SpiderMonkey in one run (best of several rounds,
// ours and the peer measured in alternation so machine load hits both alike):
//   - a one-field setData on one of 1,000 component instances plus __getRenderData of the page,
//     against JSON.stringify of the same render data in a bare realm;
//   - reconciling 1,000 unchanged occurrences, from the list text (handed over as a string, as
//     the engine does) to the answer, against JSON.parse of that list text;
//   - mounting 1,000 instances (reconciling 1,000 new occurrences), against a budget of 20 ms.
// Goals: the update under 10 % of the full stringify; unchanged reconciliation within 2x of the
// parse; mounting under 20 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

#include "bench/support/side_by_side.h"
#include "engine/js/js_runtime.h"
#include "engine/json/json.h"
#include "engine/runtime/app.h"

namespace {

namespace runtime = zrv::runtime;

constexpr int kInstances = 1000;

using zrv::bench::best_pair;
using zrv::bench::QuietStdout;
using zrv::bench::seconds;

std::string must(zrv::Result<std::string> r)
{
    if (r.is_error()) {
        std::fprintf(stderr, "eval failed: %s\n", r.error().message.c_str());
        std::exit(1);
    }
    return r.release_value();
}

std::unique_ptr<runtime::MiniApp> make_app()
{
    QuietStdout quiet;
    auto app = runtime::MiniApp::create(375, 667).release_value();
    if (auto r = app->init(); r.is_error()) {
        std::fprintf(stderr, "init failed: %s\n", r.error().message.c_str());
        std::exit(1);
    }
    return app;
}

// A page with one registered component and the occurrence list of `count` uses of it.
std::string setup_page(runtime::MiniApp& app, const char* route)
{
    must(app.eval(std::string("__setPendingRoute('") + route
        + "'); Page({ data: { title: 't' } });"
          "__setPendingComponentPath('comp/item');"
          "Component({ properties: { label: String, n: Number }, data: { local: { a: 1, b: [1, 2, "
          "3] } } });"
          "__setPendingComponentPath(''); __registerPageComponent('item', 'comp/item'); 0"));
    std::string list = "[";
    for (int i = 0; i < kInstances; ++i) {
        if (i) list += ',';
        list += "{\"key\":\"/item@0.0[" + std::to_string(i)
            + "]\",\"tag\":\"item\",\"owner\":\"\",\"props\":{\"label\":\"item " + std::to_string(i)
            + "\",\"n\":" + std::to_string(i) + "},\"id\":\"i" + std::to_string(i)
            + "\",\"class\":\"row\",\"dataset\":{\"idx\":" + std::to_string(i)
            + "},\"events\":{\"tap\":[[\"onTap\",\"b\"]]},\"chain\":[]}";
    }
    list += "]";
    return list;
}

// Hands the occurrence list over as the engine does: its JSON text as a string argument.
void reconcile(runtime::MiniApp& app, const std::string& text)
{
    auto r = app.call_str2("__reconcileComponents", text, "");
    if (r.is_error()) {
        std::fprintf(stderr, "reconcile failed: %s\n", r.error().message.c_str());
        std::exit(1);
    }
}

void report(const char* name, double ours, double peer, const char* goal)
{
    std::printf("%-44s ours %9.1f us   plain %9.1f us   ratio %6.3f   (%s)\n", name, ours * 1e6,
        peer * 1e6, ours / peer, goal);
}

} // namespace

int main(int argc, char** argv)
{
    // Scratch mode for looking into a figure: runs the page setup, then a script file, and
    // prints its completion value.
    if (argc == 3 && std::string(argv[1]) == "--script") {
        auto app = make_app();
        std::string list = setup_page(*app, "pages/scratch");
        must(app->eval("var LIST = " + list + "; 0"));
        FILE* f = std::fopen(argv[2], "rb");
        std::string text;
        for (int c; f && (c = std::fgetc(f)) != EOF;)
            text.push_back(static_cast<char>(c));
        if (f) std::fclose(f);
        std::printf("%s\n", must(app->eval(text)).c_str());
        return 0;
    }
    std::printf("framework benchmarks, %u hardware threads\n", std::thread::hardware_concurrency());
    auto app = make_app();
    auto bare = zrv::js::JsRuntime::create().release_value();

    // Mounting: a fresh page reconciles 1,000 new occurrences.
    double mount = 1e30;
    for (int round = 0; round < 5; ++round) {
        auto fresh = make_app();
        std::string list = setup_page(*fresh, "pages/mount");
        std::string text = "{\"list\":" + list + "}";
        mount = std::min(mount, seconds([&] { reconcile(*fresh, text); }));
    }
    std::printf("%-44s ours %9.1f us   budget %9.1f us   ratio %6.3f   (goal < 1)\n",
        "mount 1,000 instances", mount * 1e6, 20000.0, mount * 1e6 / 20000.0);

    std::string list = setup_page(*app, "pages/bench");
    std::string occurrences = "{\"list\":" + list + "}";
    reconcile(*app, occurrences);
    must(app->eval("var inst = __compStateOf(__currentPage).map['/item@0.0[500]']; var tick = 0; "
                   "__getRenderData().length"));

    // One-field update against a full stringify of the same render data.
    std::string data = must(app->eval("__getRenderData()"));
    std::string data_literal;
    zrv::json::write_string(data, data_literal);
    must(bare->eval("var d = JSON.parse(" + data_literal + "); 0"));
    auto [update, stringify] = best_pair(
        20, [&] { must(app->eval("inst.setData({ n: ++tick }); __getRenderData().length")); },
        [&] { must(bare->eval("JSON.stringify(d).length")); });
    report(
        "setData one field + __getRenderData", update, stringify, "goal < 0.10 of JSON.stringify");

    // Unchanged reconciliation against parsing the list text.
    std::string list_literal;
    zrv::json::write_string(list, list_literal);
    std::string parse = "JSON.parse(" + list_literal + ").length";
    auto [unchanged, parsed] = best_pair(
        20, [&] { reconcile(*app, occurrences); }, [&] { must(bare->eval(parse)); });
    report("reconcile 1,000 unchanged occurrences", unchanged, parsed, "goal < 2 x JSON.parse");
    return 0;
}

// Logic runtime benchmarks, each beside plain SpiderMonkey in one run (best of several rounds,
// ours and the peer measured in alternation so machine load hits both alike):
//   - a data round trip: a handler changes a field of the page data and calls
//     __native_page_update, the page flag is swapped, the data is read back as JSON; against
//     JS::Call of the same handler with a bare JSNative as the flag and JS_Stringify;
//   - 1,000 due timers fired by MiniApp::update against 1,000 direct JS::Call of the callback;
//   - an idle update with 10,000 armed timers (none due);
//   - a text native taking two strings against a bare JSNative doing the same conversions.
// Goals: round trip within 1.2x of plain; a timer within 1.5x of a direct call; idle update
// under 20 us; text native within 1.5x.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

#include "bench/support/side_by_side.h"
#include "engine/js/bridge.h"
#include "engine/js/js_runtime.h"
#include "engine/js/value_text.h"
#include "engine/runtime/app.h"

namespace {

namespace js = zrv::js;
namespace runtime = zrv::runtime;

using zrv::bench::best_pair;
using zrv::bench::QuietStdout;
using zrv::bench::seconds;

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

bool s_flag = false;

bool bare_flag(JSContext*, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    s_flag = true;
    args.rval().setUndefined();
    return true;
}

bool bare_two_strings(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string a, b;
    if (argc > 0 && args[0].isString()) a = js::string_to_utf8(cx, args[0].toString()).value_or("");
    if (argc > 1 && args[1].isString()) b = js::string_to_utf8(cx, args[1].toString()).value_or("");
    JSString* out = js::utf8_to_string(cx, a.size() < b.size() ? b : a);
    if (!out) return false;
    args.rval().setString(out);
    return true;
}

bool append_json(const char16_t* buf, uint32_t len, void* data)
{
    static_cast<std::u16string*>(data)->append(buf, len);
    return true;
}

// A plain runtime (for its realm) with the raw SpiderMonkey calls of each peer.
struct Plain {
    std::unique_ptr<js::JsRuntime> rt = js::JsRuntime::create().release_value();

    void define(const char* name, JSNative fn, unsigned nargs)
    {
        JSContext* cx = rt->context();
        JSAutoRealm realm(cx, rt->global());
        JS::RootedObject global(cx, rt->global());
        JS_DefineFunction(cx, global, name, fn, nargs, JSPROP_ENUMERATE);
    }
};

constexpr const char* kPageScript
    = "var pageData = { n: 0, title: 'hello', list: [1, 2, 3], user: { name: 'a', age: 3 } };"
      "function handler() { pageData.n++; __native_page_update(); }";

void round_trip()
{
    // Short rounds, many of them: on a loaded machine a round of a few milliseconds often runs
    // without being preempted, so the best of each side is its unloaded cost.
    constexpr int kTrips = 2000;
    constexpr int kRounds = 60;
    auto app = make_app();
    (void)app->eval(kPageScript);
    Plain plain;
    plain.define("__native_page_update", bare_flag, 0);
    (void)plain.rt->eval(kPageScript);

    std::string last;
    // The call and the read-back in one entry, as the engine makes a page round trip.
    auto handler = app->global_name("handler").release_value();
    auto page_data = app->global_name("pageData").release_value();
    auto ours = [&] {
        for (int i = 0; i < kTrips; ++i) {
            // An object global reads back as its JSON text, into `last` (its storage kept, as
            // the peer keeps its buffer).
            (void)app->call_and_read(handler, {}, page_data, last);
        }
    };
    // The same as two entries: the call, then the read under a second lock.
    auto two_entries = [&] {
        for (int i = 0; i < kTrips; ++i) {
            (void)app->call_num("handler", {});
            if (app->bridge().take_page_dirty()) {
                js::RuntimeLock lock(*app->shared_runtime());
                last = lock.runtime().get_global("pageData").value_or("");
            }
        }
    };
    std::u16string json;
    auto peer = [&] {
        JSContext* cx = plain.rt->context();
        JSAutoRealm realm(cx, plain.rt->global());
        JS::RootedObject global(cx, plain.rt->global());
        JS::RootedValue handler(cx), data(cx), rval(cx);
        JS_GetProperty(cx, global, "handler", &handler);
        for (int i = 0; i < kTrips; ++i) {
            JS::Call(cx, JS::UndefinedHandleValue, handler, JS::HandleValueArray::empty(), &rval);
            if (std::exchange(s_flag, false)) {
                JS_GetProperty(cx, global, "pageData", &data);
                json.clear();
                JS_Stringify(cx, &data, nullptr, JS::NullHandleValue, append_json, &json);
            }
        }
    };
    auto [a, b] = best_pair(kRounds, ours, peer);
    auto [c, d] = best_pair(kRounds, two_entries, peer);
    std::printf(
        "data round trip: %.0f /s ours, %.0f /s plain: %.2fx the plain time (goal <= 1.2x)\n",
        kTrips / a, kTrips / b, a / b);
    std::printf(
        "  (as two entries, call then read: %.0f /s, %.2fx the plain time)\n", kTrips / c, c / d);
    std::fflush(stdout);
}

void due_timers()
{
    constexpr int kTimers = 1000;
    auto app = make_app();
    runtime::Instant t0 = runtime::Clock::now();
    app->set_clock(t0);
    (void)app->eval("var fired = 0; function __trigger_timer(id) { fired++; }"
                    "function arm() { for (var i = 1; i <= 1000; i++) "
                    "__native_set_timer(String(i), '0', 'false'); }");
    Plain plain;
    (void)plain.rt->eval("var fired = 0; function __trigger_timer(id) { fired++; }");

    auto peer = [&] {
        JSContext* cx = plain.rt->context();
        JSAutoRealm realm(cx, plain.rt->global());
        JS::RootedObject global(cx, plain.rt->global());
        JS::RootedValue fn(cx), rval(cx);
        JS_GetProperty(cx, global, "__trigger_timer", &fn);
        JS::RootedValueArray<1> argv(cx);
        for (int i = 1; i <= kTimers; ++i) {
            argv[0].setNumber(static_cast<double>(i));
            JS::Call(cx, JS::UndefinedHandleValue, fn, argv, &rval);
        }
    };
    // Ours and the peer in alternation, so that both see the same machine load.
    double ours_best = 1e30;
    double peer_best = 1e30;
    for (int round = 0; round < 15; ++round) {
        (void)app->call_num("arm", {});
        (void)app->update(); // applies the timer events: armed, due from the next update
        ours_best = std::min(ours_best, seconds([&] { (void)app->update(); }));
        peer_best = std::min(peer_best, seconds(peer));
    }
    // The floor every trigger pays: one host entry into the app's runtime (watchdog armed,
    // realm entered, the global looked up by name, jobs pumped after).
    double floor_best = 1e30;
    for (int round = 0; round < 15; ++round) {
        js::RuntimeLock lock(*app->shared_runtime());
        floor_best = std::min(floor_best, seconds([&] {
            for (int i = 1; i <= kTimers; ++i) {
                const double id[] = { double(i) };
                (void)lock.runtime().call_num("__trigger_timer", id);
            }
        }));
    }
    // The same calls in one batch with the name's key made once, as update() makes them.
    double batch_best = 1e30;
    for (int round = 0; round < 15; ++round) {
        js::RuntimeLock lock(*app->shared_runtime());
        auto name = lock.runtime().global_name("__trigger_timer").release_value();
        batch_best = std::min(batch_best, seconds([&] {
            js::JsBatch batch(lock.runtime());
            for (int i = 1; i <= kTimers; ++i) {
                const double id[] = { double(i) };
                (void)batch.call_num(name, id);
            }
        }));
    }
    // Bare JS::Call into the app's own realm: what the callback costs there, with no entry.
    double in_app_best = 1e30;
    for (int round = 0; round < 15; ++round) {
        js::RuntimeLock lock(*app->shared_runtime());
        JSContext* cx = lock.runtime().context();
        JSAutoRealm realm(cx, lock.runtime().global());
        JS::RootedObject global(cx, lock.runtime().global());
        JS::RootedValue fn(cx), rval(cx);
        JS_GetProperty(cx, global, "__trigger_timer", &fn);
        JS::RootedValueArray<1> argv(cx);
        in_app_best = std::min(in_app_best, seconds([&] {
            for (int i = 1; i <= kTimers; ++i) {
                argv[0].setNumber(static_cast<double>(i));
                JS::Call(cx, JS::UndefinedHandleValue, fn, argv, &rval);
            }
        }));
    }
    // The same entry into a runtime without the mini-program guards (no watchdog to arm).
    double unguarded_best = 1e30;
    for (int round = 0; round < 15; ++round)
        unguarded_best = std::min(unguarded_best, seconds([&] {
            for (int i = 1; i <= kTimers; ++i) {
                const double id[] = { double(i) };
                (void)plain.rt->call_num("__trigger_timer", id);
            }
        }));
    std::printf("  (of which JsRuntime::call_num into the app's runtime: %.0f ns per call, %.0f ns "
                "in a batch, a bare JS::Call there %.0f ns; into a runtime without guards: %.0f "
                "ns)\n",
        floor_best * 1e9 / kTimers, batch_best * 1e9 / kTimers, in_app_best * 1e9 / kTimers,
        unguarded_best * 1e9 / kTimers);
    std::printf("1,000 due timers: %.1f us per update, %.0f ns per timer; direct calls %.0f ns: "
                "%.2fx (goal <= 1.5x)\n",
        ours_best * 1e6, ours_best * 1e9 / kTimers, peer_best * 1e9 / kTimers,
        ours_best / peer_best);
    std::fflush(stdout);
}

void idle_update()
{
    auto app = make_app();
    app->set_clock(runtime::Clock::now());
    (void)app->eval("function __trigger_timer(id) {}"
                    "for (var i = 1; i <= 10000; i++) __native_set_timer(String(i), '3600000', i % "
                    "2 ? 'true' : 'false');");
    (void)app->update();
    double best = 1e30;
    double total = 0;
    constexpr int kUpdates = 2000;
    for (int i = 0; i < kUpdates; ++i) {
        double s = seconds([&] { (void)app->update(); });
        best = std::min(best, s);
        total += s;
    }
    std::printf("idle update, %zu timers armed: best %.1f us, mean %.1f us (goal < 20 us)\n",
        app->timers().size(), best * 1e6, total / kUpdates * 1e6);
    std::fflush(stdout);
}

void text_native()
{
    constexpr const char* kLoop
        = "for (var i = 0; i < 100000; i++) __t2('hello', 'world, a little longer');";
    Plain ours;
    (void)ours.rt->register_function("__t2", [](std::vector<std::string>& args) {
        if (args.size() < 2) return std::string();
        return args[0].size() < args[1].size() ? args[1] : args[0];
    });
    Plain peer;
    peer.define("__t2", bare_two_strings, 2);
    auto [a, b] = best_pair(
        9, [&] { (void)ours.rt->eval(kLoop); }, [&] { (void)peer.rt->eval(kLoop); });
    std::printf("two-string text native: %.0f ns per call, bare %.0f ns: %.2fx (goal <= 1.5x)\n",
        a * 1e9 / 100000, b * 1e9 / 100000, a / b);
    std::fflush(stdout);
}

} // namespace

// With an argument, runs only the benchmarks whose name contains it (for profiling one).
int main(int argc, char** argv)
{
    std::string only = argc > 1 ? argv[1] : "";
    auto wanted = [&](const char* name) {
        return only.empty() || std::string(name).find(only) != std::string::npos;
    };
    std::printf("nproc %u\n", std::thread::hardware_concurrency());
    if (wanted("round_trip")) round_trip();
    if (wanted("due_timers")) due_timers();
    if (wanted("idle_update")) idle_update();
    if (wanted("text_native")) text_native();
    return 0;
}

// JavaScript runtime benchmarks, each beside its peer in one run:
//   - creating a runtime and loading the mini-program profile;
//   - eval_cached of a framework-sized (500 KiB) script, cold (compile and store) against warm
//     (from the cache file), with plain JS::Evaluate and no wrapper as the floor;
//   - a native-call round trip (JS → C++ → JS) through each kind of our natives against a bare
//     SpiderMonkey JSNative.
// Goals: warm at least 3× faster than cold; fast-native overhead per call under 10 % of a bare
// native call.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "bench/support/side_by_side.h"
#include "engine/base/data_dir.h"
#include "engine/js/bytecode_cache.h"
#include "engine/js/js_runtime.h"
#include "engine/js/mini_app_api.h"

namespace {

using namespace zrv::js;
namespace fs = std::filesystem;

constexpr int kCallsPerRun = 100000;

// About 500 KiB of framework-like code: many small functions and object literals.
const std::string& framework_script()
{
    static const std::string text = [] {
        std::string s = "var __bench = {};\n";
        for (int i = 0; s.size() < 500 * 1024; ++i) {
            s += "__bench.f" + std::to_string(i) + " = function(o, cb) { var r = { id: "
                + std::to_string(i) + ", name: 'api" + std::to_string(i)
                + "', list: [1, 2, 3] };\n"
                  "  if (o && o.success) { try { o.success(r); } catch (e) { console.error(e); } "
                  "}\n"
                  "  for (var k in o) { if (typeof o[k] === 'function') r[k] = String(k).length; "
                  "}\n"
                  "  return cb ? cb(r) : r; };\n";
        }
        s += "Object.keys(__bench).length";
        return s;
    }();
    return text;
}

using zrv::bench::QuietStdout;

void BM_CreateRuntimeAndLoadMiniProgramProfile(benchmark::State& state)
{
    QuietStdout quiet;
    for (auto _ : state) {
        auto shared = std::make_shared<SharedRuntime>();
        shared->runtime = JsRuntime::create().release_value();
        MiniAppApi api(shared);
        if (api.init_profile(0).is_error()) state.SkipWithError("profile failed");
    }
}
BENCHMARK(BM_CreateRuntimeAndLoadMiniProgramProfile)->Unit(benchmark::kMillisecond);

fs::path bench_dir()
{
    static fs::path dir
        = fs::temp_directory_path() / ("zrv-js-bench-" + std::to_string(::getpid()));
    return dir;
}

void BM_EvalCachedCold(benchmark::State& state)
{
    zrv::set_data_dir(bench_dir());
    auto rt = JsRuntime::create().release_value();
    const std::string& src = framework_script();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(bench_dir() / "jscache");
        state.ResumeTiming();
        auto r = rt->eval_cached(src);
        if (r.from_cache || r.result.is_error()) state.SkipWithError("expected a cold compile");
    }
}
BENCHMARK(BM_EvalCachedCold)->Unit(benchmark::kMillisecond);

void BM_EvalCachedWarm(benchmark::State& state)
{
    zrv::set_data_dir(bench_dir());
    auto rt = JsRuntime::create().release_value();
    const std::string& src = framework_script();
    (void)rt->eval_cached(src);
    for (auto _ : state) {
        auto r = rt->eval_cached(src);
        if (!r.from_cache || r.result.is_error()) state.SkipWithError("expected a cache hit");
    }
}
BENCHMARK(BM_EvalCachedWarm)->Unit(benchmark::kMillisecond);

// The floor: SpiderMonkey compiling and running the same text with nothing of ours around it.
void BM_PlainEvaluate(benchmark::State& state)
{
    auto rt = JsRuntime::create().release_value();
    JSContext* cx = rt->context();
    JSAutoRealm realm(cx, rt->global());
    const std::string& src = framework_script();
    for (auto _ : state) {
        JS::CompileOptions options(cx);
        options.setFileAndLine("eval_script", 1);
        JS::SourceText<mozilla::Utf8Unit> text;
        JS::RootedValue rval(cx);
        if (!text.init(cx, src.data(), src.size(), JS::SourceOwnership::Borrowed)
            || !JS::Evaluate(cx, options, text, &rval))
            state.SkipWithError("evaluate failed");
    }
}
BENCHMARK(BM_PlainEvaluate)->Unit(benchmark::kMillisecond);

bool bare_native(JSContext*, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setInt32(args.length() > 0 && args[0].isInt32() ? args[0].toInt32() + 1 : 0);
    return true;
}

const char* kLoop
    = "(function(){ var s = 0; for (var i = 0; i < 100000; i++) s = __n(i); return s; })()";

void run_loop(benchmark::State& state, JsRuntime& rt)
{
    for (auto _ : state) {
        auto r = rt.eval(kLoop);
        if (r.is_error()) state.SkipWithError(r.error().message.c_str());
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

void BM_NativeCallBare(benchmark::State& state)
{
    auto rt = JsRuntime::create().release_value();
    {
        JSContext* cx = rt->context();
        JSAutoRealm realm(cx, rt->global());
        JS::RootedObject global(cx, rt->global());
        JS_DefineFunction(cx, global, "__n", bare_native, 1, JSPROP_ENUMERATE);
    }
    run_loop(state, *rt);
}
BENCHMARK(BM_NativeCallBare)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

void BM_NativeCallFast(benchmark::State& state)
{
    auto rt = JsRuntime::create().release_value();
    (void)rt->register_fast("__n",
        [](JSContext*, std::span<const JS::Value> args,
            JS::MutableHandleValue rval) -> zrv::Result<void> {
            rval.setInt32(!args.empty() && args[0].isInt32() ? args[0].toInt32() + 1 : 0);
            return {};
        });
    run_loop(state, *rt);
}
BENCHMARK(BM_NativeCallFast)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

void BM_NativeCallRaw(benchmark::State& state)
{
    auto rt = JsRuntime::create().release_value();
    (void)rt->register_raw("__n", [](JSContext*, JS::CallArgs& args) -> zrv::Result<void> {
        args.rval().setInt32(args.length() > 0 && args[0].isInt32() ? args[0].toInt32() + 1 : 0);
        return {};
    });
    run_loop(state, *rt);
}
BENCHMARK(BM_NativeCallRaw)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

void BM_NativeCallText(benchmark::State& state)
{
    auto rt = JsRuntime::create().release_value();
    (void)rt->register_function("__n",
        [](std::vector<std::string>& args) { return args.empty() ? std::string() : args[0]; });
    run_loop(state, *rt);
}
BENCHMARK(BM_NativeCallText)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

double thread_cpu_ns()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// The bare and the fast native measured in alternation, round after round, so that load from
// other processes falls on both alike; the best round of each is the figure.
struct PairedCall {
    double bare_ns { 0 };
    double fast_ns { 0 };
};

PairedCall paired_native_call()
{
    auto bare = JsRuntime::create().release_value();
    {
        JSContext* cx = bare->context();
        JSAutoRealm realm(cx, bare->global());
        JS::RootedObject global(cx, bare->global());
        JS_DefineFunction(cx, global, "__n", bare_native, 1, JSPROP_ENUMERATE);
    }
    auto fast = JsRuntime::create().release_value();
    (void)fast->register_fast("__n",
        [](JSContext*, std::span<const JS::Value> args,
            JS::MutableHandleValue rval) -> zrv::Result<void> {
            rval.setInt32(!args.empty() && args[0].isInt32() ? args[0].toInt32() + 1 : 0);
            return {};
        });
    PairedCall best { 1e18, 1e18 };
    for (int round = 0; round < 100; ++round) {
        for (auto* rt : { bare.get(), fast.get() }) {
            double start = thread_cpu_ns();
            (void)rt->eval(kLoop);
            double per_call = (thread_cpu_ns() - start) / kCallsPerRun;
            double& slot = rt == bare.get() ? best.bare_ns : best.fast_ns;
            slot = std::min(slot, per_call);
        }
    }
    return best;
}

// Keeps each run's CPU time per iteration (steadier than wall time on a shared machine) so
// main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            // Repeated benchmarks report their median; single runs their one iteration run.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                times[r.run_name.function_name] = r.GetAdjustedCPUTime();
            else if (r.run_type == Run::RT_Iteration)
                times[r.benchmark_name()] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    auto has = [&](const char* a, const char* b) { return t.count(a) && t.count(b) && t[b] > 0; };
    if (has("BM_EvalCachedCold", "BM_EvalCachedWarm"))
        std::printf("eval_cached cold / warm: %.2fx (goal >= 3x)\n",
            t["BM_EvalCachedCold"] / t["BM_EvalCachedWarm"]);
    if (has("BM_PlainEvaluate", "BM_EvalCachedWarm"))
        std::printf("plain JS::Evaluate / eval_cached warm: %.2fx\n",
            t["BM_PlainEvaluate"] / t["BM_EvalCachedWarm"]);
    if (has("BM_EvalCachedCold", "BM_PlainEvaluate"))
        std::printf("eval_cached cold / plain JS::Evaluate: %.2fx\n",
            t["BM_EvalCachedCold"] / t["BM_PlainEvaluate"]);
    for (const char* kind : { "BM_NativeCallFast", "BM_NativeCallRaw", "BM_NativeCallText" }) {
        if (!has(kind, "BM_NativeCallBare")) continue;
        double bare = t["BM_NativeCallBare"] / kCallsPerRun;
        double ours = t[kind] / kCallsPerRun;
        std::printf("%s: %.1f ns per call, bare %.1f ns: overhead %.1f %% of a bare call%s\n", kind,
            ours * 1e6, bare * 1e6, (ours - bare) / bare * 100.0,
            std::string(kind) == "BM_NativeCallFast" ? " (goal < 10 %)" : "");
    }
    PairedCall paired = paired_native_call();
    std::printf("paired, best of 100 rounds: fast native %.1f ns per call, bare %.1f ns: overhead "
                "%.1f %% (goal < 10 %%)\n",
        paired.fast_ns, paired.bare_ns, (paired.fast_ns - paired.bare_ns) / paired.bare_ns * 100.0);
    std::error_code ec;
    fs::remove_all(bench_dir(), ec);
    benchmark::Shutdown();
    return 0;
}

// Parse and cascade throughput of the WXSS sheet reader on a large generated app sheet, beside
// lightningcss and postcss (run by node on the same text in the same run). Run with
// bench/wxss/run.sh, which installs the two peers into the build folder first.
#include "bench/wxss/sheet_gen.h"

#include "engine/parser/wxss/calc_env.h"
#include "engine/parser/wxss/parser.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace zrv::wxss;
using zrv::wxss::bench::make_chains;
using zrv::wxss::bench::make_sheet;

size_t rule_count()
{
    const char* raw = std::getenv("ZORV_BENCH_WXSS_RULES");
    long n = raw ? std::strtol(raw, nullptr, 10) : 0;
    return n > 0 ? static_cast<size_t>(n) : 6000;
}

const std::string& sheet_text()
{
    static const std::string text = make_sheet(rule_count());
    return text;
}

const std::vector<std::vector<ElementDesc>>& chains()
{
    static const auto value = make_chains(1000);
    return value;
}

StyleSheet parse_sheet()
{
    auto parsed = WxssParser(sheet_text()).parse();
    if (parsed.is_error()) {
        fmt::print(stderr, "bench sheet failed to parse: {}\n", parsed.error().message);
        std::abort();
    }
    return parsed.release_value();
}

void BM_WxssParse(benchmark::State& state)
{
    for (auto _ : state) {
        StyleSheet sheet = parse_sheet();
        benchmark::DoNotOptimize(sheet.rules.items().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sheet_text().size()));
}
BENCHMARK(BM_WxssParse)->Unit(benchmark::kMillisecond);

void BM_WxssCascade(benchmark::State& state)
{
    StyleSheet sheet = parse_sheet();
    size_t declarations = 0;
    for (auto _ : state) {
        for (const auto& chain : chains())
            declarations += sheet.get_styles_chain(chain).size();
    }
    benchmark::DoNotOptimize(declarations);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * chains().size()));
}
BENCHMARK(BM_WxssCascade)->Unit(benchmark::kMillisecond);

void BM_WxssParseAndCascade(benchmark::State& state)
{
    for (auto _ : state) {
        StyleSheet sheet = parse_sheet();
        size_t declarations = 0;
        for (const auto& chain : chains())
            declarations += sheet.get_styles_chain(chain).size();
        benchmark::DoNotOptimize(declarations);
    }
}
BENCHMARK(BM_WxssParseAndCascade)->Unit(benchmark::kMillisecond);

// One declaration block of n custom properties in descending name order: the order that
// costs most when the block is kept sorted by inserting one declaration at a time.
void BM_WxssLongBlockDescending(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    std::string text = ".a{";
    for (int i = n; i > 0; --i)
        text += fmt::format("--p{:06}:{}px;", i, i);
    text += "}";
    for (auto _ : state) {
        auto parsed = WxssParser(text).parse();
        benchmark::DoNotOptimize(parsed.value().rules.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WxssLongBlockDescending)->Arg(6000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A 60 KiB custom property used by 1,800 rules (about 105 KB of text): each use would copy
// the value, so the substitution bound of the sheet decides the memory and the time.
void BM_WxssVariableUses(benchmark::State& state)
{
    std::string text = "page{--big:" + std::string(60 * 1024, 'x') + "}";
    for (int i = 0; i < 1800; ++i)
        text += fmt::format(".r{}{{font-family:var(--big)}}", i);
    size_t bytes = 0;
    for (auto _ : state) {
        auto parsed = WxssParser(text).parse();
        bytes = 0;
        for (const StyleRule& rule : parsed.value().rules.items())
            for (const auto& [name, value] : rule.declarations)
                bytes += value.text_value().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["value MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_WxssVariableUses)->Unit(benchmark::kMillisecond);

// The same timing the node side uses: three warm-ups, then the median of the rounds.
template <typename F> double median_ms(F&& fn, int rounds)
{
    for (int i = 0; i < 3; ++i)
        fn();
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        fn();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::optional<double> json_number(const std::string& json, const std::string& key)
{
    size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return std::nullopt;
    return std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

void compare_with_peers()
{
    constexpr int kRounds = 30;
    const std::filesystem::path file
        = std::filesystem::temp_directory_path() / "zorv-wxss-bench.wxss";
    {
        std::ofstream out(file, std::ios::binary);
        out << sheet_text();
    }
    const StyleSheet reference = parse_sheet();
    const double ours
        = median_ms([] { benchmark::DoNotOptimize(parse_sheet().rules.size()); }, kRounds);
    const double cascade = median_ms(
        [&] {
            size_t n = 0;
            for (const auto& chain : chains())
                n += reference.get_styles_chain(chain).size();
            benchmark::DoNotOptimize(n);
        },
        kRounds);

    std::string command
        = fmt::format("node '{}/peers.cjs' '{}' {} 2>&1", ZRV_BENCH_DIR, file.string(), kRounds);
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        pclose(pipe);
    }
    std::filesystem::remove(file);

    const double mb = static_cast<double>(sheet_text().size()) / (1024.0 * 1024.0);
    fmt::print("\nSheet: {} rules in the source text, {} parsed rules, {:.2f} MiB\n", rule_count(),
        reference.rules.size(), mb);
    fmt::print("{:<28} {:>10} {:>12} {:>14}\n", "parser", "median ms", "MiB/s", "ours faster by");
    fmt::print("{:<28} {:>10.2f} {:>12.1f} {:>14}\n", "zorvane wxss (parse)", ours,
        mb / (ours / 1000.0), "-");
    auto peer = [&](const char* name, const char* key) {
        auto ms = json_number(output, key);
        if (!ms) {
            fmt::print("{:<28} {:>10}\n", name, "n/a");
            return;
        }
        fmt::print(
            "{:<28} {:>10.2f} {:>12.1f} {:>13.2f}x\n", name, *ms, mb / (*ms / 1000.0), *ms / ours);
    };
    peer("lightningcss (transform)", "lightningcss_ms");
    peer("postcss (parse)", "postcss_ms");
    fmt::print("zorvane wxss cascade: {:.2f} ms for {} element chains ({:.1f} us per element)\n",
        cascade, chains().size(), cascade * 1000.0 / static_cast<double>(chains().size()));
    if (output.find("_error") != std::string::npos || !json_number(output, "postcss_ms"))
        fmt::print("peer output: {}\n", output);
}

}

int main(int argc, char** argv)
{
    calc_env::set_env_context(EnvContext {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compare_with_peers();
    return 0;
}

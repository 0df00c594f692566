// Parse and cascade throughput of the WXSS sheet reader on a large generated app sheet, beside
// lightningcss and postcss (run by node on the same text in the same run, rounds alternating). Run
// with bench/wxss/run.sh, which installs the two peers into the build folder first.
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

#include <sys/wait.h>
#include <unistd.h>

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

// A package's component sheets, parsed one by one: small texts of many small rules, where
// what a parse costs per sheet and per rule shows more than in one large sheet.
const std::vector<std::string>& component_sheets()
{
    static const std::vector<std::string> sheets = [] {
        std::vector<std::string> out;
        for (size_t i = 0; i < 64; ++i)
            out.push_back(zrv::wxss::bench::make_component_sheet(i));
        return out;
    }();
    return sheets;
}

void BM_WxssComponentSheets(benchmark::State& state)
{
    size_t bytes = 0;
    for (const std::string& sheet : component_sheets())
        bytes += sheet.size();
    for (auto _ : state) {
        for (const std::string& text : component_sheets()) {
            auto parsed = WxssParser(text).parse();
            benchmark::DoNotOptimize(parsed.value().rules.size());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["sheet KB"] = static_cast<double>(bytes) / 1024.0 / 64.0;
}
BENCHMARK(BM_WxssComponentSheets)->Unit(benchmark::kMicrosecond);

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

// The peers, run by node in one process that stays up: each line written to it names a
// parser ("lightningcss" or "postcss"), which it runs once on the sheet, answering with the
// milliseconds taken. So our rounds and the peers' alternate, and a loaded machine slows
// both sides alike.
class NodePeers {
public:
    explicit NodePeers(const std::filesystem::path& sheet)
    {
        int to_child[2];
        int from_child[2];
        if (pipe(to_child) != 0) return;
        if (pipe(from_child) != 0) {
            close(to_child[0]);
            close(to_child[1]);
            return;
        }
        const std::string script = std::string(ZRV_BENCH_DIR) + "/peers.cjs";
        const std::string file = sheet.string();
        m_pid = fork();
        if (m_pid == 0) {
            dup2(to_child[0], STDIN_FILENO);
            dup2(from_child[1], STDOUT_FILENO);
            close(to_child[0]);
            close(to_child[1]);
            close(from_child[0]);
            close(from_child[1]);
            execlp("node", "node", script.c_str(), file.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        m_in = fdopen(to_child[1], "w");
        m_out = fdopen(from_child[0], "r");
    }
    NodePeers(const NodePeers&) = delete;
    NodePeers& operator=(const NodePeers&) = delete;
    ~NodePeers()
    {
        if (m_in) fclose(m_in);
        if (m_out) fclose(m_out);
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    }

    // The peer's time for one parse, or its error ("error: ..."); nothing once node is gone.
    std::optional<std::string> run(const char* peer)
    {
        if (!m_in || !m_out) return std::nullopt;
        if (fprintf(m_in, "%s\n", peer) < 0 || fflush(m_in) != 0) return std::nullopt;
        char line[4096];
        if (!fgets(line, sizeof line, m_out)) return std::nullopt;
        std::string answer(line);
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
            answer.pop_back();
        return answer;
    }

private:
    pid_t m_pid { -1 };
    FILE* m_in { nullptr };
    FILE* m_out { nullptr };
};

template <typename F> double time_ms(F&& fn)
{
    auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double median(std::vector<double> times)
{
    if (times.empty()) return 0;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void compare_with_peers()
{
    constexpr int kWarmUps = 3;
    constexpr int kRounds = 30;
    const std::filesystem::path file
        = std::filesystem::temp_directory_path() / "zorv-wxss-bench.wxss";
    {
        std::ofstream out(file, std::ios::binary);
        out << sheet_text();
    }
    const StyleSheet reference = parse_sheet();
    auto ours_once = [] { benchmark::DoNotOptimize(parse_sheet().rules.size()); };

    // Rounds alternate between the sides, each side first in every other round.
    constexpr const char* kPeers[] = { "lightningcss", "postcss" };
    std::vector<double> ours;
    std::vector<double> peers[2];
    std::string peer_errors;
    {
        NodePeers node(file);
        auto peer_once = [&](int which, bool keep) {
            const auto answer = node.run(kPeers[which]);
            if (!answer) return;
            if (answer->starts_with("error")) {
                if (peer_errors.find(kPeers[which]) == std::string::npos)
                    peer_errors += fmt::format("{}: {}\n", kPeers[which], *answer);
                return;
            }
            if (keep) peers[which].push_back(std::strtod(answer->c_str(), nullptr));
        };
        for (int round = 0; round < kWarmUps + kRounds; ++round) {
            const bool keep = round >= kWarmUps;
            if (round % 2 == 0) {
                const double ms = time_ms(ours_once);
                if (keep) ours.push_back(ms);
                peer_once(0, keep);
                peer_once(1, keep);
            } else {
                peer_once(1, keep);
                peer_once(0, keep);
                const double ms = time_ms(ours_once);
                if (keep) ours.push_back(ms);
            }
        }
    }
    std::filesystem::remove(file);

    std::vector<double> cascade;
    for (int round = 0; round < kWarmUps + kRounds; ++round) {
        const double ms = time_ms([&] {
            size_t n = 0;
            for (const auto& chain : chains())
                n += reference.get_styles_chain(chain).size();
            benchmark::DoNotOptimize(n);
        });
        if (round >= kWarmUps) cascade.push_back(ms);
    }

    const double ours_ms = median(ours);
    const double mb = static_cast<double>(sheet_text().size()) / (1024.0 * 1024.0);
    fmt::print("\nSheet: {} rules in the source text, {} parsed rules, {:.2f} MiB\n", rule_count(),
        reference.rules.size(), mb);
    fmt::print("Medians of {} rounds, ours and the peers' alternating in one run\n", kRounds);
    fmt::print("{:<28} {:>10} {:>12} {:>14}\n", "parser", "median ms", "MiB/s", "ours faster by");
    fmt::print("{:<28} {:>10.2f} {:>12.1f} {:>14}\n", "zorvane wxss (parse)", ours_ms,
        mb / (ours_ms / 1000.0), "-");
    constexpr const char* kLabels[] = { "lightningcss (transform)", "postcss (parse)" };
    for (int which = 0; which < 2; ++which) {
        if (peers[which].empty()) {
            fmt::print("{:<28} {:>10}\n", kLabels[which], "n/a");
            continue;
        }
        const double ms = median(peers[which]);
        fmt::print("{:<28} {:>10.2f} {:>12.1f} {:>13.2f}x\n", kLabels[which], ms,
            mb / (ms / 1000.0), ms / ours_ms);
    }
    const double cascade_ms = median(cascade);
    fmt::print("zorvane wxss cascade: {:.2f} ms for {} element chains ({:.1f} us per element)\n",
        cascade_ms, chains().size(), cascade_ms * 1000.0 / static_cast<double>(chains().size()));
    if (!peer_errors.empty()) fmt::print("peer errors:\n{}", peer_errors);
    if (peers[0].empty() && peers[1].empty())
        fmt::print("peers did not run: node and bench/wxss/run.sh's packages are needed\n");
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

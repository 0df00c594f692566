// WXML parse and expansion throughput on a package of realistic pages, beside
// libxml2's HTML parser reading the same bytes. Prints MB/s per case and the ratios.
// On a busy machine compare medians of interleaved runs:
//   bench_wxml --benchmark_repetitions=6 --benchmark_enable_random_interleaving=true
//              --benchmark_report_aggregates_only=true

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include "engine/parser/wxml/diagnostics.h"
#include "engine/parser/wxml/wxml_file.h"
#include "engine/parser/wxml/wxml_parser.h"

namespace {

namespace fs = std::filesystem;
using namespace zrv;

struct Page {
    fs::path path;
    std::string text;
};

const fs::path kRoot = fs::path(ZRV_FIXTURES_DIR) / "wxml/bench";

const std::vector<Page>& pages()
{
    static const std::vector<Page> loaded = [] {
        std::vector<Page> out;
        for (const auto& entry : fs::recursive_directory_iterator(kRoot / "pages")) {
            if (entry.path().extension() != ".wxml") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            out.push_back({ entry.path(),
                std::string(
                    std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) });
        }
        return out;
    }();
    return loaded;
}

std::int64_t total_bytes()
{
    std::int64_t n = 0;
    for (const auto& p : pages())
        n += static_cast<std::int64_t>(p.text.size());
    return n;
}

void BM_WxmlParse(benchmark::State& state)
{
    for (auto _ : state) {
        for (const auto& p : pages()) {
            auto nodes = wxml::parse(p.text);
            benchmark::DoNotOptimize(nodes);
        }
    }
    state.SetBytesProcessed(state.iterations() * total_bytes());
}

// What page loading does: expand imports, includes and scripts (reading the other
// files of the package), then parse the expanded source.
void BM_WxmlExpandAndParse(benchmark::State& state)
{
    wxml::ScopedWarningCapture quiet;
    for (auto _ : state) {
        for (const auto& p : pages()) {
            const std::string expanded = wxml::wxml_file::expand_source(kRoot, p.path, p.text);
            auto nodes = wxml::parse(expanded);
            benchmark::DoNotOptimize(nodes);
        }
    }
    state.SetBytesProcessed(state.iterations() * total_bytes());
}

// expand_source alone: the page's own parse, the files it pulls in, and writing the
// expanded source.
void BM_WxmlExpand(benchmark::State& state)
{
    wxml::ScopedWarningCapture quiet;
    for (auto _ : state) {
        for (const auto& p : pages()) {
            std::string expanded = wxml::wxml_file::expand_source(kRoot, p.path, p.text);
            benchmark::DoNotOptimize(expanded);
        }
    }
    state.SetBytesProcessed(state.iterations() * total_bytes());
}

void BM_Libxml2HtmlRead(benchmark::State& state)
{
    const int options
        = HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_NOBLANKS;
    for (auto _ : state) {
        for (const auto& p : pages()) {
            htmlDocPtr doc = htmlReadMemory(
                p.text.data(), static_cast<int>(p.text.size()), nullptr, "UTF-8", options);
            benchmark::DoNotOptimize(doc);
            xmlFreeDoc(doc);
        }
    }
    state.SetBytesProcessed(state.iterations() * total_bytes());
}

BENCHMARK(BM_WxmlParse);
BENCHMARK(BM_WxmlExpand);
BENCHMARK(BM_WxmlExpandAndParse);
BENCHMARK(BM_Libxml2HtmlRead);

// Keeps each run's bytes per second so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    xmlInitParser();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // With --benchmark_repetitions the medians are compared.
    auto rate_of = [&](const std::string& name) {
        auto median = reporter.rates.find(name + "_median");
        return median != reporter.rates.end() ? median->second : reporter.rates[name];
    };
    const double peer = rate_of("BM_Libxml2HtmlRead");
    std::cout << "\ninput: " << pages().size() << " pages, " << total_bytes() << " bytes\n";
    for (const char* name :
        { "BM_WxmlParse", "BM_WxmlExpand", "BM_WxmlExpandAndParse", "BM_Libxml2HtmlRead" }) {
        const double rate = rate_of(name);
        std::cout << name << ": " << rate / 1e6 << " MB/s";
        if (peer > 0) std::cout << "  (" << rate / peer << "x libxml2 htmlReadMemory)";
        std::cout << '\n';
    }
    xmlCleanupParser();
    benchmark::Shutdown();
    return 0;
}

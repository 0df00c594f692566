// Renders list pages of 1,000 and 10,000 items, each item with a custom component and a
// nested template, and a page of nested lists (rows of cells), and prints emitted nodes per
// second and how the time grows with the list (10,000 items should stay within 11× of
// 1,000; the goal is at least one million emitted nodes per second). Beside each case: the
// heap blocks the returned tree holds per item, the blocks taken per item in all, and the
// bytes held per item. The growth is also taken from paired rounds of the two list sizes,
// which a shared machine's changing load moves least. The growth is mostly memory: a tree of 10,000
// items is far larger than the caches, and is written once and read once (when it is dropped) from
// memory.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <malloc.h>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "engine/json/json.h"
#include "engine/parser/template/template_engine.h"
#include "engine/parser/wxml/wxml_parser.h"

#include "heap_count.h"

using namespace zrv;
using namespace zrv::tmpl;

namespace {

// What one call costs the heap: the blocks it takes in all, those the returned tree
// still holds, and the bytes they hold as the allocator counts them (headers included).
struct HeapCost {
    std::size_t taken { 0 };
    std::size_t held { 0 };
    std::size_t bytes { 0 };
};

// Runs `render` once with counting on; `use` sees the result before it is dropped.
template <typename Render, typename Use> HeapCost heap_cost(Render render, Use use)
{
    const std::size_t before = mallinfo2().uordblks;
    heap_count::start();
    auto tree = render();
    const heap_count::Counts counts = heap_count::stop();
    HeapCost cost { counts.taken, counts.taken - counts.given_back, mallinfo2().uordblks - before };
    use(tree);
    return cost;
}

void report_heap(benchmark::State& state, const HeapCost& cost, double per)
{
    state.counters["blocks/item"] = static_cast<double>(cost.held) / per;
    state.counters["allocs/item"] = static_cast<double>(cost.taken) / per;
    state.counters["bytes/item"] = static_cast<double>(cost.bytes) / per;
}

constexpr const char* kPage
    = R"(<import><template name="row"><view class="meta"><text>{{index}}</text><text class="{{item.hot ? 'hot' : ''}}">{{item.tag}}</text></view></template></import>
<view class="list"><view wx:for="{{items}}" wx:key="id" class="item" data-id="{{item.id}}" bindtap="onTap"><card title="{{item.title}}" count="{{item.n}}"><text>{{item.title}}</text></card><template is="row" data="{{item, index}}"/></view></view>)";

constexpr const char* kCard
    = R"(<view class="card"><text class="t">{{title}}</text><text>{{count}}</text><slot/></view>)";

// Rows of cells: the inner loop runs once per row, in the scope of the outer one, which
// holds the whole list of rows.
constexpr const char* kNestedPage
    = R"(<view wx:for="{{rows}}" wx:for-item="row" wx:key="id"><text wx:for="{{row.cells}}">{{row.id}}:{{index}}={{item}}</text></view>)";

struct Page {
    NodeVec nodes;
    ComponentTable components;
    JsonValue data;
};

Page make_page(int items)
{
    Page p;
    p.nodes = wxml::parse(kPage).release_value();
    p.components.emplace("card", wxml::parse(kCard).release_value());
    JsonValue list = JsonValue::array();
    for (int i = 0; i < items; ++i) {
        JsonValue item = JsonValue::object();
        item["id"] = fmt::format("id{}", i);
        item["title"] = fmt::format("Item {}", i);
        item["n"] = i;
        item["tag"] = i % 3 == 0 ? "new" : "old";
        item["hot"] = i % 5 == 0;
        list.push_back(std::move(item));
    }
    p.data = JsonValue::object();
    p.data["items"] = std::move(list);
    return p;
}

Page make_nested_page(int rows)
{
    Page p;
    p.nodes = wxml::parse(kNestedPage).release_value();
    JsonValue list = JsonValue::array();
    for (int i = 0; i < rows; ++i) {
        JsonValue row = JsonValue::object();
        row["id"] = fmt::format("r{}", i);
        row["cells"] = JsonValue::array({ i, i + 1, i + 2 });
        list.push_back(std::move(row));
    }
    p.data = JsonValue::object();
    p.data["rows"] = std::move(list);
    p.data["title"] = "nested";
    return p;
}

std::size_t count_nodes(const NodeVec& nodes)
{
    std::size_t n = 0;
    for (const auto& node : nodes)
        n += 1 + count_nodes(node.children);
    return n;
}

void BM_RenderList(benchmark::State& state)
{
    const Page page = make_page(static_cast<int>(state.range(0)));
    // One untimed render first: the first touch of a fresh heap costs page faults that
    // say nothing about the engine (a single timed iteration of the large page would
    // otherwise be mostly kernel time). The heap is counted in that same render, so the
    // timed loop starts from the heap a plain first render leaves.
    std::size_t nodes = 0;
    const HeapCost heap = heap_cost(
        [&] { return TemplateEngine::render_root(page.nodes, page.data, page.components); },
        [&](const NodeVec& tree) { nodes = count_nodes(tree); });
    // The loop times what a page pays: rendering and dropping the tree. The count is the
    // same each time (taken above), and walking the tree is the bench's work, not the engine's.
    for (auto _ : state) {
        NodeVec out = TemplateEngine::render_root(page.nodes, page.data, page.components);
        benchmark::DoNotOptimize(out.data());
    }
    report_heap(state, heap, static_cast<double>(state.range(0)));
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["nodes/s"]
        = benchmark::Counter(static_cast<double>(nodes) * static_cast<double>(state.iterations()),
            benchmark::Counter::kIsRate);
}

void BM_RenderNested(benchmark::State& state)
{
    const Page page = make_nested_page(static_cast<int>(state.range(0)));
    // The heap is counted in that same render, so the timed loop starts from the heap a
    // plain first render leaves.
    std::size_t nodes = 0;
    const HeapCost heap = heap_cost(
        [&] { return TemplateEngine::render_root(page.nodes, page.data, page.components); },
        [&](const NodeVec& tree) { nodes = count_nodes(tree); });
    // The loop times what a page pays: rendering and dropping the tree. The count is the
    // same each time (taken above), and walking the tree is the bench's work, not the engine's.
    for (auto _ : state) {
        NodeVec out = TemplateEngine::render_root(page.nodes, page.data, page.components);
        benchmark::DoNotOptimize(out.data());
    }
    report_heap(state, heap, static_cast<double>(state.range(0)));
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["nodes/s"]
        = benchmark::Counter(static_cast<double>(nodes) * static_cast<double>(state.iterations()),
            benchmark::Counter::kIsRate);
}

void BM_CollectList(benchmark::State& state)
{
    const Page page = make_page(static_cast<int>(state.range(0)));
    const HeapCost heap = heap_cost(
        [&] { return TemplateEngine::collect_components(page.nodes, page.data, page.components); },
        [](const std::vector<Occurrence>&) {});
    for (auto _ : state) {
        auto occ = TemplateEngine::collect_components(page.nodes, page.data, page.components);
        benchmark::DoNotOptimize(occ.data());
    }
    report_heap(state, heap, static_cast<double>(state.range(0)));
}

// The machine this runs on is often shared: each case is repeated and the fastest
// repetition ("min") is what the summary compares, next to the median. The ratios are of
// thread CPU time, which waiting for a core leaves out (with more runnable threads than
// cores, the wall clock counts that wait); the wall-clock ratios are printed beside them.
double fastest(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_RenderList)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_RenderNested)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_CollectList)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", fastest);

// Keeps each run's time per iteration so the growth ratios can be printed afterwards.
class GrowthReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Aggregate
                || (r.aggregate_name != "min" && r.aggregate_name != "median"))
                continue;
            // "BM_RenderList/1000/min_time:0.500/repeats:7" → "BM_RenderList/1000".
            std::string name = r.run_name.function_name + "/" + r.run_name.args;
            Times& t = m_times[name];
            // Seconds per iteration.
            const bool min = r.aggregate_name == "min";
            (min ? t.min : t.median) = r.GetAdjustedCPUTime() / 1e3;
            (min ? t.wall_min : t.wall_median) = r.GetAdjustedRealTime() / 1e3;
            if (auto it = r.counters.find("nodes"); it != r.counters.end())
                t.nodes = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_summary() const
    {
        for (const char* name : { "BM_RenderList", "BM_RenderNested", "BM_CollectList" }) {
            const auto small = m_times.find(fmt::format("{}/1000", name));
            const auto large = m_times.find(fmt::format("{}/10000", name));
            if (small == m_times.end() || large == m_times.end()) continue;
            const Times& s = small->second;
            const Times& l = large->second;
            std::printf("%s: 10,000 items take %.2f× the time of 1,000 (thread CPU time, fastest "
                        "runs; medians %.2f×; wall clock %.2f× and %.2f×; goal: at most 11×)\n",
                name, l.min / s.min, l.median / s.median, l.wall_min / s.wall_min,
                l.wall_median / s.wall_median);
        }
        for (const auto& [name, t] : m_times) {
            if (t.nodes <= 0 || t.min <= 0) continue;
            std::printf("%s: %.2f million emitted nodes per second (thread CPU time, fastest run; "
                        "median %.2f; goal: at least 1)\n",
                name.c_str(), t.nodes / t.min / 1e6, t.median > 0 ? t.nodes / t.median / 1e6 : 0.0);
        }
    }

private:
    struct Times {
        // Thread CPU time.
        double min { 0 };
        double median { 0 };
        double wall_min { 0 };
        double wall_median { 0 };
        double nodes { 0 };
    };
    std::map<std::string, Times> m_times;
};

double thread_seconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The same growth from paired rounds: above, each size's repetitions run one after the
// other, so a change in the machine's load between them moves the ratio. Here the two
// sizes alternate within each round, which a change of load moves alike. A round renders
// and drops the 1,000-item page ten times and the 10,000-item page once, each after one
// untimed render of the same page, so each starts from the heap its own size leaves.
void print_paired_growth(int rounds)
{
    const Page small = make_page(1000);
    const Page large = make_page(10000);
    auto seconds = [](const Page& page, int times) {
        const double start = thread_seconds();
        for (int i = 0; i < times; ++i) {
            NodeVec out = TemplateEngine::render_root(page.nodes, page.data, page.components);
            benchmark::DoNotOptimize(out.data());
        }
        return thread_seconds() - start;
    };
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        seconds(small, 1);
        const double ten_small = seconds(small, 10);
        seconds(large, 1);
        ratios.push_back(seconds(large, 1) / (ten_small / 10));
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("BM_RenderList, %d paired rounds: 10,000 items take %.2f× the time of 1,000 "
                "(thread CPU time, median round; rounds %.2f× to %.2f×; goal: at most 11×)\n",
        rounds, ratios[ratios.size() / 2], ratios.front(), ratios.back());
}

} // namespace

int main(int argc, char** argv)
{
    // Repetitions of the cases run interleaved in random order (unless told otherwise), so
    // a change in the machine's load moves the 1,000- and the 10,000-item runs alike.
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_summary();
    if (const std::string filter = benchmark::GetBenchmarkFilter(); filter.empty()
        || filter == "all" || filter == "." || filter.find("RenderList") != std::string::npos)
        print_paired_growth(21);
    benchmark::Shutdown();
    return 0;
}

// Lays out generated trees (flex lists, grids, nested blocks) of 1,000 to 100,000 nodes cold
// and after one leaf changes, beside headless Chromium laying out the same trees, timed around
// a forced layout, and prints both with their ratios. Chromium's repetitions (one tree each,
// driven over DevTools) alternate with ours, so a change of the machine's load falls on both
// sides alike.
//
//   bench_layout                      everything (Chromium when `chromium` is on PATH)
//   bench_layout --no-chromium        ours only
//   bench_layout --benchmark_filter=… Google Benchmark runs of ours only
//   bench_layout --once SHAPE N [R]    R cold layouts (1 by default) of fresh trees, each
//                                     timed: for profilers (callgrind
//                                     --toggle-collect='*compute_layout*') and A/B runs

#include "bench/support/devtools_peer.h"
#include "engine/layout/tree/layout_tree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zrv::layout;

namespace {

enum class Shape { FlexList, Grid, NestedBlocks };
constexpr std::array kShapes { Shape::FlexList, Shape::Grid, Shape::NestedBlocks };
constexpr std::array kSizes { 1000, 10000, 100000 };
const Size<AvailableSpace> kSpace { AvailableSpace::definite(800), AvailableSpace::max_content() };

const char* shape_name(Shape s)
{
    switch (s) {
    case Shape::FlexList:
        return "flex-list";
    case Shape::Grid:
        return "grid";
    case Shape::NestedBlocks:
        return "nested-blocks";
    }
    return "";
}

Dimension px(float v)
{
    return Dimension::length(v);
}

LayoutStyle block()
{
    LayoutStyle s;
    s.display = Display::Block;
    s.box_sizing = BoxSizing::ContentBox;
    return s;
}

struct Built {
    NodeId root;
    NodeId leaf_to_change;
    size_t nodes = 0;
};

// The same trees as make_tree() in the Chromium page below; keep the two in step.
Built build(LayoutTree& t, Shape shape, int n)
{
    Built b;
    std::vector<NodeId> top;
    switch (shape) {
    case Shape::FlexList: {
        // Rows of three nodes: a flex row with a fixed icon and a growing label.
        for (int i = 0; 3 * (i + 1) < n; ++i) {
            LayoutStyle icon = block();
            icon.size = { px(40), px(40) };
            LayoutStyle label = block();
            label.flex_grow = 1;
            label.size.height = px(20);
            label.margin.left = px(8);
            const NodeId kids[] = { t.new_leaf(icon), t.new_leaf(label) };
            LayoutStyle row = block();
            row.display = Display::Flex;
            row.align_items = AlignItems::Center;
            row.padding = { px(4), px(4), px(4), px(4) };
            top.push_back(t.new_with_children(row, kids));
            if (i == (n / 3) / 2) b.leaf_to_change = kids[1];
        }
        LayoutStyle list = block();
        list.display = Display::Flex;
        list.flex_direction = FlexDirection::Column;
        b.root = t.new_with_children(list, top);
        break;
    }
    case Shape::Grid: {
        // Cards of two nodes in an auto-fill grid.
        for (int i = 0; 2 * (i + 1) < n; ++i) {
            LayoutStyle body = block();
            body.size.height = px(static_cast<float>(30 + i % 7));
            const NodeId leaf = t.new_leaf(body);
            LayoutStyle card = block();
            card.padding = { px(6), px(6), px(6), px(6) };
            top.push_back(t.new_with_children(card, std::span<const NodeId>(&leaf, 1)));
            if (i == (n / 2) / 2) b.leaf_to_change = leaf;
        }
        LayoutStyle grid = block();
        grid.display = Display::Grid;
        grid.gap = { px(8), px(8) };
        grid.grid_template_columns = { TrackComponent::repeated(TrackComponent::Repeat::AutoFill, 1,
            { Track::minmax(TrackSizing::length(100), TrackSizing::fr(1)) }) };
        b.root = t.new_with_children(grid, top);
        break;
    }
    case Shape::NestedBlocks: {
        // A tree of blocks, four children each, leaves of fixed height.
        int made = 0;
        std::vector<NodeId> leaves;
        auto make = [&](auto& self, int depth) -> NodeId {
            ++made;
            if (depth == 0 || made + 4 > n) {
                LayoutStyle leaf = block();
                leaf.size.height = px(10);
                leaf.margin.bottom = px(2);
                const NodeId id = t.new_leaf(leaf);
                leaves.push_back(id);
                return id;
            }
            std::vector<NodeId> kids;
            for (int i = 0; i < 4 && made < n; ++i)
                kids.push_back(self(self, depth - 1));
            LayoutStyle s = block();
            s.padding = { px(2), px(2), px(2), px(2) };
            s.margin.top = px(3);
            return t.new_with_children(s, kids);
        };
        b.root = make(make, 12);
        b.leaf_to_change = leaves[leaves.size() / 2];
        break;
    }
    }
    b.nodes = t.node_count();
    return b;
}

// Each side's figure is its fastest repetition: on a shared machine it is the one least
// disturbed by other load.

struct Timing {
    double cold_ms = 0;
    double relayout_ms = 0;
    size_t nodes = 0;
};

int repetitions(int n)
{
    return n >= 100000 ? 5 : 15;
}

// One repetition of ours: a fresh tree laid out cold, then five relayouts after its leaf
// changes; the fastest relayout.
Timing ours_once(Shape shape, int n)
{
    using Clock = std::chrono::steady_clock;
    LayoutTree t;
    const Built b = build(t, shape, n);
    Timing out;
    out.nodes = b.nodes;
    auto t0 = Clock::now();
    t.compute_layout(b.root, kSpace);
    auto t1 = Clock::now();
    out.cold_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    out.relayout_ms = 1e30;
    for (int k = 0; k < 5; ++k) {
        LayoutStyle s = t.style(b.leaf_to_change);
        s.size.height = px(k % 2 ? 25.0f : 27.0f);
        t.set_style(b.leaf_to_change, s);
        t0 = Clock::now();
        t.compute_layout(b.root, kSpace);
        t1 = Clock::now();
        out.relayout_ms
            = std::min(out.relayout_ms, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return out;
}

void BM_Cold(benchmark::State& state)
{
    const auto shape = static_cast<Shape>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        auto t = std::make_unique<LayoutTree>();
        const Built b = build(*t, shape, n);
        state.ResumeTiming();
        t->compute_layout(b.root, kSpace);
        benchmark::DoNotOptimize(t->layout(b.root).size.height);
        state.PauseTiming();
        t.reset();
        state.ResumeTiming();
    }
}

void BM_Relayout(benchmark::State& state)
{
    const auto shape = static_cast<Shape>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    LayoutTree t;
    const Built b = build(t, shape, n);
    t.compute_layout(b.root, kSpace);
    int k = 0;
    for (auto _ : state) {
        LayoutStyle s = t.style(b.leaf_to_change);
        s.size.height = px(++k % 2 ? 25.0f : 27.0f);
        t.set_style(b.leaf_to_change, s);
        t.compute_layout(b.root, kSpace);
        benchmark::DoNotOptimize(t.layout(b.root).size.height);
    }
}

void register_benchmarks()
{
    for (Shape s : kShapes) {
        for (int n : kSizes) {
            benchmark::RegisterBenchmark((std::string("Cold/") + shape_name(s)).c_str(), BM_Cold)
                ->Args({ static_cast<long>(s), n })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(
                (std::string("Relayout/") + shape_name(s)).c_str(), BM_Relayout)
                ->Args({ static_cast<long>(s), n })
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

// The Chromium side: the same trees built by script, each timed around a forced layout; the
// page's zrvRep() is one repetition, as ours_once() is.
const char* kPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>html,body{margin:0;padding:0;width:800px}</style></head><body>
<script>
function el(style, kids) { const d = document.createElement('div'); d.style.cssText = style; for (const k of kids || []) d.appendChild(k); return d; }
function make_tree(shape, n) {
  let change = null, root;
  if (shape === 'flex-list') {
    const rows = [];
    for (let i = 0; 3 * (i + 1) < n; ++i) {
      const label = el('flex-grow:1;height:20px;margin-left:8px');
      rows.push(el('display:flex;align-items:center;padding:4px', [el('width:40px;height:40px'), label]));
      if (i === Math.floor(Math.floor(n / 3) / 2)) change = label;
    }
    root = el('display:flex;flex-direction:column', rows);
  } else if (shape === 'grid') {
    const cards = [];
    for (let i = 0; 2 * (i + 1) < n; ++i) {
      const body = el('height:' + (30 + i % 7) + 'px');
      cards.push(el('padding:6px', [body]));
      if (i === Math.floor(Math.floor(n / 2) / 2)) change = body;
    }
    root = el('display:grid;gap:8px;grid-template-columns:repeat(auto-fill,minmax(100px,1fr))', cards);
  } else {
    let made = 0; const leaves = [];
    const make = (depth) => {
      ++made;
      if (depth === 0 || made + 4 > n) { const l = el('height:10px;margin-bottom:2px'); leaves.push(l); return l; }
      const kids = [];
      for (let i = 0; i < 4 && made < n; ++i) kids.push(make(depth - 1));
      return el('padding:2px;margin-top:3px', kids);
    };
    root = make(12);
    change = leaves[Math.floor(leaves.length / 2)];
  }
  return { root, change };
}
function zrvRep(shape, n) {
  const { root, change } = make_tree(shape, n);
  document.body.appendChild(root);
  let t0 = performance.now();
  getComputedStyle(root).display;
  const styled = performance.now();
  document.body.offsetHeight;
  const cold = performance.now() - t0;
  const cold_layout = performance.now() - styled;
  let relayout = 1e30;
  for (let k = 0; k < 5; ++k) {
    change.style.height = (k % 2 ? 25 : 27) + 'px';
    t0 = performance.now();
    document.body.offsetHeight;
    relayout = Math.min(relayout, performance.now() - t0);
  }
  root.remove();
  return cold + ' ' + relayout + ' ' + cold_layout;
}
</script></body></html>
)HTML";

struct PeerTiming {
    // Style resolution, layout-tree build and layout of the new tree, as a page would pay
    // them; and of those the layout alone, after the styles were forced.
    double cold_ms = -1;
    double cold_layout_ms = -1;
    double relayout_ms = -1;
};

// Headless Chromium with the page above open; none when it cannot be started.
class ChromiumLayout {
public:
    bool start()
    {
        m_dir = std::filesystem::temp_directory_path()
            / ("zrv-layout-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        std::ofstream(m_dir / "page.html") << kPage;
        return m_peer.start(m_dir / "profile")
            && m_peer.open("file://" + (m_dir / "page.html").string(), 800, 600, 1);
    }
    ~ChromiumLayout()
    {
        if (!m_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
        }
    }
    // One repetition of the page's; none when the call failed.
    std::optional<PeerTiming> once(Shape shape, int n)
    {
        const auto v = m_peer.call("Runtime.evaluate",
            { { "expression",
                  "zrvRep('" + std::string(shape_name(shape)) + "', " + std::to_string(n) + ")" },
                { "returnByValue", true } });
        if (!v || !(*v)["result"].contains("value") || !(*v)["result"]["value"].is_string())
            return std::nullopt;
        PeerTiming t;
        if (std::sscanf((*v)["result"]["value"].get<std::string>().c_str(), "%lf %lf %lf",
                &t.cold_ms, &t.relayout_ms, &t.cold_layout_ms)
            != 3)
            return std::nullopt;
        return t;
    }

private:
    std::filesystem::path m_dir;
    zrv::bench::DevToolsPeer m_peer;
};

// Each side's fastest over the repetitions of one shape and size, the two sides taking turns
// (each first in every other repetition).
std::pair<Timing, PeerTiming> time_side_by_side(Shape shape, int n, ChromiumLayout* peer)
{
    Timing ours { 1e30, 1e30, 0 };
    PeerTiming theirs;
    auto run_ours = [&] {
        const Timing t = ours_once(shape, n);
        ours.nodes = t.nodes;
        ours.cold_ms = std::min(ours.cold_ms, t.cold_ms);
        ours.relayout_ms = std::min(ours.relayout_ms, t.relayout_ms);
    };
    auto run_peer = [&] {
        if (!peer) return;
        const auto t = peer->once(shape, n);
        if (!t) return;
        theirs.cold_ms = theirs.cold_ms < 0 ? t->cold_ms : std::min(theirs.cold_ms, t->cold_ms);
        theirs.relayout_ms = theirs.relayout_ms < 0 ? t->relayout_ms
                                                    : std::min(theirs.relayout_ms, t->relayout_ms);
        theirs.cold_layout_ms = theirs.cold_layout_ms < 0
            ? t->cold_layout_ms
            : std::min(theirs.cold_layout_ms, t->cold_layout_ms);
    };
    for (int r = 0; r < repetitions(n); ++r) {
        if (r % 2 == 0) {
            run_ours();
            run_peer();
        } else {
            run_peer();
            run_ours();
        }
    }
    return { ours, theirs };
}

} // namespace

int main(int argc, char** argv)
{
    bool with_chromium = std::system("command -v chromium >/dev/null 2>&1") == 0;
    bool google_runs = false;
    std::vector<char*> args;
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--once") {
        const int n = std::atoi(argv[3]);
        const int reps = argc == 5 ? std::max(1, std::atoi(argv[4])) : 1;
        for (Shape s : kShapes) {
            if (std::string(argv[2]) != shape_name(s)) continue;
            std::vector<double> ms;
            for (int r = 0; r < reps; ++r) {
                LayoutTree t;
                const Built b = build(t, s, n);
                const auto t0 = std::chrono::steady_clock::now();
                t.compute_layout(b.root, kSpace);
                const auto t1 = std::chrono::steady_clock::now();
                ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                if (r + 1 == reps)
                    std::printf("%s: %zu nodes, root %.0f px high, work %zu", shape_name(s),
                        b.nodes, t.layout(b.root).size.height, t.last_compute_work());
            }
            std::sort(ms.begin(), ms.end());
            std::printf(", cold layout fastest %.3f ms, median %.3f ms of %d\n", ms.front(),
                ms[ms.size() / 2], reps);
            return 0;
        }
        std::fprintf(stderr, "unknown shape: %s\n", argv[2]);
        return 2;
    }
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-chromium") {
            with_chromium = false;
            continue;
        }
        if (std::string(argv[i]).starts_with("--benchmark")) google_runs = true;
        args.push_back(argv[i]);
    }
    if (google_runs) {
        int n = static_cast<int>(args.size());
        register_benchmarks();
        benchmark::Initialize(&n, args.data());
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }

    std::optional<ChromiumLayout> chromium;
    if (with_chromium && zrv::bench::have_chromium()) {
        chromium.emplace();
        if (!chromium->start()) {
            std::fprintf(stderr, "chromium did not start: ratios absent\n");
            chromium.reset();
        }
    }
    with_chromium = chromium.has_value();

    // Chromium's cold figure is what a page pays for a new tree: its styles resolved, its
    // layout tree built and laid out. Ours starts from styles already resolved, so the
    // columns beside it give Chromium's layout alone, timed after its styles were forced.
    std::printf("%-14s %8s %8s | %12s %12s %8s | %13s %8s | %14s %14s %8s\n", "shape", "target",
        "nodes", "cold ours ms", "chromium ms", "ratio", "layout alone", "ratio", "relayout ours",
        "chromium ms", "ratio");
    for (Shape s : kShapes) {
        double prev = 0;
        for (int n : kSizes) {
            const auto [ours, p] = time_side_by_side(s, n, chromium ? &*chromium : nullptr);
            // Chromium's clock in a page ticks in 0.1 ms steps; a 0 reads "under one tick".
            auto peer_ms = [](double v) {
                if (v < 0) return std::string("n/a");
                if (v == 0) return std::string("<0.1");
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.3f", v);
                return std::string(buf);
            };
            auto ratio = [](double theirs, double mine) {
                if (theirs < 0 || mine <= 0) return std::string("n/a");
                char buf[32];
                if (theirs == 0)
                    std::snprintf(buf, sizeof buf, "<%.0fx", 0.1 / mine);
                else
                    std::snprintf(buf, sizeof buf, "%.1fx", theirs / mine);
                return std::string(buf);
            };
            std::printf("%-14s %8d %8zu | %12.3f %12s %8s | %13s %8s | %14.4f %14s %8s",
                shape_name(s), n, ours.nodes, ours.cold_ms, peer_ms(p.cold_ms).c_str(),
                ratio(p.cold_ms, ours.cold_ms).c_str(), peer_ms(p.cold_layout_ms).c_str(),
                ratio(p.cold_layout_ms, ours.cold_ms).c_str(), ours.relayout_ms,
                peer_ms(p.relayout_ms).c_str(), ratio(p.relayout_ms, ours.relayout_ms).c_str());
            if (prev > 0) std::printf("   growth x%.1f per x10 nodes", ours.cold_ms / prev);
            std::printf("\n");
            prev = ours.cold_ms;
        }
    }
    if (!with_chromium) std::printf("(chromium not run: ratios absent)\n");

    // Linearity without the help of warm caches: one cold layout of a freshly built tree per
    // size, as nanoseconds per node, and the number of nodes actually laid out or measured.
    std::printf(
        "\nsingle cold layout of a fresh tree, ns per node (work = layouts + measures per node)\n");
    for (Shape s : kShapes) {
        std::printf("%-14s", shape_name(s));
        for (int n : { 10000, 100000, 300000 }) {
            LayoutTree t;
            const Built b = build(t, s, n);
            const auto t0 = std::chrono::steady_clock::now();
            t.compute_layout(b.root, kSpace);
            const auto t1 = std::chrono::steady_clock::now();
            const double per_node = std::chrono::duration<double, std::nano>(t1 - t0).count()
                / static_cast<double>(b.nodes);
            std::printf("  %6d: %7.1f ns (work %.2f)", n, per_node,
                static_cast<double>(t.last_compute_work()) / static_cast<double>(b.nodes));
        }
        std::printf("\n");
    }
    return 0;
}

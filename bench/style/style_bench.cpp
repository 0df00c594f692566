// Resolves the base style of every element of a 5,000-element page against a 2,000-rule
// sheet, with the style memo cold (emptied before the pass) and warm (filled by the pass
// before), and times headless Chromium's style recalc of the same page: a class change on
// the root, then getComputedStyle() of every element. Chromium's repetitions (driven over
// DevTools) alternate with ours, so a change of the machine's load falls on both sides alike.
// Prints both with their ratios.
//
//   bench_style                  everything (Chromium when `chromium` is on PATH)
//   bench_style --no-chromium    ours only
//   bench_style --only=cold|warm|no-memo [--passes=N]
//                                only that pass of ours, N times (20), nothing printed: for
//                                profilers (the warm passes follow one untimed cold pass)

#include "bench/support/devtools_peer.h"
#include "engine/parser/wxss/parser.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/style_parse.h"
#include "tests/engine/renderer/components/style_walk.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using namespace zrv;
using namespace zrv::components;

constexpr int kRules = 2000;
constexpr int kSections = 50;
constexpr int kItemsPerSection = 33; // each item: view + two texts → 99 elements per section

// The sheet, with element names given for our page (view/text) or for HTML (div/span).
std::string make_sheet(const char* block, const char* inline_tag)
{
    static const char* kDecls[] = {
        "width: {}px; height: {}px;",
        "padding: {}px {}px;",
        "margin: {}px auto;",
        "color: #{:03x};",
        "font-size: {}px; line-height: 1.5;",
        "display: flex; flex-direction: column;",
        "border: 1px solid #{:03x};",
        "background-color: rgb({}, 20, 30);",
        "border-radius: {}px;",
        "opacity: 0.{};",
        "letter-spacing: {}px;",
        "justify-content: center; align-items: center;",
        "font-weight: bold; text-align: center;",
        "overflow: hidden; white-space: nowrap;",
        "box-shadow: 0 {}px 4px rgba(0, 0, 0, 0.2);",
        "transform: translate({}px, 2px);",
        "flex: 1;",
        "position: relative; top: {}px;",
    };
    constexpr int kKinds = sizeof kDecls / sizeof kDecls[0];
    std::string css;
    css += fmt::format(
        ".ra {} {{ font-size: 14px; }}\n.rb {} {{ font-size: 15px; }}\n", block, block);
    for (int i = 0; i < kRules; ++i) {
        std::string selector;
        switch (i % 5) {
        case 0:
        case 1:
        case 2:
            selector = fmt::format(".c{}", i);
            break;
        case 3:
            selector = fmt::format(".s{} .c{}", i % kSections, i);
            break;
        default:
            selector = fmt::format("{}.c{} > {}", block, i, inline_tag);
            break;
        }
        css += selector + " {";
        for (int k = 0; k < 3; ++k) {
            const int kind = (i * 7 + k * 5) % kKinds;
            css += ' ';
            css += fmt::format(fmt::runtime(kDecls[kind]), 1 + (i + k) % 40, 1 + (i * 3 + k) % 20);
        }
        css += " }\n";
    }
    return css;
}

std::string item_class(int section, int item)
{
    // Items repeat their classes from section to section, as list pages do.
    return fmt::format(
        "item c{} c{}", (item * 5) % kRules, (item * 5 + 3 + section % 2 * 5) % kRules);
}

wxml::NodeVec make_page()
{
    auto page = wxml::WxmlNode::new_element("view");
    page.set_attr("class", "page");
    for (int s = 0; s < kSections; ++s) {
        auto section = wxml::WxmlNode::new_element("view");
        section.set_attr("class", fmt::format("section s{} c{}", s, (s * 40 + 1) % kRules));
        for (int i = 0; i < kItemsPerSection; ++i) {
            auto item = wxml::WxmlNode::new_element("view");
            item.set_attr("class", item_class(s, i));
            for (int t = 0; t < 2; ++t) {
                auto text = wxml::WxmlNode::new_element("text");
                text.set_attr("class", fmt::format("c{}", (i * 10 + t * 4 + 2) % kRules));
                item.children.push_back(std::move(text));
            }
            section.children.push_back(std::move(item));
        }
        page.children.push_back(std::move(section));
    }
    return { std::move(page) };
}

void append_html(const wxml::WxmlNode& n, std::string& out)
{
    const char* tag = n.tag == "text" ? "span" : "div";
    out += fmt::format("<{} class=\"{}\">", tag, n.get_attr("class") ? *n.get_attr("class") : "");
    for (const auto& c : n.children)
        append_html(c, out);
    out += fmt::format("</{}>", tag);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Ours {
    double cold_ms = 0;
    double warm_ms = 0;
    double uncached_ms = 0;
    double peer_ms = -1;
    double cold_ratio = 0; // the median of the rounds' own ratios, Chromium's over ours
    double warm_ratio = 0;
    size_t elements = 0;
};

const char* kScript = R"JS(
<script>
const zrvEls = Array.from(document.body.querySelectorAll('*'));
let zrvK = 0;
function zrvRep() {
  document.documentElement.className = ++zrvK % 2 ? 'ra' : 'rb';
  const t0 = performance.now();
  let n = 0;
  for (const e of zrvEls) n += getComputedStyle(e).fontSize.length;
  return performance.now() - t0;
}
</script>
)JS";

// Headless Chromium with the page and sheet open; none when it cannot be started.
class ChromiumRecalc {
public:
    bool start(const wxml::NodeVec& page)
    {
        m_dir = std::filesystem::temp_directory_path()
            / ("zrv-style-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
            + make_sheet("div", "span") + "</style></head><body>";
        for (const auto& n : page)
            append_html(n, html);
        html += kScript;
        html += "</body></html>";
        std::ofstream(m_dir / "page.html") << html;
        if (!m_peer.start(m_dir / "profile")
            || !m_peer.open("file://" + (m_dir / "page.html").string(), 800, 600, 1))
            return false;
        // The first recalc after load also builds the browser's own caches.
        return once().has_value();
    }
    ~ChromiumRecalc()
    {
        if (!m_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
        }
    }
    // One recalc of every element, in ms; none when the call failed.
    std::optional<double> once()
    {
        const auto v = m_peer.call(
            "Runtime.evaluate", { { "expression", "zrvRep()" }, { "returnByValue", true } });
        if (!v || !(*v)["result"].contains("value") || !(*v)["result"]["value"].is_number())
            return std::nullopt;
        return (*v)["result"]["value"].get<double>();
    }

private:
    std::filesystem::path m_dir;
    zrv::bench::DevToolsPeer m_peer;
};

// Rounds of ours (cold, then warm) and one of Chromium's recalcs, each side first in every
// other round; medians of each, and of each round's own ratio.
Ours time_side_by_side(const wxml::NodeVec& page,
    const std::shared_ptr<const wxss::StyleSheet>& sheet, ChromiumRecalc* peer)
{
    ComponentContext root;
    root.sheet = sheet;
    root.scale = 2;
    Ours ours;
    size_t count = 0;
    double checksum = 0;
    auto visit = [&](const std::string&, const wxml::WxmlNode&, const BaseStyle& r) {
        ++count;
        checksum += r.style.font_size;
    };
    auto timed = [&](auto&& fn) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
            .count();
    };
    constexpr int kRounds = 15;
    std::vector<double> cold, warm, uncached, theirs, cold_ratios, warm_ratios;
    for (int round = 0; round < kRounds; ++round) {
        std::optional<double> recalc;
        if (peer && round % 2 == 1) recalc = peer->once();
        memo::clear_for_testing();
        cold.push_back(timed([&] { test::StyleWalk(root, visit).run(page); }));
        warm.push_back(timed([&] { test::StyleWalk(root, visit).run(page); }));
        if (peer && round % 2 == 0) recalc = peer->once();
        if (recalc) {
            theirs.push_back(*recalc);
            cold_ratios.push_back(*recalc / std::max(cold.back(), 1e-9));
            warm_ratios.push_back(*recalc / std::max(warm.back(), 1e-9));
        }
    }
    // The builder alone, without the memo, for reference.
    for (int rep = 0; rep < 5; ++rep) {
        uncached.push_back(
            timed([&] { test::StyleWalk(root, visit, test::StyleWalk::Memo::Off).run(page); }));
    }
    ours.cold_ms = median(cold);
    ours.warm_ms = median(warm);
    ours.uncached_ms = median(uncached);
    if (!theirs.empty()) {
        ours.peer_ms = median(theirs);
        ours.cold_ratio = median(cold_ratios);
        ours.warm_ratio = median(warm_ratios);
    }
    ours.elements = count / (kRounds * 2 + 5);
    (void)checksum;
    return ours;
}

// Reads linear gradients of 2,000 to 20,000 stops written in descending order (the worst order
// for an insertion sort) and prints the time per read and its growth, which a sort of n log n
// keeps near x10 per x10 stops.
void time_gradient_stops()
{
    std::printf("\ngradient stops (descending), fastest of 5 reads\n");
    double previous = 0;
    for (int n : { 2000, 20000 }) {
        std::string text = "linear-gradient(to right";
        for (int i = n; i > 0; --i)
            text += fmt::format(", rgba({}, 0, 0, .5) {}%", i % 255, i * 100.0 / n);
        text += ")";
        double best = 1e30;
        for (int k = 0; k < 5; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            const auto g = style_parse::parse_linear_gradient(text);
            const auto t1 = std::chrono::steady_clock::now();
            if (!g || g->stops.size() != static_cast<size_t>(n)) std::abort();
            best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        std::printf("%6d stops: %8.3f ms", n, best);
        if (previous > 0) std::printf("   growth x%.1f per x10 stops", best / previous);
        std::printf("\n");
        previous = best;
    }
}

// Repeats one kind of pass for a profiler; returns false for an unknown kind.
bool run_only(const wxml::NodeVec& page, const std::shared_ptr<const wxss::StyleSheet>& sheet,
    std::string_view kind, int passes)
{
    ComponentContext root;
    root.sheet = sheet;
    root.scale = 2;
    double checksum = 0;
    auto visit = [&](const std::string&, const wxml::WxmlNode&, const BaseStyle& r) {
        checksum += r.style.font_size;
    };
    if (kind != "cold" && kind != "warm" && kind != "no-memo") return false;
    if (kind == "warm") test::StyleWalk(root, visit).run(page);
    for (int i = 0; i < passes; ++i) {
        if (kind == "cold") memo::clear_for_testing();
        test::StyleWalk(
            root, visit, kind == "no-memo" ? test::StyleWalk::Memo::Off : test::StyleWalk::Memo::On)
            .run(page);
    }
    std::fprintf(stderr, "checksum %.1f\n", checksum);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bool with_chromium = zrv::bench::have_chromium();
    std::string only;
    int passes = 20;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--no-chromium")
            with_chromium = false;
        else if (arg.starts_with("--only="))
            only = arg.substr(7);
        else if (arg.starts_with("--passes="))
            passes = std::max(1, std::atoi(argv[i] + 9));
    }

    auto parsed = wxss::WxssParser(make_sheet("view", "text")).parse();
    if (!parsed.is_ok()) {
        std::fprintf(stderr, "sheet did not parse\n");
        return 1;
    }
    auto sheet = std::make_shared<const wxss::StyleSheet>(std::move(parsed).value());
    const auto page = make_page();
    if (!only.empty()) {
        if (run_only(page, sheet, only, passes)) return 0;
        std::fprintf(stderr, "--only takes cold, warm or no-memo\n");
        return 2;
    }
    std::optional<ChromiumRecalc> chromium;
    if (with_chromium) {
        chromium.emplace();
        if (!chromium->start(page)) {
            std::fprintf(stderr, "chromium did not start: ratios absent\n");
            chromium.reset();
        }
    }
    const Ours ours = time_side_by_side(page, sheet, chromium ? &*chromium : nullptr);
    chromium.reset();
    const double peer = ours.peer_ms;

    std::printf("style resolution: %zu elements, %zu rules, %ld cores, rounds of ours and "
                "Chromium's taken in turn\n",
        ours.elements, sheet->rules.size(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf(
        "%-22s %10s %14s %10s %14s\n", "pass", "ours ms", "chromium ms", "ratio", "round ratios");
    auto row = [&](const char* name, double mine, double rounds) {
        std::printf("%-22s %10.3f %14.3f %9.2fx %13.2fx\n", name, mine, peer,
            peer > 0 && mine > 0 ? peer / mine : 0.0, rounds);
    };
    row("memo cold", ours.cold_ms, ours.cold_ratio);
    row("memo warm", ours.warm_ms, ours.warm_ratio);
    row("no memo", ours.uncached_ms, 0.0);
    std::printf("warm speed-up over cold: %.1fx (goal >= 5x)\n", ours.cold_ms / ours.warm_ms);
    if (peer > 0)
        std::printf("goals: cold >= 4x Chromium's recalc: %s; warm >= 20x: %s\n",
            peer / ours.cold_ms >= 4 ? "met" : "not met",
            peer / ours.warm_ms >= 20 ? "met" : "not met");
    else
        std::printf("(chromium not run: ratios absent)\n");
    time_gradient_stops();
    return 0;
}

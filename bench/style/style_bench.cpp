// Resolves the base style of every element of a 5,000-element page against a 2,000-rule
// sheet, with the style memo cold (emptied before the pass) and warm (filled by the pass
// before), and times headless Chromium's style recalc of the same page: a class change on
// the root, then getComputedStyle() of every element. Prints both with their ratios.
//
//   bench_style                  everything (Chromium when `chromium` is on PATH)
//   bench_style --no-chromium    ours only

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
#include <string>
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
    size_t elements = 0;
};

Ours time_ours(const wxml::NodeVec& page, const std::shared_ptr<const wxss::StyleSheet>& sheet)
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
    std::vector<double> cold, warm, uncached;
    for (int rep = 0; rep < 9; ++rep) {
        memo::clear_for_testing();
        cold.push_back(timed([&] { test::StyleWalk(root, visit).run(page); }));
        warm.push_back(timed([&] { test::StyleWalk(root, visit).run(page); }));
    }
    // The builder alone, without the memo, for reference.
    for (int rep = 0; rep < 5; ++rep) {
        uncached.push_back(
            timed([&] { test::StyleWalk(root, visit, test::StyleWalk::Memo::Off).run(page); }));
    }
    ours.cold_ms = median(cold);
    ours.warm_ms = median(warm);
    ours.uncached_ms = median(uncached);
    ours.elements = count / (9 * 2 + 5);
    (void)checksum;
    return ours;
}

const char* kScript = R"JS(
<script>
function median(v) { v.sort((a, b) => a - b); return v[Math.floor(v.length / 2)]; }
const els = Array.from(document.body.querySelectorAll('*'));
const times = [];
for (let k = 0; k < 15; ++k) {
  document.documentElement.className = k % 2 ? 'ra' : 'rb';
  const t0 = performance.now();
  let n = 0;
  for (const e of els) n += getComputedStyle(e).fontSize.length;
  times.push(performance.now() - t0);
}
document.body.innerHTML = '<pre id="zrv-out">{"recalc":' + median(times) + ',"elements":' + els.length + '}</pre>';
</script>
)JS";

double time_chromium(const wxml::NodeVec& page)
{
    const auto dir = std::filesystem::temp_directory_path()
        / ("zrv-style-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "page.html";
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
        + make_sheet("div", "span") + "</style></head><body>";
    for (const auto& n : page)
        append_html(n, html);
    html += kScript;
    html += "</body></html>";
    std::ofstream(file) << html;
    const std::string cmd
        = "chromium --headless --no-sandbox --disable-gpu --no-first-run "
          "--disable-background-networking --disable-component-update --disable-sync "
          "--user-data-dir='"
        + (dir / "profile").string()
        + "' --window-size=800,600 "
          "--dump-dom 'file://"
        + file.string() + "' 2>/dev/null";
    std::string output;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, p)) > 0)
            output.append(buf, got);
        ::pclose(p);
    }
    std::filesystem::remove_all(dir);
    for (const char* key : { "\"recalc\":", "&quot;recalc&quot;:" }) {
        const size_t k = output.find(key);
        if (k != std::string::npos) return std::atof(output.c_str() + k + std::strlen(key));
    }
    return -1;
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

} // namespace

int main(int argc, char** argv)
{
    bool with_chromium = std::system("command -v chromium >/dev/null 2>&1") == 0;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--no-chromium") with_chromium = false;

    auto parsed = wxss::WxssParser(make_sheet("view", "text")).parse();
    if (!parsed.is_ok()) {
        std::fprintf(stderr, "sheet did not parse\n");
        return 1;
    }
    auto sheet = std::make_shared<const wxss::StyleSheet>(std::move(parsed).value());
    const auto page = make_page();
    const Ours ours = time_ours(page, sheet);
    const double peer = with_chromium ? time_chromium(page) : -1;

    std::printf("style resolution: %zu elements, %zu rules\n", ours.elements, sheet->rules.size());
    std::printf("%-22s %10s %14s %10s\n", "pass", "ours ms", "chromium ms", "ratio");
    auto row = [&](const char* name, double mine) {
        std::printf("%-22s %10.3f %14.3f %9.2fx\n", name, mine, peer,
            peer > 0 && mine > 0 ? peer / mine : 0.0);
    };
    row("memo cold", ours.cold_ms);
    row("memo warm", ours.warm_ms);
    row("no memo", ours.uncached_ms);
    std::printf("warm speed-up over cold: %.1fx (goal >= 5x)\n", ours.cold_ms / ours.warm_ms);
    if (peer > 0)
        std::printf("cold vs chromium recalc: %s (goal: cold <= chromium)\n",
            ours.cold_ms <= peer ? "met" : "not met");
    else
        std::printf("(chromium not run: ratios absent)\n");
    time_gradient_stops();
    return 0;
}

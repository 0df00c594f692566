// Our logical boxes of the fixture pages against headless Chromium's, recorded once by
// tests/page_recorder/record.py into chromium.skyline.json beside each fixture.

#include "engine/json/json.h"
#include "engine/renderer/wxml_renderer/query/selector_query.h"
#include "tests/engine/renderer/wxml_renderer/page_support.h"
#include "tests/support/page_dump/page_dump.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zrv::wxml_renderer {
namespace {

namespace fs = std::filesystem;

const fs::path kPages = fs::path(ZRV_FIXTURES_DIR) / "pages";

JsonValue read_json(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return json::parse(text.str()).value();
}

struct Laid {
    std::unique_ptr<WxmlRenderer> renderer;
};

Laid lay_out(const std::string& name)
{
    test::ScopedProfile skyline("skyline");
    page_dump::Page page = page_dump::load_page(kPages / name).value();
    Laid laid { WxmlRenderer::create(page.sheet, 375, 667) };
    laid.renderer->set_component_templates(page.components);
    (void)laid.renderer->update_layout_if_needed(page.templ, page.data, Viewport { 0, 667 });
    return laid;
}

bool near(float ours, double theirs, float tolerance)
{
    return std::abs(static_cast<double>(ours) - theirs) <= tolerance;
}

// The boxes that match Chromium per fixture, and why the rest differ for good. A fixture
// passes when all its boxes match; these floors keep what matches from slipping back.
struct Expected {
    const char* fixture;
    size_t matching;
    const char* reason;
};
const Expected kExpected[] = {
    { "article", 3,
        "justified paragraphs of mixed CJK and Latin text break into lines at other "
        "places in the browser's line breaker, and the page line height of 1.6 meets "
        "the browser's own font metrics; every box below the first paragraph moves" },
    { "badges_modal", 29,
        "position:fixed mask and modal: the tree lays them out against the page and "
        "painting places them against the viewport; the browser lays them out "
        "against its window" },
    { "chat", 21,
        "Latin text in the bubbles is measured with the engine's Latin face; the browser "
        "uses Noto Sans CJK for Latin too, 2 to 4 px wider per line" },
    { "components", 34,
        "the mixed CJK and Latin summary line of the nested card wraps a glyph earlier "
        "in the browser" },
    { "feeds", 1,
        "a masonry grid-view places its items in shortest-column order; the browser lays "
        "out the same markup as a plain flex column, so nothing below the heading lines up" },
    { "settings", 25,
        "digits and asterisks (\"138****0000\", \"128 MB\") are a px or two wider in "
        "the browser's font" },
    { "shop_home", 49,
        "the emoji and the Latin titles are measured with other faces than the "
        "browser's, and the inline-flex categories of the scroll-view follow" },
};

TEST(ChromiumComparison, ElementBoxes)
{
    for (const auto& entry : fs::directory_iterator(kPages)) {
        const fs::path recorded = entry.path() / "chromium.skyline.json";
        if (!fs::exists(recorded)) continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const JsonValue chromium = read_json(recorded);
        Laid laid = lay_out(name);
        const auto ours = page_dump::element_rects(*laid.renderer);
        const JsonValue& theirs = chromium["elements"];
        ASSERT_EQ(ours.size(), theirs.size());
        size_t matching = 0;
        std::string first_difference;
        for (size_t i = 0; i < ours.size(); ++i) {
            const auto& o = ours[i];
            const JsonValue& t = theirs[i];
            EXPECT_EQ(o.tag, t["tag"].get<std::string>()) << i;
            const float tolerance = o.text_sized ? 1.0f : 0.5f;
            const bool same = near(o.x, t["rect"][0].get<double>(), tolerance)
                && near(o.y, t["rect"][1].get<double>(), tolerance)
                && near(o.width, t["rect"][2].get<double>(), tolerance)
                && near(o.height, t["rect"][3].get<double>(), tolerance);
            matching += same;
            if (!same && first_difference.empty())
                first_difference = fmt::format("#{} <{}> ours ({}, {}) {}x{} / chromium {}", i,
                    o.tag, o.x, o.y, o.width, o.height, t["rect"].dump());
        }
        std::printf("%-14s %s: %zu of %zu boxes within tolerance%s%s\n", name.c_str(),
            matching == ours.size() ? "pass" : "fail", matching, ours.size(),
            first_difference.empty() ? "" : "; first: ", first_difference.c_str());
        const Expected* expected = nullptr;
        for (const Expected& e : kExpected)
            if (name == e.fixture) expected = &e;
        ASSERT_NE(expected, nullptr) << "a recorded fixture without an entry";
        if (matching < ours.size()) {
            EXPECT_GE(matching, expected->matching) << expected->reason;
        }
    }
}

TEST(ChromiumComparison, SelectorQueriesMatchQuerySelectorAll)
{
    for (const auto& entry : fs::directory_iterator(kPages)) {
        const fs::path recorded = entry.path() / "chromium.skyline.json";
        if (!fs::exists(recorded)) continue;
        const std::string name = entry.path().filename().string();
        const JsonValue chromium = read_json(recorded);
        Laid laid = lay_out(name);
        const auto elements = page_dump::element_rects(*laid.renderer);
        for (const JsonValue& q : chromium["queries"]) {
            const std::string list = q["list"].get<std::string>();
            SCOPED_TRACE(name + ": " + list);
            const auto hits = query::query_selector(*laid.renderer, list, true, nullptr);
            ASSERT_TRUE(q["hits"].is_array());
            ASSERT_EQ(hits.size(), q["hits"].size());
            // Same nodes in the same order: compare by the element's rect in our own layout.
            for (size_t i = 0; i < hits.size(); ++i) {
                const auto& e = elements.at(q["hits"][i]["index"].get<size_t>());
                EXPECT_EQ(hits[i].tag, e.tag);
                EXPECT_EQ(hits[i].rect, (query::QueryRect { e.x, e.y, e.width, e.height }));
            }
        }
    }
}

} // namespace
} // namespace zrv::wxml_renderer

// Our logical boxes of the fixture pages against headless Chromium's, recorded once by
// tests/page_recorder/record.py into chromium.skyline.json beside each fixture (in a
// 375 x 667 frame).

#include "engine/json/json.h"
#include "engine/renderer/wxml_renderer/query/selector_query.h"
#include "tests/engine/renderer/wxml_renderer/page_support.h"
#include "tests/support/page_dump/page_dump.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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
    page_dump::lay_out(*laid.renderer, page.templ, page.data, 667);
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
    { "article", 22, "every box matched the browser's: a box that differs now is a regression" },
    { "badges_modal", 38,
        "every box matched the browser's: a box that differs now is a regression" },
    { "chat", 23, "every box matched the browser's: a box that differs now is a regression" },
    { "chat_bubbles", 28,
        "every box matched the browser's: a box that differs now is a regression" },
    { "conversation_list", 33,
        "every box matched the browser's: a box that differs now is a regression" },
    { "components", 37, "every box matched the browser's: a box that differs now is a regression" },
    { "dashboard", 33, "every box matched the browser's: a box that differs now is a regression" },
    { "damage_feed", 21,
        "the likes texts \"\u2665 322\" and the like draw their heart as a colour emoji, as the "
        "phone shows it, where Chromium on Linux takes a text glyph 3.3 px narrower, so they "
        "sit that much further left" },
    { "feeds", 1,
        "a masonry grid-view places its items in shortest-column order; the browser lays "
        "out the same markup as a plain flex column, so nothing below the heading lines up" },
    { "longform", 13,
        "text-indent is a property the page style has no field for, so the last paragraph, "
        "which the browser's 2em indent pushes onto a second line, keeps one line here: it, "
        "the article around it and the tags below are the 7 boxes that differ" },
    { "price_rows", 25, "every box matched the browser's: a box that differs now is a regression" },
    { "profile_card", 40,
        "the browser lays out at device scale 1 and so widens each 1rpx (0.5 px) hairline to "
        "1 px, which moves the second row of icons and the order rows by up to 1.9 px; the "
        "badges' numbers (16 px line height in a 14 px box) keep their 16 px and are centred, "
        "where the browser shrinks them to 14 px" },
    { "settings", 31, "every box matched the browser's: a box that differs now is a regression" },
    { "shrunk_row", 6, "every box matched the browser's: a box that differs now is a regression" },
    { "tile_grid", 55, "every box matched the browser's: a box that differs now is a regression" },
    { "text_units", 23, "every box matched the browser's: a box that differs now is a regression" },
    { "settings_list", 18,
        "the browser lays out at device scale 1 and widens every 1rpx hairline to 1 px, so the "
        "boxes below the first section's borders lie 1 to 2 px lower; the rotated chevrons "
        "report their rotated bounds there" },
    { "shop_home", 58,
        "the scroll-x categories keep their natural widths and scroll (396 px of items in a "
        "375 px view); the browser lays the scroll-view out as a plain flex row whose items "
        "shrink to fit: the 12 category boxes are what differ" },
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
            // Our boxes are snapped edge by edge to whole pixels, so each edge lies within
            // half a pixel of the exact one and a size may differ by a whole pixel: edges are
            // compared, not sizes.
            const float tolerance = o.text_sized ? 1.0f : 0.5f;
            const double tx = t["rect"][0].get<double>(), ty = t["rect"][1].get<double>();
            const bool same = near(o.x, tx, tolerance) && near(o.y, ty, tolerance)
                && near(o.x + o.width, tx + t["rect"][2].get<double>(), tolerance)
                && near(o.y + o.height, ty + t["rect"][3].get<double>(), tolerance);
            matching += same;
            // ZRV_LIST_BOXES=1 lists every box that differs.
            if (!same && std::getenv("ZRV_LIST_BOXES"))
                std::printf("  %s #%zu <%s>%s ours (%g, %g) %gx%g / chromium %s\n", name.c_str(), i,
                    o.tag.c_str(), o.text_sized ? " text" : "", o.x, o.y, o.width, o.height,
                    t["rect"].dump().c_str());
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

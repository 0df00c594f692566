#include <gtest/gtest.h>

#include "engine/host/component_mount.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/runtime/app.h"

namespace zrv::host::component_mount {
namespace {

// The reconciliation loop over stubs of the framework's two entry points that count their
// calls; `answers` are what __reconcileComponents returns round by round (a string starting
// with "throw" throws).
struct Case {
    const char* name;
    const char* answers; // a JavaScript array
    bool templates;
    int fetches;
    int rounds;
    bool flag_after; // with the page-data flag raised before the loop
    bool settled; // the loop ended on a round that changed nothing
};

const Case kCases[] = {
    { "NoTemplatesFetchOnce", "[]", false, 1, 0, true, true },
    { "TwoChangedRoundsThenStable", "[1, 1, 0]", true, 3, 3, false, true },
    { "QuotedOneCountsAsChanged", "['\"1\"', 0]", true, 2, 2, false, true },
    { "FirstRoundUnchangedLeavesTheFlag", "[0]", true, 1, 1, true, true },
    { "TrueStops", "[true, 1]", true, 1, 1, true, true },
    { "ErrorStops", "['throw', 1]", true, 1, 1, true, false },
    { "CutOffAfterEightRounds", "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1]", true, 9, 8, true, false },
};

class RenderDataLoop : public testing::TestWithParam<Case> { };

TEST_P(RenderDataLoop, CountsRoundsAndFetches)
{
    const auto& c = GetParam();
    auto app = ZRV_MUST(runtime::MiniApp::create(375, 667));
    ASSERT_TRUE(app->init().is_ok());
    ZRV_MUST(app->eval(std::string("globalThis.calls = { fetch: 0, rec: 0 }; globalThis.answers = ")
        + c.answers
        + "; __getRenderData = function () { calls.fetch++; return JSON.stringify({ n: calls.fetch "
          "}); };"
          "__reconcileComponents = function () { calls.rec++; var a = answers.shift();"
          " if (a === 'throw') throw new Error('x'); return a; }; __native_page_update(); 0"));
    ASSERT_TRUE(app->bridge().page_dirty());
    const auto nodes = ZRV_MUST(wxml::parse("<view><item /></view>"));
    tmpl::ComponentTable templates;
    if (c.templates) templates.emplace("item", ZRV_MUST(wxml::parse("<view>i</view>")));

    bool settled = !c.settled;
    const JsonValue data = render_data(*app, nodes, templates, &settled);
    EXPECT_EQ(data["n"], c.fetches);
    EXPECT_EQ(settled, c.settled);
    EXPECT_EQ(ZRV_MUST(app->eval("calls.fetch + ',' + calls.rec")),
        std::to_string(c.fetches) + "," + std::to_string(c.rounds));
    EXPECT_EQ(app->bridge().page_dirty(), c.flag_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderDataLoop, testing::ValuesIn(kCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComponentMount, JsStrEscapes)
{
    EXPECT_EQ(js_str("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(js_str("行\n"), "\"行\\n\"");
}

} // namespace
} // namespace zrv::host::component_mount

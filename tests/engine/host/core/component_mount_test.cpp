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

// Over the real framework: the instances a page ends with when their first lifetimes change
// what the page shows. A changed round lists the use sites again unless only the instances'
// data changed and no use site can depend on it; `lists` is how many different lists the
// framework was given.
TEST(ComponentMount, RoundsAfterAChangeListTheUseSitesWhenTheyMayDiffer)
{
    struct Case {
        const char* name;
        const char* page;
        const char* outer; // the template of <outer>; <inner> is "<text>i</text>"
        const char* attached; // the body of <outer>'s attached lifetime
        size_t instances;
        int lists;
    };
    const Case cases[] = {
        { "OwnDataOnlySameList", "<view><outer wx:for=\"{{rows}}\" n=\"{{item}}\" /></view>",
            "<text>{{n}} {{open}}</text>", "this.setData({ open: true });", 3, 1 },
        { "ChildShownByOwnData", "<view><outer /></view>",
            "<view><inner wx:if=\"{{open}}\" /></view>", "this.setData({ open: true });", 2, 2 },
        { "SlotContentWithAUseSite", "<view><outer><inner /></outer></view>",
            "<view wx:if=\"{{open}}\"><slot /></view>", "this.setData({ open: true });", 2, 2 },
        { "PageDataChanged", "<view><outer /><outer wx:if=\"{{more}}\" /></view>", "<text>o</text>",
            "getCurrentPages()[0].setData({ more: true });", 2, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = ZRV_MUST(runtime::MiniApp::create(375, 667));
        ASSERT_TRUE(app->init().is_ok());
        ZRV_MUST(
            app->eval(std::string("__setPendingRoute('p'); Page({ data: { rows: [1, 2, 3] } });"
                                  "function reg(tag, def) { __setPendingComponentPath('c/' + "
                                  "tag); Component(def); __setPendingComponentPath('');"
                                  " __registerPageComponent(tag, 'c/' + tag); }"
                                  "reg('inner', {});"
                                  "reg('outer', { properties: { n: Number }, attached: "
                                  "function () { ")
                + c.attached
                + " } });"
                  "var lists = {}, listCount = 0, reconcile = __reconcileComponents;"
                  "__reconcileComponents = function (t) { if (!lists[t]) { lists[t] = 1; "
                  "listCount++; } return reconcile(t); }; 0"));
        const auto nodes = ZRV_MUST(wxml::parse(c.page));
        tmpl::ComponentTable templates;
        templates.emplace("outer", ZRV_MUST(wxml::parse(c.outer)));
        templates.emplace("inner", ZRV_MUST(wxml::parse("<text>i</text>")));
        bool settled = false;
        const JsonValue data = render_data(*app, nodes, templates, &settled);
        EXPECT_TRUE(settled);
        ASSERT_TRUE(data.contains("$comp"));
        EXPECT_EQ(data["$comp"].size(), c.instances);
        EXPECT_EQ(ZRV_MUST(app->eval("String(listCount)")), std::to_string(c.lists));
    }
}

// Components mounted again (as on return to a kept page) reuse the use-site list made for the
// same page data, and list again for changed data; a page whose template reaches outside
// itself keeps no list.
TEST(ComponentMount, KeptSiteListsFollowThePageData)
{
    struct Case {
        const char* name;
        const char* page;
        const char* between; // script run before the second mount
        size_t first_instances;
        size_t second_instances;
        bool kept;
    };
    const Case cases[] = {
        { "SameDataReused", "<view><card wx:for=\"{{rows}}\" n=\"{{item}}\" /></view>", "", 3, 3,
            true },
        { "ChangedDataListedAgain", "<view><card wx:for=\"{{rows}}\" n=\"{{item}}\" /></view>",
            "getCurrentPages()[0].setData({ rows: [4, 5] });", 3, 2, true },
        { "WxsKeepsNothing",
            "<wxs module=\"m\">module.exports = {};</wxs><view><card wx:for=\"{{rows}}\" "
            "n=\"{{item}}\" /></view>",
            "", 3, 3, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = ZRV_MUST(runtime::MiniApp::create(375, 667));
        ASSERT_TRUE(app->init().is_ok());
        ZRV_MUST(app->eval("__setPendingRoute('p'); Page({ data: { rows: [1, 2, 3] } });"
                           "__setPendingComponentPath('c/card'); Component({ properties: { n: "
                           "Number } }); __setPendingComponentPath('');"
                           " __registerPageComponent('card', 'c/card'); 0"));
        const auto nodes = ZRV_MUST(wxml::parse(c.page));
        tmpl::ComponentTable templates;
        templates.emplace("card", ZRV_MUST(wxml::parse("<text>{{n}}</text>")));
        SiteLists lists;
        bool settled = false;
        const JsonValue first = render_data(*app, nodes, templates, &settled, &lists);
        EXPECT_TRUE(settled);
        ASSERT_TRUE(first.contains("$comp"));
        EXPECT_EQ(first["$comp"].size(), c.first_instances);
        const std::string page_text = ZRV_MUST(app->eval("JSON.stringify(__currentPage.data)"));
        EXPECT_EQ(lists.find(page_text, SiteLists::tag_key(templates)) != nullptr, c.kept);

        ZRV_MUST(app->eval(std::string(c.between) + "__resetPageComponents(); 0"));
        const JsonValue second = render_data(*app, nodes, templates, &settled, &lists);
        EXPECT_TRUE(settled);
        ASSERT_TRUE(second.contains("$comp"));
        EXPECT_EQ(second["$comp"].size(), c.second_instances);
        // Mounted again without the kept list, the same data comes out.
        ZRV_MUST(app->eval("__resetPageComponents(); 0"));
        EXPECT_EQ(render_data(*app, nodes, templates, &settled), second);
        if (c.first_instances == c.second_instances) {
            EXPECT_EQ(second, first);
        }
    }
}

// Occurrences parsed for one mount serve the next mount of the same page data only when their
// instances take primitives from them: an object property an instance changes in place does not
// reach the instance mounted after it.
TEST(ComponentMount, MountedAgainInstancesStartFromThePageData)
{
    struct Case {
        const char* name;
        const char* page;
        int seen; // what the first instance mounted again was given as o.x
    };
    const Case cases[] = {
        { "PrimitiveProperty", "<view><card wx:for=\"{{rows}}\" n=\"{{item.x}}\" /></view>", 0 },
        { "ObjectProperty", "<view><card wx:for=\"{{rows}}\" o=\"{{item}}\" /></view>", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = ZRV_MUST(runtime::MiniApp::create(375, 667));
        ASSERT_TRUE(app->init().is_ok());
        ZRV_MUST(app->eval(
            "__setPendingRoute('p'); Page({ data: { rows: [{ x: 1 }, { x: 2 }] } });"
            "__setPendingComponentPath('c/card'); Component({ properties: { n: Number, o: Object "
            "}, attached: function () { this.setData({ seen: this.data.o ? this.data.o.x : 0 }); "
            "if "
            "(this.data.o) this.data.o.x = 9; } });"
            "__setPendingComponentPath(''); __registerPageComponent('card', 'c/card'); 0"));
        const auto nodes = ZRV_MUST(wxml::parse(c.page));
        tmpl::ComponentTable templates;
        templates.emplace("card", ZRV_MUST(wxml::parse("<text>{{n}}</text>")));
        SiteLists lists;
        bool settled = false;
        (void)render_data(*app, nodes, templates, &settled, &lists);
        ZRV_MUST(app->eval("__resetPageComponents(); 0"));
        (void)render_data(*app, nodes, templates, &settled, &lists);
        EXPECT_TRUE(settled);
        EXPECT_EQ(ZRV_MUST(app->eval("var st = __currentPage.__compState; "
                                     "String(st.map[st.order[0]].data.seen)")),
            std::to_string(c.seen));
    }
}

// Over the real framework, the data of a loop whose later fetches skip the page's unchanged
// text is what one whole fetch gives once the loop is done.
TEST(ComponentMount, LoopDataEqualsAWholeFetch)
{
    struct Case {
        const char* name;
        const char* page_data;
        const char* definition; // of <card>, which has a property n
    };
    const Case cases[] = {
        { "InstancesSetTheirOwnData", "{ rows: [1, 2, 3] }",
            "attached: function () { this.setData({ open: true }); }" },
        { "PageSetWhileMounting", "{ rows: [1, 2, 3] }",
            "attached: function () { var p = getCurrentPages()[0]; p.setData({ seen: "
            "(p.data.seen || 0) + this.data.n }); }" },
        { "EmptyPageData", "{}", "data: { x: 1 }" },
        { "PureFieldsLeftOut", "{ rows: [1, 2] }",
            "options: { pureDataPattern: /^_/ }, data: { _hidden: 1, shown: 2 }" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = ZRV_MUST(runtime::MiniApp::create(375, 667));
        ASSERT_TRUE(app->init().is_ok());
        ZRV_MUST(app->eval(std::string("__setPendingRoute('p'); Page({ data: ") + c.page_data
            + " }); __setPendingComponentPath('c/card'); Component({ properties: { n: Number }, "
            + c.definition
            + " }); __setPendingComponentPath(''); __registerPageComponent('card', 'c/card'); 0"));
        const auto nodes
            = ZRV_MUST(wxml::parse("<view><card n=\"5\" /><card wx:for=\"{{rows}}\" n=\"{{item}}\" "
                                   "/></view>"));
        tmpl::ComponentTable templates;
        templates.emplace("card", ZRV_MUST(wxml::parse("<text>{{n}}</text>")));
        bool settled = false;
        const JsonValue data = render_data(*app, nodes, templates, &settled);
        EXPECT_TRUE(settled);
        ASSERT_TRUE(data.contains("$comp"));
        EXPECT_EQ(data, fetch(*app));
    }
}

// Instances mounted again with a page's kept lists: each mount's data is what a whole fetch
// gives, whether the instances write the text of the mount before (its parse serves again) or
// data of their own.
TEST(ComponentMount, MountedAgainDataIsTheWholeFetch)
{
    struct Case {
        const char* name;
        const char* definition; // of <card>, which has a property n
    };
    const Case cases[] = {
        { "SameDataEachMount", "data: { x: '甲' }" },
        { "NewDataEachMount", "attached: function () { this.setData({ k: ++mounts }); }" },
        { "SomeChangeEachMount",
            "attached: function () { if (this.data.n === 2) this.setData({ k: ++mounts }); }" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = ZRV_MUST(runtime::MiniApp::create(375, 667));
        ASSERT_TRUE(app->init().is_ok());
        ZRV_MUST(app->eval(
            std::string("var mounts = 0; __setPendingRoute('p'); Page({ data: { rows: "
                        "[1, 2, 3] } }); __setPendingComponentPath('c/card'); "
                        "Component({ properties: { n: Number }, ")
            + c.definition
            + " }); __setPendingComponentPath(''); __registerPageComponent('card', 'c/card'); 0"));
        const auto nodes
            = ZRV_MUST(wxml::parse("<view><card wx:for=\"{{rows}}\" n=\"{{item}}\" /></view>"));
        tmpl::ComponentTable templates;
        templates.emplace("card", ZRV_MUST(wxml::parse("<text>{{n}}</text>")));
        SiteLists lists;
        for (int mount = 0; mount < 3; ++mount) {
            SCOPED_TRACE(mount);
            ZRV_MUST(app->eval("__resetPageComponents(); 0"));
            bool settled = false;
            const JsonValue data = render_data(*app, nodes, templates, &settled, &lists);
            EXPECT_TRUE(settled);
            ASSERT_TRUE(data.contains("$comp"));
            EXPECT_EQ(data["$comp"].size(), 3u);
            EXPECT_EQ(data, fetch(*app));
        }
    }
}

// The render data after a changed round is the second fetch's text as a whole parse gives it,
// whether or not that text extends the first: a page part that changed, a repeated key (the later
// wins), texts that do not parse.
TEST(ComponentMount, DataAfterAChangedRoundIsTheWholeSecondText)
{
    struct Case {
        const char* name;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        { "InstancesAdded", R"({"a":1})", R"({"a":1,"$comp":{"/c@0":{"n":2}}})" },
        { "AddedKeyRepeatsAPageKey", R"({"a":1,"b":[1]})", R"({"a":1,"b":[1],"a":{"x":2}})" },
        { "PagePartChanged", R"({"a":1})", R"({"a":12,"b":1})" },
        { "FirstEmpty", R"({})", R"({"b":1})" },
        { "FirstBroken", R"({"a":})", R"({"a":,"b":1})" },
        { "AddedPartBroken", R"({"a":1})", R"({"a":1,"b":})" },
        { "AddedPartNotClosed", R"({"a":1})", R"({"a":1,"b":2)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = ZRV_MUST(runtime::MiniApp::create(375, 667));
        ASSERT_TRUE(app->init().is_ok());
        ZRV_MUST(app->eval(std::string("var texts = [") + js_str(c.first) + ", " + js_str(c.second)
            + "], answers = [1, 0];"
            + "__getRenderData = function () { return texts.length > 1 ? texts.shift() : texts[0]; "
              "};"
              "__reconcileComponents = function () { return answers.shift(); }; 0"));
        const auto nodes = ZRV_MUST(wxml::parse("<view><item /></view>"));
        tmpl::ComponentTable templates;
        templates.emplace("item", ZRV_MUST(wxml::parse("<view>i</view>")));
        auto whole = json::parse(c.second);
        const JsonValue expected = whole.is_ok() ? whole.value() : JsonValue::object();
        bool settled = false;
        EXPECT_EQ(render_data(*app, nodes, templates, &settled), expected);
        EXPECT_TRUE(settled);
    }
}

TEST(ComponentMount, JsStrEscapes)
{
    EXPECT_EQ(js_str("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(js_str("行\n"), "\"行\\n\"");
}

} // namespace
} // namespace zrv::host::component_mount

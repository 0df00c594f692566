#include "app/core/app/u8.h"
#include "app/core/project/new_page.h"
#include "app/core/project/workspace.h"

#include <gtest/gtest.h>

namespace zrv::project {
namespace {

TEST(NewPage, Targets)
{
    const QString subs = u8(R"({"pages":[],"subPackages":[{"root":"packageA/","pages":[]}]})");
    struct Case {
        const char* name;
        QString folder;
        QString typed;
        std::optional<QString> app;
        QString expected;
    };
    const Case cases[] = {
        { "PagesFolder", u8("pages"), u8("detail"), {}, u8("pages/detail/detail") },
        { "EmptyFolder", u8(""), u8("detail"), {}, u8("pages/detail/detail") },
        { "PageFolder", u8("pages/index"), u8("detail"), {}, u8("pages/index/detail") },
        { "NestedName", u8("components"), u8("goods/card"), {}, u8("components/goods/card") },
        { "PagesPrefixStays", u8("components"), u8("pages/x/x"), {}, u8("pages/x/x") },
        { "ExtensionAndSlashes", u8("pages"), u8(" /detail.wxml/ "), {},
            u8("pages/detail/detail") },
        { "SubpackageRoot", u8("packageA"), u8("list"), subs, u8("packageA/list/list") },
        { "EndsWithPages", u8("/pkg/pages/"), u8("a"), {}, u8("pkg/pages/a/a") },
        { "EmptyName", u8("pages"), u8(" .js "), {}, u8("") },
        { "BrokenAppJson", u8("packageA"), u8("list"), u8("{"), u8("packageA/list") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(page_target(c.folder, c.typed, c.app), c.expected);
    }
}

TEST(NewPage, ValidPaths)
{
    EXPECT_TRUE(valid_page_path(u8("pages/my-page_2/my-page_2")));
    for (const char* bad :
        { "pages/详情", "pages/a b", "pages/a.b", "pages//a", "/a", "a/", "", "a/../b" })
        EXPECT_FALSE(valid_page_path(u8(bad))) << bad;
}

TEST(NewPage, DefaultDir)
{
    const auto is_file = [](const QString& p) { return p == u8("pages/index/index.wxml"); };
    EXPECT_EQ(default_page_dir(u8("pages/index/index.js"), is_file), u8("pages"));
    EXPECT_EQ(default_page_dir(u8("utils/format.js"), is_file), u8("utils"));
    EXPECT_EQ(default_page_dir(u8("app.js"), is_file), u8("pages"));
    EXPECT_EQ(default_page_dir(std::nullopt, is_file), u8("pages"));
}

TEST(NewPage, RegistersInSubpackageAndMovesRepeatedEntryToEnd)
{
    const QString app = u8(R"({"pages":["pages/a/a","pages/b/b"],"window":{},)"
                           R"("subpackages":[{"root":"packageA/","pages":["x/x"]}]})");
    const PagePlan sub = plan_page(u8("packageA/list/list"), app, PageKind::Page);
    ASSERT_TRUE(sub.app_json);
    const Json doc = Json::parse(to_std(*sub.app_json));
    EXPECT_EQ(doc["subpackages"][0]["pages"], Json::array({ "x/x", "list/list" }));
    EXPECT_EQ(doc["pages"], Json::array({ "pages/a/a", "pages/b/b" }));

    const PagePlan again = plan_page(u8("pages/a/a"), app, PageKind::Page);
    EXPECT_EQ(
        Json::parse(to_std(*again.app_json))["pages"], Json::array({ "pages/b/b", "pages/a/a" }));
    EXPECT_TRUE(again.app_json->startsWith(u8("{\n  \"pages\": [")));

    EXPECT_FALSE(plan_page(u8("pages/c/c"), u8(R"({"pages":"x"})"), PageKind::Page).app_json);
    EXPECT_FALSE(plan_page(u8("pages/c/c"), u8("[]"), PageKind::Page).app_json);
}

TEST(NewPage, AddPageThroughWorkspace)
{
    ProjectWorkspace ws(Project(Json { { "id", "p" } }),
        { { u8("app.json"), FileData::of_text(u8(R"({"pages":["pages/index/index"]})")) },
            { u8("pages/d/d.wxml"), FileData::of_text(u8("keep")) } },
        {});
    const PagePlan plan
        = plan_page(u8("pages/d/d"), ws.files().at(u8("app.json")).text, PageKind::Page);
    EXPECT_TRUE(add_page(ws, plan));
    EXPECT_EQ(ws.files().at(u8("pages/d/d.wxml")).text, u8("keep"));
    EXPECT_EQ(
        ws.files().at(u8("pages/d/d.js")).text, u8("Page({\n  data: { msg: '这是 d 页' },\n})\n"));
    EXPECT_EQ(ws.current(), u8("pages/d/d.wxml"));
    EXPECT_TRUE(ws.edited().contains(u8("app.json")));

    const PagePlan component
        = plan_page(u8("components/goods-card/goods-card"), {}, PageKind::Component);
    EXPECT_TRUE(add_page(ws, component));
    EXPECT_EQ(
        ws.files().at(u8("components/goods-card/goods-card.wxss")).text, u8(".goods-card {\n}\n"));

    ProjectWorkspace bare(Project(), {}, {});
    EXPECT_FALSE(add_page(bare, plan_page(u8("pages/x/x"), std::nullopt, PageKind::Page)));
    EXPECT_TRUE(bare.has_file(u8("pages/x/x.wxml")));
}

} // namespace
} // namespace zrv::project

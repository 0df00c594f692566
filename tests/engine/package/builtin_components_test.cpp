/*
 * Checks which built-in components a page receives and what their generated texts contain. uses()
 * looks for a tag in markup, and for_page() applies the component table to the page and to the
 * markup of its own components, leaving out tags the package defines itself.
 */
#include <gtest/gtest.h>

#include "engine/package/builtin_components.h"

namespace zrv::package::builtin_components {
namespace {

using using_components::ComponentSource;

TEST(BuiltinComponents, UsesNeedsATagBoundary)
{
    struct Case {
        const char* wxml;
        bool used;
    };
    // The name must be followed by white space, a slash or a closing bracket. In audio-player a
    // hyphen follows, and in the last tag the text ends right after the name, so neither counts.
    const Case cases[] = {
        { "<audio src='a'/>", true },
        { "<audio/>", true },
        { "<audio>", true },
        { "<audio\nsrc='a'/>", true },
        { "<audio-player/>", false },
        { "<view/><audio", false },
        { "audio", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wxml);
        EXPECT_EQ(uses(c.wxml, "audio"), c.used);
    }
}

TEST(BuiltinComponents, TableOrderShadowingAndTexts)
{
    auto all = tags();
    // Size and positions are fixed here, so adding or moving a table entry means updating these
    // checks.
    ASSERT_EQ(all.size(), 29u);
    EXPECT_EQ(all.front(), "page-container");
    EXPECT_EQ(all[12], "tap-gesture-handler");
    EXPECT_EQ(all.back(), "functional-page-navigator");

    ComponentSource editor { "editor", "pkg/editor", "<view/>", "", "", true };
    // The page itself never names open-data; it is only found by searching this component's
    // markup.
    ComponentSource card { "card", "pkg/card", "<open-data type='userNickName'/>", "", "", true };
    auto records = for_page(
        "<ad/><editor/><vertical-drag-gesture-handler><view/></vertical-drag-gesture-handler>"
        "<horizontal-drag-gesture-handler/><page-container/>",
        { editor, card });
    std::vector<std::string> order;
    for (const auto& r : records) {
        order.push_back(r.tag);
        EXPECT_EQ(r.path, "__builtin__/" + r.tag);
        EXPECT_FALSE(r.isolated);
        // Placeholders in the script and markup templates must all have been replaced.
        EXPECT_EQ(r.js.find("__KIND__"), std::string::npos);
        EXPECT_EQ(r.wxml.find("__LOCK__"), std::string::npos);
    }
    // Table order, not page order; the package's editor wins; open-data counts from inside a
    // custom component.
    EXPECT_EQ(order,
        (std::vector<std::string> { "page-container", "open-data",
            "horizontal-drag-gesture-handler", "vertical-drag-gesture-handler", "ad" }));
    // Index 2 is the horizontal handler and index 3 the vertical one; only the vertical one may
    // carry the scroll lock.
    EXPECT_EQ(records[2].wxml.find("__lockscroll"), std::string::npos);
    EXPECT_NE(records[3].wxml.find("__lockscroll"), std::string::npos);
    EXPECT_NE(records[4].js.find("'ad'"), std::string::npos);
    EXPECT_EQ(records[4].wxss, "ad{ display: block; }\n");
}

} // namespace
} // namespace zrv::package::builtin_components

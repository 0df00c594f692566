/*
 * Checks how the text of an app configuration is read into pages, window, tab bar and launch page,
 * or refused with a message. Known keys are strict: a wrong type, a duplicate or a missing
 * required field is an error that says what was found. Unknown keys are skipped at any level,
 * though their nesting depth is still limited. The faults run as one parameterised test over a
 * table, and accepted input is checked field by field.
 */
#include <gtest/gtest.h>

#include "engine/host/app_config.h"

namespace zrv::host::config {
namespace {

// One faulty text and what its message must contain.
struct ErrorCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* name;
    const char* text;
    // Matched as a part of the message, so an entry may leave out the position. Columns count from
    // 1 and point at the end of the piece that revealed the fault: in {"pages":"pages/a/a"} the
    // string's closing quote is column 20, and for a missing item field it is the item's closing
    // brace.
    const char* error;
};

// Each fault names itself and where it is.
const ErrorCase kErrors[] = {
    { "EmptyObject", "{}", "missing field `pages` at line 1 column 2" },
    { "PagesNotArray", R"({"pages":"pages/a/a"})",
        "invalid type: string \"pages/a/a\", expected a sequence at line 1 column 20" },
    { "PageEntryNotString", R"({"pages":[1]})",
        "invalid type: integer `1`, expected a string at line 1 column 11" },
    { "DuplicateWindow", "{\"pages\":[],\n \"window\":{},\n \"window\":{}}",
        "duplicate field `window` at line 3 column 9" },
    { "ItemWithoutText", R"({"pages":[],"tabBar":{"list":[{"pagePath":"a"}]}})",
        "missing field `text` at line 1 column 46" },
    { "ItemWithoutPagePath", R"({"pages":[],"tabBar":{"list":[{"text":"a"}]}})",
        "missing field `pagePath` at line 1 column 42" },
    { "CustomAsString", R"({"pages":[],"tabBar":{"custom":"true","list":[]}})",
        "invalid type: string \"true\", expected a boolean at line 1 column 37" },
    { "TitleAsNumber", R"({"pages":[],"window":{"navigationBarTitleText":5}})",
        "invalid type: integer `5`, expected a string at line 1 column 48" },
    { "WindowNotObject", R"({"pages":[],"window":[]})",
        "invalid type: sequence, expected struct WindowConfig" },
    { "NotAnObject", "[]", "invalid type: sequence, expected struct AppConfig" },
    { "TabBarItemNotObject", R"({"pages":[],"tabBar":{"list":["a"]}})",
        "invalid type: string \"a\", expected struct TabBarItem" },
    { "TrailingText", R"({"pages":[]} x)", "syntax error" },
    { "Truncated", R"({"pages":[)", "syntax error" },
    { "NullPages", R"({"pages":null})", "invalid type: null, expected a sequence" },
    { "DuplicateEntryPagePath", R"({"pages":[],"entryPagePath":"a","entryPagePath":"b"})",
        "duplicate field `entryPagePath`" },
};

class AppConfigErrors : public testing::TestWithParam<ErrorCase> { };

TEST_P(AppConfigErrors, NamesTheFault)
{
    auto r = read_app_config(GetParam().text);
    // Asserted first, because the error may only be read from a result that holds one.
    ASSERT_TRUE(r.is_error());
    EXPECT_NE(r.error().message.find(GetParam().error), std::string::npos) << r.error().message;
}

INSTANTIATE_TEST_SUITE_P(Cases, AppConfigErrors, testing::ValuesIn(kErrors),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppConfig, EmptyPagesGiveTheIndexHomeAndNoTabBar)
{
    // An empty list is accepted, unlike a missing one. With no page to name, the launch page falls
    // back to pages/index/index.
    auto r = read_app_config(R"({"pages":[]})");
    ASSERT_TRUE(r.is_ok()) << r.error().message;
    EXPECT_TRUE(r.value().pages.empty());
    EXPECT_EQ(r.value().window, WindowConfig {});
    EXPECT_FALSE(r.value().tab_bar);
    EXPECT_EQ(r.value().home_route(), "pages/index/index");
    EXPECT_TRUE(r.value().tab_routes().empty());
}

TEST(AppConfig, PresentWindowTakesDefaultsForMissingKeys)
{
    auto r = read_app_config(R"({"pages":["p/a"],"window":{}})");
    ASSERT_TRUE(r.is_ok());
    // The object is present but empty, so these values come from the reader's defaults for missing
    // keys.
    EXPECT_EQ(r.value().window, (WindowConfig { "Mini App", "#000000", "", "#FFFFFF" }));
    EXPECT_EQ(r.value().home_route(), "p/a");
}

// The launch page: "entryPagePath" when it names one of the pages, else the first page.
TEST(AppConfig, HomeRouteFollowsEntryPagePath)
{
    struct Case {
        const char* name;
        const char* text;
        const char* home;
        bool names_no_page;
    };
    // One leading slash and everything from the question mark on are removed, so "/p/b?x=1&y"
    // matches "p/b". "//p/b" keeps a slash, matches nothing and falls back to the first page. An
    // empty, null or non-string entry counts as not given: the first page is used and the flag
    // stays false.
    const Case cases[] = {
        { "NoEntry", R"({"pages":["p/a","p/b"]})", "p/a", false },
        { "EntryNamesAPage", R"({"pages":["p/a","p/b"],"entryPagePath":"p/b"})", "p/b", false },
        { "OneLeadingSlashAndQueryDropped",
            R"({"pages":["p/a","p/b"],"entryPagePath":"/p/b?x=1&y"})", "p/b", false },
        { "TwoLeadingSlashes", R"({"pages":["p/a","p/b"],"entryPagePath":"//p/b"})", "p/a", true },
        { "EntryNamesNoPage", R"({"pages":["p/a","p/b"],"entryPagePath":"p/c"})", "p/a", true },
        { "EntryWithoutPages", R"({"pages":[],"entryPagePath":"p/a"})", "pages/index/index", true },
        { "EmptyEntry", R"({"pages":["p/a","p/b"],"entryPagePath":""})", "p/a", false },
        { "EntryNotText", R"({"entryPagePath":5,"pages":["p/a"]})", "p/a", false },
        { "EntryAnObject", R"({"pages":["p/a"],"entryPagePath":{"p":[1,"p/a"]}})", "p/a", false },
        { "EntryNull", R"({"pages":["p/a"],"entryPagePath":null})", "p/a", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read_app_config(c.text);
        ASSERT_TRUE(r.is_ok()) << r.error().message;
        EXPECT_EQ(r.value().home_route(), c.home);
        // The home route alone cannot tell an absent entry from a wrong one, since both give the
        // first page; this flag does.
        EXPECT_EQ(r.value().entry_names_no_page(), c.names_no_page);
    }
}

TEST(AppConfig, TabBarDefaultsAndRoutes)
{
    // A null tab bar means the same as none, whereas null pages are an error.
    for (const char* text : { R"({"pages":[],"tabBar":null})", R"({"pages":[]})" }) {
        auto r = read_app_config(text);
        ASSERT_TRUE(r.is_ok());
        EXPECT_FALSE(r.value().tab_bar) << text;
    }
    // The item carries an unknown key with nested values, which must be skipped whole for the rest
    // to be read.
    auto r = read_app_config(
        R"({"pages":[],"tabBar":{"list":[{"pagePath":"pages/a/a","text":"A","extra":[1,{"x":2}]}]}})");
    ASSERT_TRUE(r.is_ok()) << r.error().message;
    const auto& bar = *r.value().tab_bar;
    EXPECT_FALSE(bar.custom);
    EXPECT_EQ(bar.color, "#999999");
    EXPECT_EQ(bar.selected_color, "#007AFF");
    EXPECT_EQ(bar.background_color, "#FFFFFF");
    // A missing icon path is an empty string, not an error; only the page path and text are
    // required.
    EXPECT_EQ(bar.list.at(0).icon_path, "");
    EXPECT_EQ(r.value().tab_routes(), std::vector<std::string> { "pages/a/a" });
    EXPECT_TRUE(r.value().is_tab_route("pages/a/a"));
}

TEST(AppConfig, UnknownKeysAreSkippedAtEveryLevel)
{
    // Lookalikes are placed where they could confuse the reader: "pages2" holds its own "pages",
    // and the window object has a "window" inside it. Neither may count as a duplicate. The blank
    // after the last brace is allowed, unlike the stray text in the error table.
    auto r = read_app_config(R"({"usingComponents":{"x":"y"},"pages":["a"],"pages2":{"pages":1},
        "window":{"enablePullDownRefresh":true,"navigationBarTitleText":"T","window":7},
        "tabBar":{"borderStyle":"black","position":1,"list":[]},"subPackages":[{"root":"s"}],
        "renderer":"skyline"} )");
    ASSERT_TRUE(r.is_ok()) << r.error().message;
    EXPECT_EQ(r.value().window.navigation_bar_title_text, "T");
    // A repeated unknown key is no error; only known ones must be unique.
    EXPECT_TRUE(read_app_config(R"({"x":1,"x":2,"pages":[]})").is_ok());
}

TEST(AppConfig, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    // The nesting sits under an unknown key, so the depth limit has to hold while skipping values
    // too. The brackets are balanced, so depth is the only reason to refuse the text.
    std::string text = R"({"pages":[],"x":)";
    text.append(100000, '[');
    text.append(100000, ']');
    text += "}";
    auto r = read_app_config(text);
    ASSERT_TRUE(r.is_error());
    EXPECT_NE(r.error().message.find("嵌套过深"), std::string::npos) << r.error().message;
}

} // namespace
} // namespace zrv::host::config

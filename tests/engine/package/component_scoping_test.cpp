/*
 * Checks how a component's style sheet is confined to its tag, how its isolation setting is read,
 * and how both come together when a page's components are loaded. The first two groups of tests
 * pass text straight in, while the last writes a small package to disk and loads it through
 * load_page_components.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "engine/package/using_components.h"

namespace zrv::package::using_components {
namespace {

namespace fs = std::filesystem;

TEST(ScopeComponentWxss, ScopesRulesAndPassesTheRest)
{
    struct Case {
        const char* name;
        const char* sheet;
        const char* want;
    };
    // With the tag x, each selector in a comma list gets one prefix: .b > .c becomes x .b > .c,
    // not x .b > x .c. A :host is replaced by the tag itself. Braces inside strings and comments
    // must not end a rule, or the text after them would be scoped in the wrong place.
    const Case cases[] = {
        { "SelectorList", ".a, .b > .c{color:red}", "x .a, x .b > .c{color:red}" },
        { "WhiteSpaceBeforeBlockDropped", ".a  {color:red}\n.b{}", "x .a{color:red}\nx .b{}" },
        { "Page", "page{background:#fff}", "page{background:#fff}" },
        { "Host", ":host{display:block}", "x{display:block}" },
        { "HostWithClass", ":host(.on){color:red}", "x.on{color:red}" },
        { "MediaUnchanged", "@media (min-width:1px){.a{color:red}}.b{}",
            "@media (min-width:1px){.a{color:red}}x .b{}" },
        { "KeyframesUnchanged", "@keyframes k{from{opacity:0}to{opacity:1}}",
            "@keyframes k{from{opacity:0}to{opacity:1}}" },
        { "ImportLine", "@import \"a.wxss\";.a{}", "@import \"a.wxss\";x .a{}" },
        { "Comment", "/* .a{} */.b{}", "/* .a{} */x .b{}" },
        { "UnclosedComment", ".a{}/* open", "x .a{}/* open" },
        { "BraceInString", ".a::after{content:\"}\"}.b{color:red}",
            "x .a::after{content:\"}\"}x .b{color:red}" },
        { "BraceInSingleQuotes", ".a{content:'{'}.b{}", "x .a{content:'{'}x .b{}" },
        { "BraceInComment", ".a{/* } */color:red}.b{}", "x .a{/* } */color:red}x .b{}" },
        { "EscapedQuote", ".a{content:\"\\\"}\"}.b{}", "x .a{content:\"\\\"}\"}x .b{}" },
        { "TrailingText", ".a{} stray", "x .a{} stray" },
        { "Unbalanced", ".a{color:red", "x .a{color:red" },
        { "Empty", "", "" },
        { "ByteOrderMark", "\xEF\xBB\xBF:host{color:red}", "x{color:red}" },
        { "ByteOrderMarkBeforeAtRule", "\xEF\xBB\xBF@media (min-width:1px){.a{}}",
            "@media (min-width:1px){.a{}}" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole sheet is compared, so spacing and text that is passed through count too.
        EXPECT_EQ(scope_component_wxss(c.sheet, "x"), c.want);
    }
}

TEST(StyleIsolated, ReadsJsonThenScript)
{
    struct Case {
        const char* name;
        const char* script;
        const char* json;
        bool isolated;
    };
    // A setting in either text can lift isolation: addGlobalClass in the script wins even where
    // the JSON says isolated. The short form !0 counts as true, and a key without a colon after it
    // is ignored.
    const Case cases[] = {
        { "NeitherKey", "Component({})", "{}", true },
        { "ApplySharedInJson", "", R"({"styleIsolation": "apply-shared"})", false },
        { "SharedInScript", "Component({options:{styleIsolation:'shared'}})", "{}", false },
        { "IsolatedInJsonGlobalClassInMinifiedScript", "Component({options:{addGlobalClass:!0}})",
            R"({"styleIsolation":"isolated"})", false },
        { "AddGlobalClassTrueInJson", "", R"({"addGlobalClass" : true})", false },
        { "AddGlobalClassFalse", "Component({options:{addGlobalClass:false}})", "{}", true },
        { "KeyWithoutColon", "styleIsolation = 'shared'", "", true },
        { "Backquoted", "Component({options:{styleIsolation:`apply-shared`}})", "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(style_isolated(c.script, c.json), c.isolated);
    }
}

// A package folder on disk that lives as long as the object, so it is removed even when an ASSERT
// leaves the test early.
struct Package {
    fs::path root;
    Package()
    {
        // mkdtemp writes the chosen name over the X characters, so this must be an array that can
        // be changed and not a pointer to a literal.
        char name[] = "/tmp/zorv-components-XXXXXX";
        root = ::mkdtemp(name);
    }
    ~Package() { fs::remove_all(root); }
    void write(const char* rel, const char* text)
    {
        fs::create_directories((root / rel).parent_path());
        // Binary mode keeps line ends as given, so the loaded text can be compared exactly.
        std::ofstream(root / rel, std::ios::binary) << text;
    }
};

// Stands in for the text step that load_page_components takes as an argument and changes nothing,
// so differences in the results come from the loader.
std::string as_is(const fs::path&, const fs::path&, std::string_view text)
{
    return std::string(text);
}

TEST(LoadPageComponents, RecordsCarryScopedStylesScriptAndIsolation)
{
    Package pkg;
    // Both files define card. The page's entry is relative to pages, so ../comp/card becomes
    // comp/card, while the app's entry points at comp/other, which must not appear.
    pkg.write("app.json",
        R"({"pages":["pages/a"],"usingComponents":{"glob":"/comp/g","card":"/comp/other"}})");
    pkg.write("pages/a.json", R"({"usingComponents":{"card":"../comp/card"}})");
    pkg.write("comp/card.wxml", "<view class=\"t\">card</view>");
    pkg.write("comp/card.wxss", ".t{color:red}");
    pkg.write("comp/card.js", "Component({options:{addGlobalClass:true}})");
    pkg.write("comp/g.wxml", "<text>g</text>");
    pkg.write("comp/other.wxml", "<text>other</text>");
    auto list = load_page_components(pkg.root, "pages/a", as_is);
    // Three entries over two tags give two records, with the page's own component first.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].tag, "card");
    EXPECT_EQ(list[0].path, "comp/card");
    EXPECT_EQ(list[0].wxss, "card .t{color:red}");
    EXPECT_EQ(list[0].js, "Component({options:{addGlobalClass:true}})");
    EXPECT_FALSE(list[0].isolated);
    // The app's component of the same tag loses to the page's own.
    EXPECT_EQ(list[1].tag, "glob");
    EXPECT_EQ(list[1].path, "comp/g");
    // No style sheet or script was written for g. Missing files give empty texts, and without any
    // setting the component counts as isolated.
    EXPECT_EQ(list[1].wxss, "");
    EXPECT_EQ(list[1].js, "");
    EXPECT_TRUE(list[1].isolated);
}

} // namespace
} // namespace zrv::package::using_components

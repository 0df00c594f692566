/*
 * Checks the language registry on its own, over rows that a test writes by hand and the registry
 * reads through a callback. The registry builds its tables at a query and keeps them until
 * invalidate(), so a test that edits the rows after asking must call it before asking again. Other
 * tests cover how one definition reads badly typed fields and how snippets are gathered over
 * several extensions.
 */
#include "app/core/ext/languages.h"

#include <gtest/gtest.h>

namespace zrv::ext {
namespace {

InstalledExtension plugin(const char* manifest, bool enabled = true)
{
    return { enabled, Json::parse(manifest) };
}

// The callback captures this, so a copied or moved Fixture would go on reading the rows of the
// original.
struct Fixture {
    std::vector<InstalledExtension> rows;
    Languages languages { [this] { return rows; } };
};

TEST(Languages, FirstEnabledExtensionWinsAndDisablingHandsOver)
{
    Fixture f;
    // "py" and ".PY" come down to the same extension, so both plugins claim it and the earlier row
    // wins.
    f.rows = {
        plugin(R"({"kind":"plugin","name":"A","languages":[{"id":"py-a","extensions":["py"]}]})"),
        plugin(R"({"kind":"plugin","name":"B","languages":[{"id":"py-b","extensions":[".PY"]}]})"),
    };
    ASSERT_TRUE(f.languages.of("src/main.py"));
    EXPECT_EQ(f.languages.of("src/main.py")->id(), "py-a");

    // The registry answers from what it built until told the extensions changed.
    f.rows[0].enabled = false;
    EXPECT_EQ(f.languages.of("main.py")->id(), "py-a");
    f.languages.invalidate();
    EXPECT_EQ(f.languages.of("main.py")->id(), "py-b");
}

TEST(Languages, MatchesNamesAndExtensionsLowerCased)
{
    Fixture f;
    f.rows = {
        plugin(R"({"kind":"plugin","languages":[
            {"id":"vue","extensions":[" .VUE "]},
            {"id":"make","filenames":["makefile"]},
            {"id":"","extensions":["dropped"]},
            "not a map"]})"),
        // Not a plugin, or disabled: ignored.
        plugin(R"({"kind":"theme","languages":[{"id":"t","extensions":["txt"]}]})"),
        plugin(R"({"kind":"plugin","languages":[{"id":"off","extensions":["off"]}]})", false),
    };
    struct Case {
        const char* path;
        const char* id; // nullptr: no definition
    };
    // Paths are cut to their last part and lower-cased before matching. A file called just "vue"
    // has no extension and so no definition.
    Case const cases[] = {
        { "App.vue", "vue" },
        { "APP.VUE", "vue" },
        { "src/Makefile", "make" },
        { "/abs/dir/makefile", "make" },
        { "Rakefile", nullptr },
        { "a.dropped", nullptr },
        { "notes.txt", nullptr },
        { "x.off", nullptr },
        { "vue", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto def = f.languages.of(c.path);
        if (!c.id) {
            EXPECT_FALSE(def);
            continue;
        }
        ASSERT_TRUE(def);
        EXPECT_EQ(def->id(), c.id);
    }
    EXPECT_TRUE(f.languages.any());
}

TEST(Languages, ReadsWrongTypesAsAbsent)
{
    // Numbers are accepted as text, so the name is "7", but text is not accepted as a number or a
    // list: tabSize "4" gives 0 and extensions stays empty. A block comment needs both of its
    // parts.
    LangDef const def(Json::parse(R"({"id":" x ","name":7,"extensions":"py","tabSize":"4",
        "blockComment":["{-",""],"comment":" -- ","highlight":" python "})"));
    EXPECT_EQ(def.id(), "x");
    EXPECT_EQ(def.name(), "7");
    EXPECT_TRUE(def.extensions().isEmpty());
    EXPECT_EQ(def.tab_size(), 0);
    EXPECT_FALSE(def.block_comment());
    EXPECT_EQ(def.comment(), "--");
    EXPECT_EQ(def.highlight(), "python");

    struct Case {
        const char* entry;
        int tab;
    };
    // Fractions are cut, so 3.9 gives 3, and values beyond 32 bits stop at INT32_MAX instead of
    // wrapping. A negative size passes through.
    Case const tabs[] = {
        { R"({"tabSize":4})", 4 },
        { R"({"tabSize":3.9})", 3 },
        { R"({"tabSize":-2})", -2 },
        { R"({"tabSize":1e300})", INT32_MAX },
        { R"({"tabSize":18446744073709551615})", INT32_MAX },
    };
    for (const Case& c : tabs) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(LangDef(Json::parse(c.entry)).tab_size(), c.tab);
    }
    // Unlike the line comment, the block markers keep their surrounding spaces.
    auto block = LangDef(Json::parse(R"({"blockComment":[" {- ", 1]})")).block_comment();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->first, " {- ");
    EXPECT_EQ(block->second, "1");
}

TEST(Languages, CollectsSnippetsPerLanguageInOrder)
{
    Fixture f;
    // This query already builds the registry from no rows, which is why the rows added below need
    // invalidate().
    EXPECT_FALSE(f.languages.any());
    EXPECT_TRUE(f.languages.snippets({ "js" }).empty());
    f.rows = {
        plugin(R"j({"kind":"plugin","name":"Snips","snippets":[
            {"language":" JS ","prefix":" log ","body":"console.log($1)"},
            {"language":"js","prefix":"","body":"dropped"},
            {"language":"wxml","prefix":"view","desc":"a view"},
            {"prefix":"nolang"}]})j"),
        plugin(R"({"kind":"plugin","name":"More","snippets":{"not":"a list"}})"),
    };
    f.languages.invalidate();
    EXPECT_TRUE(f.languages.any());
    EXPECT_FALSE(f.languages.of("a.js"));
    // The result follows the order asked for, not the order of the manifest. Repeats and "JS" fold
    // into languages already taken, so four names give two snippets; the ones without a prefix or
    // language are gone.
    std::vector<SnippetDef> const got = f.languages.snippets({ "wxml", "js", "wxml", "JS" });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].prefix, "view");
    EXPECT_EQ(got[0].desc, "a view");
    EXPECT_EQ(got[1].prefix, "log");
    EXPECT_EQ(got[1].body, "console.log($1)");
    EXPECT_EQ(got[1].source, "Snips");
}

}
}

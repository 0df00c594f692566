/*
 * Checks the lookups that turn a path into a highlighting language, a display name and a tab size.
 * The first two tests use the built-in tables; the last one adds languages from an extension
 * manifest and shows which values override the built-in ones and which fall through.
 */
#include "app/core/editor/language_tables.h"

#include "app/core/app/prefs.h"
#include "tests/app/core/editor/editor_test_support.h"

#include <gtest/gtest.h>

namespace zrv::editor {
namespace {

TEST(LanguageTables, BuiltinLanguageByNameThenExtension)
{
    struct Case {
        const char* path;
        const char* id; // nullptr: none
    };
    // Whole names are tried before extensions: Dockerfile.dev and .env.local get their language
    // from the start of the name, although dev and local are no known extensions.
    Case const cases[] = {
        { "Dockerfile.dev", "dockerfile" },
        { "docker/Dockerfile", "dockerfile" },
        { "GNUmakefile", "makefile" },
        { ".env.local", "ini" },
        { ".env", "ini" },
        { "go.sum", "go" },
        { "pages/page.WXML", "xml" },
        { "app.wxss", "css" },
        { "utils/a.wxs", "javascript" },
        { "project.config.json", "json" },
        { "x.toml", "ini" },
        { "x.mm", "cpp" },
        { "notes.txt", nullptr },
        { ".gitignore", nullptr },
        { "README", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto language = builtin_language(c.path);
        EXPECT_EQ(language.has_value(), c.id != nullptr);
        if (language && c.id) {
            EXPECT_EQ(language->id, c.id);
            EXPECT_TRUE(highlight_modes().contains(language->id));
        }
    }
    // Adding or removing a highlighting mode means changing this count too.
    EXPECT_EQ(highlight_modes().size(), 38);
}

TEST(LanguageTables, DisplayNamesDifferFromHighlighting)
{
    struct Case {
        const char* path;
        const char* name;
    };
    // Display names have a table of their own: GNUmakefile is highlighted as makefile above, yet
    // shows the plain text name here, and x.toml shows TOML though it is highlighted as ini.
    Case const cases[] = {
        { "index.wxml", "WXML" },
        { "a.jsx", "JavaScript JSX" },
        { "Dockerfile", "Dockerfile" },
        { "Makefile", "Makefile" },
        { "GNUmakefile", "纯文本" },
        { "go.mod", "纯文本" },
        { "x.toml", "TOML" },
        { "x.hs", "纯文本" },
        { "notes.txt", "纯文本" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(language_name(c.path), QString::fromUtf8(c.name));
    }
}

TEST(LanguageTables, ExtensionLanguagesTakePrecedenceWhereTheyGiveAValue)
{
    // Each field is judged by itself. The blanks around python are trimmed, an empty highlight or
    // missing name falls back to the built-in value, and a tab size of 0 or -3 is ignored in
    // favour of the preference.
    ScopedExtensions const extensions({ R"({"kind":"plugin","languages":[
        {"id":"py","name":"My Python","extensions":["py"],"highlight":" python ","tabSize":8},
        {"id":"v","name":"Vee","extensions":["v"],"highlight":"Python","tabSize":0},
        {"id":"w","extensions":["wxml"],"highlight":"","tabSize":-3}]})" });
    EXPECT_EQ(language_of("a.py"), Language { "python" });
    EXPECT_EQ(language_name("a.py"), "My Python");
    EXPECT_EQ(tab_size_of("a.py"), 8);
    // "Python" is not one of the ids (the comparison is case-sensitive): built-in decides.
    EXPECT_EQ(language_of("a.v"), std::nullopt);
    EXPECT_EQ(language_name("a.v"), "Vee");
    EXPECT_EQ(language_of("index.wxml"), Language { "xml" });
    EXPECT_EQ(language_name("index.wxml"), "WXML");
    EXPECT_EQ(tab_size_of("index.wxml"), app::Prefs::instance().tab_size());
    EXPECT_EQ(tab_size_of("a.v"), app::Prefs::instance().tab_size());
}

}
}

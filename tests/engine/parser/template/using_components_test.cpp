/*
 * Builds throwaway packages on disk and checks which components load_page_components finds for a
 * page, what text they carry and what is printed for declared paths that lead nowhere. Each case
 * writes json, template and script files through Package, loads a page by its path without
 * extension, and compares tags, module paths or template texts. ReadScope objects decide how long
 * files read once are shared between loads, so the cases place their scopes and their later edits
 * in a deliberate order. A Package must outlive the loads from it, because its destructor removes
 * the folder.
 */
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/package/using_components.h"

using namespace zrv::package::using_components;
namespace fs = std::filesystem;

namespace {

// A scratch package under the test's temporary folder.
class Package {
public:
    // The process id keeps test processes running side by side apart. Within one process, packages
    // alive at the same time need different names, since the constructor wipes the folder it is
    // given.
    explicit Package(const char* name = "pkg")
        : m_root(fs::temp_directory_path()
            / (std::string("zrv-uc-") + name + "-" + std::to_string(::getpid())))
    {
        // A run that was killed leaves its folder behind, and a later process can get the same id.
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    ~Package() { fs::remove_all(m_root); }

    void write(const std::string& rel, const std::string& text) const
    {
        const fs::path p = m_root / rel;
        // An ofstream creates the file but not its folders, so without this step the write would
        // fail silently.
        fs::create_directories(p.parent_path());
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before a load reads it.
        std::ofstream(p) << text;
    }
    [[nodiscard]] const fs::path& root() const { return m_root; }

private:
    fs::path m_root;
};

// Ignores both paths and returns the text unchanged, so the cases can compare templates with what
// they wrote.
std::string identity(const fs::path&, const fs::path&, std::string_view text)
{
    return std::string(text);
}

std::set<std::string> tags_of(const std::vector<ComponentSource>& list)
{
    // The set makes the checks independent of list order. It also merges equal entries, so the
    // number of records has to be checked on the list itself.
    std::set<std::string> out;
    for (const auto& s : list)
        out.insert(s.tag + "=" + s.path);
    return out;
}

} // namespace

TEST(UsingComponents, CollectsTagsModulesAndGenericDefaults)
{
    Package pkg;
    // From pages/index, " ../../comp/a/a " is trimmed and resolves to comp/a/a, the same module as
    // "a". "out" climbs three levels from a folder two deep and so leaves the package, and "num"
    // is not a string.
    pkg.write("pages/index/index.json",
        R"({"usingComponents":{"a":"/comp/a/a","a2":" ../../comp/a/a ","list":"/comp/list/list","out":"../../../x","abs":"//etc/passwd","none":"/comp/none/none","num":3}})");
    pkg.write("comp/a/a.wxml", "<view/>");
    pkg.write("comp/list/list.wxml", "<cell/>");
    // The default is resolved from the folder of this json, giving comp/list/default-cell under
    // the tag "list--cell". "flag" holds no object and so names no default.
    pkg.write("comp/list/list.json",
        R"({"componentGenerics":{"cell":{"default":"./default-cell"},"flag":true}})");
    pkg.write("comp/list/default-cell.wxml", "<text/>");
    // A script beside a blank template makes a component that exists but yields no record.
    pkg.write("comp/none/none.js", "Component({})");
    pkg.write("comp/none/none.wxml", "  \n ");
    const auto list = load_page_components(pkg.root(), "pages/index/index", identity);
    const auto tags = tags_of(list);
    // One record for the module declared twice, under whichever tag came first.
    EXPECT_TRUE(tags.contains("a=comp/a/a") != tags.contains("a2=comp/a/a"));
    EXPECT_TRUE(tags.contains("list=comp/list/list"));
    EXPECT_TRUE(tags.contains("list--cell=comp/list/default-cell"));
    // The three are comp/a/a, comp/list/list and the generic default; "out", "abs", "none" and
    // "num" add nothing.
    EXPECT_EQ(list.size(), 3u);
}

TEST(UsingComponents, StopsFiveLevelsBelowThePage)
{
    Package pkg;
    pkg.write("p.json", R"({"usingComponents":{"c1":"/c/c1"}})");
    // Seven levels exist on disk, so a result of five comes from the depth limit and not from a
    // missing file.
    for (int i = 1; i <= 7; ++i) {
        const std::string me = "c/c" + std::to_string(i);
        pkg.write(me + ".wxml", "<view/>");
        // For i = 1 this writes {"usingComponents":{"c2":"/c/c2"}} to c/c1.json.
        pkg.write(me + ".json",
            R"({"usingComponents":{"c)" + std::to_string(i + 1) + R"(":"/c/c)"
                + std::to_string(i + 1) + R"("}})");
    }
    EXPECT_EQ(load_page_components(pkg.root(), "p", identity).size(), 5u);
}

TEST(UsingComponents, LinksOutOfThePackageAreNotRead)
{
    Package pkg;
    // The second name matters: with the default one this package would wipe and share the first
    // one's folder.
    Package outside_holder("outside");
    outside_holder.write("secret/s.wxml", "<secret/>");
    pkg.write("p.json", R"({"usingComponents":{"s":"/link/s","t":"/comp/t"}})");
    // "/link/s" looks as if it lies inside the package; only resolving the link shows that it does
    // not.
    fs::create_directory_symlink(outside_holder.root() / "secret", pkg.root() / "link");
    pkg.write("comp/t.wxml", "<ok/>");
    const auto list = load_page_components(pkg.root(), "p", identity);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].tag, "t");
    // "/pkg" is a prefix of the string "/pkg2/x" but not a parent folder of it.
    EXPECT_FALSE(module_path_of("/pkg", "/pkg2/x"));
    EXPECT_EQ(*module_path_of("/pkg/", "/pkg/a/../b"), "b");
}

// A read scope shares component files between the pages of one load; once it ends, a file
// edited since (a live reload) is read afresh.
TEST(UsingComponents, ReadScopesShareFilesForOneLoadOnly)
{
    Package pkg("scope");
    for (const char* page : { "pages/a/a", "pages/b/b" })
        pkg.write(std::string(page) + ".json", R"({"usingComponents":{"card":"/comp/card"}})");
    pkg.write("comp/card.wxml", "<old/>");
    pkg.write("comp/card.json", R"({"styleIsolation":"shared"})");
    {
        ReadScope scope;
        const auto a = load_page_components(pkg.root(), "pages/a/a", identity);
        const auto b = load_page_components(pkg.root(), "pages/b/b", identity);
        ASSERT_EQ(a.size(), 1u);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(a[0].wxml, "<old/>");
        EXPECT_EQ(b[0].wxml, a[0].wxml);
        EXPECT_EQ(b[0].isolated, a[0].isolated);
    }
    // The edit comes after the scope has closed, so the next load must see it.
    pkg.write("comp/card.wxml", "<new/>");
    const auto again = load_page_components(pkg.root(), "pages/a/a", identity);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].wxml, "<new/>");
    // A page added during a scope under another root is not answered from the first root.
    Package other("scope-other");
    // Both packages use the same relative names, so files remembered by relative name alone would
    // give "<new/>" here.
    other.write("pages/a/a.json", R"({"usingComponents":{"card":"/comp/card"}})");
    other.write("comp/card.wxml", "<other/>");
    ReadScope scope;
    (void)load_page_components(pkg.root(), "pages/a/a", identity);
    const auto elsewhere = load_page_components(other.root(), "pages/a/a", identity);
    ASSERT_EQ(elsewhere.size(), 1u);
    EXPECT_EQ(elsewhere[0].wxml, "<other/>");
}

// A declared path with neither a template nor a script behind it is reported, once per declaring
// file and tag for one load; the page then simply lacks the component.
TEST(UsingComponents, ReportsDeclaredPathsThatNameNoComponent)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<const char*> pages; // loaded in one read scope
        // The whole of stderr, in order; an empty string means that nothing may be printed.
        const char* warned;
    };
    // In the last case the page's own json is reported before app.json. "g" and "g2" name the same
    // missing path but are declared in different files, so both are reported, while the second
    // page does not repeat "g".
    const Case cases[] = {
        { "FolderIsNotAnIndex",
            { { "p.json",
                  R"({"usingComponents":{"badge":"/comp/badge","ok":"/comp/badge/index"}})" },
                { "comp/badge/index.wxml", "<view/>" } },
            { "p" }, "⚠️ 组件路径不存在：p.json 的 <badge> → /comp/badge\n" },
        { "ScriptOnlyOrBlankTemplateIsAComponentFile",
            { { "p.json", R"({"usingComponents":{"s":"/comp/s","b":"/comp/b"}})" },
                { "comp/s.js", "Component({})" }, { "comp/b.wxml", " \n" } },
            { "p" }, "" },
        { "OutsideThePackage", { { "p.json", R"({"usingComponents":{"out":"../x"}})" } }, { "p" },
            "⚠️ 组件路径不存在：p.json 的 <out> → ../x\n" },
        { "ComponentJsonNamesItself",
            { { "p.json", R"({"usingComponents":{"a":"/comp/a"}})" }, { "comp/a.wxml", "<b/>" },
                { "comp/a.json", R"({"usingComponents":{"gone":"./gone"}})" } },
            { "p" }, "⚠️ 组件路径不存在：comp/a.json 的 <gone> → ./gone\n" },
        { "EachTagOfOneMissingPath",
            { { "p.json", R"({"usingComponents":{"x":"/none","y":"/none"}})" } }, { "p" },
            "⚠️ 组件路径不存在：p.json 的 <x> → /none\n"
            "⚠️ 组件路径不存在：p.json 的 <y> → /none\n" },
        { "AppJsonOnceForEveryPage",
            { { "app.json", R"({"usingComponents":{"g":"/comp/g"}})" },
                { "pages/a.json", R"({"usingComponents":{"g2":"/comp/g"}})" },
                { "pages/b.json", "{}" } },
            { "pages/a", "pages/b" },
            "⚠️ 组件路径不存在：pages/a.json 的 <g2> → /comp/g\n"
            "⚠️ 组件路径不存在：app.json 的 <g> → /comp/g\n" },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary string lives until the constructor has copied the name into its path.
        Package pkg(("missing" + std::to_string(++n)).c_str());
        for (const auto& [path, text] : c.files)
            pkg.write(path, text);
        ::testing::internal::CaptureStderr();
        {
            // One scope spans all pages of the case, which is what lets a repeated declaration be
            // reported once.
            ReadScope scope;
            for (const char* page : c.pages)
                (void)load_page_components(pkg.root(), page, identity);
        }
        // This call also ends the capture, which must happen before the next case starts another.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warned);
    }
}

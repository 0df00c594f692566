/*
 * Checks how wxml_file expands a template: included and imported files become children of the
 * elements that name them, and wxs scripts are bundled with the scripts they require. Fixture
 * cases compare the exact output and warnings for a package that is only read, while
 * ScratchPackage cases write their own files to reach links, special files, depth and size limits.
 * Most go through expand(), which captures warnings and replaces the package root by a fixed word.
 * Several parse the output again, because an expansion has to remain valid source even when
 * references were refused.
 */
#include "engine/json/json.h"
#include "engine/parser/wxml/diagnostics.h"
#include "engine/parser/wxml/serialize.h"
#include "engine/parser/wxml/wxml_file.h"
#include "engine/parser/wxml/wxml_parser.h"

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zrv::wxml {
namespace {

namespace fs = std::filesystem;

// The fixture cases share this folder and write nothing to it; cases that need files of their own
// use ScratchPackage.
const fs::path kPkg = fs::path(ZRV_FIXTURES_DIR) / "wxml/pkg";

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, as an empty string is found at every position and the
// loop would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The warnings keep the order in which they were captured, and the cases compare that order too.
struct Expansion {
    std::string output;
    std::vector<std::string> warnings;
};

// Expands a file and writes the root as "{root}" in the warnings.
Expansion expand(const fs::path& root, const std::string& rel)
{
    // The capture has to exist before the expansion starts, or its warnings would be missed.
    ScopedWarningCapture capture;
    auto out = wxml_file::read_expanded(root, root / rel);
    // An ASSERT needs a function returning void, so a failed read is recorded here and the next
    // line falls back to an empty output.
    EXPECT_TRUE(out.is_ok());
    Expansion e { out.is_ok() ? *out : "", {} };
    // The root differs between machines and processes; with it replaced, the expected warnings can
    // be fixed strings.
    for (const auto& line : capture.lines())
        e.warnings.push_back(replace_all(line, root.string(), "{root}"));
    return e;
}

// The name becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
struct FileCase {
    const char* name;
    const char* file;
    const char* output;
    std::vector<std::string> warnings;
};

class WxmlFileCases : public ::testing::TestWithParam<FileCase> { };

TEST_P(WxmlFileCases, ExpandsTheFixturePackage)
{
    const auto& c = GetParam();
    const Expansion e = expand(kPkg, c.file);
    EXPECT_EQ(e.output, c.output);
    EXPECT_EQ(e.warnings, c.warnings);
}

// Includes keep their place, while imports move behind the page's content. A refused reference
// stays as an element without children. Scripts that require each other, as m.wxs and x.wxs do,
// are each stored once without a warning, but an include that leads back to an open file is
// refused and reported for the file that wrote it: for a, b, a that is b.wxml. An inline script
// without requires stays as it was. A blank src is shown trimmed in the warning but kept as
// written in the output.
INSTANTIATE_TEST_SUITE_P(WxmlFile, WxmlFileCases,
    ::testing::Values(
        FileCase { "ImportsIncludesAndScripts", "pages/index/index.wxml",
            R"(<wxs __wxs_bundle="" module="fmt">{"entry":"/pages/index/index.wxml#fmt","files":{"/pages/index/index.wxml#fmt":"\nvar util = require('./util.wxs');\nmodule.exports = { price: function (p) { return util.money(p); } };\n","/pages/index/util.wxs":"module.exports = { money: function (p) { return '¥' + p.toFixed(2) + '<\/script>'; } };\n"}}</wxs>)"
            R"(<wxs __wxs_bundle="" module="m" src="/common/m.wxs">{"entry":"/common/m.wxs","files":{"/common/m.wxs":"var x = require(\"./x.wxs\");\nmodule.exports = { x: x };\n","/common/x.wxs":"var m = require('./m.wxs');\nvar data = require('./data.json');\nobj.require('./nope.wxs'); myrequire('./nope.wxs');\nmodule.exports = 1;\n"}}</wxs>)"
            R"(<view bindtap="onTap" class="page {{theme}}"><include src="/common/header"><view class="header"><text>{{title}}</text></view><template is="t"/></include><template data="{{...item}}" is="card"/><text>{{fmt.price(total)}}</text></view>)"
            R"(<import src="common"><wxs module="c">module.exports = { n: 1 };</wxs><import src="/common/t.wxml"><template name="t"><text>t</text></template></import><template name="card"><view class="card">{{title}}</view></template></import>)",
            { "⚠️ wxs require('./data.json')：只能相对引用小程序目录里的 "
              ".wxs（来自 "
              "/common/x.wxs）" } },
        FileCase { "HoistingAndRefusedIncludes", "pages/list/list.wxml",
            R"(<view wx:for="{{items}}"><include src="{{name}}"/><include src="../../../x"/><include src="/other/x.html"><text>html file</text></include><include src="/missing"/><include src="/cyc/broken"/><include src="   "/></view>)"
            R"(<import src="../index/common"><wxs module="c">module.exports = { n: 1 };</wxs><import src="/common/t.wxml"><template name="t"><text>t</text></template></import><template name="card"><view class="card">{{title}}</view></template></import>)"
            R"(<import src="/common/t"><template name="t"><text>t</text></template></import><template name="row"><text>{{item}}</text></template>)",
            {
                "⚠️ WXML <include "
                "src=\"{{name}}\">：路径无效或越出小程序目录（来自 "
                "{root}/pages/list/list.wxml）",
                "⚠️ WXML <include "
                "src=\"../../../x\">：路径无效或越出小程序目录（来自 "
                "{root}/pages/list/list.wxml）",
                "⚠️ WXML <include src=\"/missing\">：找不到文件 "
                "{root}/missing.wxml（来自 "
                "{root}/pages/list/list.wxml）",
                "⚠️ WXML <include src=\"/cyc/broken\">：{root}/cyc/broken.wxml "
                "解析失败：Mismatched tags: view vs text（第 1 行第 13 列）",
                "⚠️ WXML <include src=\"\">：路径无效或越出小程序目录（来自 "
                "{root}/pages/list/list.wxml）",
            } },
        FileCase { "SelfInclude", "cyc/self.wxml", R"(<include src="self"/>)",
            { "⚠️ WXML <include src=\"self\">：引用成环，已忽略（来自 "
              "{root}/cyc/self.wxml）" } },
        FileCase { "MutualIncludes", "cyc/a.wxml",
            R"(<text>a</text><include src="b"><text>b</text><include src="a"/></include>)",
            { "⚠️ WXML <include src=\"a\">：引用成环，已忽略（来自 "
              "{root}/cyc/b.wxml）" } },
        FileCase { "BadScriptSources", "wxs/bad.wxml",
            R"(<wxs module="a" src="../../outside.wxs"/><wxs module="b" src="/wxs/missing.wxs"/><wxs module="c" src="{{dyn}}"/><wxs module="plain">module.exports = {}</wxs><wxs>require('./x.wxs')</wxs><wxs module="d" src="//etc/passwd"/>)",
            {
                "⚠️ <wxs module=\"a\" "
                "src=\"../../outside.wxs\">：路径无效或越出小程序目录（来自 "
                "{root}/wxs/bad.wxml）",
                "⚠️ <wxs module=\"b\" src=\"/wxs/missing.wxs\">：找不到文件 "
                "{root}/wxs/missing.wxs",
                "⚠️ <wxs module=\"c\" "
                "src=\"{{dyn}}\">：路径无效或越出小程序目录（来自 "
                "{root}/wxs/bad.wxml）",
                "⚠️ <wxs module=\"d\" "
                "src=\"//etc/passwd\">：路径无效或越出小程序目录（来自 "
                "{root}/wxs/bad.wxml）",
            } }),
    [](const auto& info) { return std::string(info.param.name); });

// Follows a bundle the way a reader would: parse the expanded page, take the script's only text as
// JSON, then look up a source by its package path.
TEST(WxmlFile, BundleBodiesDecodeToTheSourcesRead)
{
    ScopedWarningCapture capture;
    auto expanded = wxml_file::read_expanded(kPkg, kPkg / "pages/index/index.wxml");
    ASSERT_TRUE(expanded.is_ok());
    auto nodes = parse(*expanded);
    ASSERT_TRUE(nodes.is_ok());
    const WxmlNode& fmt = (*nodes)[0];
    // The scripts come first in the expanded page, so node 0 is the inline "fmt" script.
    ASSERT_EQ(*fmt.get_attr("module"), "fmt");
    auto doc = json::parse(fmt.children.at(0).text);
    ASSERT_TRUE(doc.is_ok());
    // "</" was written as "<\/" so the body survives raw reading; JSON gives it back.
    EXPECT_NE((*doc)["files"]["/pages/index/util.wxs"].get<std::string>().find("'</script>'"),
        std::string::npos);
    // An inline script has no file of its own, so its key is the page's path, "#" and the module
    // name.
    EXPECT_EQ((*doc)["entry"], "/pages/index/index.wxml#fmt");
}

TEST(WxmlFile, SourcesWithoutMarkersComeBackUnchanged)
{
    // The comment, the double space and the single quotes would not all survive being written out
    // again, so equality shows that the source itself was returned.
    const std::string plain = "<!-- c --><view  a='1'></view>\n";
    EXPECT_EQ(wxml_file::expand_source(kPkg, kPkg / "p.wxml", plain), plain);
    // A parse failure also returns the source as it was, without a warning.
    ScopedWarningCapture capture;
    // The import makes this source a candidate for expansion, but its closing tag does not match.
    const std::string broken = "<import src='x'></view>";
    EXPECT_EQ(wxml_file::expand_source(kPkg, kPkg / "p.wxml", broken), broken);
    EXPECT_TRUE(capture.lines().empty());
    // A template use alone is re-serialised but otherwise equal.
    EXPECT_EQ(wxml_file::expand_source(kPkg, kPkg / "p.wxml", "<template is='x' ></template>"),
        "<template is=\"x\"/>");
}

TEST(WxmlFile, PicturesCarryTheFolderOfTheFileThatWroteThem)
{
    // The page's own pictures take its folder, an imported template's take the template's; a
    // package-absolute or remote source and a non-picture element get nothing.
    const fs::path page = kPkg / "pages/index/index.wxml";
    // Covers the source forms side by side: relative, bound, package-absolute, remote and on an
    // element that is not a picture. The bound one gets the folder as well, since its value is not
    // known at this point.
    const std::string source = "<import src=\"/common/pics\"/>"
                               "<image src=\"a.png\"/><cover-image src=\"{{p}}\"/>"
                               "<image src=\"/b.png\"/><image src=\"https://x/c.png\"/>"
                               "<view src=\"d.png\"/><template is=\"pic\"/>";
    ScopedWarningCapture capture;
    auto nodes = parse(wxml_file::expand_source(kPkg, page, source));
    ASSERT_TRUE(nodes.is_ok());
    std::vector<std::string> folders;
    // A lambda cannot refer to itself by name, so it receives itself as the first argument in
    // order to recurse.
    auto walk = [&](auto& self, const NodeVec& list) -> void {
        for (const WxmlNode& node : list) {
            if (node.is_text) continue;
            const std::string* folder = node.get_attr(wxml_file::kSourceFolderAttr);
            const std::string* src = node.get_attr("src");
            // An import has a src too but is no picture. Its children are still visited, which is
            // how the picture inside the imported template is reached.
            if (src && node.tag != "import")
                folders.push_back(*src + "=" + (folder ? *folder : std::string("-")));
            self(self, node.children);
        }
    };
    walk(walk, *nodes);
    // "-" marks a missing attribute. The template's picture comes last because the import was
    // moved behind the page's content, and its folder is "common", where the template file lies.
    EXPECT_EQ(folders,
        (std::vector<std::string> { "a.png=pages/index", "{{p}}=pages/index", "/b.png=-",
            "https://x/c.png=-", "d.png=-", "./t.png=common" }));
}

TEST(WxmlFile, UnclosedBindingIsNotClosedByIncludedContent)
{
    // "{{x" has no closing braces in its own file, so it is text; the included header
    // brings "{{title}}" after it, which must not turn it into a binding.
    ScopedWarningCapture capture;
    // Without special care the two opening braces could pair with the closing ones of "{{title}}"
    // further on.
    const std::string out = wxml_file::expand_source(
        kPkg, kPkg / "p.wxml", "<text>{{x</text><include src=\"/common/header\"/>");
    // An empty comment splits the two braces, so no "{{" is left in that text, while the header's
    // own binding stays whole.
    EXPECT_EQ(out,
        "<text>{<!---->{x</text><include src=\"/common/header\"><view "
        "class=\"header\"><text>{{title}}</text></view><template is=\"t\"/></include>");
    auto nodes = parse(out);
    ASSERT_TRUE(nodes.is_ok());
    ASSERT_EQ(nodes->size(), 2u);
    EXPECT_EQ((*nodes)[0].children.size(), 2u); // "{" and "{x": the same characters
}

// Runs over the files found in the package, so a fixture added later is covered without a new
// case.
TEST(WxmlFile, ExpansionOfEveryFixtureRoundTrips)
{
    for (const auto& entry : fs::recursive_directory_iterator(kPkg)) {
        if (entry.path().extension() != ".wxml") continue;
        SCOPED_TRACE(entry.path().string());
        ScopedWarningCapture capture;
        // The read has to succeed even for a template that does not parse; only the next step
        // tells the two apart.
        auto expanded = wxml_file::read_expanded(kPkg, entry.path());
        ASSERT_TRUE(expanded.is_ok());
        auto nodes = parse(*expanded);
        if (nodes.is_error()) continue; // a fixture that fails on purpose comes back unexpanded
        const std::string again = serialize::to_source(*nodes);
        auto reparsed = parse(again);
        ASSERT_TRUE(reparsed.is_ok());
        // Trees are compared and not texts, since quoting and spacing may change when a tree is
        // written out.
        EXPECT_EQ(*reparsed, *nodes);
    }
}

// A package made in a scratch folder, for links and long chains.
class ScratchPackage : public ::testing::Test {
protected:
    // The folder name holds only the process id, so tests in one process use the same folder in
    // turn; it is cleared first in case an earlier run was cut short.
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("zrv_wxml_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "pkg");
        // A sibling of the package, for files that a link may point to but an expansion must not
        // read.
        fs::create_directories(m_dir / "outside");
        m_root = m_dir / "pkg";
    }
    // remove_all deletes a link itself and does not follow it, so links out of the package do no
    // harm here.
    void TearDown() override { fs::remove_all(m_dir); }
    // Paths start at m_dir, not at the package root, so one helper can write both "pkg/..." and
    // "outside/...".
    void write(const std::string& rel, const std::string& text)
    {
        const fs::path p = m_dir / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }

    fs::path m_dir;
    fs::path m_root;
};

TEST_F(ScratchPackage, IncludeChainStopsAfterSixteenFiles)
{
    // d17 exists as well, so only the depth limit can keep it out. It names a d18 that does not
    // exist, which would cause a second warning if d17 were read.
    for (int i = 1; i <= 17; ++i)
        write("pkg/d" + std::to_string(i) + ".wxml",
            "<text>" + std::to_string(i) + "</text><include src=\"d" + std::to_string(i + 1)
                + "\"/>");
    const Expansion e = expand(m_root, "d1.wxml");
    // The sixteenth file is still loaded, and its include stays behind without children.
    EXPECT_NE(e.output.find("<text>16</text><include src=\"d17\"/>"), std::string::npos);
    EXPECT_EQ(e.output.find("<text>17</text>"), std::string::npos);
    EXPECT_EQ(e.warnings,
        (std::vector<std::string> {
            "⚠️ WXML <include src=\"d17\">：嵌套超过 16 层，已忽略" }));
}

TEST_F(ScratchPackage, FanOutOfIncludesIsBounded)
{
    // Each file includes the next one four times: without a bound, sixteen levels
    // would load about a billion copies.
    for (int i = 1; i <= 16; ++i) {
        std::string body = "<text>" + std::to_string(i) + "</text>";
        // The last file gets no includes. With four in each of the others, f16 would be loaded 4
        // to the power of 15, or 1,073,741,824, times.
        for (int k = 0; i < 16 && k < 4; ++k)
            body += "<include src=\"f" + std::to_string(i + 1) + "\"/>";
        write("pkg/f" + std::to_string(i) + ".wxml", body);
    }
    const Expansion e = expand(m_root, "f1.wxml");
    // Many includes are refused once the budget is spent, yet the warning is given once. The
    // ASSERT also guards the index below.
    ASSERT_EQ(e.warnings.size(), 1u);
    EXPECT_NE(e.warnings[0].find("：展开的内容超过 2048 个文件或 64 MB，其后的引用都已忽略"),
        std::string::npos);
    // Stopping in the middle must still leave matching tags.
    EXPECT_TRUE(parse(e.output).is_ok());
}

TEST_F(ScratchPackage, LinksLeavingThePackageReadAsMissing)
{
    write("outside/secret.wxml", "<template name='s'>secret</template>");
    write("outside/secret.wxs", "module.exports = 'secret'");
    write("pkg/inner.wxs", "module.exports = 1");
    fs::create_symlink(m_dir / "outside/secret.wxml", m_root / "leak.wxml");
    // Here the folder is the link and the file behind it is an ordinary one, so looking only at
    // the last part of a path would not reveal it.
    fs::create_symlink(m_dir / "outside", m_root / "dir");
    fs::create_symlink(m_dir / "outside/secret.wxs", m_root / "leak.wxs");
    // This link stays inside the package and is therefore allowed.
    fs::create_symlink(m_root / "inner.wxs", m_root / "alias.wxs");
    write("pkg/page.wxml",
        "<import src='leak'/><include src='dir/secret'/>"
        "<wxs module='a' src='leak.wxs'/>"
        "<wxs module='b'>require('./leak.wxs'); require('./alias.wxs')</wxs>");
    const Expansion e = expand(m_root, "page.wxml");
    // The ">" is needed because "dir/secret" rightly stays in the output as the src of the refused
    // include.
    EXPECT_EQ(e.output.find(">secret"), std::string::npos) << e.output;
    EXPECT_EQ(e.output.find("'secret'"), std::string::npos) << e.output;
    // An allowed link is stored under the name used in the require, not under the name of its
    // target.
    EXPECT_NE(e.output.find(R"("/alias.wxs":"module.exports = 1")"), std::string::npos) << e.output;
    // A link that leaves the package is reported in the same words as a file that does not exist.
    EXPECT_EQ(e.warnings,
        (std::vector<std::string> {
            "⚠️ WXML <import src=\"leak\">：找不到文件 {root}/leak.wxml（来自 "
            "{root}/page.wxml）",
            "⚠️ WXML <include src=\"dir/secret\">：找不到文件 "
            "{root}/dir/secret.wxml（来自 "
            "{root}/page.wxml）",
            "⚠️ <wxs module=\"a\" src=\"leak.wxs\">：找不到文件 {root}/leak.wxs",
            "⚠️ wxs require('./leak.wxs')：找不到文件 {root}/leak.wxs（来自 "
            "/page.wxml#b）",
        }));
}

TEST_F(ScratchPackage, SpecialFilesAreNotRead)
{
    // A FIFO would block a plain open and read for ever.
    ASSERT_EQ(::mkfifo((m_root / "pipe.wxml").c_str(), 0600), 0);
    // A folder whose name ends like a template passes a check of the name but is not a regular
    // file.
    fs::create_directories(m_root / "folder.wxml");
    write("pkg/latin1.wxml", "<text>caf\xe9</text>"); // not UTF-8: a read error
    write("pkg/page.wxml",
        "<include src='pipe'/><include src='folder.wxml'/><include src='latin1'/>");
    const Expansion e = expand(m_root, "page.wxml");
    EXPECT_EQ(
        e.output, "<include src=\"pipe\"/><include src=\"folder.wxml\"/><include src=\"latin1\"/>");
    // Pipe, folder and undecodable text are three different causes, but each is reported as a file
    // not found, and the expansion goes on to the next include.
    EXPECT_EQ(e.warnings,
        (std::vector<std::string> {
            "⚠️ WXML <include src=\"pipe\">：找不到文件 {root}/pipe.wxml（来自 "
            "{root}/page.wxml）",
            "⚠️ WXML <include src=\"folder.wxml\">：找不到文件 "
            "{root}/folder.wxml（来自 "
            "{root}/page.wxml）",
            "⚠️ WXML <include src=\"latin1\">：找不到文件 {root}/latin1.wxml（来自 "
            "{root}/page.wxml）",
        }));
}

TEST_F(ScratchPackage, ScriptGraphKeepsSixtyFourFiles)
{
    // f0 requires f1..f69: the bundle keeps the entry and 63 more, and warns once.
    std::string entry;
    // The 69 required files all exist, so a file absent from the bundle was left out by the limit.
    for (int i = 1; i < 70; ++i) {
        entry += "require('./f" + std::to_string(i) + ".wxs');\n";
        write("pkg/f" + std::to_string(i) + ".wxs", "module.exports = " + std::to_string(i));
    }
    write("pkg/f0.wxs", entry);
    write("pkg/page.wxml", "<wxs module='g' src='f0.wxs'/>");
    const Expansion e = expand(m_root, "page.wxml");
    auto nodes = parse(e.output);
    ASSERT_TRUE(nodes.is_ok());
    ASSERT_EQ(nodes->size(), 1u);
    auto doc = ZRV_MUST(json::parse((*nodes)[0].children.at(0).text));
    // The entry counts as one of the 64, so f0 to f63 are kept.
    EXPECT_EQ(doc["files"].size(), 64u);
    EXPECT_TRUE(doc["files"].contains("/f63.wxs"));
    // f64 is the first one past the limit; files are taken in the order of the requires.
    EXPECT_FALSE(doc["files"].contains("/f64.wxs"));
    // Six files, f64 to f69, are left out, but they come from one source and so cause one warning.
    EXPECT_EQ(e.warnings,
        (std::vector<std::string> {
            "⚠️ wxs 模块 g 的依赖超过 64 个文件，后面的不再读" }));
}

TEST_F(ScratchPackage, ScriptGraphWarnsForEverySourceThatStillFindsNewFiles)
{
    // The entry requires a, b and 61 leaf files: 64 files in all. a and b then each
    // meet a new file past the limit, and each warns once.
    std::string entry = "require('./a.wxs');require('./b.wxs');";
    // The entry, a, b and these 61 leaves make 1 + 2 + 61 = 64. The entry's requires are all taken
    // before those of a are followed; otherwise x1 would take the place of a leaf.
    for (int i = 0; i < 61; ++i) {
        entry += "require('./e" + std::to_string(i) + ".wxs');";
        write("pkg/e" + std::to_string(i) + ".wxs", "1");
    }
    // Two new files past the limit in one source still give a single warning.
    write("pkg/a.wxs", "require('./x1.wxs'); require('./x2.wxs');");
    write("pkg/b.wxs", "require('./x3.wxs');");
    // These files exist, so they are absent because of the limit and not because they could not be
    // found.
    for (const char* name : { "x1", "x2", "x3" })
        write(std::string("pkg/") + name + ".wxs", "1");
    write("pkg/page.wxml", "<wxs module='g'>" + entry + "</wxs>");
    const Expansion e = expand(m_root, "page.wxml");
    const std::string warning
        = "⚠️ wxs 模块 g 的依赖超过 64 个文件，后面的不再读";
    // One warning comes from a and one from b. They read the same, as the text names the module
    // and not the source.
    EXPECT_EQ(e.warnings, (std::vector<std::string> { warning, warning }));
    // The needle includes the closing quote and colon of a JSON key, because the plain name also
    // occurs in the stored text of a.wxs.
    EXPECT_EQ(e.output.find("x1.wxs\":"), std::string::npos);
}

// A root given relative to the working directory keeps its "..": it used to be read as a
// folder of the same name under the working directory.
TEST_F(ScratchPackage, RelativeRootWithParentStepsIsResolved)
{
    write("pkg/page.wxml", "<include src='part'/>");
    write("pkg/part.wxml", "<text>right</text>");
    // A decoy at the place where the path would lead if its ".." were dropped: work/pkg instead of
    // pkg.
    write("work/pkg/page.wxml", "<include src='part'/>");
    write("work/pkg/part.wxml", "<text>wrong</text>");
    const fs::path old = fs::current_path();
    fs::current_path(m_dir / "work");
    ScopedWarningCapture capture;
    auto out = wxml_file::read_expanded("../pkg", "../pkg/page.wxml");
    // The working directory is restored before the first ASSERT, which may leave the test early;
    // later tests and the removal of the folder should not run from inside it.
    fs::current_path(old);
    ASSERT_TRUE(out.is_ok());
    EXPECT_NE(out->find("right"), std::string::npos) << *out;
    EXPECT_EQ(out->find("wrong"), std::string::npos) << *out;
    EXPECT_TRUE(capture.lines().empty());
}

// The size is checked before a byte is read: one file bigger than what is left of the budget
// is refused whole.
TEST_F(ScratchPackage, OversizedFileIsRefusedBeforeReading)
{
    write("pkg/big.wxml", std::string(4096, 'x'));
    const PackageFiles files(m_root);
    // 4096 bytes do not fit into the 1000 that are allowed.
    const auto refused = files.read(m_root / "big.wxml", 1000);
    ASSERT_TRUE(refused.is_error());
    // A kind of its own lets a caller tell a spent budget from a missing file.
    EXPECT_EQ(refused.error().kind, ErrorKind::Limit);
    // A file of exactly the allowed size is accepted, so the limit is inclusive.
    EXPECT_TRUE(files.read(m_root / "big.wxml", 4096).is_ok());

    // Through an include: the budget warning, not a missing file.
    ASSERT_EQ(::truncate((m_root / "big.wxml").c_str(), off_t(wxml_file::kMaxLoadedBytes) + 1), 0);
    // big.wxml is now one byte larger than the whole budget. Stretching it with truncate reaches
    // that size without writing the bytes out.
    write("pkg/page.wxml", "<include src='big'/>");
    const Expansion e = expand(m_root, "page.wxml");
    ASSERT_EQ(e.warnings.size(), 1u);
    EXPECT_NE(e.warnings[0].find("：展开的内容超过 2048 个文件或 64 MB"), std::string::npos)
        << e.warnings[0];
}

} // namespace
} // namespace zrv::wxml

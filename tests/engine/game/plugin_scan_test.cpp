/*
 * Follows plugins from their declaration in the game configuration to running code, and checks the
 * scan that counts namespace uses in a package. Text helpers come first: finding the root module
 * of a bundle and wrapping scripts as modules. Resolving then picks a folder and an entry for each
 * declared plugin, and installing registers the scripts and returns a table from alias to entry
 * module. Script can use requirePlugin once that table is stored in a global, which the install
 * test does itself.
 */
#include "engine/game/config.h"
#include "engine/game/platform/scan.h"
#include "engine/game/plugin.h"
#include "engine/runtime/app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zrv::game {
namespace {

namespace fs = std::filesystem;

// The package lives in a pkg subfolder, so a test can place files beside it that are outside the
// package but still removed with the root.
class PluginPackage : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path()
            / ("zrv-plugin-" + std::to_string(::getpid()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "pkg");
    }
    void TearDown() override { fs::remove_all(m_root); }
    void write(const std::string& rel, const std::string& text)
    {
        fs::create_directories((m_root / rel).parent_path());
        std::ofstream(m_root / rel, std::ios::binary) << text;
    }
    GameConfig config(const char* text)
    {
        auto c = GameConfig::parse(text);
        EXPECT_TRUE(c.is_ok());
        return c.release_value();
    }
    fs::path pkg() const { return m_root / "pkg"; }
    fs::path m_root;
};

TEST(PluginBundle, FindsTheFirstPluginModuleOfABundle)
{
    struct Case {
        const char* text;
        std::optional<std::string> root;
    };
    // A byte order mark and white space before the first define are skipped, and .js endings are
    // cut from the result. The name must be in double quotes, be closed, and start with
    // "__plugin__/"; anything else means the text is not a bundle.
    const Case cases[] = {
        { "\xEF\xBB\xBF\ndefine(\"__plugin__/wx123/index.js\", function(){});",
            "__plugin__/wx123/index" },
        { "  define(\"__plugin__/a.js.js\", f)", "__plugin__/a" },
        { "define(\"lib/a\", f)", std::nullopt },
        { "define(\"__plugin__/\", f)", "__plugin__/" }, // 11 characters: just long enough
        { "define(\"__plugin__\", f)", std::nullopt },
        { "define('__plugin__/x/y', f)", std::nullopt },
        { "module.exports = 1", std::nullopt },
        { "define(\"__plugin__/unterminated", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(plugin::bundle_root(c.text), c.root) << c.text;
}

TEST(PluginBundle, ModuleScriptsWrapPlainScriptsAndBundles)
{
    const auto plain = plugin::module_script("p", "lib/a", "module.exports = 1;");
    // The newline before the closing brace matters: without it a script ending in a line comment
    // would swallow the end of the wrapper.
    EXPECT_EQ(plain.text,
        "__defineModule(\"__plugin__/p/lib/a\", function(module, exports, require) {module.exports "
        "= 1;\n});");
    EXPECT_EQ(plain.modules, 1u);
    const std::string bundle = "define(\"__plugin__/p/a\", f);define(\"__plugin__/p/b\", "
                               "g);define(\"__plugin__/p/c\", h);";
    const auto wrapped = plugin::module_script("p", "index", bundle);
    // A bundle names its own modules, so the path "index" does not appear. It only gets its define
    // as a parameter, which leaves the global of that name alone; the count is the number of
    // define calls.
    EXPECT_EQ(wrapped.text, "(function(define) {" + bundle + "\n})(__definePluginBundle);");
    EXPECT_EQ(wrapped.modules, 3u);
    const auto sandboxed = plugin::module_script("p", "x", "a();", "G");
    // The inner function shadows the five global names with G, and call(this) passes the module's
    // own this through.
    EXPECT_EQ(sandboxed.text,
        "__defineModule(\"__plugin__/p/x\", function(module, exports, require) "
        "{(function(GameGlobal, window, self, "
        "globalThis, global) {a();\n}).call(this, G, G, G, G, G);\n});");
}

TEST_F(PluginPackage, ResolvesFromThePluginFolderThenThePackage)
{
    // The same provider and version exist in both places with different content, so the source
    // shows which one was preferred.
    write("ide/wxprov/1.0.0/index.js", "module.exports = 'ide';");
    write("pkg/__plugin__/wxprov/1.0.0/index.js", "module.exports = 'pkg';");
    write("pkg/plugins/x/index.js", "module.exports = require('./lib/util');");
    write("pkg/plugins/x/lib/util.js", "module.exports = 'x';");
    write("pkg/libp/plugin.json", R"({"main":"./lib/main.js"})");
    write("pkg/libp/lib/main.js", "module.exports = 'main';");
    write("pkg/nomain/plugin.json", "{}");
    write("outside.js", "module.exports = 'escaped';");
    // "b" names a script, "c" a folder whose plugin.json gives the main script, "d" a folder with
    // neither a main nor an index, and "e" a file outside the package.
    const GameConfig cfg = config(R"({"plugins":{
        "a":{"provider":"wxprov","version":"1.0.0"},
        "b":{"provider":"nope","version":"1","path":"./plugins/x/index.js"},
        "c":{"provider":"nope","version":"1","path":"libp"},
        "d":{"provider":"nope","version":"1","path":"nomain"},
        "e":{"provider":"nope","version":"1","path":"../outside.js"}}})");

    const auto with_dir = plugin::resolve(pkg(), m_root / "ide", cfg);
    // Only a, b and c resolve; the other two stay in the table as null and add one warning each.
    ASSERT_EQ(with_dir.found.size(), 3u);
    EXPECT_EQ(with_dir.found[0].source, "pluginDir");
    // The plugin's folder is the parent of the script named in path, so lib/util.js belongs to it
    // as well.
    EXPECT_EQ(with_dir.found[1].folder, pkg() / "plugins/x");
    EXPECT_EQ(with_dir.found[1].scripts.size(), 2u);
    EXPECT_EQ(with_dir.found[1].source, "包内 path");
    EXPECT_EQ(json::write(with_dir.table),
        R"({"a":"__plugin__/a/index","b":"__plugin__/b/index","c":"__plugin__/c/lib/main","d":null,"e":null})");
    EXPECT_EQ(with_dir.warnings.size(), 2u);
    EXPECT_EQ(with_dir.warnings[0], "⚠ 插件 \"d\"（nope 1）没找到：pluginDir 与包内 path 都没有");

    // With no plugin folder given, "a" falls back to the copy inside the package.
    const auto without = plugin::resolve(pkg(), std::nullopt, cfg);
    EXPECT_EQ(without.found[0].source, "包内 __plugin__");
}

TEST_F(PluginPackage, InstallRegistersEveryScriptAndBundle)
{
    write("pkg/__plugin__/prov/1/index.js",
        "\xEF\xBB\xBF\ndefine(\"__plugin__/wx9/index.js\", function(require, module, exports) {"
        " module.exports = { hello: require('./lib/two').name }; });\n"
        "define(\"__plugin__/wx9/lib/two.js\", function(require, module, exports) { exports.name = "
        "'two'; });");
    // A syntax error in one script must not keep the others from registering; it costs one log
    // line.
    write("pkg/__plugin__/prov/1/broken.js", "var = ;");
    const GameConfig cfg = config(R"({"plugins":{"wx9":{"provider":"prov","version":"1"}}})");
    auto created = runtime::MiniApp::create(100, 100);
    ASSERT_TRUE(created.is_ok());
    auto app = created.release_value();
    ASSERT_TRUE(app->init_profile(1).is_ok());
    const auto installed = plugin::install(*app, pkg(), std::nullopt, cfg);
    EXPECT_EQ(json::write(installed.table), R"({"wx9":"__plugin__/wx9/index"})");
    ASSERT_EQ(installed.log.size(), 2u);
    EXPECT_TRUE(installed.log[0].starts_with("⚠ 插件 wx9 的 broken.js 注册失败："))
        << installed.log[0];
    EXPECT_TRUE(installed.log[1].starts_with("🧩 插件 \"wx9\" 来自包内 __plugin__（"))
        << installed.log[1];
    // Both modules come from the one bundle file; broken.js is not counted.
    EXPECT_TRUE(installed.log[1].ends_with("，2 个模块）")) << installed.log[1];
    // requirePlugin looks aliases up in this global, so it has to be set before the first call.
    ASSERT_TRUE(app->eval("globalThis.__gamePlugins = " + json::write(installed.table)).is_ok());
    // The bare alias goes through the table to the index module, while a longer path names a
    // module inside the plugin. The index module reaches the same lib/two by a relative require,
    // hence "two" twice.
    auto hello = app->eval("requirePlugin('wx9').hello + ':' + requirePlugin('wx9/lib/two').name");
    ASSERT_TRUE(hello.is_ok()) << hello.error().message;
    EXPECT_EQ(hello.value(), "two:two");
    auto missing = app->eval("try { requirePlugin('zz') } catch (e) { e.message }");
    EXPECT_EQ(missing.value(), "plugin \"zz\" is not defined（game.json 的 plugins 里没有声明）");
}

TEST(PlatformScan, CountsNamespaceUses)
{
    struct Case {
        const char* text;
        std::uint64_t tt;
    };
    // A use needs the name, a dot and the start of a member. A letter, digit, "_", "$" or dot just
    // before the name rules it out, so "tt.tt.a" counts once: the second "tt" follows a dot.
    const Case cases[] = {
        { "tt.login(); tt.showToast()", 2 },
        { "window.tt.login(); mytt.login(); tt.$x; _tt.a; $tt.a; 1tt.a", 0 },
        { "(tt.login)", 1 },
        { "tt.", 0 },
        { "tt.tt.a", 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::scan::count_ns(c.text, "tt"), c.tt) << c.text;
}

TEST_F(PluginPackage, ScanStopsAtTheFirstWxUse)
{
    write("pkg/game.js", "tt.login(); tt.showToast();");
    write("pkg/__plugin__/x.js", "tt.a(); tt.b(); tt.c();");
    write("pkg/libs/__plugin__/y.js", "tt.d();");
    // Two from game.js and one from libs/__plugin__/y.js; the three in the root __plugin__ folder
    // are skipped.
    EXPECT_EQ(platform::scan::scan_package(pkg()), (platform::scan::Uses { 3, 0 }));
    write("pkg/a.js", "wx.getSystemInfoSync(); wx.x();");
    write("pkg/z.js", "tt.e();");
    // a.js decides: z.js is never read.
    EXPECT_EQ(platform::scan::scan_package(pkg()), (platform::scan::Uses { 2, 2 }));
    // A folder that does not exist counts as no uses and is not an error.
    EXPECT_EQ(platform::scan::scan_package(m_root / "missing"), (platform::scan::Uses { 0, 0 }));
}

} // namespace
} // namespace zrv::game

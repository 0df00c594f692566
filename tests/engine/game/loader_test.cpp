/*
 * Builds small script packages on disk and drives them through the loader into real MiniApp
 * instances. Each test writes its files first, then lists, registers or precompiles the folder,
 * and checks the outcome in the returned report and by evaluating script in the app. A script that
 * breaks out of its module wrapper would show up as a leaked global. The cache test sets the data
 * directory before precompiling, because the later starts must find the cache in that same place.
 */
#include "engine/game/loader.h"

#include "engine/base/data_dir.h"
#include "engine/runtime/app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zrv::game {
namespace {

namespace fs = std::filesystem;

class LoaderPackage : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep parallel runs in separate folders; remove_all then
        // clears leftovers from an earlier process that had the same id.
        m_root = fs::temp_directory_path()
            / ("zrv-loader-" + std::to_string(::getpid()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override { fs::remove_all(m_root); }

    void write(const std::string& rel, const std::string& text)
    {
        fs::create_directories((m_root / rel).parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the loader reads it.
        std::ofstream(m_root / rel, std::ios::binary) << text;
    }

    std::unique_ptr<runtime::MiniApp> app()
    {
        auto created = runtime::MiniApp::create(375, 667);
        // EXPECT, because ASSERT returns without a value and so compiles only in void functions.
        EXPECT_TRUE(created.is_ok());
        auto a = created.release_value();
        EXPECT_TRUE(a->init_profile(1).is_ok());
        return a;
    }

    std::string eval(runtime::MiniApp& a, const std::string& code)
    {
        auto r = a.eval(code);
        // A failed eval turns into text, so a mismatch prints the script's own message.
        return r.is_ok() ? r.value() : "ERR " + r.error().message;
    }

    fs::path m_root;
};

TEST_F(LoaderPackage, CollectsScriptsByTheirModuleNames)
{
    for (const char* f : { "game.js", "util.js", "Boot.JS", "__plugin__/x.js",
             "levels/__plugin__/x.js", "stage1/game.js", "a.js", "a.js.js", "notes.txt" })
        write(f, "");
    std::vector<std::string> names;
    // a.js and a.js.js share the name "a", so the mark shows which file each entry came from and
    // pins their order. Boot.JS is left out because the extension is matched by case, and
    // __plugin__ is skipped at the package root only.
    for (const auto& m : loader::modules_of(m_root))
        names.push_back(m.name + (m.path.filename() == "a.js.js" ? "(2)" : ""));
    EXPECT_EQ(names,
        (std::vector<std::string> {
            "a", "a(2)", "game", "levels/__plugin__/x", "stage1/game", "util" }));
}

TEST_F(LoaderPackage, RegistersEveryModuleAndReportsEachFailure)
{
    write("a.js", "module.exports = 'first';");
    write("a.js.js", "module.exports = 'second';");
    write("broken.js", "var = ;");
    // Closing the factory early would run the rest at registration, outside any module.
    write("lib/never.js", "}); globalThis.escaped = 'ran'; (function () {");
    write("esm.js", "export const answer = 42;");
    write("uses.js", "module.exports = require('./esm').answer + 1;");
    auto a = app();
    const loader::Report report = loader::register_modules(*a, m_root);
    // Six files less two failures: a.js and a.js.js count separately although they share a name.
    EXPECT_EQ(report.registered, 4u);
    ASSERT_EQ(report.errors.size(), 2u);
    EXPECT_EQ(report.errors[0].name, "broken");
    EXPECT_EQ(report.errors[1].name, "lib/never");
    for (const loader::ModuleError& e : report.errors)
        EXPECT_NE(e.text.find("SyntaxError"), std::string::npos) << e.text;
    EXPECT_EQ(eval(*a, "typeof escaped"), "undefined");
    ASSERT_TRUE(loader::run_module(
        *a, "game", "globalThis.seen = require('./a') + ':' + require('./uses');")
                    .is_ok());
    // The later registration of "a" wins, hence "second"; uses.js adds 1 to the 42 exported by
    // esm.js.
    EXPECT_EQ(eval(*a, "seen"), "second:43");
    auto failed = loader::run_module(*a, "game", "throw new Error('boom')");
    ASSERT_TRUE(failed.is_error());
    EXPECT_NE(failed.error().message.find("boom"), std::string::npos);

    fs::remove_all(m_root);
    fs::create_directories(m_root);
    EXPECT_EQ(loader::register_modules(*a, m_root).registered, 0u);
}

TEST_F(LoaderPackage, PrecompiledSecondStartReadsTheCache)
{
    // A sibling of the package folder, so cache files are never scanned as package content;
    // TearDown does not cover it, so the test removes it itself.
    const fs::path data = m_root.string() + "-data";
    fs::remove_all(data);
    set_data_dir(data);
    std::string big = "module.exports = [";
    // 18 characters plus 11 per round pass 20000 after 1817 rounds; the closing 0 makes 1818
    // elements.
    while (big.size() < 20000)
        big += "1234567890,";
    big += "0].length;";
    write("big.js", big);
    write("small.js", "module.exports = 1;");
    // Large enough for the cache, but not a function body: never compiled into it, never run.
    write("escape.js",
        "}); globalThis.escaped = 'ran'; (function () {\n//" + std::string(17000, 'x'));
    write("game.js",
        "globalThis.n = require('./big') + require('./small');\n//" + std::string(17000, 'x'));

    const auto first = loader::precompile_package(m_root, data);
    // big and game as registered modules; escape is no module body.
    EXPECT_EQ(first.large, 2u);
    EXPECT_EQ(first.compiled, 2u);
    // Nothing has changed since the first pass, so both entries are found and not compiled again.
    EXPECT_EQ(loader::precompile_package(m_root, data).compiled, 0u);

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        auto a = app();
        const loader::Report report = loader::register_modules(*a, m_root);
        EXPECT_EQ(report.registered, 3u);
        EXPECT_EQ(report.cache_hits, 2u);
        ASSERT_EQ(report.errors.size(), 1u);
        EXPECT_EQ(report.errors[0].name, "escape");
        EXPECT_EQ(eval(*a, "typeof escaped"), "undefined");
    }
    auto a = app();
    ASSERT_TRUE(loader::register_modules(*a, m_root).errors.size() == 1u);
    std::string game;
    {
        std::ifstream in(m_root / "game.js");
        game.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_TRUE(loader::run_module(*a, "game", game).is_ok());
    EXPECT_EQ(eval(*a, "n"), "1819"); // 1818 elements and small's 1
    fs::remove_all(data);
}

} // namespace
} // namespace zrv::game

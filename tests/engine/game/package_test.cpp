/*
 * Checks how a package's size is worked out and how its subpackages are described, using files of
 * known length in temporary folders. Ignore rules come from project.config.json inside the
 * package, while subpackages come from a GameConfig parsed from text. The size tests combine the
 * two: ignored files, subpackage roots and the root plugin folder are all taken off the main size.
 * The glob matcher and the rule reader are first tested alone, since the sizes depend on them.
 */
#include "engine/game/config.h"
#include "engine/game/pack_ignore.h"
#include "engine/game/package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zrv::game {
namespace {

namespace fs = std::filesystem;

// A package in a fresh temporary folder, removed at the end of the test.
class TempPackage {
public:
    TempPackage()
    {
        // The serial number keeps two packages of one test apart, as the link test needs; the
        // process id separates parallel runs.
        m_root = fs::temp_directory_path()
            / ("zrv-pkg-" + std::to_string(::getpid()) + "-" + std::to_string(s_serial++));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    ~TempPackage() { fs::remove_all(m_root); }

    void file(const std::string& rel, std::size_t bytes) const
    {
        // Only the length matters to the size tests, so the content is filler.
        write(rel, std::string(bytes, 'x'));
    }
    void write(const std::string& rel, const std::string& text) const
    {
        fs::create_directories((m_root / rel).parent_path());
        std::ofstream(m_root / rel, std::ios::binary) << text;
    }
    [[nodiscard]] const fs::path& root() const { return m_root; }

private:
    // Shared by all instances and never reset, so a folder name is not reused within one process.
    static inline int s_serial = 0;
    fs::path m_root;
};

TEST(PackIgnoreGlob, MatchesByTheGlobRules)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        { "*.png", "a.png", true },
        { "*.png", "img/a.png", false },
        { "img/**", "img/a/b.png", true },
        { "img/**", "img", false },
        { "**/*.map", "a.map", true },
        { "**/*.map", "x/y/b.map", true },
        { "**/x", "ax", true },
        { "a?c", "abc", true },
        { "a?c", "a/c", false },
        { "", "", true },
        { "*", "", true },
        { "a*", "a/b", false },
        // Would take exponential time without remembering tried positions.
        { "*a*a*a*a*a*a*a*a*a*a*a*a*b",
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false },
        { "**a**a**a**a**a**a**a**a**b",
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/a", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pack_ignore::glob::m(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;

    // Patterns of a megabyte: neither the stack nor the memory grows with the pattern.
    const std::string stars(1 << 20, '*');
    std::string pairs;
    // Ends at 524288 pairs. Each pair needs an "a" of its own, so a text with twenty of them can
    // never match.
    while (pairs.size() < (1u << 20))
        pairs += "*a";
    struct Long {
        std::string pattern;
        const char* text;
        bool match;
    };
    // The stars string has 1048576 characters, an even count, so one more star in front makes the
    // run odd and flips the result for "/x".
    const Long long_cases[] = {
        { stars + "z", "assets/pad.z", true },
        { stars + "z", "assets/pad.y", false },
        { stars + "/x", "x", true }, // an even run takes the "/" as "**/" does
        { "*" + stars + "/x", "x", false }, // an odd run leaves it to be matched
        { pairs + "b", "aaaaaaaaaaaaaaaaaaaab", false },
        { std::string(1 << 20, '?'), "short", false },
    };
    for (const Long& c : long_cases)
        EXPECT_EQ(pack_ignore::glob::m(c.pattern, c.text), c.match)
            << c.pattern.substr(0, 8) << "… ~ " << c.text;
}

TEST(PackIgnore, ReadsRulesAndWarnsOnUnknownTypes)
{
    const PackIgnore rules = PackIgnore::from_json_text(R"({"packOptions":{"ignore":[
        {"type":"folder","value":"./assets/"},
        {"type":"file","value":"/a.txt"},
        {"type":"suffix","value":".png"},
        {"type":"prefix","value":"test"},
        {"type":"glob","value":"**/*.map"},
        {"type":"regexp","value":"x+"},
        {"type":"file"},
        "junk"
    ]}})");
    // Of eight entries five become rules. The regexp entry is dropped with a warning; the file
    // entry without a value and the bare string are dropped silently.
    EXPECT_EQ(rules.rules().size(), 5u);
    EXPECT_EQ(rules.warnings(),
        std::vector<std::string> { "project.config.json packOptions.ignore 的 \"regexp\" "
                                   "规则（x+）不支持，按不忽略算包大小" });
    struct Case {
        const char* rel;
        bool ignored;
    };
    // Folder and file values lose their leading "./" or "/" and are anchored at the package root:
    // "assets" covers the folder itself and what lies below it but not "assetsx", and "a.txt" does
    // not reach "b/a.txt". A prefix is plain text, so "test" also takes "tests".
    for (const Case& c :
        { Case { "assets", true }, Case { "assets/x/y.js", true }, Case { "assetsx/a.js", false },
            Case { "a.txt", true }, Case { "b/a.txt", false }, Case { "img/logo.png", true },
            Case { "tests", true }, Case { "x/y/b.map", true }, Case { "game.js", false } })
        EXPECT_EQ(rules.ignored(c.rel), c.ignored) << c.rel;
    // Broken JSON, or an ignore value that is not an array, gives an empty rule set rather than an
    // error.
    EXPECT_TRUE(PackIgnore::from_json_text("{").rules().empty());
    EXPECT_TRUE(PackIgnore::from_json_text(R"({"packOptions":{"ignore":{}}})").rules().empty());
}

GameConfig config_of(const char* text)
{
    auto c = GameConfig::parse(text);
    EXPECT_TRUE(c.is_ok());
    return c.release_value();
}

TEST(GamePackage, SizesLeaveOutSubpackagesPluginsAndIgnoredFiles)
{
    TempPackage p;
    p.file("game.js", 100);
    p.file("__plugin__/p/index.js", 1000);
    p.file("lib/__plugin__/x.js", 10);
    p.file("stage1/game.js", 5000);
    p.file("levels/boss.js", 300);
    p.file("img/a.png", 70);
    const GameConfig config = config_of(R"({"subpackages":[
        {"root":"stage1/","independent":true},{"name":"boss","root":"./levels/boss.js"},{"root":"nope/"}]})");
    // The root __plugin__ folder, the stage1 folder and the single file levels/boss.js are taken
    // off; a __plugin__ folder deeper down still counts with its 10 bytes.
    EXPECT_EQ(package::main_bytes(p.root(), config), 100u + 10 + 70);

    p.write(
        "project.config.json", R"({"packOptions":{"ignore":[{"type":"suffix","value":".png"}]}})");
    // The configuration file is itself part of the package, so its own size joins the sum while
    // the 70 bytes of the image leave it.
    const std::uint64_t config_bytes = fs::file_size(p.root() / "project.config.json");
    EXPECT_EQ(package::main_bytes(p.root(), config), 100u + 10 + config_bytes);

    const package::Description d = package::describe(p.root(), config);
    // A root naming a script gives that module as entry and a null prefix; a folder root gives its
    // game module and a prefix. A missing name falls back to the root as written, and a root that
    // does not exist is still listed, with 0 bytes and a warning.
    EXPECT_EQ(json::write(d.subpackages),
        R"([{"bytes":5000,"entry":"stage1/game","independent":true,"name":"stage1/","prefix":"stage1/","root":"stage1/"},)"
        R"({"bytes":300,"entry":"levels/boss","independent":false,"name":"boss","prefix":null,"root":"./levels/boss.js"},)"
        R"({"bytes":0,"entry":"nope/game","independent":false,"name":"nope/","prefix":"nope/","root":"nope/"}])");
    EXPECT_EQ(d.warnings, std::vector<std::string> { "分包 \"nope/\" 的入口 nope/game.js 不存在" });

    // An empty prefix rule ignores everything.
    p.write("project.config.json", R"({"packOptions":{"ignore":[{"type":"prefix","value":""}]}})");
    EXPECT_EQ(package::main_bytes(p.root(), config), 0u);
}

TEST(GamePackage, WarnsAboveTheLimitsOnly)
{
    TempPackage p;
    p.file("game.js", package::kMainLimit);
    // A main package of exactly the limit raises no warning; the single byte of b.js below tips it
    // over.
    EXPECT_TRUE(package::describe(p.root(), GameConfig {}).warnings.empty());
    p.file("b.js", 1);
    p.file("big/game.js", package::kMainLimit + 1);
    const GameConfig config = config_of(R"({"subpackages":[{"root":"big","independent":true}]})");
    // One byte over still prints as 4.0MB after rounding, so the comparison must use bytes and not
    // the printed figure.
    EXPECT_EQ(package::describe(p.root(), config).warnings,
        (std::vector<std::string> { "主包 4.0MB，超过微信的 4MB 上限（packOptions.ignore 已扣除）",
            "独立分包 \"big\" 4.0MB，超过微信的 4MB 上限" }));
}

TEST(GamePackage, LinksStayInsideAndFoldersCountOnce)
{
    TempPackage outside;
    outside.file("secret.bin", 9999);
    TempPackage p;
    p.file("game.js", 10);
    p.file("data/a.bin", 20);
    fs::create_directory_symlink(p.root() / "data", p.root() / "again"); // same folder twice
    fs::create_directory_symlink(p.root(), p.root() / "data" / "loop"); // back to an ancestor
    fs::create_symlink(outside.root() / "secret.bin", p.root() / "out.bin"); // leaves the package
    // 10 for game.js and 20 for a.bin: the second path to data adds nothing, the loop ends, and
    // the 9999 bytes outside stay out.
    EXPECT_EQ(package::main_bytes(p.root(), GameConfig {}), 30u);

    // Subpackage roots that would leave the package count nothing and are said so.
    const GameConfig config = config_of(R"({"subpackages":[{"name":"up","root":"../x"}]})");
    const auto d = package::describe(p.root(), config);
    EXPECT_EQ(d.subpackages[0]["bytes"], 0);
    EXPECT_NE(d.warnings.back().find("越出了包目录"), std::string::npos);
}

TEST(GamePackage, EntriesAndTheStartingSubpackage)
{
    EXPECT_EQ(package::entry_of(Subpackage { "s", "stage1/", false }),
        (package::Entry { "stage1/game", "stage1/" }));
    EXPECT_EQ(package::entry_of(Subpackage { "b", "./levels/boss.js", false }),
        (package::Entry { "levels/boss", std::nullopt }));
    // The leading slash and both .js endings go, which gives the same name the loader gives such a
    // file.
    EXPECT_EQ(package::entry_of(Subpackage { "j", "/a.js.js", false }),
        (package::Entry { "a", std::nullopt }));

    const GameConfig config = config_of(
        R"({"subpackages":[{"root":"stage1","independent":true},{"name":"two","root":"s2"}]})");
    // Found by its root, with the surrounding slashes ignored, since this subpackage has no name
    // of its own.
    auto found = package::entry_subpackage(config, "/stage1/");
    ASSERT_TRUE(found.is_ok());
    EXPECT_EQ(found->name, "stage1");
    EXPECT_EQ(found->entry.module, "stage1/game");
    auto dependent = package::entry_subpackage(config, "two");
    ASSERT_TRUE(dependent.is_error());
    EXPECT_EQ(dependent.error().message,
        "分包 \"two\" 不是独立分包（independent: true），不能直接从它启动");
    EXPECT_EQ(package::entry_subpackage(config, "x").error().message,
        "创建选项 entrySubpackage=\"x\" 在 game.json 的 subpackages 里找不到");
}

} // namespace
} // namespace zrv::game

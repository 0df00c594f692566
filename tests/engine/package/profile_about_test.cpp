/*
 * Tests how a package folder is classified by app.json and game.json at its root, and how the
 * about record and its dialog text are built. The tests that need files write them into a
 * temporary folder that removes itself, then compare whole messages or JSON dumps, so exact
 * wording counts.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "engine/package/about.h"
#include "engine/package/profile.h"

namespace zrv::package {
namespace {

namespace fs = std::filesystem;

// Temporary package folder, deleted when the object goes out of scope. The package sits one level
// below the unique directory so that its own name can be chosen: the first about record takes its
// name "shop" from there.
struct Folder {
    fs::path path;
    explicit Folder(const char* leaf = "demo")
    {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char name[] = "/tmp/zorv-profile-XXXXXX";
        base = ::mkdtemp(name);
        path = base / leaf;
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(base); }
    // Creates no directories: the parent of rel must already exist under path.
    void write(const char* rel, const std::string& text)
    {
        std::ofstream(path / rel, std::ios::binary) << text;
    }
    // The unique directory itself; removal starts here, so the package folder goes with it.
    fs::path base;
};

TEST(Profile, DetectsByFilesAtTheRoot)
{
    struct Case {
        const char* name;
        bool app_file;
        bool game_file;
        bool game_folder;
        const char* want;
    };
    // "0" and "1" are the integer values of the detected Profile. AppWithGameFolder makes a
    // directory called game.json, which must not count as a game file, so the result stays "0" and
    // not "both".
    const Case cases[] = {
        { "App", true, false, false, "0" },
        { "AppWithGameFolder", true, false, true, "0" },
        { "Game", false, true, false, "1" },
        { "Both", true, true, false, "both" },
        { "Neither", false, false, false, "neither" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        if (c.app_file) f.write("app.json", "{}");
        if (c.game_file) f.write("game.json", "{}");
        if (c.game_folder) fs::create_directories(f.path / "game.json");
        auto kind = profile::detect(f.path);
        std::string got;
        if (auto* e = std::get_if<ProfileError>(&kind))
            got = e->kind == ProfileError::Kind::Both ? "both" : "neither";
        else
            got = std::to_string(static_cast<int>(std::get<Profile>(kind)));
        EXPECT_EQ(got, c.want);
    }
}

TEST(Profile, RequireMiniProgramTexts)
{
    Folder both;
    both.write("app.json", "{}");
    both.write("game.json", "{}");
    auto r = profile::require_mini_program(both.path);
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error().message,
        both.path.string() + " 下同时有 app.json 与 game.json：一个包只能是小程序或小游戏之一");
    Folder game;
    game.write("game.json", "{}");
    EXPECT_EQ(profile::require_mini_program(game.path).error().message,
        game.path.string() + " 是小游戏（有 game.json），不能按小程序打开");
    Folder none;
    EXPECT_EQ(profile::require_mini_program(none.path).error().message,
        "不是小程序也不是小游戏：" + none.path.string() + " 下没有 app.json / game.json");
}

TEST(About, RecordFromProjectConfigAndAppJson)
{
    Folder f("shop");
    f.write("project.config.json",
        R"({"appid":"  touristappid ","description":"项目配置文件，详见文档"})");
    auto app = nlohmann::json::parse(R"({"pages":["a/a",3,"b/b"],
        "subPackages":[{"root":"pkg/","pages":["x/x"]},{"root":"none"}],
        "subpackages":[{"pages":["y/y"]}]})");
    // The padded placeholder appid and the stock description both come out empty. With no
    // entryPagePath and no window title, the first page and the folder name fill in.
    auto record = about::about(f.path, app);
    EXPECT_EQ(record.dump(),
        R"({"appId":"","description":"","engine":"zorvane 0.1.0","entryPage":"a/a","name":"shop","pageCount":4})");
    app["entryPagePath"] = "";
    app["window"] = { { "navigationBarTitleText", " 商店 " } };
    f.write("project.config.json", R"({"appid":7,"description":"说明：项目配置文件"})");
    // An entryPagePath that is present but empty is kept instead of falling back to a/a. The title
    // is trimmed and beats the folder name, a numeric appid counts as unset, and a description
    // that merely contains the stock phrase later in its text survives.
    record = about::about(f.path, app);
    EXPECT_EQ(record.dump(),
        R"({"appId":"","description":"说明：项目配置文件","engine":"zorvane 0.1.0","entryPage":"","name":"商店","pageCount":4})");
    f.write("project.config.json", R"({"appid":" wx123 ","projectname":"Demo"})");
    EXPECT_EQ(about::project_app_id(f.path), "wx123");
    // A null app record is allowed; the name then comes from projectname, ahead of the folder
    // name.
    EXPECT_EQ(about::about(f.path, nullptr)["name"], "Demo");
    f.write("project.config.json", "{broken");
    EXPECT_TRUE(about::project_config(f.path).is_null());
}

TEST(About, DialogText)
{
    struct Case {
        const char* name;
        const char* record;
        const char* title;
        const char* body;
    };
    const Case cases[] = {
        { "Full",
            R"({"name":"店","description":"卖东西","appId":"wx1","entryPage":"a/a","pageCount":2,"engine":"zorvane 0.1.0"})",
            "关于店", "卖东西\nAppID：wx1\n入口：a/a（共 2 页）\n引擎：zorvane 0.1.0" },
        { "EmptyIdNegativeCount", R"({"appId":"","pageCount":-1})", "关于小程序",
            "AppID：未设置\n入口：（共 0 页）\n引擎：" },
        { "FractionalCount", R"({"pageCount":2.5})", "关于小程序",
            "AppID：未设置\n入口：（共 0 页）\n引擎：" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = about::dialog_text(nlohmann::json::parse(c.record));
        EXPECT_EQ(text.title, c.title);
        EXPECT_EQ(text.body, c.body);
    }
}

} // namespace
} // namespace zrv::package

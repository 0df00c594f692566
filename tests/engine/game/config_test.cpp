/*
 * Parses game.json text and checks either the exact error message or the fields, warnings and
 * unknown keys that come out. A wrong type on most known keys fails the whole parse, while an
 * unknown orientation word or preload name only adds a warning. The last test covers the WebGL
 * sample count, where an environment variable goes before the option; it resets the env module
 * after each change so that the next read sees it.
 */
#include "engine/game/config.h"

#include "engine/base/env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zrv::game {
namespace {

// The name labels the trace, text is the whole input, and error must equal the full message, not
// just a part of it.
struct ErrorCase {
    const char* name;
    const char* text;
    const char* error;
};

TEST(GameConfig, RejectsMalformedShapesWithTheirMessage)
{
    // Messages carry the path of the failing value, with list positions counted from 0 and the key
    // spelled as the input has it: the second entry of subPackages is reported as subPackages[1].
    // A missing member and an entry of the wrong type give the same message for root and provider.
    const ErrorCase cases[] = {
        { "TopLevelArray", "[1]", "game.json 顶层必须是对象" },
        { "OrientationNumber", R"({"deviceOrientation":1})",
            "game.json deviceOrientation 应当是字符串" },
        { "DesktopOrientationBool", R"({"desktopDeviceOrientation":true})",
            "game.json desktopDeviceOrientation 应当是字符串" },
        { "StatusBarString", R"({"showStatusBar":"yes"})", "game.json showStatusBar 应当是布尔值" },
        { "ResizableNumber", R"({"resizable":0})", "game.json resizable 应当是布尔值" },
        { "TimeoutArray", R"({"networkTimeout":[]})", "game.json networkTimeout 应当是对象" },
        { "TimeoutNegative", R"({"networkTimeout":{"request":-1}})",
            "game.json networkTimeout.request 应当是非负数字" },
        { "TimeoutString", R"({"networkTimeout":{"uploadFile":"5"}})",
            "game.json networkTimeout.uploadFile 应当是非负数字" },
        { "WorkersNoPath", R"({"workers":{"isSubpackage":true}})",
            "game.json workers.path 应当是字符串" },
        { "WorkersNumber", R"({"workers":3})", "game.json workers 应当是字符串或对象" },
        { "SubpackagesObject", R"({"subpackages":{}})", "game.json subpackages 应当是数组" },
        { "SecondSubPackageNoRoot", R"({"subPackages":[{"root":"a"},{"name":"b"}]})",
            "game.json subPackages[1].root 必填" },
        { "SubpackageNotObject", R"({"subpackages":["a"]})", "game.json subpackages[0].root 必填" },
        { "PreloadString", R"({"parallelPreloadSubpackages":"a"})",
            "game.json parallelPreloadSubpackages 应当是数组" },
        { "OpenDataNumber", R"({"openDataContext":1})", "game.json openDataContext 应当是字符串" },
        { "PluginsArray", R"({"plugins":[]})", "game.json plugins 应当是对象" },
        { "PluginNoProvider", R"({"plugins":{"p":{"version":"1"}}})",
            "game.json plugins.p.provider 必填" },
        { "PluginNotObject", R"({"plugins":{"q":"x"}})", "game.json plugins.q.provider 必填" },
        // The first reader in order wins, whatever order the file has.
        { "FirstReaderWins", R"({"plugins":[],"showStatusBar":1})",
            "game.json showStatusBar 应当是布尔值" },
        { "TimeoutsReadLast", R"({"networkTimeout":{"request":"x"},"plugins":[]})",
            "game.json plugins 应当是对象" },
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = GameConfig::parse(c.text);
        // This has to stop the test on failure, since the next line reads the error of a result
        // that might hold a config.
        ASSERT_TRUE(config.is_error());
        EXPECT_EQ(config.error().message, c.error);
    }
    auto broken = GameConfig::parse("{\"a\":");
    ASSERT_TRUE(broken.is_error());
    EXPECT_TRUE(broken.error().message.starts_with("game.json 不是合法的 JSON："));
    // The JSON parser's own wording follows the prefix. Only its presence is checked, so a change
    // in that wording does not break the test.
    EXPECT_GT(broken.error().message.size(), std::string("game.json 不是合法的 JSON：").size());
}

TEST(GameConfig, EmptyOrBlankTextGivesDefaults)
{
    // Neither text is valid JSON, yet both act like an empty object instead of raising the syntax
    // error. Even raw is an object, so callers can look up keys in it without a check.
    for (const char* text : { "", "  \n\t " }) {
        auto config = GameConfig::parse(text);
        ASSERT_TRUE(config.is_ok());
        EXPECT_EQ(config->orientation, GameOrientation::Portrait);
        EXPECT_EQ(config->desktop_orientation, GameOrientation::Portrait);
        EXPECT_FALSE(config->show_status_bar);
        EXPECT_EQ(config->request_timeout_ms, 60000u);
        EXPECT_EQ(config->download_file_timeout_ms, 60000u);
        EXPECT_FALSE(config->workers);
        EXPECT_TRUE(config->subpackages.empty());
        EXPECT_TRUE(config->plugins.empty());
        EXPECT_TRUE(config->warnings.empty());
        EXPECT_TRUE(config->raw.is_object());
    }
}

TEST(GameConfig, ReadsOrientationsAndWarnsOnUnknownWords)
{
    // Orientation words are case-sensitive. The capital L makes this an unknown word, which falls
    // back to portrait with one warning and does not fail the parse.
    auto capital = GameConfig::parse(R"({"deviceOrientation":"Landscape"})");
    ASSERT_TRUE(capital.is_ok());
    EXPECT_EQ(capital->orientation, GameOrientation::Portrait);
    ASSERT_EQ(capital->warnings.size(), 1u);
    EXPECT_EQ(capital->warnings[0],
        "game.json deviceOrientation 的值 \"Landscape\" 不合法，按 portrait 处理");

    auto right = GameConfig::parse(R"({"deviceOrientation":"landscapeRight"})");
    ASSERT_TRUE(right.is_ok());
    EXPECT_EQ(right->orientation, GameOrientation::LandscapeRight);
    // Without a desktop value, the device orientation applies to the desktop as well.
    EXPECT_EQ(right->desktop_orientation, GameOrientation::LandscapeRight);

    // A null desktop value counts as absent, so it too takes the device orientation instead of
    // raising the type error.
    auto both = GameConfig::parse(
        R"({"deviceOrientation":"landscape","desktopDeviceOrientation":null,"showStatusBar":true})");
    ASSERT_TRUE(both.is_ok());
    EXPECT_EQ(both->desktop_orientation, GameOrientation::Landscape);
    EXPECT_TRUE(both->show_status_bar);
}

TEST(GameConfig, ReadsTimeoutsTruncatedAndNullAsDefault)
{
    // Fractions are cut, not rounded, so 1500.9 gives 1500. Null keeps the default of 60000, and
    // -0.0 passes the non-negative check because it equals 0. 1e30 does not fit in 64 bits and
    // must be capped before conversion, since casting an out-of-range double to an integer is
    // undefined in C++.
    auto config = GameConfig::parse(
        R"({"networkTimeout":{"request":1500.9,"connectSocket":null,"uploadFile":-0.0,"downloadFile":1e30}})");
    ASSERT_TRUE(config.is_ok());
    EXPECT_EQ(config->request_timeout_ms, 1500u);
    EXPECT_EQ(config->connect_socket_timeout_ms, 60000u);
    EXPECT_EQ(config->upload_file_timeout_ms, 0u);
    EXPECT_EQ(config->download_file_timeout_ms, UINT64_MAX);
}

TEST(GameConfig, ReadsWorkersSubpackagesPreloadAndPlugins)
{
    // Both spellings of the subpackage key appear at once, and their entries end up in one list.
    // The flags given as "true" and 1 are deliberate near misses: only a real boolean true
    // switches them on, and other types read as false without an error.
    auto config = GameConfig::parse(R"({
        "workers": {"path": "w", "isSubpackage": "true"},
        "subpackages": [{"root": "/stage1/", "name": "s1", "independent": true}],
        "subPackages": [{"root": "stage2"}, {"root": "stage3", "independent": 1}],
        "parallelPreloadSubpackages": ["stage1", {"name": "s1"}, 3, {"name": "nope"}],
        "openDataContext": "odc",
        "plugins": {"z": {"provider": "wxz", "path": "pz"}, "a": {"provider": "wxa", "version": 2}},
        "iOSHighPerformance": true,
        "foo": 1, "Bar": 2
    })");
    ASSERT_TRUE(config.is_ok()) << config.error().message;
    EXPECT_EQ(config->workers, "w");
    EXPECT_FALSE(config->workers_is_subpackage);
    // An entry without a name takes its root as the name. The root keeps its slashes as written.
    const std::vector<Subpackage> subs { { "s1", "/stage1/", true }, { "stage2", "stage2", false },
        { "stage3", "stage3", false } };
    EXPECT_EQ(config->subpackages, subs);
    // The plain string stage1 draws no warning although that package is named s1 and its root is
    // /stage1/, so outer slashes do not matter for the match. The 3 is dropped with a warning,
    // while nope is warned about but stays in the list.
    EXPECT_EQ(config->preload_subpackages, (std::vector<std::string> { "stage1", "s1", "nope" }));
    EXPECT_EQ(config->warnings,
        (std::vector<std::string> { "game.json parallelPreloadSubpackages 的一项没有 name，忽略",
            "game.json parallelPreloadSubpackages 里的 \"nope\" 不在 subpackages 里" }));
    EXPECT_EQ(config->open_data_context, "odc");
    // Plugins come out ordered by name, a before z, although the input has z first. The numeric
    // version of a becomes an empty string rather than an error.
    const std::vector<Plugin> plugins { { "a", "wxa", "", std::nullopt },
        { "z", "wxz", "", std::string("pz") } };
    EXPECT_EQ(config->plugins, plugins);
    // Unknown keys are sorted too. iOSHighPerformance is not among them and can be read through
    // raw.
    EXPECT_EQ(config->unknown_keys, (std::vector<std::string> { "Bar", "foo" }));
    EXPECT_EQ(config->raw["iOSHighPerformance"], true);

    auto worker_sub = GameConfig::parse(R"({"workers":{"path":"w","isSubpackage":true}})");
    ASSERT_TRUE(worker_sub.is_ok());
    EXPECT_TRUE(worker_sub->workers_is_subpackage);
}

TEST(GameConfig, MsaaSamplesFollowTheVariableThenTheOption)
{
    struct Case {
        const char* name;
        const char* env;
        std::optional<std::int32_t> option;
        std::uint32_t samples;
    };
    // A readable variable beats the option, and the result is held between 0 and 8: "16" gives 8
    // despite the option 1, and "-3" gives 0. Surrounding spaces and one plus sign are accepted.
    // Text that is no number falls through to the option, then to 4. A number too large to parse
    // counts as unreadable, so "99999999999" gives 4, not 8.
    const Case cases[] = {
        { "Default", nullptr, std::nullopt, 4 },
        { "Option", nullptr, 2, 2 },
        { "OptionClamped", nullptr, 99, 8 },
        { "Sixteen", "16", 1, 8 },
        { "MinusThree", "-3", 5, 0 },
        { "Letter", "x", 6, 6 },
        { "Spaces", " 2 ", std::nullopt, 2 },
        { "Plus", "+3", std::nullopt, 3 },
        { "PlusMinus", "+-3", 7, 7 },
        { "Overflow", "99999999999", std::nullopt, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases without a variable must remove it, or a value from the previous case or the
        // calling shell would win over the option. The final 1 tells setenv to overwrite an
        // existing value.
        if (c.env)
            setenv("ZORV_WEBGL_MSAA", c.env, 1);
        else
            unsetenv("ZORV_WEBGL_MSAA");
        env::reset_for_testing();
        EXPECT_EQ(config::webgl_msaa_samples(c.option), c.samples);
    }
    // The environment belongs to the whole process, so the last case's value would otherwise reach
    // tests that run later.
    unsetenv("ZORV_WEBGL_MSAA");
    env::reset_for_testing();
}

} // namespace
} // namespace zrv::game

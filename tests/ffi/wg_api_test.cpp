// The web game family of the C interface over a real package.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/temp_package.h"
#include "zorvane/zorvane.h"

using zrv::test_support::TempPackage;
using Files = std::map<std::string, std::string>;

namespace {

TEST(WgApi, AGameThroughTheCInterface)
{
    TempPackage pkg(Files { { "game.json", R"({"iOSHighPerformance":true})" }, { "game.js", "" },
        { "a.png", "png" }, { "b.png", "png2" } });
    ZrvWebGame* game
        = zrv_wg_create(pkg.root().c_str(), pkg.data().c_str(), 300, 200, "null", 2.0f);
    // ASSERT ends the test here on null, since every later call uses this handle.
    ASSERT_NE(game, nullptr);
    // Nothing waits once creation's own snippets are taken.
    zrv_wg_free_string(zrv_wg_take_js(game));
    // The take above emptied the queue, so this one returns null and the pending count is 0.
    EXPECT_EQ(zrv_wg_take_js(game), nullptr);
    EXPECT_EQ(zrv_wg_pending(game), 0);

    // An answer's NUL characters are removed.
    zrv_wg_post(game, R"({"n":"storage_set","a":["k","v"]})");
    // The second argument is itself JSON inside a string, hence the doubled escaping.
    char* answer = zrv_wg_call(
        game, R"({"n":"fs","a":["readFile","{\"filePath\":\"a.png\",\"encoding\":\"utf8\"}"]})");
    ASSERT_NE(answer, nullptr);
    EXPECT_NE(std::strstr(answer, "png"), nullptr) << answer;
    zrv_wg_free_string(answer);
    zrv_wg_host_reply(game, 3, 1, "{\"a\":\"x\\u0000y\"}");
    char* js = zrv_wg_take_js(game);
    ASSERT_NE(js, nullptr);
    // The id 3 and ok value 1 come back as 3 and true. The JSON reply is wrapped as a JavaScript
    // string literal, so its quotes and its backslash each gain a backslash.
    EXPECT_STREQ(js, "__resolveHostCall(3, true, \"{\\\"a\\\":\\\"x\\\\u0000y\\\"}\");");
    zrv_wg_free_string(js);

    // Resources: one pointer per content type; a missing file leaves the outputs alone.
    size_t len_a = 0, len_b = 0, untouched = 77;
    const char* type_a = nullptr;
    const char* type_b = nullptr;
    uint8_t* a = zrv_wg_resource(game, "/a.png", &len_a, &type_a);
    uint8_t* b = zrv_wg_resource(game, "/b.png", &len_b, &type_b);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The length counts file bytes without a terminator: "png" is 3.
    EXPECT_EQ(len_a, 3u);
    EXPECT_STREQ(type_a, "image/png");
    // Compares the two addresses, not the text.
    EXPECT_EQ(type_a, type_b);
    // Byte buffers go back with their length, unlike the strings.
    zrv_wg_free_bytes(a, len_a);
    zrv_wg_free_bytes(b, len_b);
    // 77 is a marker: it survives only if the failed lookup writes no length.
    EXPECT_EQ(zrv_wg_resource(game, "/missing.png", &untouched, nullptr), nullptr);
    EXPECT_EQ(untouched, 77u);

    float l = 0, t = 0, w = 0, h = 0;
    zrv_wg_menu_button(game, &l, &t, &w, &h);
    EXPECT_GT(w, 0);
    EXPECT_EQ(h, 32);
    zrv_wg_set_debug(game, 1);
    EXPECT_EQ(zrv_wg_debug_enabled(game), 1);
    // Withdrawing permission also turns off the debug mode enabled just above.
    zrv_wg_set_debug_allowed(game, 0);
    EXPECT_EQ(zrv_wg_debug_enabled(game), 0);
    char* event = zrv_wg_take_event(game);
    ASSERT_NE(event, nullptr);
    zrv_wg_free_string(event);
    zrv_wg_destroy(game);
}

TEST(WgApi, PackageProbes)
{
    // Expected results of zrv_wg_support and zrv_wg_wanted for one game.json. Only a real boolean
    // true gives wanted 1; the string "yes" counts as 0. The key with a trailing "+" gives 2 even
    // beside a plain false, and unparsable JSON gives -1 from both.
    struct Case {
        const char* game_json;
        int support;
        int wanted;
    };
    const Case cases[] = {
        { R"({"iOSHighPerformance":true})", 0, 1 },
        { R"({"iOSHighPerformance":false})", 0, 0 },
        { R"({"iOSHighPerformance":"yes"})", 0, 0 },
        { R"({"iOSHighPerformance+":true,"iOSHighPerformance":false})", 0, 2 },
        { R"({"iOSHighPerformance":true,"openDataContext":"od"})", 1, 1 },
        { "{", -1, -1 },
    };
    for (const Case& c : cases) {
        TempPackage pkg(Files { { "game.json", c.game_json }, { "game.js", "" } });
        EXPECT_EQ(zrv_wg_support(pkg.root().c_str()), c.support) << c.game_json;
        EXPECT_EQ(zrv_wg_wanted(pkg.root().c_str()), c.wanted) << c.game_json;
    }
    // Here the script decides: valid, empty settings with tt calls in game.js give support 3.
    TempPackage tt(
        Files { { "game.json", "{}" }, { "game.js", "tt.showToast({}); tt.login({});" } });
    EXPECT_EQ(zrv_wg_support(tt.root().c_str()), 3);
    // A package without game.json reports -1, just as broken JSON does.
    TempPackage none(Files { { "game.js", "" } });
    EXPECT_EQ(zrv_wg_wanted(none.root().c_str()), -1);
}

} // namespace

/*
 * Passes small system-info objects to chrome::apply, which writes the status bar height, safe area
 * and menu button into them in place, and compares the results. Insets, window shape, platform and
 * capsule width determine the values, while keys found in the second argument are left as they
 * were. The insets and the capsule width have their own parsing functions, tested last.
 */
#include "engine/game/chrome.h"

#include "engine/json/json.h"

#include <gtest/gtest.h>

namespace zrv::game {
namespace {

// The status bar height starts at 0, so finding 44 later proves that apply replaced it.
JsonValue info(float w, float h, const char* platform)
{
    return JsonValue { { "windowWidth", w }, { "windowHeight", h }, { "platform", platform },
        { "statusBarHeight", 0 } };
}

// The order is top, right, bottom, left.
const SafeInsets kPhone { 44, 0, 34, 0 };

TEST(GameChrome, PhoneInsetsGiveTheSafeAreaAndCapsule)
{
    JsonValue sys = info(375, 667, "ios");
    // The safe area ends at 667 - 34 = 633 and is 633 - 44 = 589 high. The capsule's right edge is
    // 375 - 7 = 368, its left 368 - 87 = 281 and its top 44 + 4 = 48.
    chrome::apply(sys, JsonValue::object(), kPhone, WindowShape::Portrait, 87);
    EXPECT_EQ(sys["statusBarHeight"], 44.0);
    EXPECT_EQ(json::write(sys["safeArea"], json::Floats::WholeAsIntegers),
        R"({"bottom":633,"height":589,"left":0,"right":375,"top":44,"width":375})");
    EXPECT_EQ(json::write(sys["safeAreaInsets"], json::Floats::WholeAsIntegers),
        R"({"bottom":34,"left":0,"right":0,"top":44})");
    EXPECT_EQ(json::write(sys["menuButton"], json::Floats::WholeAsIntegers),
        R"({"bottom":80,"height":32,"left":281,"right":368,"top":48,"width":87})");
}

TEST(GameChrome, LandscapeOrAndroidMovesTheCapsuleDown)
{
    struct Case {
        const char* name;
        WindowShape shape;
        const char* platform;
        float top;
    };
    // The capsule sits 8 below the top inset in landscape or on Android, giving 44 + 8 = 52, and
    // otherwise 4 below it. The platform name is matched without regard to case.
    const Case cases[] = {
        { "Landscape", WindowShape::Landscape, "ios", 52 },
        { "AndroidAnyCase", WindowShape::Portrait, "AnDroid", 52 },
        { "Devtools", WindowShape::Portrait, "devtools", 48 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonValue sys = info(375, 667, c.platform);
        chrome::apply(sys, JsonValue::object(), kPhone, c.shape, 87);
        EXPECT_EQ(sys["menuButton"]["top"], c.top);
        EXPECT_EQ(sys["menuButton"]["bottom"], c.top + 32);
        EXPECT_EQ(chrome::menu_button(kPhone, c.shape, c.platform, 375, 87),
            (MenuButtonRect { 281, c.top, 87, 32 }));
    }
}

TEST(GameChrome, HostKeysStand)
{
    JsonValue sys = info(375, 667, "ios");
    sys["safeArea"] = "host";
    // A key in the second argument protects only itself: safeArea keeps its value while the other
    // three are still filled in.
    chrome::apply(sys, JsonValue { { "safeArea", 1 } }, kPhone, WindowShape::Portrait, 87);
    EXPECT_EQ(sys["safeArea"], "host");
    EXPECT_EQ(sys["statusBarHeight"], 44.0);
    EXPECT_TRUE(sys["safeAreaInsets"].is_object());
    EXPECT_TRUE(sys["menuButton"].is_object());
}

TEST(GameChrome, WithoutInsetsOnlyANarrowCapsuleMoves)
{
    JsonValue sys = info(375, 667, "ios");
    const JsonValue before = sys;
    // With no insets and the usual width of 87 there is nothing to change, so the whole object
    // must stay equal.
    chrome::apply(sys, JsonValue::object(), std::nullopt, WindowShape::Portrait, 87);
    EXPECT_EQ(sys, before);
    // A narrower capsule keeps its right edge at 368, so its left becomes 368 - 43.5 = 324.5.
    chrome::apply(sys, JsonValue::object(), std::nullopt, WindowShape::Landscape, 43.5f);
    EXPECT_EQ(json::write(sys["menuButton"], json::Floats::WholeAsIntegers),
        R"({"bottom":56,"height":32,"left":324.5,"right":368,"top":24,"width":43.5})");
    JsonValue host_menu = info(375, 667, "ios");
    chrome::apply(
        host_menu, JsonValue { { "menuButton", 0 } }, std::nullopt, WindowShape::Portrait, 43.5f);
    EXPECT_FALSE(host_menu.contains("menuButton"));
}

TEST(GameChrome, ParsesInsetsAndCapsuleWidth)
{
    EXPECT_FALSE(chrome::parse_insets(JsonValue(3)));
    EXPECT_FALSE(chrome::parse_insets(JsonValue("top")));
    // Negative and non-numeric sides become 0 rather than failing the parse; only a value that is
    // no object gives no insets.
    EXPECT_EQ(chrome::parse_insets(JsonValue { { "top", -10 }, { "right", 5 }, { "bottom", "x" } }),
        (SafeInsets { 0, 5, 0, 0 }));

    EXPECT_EQ(chrome::capsule_width(nullptr), 87.0f);
    auto buttons = [](int n) {
        JsonValue list = JsonValue::array();
        for (int i = 0; i < n; ++i)
            list.push_back(JsonValue { { "id", std::to_string(i) } });
        return list;
    };
    const JsonValue one = buttons(1), three = buttons(3), six = buttons(6);
    // Each button adds 43.5, up to four: six give 4 x 43.5 = 174. No list counts as two buttons.
    EXPECT_EQ(chrome::capsule_width(&one), 43.5f);
    EXPECT_EQ(chrome::capsule_width(&three), 130.5f);
    EXPECT_EQ(chrome::capsule_width(&six), 174.0f);
}

} // namespace
} // namespace zrv::game

#include <gtest/gtest.h>

#include "engine/host/engine_options.h"

namespace zrv::host {
namespace {

EngineOptions parse(const char* text)
{
    auto r = EngineOptions::from_json(text);
    EXPECT_TRUE(r.is_ok()) << (r.is_error() ? r.error().message : "");
    return r.is_ok() ? r.release_value() : EngineOptions {};
}

TEST(EngineOptions, BlankAndNullGiveDefaults)
{
    for (const char* text : { "", "  \n\t ", "null", " null " }) {
        const EngineOptions o = parse(text);
        EXPECT_TRUE(o.host_apis.empty()) << text;
        EXPECT_TRUE(o.frameset_entries.is_null()) << text;
        EXPECT_FALSE(o.safe_area) << text;
        EXPECT_FALSE(o.navigation_bar) << text;
        EXPECT_EQ(o.platform(), "devtools");
    }
}

TEST(EngineOptions, RefusesBadJsonAndNonObjects)
{
    auto upper = EngineOptions::from_json("NULL");
    ASSERT_TRUE(upper.is_error());
    EXPECT_TRUE(upper.error().message.starts_with("选项 JSON 解析失败: ")) << upper.error().message;
    for (const char* text : { "[]", "1", "\"x\"", "true" }) {
        auto r = EngineOptions::from_json(text);
        ASSERT_TRUE(r.is_error()) << text;
        EXPECT_EQ(r.error().message, "选项必须是 JSON 对象");
    }
}

struct SameLayerCase {
    const char* name;
    const char* text;
    bool video, live;
    std::vector<std::string> views, overlay;
};

const SameLayerCase kSameLayer[] = {
    { "LivePlayerAlone", R"({"sameLayer":["live-player"]})", false, false, {}, {} },
    { "VideoLiveCamera", R"({"sameLayer":["video","live-player","camera"]})", true, true,
        { "camera" }, {} },
    { "OverlayLeavesSameLayerOut",
        R"({"nativeComponents":["web-view","video"],"sameLayer":["video"]})", true, false, {},
        { "web-view" } },
    { "NonStringsSkipped", R"({"sameLayer":["map",1,null,"camera"],"nativeComponents":"video"})",
        false, false, { "map", "camera" }, {} },
};

class EngineOptionsSameLayer : public testing::TestWithParam<SameLayerCase> { };

TEST_P(EngineOptionsSameLayer, DerivedLists)
{
    const auto& c = GetParam();
    const EngineOptions o = parse(c.text);
    EXPECT_EQ(o.same_layer_video(), c.video);
    EXPECT_EQ(o.same_layer_live(), c.live);
    EXPECT_EQ(o.same_layer_views(), c.views);
    EXPECT_EQ(o.overlay_components(), c.overlay);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineOptionsSameLayer, testing::ValuesIn(kSameLayer),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EngineOptions, ValueRules)
{
    const EngineOptions o
        = parse(R"({"hostApis":["a",3,null,"b"],"safeArea":{"top":-5,"bottom":"7","left":2.5},
        "debugAllowed":"no","systemInfo":{"platform":4},"menuButton":1,"navigationBar":true,
        "animHold":"yes","xformLayers":1,"debug":false,"frameset":"on","framesetMinWidth":800,"other":1,
        "launchOptions":[],"defaultRenderer":"skyline"})");
    EXPECT_EQ(o.host_apis, (std::vector<std::string> { "a", "b" }));
    ASSERT_TRUE(o.safe_area);
    EXPECT_EQ(*o.safe_area, (SafeArea { 0, 0, 0, 2.5f }));
    EXPECT_FALSE(o.debug_denied);
    EXPECT_EQ(o.platform(), "devtools");
    EXPECT_FALSE(o.menu_button);
    EXPECT_TRUE(o.navigation_bar);
    EXPECT_FALSE(o.anim_hold);
    EXPECT_FALSE(o.xform_layers);
    EXPECT_EQ(o.debug, false);
    EXPECT_EQ(json::write(o.frameset_entries), R"({"frameset":"on","framesetMinWidth":800})");
    EXPECT_FALSE(o.launch_options);
    EXPECT_EQ(o.default_renderer, "skyline");
    EXPECT_TRUE(parse(R"({"debugAllowed":false})").debug_denied);
    // An empty safe area is present: it makes the status bar 0, not 20.
    EXPECT_EQ(parse(R"({"safeArea":{}})").status_bar_height(), 0.0f);
}

struct InfoCase {
    const char* name;
    uint32_t w, h;
    const char* options;
    const char* expected; // members checked, as compact JSON
};

const InfoCase kInfo[] = {
    { "NoSafeArea", 375, 667, "{}",
        R"({"deviceOrientation":"portrait","safeArea":{"bottom":667.0,"height":647.0,"left":0.0,"right":375.0,"top":20.0,"width":375.0},"safeAreaInsets":{"bottom":0.0,"left":0.0,"right":0.0,"top":20.0},"statusBarHeight":20.0})" },
    { "Insets44And34", 390, 844, R"({"safeArea":{"top":44,"bottom":34}})",
        R"({"deviceOrientation":"portrait","safeArea":{"bottom":810.0,"height":766.0,"left":0.0,"right":390.0,"top":44.0,"width":390.0},"safeAreaInsets":{"bottom":34.0,"left":0.0,"right":0.0,"top":44.0},"statusBarHeight":44.0})" },
    { "SquareIsPortrait", 500, 500, "{}", R"({"deviceOrientation":"portrait"})" },
    { "WideIsLandscape", 800, 500, "{}", R"({"deviceOrientation":"landscape"})" },
    { "HostOverridesWindowHeight", 375, 667,
        R"({"systemInfo":{"windowHeight":500,"theme":"dark"}})",
        R"({"theme":"dark","windowHeight":500})" },
    { "ThreeCapsuleButtonsAddMenuButton", 375, 667,
        R"({"menuButton":true,"capsuleButtons":[{"id":"a"},{"id":"b"},{"id":"c"}]})",
        R"({"hasMenuButton":true})" },
    { "TwoCapsuleButtonsUseTheScriptFormula", 375, 667,
        R"({"menuButton":true,"capsuleButtons":[{"id":"a"},{"id":"b"}]})",
        R"({"hasMenuButton":false})" },
};

class SystemInfo : public testing::TestWithParam<InfoCase> { };

TEST_P(SystemInfo, ComputedMembers)
{
    const auto& c = GetParam();
    const JsonValue info = engine_options::system_info(c.w, c.h, parse(c.options), 3);
    const JsonValue expected = ZRV_MUST(json::parse(c.expected));
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (it.key() == "hasMenuButton") {
            EXPECT_EQ(info.contains("menuButton"), it.value().get<bool>());
            continue;
        }
        EXPECT_EQ(json::write(info[it.key()]), json::write(it.value())) << it.key();
    }
    EXPECT_EQ(info["pixelRatio"], 3.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemInfo, testing::ValuesIn(kInfo),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zrv::host

/*
 * Checks the capsule of buttons from its placement to its pixels. Window information in JSON gives
 * the rectangle, a list of button specs gives the segments, and a pad tracks which segment is held
 * between press and release. Layout and hit testing work in points, and drawing takes a scale of
 * 2. The last test compares drawn capsules with stored pictures, or rewrites those when the
 * environment variable is set.
 */
#include "engine/host/chrome/capsule.h"

#include "engine/json/json.h"
#include "tests/support/frame_dump/frame_dump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace zrv::chrome {
namespace {

JsonValue info(const char* text)
{
    return json::parse(text).release_value();
}

TEST(Capsule, Rectangles)
{
    struct Case {
        const char* name;
        const char* info;
        size_t n;
        Rect rect;
    };
    // A segment is 43.5 wide and the capsule ends 7 short of the window's right edge: 375 - 7 - 87
    // = 281 for two. Six segments are laid out as four, 174 wide, so x is 194. The top is the
    // status bar plus 4, or plus 8 on Android; a missing or zero status bar gives 24. A missing
    // window width counts as 375, and a menu button of zero width is ignored.
    const Case cases[] = {
        { "Ios", R"({"windowWidth":375,"statusBarHeight":44,"platform":"iOS"})", 2,
            { 281, 48, 87, 32 } },
        { "Android", R"({"windowWidth":375,"statusBarHeight":44,"platform":"Android"})", 2,
            { 281, 52, 87, 32 } },
        { "NoStatusBar", R"({"windowWidth":375,"platform":"ios"})", 2, { 281, 24, 87, 32 } },
        { "ZeroStatusBar", R"({"windowWidth":375,"statusBarHeight":0})", 2, { 281, 24, 87, 32 } },
        { "NoWindowWidth", R"({})", 2, { 281, 24, 87, 32 } },
        { "MenuButton", R"({"menuButton":{"left":1,"top":2,"width":3,"height":4}})", 2,
            { 1, 2, 3, 4 } },
        { "MenuButtonWidthZero",
            R"({"windowWidth":375,"menuButton":{"left":1,"top":2,"width":0,"height":4}})", 2,
            { 281, 24, 87, 32 } },
        { "OneSegment", R"({"windowWidth":375})", 1, { 324.5f, 24, 43.5f, 32 } },
        { "SixSegments", R"({"windowWidth":375})", 6, { 194, 24, 174, 32 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect r = capsule::rect_for(info(c.info), c.n);
        EXPECT_FLOAT_EQ(r.x, c.rect.x);
        EXPECT_FLOAT_EQ(r.y, c.rect.y);
        EXPECT_FLOAT_EQ(r.width, c.rect.width);
        EXPECT_FLOAT_EQ(r.height, c.rect.height);
    }
    EXPECT_FLOAT_EQ(capsule::width_for(3), 130.5f);
    const Rect r { 0, 0, 87, 32 };
    // The left and top edges belong to the capsule, the right and bottom ones do not. X = 86.9 is
    // still segment 1, since 86.9 / 43.5 is just under 2.
    EXPECT_EQ(capsule::segment_at(r, 2, 0, 0), 0u);
    EXPECT_FALSE(capsule::segment_at(r, 2, 87, 5));
    EXPECT_FALSE(capsule::segment_at(r, 2, 5, 32));
    EXPECT_EQ(capsule::segment_at(r, 2, 86.9f, 31.9f), 1u);
    EXPECT_FALSE(capsule::segment_at(r, 2, NAN, 3));
}

TEST(CapsuleButtons, Parse)
{
    // Kept are a, b, c and d. The empty id and the second "a" each leave a warning, the number 5
    // is skipped without one, and "e" meets the limit of four.
    const JsonValue value = info(
        R"(["a", "", {"id":"a"}, {"id":"b","icon":"x.png","tint":false}, "c", 5, "d", "e"])");
    std::vector<std::string> warnings;
    const auto specs = capsule_buttons::parse(&value, &warnings);
    ASSERT_EQ(specs.size(), 4u);
    EXPECT_EQ(specs[0], (CapsuleButtonSpec { "a", std::nullopt, true }));
    EXPECT_EQ(specs[1], (CapsuleButtonSpec { "b", "x.png", false }));
    EXPECT_EQ(specs[3].id, "d");
    EXPECT_EQ(warnings,
        (std::vector<std::string> {
            "⚠️  capsuleButtons：丢掉一格（id 为空或重复）：\"\"",
            "⚠️  capsuleButtons：丢掉一格（id 为空或重复）：{\"id\":\"a\"}",
            "⚠️  capsuleButtons：最多 4 格，后面的丢掉" }));
    EXPECT_TRUE(capsule_buttons::parse(nullptr).empty());
    const JsonValue object = info(R"({"id":"a"})");
    EXPECT_TRUE(capsule_buttons::parse(&object).empty());
    // A picture that fails to load keeps the id and shows nothing, unless it is menu or close.
    const auto segments = capsule_buttons::build(
        { { "share", "/nonexistent.png", true }, { "close", "/nonexistent.png", true } });
    EXPECT_EQ(segments[0].glyph().kind, GlyphKind::Blank);
    EXPECT_EQ(segments[1].glyph().kind, GlyphKind::Close);
    // An empty list still builds two segments, so a capsule is never left without buttons.
    EXPECT_EQ(capsule_buttons::build({}).size(), 2u);
}

TEST(CapsulePad, PressDragRelease)
{
    const Rect r { 0, 0, 87, 32 };
    // Built from no specs, the pad offers "menu" and "close", which meet at x = 43.5.
    CapsulePad pad(std::vector<CapsuleButtonSpec> {});
    EXPECT_FALSE(pad.drag(r, 10, 10));
    EXPECT_FALSE(pad.press(r, 100, 10));
    EXPECT_TRUE(pad.press(r, 10, 10));
    EXPECT_EQ(pad.pressed(), 0u);
    // Moving from x = 10 to 60 leaves the pressed segment and clears the highlight, but the press
    // is remembered, so coming back to 20 restores it.
    EXPECT_EQ(pad.drag(r, 60, 10), true);
    EXPECT_FALSE(pad.pressed());
    EXPECT_EQ(pad.drag(r, 20, 10), true);
    EXPECT_EQ(pad.pressed(), 0u);
    EXPECT_EQ(pad.release(r, 20, 10), "menu");
    EXPECT_TRUE(pad.press(r, 10, 10));
    // Letting go over the other segment triggers neither button.
    EXPECT_FALSE(pad.release(r, 60, 10));
    EXPECT_TRUE(pad.press(r, 60, 10));
    EXPECT_EQ(pad.release(r, 61, 10), "close");
}

TEST(CapsuleIcon, LargePicturesAreScaledDown)
{
    const CapsuleIcon icon
        = CapsuleIcon::fitted(512, 256, std::vector<uint8_t>(512 * 256 * 4, 255), true);
    // The longer side is brought down to 128 and the other follows in proportion, 256 / 4 = 64.
    EXPECT_EQ(icon.width, 128u);
    EXPECT_EQ(icon.height, 64u);
    Canvas c = Canvas::create(40, 40).release_value();
    // The drawn picture covers x from 2 to 38 and y from 11 to 29. The probes lie a pixel or more
    // inside or outside those edges, so smoothing there cannot upset them.
    icon.draw(c, Color::rgba(0, 0, 0), 20, 20, 2);
    // 18 * 2 wide, 9 * 2 high around the centre.
    EXPECT_EQ(c.pixel(3, 20) >> 24, 255u);
    EXPECT_EQ(c.pixel(1, 20) >> 24, 0u);
    EXPECT_EQ(c.pixel(20, 12) >> 24, 255u);
    EXPECT_EQ(c.pixel(20, 9) >> 24, 0u);
}

// Capsules over a grey band, each compared with a PNG checked by eye once
// (ZORV_UPDATE_GOLDENS=1 writes them anew).
TEST(Capsule, Goldens)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(ZRV_FIXTURES_DIR) / "compositor" / "chrome";
    const bool update = std::getenv("ZORV_UPDATE_GOLDENS") != nullptr;
    const auto icon = CapsuleIcon::load(
        (fs::path(ZRV_FIXTURES_DIR) / "compositor" / "icon.png").string(), false);
    // The case table dereferences the icon, so a failed load has to end the test here.
    ASSERT_TRUE(icon);
    struct Case {
        const char* name;
        bool dark;
        std::optional<size_t> pressed;
        std::vector<Segment> segments;
    };
    const Case cases[] = {
        { "capsule_light", false, std::nullopt, {} },
        { "capsule_dark", true, std::nullopt, {} },
        { "capsule_pressed", false, 1, {} },
        { "capsule_dark_pressed", true, 0, {} },
        { "capsule_icons", false, 2,
            { { "menu", nullptr }, { "share", *icon }, { "blank", nullptr },
                { "close", nullptr } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas = Canvas::create(440, 100).release_value();
        canvas.clear(c.dark ? 0xFF303030u : 0xFFB0C4DEu);
        const CapsulePad pad(c.segments);
        // The width follows the number of segments the pad holds. Four segments at scale 2 reach
        // pixel (20 + 174) * 2 = 388, inside the 440 of the canvas.
        const Rect r { 20, 10, capsule::width_for(pad.count()), 32 };
        pad.draw(canvas, r, c.dark, c.pressed, 2);
        frame_dump::Frame frame { canvas.width(), canvas.height(), {}, {} };
        // Canvas words hold red in the low byte, while the frame wants it in bits 16 to 23. The
        // swap turns 0xFFB0C4DE into 0xDEC4B0 and drops alpha, which is why the golden is masked
        // before comparing.
        for (uint32_t px : canvas.pixels())
            frame.pixels.push_back((px & 0xFF) << 16 | (px & 0xFF00) | ((px >> 16) & 0xFF));
        const fs::path png = dir / (std::string(c.name) + ".png");
        if (update) {
            fs::create_directories(dir);
            ASSERT_TRUE(frame_dump::write_png(frame, png.string()).is_ok());
            // When updating, nothing is compared; the picture just written would match itself.
            continue;
        }
        auto golden = frame_dump::read_png(png.string());
        ASSERT_TRUE(golden.is_ok());
        size_t differing = 0;
        for (size_t i = 0; i < frame.pixels.size(); ++i)
            differing += (golden->pixels[i] & 0xFFFFFF) != frame.pixels[i];
        EXPECT_EQ(differing, 0u);
    }
}

} // namespace
} // namespace zrv::chrome

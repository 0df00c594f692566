/*
 * Feeds buttons to a list as JSON through create, update and destroy calls, sends touches at fixed
 * points, and paints single buttons onto small canvases to read pixels back. A touch's answer
 * depends on the buttons held and on which pointer pressed one earlier, so each touch test creates
 * its button first and sends touches in order. The drawing tests bypass the list and hand a
 * filled-in Button straight to buttons::draw.
 */
#include "engine/game/buttons.h"

#include "engine/canvas/canvas.h"

#include <gtest/gtest.h>

namespace zrv::game {
namespace {

// The id sits at the top level and the geometry under style. The tests pass this one shape to
// create, to an update and to destroy alike.
JsonValue button(std::uint32_t id, float left, float top, float width, float height)
{
    return JsonValue { { "id", id }, { "kind", "feedback" }, { "type", "text" },
        { "style",
            { { "left", left }, { "top", top }, { "width", width }, { "height", height } } } };
}

TEST(Buttons, PressSlideAndLift)
{
    // As the cases use them, phase 0 starts a touch, 1 moves it, 2 lifts it and 3 cancels it. Only
    // x varies, because the loop sends y 15 each time.
    struct Step {
        std::uint32_t phase;
        std::int32_t pointer;
        float x;
        ButtonTouch expect;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const auto pass = ButtonTouch::PassOn;
    const auto eaten = ButtonTouch::Consumed;
    const auto tap = ButtonTouch::Tapped;
    // The button covers x 10 up to 50 and y 10 up to 30, so 15 and 20 hit while 200 and 500 miss.
    // A pressed pointer stays consumed even off the button, and only the place of the lift decides
    // whether it is a tap.
    const Case cases[] = {
        { "Tap", { { 0, 1, 15, eaten }, { 2, 1, 15, tap } } },
        { "SlideOffAndLift", { { 0, 1, 15, eaten }, { 1, 1, 200, eaten }, { 2, 1, 200, eaten } } },
        { "SlideOffAndBack",
            { { 0, 1, 15, eaten }, { 1, 1, 200, eaten }, { 1, 1, 20, eaten }, { 2, 1, 20, tap } } },
        { "Cancel", { { 0, 1, 15, eaten }, { 3, 1, 15, eaten }, { 2, 1, 15, pass } } },
        { "OtherPointerPassesOn",
            { { 0, 1, 15, eaten }, { 0, 2, 15, pass }, { 2, 2, 15, pass }, { 2, 1, 15, tap } } },
        { "Miss", { { 0, 1, 500, pass }, { 2, 1, 15, pass } } },
        // Right and bottom edges are outside.
        { "RightEdge", { { 0, 1, 50, pass } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh list per case keeps a press or a tapped id from leaking into the next one.
        Buttons b;
        b.call("create", button(3, 10, 10, 40, 20));
        for (const Step& s : c.steps)
            EXPECT_EQ(b.touch(s.phase, s.pointer, s.x, 15), s.expect) << s.phase << "@" << s.x;
        // Id 0 means that nothing was tapped, so the button under test needs a non-zero id.
        EXPECT_EQ(b.tapped_id(), c.steps.back().expect == tap ? 3u : 0u);
    }
}

TEST(Buttons, HidingOrDestroyingEndsThePress)
{
    for (const char* op : { "update", "destroy" }) {
        SCOPED_TRACE(op);
        Buttons b;
        b.call("create", button(1, 0, 0, 10, 10));
        ASSERT_EQ(b.touch(0, 7, 5, 5), ButtonTouch::Consumed);
        JsonValue hidden = button(1, 0, 0, 10, 10);
        hidden["visible"] = false;
        b.call(op, hidden);
        EXPECT_FALSE(b.pressed());
        // The pointer's end now belongs to the game, which never saw it start.
        EXPECT_EQ(b.touch(2, 7, 5, 5), ButtonTouch::PassOn);
    }
}

TEST(Buttons, UpsertKeepsThePlaceAndTheLaterButtonIsOnTop)
{
    Buttons b;
    b.call("create", button(1, 0, 0, 100, 100));
    // Both buttons cover the square from 50 to 100, so (60, 60) shows which is on top. After
    // button 1 grows to 200, (160, 20) lies in it alone and proves that the new size took effect.
    b.call("create", button(2, 50, 50, 100, 100));
    EXPECT_EQ(b.at(60, 60), 2u);
    b.call("anything", button(1, 0, 0, 200, 200)); // any op but destroy is an update
    ASSERT_EQ(b.list().size(), 2u);
    EXPECT_EQ(b.list()[0].id, 1u);
    EXPECT_EQ(b.at(60, 60), 2u);
    EXPECT_EQ(b.at(160, 20), 1u);
    // Reading the flag also clears it, hence true once and then false.
    EXPECT_TRUE(b.take_changed());
    EXPECT_FALSE(b.take_changed());
    b.call("create", JsonValue { { "id", 5 }, { "style", { { "width", 10 } } } }); // no height
    EXPECT_FALSE(b.at(1, 0).has_value() && *b.at(1, 0) == 5u);
    // Button 1 covers (1, 0) until it is destroyed; with 1 and 2 gone, only the zero-height button
    // could answer there.
    b.call("destroy", JsonValue { { "id", 1 } });
    b.call("destroy", JsonValue { { "id", 2 } });
    EXPECT_TRUE(b.any_visible()); // the zero-height one is visible, only never hit
    EXPECT_EQ(b.at(1, 0), std::nullopt);
    EXPECT_EQ(
        buttons::tap_script(4), "typeof __gameButtonTap === 'function' && __gameButtonTap(4)");
}

Canvas frame(std::uint32_t w, std::uint32_t h)
{
    // The pixel checks count on a new canvas being fully transparent, so alpha 0 means unpainted.
    // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
    auto c = Canvas::create(w, h);
    EXPECT_TRUE(c.is_ok());
    return c.release_value();
}

TEST(Buttons, DrawsBorderBackgroundAndPressedOpacity)
{
    Button b;
    b.kind = "feedback";
    // The box covers pixels 2 to 11 both ways. With a border of 2 the background fills 4 to 9, so
    // (7, 7) is red and (12, 12) is the first pixel outside.
    b.style = JsonValue { { "left", 2 }, { "top", 2 }, { "width", 10 }, { "height", 10 },
        { "backgroundColor", "#ff0000" }, { "borderColor", "#0000ff" }, { "borderWidth", 2 } };
    Canvas c = frame(20, 20);
    buttons::draw(b, c, nullptr, false, nullptr, 1);
    EXPECT_EQ(c.color_at(2, 2), Color::rgba(0, 0, 255)); // border
    EXPECT_EQ(c.color_at(7, 7), Color::rgba(255, 0, 0)); // inside
    EXPECT_EQ(c.color_at(12, 12).a, 0); // right/bottom outside
    EXPECT_EQ(c.color_at(1, 1).a, 0);

    // A border wider than half the button leaves only the border colour.
    b.style["borderWidth"] = 6;
    Canvas thick = frame(20, 20);
    buttons::draw(b, thick, nullptr, false, nullptr, 1);
    EXPECT_EQ(thick.color_at(7, 7), Color::rgba(0, 0, 255));

    Canvas pressed = frame(20, 20);
    buttons::draw(b, pressed, nullptr, true, nullptr, 1);
    // An opacity of 0.7 gives 0.7 x 255 = 178.5, and the tolerance of 1 allows rounding either
    // way.
    EXPECT_NEAR(pressed.color_at(7, 7).a, 179, 1);

    // With no height not even the 6-wide border is painted.
    b.style["height"] = 0;
    Canvas none = frame(20, 20);
    buttons::draw(b, none, nullptr, false, nullptr, 1);
    EXPECT_EQ(none.color_at(7, 7).a, 0);
}

TEST(Buttons, HugeButtonIsDrawnOnlyWhereTheFrameIs)
{
    Button b;
    b.kind = "gameClub";
    b.icon = "dark";
    b.style = JsonValue { { "left", -50000 }, { "top", 0 }, { "width", 100000 }, { "height", 40 },
        { "backgroundColor", "#00ff00" } };
    Canvas c = frame(64, 100);
    buttons::draw(b, c, nullptr, false, nullptr, 2);
    // 200,000 x 80 device pixels asked; only the frame's part is drawn, background around the
    // club circle (diameter 64, centred on the frame's left edge at x 0).
    EXPECT_EQ(c.color_at(63, 2), Color::rgba(0, 255, 0));
    // The doubled height is 80, so the circle is centred at y 40 and spans rows 8 to 72. Row 2
    // above is therefore background, and row 81 below lies under the button.
    EXPECT_EQ(c.color_at(0, 40), Color::rgba(0x33, 0x33, 0x33));
    EXPECT_EQ(c.color_at(10, 81).a, 0);

    // At scale 1 the button starts at x 500, far right of the 64-pixel frame.
    b.style["left"] = 500; // wholly outside
    Canvas outside = frame(64, 48);
    buttons::draw(b, outside, nullptr, false, nullptr, 1);
    EXPECT_EQ(outside.color_at(63, 47).a, 0);
}

} // namespace
} // namespace zrv::game

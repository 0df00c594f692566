#include "engine/interaction/interaction_manager.h"
#include "engine/renderer/anim/clock.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "tests/engine/renderer/wxml_renderer/paint/paint_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// The pressed look blended in by progress, eased by the element's transition, and the toggle
// progress of switches, on the renderer's animation clock (pinned here).
namespace zrv::wxml_renderer {
namespace {

using components::NodeStyle;
using components::Transform;
using namespace std::chrono_literals;

class StepClock final : public interaction::MonotonicClock {
public:
    interaction::Instant now() const override { return m_now; }
    void advance(std::chrono::milliseconds d) { m_now += d; }

private:
    interaction::Instant m_now { std::chrono::steady_clock::time_point {} + 1000s };
};

struct Fixture {
    std::shared_ptr<StepClock> clock = std::make_shared<StepClock>();
    float stamp = 0; // the animation clock as the manager stamps presses and toggles
    interaction::InteractionManager m { interaction::InteractionClocks {
        clock, [this] { return stamp; } } };
    test::Page page { "", "<view/>" };

    WxmlRenderer& r() { return *page.renderer; }
    void at(double t) { r().paint_state().pinned_anim_time = t; }
};

TEST(PressedStyle, BlendsByProgress)
{
    NodeStyle own;
    own.background_color = Color::rgba(0, 0, 255);
    own.color = Color::rgba(10, 20, 30, 200);
    own.opacity = 1;
    own.font_size = 16;
    own.transition = components::Transition {};
    NodeStyle pressed;
    pressed.background_color = Color::rgba(255, 0, 0);
    pressed.border_color = Color::rgba(0, 255, 0, 200);
    pressed.opacity = 0.5f;
    pressed.font_size = 30;
    Transform scaled;
    scaled.scale_x = scaled.scale_y = 0.9f;
    scaled.rotate = 10;
    pressed.transform = scaled;
    own.hover = components::DeepBox<NodeStyle>(pressed);

    struct Case {
        float p;
        Color background;
        std::optional<Color> text, border;
        float opacity, scale, rotate, font;
    } cases[] = {
        // Nothing moves below 0.001.
        { 0.0005f, Color::rgba(0, 0, 255), Color::rgba(10, 20, 30, 200), std::nullopt, 1, 1, 0,
            16 },
        // Both colours mix; the node's own text colour fades out, the pressed border fades in;
        // the transform goes from the identity; the font stays the node's.
        { 0.5f, Color::rgba(128, 0, 128), Color::rgba(10, 20, 30, 100), Color::rgba(0, 255, 0, 100),
            0.75f, 0.95f, 5, 16 },
        { 0.25f, Color::rgba(64, 0, 191), Color::rgba(10, 20, 30, 150), Color::rgba(0, 255, 0, 50),
            0.875f, 0.975f, 2.5f, 16 },
        // From 0.999 on the whole pressed style, font size included.
        { 0.999f, Color::rgba(255, 0, 0), std::nullopt, Color::rgba(0, 255, 0, 200), 0.5f, 0.9f, 10,
            30 },
    };
    for (const Case& c : cases) {
        components::RenderNode node;
        node.style = own;
        WxmlRenderer::bake_pressed_style(node, pressed, c.p);
        EXPECT_EQ(node.style.background_color, c.background) << c.p;
        EXPECT_EQ(node.style.color, c.text) << c.p;
        EXPECT_EQ(node.style.border_color, c.border) << c.p;
        EXPECT_FLOAT_EQ(node.style.opacity, c.opacity) << c.p;
        EXPECT_FLOAT_EQ(node.style.transform.value_or(Transform {}).scale_x, c.scale) << c.p;
        EXPECT_FLOAT_EQ(node.style.transform.value_or(Transform {}).rotate, c.rotate) << c.p;
        EXPECT_FLOAT_EQ(node.style.font_size, c.font) << c.p;
        // The node keeps what describes its pressing.
        EXPECT_TRUE(node.style.hover) << c.p;
        EXPECT_TRUE(node.style.transition) << c.p;
    }
}

TEST(PressedStyle, ProgressFollowsTheTransition)
{
    Fixture f;
    components::Transition linear;
    linear.x1 = 0, linear.y1 = 0, linear.x2 = 1, linear.y2 = 1;
    linear.duration = 0.2f;
    components::Transition delayed = linear;
    delayed.delay = 0.1f;

    // Without a press nothing shows; without a transition the press shows at once.
    f.at(5);
    EXPECT_EQ(f.r().pressed_progress(f.m, "a", linear), 0);
    f.stamp = 5;
    f.m.set_button_pressed("a", { 0, 0, 10, 10 });
    f.clock->advance(1000ms); // past the start delay
    EXPECT_EQ(f.r().pressed_progress(f.m, "a", std::nullopt), 1);

    struct Case {
        double t;
        const components::Transition* transition;
        float want;
        bool moving;
    } cases[] = {
        { 5.0, &linear, 0, true },
        { 5.1, &linear, 0.5f, true },
        { 5.25, &linear, 1, false },
        { 5.05, &delayed, 0, true }, // held at its start during the delay
        { 5.2, &delayed, 0.5f, true },
        { 5.35, &delayed, 1, false },
    };
    for (const Case& c : cases) {
        f.at(c.t);
        f.r().paint_state().wants_frame = false;
        const float got = f.r().pressed_progress(f.m, "a", *c.transition);
        EXPECT_NEAR(got, c.want, 1e-3) << c.t;
        EXPECT_EQ(f.r().paint_state().wants_frame, c.moving) << c.t;
    }

    // Released: the blend runs back out from the release.
    f.stamp = 6;
    f.m.clear_button_pressed();
    f.clock->advance(5000ms); // past the stay time
    f.at(6.1);
    EXPECT_NEAR(f.r().pressed_progress(f.m, "a", linear), 0.5f, 1e-3);
    f.at(6.5);
    EXPECT_EQ(f.r().pressed_progress(f.m, "a", linear), 0);

    // A node without a hover style paints its own style whatever the press.
    components::RenderNode plain;
    plain.style.background_color = Color::rgba(1, 2, 3);
    f.r().apply_pressed_style(plain, f.m, "a", std::nullopt);
    EXPECT_EQ(plain.style.background_color, Color::rgba(1, 2, 3));
}

TEST(ToggleProgress, EasesForThreeTenthsOfASecond)
{
    Fixture f;
    f.m.register_element(interaction::InteractiveElement { "s", "", { 0, 0, 50, 30 }, {}, {}, {},
        false, false, false, false, 0, interaction::ElementKind::Switch });
    const PaintRect box { 100, 200, 50, 30 };

    // Never toggled: the resting value, no frame asked for.
    f.at(1);
    EXPECT_EQ(f.r().toggle_progress(f.m, "s", true, box), 1);
    EXPECT_EQ(f.r().toggle_progress(f.m, "s", false, box), 0);

    f.stamp = 2;
    ASSERT_TRUE(f.m.handle_click(10, 10));
    struct Case {
        double t;
        bool checked;
        bool moving;
        float low, high;
    } cases[] = {
        { 2.1, true, true, 0.01f, 0.99f }, { 2.1, false, true, 0.01f, 0.99f },
        { 2.25, true, true, 0.99f, 1 }, // the overshoot is cut at 1
        { 2.31, true, false, 1, 1 }, { 2.31, false, false, 0, 0 },
        { 1.9, true, false, 1, 1 }, // before the toggle, at a pinned time: resting
    };
    for (const Case& c : cases) {
        f.at(c.t);
        auto& paint = f.r().paint_state();
        paint.wants_frame = false;
        paint.page_animated_bounds.clear();
        const float got = f.r().toggle_progress(f.m, "s", c.checked, box);
        EXPECT_GE(got, c.low) << c.t;
        EXPECT_LE(got, c.high) << c.t;
        EXPECT_EQ(paint.wants_frame, c.moving) << c.t;
        if (c.moving) {
            // The control's box grown by 6 px at scale 1 repaints.
            ASSERT_EQ(paint.page_animated_bounds.size(), 1u);
            EXPECT_EQ(paint.page_animated_bounds[0], (PaintRect { 94, 194, 62, 42 }));
        } else {
            EXPECT_TRUE(paint.page_animated_bounds.empty());
        }
    }
    // Checked and unchecked mirror each other.
    f.at(2.1);
    EXPECT_NEAR(
        f.r().toggle_progress(f.m, "s", true, box) + f.r().toggle_progress(f.m, "s", false, box), 1,
        1e-6);
    // Off-screen paints ask for frames but add no damage.
    f.r().paint_state().page_animated_bounds.clear();
    (void)f.r().toggle_progress(f.m, "s", true, std::nullopt);
    EXPECT_TRUE(f.r().paint_state().page_animated_bounds.empty());
    // On the live clock a toggle stamped just after the frame's instant already eases.
    f.r().paint_state().pinned_anim_time.reset();
    f.stamp = float(anim::now_secs()) + 0.1f;
    ASSERT_TRUE(f.m.handle_click(10, 10));
    EXPECT_LT(f.r().toggle_progress(f.m, "s", true, box), 0.01f);
    EXPECT_TRUE(f.r().paint_state().wants_frame);
}

} // namespace
} // namespace zrv::wxml_renderer

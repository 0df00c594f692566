#include "engine/interaction/interaction_manager.h"

#include <gtest/gtest.h>

#include <cmath>

// The scroll physics and the slider's value mapping.
namespace zrv::interaction {
namespace {

// Steps a controller at 60 Hz until it rests (at most `limit` seconds); the steps taken.
int run(ScrollController& c, float limit = 5)
{
    int steps = 0;
    while (c.update(1.0f / 60) && steps < int(limit * 60))
        ++steps;
    return steps;
}

// A drag of the pointer from `from` to `to` in `ms`, sampled every 10 ms, released at the end.
bool drag(ScrollController& c, float from, float to, std::uint64_t ms, std::uint64_t t0 = 1000)
{
    c.begin_drag(t0, from);
    for (std::uint64_t t = 10; t <= ms; t += 10)
        c.update_drag(t0 + t, from + (to - from) * float(t) / float(ms));
    return c.end_drag(t0 + ms);
}

TEST(ScrollPhysics, DragsRubberBandPastTheEnds)
{
    ScrollController c = ScrollController::create(100, 400); // shorter than the viewport
    EXPECT_EQ(c.max_offset, 0);
    c.begin_drag(0, 300);
    c.drag_preview(100); // 200 px past the end
    EXPECT_GT(c.offset, 0);
    EXPECT_LT(c.offset, 200);
    EXPECT_FLOAT_EQ(c.offset, c.rubber(200));
    EXPECT_TRUE(c.overscrolled_end);
    EXPECT_TRUE(c.end_drag(5000)); // springs back
    EXPECT_TRUE(c.bouncing);
    run(c);
    EXPECT_EQ(c.offset, 0);

    ScrollController stiff = ScrollController::create(1000, 400);
    stiff.bounces = false;
    stiff.begin_drag(0, 100);
    stiff.drag_preview(300);
    EXPECT_EQ(stiff.offset, 0);
    stiff.drag_preview(-1000);
    EXPECT_EQ(stiff.offset, 600);
}

TEST(ScrollPhysics, ReleaseVelocity)
{
    struct Case {
        const char* what;
        std::uint64_t hold_ms; // the finger rests this long before lifting
        float distance;
        std::uint64_t ms;
        bool flings;
    } cases[] = {
        { "fast flick", 0, 200, 50, true },
        { "slow drag, at most 50 px/s", 0, 5, 100, false },
        { "flick held 1 s before the release", 1000, 200, 50, false },
        { "flick paused 40 ms", 40, 200, 50, true },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ScrollController c = ScrollController::create(10000, 400);
        c.set_position(5000);
        c.begin_drag(1000, 300);
        for (std::uint64_t t = 10; t <= k.ms; t += 10)
            c.update_drag(1000 + t, 300 - k.distance * float(t) / float(k.ms));
        EXPECT_EQ(c.end_drag(1000 + k.ms + k.hold_ms), k.flings);
        EXPECT_EQ(c.flinging, k.flings);
    }
    // Samples within a millisecond give no velocity.
    ScrollController same = ScrollController::create(10000, 400);
    same.begin_drag(1000, 300);
    same.update_drag(1000, 100);
    EXPECT_FALSE(same.end_drag(1000));
    EXPECT_EQ(same.release_velocity, 0);
}

TEST(ScrollPhysics, FlingsEndAtTheBounds)
{
    struct Case {
        const char* what;
        float velocity;
        bool bounces;
        bool springs;
    } cases[] = {
        { "60 px/s stops at the end", 60, true, false },
        { "fast fling springs", 5000, true, true },
        { "without bounces it stops", 5000, false, false },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ScrollController c = ScrollController::create(1000, 400);
        c.bounces = k.bounces;
        c.set_position(599.9f);
        c.velocity = k.velocity;
        c.flinging = true;
        const auto step = c.update_with_events(1.0f / 60);
        EXPECT_EQ(c.offset, 600);
        EXPECT_EQ(c.bouncing, k.springs);
        EXPECT_TRUE(step.end_reached); // hitting the end reports it
        if (k.springs) {
            EXPECT_LE(std::fabs(c.spring_v0), 3 * 400.0f);
        }
        run(c);
        EXPECT_EQ(c.offset, 600);
        EXPECT_FALSE(c.update_with_events(1.0f / 60).end_reached); // once per content size
    }
    ScrollController c = ScrollController::create(1000, 400);
    c.end_reached = true;
    c.set_extent(1001, 400); // 1 px: nothing changes
    EXPECT_TRUE(c.end_reached);
    c.set_extent(1002, 400);
    EXPECT_FALSE(c.end_reached);
}

TEST(ScrollPhysics, Paging)
{
    struct Case {
        const char* what;
        float start, distance;
        std::uint64_t ms;
        float page;
    } cases[] = {
        { "slow drag under half a page stays", 0, 150, 1000, 0 },
        { "slow drag past half a page goes on", 0, 250, 1000, 400 },
        { "fast flick under half a page goes on", 0, 120, 100, 400 },
        { "never more than one page from the start", 400, 790, 1000, 800 },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ScrollController c = ScrollController::create(4000, 400);
        c.paging = true;
        c.set_position(k.start);
        EXPECT_TRUE(drag(c, 1000, 1000 - k.distance, k.ms));
        ASSERT_TRUE(c.tween.has_value());
        EXPECT_EQ(c.tween->to, k.page);
        run(c);
        EXPECT_EQ(c.offset, k.page);
    }
}

TEST(ScrollPhysics, PullToRefresh)
{
    struct Case {
        float pull; // rubber-banded depth reached
        float inset;
        bool triggers;
    } cases[] = { { 64.01f, 0, true }, { 63.99f, 0, false }, { 80, 50, false } };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pull);
        ScrollController c = ScrollController::create(1000, 400);
        c.top_inset = k.inset;
        c.begin_drag(0, 0);
        // Find the pointer travel that rubber-bands to exactly the depth wanted.
        const float v = c.viewport_size;
        const float depth = k.pull;
        const float d = (v / (v - depth) - 1) * v / 0.55f;
        c.drag_preview(d + k.inset);
        EXPECT_NEAR(c.lower_bound() - c.offset, depth, 0.01);
        (void)c.end_drag(10);
        EXPECT_EQ(c.refresh_triggered, k.triggers);
    }
    ScrollController c = ScrollController::create(1000, 400);
    c.set_top_inset(50); // opens: the area springs to show the refresher
    EXPECT_TRUE(c.bouncing);
    run(c);
    EXPECT_EQ(c.offset, -50);
    c.set_top_inset(NAN);
    run(c);
    EXPECT_EQ(c.offset, 0);
}

TEST(ScrollPhysics, WheelAndTweens)
{
    ScrollController c = ScrollController::create(1000, 400);
    c.handle_scroll(0.05f, false);
    EXPECT_EQ(c.offset, 0);
    c.handle_scroll(10, false);
    EXPECT_EQ(c.offset, 20);
    c.handle_scroll(10, true);
    EXPECT_EQ(c.offset, 30);
    c.handle_scroll(-500, true); // past the start: rubber band, then the idle settle
    EXPECT_LT(c.offset, 0);
    EXPECT_GT(c.offset, -470);
    EXPECT_TRUE(c.update(0.03f));
    EXPECT_FALSE(c.bouncing);
    EXPECT_TRUE(c.update(0.04f)); // 60 ms at rest outside the range
    EXPECT_TRUE(c.bouncing);
    run(c);
    EXPECT_EQ(c.offset, 0);

    c.animate_to(300, 0); // no duration: a jump
    EXPECT_EQ(c.offset, 300);
    c.animate_to(300.005f, 0.3f); // within 0.01: a jump
    EXPECT_FALSE(c.tween.has_value());
    c.animate_to(600, 0.3f);
    run(c);
    EXPECT_EQ(c.offset, 600);
    ScrollController flat = ScrollController::create(100, 400);
    flat.animate_to(0, 0.3f);
    EXPECT_FALSE(flat.update_with_events(0.5f).end_reached); // nothing to reach
}

// Whether a controller still asks for frames once its input ended: a wheel or a finger that
// went past an end and came back inside without a spring leaves the overscroll mark set, and
// the controller at rest inside its range is idle all the same.
TEST(ScrollPhysics, AsksForFramesOnlyWhileMovingOrOutside)
{
    struct Case {
        const char* what;
        void (*input)(ScrollController&);
        bool busy;
    } cases[] = {
        { "wheel past the end, then back inside",
            [](ScrollController& c) {
                c.handle_scroll(1000, false);
                c.handle_scroll(-1000, false);
            },
            false },
        { "finger past the end and back inside, released",
            [](ScrollController& c) {
                c.begin_drag(1000, 600);
                c.update_drag(1010, -1200);
                c.update_drag(1020, 400);
                c.end_drag(3000);
            },
            false },
        { "wheel past the end, held there",
            [](ScrollController& c) { c.handle_scroll(1000, false); }, true },
        { "finger held inside the range",
            [](ScrollController& c) {
                c.begin_drag(1000, 600);
                c.update_drag(1010, 500);
            },
            true },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ScrollController c = ScrollController::create(2000, 667);
        k.input(c);
        EXPECT_FALSE(c.in_motion());
        EXPECT_EQ(c.needs_frames(0), k.busy);
    }
}

TEST(ScrollPhysics, StopMotionClampsAtOnce)
{
    ScrollController c = ScrollController::create(1000, 400);
    EXPECT_FALSE(c.stop_motion());
    c.offset = -30; // left overscrolled by a drag
    EXPECT_TRUE(c.stop_motion());
    EXPECT_EQ(c.offset, 0);
    c.velocity = 800;
    c.flinging = true;
    EXPECT_TRUE(c.stop_motion());
    EXPECT_FALSE(c.flinging);
    EXPECT_EQ(c.velocity, 0);
}

TEST(SliderValues, ValueAtSnapsToTheStep)
{
    struct Case {
        double min, max, step;
        float ratio;
        double value;
    } cases[] = {
        { 0, 100, 1, 0.506f, 51 },
        { 0, 100, 1, 0.999f, 100 },
        { 0, 100, 1, 1.2f, 100 },
        { 0, 10, 3, 1, 9 },
        { 0.5, 10, 0.25, 0.33f, 3.75 },
        { 0, 1, 0.1, 0.3f, 0.3 },
        { 5, 5, 1, 0.5f, 5 },
        // A range whose span and step grid overflow: the value is where the finger is.
        { -1e308, 1e308, 1e-300, 0.5f, 0 },
        { -1e308, 1e308, 1e-300, 1, 1e308 },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ratio);
        SliderSpec s;
        s.min = k.min;
        s.max = k.max;
        s.step = k.step;
        s.track_x = 10;
        s.track_width = 200;
        EXPECT_EQ(s.value_at(10 + 200 * k.ratio), k.value);
    }
    SliderSpec empty;
    empty.min = 3;
    EXPECT_EQ(empty.value_at(50), 3);

    // The thumb of the widest range sits by its value, not at the track's start.
    SliderSpec wide;
    wide.min = -1e308;
    wide.max = 1e308;
    wide.step = 1e-300;
    wide.track_x = 10;
    wide.track_width = 200;
    EXPECT_EQ(wide.thumb_x(5), 110);
    EXPECT_EQ(wide.thumb_x(1e308), 210);
}

TEST(SliderValues, DragsKeepOrJumpTheThumb)
{
    InteractionManager m;
    InteractiveElement e;
    e.id = "s";
    e.kind = ElementKind::Slider;
    e.bounds = { 0, 0, 228, 28 };
    m.register_element(e);
    SliderSpec spec;
    spec.bounds = e.bounds;
    spec.value = 10;
    spec.track_x = 14;
    spec.track_width = 200;
    m.note_slider("s", spec);
    ASSERT_EQ(m.slider_at(false, 50, 10), "s");
    EXPECT_FALSE(m.slider_at(true, 50, 10));
    const float thumb = spec.thumb_x(10); // 34
    // 20 px beside a 28 px block keeps the grab offset: the value stays until the finger moves.
    EXPECT_FALSE(m.begin_slider_drag("s", thumb + 20, thumb + 20));
    EXPECT_FALSE(m.slider_drag()->changed);
    EXPECT_TRUE(m.drag_slider_to(thumb + 80)); // +60 px = +30
    EXPECT_EQ(m.slider_drag()->value, 40);
    auto done = m.take_slider_drag();
    ASSERT_TRUE(done && done->changed);
    // 21 px away the thumb jumps to the finger.
    EXPECT_TRUE(m.begin_slider_drag("s", thumb + 21, thumb + 21));
    (void)m.take_slider_drag();
    // The user's value survives a repaint with the old attribute, not a new attribute.
    m.note_slider("s", spec);
    EXPECT_TRUE(m.slider_value("s", 10).has_value());
    spec.value = 20;
    m.note_slider("s", spec);
    EXPECT_FALSE(m.slider_value("s", 20).has_value());
}

} // namespace
} // namespace zrv::interaction

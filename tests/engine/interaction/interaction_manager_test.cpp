/*
 * Exercises hit testing, clicks, press feedback, focus and scrolling by calling InteractionManager
 * directly, then checks a ScrollController's limits on its own. A test builds a fresh Fixture,
 * registers elements with bounds, sends pointer input and reads back the manager's answer. Fixture
 * time moves only when a test advances the clock, so a limit can be checked one millisecond either
 * side. Toggles, focus and scroll offsets are looked up by element id, and some tests clear and
 * register the elements again to see that this state outlives them.
 */
#include "engine/interaction/interaction_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace zrv::interaction {
namespace {

using namespace std::chrono_literals;

// A clock the test steps by hand.
class StepClock final : public MonotonicClock {
public:
    Instant now() const override { return m_now; }
    void advance(std::chrono::milliseconds d) { m_now += d; }

private:
    // Starts 1000 s past the epoch, so the first reading differs from a default-constructed time
    // point.
    Instant m_now { std::chrono::steady_clock::time_point {} + 1000s };
};

struct Fixture {
    std::shared_ptr<StepClock> clock = std::make_shared<StepClock>();
    float anim = 0;
    // Declared after clock and anim because its initialiser uses both. The lambda holds this
    // fixture's address, so a copied or moved Fixture would still read the old object's anim.
    InteractionManager m { InteractionClocks { clock, [this] { return anim; } } };

    void add(std::string id, ElementKind kind, HitRect bounds, bool checked = false,
        std::string value = {})
    {
        InteractiveElement e;
        e.id = std::move(id);
        e.kind = kind;
        e.bounds = bounds;
        e.checked = checked;
        e.value = std::move(value);
        m.register_element(std::move(e));
    }
};

TEST(InteractionManager, CheckboxTogglesUntilTheAttributeChanges)
{
    Fixture f;
    // Each paint syncs the attribute, then registers the element.
    auto paint = [&](bool attr) {
        // Only the registered elements go; the toggle has to survive this call, or the second
        // paint(false) below would return false.
        f.m.clear_elements();
        // Runs before add because its result, the attribute merged with the user's toggle, is what
        // the element is registered with.
        const bool checked = f.m.sync_checked("c", attr);
        f.add("c", ElementKind::Checkbox, { 0, 0, 20, 20 }, checked, "v");
        return checked;
    };
    EXPECT_FALSE(paint(false));
    auto r = f.m.handle_click(10, 10);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, InteractionResult::Kind::Toggled);
    EXPECT_TRUE(r->checked);
    EXPECT_TRUE(paint(false)); // unchanged data keeps the user's toggle
    r = f.m.handle_click(10, 10);
    EXPECT_FALSE(r->checked);
    EXPECT_FALSE(paint(false));
    f.m.handle_click(10, 10);
    EXPECT_TRUE(paint(false));
    EXPECT_TRUE(f.m.effective_checked("c", false));
    f.m.handle_click(10, 10); // user: unchecked, data still false
    // The last painted attribute was false, so asking with true counts as changed data and
    // overrides the user's uncheck, even before the next paint has synced it.
    EXPECT_TRUE(f.m.effective_checked("c", true));
    EXPECT_TRUE(paint(true));
    f.m.handle_click(10, 10); // user: unchecked again, data true
    EXPECT_FALSE(paint(true));
    EXPECT_FALSE(f.m.effective_checked("c", true));
    f.m.handle_click(10, 10); // user: checked, data true
    EXPECT_FALSE(f.m.effective_checked("c", false)); // data turning false wins
    EXPECT_FALSE(paint(false));
}

TEST(InteractionManager, RadioAlreadyCheckedGivesNothing)
{
    Fixture f;
    f.add("r", ElementKind::Radio, { 0, 0, 20, 20 }, false, "a");
    auto r = f.m.handle_click(5, 5);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, InteractionResult::Kind::RadioSelected);
    EXPECT_EQ(r->text, "a");
    // The element was registered unchecked and has not been registered again, so the empty result
    // shows that the manager remembers the first click's selection.
    EXPECT_FALSE(f.m.handle_click(5, 5));
    // Registered as checked from the start: a click is then empty although the user never selected
    // this one.
    f.add("r2", ElementKind::Radio, { 30, 0, 20, 20 }, true, "b");
    EXPECT_FALSE(f.m.handle_click(35, 5));
}

TEST(InteractionManager, ClicksSkipDisabledAndOtherLayer)
{
    Fixture f;
    f.add("b", ElementKind::Button, { 0, 0, 100, 100 });
    InteractiveElement top;
    top.id = "off";
    top.kind = ElementKind::Button;
    top.bounds = { 0, 0, 50, 50 };
    top.disabled = true;
    f.m.register_element(top);
    // "off" was registered later and also covers (10, 10), yet being disabled it lets the click
    // through to "b" underneath.
    ASSERT_TRUE(f.m.handle_click(10, 10));
    EXPECT_EQ(f.m.handle_click(10, 10)->id, "b");
    // Neither element was put in the scope that true asks for, so the same point finds nothing
    // there.
    EXPECT_FALSE(f.m.handle_click_scoped(true, 10, 10));
    EXPECT_EQ(f.m.hit_test(100, 100)->id, "b"); // edges inclusive
    EXPECT_FALSE(f.m.hit_test(100.01f, 100));
}

// A press becomes visible only after a delay, which lies past 10 ms and no later than 100 ms. Once
// shown, it stays visible for 70 ms after the release, and feedback stays pending for 40 ms more,
// 110 ms in total.
TEST(InteractionManager, PressFeedbackTimings)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds held;
        bool shows;
    };
    for (const Case& c : { Case { "released before the delay", 10ms, false },
             Case { "held past the delay", 100ms, true } }) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.add("b", ElementKind::Button, { 0, 0, 50, 50 });
        f.m.set_button_pressed("b", { 0, 0, 50, 50 });
        EXPECT_FALSE(f.m.is_button_pressed("b"));
        // Pending is already true while nothing shows yet, so a caller can tell that the visual
        // still has to change.
        EXPECT_TRUE(f.m.press_feedback_pending());
        f.clock->advance(c.held);
        f.m.clear_button_pressed();
        // Read after the release: a press let go too early never shows, while one held long enough
        // is still showing.
        EXPECT_EQ(f.m.is_button_pressed("b"), c.shows);
        if (!c.shows) {
            EXPECT_FALSE(f.m.press_feedback_pending());
            continue;
        }
        // One millisecond short of the 70 ms hold; the next advance lands exactly on it, and the
        // visual is gone at that instant.
        f.clock->advance(69ms);
        EXPECT_TRUE(f.m.is_button_pressed("b"));
        EXPECT_EQ(f.m.pressed_visual(), std::vector<std::string> { "b" });
        f.clock->advance(1ms);
        EXPECT_FALSE(f.m.is_button_pressed("b"));
        EXPECT_TRUE(f.m.press_feedback_pending()); // 40 ms tail
        f.clock->advance(40ms);
        EXPECT_FALSE(f.m.press_feedback_pending());
    }
}

// The boxes nest: btn spans 20 to 60, mid 10 to 110 and outer 0 to 200 on both axes. The chain
// runs from the outermost element to the pressed one, and an element whose third hover field is
// true stays in it but cuts off everything outside itself.
TEST(InteractionManager, HoverChainStopsAtStopPropagation)
{
    Fixture f;
    f.add("outer", ElementKind::Hoverable, { 0, 0, 200, 200 });
    f.add("mid", ElementKind::Hoverable, { 10, 10, 100, 100 });
    f.add("btn", ElementKind::Button, { 20, 20, 40, 40 });
    f.m.note_hover("outer", {});
    f.m.note_hover("mid", {});
    f.m.note_hover("btn", { 20, 70, false });
    EXPECT_EQ(f.m.hover_chain("btn"), (std::vector<std::string> { "outer", "mid", "btn" }));
    // Noting the same id again replaces its earlier spec, so mid now ends the chain and outer
    // drops out.
    f.m.note_hover("mid", { 50, 400, true });
    EXPECT_EQ(f.m.hover_chain("btn"), (std::vector<std::string> { "mid", "btn" }));
    f.m.note_hover("btn", { 20, 70, true });
    EXPECT_EQ(f.m.hover_chain("btn"), std::vector<std::string> { "btn" });
    // Without a hover spec of its own the pressed element is alone.
    EXPECT_EQ(f.m.hover_chain("nobody"), std::vector<std::string> { "nobody" });
}

TEST(InteractionManager, HugeHoverDelayNeverShowsAndNeverOverflows)
{
    Fixture f;
    f.add("b", ElementKind::Button, { 0, 0, 50, 50 });
    // Adding the largest 64-bit delay to the clock's reading would overflow, and a wrapped sum
    // could look like a moment already past and show the press at once.
    f.m.note_hover("b", { UINT64_MAX, UINT64_MAX, false });
    f.m.set_button_pressed("b", { 0, 0, 50, 50 });
    f.clock->advance(100000ms);
    EXPECT_FALSE(f.m.is_button_pressed("b"));
    // The delay has not run out after 100 s, so the press is still waiting rather than dropped.
    EXPECT_TRUE(f.m.press_feedback_pending());
}

TEST(InteractionManager, LeavingThePressedElementEndsThePress)
{
    Fixture f;
    f.add("b", ElementKind::Button, { 0, 0, 50, 50 });
    f.m.set_button_pressed("b", { 0, 0, 50, 50 });
    EXPECT_FALSE(f.m.update_press_position(10, 10, 10));
    // x = 80 is beyond the right edge at 50. True reports that this move ended the press; the
    // moves that return false change nothing.
    EXPECT_TRUE(f.m.update_press_position(80, 10, 10));
    EXPECT_FALSE(f.m.pressed_element());
    EXPECT_FALSE(f.m.update_press_position(10, 10, 10)); // no restart
    // Long enough for a live press to show, as the timing test has it, so the false below proves
    // that coming back inside did not revive it.
    f.clock->advance(100ms);
    EXPECT_FALSE(f.m.is_button_pressed("b"));
}

TEST(InteractionManager, FixedElementsHitAtViewportY)
{
    Fixture f;
    InteractiveElement e;
    e.id = "bar";
    e.kind = ElementKind::Button;
    e.bounds = { 0, 0, 50, 50 };
    // Makes the position check use the second argument, viewport y 10, which is inside 0 to 50,
    // instead of page y 900, which is not.
    e.in_fixed = true;
    f.m.register_element(e);
    f.m.set_button_pressed("bar", e.bounds);
    EXPECT_FALSE(f.m.update_press_position(10, 10, 900)); // page y is far below: still in
}

TEST(InteractionManager, ClickAnimationLasts150ms)
{
    Fixture f;
    f.m.trigger_click_animation("a");
    f.clock->advance(149ms);
    EXPECT_TRUE(f.m.is_in_click_animation("a"));
    // The return value says whether an animation is still running, and it turns false at the same
    // instant as the query by id.
    EXPECT_TRUE(f.m.update_animations());
    f.clock->advance(1ms);
    EXPECT_FALSE(f.m.is_in_click_animation("a"));
    EXPECT_FALSE(f.m.update_animations());
}

TEST(InteractionManager, TextLayoutsKeepAtMost64)
{
    Fixture f;
    for (int i = 0; i < 64; ++i)
        f.m.record_text_layout(std::string("t").append(std::to_string(i)), {});
    f.m.record_text_layout("t0", {}); // known id: nothing dropped
    EXPECT_TRUE(f.m.text_layout("t63"));
    // The 65th id pushes out t0, although t0 was recorded again just before: the order of first
    // recording decides, and a repeat does not renew an entry.
    f.m.record_text_layout("t64", {});
    EXPECT_FALSE(f.m.text_layout("t0"));
    EXPECT_TRUE(f.m.text_layout("t64"));
}

// The cursor counts characters, not bytes. When the data changes the value, the distance to the
// end is kept: 5 - 3 = 2, so the 7 characters of the new text put the caret at 7 - 2 = 5.
TEST(InteractionManager, FocusedInputKeepsCaretDistanceFromEnd)
{
    Fixture f;
    f.m.sync_input_value("in", "héllo");
    f.add("in", ElementKind::TextInput, { 0, 0, 100, 30 }, false, "héllo");
    auto r = f.m.handle_click(50, 10);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, InteractionResult::Kind::Focus);
    EXPECT_EQ(r->x_offset, 50);
    FocusedInput focus = *f.m.focused();
    focus.cursor = 3; // two characters from the end
    f.m.set_focused(focus);
    EXPECT_EQ(f.m.sync_input_value("in", "héllo!!"), "héllo!!");
    EXPECT_EQ(f.m.focused()->cursor, 5u);
    EXPECT_TRUE(f.m.value_changed());
    // One character is shorter than the distance of 2, so the caret stops at 0 instead of going
    // negative.
    EXPECT_EQ(f.m.sync_input_value("in", "x"), "x");
    EXPECT_EQ(f.m.focused()->cursor, 0u);
    // Unlike a sync, replacing the value puts the caret at its end, here 3.
    f.m.replace_input_value("in", "abc");
    EXPECT_EQ(f.m.focused()->cursor, 3u);
    EXPECT_EQ(f.m.get_state("in")->value, "abc");
}

TEST(InteractionManager, FocusedInputFollowsItsBox)
{
    Fixture f;
    f.add("in", ElementKind::TextInput, { 0, 0, 100, 30 });
    ASSERT_TRUE(f.m.handle_click(5, 5));
    // Focus has to outlast the clearing; registering the same id again then moves the focused
    // bounds to y = 40.
    f.m.clear_elements();
    f.add("in", ElementKind::TextInput, { 0, 40, 100, 30 });
    EXPECT_EQ(f.m.focused()->bounds, (HitRect { 0, 40, 100, 30 }));
}

TEST(InteractionManager, ScrollAreasMeasureTheirControllers)
{
    Fixture f;
    InteractiveElement e;
    e.id = "sv";
    e.kind = ElementKind::ScrollArea;
    e.bounds = { 0, 0, 100, 200 };
    e.scroll_y = { 1000, 200 };
    f.m.register_element(e);
    ASSERT_TRUE(f.m.get_scroll_controller_mut("sv"));
    // Content less viewport: 1000 - 200 = 800.
    EXPECT_EQ(f.m.get_scroll_controller_mut("sv")->max_offset, 800);
    // Half a pixel more content leaves the end at 800.
    e.scroll_y = { 1000.5f, 200 };
    f.m.register_element(e);
    EXPECT_EQ(f.m.get_scroll_controller_mut("sv")->max_offset, 800);
    e.horizontal = true;
    e.id = "h";
    e.scroll_x = { 300, 100 };
    f.m.register_element(e);
    EXPECT_TRUE(f.m.get_scroll_controller_mut("h")->horizontal);
    EXPECT_EQ(f.m.hit_test_scroll_area(false, 50, 50)->id, "sv"); // equal areas: first
    // The "#x" key of the horizontal axis leads back to the bounds of the element "sv".
    EXPECT_EQ(f.m.scroll_area_bounds("sv#x")->first, e.bounds);
}

TEST(InteractionManager, TwoAxisControllerFollowsTheFlag)
{
    Fixture f;
    f.m.ensure_scroll_x("sv", 500, 100);
    // ensure_scroll_x both creates the controller under "sv#x" and marks "sv" as two-axis;
    // drop_scroll_x undoes both.
    EXPECT_TRUE(f.m.scroll_is_2d("sv"));
    f.m.get_scroll_controller_mut("sv#x")->set_position(120);
    EXPECT_EQ(f.m.scroll_x_of("sv"), 120);
    f.m.drop_scroll_x("sv");
    EXPECT_EQ(f.m.scroll_x_of("sv"), 0);
    EXPECT_FALSE(f.m.get_scroll_controller_mut("sv#x"));
    // A stale controller without the flag is not read.
    f.m.scroll_controllers()["sv#x"] = ScrollController::create_horizontal(500, 100);
    f.m.scroll_controllers()["sv#x"].set_position(50);
    EXPECT_EQ(f.m.scroll_x_of("sv"), 0);
}

// One trailing "#x" is removed and no more, so "a#x#x" gives "a#x", while a plain "x" without the
// hash stays whole.
TEST(InteractionManager, ScrollBaseIdTable)
{
    struct Case {
        const char* key;
        const char* base;
    };
    for (const Case& c : { Case { "sv#x", "sv" }, Case { "#x", "" }, Case { "x", "x" },
             Case { "sv", "sv" }, Case { "a#x#x", "a#x" } }) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(scroll_base_id(c.key), c.base);
    }
}

TEST(InteractionManager, DamageBoundsOfUnclippedScrollViews)
{
    Fixture f;
    InteractiveElement e;
    e.id = "sv";
    e.kind = ElementKind::ScrollArea;
    e.bounds = { 0, 100, 100, 100 };
    e.scroll_y = { 300, 100 };
    f.m.register_element(e);
    EXPECT_EQ(f.m.scroll_area_damage_bounds("sv")->first, e.bounds);
    f.m.ensure_scroll_view_state("sv").unclipped_bounds = HitRect { -20, 0, 50, 400 };
    // The union of both boxes: x runs from -20 to 100, a width of 120, and y from 0 to 400. An
    // unbounded view has no such box, so the result below is empty.
    EXPECT_EQ(f.m.scroll_area_damage_bounds("sv")->first, (HitRect { -20, 0, 120, 400 }));
    f.m.ensure_scroll_view_state("sv").unclipped_unbounded = true;
    EXPECT_FALSE(f.m.scroll_area_damage_bounds("sv"));
}

// A box counts when its centre lies in the area: a's is at 10, while b's is at 100, past the edge
// at 95. r is left out by its kind.
TEST(InteractionManager, CheckedValuesByCentre)
{
    Fixture f;
    f.add("a", ElementKind::Checkbox, { 0, 0, 20, 20 }, true, "a");
    f.add("b", ElementKind::Checkbox, { 90, 0, 20, 20 }, true, "b"); // centre outside
    f.add("c", ElementKind::Checkbox, { 30, 0, 20, 20 }, false, "c");
    f.add("r", ElementKind::Radio, { 50, 0, 20, 20 }, true, "r");
    // c was registered unchecked, so its place in the result comes from the user's toggle and not
    // from the registered flag.
    f.m.handle_click(40, 10); // ticks c
    EXPECT_EQ(f.m.checked_values_in({ 0, 0, 95, 20 }, ElementKind::Checkbox),
        (std::vector<std::string> { "a", "c" }));
}

TEST(InteractionManager, ParkedPageComesBackAtRest)
{
    Fixture f;
    InteractiveElement e;
    e.id = "sv";
    e.kind = ElementKind::ScrollArea;
    e.scroll_y = { 1000, 200 };
    f.m.register_element(e);
    ScrollController& c = *f.m.get_scroll_controller_mut("sv");
    c.offset = 900; // flung past the end
    c.velocity = 400;
    c.flinging = true;
    f.m.set_state("x", { "v", true });
    bool cleared = false;
    f.m.set_on_clear_page([&] { cleared = true; });
    // Moves the page's state out and runs the clear callback, leaving no elements or states
    // behind.
    PageUiState parked = f.m.take_page_state();
    EXPECT_TRUE(cleared);
    EXPECT_FALSE(f.m.get_state("x"));
    EXPECT_TRUE(f.m.elements().empty());
    f.m.restore_page_state(std::move(parked));
    // Looked up afresh, since the controllers were moved out and back. The offset of 900 returns
    // as 800, the furthest valid place, and the fling does not resume.
    const ScrollController& back = *f.m.get_scroll_controller_mut("sv");
    EXPECT_EQ(back.offset, 800);
    EXPECT_FALSE(back.flinging);
    EXPECT_EQ(back.velocity, 0);
    EXPECT_EQ(f.m.get_state("x")->value, "v");
}

TEST(ScrollController, CreationAndExtent)
{
    // A viewport that is not a number becomes 1, which gives the end 100 - 1 = 99.
    const ScrollController nan = ScrollController::create(100, NAN);
    EXPECT_EQ(nan.viewport_size, 1);
    EXPECT_EQ(nan.max_offset, 99);
    ScrollController c = ScrollController::create(1000, 200);
    c.set_position(5000);
    EXPECT_EQ(c.offset, 800);
    c.end_reached = true;
    c.set_extent(1000.9f, 200); // within a pixel: nothing but the viewport
    EXPECT_TRUE(c.end_reached);
    // 600.5 - 200.2 = 400.3, which becomes 400. A real change of extent also clears end_reached,
    // so the end can be reported again.
    c.set_extent(600.5f, 200.2f); // shrinks: the offset is pulled back to the whole-pixel end
    EXPECT_FALSE(c.end_reached);
    EXPECT_EQ(c.max_offset, 400);
    EXPECT_EQ(c.offset, 400);
    c.dragging = true;
    // The end is now 100, yet the offset stays at 400 until the drag lets go of it.
    c.set_extent(300, 200);
    EXPECT_EQ(c.offset, 400); // a running drag keeps its place
    c.set_position(NAN);
    EXPECT_EQ(c.offset, 0);
}

} // namespace
} // namespace zrv::interaction

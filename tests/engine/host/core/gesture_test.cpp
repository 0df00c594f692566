/*
 * Feeds hand-made movements, clock times and touch points to the gesture code and compares the
 * results with tables. A DragGesture is first filled with its candidates and then moved, because
 * the first move past the slop fixes the target from what the gesture holds at that moment. A
 * TouchTracker works alongside it on times and distances alone, and the nested-scroll part uses a
 * real InteractionManager with two overlapping areas. The event part compares JSON text exactly,
 * so key order and number format count too. The last part replays byte-coded pointer sequences on
 * one shared fuzz page.
 */
#include "engine/host/input/input.h"
#include "engine/host/input/touch.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/json/json.h"
#include "engine/renderer/wxml_renderer/interactions.h"

#include <gtest/gtest.h>

// Which one thing a drag drives, the touch as the page's script sees it, the end of an edge
// swipe and the choice between nested scroll areas.
namespace zrv::host::input {
namespace {

using Kind = GestureTarget::Kind;
constexpr auto H = Axis::Horizontal;
constexpr auto V = Axis::Vertical;

// Each row sets up one gesture and names the kind its first move must choose. In the row moving by
// 10, 10 the equal parts count as vertical, so the horizontal area is off the axis and the page,
// which can scroll, takes the drag.
TEST(DragDecision, Matrix)
{
    struct Case {
        const char* what;
        std::optional<Axis> scroll; // the scroll candidate's axis
        std::optional<Axis> swiper;
        // Rows fill these by position, so swapping two of the six flags still compiles and quietly
        // tests something else. The order matters most for swiper_inner and two_axis, which stand
        // side by side.
        bool swiper_inner, two_axis, page_can_scroll, catch_move, slider, edge;
        float dx, dy;
        Kind kind;
    } cases[] = {
        { "3 px decides nothing", V, {}, false, false, true, false, false, false, 0, 3,
            Kind::Undecided },
        { "4 px decides", V, {}, false, false, true, false, false, false, 0, 4, Kind::Area },
        { "45 degrees counts as vertical", H, {}, false, false, true, false, false, false, 10, 10,
            Kind::Page },
        { "edge swipe", {}, {}, false, false, true, false, false, true, 10, 2, Kind::EdgeBack },
        { "edge swipe leftwards is none", {}, {}, false, false, true, false, false, true, -10, 2,
            Kind::Blocked },
        { "slider across", V, {}, false, false, true, false, true, false, 10, 2, Kind::Slider },
        { "slider, vertical move scrolls", V, {}, false, false, true, false, true, false, 2, 10,
            Kind::Area },
        { "catchtouchmove blocks", V, {}, false, false, true, true, false, false, 0, 10,
            Kind::Blocked },
        { "area and swiper on the axis, inner swiper", V, V, true, false, true, false, false, false,
            0, 10, Kind::Swiper },
        { "area and swiper on the axis, outer swiper", V, V, false, false, true, false, false,
            false, 0, 10, Kind::Area },
        { "area on the axis, swiper across", V, H, true, false, true, false, false, false, 0, 10,
            Kind::Area },
        { "swiper on the axis, area across", V, H, false, false, true, false, false, false, 10, 0,
            Kind::Swiper },
        { "swiper on the axis, two-axis outer area", V, H, false, true, true, false, false, false,
            10, 0, Kind::Area },
        { "neither on the axis, two-axis area", H, V, false, true, true, false, false, false, 0, 10,
            Kind::Area },
        { "neither on the axis: the page", H, H, false, false, true, false, false, false, 0, 10,
            Kind::Page },
        { "neither on the axis, page cannot scroll", H, H, false, false, false, false, false, false,
            0, 10, Kind::Blocked },
        { "only a swiper across: the page", {}, H, true, false, true, false, false, false, 0, 10,
            Kind::Page },
        { "only a swiper on the axis", {}, H, true, false, true, false, false, false, 10, 0,
            Kind::Swiper },
        { "horizontal with nothing: blocked", {}, {}, false, false, true, false, false, false, 10,
            0, Kind::Blocked },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DragGesture g;
        // The finger starts at (20, 300) and the table's dx and dy are offsets from there: a row
        // with 10, 2 moves to (30, 302).
        g.start_x = g.x = g.prev_x = 20;
        g.start_y = g.y = g.prev_y = 300;
        // A candidate is set only when the row names an axis; an empty optional means that nothing
        // of that sort lies under the finger.
        if (c.scroll) g.scroll = DragGesture::Candidate { "area", *c.scroll };
        if (c.swiper) g.swiper = DragGesture::Candidate { "sw", *c.swiper };
        g.swiper_inner = c.swiper_inner;
        g.two_axis = c.two_axis;
        g.page_can_scroll = c.page_can_scroll;
        g.catch_move = c.catch_move;
        if (c.slider) g.slider = "sl";
        g.edge_back = c.edge;
        (void)g.on_move(20 + c.dx, 300 + c.dy);
        // Only the kind is compared here. The ids given above come into play below, where the
        // whole target is compared with its copy.
        EXPECT_EQ(g.target.kind, c.kind) << g.target.debug();
        // Once decided the target stays, whatever the finger does.
        const GestureTarget decided = g.target;
        (void)g.on_move(20 - 50, 300 + 90);
        // The second move ends 50 px left of and 90 px below the start. That is far past the slop,
        // so the 3 px row may decide now and is left out of the comparison.
        if (c.kind != Kind::Undecided) {
            EXPECT_EQ(g.target, decided);
        }
    }
}

// Covers what a gesture takes in at its start (the edge zone), the raised slop, and a draggable
// sheet competing with the scroll area inside it.
TEST(DragDecision, EdgeZoneSlopAndSheet)
{
    interaction::InteractionManager manager;
    interaction::ScrollController page = interaction::ScrollController::create(2000, 600);
    const GestureWorld world { manager, page, nullptr };
    // A start at x 20 is still in the edge zone and 21 is outside. The next three start well
    // inside at x 10 and change one argument each, 1 in place of 2 or either flag set, and each
    // change alone rules the edge swipe out.
    EXPECT_TRUE(begin_gesture(world, false, 2, false, 20, 300).edge_back);
    EXPECT_FALSE(begin_gesture(world, false, 2, false, 21, 300).edge_back);
    EXPECT_FALSE(begin_gesture(world, false, 1, false, 10, 300).edge_back);
    EXPECT_FALSE(begin_gesture(world, false, 2, true, 10, 300).edge_back);
    EXPECT_FALSE(begin_gesture(world, true, 2, false, 10, 300).edge_back);

    // A scroll-view's min-drag-distance raises the slop above 4 px.
    DragGesture g;
    g.scroll = DragGesture::Candidate { "area", V };
    // on_move takes positions, not steps, so the finger is at 11 and then at 12. The limit is
    // inclusive: 11 does nothing and 12 yields an Area action.
    g.slop_base = 12;
    EXPECT_EQ(g.on_move(0, 11).kind, DragGesture::Action::Kind::None);
    EXPECT_EQ(g.on_move(0, 12).kind, DragGesture::Action::Kind::Area);

    // A draggable sheet takes vertical drags unless its scroll area can take them.
    struct Case {
        // Whether the sheet is fully open, whether the drag began inside its area, and whether
        // that area is at its top. A negative dy is an upward drag.
        bool full, in_sheet, at_top;
        float dy;
        Kind kind;
    } sheets[] = {
        { false, false, true, -10, Kind::Blocked },
        { false, true, true, -10, Kind::Blocked }, // half open: an upward drag moves the sheet
        { true, true, false, -10, Kind::Area }, { false, true, false, 10, Kind::Area },
        { true, true, true, 10, Kind::Blocked }, // down at the list's top pulls the sheet
    };
    // Blocked is the expected kind whenever the sheet keeps the drag, so nothing underneath
    // scrolls along. With a full sheet whose list is not at its top, 10 px upwards goes to the
    // area instead.
    for (const auto& s : sheets) {
        DragGesture sheet;
        sheet.scroll = DragGesture::Candidate { "area", V };
        sheet.sheet = DragGesture::Sheet { s.full, s.in_sheet, s.at_top };
        (void)sheet.on_move(0, s.dy);
        EXPECT_EQ(sheet.target.kind, s.kind) << s.full << s.in_sheet << s.at_top << s.dy;
    }
}

// An edge swipe goes back in one of two ways: by distance alone from 35 % of the width, or by a
// flick of at least 12 px and a velocity of at least 320. On a width of 375 the first limit is
// 131.25 px. A drag of 100 px at 319 meets neither, and 11.9 px at 2000 is too short for a flick.
TEST(DragDecision, EdgeBackCommit)
{
    struct Case {
        float distance, velocity;
        bool goes;
    } cases[] = {
        { 0.34f * 375, 319, false },
        { 0.35f * 375, 0, true },
        { 12, 320, true },
        { 11.9f, 2000, false },
        { 100, 319, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(end::edge_back_completes(c.distance, 375, c.velocity), c.goes)
            << c.distance << " " << c.velocity;
}

TEST(DragDecision, TargetDebugForms)
{
    EXPECT_EQ(
        (GestureTarget { Kind::Area, "list", V }).debug(), "Area { id: \"list\", axis: Vertical }");
    // The slider's text leaves the axis out although one is set here; the area's text above
    // includes it.
    EXPECT_EQ((GestureTarget { Kind::Slider, "s", H }).debug(), "Slider { id: \"s\" }");
    EXPECT_EQ(GestureTarget {}.debug(), "Undecided");
}

// The tracker returns the phases due after each call, so an empty list means that the page hears
// nothing. One tracker serves the whole test, which also shows that a new press clears what the
// last one left behind.
TEST(TouchTracking, States)
{
    TouchTracker t;
    EXPECT_TRUE(t.move_to(1, 1).empty()); // no press yet
    EXPECT_EQ(t.press(1000, 10, 10), TouchPhases { TouchOut::Start });
    EXPECT_EQ(t.id(), 1u);
    // The press came at 1000, so 1349 is one millisecond short of the 350 ms a long press needs.
    EXPECT_TRUE(t.tick(1349).empty());
    EXPECT_EQ(t.tick(1350), TouchPhases { TouchOut::LongPress });
    EXPECT_TRUE(t.tick(1400).empty()); // once
    // A delivered long press does not by itself suppress the tap: both phases come, End before
    // Tap. Only set_no_tap, used further down, holds the tap back.
    EXPECT_EQ(t.release(), (TouchPhases { TouchOut::End, TouchOut::Tap }));
    EXPECT_TRUE(t.release().empty());

    (void)t.press(2000, 10, 10);
    EXPECT_EQ(t.id(), 2u);
    (void)t.move_to(20, 10); // 10 px exactly still rests
    EXPECT_FALSE(t.moved());
    (void)t.move_to(21, 10);
    EXPECT_TRUE(t.moved());
    // 1000 ms after the press would be long enough, but the finger has moved more than 10 px,
    // which also costs the tap on release.
    EXPECT_TRUE(t.tick(3000).empty()); // a moved press never long-presses
    EXPECT_EQ(t.release(), TouchPhases { TouchOut::End });

    (void)t.press(100, 0, 0);
    t.set_no_tap(); // a handler took the long press
    EXPECT_EQ(t.release(), TouchPhases { TouchOut::End });

    (void)t.press(100, 0, 0);
    EXPECT_EQ(t.cancel(), TouchPhases { TouchOut::Cancel });
    EXPECT_TRUE(t.cancel().empty());
    EXPECT_TRUE(t.release().empty()); // a cancelled touch releases nothing
    EXPECT_EQ(t.state(), TouchTracker::State::Released);
}

// Two areas: an outer "nested" one holding an inner list.
struct Nested {
    interaction::InteractionManager m;
    // The inner area covers y 200 to 600 inside the outer one's 0 to 600, so the touch at (100,
    // 300) used below lies in both.
    Nested(float outer_offset, float inner_offset)
    {
        for (auto [id, box] : { std::pair { "outer", interaction::HitRect { 0, 0, 300, 600 } },
                 std::pair { "inner", interaction::HitRect { 0, 200, 300, 400 } } }) {
            interaction::InteractiveElement e;
            e.id = id;
            e.kind = interaction::ElementKind::ScrollArea;
            e.bounds = box;
            // Content of 1000 in a box of 600 or 400 leaves the outer area a scroll range of 400
            // and the inner one 600. The case with the outer area at its bottom therefore uses
            // 400.
            e.scroll_y = { 1000, box.height };
            m.register_element(e);
        }
        // The controllers below are dereferenced unchecked, so both areas have to be registered by
        // this point.
        m.ensure_scroll_view_state("outer").nested = true;
        m.get_scroll_controller_mut("outer")->set_position(outer_offset);
        m.get_scroll_controller_mut("inner")->set_position(inner_offset);
    }
};

// First the choice of area for a step, with dy negative when the finger moves up, then the
// handover of a running drag from one area to the other.
TEST(NestedScrolling, SwitchesBetweenOuterAndInner)
{
    struct Case {
        const char* what;
        float outer, inner;
        const char* current;
        float dy;
        const char* to; // empty: no switch
    } cases[] = {
        { "finger up scrolls the outer area first", 0, 0, "inner", -5, "outer" },
        { "outer at its bottom: the inner list", 400, 0, "outer", -5, "inner" },
        { "finger down, inner not at top: the inner list", 100, 100, "outer", 5, "inner" },
        { "finger down, inner at its top: the outer area", 100, 0, "inner", 5, "outer" },
        { "finger down, both at their tops", 0, 0, "inner", 5, "" },
        { "no step", 100, 100, "inner", 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Nested n(c.outer, c.inner);
        const auto to = nested_scroll::switch_to(n.m, c.current, 100, 300, 0, c.dy);
        // A result without a value becomes the empty string, which is how the table writes that
        // the current area goes on.
        EXPECT_EQ(to.value_or(""), c.to);
    }
    Nested n(0, 0);
    // The drag must be under way in both places, in the controller and as the manager's area drag,
    // for the handover to have something to move. Afterwards exactly one of the two controllers is
    // dragging.
    n.m.get_scroll_controller_mut("outer")->begin_drag(0, 300);
    n.m.set_area_drag("outer");
    nested_scroll::hand_over(n.m, "outer", "inner", 10, 290);
    EXPECT_EQ(n.m.area_drag().value_or(""), "inner");
    EXPECT_FALSE(n.m.scroll_controller("outer")->dragging);
    EXPECT_TRUE(n.m.scroll_controller("inner")->dragging);
}

} // namespace
} // namespace zrv::host::input

namespace zrv::host::touch {
namespace {

// Builds a binding with a fixed id and dataset, which reappear word for word in the expected JSON;
// only tag, box and the fixed flag vary.
wxml_renderer::EventBinding binding(std::string tag, interaction::HitRect rect, bool fixed)
{
    wxml_renderer::EventBinding b;
    b.tag = std::move(tag);
    b.rect = rect;
    b.in_fixed = fixed;
    b.id = "c";
    b.dataset = { { "k", "v" } };
    return b;
}

TEST(TouchEventJson, ExactObjects)
{
    const auto view = binding("view", { 5, 6, 100, 100 }, false);
    // Page point first, then client point. The two y values differ by 200, as on a page scrolled
    // that far, so mixing them up shows in the output.
    const EventPoint at { 15, 226, 15, 26 };
    EXPECT_EQ(event_json("touchstart", nullptr, view, at, 3, 1234, nullptr),
        R"({"changedTouches":[{"clientX":15,"clientY":26,"identifier":3,"pageX":15,"pageY":226}],)"
        R"("currentTarget":{"dataset":{"k":"v"},"id":"c","offsetLeft":5,"offsetTop":6},)"
        R"("detail":null,"target":{"dataset":{"k":"v"},"id":"c","offsetLeft":5,"offsetTop":6},)"
        R"("timeStamp":1234,"touches":[{"clientX":15,"clientY":26,"identifier":3,"pageX":15,)"
        R"("pageY":226}],"type":"touchstart"})");
    // "touches" is empty only once the finger has left.
    for (const char* type : { "touchend", "touchcancel" })
        EXPECT_NE(event_json(type, nullptr, view, at, 3, 1, nullptr).find(R"("touches":[])"),
            std::string::npos);
    const JsonValue detail = { { "x", 15 }, { "y", 26 } };
    EXPECT_NE(event_json("longpress", nullptr, view, at, 3, 1, &detail)
                  .find(R"("detail":{"x":15,"y":26})"),
        std::string::npos);
    // A canvas hears the point in its own box: page coordinates in the flow, client ones when
    // fixed.
    const auto flow = binding("canvas", { 5, 206, 100, 100 }, false);
    // In the flow the box is subtracted from the page point: 15 - 5 = 10 and 226 - 206 = 20.
    EXPECT_NE(event_json("touchmove", nullptr, flow, at, 1, 1, nullptr).find(R"("x":10,"y":20)"),
        std::string::npos);
    // The box now sits at y 6 and the client point counts: 26 - 6 = 20. Using the page point would
    // give 220.
    const auto fixed = binding("canvas", { 5, 6, 100, 100 }, true);
    EXPECT_NE(event_json("touchmove", nullptr, fixed, at, 1, 1, nullptr).find(R"("x":10,"y":20)"),
        std::string::npos);
}

} // namespace
} // namespace zrv::host::touch

#include "fuzz/pointer_sequence/pointer_sequence_fuzz.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>

namespace zrv::host {
namespace {

// The pointer fuzz target's corpus, then random sequences of pointer, second-pointer, wheel,
// pump and navigation calls with non-numbers and huge values: nothing crashes, a press keeps
// its owner to its end, a drag's target only goes from undecided to one kind, from area to
// area, or from area to the page, and scroll offsets stay finite.
TEST(PointerSequences, KeepTheirOwnersAndTargets)
{
    // One page serves the corpus and all random rounds, so what a sequence leaves behind is there
    // when the next begins.
    fuzz::PointerPage page;
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(ZRV_SOURCE_DIR) / "fuzz/pointer_sequence/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::pointer_sequence_holds(
            page, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++seeds;
    }
    // Without a lower bound the loop above would pass on an empty corpus folder.
    EXPECT_GE(seeds, 10);

    // The fixed seed lets a failing round be run again with the same library.
    std::mt19937 rng(53);
    const float odd[] = { std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::infinity(), -1e30f, 1e30f };
    // About one coordinate in twenty is a non-number, an infinity or a huge value. The rest reach
    // 10 px beyond the surface on either side, so presses just outside it occur too.
    auto coord = [&](float limit) {
        if (rng() % 20 == 0) return odd[rng() % 4];
        return float(std::uniform_real_distribution<double>(-10, limit + 10)(rng));
    };
    for (int round = 0; round < 40; ++round) {
        std::string bytes;
        for (int step = 0; step < 100; ++step) {
            const float x = coord(375), y = coord(667);
            // An operation is nine bytes: one random code byte, then x and y as four-byte floats
            // in the machine's own order. A round of 100 steps is thus 900 bytes.
            char op[9];
            op[0] = char(rng());
            // Copied rather than assigned, since offset 1 is not aligned for a float.
            std::memcpy(op + 1, &x, sizeof x);
            std::memcpy(op + 5, &y, sizeof y);
            bytes.append(op, sizeof op);
        }
        // Stops at the first failing round, while the corpus loop above goes on to report each
        // failing seed.
        ASSERT_TRUE(fuzz::pointer_sequence_holds(
            page, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
            << "round " << round;
    }
}

} // namespace
} // namespace zrv::host

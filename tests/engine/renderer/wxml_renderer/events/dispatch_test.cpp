/*
 * Checks which handlers a point or a captured finger reaches. The queries read a Registrations
 * object, either recorded by walking a page that EventPage has laid out or filled by hand where
 * exact rects, layers and order matter. Children are recorded before their parents, so the order
 * of the push_back calls is part of each hand-made case, and changing it can change the expected
 * chain. Results are compared as handler names in dispatch order. The touch capture tests then put
 * a TouchCaptureSlot on top, which keeps the chain found at touch start and checks it against the
 * current registrations later.
 */
#include "engine/renderer/wxml_renderer/touch_capture.h"
#include "tests/engine/renderer/wxml_renderer/events/event_support.h"

#include <gtest/gtest.h>

namespace zrv::wxml_renderer {
namespace {

using test::EventPage;
using test::handlers;
using Chain = std::vector<std::string>;

// The boxes nest from the same top edge, so y alone picks the depth: 50 lies in all three, 150 in
// outer and mid, 250 in outer only, and 350 in none.
constexpr const char* kBoxes = ".outer{height:300px}.mid{height:200px}.inner{height:100px}"
                               ".full{height:100%}";

// Hit transcripts: the chain of tap handlers at a point of a small page.
TEST(EventDispatch, TapChains)
{
    struct Case {
        const char* name;
        const char* wxml;
        float x, y;
        // Expected handlers in the order they run; an empty chain means the point reaches no tap
        // handler.
        Chain chain;
    };
    // In the mut case m2 runs first, b on the middle box still runs because it is a plain binding,
    // and m1 is skipped since a mut handler has already run. In the capture-catch case neither ic
    // nor i is reached, although both sit on the innermost box.
    const Case cases[] = {
        { "catch stops the bubble",
            R"(<view class="outer" bindtap="gp"><view class="mid" catchtap="p">)"
            R"(<view class="inner" bindtap="c"/></view></view>)",
            10, 50, { "c", "p" } },
        { "capture-catch ends the dispatch at its element",
            R"(<view class="outer" capture-bind:tap="root"><view class="mid" capture-catch:tap="oc">)"
            R"(<view class="inner" bindtap="i" capture-bind:tap="ic"/></view></view>)",
            10, 50, { "root", "oc" } },
        { "capture handlers run outermost first, then bubble innermost first",
            R"(<view class="outer" capture-bind:tap="c1" bindtap="b1"><view class="mid" bindtap="b2">)"
            R"(<view class="inner" capture-bind:tap="c3" bindtap="b3"/></view></view>)",
            10, 50, { "c1", "c3", "b3", "b2", "b1" } },
        { "only the innermost mut handler runs",
            R"(<view class="outer" mut-bind:tap="m1"><view class="mid" bindtap="b">)"
            R"(<view class="inner" mut-bind:tap="m2"/></view></view>)",
            10, 50, { "m2", "b" } },
        { "equal areas keep recording order",
            R"(<view class="mid" bindtap="parent"><view class="full" bindtap="child"/></view>)", 10,
            50, { "child", "parent" } },
        { "a point on the right and bottom edge is inside",
            R"(<view class="inner" bindtap="edge"/>)", 375, 100, { "edge" } },
        { "just past the bottom edge is outside", R"(<view class="inner" bindtap="edge"/>)", 10,
            100.5f, {} },
        { "a disabled button records nothing",
            R"(<view class="outer" bindtap="v"><button disabled="{{true}}" bindtap="b">x</button></view>)",
            10, 10, { "v" } },
        { "a hidden node records nothing",
            R"(<view class="outer" bindtap="v"><view class="inner" style="visibility:hidden" bindtap="h"/></view>)",
            10, 10, { "v" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventPage page(kBoxes, c.wxml);
        // The constructor only lays the page out; without this walk there would be no bindings to
        // query.
        page.walk();
        EXPECT_EQ(
            handlers(hit_test::dispatch_chain(page.reg(), "tap", std::nullopt, c.x, c.y)), c.chain);
    }
}

TEST(EventDispatch, BubbleTargetAndCatchQueries)
{
    EventPage page(kBoxes,
        R"(<view class="outer" bindtap="gp" catchtouchmove="lock"><view class="mid" catchtap="p">)"
        R"(<view class="inner" id="in" data-row="3" bindtouchstart="ts"/></view></view>)");
    page.walk();
    const Registrations& reg = page.reg();
    // The inner box has no tap handler, so the bubble starts at p, whose catch keeps gp out.
    // Asking for the fixed layer finds nothing, as this page has no fixed nodes.
    EXPECT_EQ(handlers(hit_test::hit_test_bubble(reg, "tap", std::nullopt, 10, 50)), Chain { "p" });
    EXPECT_EQ(handlers(hit_test::hit_test_bubble(reg, "tap", true, 10, 50)), Chain {});
    // No event type is given here, so the innermost box answers with its touchstart binding even
    // though the tap handlers lie under the same point.
    const auto target = hit_test::innermost_binding_at(reg, false, 10, 50);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->handler, "ts");
    EXPECT_EQ(target->component_id, "in");
    EXPECT_EQ(target->dataset.at("row"), "3");
    EXPECT_TRUE(hit_test::has_catch_for(reg, "touchmove", 10, 250));
    EXPECT_FALSE(hit_test::has_catch_for(reg, "touchmove", 10, 350));
    // At y 150 the middle box's catchtap covers the point. At y 250 only the outer box is left,
    // and its tap handler is a plain bind, which does not count as a catch.
    EXPECT_TRUE(hit_test::has_catch_for(reg, "tap", 10, 150));
    EXPECT_FALSE(hit_test::has_catch_for(reg, "tap", 10, 250));
    EXPECT_EQ(hit_test::binding_for(reg, "in", "touchstart")->handler, "ts");
    EXPECT_EQ(hit_test::binding_at(reg, 10, 50)->handler, "lock"); // last recorded: the outer
}

TEST(EventDispatch, LockScrollCountsForTouchmove)
{
    // A catch recorded under this special event type answers for touchmove but for no touchstart,
    // so it blocks scrolling without swallowing the start of a touch.
    Registrations reg;
    reg.event_bindings.push_back({ .event_type = "__lockscroll",
        .handler = "x",
        .rect = { 0, 0, 10, 10 },
        .is_catch = true });
    EXPECT_TRUE(hit_test::has_catch_for(reg, "touchmove", 5, 5));
    EXPECT_FALSE(hit_test::has_catch_for(reg, "touchstart", 5, 5));
}

// Bindings of three fixed roots: A encloses B; C is unrelated, painted between them.
Registrations nested_fixed_roots()
{
    Registrations reg;
    // Rects are in paint order: index 0 is A, 1 is C and 2 is B, which spans y 20 to 60. A
    // binding's layer holds its own root's index and then the index of the enclosing root, if
    // there is one.
    reg.fixed_rects = { { 0, 0, 375, 100 }, { 0, 0, 375, 100 }, { 0, 20, 375, 40 } };
    auto bind = [&](const char* handler, HitRect rect, FixedLayerRef layer) {
        reg.event_bindings.push_back({ .event_type = "tap",
            .handler = handler,
            .layer = layer,
            .rect = rect,
            .in_fixed = true });
    };
    bind("b", { 0, 20, 375, 40 }, { 2, 0 });
    bind("a", { 0, 0, 375, 100 }, { 0, std::nullopt });
    bind("c", { 0, 0, 375, 100 }, { 1, std::nullopt });
    // This page binding covers the same points without in_fixed, so it shows up in a result if the
    // layer filter lets it through.
    reg.event_bindings.push_back(
        { .event_type = "tap", .handler = "page", .rect = { 0, 0, 375, 2000 } });
    return reg;
}

TEST(EventDispatch, NestedFixedRoots)
{
    // At y 30 all three roots contain the point and B, the last one, wins; its layer { 2, 0 }
    // leads on to A. At y 80 B is out of reach, and C at index 1 beats A at index 0.
    const Registrations reg = nested_fixed_roots();
    // Inside the inner root: it and its enclosing root, not the unrelated one.
    EXPECT_EQ(handlers(hit_test::dispatch_chain(reg, "tap", true, 10, 30)), (Chain { "b", "a" }));
    // Outside the inner root the last root under the point wins: C alone.
    EXPECT_EQ(handlers(hit_test::dispatch_chain(reg, "tap", true, 10, 80)), Chain { "c" });
    EXPECT_EQ(handlers(hit_test::dispatch_chain(reg, "tap", false, 10, 30)), Chain { "page" });
    EXPECT_TRUE(hit_test::fixed_layer_hit(reg, 10, 99));
    EXPECT_FALSE(hit_test::fixed_layer_hit(reg, 10, 101));
}

TEST(EventDispatch, FixedBindingsSurvivePageOnlyRepaints)
{
    Registrations reg = nested_fixed_roots();
    // The copy has to be taken before keep_fixed_only(), which leaves the event list empty, fixed
    // bindings included. The rects are saved with it because the layers refer to them by index.
    const auto saved = hit_test::fixed_event_bindings(reg);
    const auto rects = reg.fixed_rects;
    ASSERT_EQ(saved.size(), 3u);
    reg.keep_fixed_only();
    EXPECT_TRUE(reg.event_bindings.empty());
    hit_test::restore_fixed_bindings(reg, saved, rects);
    EXPECT_EQ(handlers(hit_test::dispatch_chain(reg, "tap", true, 10, 30)), (Chain { "b", "a" }));
    // A fixed repaint that came out empty: the saved bindings replace what is there.
    reg.event_bindings.push_back({ .event_type = "tap", .handler = "stale", .in_fixed = true });
    // The list holds four bindings at this point, the three restored ones and the stale one.
    // Appending would give seven; three with c at the end shows that the saved list took their
    // place in its old order.
    hit_test::reinstate_fixed_bindings(reg, saved, rects);
    EXPECT_EQ(reg.event_bindings.size(), 3u);
    EXPECT_EQ(reg.event_bindings.back().handler, "c");
}

// A list scrolled under a stuck header: the header shows at y 100 (its layout place is y 0).
TEST(EventDispatch, TapUnderStuckHeader)
{
    Registrations reg;
    auto bind = [&](const char* handler, HitRect rect) {
        reg.event_bindings.push_back({ .event_type = "tap", .handler = handler, .rect = rect });
    };
    bind("item", { 0, 100, 375, 60 });
    bind("header-in-flow", { 0, 0, 375, 50 });
    bind("section", { 0, 0, 375, 400 }); // encloses the header's layout rect
    // The occluder holds the rect where the header shows, its layout rect, and the number of
    // bindings recorded so far, here 3. Bindings before that index are hidden under the shown rect
    // unless they enclose the layout rect. At y 120 that drops the item but keeps the section, and
    // the header at index 3 comes after the occluder.
    reg.occluders.push_back({ { 0, 100, 375, 50 }, { 0, 0, 375, 50 }, reg.event_bindings.size() });
    bind("header", { 0, 100, 375, 50 }); // painted stuck, after the occluder
    EXPECT_EQ(handlers(hit_test::dispatch_chain(reg, "tap", false, 10, 120)),
        (Chain { "header", "section" }));
    // Below the header the item is reachable again.
    EXPECT_EQ(handlers(hit_test::dispatch_chain(reg, "tap", false, 10, 155)),
        (Chain { "item", "section" }));
    EXPECT_EQ(hit_test::innermost_binding_at(reg, false, 10, 120)->handler, "header");
}

TEST(EventDispatch, PickerHitSkipsDisabledAndPageLayer)
{
    Registrations reg;
    reg.picker_bindings.push_back({ .id = "page", .rect = { 0, 0, 100, 100 } });
    reg.picker_bindings.push_back({ .id = "fixed", .rect = { 0, 0, 100, 100 }, .in_fixed = true });
    reg.picker_bindings.push_back({ .id = "off", .rect = { 0, 0, 100, 100 }, .disabled = true });
    // The last enabled picker under the point wins, so "off" is passed over. Here false does not
    // exclude fixed pickers, unlike in dispatch_chain, while true accepts only fixed ones.
    EXPECT_EQ(hit_test::picker_hit(reg, false, 50, 50)->id, "fixed");
    reg.picker_bindings[1].in_fixed = false;
    EXPECT_FALSE(hit_test::picker_hit(reg, true, 50, 50));
    EXPECT_EQ(hit_test::picker_hit(reg, false, 50, 50)->id, "fixed");
}

TEST(EventDispatch, DebugLines)
{
    Registrations reg;
    reg.event_bindings.push_back({ .event_type = "tap",
        .handler = "go",
        .dataset = { { "a", "1" } },
        .rect = { 1, 2.25f, 3, 4 } });
    // 2.25 is exact in binary, so printing one decimal is a tie, and it goes to the even digit:
    // 2.2, not 2.3.
    EXPECT_EQ(hit_test::debug_events(reg),
        "   [0] tap -> go bounds=(1.0,2.2,3.0,4.0) data={\"a\": \"1\"}\n");
}

// Touch capture.

Registrations touch_page()
{
    Registrations reg;
    reg.event_bindings.push_back({ .event_type = "touchmove",
        .handler = "move",
        .id = "btn",
        .component_id = "btn",
        .dataset = { { "v", "1" } },
        .rect = { 0, 0, 50, 50 } });
    reg.event_bindings.push_back({ .event_type = "touchend",
        .handler = "end",
        .id = "btn",
        .component_id = "btn",
        .rect = { 0, 0, 50, 50 } });
    // This binding has a component id but an empty id, which is what sets it apart from the button
    // when a capture is refreshed.
    reg.event_bindings.push_back({ .event_type = "touchmove",
        .handler = "anon",
        .component_id = "view_0_0",
        .dataset = { { "v", "1" } },
        .rect = { 0, 0, 375, 600 } });
    return reg;
}

TEST(TouchCapture, DraggedOffStillReachesTheStartElement)
{
    Registrations reg = touch_page();
    TouchCaptureSlot slot;
    slot.capture_touch(reg, 7, false, 10, 10);
    // The finger is now far away; the captured chain answers regardless of position.
    auto moved = slot.captured_touch(reg, 7, "touchmove");
    ASSERT_TRUE(moved);
    EXPECT_EQ(handlers(moved->chain), (Chain { "move", "anon" }));
    EXPECT_EQ(moved->target->handler, "move");
    EXPECT_EQ(handlers(slot.captured_touch(reg, 7, "touchend")->chain), Chain { "end" });
    // Tap gives no result at all, which differs from a captured touch whose chain is empty.
    EXPECT_FALSE(slot.captured_touch(reg, 7, "tap"));
    EXPECT_FALSE(slot.captured_touch(reg, 8, "touchmove"));
    // Releasing another finger must leave the capture of finger 7 in place.
    slot.release_touch(8);
    EXPECT_TRUE(slot.captured_touch(reg, 7, "touchend"));
    slot.release_touch(7);
    EXPECT_FALSE(slot.captured_touch(reg, 7, "touchend"));
}

TEST(TouchCapture, SecondFingerReplacesAndEmptyCapturesStay)
{
    Registrations reg = touch_page();
    TouchCaptureSlot slot;
    slot.capture_touch(reg, 1, false, 10, 10);
    // The slot holds one touch, so finger 2 pushes finger 1 out. y 700 is below the 600 high view,
    // yet the capture is kept with an empty chain and no target, so a touch that began on nothing
    // can be told from one never captured.
    slot.capture_touch(reg, 2, false, 10, 700); // nothing there
    EXPECT_FALSE(slot.captured_touch(reg, 1, "touchmove"));
    auto second = slot.captured_touch(reg, 2, "touchmove");
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->chain.empty());
    EXPECT_FALSE(second->target);
}

TEST(TouchCapture, RefreshesOnlyNodesWithAnId)
{
    Registrations reg = touch_page();
    TouchCaptureSlot slot;
    slot.capture_touch(reg, 1, false, 10, 10);
    // A setData repaint: both nodes now carry v=2.
    for (EventBinding& b : reg.event_bindings)
        b.dataset["v"] = std::string(1, '2');
    auto moved = slot.captured_touch(reg, 1, "touchmove");
    ASSERT_EQ(moved->chain.size(), 2u);
    // The button is found again by its id and takes the new dataset. The anonymous view keeps the
    // data it had when the touch began, and the target is refreshed along with the chain.
    EXPECT_EQ(moved->chain[0].dataset.at("v"), "2");
    EXPECT_EQ(moved->chain[1].dataset.at("v"), "1");
    EXPECT_EQ(moved->target->dataset.at("v"), "2");
}

} // namespace
} // namespace zrv::wxml_renderer

/*
 * Checks what page nodes turn into when they are registered for input, and whether a point on a
 * native view is covered by other content. Some tests hand a bare RenderNode to one registration
 * function; others lay out a small page and walk its nodes. Results land in two places, the
 * registrations inside the paint state and the interaction manager, and the assertions read both.
 * Registering twice without clearing is a case of its own, since scroll-view and host-region
 * records are matched against those already there. The cover tests that scroll walk the page
 * first, because the walk creates the scroll controllers they move.
 */
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/wxml_renderer/cover_hit.h"
#include "engine/renderer/wxml_renderer/host_regions.h"
#include "tests/engine/renderer/wxml_renderer/events/event_support.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace zrv::wxml_renderer {
namespace {

using test::EventPage;

// Leaves the layout id at its default, so a node from here suits functions that are given a
// rectangle, or must get its layout id from the caller. For the pressed style an empty NodeStyle
// is enough: its presence counts, not its contents.
RenderNode node_of(std::string tag, std::map<std::string, std::string, std::less<>> attrs = {},
    bool pressed_style = false)
{
    RenderNode n;
    n.tag = std::move(tag);
    n.attrs = std::move(attrs);
    if (pressed_style)
        n.style.hover = components::DeepBox<components::NodeStyle>(components::NodeStyle {});
    return n;
}

TEST(Registration, ComponentIdentity)
{
    struct Case {
        const char* name;
        RenderNode node;
        float x, y;
        const char* id;
    };
    // The order of choice is a non-empty id, then the tag with __key, then the tag with the
    // position. Truncation goes toward zero, so 10.9 gives 10 and -3.5 gives -3 where rounding
    // down would give -4. 1e12 does not fit in 32 bits and becomes 2147483647, and NaN becomes 0;
    // a plain cast of either to int would be undefined.
    const Case cases[] = {
        { "id attribute", node_of("view", { { "id", "a" }, { "__key", "k" } }), 1, 2, "a" },
        { "empty id falls to the key", node_of("view", { { "id", "" }, { "__key", "k" } }), 1, 2,
            "view#k" },
        { "position, truncated", node_of("checkbox"), 10.9f, -3.5f, "checkbox_10_-3" },
        { "position beyond 32 bits saturates", node_of("view"), 1e12f, NAN, "view_2147483647_0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(interactive::component_id(c.node, c.x, c.y), c.id);
    }
}

TEST(Registration, HoverTimingDefaultsAndAttributes)
{
    struct Case {
        const char* name;
        const char* tag;
        const char* start; // nullptr: absent
        const char* stay;
        std::uint64_t start_ms, stay_ms;
    };
    // A time is accepted only as digits over the whole text, with at most one plus sign before
    // them. A space, a minus, a fraction or an empty text falls back to the tag's default. So does
    // a number past the 64-bit range: 18446744073709551615 is kept, while one more gives the
    // button's 20 and is not cut down to the maximum.
    const Case cases[] = {
        { "button defaults", "button", nullptr, nullptr, 20, 70 },
        { "navigator defaults", "navigator", nullptr, nullptr, 50, 600 },
        { "view defaults", "view", nullptr, nullptr, 50, 400 },
        { "plus sign accepted", "view", "+30", "0", 30, 0 },
        { "leading space takes the default", "view", " 30", "-5", 50, 400 },
        { "not a number", "button", "fast", "", 20, 70 },
        { "largest 64-bit value", "view", "18446744073709551615", "1", UINT64_MAX, 1 },
        { "beyond 64 bits takes the default", "button", "18446744073709551616",
            "99999999999999999999999", 20, 70 },
        { "a second plus sign", "view", "++1", "1.5", 50, 400 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderNode n = node_of(c.tag, {}, true);
        // A null pointer leaves the attribute off the node, which differs from setting it to an
        // empty text as the "not a number" case does for the stay time.
        if (c.start) n.attrs["hover-start-time"] = c.start;
        if (c.stay) n.attrs["hover-stay-time"] = c.stay;
        const interaction::HoverSpec spec = interactive::hover_spec_of(n);
        EXPECT_EQ(spec.start_ms, c.start_ms);
        EXPECT_EQ(spec.stay_ms, c.stay_ms);
    }
}

TEST(Registration, HoverSpecOnlyWithPressedStyle)
{
    EventPage page("", "<view/>");
    auto ctx = page.ctx();
    RenderNode plain = node_of("view", { { "id", "plain" }, { "hover-start-time", "5" } });
    RenderNode pressed = node_of("view", { { "id", "pressed" } }, true);
    RenderNode hidden = node_of("button", { { "id", "hidden" } }, true);
    hidden.style.visibility_hidden = true;
    // All three share one rectangle, so only their attributes and styles tell them apart. The
    // first has a hover time but no pressed style, and the hidden button has the style but cannot
    // be seen; neither leaves a spec or an element, although a button is otherwise a control.
    for (const RenderNode* n : { &plain, &pressed, &hidden })
        interactive::register_interactive_element(ctx, *n, { 0, 0, 10, 10 });
    EXPECT_EQ(page.manager.hover_specs().size(), 1u);
    EXPECT_TRUE(page.manager.hover_specs().contains("pressed"));
    ASSERT_EQ(page.manager.elements().size(), 1u);
    EXPECT_EQ(page.manager.elements()[0].kind, interaction::ElementKind::Hoverable);
}

TEST(Registration, Pickers)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string, std::less<>> attrs;
        const char* mode;
        std::vector<std::string> range;
        std::vector<std::vector<std::string>> columns;
    };
    // Items become text one by one: 2 gives "2" and null gives an empty string. With a range key,
    // an object lacking that key gives an empty string, while a non-object such as 3 is still
    // shown as itself. In multiSelector mode the data goes to the columns and the range stays
    // empty; the 5 standing where a column belongs becomes an empty column, so later columns keep
    // their index.
    const Case cases[] = {
        { "no range", {}, "selector", {}, {} },
        { "plain items", { { "range", R"(["a", 2, true, null])" } }, "selector",
            { "a", "2", "true", "" }, {} },
        { "single quotes read too", { { "range", "['x','y']" } }, "selector", { "x", "y" }, {} },
        { "range key", { { "range", R"([{"n":"A"},{"m":1},3])" }, { "range-key", "n" } },
            "selector", { "A", "", "3" }, {} },
        { "object item rendered as text", { { "range", R"([{"n":"A"}])" } }, "selector",
            { "{'n':'A'}" }, {} },
        { "multi selector: array then number",
            { { "mode", "multiSelector" }, { "range", R"([["a","b"], 5])" } }, "multiSelector", {},
            { { "a", "b" }, {} } },
        { "range not an array", { { "mode", "date" }, { "range", "{}" } }, "date", {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderNode n = node_of("picker", c.attrs);
        // Two handlers for the same event: the first in the list is taken and the second ignored.
        // No columnchange handler is bound, so that field stays without a value instead of holding
        // an empty name.
        n.events.push_back({ "change", "onChange" });
        n.events.push_back({ "change", "second" });
        n.events.push_back({ "cancel", "onCancel" });
        const PickerBinding p = interactive::picker_binding_of(n, "pk", { 1, 2, 3, 4 }, false);
        EXPECT_EQ(p.mode, c.mode);
        EXPECT_EQ(p.range, c.range);
        EXPECT_EQ(p.columns, c.columns);
        EXPECT_EQ(p.on_change, "onChange");
        EXPECT_EQ(p.on_columnchange, std::nullopt);
        EXPECT_EQ(p.on_cancel, "onCancel");
    }
    // The header text and the level lose their outer spaces, but the value keeps them exactly as
    // written.
    RenderNode trimmed = node_of("picker",
        { { "header-text", "  Pick  " }, { "level", " city " }, { "value", " 1 " },
            { "disabled", "true" } });
    const PickerBinding p = interactive::picker_binding_of(trimmed, "pk", {}, true);
    EXPECT_EQ(p.header_text, "Pick");
    EXPECT_EQ(p.level, "city");
    EXPECT_EQ(p.value, " 1 ");
    EXPECT_TRUE(p.disabled);
}

TEST(Registration, HostIdsAndInputRegions)
{
    EventPage page("", "<view/>");
    host_regions::set_native_components(page.paint(), std::vector<std::string> { "map", "camera" });
    auto ctx = page.ctx();
    RenderNode map_a = node_of("map");
    map_a.events.push_back(
        { "markertap", "onMarker", false, false, false, "page", { { "k", "v" } } });
    const RenderNode map_b = node_of("map");
    const RenderNode named = node_of("camera", { { "id", "cam" } });
    // Views without an id are numbered in the order they register, while their key comes from the
    // tag and the position. The third call has the key map_0_0 again, so it adds no region and
    // uses up no number: four calls leave three regions. The camera has an id attribute and takes
    // it as its region id.
    interactive::register_interactive_element(ctx, map_a, { 0, 0, 100, 100 });
    interactive::register_interactive_element(ctx, map_b, { 0, 200, 100, 100 });
    interactive::register_interactive_element(ctx, map_a, { 0, 0, 100, 100 }); // same again
    interactive::register_interactive_element(ctx, named, { 0, 400, 100, 100 });
    const auto& regions = page.reg().view_regions;
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0].id, "map#0");
    EXPECT_EQ(regions[0].key, "map_0_0");
    EXPECT_EQ(regions[0].bindings,
        (std::vector<NativeBinding> { { "markertap", "onMarker", "page", { { "k", "v" } } } }));
    EXPECT_EQ(regions[1].id, "map#1");
    EXPECT_EQ(regions[2].id, "cam");
    EXPECT_TRUE(host_regions::is_host_native(page.paint(), "camera"));
    EXPECT_FALSE(host_regions::is_host_native(page.paint(), "video"));

    RenderNode input = node_of("input",
        { { "id", "in" }, { "type", "number" }, { "placeholder", "p" }, { "class", "x" } });
    // Registering the same input again updates its region instead of adding one, so maxlength
    // shows up after the second call. The id and class attributes are not passed on in the
    // region's attributes.
    interactive::register_interactive_element(ctx, input, { 0, 0, 100, 30 });
    input.attrs["maxlength"] = "3";
    interactive::register_interactive_element(ctx, input, { 0, 0, 100, 30 });
    ASSERT_EQ(page.reg().input_regions.size(), 1u);
    EXPECT_EQ(page.reg().input_regions[0].attrs,
        (std::map<std::string, std::string> {
            { "maxlength", "3" }, { "placeholder", "p" }, { "type", "number" } }));
    EXPECT_EQ(host_regions::input_region(page.reg(), "in")->tag, "input");
}

TEST(Registration, HostRegionsAcrossLayerRepaints)
{
    EventPage page("", "<view/>");
    Registrations& reg = page.reg();
    // One record per layer in each list. The retain call drops the page layer's records and the
    // clear call drops the fixed layer's, so either layer can be registered afresh without losing
    // the other's regions. The in_fixed flag alone decides, which is why page2, pushed without it,
    // survives the second call.
    reg.input_regions = { { .id = "page" }, { .id = "fixed", .in_fixed = true } };
    reg.view_regions = { { .key = "page" }, { .key = "fixed", .in_fixed = true } };
    host_regions::retain_fixed_host_regions(page.paint());
    ASSERT_EQ(reg.input_regions.size(), 1u);
    EXPECT_EQ(reg.input_regions[0].id, "fixed");
    reg.input_regions.push_back({ .id = "page2" });
    reg.view_regions.push_back({ .key = "page2" });
    host_regions::clear_fixed_host_regions(page.paint());
    ASSERT_EQ(reg.input_regions.size(), 1u);
    EXPECT_EQ(reg.input_regions[0].id, "page2");
    ASSERT_EQ(reg.view_regions.size(), 1u);
    EXPECT_EQ(reg.view_regions[0].key, "page2");
}

TEST(Registration, ControlsAndTheirElements)
{
    EventPage page(".c{width:20px;height:20px}.s{width:300px;height:40px}",
        R"(<checkbox id="cb" class="c" value="v1" checked="true"/>)"
        R"(<radio id="rd" class="c" value="r1"/>)"
        R"(<slider id="sl" class="s" min="0" max="1" step="0.1" value="0.3" show-value="true"/>)"
        R"(<input id="in" value="hello"/>)"
        R"(<button id="bt" disabled="true">OK</button>)");
    // A button's value is its label text, which the builder does not keep on the node yet.
    page.walk();
    // Collected by id so that the checks do not depend on registration order. The size is asserted
    // before any lookup, because operator[] on a missing id would insert a default element and the
    // checks would then read that.
    std::map<std::string, interaction::InteractiveElement> by_id;
    for (const auto& e : page.manager.elements())
        by_id[e.id] = e;
    ASSERT_EQ(by_id.size(), 5u);
    EXPECT_EQ(by_id["cb"].kind, interaction::ElementKind::Checkbox);
    EXPECT_TRUE(by_id["cb"].checked);
    EXPECT_EQ(by_id["cb"].value, "v1");
    EXPECT_EQ(by_id["rd"].range, (std::pair<float, float> { 0, 1 }));
    EXPECT_EQ(by_id["sl"].value, "0.3");
    EXPECT_EQ(by_id["sl"].range, (std::pair<float, float> { 0, 1 }));
    EXPECT_EQ(by_id["in"].value, "hello");
    EXPECT_TRUE(by_id["bt"].disabled);
    const interaction::SliderSpec* slider = page.manager.slider_spec("sl");
    ASSERT_TRUE(slider);
    // The track is inset by 14 on each side, 28 together, and showing the value takes another 50:
    // a 300 px slider keeps 222 px of track.
    EXPECT_EQ(slider->track_x, by_id["sl"].bounds.x + 14);
    EXPECT_EQ(slider->track_width, 300 - 50 - 28);
}

TEST(Registration, ScrollViewsRegisterAreasAndRecords)
{
    EventPage page(
        ".sv{height:200px}.item{height:150px;margin-bottom:10px}"
        ".row{width:100px;height:50px;white-space:nowrap}.fx{position:fixed;height:900px}",
        R"(<scroll-view id="v" class="sv" scroll-y="true" enhanced="true">)"
        R"(<view class="item"/><view class="item"/><view class="item"/><view class="fx"/></scroll-view>)"
        R"(<scroll-view id="still" class="sv"><view class="item"/></scroll-view>)"
        R"(<scroll-view id="both" class="sv" scroll-x="true" scroll-y="true" enable-back-to-top="true"/>)");
    // The three views cover the vertical, the non-scrolling and the two-axis case. Each gets a
    // record, but the non-scrolling one gets neither an element nor a controller.
    page.walk();
    const auto& records = page.reg().scroll_views;
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].key, "v");
    EXPECT_TRUE(records[0].scrollable);
    EXPECT_TRUE(records[0].show_scrollbar); // enhanced: shown by default
    EXPECT_EQ(records[0].content_height, 3 * 160); // trailing margin counts, fixed child not
    EXPECT_FALSE(records[1].scrollable);
    EXPECT_FALSE(records[1].show_scrollbar);
    EXPECT_TRUE(records[2].both);
    EXPECT_TRUE(records[2].back_to_top);
    EXPECT_EQ(records[2].content_width, 0); // no children: no padding either
    // The non-scrolling one has no element; the two-axis one has both controllers.
    size_t areas = 0;
    for (const auto& e : page.manager.elements())
        areas += e.kind == interaction::ElementKind::ScrollArea;
    EXPECT_EQ(areas, 2u);
    // The content is 3 * 160 = 480 high in a 200 px view, which leaves 280 to scroll. Had the 900
    // px fixed child counted, the limit would be far larger.
    EXPECT_EQ(page.manager.get_scroll_controller_mut("v")->max_offset, 280);
    EXPECT_TRUE(page.manager.scroll_is_2d("both"));
    EXPECT_FALSE(page.manager.get_scroll_controller_mut("still"));
    // Painting the same scroll-view again in the frame adds no second record.
    auto ctx = page.ctx();
    interactive::register_scroll_view(ctx, *page.page.find("v"), "v", {}, false, 0, 0);
    EXPECT_EQ(page.reg().scroll_views.size(), 3u);
}

TEST(Registration, ScrollViewAttributes)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string, std::less<>> attrs;
        float threshold;
        const char* style;
        bool back_to_top;
    };
    // A threshold of 0 is raised to 1, and text that is no finite length gives 45. At a 375 px
    // viewport one rpx is half a pixel, so 30rpx gives 15. Lengths and styles are trimmed, and a
    // blank style counts as black. Scrolling only sideways turns back-to-top off even when the
    // attribute asks for it.
    const Case cases[] = {
        { "threshold 0 gives 1", { { "refresher-threshold", "0" } }, 1, "black", true },
        { "rpx against the viewport", { { "refresher-threshold", "30rpx" } }, 15, "black", true },
        { "px", { { "refresher-threshold", " 20px " } }, 20, "black", true },
        { "not a number", { { "refresher-threshold", "abc" } }, 45, "black", true },
        { "infinite is not a length", { { "refresher-threshold", "inf" } }, 45, "black", true },
        { "empty style", { { "refresher-default-style", "  " } }, 45, "black", true },
        { "white style", { { "refresher-default-style", " white " } }, 45, "white", true },
        { "horizontal never goes back to the top",
            { { "scroll-x", "true" }, { "enable-back-to-top", "true" } }, 45, "black", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new page for each case, since all cases use the key "k" and read record 0. On a shared
        // page the second registration would be taken for a repeat of the first.
        EventPage page("", "<view/>");
        RenderNode n = node_of("scroll-view", c.attrs);
        n.attrs["refresher-enabled"] = "true";
        auto ctx = page.ctx();
        interactive::register_scroll_view(ctx, n, "k", { 0, 0, 375, 667 }, false, 0, 0);
        const ScrollViewInfo& info = page.reg().scroll_views.at(0);
        ASSERT_TRUE(info.refresher);
        EXPECT_EQ(info.refresher->threshold, c.threshold);
        EXPECT_EQ(info.refresher->default_style, c.style);
        EXPECT_EQ(info.back_to_top, c.back_to_top);
    }
}

TEST(Registration, ScrollViewSwitchesReachTheControllers)
{
    EventPage page("", "<view/>");
    interaction::InteractionManager& m = page.manager;
    // Both controllers exist before the registration, which has to carry the switches over to
    // them. The horizontal one is kept under the view's key with "#x" added, so a change that
    // updates only the plain key fails in the second round of the loop.
    m.scroll_controllers()["k"] = interaction::ScrollController::create(1000, 100);
    m.ensure_scroll_x("k", 800, 100);
    RenderNode n = node_of("scroll-view",
        { { "bounces", "false" }, { "paging-enabled", "true" }, { "min-drag-distance", "12rpx" },
            { "enhanced", "1" }, { "show-scrollbar", "false" } });
    auto ctx = page.ctx();
    interactive::register_scroll_view(ctx, n, "k", { 0, 0, 100, 100 }, false, 0, 0);
    for (const char* key : { "k", "k#x" }) {
        SCOPED_TRACE(key);
        const interaction::ScrollController& c = *m.get_scroll_controller_mut(key);
        EXPECT_FALSE(c.bounces);
        EXPECT_TRUE(c.paging);
        EXPECT_FALSE(c.fast_deceleration);
    }
    // 12rpx at a 375 px viewport is 6 px. Unlike the other switches, the distance is kept in the
    // view's state and not on the controllers.
    EXPECT_EQ(m.scroll_view_state("k")->min_drag_distance, 6);
    EXPECT_FALSE(page.reg().scroll_views[0].show_scrollbar);
    // Values set from script win over the attributes; a dropped distance resets to 0.
    m.scroll_view_state("k")->bounces = true;
    m.scroll_view_state("k")->show_scrollbar = true;
    n.attrs.erase("min-drag-distance");
    // Without this the second registration would find the record for "k" already there and add
    // nothing, and the scrollbar check would read the old one.
    page.reg().scroll_views.clear();
    interactive::register_scroll_view(ctx, n, "k", { 0, 0, 100, 100 }, false, 0, 0);
    EXPECT_TRUE(m.get_scroll_controller_mut("k")->bounces);
    EXPECT_TRUE(page.reg().scroll_views[0].show_scrollbar);
    EXPECT_EQ(m.scroll_view_state("k")->min_drag_distance, 0);
}

TEST(Registration, UnclippedScrollViewBounds)
{
    EventPage page(".sv{height:100px}.item{height:50px;box-shadow:4px 2px 6px 1px #000}",
        R"(<scroll-view id="v" class="sv" scroll-y="true" clip="false"><view class="item"/></scroll-view>)");
    page.walk();
    const interaction::ScrollViewState* state = page.manager.scroll_view_state("v");
    ASSERT_TRUE(state);
    // The view stands at y 0 and is 100 high, so the range runs from -100 to 200, a height of 300.
    // The growth of 20 on each side turns a width of 375 at x 0 into 415 at x -20.
    ASSERT_TRUE(state->unclipped_bounds);
    // Down from y − h to y + 2h; across the item's box grown by 1 + 12 + 4 + 3 on each side.
    EXPECT_EQ(*state->unclipped_bounds, (HitRect { -20, -100, 415, 300 }));
    EXPECT_FALSE(state->unclipped_unbounded);
}

TEST(Registration, BandSkipsWholeSubtrees)
{
    EventPage page(".a{height:100px}.b{height:100px;position:relative}"
                   ".back{position:absolute;top:-80px;height:10px;width:10px}",
        R"(<view class="a"/><view class="b" bindtap="below"><view class="back" bindtap="child"/></view>)");
    auto ctx = page.ctx();
    // The second box starts at y 100, past the band's end at 50, so neither it nor its child is
    // registered. With the band ending at exactly 100 the edges touch, which counts as inside, and
    // both handlers appear. Nothing needs clearing in between because the first round left no
    // bindings.
    for (const RenderNode& root : page.page.cached().roots)
        interactive::register_child_interactions(ctx, root, { 0, 0 }, { 0, 50 });
    // The child sits at y 20, inside the band, but goes with its parent below it.
    EXPECT_TRUE(page.reg().event_bindings.empty());
    for (const RenderNode& root : page.page.cached().roots)
        interactive::register_child_interactions(ctx, root, { 0, 0 }, { 0, 100 }); // touches
    EXPECT_EQ(page.reg().event_bindings.size(), 2u);
}

// An id-less checkbox in a scrolled scroll-view keeps its identity, so the user's tick stays.
TEST(Registration, IdentityIgnoresScrollOffsets)
{
    EventPage page(".sv{height:100px}.c{width:20px;height:20px;margin-top:150px}",
        R"(<scroll-view class="sv" scroll-y="true"><checkbox class="c"/></scroll-view>)");
    const RenderNode& sv = page.page.cached().roots[0];
    // The same shift goes in twice: the first places the element and the second is taken out again
    // for its identity. At scroll 80 the box lies at 150 - 80 = 70, yet the id is still built from
    // 150. The element is returned by value because the next call clears the list it came from.
    auto paint_scrolled = [&](float scroll) {
        page.manager.clear_elements();
        auto ctx = page.ctx();
        interactive::register_child_interactions(
            ctx, sv.children[0], { 0, -scroll }, interactive::whole_band(), { 0, -scroll });
        return page.manager.elements().at(0);
    };
    const interaction::InteractiveElement at_rest = paint_scrolled(0);
    EXPECT_EQ(at_rest.id, "checkbox_0_150");
    const interaction::InteractiveElement scrolled = paint_scrolled(80);
    EXPECT_EQ(scrolled.id, "checkbox_0_150");
    EXPECT_EQ(scrolled.bounds.y, 70);
    // The click at y 75 falls in the scrolled box, 70..90. The next paint clears the elements and
    // places the box at 110, so the tick can only come back through the unchanged id.
    ASSERT_TRUE(page.manager.handle_click(5, 75));
    EXPECT_TRUE(paint_scrolled(40).checked);
}

TEST(Registration, StuckHeadersAreLeftToTheStickyPass)
{
    EventPage page(".h{position:sticky;top:0;height:40px}",
        R"(<view class="h" bindtap="header"><view bindtap="inside"/></view><view bindtap="after"/>)");
    const RenderNode& header = page.page.cached().roots[0];
    // Marked before the walk, as the walk consults this set. It passes over the header together
    // with its subtree, so the handler inside does not register either.
    page.reg().stuck_nodes.insert(node_key(header.layout));
    page.walk();
    ASSERT_EQ(page.reg().event_bindings.size(), 1u);
    EXPECT_EQ(page.reg().event_bindings[0].handler, "after");
}

TEST(Registration, UnresolvedLayoutIdIsSkipped)
{
    EventPage page("", R"(<view bindtap="a"/>)");
    RenderNode stray = node_of("view");
    stray.events.push_back({ "tap", "x" });
    // An id that this page's layout tree does not hold. The walk must pass over such a node
    // quietly, without a binding and without reading a layout for it.
    stray.layout = { 999999, 7 };
    auto ctx = page.ctx();
    interactive::register_child_interactions(ctx, stray, { 0, 0 }, interactive::whole_band());
    EXPECT_TRUE(page.reg().event_bindings.empty());
}

// Cover hits.

TEST(CoverHit, CoverViewOverAMap)
{
    EventPage page(
        ".map{height:300px}.cv{position:absolute;top:10px;left:10px;width:50px;height:50px}"
        ".before{height:400px;margin-bottom:-400px}"
        ".sv{height:100px}.late{height:50px;margin-top:200px}"
        ".fx{position:fixed;top:0;left:0;width:375px;height:20px}",
        R"(<view class="before"/><view style="position:relative">)"
        R"(<map id="m" class="map"/><view class="cv"/></view>)"
        R"(<view class="fx"/>)");
    host_regions::set_native_components(page.paint(), std::vector<std::string> { "map" });
    // No walk comes before this: the scene carries the tree and the roots, and the map is found by
    // its id there. The "before" view overlaps the map through its negative margin but precedes it
    // in the document, and so lies below it. An id that no node has gives false.
    const cover_hit::CoverScene scene { page.page.tree(), page.page.cached().roots, 1, page.paint(),
        page.page.renderer->layout_generation(), &page.manager, nullptr };
    EXPECT_TRUE(cover_hit::covered_at(scene, "m", 20, 20)); // under the cover view
    EXPECT_FALSE(cover_hit::covered_at(scene, "m", 200, 200)); // the earlier sibling never covers
    EXPECT_FALSE(cover_hit::covered_at(scene, "m", 200, 5)); // fixed content is another layer
    EXPECT_FALSE(cover_hit::covered_at(scene, "nothing", 20, 20));
}

TEST(CoverHit, ClippedByAScrolledScrollView)
{
    EventPage page(".map{height:300px}.sv{position:absolute;top:0;left:0;width:375px;height:100px}"
                   ".cv{height:50px}",
        R"(<view style="position:relative"><map id="m" class="map"/>)"
        R"(<scroll-view id="sv" class="sv" scroll-y="true"><view class="cv"/><view style="height:500px"/></scroll-view></view>)");
    // The walk creates the controller for "sv" that is moved below.
    page.walk();
    const cover_hit::CoverScene scene { page.page.tree(), page.page.cached().roots, 1, page.paint(),
        page.page.renderer->layout_generation(), &page.manager, nullptr };
    EXPECT_TRUE(cover_hit::covered_at(scene, "m", 20, 20));
    EXPECT_TRUE(cover_hit::covered_at(scene, "m", 20, 90)); // the scroll-view itself covers
    // At scroll 60 the 500 px child reaches from y -10 to 490, so its box does contain y 150. The
    // answer is still false because the scroll-view ends at 100 and clips it.
    page.manager.get_scroll_controller_mut("sv")->set_position(60);
    // The first child scrolled up to y −60..−10: outside the clip, it covers nothing there.
    EXPECT_FALSE(cover_hit::covered_at(scene, "m", 20, 150));
}

// An id-less native view inside a scrolled scroll-view is still found by its identity.
TEST(CoverHit, NativeViewKeyIgnoresScrolling)
{
    EventPage page(".sv{height:200px}.map{height:100px;margin-top:50px}.cv{height:30px;position:"
                   "relative;top:-60px}",
        R"(<scroll-view id="sv" class="sv" scroll-y="true"><map class="map"/><view class="cv"/>)"
        R"(<view style="height:600px"/></scroll-view>)");
    // At rest the map spans y 50..150 and the cover view, pulled up by 60, spans 90..120. At
    // scroll 40 they move to 10..110 and 50..80, so y 60 becomes covered while y 100 is left to
    // the map alone. The key keeps the 50 it had without scrolling.
    page.walk();
    const cover_hit::CoverScene scene { page.page.tree(), page.page.cached().roots, 1, page.paint(),
        page.page.renderer->layout_generation(), &page.manager, nullptr };
    EXPECT_TRUE(cover_hit::covered_at(scene, "map_0_50", 20, 100));
    page.manager.get_scroll_controller_mut("sv")->set_position(40);
    EXPECT_TRUE(cover_hit::covered_at(scene, "map_0_50", 20, 60));
    EXPECT_FALSE(cover_hit::covered_at(scene, "map_0_50", 20, 100));
}

// Registration JSON of a fixture page, against its golden.
TEST(Registration, FixtureDump)
{
    const std::string folder = std::string(ZRV_FIXTURES_DIR) + "/events/controls/";
    auto read = [&](const char* name) {
        std::ifstream in(folder + name, std::ios::binary);
        EXPECT_TRUE(in.good()) << name;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    EventPage page(read("page.wxss"), read("page.wxml"), read("data.json"));
    // Set before the walk, which decides by this list whether a map becomes a native view region.
    host_regions::set_native_components(page.paint(), std::vector<std::string> { "map" });
    page.walk();
    const std::string dump = interactive::registrations_json(page.reg(), &page.manager) + "\n";
    // Leaves before the golden is read, so the first run with the variable set also works when the
    // file does not exist yet.
    if (std::getenv("ZRV_UPDATE_GOLDENS")) {
        std::ofstream(folder + "registrations.json", std::ios::binary) << dump;
        return;
    }
    EXPECT_EQ(dump, read("registrations.json")) << "rerun with ZRV_UPDATE_GOLDENS=1 to update";
}

// Deep trees: 10^5 nested views, built directly, through every walk on a 1 MiB stack.
void on_mib_stack(const std::function<void()>& body)
{
    // The small stack is the point of the test: 1 MiB over 100000 levels is about 10 bytes each,
    // so a walk that recursed once per level would overflow it.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t { 1 } << 20);
    pthread_t thread;
    // pthread_create takes a plain function pointer, which only a lambda without captures converts
    // to, so the body travels as the argument. Passing its address is fine because the thread is
    // joined before this function returns.
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(Registration, HundredThousandNestedViews)
{
    constexpr int kDepth = 100000;
    on_mib_stack([] {
        layout::LayoutTree tree;
        RenderNode deepest = node_of("map");
        deepest.layout = tree.new_leaf({});
        // Built from the inside out: each round wraps the tree so far in a new parent, so no step
        // has to go down into it. The layout node is made with its child's id before the child is
        // moved. The map ends up innermost and the scroll-view outermost, which makes the whole
        // chain the scroll-view's content.
        for (int i = 0; i < kDepth; ++i) {
            RenderNode parent = node_of(i == kDepth - 1 ? "scroll-view" : "view");
            parent.events.push_back({ "tap", std::string("t").append(std::to_string(i)) });
            parent.layout = tree.new_with_children({}, std::vector { deepest.layout });
            parent.children.push_back(std::move(deepest));
            deepest = std::move(parent);
        }
        RenderNode& root = deepest;
        // Turning clipping off also makes the registration work out the unclipped bounds, which
        // look at the boxes inside the view.
        root.attrs = { { "scroll-y", "true" }, { "clip", "false" } };
        PaintState paint;
        paint.host_native_tags = { "map" };
        interaction::InteractionManager manager;
        interactive::RegisterContext ctx { tree, paint, &manager, 1, 375, 667 };
        interactive::register_child_interactions(ctx, root, { 0, 0 }, interactive::whole_band());
        // Each parent has one tap handler and the map has none, so the count equals the depth.
        EXPECT_EQ(paint.reg.event_bindings.size(), size_t { kDepth });
        EXPECT_EQ(paint.reg.view_regions.size(), 1u);
        EXPECT_EQ(paint.reg.scroll_views.size(), 1u);
        EXPECT_FALSE(interactive::registrations_json(paint.reg, &manager).empty());
        const cover_hit::CoverScene scene { tree, std::span(&root, 1), 1, paint, 0, &manager,
            nullptr };
        // The map has only ancestors, no later sibling, and being inside them does not count as
        // being covered.
        EXPECT_FALSE(cover_hit::covered_at(scene, paint.reg.view_regions[0].key, 0, 0));
        // Taken apart a level at a time: the nested vectors would destroy recursively.
        while (!root.children.empty()) {
            // The child is moved out before the vector is cleared, since it lives inside that
            // vector. Assigning it straight to root would overwrite the very storage it is being
            // moved from.
            RenderNode next = std::move(root.children.back());
            root.children.clear();
            root = std::move(next);
        }
    });
}

// A tiled list registers its children from extents kept per layout of the page: the same
// bindings, in the same order, as asking every child, at bands that cut rows, touch an edge
// or lie past the end, before and after a relayout that changes the rows' heights. Rows
// that overlap, their bottoms going back up, are asked one by one.
TEST(Registration, KeptChildExtentsRegisterWhatEveryChildRegisters)
{
    struct Case {
        const char* name;
        const char* row_style;
    };
    // The rows' height comes from the data, so a relayout moves them inside the same view.
    const Case cases[] = {
        { "a list", "height:{{h}}px" },
        { "overlapping rows",
            "height:{{item % 2 == 0 ? h * 3 : h}}px;margin-bottom:{{item % 2 == 0 ? -h * 2 : "
            "0}}px" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventPage page(".sv{height:200px}.h{position:sticky;top:0;height:20px}",
            std::string(R"(<scroll-view id="v" class="sv" scroll-y="true"><view class="h" )")
                + R"(bindtap="head"/><view wx:for="{{rows}}" style=")" + c.row_style
                + R"(" bindtap="row{{item}}"><view bindtap="in{{item}}"/></view></scroll-view>)",
            R"({"h":30,"rows":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23]})");
        struct Registered {
            std::vector<std::string> handlers;
            std::vector<float> tops;
        };
        // Registers the same children in one of two ways, through the scroll-view's own function
        // or child by child, with the same band and shift. Bindings and elements are cleared
        // first, so each result holds one run alone.
        const auto run = [&](bool kept, float scroll) {
            page.reg().event_bindings.clear();
            page.manager.clear_elements();
            page.paint().page_layout = kept;
            auto ctx = page.ctx();
            // Tells the registration which layout the kept extents belong to, so that those of the
            // 30 px rows are not used for the 45 px ones.
            ctx.layout_generation = page.page.renderer->layout_generation();
            const RenderNode& view = page.page.cached().roots[0];
            const interactive::Band band { 0, 200 };
            const std::pair<float, float> origin { 0, -scroll };
            if (kept)
                interactive::register_scroll_children(
                    ctx, view, origin, band, origin, std::nullopt);
            else
                for (const RenderNode& child : view.children)
                    interactive::register_child_interactions(ctx, child, origin, band, origin);
            // Put back so that the flag does not stay on for the relayout or the next run.
            page.paint().page_layout = false;
            Registered out;
            // Copied out because the next run empties the bindings. The tops are compared along
            // with the handlers, so a row registered at the wrong place is noticed too.
            for (const EventBinding& b : page.reg().event_bindings) {
                out.handlers.push_back(b.handler);
                out.tops.push_back(b.rect.y);
            }
            return out;
        };
        for (const char* data : { "",
                 R"({"h":45,"rows":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,)"
                 R"(23]})" }) {
            // The empty text stands for the first round, which keeps the layout the page was built
            // with; the second round replaces the data and so changes the heights.
            if (*data) page.page.set(data);
            // At 170 a row's bottom edge touches the band's top (30 px rows); 10000 is past
            // the end.
            for (const float scroll : { 0.0f, 37.5f, 170.0f, 400.25f, 10000.0f }) {
                // At 170 with 30 px rows, row 4 spans 140..170 after the 20 px header, so its
                // bottom meets the band's top exactly. The five offsets run on one layout, so the
                // later ones can draw on extents kept from the first.
                SCOPED_TRACE(std::string(*data ? "45 px rows" : "30 px rows") + " at "
                    + std::to_string(scroll));
                const Registered every = run(false, scroll);
                const Registered kept = run(true, scroll);
                EXPECT_EQ(kept.handlers, every.handlers);
                EXPECT_EQ(kept.tops, every.tops);
                // Keeps the comparison from passing on two empty lists. The plain rows end at 20 +
                // 24 * 30 = 740, or at 1100 after the relayout, so only the offset 10000 may leave
                // nothing registered.
                EXPECT_EQ(every.handlers.empty(), scroll > 5000);
            }
        }
    }
}

} // namespace
} // namespace zrv::wxml_renderer

/*
 * Checks which fixed elements are painted under or over the page and where sticky elements end up
 * as it scrolls. The fixed tests lay out small markup pages and compare the ids that the
 * classifier returns for both layers, order included. The sticky tests start with the drawn rect
 * of a hand-built placement, then paint whole pages and read offsets or damage rects from the
 * renderer. That paint has to come first, because damage is measured against the positions it left
 * behind.
 */
#include "engine/renderer/wxml_renderer/paint/fixed_layer.h"
#include "engine/renderer/wxml_renderer/paint/sticky.h"
#include "tests/engine/renderer/wxml_renderer/paint/paint_support.h"

#include <gtest/gtest.h>

namespace zrv::wxml_renderer {
namespace {

using test::Page;
using test::paint_page;
using test::painter_of;

std::vector<std::string> ids_of(const Page& page, fixed_layer::Layer layer)
{
    std::vector<std::string> out;
    // Results keep the classifier's order, so callers can test paint order as well as membership.
    // The at("id") lookup means each fixed element in a case must carry an id.
    for (const auto& root :
        fixed_layer::classified_fixed_roots(page.tree(), page.cached().roots, layer))
        out.push_back(root.node->attrs.at("id"));
    return out;
}

TEST(FixedClassification, LayerAndOrder)
{
    // The below and above lists are compared as vectors, so a right set in the wrong order fails.
    // An element missing from both lists is expected in neither layer.
    struct Case {
        const char* name;
        const char* wxml;
        std::vector<std::string> below, above;
    };
    // A negative z-index puts a root below; zero, none or positive puts it above, whatever its
    // in-flow siblings have. An in-flow ancestor with z-index -1 takes its fixed child under the
    // page even when the child has 9. Within a layer lower z comes first, so 3 and 1 give b, a. In
    // the last case b is listed nowhere, since its fixed container a already sits inside the flow.
    const Case cases[] = {
        { "no flow: below zero is under the page",
            R"(<view id="a" class="f" style="z-index:-1"/><view id="b" class="f"/>)", { "a" },
            { "b" } },
        { "a sticky sibling's z-index leaves a fixed root without one above the page",
            R"(<view class="r" style="position:sticky;top:0;z-index:10"/><view class="r"/>)"
            R"(<view id="a" class="f"/>)",
            {}, { "a" } },
        { "a higher in-flow sibling leaves a lower positive z-index above the page",
            R"(<view class="r" style="z-index:5"/><view id="a" class="f" style="z-index:3"/>)", {},
            { "a" } },
        { "below zero is under the page beside a flow too",
            R"(<view class="r" style="z-index:10"/><view id="a" class="f" style="z-index:-1"/>)"
            R"(<view id="b" class="f"/>)",
            { "a" }, { "b" } },
        { "inside a lower positive in-flow subtree it stays above",
            R"(<view class="r" style="z-index:1"><view id="a" class="f" style="z-index:9"/></view>)"
            R"(<view class="r" style="z-index:2"/>)",
            {}, { "a" } },
        { "inside a negative in-flow subtree it goes under with it",
            R"(<view class="r" style="z-index:-1"><view id="a" class="f" style="z-index:9"/></view>)"
            R"(<view class="r"/>)",
            { "a" }, {} },
        { "nested in a fixed root under the page",
            R"(<view id="a" class="f" style="z-index:-2"><view class="r"><view id="b" class="f"/></view>)"
            R"(</view><view class="r"/>)",
            { "a", "b" }, {} },
        { "equal z in document order, nested after its container",
            R"(<view id="a" class="f"><view id="b" class="f"/></view><view id="c" class="f"/>)", {},
            { "a", "b", "c" } },
        { "sorted by z",
            R"(<view id="a" class="f" style="z-index:3"/><view id="b" class="f" style="z-index:1"/>)",
            {}, { "b", "a" } },
        { "fixed in fixed inside the flow is not layered",
            R"(<view class="r"><view id="a" class="f"><view id="b" class="f"/></view></view>)", {},
            { "a" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The .r class is positioned so that its z-index takes effect; an inline style overrides
        // it for the sticky case.
        Page page(
            ".f{position:fixed;width:10px;height:10px}.r{position:relative;height:10px}", c.wxml);
        page.layout();
        EXPECT_EQ(ids_of(page, fixed_layer::Layer::Below), c.below);
        EXPECT_EQ(ids_of(page, fixed_layer::Layer::Above), c.above);
        // The quick underlay query must agree with the full classification: true exactly when the
        // below list has an entry.
        EXPECT_EQ(fixed_layer::any_underlay(&page.tree(), page.cached().roots), !c.below.empty());
    }
}

TEST(StickyPlacement, HaloCoversTheShadow)
{
    RenderNode node;
    // The shadow is optional, so it needs a value before its fields can be set through the arrow.
    node.style.box_shadow = components::BoxShadow {};
    node.style.box_shadow->blur = 10;
    node.style.box_shadow->spread = 2;
    node.style.box_shadow->offset_x = 3;
    node.style.box_shadow->offset_y = -5;
    Placed p;
    p.node = &node;
    p.x = 100;
    p.y = 200;
    p.width = 50;
    p.height = 40;
    p.offset = 30;
    // The margin is the same on all four sides: 2 base + 10 blur + 2 spread + 5 for the larger
    // shadow offset = 19. So x is 100 - 19 = 81, y is 200 + 30 - 19 = 211, and the size grows by
    // 38 each way. The sticky offset moves only y.
    EXPECT_EQ(p.drawn(), (PaintRect { 81, 211, 88, 78 }));
    RenderNode plain;
    p.node = &plain;
    // Without a shadow the 2 px margin remains: 100 - 2 = 98, 230 - 2 = 228, and 4 is added to
    // each dimension.
    EXPECT_EQ(p.drawn(), (PaintRect { 98, 228, 54, 44 }));
}

// Offsets of the page's sticky elements at a scroll position, in entry order (logical px at
// scale 1).
std::vector<float> offsets_at(Page& page, float scroll)
{
    (void)paint_page(page, scroll, page.viewport.height + scroll);
    StickyIndex& index = page.renderer->sticky_index();
    StickyIndex::Band band;
    // The band spans the full content height, while the view edges follow the scroll position and
    // decide when top and bottom sticking apply.
    band.limit_bottom = page.cached().content_height;
    band.scroll_top = scroll;
    band.view_bottom = scroll + page.viewport.height;
    std::vector<float> out;
    for (const Placed& p :
        index.place(std::nullopt, page.tree(), page.cached().roots, kDefaultTextColor, band))
        out.push_back(p.offset);
    return out;
}

TEST(StickyPlacement, Offsets)
{
    struct Case {
        const char* name;
        const char* wxml;
        float scroll;
        std::vector<float> offsets;
    };
    // The sticky box starts at 100 in a block that ends at 400. At scroll 380 it would need 280,
    // but its height of 40 and margin of 10 stop it at 350, hence 250.
    const char* block
        = R"(<view style="height:100px"/><view style="height:300px">)"
          R"(<view style="position:sticky;top:0;height:40px;margin-bottom:10px"/></view>)"
          R"(<view style="height:2000px"/>)";
    // The headers start at 100 and 130. At scroll 200 the second rests below the first at 230, so
    // both move by 100.
    const char* headers = R"(<view style="height:100px"/><sticky-section>)"
                          R"(<sticky-header><view style="height:30px"/></sticky-header>)"
                          R"(<sticky-header><view style="height:20px"/></sticky-header>)"
                          R"(<view style="height:2000px"/></sticky-section>)";
    // The section ends at 330, yet at scroll 500 the header still moves the full 400 to stay at
    // the top.
    const char* unpinned
        = R"(<view style="height:100px"/><sticky-section push-pinned-header="false">)"
          R"(<sticky-header><view style="height:30px"/></sticky-header>)"
          R"(<view style="height:200px"/></sticky-section><view style="height:2000px"/>)";
    // The box ends at 1040. At scroll 0 the view ends at 667, so it is lifted by 373; at scroll
    // 500 the view reaches 1167 and no shift is needed.
    const char* bottom
        = R"(<view style="height:1000px"/><view style="position:sticky;bottom:0;height:40px"/>)"
          R"(<view style="height:1000px"/>)";
    const Case cases[] = {
        { "sticks within its block", block, 150, { 50 } },
        { "pushed out by the block's end", block, 380, { 250 } },
        { "not yet reached", block, 50, { 0 } },
        { "headers stack", headers, 200, { 100, 100 } },
        { "an unpinned header is not pushed by its section", unpinned, 500, { 400 } },
        { "bottom holds an element above the viewport's bottom", bottom, 0, { -(1040 - 667) } },
        { "bottom lets go once in view", bottom, 500, { 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page("", c.wxml);
        EXPECT_EQ(offsets_at(page, c.scroll), c.offsets);
    }
}

// Scrolling with a stuck element repaints its old and its new drawn rect and nothing else of
// the sticky layer.
TEST(StickyPlacement, ScrollDamage)
{
    Page page(".s{position:sticky;top:0;height:40px}.n{position:sticky;top:0;height:40px}",
        R"(<view style="height:100px"/><view class="s"/><view style="height:3000px"/>)");
    (void)paint_page(page, 300, 1000);
    // This only asks what would change from the paint at 300. It does not record 350 as the new
    // position, which the later query at 300 relies on.
    const auto moved = page.renderer->sticky_damage(350, 667);
    // An assert rather than an expect, so the indexing below never runs on a shorter list.
    ASSERT_EQ(moved.size(), 2u);
    // The new rect comes first, then the old one. Each is the 375 by 40 box at the scroll
    // position, widened by the 2 px margin.
    EXPECT_EQ(moved[0], (PaintRect { -2, 348, 379, 44 }));
    EXPECT_EQ(moved[1], (PaintRect { -2, 298, 379, 44 }));
    EXPECT_TRUE(page.renderer->sticky_damage(300, 667).empty());
    Page none("", "<view/>");
    none.layout();
    // A page without sticky elements reports no damage, even when it has been laid out but not
    // painted.
    EXPECT_TRUE(none.renderer->sticky_damage(100, 667).empty());
}

} // namespace
} // namespace zrv::wxml_renderer

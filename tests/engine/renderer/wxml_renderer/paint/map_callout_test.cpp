/*
 * Lays out one page holding three maps and asks the painter for the callout pictures of a map by
 * its id. Pictures exist only after a layout, so the query is made once before it and again after
 * it. The rest checks which views qualify, how marker ids are read, and where the slot is placed.
 */
#include "engine/renderer/wxml_renderer/map_callout.h"
#include "tests/engine/renderer/wxml_renderer/paint/paint_support.h"

#include <gtest/gtest.h>

namespace zrv::wxml_renderer {
namespace {

using test::Page;
using test::painter_of;

TEST(MapCallout, SlotsMarkerIdsAndPictures)
{
    Page page(".v{width:30px;height:20px;background:#00f}.w{width:50px;height:10px}",
        R"(<map id="one" style="width:300px;height:200px">)"
        R"(<view slot=" callout
 "><view class="v" marker-id="12"/><view class="w" marker-id=" 1e2 "/>)"
        R"(<view class="v" marker-id="12abc"/><view class="v" marker-id="inf"/><view class="v"/></view>)"
        R"(<view slot="callouts"><view class="v" marker-id="7"/></view>)"
        R"(<view slot="Callout"><view class="v" marker-id="8"/></view></map>)"
        R"(<map id="two" style="width:10px;height:10px"><view slot="callout"><view class="w" marker-id="3"/></view></map>)"
        R"(<map id="one"><view slot="callout"><view class="w" marker-id="4"/></view></map>)");
    WxmlPainter& p = painter_of(page);
    EXPECT_TRUE(p.map_custom_callouts("one").empty()) << "no layout yet";
    page.layout();

    const auto pictures = p.map_custom_callouts("one");
    // Of the five views in the slot, "12" and " 1e2 " (read as 100) give pictures; "12abc", "inf"
    // and a missing id do not. The slots "callouts" and "Callout" do not count, and the second map
    // named one adds nothing, so 4 is absent.
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].marker_id, 12.0);
    EXPECT_EQ(pictures[0].width, 30u);
    EXPECT_EQ(pictures[0].height, 20u);
    EXPECT_EQ(pictures[0].pixels[2], 255) << "blue";
    EXPECT_EQ(pictures[1].marker_id, 100.0);
    EXPECT_EQ(pictures[1].width, 50u) << "each view at its own size";
    EXPECT_EQ(pictures[1].height, 10u);

    const auto two = p.map_custom_callouts("two");
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].marker_id, 3.0);
    EXPECT_TRUE(p.map_custom_callouts("three").empty());
    EXPECT_TRUE(page.renderer->cached_layout().has_value()) << "the layout is put back";

    // The slot lies far to the left of the page, out of sight and out of the map's flow.
    const auto slot = page.tree().layout(page.cached().roots[0].children[0].layout);
    EXPECT_EQ(slot.location.x, -100000);
}

} // namespace
} // namespace zrv::wxml_renderer

/*
 * Checks selector queries and list-builder windows against small pages whose markup and style
 * sheets sit in each test. A page is laid out, or painted where the result depends on painting,
 * and then its renderer is queried for hits, rectangles, computed styles, datasets or item ranges.
 * FakeOffsets stands in for live scroll and swiper state. It names a component by the position it
 * is asked about, so the offsets a test sets apply to a component only if the query asks at the
 * expected logical position.
 */
#include "engine/canvas/canvas.h"
#include "engine/interaction/scroll_offsets.h"
#include "engine/renderer/wxml_renderer/query/builder_windows.h"
#include "engine/renderer/wxml_renderer/query/selector_query.h"
#include "tests/engine/renderer/wxml_renderer/page_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zrv::wxml_renderer {
namespace {

using test::Page;

// Scroll state by component: identities are "c@x,y" of the logical position asked.
class FakeOffsets final : public interaction::ScrollOffsets {
public:
    // Keyed by the strings component_id_at makes. The transparent comparator lets find take a
    // string_view without building a std::string.
    std::map<std::string, float, std::less<>> offsets;
    std::map<std::string, float, std::less<>> offsets_x;
    // Offset per item index, for x and y: with a step of { 10, 0 }, item 0 gets 0 and item 1 gets
    // 10 across.
    std::pair<float, float> swiper_step { 0, 0 };

    std::string component_id_at(float x, float y) const override
    {
        // Whole floats print without a fraction, so the origin becomes "c@0,0"; the keys written
        // in the tests rely on this.
        return fmt::format("c@{},{}", x, y);
    }
    std::optional<float> scroll_offset(std::string_view id) const override
    {
        auto it = offsets.find(id);
        // An unset id gives no value, which is distinct from an offset of 0. The horizontal lookup
        // below has no such distinction and falls back to 0.
        return it == offsets.end() ? std::nullopt : std::optional<float>(it->second);
    }
    float scroll_x_of(std::string_view id) const override
    {
        auto it = offsets_x.find(id);
        return it == offsets_x.end() ? 0 : it->second;
    }
    std::pair<float, float> swiper_item_offset(std::string_view, size_t item) const override
    {
        return { swiper_step.first * static_cast<float>(item),
            swiper_step.second * static_cast<float>(item) };
    }
};

// Reduces hits to readable names in hit order, so comparisons check the order as well. A hit
// without an id shows up as its tag instead of an empty string.
std::vector<std::string> ids(const std::vector<query::QueryHit>& hits)
{
    std::vector<std::string> out;
    for (const auto& h : hits)
        out.push_back(h.id.empty() ? h.tag : h.id);
    return out;
}

TEST(SelectorQuery, Parsing)
{
    struct Case {
        const char* list;
        size_t selectors;
    };
    // An unsupported selector drops out alone: ".a, *" still yields one, while "*" by itself
    // yields none. Stray combinators at either end, as in "> .a >", are tolerated, but "+" is not.
    const Case cases[] = {
        { ".a, #b", 2 },
        { "view.a.b", 1 },
        { ".a > .b", 1 },
        { ".a>.b", 1 },
        { ".a >>> .b", 1 },
        { "> .a >", 1 },
        { ".a:hover", 0 },
        { "*", 0 },
        { "[data-x]", 0 },
        { ".a, *", 1 },
        { ".", 0 },
        { "#", 0 },
        { "", 0 },
        { ".a + .b", 0 },
        { "视图.类", 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(query::parse(c.list).size(), c.selectors) << c.list;
    // When a compound repeats the id, the last one is kept.
    const auto parsed = query::parse("view#x#y.a");
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0][0].id, "y");
    // The child flag sits on the part to the right of ">", here index 1 for .b.
    EXPECT_EQ(query::parse(".a>.b")[0][1].child, true);
}

TEST(SelectorQuery, MatchingInDocumentOrder)
{
    // "ab" must match neither .a nor .b, so classes compare as whole words. The class of "ba" has
    // leading spaces and a tab, so splitting must cope with mixed whitespace.
    Page page("", R"(<view id="r" class="a">
                       <view id="c1" class="b"/>
                       <view id="mid"><view id="g1" class="b"/></view>
                       <view id="both" class="a" />
                     </view>
                     <view id="b"/>
                     <view id="ab" class="ab"/>
                     <view id="ba" class="  b	a "/>)");
    page.layout();
    struct Case {
        const char* list;
        bool all;
        std::vector<std::string> expected;
    };
    // Hits follow the document, not the selector list: for ".a, #b" the node "b" comes before "ba"
    // although .a is listed first. A node matched by one selector is not lost because another in
    // the list is unsupported.
    const Case cases[] = {
        { ".a, #b", true, { "r", "both", "b", "ba" } },
        { ".a > .b", true, { "c1" } },
        { ".a .b", true, { "c1", "g1" } },
        { ".a >>> .b", true, { "c1", "g1" } },
        { "view.a.b", true, { "ba" } },
        { ".a", false, { "r" } },
        { ".a, *", true, { "r", "both", "ba" } },
        { "*", true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(ids(query::query_selector(*page.renderer, c.list, c.all, nullptr)), c.expected);
    }
}

TEST(SelectorQuery, RectsFollowScrollAndSwiperOffsets)
{
    Page page(".s{height:100px}.item{height:40px}",
        R"(<scroll-view id="s" class="s" scroll-y="true"><view class="item"/><view id="inside" class="item"/></scroll-view>
           <swiper id="w" style="height:50px;flex-direction:row"><swiper-item id="i0" style="width:375px"/><swiper-item id="i1" style="width:375px"/></swiper>)",
        "{}", 2);
    page.layout();
    FakeOffsets offsets;
    // The scroll-view is the first thing on the page, so it is looked up at the origin.
    offsets.offsets["c@0,0"] = 30;
    offsets.swiper_step = { 10, 0 };
    const auto inside = query::query_selector(*page.renderer, "#inside", false, &offsets);
    ASSERT_EQ(inside.size(), 1u);
    // The second 40 px item lies at 40 in the flow and moves up by the scroll of 30, to y = 10.
    // The key below is asked at that scrolled position, not at the flow position.
    EXPECT_EQ(inside[0].rect, (query::QueryRect { 0, 40 - 30, 375, 40 }));
    EXPECT_EQ(inside[0].key, "c@0,10");
    const auto item = query::query_selector(*page.renderer, "#i1", false, &offsets);
    ASSERT_EQ(item.size(), 1u);
    // On the swiper's track each item takes the whole width: the second starts one width in.
    EXPECT_EQ(item[0].rect.x, 375.0f + 10.0f / 2);
}

TEST(SelectorQuery, ComputedStyleAndDataset)
{
    Page page(".z{z-index:0}", R"(<view id="v" class="z" data-user-id="7" data-x="y"/>)", "{}", 2);
    page.layout();
    const auto hits = query::query_selector(*page.renderer, "#v", true, nullptr);
    ASSERT_EQ(hits.size(), 1u);
    // A vector, so the order of the properties is part of the expectation; the indices used
    // further down (0, 4, 6 and so on) depend on it. The rule z-index:0 is reported as "auto".
    const std::vector<std::pair<std::string, std::string>> expected {
        { "color", "rgb(0, 0, 0)" },
        { "background-color", "rgba(0, 0, 0, 0)" },
        { "border-color", "rgb(0, 0, 0)" },
        { "font-size", "16px" },
        { "font-weight", "400" },
        { "line-height", "normal" },
        { "letter-spacing", "normal" },
        { "text-align", "start" },
        { "opacity", "1" },
        { "border-radius", "0px" },
        { "border-width", "0px" },
        { "padding-top", "0px" },
        { "padding-right", "0px" },
        { "padding-bottom", "0px" },
        { "padding-left", "0px" },
        { "visibility", "visible" },
        { "direction", "ltr" },
        { "z-index", "auto" },
    };
    EXPECT_EQ(hits[0].computed, expected);
    // data-user-id turns into userId, and "__str" lists the converted names in attribute order.
    EXPECT_EQ(hits[0].dataset,
        (std::map<std::string, std::string> {
            { "__str", "userId,x" }, { "userId", "7" }, { "x", "y" } }));

    // A hand-built node reaches values the page above leaves at their defaults. Alpha 128 / 255 is
    // printed as 0.502. With scale 2 the radius 9 becomes 4.5px, whereas letter spacing is not
    // divided: 0.125 is just rounded to 0.13px.
    RenderNode node;
    node.style.color = Color::rgba(1, 2, 3, 128);
    node.style.font_weight = 10;
    node.style.text_align = 0;
    node.style.rtl = true;
    node.style.border_radius = 9;
    node.style.letter_spacing = 0.125f;
    node.style.z_index = -2;
    node.style.opacity = 0.5f;
    const auto computed = query::computed_style(node, 2);
    EXPECT_EQ(computed[0].second, "rgba(1, 2, 3, 0.502)");
    EXPECT_EQ(computed[4].second, "900");
    EXPECT_EQ(computed[6].second, "0.13px");
    EXPECT_EQ(computed[7].second, "left");
    EXPECT_EQ(computed[8].second, "0.5");
    EXPECT_EQ(computed[9].second, "4.5px");
    EXPECT_EQ(computed[17].second, "-2");
}

// A stuck header is reported where the sticky pass painted it: at the scroll position, not
// where the flow put it.
TEST(SelectorQuery, StuckHeaderIsReportedWhereItIsPainted)
{
    // In the flow the header lies at y = 100, below the spacer, and the tall view at 100 + 40 =
    // 140.
    Page page(".sp{height:100px}.h{position:sticky;top:0;height:40px}.tall{height:2000px}",
        R"(<view class="sp"/><view id="h" class="h"/><view id="t" class="tall"/>)");
    Canvas canvas = Canvas::create(375, 667).value();
    struct Case {
        float scroll;
        float header_y;
    };
    // At scroll 60 the header has not yet reached the top and stays at 100; at 300 it sticks and
    // is reported at 300. Going back to 0 on the same renderer checks that the stuck position does
    // not linger.
    for (const Case c : { Case { 0, 100 }, Case { 60, 100 }, Case { 300, 300 }, Case { 0, 100 } }) {
        SCOPED_TRACE(c.scroll);
        page.renderer->render_with_scroll_and_viewport(
            canvas, page.templ, page.page_data, nullptr, c.scroll, 667);
        const auto hits = query::query_selector(*page.renderer, "#h, #t", true, nullptr);
        ASSERT_EQ(hits.size(), 2u);
        EXPECT_EQ(hits[0].rect.y, c.header_y);
        EXPECT_EQ(hits[1].rect.y, 140) << "a node that does not stick stays where it lies";
    }
}

// The dataset of a node that binds an event is the one its events carry (an input's also
// names its type and length), so a query and a handler see the same.
TEST(SelectorQuery, DatasetOfABindingNodeIsItsEventsDataset)
{
    Page page("", R"(<input id="pin" type="number" maxlength="4" data-role="pin" bindinput="on"/>
        <input id="plain" type="number" data-role="pin"/>)");
    page.layout();
    const auto hits = query::query_selector(*page.renderer, "input", true, nullptr);
    ASSERT_EQ(hits.size(), 2u);
    // Returns "-" for a missing key, so absence can be told apart from an empty value.
    auto value = [](const query::QueryHit& hit, const char* key) {
        auto it = hit.dataset.find(key);
        return it == hit.dataset.end() ? std::string("-") : it->second;
    };
    EXPECT_EQ(value(hits[0], "role"), "pin");
    EXPECT_EQ(value(hits[0], "maxlength"), "4");
    EXPECT_EQ(value(hits[0], "type"), "number");
    EXPECT_EQ(value(hits[1], "role"), "pin");
    EXPECT_EQ(value(hits[1], "type"), "-") << "no binding: the data- attributes alone";
}

TEST(BuilderWindows, WindowsOverAScrollSweep)
{
    Page page(".sv{height:200px}.row{height:50px}",
        R"(<view><scroll-view class="sv" scroll-y="true" cache-extent="100">
             <list-builder id="feed" list="{{rows}}" binditembuild="onBuild" bindtap="onTap"><view class="row">{{item}}</view></list-builder>
           </scroll-view>
           <grid-builder __per_item="2" list="{{rows}}"><view class="row"/></grid-builder></view>)",
        R"({"rows":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20]})");
    page.layout();
    FakeOffsets offsets;
    struct Case {
        float inner_scroll; // of the scroll-view
        // Half-open range of item indices; no value means that no row falls in the window.
        std::optional<std::pair<std::uint32_t, std::uint32_t>> feed;
    };
    // The scroll-view is 200 px tall at the top of the page, with 100 px of cache extent: the
    // window runs from the page's top to 100 px below the scroll-view, 300 px of rows.
    const Case cases[] = {
        { 0, std::pair { 0u, 6u } },
        { 100, std::pair { 2u, 8u } },
        { 500, std::pair { 10u, 16u } },
        { 900, std::pair { 18u, 20u } },
        { 2000, std::nullopt },
    };
    // With 50 px rows, a scroll of 100 starts at row 100 / 50 = 2 and ends before (100 + 300) / 50
    // = 8. At 900 the end would be 24 and is cut to the 20 rows there are. At 2000 all 1000 px of
    // rows have passed, yet the builder is still listed, without a range.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner_scroll);
        offsets.offsets["c@0,0"] = c.inner_scroll;
        const auto windows = builder_windows(*page.renderer, &offsets, 0, 667);
        ASSERT_EQ(windows.size(), 2u);
        EXPECT_EQ(windows[0].key, "#feed");
        EXPECT_EQ(windows[0].range, c.feed);
        // The list also binds tap, but the window carries just the itembuild binding.
        ASSERT_EQ(windows[0].events.size(), 1u);
        EXPECT_EQ(windows[0].events[0].event, "itembuild");
        // Without an id the key is the tag plus the child indices from the root: the grid is the
        // second child of the first top-level node.
        EXPECT_EQ(windows[1].key, "grid-builder@[0, 1]");
    }
    // The grid builder's children below the scroll-view: two children per item.
    const auto windows = builder_windows(*page.renderer, &offsets, 0, 667);
    // The inner scroll is still 2000 from the last case. The grid lies outside that scroll-view,
    // so it keeps a range starting at item 0.
    ASSERT_TRUE(windows[1].range.has_value());
    EXPECT_EQ(windows[1].range->first, 0u);

    // A renderer that has not laid out a page yields no windows, and null offsets are accepted.
    EXPECT_TRUE(builder_windows(*WxmlRenderer::create({}, 375, 667), nullptr, 0, 667).empty());
}

TEST(BuilderWindows, PathsAreKeyedByRendererNotAddress)
{
    // Optional so that the first page can be destroyed before the second is built. The two
    // builders sit at different depths, so a path left over from the first would show as [0, 0]
    // instead of [0].
    std::optional<Page> first;
    first.emplace(
        "", R"(<view><list-builder list="{{r}}"><view/></list-builder></view>)", R"({"r":[1]})");
    first->layout();
    EXPECT_EQ(builder_windows(*first->renderer, nullptr, 0, 667).at(0).key, "list-builder@[0, 0]");
    first.reset();
    // A new renderer, perhaps at the same address, with a shallower builder.
    Page second("", R"(<list-builder list="{{r}}"><view/></list-builder>)", R"({"r":[1]})");
    second.layout();
    const auto windows = builder_windows(*second.renderer, nullptr, 0, 667);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].key, "list-builder@[0]");
}

} // namespace
} // namespace zrv::wxml_renderer

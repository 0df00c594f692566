// Fixed-layer damage, image plans and image-arrival damage on small pages, and the layer
// selection rules.

#include "engine/renderer/wxml_renderer/damage/fixed_diff.h"
#include "engine/renderer/wxml_renderer/damage/image_arrival.h"
#include "engine/renderer/wxml_renderer/damage/selections.h"
#include "tests/engine/renderer/wxml_renderer/page_support.h"

#include <gtest/gtest.h>

namespace zrv::wxml_renderer {
namespace {

using test::Page;

constexpr std::string_view kBarSheet
    = ".bar{position:fixed;left:0;right:0;bottom:0;height:50px;"
      "display:flex;flex-direction:row}.tab{width:100px;height:50px}";

struct FixedPage {
    Page page;
    explicit FixedPage(std::string_view wxml, std::string_view data)
        : page(kBarSheet, wxml, data)
    {
        page.layout();
        page.renderer->remember_fixed_display(page.templ, page.page_data, page.viewport, 667);
    }
    std::optional<PaintRect> plan(std::string_view data)
    {
        page.page_data = test::data(data);
        return page.renderer->plan_fixed_damage(page.templ, page.page_data, page.viewport, 667);
    }
};

constexpr std::string_view kBar
    = R"(<view style="height:900px"/>)"
      R"(<view class="bar" style="margin-top:{{m}}px">)"
      R"(<view class="tab">{{a}}</view><view class="tab">{{b}}</view></view>)";

TEST(FixedDamage, ComparesWhatTheLayerShows)
{
    // Identical bars plan nothing.
    FixedPage same(kBar, R"({"m":0,"a":"首页","b":"我的"})");
    EXPECT_EQ(same.plan(R"({"m":0,"a":"首页","b":"我的"})"), (PaintRect {}));

    // One tab's text: that tab's subtree only, not its ancestors.
    FixedPage text(kBar, R"({"m":0,"a":"首页","b":"我的"})");
    const std::optional<PaintRect> tab = text.plan(R"({"m":0,"a":"首页","b":"消息"})");
    ASSERT_TRUE(tab);
    // The text of the second tab: inside the tab, nothing of the first tab or the bar.
    EXPECT_EQ(*tab, (PaintRect { 100, 617, 32, 22 }));

    // The first plan after start-up repaints the whole layer; planning keeps the remembered
    // display.
    Page fresh(kBarSheet, kBar, R"({"m":0,"a":"x","b":"y"})");
    fresh.layout();
    EXPECT_FALSE(
        fresh.renderer->plan_fixed_damage(fresh.templ, fresh.page_data, fresh.viewport, 667));
    EXPECT_FALSE(fresh.renderer->last_fixed_display());
}

TEST(FixedDamage, SelfDrawnContentCannotBeCompared)
{
    FixedPage page(
        R"(<view class="bar"><video src="a.mp4"/><view>{{t}}</view></view>)", R"({"t":"a"})");
    EXPECT_FALSE(page.plan(R"({"t":"b"})"));
}

// A one-pixel move of the root without any content change damages the own rects of the
// moved nodes only.
TEST(FixedDamage, MovedRootDamagesOwnRects)
{
    const std::string_view wxml
        = R"(<view class="top" style="top:{{y}}px"><view class="tab">a</view></view>)";
    Page page(".top{position:fixed;left:0;width:200px;height:50px}.tab{width:100px;height:50px}",
        wxml, R"({"y":0})");
    page.layout();
    page.renderer->remember_fixed_display(page.templ, page.page_data, page.viewport, 667);
    page.page_data = test::data(R"({"y":1})");
    const std::optional<PaintRect> d
        = page.renderer->plan_fixed_damage(page.templ, page.page_data, page.viewport, 667);
    ASSERT_TRUE(d);
    // The style attribute changed, so the root's own signature differs: its whole old and new
    // subtree.
    EXPECT_EQ(*d, (PaintRect { 0, 0, 200, 51 }));
}

TEST(FixedDamage, SignaturesIgnoreAttributeOrder)
{
    Page page("", R"(<view style="height:10px"/>)");
    page.layout();
    RenderNode a = page.cached().roots[0];
    a.attrs = { { "a", "1" }, { "b", "2" } };
    RenderNode b = a;
    b.attrs = { { "b", "2" }, { "a", "1" } };
    EXPECT_EQ(fixed_diff::content_sig(page.tree(), a, true),
        fixed_diff::content_sig(page.tree(), b, true));
    b.attrs["a"] = "3";
    EXPECT_NE(fixed_diff::content_sig(page.tree(), a, false),
        fixed_diff::content_sig(page.tree(), b, false));
    // A restyle counts too.
    b = a;
    b.style_digest ^= 1;
    EXPECT_NE(fixed_diff::content_sig(page.tree(), a, false),
        fixed_diff::content_sig(page.tree(), b, false));
}

// Selector queries see fixed roots where the fixed layer places them.
TEST(FixedDamage, DisplayRecordsPlacements)
{
    FixedPage page(kBar, R"({"m":0,"a":"a","b":"b"})");
    const auto& positions = page.page.renderer->paint_state().fixed_root_positions;
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions.begin()->second, (std::pair { 0.0f, 617.0f }));
}

// Image nodes as the image component builds them: tag "image", text "src|mode". The page is
// laid out with views in their place, then they become images.
// A fixed root without insets stays where the page put it: at its page position, not at its
// position inside its parent.
TEST(FixedLayer, RootWithoutInsetsLandsAtItsPagePosition)
{
    Page page(".f{position:fixed;width:50px;height:20px}",
        R"(<view style="height:100px"/><view style="padding-top:30px;padding-left:7px"><view class="f"/></view>)");
    page.layout();
    const RenderNode& root = page.cached().roots[1].children[0];
    layout::LayoutTree& tree = *page.cached().tree;
    const auto place = page.renderer->place_fixed_root(tree, root.layout, root.style, 667);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->x, 7);
    EXPECT_EQ(place->y, 130);
}

constexpr std::string_view kImages
    = R"X(<view style="height:40px"><view id="i" data-img="a.png|aspectFit" style="width:20px;height:20px"/></view>)X"
      R"X(<view id="i" data-img="{{remote}}|{{mode}}" style="width:30px;height:30px;border-radius:40px"/>)X"
      R"X(<scroll-view scroll-y style="height:50px"><view id="i" data-img="s.png" style="width:10px;height:10px"/></scroll-view>)X"
      R"X(<scroll-view scroll-y clip="{{clip}}" style="height:50px"><view style="height:100px"><view id="i" data-img="o.png" style="width:10px;height:10px"/></view></scroll-view>)X"
      R"X(<view style="transform:translateX(5px)"><view id="i" data-img="t.png" style="width:10px;height:10px"/></view>)X"
      R"X(<view style="position:fixed;top:0"><view id="i" data-img="f.png" style="width:10px;height:10px"/></view>)X"
      R"X(<view style="animation:nowhere 1s"><view id="i" data-img="n.png" style="width:10px;height:10px"/></view>)X"
      R"X(<view style="height:10px"><video poster=" p.png " style="width:20px;height:10px"/></view>)X";

struct ImagePage {
    Page page;
    std::vector<RenderNode> roots;
    damage::ReusedMap reused;
    damage::DiffCtx ctx;

    explicit ImagePage(std::string_view data)
        : page("", kImages, data)
        , ctx(reused, page.renderer->style_sheet(), 375, 1)
    {
        page.layout();
        roots = page.cached().roots;
        std::vector<RenderNode*> pending;
        for (RenderNode& r : roots)
            pending.push_back(&r);
        while (!pending.empty()) {
            RenderNode* n = pending.back();
            pending.pop_back();
            if (auto it = n->attrs.find("data-img"); it != n->attrs.end()) {
                n->tag = "image";
                n->text = it->second;
            }
            for (RenderNode& c : n->children)
                pending.push_back(&c);
        }
    }
    [[nodiscard]] ImageArrival arrive(const std::vector<std::string>& sources) const
    {
        return image_arrival::answer(page.tree(), roots, image_arrival::arrived_set(sources), ctx);
    }
};

// Only images in page flow are planned: not under a scroll-view, a transform, an animation or
// a fixed root.
TEST(ImagePlans, PageFlowImagesOnly)
{
    ImagePage page(R"({"remote":"https://x/r.png","mode":"widthFix","clip":true})");
    std::vector<ImagePlan> plans;
    for (const RenderNode& r : page.roots)
        image_arrival::walk_images(r, page.page.tree(), plans, 0, 0);
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0], (ImagePlan { "a.png", "aspectFit", 0, 0, 20, 20, 0 }));
    EXPECT_EQ(plans[1], (ImagePlan { "https://x/r.png", "widthFix", 0, 40, 30, 30, 15 }));
    // No "|": the default mode.
    ImagePage plain(R"({"remote":"b.png","mode":"","clip":true})");
    plain.roots[1].text = "b.png";
    plans.clear();
    image_arrival::walk_images(plain.roots[1], plain.page.tree(), plans, 0, 0);
    EXPECT_EQ(plans.at(0).mode, "scaleToFill");
}

// Arrivals and plans find all three image tags, and a source holding a bar stays whole.
TEST(ImageArrival, EveryImageTagAndBarsInSources)
{
    struct Case {
        const char* tag;
        const char* text;
        const char* source;
    };
    const Case cases[] = {
        { "image", "a|b.png|aspectFit", "a|b.png" },
        { "cover-image", "c.png|scaleToFill", "c.png" },
        { "large-image", "l.png|widthFix", "l.png" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        ImagePage page(R"({"remote":"r.png","mode":"","clip":true})");
        page.roots[1].tag = c.tag;
        page.roots[1].text = c.text;
        const ImageArrival got = page.arrive({ c.source });
        EXPECT_EQ(got.kind, ImageArrival::Kind::Rects);
        EXPECT_EQ(got.missing, 0u);
        EXPECT_TRUE(got.page);
        std::vector<ImagePlan> plans;
        image_arrival::walk_images(page.roots[1], page.page.tree(), plans, 0, 0);
        ASSERT_EQ(plans.size(), 1u);
        EXPECT_EQ(plans[0].src, c.source);
    }
}

TEST(ImageArrival, Answers)
{
    struct Case {
        const char* name;
        std::vector<std::string> arrived;
        const char* data;
        ImageArrival expected;
    };
    constexpr const char* kClipped = R"({"remote":"r.png","mode":"","clip":true})";
    using K = ImageArrival::Kind;
    const Case cases[] = {
        { "LocalPrefix", { "local:a.png" }, kClipped,
            { K::Rects, PaintRect { 0, 0, 20, 20 }, false, 0, {} } },
        { "Missing", { "a.png", "x.png", "y.png" }, kClipped,
            { K::Rects, PaintRect { 0, 0, 20, 20 }, false, 2, {} } },
        { "RemoteWidthFix", { "https://x/r.png" },
            R"({"remote":"https://x/r.png","mode":"widthFix","clip":true})",
            { K::Relayout, {}, false, 0, {} } },
        { "LocalWidthFix", { "r.png" }, R"({"remote":"r.png","mode":"widthFix","clip":true})",
            { K::Rects, PaintRect { 0, 40, 30, 30 }, false, 0, {} } },
        { "FittingScrollView", { "s.png" }, kClipped,
            { K::Rects, PaintRect { 0, 70, 10, 10 }, false, 0, {} } },
        { "OverflowingClippedScrollView", { "o.png" }, kClipped,
            { K::Rects, PaintRect { 0, 120, 375, 50 }, false, 0, {} } },
        { "OverflowingUnclippedScrollView", { "o.png" },
            R"({"remote":"r.png","mode":"","clip":false})",
            { K::Full, {}, false, 0, "<scroll-view clip=false> 里的图" } },
        { "FixedOnly", { "f.png" }, kClipped, { K::Rects, std::nullopt, true, 0, {} } },
        { "UnboundedAnimation", { "n.png" }, kClipped,
            { K::Full, {}, false, 0, "<view> 变换 / 动画画到哪算不准" } },
        { "VideoPosterTrimmed", { "p.png" }, kClipped,
            { K::Rects, PaintRect { 0, 200, 20, 10 }, false, 0, {} } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImagePage page(c.data);
        const ImageArrival got = page.arrive(c.arrived);
        EXPECT_EQ(got.kind, c.expected.kind);
        EXPECT_EQ(got.reason, c.expected.reason);
        EXPECT_EQ(got.fixed, c.expected.fixed);
        EXPECT_EQ(got.missing, c.expected.missing);
        if (c.expected.page && got.page) {
            // A changed image repaints inside its node's box.
            EXPECT_LE(got.page->x, c.expected.page->x);
            EXPECT_LE(got.page->y, c.expected.page->y);
        }
        EXPECT_EQ(got.page.has_value(), c.expected.page.has_value());
    }
    Page page("", kImages, kClipped);
    EXPECT_EQ(page.renderer->image_arrival_damage({ "a.png" }, page.viewport),
        (ImageArrival { K::Full, {}, false, 0, "还没布局过" }));
    EXPECT_FALSE(page.renderer->uses_any_image({ "a.png" }));
}

TEST(LayerSelections, StrictOverlap)
{
    using namespace selections;
    const PaintRect a { 0, 0, 10, 10 };
    EXPECT_FALSE(overlaps(a, { 10, 0, 5, 5 })); // shares an edge
    EXPECT_FALSE(overlaps(a, { 10, 10, 5, 5 })); // a corner
    EXPECT_FALSE(overlaps(a, { 5, 5, 0, 5 })); // empty
    EXPECT_TRUE(overlaps(a, { 9.5f, 9.5f, 5, 5 }));

    const std::vector<PaintRect> listed { a };
    EXPECT_EQ(not_yet_listed(std::vector<PaintRect> { a, { 0, 0, 10, 10.001f } }, listed),
        (std::vector<PaintRect> { { 0, 0, 10, 10.001f } }));
    EXPECT_EQ(
        due_for_underlay(std::vector<PaintRect> { { -5, 90, 20, 20 }, { 200, 0, 5, 5 } }, 100, 100),
        (std::vector<PaintRect> { { 0, 90, 15, 10 } }));
    EXPECT_EQ(outside(std::vector<PaintRect> { { 10, 0, 5, 5 }, { 5, 5, 5, 5 } }, a),
        (std::vector<PaintRect> { { 10, 0, 5, 5 } }));
    EXPECT_EQ(first_outside(std::vector<PaintRect> { { 5, 5, 5, 5 } }, a), std::nullopt);

    const std::vector<TransformWatch> watch { { 1, { 0, 0, 10, 10 } }, { 2, { 10, 0, 10, 10 } },
        { 1, { 5, 5, 10, 10 } } };
    EXPECT_EQ(transform_layers_hit(watch, { 0, 0, 10, 10 }), (std::vector<std::uint64_t> { 1, 1 }));
    EXPECT_EQ(unlift(watch, 1), (std::vector<TransformWatch> { watch[1] }));

    std::vector<TileWatch> tiles { { { 0, 0, 10, 10 }, 1 }, { { 20, 0, 10, 10 }, 2 },
        { { 40, 0, 10, 10 }, 3 } };
    std::map<std::uint64_t, TileState> states { { 1, {} }, { 2, {} }, { 3, {} } };
    tiles_hit(tiles, { 5, 5, 20, 1 }, states);
    EXPECT_EQ(tiles, (std::vector<TileWatch> { { { 40, 0, 10, 10 }, 3 } }));
    EXPECT_FALSE(states[1].current);
    EXPECT_FALSE(states[2].current);
    EXPECT_TRUE(states[3].current);

    const Color c = Color::rgba(1, 2, 3, 4);
    EXPECT_TRUE(uniform_margin({}, {}, c));
    EXPECT_TRUE(uniform_margin(std::vector<Color> { c }, std::vector<Color> { c, c }, c));
    EXPECT_FALSE(uniform_margin(
        std::vector<Color> { c }, std::vector<Color> { Color::rgba(1, 2, 3, 5) }, c));
}

} // namespace
} // namespace zrv::wxml_renderer

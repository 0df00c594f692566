// Every damage walk over a page nested as deep as the template allows, on the default stack.

#include "engine/renderer/wxml_renderer/damage/fixed_diff.h"
#include "engine/renderer/wxml_renderer/damage/image_arrival.h"
#include "engine/renderer/wxml_renderer/damage/invalidate_grow.h"
#include "engine/renderer/wxml_renderer/damage/invalidate_pair.h"
#include "engine/renderer/wxml_renderer/damage/invalidate_transform.h"
#include "engine/renderer/wxml_renderer/paint/fixed_layer.h"
#include "engine/renderer/wxml_renderer/paint/sticky.h"
#include "tests/engine/renderer/wxml_renderer/page_support.h"

#include <gtest/gtest.h>

namespace zrv::wxml_renderer {
namespace {

struct DeepTree {
    layout::LayoutTree tree;
    std::vector<RenderNode> roots;
};

// A chain of 1,000 elements ending in a text, laid out: with the page root and the text, as
// deep as the template lets a page nest.
void build_deep(WxmlRenderer& renderer, DeepTree& out, std::string_view leaf)
{
    wxml::WxmlNode root = wxml::WxmlNode::new_element("view");
    root.set_attr("class", "level");
    wxml::WxmlNode* at = &root;
    for (int i = 1; i < 1000; ++i) {
        at->children.push_back(wxml::WxmlNode::new_element("view"));
        at->children.back().set_attr("class", "level");
        at = &at->children.back();
    }
    at->set_attr("data-v", std::string(leaf));
    at->children.push_back(wxml::WxmlNode::new_text(std::string(leaf)));
    Ancestors chain;
    out.roots.push_back(
        *renderer.build_tree(out.tree, root, chain, renderer.page_style().text, 0, 1, false));
    const layout::NodeId page
        = out.tree.new_with_children(renderer.root_style(667), std::vector { out.roots[0].layout });
    renderer.layout_pass(out.tree, page, out.roots, false, 667);
}

TEST(DeepDamage, WalksOnTheDefaultStack)
{
    auto renderer = WxmlRenderer::create(test::sheet(".level{padding-top:1px}"), 375, 667);
    DeepTree a, b;
    build_deep(*renderer, a, "old");
    build_deep(*renderer, b, "new text");
    const TreeLayouts la(a.tree), lb(b.tree);
    damage::ReusedMap reused;

    // The diff walks down to the changed leaf. (The layout engine gives the deepest levels no
    // area, so what it adds is not checked here.)
    damage::DiffCtx ctx(reused, renderer->style_sheet(), 375, 1);
    damage::diff_children(la, lb, a.roots, b.roots, damage::InFixed::No, ctx, 0, 0, 0, 0);
    EXPECT_FALSE(ctx.whole_frame) << ctx.label;
    EXPECT_TRUE(damage::subtree_differs(la, lb, a.roots[0], b.roots[0], reused, 0, 0, 0, 0));

    // Growth: cuts over the whole chain.
    damage::DiffCtx grown(reused, renderer->style_sheet(), 375, 1);
    grown.grew = true;
    damage::tail_cut(lb, b.roots[0], false, grown, 0, 0);
    EXPECT_FALSE(grown.whole_frame);
    EXPECT_EQ(grown.cut, -4);

    // Extents and reaches of a transformed chain.
    RenderNode moved = b.roots[0];
    moved.style.transform = components::Transform {};
    moved.style.transform->rotate = 10;
    EXPECT_TRUE(damage::anim_extent(lb, moved, ctx, 0, 0));
    EXPECT_TRUE(damage::transform_painted(lb, moved, reused, 0, 0));
    std::optional<PaintRect> running;
    EXPECT_TRUE(damage::subtree_paint_bounds(lb, b.roots[0], ctx, running, 0, 0));

    // The fixed layer's walk and signatures, and the classification.
    FixedDisplay display;
    EXPECT_TRUE(fixed_diff::walk(b.tree, b.roots[0], 1, ctx, display, 0, 0));
    EXPECT_EQ(display.size(), 1001u);
    EXPECT_NE(fixed_diff::content_sig(a.tree, a.roots[0], true),
        fixed_diff::content_sig(b.tree, b.roots[0], true));
    EXPECT_FALSE(fixed_layer::any_underlay(&b.tree, b.roots));
    EXPECT_TRUE(fixed_layer::classified_fixed_roots(b.tree, b.roots, fixed_layer::Layer::Above).empty());

    // Image walks.
    std::vector<ImagePlan> plans;
    image_arrival::walk_images(b.roots[0], b.tree, plans, 0, 0);
    image_arrival::ArrivalScan scan;
    image_arrival::arrival_walk(b.tree, b.roots[0], image_arrival::arrived_set({ "a.png" }), ctx, scan, 0, 0);
    EXPECT_FALSE(scan.page);
}

// A render node whose layout node is gone is skipped by the fixed-layer and sticky walks
// instead of stopping the program.
TEST(FixedLayer, UnresolvedLayoutNodesAreSkipped)
{
    auto renderer = WxmlRenderer::create(test::sheet(".f{position:fixed;top:0}"), 375, 667);
    DeepTree t;
    build_deep(*renderer, t, "x");
    RenderNode stray;
    stray.tag = "view";
    stray.style.fixed = true;
    stray.layout = { 999999, 7 };
    RenderNode sticky = stray;
    sticky.style.fixed = false;
    sticky.style.sticky = true;
    t.roots.push_back(stray);
    t.roots.push_back(sticky);
    EXPECT_TRUE(fixed_layer::classified_fixed_roots(t.tree, t.roots, fixed_layer::Layer::Above).empty());
    EXPECT_FALSE(fixed_layer::any_underlay(&t.tree, t.roots));
    EXPECT_FALSE(renderer->place_fixed_root(t.tree, stray.layout, stray.style, 667));
    StickyIndex index;
    index.ensure(t.tree, t.roots, 1);
    EXPECT_TRUE(index.entries().empty());
}

} // namespace
} // namespace zrv::wxml_renderer

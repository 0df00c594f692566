// The damage collector, rect merging, the growth and transform rules and the offscreen
// operations, over hand-made nodes and boxes.

#include "engine/renderer/wxml_renderer/damage/invalidate.h"
#include "engine/renderer/wxml_renderer/damage/invalidate_grow.h"
#include "engine/renderer/wxml_renderer/damage/invalidate_transform.h"
#include "engine/renderer/wxml_renderer/damage/offscreen.h"
#include "tests/engine/renderer/wxml_renderer/damage/damage_support.h"

#include <gtest/gtest.h>

#include <random>

namespace zrv::wxml_renderer {
namespace {

using damage::DiffCtx;

struct Ctx {
    damage::ReusedMap reused;
    wxss::StyleSheet sheet;
    DiffCtx ctx { reused, sheet, 375, 1 };
};

RenderNode node(std::string tag, std::uint32_t id)
{
    RenderNode n;
    n.tag = std::move(tag);
    n.layout = { id, 0 };
    return n;
}

TEST(DiffCtx, IgnoresEmptyRectsAndKeepsSixtyFour)
{
    Ctx c;
    c.ctx.add({ 0, 0, 0, 10 });
    c.ctx.add({ 0, 0, 10, -1 });
    EXPECT_TRUE(c.ctx.parts.empty());
    EXPECT_FALSE(c.ctx.bounds);
    for (int i = 0; i < 80; ++i)
        c.ctx.add({ static_cast<float>(i * 20), 0, 10, 10 });
    EXPECT_EQ(c.ctx.parts.size(), 64u);
    EXPECT_EQ(c.ctx.parts.back(), (PaintRect { 63 * 20, 0, 10, 10 }));
    EXPECT_EQ(*c.ctx.bounds, (PaintRect { 0, 0, 79 * 20 + 10, 10 }));
}

// A rect that is not finite cannot be repainted in part.
TEST(DiffCtx, NonFiniteRectsAndCutsGiveUp)
{
    for (const float bad : { INFINITY, NAN }) {
        Ctx a;
        a.ctx.add({ 0, 0, bad, 10 });
        EXPECT_TRUE(a.ctx.whole_frame);
        EXPECT_EQ(a.ctx.label, damage::kNonFiniteLabel);
        Ctx b;
        b.ctx.cut_at(node("view", 1), bad);
        EXPECT_TRUE(b.ctx.whole_frame);
        EXPECT_FALSE(b.ctx.cut);
    }
}

// The cut line only moves up; the label names the node that moved it last.
TEST(DiffCtx, CutMovesUpOnly)
{
    Ctx c;
    RenderNode a = node("view", 1);
    a.attrs["class"] = "card  big";
    RenderNode b = node("text", 2);
    c.ctx.cut_at(a, 300);
    c.ctx.cut_at(b, 120);
    c.ctx.cut_at(a, 200);
    EXPECT_EQ(c.ctx.cut, 120);
    EXPECT_EQ(c.ctx.label, "<text>");
    c.ctx.cut_at(a, 100);
    EXPECT_EQ(c.ctx.label, "<view class=card  big>");
}

TEST(MergeParts, FourFarRectsMergeTheLeastWastefulPair)
{
    // Waste of (a, b) = 10 x 110 - 2 x 100 = 900; (c, d) = 10 x 210 - 200 = 1900; any pair
    // across the columns wastes far more.
    const std::vector<PaintRect> rects { { 0, 0, 10, 10 }, { 0, 100, 10, 10 }, { 500, 0, 10, 10 },
        { 500, 200, 10, 10 } };
    EXPECT_EQ(damage::merge_parts(rects),
        (std::vector<PaintRect> { { 0, 0, 10, 110 }, { 500, 200, 10, 10 }, { 500, 0, 10, 10 } }));
    // Touching rects (a shared edge counts) merge before any waste is weighed.
    EXPECT_EQ(damage::merge_parts({ { 0, 0, 10, 10 }, { 10, 0, 10, 10 } }),
        (std::vector<PaintRect> { { 0, 0, 20, 10 } }));
}

// The result covers every input, holds at most three rects and none touches another.
TEST(MergeParts, CoversEveryInput)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(0, 1000), size(1, 120);
    // Unions are float sums: an edge may land an ulp inside, which outward rounding to whole
    // pixels absorbs.
    auto inside = [](const PaintRect& r, const PaintRect& o) {
        constexpr float kUlps = 1e-3f;
        return r.x >= o.x && r.y >= o.y && r.x + r.width <= o.x + o.width + kUlps
            && r.y + r.height <= o.y + o.height + kUlps;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<PaintRect> rects(1 + round % 20);
        for (PaintRect& r : rects)
            r = { pos(rng), pos(rng), size(rng), size(rng) };
        const std::vector<PaintRect> merged = damage::merge_parts(rects);
        ASSERT_LE(merged.size(), 3u);
        for (const PaintRect& r : rects)
            EXPECT_TRUE(std::any_of(
                merged.begin(), merged.end(), [&](const PaintRect& m) { return inside(r, m); }));
        for (size_t i = 0; i < merged.size(); ++i)
            for (size_t j = i + 1; j < merged.size(); ++j) {
                const PaintRect &a = merged[i], &b = merged[j];
                EXPECT_TRUE(a.x + a.width < b.x || b.x + b.width < a.x || a.y + a.height < b.y
                    || b.y + b.height < a.y);
            }
    }
}

TEST(TakeDamageParts, FinerRectsOnlyWhileTheyDescribeTheBound)
{
    const std::vector<PaintRect> parts { { 0, 0, 10, 10 }, { 50, 50, 10, 10 } };
    std::vector<PaintRect> stored = parts;
    EXPECT_EQ(damage::take_damage_parts(stored, { 0.01f, 0, 60, 60 }), parts);
    EXPECT_TRUE(stored.empty());
    stored = parts;
    EXPECT_EQ(damage::take_damage_parts(stored, { 0.02f, 0, 60, 60 }),
        (std::vector<PaintRect> { { 0.02f, 0, 60, 60 } }));
    EXPECT_TRUE(stored.empty());
}

TEST(GrowthRules, OverhangAndInflate)
{
    components::NodeStyle plain;
    EXPECT_EQ(damage::overhang(plain), 4);
    EXPECT_EQ(damage::inflate({ 1, 2, 3, 4 }, plain), (PaintRect { 1, 2, 3, 4 }));
    components::NodeStyle inset;
    inset.box_shadow = components::BoxShadow { 5, 5, 5, 5, {}, true };
    EXPECT_EQ(damage::overhang(inset), 4);
    components::NodeStyle outer;
    outer.box_shadow = components::BoxShadow { -3, 1, 2, 1, {}, false }; // e = 4 + 1 + 3 + 3
    EXPECT_EQ(damage::overhang(outer), 15);
    EXPECT_EQ(damage::inflate({ 20, 20, 10, 10 }, outer), (PaintRect { 9, 9, 32, 32 }));
}

// A plain box that only grows taller repaints from its bottom edge; anything that paints its
// inside differently repaints from its top.
TEST(GrowthRules, GrowCut)
{
    const damage::Box old_box { 0, 100, 200, 50 }, new_box { 0, 100, 200, 150 };
    struct Case {
        const char* name;
        void (*change)(RenderNode&);
        bool own_changed;
        float cut;
    };
    const Case cases[] = {
        { "PlainView", [](RenderNode&) {}, false, 150 - 4 },
        { "OwnChange", [](RenderNode&) {}, true, 96 },
        { "Translucent", [](RenderNode& n) { n.style.opacity = 0.5f; }, false, 96 },
        { "Gradient",
            [](RenderNode& n) { n.style.linear_gradient = components::LinearGradientSpec {}; },
            false, 96 },
        { "OddBottomColour",
            [](RenderNode& n) { n.style.border_bottom_color = Color::rgba(255, 0, 0, 255); }, false,
            96 },
        { "BorderAndRadius",
            [](RenderNode& n) {
                n.style.border_width = 2;
                n.style.border_radius = 6;
            },
            false, 150 - (2 + 6 + 0 + 4) },
        { "NotAView", [](RenderNode& n) { n.tag = "image"; }, false, 96 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderNode n = node("view", 1);
        c.change(n);
        EXPECT_EQ(damage::grow_cut(n, old_box, new_box, c.own_changed), c.cut);
    }
}

TEST(GrowthRules, TailReach)
{
    Ctx c;
    RenderNode n = node("view", 1);
    n.style.transform = components::Transform {};
    n.style.transform->rotate = 45;
    EXPECT_EQ(damage::tail_reach(n, c.ctx, 100, 100), 23); // 0 + ceil(20.71 + 2)
    // A fraction of the box carries the pixels as far as pixels do.
    n.style.transform = components::Transform {};
    n.style.transform->translate_y_pct = -1;
    EXPECT_EQ(damage::tail_reach(n, c.ctx, 100, 40), 40 + 2);
    n.style.animation = components::AnimationSpec { "nowhere" };
    EXPECT_FALSE(damage::tail_reach(n, c.ctx, 100, 40));
    RenderNode s = node("swiper", 2);
    EXPECT_FALSE(damage::tail_reach(s, c.ctx, 100, 40));
}

// An animation extent covers every keyframe: a translateY(-100%) tooltip paints a box height
// above its layout box.
TEST(GrowthRules, AnimExtentWithPercentTranslation)
{
    damage::ReusedMap reused;
    const wxss::StyleSheet sheet = test::sheet(
        "@keyframes up{from{transform:translateY(0)}to{transform:translateY(-100%)}}");
    DiffCtx ctx(reused, sheet, 375, 1);
    RenderNode n = node("view", 1);
    n.style.animation = components::AnimationSpec { "up" };
    test::BoxTable boxes;
    boxes.set(n.layout, 100, 300, 40, 40);
    const std::optional<PaintRect> e = damage::anim_extent(boxes, n, ctx, 0, 0);
    ASSERT_TRUE(e);
    // About the centre (120, 320): R = hypot(20, 20) + 4, T = 40, S = 1.
    const float r = std::hypot(20.0f, 20.0f) + 4 + 40 + 2;
    EXPECT_FLOAT_EQ(e->x, 120 - r);
    EXPECT_FLOAT_EQ(e->y, 320 - r);
    EXPECT_LE(e->y, 300 - 40);
    // Unknown keyframes give nothing.
    n.style.animation->name = "gone";
    EXPECT_FALSE(damage::anim_extent(boxes, n, ctx, 0, 0));
}

TEST(TransformRules, RasterBoxes)
{
    damage::ReusedMap reused;
    struct Case {
        const char* name;
        components::Transform t;
        float w, h;
        PaintRect expected;
    };
    components::Transform scale2;
    scale2.scale_x = scale2.scale_y = 2;
    components::Transform shift;
    shift.translate_x = 10;
    components::Transform huge;
    huge.scale_x = huge.scale_y = 1.5f;
    const Case cases[] = {
        // g = ceil(50 + 2) = 52, raster 204 x 154 about the centre (50, 25) doubled: 408 x 308.
        { "ScaleTwo", scale2, 100, 50, { 50 - 204 - 2, 25 - 154 - 2, 408 + 4, 308 + 4 } },
        { "Translation", shift, 100, 50, { 10, 0, 100, 50 } },
        // g = 752: the raster is 4504 px wide, beyond the limit, so the box is painted as is.
        { "BeyondTheRasterLimit", huge, 3000, 2000, { 0, 0, 3000, 2000 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderNode n = node("view", 1);
        n.style.transform = c.t;
        test::BoxTable boxes;
        boxes.set(n.layout, 0, 0, c.w, c.h);
        const std::optional<PaintRect> e = damage::transform_painted(boxes, n, reused, 0, 0);
        ASSERT_TRUE(e);
        EXPECT_NEAR(e->x, c.expected.x, 1e-3);
        EXPECT_NEAR(e->y, c.expected.y, 1e-3);
        EXPECT_NEAR(e->width, c.expected.width, 1e-3);
        EXPECT_NEAR(e->height, c.expected.height, 1e-3);
    }
}

TEST(OffscreenCaches, DropInvalidateAndList)
{
    auto canvas = [](uint32_t w) { return Canvas::create(w, 1).release_value(); };
    auto filled = [&] {
        OffscreenCaches c;
        c.scroll_caches.caches["a"].canvas = canvas(2);
        c.scroll_caches.caches["a"].dirty = false;
        c.scroll_caches.tile_sets["a"].tiles.emplace(1, canvas(3));
        c.scroll_generation = 5;
        (void)c.transform_cache.put(7, {}, canvas(4));
        (void)c.slide_cache.put(5, {}, canvas(5));
        c.backdrop.raster = canvas(6);
        c.lifted.push_back({ 9, { 1, 2, 3, 4 } });
        return c;
    };
    OffscreenCaches listed = filled();
    std::vector<size_t> sizes;
    for (const auto& slice : damage::offscreen_buffers(listed))
        sizes.push_back(slice.size());
    EXPECT_EQ(sizes, (std::vector<size_t> { 6, 2, 3, 4, 5 }));

    OffscreenCaches stale = filled();
    damage::invalidate_offscreen_caches(stale);
    EXPECT_EQ(stale.scroll_generation, 6u);
    ASSERT_EQ(stale.scroll_caches.caches.size(), 1u);
    EXPECT_TRUE(stale.scroll_caches.caches["a"].dirty);
    EXPECT_EQ(stale.scroll_caches.caches["a"].canvas.pixels().size(), 2u);
    EXPECT_TRUE(stale.scroll_caches.tile_sets.empty() && stale.transform_cache.empty()
        && stale.slide_cache.size() == 0);
    EXPECT_FALSE(stale.backdrop.raster);
    EXPECT_TRUE(stale.lifted.empty());
    EXPECT_EQ(stale.lifted_damage, (std::vector<PaintRect> { { 1, 2, 3, 4 } }));

    OffscreenCaches dropped = filled();
    damage::drop_offscreen_caches(dropped);
    EXPECT_EQ(dropped.scroll_generation, 0u);
    EXPECT_TRUE(dropped.scroll_caches.caches.empty() && dropped.scroll_caches.tile_sets.empty());
    EXPECT_TRUE(damage::offscreen_buffers(dropped).empty());
    EXPECT_EQ(dropped.lifted_damage.size(), 1u);
}

} // namespace
} // namespace zrv::wxml_renderer

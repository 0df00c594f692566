// Whole-frame fallbacks of damage planning, each from a minimal change of a real page, and
// the limits of the planner.

#include "engine/renderer/wxml_renderer/damage/invalidate.h"
#include "engine/renderer/wxml_renderer/damage/invalidate_grow.h"
#include "engine/renderer/wxml_renderer/damage/invalidate_pair.h"
#include "engine/renderer/wxml_renderer/relayout/relayout.h"
#include "engine/renderer/wxml_renderer/relayout/snapshot.h"
#include "tests/engine/renderer/wxml_renderer/damage/damage_support.h"
#include "tests/engine/renderer/wxml_renderer/page_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace zrv::wxml_renderer {
namespace {

using Kind = LayoutOutcome::Kind;
using test::Page;

struct LabelCase {
    const char* name;
    const char* wxss;
    const char* wxml;
    const char* before;
    const char* after;
    const char* label;
};

const LabelCase kLabels[] = {
    { "TagChangeUnderPositionalRule", ".x:nth-child(2){color:red}",
        R"(<view style="height:900px"><view class="x" wx:if="{{v}}"/><text class="x" wx:else>t</text><view class="x"/></view>)",
        R"({"v":true})", R"({"v":false})", "结构变化 <view>(0 子) -> <text>(0 子)" },
    { "FixedFlagToggles", ".x:first-child{color:red}.f{position:fixed;top:0}",
        R"(<view style="height:900px"><view class="x"/><view class="{{c}}">a</view></view>)",
        R"({"c":"p"})", R"({"c":"f"})", "<view> 一边是 fixed 一边不是" },
    { "MovedAnimationWithoutKeyframes", ".a{animation:nowhere 1s infinite}",
        R"(<view style="height:{{h}}px"/><view class="a">a</view><view style="height:900px"/>)",
        R"({"h":10})", R"({"h":20})", "<view> 变换 / 动画画到哪算不准" },
    { "ChangedSwiper", "",
        R"(<view style="height:900px"><swiper class="s" data-v="{{v}}"><view>a</view></swiper></view>)",
        R"({"v":1})", R"({"v":2})", "<swiper class=s> 子树绘制坐标≠布局坐标，无法安全局部重绘" },
    { "UnboundedAnimatedNode", ".a{animation:nowhere 1s}",
        R"(<view style="height:900px"><view class="a" data-v="{{v}}">a</view></view>)",
        R"({"v":1})", R"({"v":2})", "<view class=a> 子树绘制坐标≠布局坐标，无法安全局部重绘" },
    { "UnclippedScrollViewContent", "",
        R"(<view style="height:900px"><scroll-view scroll-y clip="false" style="height:50px"><view style="height:200px">{{t}}</view></scroll-view></view>)",
        R"({"t":"a"})", R"({"t":"b"})", "<scroll-view clip=false> 盒子外的内容变了" },
    { "ChildCountUnderPositionalRule", ".i:nth-child(2){color:red}",
        R"(<view style="height:900px"><view class="i" wx:for="{{items}}">{{item}}</view></view>)",
        R"({"items":["a"]})", R"({"items":["a","b"]})",
        "结构变化：孩子 1 个 -> 2 个（<view.i> -> <view.i><view.i>，有按位置选的规则）" },
    { "ChildCountWithUnboundedChild", "",
        R"(<view style="height:900px"><scroll-view class="s"/><view wx:for="{{items}}">{{item}}</view></view>)",
        R"({"items":["a"]})", R"({"items":[]})",
        "结构变化：孩子 2 个 -> 1 个（<scroll-view.s><view> -> <scroll-view.s>）" },
    { "TransformedSubtreeWithScrollView", ".t{transform:translateX(10px)}",
        R"(<view style="height:900px"><view class="t"><scroll-view>{{t}}</scroll-view></view></view>)",
        R"({"t":"a"})", R"({"t":"b"})", "<view class=t> transform 子树里有拿不准画在哪的节点" },
    { "ContentShrinks", "", R"(<view style="height:{{h}}px"/>)", R"({"h":1200})", R"({"h":1100})",
        "内容变矮 1200.0 -> 1100.0" },
    { "FixedUnderThePage", ".f{position:fixed;top:0;z-index:-1}",
        R"(<view style="height:900px"/><view class="f">{{t}}</view>)", R"({"t":"a"})",
        R"({"t":"b"})", "垫在页面底下的 fixed 子树变了" },
    { "TooMuchOfTheViewport", "",
        R"(<view style="height:900px"><view style="height:300px" data-v="{{t}}"/></view>)",
        R"({"t":"a"})", R"({"t":"b"})", "失效范围 375x300@(0,0)（1 块）超过视口的 0.34" },
    { "UnpairedSwiperWhileGrowing", "",
        R"(<view wx:for="{{items}}" style="height:{{item}}px"/><swiper wx:if="{{s}}" class="s" style="height:100px"/>)",
        R"({"items":[700],"s":false})", R"({"items":[700],"s":true})",
        "配不上对的 <swiper class=s>（子画布）子树绘制坐标≠布局坐标" },
};

class DamageLabels : public ::testing::TestWithParam<LabelCase> { };

TEST_P(DamageLabels, FallsBackWithItsLabel)
{
    const LabelCase& c = GetParam();
    Page page(c.wxss, c.wxml, c.before);
    ASSERT_EQ(page.layout().kind, Kind::Whole);
    const LayoutOutcome outcome = page.set(c.after);
    EXPECT_EQ(outcome.kind, Kind::Whole);
    EXPECT_EQ(page.renderer->last_full_reason().value_or(""), c.label);
    EXPECT_TRUE(page.renderer->damage_parts().empty());
}

INSTANTIATE_TEST_SUITE_P(Fallbacks, DamageLabels, ::testing::ValuesIn(kLabels),
    [](const auto& info) { return std::string(info.param.name); });

// The old page's boxes are missing: the old node has no recorded layout.
TEST(DamagePlan, OldNodeWithoutLayout)
{
    Page page("", R"(<view style="height:900px">{{t}}</view>)", R"({"t":"a"})");
    page.layout();
    const LayoutSnapshot empty;
    relayout::DiffInput in;
    in.old_roots = page.cached().roots;
    in.old_boxes = &empty;
    in.old_content_height = page.cached().content_height;
    in.new_roots = page.cached().roots;
    in.tree = &page.tree();
    in.new_content_height = page.cached().content_height;
    EXPECT_EQ(damage::plan_from_diff(*page.renderer, in).kind, Kind::Whole);
    EXPECT_EQ(page.renderer->last_full_reason(), "<view> 取不到布局");

    // The same old node found in the growth rules.
    damage::ReusedMap reused;
    damage::DiffCtx ctx(reused, page.renderer->style_sheet(), 375, 1);
    damage::tail_cut(empty, page.cached().roots[0], false, ctx, 0, 0);
    EXPECT_TRUE(ctx.whole_frame);
    EXPECT_EQ(ctx.label, "配不上对的 <view> 取不到布局");
}

// Content heights decide before any diff: a shrink beyond 0.5 px falls back, a smaller one is
// planned. Unchanged trees plan nothing.
TEST(DamagePlan, ContentHeightTolerance)
{
    Page page("", R"(<view style="height:900px"/>)");
    page.layout();
    const TreeLayouts boxes(page.tree());
    relayout::DiffInput in;
    in.old_roots = page.cached().roots;
    in.old_boxes = &boxes;
    in.new_roots = page.cached().roots;
    in.tree = &page.tree();
    in.old_content_height = 1200;
    in.new_content_height = 1199.6f;
    const LayoutOutcome planned = damage::plan_from_diff(*page.renderer, in);
    EXPECT_EQ(planned, (LayoutOutcome { Kind::Damage, false, {} }));
    EXPECT_TRUE(page.renderer->damage_parts().empty());
    in.new_content_height = 1199.4f;
    EXPECT_EQ(damage::plan_from_diff(*page.renderer, in).kind, Kind::Whole);
    EXPECT_EQ(page.renderer->last_full_reason(), "内容变矮 1200.0 -> 1199.4");
}

// 0.34 of a 375 x 667 viewport at scale 2 is 340,170 px²: one px² more falls back. A 1 x 1
// device px node far from the big one adds the last px².
TEST(DamagePlan, ViewportShareThreshold)
{
    for (const auto& [extra, whole] : { std::pair { false, false }, std::pair { true, true } }) {
        SCOPED_TRACE(extra);
        Page page("",
            R"(<view style="width:255px;height:333.5px" data-v="{{v}}"/>)"
            R"(<view style="margin-left:300px;width:0.5px;height:0.5px" data-v="{{extra}}"/>)"
            R"(<view style="height:400px"/>)",
            R"({"v":1,"extra":1})", 2);
        page.layout();
        const LayoutOutcome outcome
            = page.set(extra ? R"({"v":2,"extra":2})" : R"({"v":2,"extra":1})");
        ASSERT_EQ(outcome.kind, whole ? Kind::Whole : Kind::Damage);
        if (whole)
            EXPECT_EQ(
                page.renderer->last_full_reason(), "失效范围 601x668@(0,0)（2 块）超过视口的 0.34");
        else
            EXPECT_EQ(outcome.rect, (PaintRect { 0, 0, 510, 667 }));
    }
}

// Damage more than 400 px below the visible band counts nothing towards the share.
TEST(DamagePlan, FarBelowTheViewportCountsNothing)
{
    Page page("", R"(<view style="height:1800px"/><view style="height:1000px" data-v="{{t}}"/>)",
        R"({"t":"a"})");
    page.layout();
    const LayoutOutcome outcome = page.set(R"({"t":"b"})");
    ASSERT_EQ(outcome.kind, Kind::Damage);
    EXPECT_EQ(outcome.rect, (PaintRect { 0, 1800, 375, 1000 }));
}

// Reused subtrees are left out of the comparison only while they stand where they stood: one
// that moved, or whose parent moved while it kept its place inside it, is repainted where it
// was and where it is. The inner view overflows its parent, so only its own boxes cover it;
// the glyphs of the 16 px texts in their 18.8 px lines may reach 5 px past their boxes.
TEST(DamagePlan, ReusedSubtreesRepaintWhereTheyMoved)
{
    struct Case {
        const char* name;
        const char* after;
        PaintRect rect;
    };
    const Case cases[] = {
        { "nothing moves", R"({"h":10,"t":"b"})", { 0, 0, 375, 10 } },
        { "everything below moves", R"({"h":30,"t":"a"})", { -5, 0, 380, 140 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page("",
            R"(<view style="height:300px"><view style="height:{{h}}px" data-t="{{t}}"/>)"
            R"(<view style="height:30px">item</view><view style="height:40px">)"
            R"(<view style="height:80px;flex-shrink:0">inner</view></view></view>)",
            R"({"h":10,"t":"a"})");
        page.layout();
        const LayoutOutcome outcome = page.set(c.after);
        EXPECT_EQ(page.renderer->last_rebuild_counts().kept, 2u);
        ASSERT_EQ(outcome.kind, Kind::Damage);
        EXPECT_EQ(outcome.rect, c.rect);
    }
}

// Boxes equal within 0.01 px are unmoved; a moved box adds its old and new box, each grown by
// its outer shadow.
TEST(DamagePlan, MoveTolerance)
{
    RenderNode node;
    node.tag = "view";
    node.layout = { 1, 0 };
    node.style.box_shadow = components::BoxShadow { 2, 0, 1, 0, {}, false };
    for (const auto& [shift, damaged] :
        { std::pair { 0.005f, false }, std::pair { 0.02f, true } }) {
        SCOPED_TRACE(shift);
        test::BoxTable old_boxes, new_boxes;
        old_boxes.set(node.layout, 10, 20, 30, 40);
        new_boxes.set(node.layout, 10 + shift, 20, 30, 40);
        damage::ReusedMap reused;
        const wxss::StyleSheet sheet;
        damage::DiffCtx ctx(reused, sheet, 375, 1);
        damage::diff_node(old_boxes, new_boxes, node, node, damage::InFixed::No, ctx, 0, 0, 0, 0);
        if (!damaged) {
            EXPECT_TRUE(ctx.parts.empty());
            continue;
        }
        // e = 2 x blur + spread + max offset + 3 = 7
        EXPECT_EQ(ctx.parts,
            (std::vector<PaintRect> { { 3, 13, 44, 54 }, { (10 + shift) - 7, 13, 44, 54 } }));
    }
}

// The log line is printed only with ZORV_LAYOUT_LOG, the reason is kept either way.
TEST(DamagePlan, LogLineOnlyWithTheSwitch)
{
    for (const bool log : { false, true }) {
        SCOPED_TRACE(log);
        if (log)
            setenv("ZORV_LAYOUT_LOG", "", 1);
        else
            unsetenv("ZORV_LAYOUT_LOG");
        Page page("", R"(<view style="height:{{h}}px"/>)", R"({"h":1200})");
        page.layout();
        testing::internal::CaptureStderr();
        (void)page.set(R"({"h":1000})");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(page.renderer->last_full_reason(), "内容变矮 1200.0 -> 1000.0");
        EXPECT_EQ(err, log ? "🩹 退回整帧：内容变矮 1200.0 -> 1000.0\n" : "");
    }
    unsetenv("ZORV_LAYOUT_LOG");
}

} // namespace
} // namespace zrv::wxml_renderer

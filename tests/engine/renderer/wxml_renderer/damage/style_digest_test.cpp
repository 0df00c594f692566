// The style digest remembers the digests of the styles it saw last: a remembered digest must
// never answer for a style that differs from it, whichever field differs.

#include "engine/layout/calc/size_expr.h"
#include "engine/renderer/wxml_renderer/damage/style_digest.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace zrv::wxml_renderer::damage {
namespace {

using components::NodeStyle;
using layout::LayoutStyle;

struct Variant {
    const char* name;
    std::function<void(NodeStyle&, LayoutStyle&)> change;
};

TEST(StyleDigest, RecentStylesNeverAnswerForAnotherStyle)
{
    NodeStyle base_style;
    base_style.font_size = 16;
    base_style.padding_top = 10;
    LayoutStyle base_layout;
    base_layout.flex_direction = layout::FlexDirection::Column;

    // Fields that leave the quick key alone, so only the full comparison tells them apart.
    const Variant kVariants[] = {
        { "border radius", [](NodeStyle& s, LayoutStyle&) { s.border_radius = 6; } },
        { "one corner", [](NodeStyle& s, LayoutStyle&) { s.radius_top_left = 6; } },
        { "opacity", [](NodeStyle& s, LayoutStyle&) { s.opacity = 0.5f; } },
        { "font family",
            [](NodeStyle& s, LayoutStyle&) {
                s.font_family = std::make_shared<const std::string>("serif");
            } },
        { "hover style",
            [](NodeStyle& s, LayoutStyle&) {
                NodeStyle hover;
                hover.opacity = 0.7f;
                s.hover = components::DeepBox<NodeStyle>(hover);
            } },
        { "margin",
            [](NodeStyle&, LayoutStyle& l) { l.margin.left = layout::Dimension::length(4); } },
        { "min height",
            [](NodeStyle&, LayoutStyle& l) {
                l.min_size.height = layout::Dimension::percent(0.5f);
            } },
        { "align self",
            [](NodeStyle&, LayoutStyle& l) { l.align_self = layout::AlignItems::Center; } },
        { "grid column",
            [](NodeStyle&, LayoutStyle& l) {
                l.grid_column.start = layout::GridPlacement::span(2);
            } },
        { "inset",
            [](NodeStyle&, LayoutStyle& l) { l.inset.bottom = layout::Dimension::length(3); } },
        { "max width",
            [](NodeStyle&, LayoutStyle& l) { l.max_size.width = layout::Dimension::percent(1); } },
        { "aspect ratio", [](NodeStyle&, LayoutStyle& l) { l.aspect_ratio = 1.5f; } },
        { "border width",
            [](NodeStyle&, LayoutStyle& l) { l.border.right = layout::Dimension::length(1); } },
        { "flex shrink", [](NodeStyle&, LayoutStyle& l) { l.flex_shrink = 0; } },
        { "flex basis",
            [](NodeStyle&, LayoutStyle& l) { l.flex_basis = layout::Dimension::length(0); } },
        { "order", [](NodeStyle&, LayoutStyle& l) { l.order = 2; } },
        { "row gap",
            [](NodeStyle&, LayoutStyle& l) { l.gap.height = layout::Dimension::length(8); } },
        { "overflow", [](NodeStyle&, LayoutStyle& l) { l.overflow_y = layout::Overflow::Hidden; } },
        { "template areas",
            [](NodeStyle&, LayoutStyle& l) {
                l.grid_template_areas = { { "a", "b" } };
            } },
        { "auto rows", [](NodeStyle&, LayoutStyle& l) { l.grid_auto_rows.resize(1); } },
        // A negative zero length is another length to the layout style's comparison.
        { "margin -0",
            [](NodeStyle&, LayoutStyle& l) { l.margin.top = layout::Dimension::length(-0.0f); } },
    };

    const std::uint64_t base = style_digest(base_style, base_layout);
    std::set<std::uint64_t> seen { base };
    for (int round = 0; round < 2; ++round) {
        for (const Variant& v : kVariants) {
            SCOPED_TRACE(v.name);
            NodeStyle s = base_style;
            LayoutStyle l = base_layout;
            v.change(s, l);
            const std::uint64_t d = style_digest(s, l);
            EXPECT_NE(d, base);
            // Asked again straight away, and once more after the others filled the memory.
            EXPECT_EQ(style_digest(s, l), d);
            if (round == 0)
                EXPECT_TRUE(seen.insert(d).second);
            else
                EXPECT_TRUE(seen.contains(d));
        }
        EXPECT_EQ(style_digest(base_style, base_layout), base);
    }
}

// Size expressions are told apart by what they hold: two equal ones made separately share a
// digest, and an expression made where a freed one lived does not take its digest.
TEST(StyleDigest, SizeExpressionsByContent)
{
    using layout::CalcExpr;
    auto with_width = [](CalcExpr e) {
        LayoutStyle l;
        l.size.width = layout::Dimension::expression(std::move(e));
        return l;
    };
    auto pct_minus
        = [](float px) { return CalcExpr::bin('-', CalcExpr::pct(1), CalcExpr::px(px)); };
    const NodeStyle style;
    std::uint64_t first = 0;
    {
        const LayoutStyle a = with_width(pct_minus(20));
        first = style_digest(style, a);
    }
    const LayoutStyle again = with_width(pct_minus(20));
    EXPECT_EQ(style_digest(style, again), first);
    std::set<std::uint64_t> seen { first };
    for (float px : { 21.0f, 22.0f, 23.0f }) {
        const LayoutStyle other = with_width(pct_minus(px));
        EXPECT_TRUE(seen.insert(style_digest(style, other)).second) << px;
    }
    const LayoutStyle product = with_width(CalcExpr::bin('*', CalcExpr::pct(1), CalcExpr::num(20)));
    EXPECT_FALSE(seen.contains(style_digest(style, product)));
}

} // namespace
} // namespace zrv::wxml_renderer::damage

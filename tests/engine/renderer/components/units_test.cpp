/*
 * Checks how style lengths become pixels and layout dimensions, and how numbers become text. Style
 * values are built directly or read from inline text, then go through the px, box-side, margin,
 * inset and em readers, whose results are compared with fixed numbers. Input that a reader can't
 * use must give an empty optional or leave the old value standing, so many cases assert that
 * nothing came out. The safe-area test sets an env context that the later calls read, and puts an
 * empty one back at its end.
 */
#include "engine/json/number_text.h"
#include "engine/parser/wxss/calc_env.h"
#include "engine/renderer/components/types.h"
#include "engine/renderer/components/units.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zrv::components {
namespace {

using namespace test;
using wxss::LengthUnit;
using wxss::StyleValue;

TEST(Units, ToPxTable)
{
    // An empty px means that to_px must refuse the value, which is a different result from 0.
    struct Case {
        StyleValue value;
        std::optional<float> px;
    };
    // The expected numbers follow from a 375 by 667 viewport: 750rpx spans the width, so 1rpx is
    // 0.5px; percent and vw use the width, vh the height, and em and rem count 16px each. The
    // calc() reader gives * and / precedence: 10 + 2 * 3 - 4 / 2 is 14. A percentage inside calc()
    // is refused although a bare 50% converts. 3e38vw is finite as written, but times 3.75 it
    // passes the float maximum.
    const Case cases[] = {
        { len(750, LengthUnit::Rpx), 375 },
        { len(50, LengthUnit::Percent), 187.5f },
        { len(10, LengthUnit::Vw), 37.5f },
        { len(10, LengthUnit::Vh), 66.7f },
        { len(2, LengthUnit::Rem), 32 },
        { len(2, LengthUnit::Em), 32 },
        { num(7), 7 },
        // Plain calc(): spaced operators, * and / before + and -.
        { text("calc(100vw - 20px)"), 355 },
        { text("calc(100vw-20px)"), std::nullopt },
        { text("calc(50% - 10px)"), std::nullopt },
        { text("calc(10px / 0)"), std::nullopt },
        { text("calc(10px / 2px)"), std::nullopt },
        { text("calc(2px * 3px)"), 6 },
        { text("calc(10px + 2 * 3px - 4px / 2)"), 14 },
        { text("calc(1px - 2px - 3px)"), -4 },
        { text("calc(10px +)"), std::nullopt },
        { text("calc(10px % 2px)"), std::nullopt },
        { text("calc(10px ++ 2px)"), std::nullopt },
        { text("  calc(750rpx * 2) "), 750 },
        { text("calc()"), std::nullopt },
        // Units in any letter case.
        { text("calc(10PX + 750Rpx - 1Em + 10VW)"), 10 + 375 - 16 + 37.5f },
        // Amounts that are no numbers, or overflow once converted, are dropped.
        { len(std::numeric_limits<float>::infinity(), LengthUnit::Px), std::nullopt },
        { len(std::nanf(""), LengthUnit::Rpx), std::nullopt },
        { len(3e38f, LengthUnit::Vw), std::nullopt },
        { num(-std::numeric_limits<float>::infinity()), std::nullopt },
        { text("calc(infpx + 1px)"), std::nullopt },
        { text("calc(nanpx * 2)"), std::nullopt },
        { text("10px"), std::nullopt },
        { StyleValue::make_auto(), std::nullopt },
        { StyleValue::color(Color::rgba(1, 2, 3)), std::nullopt },
    };
    for (const Case& c : cases) {
        auto got = units::to_px(c.value, 375, 667);
        // This has to be an ASSERT: both optionals are dereferenced below, so a mismatch must end
        // the test first.
        ASSERT_EQ(got.has_value(), c.px.has_value()) << c.value.dump();
        if (got) {
            EXPECT_NEAR(*got, *c.px, 1e-3) << c.value.dump();
        }
    }
}

TEST(Units, ParseInlineValue)
{
    EXPECT_EQ(units::parse_inline_value(" auto "), StyleValue::make_auto());
    EXPECT_EQ(units::parse_inline_value("10rpx"), len(10, LengthUnit::Rpx));
    EXPECT_EQ(units::parse_inline_value("+1.5px"), px(1.5f));
    // A doubled percent sign reads as a single one.
    EXPECT_EQ(units::parse_inline_value("5%%"), len(5, LengthUnit::Percent));
    EXPECT_EQ(units::parse_inline_value("12"), num(12));
    EXPECT_EQ(units::parse_inline_value("#fff"), StyleValue::color(Color::rgba(255, 255, 255)));
    EXPECT_EQ(units::parse_inline_value("rgb(1,2,3)"), StyleValue::color(Color::rgba(1, 2, 3)));
    // vw and em lengths come back as text here, unlike rpx, px and percent, which become typed
    // lengths. Code that takes an inline value must therefore expect a length in text form too.
    EXPECT_EQ(units::parse_inline_value("10vw"), text("10vw"));
    EXPECT_EQ(units::parse_inline_value("1PX"), px(1));
    EXPECT_EQ(units::parse_inline_value("10Rpx"), len(10, LengthUnit::Rpx));
    EXPECT_EQ(units::parse_inline_value("2em"), text("2em"));
    // The word "inf" is read as a number and gives infinity, so finiteness has to be checked by
    // the readers that use the value, as to_px and to_dimension do.
    EXPECT_TRUE(std::isinf(units::parse_inline_value("inf").number_value()));
}

// Inline env(), constant() and calc() values settle as the style sheet's do: a safe-area inset
// kept in a single value, in calc() and in one part of a box shorthand.
TEST(Units, InlineEnvAndCalcSettleAsInASheet)
{
    wxss::EnvContext env;
    env.safe_bottom = 34;
    // The inline parser takes no context argument, so the inset reaches it only through this call,
    // which must come before the first parse.
    wxss::calc_env::set_env_context(env);
    auto ctx = context(1);
    EXPECT_EQ(units::parse_inline_value("env(safe-area-inset-bottom)"), px(34));
    EXPECT_EQ(units::parse_inline_value("constant(safe-area-inset-bottom)"), px(34));
    // With every part known, the calc() folds to one length: 10 + 34 = 44.
    EXPECT_EQ(units::parse_inline_value("calc(10px + env(safe-area-inset-bottom))"), px(44));
    // Sides are listed top, right, bottom, left. The scale is 1 here, so the expected numbers are
    // plain CSS px.
    const struct {
        const char* value;
        std::array<float, 4> sides;
    } shorthands[] = {
        { "0 0 env(safe-area-inset-bottom)", { 0, 0, 34, 0 } },
        { "10px 20px calc(10px + env(safe-area-inset-bottom))", { 10, 20, 44, 20 } },
        { "calc(2px * 3) 5px", { 6, 5, 6, 5 } },
    };
    for (const auto& c : shorthands) {
        SCOPED_TRACE(c.value);
        const auto sides = units::box_sides_px(units::parse_inline_value(c.value), ctx);
        ASSERT_TRUE(sides);
        EXPECT_EQ(*sides, c.sides);
    }
    // A calc() that needs the box stays text for the layout to settle.
    EXPECT_TRUE(units::parse_inline_value("calc(100% - 10px)").is_text());
    wxss::calc_env::set_env_context(wxss::EnvContext {});
}

TEST(Units, SideLists)
{
    auto ctx = context(2);
    auto sides = units::box_sides_px(text("1px 2px 3px"), ctx);
    ASSERT_TRUE(sides);
    // Three values mean top, both sides, bottom, so the left side repeats the 2 of the right. The
    // scale of 2 in the context leaves these numbers alone: box_sides_px answers in CSS px.
    EXPECT_EQ(*sides, (std::array<float, 4> { 1, 2, 3, 2 }));
    EXPECT_FALSE(units::box_sides_px(text("1px 2px 3px 4px 5px"), ctx));
    // Unreadable tokens are dropped before counting.
    EXPECT_EQ(
        *units::box_sides_px(text("10px bogus"), ctx), (std::array<float, 4> { 10, 10, 10, 10 }));

    // This reader answers only for a list that mixes auto with other sides. A lone auto, or a list
    // without auto, gives nothing.
    EXPECT_FALSE(units::margin_sides_with_auto(text("auto"), ctx, 2));
    EXPECT_FALSE(units::margin_sides_with_auto(text("1px 2px"), ctx, 2));
    auto m = units::margin_sides_with_auto(text("10px auto"), ctx, 2);
    ASSERT_TRUE(m);
    // The lengths are multiplied by the last argument, 10 * 2 = 20, and the two-value form sets
    // top and bottom from the first value.
    EXPECT_EQ((*m)[0], layout::Dimension::length(20));
    EXPECT_TRUE((*m)[1].is_auto());
    EXPECT_EQ((*m)[2], layout::Dimension::length(20));
    EXPECT_TRUE((*m)[3].is_auto());
    EXPECT_FALSE(units::margin_sides_with_auto(text("auto bogus"), ctx, 2));
}

TEST(Units, InsetsAndDimensions)
{
    auto ctx = context(2);
    layout::Dimension inset;
    std::optional<float> style_inset;
    // The layout inset keeps the percentage as a fraction, while the style inset gets a number at
    // once: 10% of the height 667 is 66.7, times the scale 2 is 133.4. The true flag picks the
    // height as the base.
    units::set_inset(len(10, LengthUnit::Percent), ctx, true, inset, style_inset, 2);
    EXPECT_EQ(inset, layout::Dimension::percent(0.1f));
    EXPECT_NEAR(*style_inset, 133.4f, 1e-3);
    units::set_inset(text("bogus"), ctx, false, inset, style_inset, 2);
    EXPECT_EQ(inset, layout::Dimension::percent(0.1f));
    // Auto differs from unreadable text: it replaces the layout inset and also clears the style
    // inset, which has no number for it.
    units::set_inset(StyleValue::make_auto(), ctx, false, inset, style_inset, 2);
    EXPECT_TRUE(inset.is_auto());
    EXPECT_FALSE(style_inset);

    EXPECT_EQ(units::to_dimension(len(50, LengthUnit::Percent), 375, 667, 2),
        layout::Dimension::percent(0.5f));
    // 100rpx is 50px on a width of 375, and the scale of 2 brings it back to 100.
    EXPECT_EQ(units::to_dimension(len(100, LengthUnit::Rpx), 375, 667, 2),
        layout::Dimension::length(100));
    EXPECT_FALSE(units::to_dimension(text("wide"), 375, 667, 2));

    // Infinite and NaN lengths leave the old value, like unreadable ones.
    const float inf = std::numeric_limits<float>::infinity();
    for (const StyleValue& v :
        { len(inf, LengthUnit::Percent), len(std::nanf(""), LengthUnit::Percent),
            len(inf, LengthUnit::Px), num(inf), text("infpx") }) {
        SCOPED_TRACE(v.dump());
        EXPECT_FALSE(units::to_dimension(v, 375, 667, 2));
        // Both outputs start from 4 on every pass, so a write by any one of the bad values shows
        // up.
        inset = layout::Dimension::length(4);
        style_inset = 4;
        units::set_inset(v, ctx, true, inset, style_inset, 2);
        EXPECT_EQ(inset, layout::Dimension::length(4));
        EXPECT_EQ(style_inset, 4);
    }
}

TEST(Units, ResolveEm)
{
    auto ctx = context();
    ctx.inherited.font_size = 10;
    NodeStyle style;
    style.font_size = 14;
    // The em base depends on the property. Width uses the element's own font size, 1.5 * 14 = 21,
    // but font-size uses the inherited one, 1.5 * 10 = 15, since it can't be measured against
    // itself.
    EXPECT_EQ(units::resolve_em("width", len(1.5f, LengthUnit::Em), style, ctx), px(21));
    EXPECT_EQ(units::resolve_em("font-size", len(1.5f, LengthUnit::Em), style, ctx), px(15));
    // In a text list only the em tokens are rewritten. The rem tokens, their letter case and the
    // run of spaces between tokens come through unchanged.
    EXPECT_EQ(units::resolve_em("margin", text("1em 2rem"), style, ctx), text("14px 2rem"));
    EXPECT_EQ(units::resolve_em("margin", text("1em  2em"), style, ctx), text("14px  28px"));
    EXPECT_EQ(units::resolve_em("margin", text("1EM 2REM"), style, ctx), text("14px 2REM"));
    // An empty result means that there is nothing to replace: calc() text is not rewritten here,
    // rem does not depend on the element, and "system" merely ends in "em" letters without being a
    // length.
    EXPECT_FALSE(units::resolve_em("width", text("calc(1em + 2px)"), style, ctx));
    EXPECT_FALSE(units::resolve_em("width", len(2, LengthUnit::Rem), style, ctx));
    EXPECT_FALSE(units::resolve_em("font-family", text("system"), style, ctx));
}

TEST(NumberText, EcmaForms)
{
    // The rows sit on both sides of the switch to exponent form: 1e20 is written out but 1e21 is
    // not, and 0.000001 stays plain while 1.5e-7 does not. Negative zero loses its sign.
    const std::pair<double, const char*> cases[] = {
        { 12, "12" },
        { 1.5, "1.5" },
        { 0.1, "0.1" },
        { -0.0, "0" },
        { 1e21, "1e+21" },
        { 1e20, "100000000000000000000" },
        { 1.5e-7, "1.5e-7" },
        { 0.000001, "0.000001" },
        { 123456789012, "123456789012" },
    };
    for (const auto& [v, t] : cases)
        EXPECT_EQ(json::ecma_number_text(v), t);
    // The float version must pick the shortest digits that identify the float. Widened to double,
    // 0.1f would print as 0.10000000149011612.
    EXPECT_EQ(json::ecma_number_text_f32(0.1f), "0.1");
    EXPECT_EQ(json::ecma_number_text_f32(187.5f), "187.5");
    EXPECT_EQ(json::ecma_number_text_f32(-2.25f), "-2.25");
    EXPECT_EQ(json::ecma_number_text(std::nan("")), "NaN");
    EXPECT_EQ(json::ecma_number_text(-INFINITY), "-Infinity");
}

} // namespace
} // namespace zrv::components

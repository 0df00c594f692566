#include "engine/layout/calc/size_expr.h"
#include "engine/layout/tree/layout_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace zrv::layout;

namespace {

const CalcUnits kUnits { 375, 667, 14 };

struct ExprCase {
    const char* name;
    const char* text;
    float scale;
    float basis;
    std::optional<float> expected; // absent: the text does not read
    bool stays_expression;
};

TEST(SizeExpr, ReadsEvaluatesAndScales)
{
    const ExprCase cases[] = {
        { "PercentMinusLength", "calc(100% - 20px)", 2, 300, 260, true },
        { "EmPlusPx", "calc(1em + 10px)", 3, 0, 72, false },
        { "MinOfPercentAndLength", "min(50%, 300px)", 2, 1000, 500, true },
        { "MinPicksLength", "min(50%, 300px)", 2, 2000, 600, true },
        { "ClampThreeArguments", "clamp(10px, 50%, 100px)", 1, 100, 50, true },
        { "ClampTwoArgumentsFails", "clamp(10px, 50%)", 1, 0, std::nullopt, false },
        { "CalcTwoArgumentsFails", "calc(10px, 50%)", 1, 0, std::nullopt, false },
        { "CapitalNameFails", "CALC(10% + 1px)", 1, 0, std::nullopt, false },
        { "TrailingTextFails", "calc(10% + 1px) x", 1, 0, std::nullopt, false },
        { "DivisionByZeroIsZero", "calc(10% / 0)", 1, 100, 0, true },
        { "ProductFactorNotScaled", "calc(50% * 2 + 10px)", 3, 100, 130, true },
        { "NestedCalc", "calc(calc(10% + 5px) * 2)", 1, 100, 30, true },
        { "ViewportUnits", "max(10vw, 5%)", 1, 100, 37.5f, true },
        { "Rpx", "min(750rpx, 100%)", 1, 1000, 375, true },
        { "UnitsInAnyCase", "calc(10% + 2PX + 1EM + 750RPX)", 1, 100, 10 + 2 + 14 + 375, true },
        { "Rem", "calc(2rem + 0%)", 1, 0, 32, true },
        { "UnknownUnitFails", "calc(10qq + 1%)", 1, 0, std::nullopt, false },
        { "NoOperatorSpaceNeeded", "calc(100%-10px)", 1, 50, 40, true },
        { "LeadingPlusSign", "calc(+10px + 1%)", 1, 100, 11, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = parse_size_expression(c.text, kUnits, c.scale);
        ASSERT_EQ(d.has_value(), c.expected.has_value());
        if (!d) continue;
        EXPECT_EQ(d->is_calc(), c.stays_expression);
        ASSERT_TRUE(d->resolve(c.basis).has_value());
        EXPECT_NEAR(*d->resolve(c.basis), *c.expected, 1e-3);
    }
}

TEST(SizeExpr, WantsOnlyWhatTheSimpleReaderCannotDo)
{
    EXPECT_TRUE(wants_size_expression("  min(1px, 2px)"));
    EXPECT_TRUE(wants_size_expression("clamp(1px, 2px, 3px)"));
    EXPECT_TRUE(wants_size_expression("calc(50% - 1px)"));
    EXPECT_TRUE(wants_size_expression("calc(1px + calc(2px))"));
    EXPECT_TRUE(wants_size_expression("calc(1.5em)"));
    EXPECT_TRUE(wants_size_expression("calc(1.5EM)"));
    EXPECT_FALSE(wants_size_expression("calc(10px + 2px)"));
    EXPECT_FALSE(wants_size_expression("100px"));
}

TEST(SizeExpr, ApplyLeavesTheStyleAloneOnBadInput)
{
    LayoutStyle s;
    s.size.width = Dimension::length(7);
    EXPECT_TRUE(apply_size_expression("width", "calc(10% + 1px) junk", s, kUnits, 1));
    EXPECT_EQ(s.size.width, Dimension::length(7));
    EXPECT_FALSE(apply_size_expression("margin-left", "calc(10% + 1px)", s, kUnits, 1));
    EXPECT_TRUE(apply_size_expression("flex-basis", "calc(10% + 1px)", s, kUnits, 1));
    EXPECT_TRUE(s.flex_basis.is_calc());
}

TEST(SizeExpr, DeepNestingFailsInsteadOfOverflowing)
{
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "calc(";
    text += "1%";
    for (int i = 0; i < 100000; ++i)
        text += ")";
    EXPECT_FALSE(parse_size_expression(text, kUnits, 1).has_value());
}

// A long sum is as deep as it is long, so the reader caps the nodes of one value: up to the
// cap it reads and adds up, past it the value fails (a hundred thousand terms used to run
// the tree's walks out of stack).
TEST(SizeExpr, LongChainsReadUpToTheNodeCap)
{
    struct Case {
        const char* name;
        int terms;
        const char* op;
        bool reads;
    };
    const Case cases[] = {
        { "ShortSum", 100, " + ", true },
        { "SumNearCap", CalcParser::kMaxNodes / 2 - 1, " + ", true },
        { "SumPastCap", CalcParser::kMaxNodes, " + ", false },
        { "HugeDifference", 100000, " - ", false },
        { "HugeProduct", 100000, " * ", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "calc(1%";
        for (int i = 1; i < c.terms; ++i)
            text += std::string(c.op) + (std::string_view(c.op) == " * " ? "1" : "1%");
        text += ")";
        const auto d = parse_size_expression(text, kUnits, 1);
        ASSERT_EQ(d.has_value(), c.reads);
        if (c.reads) {
            EXPECT_FLOAT_EQ(*d->resolve(100.0f), static_cast<float>(c.terms));
        }
    }
}

TEST(SizeExpr, ExpressionsResolveDuringLayout)
{
    LayoutTree t;
    LayoutStyle child;
    child.size.width = *parse_size_expression("calc(50% - 10px)", kUnits, 1);
    child.size.height = *parse_size_expression("min(100%, 40px)", kUnits, 1);
    // Without a definite basis a size expression is no size at all.
    child.min_size.height = *parse_size_expression("calc(10% + 1px)", kUnits, 1);
    const NodeId leaf = t.new_leaf(child);
    LayoutStyle parent;
    parent.size.width = Dimension::length(300);
    parent.align_items = AlignItems::FlexStart;
    const NodeId root = t.new_with_children(parent, std::vector<NodeId> { leaf });
    t.compute_layout(root, { AvailableSpace::max_content(), AvailableSpace::max_content() });
    EXPECT_EQ(t.layout(leaf).size.width, 140);
    EXPECT_EQ(t.layout(leaf).size.height, 0);

    // Equal expressions compare equal, so restyling with a fresh copy is no change.
    LayoutStyle again = child;
    again.size.width = *parse_size_expression("calc(50% - 10px)", kUnits, 1);
    EXPECT_EQ(again, child);
}

} // namespace

namespace {

// Page CSS reaches the reader unfiltered: random token soup must either read or fail, never
// crash. What reads is a length (the same for any basis) or a percentage expression that needs
// a basis; and the soup must hit both outcomes, or the test exercises nothing.
TEST(SizeExpr, SurvivesRandomInput)
{
    static const char* const kTokens[] = { "calc(", "min(", "max(", "clamp(", "(", ")", ",", "+",
        "-", "*", "/", " ", "10", "0", "-3.5", ".", "1.2.3", "%", "px", "vw", "vh", "em", "rpx",
        "rem", "50%", "e", "calc", "\t", "1e9" };
    std::uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    int read = 0, refused = 0, relative = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int n = 1 + static_cast<int>(next() % 12);
        for (int k = 0; k < n; ++k)
            text += kTokens[next() % (sizeof kTokens / sizeof *kTokens)];
        (void)wants_size_expression(text);
        const auto d = parse_size_expression(text, kUnits, 2);
        if (!d) {
            ++refused;
            continue;
        }
        ++read;
        SCOPED_TRACE(text);
        ASSERT_FALSE(d->is_auto());
        // What reads is a settled length, or a tree that needs the basis because it holds a
        // percentage; reading the same text again gives the same value.
        ASSERT_TRUE(d->is_length() || (d->is_calc() && d->expr() && d->expr()->has_pct()));
        ASSERT_EQ(parse_size_expression(text, kUnits, 2), d);
        const OptFloat with_basis = d->resolve(123.0f);
        ASSERT_TRUE(with_basis.has_value());
        if (d->is_length()) {
            const OptFloat other_basis = d->resolve(7.0f);
            ASSERT_TRUE(other_basis.has_value());
            EXPECT_TRUE(*with_basis == *other_basis
                || (std::isnan(*with_basis) && std::isnan(*other_basis)));
            EXPECT_TRUE(d->resolve(std::nullopt).has_value());
        } else {
            ++relative;
            EXPECT_FALSE(d->resolve(std::nullopt).has_value());
        }
    }
    // The soup is not all noise: a good share of it must read, and some of it must not.
    EXPECT_GT(read, 200);
    EXPECT_GT(refused, 100);
    EXPECT_GT(relative, 10);
}

} // namespace

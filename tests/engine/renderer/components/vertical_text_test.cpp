#include "engine/canvas/canvas.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/vertical_text.h"
#include "engine/text/text_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace zrv::components::vertical_text {
namespace {

std::vector<std::string> texts(const std::vector<Unit>& list)
{
    std::vector<std::string> out;
    for (const Unit& u : list)
        out.push_back(u.line_break ? "<br>" : u.text);
    return out;
}

TEST(VerticalText, UnitsWithoutFonts)
{
    const auto list = units("ab  中\u3000cd\n\nx ", nullptr, false, 10, 1);
    EXPECT_EQ(texts(list),
        (std::vector<std::string> { "ab", " ", "中", "\u3000", "cd", "<br>", "<br>", "x", " " }));
    EXPECT_FLOAT_EQ(list[0].advance, 12); // 0.6 x size per character
    EXPECT_FLOAT_EQ(list[1].advance, 6);
    EXPECT_FLOAT_EQ(list[2].advance, 11); // size + spacing, upright
    EXPECT_TRUE(list[3].upright); // the ideographic space stands upright
    EXPECT_TRUE(units(" \n a", nullptr, false, 10, 0)[0].line_break); // no leading space unit
}

TEST(VerticalText, Columns)
{
    struct Case {
        const char* name;
        std::vector<Unit> list;
        float length;
        std::vector<std::vector<size_t>> columns;
    };
    const Unit a { "a", 10 }, b { "b", 10 }, space { " ", 5 }, brk { "", 0, true, true };
    const Unit slightly { "s", 10.5f };
    const Case cases[] = {
        { "Fill", { a, b, a }, 20, { { 0, 1 }, { 2 } } },
        { "HalfPixelTolerance", { a, slightly }, 20, { { 0, 1 } } },
        { "OverflowingSpaceDropped", { a, b, space, a }, 20, { { 0, 1 }, { 3 } } },
        { "LeadingSpaceDropped", { brk, space, a }, 20, { {}, { 2 } } },
        { "TwoBreaksMakeAnEmptyColumn", { a, brk, brk, b }, 20, { { 0 }, {}, { 3 } } },
        { "LongUnitStandsAlone", { a, Unit { "long", 50 } }, 20, { { 0 }, { 1 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cols = columns(c.list, c.length);
        std::vector<std::vector<size_t>> got;
        for (const Column& col : cols)
            got.push_back(col.units);
        EXPECT_EQ(got, c.columns);
    }
}

TEST(VerticalText, LeafSizesFromColumns)
{
    layout::LayoutTree tree;
    NodeStyle style;
    style.font_size = 10;
    style.writing_mode = 1;
    style.padding_top = 2;
    style.padding_bottom = 3;
    // With a fixed height of 35 (30 of column), three 10-px characters fit per column.
    layout::LayoutStyle fixed;
    fixed.size.height = layout::Dimension::length(35);
    const auto id = leaf(tree, "中中中中", style, fixed, 1);
    const auto& s = tree.style(id);
    EXPECT_EQ(s.flex_shrink, 0);
    EXPECT_FLOAT_EQ(s.size.height.value(), 35);
    EXPECT_FLOAT_EQ(s.size.width.value(), std::ceil(2 * 13.75f)); // two columns of 1.375 em
}

TEST(VerticalText, RefitOnlyWhenTooTall)
{
    layout::LayoutTree tree;
    RenderNode node;
    node.text = "中中中中中中";
    node.style.font_size = 10;
    node.style.writing_mode = 1;
    node.layout = leaf(tree, node.text, node.style, {}, 1);
    tree.compute_layout(node.layout,
        { layout::AvailableSpace::definite(500), layout::AvailableSpace::definite(500) });
    const float height = tree.layout(node.layout).size.height;
    EXPECT_FALSE(refit(tree, node, height, 1));
    const auto refitted = refit(tree, node, 30, 1);
    ASSERT_TRUE(refitted);
    EXPECT_FLOAT_EQ(refitted->size.height.value(), 30);
    EXPECT_FLOAT_EQ(refitted->size.width.value(), std::ceil(2 * 13.75f));
}

TEST(VerticalText, ColumnOrderFollowsWritingMode)
{
    const auto fonts = text::shared_fonts();
    if (!fonts) GTEST_SKIP() << "no fonts";
    for (std::uint8_t mode : { 1, 2 }) {
        SCOPED_TRACE(int(mode));
        auto canvas = Canvas::create(100, 40).value();
        NodeStyle style;
        style.font_size = 16;
        style.line_height = 20;
        style.writing_mode = mode;
        const Paint paint { PaintStyle::Fill, Color::rgba(0, 0, 0), 1, true };
        // One character per column, three columns.
        draw(canvas, fonts.get(), "中\n国\n人", style, paint, 0, 0, 100, 40, 1);
        const auto inked = [&](int x0, int x1) {
            for (uint32_t y = 0; y < 40; ++y)
                for (int x = x0; x < x1; ++x)
                    if (canvas.color_at(static_cast<uint32_t>(x), y).a > 0) return true;
            return false;
        };
        EXPECT_TRUE(inked(mode == 1 ? 80 : 0, mode == 1 ? 100 : 20));
        EXPECT_TRUE(inked(mode == 1 ? 40 : 40, mode == 1 ? 60 : 60));
        EXPECT_FALSE(inked(mode == 1 ? 0 : 60, mode == 1 ? 40 : 100));
    }
}

TEST(VerticalText, TurnedWordScratchCoversOnlyTheVisibleRows)
{
    const auto fonts = text::shared_fonts();
    if (!fonts) GTEST_SKIP() << "no fonts";
    // A 100,000-letter word would ask for a scratch canvas far larger than the visible
    // column; only the rows inside the canvas are made and painted.
    auto canvas = Canvas::create(30, 60).value();
    NodeStyle style;
    style.font_size = 16;
    style.writing_mode = 1;
    const Paint paint { PaintStyle::Fill, Color::rgba(0, 0, 0), 1, true };
    draw(canvas, fonts.get(), std::string(100000, 'W'), style, paint, 0, 0, 30, 1e7f, 1);
    bool inked = false;
    for (uint32_t y = 0; y < 60 && !inked; ++y)
        for (uint32_t x = 0; x < 30 && !inked; ++x)
            inked = canvas.color_at(x, y).a > 0;
    EXPECT_TRUE(inked);
}

TEST(VerticalText, UprightPlacement)
{
    const auto fonts = text::shared_fonts();
    if (!fonts) GTEST_SKIP() << "no fonts";
    // An upright character is centred across the column with its baseline at 0.88 em; the
    // corner punctuation moves half a cell right and half a cell up from there.
    struct Case {
        const char* text;
        float dx, dy;
    };
    const Case cases[] = { { "中", 0, 0 }, { "\u3001", 8, -8 }, { "\uFF0C", 8, -8 } };
    const Paint paint { PaintStyle::Fill, Color::rgba(0, 0, 0), 1, true };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NodeStyle style;
        style.font_size = 16;
        style.line_height = 24;
        style.writing_mode = 2;
        auto ours = Canvas::create(40, 40).value();
        draw(ours, fonts.get(), c.text, style, paint, 4, 4, 24, 30, 1);
        auto expected = Canvas::create(40, 40).value();
        const float w = fonts->measure_text_weighted(c.text, 16, false, 0);
        fonts->draw_text_weighted(
            expected, c.text, false, paint, 4 + (24 - w) / 2 + c.dx, 4 + 0.88f * 16 + c.dy, 16, 0);
        EXPECT_TRUE(
            std::equal(ours.pixels().begin(), ours.pixels().end(), expected.pixels().begin()));
    }
}

} // namespace
} // namespace zrv::components::vertical_text

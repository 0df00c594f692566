#include "engine/canvas/canvas.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/text_attrs.h"
#include "engine/renderer/components/text_component.h"
#include "engine/text/text_renderer.h"
#include "tests/engine/renderer/components/test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zrv::components {
namespace {

struct BuiltText {
    layout::LayoutTree tree;
    std::optional<RenderNode> node;

    BuiltText(std::string_view wxml, std::string_view wxss = "")
    {
        ComponentContext ctx = test::context();
        ctx.tree = &tree;
        if (!wxss.empty()) ctx.sheet = test::sheet(wxss);
        node = TextComponent::build(wxml::parse(wxml).value()[0], ctx);
    }
    [[nodiscard]] const layout::LayoutStyle& style() const { return tree.style(node->layout); }
};

TEST(TextComponent, FixedWidthHeights)
{
    const auto fonts = text::shared_fonts();
    if (!fonts) GTEST_SKIP() << "no fonts";
    const std::string word = "abcdefgh";
    const float w = fonts->measure_text_weighted(word, 16, false, 0);
    const std::string half = std::to_string(static_cast<int>(w * 0.6f)) + "px";
    struct Case {
        const char* name;
        std::string wxml;
        std::string wxss;
        int lines;
    };
    const Case cases[] = {
        { "WrapsToTwo", "<text class=\"t\">" + word + "</text>",
            ".t{width:" + half + ";line-height:20px}", 2 },
        { "NowrapStaysOne", "<text class=\"t\">" + word + "</text>",
            ".t{width:" + half + ";line-height:20px;white-space:nowrap}", 1 },
        { "MaxLinesCaps", "<text class=\"t\" max-lines=\"2\">a\nb\nc\nd\ne</text>",
            ".t{width:300px;line-height:20px}", 2 },
        { "AllSegments", "<text class=\"t\">a\nb\nc</text>", ".t{width:300px;line-height:20px}",
            3 },
        { "WebkitClamp", "<text class=\"t\">a\nb\nc\nd</text>",
            ".t{width:300px;line-height:20px;display:-webkit-box;-webkit-line-clamp:3}", 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltText t(c.wxml, c.wxss);
        ASSERT_TRUE(t.node);
        EXPECT_FLOAT_EQ(t.style().size.height.value(), 20.0f * c.lines);
    }
}

TEST(TextComponent, ContentAndShapes)
{
    EXPECT_FALSE(BuiltText("<text>  \n </text>").node);
    BuiltText decoded("<text decode=\"1\" space=\"nbsp\">a &lt;b</text>");
    EXPECT_EQ(decoded.node->text, "a\u00A0<b");
    BuiltText vertical("<text class=\"v\">中文</text>", ".v{writing-mode:vertical-rl}");
    ASSERT_TRUE(vertical.node);
    EXPECT_TRUE(vertical.node->children.empty());
    EXPECT_TRUE(vertical.style().size.width.is_length());
    EXPECT_EQ(vertical.style().flex_shrink, 0);
}

// Pixels of one paint into a fresh canvas.
template <typename F> std::vector<uint32_t> paint(F&& f, uint32_t w = 200, uint32_t h = 40)
{
    auto canvas = Canvas::create(w, h).value();
    f(canvas);
    const auto px = canvas.pixels();
    return { px.begin(), px.end() };
}

TEST(TextComponent, EllipsisLine)
{
    const auto fonts = text::shared_fonts();
    if (!fonts) GTEST_SKIP() << "no fonts";
    const Paint black { PaintStyle::Fill, Color::rgba(0, 0, 0), 1, true };
    const std::string text = "abcdefghijklmnopqrstuvwxyz";
    const float dots = fonts->measure_text_weighted("...", 16, false, 0);
    // Keep exactly "abcde": the width allows it plus the dots but not the sixth letter.
    float kept = 0;
    for (char c : std::string_view("abcde"))
        kept += fonts->measure_char_weighted(static_cast<unsigned char>(c), 16, false);
    const float max_width = kept + dots + 0.5f;
    const auto got = paint([&](Canvas& c) {
        TextComponent::draw_text_with_ellipsis(
            c, *fonts, text, false, black, 0, 30, 16, max_width, 0);
    });
    const auto want = paint(
        [&](Canvas& c) { fonts->draw_text_weighted(c, "abcde...", false, black, 0, 30, 16, 0); });
    EXPECT_EQ(got, want);
    // A line that fits is painted unchanged.
    const auto fits = paint([&](Canvas& c) {
        TextComponent::draw_text_with_ellipsis(c, *fonts, "ab", false, black, 0, 30, 16, 100, 0);
    });
    const auto plain
        = paint([&](Canvas& c) { fonts->draw_text_weighted(c, "ab", false, black, 0, 30, 16, 0); });
    EXPECT_EQ(fits, plain);
}

TEST(TextComponent, ClampTails)
{
    const auto fonts = text::shared_fonts();
    if (!fonts) GTEST_SKIP() << "no fonts";
    const Paint black { PaintStyle::Fill, Color::rgba(0, 0, 0), 1, true };
    const std::u32string line = U"fits  ";
    text_attrs::LinePlacement at { 0, 0, 30, 16, 150, 0, false };
    // A line that already fits still ends in "..." after its trailing white space.
    const auto tail = paint([&](Canvas& c) {
        text_attrs::draw_clamp_tail(c, *fonts, line, text_attrs::ClampMode::Ellipsis, at, black);
    });
    const auto want = paint(
        [&](Canvas& c) { fonts->draw_text_weighted(c, "fits...", false, black, 0, 30, 16, 0); });
    EXPECT_EQ(tail, want);
    // A faded line that ends before the fade starts is painted at full strength.
    const auto faded = paint([&](Canvas& c) {
        text_attrs::draw_faded_line(c, *fonts, "ab", false, black, 0, 30, 16, 0, 150);
    });
    int strongest = 0;
    for (uint32_t p : faded)
        strongest = std::max(strongest, int(p >> 24));
    EXPECT_EQ(strongest, 255);
    // Characters past the right edge are left out.
    const auto cut = paint([&](Canvas& c) {
        text_attrs::draw_faded_line(c, *fonts, "WWWWWWWWWW", false, black, 0, 30, 16, 0, 40);
    });
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 48; x < 200; ++x)
            ASSERT_EQ(cut[y * 200 + x] >> 24, 0u) << x << "," << y;
}

TEST(TextComponent, UnderlineSpansTheBox)
{
    const auto fonts = text::shared_fonts();
    if (!fonts) GTEST_SKIP() << "no fonts";
    auto canvas = Canvas::create(200, 80).value();
    RenderNode node;
    node.tag = "text";
    node.text = "short\nlines";
    node.style.font_size = 16;
    node.style.text_decoration = 1;
    node.style.color = Color::rgba(0, 0, 255);
    const registry::DrawCtx ctx { &node, &canvas, fonts.get(), 10, 5, 180, 60, 1 };
    TextComponent::draw(ctx);
    const uint32_t line_y = 5 + 16 + 2;
    // The line runs across the whole box width, far past the text.
    EXPECT_GT(canvas.color_at(180, line_y).a + canvas.color_at(180, line_y - 1).a, 0);
    EXPECT_EQ(canvas.color_at(195, line_y).a, 0);
}

TEST(TextComponent, OneLineDecorationRunsUnderItsTextOnly)
{
    const auto fonts = text::shared_fonts();
    if (!fonts) GTEST_SKIP() << "no fonts";
    // A struck-through title stretched across a wide row: the line covers the words, not the
    // empty rest of the box (left, centred and right aligned).
    const float tw = fonts->measure_text_weighted("done", 16, false, 0);
    struct Case {
        std::uint8_t align;
        float from;
    };
    for (const Case c : { Case { 0, 10 }, Case { 1, 10 + (180 - tw) / 2 }, Case { 2, 190 - tw } }) {
        auto canvas = Canvas::create(200, 40).value();
        RenderNode node;
        node.tag = "text";
        node.text = "done";
        node.style.font_size = 16;
        node.style.text_decoration = 2;
        node.style.text_align = c.align;
        node.style.color = Color::rgba(0, 0, 255);
        const registry::DrawCtx ctx { &node, &canvas, fonts.get(), 10, 0, 180, 40, 1 };
        TextComponent::draw(ctx);
        const uint32_t line_y = uint32_t(0.6f * 16);
        const auto inked = [&](float x) {
            return canvas.color_at(uint32_t(x), line_y).a
                + canvas.color_at(uint32_t(x), line_y + 1).a
                > 0;
        };
        EXPECT_TRUE(inked(c.from + tw / 2)) << int(c.align);
        EXPECT_FALSE(inked(c.from - 4)) << int(c.align);
        EXPECT_FALSE(inked(c.from + tw + 4)) << int(c.align);
    }
}

TEST(TextComponent, EllipsisEndsTheLastLineThatFits)
{
    const auto fonts = text::shared_fonts();
    if (!fonts) GTEST_SKIP() << "no fonts";
    // A box two and a half lines high: with the ellipsis the painting stops at the second line,
    // whose next line would pass the bottom, and ends it with dots; without, every line is
    // painted (the clip cuts them later).
    const auto draw = [&](bool ellipsis) {
        auto canvas = Canvas::create(120, 120).value();
        RenderNode node;
        node.tag = "text";
        node.text = "many words that wrap onto several lines in a narrow box";
        node.style.font_size = 16;
        node.style.line_height = 20;
        node.style.text_overflow_ellipsis = ellipsis;
        const registry::DrawCtx ctx { &node, &canvas, fonts.get(), 0, 0, 120, 50, 1 };
        TextComponent::draw(ctx);
        return canvas;
    };
    const auto inked_rows = [](const Canvas& c, uint32_t y0, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = 0; x < c.width(); ++x)
                if (c.color_at(x, y).a > 0) return true;
        return false;
    };
    const Canvas cut = draw(true), all = draw(false);
    EXPECT_TRUE(inked_rows(cut, 20, 40));
    EXPECT_FALSE(inked_rows(cut, 45, 120));
    EXPECT_TRUE(inked_rows(all, 45, 120));
    bool second_line_differs = false;
    for (uint32_t y = 20; y < 40 && !second_line_differs; ++y)
        for (uint32_t x = 0; x < 120 && !second_line_differs; ++x)
            second_line_differs = cut.pixel(x, y) != all.pixel(x, y);
    EXPECT_TRUE(second_line_differs);
}

} // namespace
} // namespace zrv::components

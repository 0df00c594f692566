#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/renderer/components/inline_flow.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/text_component.h"
#include "tests/engine/renderer/components/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zrv::components {
namespace {

struct Flow {
    layout::LayoutTree tree;
    ComponentContext ctx = test::context();
    std::optional<RenderNode> node;

    Flow(std::string_view wxml, std::string_view wxss = "")
        : Flow(wxml::parse(wxml).value()[0], wxss)
    {
    }
    Flow(const wxml::WxmlNode& element, std::string_view wxss = "")
    {
        ctx.tree = &tree;
        if (!wxss.empty()) ctx.sheet = test::sheet(wxss);
        node = registry::spec_for(element.tag).build(element, ctx);
    }

    [[nodiscard]] std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const RenderNode& c : node->children)
            out.push_back(c.tag == "image" ? "<image>" : c.text);
        return out;
    }
    [[nodiscard]] const layout::LayoutStyle& style(size_t child) const
    {
        return tree.style(node->children[child].layout);
    }
};

TEST(InlineFlow, SpanFlowsWordsAndImages)
{
    Flow f("<span>two words<image src=\"a.png\"/></span>");
    ASSERT_TRUE(f.node);
    EXPECT_EQ(f.node->tag, "span");
    EXPECT_EQ(f.texts(), (std::vector<std::string> { "two ", "words", "<image>" }));
    const layout::LayoutStyle& container = f.tree.style(f.node->layout);
    EXPECT_EQ(container.flex_direction, layout::FlexDirection::Row);
    EXPECT_EQ(container.flex_wrap, layout::FlexWrap::Wrap);
    EXPECT_EQ(container.align_items, layout::AlignItems::Baseline);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(f.style(i).flex_shrink, 0);
}

TEST(InlineFlow, WordBreakCutsThePieces)
{
    struct Case {
        const char* name;
        const char* wxml;
        const char* wxss;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        { "Normal", "<span class=\"s\">ab cd \u4E2D\u6587</span>", ".s{word-break:normal}",
            { "ab ", "cd ", "\u4E2D", "\u6587" } },
        { "BreakAllSpaceStaysOnTheLast", "<span class=\"s\">ab cd</span>",
            ".s{word-break:break-all}", { "a", "b ", "c", "d" } },
        { "BreakAllClusterWhole", "<span class=\"s\">e\u0301a</span>", ".s{word-break:break-all}",
            { "e\u0301", "a" } },
        { "KeepAllJoinsCjkLetters", "<span class=\"s\">ab\u4E2D\u6587\uFF0C\u4E2D x</span>",
            ".s{word-break:keep-all}", { "ab\u4E2D\u6587\uFF0C", "\u4E2D", " ", "x" } },
        { "InheritedByNestedText", "<text class=\"s\">ab<text>cd</text></text>",
            ".s{word-break:break-all}", { "a", "b", "c", "d" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Flow f(c.wxml, c.wxss);
        ASSERT_TRUE(f.node);
        EXPECT_EQ(f.texts(), c.pieces);
    }
}

TEST(InlineFlow, SpansThatCannotFlow)
{
    struct Case {
        const char* name;
        const char* wxml;
        bool node;
        size_t flow_children;
    };
    const Case cases[] = {
        { "ViewInsideIsAView", "<span><view>x</view></span>", true, 0 },
        { "SpanInsideSpanIsAView", "<span><span>x</span></span>", true, 0 },
        { "EmptySpanHasNoNode", "<span></span>", false, 0 },
        { "BlankSpanHasNoNode", "<span>\t</span>", false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Flow f(c.wxml);
        EXPECT_EQ(f.node.has_value(), c.node);
        if (f.node) {
            EXPECT_EQ(f.node->children.size(), c.flow_children);
        }
    }
}

TEST(InlineFlow, ForcedBreaks)
{
    // The first "\n" after a word ends the line with no height; the second is an empty line.
    wxml::WxmlNode span = wxml::WxmlNode::new_element("span");
    span.children.push_back(wxml::WxmlNode::new_text("\nword\n\nnext"));
    Flow f(span);
    ASSERT_TRUE(f.node);
    EXPECT_EQ(f.texts(), (std::vector<std::string> { "", "word", "", "", "next" }));
    EXPECT_GT(f.style(0).size.height.value(), 0); // at the start: one line
    EXPECT_EQ(f.style(2).size.height.value(), 0);
    EXPECT_GT(f.style(3).size.height.value(), 0);
    EXPECT_TRUE(f.style(2).size.width.is_percent());
}

TEST(InlineFlow, NestedTextElements)
{
    Flow f("<text>a <text id=\"n\" class=\"k\">b c</text><text class=\"boxed\">d e</text></text>",
        ".boxed{background-color:#ff0;padding:0 4px}");
    ASSERT_TRUE(f.node);
    EXPECT_EQ(f.node->tag, "text");
    EXPECT_EQ(f.texts(), (std::vector<std::string> { "a ", "b ", "c", "d e" }));
    EXPECT_EQ(f.node->children[1].attrs.at("id"), "n");
    EXPECT_FALSE(f.node->children[2].attrs.contains("id"));
    EXPECT_EQ(f.node->children[2].attrs.at("class"), "k");
    // The filled child is one box, widened by its paddings.
    Flow plain("<text><text>d e</text></text>");
    const float unpadded = plain.style(0).size.width.value() + plain.style(1).size.width.value();
    EXPECT_NEAR(f.style(3).size.width.value(), unpadded + 8, 1.5f);
}

TEST(InlineFlow, ClampCapsTheContainer)
{
    Flow span(
        "<span max-lines=\"2\" overflow=\"ellipsis\">a b c d e f</span>", "span{line-height:20px}");
    ASSERT_TRUE(span.node);
    const layout::LayoutStyle& s = span.tree.style(span.node->layout);
    EXPECT_EQ(s.max_size.height.value(), 40);
    EXPECT_EQ(s.overflow_y, layout::Overflow::Hidden);
    EXPECT_EQ(span.node->style.overflow, 1);

    Flow nowrap("<span>a b</span>", "span{white-space:nowrap}");
    EXPECT_EQ(nowrap.tree.style(nowrap.node->layout).flex_wrap, layout::FlexWrap::NoWrap);
    Flow nested("<text><text>a b</text></text>", "text{white-space:nowrap}");
    EXPECT_EQ(nested.tree.style(nested.node->layout).flex_wrap, layout::FlexWrap::Wrap);
}

TEST(InlineFlow, TextWithImageChildIsOnePlainLeaf)
{
    Flow f("<text>see <image src=\"a.png\"/> here</text>");
    ASSERT_TRUE(f.node);
    EXPECT_TRUE(f.node->children.empty());
    EXPECT_EQ(f.node->text, "see here");
}

} // namespace
} // namespace zrv::components

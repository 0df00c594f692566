#include "engine/canvas/canvas.h"
#include "engine/json/json.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/rich_text/rich_text.h"
#include "engine/text/text_renderer.h"
#include "tests/engine/renderer/components/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zrv::components::rich_text {
namespace {

TEST(RichTextSplit, Fragments)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        { "WordsKeepTrailingSpace", "two words", { "two ", "words" } },
        { "LineFeedAlone", "a\nb", { "a", "\n", "b" } },
        { "CjkPerCharacter", "中文字", { "中", "文", "字" } },
        { "MixedScripts", "ab中c", { "ab", "中", "c" } },
        { "SkinTone", "\U0001F44D\U0001F3FD!", { "\U0001F44D\U0001F3FD", "!" } },
        { "ZwjFamily", "\U0001F468\u200D\U0001F469\u200D\U0001F467",
            { "\U0001F468\u200D\U0001F469\u200D\U0001F467" } },
        { "FlagPairs", "\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5",
            { "\U0001F1E8\U0001F1F3", "\U0001F1EF\U0001F1F5" } },
        { "KeycapJoinsWord", "1\uFE0F\u20E3", { "1\uFE0F\u20E3" } },
        { "LeadingModifierDropped", "\uFE0Fa", { "a" } },
        { "TabStandsAlone", "a\tb", { "a", "\t", "b" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_wrappable(c.text), c.pieces);
    }
}

TEST(RichTextStrip, TagsAndSixReferences)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        { "  <p>a <b>b</b></p> ", "a b" },
        { "a <unclosed", "a" },
        { "&amp;lt; &amp;nbsp;", "&lt; &nbsp;" },
        { "&amp;quot; &amp;#39;", "\" '" }, // those two run after the ampersand
        { "&nbsp;x&nbsp;", "x" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(strip_html_tags(c.in), c.out);
    }
}

TEST(RichTextWalk, RunsInheritStyles)
{
    const JsonValue nodes = json::parse(R"([
        {"name":"p","attrs":{"style":"font-size: 20px; color: #ff0000"},"children":[
            {"type":"text","text":"red "},
            {"name":"strong","text":"own","children":[{"type":"text","text":"bold"}]},
            {"name":"span","attrs":{"style":"font-weight:600;font-size:abc"},"children":["x"]}]},
        "plain"])")
                                .value();
    std::vector<rich_text::Run> runs;
    walk_rich(nodes, std::nullopt, false, 14, runs);
    ASSERT_EQ(runs.size(), 5u);
    const Color red = Color::rgba(255, 0, 0);
    struct Expect {
        const char* text;
        float size;
        std::optional<Color> color;
        bool bold;
    };
    const Expect expected[] = { { "red ", 20, red, false }, { "own", 20, red, false },
        { "bold", 20, red, true }, { "x", 20, red, true }, { "plain", 14, std::nullopt, false } };
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(runs[i].text, expected[i].text);
        EXPECT_EQ(runs[i].font_size, expected[i].size);
        EXPECT_EQ(runs[i].color.has_value(), expected[i].color.has_value());
        EXPECT_EQ(runs[i].bold, expected[i].bold);
    }
}

TEST(RichTextWalk, DepthIsBounded)
{
    JsonValue v = "leaf";
    for (int i = 0; i < 400; ++i)
        v = JsonValue::array({ v });
    std::vector<rich_text::Run> runs;
    walk_rich(v, std::nullopt, false, 14, runs);
    EXPECT_TRUE(runs.empty());
}

struct Built {
    std::string tag;
    std::string text;
    std::vector<std::string> fragments;
    bool fragment_mode;
};

Built build(const char* nodes)
{
    layout::LayoutTree tree;
    ComponentContext ctx = test::context();
    ctx.tree = &tree;
    wxml::WxmlNode node = wxml::WxmlNode::new_element("rich-text");
    node.set_attr("nodes", nodes);
    const auto built = RichTextComponent::build(node, ctx);
    Built out { built->tag, built->text, {}, built->attrs.contains("__fragments") };
    for (const RenderNode& c : built->children)
        out.fragments.push_back(c.text);
    return out;
}

TEST(RichTextComponent, FallbackModes)
{
    struct Case {
        const char* name;
        const char* nodes;
        bool fragment_mode;
        std::vector<std::string> fragments;
        const char* plain_text;
    };
    const Case cases[] = {
        { "PlainWords", "hello big world", true, { "hello ", "big ", "world" }, "" },
        { "ValidJsonWithApostrophe", R"([{"text":"it's"}])", true, { "it's" }, "" },
        { "SingleQuotedArray", "[{'text':'hi there'}]", true, { "hi ", "there" }, "" },
        { "BracketButNotJson", "[not json <b>x</b>", true, { "[not ", "json ", "x" }, "" },
        { "ArrayWithoutText", R"([{"name":"img"}])", false, {}, R"([{"name":"img"}])" },
        { "Empty", "   ", false, {}, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Built b = build(c.nodes);
        EXPECT_EQ(b.tag, "rich-text");
        EXPECT_EQ(b.fragment_mode, c.fragment_mode);
        EXPECT_EQ(b.fragments, c.fragments);
        EXPECT_EQ(b.text, c.plain_text);
    }
}

TEST(RichTextComponent, ElementWithChildrenIsAPlainBox)
{
    layout::LayoutTree tree;
    ComponentContext ctx = test::context();
    ctx.tree = &tree;
    wxml::WxmlNode node = wxml::WxmlNode::new_element("rich-text");
    node.set_attr("nodes", "ignored");
    node.children.push_back(wxml::WxmlNode::new_element("rt-p"));
    const auto built = RichTextComponent::build(node, ctx);
    ASSERT_TRUE(built);
    EXPECT_TRUE(built->children.empty());
    EXPECT_TRUE(built->text.empty());
    EXPECT_FALSE(built->attrs.contains("__fragments"));
}

TEST(RichTextComponent, PlainModeInsetsItsText)
{
    const auto fonts = text::shared_fonts();
    if (!fonts) GTEST_SKIP() << "no fonts";
    RenderNode node;
    node.tag = "rich-text";
    node.text = "plain";
    node.style.font_size = 10;
    node.style.background_color = Color::rgba(255, 255, 255);
    auto canvas = Canvas::create(120, 60).value();
    const registry::DrawCtx ctx { &node, &canvas, fonts.get(), 0, 0, 120, 60, 2 };
    RichTextComponent::draw(ctx);
    // Without padding the text still stands 4 px x the scale in from the box's edges.
    int left = 1000, top = 1000;
    for (uint32_t y = 0; y < 60; ++y)
        for (uint32_t x = 0; x < 120; ++x)
            if (canvas.color_at(x, y).r < 128) {
                left = std::min(left, int(x));
                top = std::min(top, int(y));
            }
    EXPECT_GE(left, 8);
    EXPECT_LE(left, 10);
    EXPECT_GE(top, 8);

    // A fragment container paints its box only; its fragments are children.
    node.attrs["__fragments"] = "1";
    auto empty = Canvas::create(120, 60).value();
    const registry::DrawCtx fragments { &node, &empty, fonts.get(), 0, 0, 120, 60, 2 };
    RichTextComponent::draw(fragments);
    for (uint32_t y = 0; y < 60; ++y)
        for (uint32_t x = 0; x < 120; ++x)
            ASSERT_EQ(empty.color_at(x, y), Color::rgba(255, 255, 255));
}

} // namespace
} // namespace zrv::components::rich_text

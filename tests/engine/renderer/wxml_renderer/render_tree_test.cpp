#include "engine/renderer/wxml_renderer/build/pseudo_content.h"
#include "engine/text/text_renderer.h"
#include "tests/engine/renderer/wxml_renderer/page_support.h"

#include <gtest/gtest.h>

namespace zrv::wxml_renderer {
namespace {

using test::Page;

TEST(RenderTree, TextLeavesWithoutFonts)
{
    Page page("",
        R"(<view id="v">0123456789</view><view id="blank">   </view><view id="w">  word  </view>)",
        "{}", 2);
    page.renderer->set_text_renderer(nullptr);
    page.layout();
    const RenderNode* v = page.find("v");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->children.size(), 1u);
    const RenderNode& leaf = v->children[0];
    EXPECT_EQ(leaf.tag, "#text");
    // 10 characters × 32 device px × 0.6, one 1.375 × 16 px line.
    EXPECT_EQ(page.tree().layout(leaf.layout).size.width, 192);
    EXPECT_EQ(page.tree().layout(leaf.layout).size.height, 44);
    EXPECT_EQ(leaf.style.line_height, 22);

    EXPECT_TRUE(page.find("blank")->children.empty());
    ASSERT_EQ(page.find("w")->children.size(), 1u);
    EXPECT_EQ(page.find("w")->children[0].text, "word");
}

// Bare text written across source lines (as formatters wrap long text) is one run of words:
// its line breaks and runs of blanks read as single spaces, so the leaf measures what is
// painted; white-space pre, pre-wrap and pre-line keep the text as written.
TEST(RenderTree, BareTextCollapsesItsBlanksAndLineBreaks)
{
    Page page("",
        "<view id=\"m\">\n  multi\n  line \t  text\n</view><view id=\"nw\" "
        "style=\"white-space:nowrap\">a \n b</view><view id=\"pre\" "
        "style=\"white-space:pre-wrap\">a\n "
        "b</view><view id=\"pl\" style=\"white-space:pre-line\">a\nb</view>",
        "{}", 1);
    page.renderer->set_text_renderer(nullptr);
    page.layout();
    struct Case {
        const char* id;
        const char* text;
    };
    const Case cases[] = {
        { "m", "multi line text" },
        { "nw", "a b" },
        { "pre", "a\n b" },
        { "pl", "a\nb" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_EQ(page.find(c.id)->children.size(), 1u);
        EXPECT_EQ(page.find(c.id)->children[0].text, c.text);
    }
    // 15 characters × 16 px × 0.6 on one line, and the next view starts below that line; text
    // that keeps its breaks is a line taller per break, as wide as its widest line.
    auto box
        = [&](const char* id) { return page.tree().layout(page.find(id)->children[0].layout); };
    EXPECT_EQ(box("m").size.width, 144);
    EXPECT_EQ(box("m").size.height, 22);
    EXPECT_EQ(page.tree().layout(page.find("nw")->layout).location.y,
        page.tree().layout(page.find("m")->layout).size.height);
    EXPECT_EQ(box("pre").size.height, 44);
    EXPECT_FLOAT_EQ(
        page.tree().style(page.find("pre")->children[0].layout).size.width.value(), 19.2f);
    EXPECT_EQ(box("pl").size.height, 44);
    EXPECT_EQ(page.tree().layout(page.find("pl")->layout).location.y,
        page.tree().layout(page.find("pre")->layout).location.y + 44);
}

TEST(RenderTree, CentredTextIsFullWidthWithItsNaturalMinimum)
{
    Page page("", R"(<view id="v" style="text-align:center">hi</view>)");
    page.renderer->set_text_renderer(nullptr);
    page.layout();
    const layout::LayoutStyle& s = page.tree().style(page.find("v")->children[0].layout);
    EXPECT_TRUE(s.size.width.is_percent());
    EXPECT_EQ(s.size.width.value(), 1);
    ASSERT_TRUE(s.min_size.width.is_length());
    EXPECT_FLOAT_EQ(s.min_size.width.value(), 19.2f); // 2 × 16 × 0.6, unrounded
}

TEST(RenderTree, BareTextKeepsItsParentsNoWrap)
{
    // A narrow row of bare text: white-space nowrap keeps it on one line, as tall as a single
    // word, while the same text without it wraps.
    Page page(".n{white-space:nowrap;overflow:hidden}",
        R"(<view id="one" style="width:60px">word</view><view id="n" class="n" style="width:60px">many words that would wrap</view><view id="w" style="width:60px">many words that would wrap</view>)");
    page.layout();
    if (!page.renderer->text_renderer()) GTEST_SKIP() << "no fonts";
    auto height = [&](const char* id) {
        return page.tree().layout(page.find(id)->children[0].layout).size.height;
    };
    EXPECT_EQ(page.find("n")->children[0].style.white_space, 1);
    EXPECT_EQ(height("n"), height("one"));
    EXPECT_GT(height("w"), height("one"));
}

// The usual one-line title: a view that does not wrap, hides its overflow and asks for an
// ellipsis. Its text, bare or written in a text element, is cut at the view's content box
// with "...", so the text takes the flag and is no wider than that box; a view without the
// ellipsis keeps its text at full width (clipped by the view), and a short text keeps its
// own width.
TEST(RenderTree, TextTakesItsViewsEllipsis)
{
    struct Case {
        const char* name;
        const char* cls;
        const char* text;
        bool ellipsis;
        bool cut;
    };
    const Case cases[] = {
        { "long", "t e", "A very long title that cannot fit on one line of the box", true, true },
        { "clipped", "t", "A very long title that cannot fit on one line of the box", false,
            false },
        { "short", "t e", "Short", true, false },
    };
    for (const char* profile : { "skyline", "webview" }) {
        test::ScopedProfile scoped(profile);
        for (const bool element : { false, true }) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(profile) + " " + c.name + (element ? " text" : " bare"));
                const std::string content
                    = element ? std::string("<text>") + c.text + "</text>" : std::string(c.text);
                Page page(".t{width:120px;padding:0 5px;white-space:nowrap;overflow:hidden}"
                          ".e{text-overflow:ellipsis}",
                    std::string(R"(<view id="v" class=")") + c.cls + R"(">)" + content + "</view>");
                page.layout();
                if (!page.renderer->text_renderer()) GTEST_SKIP() << "no fonts";
                const RenderNode* v = page.find("v");
                ASSERT_NE(v, nullptr);
                ASSERT_EQ(v->children.size(), 1u);
                const RenderNode& leaf = v->children[0];
                EXPECT_EQ(leaf.tag, element ? "text" : "#text");
                EXPECT_EQ(leaf.style.text_overflow_ellipsis, c.ellipsis);
                // The view's content box: 120 wide under the web view, 110 under skyline's
                // border boxes.
                const layout::Layout box = page.box("v");
                const float inner = box.size.width - box.padding.left - box.padding.right;
                const float width = page.tree().layout(leaf.layout).size.width;
                // A text element in skyline's column is stretched to the view's width.
                if (c.cut)
                    EXPECT_EQ(width, inner);
                else if (c.ellipsis)
                    EXPECT_TRUE(element ? width <= inner : width < inner) << width;
                else
                    EXPECT_TRUE(element ? width >= inner : width > inner) << width;
            }
        }
    }
}

// A shop's title: a badge, then the name, on one line cut with an ellipsis. The name has the
// rest of the line after the badge and ends at the view's content box.
TEST(WebViewArrange, TextAfterABadgeEndsAtTheViewsCut)
{
    test::ScopedProfile webview("webview");
    Page page(".t{width:150px;padding:0 5px;white-space:nowrap;overflow:hidden;"
              "text-overflow:ellipsis}.b{width:30px;display:inline-block}",
        R"(<view id="v" class="t"><view class="b">自营</view>A very long shop name that cannot fit</view>)");
    page.layout();
    if (!page.renderer->text_renderer()) GTEST_SKIP() << "no fonts";
    const RenderNode* v = page.find("v");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->children.size(), 2u);
    const layout::Layout box = page.box("v");
    const layout::Layout name = page.tree().layout(v->children[1].layout);
    EXPECT_TRUE(v->children[1].style.text_overflow_ellipsis);
    EXPECT_EQ(name.location.x, box.padding.left + 30);
    EXPECT_EQ(name.location.x + name.size.width, box.size.width - box.padding.right);
}

// A strip of tabs written as inline blocks in a view that does not wrap: they stay on one
// line at their own widths (the view clips or scrolls them), and the same strip without
// "white-space: nowrap" wraps its tabs onto a second line.
TEST(WebViewArrange, NoWrapKeepsInlineChildrenOnOneLine)
{
    test::ScopedProfile webview("webview");
    for (const bool nowrap : { true, false }) {
        SCOPED_TRACE(nowrap ? "nowrap" : "normal");
        Page page(std::string(".tabs{width:200px;overflow-x:auto}.n{white-space:nowrap}")
                + ".tab{display:inline-block;width:80px;height:30px}",
            std::string(R"(<view class="tabs )") + (nowrap ? "n" : "")
                + R"(" id="s"><view class="tab" id="a">A</view><view class="tab" id="b">B</view><view class="tab" id="c">C</view></view>)");
        page.layout();
        const layout::Layout c = page.box("c");
        EXPECT_EQ(c.size.width, 80);
        if (nowrap) {
            EXPECT_EQ(c.location.y, 0);
            EXPECT_EQ(c.location.x, 160);
            EXPECT_EQ(page.box("s").size.height, 30);
        } else {
            EXPECT_EQ(c.location.y, 30);
            EXPECT_EQ(page.box("s").size.height, 60);
        }
    }
}

TEST(RenderTree, BoldTextMeasuresWithTheBoldCodes)
{
    // Weight codes: 1 is bold (700), 7 is 600, 6 is 500. The measured width is the bold one
    // for the bold codes.
    Page page(".b{font-weight:bold}.s{font-weight:600}.m{font-weight:500}",
        R"(<view id="b" class="b">Wide text</view><view id="s" class="s">Wide text</view><view id="m" class="m">Wide text</view><view id="n">Wide text</view>)");
    page.layout();
    auto width = [&](const char* id) {
        return page.tree().layout(page.find(id)->children[0].layout).size.width;
    };
    if (!page.renderer->text_renderer() || !page.renderer->text_renderer()->has_bold_face())
        GTEST_SKIP() << "no bold face";
    EXPECT_EQ(width("m"), width("n"));
    EXPECT_GT(width("b"), width("n"));
    EXPECT_EQ(width("s"), width("b"));
}

TEST(RenderTree, ButtonsBuildElementChildrenOnly)
{
    Page page("", R"(<button id="t">Buy</button><button id="i"><image src="a.png"/>Buy</button>)");
    page.layout();
    EXPECT_TRUE(page.find("t")->children.empty());
    ASSERT_EQ(page.find("i")->children.size(), 2u);
    EXPECT_EQ(page.find("i")->children[0].tag, "image");
}

TEST(RenderTree, VirtualHostsJoinTheAncestorChain)
{
    // Two virtual-host components, one inside the other: their template's top node carries
    // both host words.
    Page page("comp-a comp-b .x { height: 33px } comp-b > .y { height: 44px }", "<comp-a/>",
        R"({"$copt":{"comp-a":{"virtualHost":true},"comp-b":{"virtualHost":true}}})");
    tmpl::ComponentTable components;
    components.emplace("comp-a", test::wxml("<comp-b/>"));
    components.emplace(
        "comp-b", test::wxml(R"(<view id="x" class="x"><view id="y" class="y"/></view>)"));
    page.renderer->set_component_templates(std::move(components));
    page.layout();
    ASSERT_NE(page.find("x"), nullptr);
    EXPECT_EQ(page.find("x")->attrs.at("__vhost"), "comp-a comp-b");
    EXPECT_EQ(page.box("x").size.height, 33);
    // The descendant's chain runs through the host words too, but "comp-b > .y" needs the
    // host as the direct parent.
    EXPECT_EQ(page.box("y").size.height, 0);
}

TEST(RenderTree, ContainerOrdersChildrenByCssOrder)
{
    Page page(".a{order:2;height:10px}.b{order:1;height:20px}",
        R"(<view><view id="a" class="a"/><view id="b" class="b"/></view>)");
    page.layout();
    EXPECT_EQ(page.box("b").location.y, 0);
    EXPECT_EQ(page.box("a").location.y, 20);
    // Render order stays the document order.
    EXPECT_EQ(page.cached().roots[0].children[0].attrs.at("id"), "a");
}

TEST(GeneratedContent, ContentStrings)
{
    struct Case {
        const char* content;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        { R"("*")", "*" },
        { R"("")", "" },
        { R"("a" "b")", "ab" },
        { R"('it\'s')", "it's" },
        { R"("\2605 x")", "★x" },
        { R"("\2605x")", "\xe2\x98\x85x" },
        { R"("\110000")", "" }, // beyond Unicode: nothing
        { R"("\D800")", "" }, // a surrogate: nothing
        { "\"a\\\nb\"", "ab" },
        { R"("end\)", "end" },
        { R"("unterminated)", "unterminated" },
        { "attr(title)", std::nullopt },
        { "counter(n)", std::nullopt },
        { R"("a" attr(x))", std::nullopt },
        { "none", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(pseudo_content::content_text(c.content), c.text);
    }
}

TEST(GeneratedContent, BeforeAndAfterChildren)
{
    Page page(R"(.cell::after { content: "\203A"; color: #999999; margin-left: 8px !important; }
                 .cell::before { content: ""; width: 4px; height: 4px; })",
        R"(<view id="c" class="cell"><text>Wi-Fi</text></view>)");
    page.layout();
    const RenderNode* cell = page.find("c");
    ASSERT_EQ(cell->children.size(), 3u);
    EXPECT_EQ(cell->children.front().tag, "view");
    EXPECT_EQ(cell->children.front().attrs.at("data-zorv-generated"), "before");
    const RenderNode& after = cell->children.back();
    EXPECT_EQ(after.tag, "text");
    EXPECT_EQ(after.text, "›");
    EXPECT_EQ(after.attrs.at("data-zorv-generated"), "after");
    EXPECT_EQ(after.attrs.at("style"),
        "display:inline;color:rgba(153,153,153,1);margin-left:8px !important;");
    EXPECT_EQ(page.tree().layout(cell->children.front().layout).size.width, 4);
}

TEST(GeneratedContent, TextElementsTakeGeneratedTextInline)
{
    Page page(R"(.price::before { content: "¥"; } .price::after { content: ""; })",
        R"(<text id="p" class="price">{{p}}</text>)", R"({"p": 12})");
    page.layout();
    // The generated texts nest as text elements, so the element flows its pieces as words.
    const RenderNode* p = page.find("p");
    std::string shown = p->text;
    for (const RenderNode& piece : p->children)
        shown += piece.text;
    EXPECT_EQ(shown, "¥12");
}

TEST(PageStyle, PageRules)
{
    struct Case {
        const char* name;
        const char* sheet;
        float scale;
        float font_size;
        std::optional<float> line_height;
        std::uint8_t weight;
        std::uint8_t align;
        std::optional<float> height;
    };
    const Case cases[] = {
        { "no rule", "", 1, 16, std::nullopt, 0, 0, std::nullopt },
        { "full height", "page{height:100%}", 2, 16, std::nullopt, 0, 0, 1334 },
        { "px height", "page{height:100px}", 2, 16, std::nullopt, 0, 0, 200 },
        { "rpx font", "page{font-size:32rpx}", 1, 16, std::nullopt, 0, 0, std::nullopt },
        { "weight 700", "page{font-weight:700}", 1, 16, std::nullopt, 1, 0, std::nullopt },
        { "weight bold", "page{font-weight:bold}", 1, 16, std::nullopt, 1, 0, std::nullopt },
        { "weight 500", "page{font-weight:500}", 1, 16, std::nullopt, 0, 0, std::nullopt },
        { "centre", "page{text-align:center}", 1, 16, std::nullopt, 0, 1, std::nullopt },
        { "justify resets", "page{text-align:right}page{text-align:justify}", 1, 16, std::nullopt,
            0, 0, std::nullopt },
        { "unitless line height after size", "page{font-size:20px;line-height:1.5}", 1, 20, 30, 0,
            0, std::nullopt },
        { "unitless line height before size", "page{line-height:1.5;font-size:20px}", 1, 20, 30, 0,
            0, std::nullopt },
        { "line height in px", "page{line-height:24px}", 1, 16, 24, 0, 0, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto renderer = WxmlRenderer::create(test::sheet(c.sheet), 375, 667, c.scale);
        const PageStyle page = renderer->page_style();
        EXPECT_EQ(page.text.font_size, c.font_size);
        EXPECT_EQ(page.text.line_height, c.line_height);
        EXPECT_EQ(page.text.font_weight, c.weight);
        EXPECT_EQ(page.text.text_align, c.align);
        EXPECT_EQ(page.height, c.height);
    }
    auto colours = WxmlRenderer::create(
        test::sheet("page{color:#ff0000;background-color:#00ff00}"), 375, 667);
    EXPECT_EQ(colours->page_style().text.color, Color::rgba(255, 0, 0, 255));
    EXPECT_EQ(colours->page_style().background, Color::rgba(0, 255, 0, 255));
}

TEST(PageStyle, PageColourReachesText)
{
    Page page("page{color:#102030}", R"(<view><text id="t">a</text>b</view>)");
    page.layout();
    EXPECT_EQ(page.find("t")->style.color, Color::rgba(16, 32, 48, 255));
    EXPECT_EQ(page.cached().roots[0].children[1].style.color, Color::rgba(16, 32, 48, 255));
}

TEST(ScrollViews, AttributeHelpers)
{
    Page page("",
        R"(<scroll-view id="s" scroll-x="true" padding="[10, 20, 30, 40]" refresher-enabled="true">
                       <view id="r" slot="refresher" style="height:20px"/><view id="a" style="width:500px;height:10px"/>
                     </scroll-view>
                     <scroll-view id="v" scroll-y="true" padding="[10, 20]" style="flex-direction:row"><view id="b" style="width:500px"/></scroll-view>)",
        "{}", 2);
    page.layout();
    const layout::LayoutStyle& s = page.style("s");
    EXPECT_EQ(s.padding.top.value(), 20);
    EXPECT_EQ(s.padding.left.value(), 80);
    EXPECT_EQ(page.style("r").position, layout::Position::Absolute);
    EXPECT_TRUE(page.style("r").inset.bottom.is_percent());
    EXPECT_EQ(page.style("a").flex_shrink, 0);
    // A vertical scroll-view laid out as a row keeps its children shrinkable; two numbers
    // are no padding.
    EXPECT_EQ(page.style("b").flex_shrink, 1);
    EXPECT_EQ(page.style("v").padding.top.value(), 0);
}

// Under the web-view profile a scroll-view starts as a block, which stacks its children; made
// a flex container to scroll vertically it keeps them stacked. A horizontal one and one the
// page styles as flex itself keep the row.
TEST(ScrollViews, WebViewVerticalScrollViewStacksItsChildren)
{
    test::ScopedProfile profile("webview");
    struct Case {
        const char* attrs;
        bool stacked;
    };
    const Case cases[] = {
        { R"(scroll-y)", true },
        { R"(scroll-y="{{true}}" style="height:100px")", true },
        { R"(scroll-x)", false },
        { R"(scroll-y style="display:flex")", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        Page page(".it{height:30px}",
            std::string("<scroll-view ") + c.attrs
                + R"(><view id="a" class="it">a</view><view id="b" class="it">b</view></scroll-view>)");
        page.layout();
        const layout::Layout a = page.box("a");
        const layout::Layout b = page.box("b");
        if (c.stacked) {
            EXPECT_EQ(b.location.x, a.location.x);
            EXPECT_EQ(b.location.y, a.location.y + 30);
            EXPECT_EQ(a.size.width, 375);
        } else {
            EXPECT_EQ(b.location.y, a.location.y);
            EXPECT_GT(b.location.x, a.location.x);
        }
    }
}

TEST(RenderTree, InputValueAttribute)
{
    RenderNode node;
    EXPECT_EQ(input_value_attr(node), "");
    node.attrs["model:value"] = "m";
    EXPECT_EQ(input_value_attr(node), "m");
    node.attrs["value"] = "v";
    EXPECT_EQ(input_value_attr(node), "v");
}

TEST(RenderTree, TextHooks)
{
    // Bare text under a clamp gets a measured leaf capped at the clamp; vertical bare text a
    // leaf of columns; vertical text taller than its container is refitted into it.
    Page clamped(".c{display:-webkit-box;-webkit-line-clamp:2;width:40px;line-height:20px}",
        R"(<view class="c" id="c">one two three four five six seven</view>)");
    clamped.layout();
    EXPECT_FLOAT_EQ(clamped.box("c").size.height, 40);

    Page vertical(".v{writing-mode:vertical-rl;height:50px;line-height:20px;font-size:10px}",
        R"(<view class="v" id="v">中文中文中文中文</view>)");
    vertical.layout();
    EXPECT_FLOAT_EQ(vertical.box("v").size.width, 40); // 80 px of characters in 50 px columns

    Page refit(
        ".box{height:30px;width:200px}.t{writing-mode:vertical-rl;font-size:10px;line-height:20px}",
        R"(<view class="box"><text class="t" id="t">中文中文中文</text></view>)");
    refit.layout();
    EXPECT_FLOAT_EQ(refit.box("t").size.height, 30);
    EXPECT_FLOAT_EQ(refit.box("t").size.width, 40);
}

TEST(RenderTree, RichTextExpandsIntoElements)
{
    // Rich text expands while the template renders: its HTML becomes "rt-" elements and runs
    // of text the page renderer builds like any markup, carrying class and style only.
    Page page("", R"(<rich-text id="r" nodes="{{html}}"/>)",
        R"({"html": "<p id=\"x\" class=\"c\" onclick=\"f()\">one <b>two</b></p><ul><li>item</li></ul>"})");
    page.layout();
    const RenderNode* rich = page.find("r");
    ASSERT_TRUE(rich);
    ASSERT_EQ(rich->children.size(), 2u);
    const RenderNode& p = rich->children[0];
    EXPECT_EQ(p.tag, "rt-p");
    EXPECT_EQ(p.attrs.count("id"), 0u);
    EXPECT_EQ(p.attrs.count("onclick"), 0u);
    EXPECT_EQ(p.attrs.at("class"), "c");
    EXPECT_EQ(rich->children[1].tag, "rt-ul");
    EXPECT_GT(page.box("r").size.height, 0);
}

} // namespace
} // namespace zrv::wxml_renderer

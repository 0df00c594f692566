#include "engine/base/env.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/parser/wxss/parser.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/layout_profile.h"
#include "engine/renderer/components/style_dump.h"
#include "style_walk.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace zrv::components {
namespace {

using layout::Dimension;

wxml::WxmlNode element(std::string tag, std::vector<std::pair<std::string, std::string>> attrs = {})
{
    auto n = wxml::WxmlNode::new_element(std::move(tag));
    for (auto& [k, v] : attrs)
        n.set_attr(k, v);
    return n;
}

BaseStyle style_of(const wxml::WxmlNode& node, std::string_view css, float scale = 1)
{
    auto ctx = test::context(scale);
    ctx.sheet = test::sheet(css);
    return base_style::build_base_style_uncached(node, ctx);
}

TEST(CascadeOrder, SortsShorthandsFirstAndKeepsLastOfEachName)
{
    wxss::StyleValue a = test::px(1), b = test::px(2), c = test::px(3);
    auto out = order::sorted_cascade(
        { { "margin-top", &a }, { "width", &b }, { "margin", &c }, { "width", &a } });
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].name, "margin");
    EXPECT_EQ(out[1].name, "margin-top");
    EXPECT_EQ(out[2].name, "width");
    EXPECT_EQ(out[2].value, &a);
    EXPECT_TRUE(order::sorted_cascade({}).empty());
    EXPECT_EQ(order::declaration_order("border-radius"), 0);
    EXPECT_EQ(order::declaration_order("border-top"), 1);
    EXPECT_EQ(order::declaration_order("border-top-width"), 2);
}

TEST(BaseStyle, UserAgentStylesOfPlaceholdersAndRichText)
{
    struct Case {
        const char* name;
        const char* tag;
        const char* css;
        std::uint32_t index;
        std::function<void(const BaseStyle&)> check;
    };
    const Case cases[] = {
        { "map default size", "map", "", 0,
            [](const BaseStyle& r) {
                EXPECT_EQ(r.layout.size.width, Dimension::length(600));
                EXPECT_EQ(r.layout.size.height, Dimension::length(300));
            } },
        { "page rule overrides the default", "map", "map{width:100px}", 0,
            [](const BaseStyle& r) {
                EXPECT_EQ(r.layout.size.width, Dimension::length(200));
                EXPECT_EQ(r.layout.size.height, Dimension::length(300));
            } },
        { "web view fills the viewport", "web-view", "", 0,
            [](const BaseStyle& r) {
                EXPECT_TRUE(r.style.fixed);
                EXPECT_EQ(r.layout.position, layout::Position::Absolute);
                EXPECT_EQ(r.layout.size.width, Dimension::length(750)); // fixed: viewport px
            } },
        { "keyboard accessory hidden", "keyboard-accessory", "", 0,
            [](const BaseStyle& r) { EXPECT_EQ(r.layout.display, layout::Display::None); } },
        { "heading as first child", "rt-h1", "", 0,
            [](const BaseStyle& r) {
                EXPECT_EQ(r.style.font_size, 32);
                EXPECT_EQ(r.style.font_weight, font_weight::kBold);
                EXPECT_NEAR(r.layout.margin.top.value(), 2 * 0.67f * 32, 1e-3);
                EXPECT_NEAR(r.layout.margin.bottom.value(), 2 * 0.67f * 32, 1e-3);
            } },
        { "paragraph after a sibling keeps no top margin", "rt-p", "", 1,
            [](const BaseStyle& r) {
                EXPECT_EQ(r.layout.margin.top, Dimension::length(0));
                EXPECT_EQ(r.layout.margin.bottom, Dimension::length(32));
            } },
        { "list marker", "rt-marker", "", 0,
            [](const BaseStyle& r) {
                EXPECT_EQ(r.layout.position, layout::Position::Absolute);
                EXPECT_EQ(r.layout.inset.right, Dimension::percent(1));
                EXPECT_EQ(r.layout.padding.right, Dimension::length(16));
                EXPECT_EQ(r.style.white_space, 1);
            } },
        { "page rule overrides rich text", "rt-mark", ".x{} rt-mark{color:#f00}", 0,
            [](const BaseStyle& r) {
                EXPECT_EQ(r.style.color, Color::rgba(255, 0, 0));
                EXPECT_EQ(r.style.background_color, Color::rgba(255, 255, 0));
            } },
        { "ordinary tags have none", "view", "", 0,
            [](const BaseStyle& r) {
                EXPECT_TRUE(r.layout.size.width.is_auto());
                EXPECT_EQ(r.layout.margin.top, Dimension::length(0));
            } },
        { "unknown rt- tag has none", "rt-blink", "", 0,
            [](const BaseStyle& r) { EXPECT_EQ(r.style.font_size, 16); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = test::context(2);
        ctx.sheet = test::sheet(c.css);
        ctx.index = c.index;
        ctx.sibling_count = 2;
        c.check(base_style::build_base_style_uncached(element(c.tag), ctx));
    }
}

TEST(BaseStyle, DefaultsOfAnUnstyledNode)
{
    auto r = style_of(element("view"), "");
    const NodeStyle& s = r.style;
    EXPECT_EQ(s.opacity, 1);
    EXPECT_FALSE(s.background_color || s.color || s.linear_gradient || s.box_shadow || s.transform);
    EXPECT_FALSE(s.inline_level || s.text_align_logical || s.hover);
    EXPECT_FALSE(s.positioned || s.fixed || s.sticky || s.display_block || s.webkit_box);
    EXPECT_EQ(s.white_space, 0); // inherited "not set" reads as normal
    EXPECT_EQ(r.layout.flex_direction, layout::FlexDirection::Column);
}

TEST(BaseStyle, LonghandAfterShorthandWhateverTheSourceOrder)
{
    auto r = style_of(element("view", { { "class", "a" } }), ".a{margin-top:10px;margin:0}");
    EXPECT_EQ(r.layout.margin.top, Dimension::length(10));
    EXPECT_EQ(r.layout.margin.left, Dimension::length(0));
}

TEST(BaseStyle, InlineAndImportantPrecedence)
{
    struct Case {
        const char* css;
        const char* inline_style;
        Color expected;
    };
    const Color red = Color::rgba(255, 0, 0), blue = Color::rgba(0, 0, 255);
    const Case cases[] = {
        { ".a{color:blue}", "color:red", red }, { ".a{color:blue !important}", "color:red", blue },
        { ".a{color:blue !important}", "color:red !important", red },
        { ".a{color:blue}", "color", blue }, // a piece without ":" is ignored
    };
    for (const Case& c : cases) {
        auto r
            = style_of(element("view", { { "class", "a" }, { "style", c.inline_style } }), c.css);
        EXPECT_EQ(r.style.color, c.expected) << c.css << " / " << c.inline_style;
    }
    auto r = style_of(element("view", { { "class", "a" }, { "style", "height:3px !important" } }),
        ".a{width:1px !important}");
    EXPECT_TRUE(r.style.important_width);
    EXPECT_TRUE(r.style.important_height);
}

// A component library hands colours and sizes to its inner elements as inline var() values.
TEST(BaseStyle, InlineVarReadsTheSheetsCustomProperties)
{
    const char* css = "page{--primary:#1989fa;--gap:8px;--gap2:var(--gap)}";
    struct Case {
        const char* inline_style;
        Color color;
        Dimension margin_top;
    };
    const Color primary = Color::rgba(0x19, 0x89, 0xfa), red = Color::rgba(255, 0, 0);
    const Case cases[] = {
        { "color:var(--primary);margin-top:var(--gap)", primary, Dimension::length(8) },
        { "color:var(--missing, red);margin-top:var(--gap2)", red, Dimension::length(8) },
        { "color:var(--primary) !important;margin-top:calc(var(--gap) + 2px)", primary,
            Dimension::length(10) },
    };
    for (const Case& c : cases) {
        auto r = style_of(element("view", { { "style", c.inline_style } }), css);
        EXPECT_EQ(r.style.color, c.color) << c.inline_style;
        EXPECT_EQ(r.layout.margin.top, c.margin_top) << c.inline_style;
    }
}

// A percentage line height is of the element's final font size, whichever declares first and
// wherever each comes from, and is handed down as px: a smaller child keeps the 30 px line.
TEST(BaseStyle, PercentLineHeightIsOfTheFinalFontSize)
{
    struct Case {
        const char* name;
        const char* inline_style;
        const char* css;
    };
    const Case cases[] = {
        { "InlineHeightFirst", "line-height:150%;font-size:20px", "" },
        { "InlineSizeFirst", "font-size:20px;line-height:150%", "" },
        { "SheetHeightFirst", "", ".t{line-height:150%;font-size:20px}" },
        { "SheetSizeFirst", "", ".t{font-size:20px;line-height:150%}" },
        { "SheetHeightInlineSize", "font-size:20px", ".t{line-height:150%}" },
        { "InlineHeightSheetSize", "line-height:150%", ".t{font-size:20px}" },
        { "ImportantSizeAfterInline", "line-height:150%;font-size:12px",
            ".t{font-size:20px !important}" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = test::context(1);
        ctx.sheet = test::sheet(c.css);
        const BaseStyle parent = base_style::build_base_style_uncached(
            element("view", { { "class", "t" }, { "style", c.inline_style } }), ctx);
        EXPECT_EQ(parent.style.line_height, 30);
        EXPECT_FALSE(parent.style.line_height_factor);
        ctx.inherited = InheritedText::from_parent(parent.style);
        const BaseStyle child = base_style::build_base_style_uncached(
            element("view", { { "style", "font-size:10px" } }), ctx);
        EXPECT_EQ(child.style.line_height, 30);
    }
}

TEST(BaseStyle, FinishingRules)
{
    // Unitless line height becomes px against the element's final font size.
    auto r = style_of(element("view", { { "style", "line-height:1.5;font-size:20px" } }), "");
    EXPECT_EQ(r.style.line_height, 30);
    // Absolute with a % height and no positioned ancestor: share of the viewport, device px.
    r = style_of(element("view", { { "style", "position:absolute;height:50%" } }), "", 2);
    EXPECT_EQ(r.layout.size.height, Dimension::length(667));
    r = style_of(element("view", { { "style", "position:fixed;width:50%" } }), "", 2);
    EXPECT_EQ(r.layout.size.width, Dimension::length(375));
    r = style_of(
        element("view", { { "style", "border-top:2px solid red;border-width:1px" } }), "", 2);
    EXPECT_EQ(r.layout.border.top, Dimension::length(4));
    EXPECT_EQ(r.layout.border.left, Dimension::length(2));
    r = style_of(element("view", { { "style", "position:sticky" } }), "");
    EXPECT_FALSE(r.style.sticky);
    r = style_of(element("view", { { "style", "position:sticky;top:10px" } }), "");
    EXPECT_TRUE(r.style.sticky);
    EXPECT_TRUE(r.layout.inset.top.is_auto());
    r = style_of(element("view", { { "hidden", "" } }), "");
    EXPECT_NE(r.layout.display, layout::Display::None);
    r = style_of(element("view", { { "hidden", "true" } }), "");
    EXPECT_EQ(r.layout.display, layout::Display::None);
    r = style_of(element("view", { { "style", "direction:rtl;text-align:start" } }), "");
    EXPECT_EQ(r.style.text_align, 2);
    EXPECT_EQ(r.layout.direction, layout::Direction::Rtl);
    r = style_of(element("view", { { "style", "writing-mode:vertical-rl" } }), "");
    EXPECT_EQ(r.layout.align_self, layout::AlignItems::FlexStart);
}

TEST(BaseStyle, EmSeesTheElementsOwnFontSizeOnlyAfterIt)
{
    auto ctx = test::context();
    ctx.inherited.font_size = 10;
    ctx.sheet = test::sheet(".a{font-size:2em;width:2em;border-top-width:1em}");
    auto r = base_style::build_base_style_uncached(element("view", { { "class", "a" } }), ctx);
    EXPECT_EQ(r.style.font_size, 20);
    EXPECT_EQ(r.layout.size.width, Dimension::length(40));
    EXPECT_EQ(r.style.border_top_width, 10); // "border-top-width" sorts before "font-size"
}

TEST(BaseStyle, HoverStyles)
{
    const char* css = ".button-hover{opacity:0.5}";
    auto r = style_of(element("button"), css);
    ASSERT_TRUE(r.style.hover);
    EXPECT_EQ(r.style.hover->opacity, 0.5f);
    EXPECT_FALSE(style_of(element("button", { { "hover-class", "none" } }), css).style.hover);
    r = style_of(element("button", { { "hover-class", "none" } }), ".x:active{opacity:0.2}");
    ASSERT_TRUE(r.style.hover);
    r = style_of(element("view", { { "hover-class", "p" }, { "style", "color:red" } }),
        ".p{color:blue;opacity:0.3}");
    ASSERT_TRUE(r.style.hover);
    EXPECT_EQ(r.style.hover->color, Color::rgba(255, 0, 0)); // inline style applies again
    EXPECT_EQ(r.style.hover->opacity, 0.3f);
    EXPECT_EQ(r.style.opacity, 1);
}

TEST(BaseStyle, AncestorsRestored)
{
    auto ctx = test::context();
    ctx.sheet = test::sheet(".p .c{color:red}");
    ctx.ancestors.push_back(wxss::ElementDesc::make("view", std::nullopt, { "p" }));
    auto r = base_style::build_base_style_uncached(element("view", { { "class", "c" } }), ctx);
    EXPECT_EQ(r.style.color, Color::rgba(255, 0, 0));
    EXPECT_EQ(ctx.ancestors.size(), 1u);
}

TEST(StyleMemo, SharesResultsOfIdenticalNodesOnly)
{
    memo::clear_for_testing();
    auto ctx = test::context();
    ctx.sheet = test::sheet(".item{color:red}");
    auto item = element("view", { { "class", "item" } });
    auto a = base_style::build_base_style(item, ctx);
    auto b = base_style::build_base_style(item, ctx);
    EXPECT_EQ(a.style, b.style);
    EXPECT_EQ(memo::size_for_testing(), 1u);
    ctx.index = 1;
    (void)base_style::build_base_style(item, ctx);
    EXPECT_EQ(memo::size_for_testing(), 2u);
    // Two look-alike nodes owned by different components get their own entries.
    auto owned = item;
    owned.set_attr("__comp", "comp-a");
    (void)base_style::build_base_style(owned, ctx);
    owned.set_attr("__comp", "comp-b");
    (void)base_style::build_base_style(owned, ctx);
    EXPECT_EQ(memo::size_for_testing(), 4u);
    // Attribute selectors switch the memo off for that sheet.
    memo::clear_for_testing();
    ctx.sheet = test::sheet("[data-x]{color:red}");
    (void)base_style::build_base_style(item, ctx);
    EXPECT_EQ(memo::size_for_testing(), 0u);
}

// A key carries an element's position only as far as the sheet's selectors can tell it
// apart, so eight look-alike list items share results (the fixtures check the results).
TEST(StyleMemo, ListItemsShareAsFarAsTheSheetTellsPositionsApart)
{
    struct Case {
        const char* css;
        size_t items; // results for the eight items
        size_t children; // for a child of each of them
    };
    const Case cases[] = {
        // An element's own first place always counts: rich-text top margins depend on it.
        { ".item{color:red}", 2, 1 },
        { ".item:first-child{color:red}", 2, 2 },
        { ".item:nth-child(odd){color:red}", 3, 2 },
        { ".item:last-child{color:red}", 3, 2 },
        { ".item:nth-child(odd){color:red} .item:nth-child(odd){color:blue}", 3, 2 },
        { ".item:nth-child(3n+1){color:red} .item:nth-last-child(2){color:blue}", 4, 3 },
        // Sibling combinators match nothing here, so they need no position.
        { ".item + .item{color:red} .item ~ .item{color:blue}", 2, 1 },
    };
    auto item = element("view", { { "class", "item" } });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        memo::clear_for_testing();
        auto ctx = test::context();
        ctx.sheet = test::sheet(c.css);
        ctx.sibling_count = 8;
        for (std::uint32_t i = 0; i < 8; ++i) {
            ctx.index = i;
            (void)base_style::build_base_style(item, ctx);
        }
        EXPECT_EQ(memo::size_for_testing(), c.items);
        // Children of those items share in the same way through their ancestor's position.
        memo::clear_for_testing();
        ctx.index = 0;
        ctx.sibling_count = 1;
        auto child = element("text", { { "class", "title" } });
        for (std::uint32_t i = 0; i < 8; ++i) {
            ctx.ancestors.push_back(
                base_style::describe(item, ctx, *ctx.sheet).with_position(i, 8));
            (void)base_style::build_base_style(child, ctx);
            ctx.ancestors.pop_back();
        }
        EXPECT_EQ(memo::size_for_testing(), c.children);
    }
}

// Elements that take the same declarations share one built result; every other input of the
// builder must keep two elements apart. Each case builds an element, then one that differs
// in that input only, through the memo; the second must still get its own style.
TEST(StyleMemo, ElementsShareResultsOnlyWhenEveryInputOfTheBuilderAgrees)
{
    struct Case {
        const char* name;
        std::function<void(wxml::WxmlNode&, ComponentContext&)> change;
        const char* tag = "view";
    };
    const Case cases[] = {
        { "inherited font size",
            [](wxml::WxmlNode&, ComponentContext& c) { c.inherited.font_size = 30; } },
        { "inherited colour",
            [](wxml::WxmlNode&, ComponentContext& c) {
                c.inherited.color = Color::rgba(0, 0, 255);
            } },
        { "inline style",
            [](wxml::WxmlNode& n, ComponentContext&) { n.set_attr("style", "width:7px"); } },
        { "hidden", [](wxml::WxmlNode& n, ComponentContext&) { n.set_attr("hidden", "true"); } },
        { "positioned ancestor",
            [](wxml::WxmlNode&, ComponentContext& c) { c.in_positioned = true; } },
        { "scale", [](wxml::WxmlNode&, ComponentContext& c) { c.scale = 3; } },
        { "viewport", [](wxml::WxmlNode&, ComponentContext& c) { c.viewport_height = 900; } },
        { "tag", [](wxml::WxmlNode& n, ComponentContext&) { n.tag = "rt-h1"; } },
        { "first place of a rich-text node",
            [](wxml::WxmlNode&, ComponentContext& c) { c.index = 1; }, "rt-p" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memo::clear_for_testing();
        auto ctx = test::context();
        ctx.sheet = test::sheet(".x{font-size:1.5em;height:50%;position:absolute;margin-left:4px}"
                                ".p .x{letter-spacing:2px}");
        ctx.sibling_count = 2;
        // The two elements' ancestors differ in a class no rule reads, so only the tested input
        // tells their keys for a shared result apart.
        ctx.ancestors.push_back(wxss::ElementDesc::make("view", std::nullopt, { "p", "one" }));
        auto first = element(c.tag, { { "class", "x" } });
        const BaseStyle a = base_style::build_base_style(first, ctx);
        EXPECT_EQ(a.style, base_style::build_base_style_uncached(first, ctx).style);
        ctx.ancestors.back() = wxss::ElementDesc::make("view", std::nullopt, { "p", "two" });
        auto second = first;
        c.change(second, ctx);
        const BaseStyle b = base_style::build_base_style(second, ctx);
        const BaseStyle expected = base_style::build_base_style_uncached(second, ctx);
        EXPECT_EQ(b.style, expected.style);
        EXPECT_EQ(b.layout, expected.layout);
        // The input matters to the result: otherwise the case would test nothing.
        EXPECT_FALSE(a.style == expected.style && a.layout == expected.layout);
    }
}

// Rules added to a sheet after it styled elements: neither old results nor the old idea of
// which positions matter may be used.
TEST(StyleMemo, EditedRulesAreNotServedFromOldResults)
{
    memo::clear_for_testing();
    auto sheet
        = std::make_shared<wxss::StyleSheet>(wxss::WxssParser(".item{color:red}").parse().value());
    auto ctx = test::context();
    ctx.sheet = sheet;
    ctx.sibling_count = 3;
    auto item = element("view", { { "class", "item" } });
    ctx.index = 1;
    EXPECT_EQ(base_style::build_base_style(item, ctx).style.color, Color::rgba(255, 0, 0));
    wxss::StyleSheet added = wxss::WxssParser(".item:last-child{color:blue}").parse().value();
    for (wxss::StyleRule& rule : added.rules.edit())
        sheet->rules.push_back(std::move(rule));
    for (std::uint32_t i : { 1u, 2u }) {
        ctx.index = i;
        EXPECT_EQ(base_style::build_base_style(item, ctx).style,
            base_style::build_base_style_uncached(item, ctx).style)
            << i;
    }
}

TEST(StyleMemo, SwitchedOffByAnEmptyVariable)
{
    ::setenv("ZORV_NO_STYLE_MEMO", "", 1);
    env::reset_for_testing();
    EXPECT_TRUE(memo::switched_off_by_environment());
    ::unsetenv("ZORV_NO_STYLE_MEMO");
    env::reset_for_testing();
    EXPECT_FALSE(memo::switched_off_by_environment());
}

TEST(StyleMemo, OldestSheetDropsAfterSix)
{
    memo::clear_for_testing();
    auto ctx = test::context();
    auto node = element("view");
    std::vector<std::shared_ptr<const wxss::StyleSheet>> sheets;
    for (int i = 0; i < 7; ++i) {
        sheets.push_back(test::sheet("view{color:red}"));
        ctx.sheet = sheets.back();
        (void)base_style::build_base_style(node, ctx);
    }
    EXPECT_EQ(memo::size_for_testing(), 6u);
}

// Golden dumps: each element's layout style and node style for the WXSS + WXML fixtures.
// The memo must give exactly what the uncached builder gives, cold and warm.
std::string read_file(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string dump_fixture(const std::filesystem::path& dir, bool use_memo)
{
    auto nodes = wxml::WxmlParser(read_file(dir / "page.wxml")).parse();
    EXPECT_TRUE(nodes.is_ok()) << dir;
    auto ctx = test::context(2);
    ctx.sheet = test::sheet(read_file(dir / "page.wxss"));
    JsonValue out = JsonValue::object();
    auto visit = [&](const std::string& path, const wxml::WxmlNode& node, const BaseStyle& r) {
        const BaseStyle& checked = r;
        out[path] = JsonValue { { "tag", node.tag },
            { "layout", style_dump::layout_style(checked.layout) },
            { "style", style_dump::node_style(checked.style) } };
    };
    memo::clear_for_testing();
    test::StyleWalk(ctx, visit, use_memo ? test::StyleWalk::Memo::On : test::StyleWalk::Memo::Off)
        .run(nodes.value());
    if (use_memo) // warm pass over the filled memo must agree too
        test::StyleWalk(ctx,
            [&](const std::string& path, const wxml::WxmlNode&, const BaseStyle& r) {
                EXPECT_EQ(out[path]["style"], style_dump::node_style(r.style)) << path;
                EXPECT_EQ(out[path]["layout"], style_dump::layout_style(r.layout)) << path;
            })
            .run(nodes.value());
    return json::write(out);
}

TEST(StyleGolden, FixturesMatchWithMemoOnAndOff)
{
    const std::filesystem::path root = std::filesystem::path(ZRV_FIXTURES_DIR) / "style";
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        if (!entry.is_directory()) continue;
        ++count;
        SCOPED_TRACE(entry.path().string());
        for (const char* profile : { "skyline", "webview" }) {
            layout_profile::set_active(profile);
            const std::string with_memo = dump_fixture(entry.path(), true);
            const std::string without = dump_fixture(entry.path(), false);
            EXPECT_EQ(with_memo, without) << profile;
            const auto golden = entry.path() / (std::string("expected.") + profile + ".json");
            if (std::getenv("ZORV_UPDATE_GOLDENS")) {
                std::ofstream(golden, std::ios::binary) << without << "\n";
                continue;
            }
            EXPECT_EQ(read_file(golden), without + "\n") << profile;
        }
    }
    layout_profile::set_active("skyline");
    EXPECT_GT(count, 0u);
}

} // namespace
} // namespace zrv::components

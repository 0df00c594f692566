#include "engine/canvas/canvas.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/renderer/components/icon.h"
#include "engine/renderer/components/icon_data.h"
#include "engine/renderer/components/registry.h"
#include "tests/engine/renderer/components/test_support.h"

#include <gtest/gtest.h>

namespace zrv::components {
namespace {

TEST(IconData, GlyphsAndColours)
{
    struct Case {
        const char* type;
        bool glyph;
        float rotation;
        Color color;
    };
    const Color green = Color::rgba(0x09, 0xBB, 0x07), blue = Color::rgba(0x10, 0xAE, 0xFF),
                grey = Color::rgba(0xC8, 0xC8, 0xCD);
    const Case cases[] = {
        { "success", true, 0, green },
        { "download", true, 0, green },
        { "waiting_no_circle", true, 0, blue },
        { "waiting-no-circle", false, 0, grey },
        { "time", true, 0, blue },
        { "warn", true, 0, Color::rgba(0xF7, 0x62, 0x60) },
        { "clear", true, 0, Color::rgba(0xF4, 0x35, 0x30) },
        { "search", true, 0, Color::rgba(0xB2, 0xB2, 0xB2) },
        { "arrow-up", true, 270, grey },
        { "arrow_down", true, 90, grey },
        { "Success", false, 0, grey },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const auto glyph = icon_data::icon_glyph(c.type);
        EXPECT_EQ(glyph.has_value(), c.glyph);
        if (glyph) {
            EXPECT_EQ(glyph->rotation, c.rotation);
        }
        EXPECT_EQ(icon_data::icon_default_color(c.type), c.color);
    }
    EXPECT_EQ(icon_data::icon_glyph("circle")->view_width, 1000);
    EXPECT_EQ(icon_data::icon_glyph("plus")->path, "M11 11V4h2v7h7v2h-7v7h-2v-7H4v-2h7z");
}

TEST(IconData, Markup)
{
    const std::string close = icon_data::icon_svg_markup("close");
    EXPECT_TRUE(
        close.starts_with("<svg viewBox=\"0 0 24 24\" fill=\"currentColor\" fill-rule=\"evenodd\" "
                          "preserveAspectRatio=\"xMidYMid meet\" aria-hidden=\"true\"><path d=\""));
    EXPECT_EQ(close.find("<g"), std::string::npos);
    const std::string down = icon_data::icon_svg_markup("arrow_down");
    EXPECT_TRUE(down.starts_with("<svg viewBox=\"0 0 24 12\""));
    EXPECT_NE(down.find("<g transform=\"translate(24 0) rotate(90)\"><path d="), std::string::npos);
    EXPECT_NE(icon_data::icon_svg_markup("arrow_up").find("translate(0 12) rotate(-90)"),
        std::string::npos);
    EXPECT_EQ(icon_data::icon_svg_markup("nothing"), "");

    const std::string table = icon_data::icon_svg_js_table();
    EXPECT_TRUE(table.starts_with("/*"));
    EXPECT_NE(table.find("*/\nvar __WXICON = {\n  \"success\": '<svg"), std::string::npos);
    EXPECT_TRUE(table.ends_with("</svg>'\n};\n"));
    size_t entries = 0;
    for (size_t at = 0; (at = table.find("\n  \"", at)) != std::string::npos; ++at)
        ++entries;
    EXPECT_EQ(entries, 51u);
}

struct BuiltIcon {
    layout::LayoutTree tree;
    std::optional<RenderNode> node;

    BuiltIcon(std::string_view wxml, std::string_view wxss = "", float scale = 1, float vw = 375)
    {
        ComponentContext ctx = test::context(scale, vw);
        ctx.tree = &tree;
        if (!wxss.empty()) ctx.sheet = test::sheet(wxss);
        node = IconComponent::build(wxml::parse(wxml).value()[0], ctx);
    }
    [[nodiscard]] const layout::LayoutStyle& style() const { return tree.style(node->layout); }
};

TEST(IconComponent, SizeTypeAndColour)
{
    struct Case {
        const char* name;
        const char* wxml;
        const char* wxss;
        float scale;
        std::optional<float> width; // none: stays automatic
        std::optional<float> height;
        const char* type;
        Color color;
    };
    const Color green = Color::rgba(0x09, 0xBB, 0x07);
    const Case cases[] = {
        { "Defaults", "<icon/>", "", 2, 46, 46, "success", green },
        { "PxAndBareAgree", "<icon size=\"40px\"/>", "", 1, 40, 40, "success", green },
        { "Bare", "<icon size=\" 40 \"/>", "", 1, 40, 40, "success", green },
        { "NegativeFallsBack", "<icon size=\"-4\"/>", "", 1, 23, 23, "success", green },
        { "Unreadable", "<icon size=\"big\"/>", "", 1, 23, 23, "success", green },
        { "Rpx", "<icon size=\"100rpx\"/>", "", 1, 50, 50, "success", green },
        { "StyledWidthStays", "<icon class=\"w\"/>", ".w{width:30px}", 1, 30, std::nullopt,
            "success", green },
        { "SheetColour", "<icon class=\"c\" type=\"info\"/>", ".c{color:#123456}", 1, 23, 23,
            "info", Color::rgba(0x12, 0x34, 0x56) },
        { "AttributeWins", "<icon class=\"c\" color=\"red\"/>", ".c{color:#123456}", 1, 23, 23,
            "success", Color::rgba(255, 0, 0) },
        { "BadAttributeKeepsSheet", "<icon class=\"c\" color=\"nope\"/>", ".c{color:#123456}", 1,
            23, 23, "success", Color::rgba(0x12, 0x34, 0x56) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltIcon icon(c.wxml, c.wxss, c.scale, 375);
        ASSERT_TRUE(icon.node);
        EXPECT_EQ(icon.node->tag, "icon");
        EXPECT_EQ(icon.node->text, c.type);
        EXPECT_EQ(icon.node->style.color, c.color);
        const auto& l = icon.style();
        EXPECT_EQ(
            l.size.width.is_length() ? std::optional(l.size.width.value()) : std::nullopt, c.width);
        EXPECT_EQ(l.size.height.is_length() ? std::optional(l.size.height.value()) : std::nullopt,
            c.height);
    }
}

struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int max_alpha = 0;
};

Ink ink_of(const Canvas& canvas)
{
    Ink ink;
    for (uint32_t y = 0; y < canvas.height(); ++y)
        for (uint32_t x = 0; x < canvas.width(); ++x) {
            const Color c = canvas.color_at(x, y);
            if (c.a == 0) continue;
            ink.left = std::min(ink.left, int(x));
            ink.right = std::max(ink.right, int(x));
            ink.top = std::min(ink.top, int(y));
            ink.bottom = std::max(ink.bottom, int(y));
            ink.max_alpha = std::max(ink.max_alpha, int(c.a));
        }
    return ink;
}

Ink draw_icon(const char* type, float opacity = 1)
{
    auto canvas = Canvas::create(48, 48).value();
    RenderNode node;
    node.tag = "icon";
    node.text = type;
    node.style.opacity = opacity;
    registry::DrawCtx ctx { &node, &canvas, nullptr, 0, 0, 48, 48, 1 };
    IconComponent::draw(ctx);
    return ink_of(canvas);
}

TEST(IconComponent, Drawing)
{
    // The upward chevron is the 12 x 24 glyph turned: 48 wide, 24 high, centred.
    const Ink up = draw_icon("arrow-up");
    EXPECT_NEAR(up.top, 12 + 2 * (12 - 11.4), 2);
    EXPECT_NEAR(up.bottom, 12 + 2 * (12 - 2), 2);
    EXPECT_NEAR(up.left, 2 * 4, 2);
    EXPECT_NEAR(up.right, 2 * 20, 2);
    EXPECT_EQ(up.max_alpha, 255);

    EXPECT_EQ(draw_icon("success", 0.5f).max_alpha, 127);
    EXPECT_EQ(draw_icon("waiting-no-circle").right, -1);
    EXPECT_EQ(draw_icon("nothing").right, -1);
}

} // namespace
} // namespace zrv::components

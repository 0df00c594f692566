#include "engine/renderer/components/layout_profile.h"
#include "engine/renderer/components/property.h"
#include "engine/renderer/components/types.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace zrv::components {
namespace {

using namespace test;
using layout::Dimension;
using layout::LayoutStyle;
using wxss::LengthUnit;
using wxss::StyleValue;

struct Decl {
    const char* name;
    StyleValue value;
};

struct Case {
    const char* what;
    std::vector<Decl> decls;
    std::function<void(const LayoutStyle&, const NodeStyle&)> check;
    float scale = 1;
};

void run(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto ctx = context(c.scale);
        ctx.inherited.font_size = 10;
        LayoutStyle layout;
        NodeStyle style;
        for (const Decl& d : c.decls)
            apply_style_property(d.name, d.value, layout, style, ctx);
        c.check(layout, style);
    }
}

TEST(LayoutProperties, DisplayAndPosition)
{
    run({
        { "webkit box then block",
            { { "display", text("-webkit-box") }, { "display", text("block") } },
            [](auto& l, auto& s) {
                EXPECT_EQ(l.display, layout::Display::Block);
                EXPECT_TRUE(s.display_block);
                EXPECT_FALSE(s.webkit_box);
            } },
        { "webkit box", { { "display", text("-webkit-box") } },
            [](auto& l, auto& s) {
                EXPECT_EQ(l.display, layout::Display::Flex);
                EXPECT_TRUE(s.webkit_box);
                EXPECT_EQ(s.inline_level, false);
            } },
        { "unknown keyword", { { "display", text("table") } },
            [](auto& l, auto&) { EXPECT_EQ(l.display, layout::Display::Flex); } },
        { "none", { { "display", StyleValue::make_none() } },
            [](auto& l, auto&) { EXPECT_EQ(l.display, layout::Display::None); } },
        { "fixed then relative",
            { { "position", text("fixed") }, { "position", text("relative") } },
            [](auto& l, auto& s) {
                EXPECT_FALSE(s.fixed);
                EXPECT_TRUE(s.positioned);
                EXPECT_EQ(l.position, layout::Position::Relative);
            } },
        { "absolute then unknown",
            { { "position", text("absolute") }, { "position", text("static") } },
            [](auto& l, auto& s) {
                EXPECT_EQ(l.position, layout::Position::Static);
                EXPECT_TRUE(s.positioned);
            } },
        { "sticky", { { "position", text("-webkit-sticky") } },
            [](auto& l, auto& s) {
                EXPECT_TRUE(s.sticky);
                EXPECT_EQ(l.position, layout::Position::Static);
            } },
    });
}

TEST(LayoutProperties, DisplayUnderProfiles)
{
    auto ctx = context();
    for (const char* profile : { "webview", "skyline" }) {
        ASSERT_TRUE(layout_profile::set_active(profile));
        LayoutStyle l;
        NodeStyle s;
        apply_style_property("display", text("inline-block"), l, s, ctx);
        const bool web = std::string_view(profile) == "webview";
        EXPECT_EQ(l.display, web ? layout::Display::Block : layout::Display::Flex) << profile;
        EXPECT_EQ(s.inline_level, web) << profile;
    }
    layout_profile::set_active("skyline");
}

TEST(LayoutProperties, FlexAlignmentOverflow)
{
    run({
        { "align-self auto", { { "align-self", StyleValue::make_auto() } },
            [](auto& l, auto&) { EXPECT_FALSE(l.align_self); } },
        { "align-self unknown", { { "align-self", text("normal") } },
            [](auto& l, auto&) { EXPECT_EQ(l.align_self, layout::AlignItems::Start); } },
        { "align-items start", { { "align-items", text("start") } },
            [](auto& l, auto&) { EXPECT_EQ(l.align_items, layout::AlignItems::FlexStart); } },
        { "justify-content stretch", { { "justify-content", text("stretch") } },
            [](auto& l, auto&) { EXPECT_EQ(l.justify_content, layout::AlignContent::FlexStart); } },
        { "overflow-x hidden", { { "overflow-x", text("hidden") } },
            [](auto& l, auto& s) {
                EXPECT_EQ(s.overflow, 1);
                EXPECT_EQ(l.overflow_y, layout::Overflow::Hidden);
            } },
        { "overflow auto", { { "overflow", StyleValue::make_auto() } },
            [](auto& l, auto& s) {
                EXPECT_EQ(s.overflow, 3);
                EXPECT_EQ(l.overflow_x, layout::Overflow::Hidden);
            } },
        { "flex 1", { { "flex", num(1) } },
            [](auto& l, auto&) {
                EXPECT_EQ(l.flex_grow, 1);
                EXPECT_EQ(l.flex_shrink, 1);
                EXPECT_EQ(l.flex_basis, Dimension::length(0));
            } },
        { "flex none", { { "flex", num(2) }, { "flex", StyleValue::make_none() } },
            [](auto& l, auto&) { EXPECT_EQ(l.flex_grow, 2); } },
        { "gap two tokens", { { "gap", text("10px 20px") } },
            [](auto& l, auto&) {
                EXPECT_EQ(l.gap.height, Dimension::length(20));
                EXPECT_EQ(l.gap.width, Dimension::length(40));
            },
            2 },
        { "gap one", { { "gap", px(10) } },
            [](auto& l, auto&) {
                EXPECT_EQ(l.gap.height, Dimension::length(20));
                EXPECT_EQ(l.gap.width, Dimension::length(20));
            },
            2 },
        { "aspect 16/9", { { "aspect-ratio", text("16 / 9") } },
            [](auto& l, auto&) { EXPECT_NEAR(*l.aspect_ratio, 16.0f / 9, 1e-5); } },
        { "aspect auto 4/3", { { "aspect-ratio", text("auto 4/3") } },
            [](auto& l, auto&) { EXPECT_NEAR(*l.aspect_ratio, 4.0f / 3, 1e-5); } },
        { "aspect 0 unsets", { { "aspect-ratio", num(2) }, { "aspect-ratio", num(0) } },
            [](auto& l, auto&) { EXPECT_FALSE(l.aspect_ratio); } },
        { "order", { { "order", num(2.7f) } }, [](auto&, auto& s) { EXPECT_EQ(s.order, 2); } },
        { "order unreadable", { { "order", num(3) }, { "order", text("x") } },
            [](auto&, auto& s) { EXPECT_EQ(s.order, 0); } },
        { "flex-flow", { { "flex-flow", text("column wrap") } },
            [](auto& l, auto&) {
                EXPECT_EQ(l.flex_direction, layout::FlexDirection::Column);
                EXPECT_EQ(l.flex_wrap, layout::FlexWrap::Wrap);
            } },
        { "flex-flow later wins", { { "flex-flow", text("wrap nowrap") } },
            [](auto& l, auto&) { EXPECT_EQ(l.flex_wrap, layout::FlexWrap::NoWrap); } },
        { "float none", { { "float", text("left") }, { "float", StyleValue::make_none() } },
            [](auto&, auto& s) { EXPECT_EQ(s.float_side, 0); } },
        { "visibility inherit",
            { { "visibility", text("hidden") }, { "visibility", text("inherit") } },
            [](auto&, auto& s) { EXPECT_TRUE(s.visibility_hidden); } },
        { "flex-direction number", { { "flex-direction", num(1) } },
            [](auto& l, auto&) { EXPECT_EQ(l.flex_direction, layout::FlexDirection::Row); } },
    });
}

TEST(LayoutProperties, SizesMarginsPaddings)
{
    run({
        { "width %", { { "width", len(50, LengthUnit::Percent) } },
            [](auto& l, auto&) { EXPECT_EQ(l.size.width, Dimension::percent(0.5f)); } },
        { "width rpx", { { "width", len(100, LengthUnit::Rpx) } },
            [](auto& l, auto&) { EXPECT_EQ(l.size.width, Dimension::length(100)); }, 2 },
        { "width colour", { { "width", px(3) }, { "width", StyleValue::color(Color {}) } },
            [](auto& l, auto&) { EXPECT_EQ(l.size.width, Dimension::length(3)); } },
        { "width calc with %", { { "width", text("calc(100% - 20px)") } },
            [](auto& l, auto&) { EXPECT_TRUE(l.size.width.is_calc()); } },
        { "infinite and NaN lengths dropped",
            { { "width", px(7) }, { "width", px(std::numeric_limits<float>::infinity()) },
                { "margin", text("10px nanpx") }, { "padding-left", text("inf%") },
                { "margin-top", text("nan%") }, { "gap", text("infpx") },
                { "grid-template-columns", text("inf% nanfr 10px") } },
            [](auto& l, auto&) {
                EXPECT_EQ(l.size.width, Dimension::length(7));
                EXPECT_EQ(l.margin.left, Dimension::length(10));
                EXPECT_EQ(l.margin.top, Dimension::length(10));
                EXPECT_EQ(l.padding.left, Dimension::length(0));
                EXPECT_EQ(l.gap.width, Dimension::length(0));
                EXPECT_TRUE(l.grid_template_columns.empty());
            } },
        { "upper-case units",
            { { "margin", text("1PX 2Rpx") }, { "height", text("calc(10PX + 1VH)") } },
            [](auto& l, auto&) {
                EXPECT_EQ(l.margin.top, Dimension::length(1));
                EXPECT_EQ(l.margin.left, Dimension::length(1));
                EXPECT_NEAR(l.size.height.value(), 16.67f, 1e-3);
            } },
        { "height em", { { "height", len(2, LengthUnit::Em) } },
            [](auto& l, auto&) { EXPECT_EQ(l.size.height, Dimension::length(32)); } },
        { "margin 0 auto", { { "margin", text("0 auto") } },
            [](auto& l, auto&) {
                EXPECT_EQ(l.margin.top, Dimension::length(0));
                EXPECT_TRUE(l.margin.left.is_auto());
                EXPECT_TRUE(l.margin.right.is_auto());
            } },
        { "margin drops bad token", { { "margin", text("10px bogus") } },
            [](auto& l, auto&) { EXPECT_EQ(l.margin.left, Dimension::length(20)); }, 2 },
        { "margin with %", { { "margin", text("10% auto 20px") } },
            [](auto& l, auto&) {
                EXPECT_EQ(l.margin.top, Dimension::percent(0.1f));
                EXPECT_TRUE(l.margin.left.is_auto());
                EXPECT_TRUE(l.margin.right.is_auto());
                EXPECT_EQ(l.margin.bottom, Dimension::length(40));
            },
            2 },
        { "padding % auto goes to main table", { { "padding", text("10% auto") } },
            [](auto& l, auto& s) {
                EXPECT_EQ(l.padding.top, Dimension::length(37.5f));
                EXPECT_EQ(s.padding_top, 37.5f);
            } },
        { "padding-left %", { { "padding-left", len(10, LengthUnit::Percent) } },
            [](auto& l, auto& s) {
                EXPECT_EQ(l.padding.left, Dimension::percent(0.1f));
                EXPECT_FLOAT_EQ(s.padding_left, 37.5f);
            } },
        { "margin-top two % tokens", { { "margin-top", text("10% 20%") } },
            [](auto& l, auto&) { EXPECT_EQ(l.margin.top, Dimension::length(0)); } },
        { "padding scaled", { { "padding", text("1px 2px") } },
            [](auto& l, auto& s) {
                EXPECT_EQ(l.padding.right, Dimension::length(4));
                EXPECT_EQ(s.padding_right, 2);
            },
            2 },
        { "top %", { { "top", len(10, LengthUnit::Percent) } },
            [](auto& l, auto& s) {
                EXPECT_EQ(l.inset.top, Dimension::percent(0.1f));
                EXPECT_NEAR(*s.inset_top, 133.4f, 1e-3);
            },
            2 },
    });
}

TEST(LayoutProperties, Grid)
{
    run({
        { "areas", { { "grid-template-areas", text("\"a a\" \"b ...\"") } },
            [](auto& l, auto&) {
                EXPECT_EQ(l.grid_template_areas,
                    (std::vector<std::vector<std::string>> { { "a", "a" }, { "b", "." } }));
            } },
        { "grid-area ident", { { "grid-area", text("main") } },
            [](auto& l, auto&) {
                EXPECT_EQ(l.grid_row.start, layout::GridPlacement::named("main"));
                EXPECT_EQ(l.grid_column.end, layout::GridPlacement::named("main"));
            } },
        { "grid-area 4 parts", { { "grid-area", text("1 / 2 / 3 / 4") } },
            [](auto& l, auto&) {
                EXPECT_EQ(l.grid_row.start, layout::GridPlacement::line(1));
                EXPECT_EQ(l.grid_row.end, layout::GridPlacement::line(3));
                EXPECT_EQ(l.grid_column.start, layout::GridPlacement::line(2));
                EXPECT_EQ(l.grid_column.end, layout::GridPlacement::line(4));
            } },
        { "grid-column span", { { "grid-column", text("span 2") } },
            [](auto& l, auto&) {
                EXPECT_EQ(l.grid_column.start, layout::GridPlacement::span(2));
                EXPECT_EQ(l.grid_column.end, layout::GridPlacement::automatic());
            } },
        { "bad template empties",
            { { "grid-template-columns", text("1fr 1fr") },
                { "grid-template-columns", text("1fr bogus") } },
            [](auto& l, auto&) { EXPECT_TRUE(l.grid_template_columns.empty()); } },
        { "auto flow", { { "grid-auto-flow", text("column dense") } },
            [](auto& l, auto&) {
                EXPECT_EQ(l.grid_auto_flow, layout::GridAutoFlow::ColumnDense);
            } },
        { "grid-gap one", { { "grid-gap", px(5) } },
            [](auto& l, auto&) { EXPECT_EQ(l.gap.width, Dimension::length(10)); }, 2 },
        { "justify-self bad unsets",
            { { "justify-self", text("end") }, { "justify-self", text("left") } },
            [](auto& l, auto&) { EXPECT_FALSE(l.justify_self); } },
    });
}

TEST(PaintProperties, ColoursBackgroundsBorders)
{
    run({
        { "colour hex", { { "color", text("#f00") } },
            [](auto&, auto& s) { EXPECT_EQ(s.color, Color::rgba(255, 0, 0)); } },
        { "colour length ignored", { { "color", text("red") }, { "color", px(3) } },
            [](auto&, auto& s) { EXPECT_EQ(s.color, Color::rgba(255, 0, 0)); } },
        // A gradient is an image over the background colour: the shorthand sets the colour it
        // names (none when it names none), the longhand keeps the box's.
        { "gradient shorthand clears colour",
            { { "background-color", text("#00f") },
                { "background", text("linear-gradient(90deg, red, blue)") } },
            [](auto&, auto& s) {
                ASSERT_TRUE(s.linear_gradient);
                EXPECT_EQ(s.linear_gradient->angle, 90);
                EXPECT_FALSE(s.background_color);
            } },
        { "gradient shorthand with a colour",
            { { "background",
                text("#0f0 linear-gradient(to top right, red 10rpx, blue 8px) no-repeat") } },
            [](auto&, auto& s) {
                ASSERT_TRUE(s.linear_gradient);
                EXPECT_EQ(s.linear_gradient->corner, LinearGradientSpec::Corner::TopRight);
                ASSERT_EQ(s.linear_gradient->stops.size(), 2u);
                EXPECT_EQ(s.linear_gradient->stops[0].length, 10.0f); // 5 CSS px at scale 2
                EXPECT_EQ(s.linear_gradient->stops[1].length, 16.0f);
                EXPECT_EQ(s.background_color, Color::rgba(0, 255, 0));
            },
            2 },
        { "gradient image keeps colour",
            { { "background-color", text("#00f") },
                { "background-image", text("linear-gradient(red, blue)") } },
            [](auto&, auto& s) {
                EXPECT_TRUE(s.linear_gradient);
                EXPECT_EQ(s.background_color, Color::rgba(0, 0, 255));
            } },
        { "repeating gradient unread",
            { { "background", text("#00f") },
                { "background", text("repeating-linear-gradient(red, blue 10px)") } },
            [](auto&, auto& s) {
                EXPECT_FALSE(s.linear_gradient);
                EXPECT_EQ(s.background_color, Color::rgba(0, 0, 255));
            } },
        { "radial length stops in canvas px",
            { { "background", text("radial-gradient(circle, red 10rpx, lime, blue 20px)") } },
            [](auto&, auto& s) {
                ASSERT_TRUE(s.radial_gradient);
                const auto& stops = s.radial_gradient->stops;
                ASSERT_EQ(stops.size(), 3u);
                EXPECT_EQ(stops[0].length, 10.0f); // 5 CSS px at scale 2
                EXPECT_FALSE(stops[1].length);
                EXPECT_EQ(stops[2].length, 40.0f);
            },
            2 },
        { "radial background clears colour and linear gradient",
            { { "background", text("linear-gradient(red, blue)") },
                { "background",
                    text("radial-gradient(circle 10rpx at 20px 30%, red, blue) no-repeat") } },
            [](auto&, auto& s) {
                ASSERT_TRUE(s.radial_gradient);
                EXPECT_FALSE(s.linear_gradient);
                EXPECT_FALSE(s.background_color);
                EXPECT_TRUE(s.radial_gradient->circle);
                EXPECT_EQ(s.radial_gradient->size, RadialGradientBg::Size::Explicit);
                EXPECT_FLOAT_EQ(s.radial_gradient->radius_x, 10); // 5 CSS px at scale 2
                EXPECT_EQ(s.radial_gradient->center_x, (OriginPart { 1, 40 }));
                EXPECT_EQ(s.radial_gradient->center_y, (OriginPart { 0, 0.3f }));
                ASSERT_EQ(s.radial_gradient->stops.size(), 2u);
            },
            2 },
        { "radial background-image keeps colour",
            { { "background-color", text("#00f") },
                { "background-image", text("radial-gradient(red, blue)") } },
            [](auto&, auto& s) {
                EXPECT_TRUE(s.radial_gradient);
                EXPECT_EQ(s.background_color, Color::rgba(0, 0, 255));
            } },
        { "unclosed radial falls through",
            { { "background-color", text("#00f") },
                { "background-image", text("radial-gradient(red, blue") } },
            [](auto&, auto& s) {
                EXPECT_FALSE(s.radial_gradient);
                EXPECT_EQ(s.background_color, Color::rgba(0, 0, 255));
            } },
        { "url background",
            { { "background", text("#00f") }, { "background", text("url(a.png)") } },
            [](auto&, auto& s) { EXPECT_EQ(s.background_color, Color::rgba(0, 0, 255)); } },
        { "radius two tokens", { { "border-radius", text("4px 8px") } },
            [](auto&, auto& s) {
                EXPECT_EQ(s.radius_top_left, 8);
                EXPECT_EQ(s.radius_bottom_right, 8);
                EXPECT_EQ(s.radius_top_right, 16);
                EXPECT_EQ(s.radius_bottom_left, 16);
                EXPECT_EQ(s.border_radius, 0);
            },
            2 },
        { "radius three tokens", { { "border-radius", text("1px 2px 3px") } },
            [](auto&, auto& s) {
                EXPECT_EQ(s.radius_top_right, 2);
                EXPECT_EQ(s.radius_bottom_left, 2);
                EXPECT_EQ(s.radius_bottom_right, 3);
            } },
        { "border upper-case unit", { { "border", text("2PX solid red") } },
            [](auto&, auto& s) {
                EXPECT_EQ(s.border_width, 2);
                EXPECT_EQ(s.border_color, Color::rgba(255, 0, 0));
            } },
        { "border side", { { "border-top", text("1px solid red") } },
            [](auto&, auto& s) {
                EXPECT_EQ(s.border_top_width, 2);
                EXPECT_EQ(s.border_top_color, Color::rgba(255, 0, 0));
            },
            2 },
        { "border-width scaled", { { "border-left-width", px(3) } },
            [](auto&, auto& s) { EXPECT_EQ(s.border_left_width, 6); }, 2 },
        { "shadow in device px", { { "box-shadow", text("0 2px 4px 1px rgba(0,0,0,.2)") } },
            [](auto&, auto& s) {
                ASSERT_TRUE(s.box_shadow);
                EXPECT_EQ(s.box_shadow->offset_y, 6);
                EXPECT_EQ(s.box_shadow->blur, 12);
                EXPECT_EQ(s.box_shadow->spread, 3);
            },
            3 },
        { "several shadows",
            { { "box-shadow", text("0 1px 2px red, inset 0 0 0 1px blue, 3px 3px green") } },
            [](auto&, auto& s) {
                ASSERT_TRUE(s.box_shadow);
                EXPECT_EQ(s.box_shadow->offset_y, 2);
                ASSERT_EQ(s.more_box_shadows.size(), 2u);
                EXPECT_TRUE(s.more_box_shadows[0].inset);
                EXPECT_EQ(s.more_box_shadows[1].offset_x, 6);
            },
            2 },
        { "matrix transform", { { "transform", text("matrix(1, 0, 0, 1, 5, 6)") } },
            [](auto&, auto& s) {
                ASSERT_TRUE(s.transform);
                EXPECT_EQ(s.transform->translate_x, 10);
                EXPECT_EQ(s.transform->translate_y, 12);
            },
            2 },
        { "shadow none keeps",
            { { "box-shadow", text("1px 1px red") }, { "box-shadow", StyleValue::make_none() } },
            [](auto&, auto& s) { EXPECT_TRUE(s.box_shadow); } },
        { "opacity clamp", { { "opacity", num(1.5f) } },
            [](auto&, auto& s) { EXPECT_EQ(s.opacity, 1); } },
        { "opacity negative", { { "opacity", num(-1) } },
            [](auto&, auto& s) { EXPECT_EQ(s.opacity, 0); } },
        { "opacity percent", { { "opacity", len(50, LengthUnit::Percent) } },
            [](auto&, auto& s) { EXPECT_EQ(s.opacity, 1); } },
        { "z-index trunc", { { "z-index", num(2.9f) } },
            [](auto&, auto& s) { EXPECT_EQ(s.z_index, 2); } },
        { "z-index auto keeps", { { "z-index", num(4) }, { "z-index", StyleValue::make_auto() } },
            [](auto&, auto& s) { EXPECT_EQ(s.z_index, 4); } },
        { "transform px reader", { { "transform", text("translateX(10px) rotate(45deg)") } },
            [](auto&, auto& s) {
                ASSERT_TRUE(s.transform);
                EXPECT_EQ(s.transform->translate_x, 20);
                EXPECT_EQ(s.transform->rotate, 45);
            },
            2 },
        { "origin left", { { "transform-origin", text("left") } },
            [](auto&, auto& s) {
                EXPECT_EQ(s.transform_origin,
                    std::make_pair(OriginPart { 0, 0 }, OriginPart { 0, 0.5f }));
            } },
        { "origin top left swapped", { { "transform-origin", text("top left") } },
            [](auto&, auto& s) {
                EXPECT_EQ(
                    s.transform_origin, std::make_pair(OriginPart { 0, 0 }, OriginPart { 0, 0 }));
            } },
        { "origin left right rejected", { { "transform-origin", text("left right") } },
            [](auto&, auto& s) { EXPECT_FALSE(s.transform_origin); } },
        { "origin px bottom third ignored", { { "transform-origin", text("10px bottom 5px") } },
            [](auto&, auto& s) {
                EXPECT_EQ(
                    s.transform_origin, std::make_pair(OriginPart { 1, 20 }, OriginPart { 0, 1 }));
            },
            2 },
    });
}

TEST(TextProperties, FontsAndText)
{
    run({
        { "weight 700", { { "font-weight", text("700") } },
            [](auto&, auto& s) { EXPECT_EQ(s.font_weight, 1); } },
        { "weight bold", { { "font-weight", text("bold") } },
            [](auto&, auto& s) { EXPECT_EQ(s.font_weight, 1); } },
        { "weight 650", { { "font-weight", num(650) } },
            [](auto&, auto& s) { EXPECT_EQ(s.font_weight, 0); } },
        { "weight bolder", { { "font-weight", text("bolder") } },
            [](auto&, auto& s) { EXPECT_EQ(s.font_weight, 0); } },
        { "weight 600 is bold", { { "font-weight", num(600) } },
            [](auto&, auto& s) { EXPECT_TRUE(font_weight::is_bold(s.font_weight)); } },
        { "weight 900 is bold", { { "font-weight", text("black") } },
            [](auto&, auto& s) { EXPECT_TRUE(font_weight::is_bold(s.font_weight)); } },
        { "weight 500 not bold", { { "font-weight", num(500) } },
            [](auto&, auto& s) { EXPECT_FALSE(font_weight::is_bold(s.font_weight)); } },
        { "line-height factor", { { "line-height", num(1.5f) } },
            [](auto&, auto& s) {
                EXPECT_EQ(s.line_height_factor, 1.5f);
                EXPECT_FALSE(s.line_height);
            } },
        { "line-height px", { { "line-height", num(1.5f) }, { "line-height", px(20) } },
            [](auto&, auto& s) {
                EXPECT_EQ(s.line_height, 20);
                EXPECT_FALSE(s.line_height_factor);
            } },
        { "font-size em uses inherited", { { "font-size", len(2, LengthUnit::Em) } },
            [](auto&, auto& s) { EXPECT_EQ(s.font_size, 20); } },
        { "font-family inherit keeps",
            { { "font-family", text(" Arial ") }, { "font-family", text("inherit") } },
            [](auto&, auto& s) { EXPECT_EQ(*s.font_family, "Arial"); } },
        { "clamp 2", { { "-webkit-line-clamp", num(2) } },
            [](auto&, auto& s) { EXPECT_EQ(s.line_clamp, 2); } },
        { "clamp 0.5", { { "-webkit-line-clamp", num(0.5f) } },
            [](auto&, auto& s) { EXPECT_EQ(s.line_clamp, 0); } },
        { "clamp big", { { "line-clamp", num(70000) } },
            [](auto&, auto& s) { EXPECT_EQ(s.line_clamp, 65535); } },
        { "clamp none", { { "line-clamp", num(3) }, { "line-clamp", StyleValue::make_none() } },
            [](auto&, auto& s) { EXPECT_EQ(s.line_clamp, 0); } },
        { "decoration", { { "text-decoration", text("underline") } },
            [](auto&, auto& s) { EXPECT_EQ(s.text_decoration, 1); } },
        { "decoration with style", { { "text-decoration", text("underline solid") } },
            [](auto&, auto& s) { EXPECT_EQ(s.text_decoration, 0); } },
        { "writing vertical-lr", { { "writing-mode", text("vertical-lr") } },
            [](auto&, auto& s) { EXPECT_EQ(s.writing_mode, 2); } },
        { "writing tb-rl", { { "writing-mode", text("tb-rl") } },
            [](auto&, auto& s) { EXPECT_EQ(s.writing_mode, 1); } },
        { "writing horizontal", { { "writing-mode", text("horizontal-tb") } },
            [](auto&, auto& s) { EXPECT_EQ(s.writing_mode, 0); } },
        { "align end", { { "text-align", text("center") }, { "text-align", text("end") } },
            [](auto&, auto& s) {
                EXPECT_EQ(s.text_align_logical, true);
                EXPECT_EQ(s.text_align, 1);
            } },
        { "align inherit is left",
            { { "text-align", text("right") }, { "text-align", text("inherit") } },
            [](auto&, auto& s) { EXPECT_EQ(s.text_align, 0); } },
        { "direction", { { "direction", text("rtl") } },
            [](auto&, auto& s) { EXPECT_TRUE(s.rtl); } },
        { "white-space", { { "white-space", text("pre-line") } },
            [](auto&, auto& s) { EXPECT_EQ(s.white_space, 4); } },
    });
}

TEST(AnimationProperties, TransitionsAndAnimations)
{
    run({
        { "delay alone", { { "transition-delay", text("0.2s") } },
            [](auto&, auto& s) {
                ASSERT_TRUE(s.transition);
                EXPECT_EQ(s.transition->x1, 0.25f);
                EXPECT_EQ(s.transition->duration, 0);
                EXPECT_FLOAT_EQ(s.transition->delay, 0.2f);
            } },
        { "shorthand then timing",
            { { "transition", text("all 1s 2s") },
                { "transition-timing-function", text("cubic-bezier(0.1, 0.2, 0.3, 0.4), ease") } },
            [](auto&, auto& s) {
                EXPECT_EQ(s.transition->duration, 1);
                EXPECT_EQ(s.transition->delay, 2);
                EXPECT_EQ(s.transition->y2, 0.4f);
            } },
        { "transition none clears",
            { { "transition", text("all 1s, color 2s") },
                { "transition", StyleValue::make_none() } },
            [](auto&, auto& s) {
                EXPECT_FALSE(s.transition);
                EXPECT_TRUE(s.more_transitions.empty());
            } },
        { "several transitions and animations",
            { { "transition", text("opacity 0.3s, transform 1s ease-out") },
                { "animation", text("spin 1s linear infinite, fade 2s steps(3, end)") } },
            [](auto&, auto& s) {
                EXPECT_EQ(s.transition->property, "opacity");
                ASSERT_EQ(s.more_transitions.size(), 1u);
                EXPECT_EQ(s.more_transitions[0].property, "transform");
                EXPECT_EQ(s.more_transitions[0].duration, 1);
                EXPECT_EQ(s.animation->name, "spin");
                ASSERT_EQ(s.more_animations.size(), 1u);
                EXPECT_EQ(s.more_animations[0].timing, Timing::steps(3, false));
            } },
        { "animation-name none",
            { { "animation", text("spin 1s") }, { "animation-name", text("none") } },
            [](auto&, auto& s) { EXPECT_FALSE(s.animation); } },
        { "duration then name",
            { { "animation-duration", text("2s") }, { "animation-name", text("spin, other") } },
            [](auto&, auto& s) {
                EXPECT_EQ(s.animation->name, "spin");
                EXPECT_EQ(s.animation->duration, 2);
            } },
        { "duration as length drops unit", { { "animation-duration", px(2) } },
            [](auto&, auto& s) { EXPECT_FALSE(s.animation); } },
        { "iterations infinite", { { "animation-iteration-count", text("infinite") } },
            [](auto&, auto& s) { EXPECT_TRUE(std::isinf(s.animation->iterations)); } },
        { "iterations unreadable", { { "animation-iteration-count", text("many") } },
            [](auto&, auto& s) { EXPECT_EQ(s.animation->iterations, 1); } },
        { "direction and fill",
            { { "animation-direction", text("alternate-reverse") },
                { "animation-fill-mode", text("both") } },
            [](auto&, auto& s) {
                EXPECT_EQ(s.animation->direction, 3);
                EXPECT_EQ(s.animation->fill, 3);
            } },
        { "timing bad keeps",
            { { "animation-timing-function", text("steps(2, start)") },
                { "animation-timing-function", text("bogus") } },
            [](auto&, auto& s) { EXPECT_EQ(s.animation->timing, Timing::steps(2, true)); } },
    });
}

// A longhand's comma list applies item by item over the base list ("animation-name",
// "transition-property", or the shorthand's list), repeating when shorter and cut when longer,
// whichever of the two is applied first.
TEST(AnimationProperties, LonghandListsApplyPerItem)
{
    auto durations = [](const NodeStyle& s) {
        std::vector<float> out;
        if (s.animation) out.push_back(s.animation->duration);
        for (const AnimationSpec& a : s.more_animations)
            out.push_back(a.duration);
        return out;
    };
    auto names = [](const NodeStyle& s) {
        std::vector<std::string> out;
        if (s.animation) out.push_back(s.animation->name);
        for (const AnimationSpec& a : s.more_animations)
            out.push_back(a.name);
        return out;
    };
    auto transitions = [](const NodeStyle& s) {
        std::vector<std::pair<std::string, float>> out;
        if (s.transition) out.emplace_back(s.transition->property, s.transition->duration);
        for (const Transition& t : s.more_transitions)
            out.emplace_back(t.property, t.duration);
        return out;
    };
    using Pairs = std::vector<std::pair<std::string, float>>;
    run({
        { "transition durations per item",
            { { "transition", text("opacity 1s, transform 1s") },
                { "transition-duration", text("2s, 3s") } },
            [&](auto&, auto& s) {
                EXPECT_EQ(transitions(s), (Pairs { { "opacity", 2 }, { "transform", 3 } }));
            } },
        { "shorter list repeats",
            { { "transition", text("a 1s, b 1s, c 1s") },
                { "transition-duration", text("4s, 5s") } },
            [&](auto&, auto& s) {
                EXPECT_EQ(transitions(s), (Pairs { { "a", 4 }, { "b", 5 }, { "c", 4 } }));
            } },
        { "longer list is cut",
            { { "transition", text("a 1s") }, { "transition-duration", text("2s, 3s") } },
            [&](auto&, auto& s) {
                EXPECT_EQ(transitions(s), (Pairs { { "a", 2 } }));
            } },
        { "properties before durations",
            { { "transition-duration", text("1s, 2s") },
                { "transition-property", text("opacity, transform") } },
            [&](auto&, auto& s) {
                EXPECT_EQ(transitions(s), (Pairs { { "opacity", 1 }, { "transform", 2 } }));
            } },
        { "timing per transition",
            { { "transition-property", text("opacity, transform") },
                { "transition-timing-function",
                    text("linear, cubic-bezier(0.1, 0.2, 0.3, 0.4)") } },
            [&](auto&, auto& s) {
                EXPECT_EQ(s.transition->x1, 0);
                EXPECT_EQ(s.transition->y2, 1);
                ASSERT_EQ(s.more_transitions.size(), 1u);
                EXPECT_EQ(s.more_transitions[0].y2, 0.4f);
            } },
        { "durations before names",
            { { "animation-duration", text("1s, 2s") }, { "animation-name", text("a, b") } },
            [&](auto&, auto& s) {
                EXPECT_EQ(names(s), (std::vector<std::string> { "a", "b" }));
                EXPECT_EQ(durations(s), (std::vector<float> { 1, 2 }));
            } },
        { "names repeat the shorthand's items",
            { { "animation", text("spin 1s linear, fade 2s") },
                { "animation-name", text("a, b, c") } },
            [&](auto&, auto& s) {
                EXPECT_EQ(durations(s), (std::vector<float> { 1, 2, 1 }));
                EXPECT_EQ(s.more_animations[1].timing, Timing::linear());
            } },
        { "shorthand drops earlier lists",
            { { "animation-delay", text("5s, 6s") }, { "animation", text("spin 1s") },
                { "animation-name", text("a, b") } },
            [&](auto&, auto& s) {
                EXPECT_EQ(s.animation->delay, 0);
                EXPECT_EQ(s.more_animations.at(0).delay, 0);
            } },
        { "none leaves its item out",
            { { "animation-duration", text("1s, 2s, 3s") },
                { "animation-name", text("a, none, c") } },
            [&](auto&, auto& s) {
                EXPECT_EQ(names(s), (std::vector<std::string> { "a", "c" }));
                EXPECT_EQ(durations(s), (std::vector<float> { 1, 3 }));
            } },
        { "unreadable item keeps its value",
            { { "animation", text("a 1s steps(2, start), b 1s steps(2, start)") },
                { "animation-timing-function", text("linear, bogus") },
                { "animation-fill-mode", text("both, forwards") },
                { "animation-iteration-count", text("2, infinite") } },
            [&](auto&, auto& s) {
                EXPECT_EQ(s.animation->timing, Timing::linear());
                EXPECT_EQ(s.more_animations.at(0).timing, Timing::steps(2, true));
                EXPECT_EQ(s.more_animations[0].fill, 1);
                EXPECT_TRUE(std::isinf(s.more_animations[0].iterations));
                EXPECT_EQ(s.animation->iterations, 2);
            } },
    });
}

} // namespace
} // namespace zrv::components

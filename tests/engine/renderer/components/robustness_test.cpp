#include "engine/renderer/components/anim_values.h"
#include "engine/renderer/components/css_values.h"
#include "engine/renderer/components/grid.h"
#include "engine/renderer/components/property.h"
#include "engine/renderer/components/style_parse.h"
#include "engine/renderer/components/units.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace zrv::components {
namespace {

// Texts stitched from fragments that sit on the readers' edges (unbalanced parentheses,
// bare units, signs, quotes, multi-byte characters) must never stop the engine.
TEST(ValueReaders, SurviveStitchedText)
{
    static const char* kFragments[] = { "(", ")", ",", " ", "  ", "/", "%", "px", "rpx", "em",
        "rem", "vw", "vh", "s", "ms", "deg", "turn", "rad", "fr", "-", "+", ".", "1", "0", "-2.5",
        "1e40", "nan", "inf", "calc(", "min(", "repeat(", "minmax(", "fit-content(", "span", "auto",
        "none", "linear-gradient(", "cubic-bezier(", "steps(", "translate(", "scale(", "rotate(",
        "skew(", "to ", "left", "top", "center", "#", "#fff", "rgb(", "rgba(0,0,0,.5)", "red",
        "inset", "\"", "'", "[a]", "!important", "\xe2\x80\x83", "\xff", "é", "*", "\t" };
    std::mt19937 rng(12345);
    auto ctx = test::context(2);
    const char* kNames[] = { "width", "margin", "padding-left", "grid-template-columns",
        "grid-area", "grid-row", "transform", "transform-origin", "background", "border",
        "border-radius", "box-shadow", "transition", "animation", "animation-timing-function",
        "font-weight", "line-height", "gap", "aspect-ratio", "flex-flow", "display", "top",
        "-webkit-line-clamp", "grid-template-areas", "order", "font-size",
        "transition-timing-function" };
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int pieces = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < pieces; ++i)
            text += kFragments[rng() % (sizeof kFragments / sizeof kFragments[0])];
        (void)style_parse::split_top_ws(text);
        (void)style_parse::split_top_commas(text);
        (void)style_parse::parse_length_simple(text);
        (void)style_parse::parse_transform(text);
        (void)style_parse::parse_box_shadow(text, 375);
        (void)style_parse::parse_linear_gradient(text);
        (void)style_parse::parse_attr_json(text);
        (void)css_values::parse_transition_shorthand(text);
        (void)css_values::parse_timing_function(text);
        (void)Timing::parse(text);
        (void)AnimationSpec::parse_shorthand(text);
        (void)anim::parse_transform_px(text, 375, 2);
        (void)grid::template_list(text, ctx);
        (void)grid::placement(text);
        (void)grid::areas(text);
        (void)units::parse_inline_value(text);
        layout::LayoutStyle layout;
        NodeStyle style;
        const char* name = kNames[rng() % (sizeof kNames / sizeof kNames[0])];
        apply_style_property(name, wxss::StyleValue::text(text), layout, style, ctx);
        apply_style_property(name, units::parse_inline_value(text), layout, style, ctx);
    }
}

} // namespace
} // namespace zrv::components

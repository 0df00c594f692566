/*
 * Checks the readers that turn CSS text into values: class words, lists, lengths, transforms,
 * shadows, borders, gradients, times, transitions and animations. Most tests parse a short string
 * and compare the fields that come out, so they also fix what each reader does with bad input, be
 * it an empty optional, a default or a dropped item. Gradient tests pass in a length reader,
 * because stop lengths depend on the caller's scale. The animation tests go on to evaluate the
 * parsed timing and spec at given instants, partly against a recorded table from a fixture file.
 */
#include "engine/json/json.h"
#include "engine/renderer/components/anim_values.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/css_values.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/components/radial_gradient.h"
#include "engine/renderer/components/style_parse.h"
#include "engine/renderer/components/types.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

namespace zrv::components {
namespace {

using namespace style_parse;

// An element's classes are the words of its class attribute, split at Unicode white space.
TEST(ClassWords, SplitLikeTheCssWords)
{
    // The samples include the ideographic space, the no-break space and the line separator, which
    // split words, and U+200B, which has no White_Space property in Unicode.
    const char* cases[] = { "", "   ", "a", " a  b\t\nc ", "标题 卡片", "a\u3000b\u00a0c",
        "x\u2028y ", "é\u200bf" };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        wxml::WxmlNode node = wxml::WxmlNode::new_element("view");
        node.set_attr("class", text);
        // The expected list comes from css_text::words, so the test holds the two splitters to the
        // same result instead of to a fixed list.
        std::vector<std::string> expected;
        for (std::string_view w : css_text::words(text))
            expected.emplace_back(w);
        EXPECT_EQ(event_attr::get_classes(node), expected);
    }
    EXPECT_TRUE(event_attr::get_classes(wxml::WxmlNode::new_element("view")).empty());
}

TEST(StyleParse, Splitting)
{
    // Spaces inside parentheses don't split, which keeps a colour function in one piece for the
    // shadow and border syntax.
    EXPECT_EQ(split_top_ws("1px solid rgba(0, 0, 0, 0.5)"),
        (std::vector<std::string> { "1px", "solid", "rgba(0, 0, 0, 0.5)" }));
    EXPECT_EQ(split_top_ws("  a   b "), (std::vector<std::string> { "a", "b" }));
    // An empty item between two commas is kept, but the one after a trailing comma is dropped.
    EXPECT_EQ(split_top_commas("a,,b"), (std::vector<std::string> { "a", "", "b" }));
    EXPECT_EQ(split_top_commas("f(a,b), c,"), (std::vector<std::string> { "f(a,b)", "c" }));
    // After a stray ")" the depth is negative and nothing splits any more.
    EXPECT_EQ(split_top_commas(") a, b"), (std::vector<std::string> { ") a, b" }));
}

TEST(StyleParse, LengthSimple)
{
    EXPECT_EQ(parse_length_simple("10rpx"), (LengthWithUnit { 10, "rpx" }));
    EXPECT_EQ(parse_length_simple("2rem"), (LengthWithUnit { 2, "rem" }));
    // A number without a unit counts as px.
    EXPECT_EQ(parse_length_simple("1.5"), (LengthWithUnit { 1.5f, "px" }));
    EXPECT_EQ(parse_length_simple("5%%"), (LengthWithUnit { 5, "%" }));
    EXPECT_FALSE(parse_length_simple("auto"));
    // Units in any letter case; the unit comes back in lower case.
    EXPECT_EQ(parse_length_simple("10PX"), (LengthWithUnit { 10, "px" }));
    EXPECT_EQ(parse_length_simple("3RPX"), (LengthWithUnit { 3, "rpx" }));
    EXPECT_FALSE(parse_length_simple(""));
}

TEST(StyleParse, Transform)
{
    Transform t = parse_transform("translate(10px, 20px) scale(2) rotate(45deg)");
    EXPECT_EQ(t.translate_x, 10);
    EXPECT_EQ(t.translate_y, 20);
    EXPECT_EQ(t.scale_x, 2);
    EXPECT_EQ(t.scale_y, 2);
    EXPECT_EQ(t.rotate, 45);
    t = parse_transform("scale(2, 3)");
    EXPECT_EQ(t.scale_x, 2);
    EXPECT_EQ(t.scale_y, 3);
    // A later function of the same kind replaces the earlier one and does not add to it: 10px then
    // 20px gives 20, not 30.
    EXPECT_EQ(parse_transform("translateX(10px) translateX(20px)").translate_x, 20);
    EXPECT_EQ(parse_transform("matrix(1,0,0,1,0,0)"), Transform {});
    // A stray closing parenthesis in front makes the whole text unreadable, and the result is the
    // default transform.
    EXPECT_EQ(parse_transform(") rotate(5deg)"), Transform {});
    EXPECT_EQ(parse_transform("skew(10deg, 20deg)").skew_y, 20);
}

TEST(StyleParse, MatrixTransformParts)
{
    struct Case {
        const char* text;
        Transform expected;
    };
    // Builds a transform from the six parts that vary here; skew_y keeps its default, and the loop
    // checks it against 0.
    auto tf = [](float tx, float ty, float sx, float sy, float rotate, float skew_x) {
        Transform t;
        t.translate_x = tx;
        t.translate_y = ty;
        t.scale_x = sx;
        t.scale_y = sy;
        t.rotate = rotate;
        t.skew_x = skew_x;
        return t;
    };
    // A matrix is split into translation, scale, rotation and x skew. The first column gives the
    // rotation, so (0, 1) is 90 degrees, and a third entry of 0.5 gives a skew of atan(0.5), about
    // 26.565 degrees. A mirrored x axis must come out as scale -1 without rotation. An all-zero
    // matrix keeps its translation. A nan entry or a wrong number of entries gives the default
    // transform.
    const Case cases[] = {
        { "matrix(1, 0, 0, 1, 10, 20)", tf(10, 20, 1, 1, 0, 0) },
        { "matrix(2,0,0,3,0,0)", tf(0, 0, 2, 3, 0, 0) },
        { "matrix(0, 1, -1, 0, 0, 0)", tf(0, 0, 1, 1, 90, 0) },
        { "matrix(1, 0, 0.5, 1, 0, 0)", tf(0, 0, 1, 1, 0, 26.56505f) },
        { "matrix(-1, 0, 0, 1, 0, 0)", tf(0, 0, -1, 1, 0, 0) },
        { "matrix(0, 0, 0, 0, 4, 5)", tf(4, 5, 0, 0, 0, 0) },
        { "matrix(1, 0, 0, 1, nan, 0)", Transform {} },
        { "matrix(1, 0, 0, 1, 0)", Transform {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Transform t = parse_transform(c.text);
        EXPECT_NEAR(t.translate_x, c.expected.translate_x, 1e-4);
        EXPECT_NEAR(t.translate_y, c.expected.translate_y, 1e-4);
        EXPECT_NEAR(t.scale_x, c.expected.scale_x, 1e-4);
        EXPECT_NEAR(t.scale_y, c.expected.scale_y, 1e-4);
        EXPECT_NEAR(t.rotate, c.expected.rotate, 1e-3);
        EXPECT_NEAR(t.skew_x, c.expected.skew_x, 1e-3);
        EXPECT_EQ(t.skew_y, 0);
    }
    // The animation reader takes matrices too, translation in device px.
    const auto t = anim::parse_transform_px("matrix(0, 2, -2, 0, 10, 20)", 375, 2);
    ASSERT_TRUE(t);
    // Only the translation is multiplied by the scale, 10 * 2 = 20. The scale of 2 checked below
    // comes from the matrix itself, the length of its first column (0, 2).
    EXPECT_NEAR(t->translate_x, 20, 1e-4);
    EXPECT_NEAR(t->translate_y, 40, 1e-4);
    EXPECT_NEAR(t->rotate, 90, 1e-3);
    EXPECT_NEAR(t->scale_x, 2, 1e-4);
}

TEST(StyleParse, ValueLists)
{
    auto shadows = parse_box_shadow_list("0 1px 2px #000, inset 0 0 0 3px #fff", 375);
    ASSERT_EQ(shadows.size(), 2u);
    EXPECT_FALSE(shadows[0].inset);
    EXPECT_TRUE(shadows[1].inset);
    // The fourth length is the spread. The inset keyword comes first and must not count as one of
    // the lengths.
    EXPECT_EQ(shadows[1].spread, 3);
    EXPECT_TRUE(parse_box_shadow_list("none", 375).empty());

    auto transitions
        = css_values::parse_transition_list("opacity 0.3s, transform 1s ease-in 2s, none");
    // Three items are written but two come back, because the "none" item is dropped.
    ASSERT_EQ(transitions.size(), 2u);
    EXPECT_EQ(transitions[0].property, "opacity");
    EXPECT_EQ(transitions[1].property, "transform");
    // The first time is the duration and the second the delay, even with a timing function between
    // them.
    EXPECT_FLOAT_EQ(transitions[1].delay, 2);
    EXPECT_EQ(transitions[1].x1, 0.42f);
    // A time alone is enough for a transition, and the property then defaults to "all".
    EXPECT_EQ(css_values::parse_transition_list("1s")[0].property, "all");

    // The commas inside steps() and cubic-bezier() must not end a list item, or this would come
    // apart into more than two animations.
    auto animations
        = AnimationSpec::parse_list("a 1s steps(2, start), b 2s cubic-bezier(0, 0, 1, 1) 3");
    ASSERT_EQ(animations.size(), 2u);
    EXPECT_EQ(animations[0].timing, Timing::steps(2, true));
    EXPECT_EQ(animations[1].name, "b");
    EXPECT_EQ(animations[1].iterations, 3);
}

TEST(StyleParse, BoxShadow)
{
    EXPECT_FALSE(parse_box_shadow("none", 375));
    auto s = parse_box_shadow("0 2px 4px rgba(0,0,0,.2)", 375);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->offset_y, 2);
    EXPECT_EQ(s->blur, 4);
    EXPECT_EQ(s->spread, 0);
    // An alpha of .2 is stored as a byte: 0.2 * 255 = 51.
    EXPECT_EQ(s->color.a, 51);
    s = parse_box_shadow("inset 0 0 0 3px #fff", 375);
    EXPECT_TRUE(s->inset);
    EXPECT_EQ(s->spread, 3);
    EXPECT_EQ(s->color, Color::rgba(255, 255, 255));
    // The second argument is the viewport width: at 375, 10rpx is 5px.
    EXPECT_EQ(parse_box_shadow("10rpx 0", 375)->offset_x, 5);
    // Empty text is not the same as "none": it gives a shadow with default fields, where "none"
    // gives no shadow at all.
    s = parse_box_shadow("", 375);
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, BoxShadow {});
}

TEST(StyleParse, Borders)
{
    auto side = parse_border_side("1px solid red", 375, 2);
    // Border widths are stored already scaled: 1px at scale 2 is 2.
    EXPECT_EQ(side.width, 2);
    EXPECT_EQ(side.color, Color::rgba(255, 0, 0));
    NodeStyle style;
    style.border_width = 7;
    parse_border_shorthand("solid", style, 375, 2);
    // A shorthand without a width or colour leaves those fields as they were, so the 7 set above
    // survives and the colour stays unset.
    EXPECT_EQ(style.border_width, 7);
    EXPECT_FALSE(style.border_color);
    parse_border_shorthand("20rpx dashed #00f", style, 375, 2);
    // Both factors apply: 20rpx is 10px at a width of 375, and the scale of 2 makes it 20.
    EXPECT_EQ(style.border_width, 20);
    EXPECT_EQ(style.border_color, Color::rgba(0, 0, 255));
}

TEST(StyleParse, LinearGradient)
{
    using Corner = LinearGradientSpec::Corner;
    // An empty angle marks text that must not parse. The corner has a default so that rows without
    // a corner keyword can leave it out.
    struct Case {
        const char* text;
        std::optional<float> angle;
        std::vector<float> positions;
        Corner corner = Corner::None;
    };
    // The default direction is 180 degrees. A stop without a position takes its index divided by
    // the last index, so green in the second row sits at 1/2. Positions are clamped to 0 and 1. A
    // corner keyword, in either word order, sets a 45-degree diagonal angle and also records the
    // corner. The function name must be in lower case, and a gradient without stops is refused.
    const Case cases[] = {
        { "linear-gradient(red, blue)", 180, { 0, 1 } },
        { "linear-gradient(to right, red 20%, green, blue)", 90, { 0.2f, 0.5f, 1 } },
        { "linear-gradient(45deg, red)", 45, { 0 } },
        { "linear-gradient(0.25turn, red 150%, blue -10%)", 90, { 0, 1 } },
        { "linear-gradient(to top left, red, nonsense, blue)", 315, { 0, 1 }, Corner::TopLeft },
        { "linear-gradient(to right top, red, blue)", 45, { 0, 1 }, Corner::TopRight },
        { "linear-gradient(to bottom right, red, blue)", 135, { 0, 1 }, Corner::BottomRight },
        { "linear-gradient(to left bottom, red, blue)", 225, { 0, 1 }, Corner::BottomLeft },
        { "linear-gradient(to right)", std::nullopt, {} },
        { "Linear-Gradient(red, blue)", std::nullopt, {} },
        { "linear-gradient(", std::nullopt, {} },
    };
    for (const Case& c : cases) {
        auto g = parse_linear_gradient(c.text);
        ASSERT_EQ(g.has_value(), c.angle.has_value()) << c.text;
        // Rows that were expected to fail end here, since there is no gradient to compare.
        if (!g) continue;
        EXPECT_NEAR(g->angle, *c.angle, 1e-3) << c.text;
        EXPECT_EQ(g->corner, c.corner) << c.text;
        ASSERT_EQ(g->stops.size(), c.positions.size()) << c.text;
        for (size_t i = 0; i < c.positions.size(); ++i)
            EXPECT_NEAR(g->stops[i].position, c.positions[i], 1e-6) << c.text;
    }
    // Sorted by position: blue (clamped to 0) before red (clamped to 1).
    auto g = parse_linear_gradient("linear-gradient(0.25turn, red 150%, blue -10%)");
    EXPECT_EQ(g->stops[0].color, Color::rgba(0, 0, 255));
    // Length stops, read by the caller's reader (here 2 canvas px per px), wait for the box:
    // the written order stays. A position the reader cannot read leaves the stop unreadable;
    // without a reader every length is.
    const StopLengthReader px2 = [](std::string_view t) -> std::optional<float> {
        if (!t.ends_with("px")) return std::nullopt;
        auto n = css_text::number(t.substr(0, t.size() - 2));
        return n ? std::optional<float>(*n * 2) : std::nullopt;
    };
    // Four stops are written and three come back: the reader rejects "3qq", which drops white.
    // With lengths present the list is not sorted, so 5px stays behind 30px although it is
    // smaller.
    g = parse_linear_gradient(
        "linear-gradient(90deg, red 30px, lime 50%, rgba(0, 0, 255, 0.5) 5px, white 3qq)", px2);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->stops.size(), 3u);
    EXPECT_EQ(g->stops[0].length, 60.0f);
    EXPECT_EQ(g->stops[1].position, 0.5f);
    // Position and length are separate fields: a percentage stop leaves the length empty, which
    // tells it apart from one that waits for the box.
    EXPECT_FALSE(g->stops[1].length);
    EXPECT_EQ(g->stops[2].color.b, 255);
    EXPECT_EQ(g->stops[2].length, 10.0f);
    g = parse_linear_gradient("linear-gradient(red 30px, blue)");
    ASSERT_TRUE(g);
    // Only blue is left, because red has a length that nothing can read.
    EXPECT_EQ(g->stops.size(), 1u);

    // Stops at equal positions keep their order, however many there are.
    std::string many = "linear-gradient(to right";
    constexpr int kStops = 20'000;
    // The colour encodes the index: red is i % 256 and green is i / 256, so r + 256 g equals i.
    // The integer division i / 200 gives each run of 200 stops the same whole percentage, falling
    // from 100 to 1, so the sort has to reverse the runs without disturbing the order inside them.
    for (int i = 0; i < kStops; ++i)
        many += fmt::format(", rgb({}, {}, 0) {}%", i % 256, i / 256, 100 - i / 200);
    many += ")";
    g = parse_linear_gradient(many);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->stops.size(), size_t(kStops));
    for (size_t i = 1; i < g->stops.size(); ++i) {
        const auto& a = g->stops[i - 1];
        const auto& b = g->stops[i];
        ASSERT_LE(a.position, b.position) << i;
        // Within one position the source order (r + 256 g increasing) is kept.
        if (a.position == b.position) {
            ASSERT_LT(a.color.r + 256 * a.color.g, b.color.r + 256 * b.color.g) << i;
        }
    }
}

TEST(StyleParse, GradientStopsSortStably)
{
    // Many stops in descending order (bench/style times this), and equal positions that must
    // keep their written order.
    std::string text = "linear-gradient(red 100%";
    // Here the division is in floating point, so the positions fall from 99.995% in steps of
    // 0.005% and the sorter gets its input fully reversed.
    for (int i = 19999; i > 0; --i)
        text += ", blue " + std::to_string(i / 200.0) + "%";
    text += ", lime 0%, blue 0%";
    text += ")";
    auto g = parse_linear_gradient(text);
    ASSERT_TRUE(g);
    EXPECT_TRUE(std::is_sorted(g->stops.begin(), g->stops.end(),
        [](const GradientStop& a, const GradientStop& b) { return a.position < b.position; }));
    // Red was written first at 100% and must end last. Lime and blue share 0%, and lime was
    // written earlier, so it takes the front.
    EXPECT_EQ(g->stops.back().color, Color::rgba(255, 0, 0));
    EXPECT_EQ(g->stops[0].color, Color::rgba(0, 255, 0));
    // A nan% position counts as none: the stop takes its place in the list.
    g = parse_linear_gradient("linear-gradient(red nan%, blue)");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->stops[0].position, 0);
    EXPECT_EQ(g->stops[0].color, Color::rgba(255, 0, 0));
}

TEST(RadialGradient, Stops)
{
    auto s = radial_gradient::parse_stop("red");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->color, Color::rgba(255, 0, 0));
    // A bare colour is a valid stop; the empty position leaves the placing to the gradient parser.
    EXPECT_FALSE(s->position);
    s = radial_gradient::parse_stop("rgba(0, 0, 255, 0.5) 40%");
    ASSERT_TRUE(s);
    EXPECT_FLOAT_EQ(*s->position, 0.4f);
    EXPECT_EQ(s->color.b, 255);
    EXPECT_FALSE(radial_gradient::parse_stop("red 40px")); // no length reader
    // A stub reader that knows two texts. The second returns infinity, as a length too large for a
    // float would, to show that the stop parser also checks what the reader hands back.
    const radial_gradient::LengthReader px2 = [](std::string_view t) -> std::optional<float> {
        if (t == "40px") return 80.0f;
        if (t == "1e39px") return std::numeric_limits<float>::infinity();
        return std::nullopt;
    };
    s = radial_gradient::parse_stop("red 40px", px2);
    ASSERT_TRUE(s);
    // A stop read as a length has no position, as the fraction is not known until the box is.
    EXPECT_FALSE(s->position);
    EXPECT_EQ(s->length, 80.0f);
    EXPECT_FALSE(radial_gradient::parse_stop("red 40qq", px2));
    EXPECT_FALSE(radial_gradient::parse_stop("red 1e39px", px2));
    EXPECT_FALSE(radial_gradient::parse_stop("nonsense 40px", px2));
    EXPECT_FALSE(radial_gradient::parse_stop("nonsense 40%"));
    EXPECT_FALSE(radial_gradient::parse_stop("red x%"));
    EXPECT_FALSE(radial_gradient::parse_stop("circle"));
}

TEST(RadialGradient, Reading)
{
    using Size = RadialGradientBg::Size;
    // Reads "<n>px" only, as 2 canvas px per CSS px.
    const radial_gradient::LengthReader px2 = [](std::string_view t) -> std::optional<float> {
        if (!t.ends_with("px")) return std::nullopt;
        auto n = css_text::number(t.substr(0, t.size() - 2));
        return n ? std::optional<float>(*n * 2) : std::nullopt;
    };
    // Rows that must not parse stop after the reads flag. Their other fields are zero-initialised
    // and not compared, because the loop skips them.
    struct Case {
        const char* name;
        const char* text;
        bool reads;
        bool circle;
        Size size;
        OriginPart x, y;
        float rx, ry;
        std::vector<float> positions;
    };
    // In these rows an origin part starts with 0 when the second number is a fraction of the box,
    // and with 1 when it is a length in canvas px. The centre is therefore { 0, 0.5 }, and 10px
    // through the reader is { 1, 20 }.
    const OriginPart mid { 0, 0.5f };
    // One radius makes a circle and two an ellipse, with lengths doubled by the reader. For
    // keyword sizes the radii stay 0, since they depend on the box. A centre given on one axis
    // leaves the other in the middle. An unreadable prelude such as "foo" is skipped and the
    // defaults hold, while an unreadable stop is dropped without moving the others.
    const Case cases[] = {
        { "defaults", "radial-gradient(red, blue)", true, false, Size::FarthestCorner, mid, mid, 0,
            0, { 0, 1 } },
        { "circle at corner", "radial-gradient(circle at top left, red, blue 50%)", true, true,
            Size::FarthestCorner, { 0, 0 }, { 0, 0 }, 0, 0, { 0, 0.5f } },
        { "fraction centre", "radial-gradient(at 30% 70%, red, blue)", true, false,
            Size::FarthestCorner, { 0, 0.3f }, { 0, 0.7f }, 0, 0, { 0, 1 } },
        { "one radius", "radial-gradient(20px, red, blue)", true, true, Size::Explicit, mid, mid,
            40, 40, { 0, 1 } },
        { "two radii", "radial-gradient(20px 10px, red, blue)", true, false, Size::Explicit, mid,
            mid, 40, 20, { 0, 1 } },
        { "keyword size", "radial-gradient(ellipse closest-side at left, red, blue)", true, false,
            Size::ClosestSide, { 0, 0 }, mid, 0, 0, { 0, 1 } },
        { "length centre", "radial-gradient(circle farthest-side at 10px bottom, red, blue)", true,
            true, Size::FarthestSide, { 1, 20 }, { 0, 1 }, 0, 0, { 0, 1 } },
        { "unread prelude", "radial-gradient(foo, red, blue)", true, false, Size::FarthestCorner,
            mid, mid, 0, 0, { 0, 1 } },
        { "unread stop keeps places", "radial-gradient(red, nonsense, blue)", true, false,
            Size::FarthestCorner, mid, mid, 0, 0, { 0, 1 } },
        { "sorted and clamped", "radial-gradient(red 150%, green, blue -20%)", true, false,
            Size::FarthestCorner, mid, mid, 0, 0, { 0, 0.5f, 1 } },
        { "upper case", "Radial-Gradient(red, blue)", false },
        { "unclosed", "radial-gradient(red, blue", false },
        { "no stops", "radial-gradient(circle)", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = radial_gradient::parse_radial_gradient(c.text, px2);
        ASSERT_EQ(g.has_value(), c.reads);
        if (!g) continue;
        EXPECT_EQ(g->circle, c.circle);
        EXPECT_EQ(g->size, c.size);
        EXPECT_EQ(g->center_x, c.x);
        EXPECT_EQ(g->center_y, c.y);
        EXPECT_EQ(g->radius_x, c.rx);
        EXPECT_EQ(g->radius_y, c.ry);
        ASSERT_EQ(g->stops.size(), c.positions.size());
        for (size_t i = 0; i < c.positions.size(); ++i)
            EXPECT_NEAR(g->stops[i].position, c.positions[i], 1e-6);
    }
    auto g = radial_gradient::parse_radial_gradient(
        "radial-gradient(red 150%, green, blue -20%)", px2);
    // Colours must travel with their positions through the sort: blue was written last at -20%, is
    // clamped to 0 and comes first.
    EXPECT_EQ(g->stops[0].color, Color::rgba(0, 0, 255));
    EXPECT_EQ(g->stops[2].color, Color::rgba(255, 0, 0));
    // Length stops wait for the box: the written order stays, a stop written as a length (also
    // the first, which is no prelude) keeps it in canvas px, the others their places.
    g = radial_gradient::parse_radial_gradient(
        "radial-gradient(red 30px, lime 90%, rgb(0, 0, 255) 5px, white)", px2);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->stops.size(), 4u);
    EXPECT_EQ(g->size, Size::FarthestCorner);
    EXPECT_EQ(g->stops[0].length, 60.0f);
    EXPECT_EQ(g->stops[1].position, 0.9f);
    EXPECT_FALSE(g->stops[1].length);
    EXPECT_EQ(g->stops[2].color, Color::rgba(0, 0, 255));
    EXPECT_EQ(g->stops[2].length, 10.0f);
    // White has no position and is the last of four stops, so it gets 3/3 = 1, counted by its
    // place in the written list.
    EXPECT_EQ(g->stops[3].position, 1.0f);
}

TEST(StyleParse, AttrJson)
{
    // Single-quoted strings are accepted, but a key without quotes is not, and gives null like
    // empty text.
    EXPECT_EQ(parse_attr_json("{'a': 1}"), JsonValue({ { "a", 1 } }));
    EXPECT_TRUE(parse_attr_json("").is_null());
    EXPECT_TRUE(parse_attr_json("{a:1}").is_null());
    // Nesting beyond the reader's depth limit reads as null instead of recursing on.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_TRUE(parse_attr_json(deep).is_null());
}

TEST(CssValues, Times)
{
    EXPECT_FLOAT_EQ(css_values::parse_css_time("200ms"), 0.2f);
    EXPECT_FLOAT_EQ(css_values::parse_css_time("0.3s"), 0.3f);
    // This reader is lenient: a number without a unit means seconds, and unreadable text gives 0,
    // so a caller can't tell "fast" from "0s". Negative times pass through.
    EXPECT_FLOAT_EQ(css_values::parse_css_time("0.3"), 0.3f);
    EXPECT_FLOAT_EQ(css_values::parse_css_time("fast"), 0);
    EXPECT_FLOAT_EQ(css_values::parse_css_time("-1s"), -1);
}

TEST(CssValues, TimingFunctions)
{
    using A = std::array<float, 4>;
    EXPECT_EQ(css_values::parse_timing_function("cubic-bezier(0.1, 0.7, 1.0, 0.1)"),
        (A { 0.1f, 0.7f, 1.0f, 0.1f }));
    // Anything this reader can't express as four curve numbers falls back to the ease curve. That
    // covers a bezier with three numbers, steps(), and keywords in upper case: "EASE-IN" gives
    // ease, not ease-in.
    EXPECT_EQ(
        css_values::parse_timing_function("cubic-bezier(1,2,3)"), (A { 0.25f, 0.1f, 0.25f, 1 }));
    EXPECT_EQ(css_values::parse_timing_function("EASE-IN"), (A { 0.25f, 0.1f, 0.25f, 1 }));
    EXPECT_EQ(css_values::parse_timing_function(" ease-in-out "), (A { 0.42f, 0, 0.58f, 1 }));
    EXPECT_EQ(css_values::parse_timing_function("steps(4)"), (A { 0.25f, 0.1f, 0.25f, 1 }));
}

TEST(CssValues, TransitionShorthand)
{
    auto t = css_values::parse_transition_shorthand("opacity 0.3s ease-in 100ms");
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(t->duration, 0.3f);
    EXPECT_FLOAT_EQ(t->delay, 0.1f);
    EXPECT_EQ(t->x1, 0.42f);
    // Of a comma list, only the first item is read.
    EXPECT_FLOAT_EQ(css_values::parse_transition_shorthand("all 300ms, color 1s")->duration, 0.3f);
    EXPECT_FALSE(css_values::parse_transition_shorthand("none"));
    // A transition without a duration, or with one of zero, gives no result, so there is nothing
    // to run.
    EXPECT_FALSE(css_values::parse_transition_shorthand("opacity"));
    EXPECT_FALSE(css_values::parse_transition_shorthand("opacity 0s"));
    t = css_values::parse_transition_shorthand("transform 0.2s cubic-bezier(0.1, 0.7, 1.0, 0.1)");
    EXPECT_EQ(t->y2, 0.1f);
    // A property name ending in "s" is not a time: the duration stays the duration.
    t = css_values::parse_transition_shorthand("border-radius 0.3s");
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(t->duration, 0.3f);
    EXPECT_FLOAT_EQ(t->delay, 0);
}

TEST(AnimValues, TimingParse)
{
    // A step count of 0 is raised to 1, while negative, fractional and missing counts are refused.
    // The flag is true for a jump at the start of each step; jump-both gets the same value as a
    // jump at the end.
    EXPECT_EQ(Timing::parse("steps(0)"), Timing::steps(1, false));
    EXPECT_EQ(Timing::parse("steps(2, jump-start)"), Timing::steps(2, true));
    EXPECT_EQ(Timing::parse("steps(2, jump-both)"), Timing::steps(2, false));
    EXPECT_FALSE(Timing::parse("steps(-1)"));
    EXPECT_FALSE(Timing::parse("steps(1.5)"));
    EXPECT_FALSE(Timing::parse("steps()"));
    // Unreadable arguments are skipped before counting, so the four numbers around x still make a
    // curve. Three numbers do not.
    EXPECT_EQ(Timing::parse("cubic-bezier(1, x, 2, 3, 4)"), Timing::bezier(1, 2, 3, 4));
    EXPECT_FALSE(Timing::parse("cubic-bezier(1, 2, 3)"));
    EXPECT_FALSE(Timing::parse("EASE"));
    EXPECT_EQ(Timing::parse("step-start"), Timing::steps(1, true));
}

TEST(AnimValues, TimesAndShorthand)
{
    EXPECT_FLOAT_EQ(*anim::parse_time("250ms"), 0.25f);
    EXPECT_FLOAT_EQ(*anim::parse_time("2s"), 2);
    // Stricter than css_values::parse_css_time: a time must have its unit here. That lets the
    // animation shorthand take a bare number as the iteration count.
    EXPECT_FALSE(anim::parse_time("2"));
    EXPECT_FALSE(anim::parse_time(""));

    auto a = AnimationSpec::parse_shorthand("spin 1s 2s infinite alternate both");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, "spin");
    EXPECT_EQ(a->duration, 1);
    EXPECT_EQ(a->delay, 2);
    // The keyword "infinite" is stored as floating-point infinity, so code that uses the count
    // must not convert it to an integer unchecked.
    EXPECT_TRUE(std::isinf(a->iterations));
    // Direction and fill are stored as numbers: "alternate" is 2 and "both" is 3.
    EXPECT_EQ(a->direction, 2);
    EXPECT_EQ(a->fill, 3);
    // Parts are told apart by their form and not by their place, so the name may follow the
    // duration.
    a = AnimationSpec::parse_shorthand("1s fade 3");
    EXPECT_EQ(a->name, "fade");
    EXPECT_EQ(a->iterations, 3);
    EXPECT_FALSE(AnimationSpec::parse_shorthand("none"));
    EXPECT_FALSE(AnimationSpec::parse_shorthand(""));
    // A name is required: times and a timing function alone make no animation.
    EXPECT_FALSE(AnimationSpec::parse_shorthand("1s linear"));
    EXPECT_EQ(AnimationSpec::parse_shorthand("a 1s, b 2s")->name, "a");
    // Timing functions keep their arguments, spaced or not, and their commas end no item.
    struct Case {
        const char* text;
        Timing timing;
        const char* name;
        float duration;
    };
    const Case cases[] = {
        { "fade 1s steps(4, end)", Timing::steps(4, false), "fade", 1 },
        { "fade 1s steps(3,start) 2s", Timing::steps(3, true), "fade", 1 },
        { "spin cubic-bezier(0.1, 0.7, 1.0, 0.1) 500ms", Timing::bezier(0.1f, 0.7f, 1.0f, 0.1f),
            "spin", 0.5f },
        { "cubic-bezier(.2,0,.8,1) 3s spin, other 2s linear", Timing::bezier(0.2f, 0, 0.8f, 1),
            "spin", 3 },
    };
    // The times after a function must still be found, as must the name in front of or behind it.
    // In the last row the commas inside cubic-bezier() are passed over, and the one after "spin"
    // ends the item.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        a = AnimationSpec::parse_shorthand(c.text);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->timing, c.timing);
        EXPECT_EQ(a->name, c.name);
        EXPECT_FLOAT_EQ(a->duration, c.duration);
    }
    EXPECT_EQ(AnimationSpec::parse_shorthand("fade 1s steps(3,start) 2s")->delay, 2);
}

TEST(AnimValues, TransformPx)
{
    auto t = anim::parse_transform_px(
        "translate(10rpx, 50%) rotate(0.5turn) scale3d(2, 3, 4)", 375, 2);
    ASSERT_TRUE(t);
    // Lengths come out in device px: 10rpx is 5px at a width of 375, times 2 is 10. The percentage
    // can't be resolved without the box, so it is kept as the fraction 0.5 in a field of its own.
    EXPECT_FLOAT_EQ(t->translate_x, 10.0f);
    EXPECT_FLOAT_EQ(t->translate_y_pct, 0.5f);
    EXPECT_FLOAT_EQ(t->rotate, 180);
    EXPECT_EQ(t->scale_x, 2);
    EXPECT_EQ(t->scale_y, 3);
    // "none" gives no transform, while an identity matrix gives a default one, so a caller can
    // tell the two apart.
    EXPECT_FALSE(anim::parse_transform_px("none", 375, 2));
    EXPECT_EQ(anim::parse_transform_px("matrix(1,0,0,1,0,0)", 375, 2), Transform {});
    EXPECT_FALSE(anim::parse_transform_px("scale3d(2)", 375, 2));
    // An em counts 16px here, whatever the element's font size, because the reader is not given
    // one.
    EXPECT_FLOAT_EQ(anim::parse_transform_px("translateY(1em)", 375, 1)->translate_y, 16);
}

// Eased values: steps jump where they should, the curve ends exactly at 0 and 1, and bad
// input stays inside [0, 1].
TEST(AnimValues, TimingApply)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Timing timing;
        float t;
        float want;
    };
    // With four steps, 0.3 lies in the second interval: a jump at the end has completed one step,
    // 1/4, and a jump at the start has already taken two, 2/4. Linear input above 1 is clamped and
    // NaN reads as 0. The curves with control values of 5 and -5 must still hit the ends exactly.
    const Case cases[] = {
        { Timing::steps(1, false), 1, 1 },
        { Timing::steps(1, false), 0.999f, 0 },
        { Timing::steps(1, true), 0, 1 },
        { Timing::steps(4, false), 0.3f, 0.25f },
        { Timing::steps(4, true), 0.3f, 0.5f },
        { Timing::linear(), 1.5f, 1 },
        { Timing::linear(), nan, 0 },
        { Timing::bezier(0.1f, 5, 0.9f, -5), 0, 0 },
        { Timing::bezier(0.1f, 5, 0.9f, -5), 1, 1 },
        { Timing::ease(), 0.5f, 0.8024f },
        { Timing::bezier(0.42f, 0, 0.58f, 1), 0.5f, 0.5f },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.timing.apply(c.t), c.want, 1e-3f) << c.t;
    // The first argument is the time. Outside the range 0 to 1 it gives the nearer end, whatever
    // the control points say.
    EXPECT_EQ(anim::cubic_bezier(-1, 0.3f, 2, 0.7f, -1), 0);
    EXPECT_EQ(anim::cubic_bezier(2, 0.3f, 2, 0.7f, -1), 1);
}

// Eased progress against Chromium's `getComputedTiming().progress` of a 1 s animation, recorded
// once (tests/paint_recorder/record_animations.py) at 200 instants per timing function.
TEST(AnimValues, TimingMatchesChromiumProgress)
{
    std::ifstream in(std::string(ZRV_FIXTURES_DIR) + "/engine/anim_progress.json");
    std::stringstream text;
    text << in.rdbuf();
    auto table = json::parse(text.str());
    // The parse result has to be tested before value() is used, and a missing fixture, which reads
    // as empty text, stops the test here too.
    ASSERT_TRUE(table.is_ok() && table.value().is_object());
    size_t timings = 0;
    for (const auto& [name, values] : table.value().items()) {
        SCOPED_TRACE(name);
        // The keys of the table are timing functions in CSS syntax, so each entry tests the parser
        // as well as the evaluation.
        const auto timing = Timing::parse(name);
        ASSERT_TRUE(timing);
        ASSERT_EQ(values.size(), 200u);
        for (size_t i = 0; i < values.size(); ++i) {
            // Samples lie in the middle of 200 equal slices, from 0.0025 to 0.9975. The edges of
            // steps(4) at multiples of 0.25 thus fall between two samples, where rounding can't
            // push a value to the wrong side.
            const float t = (float(i) + 0.5f) / 200.0f;
            EXPECT_NEAR(timing->apply(t), values[i].get<double>(), 1e-3) << "at " << t;
        }
        ++timings;
    }
    // Guards against a fixture with few or no entries, for which the loop would pass without
    // checking anything.
    EXPECT_GE(timings, 12u);
}

// Progress by fill, direction, delay and iteration count, including the end itself.
TEST(AnimValues, ProgressAt)
{
    // Dereferences the result without a check, so the texts given to it must parse.
    const auto spec = [](const char* text) { return *AnimationSpec::parse_shorthand(text); };
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* text;
        double elapsed;
        std::optional<float> want;
    };
    // An empty result means that the animation has no effect at that instant, as during a delay
    // without a backwards fill, or from the end on without a forwards fill. Alternate runs mirror
    // every second pass: at 1.25 the second pass is at 0.25, which gives 0.75. A negative delay
    // starts part-way in, 0.5s of 2s being 0.25. Two alternating passes end back at 0.
    const Case cases[] = {
        { "a 0s linear", 0.5, std::nullopt },
        { "a 1s 1s linear", 0.5, std::nullopt },
        { "a 1s 1s linear backwards", 0.5, 0 },
        { "a 1s 1s linear backwards reverse", 0.5, 1 },
        { "a 1s linear", 1.0, std::nullopt },
        { "a 1s linear forwards", 1.0, 1 },
        { "a 1s linear forwards", 5.0, 1 },
        { "a 1s linear 2 alternate forwards", 3.0, 0 },
        { "a 1s linear 2.5 forwards", 9.0, 1 },
        { "a 1s linear infinite alternate", 1.25, 0.75f },
        { "a 1s linear infinite alternate-reverse", 0.25, 0.75f },
        { "a 2s linear -0.5s", 0.0, 0.25f },
        { "a 1s steps(4, start)", 0.0, 0.25f },
    };
    for (const Case& c : cases) {
        const std::optional<float> got = spec(c.text).progress_at(c.elapsed);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text << " at " << c.elapsed;
        if (got) {
            EXPECT_NEAR(*got, *c.want, 1e-5f) << c.text << " at " << c.elapsed;
        }
    }
    // Non-finite and huge values saturate: no NaN comes out, and the animation stays put.
    AnimationSpec wild = spec("a 1s linear");
    // The same spec is changed step by step, so each check also carries the fields set before it;
    // the NaN delay is still there when the iteration count becomes NaN.
    wild.duration = inf;
    EXPECT_NEAR(*wild.progress_at(1e6), 0, 1e-6f);
    wild.duration = 1;
    wild.delay = std::numeric_limits<float>::quiet_NaN();
    // A NaN delay acts as none: half a second into a duration of 1 gives 0.5.
    EXPECT_EQ(wild.progress_at(0.5), 0.5f);
    wild.iterations = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(wild.progress_at(0.5));
    // NaN as the elapsed time gives no progress at all, in contrast to NaN in the fields of the
    // spec.
    EXPECT_FALSE(wild.progress_at(std::numeric_limits<double>::quiet_NaN()));
    // A long-running process: start and now far from the origin still give the 16 ms step.
    const double start = 36.0 * 3600;
    // The subtraction must be done in double. At 129600 seconds neighbouring floats are about
    // 0.0078 apart, so a 0.016 step would be rounded badly before progress_at saw it.
    EXPECT_NEAR(*spec("a 1s linear").progress_at((start + 0.016) - start), 0.016f, 1e-6f);
    EXPECT_TRUE(spec("a 1s infinite").running_at(1e9));
    // The end is exclusive: two passes of one second are no longer running at exactly 2.0.
    EXPECT_FALSE(spec("a 1s 2").running_at(2.0));
}

} // namespace
} // namespace zrv::components

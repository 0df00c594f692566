/*
 * Checks form controls from attribute text to painted pixels: slider number rules, stored fuzz
 * inputs, built sizes and colours, checkbox recolouring, picker texts and picker state. Markup
 * goes through BuiltControl, which parses one element, builds it by its tag's registry row and
 * keeps the node beside the layout tree that holds its sizes. Painting tests take a copy of the
 * node and pass it to draw, which runs a component's draw function on a fresh canvas so that
 * single pixels can be compared. Tables of named rows drive many of the checks, and SCOPED_TRACE
 * puts the row's name into a failure message.
 */
#include "engine/canvas/canvas.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/renderer/components/button.h"
#include "engine/renderer/components/checkbox.h"
#include "engine/renderer/components/picker.h"
#include "engine/renderer/components/progress.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/slider.h"
#include "engine/renderer/components/switch.h"
#include "fuzz/form_attrs/form_attrs_fuzz.h"
#include "tests/engine/renderer/components/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zrv::components {
namespace {

AttrMap attrs(std::initializer_list<std::pair<const char*, const char*>> list)
{
    // Assignment through operator[] means that a key listed twice keeps its last value.
    AttrMap out;
    for (const auto& [k, v] : list)
        out[k] = v;
    return out;
}

TEST(SliderAttrs, ReadingAndSnapping)
{
    struct Case {
        const char* name;
        AttrMap attrs;
        double value; // from_attrs, snapped
        double min, max, step;
        float block;
    };
    // Values are clamped to the range and then snapped to steps counted from min. With max 1 and
    // step 0.3 the grid is 0, 0.3, 0.6, 0.9, so 0.5 (1.67 steps) goes to 0.6, and 1 falls back to
    // 0.9 because a fourth step would reach 1.2. A step of zero or less becomes 1. When max lies
    // below min, both are kept as given and the value becomes min.
    const Case cases[] = {
        { "Defaults", {}, 0, 0, 100, 1, 28 },
        { "StepZeroIsOne", attrs({ { "step", "0" }, { "value", "2.4" } }), 2, 0, 100, 1, 28 },
        { "NegativeStepIsOne", attrs({ { "step", "-5" }, { "value", "7.6" } }), 8, 0, 100, 1, 28 },
        { "AboveMax", attrs({ { "value", "150" } }), 100, 0, 100, 1, 28 },
        { "BelowMin", attrs({ { "min", "5" }, { "value", "-3" } }), 5, 5, 100, 1, 28 },
        { "LastStepThatFits", attrs({ { "max", "1" }, { "step", "0.3" }, { "value", "1" } }), 0.9,
            0, 1, 0.3, 28 },
        { "RoundsToNearestStep", attrs({ { "max", "1" }, { "step", "0.3" }, { "value", "0.5" } }),
            0.6, 0, 1, 0.3, 28 },
        { "NearMaxStaysInside", attrs({ { "max", "1" }, { "step", "0.3" }, { "value", "0.95" } }),
            0.9, 0, 1, 0.3, 28 },
        { "SixDecimalsAtMost", attrs({ { "step", "0.0000001" }, { "value", "0.12345678" } }),
            0.123457, 0, 100, 0.0000001, 28 },
        { "NotFiniteIsAbsent", attrs({ { "max", "inf" }, { "value", "nan" } }), 0, 0, 100, 1, 28 },
        { "BlockClampedHigh", attrs({ { "block-size", "40" } }), 0, 0, 100, 1, 28 },
        { "BlockClampedLow", attrs({ { "block-size", "4" } }), 0, 0, 100, 1, 12 },
        { "MaxBelowMin", attrs({ { "min", "10" }, { "max", "5" }, { "value", "7" } }), 10, 10, 5, 1,
            28 },
        // The step grid and the span overflow: the value stands as given.
        { "OverflowingRange",
            attrs({ { "min", "-1e308" }, { "max", "1e308" }, { "step", "1e-300" },
                { "value", "5" } }),
            5, -1e308, 1e308, 1e-300, 28 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SliderAttrs a = SliderAttrs::from_attrs(c.attrs);
        // EXPECT_DOUBLE_EQ allows a few units in the last place, which is needed because three
        // steps of 0.3 need not give the same double as the literal 0.9.
        EXPECT_DOUBLE_EQ(a.value, c.value);
        EXPECT_DOUBLE_EQ(a.min, c.min);
        EXPECT_DOUBLE_EQ(a.max, c.max);
        EXPECT_DOUBLE_EQ(a.step, c.step);
        // The block size is held between 12 and 28, so 40 reads as 28 and 4 as 12.
        EXPECT_EQ(a.block_size, c.block);
    }

    // A pointer a third of the way along a 0..10 track with step 0.1 reads 3.3 exactly.
    const SliderAttrs tenths
        = SliderAttrs::from_attrs(attrs({ { "max", "10" }, { "step", "0.1" } }));
    // 33.3 of 100 is 3.33 on the 0..10 range, which snaps to 3.3. Comparing the text also catches
    // a stray binary tail such as 3.3000000000000003.
    EXPECT_EQ(SliderAttrs::format(SliderAttrs::value_at(tenths, 33.3f, 0, 100)), "3.3");
    // A track of zero width has no position to measure, so the result is the minimum instead of a
    // division by zero.
    EXPECT_EQ(SliderAttrs::value_at(tenths, 50, 0, 0), 0);
    // A pointer far past the end of the track is held at the maximum.
    EXPECT_EQ(SliderAttrs::value_at(tenths, 500, 0, 100), 10);
    EXPECT_FLOAT_EQ(SliderAttrs::progress(tenths, 2.5), 0.25f);

    // A range whose span overflows is measured without overflow: 5 sits in the middle, the
    // track's ends read the range's ends.
    const SliderAttrs wide = SliderAttrs::from_attrs(
        attrs({ { "min", "-1e308" }, { "max", "1e308" }, { "step", "1e-300" }, { "value", "5" } }));
    // The span is 2e308, above the largest double, so a plain max - min would be infinite and the
    // fraction would collapse to 0. Beside such a range 5 is negligible, which leaves one half.
    EXPECT_FLOAT_EQ(SliderAttrs::progress(wide, wide.value), 0.5f);
    EXPECT_EQ(SliderAttrs::format(wide.value), "5");
    // The ends are compared exactly: a drag to either end has to give the range's own bound, with
    // no rounding error.
    EXPECT_EQ(SliderAttrs::value_at(wide, 0, 0, 100), -1e308);
    EXPECT_EQ(SliderAttrs::value_at(wide, 100, 0, 100), 1e308);
}

TEST(SliderAttrs, SnapStaysInsideAnOffGridMaximum)
{
    // The last step that fits and the rounding to the step's decimals never pass the maximum.
    SliderAttrs a;
    // The maximum sits 1e-12 below three steps of 0.3. Rounding a result to the step's single
    // decimal would give 0.9, which is just above it.
    a.max = 0.9 - 1e-12;
    a.step = 0.3;
    EXPECT_LE(SliderAttrs::snap(a, 5), a.max);
    // 0.95 is off the 0.1 grid: 0.9 is the last point inside it and the next one, 1.0, is already
    // outside.
    a.max = 0.95;
    a.step = 0.1;
    EXPECT_LE(SliderAttrs::snap(a, 0.949), a.max);
}

TEST(FormAttrsFuzzReplay, CorpusHolds)
{
    // Counts the inputs replayed, because a loop over an empty directory would otherwise pass
    // without testing anything.
    int checked = 0;
    // ZRV_SOURCE_DIR has to be defined by the build, so the corpus is found whatever the working
    // directory is. The iterator throws if the directory does not exist, and it gives the entries
    // in no particular order.
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(ZRV_SOURCE_DIR) / "fuzz/form_attrs/corpus")) {
        // Binary mode keeps the bytes as stored; text mode may translate line endings on some
        // platforms and so change the input.
        std::ifstream in(entry.path(), std::ios::binary);
        // The parentheses around the first iterator stop the line from being parsed as a function
        // declaration.
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Names the input file in a failure, since the check itself yields only true or false.
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::form_attrs_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    EXPECT_GE(checked, 5);
}

TEST(SliderAttrs, NumberTexts)
{
    // Texts are written without an exponent at both extremes, 1e-7 as well as 1e21, and negative
    // zero loses its sign.
    const std::pair<double, const char*> cases[]
        = { { 50, "50" }, { 0.1, "0.1" }, { 1e-7, "0.0000001" }, { -2.5, "-2.5" },
              { 1e21, "1000000000000000000000" }, { -0.0, "0" } };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(SliderAttrs::format(v), text);
    // Counts the digits after the decimal point in the shortest decimal form: two for 0.25, none
    // for 3. For 1e-7 the answer is 7, although a general number format would print it with an
    // exponent and no point at all.
    EXPECT_EQ(slider::decimals(0.25), 2);
    EXPECT_EQ(slider::decimals(3), 0);
    EXPECT_EQ(slider::decimals(1e-7), 7);
}

// Builds one control from markup and keeps the results together. The node holds only an id into
// the tree, so width and height work only while this object is alive; a node copied out of a
// temporary is fit for painting but no longer for size lookups.
struct BuiltControl {
    layout::LayoutTree tree;
    std::optional<RenderNode> node;

    // Uses only the first top-level element of the markup. The default scale of 1 makes CSS pixels
    // and canvas pixels equal, so tests that care about scaling pass their own.
    BuiltControl(std::string_view wxml, std::string_view wxss = "", float scale = 1)
    {
        ComponentContext ctx = test::context(scale);
        // The build adds its layout node to this member tree, which is why the tree has to be
        // declared in the object and not as a local here.
        ctx.tree = &tree;
        // Without style text the context keeps whatever sheet test::context gave it.
        if (!wxss.empty()) ctx.sheet = test::sheet(wxss);
        // The element is copied, because the parse result is a temporary that ends with this
        // statement.
        const wxml::WxmlNode element = wxml::parse(wxml).value()[0];
        node = registry::spec_for(element.tag).build(element, ctx);
    }
    // Gives the length the build set on the layout style, not a computed layout size. A width that
    // is not a plain length gives nullopt. The node must exist, since it is dereferenced
    // unchecked.
    [[nodiscard]] std::optional<float> width() const
    {
        const auto& d = tree.style(node->layout).size.width;
        return d.is_length() ? std::optional(d.value()) : std::nullopt;
    }
    [[nodiscard]] std::optional<float> height() const
    {
        const auto& d = tree.style(node->layout).size.height;
        return d.is_length() ? std::optional(d.value()) : std::nullopt;
    }
};

// Sizes and the values the build leaves for painting, through each tag's registry row.
TEST(FormControls, BuildSizes)
{
    struct Case {
        const char* name;
        const char* wxml;
        const char* wxss;
        float scale;
        // An empty optional expects a size that is not a fixed length, so that layout can decide
        // it.
        std::optional<float> width, height;
        float slot; // border-width slot: box size, stroke width or block size
        float value; // control value: progress, percent or checked
        const char* text;
    };
    // Lengths follow the scale: a switch of 52 by 32 becomes 104 by 64 at scale 2. A page that
    // sets only one side of a control leaves the other without a length. A checkbox or radio mark
    // is 0.6 of the smaller side, so 30 by 20 gives 12 and a width of 30 alone gives 18. Stroke
    // and block slots stay unscaled: at scale 2 a stroke of 6 gives a height of 12 but the slot
    // still reads 6. Percent is capped at 100, and its label drops the fraction, 33.9 giving 33%.
    const Case cases[] = {
        { "SwitchDefault", "<switch checked/>", "", 2, 104, 64, 0, 1, "switch" },
        { "SwitchOnlyWidth", "<switch class=\"w\"/>", ".w{width:80px}", 2, 160, std::nullopt, 0, 0,
            "switch" },
        { "SwitchCheckboxLook", "<switch type=\"checkbox\"/>", "", 1, 24, 24, 0, 0, "checkbox" },
        { "SwitchSpacedType", "<switch type=\" checkbox \"/>", "", 1, 52, 32, 0, 0, " checkbox " },
        { "CheckboxDefault", "<checkbox checked/>", "", 2, 80, 80, 48, 1, "" },
        { "CheckboxWideAndLow", "<checkbox class=\"b\"/>", ".b{width:30px;height:20px}", 1, 30, 20,
            12, 0, "" },
        { "RadioOnlyWidth", "<radio class=\"b\"/>", ".b{width:30px}", 1, 30, std::nullopt, 18, 0,
            "" },
        { "ProgressWithInfo", "<progress percent=\"150\" show-info/>", "", 2, std::nullopt,
            2 * 18.8432f, 6, 100, "150%" },
        { "ProgressPlain", "<progress percent=\"33.9\"/>", "", 2, std::nullopt, 12, 6, 33.9f, "" },
        { "ProgressTruncatedLabel", "<progress percent=\"33.9\" show-info/>", "", 1, std::nullopt,
            18.8432f, 6, 33.9f, "33%" },
        { "ProgressRpxStroke", "<progress stroke-width=\"20rpx\"/>", "", 1, std::nullopt, 10, 10, 0,
            "" },
        { "ProgressBadNumbers", "<progress percent=\"abc\" stroke-width=\"-2\"/>", "", 1,
            std::nullopt, 6, 6, 0, "" },
        { "SliderShowValue", "<slider value=\"42\" show-value/>", "", 2, std::nullopt, 56, 28,
            0.42f, "42" },
        { "SliderBlockHeight", "<slider block-size=\"20\"/>", "", 1, std::nullopt, 20, 20, 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BuiltControl b(c.wxml, c.wxss, c.scale);
        // Stops the test here, as the size getters below would dereference an empty optional.
        ASSERT_TRUE(b.node);
        EXPECT_EQ(b.width(), c.width);
        if (c.height) {
            // The fallback of -1 turns a missing height into an ordinary mismatch, since no row
            // expects a negative height.
            EXPECT_NEAR(b.height().value_or(-1), *c.height, 1e-3);
        } else {
            EXPECT_EQ(b.height(), std::nullopt);
        }
        // A slot of 0 in a row means that the border width is not compared, as in the switch rows.
        if (c.slot > 0) {
            EXPECT_FLOAT_EQ(b.node->style.border_width, c.slot);
        }
        // The scale of this value depends on the tag: progress stores a percentage such as 33.9, a
        // slider stores a fraction (42 of 0..100 becomes 0.42), and switch, checkbox and radio
        // store 0 or 1.
        EXPECT_FLOAT_EQ(b.node->style.control_value, c.value);
        EXPECT_EQ(b.node->text, c.text);
    }
}

TEST(FormControls, ButtonLook)
{
    struct Case {
        const char* name;
        const char* wxml;
        const char* wxss;
        Color background, text;
        // Empty when the button must end up with no border colour at all, which is different from
        // a transparent or matching one.
        std::optional<Color> border;
        float height;
    };
    const Color white = Color::rgba(0xff, 0xff, 0xff);
    // Rows are built at scale 2, so the heights 92 and 60 are 46 and 30 CSS pixels. A plain button
    // moves its type's colour from the background to the text and border. An unknown type looks
    // like the default one, and a page that sets its own background loses the default border.
    const Case cases[] = {
        { "Default", "<button>保存</button>", "", Color::rgba(0xf8, 0xf8, 0xf8),
            Color::rgba(0, 0, 0), Color::rgba(0xd9, 0xd9, 0xd9), 92 },
        { "PrimaryMini", "<button type=\"primary\" size=\"mini\">提交</button>", "",
            Color::rgba(0x07, 0xc1, 0x60), white, std::nullopt, 60 },
        { "WarnPlain", "<button type=\"warn\" plain>删除</button>", "", white,
            Color::rgba(0xe6, 0x43, 0x40), Color::rgba(0xe6, 0x43, 0x40), 92 },
        { "UnknownTypeIsDefault", "<button type=\"secondary\">x</button>", "",
            Color::rgba(0xf8, 0xf8, 0xf8), Color::rgba(0, 0, 0), Color::rgba(0xd9, 0xd9, 0xd9),
            92 },
        { "DisabledPrimary", "<button type=\"primary\" disabled>x</button>", "",
            Color::rgba(0xf7, 0xf7, 0xf7), Color::rgba(0xb2, 0xb2, 0xb2), std::nullopt, 92 },
        { "OwnColoursNoBorder", "<button class=\"o\">x</button>",
            ".o{background:#123456;color:#fff}", Color::rgba(0x12, 0x34, 0x56), white, std::nullopt,
            92 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BuiltControl b(c.wxml, c.wxss, 2);
        ASSERT_TRUE(b.node);
        const NodeStyle& s = b.node->style;
        EXPECT_EQ(s.background_color, c.background);
        EXPECT_EQ(s.color, c.text);
        // Comparing the optionals checks both the colour and whether a border exists.
        EXPECT_EQ(s.border_color, c.border);
        EXPECT_EQ(b.height(), c.height);
        EXPECT_EQ(s.text_align, 1);
    }
    // A mini button is as wide as its label plus its paddings; an element child leaves no label.
    const BuiltControl mini("<button size=\"mini\">提交</button>", "", 2);
    ASSERT_TRUE(mini.width());
    EXPECT_GT(*mini.width(), 48.0f);
    EXPECT_EQ(mini.node->style.border_radius, 6);
    // Text next to an element child is not taken as the button's own label, so the text stays
    // empty even though the markup contains some.
    const BuiltControl with_icon("<button><icon type=\"success\"/>提交</button>");
    EXPECT_EQ(with_icon.node->text, "");
    // Built at scale 1, so the page's 10px padding arrives as 10 in place of the button's own left
    // padding.
    const BuiltControl padded("<button class=\"p\">x</button>", ".p{padding-left:10px}");
    EXPECT_EQ(padded.node->style.padding_left, 10);
}

// Paints one node at the origin of a canvas of its own size and returns the canvas, so pixel
// coordinates in the tests are also box coordinates. The size is cut to whole pixels for the
// canvas, while the context keeps the float values.
Canvas draw(const RenderNode& node, float w, float h, float scale, registry::DrawFn fn)
{
    auto canvas = Canvas::create(static_cast<uint32_t>(w), static_cast<uint32_t>(h)).value();
    registry::DrawCtx ctx { &node, &canvas, nullptr, 0, 0, w, h, scale };
    fn(ctx);
    return canvas;
}

TEST(FormControls, Painting)
{
    // The track half way through a toggle mixes the off and on colours.
    NodeStyle style;
    auto canvas = Canvas::create(52, 32).value();
    SwitchComponent::paint_switch(
        canvas, style, Color::rgba(0x04, 0xbe, 0x02), 0.5f, 0, 0, 52, 32, 1);
    // Half way, the colour channels are half those of the on colour: 4 gives 2, 190 gives 95 and 2
    // gives 1. The alpha of 141 is above half of 255 because the off track is partly opaque too.
    // The sampled pixel lies near the left end, clear of the thumb at this position.
    EXPECT_EQ(canvas.color_at(5, 16), Color::rgba(2, 95, 1, 141));

    // A disabled switch fades as a whole; one too large for its scratch canvas is not painted.
    RenderNode sw = BuiltControl("<switch checked disabled/>").node.value();
    const Canvas faded = draw(sw, 52, 32, 1, SwitchComponent::draw);
    EXPECT_EQ(faded.color_at(5, 16).a, 115); // 255 × 0.45
    const Canvas huge = draw(sw, 2100, 32, 1, SwitchComponent::draw);
    // Alpha 0 shows that the canvas was left untouched, not filled with a clipped or unfaded
    // switch.
    EXPECT_EQ(huge.color_at(5, 16).a, 0);

    // The unchecked ring stays 2 canvas pixels wide at scale 3.
    RenderNode box = BuiltControl("<checkbox/>", "", 3).node.value();
    const Canvas ring = draw(box, 120, 120, 3, CheckboxComponent::draw);
    // At scale 3 the box is 72 wide (24 times 3) inside a control of 120, so its left edge is at
    // 24. The middle row avoids the rounded corners.
    const uint32_t left = (120 - 72) / 2, mid = 60;
    EXPECT_EQ(ring.color_at(left, mid), Color::rgba(0xd1, 0xd1, 0xd1));
    EXPECT_EQ(ring.color_at(left + 1, mid), Color::rgba(0xd1, 0xd1, 0xd1));
    // Pixels 24 and 25 are ring and 26 is already the white inside; a ring that grew with the
    // scale would still be grey here.
    EXPECT_EQ(ring.color_at(left + 2, mid), Color::rgba(0xff, 0xff, 0xff));
    EXPECT_EQ(ring.color_at(left - 1, mid).a, 0);

    // A 1 % fill of a bar 6 thick with radius 3 is as long as its two rounded ends.
    RenderNode bar = BuiltControl("<progress percent=\"1\" border-radius=\"3\"/>").node.value();
    // One percent of 300 is 3 pixels, shorter than the two end caps of radius 3, so the fill is
    // raised to 6.
    const Canvas fill = draw(bar, 300, 6, 1, ProgressComponent::draw);
    const Color green = Color::rgba(0x09, 0xbb, 0x07), track = Color::rgba(0xeb, 0xeb, 0xeb);
    EXPECT_EQ(fill.color_at(3, 3), green);
    // Pixel 4 is past the unraised length of 3, so it is green only if the minimum was applied.
    EXPECT_EQ(fill.color_at(4, 3).g, green.g);
    EXPECT_EQ(fill.color_at(7, 3), track);
}

TEST(FormControls, ToggledColours)
{
    // Toggled by the user, a checkbox takes the other state's colours unless the page set them.
    const struct {
        const char* name;
        AttrMap attrs;
        // The background set by the page, or empty when the control has its default colours.
        std::optional<Color> page_background;
        // The checked state that the style was built for, then the state to be shown now.
        bool built, now;
        Color background, border;
    } cases[] = {
        { "OnToOff", attrs({ { "checked", "true" } }), std::nullopt, true, false,
            Color::rgba(0xff, 0xff, 0xff), Color::rgba(0xd1, 0xd1, 0xd1) },
        { "OffToOnColoured", attrs({ { "color", "red" } }), std::nullopt, false, true,
            Color::rgba(255, 0, 0), Color::rgba(255, 0, 0) },
        { "DisabledOn", attrs({ { "disabled", "true" } }), std::nullopt, false, true,
            Color::rgba(0xa9, 0xdc, 0xa8), Color::rgba(0xa9, 0xdc, 0xa8) },
        { "PageBackgroundKept", attrs({}), Color::rgba(1, 2, 3), false, true, Color::rgba(1, 2, 3),
            Color::rgba(0x09, 0xbb, 0x07) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeStyle style;
        // Recreates the style a build would leave: the page's background if there is one,
        // otherwise the default of the built state.
        style.background_color = c.page_background.value_or(
            c.built ? Color::rgba(0x09, 0xbb, 0x07) : Color::rgba(0xff, 0xff, 0xff));
        const bool disabled = c.attrs.contains("disabled");
        style.border_color = c.built ? Color::rgba(0x09, 0xbb, 0x07)
            : disabled               ? Color::rgba(0xe1, 0xe1, 0xe1)
                                     : Color::rgba(0xd1, 0xd1, 0xd1);
        // The function is not told which colours came from the page. In the last row the
        // background (1, 2, 3) stays, while the border, still at its unchecked default, turns
        // green: the two are decided separately.
        checkbox::apply_state_colors(style, c.attrs, c.built, c.now);
        EXPECT_EQ(style.background_color, c.background);
        EXPECT_EQ(style.border_color, c.border);
    }
}

TEST(PickerComponent, DisplayTexts)
{
    // In a selector, value is an index into range. Text that is no number, or one too large to
    // parse, counts as 0, while a readable index past the end shows the placeholder. Index and
    // date are trimmed, but a placeholder keeps its spaces. With range-key, an item that lacks the
    // key gives an empty text and not the placeholder: index 1 in the last row has only "m".
    const struct {
        const char* name;
        AttrMap attrs;
        const char* text;
    } cases[] = {
        { "SecondOfTwo", attrs({ { "range", "[\"A\",\"B\"]" }, { "value", "1" } }), "B" },
        { "OutOfRange",
            attrs({ { "range", "[\"A\",\"B\"]" }, { "value", "5" }, { "placeholder", " 选 " } }),
            " 选 " },
        { "BadIndexIsZero", attrs({ { "range", "[\"A\",\"B\"]" }, { "value", "x" } }), "A" },
        { "PlusSign", attrs({ { "range", "[\"A\",\"B\"]" }, { "value", " +1 " } }), "B" },
        { "Overflow", attrs({ { "range", "[\"A\"]" }, { "value", "99999999999999999999999" } }),
            "A" },
        { "InvalidRange", attrs({ { "range", "{oops" } }), "请选择" },
        { "DateTrimmed", attrs({ { "mode", "date" }, { "value", " 2026-01-02 " } }), "2026-01-02" },
        { "EmptyDate", attrs({ { "mode", "date" }, { "placeholder", "日期" } }), "日期" },
        { "MultiAlwaysPlaceholder", attrs({ { "mode", "multiSelector" }, { "value", "[0,1]" } }),
            "请选择" },
        { "RegionAlwaysPlaceholder", attrs({ { "mode", "region" }, { "value", "x" } }), "请选择" },
        { "RangeKey",
            attrs({ { "range", "[{\"n\":\"x\"},{\"m\":1}]" }, { "range-key", "n" },
                { "value", "1" } }),
            "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(picker::display_text(c.attrs), c.text);
    }
    // A null item becomes an empty text instead of being dropped, so positions in the column still
    // match the indexes into range.
    EXPECT_EQ(picker::column_texts(attrs({ { "range", "[1,true,null]" } })),
        (std::vector<std::string> { "1", "true", "" }));
}

TEST(PickerComponent, OwnTriggerHidesTheDefault)
{
    // Text children keep the default trigger; an element child replaces it.
    const BuiltControl plain("<picker range=\"{{[]}}\">text only</picker>", ".p{}", 1);
    EXPECT_FALSE(plain.node->attrs.contains("__has_trigger"));
    const BuiltControl own("<picker><view>mine</view></picker>");
    EXPECT_TRUE(own.node->attrs.contains("__has_trigger"));

    // Copied because plain is const and the node is changed twice below.
    RenderNode node = plain.node.value();
    node.style.border_width = 1;
    const Canvas drawn = draw(node, 200, 40, 1, PickerComponent::draw);
    // With a border width of 1, the first column at half height shows the default trigger's
    // outline.
    EXPECT_EQ(drawn.color_at(0, 20), Color::rgba(0xe5, 0xe5, 0xe5));
    EXPECT_GT(drawn.color_at(182, 20).a, 0); // the chevron
    // Only this key changes between the two drawings, so the blank pixels below are due to it
    // alone.
    node.attrs["__has_trigger"] = "1";
    const Canvas bare = draw(node, 200, 40, 1, PickerComponent::draw);
    EXPECT_EQ(bare.color_at(0, 20).a, 0);
    EXPECT_EQ(bare.color_at(182, 20).a, 0);
}

// The picker registry: each case starts from one selector "p" over A and B and applies its
// operations; "q" is never made by anything but get_or_create.
TEST(PickerStateManager, AppliesItsRules)
{
    using Ops = void (*)(PickerStateManager&);
    // The state each row's "p" begins with; the loop creates it from these items and this mode and
    // leaves the index and visibility to the manager.
    const PickerState start { { "A", "B" }, 0, false, PickerMode::Selector };
    // The operations are plain function pointers, which works because the lambdas capture nothing;
    // expected values therefore sit in the row.
    struct Case {
        const char* name;
        Ops ops;
        PickerState want;
        bool q_made;
    } cases[] = {
        { "set_value within the items", [](PickerStateManager& m) { m.set_value("p", 1); },
            { { "A", "B" }, 1, false, PickerMode::Selector }, false },
        { "set_value at the item count changes nothing",
            [](PickerStateManager& m) {
                // Moves off 0 first, so that a refused index can be told apart from a reset to 0
                // or a clamp.
                m.set_value("p", 1);
                // Two items allow the indexes 0 and 1, so 2 is the first value to be refused.
                m.set_value("p", 2);
                m.set_value("p", UINT64_MAX);
            },
            { { "A", "B" }, 1, false, PickerMode::Selector }, false },
        { "show then hide",
            [](PickerStateManager& m) {
                // Ends on show, which proves that hiding keeps the state and that it can be shown
                // again.
                m.show("p");
                m.hide("p");
                m.show("p");
            },
            { { "A", "B" }, 0, true, PickerMode::Selector }, false },
        { "get_or_create keeps an existing state and drops the items given",
            [](PickerStateManager& m) {
                m.set_value("p", 1);
                // The id already exists, so both the items and the mode given here are ignored;
                // the expected state still has Selector.
                PickerState& s = m.get_or_create("p", { "X" }, PickerMode::Date);
                EXPECT_EQ(s.items, (std::vector<std::string> { "A", "B" }));
            },
            { { "A", "B" }, 1, false, PickerMode::Selector }, false },
        { "unknown ids are ignored",
            [](PickerStateManager& m) {
                // None of the three calls may create a state, which q_made checks after the row
                // has run.
                m.show("q");
                m.hide("q");
                m.set_value("q", 0);
            },
            { { "A", "B" }, 0, false, PickerMode::Selector }, false },
        { "a new state starts at 0, hidden, with its mode",
            [](PickerStateManager& m) {
                const PickerState& s = m.get_or_create("q", { "x", "y", "z" }, PickerMode::Region);
                EXPECT_EQ(s, (PickerState { { "x", "y", "z" }, 0, false, PickerMode::Region }));
                // 2 is the last valid index of three items; the loop reads it back at the end.
                m.set_value("q", 2);
            },
            { { "A", "B" }, 0, false, PickerMode::Selector }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PickerStateManager m;
        // A lookup returns null for an unknown id and creates nothing.
        EXPECT_EQ(m.get("p"), nullptr);
        (void)m.get_or_create("p", start.items, start.mode);
        c.ops(m);
        ASSERT_NE(m.get("p"), nullptr);
        EXPECT_EQ(*m.get("p"), c.want);
        EXPECT_EQ(m.get("q") != nullptr, c.q_made);
        if (c.q_made) {
            EXPECT_EQ(m.get("q")->selected, 2u);
        }
    }
}

} // namespace
} // namespace zrv::components

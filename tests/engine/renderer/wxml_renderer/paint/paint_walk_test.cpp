/*
 * Drives the painter through whole pages and through single helpers, and judges the outcome by
 * pixels, by registered event bindings and by the fields of node copies. A typical page test
 * builds a Page from a style sheet and markup, paints it on white, and probes points where the
 * right and the wrong result differ in colour. Bindings are read from the renderer's paint state
 * after a paint. Several tests run both the scrolled page pass and the plain render, so that a
 * rule has to hold in both. The later tests call the input, textarea, control and backdrop
 * functions directly, with no page.
 */
#include "engine/renderer/wxml_renderer/draw_interactive.h"
#include "engine/text/text_renderer.h"
#include "tests/engine/renderer/wxml_renderer/paint/paint_support.h"

#include <gtest/gtest.h>

namespace zrv::wxml_renderer {
namespace {

using test::at;
using test::Page;
using test::paint_page;
using test::painter_of;

constexpr Color kWalkWhite = Color::rgba(255, 255, 255);
constexpr Color kWalkRed = Color::rgba(255, 0, 0);
constexpr Color kWalkBlue = Color::rgba(0, 0, 255);

// Counts matches instead of stopping at the first, so a node registered twice gives 2 and fails a
// test that expects 1. Call it after a paint and before the next one on the same page.
size_t bindings_named(const WxmlRenderer& r, std::string_view handler)
{
    size_t n = 0;
    for (const EventBinding& b : r.paint_state().reg.event_bindings)
        if (b.handler == handler) ++n;
    return n;
}

TEST(PaintWalk, HiddenNodePaintsItsChildrenButNotItselfAndRegistersNothing)
{
    Page page(".p{visibility:hidden;width:100px;height:100px;background:#f00}"
              ".c{visibility:visible;width:50px;height:50px;background:#00f}",
        R"(<view class="p" bindtap="onP"><view class="c" bindtap="onC"/></view>)");
    const Canvas canvas = paint_page(page);
    // (25, 25) lies inside the 50 px child, while (75, 75) lies only inside the 100 px parent,
    // whose red would show there if the hidden box painted itself.
    EXPECT_EQ(at(canvas, 25, 25), kWalkBlue);
    EXPECT_EQ(at(canvas, 75, 75), kWalkWhite);
    EXPECT_EQ(bindings_named(*page.renderer, "onP"), 0u);
    EXPECT_EQ(bindings_named(*page.renderer, "onC"), 1u);
}

// An element laid out as display: none, by style or by the hidden attribute, shows nothing of
// its subtree in either walk: its text once landed on the page's top-left corner.
TEST(PaintWalk, DisplayNoneSubtreePaintsAndRegistersNothing)
{
    // The first two pages bind the undisplayed element itself. The third binds a child of it, so
    // registration has to stop for the whole subtree and not just for the node that carries the
    // attribute.
    const char* const kPages[] = {
        R"(<view style="height:60px"/><view hidden bindtap="onH"><text class="t">MMMM</text></view>)",
        R"(<view style="height:60px"/><view style="display:none" bindtap="onH">MMMM</view>)",
        R"(<view style="height:60px"/><view hidden="{{true}}"><view bindtap="onH">MMMM</view></view>)",
    };
    for (const char* wxml : kPages) {
        SCOPED_TRACE(wxml);
        Page page(".t{font-size:40px}page{color:#f00}", wxml);
        // Stray text could land anywhere, so the whole canvas is searched. The limits let partly
        // covered glyph edges count too: red over white at 60% coverage is about (255, 102, 102)
        // and matches, at 50% it is (255, 128, 128) and does not.
        auto reddish = [](const Canvas& canvas) {
            for (std::uint32_t y = 0; y < canvas.height(); ++y)
                for (std::uint32_t x = 0; x < canvas.width(); ++x) {
                    const Color c = at(canvas, x, y);
                    if (c.r > 200 && c.g < 120 && c.b < 120) return true;
                }
            return false;
        };
        const Canvas live = paint_page(page, 0, 120);
        EXPECT_FALSE(reddish(live));
        // Counted before the plain render below, so that render cannot change the number.
        EXPECT_EQ(bindings_named(*page.renderer, "onH"), 0u);
        Canvas full = Canvas::create(375, 120).value();
        full.clear(0xFFFFFFFF);
        page.renderer->render(full, page.templ, page.page_data);
        EXPECT_FALSE(reddish(full));
    }
}

// A card or an inset cell group: rounded corners and overflow hidden, its children painting
// the whole box. The children stay inside the curve in both walks, not just inside the box.
TEST(PaintWalk, RoundedBoxThatClipsKeepsItsChildrenInsideTheCorners)
{
    struct Case {
        const char* name;
        const char* css;
    };
    const Case cases[] = {
        { "uniform", ".p{border-radius:20px}" },
        { "top corners only", ".p{border-radius:20px 20px 0 0}" },
        { "with a background", ".p{border-radius:20px;background:#f00}" },
    };
    // The box spans x 10 to 110 and y 10 to 90. The centre of pixel (11, 11) is 18.5 px from the
    // corner circle's centre (30, 30) on each axis, about 26 px away, which is outside the 20 px
    // radius though inside the box. The probes at (108, 11) and (11, 88) mirror it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(std::string(c.css)
                + ".p{margin:10px;width:100px;height:80px;overflow:hidden}"
                  ".c{height:80px;background:#00f}",
            R"(<view class="p"><view class="c"/></view>)");
        const Canvas live = paint_page(page, 0, 120);
        Canvas full = Canvas::create(375, 120).value();
        full.clear(0xFFFFFFFF);
        page.renderer->render(full, page.templ, page.page_data);
        // The cast gives both pointers one type; without it the braced list mixes const and
        // non-const pointers and its element type cannot be deduced.
        for (const Canvas* canvas : { &live, static_cast<const Canvas*>(&full) }) {
            EXPECT_EQ(at(*canvas, 11, 11), kWalkWhite); // outside the top-left curve
            EXPECT_EQ(at(*canvas, 108, 11), kWalkWhite); // outside the top-right curve
            EXPECT_EQ(at(*canvas, 60, 50), kWalkBlue);
            EXPECT_EQ(at(*canvas, 11, 50), kWalkBlue); // the left edge between the corners
            // The case's name picks the expectation, so this string must stay equal to the one in
            // the table. With square bottom corners the child's blue reaches (11, 88).
            const bool round_bottom = std::string_view(c.name) != "top corners only";
            EXPECT_EQ(at(*canvas, 11, 88) == kWalkWhite, round_bottom);
        }
    }
}

TEST(PaintWalk, PlainWalkSkipsFixedChildrenAndInheritsTextColour)
{
    Page page(".p{width:200px;height:100px;color:#f00}.f{position:fixed;top:0;left:0;width:40px;"
              "height:40px;background:#00f}",
        R"(<view class="p"><view class="f"/><text style="font-size:40px">MMMM</text></view>)");
    // draw is called on the painter directly here, so the layout is run first; the tree and the
    // cached root passed to it are read afterwards.
    page.layout();
    Canvas canvas = Canvas::create(375, 200).value();
    canvas.clear(0xFFFFFFFF);
    painter_of(page).draw(canvas, page.tree(), page.cached().roots[0], 0, 0);
    // The fixed child belongs to the fixed layer.
    bool blue = false, reddish = false, dark = false;
    // The scan covers the parent's 200 by 100 box. The fixed child would fill its top left 40 px
    // square with blue, and text that missed the inherited colour would leave near-black pixels.
    // The large font gives strokes wide enough to hold nearly pure red.
    for (std::uint32_t y = 0; y < 100; ++y)
        for (std::uint32_t x = 0; x < 200; ++x) {
            const Color c = at(canvas, x, y);
            blue = blue || c == kWalkBlue;
            reddish = reddish || (c.r > 200 && c.g < 80 && c.b < 80);
            dark = dark || (c.r < 60 && c.g < 60 && c.b < 60);
        }
    EXPECT_FALSE(blue);
    EXPECT_TRUE(reddish) << "the text takes its parent's colour";
    EXPECT_FALSE(dark) << "no black text";
}

// A node whose overflow is hidden and a clipping scroll-view keep their children inside the
// box in every walk: full renders, the page pass at its roots and below them.
TEST(PaintWalk, OverflowHiddenAndClippingScrollViewsClipEveryWalk)
{
    // `clipped` says whether the box cuts its child off. It is the expected result for the
    // scrolled pass and the plain render alike.
    struct Case {
        const char* name;
        const char* wxml;
        bool clipped;
    };
    const Case cases[] = {
        { "overflow hidden at a root",
            R"(<view class="box" style="overflow:hidden"><view class="big"/></view>)", true },
        { "overflow hidden below a root",
            R"(<view><view class="box" style="overflow:hidden"><view class="big"/></view></view>)",
            true },
        { "overflow visible", R"(<view class="box"><view class="big"/></view>)", false },
        { "scroll-view", R"(<scroll-view class="box" scroll-y><view class="big"/></scroll-view>)",
            true },
        { "scroll-view without clip",
            R"(<scroll-view class="box" scroll-y clip="{{false}}"><view class="big"/></scroll-view>)",
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without flex-shrink: 0 the layout could shrink the 200 px child towards its 50 px box,
        // and then nothing would overflow for the clip to cut.
        const char* sheet = ".box{width:50px;height:50px;flex-shrink:0}"
                            ".big{width:200px;height:200px;flex-shrink:0;background:#00f}";
        Page page(sheet, c.wxml);
        const Canvas live = paint_page(page);
        // (25, 25) is inside the box and proves that the child painted at all; without it, a blank
        // canvas would pass the clipped cases. (100, 100) is outside the box but inside the child.
        EXPECT_EQ(at(live, 25, 25), kWalkBlue);
        EXPECT_EQ(at(live, 100, 100) == kWalkWhite, c.clipped);

        // A second Page keeps state left by the scrolled pass out of the plain render.
        Page full(sheet, c.wxml);
        Canvas canvas = Canvas::create(375, 300).value();
        canvas.clear(0xFFFFFFFF);
        full.renderer->render(canvas, full.templ, full.page_data);
        EXPECT_EQ(at(canvas, 100, 100) == kWalkWhite, c.clipped);
    }
}

TEST(PaintWalk, CullingKeepsFourHundredPixelsAroundTheBand)
{
    Page page("", "<view/>", "{}", 2);
    page.layout();
    WxmlPainter& p = painter_of(page);
    const RenderNode& node = page.cached().roots[0];
    struct Case {
        const char* name;
        Box box;
        float scroll, viewport;
        bool culled;
    };
    // The 400 px margin is inclusive. A 10 px box at x -411 ends at -401 and is culled, while one
    // at -410 ends at exactly -400 and stays. With scroll 500 the kept band starts at 100, so a
    // box ending at y 10 is culled. A viewport height of 0 turns the vertical test off, which
    // keeps even y 100000.
    const Case cases[] = {
        { "left edge at -401", { -411, 0, 10, 10 }, 0, 1334, true },
        { "left edge at -400", { -410, 0, 10, 10 }, 0, 1334, false },
        { "right of the viewport", { 750 + 401, 0, 10, 10 }, 0, 1334, true },
        { "below the band", { 0, 1334 + 401, 10, 10 }, 0, 1334, true },
        { "at the band bottom", { 0, 1334 + 400, 10, 10 }, 0, 1334, false },
        { "above a scrolled band", { 0, 0, 10, 10 }, 500, 1334, true },
        { "no viewport height", { 0, 100000, 10, 10 }, 0, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(p.cull_outside_viewport(node, c.box, c.scroll, c.viewport), c.culled);
    }
    // The switch overrides the margins: this box ends at x -4990 and would otherwise be culled.
    p.set_no_cull(true);
    EXPECT_FALSE(p.cull_outside_viewport(node, { -5000, 0, 10, 10 }, 0, 1334));
}

// A parent whose content hangs out below its box stays painted while that content shows.
TEST(PaintWalk, OverflowingContentKeepsItsParentPainted)
{
    // The parent's own box ends at y 10, far above the band kept around scroll 2800, which starts
    // at 2400. Its last child lies at 3000 to 3020, so culling by the parent's box alone would
    // lose it. The canvas is 3100 px tall to include the probed row 3005.
    Page page(".p{height:10px}.c{height:3000px;flex-shrink:0}.low{height:20px;flex-shrink:0;"
              "background:#00f}",
        R"(<view class="p"><view class="c"/><view class="low"/></view>)");
    const Canvas canvas = paint_page(page, 2800, 3100);
    EXPECT_EQ(at(canvas, 5, 3005), kWalkBlue);
}

TEST(PaintWalk, TranslucentNodesPaintAsOneGroup)
{
    // A translucent red parent fully covered by an opaque blue child: painted as a group the
    // child shows at the parent's opacity; painted directly it shows pure blue.
    const char* wxml = R"(<view class="p"><view class="c"/></view>)";
    struct Case {
        const char* name;
        const char* sheet;
        bool grouped;
    };
    // Both sheets differ in width, not in opacity. The 5000 px case needs flex-shrink: 0, or the
    // layout could narrow the node until it fits a group again.
    const Case cases[] = {
        { "translucent",
            ".p{width:40px;height:40px;opacity:.5;background:#f00}.c{width:40px;height:40px;"
            "background:#00f}",
            true },
        { "too wide for a group",
            ".p{width:5000px;height:40px;opacity:.5;background:#f00;flex-shrink:0}.c{width:5000px;"
            "height:40px;background:#00f;flex-shrink:0}",
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(c.sheet, wxml);
        const Canvas canvas = paint_page(page);
        const Color px = at(canvas, 20, 20);
        // Blue at half opacity over white gives 255 * 0.5, about 128, in red and green and leaves
        // blue at 255. The tolerance of 2 allows for rounding in the blend.
        if (c.grouped) {
            EXPECT_NEAR(px.r, 128, 2);
            EXPECT_NEAR(px.g, 128, 2);
            EXPECT_EQ(px.b, 255);
        } else {
            EXPECT_EQ(px, kWalkBlue);
        }
    }
}

// A group's raster starts on the whole pixel below its padded box, so a group at a
// fractional or negative place paints exactly what the direct paint shows.
TEST(PaintWalk, GroupAtFractionalPlaceMatchesDirectPaint)
{
    // The places cover a negative half pixel, a positive quarter, a whole pixel and a negative
    // quarter step, so rounding towards zero would differ from rounding down in the negative
    // cases.
    for (const char* left : { "-2.5px", "10.25px", "0px", "-7.75px" }) {
        SCOPED_TRACE(left);
        const std::string sheet = std::string(".p{position:absolute;top:3.5px;left:") + left
            + ";width:20.5px;height:9px;opacity:.5;background:#f00;border-radius:4px}";
        Page grouped(sheet, R"(<view class="p"/>)");
        const Canvas a = paint_page(grouped);
        Page direct(sheet, R"(<view class="p"/>)");
        // Both pages share sheet and markup; this switch is the one difference between them, and
        // it selects the direct paint for the second.
        painter_of(direct).set_no_cull(true);
        const Canvas b = paint_page(direct);
        // Keeps the largest difference of any colour channel. The 40 by 30 px area holds the
        // visible part of the box at each place, at most x 10.25 to 30.75 and y 3.5 to 12.5. A
        // shifted raster would show at the partly covered edges and round corners.
        int worst = 0;
        for (std::uint32_t y = 0; y < 30; ++y)
            for (std::uint32_t x = 0; x < 40; ++x) {
                const Color ca = at(a, x, y), cb = at(b, x, y);
                worst = std::max(
                    { worst, std::abs(ca.r - cb.r), std::abs(ca.g - cb.g), std::abs(ca.b - cb.b) });
            }
        EXPECT_LE(worst, 2);
    }
}

TEST(PaintWalk, GroupRasterReachesTheShadow)
{
    // The box spans 40 to 60 on both axes and its hard shadow 50 to 70. At half opacity the black
    // shadow gives about 128 on white, against 255 if the group's raster stopped at the box. The
    // white background keeps the box itself from darkening anything.
    Page page(".p{margin:40px;width:20px;height:20px;opacity:.5;background:#fff;"
              "box-shadow:10px 10px 0 0 #000}",
        R"(<view class="p"/>)");
    const Canvas canvas = paint_page(page);
    // The shadow's far corner, 10 px beyond the box.
    EXPECT_LT(at(canvas, 68, 68).r, 200);
}

TEST(PaintWalk, NodesFarOutsideThePaintBoundRegisterButDoNotPaint)
{
    Page page(".a{height:50px;background:#00f}.gap{height:1000px}.b{height:50px;background:#00f}",
        R"(<view class="a" bindtap="onA"/><view class="gap"/><view class="b" bindtap="onB"/>)");
    page.layout();
    // The gap puts the second blue view at y 1050 to 1100, exactly the clip, and leaves the first
    // one 1000 px above it.
    page.renderer->set_paint_clip(PaintRect { 0, 1050, 375, 50 });
    Canvas canvas = Canvas::create(375, 1200).value();
    canvas.clear(0xFFFFFFFF);
    // The last argument, a viewport height of 0, turns off vertical culling, so the missing paint
    // of the first view comes from the clip. paint_page would pass the page's real viewport height
    // instead.
    page.renderer->render_with_scroll_and_viewport(
        canvas, page.templ, page.page_data, nullptr, 0, 0);
    EXPECT_EQ(bindings_named(*page.renderer, "onA"), 1u);
    EXPECT_EQ(bindings_named(*page.renderer, "onB"), 1u);
    EXPECT_EQ(at(canvas, 10, 10), kWalkWhite);
    EXPECT_EQ(at(canvas, 10, 1060), kWalkBlue);
}

// A tag only the host shows gets its placeholder, unless the host draws it natively.
TEST(PaintWalk, NativeTagsPaintAPlaceholderUnlessTheHostDrawsThem)
{
    for (const bool native : { false, true }) {
        SCOPED_TRACE(native);
        Page page("", R"(<map style="width:100px;height:100px"/>)");
        // Must be set before the paint, which is when the choice between placeholder and nothing
        // is made.
        if (native) page.renderer->paint_state().host_native_tags = { "map" };
        const Canvas canvas = paint_page(page);
        EXPECT_EQ(at(canvas, 5, 5) == kWalkWhite, native);
    }
}

TEST(InteractionState, InputTextPlaceholderAndPasswordMask)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string, std::less<>> attrs;
        std::string text;
        std::string shown;
        Color colour;
        bool placeholder;
    };
    const Color pale = Color::rgba(0xBF, 0xBF, 0xBF);
    // The placeholder shows only for empty text. The mask counts characters, not bytes: the
    // password is 5 bytes of UTF-8 but 3 characters, so it gives 3 bullets. Disabled text takes
    // the pale colour unless a value colour is given.
    const Case cases[] = {
        { "placeholder", { { "placeholder", "Name" } }, "", "Name", pale, true },
        { "placeholder colour",
            { { "placeholder", "Name" }, { "__placeholder_color", "#ff0000ff" } }, "", "Name",
            kWalkRed, true },
        { "typed", { { "placeholder", "Name" } }, "a", "a", Color::rgba(0, 0, 0), false },
        { "password", { { "password", "true" } }, "ab\u20ac", "\u2022\u2022\u2022",
            Color::rgba(0, 0, 0), false },
        { "disabled", { { "disabled", "true" } }, "x", "x", pale, false },
        { "disabled with value colour",
            { { "disabled", "true" }, { "__value_color", "#0000ffff" } }, "x", "x", kWalkBlue,
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderNode node;
        node.tag = "input";
        node.attrs = c.attrs;
        RenderNode copy = WxmlPainter::shallow_for_draw(node);
        // Set up front in each case, so the cases with a value prove that the function removes a
        // marker left from an earlier state, not merely that it adds none.
        copy.attrs["__placeholder_shown"] = "1";
        apply_input_text(node, copy, c.text);
        EXPECT_EQ(copy.text, c.shown);
        EXPECT_EQ(copy.style.color, c.colour);
        EXPECT_EQ(copy.attrs.contains("__placeholder_shown"), c.placeholder);
    }
}

// A textarea's lines: paragraphs at line feeds (an empty one still a line), wrapped at the
// content width; a focused one moves its lines up just far enough to show the caret's line.
TEST(InteractionState, TextareaLinesWrapAndFollowTheCaret)
{
    const auto fonts = text::shared_fonts();
    if (!fonts) GTEST_SKIP() << "no fonts";
    components::NodeStyle style;
    style.font_size = 16;
    style.line_height = 20;
    style.padding_top = 5;
    style.padding_left = 3;
    const std::string text = "one two three four five six seven\n\nend";
    const interaction::TextLayout still
        = textarea_layout(*fonts, style, text, 100, 50, 2, std::nullopt);
    // The long first paragraph must wrap into at least two lines; the empty paragraph and the last
    // one add two more.
    ASSERT_GE(still.lines.size(), 4u);
    const size_t n = still.lines.size();
    EXPECT_EQ(still.text, text);
    EXPECT_EQ(still.lines[0].y, 5);
    EXPECT_EQ(still.lines[0].stops.front(), 3);
    EXPECT_EQ(still.lines[n - 2].start, still.lines[n - 2].end); // the empty paragraph
    // The first paragraph fills offsets 0 to 32, the line feeds sit at 33 and 34, so the last
    // paragraph starts at 35.
    EXPECT_EQ(still.lines[n - 1].start, 35u);
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        // A line has one caret stop before each character and one after the last, so even the
        // empty line has a single stop.
        EXPECT_EQ(still.lines[i].stops.size(), still.lines[i].end - still.lines[i].start + 1);
        EXPECT_LE(still.lines[i].width, 100 - 3 + 1);
        if (i > 0) {
            EXPECT_EQ(still.lines[i].y, still.lines[i - 1].y + 20);
        }
    }

    struct Case {
        const char* name;
        size_t caret;
        float first_y;
    } cases[] = {
        { "caret in the first line", 0, 5 },
        { "caret on the last line", 38, 5 + 45 - 20 * static_cast<float>(n) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const interaction::TextLayout moved
            = textarea_layout(*fonts, style, text, 100, 50, 2, c.caret);
        EXPECT_FLOAT_EQ(moved.lines[0].y, c.first_y);
        const interaction::TextLine& line
            = moved.lines[interaction::input_edit::caret_line(moved.lines, c.caret, false)];
        EXPECT_GE(line.y, 5);
        EXPECT_LE(line.y + line.height, 50 + 0.01f);
    }
}

// The user's state drives checkboxes and sliders while the page data says otherwise.
class UserState final : public InteractionLookup {
public:
    // Answers with a default state for any id, so the id passed by the tests does not matter.
    std::optional<ComponentState> component_state(const std::string&) const override
    {
        return ComponentState {};
    }
    // Ignores both arguments, so the `checked` field alone decides, whatever the caller passes in.
    bool effective_checked(const std::string&, bool) const override { return checked; }
    std::optional<float> slider_value(const std::string&, double) const override { return slider; }
    bool checked = true;
    // Empty during the checkbox steps; the slider loop fills it before each call.
    std::optional<float> slider;
};

TEST(InteractionState, ControlsFollowTheUser)
{
    UserState user;
    RenderNode box;
    box.tag = "checkbox";
    box.attrs = { { "color", "#ff0000" } };
    RenderNode copy = WxmlPainter::shallow_for_draw(box);
    apply_interaction_state(box, copy, user, "id", std::nullopt);
    EXPECT_EQ(copy.style.control_value, 1.0f);
    EXPECT_EQ(copy.style.background_color, kWalkRed);
    // A colour that cannot be parsed falls back to the default green instead of failing or leaving
    // the box without a fill.
    box.attrs = { { "color", "nonsense" } };
    copy = WxmlPainter::shallow_for_draw(box);
    apply_interaction_state(box, copy, user, "id", std::nullopt);
    EXPECT_EQ(copy.style.background_color, Color::rgba(0x09, 0xBB, 0x07));
    // Built checked, unchecked by the user: the unchecked ring.
    box.attrs = { { "checked", "true" } };
    box.style.background_color = box.style.border_color = Color::rgba(0x09, 0xBB, 0x07);
    // The copy is made afresh before each call, so colours written by the previous call cannot
    // satisfy the next check.
    copy = WxmlPainter::shallow_for_draw(box);
    user.checked = false;
    apply_interaction_state(box, copy, user, "id", std::nullopt);
    EXPECT_EQ(copy.style.border_color, Color::rgba(0xD1, 0xD1, 0xD1));

    struct Slider {
        const char* min;
        const char* max;
        float value;
        float fraction;
        const char* text;
    };
    // Equal min and max would divide by zero, so the fraction is expected to be 0. A value of 150
    // in a range of 0 to 100 is held to fraction 1, yet its text still reads 150. Whole values
    // print without decimals.
    for (const Slider& c : { Slider { "0", "0", 5, 0, "5" }, Slider { "0", "100", 150, 1, "150" },
             Slider { "0", "100", 50, 0.5f, "50" }, Slider { "0", "1", 0.5f, 0.5f, "0.5" } }) {
        RenderNode slider;
        slider.tag = "slider";
        slider.attrs = { { "min", c.min }, { "max", c.max } };
        RenderNode s = WxmlPainter::shallow_for_draw(slider);
        // Differs from each expected text, so a label left untouched fails the check.
        s.text = "0";
        user.slider = c.value;
        apply_interaction_state(slider, s, user, "id", std::nullopt);
        EXPECT_FLOAT_EQ(s.style.control_value, c.fraction);
        EXPECT_EQ(s.text, c.text);
    }
}

TEST(Backdrop, IntRectAndMeeting)
{
    struct Case {
        PaintRect rect;
        IntRect expected;
    };
    // Low edges round down, high edges round up, and both are then held to the 100 by 100 area.
    // The first rect spans x -3.5 to 6.5 and y 2.2 to 12.2, giving 0 to 7 and 2 to 13. Rects
    // wholly outside collapse to zero width or height at the border, and a NaN x gives an empty
    // span at 0.
    const Case cases[] = {
        { { -3.5f, 2.2f, 10, 10 }, { 0, 2, 7, 13 } },
        { { 95, 95, 10, 10 }, { 95, 95, 100, 100 } },
        { { -50, -50, 10, 10 }, { 0, 0, 0, 0 } },
        { { 150, 10, 10, 10 }, { 100, 10, 100, 20 } },
        { { std::nanf(""), 0, 10, 10 }, { 0, 0, 0, 10 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(backdrop::int_rect(c.rect, 100, 100), c.expected);
    // Shared edges do not count as meeting: a rect ending at exactly 10 misses one that starts
    // there, while an overlap of 0.2 px is enough.
    const IntRect r { 10, 10, 20, 20 };
    EXPECT_TRUE(backdrop::meets_f(r, { 19.5f, 19.5f, 1, 1 }));
    EXPECT_FALSE(backdrop::meets_f(r, { 20.5f, 10, 5, 5 }));
    EXPECT_FALSE(backdrop::meets_f(r, { 0, 0, 10, 10 }));
    EXPECT_TRUE(backdrop::meets_f(r, { 0, 0, 10.2f, 10.2f }));
}

} // namespace
} // namespace zrv::wxml_renderer

/*
 * Paints small pages and compares pixels, hit rects, bindings and events with what each layer
 * should hold. Most tests paint the page layer in page coordinates first and then the fixed layer
 * on a canvas of viewport size; both leave their registrations in the renderer's paint state,
 * where the tests read them. Snapshots and the saved backdrop are checked for leaving that state
 * unchanged. The oracle tests at the end paint the same page in two ways and require equal
 * results, so they hold no expected pixels of their own.
 */
#include "engine/base/env.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/renderer/wxml_renderer/backdrop.h"
#include "tests/engine/renderer/wxml_renderer/paint/paint_support.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace zrv::wxml_renderer {
namespace {

using test::at;
using test::Page;
using test::paint_page;
using test::painter_of;
using test::same_pixels;

constexpr Color kLayerWhite = Color::rgba(255, 255, 255);
constexpr Color kLayerBlue = Color::rgba(0, 0, 255);

// Identities from the "id" attribute, so tests can name elements.
class IdLookup final : public InteractionLookup {
public:
    std::string component_id(const RenderNode& node, float, float) const override
    {
        // An element without the attribute gets an empty id, so a search for a name passes over
        // it.
        auto it = node.attrs.find("id");
        return it == node.attrs.end() ? std::string() : it->second;
    }
};

// Fixed roots are painted in viewport coordinates, so this canvas covers the viewport in device
// pixels and not the page.
Canvas viewport_canvas(const Page& page)
{
    const float s = page.renderer->scale();
    return Canvas::create(static_cast<std::uint32_t>(page.renderer->viewport_width() * s),
        static_cast<std::uint32_t>(page.viewport.height * s))
        .value();
}

TEST(FixedLayer, PaintsRootsWhereTheyLandAndRecordsTheirRects)
{
    // The inner root is fixed inside another fixed root, and the last two have nothing to show:
    // one is hidden, one has no width.
    Page page(".bar{position:fixed;top:0;left:0;right:0;height:50px;background:#00f}"
              ".inner{position:fixed;bottom:0;left:0;width:20px;height:20px;background:#00f}"
              ".hid{position:fixed;top:100px;width:10px;height:10px;visibility:hidden}"
              ".flat{position:fixed;top:200px;width:0;height:10px}.body{height:2000px}",
        R"(<view class="body"/><view class="bar" bindtap="onBar"><view class="inner"/></view>)"
        R"(<view class="hid"/><view class="flat"/>)");
    const Canvas layer = paint_page(page, 500);
    // At scroll 500 the bar would cover page rows 500..550, so row 510 is where it would show if
    // the page layer painted it.
    EXPECT_EQ(at(layer, 100, 510), kLayerWhite)
        << "the page layer leaves the bar to the fixed layer";

    Canvas fixed = viewport_canvas(page);
    page.renderer->render_fixed_elements(fixed, page.templ, page.page_data, nullptr);
    EXPECT_EQ(at(fixed, 300, 10), kLayerBlue);
    EXPECT_EQ(at(fixed, 10, 660), kLayerBlue);
    const auto& rects = page.renderer->paint_state().reg.fixed_rects;
    ASSERT_EQ(rects.size(), 2u) << "the hidden and the empty root get no rect";
    EXPECT_EQ(rects[0], (HitRect { 0, 0, 375, 50 }));
    // Placed by the viewport's bottom, 667 - 20 = 647, and not by the 50 px bar that contains it.
    EXPECT_EQ(rects[1], (HitRect { 0, 647, 20, 20 })) << "the nested root is its own entry";
    const auto& bindings = page.renderer->paint_state().reg.event_bindings;
    // Only the bar has a tap handler; the nested root adds a rect but no binding.
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_TRUE(bindings[0].in_fixed);
    EXPECT_EQ(bindings[0].layer, (FixedLayerRef { 0, std::nullopt }));

    // A repaint replaces the rects instead of adding to them.
    page.renderer->render_fixed_elements(fixed, page.templ, page.page_data, nullptr);
    EXPECT_EQ(page.renderer->paint_state().reg.fixed_rects.size(), 2u);
    EXPECT_EQ(page.renderer->paint_state().reg.event_bindings.size(), 1u);
}

// A sticky bar with a z-index beside a fixed badge without one: the badge belongs to the fixed
// layer over the page content, not under it; only a negative z-index puts a root under it.
TEST(FixedLayer, ASiblingsZIndexLeavesTheFixedRootAboveThePage)
{
    Page page(".bar{position:sticky;top:0;z-index:10;height:40px;background:#00f}"
              ".card{height:2000px;background:#808080}"
              ".badge{position:fixed;right:0;bottom:0;width:20px;height:20px;background:#f00}"
              ".under{position:fixed;left:0;bottom:0;width:20px;height:20px;z-index:-1;"
              "background:#0f0}",
        R"(<view class="bar"/><view class="card"/><view class="badge"/><view class="under"/>)");
    const Color grey = Color::rgba(128, 128, 128);
    const Canvas layer = paint_page(page);
    // The middle of the badge's place: it covers 355..375 across and 647..667 down, and the page
    // layer must show the card there.
    EXPECT_EQ(at(layer, 365, 657), grey);
    EXPECT_EQ(at(layer, 10, 657), grey) << "the negative root is under the page content";

    Canvas fixed = viewport_canvas(page);
    // Cleared to transparent, so an alpha of 0 later means that nothing was painted at that place.
    fixed.clear(0x00000000);
    page.renderer->render_fixed_elements(fixed, page.templ, page.page_data, nullptr);
    EXPECT_EQ(at(fixed, 365, 657), Color::rgba(255, 0, 0));
    EXPECT_EQ(at(fixed, 10, 657).a, 0) << "the negative root is not in the fixed layer";
    EXPECT_EQ(page.renderer->paint_state().reg.fixed_rects.size(), 1u);
}

// The page's fixed roots are classified once per layout: each new layout (an added or removed
// root, a root moving under the page) shows in the next paint, and a one-off render of its
// own tree between frames neither uses nor spoils the page's classification.
TEST(FixedLayer, ClassificationFollowsEachLayout)
{
    // The 60 px margin keeps the page content off the bar's 40 px column. A bar under the content
    // therefore still shows, and the page layer tells the two places apart.
    Page page(".body{margin-left:60px;height:2000px;background:#808080}"
              ".bar{position:fixed;top:0;left:0;"
              "width:40px;height:40px;background:#00f}.low{z-index:-1}",
        R"(<view class="body"/><view wx:if="{{on}}" class="bar {{low ? 'low' : ''}}"/>)",
        R"({"on":true,"low":false})");
    struct Step {
        const char* data;
        bool in_fixed; // the bar shows in the fixed layer
        Color page_at_bar; // what the page layer shows where the bar lands
    };
    // The order matters because all steps run on one page. The bar is removed, added, moved under
    // the page, removed while under it, and brought back on top, so a classification kept from the
    // step before would show as a wrong pixel or rect.
    const Step steps[] = {
        { R"({"on":true,"low":false})", true, kLayerWhite },
        { R"({"on":false,"low":false})", false, kLayerWhite },
        { R"({"on":true,"low":false})", true, kLayerWhite },
        { R"({"on":true,"low":true})", false, kLayerBlue },
        { R"({"on":false,"low":true})", false, kLayerWhite },
        { R"({"on":true,"low":false})", true, kLayerWhite },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.data);
        (void)page.set(step.data);
        // Scrolled by 100, a bar under the page lands in page rows 100..140; row 120 is its
        // middle.
        const Canvas layer = paint_page(page, 100);
        EXPECT_EQ(at(layer, 20, 120), step.page_at_bar);
        Canvas fixed = viewport_canvas(page);
        fixed.clear(0x00000000);
        page.renderer->render_fixed_elements(fixed, page.templ, page.page_data, nullptr);
        EXPECT_EQ(at(fixed, 20, 20).a, step.in_fixed ? 255 : 0);
        // A root under the page is painted with the page layer and gets no rect in the fixed one.
        EXPECT_EQ(page.renderer->paint_state().reg.fixed_rects.size(), step.in_fixed ? 1u : 0u);

        // A one-off render builds its own tree; the page's next frame is as before.
        Canvas whole = Canvas::create(375, 667).value();
        whole.clear(0xFFFFFFFF);
        page.renderer->render(whole, page.templ, page.page_data);
        // This render puts both layers on one canvas, so the bar shows whether it lies over or
        // under the page. Only a removed bar leaves white.
        EXPECT_EQ(at(whole, 20, 20),
            step.in_fixed || step.page_at_bar == kLayerBlue ? kLayerBlue : kLayerWhite);
        fixed.clear(0x00000000);
        // Painted again after the one-off render, without a new layout: the page's own
        // classification must still be the one in use.
        page.renderer->render_fixed_elements(fixed, page.templ, page.page_data, nullptr);
        EXPECT_EQ(at(fixed, 20, 20).a, step.in_fixed ? 255 : 0);
    }
}

// Placing fixed roots in the viewport lays them out again inside the page's tree; the next
// relayout must not take that for a change of the fixed subtree.
TEST(FixedLayer, PlacedRootsDoNotCountAsMovedOnTheNextLayout)
{
    Page page(".list{height:2000px}.under{position:fixed;z-index:-1;bottom:0;left:0;right:0;"
              "height:50px;background:#00f}.n{height:20px}",
        R"(<view class="n">{{n}}</view><view class="list"><view class="under">bar</view></view>)",
        R"({"n":1})");
    // Several rounds, so that a layout is also checked after an earlier paint has placed the root
    // in a tree that was already updated once.
    for (int n = 2; n < 5; ++n) {
        // This paint places the fixed root in the viewport; the data change has to come after it
        // to show the effect.
        SCOPED_TRACE(n);
        (void)paint_page(page);
        const LayoutOutcome outcome = page.set(fmt::format(R"({{"n":{}}})", n));
        // Only the text of the first row changes, in a box of fixed height, so a full relayout
        // would mean that the placed root was taken for a change.
        EXPECT_EQ(outcome.kind, LayoutOutcome::Kind::Damage)
            << page.renderer->last_full_reason().value_or("");
        EXPECT_FALSE(outcome.fixed_changed);
    }
}

TEST(Sticky, StuckElementPaintsAtItsStuckPlace)
{
    Page page(".gap{height:100px}.s{position:sticky;top:0;height:40px;background:#00f}"
              ".long{height:3000px}",
        R"(<view class="gap"/><view class="s"/><view class="long"/>)");
    // Laid out at rows 100..140, the element sticks to the viewport's top at scroll 300 and so
    // paints in page rows 300..340.
    const Canvas scrolled = paint_page(page, 300);
    EXPECT_EQ(at(scrolled, 5, 310), kLayerBlue);
    EXPECT_EQ(at(scrolled, 5, 120), kLayerWhite) << "not at its laid-out place";
    const Canvas top = paint_page(page, 0);
    EXPECT_EQ(at(top, 5, 120), kLayerBlue);
}

TEST(Sticky, HeadersReportEachTransitionOnce)
{
    Page page(".gap{height:100px}.long{height:3000px}",
        R"(<view class="gap"/><sticky-section><sticky-header id="h" bindstickontopchange="onStick">)"
        R"(<view style="height:40px"/></sticky-header><view class="long"/></sticky-section>)");
    // Without a lookup the events must still name the header, by its id attribute.
    painter_of(page).set_lookup(nullptr);
    struct Step {
        float scroll;
        std::vector<bool> events;
    };
    // The header starts at 100. Scrolling to 300 makes it stick, 320 changes nothing, 0 releases
    // it and 10 changes nothing again. The empty lists also show that the events of one paint are
    // not carried into the next.
    const Step steps[]
        = { { 0, {} }, { 300, { true } }, { 320, {} }, { 0, { false } }, { 10, {} } };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.scroll);
        (void)paint_page(page, step.scroll);
        std::vector<bool> got;
        for (const auto& e : page.renderer->paint_state().reg.stick_events) {
            got.push_back(e.stuck);
            EXPECT_EQ(e.component_id, "h");
        }
        EXPECT_EQ(got, step.events);
    }
}

TEST(Snapshot, SizesAndTexts)
{
    struct Case {
        const char* name;
        float width, height;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
        const char* error;
    };
    // Sides are rounded up to whole pixels, and 8192 is the largest allowed. An infinite side is
    // reported as having no size, not as too large.
    const Case cases[] = {
        { "fraction rounds up", 0.4f, 10, std::pair { 1u, 10u }, "" },
        { "no width", 0, 10, std::nullopt, "节点没有尺寸" },
        { "too wide", 8193, 1, std::nullopt, "截图太大（8193×1）" },
        { "widest", 8192, 1, std::pair { 8192u, 1u }, "" },
        { "endless", std::numeric_limits<float>::infinity(), 1, std::nullopt, "节点没有尺寸" },
    };
    Page page("", "<view/>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layout::LayoutTree tree;
        // Rounding is off so that the fraction 0.4 reaches the snapshot instead of a whole number
        // from the layout.
        tree.set_rounding(false);
        layout::LayoutStyle style;
        style.size = { layout::Dimension::length(c.width), layout::Dimension::length(c.height) };
        RenderNode node;
        node.tag = "view";
        node.layout = tree.new_leaf(style);
        tree.compute_layout(node.layout,
            { layout::AvailableSpace::max_content(), layout::AvailableSpace::max_content() });
        // The page only lends its painter here; the node and its tree belong to the test.
        auto shot = painter_of(page).draw_snapshot(tree, node);
        if (c.size) {
            ASSERT_FALSE(shot.is_error()) << shot.error().message;
            EXPECT_EQ(shot.value().width, c.size->first);
            EXPECT_EQ(shot.value().height, c.size->second);
            // Four bytes per pixel, with no padding at the end of a row.
            EXPECT_EQ(shot.value().pixels.size(), size_t(c.size->first) * c.size->second * 4);
        } else {
            ASSERT_TRUE(shot.is_error());
            EXPECT_EQ(shot.error().message, c.error);
        }
    }
}

TEST(Snapshot, PaintsTheWholeElementAndLeavesThePageAsItWas)
{
    Page page(".top{height:300px}.card{margin-left:10px;width:40px;height:30px;background:#00f}"
              ".scroller{height:20px}.row{height:20px}",
        R"(<view class="top"/><view id="card" class="card" bindtap="onCard">)"
        R"(<view id="in" bindtap="onIn" style="width:10px;height:10px;background:#f00"/></view>)");
    WxmlPainter& p = painter_of(page);
    IdLookup ids;
    p.set_lookup(&ids);
    // The painter needs a laid-out tree to find the element, so asking before the first paint is
    // an error and not an empty picture.
    EXPECT_EQ(p.snapshot_subtree("card").error().message, "页面还没布局");
    (void)paint_page(page);
    const size_t bindings = page.renderer->paint_state().reg.event_bindings.size();
    // A bound of one pixel far from the card. If the snapshot kept to it the picture would come
    // out blank, so the bound must be put aside while painting and put back after.
    p.set_paint_bound(PaintRect { 0, 0, 1, 1 });
    auto shot = p.snapshot_subtree("card");
    ASSERT_FALSE(shot.is_error()) << shot.error().message;
    EXPECT_EQ(shot.value().width, 40u);
    EXPECT_EQ(shot.value().height, 30u);
    const auto px = [&](std::uint32_t x, std::uint32_t y) {
        // Rows are 40 pixels wide and the bytes run red, green, blue, alpha.
        const auto* b = &shot.value().pixels[(size_t(y) * 40 + x) * 4];
        return Color::rgba(b[0], b[1], b[2], b[3]);
    };
    // Coordinates start at the card's own corner, although the card lies at (10, 300) on the page:
    // (5, 5) is in the red child, (30, 20) beside it.
    EXPECT_EQ(px(5, 5), Color::rgba(255, 0, 0));
    EXPECT_EQ(px(30, 20), kLayerBlue);
    // The card and its child both have tap handlers; painting them for a picture must not register
    // them a second time.
    EXPECT_EQ(page.renderer->paint_state().reg.event_bindings.size(), bindings);
    EXPECT_EQ(p.paint_bound(), (PaintRect { 0, 0, 1, 1 }));
    EXPECT_EQ(p.snapshot_subtree("nobody").error().message, "找不到节点 nobody");
    p.set_paint_bound(std::nullopt);
    // The page was declared before the lookup and outlives it, so the painter must not be left
    // with the pointer.
    p.set_lookup(nullptr);
}

// A frame repainting a rect around one animated element saves what lies behind it once and
// copies it back on the next such frame: the pixels and registrations equal a full repaint.
TEST(Backdrop, CaptureAndRestoreMatchAFullRepaint)
{
    // The animated box covers 50..90 both ways, and the bound around it 40..100. The red box at
    // 60..70 comes later in the page and lies over the animation, so it cannot be part of what is
    // saved behind it.
    const char* sheet = "@keyframes pulse{from{opacity:1}to{opacity:.5}}"
                        ".bg{height:200px;background:#0a0}.a{position:absolute;top:50px;left:50px;"
                        "width:40px;height:40px;background:#00f;animation:pulse 1s infinite}"
                        ".over{position:absolute;top:60px;left:60px;width:10px;height:10px;"
                        "background:#f00}";
    const char* wxml = R"(<view class="bg" bindtap="onBg"/><view class="a" bindtap="onA"/>)"
                       R"(<view class="over" bindtap="onOver"/>)";
    const PaintRect bound { 40, 40, 60, 60 };
    auto frame = [&](Page& page, Canvas& canvas) {
        // The area is emptied first, so whatever the frame fails to paint or copy back shows as a
        // difference from the full paint.
        canvas.clear_area(Rect { bound.x, bound.y, bound.width, bound.height }, 0);
        page.renderer->set_paint_clip(bound);
        page.renderer->render_with_scroll_and_viewport(
            canvas, page.templ, page.page_data, nullptr, 0, page.viewport.height);
    };
    // The second round turns the saving off. The pixels and bindings must be the same; only the
    // raster and the restore counter differ.
    for (const bool switched_off : { false, true }) {
        SCOPED_TRACE(switched_off ? "ZORV_NO_BACKDROP" : "on");
        if (switched_off) setenv("ZORV_NO_BACKDROP", "", 1);
        // Done after each change of the variable, so that neither round reads the other's setting.
        env::reset_for_testing();
        Page page(sheet, wxml);
        // The pulse now moves with the clock: every paint shows it at one fixed time.
        page.renderer->paint_state().pinned_anim_time = 0.25;
        const Canvas full = paint_page(page);
        const auto full_bindings = page.renderer->paint_state().reg.event_bindings;
        painter_of(page).set_backdrop_others(std::vector<PaintRect> {});

        Canvas canvas = paint_page(page);
        // The counter is shared beyond this page, so the test looks at how far it rises and not at
        // its value.
        const std::uint64_t before = backdrop::backdrop_restores();
        // The first frame finds nothing saved: it paints the background itself and keeps a copy,
        // unless switched off.
        frame(page, canvas);
        EXPECT_TRUE(same_pixels(canvas, full));
        EXPECT_EQ(page.renderer->offscreen().backdrop.raster.has_value(), !switched_off);
        frame(page, canvas);
        EXPECT_TRUE(same_pixels(canvas, full));
        EXPECT_EQ(page.renderer->paint_state().reg.event_bindings, full_bindings);
        // Two frames but one restore: the first saved the backdrop and the second copied it back.
        EXPECT_EQ(backdrop::backdrop_restores() - before, switched_off ? 0u : 1u);
        EXPECT_FALSE(painter_of(page).backdrop().broken);
        unsetenv("ZORV_NO_BACKDROP");
        env::reset_for_testing();
    }
}

// A snapshot shows a scroll-view at its controller's offset, as the screen does.
TEST(Snapshot, ScrollViewsAtTheirOffset)
{
    class Scrolled final : public InteractionLookup {
    public:
        std::string component_id(const RenderNode& node, float, float) const override
        {
            auto it = node.attrs.find("id");
            return it == node.attrs.end() ? std::string() : it->second;
        }
        // The offset comes from the lookup, not from the page, which is how the test puts the view
        // at 50.
        float scroll_offset(const std::string& id) const override { return id == "sv" ? 50 : 0; }
    } scrolled;
    // Red covers content rows 0..50, blue 50..100 and an unpainted block 100..200. Without
    // flex-shrink:0 the blocks could be squeezed into the 100 px view.
    Page page("",
        R"(<scroll-view id="sv" scroll-y style="height:100px;width:40px">)"
        R"(<view style="height:50px;background:#f00;flex-shrink:0"/>)"
        R"(<view style="height:50px;background:#00f;flex-shrink:0"/>)"
        R"(<view style="height:100px;flex-shrink:0"/></scroll-view>)");
    page.layout();
    painter_of(page).set_lookup(&scrolled);
    auto shot = painter_of(page).snapshot_subtree("sv");
    painter_of(page).set_lookup(nullptr);
    ASSERT_FALSE(shot.is_error()) << shot.error().message;
    // Row 5 of the picture is content row 55, in the blue block; at offset 0 it would be red.
    const auto* px = &shot.value().pixels[(5 * 40 + 5) * 4];
    EXPECT_EQ(Color::rgba(px[0], px[1], px[2], px[3]), kLayerBlue);
    // Row 60 is content row 110, in the block without a background, so its alpha stays 0.
    px = &shot.value().pixels[(60 * 40 + 5) * 4];
    EXPECT_EQ(px[3], 0) << "below the content nothing is painted";
}

// The shadow reaches outside its row and the half-opaque rows blend with what is behind them, so a
// row dropped too early at the band's edge changes pixels inside it.
const char* const kPlainSheet
    = ".row{height:90px;margin:6px;background:#eef;border-radius:8px;box-shadow:0 2px 6px #888}"
      ".half{opacity:.5;background:#f60}.t{font-size:18px;line-height:24px}";

std::string plain_rows()
{
    std::string wxml;
    // Rows 1, 5, 9 and so on are half opaque, and odd rows have a ticked checkbox. The row number
    // in the text and in data-i makes the rows differ from one another.
    for (int i = 0; i < 30; ++i)
        wxml += fmt::format(
            R"(<view class="row {}" bindtap="onRow" data-i="{}"><text class="t">Row {}</text>)"
            R"(<button bindtap="onButton">Go</button><checkbox checked="{}"/></view>)",
            i % 4 == 1 ? "half" : "", i, i, i % 2 ? "true" : "false");
    return wxml;
}

// Culling only drops what lies outside the band: inside it a culled pass paints what an
// unculled one does.
TEST(PaintOracle, CulledPassEqualsUnculledInsideTheBand)
{
    for (const float scroll : { 0.0f, 800.0f, 1900.0f }) {
        SCOPED_TRACE(scroll);
        // Each pass gets a page of its own, so neither can reuse what the other cached.
        Page culled(kPlainSheet, plain_rows());
        const Canvas a = paint_page(culled, scroll, 3200);
        // A viewport without height culls nothing vertically; the page is taller than the
        // viewport, so the layout is the same.
        Page whole(kPlainSheet, plain_rows());
        Canvas b = Canvas::create(a.width(), a.height()).value();
        b.clear(0xFFFFFFFF);
        whole.renderer->render_with_scroll_and_viewport(
            b, whole.templ, whole.page_data, nullptr, scroll, 0);
        // Only the 667 rows of the viewport are compared; outside them the culled pass may leave
        // content out.
        for (auto y = static_cast<std::uint32_t>(scroll); y < scroll + 667; ++y)
            ASSERT_TRUE(std::equal(a.row(y), a.row(y) + a.width(), b.row(y))) << "row " << y;
    }
}

// One container with many children finds those in the band through its index. Tops that
// go back up (negative margins), a transformed child, a child whose descendant hangs far
// below it and children of a scroll-view must all paint and register as an unculled pass
// does inside the viewport.
TEST(PaintOracle, IndexedChildrenEqualUnculledInsideTheBand)
{
    // Each class breaks a simple search by position in its own way: uneven heights, tops that go
    // back up, a box turned out of its place, and a descendant 1500 px below a parent only 10 px
    // high.
    const char* sheet
        = ".c{height:40px;margin:4px;background:#9cf;border-radius:6px}.tall{height:130px}"
          ".back{margin-top:-90px;background:#f90}.turn{transform:rotate(3deg);background:#c6f}"
          ".hang{position:relative;height:10px;background:#6c6}"
          ".drop{position:absolute;top:1500px;left:0;width:60px;height:30px;background:#f06}"
          ".sv{height:300px}.t{font-size:14px;line-height:18px}";
    std::string wxml = R"(<view class="list">)";
    for (int i = 0; i < 240; ++i) {
        // The first match wins: row 135 fits both remainders (135 = 12 × 11 + 3 = 10 × 13 + 5) and
        // becomes tall. Row 97 fits neither, so it does get the rotation.
        const char* extra = i % 11 == 3 ? "tall" : i % 13 == 5 ? "back" : i == 97 ? "turn" : "";
        // The parent's own box leaves the band long before its child enters it, so a search by the
        // children's boxes alone would miss the drop.
        if (i == 40) wxml += R"(<view class="hang"><view class="drop" bindtap="onDrop"/></view>)";
        wxml += fmt::format(
            R"(<view class="c {}" bindtap="onRow" data-i="{}"><text class="t">Row {}</text></view>)",
            extra, i, i);
    }
    // Sixty rows of 40 px in a view of 300 px: most of them lie outside the view's box.
    wxml += R"(<scroll-view class="sv" scroll-y>)";
    for (int i = 0; i < 60; ++i)
        wxml += fmt::format(R"(<view class="c" bindtap="onInner" data-i="{}"/>)", i);
    wxml += "</scroll-view></view>";
    for (const float scroll : { 0.0f, 1200.0f, 2900.0f, 5000.0f, 9000.0f }) {
        SCOPED_TRACE(scroll);
        Page culled(sheet, wxml);
        const float tall = 13000;
        const Canvas a = paint_page(culled, scroll, tall);
        // Copied before the second page is painted; it is compared with that page's bindings
        // further down.
        const auto culled_bindings = culled.renderer->paint_state().reg.event_bindings;
        Page whole(sheet, wxml);
        Canvas b = Canvas::create(a.width(), a.height()).value();
        b.clear(0xFFFFFFFF);
        whole.renderer->render_with_scroll_and_viewport(
            b, whole.templ, whole.page_data, nullptr, scroll, 0);
        for (auto y = static_cast<std::uint32_t>(scroll); y < scroll + 667 && y < a.height(); ++y)
            ASSERT_TRUE(std::equal(a.row(y), a.row(y) + a.width(), b.row(y))) << "row " << y;
        // Every binding of the unculled pass that meets the viewport is registered.
        size_t meeting = 0;
        for (const EventBinding& e : whole.renderer->paint_state().reg.event_bindings) {
            // Skips a binding that ends above the viewport or starts below it. One that just
            // touches an edge is kept, so it must be registered by the culled pass too.
            if (e.rect.y + e.rect.height < scroll || e.rect.y > scroll + 667) continue;
            ++meeting;
            // The whole binding has to be equal, not just the handler, so a right handler with a
            // wrong rect counts as missing. Extra bindings in the culled pass are allowed.
            EXPECT_NE(
                std::find(culled_bindings.begin(), culled_bindings.end(), e), culled_bindings.end())
                << e.handler << " at " << e.rect.y;
        }
        // Without this a viewport that no binding meets would pass without checking anything.
        EXPECT_GT(meeting, 0u);
    }
}

// Without culling the interactive pass registers exactly what the registration walk for
// subtrees shown from caches registers.
TEST(PaintOracle, UnculledPassRegistersWhatTheSubtreeWalkDoes)
{
    // Uses the same rows as the culling test, each with a tap handler on the row and another on
    // its button, so nested bindings are covered.
    Page page(kPlainSheet, plain_rows());
    Canvas canvas = Canvas::create(375, 3200).value();
    page.renderer->render_with_scroll_and_viewport(
        canvas, page.templ, page.page_data, nullptr, 0, 0);
    const std::vector<EventBinding> painted = page.renderer->paint_state().reg.event_bindings;
    // Two empty lists would be equal, so the comparison needs at least one painted binding.
    ASSERT_FALSE(painted.empty());
    // The walk writes into the same registry, so the painted bindings are copied out and removed
    // first.
    page.renderer->paint_state().reg.event_bindings.clear();
    interactive::RegisterContext ctx { page.tree(), page.renderer->paint_state(), nullptr, 1, 375,
        0 };
    // Each root is walked from the page's origin with a band that leaves nothing out, to match the
    // pass without culling.
    for (const RenderNode& root : page.cached().roots)
        interactive::register_child_interactions(ctx, root, { 0, 0 }, interactive::whole_band());
    // Comparing the lists also compares their order.
    EXPECT_EQ(page.renderer->paint_state().reg.event_bindings, painted);
}

// Repainting the page layer registers its elements anew; a user's toggle survives and is
// painted from the manager.
TEST(PaintOracle, RepaintsKeepOneElementPerControl)
{
    Page page("", R"(<checkbox id="c" style="width:20px;height:20px"/><button id="b">Go</button>)");
    // One manager serves all three passes, so elements added on each repaint would pile up in it.
    interaction::InteractionManager manager;
    Canvas canvas = Canvas::create(375, 667).value();
    for (int i = 0; i < 3; ++i)
        page.renderer->render_with_scroll_and_viewport(
            canvas, page.templ, page.page_data, &manager, 0, 667);
    size_t boxes = 0;
    // Adds 0 or 1 for each element; three passes must still leave a single entry for the checkbox.
    for (const auto& e : manager.elements())
        boxes += e.id == "c";
    EXPECT_EQ(boxes, 1u);
}

} // namespace
} // namespace zrv::wxml_renderer

#include "engine/renderer/wxml_renderer/paint/underlay_layer.h"
#include "tests/engine/renderer/wxml_renderer/paint/paint_support.h"

#include <gtest/gtest.h>

namespace zrv::wxml_renderer {
namespace {

// One content pixel over one under-layer pixel (words are RGBA with red in the low byte).
TEST(UnderlayLayer, CompositesStraightAlphaInIntegers)
{
    struct Case {
        const char* name;
        std::uint32_t top, bottom, out;
    } cases[] = {
        { "transparent content shows the under layer", 0x00123456, 0xFF102030, 0xFF102030 },
        { "opaque content hides it", 0xFF0000FF, 0xFF00FF00, 0xFF0000FF },
        { "half over opaque", 0x80FF0000, 0xFF0000FF, 0xFF80007F },
        { "half over half", 0x80FF0000, 0x800000FF, 0xBFAA0054 },
        { "anything over transparent", 0x40102030, 0x00FFFFFF, 0x40102030 },
    };
    for (const Case& c : cases) {
        Canvas page = Canvas::create(1, 1).value();
        Canvas content = Canvas::create(1, 1).value();
        Canvas under = Canvas::create(1, 1).value();
        content.row(0)[0] = c.top;
        under.row(0)[0] = c.bottom;
        underlay_layer::composite(page, content, under, Color::rgba(9, 9, 9), 0, 1, 0, 1, 0);
        EXPECT_EQ(page.row(0)[0], c.out) << c.name;
    }
    // Rows beyond the under layer take the background; a narrower under layer does nothing.
    Canvas page = Canvas::create(2, 3).value();
    Canvas content = Canvas::create(2, 3).value();
    Canvas under = Canvas::create(2, 1).value();
    under.clear(0xFF00FF00);
    underlay_layer::composite(page, content, under, Color::rgba(1, 2, 3), -5, 99, 0, 99, 1);
    EXPECT_EQ(page.row(0)[1], Color::rgba(1, 2, 3).word());
    EXPECT_EQ(page.row(1)[0], 0xFF00FF00);
    EXPECT_EQ(page.row(2)[0], Color::rgba(1, 2, 3).word());
    Canvas narrow = Canvas::create(1, 1).value();
    page.clear(0);
    underlay_layer::composite(page, content, narrow, Color::rgba(1, 2, 3), 0, 3, 0, 2, 0);
    EXPECT_EQ(page.row(0)[0], 0u);

    // The size cap and fitting: a new height keeps the old rows.
    EXPECT_EQ(underlay_layer::capped(1024, 1u << 20),
        (std::pair<std::uint32_t, std::uint32_t> { 1024, (1u << 27) / 1024 }));
    EXPECT_EQ(underlay_layer::capped(1u << 28, 5),
        (std::pair<std::uint32_t, std::uint32_t> { 1u << 27, 1 }));
    UnderlayLayers layers = UnderlayLayers::make(false);
    layers.fit(4, 4, 2);
    layers.content.row(3)[2] = 0xFF0000FF;
    layers.signature = 7;
    layers.fit(4, 8, 2);
    EXPECT_EQ(layers.content.row(3)[2], 0xFF0000FF);
    EXPECT_EQ(layers.signature, 7u);
    layers.fit(4, 8, 3);
    EXPECT_FALSE(layers.signature) << "a new under layer repaints in full";
}

// A page whose fixed picture lies under the flow: its content scrolls over it.
const char* const kWxss = ".under{position:fixed;top:0;left:0;width:100%;height:100%;"
                          "z-index:-1;background:#08f}"
                          ".row{height:60px;margin-bottom:40px;background:#fff}"
                          ".spin{position:fixed;top:20px;left:20px;width:40px;height:40px;"
                          "z-index:-1;background:#f00;animation:spin 1s linear infinite}"
                          "@keyframes spin{to{transform:rotate(1turn)}}";

std::string rows(int n)
{
    std::string out = R"(<view class="under"/>)";
    for (int i = 0; i < n; ++i)
        out += R"(<view class="row"/>)";
    return out;
}

// What a frame must do between full renders: a still page nothing; a scroll composites the
// visible band and 2 rows beyond each edge at the new offset without repainting the under
// layer; the scrolled frame equals a full render at the new scroll.
TEST(UnderlayLayer, ScrollCompositesTheBandAndMatchesAFullRender)
{
    test::Page page(kWxss, rows(20), "{}", 2, 375, 300);
    Canvas canvas = test::paint_page(page, 0, 2000);
    const UnderlayLayers* layers = page.renderer->underlay_layers();
    ASSERT_TRUE(layers);
    ASSERT_TRUE(layers->signature);
    EXPECT_EQ(layers->last_offset, 0);
    EXPECT_EQ(layers->under.height(), 600u);
    EXPECT_FALSE(page.renderer->underlay_due(0, 300)) << "a still page has nothing due";
    EXPECT_FALSE(layers->pending);

    const auto due = page.renderer->underlay_due(10, 300);
    ASSERT_TRUE(due);
    EXPECT_EQ(*due, (std::pair<std::int32_t, std::int32_t> { 18, 20 + 600 + 2 }));
    ASSERT_TRUE(layers->pending);
    EXPECT_EQ(layers->pending->repaint, UnderlayPending::Repaint::Nothing);
    page.renderer->underlay_apply(canvas);
    EXPECT_EQ(layers->last_offset, 20);
    EXPECT_FALSE(page.renderer->underlay_due(10, 300));
    // The visible band shows what a full render at that scroll shows.
    const Canvas full = test::paint_page(page, 10, 2000);
    for (std::uint32_t y = 20; y < 620; ++y)
        ASSERT_TRUE(std::equal(canvas.row(y), canvas.row(y) + canvas.width(), full.row(y)))
            << "row " << y;
    // A transparent page row shows the under layer, opaque rows the content.
    EXPECT_EQ(test::at(canvas, 5, 20 + 130), Color::rgba(0, 0x88, 0xff));
    EXPECT_EQ(test::at(canvas, 5, 20 + 10), Color::rgba(255, 255, 255));
}

// An animated element under the flow keeps the layers asking for frames; its repaints are
// whole under-layer repaints without the hold and parts of it with the hold.
TEST(UnderlayLayer, AnimatedUnderlayRepaintsTheUnderLayer)
{
    test::Page page(kWxss, rows(10) + R"(<view class="spin"/>)", "{}", 2, 375, 300);
    Canvas canvas = test::paint_page(page, 0, 2000);
    const UnderlayLayers* layers = page.renderer->underlay_layers();
    ASSERT_TRUE(layers);
    EXPECT_FALSE(layers->held_rects.empty());
    EXPECT_TRUE(page.renderer->underlay_needs_frame());
    ASSERT_TRUE(page.renderer->underlay_due(0, 300));
    EXPECT_EQ(layers->pending->repaint, UnderlayPending::Repaint::Full);

    page.renderer->set_anim_hold(true);
    ASSERT_TRUE(layers->hold());
    // The next full paint of the under layer records its elements in the layers' own table.
    page.renderer->underlay_apply(canvas);
    EXPECT_EQ(layers->hold_table.size(), 1u);
    EXPECT_TRUE(page.renderer->underlay_needs_frame());
    const auto due = page.renderer->underlay_due(0, 300);
    if (due) {
        EXPECT_NE(layers->pending->repaint, UnderlayPending::Repaint::Full);
    }
    page.renderer->set_anim_hold(false);
    EXPECT_TRUE(layers->hold_table.empty());
}

} // namespace
} // namespace zrv::wxml_renderer

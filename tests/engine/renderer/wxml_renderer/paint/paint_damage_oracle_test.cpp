#include "engine/renderer/wxml_renderer/backdrop.h"
#include "tests/engine/renderer/wxml_renderer/paint/paint_support.h"
#include "tests/support/page_dump/page_dump.h"
#include "tests/support/page_paint/page_paint.h"

#include <gtest/gtest.h>

namespace zrv::wxml_renderer {
namespace {

using test::same_pixels;

Canvas fresh(const WxmlRenderer& r, float height)
{
    Canvas canvas = Canvas::create(static_cast<std::uint32_t>(r.viewport_width() * r.scale()),
        static_cast<std::uint32_t>(height * r.scale()))
                        .value();
    canvas.clear(0xFFFFFFFF);
    return canvas;
}

// The data changes each fixture page makes (its steps): repainting only the planned damage
// over the old frame gives the new frame byte for byte, and every pixel that changed lies in
// the damage.
TEST(PaintDamageOracle, RepaintingThePlannedDamageEqualsAFullRepaint)
{
    size_t damaged_frames = 0;
    for (const char* name :
        { "damage_feed", "feeds", "settings", "shop_home", "article", "chat" }) {
        SCOPED_TRACE(name);
        auto loaded
            = page_dump::load_page(std::filesystem::path(ZRV_FIXTURES_DIR) / "pages" / name);
        ASSERT_FALSE(loaded.is_error()) << loaded.error().message;
        page_dump::Page page = loaded.release_value();
        auto renderer = WxmlRenderer::create(page.sheet, 375, 667, 1);
        renderer->set_component_templates(page.components);
        JsonValue data = page.data;
        const float band = 1400; // logical px painted: the viewport and more
        auto paint_full = [&](const JsonValue& d) {
            Canvas canvas = fresh(*renderer, band);
            renderer->render_with_scroll_and_viewport(canvas, page.templ, d, nullptr, 0, 667);
            return canvas;
        };
        Canvas old_frame = paint_full(data);
        for (const JsonValue& step : page.steps) {
            const JsonValue next = page_dump::merge_step(data, step);
            const LayoutOutcome outcome
                = renderer->update_layout_if_needed(page.templ, next, Viewport { 0, 667 });
            if (outcome.kind == LayoutOutcome::Kind::Damage) {
                ++damaged_frames;
                Canvas partial = fresh(*renderer, band);
                partial.copy_from(old_frame);
                for (const PaintRect& part : renderer->take_damage_parts(outcome.rect)) {
                    const IntRect r = backdrop::int_rect(part, partial.width(), partial.height());
                    if (r.area() == 0) continue;
                    const PaintRect whole { float(r.x0), float(r.y0), float(r.x1 - r.x0),
                        float(r.y1 - r.y0) };
                    partial.clear_area(
                        Rect { whole.x, whole.y, whole.width, whole.height }, 0xFFFFFFFF);
                    renderer->set_paint_clip(whole);
                    renderer->render_with_scroll_and_viewport(
                        partial, page.templ, next, nullptr, 0, 667);
                }
                const Canvas full = paint_full(next);
                EXPECT_TRUE(same_pixels(partial, full)) << "step " << json::write(step);
                old_frame.copy_from(full);
            } else {
                old_frame.copy_from(paint_full(next));
            }
            data = next;
        }
    }
    EXPECT_GT(damaged_frames, 0u);
}

// The paint harness scrolls the page within its content as a browser does: an offset past
// either end paints that end (longform is 947 px tall in a 667 px viewport).
TEST(PagePaint, ScrollOffsetsStayWithinThePage)
{
    page_paint::Options options;
    options.folder = std::filesystem::path(ZRV_FIXTURES_DIR) / "pages" / "longform";
    options.offsets = { -40, 0, 280, 1000 };
    auto frames = page_paint::paint_folder(options);
    ASSERT_FALSE(frames.is_error()) << frames.error().message;
    ASSERT_EQ(frames.value().size(), 4u);
    const auto& f = frames.value();
    EXPECT_TRUE(same_pixels(f[0], f[1]));
    EXPECT_TRUE(same_pixels(f[3], f[2]));
    EXPECT_FALSE(same_pixels(f[1], f[2]));
}

} // namespace
} // namespace zrv::wxml_renderer

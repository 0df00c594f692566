/*
 * Renders a test page to an in-memory canvas and reads its pixels back: paint_page puts a white
 * canvas of scaled size under the scrolled page pass, and the pixel helpers look at the result.
 */
#pragma once

#include "engine/canvas/canvas.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "tests/engine/renderer/wxml_renderer/page_support.h"

namespace zrv::wxml_renderer::test {

inline WxmlPainter& painter_of(Page& page)
{
    return static_cast<WxmlPainter&>(page.renderer->painter());
}

// The page layer painted in page coordinates on white, `height` logical px tall.
inline Canvas paint_page(Page& page, float scroll = 0, float height = 0)
{
    const float s = page.renderer->scale();
    // Page coordinates keep the scrolled-off part, so the default height adds the scroll to the
    // viewport.
    const float h = height > 0 ? height : page.viewport.height + scroll;
    Canvas canvas = Canvas::create(static_cast<std::uint32_t>(page.renderer->viewport_width() * s),
        static_cast<std::uint32_t>(h * s))
                        .value();
    canvas.clear(0xFFFFFFFF);
    page.renderer->render_with_scroll_and_viewport(
        canvas, page.templ, page.page_data, nullptr, scroll, page.viewport.height);
    return canvas;
}

inline Color at(const Canvas& canvas, std::uint32_t x, std::uint32_t y)
{
    return canvas.color_at(x, y);
}

// Sizes are compared first, because std::equal with three iterators reads as many pixels from b as
// a holds.
inline bool same_pixels(const Canvas& a, const Canvas& b)
{
    return a.width() == b.width() && a.height() == b.height()
        && std::equal(a.pixels().begin(), a.pixels().end(), b.pixels().begin());
}

} // namespace zrv::wxml_renderer::test

#include "tests/support/page_paint/page_paint.h"

#include "engine/base/numeric.h"
#include "engine/renderer/components/layout_profile.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zrv::page_paint {

using wxml_renderer::WxmlRenderer;

namespace {

// Every node's text colour made transparent: the box variant of a page.
void hide_text(WxmlRenderer& renderer)
{
    std::optional<wxml_renderer::CachedLayout> layout = renderer.take_cached_layout();
    if (layout) {
        std::vector<components::RenderNode*> pending;
        for (auto& r : layout->roots)
            pending.push_back(&r);
        while (!pending.empty()) {
            components::RenderNode* n = pending.back();
            pending.pop_back();
            n->style.color = Color::rgba(0, 0, 0, 0);
            for (auto& c : n->children)
                pending.push_back(&c);
        }
    }
    renderer.put_cached_layout(std::move(layout));
}

std::uint32_t background_of(const WxmlRenderer& renderer)
{
    return renderer.page_style().background.value_or(Color::rgba(255, 255, 255)).word();
}

} // namespace

Result<PaintedPage> load(const Options& options)
{
    auto loaded = page_dump::load_page(options.folder);
    if (loaded.is_error()) return loaded.release_error();
    PaintedPage out { loaded.release_value(), nullptr, 0 };
    if (!components::layout_profile::set_active(out.page.profile))
        return Error::make(ErrorKind::InvalidArgument, fmt::format("未知的布局口径：{}", out.page.profile));
    out.renderer = WxmlRenderer::create(out.page.sheet, options.width, options.height, options.scale);
    out.renderer->set_component_templates(out.page.components);
    (void)out.renderer->update_layout_if_needed(
        out.page.templ, out.page.data, wxml_renderer::Viewport { 0, options.height });
    if (!out.renderer->cached_layout())
        return Error::make(ErrorKind::Internal, "页面没有布局");
    out.content_height = out.renderer->cached_layout()->content_height;
    if (!options.text) hide_text(*out.renderer);
    return out;
}

Result<Canvas> paint_frame(PaintedPage& page, const Options& options, float scroll)
{
    WxmlRenderer& renderer = *page.renderer;
    if (options.before_frame) options.before_frame(renderer, scroll);
    const float s = options.scale;
    const auto width = saturate_ceil<std::uint32_t>(options.width * s);
    const auto height = saturate_ceil<std::uint32_t>(options.height * s);
    const auto top = saturate_round<std::uint32_t>(scroll * s);
    const std::uint32_t background = background_of(renderer);

    // The page layer in page coordinates, as tall as the band's bottom.
    auto layer = Canvas::create(width, top + height);
    if (!layer) return layer.error();
    layer->clear(background);
    // Only the viewport band is painted, as the frame pipeline paints it.
    renderer.set_paint_clip(wxml_renderer::PaintRect { 0, static_cast<float>(top),
        static_cast<float>(width), static_cast<float>(height) });
    (void)renderer.render_with_scroll_and_viewport(
        *layer, page.page.templ, page.page.data, nullptr, scroll, options.height);
    auto fixed = Canvas::create(width, height);
    if (!fixed) return fixed.error();
    renderer.render_fixed_elements(*fixed, page.page.templ, page.page.data, nullptr);

    auto out = Canvas::create(width, height);
    if (!out) return out.error();
    out->clear(background);
    for (std::uint32_t y = 0; y < height && top + y < layer->height(); ++y)
        std::copy_n(layer->row(top + y), width, out->row(y));
    out->blend_pixels(0, 0, fixed->pixels(), width);
    return std::move(out).value();
}

Result<std::vector<Canvas>> paint_folder(const Options& options)
{
    auto page = load(options);
    if (page.is_error()) return page.release_error();
    PaintedPage painted = page.release_value();
    std::vector<Canvas> frames;
    for (float offset : options.offsets) {
        auto frame = paint_frame(painted, options, offset);
        if (frame.is_error()) return frame.release_error();
        frames.push_back(frame.release_value());
    }
    return frames;
}

} // namespace zrv::page_paint

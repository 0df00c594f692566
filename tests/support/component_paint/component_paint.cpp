#include "tests/support/component_paint/component_paint.h"

#include "engine/json/json.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/parser/wxss/parser.h"
#include "engine/renderer/components/box_paint.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/text/text_renderer.h"

#include <cmath>

namespace zrv::component_paint {

namespace {

namespace registry = components::registry;

struct Painter {
    Canvas& canvas;
    const layout::LayoutTree& tree;
    const text::TextRenderer* fonts;
    float scale;

    void node(const components::RenderNode& n, float parent_x, float parent_y)
    {
        const layout::Layout& box = tree.layout(n.layout);
        const float x = parent_x + box.location.x;
        const float y = parent_y + box.location.y;
        if (n.style.visibility_hidden) return;
        const registry::TagSpec& spec = registry::spec_for(n.tag);
        canvas.save();
        const Rect own { x, y, box.size.width, box.size.height };
        if (n.style.overflow != 0) canvas.clip_rect(own);
        const registry::DrawCtx ctx { &n, &canvas, fonts, x, y, box.size.width, box.size.height,
            scale };
        if (spec.paint)
            spec.paint(ctx);
        else if (spec.draw == registry::DrawKind::ViewBox || spec.draw == registry::DrawKind::Image)
            components::box_paint::draw_background(
                canvas, n.style, x, y, box.size.width, box.size.height);
        for (const components::RenderNode& child : n.children)
            node(child, x, y);
        canvas.restore();
    }
};

} // namespace

Result<Canvas> paint(
    std::string_view wxss, std::string_view wxml, std::string_view data, Options options)
{
    auto sheet = wxss::WxssParser(wxss).parse();
    if (!sheet) return sheet.error();
    auto templ = wxml::parse(wxml);
    if (!templ) return templ.error();
    auto values = json::parse(data);
    if (!values) return values.error();

    auto renderer = wxml_renderer::WxmlRenderer::create(
        std::move(sheet).value(), options.width, options.height, options.scale);
    renderer->update_layout_if_needed(
        templ.value(), values.value(), wxml_renderer::Viewport { 0, options.height });
    const auto& cached = renderer->cached_layout();
    if (!cached) return Error { ErrorKind::Internal, "the page did not lay out" };

    float bottom = 1;
    for (const components::RenderNode& root : cached->roots) {
        const layout::Layout& box = cached->tree->layout(root.layout);
        bottom = std::max(bottom, box.location.y + box.size.height);
    }
    auto canvas
        = Canvas::create(static_cast<std::uint32_t>(std::ceil(options.width * options.scale)),
            static_cast<std::uint32_t>(std::ceil(bottom)));
    if (!canvas) return canvas.error();
    canvas->clear(0xFFFFFFFF);
    const auto fonts = text::shared_fonts();
    Painter painter { *canvas, *cached->tree, fonts.get(), options.scale };
    for (const components::RenderNode& root : cached->roots)
        painter.node(root, 0, 0);
    return std::move(canvas).value();
}

} // namespace zrv::component_paint

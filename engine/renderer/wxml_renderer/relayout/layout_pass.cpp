#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include "engine/layout/text_measure/text_measure.h"
#include "engine/parser/template/template_engine.h"
#include "engine/renderer/components/layout_profile.h"
#include "engine/renderer/components/view_component.h"
#include "engine/renderer/wxml_renderer/relayout/corrections.h"

namespace zrv::wxml_renderer {

layout::MeasureFn WxmlRenderer::measure_fn() const
{
    const text::TextRenderer* fonts = m_text_renderer.get();
    return [fonts](const layout::OptSize& known,
               const layout::Size<layout::AvailableSpace>& available, layout::NodeId,
               layout::NodeContext* context, const layout::LayoutStyle&) -> layout::Size<float> {
        if (const auto* text = dynamic_cast<const layout::TextMeasure*>(context))
            return layout::measure::measure_text_node(known, available, *text, fonts);
        return { known.width.value_or(0), known.height.value_or(0) };
    };
}

void WxmlRenderer::compute(layout::LayoutTree& tree, layout::NodeId root)
{
    tree.compute_layout(root,
        { layout::AvailableSpace::max_content(), layout::AvailableSpace::max_content() },
        measure_fn());
    ++m_computations;
}

void WxmlRenderer::set_style_tracked(layout::LayoutTree& tree, layout::NodeId node,
    layout::LayoutStyle style, std::uint32_t kind, float basis, float width)
{
    ZRV_VERIFY(tree.contains(node));
    if (m_track_styles)
        m_saved_styles.try_emplace(
            node_key(node), Touched { tree.style(node), kind, basis, width });
    tree.set_style(node, std::move(style));
}

layout::LayoutStyle WxmlRenderer::page_root_style() const
{
    // The page stacks its top-level nodes and stretches them to the viewport width, as a
    // page does; the engine's default row would put them side by side, each as narrow as
    // its content.
    layout::LayoutStyle style;
    style.flex_direction = layout::FlexDirection::Column;
    // Where elements are blocks the page is one too, so that margins collapse through the
    // top-level nodes as they do one level deeper.
    if (components::layout_profile::active().block_page()) style.display = layout::Display::Block;
    style.size.width = layout::Dimension::length(m_viewport_width * m_scale);
    return style;
}

layout::LayoutStyle WxmlRenderer::root_style(float root_height) const
{
    layout::LayoutStyle style = page_root_style();
    style.size.width = layout::Dimension::length(m_viewport_width * m_scale);
    style.min_size.height = layout::Dimension::length(root_height);
    return style;
}

float WxmlRenderer::root_height(std::optional<Viewport> viewport, const PageStyle& page) const
{
    if (viewport && viewport->height * m_scale > 1) return viewport->height * m_scale;
    if (page.height) return *page.height;
    return m_viewport_height * m_scale;
}

WxmlRenderer::PassResult WxmlRenderer::layout_pass(layout::LayoutTree& tree, layout::NodeId root,
    std::span<const RenderNode> roots, bool track, float root_height,
    std::optional<std::uint64_t> unchanged_since)
{
    m_track_styles = track;
    m_computations = 0;
    // Earlier overrides, and what the page held, are remembered only for the retained tree,
    // the one tracking is for.
    Corrections corrections(*this, tree, track ? &m_saved_styles : nullptr, unchanged_since,
        track ? m_retained_kinds : std::nullopt);

    corrections.scroll_basis_in_auto_column(roots);
    if (track) m_retained_kinds = corrections.page_kinds();
    compute(tree, root);
    PassResult result;
    result.first_computed = std::chrono::steady_clock::now();

    // Rows first: a text item let shrink leaves its text wider than its box, which the
    // overflow correction then wraps.
    if (corrections.shrink_text_items(roots)) compute(tree, root);
    // Absolute boxes are sized against heights that already hold the corrected text: read
    // before, they would depend on which text boxes a relayout kept corrected.
    if (corrections.correct_overflow(roots)) compute(tree, root);
    if (corrections.correct_absolute_heights(roots, root_height)) compute(tree, root);

    if (components::layout_profile::active().honors_inline_level()
        && corrections.shrink_inline(roots))
        compute(tree, root);

    if (corrections.absolute_containing_blocks(roots)) compute(tree, root);

    // Grids count their columns on their laid-out width, so a grid narrower than the page
    // does not get the page's column count.
    if (corrections.grid_columns(roots)) compute(tree, root);

    if (corrections.place_masonry(roots)) compute(tree, root);

    m_track_styles = false;
    result.computations = m_computations;
    m_last_pass_computations = m_computations;
    return result;
}

float WxmlRenderer::content_height_px(
    const layout::LayoutTree& tree, layout::NodeId root, std::span<const RenderNode> roots) const
{
    const float h = tree.layout(root).size.height;
    if (!components::layout_profile::active().scroll_extent_includes_overflow()) return h;
    const float b = overflow_bottom(tree, roots, 0);
    if (std::isnan(h)) return b;
    if (std::isnan(b)) return h;
    return std::max(h, b);
}

float WxmlRenderer::measure_content_height(const wxml::NodeVec& templ, const JsonValue& data)
{
    const tmpl::NodeVec nodes
        = tmpl::TemplateEngine::render_root(templ, data, m_component_templates);
    layout::LayoutTree tree;
    const PageStyle page = page_style();
    std::vector<RenderNode> roots;
    Ancestors chain;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (auto built = build_tree(tree, nodes[i], chain, page.text, i, nodes.size(), false))
            roots.push_back(std::move(*built));
    std::vector<layout::NodeId> ids;
    ids.reserve(roots.size());
    for (const RenderNode& r : roots)
        ids.push_back(r.layout);
    // Without the minimum height of the live page's root: a short page measures its own
    // content, not the viewport.
    const layout::NodeId root = tree.new_with_children(page_root_style(), ids);
    layout_pass(tree, root, roots, false, m_viewport_height * m_scale);
    return content_height_px(tree, root, roots) / m_scale;
}

} // namespace zrv::wxml_renderer

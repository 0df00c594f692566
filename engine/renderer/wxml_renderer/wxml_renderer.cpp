/*
 * Sets up a page's renderer and takes in what its layout depends on: style sheet, component
 * templates, viewport, scale and fonts. Each of those setters stores its value and then advances
 * one input serial, which a retained layout is matched against. The painter can be swapped without
 * touching that serial. A last method counts the nodes of the retained layout tree.
 */
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/rich_text/rich_text.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/relayout/tree_walks.h"
#include "engine/text/text_renderer.h"
#include "engine/text/wxss_font_loads.h"

#include <atomic>

namespace zrv::wxml_renderer {

namespace {

// Starts at 1 and hands out the old value, so the first renderer gets 1, the next 2, and 0 can
// mean no renderer.
std::atomic<std::uint64_t> s_next_serial { 1 };

} // namespace

std::unique_ptr<WxmlRenderer> WxmlRenderer::create(
    wxss::StyleSheet sheet, float width, float height, float scale)
{
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<WxmlRenderer>(new WxmlRenderer(std::move(sheet), width, height, scale));
}

WxmlRenderer::WxmlRenderer(wxss::StyleSheet sheet, float width, float height, float scale)
    : m_text_renderer(text::shared_fonts())
    , m_viewport_width(width)
    , m_viewport_height(height)
    , m_scale(scale)
    , m_serial(s_next_serial.fetch_add(1))
    , m_painter(std::make_shared<WxmlPainter>(*this))
{
    // Captures `this`, so the renderer has to stay at one address. A child that builds to nothing
    // appends nothing, so `out` can end up shorter than `count`.
    m_plain_builder = [this](layout::LayoutTree& t, const wxml::WxmlNode& n, const Ancestors& a,
                          const InheritedText& i, size_t index, size_t count, bool positioned,
                          std::vector<RenderNode>& out) {
        if (auto built = build_tree(t, n, a, i, index, count, positioned))
            out.push_back(std::move(*built));
    };
    // Pages expand their rich text while templates render; the expansion is ours.
    components::rich_text::install_expander();
    // Style sheets start their `@font-face` loads through the text faces, and loads asked for
    // before the first page was made start now.
    text::faces::install_wxss_font_loads();
    set_style_sheet(std::move(sheet));
}

WxmlRenderer::~WxmlRenderer() = default;

void WxmlRenderer::inputs_changed()
{
    // Advances even when a setter is given the value it already had.
    ++m_inputs_serial;
}

void WxmlRenderer::set_component_templates(tmpl::ComponentTable templates)
{
    m_component_templates = std::move(templates);
    inputs_changed();
}

void WxmlRenderer::set_style_sheet(wxss::StyleSheet sheet)
{
    // Changes the sheet, so it has to run before the flags are read and the sheet is moved into a
    // const object.
    sheet.ensure_button_hover();
    m_attr_selectors = sheet.has_attr_selectors();
    m_generated_content = sheet.has_generated_content();
    // A new object each time: holders of the previous shared sheet keep it unchanged.
    m_style_sheet = std::make_shared<const wxss::StyleSheet>(std::move(sheet));
    inputs_changed();
}

void WxmlRenderer::set_viewport_size(float width, float height)
{
    m_viewport_width = width;
    m_viewport_height = height;
    inputs_changed();
}

void WxmlRenderer::set_scale(float scale)
{
    m_scale = scale;
    inputs_changed();
}

void WxmlRenderer::set_text_renderer(std::shared_ptr<text::TextRenderer> renderer)
{
    m_text_renderer = std::move(renderer);
    inputs_changed();
}

void WxmlRenderer::set_painter(std::shared_ptr<PagePainter> painter)
{
    // Null becomes a NullPainter, because painter() dereferences without a check.
    m_painter = painter ? std::move(painter) : std::make_shared<NullPainter>();
}

std::pair<std::uint64_t, std::uint64_t> WxmlRenderer::layout_node_counts() const
{
    if (!m_cached_layout) return { 0, 0 };
    const layout::LayoutTree& tree = *m_cached_layout->tree;
    std::uint64_t reachable = 0;
    // An explicit stack keeps deep trees off the call stack. With 10 nodes held and a root with
    // two leaves, the result is { 10, 3 }.
    std::vector<layout::NodeId> pending { m_cached_layout->root };
    while (!pending.empty()) {
        const layout::NodeId n = pending.back();
        pending.pop_back();
        ++reachable;
        for (layout::NodeId child : tree.children(n))
            pending.push_back(child);
    }
    return { tree.node_count(), reachable };
}

} // namespace zrv::wxml_renderer

#include "engine/renderer/wxml_renderer/map_callout.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include "engine/layout/text_measure/text_measure.h"
#include "engine/parser/template/slot.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/grid.h"
#include "engine/renderer/components/layout_profile.h"
#include "engine/renderer/components/picker_view_style.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/text_attrs.h"
#include "engine/renderer/components/vertical_text.h"
#include "engine/renderer/components/view_component.h"
#include "engine/renderer/wxml_renderer/build/pseudo_content.h"
#include "engine/renderer/wxml_renderer/build/scroll_views.h"
#include "engine/renderer/wxml_renderer/damage/style_digest.h"
#include "engine/renderer/wxml_renderer/relayout/relayout.h"
#include "engine/renderer/wxml_renderer/relayout/tree_walks.h"
#include "engine/renderer/wxml_renderer/swiper_draw.h"
#include "engine/text/code_points.h"
#include "engine/text/family.h"
#include "engine/text/ios_box.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <cmath>
#include <span>

#include <pthread.h>

namespace zrv::wxml_renderer {

namespace registry = components::registry;

namespace {

size_t count_chars(std::string_view text)
{
    size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Whether the container keeps the layout style its own build made, rather than having its
// base style built again once its children exist.
bool keeps_built_style(std::string_view tag, const registry::TagSpec& spec)
{
    return spec.content_box || tag == "video" || tag == "sticky-header" || tag == "sticky-section"
        || tag == "nested-scroll-header" || tag == "nested-scroll-body";
}

// The chain of an element is the caller's, extended by the words of "__vhost" for the
// duration of the element's build.
struct VirtualHosts {
    Ancestors& chain;
    size_t pushed = 0;

    VirtualHosts(Ancestors& c, const wxml::WxmlNode& node)
        : chain(c)
    {
        if (const std::string* hosts = node.get_attr("__vhost")) {
            for (std::string_view word : components::css_text::words(*hosts)) {
                chain.push_back(wxss::ElementDesc::make(std::string(word), std::nullopt, {}));
                ++pushed;
            }
        }
    }
    ~VirtualHosts() { chain.resize(chain.size() - pushed); }
};

} // namespace

// A picker-view is a row of equal columns, each as tall as the picker, whose rows keep their
// own heights (the wheel moves them; they never stretch a column). A decoration with a band
// height gives every row that height.
void apply_picker_view_layout(const components::AttrMap& attrs, layout::LayoutStyle& style,
    std::span<RenderNode> columns, layout::LayoutTree& tree, float scale)
{
    const auto band = components::PickerDecor::from_attrs(attrs).indicator_height;
    // Device px; 0 when the rows keep their own heights.
    const float row_height
        = band && *band > 0 && std::isfinite(*band * scale) ? *band * scale : 0.0f;
    style.display = layout::Display::Flex;
    style.flex_direction = layout::FlexDirection::Row;
    style.flex_wrap = layout::FlexWrap::NoWrap;
    style.align_items = layout::AlignItems::Stretch;
    for (const RenderNode& column : columns) {
        if (column.tag != "picker-view-column" || column.layout.is_null()
            || !tree.contains(column.layout))
            continue;
        layout::LayoutStyle st = tree.style(column.layout);
        st.display = layout::Display::Flex;
        st.size.height = layout::Dimension::percent(1);
        st.min_size.height = layout::Dimension::length(0);
        st.flex_grow = 1;
        st.flex_shrink = 1;
        st.flex_basis = layout::Dimension::length(0);
        st.overflow_y = layout::Overflow::Hidden;
        st.flex_direction = layout::FlexDirection::Column;
        if (!(tree.style(column.layout) == st)) tree.set_style(column.layout, std::move(st));
        for (const RenderNode& row : column.children) {
            if (row.layout.is_null() || !tree.contains(row.layout)) continue;
            layout::LayoutStyle rs = tree.style(row.layout);
            const layout::LayoutStyle before = rs;
            rs.flex_shrink = 0;
            if (row_height > 0) {
                rs.size.height = layout::Dimension::length(row_height);
                rs.min_size.height = layout::Dimension::length(row_height);
                rs.max_size.height = layout::Dimension::length(row_height);
            }
            if (!(rs == before)) tree.set_style(row.layout, std::move(rs));
        }
    }
}

bool draws_children(const RenderNode& node)
{
    return !registry::spec_for(node.tag).leaf || !node.children.empty();
}

std::string input_value_attr(const RenderNode& node)
{
    if (auto it = node.attrs.find("value"); it != node.attrs.end()) return it->second;
    if (auto it = node.attrs.find("model:value"); it != node.attrs.end()) return it->second;
    return {};
}

std::optional<RenderNode> WxmlRenderer::build_tree(layout::LayoutTree& tree,
    const wxml::WxmlNode& node, const Ancestors& ancestors, const InheritedText& inherited,
    size_t index, size_t sibling_count, bool in_positioned)
{
    return build_tree_with(
        tree, node, ancestors, inherited, index, sibling_count, in_positioned, m_plain_builder);
}

namespace {

// Building recurses once per element level. Pages may nest as deep as the template allows
// (1,024 levels), more than the default stack holds in instrumented builds, so every
// kLevelsPerStack levels the build continues on a thread of its own with a fresh stack
// while the calling thread waits: the renderer is still used by one thread at a time.
constexpr size_t kLevelsPerStack = 128;
constexpr size_t kStackBytes = size_t { 32 } << 20;

template <typename Body> bool run_on_fresh_stack(Body& body)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, kStackBytes);
    pthread_t thread;
    auto entry = [](void* arg) -> void* {
        (*static_cast<Body*>(arg))();
        return nullptr;
    };
    const bool started = pthread_create(&thread, &attr, entry, &body) == 0;
    pthread_attr_destroy(&attr);
    if (started) pthread_join(thread, nullptr);
    return started;
}

} // namespace

std::optional<RenderNode> WxmlRenderer::build_tree_with(layout::LayoutTree& tree,
    const wxml::WxmlNode& node, const Ancestors& ancestors, const InheritedText& inherited,
    size_t index, size_t sibling_count, bool in_positioned, const ChildBuilder& child_builder,
    std::optional<layout::NodeId> adopt)
{
    // Render nodes are large: the result is built in place, not moved out of a temporary,
    // except where the build continues on a fresh stack.
    auto element = [&]() -> std::optional<RenderNode> {
        struct Depth {
            size_t& depth;
            explicit Depth(size_t& d)
                : depth(++d)
            {
            }
            ~Depth() { --depth; }
        } level(m_build_depth);
        if (m_build_depth % kLevelsPerStack != 0)
            return build_element(tree, node, ancestors, inherited, index, sibling_count,
                in_positioned, child_builder, adopt);
        std::optional<RenderNode> built;
        auto body = [&] {
            built = build_element(tree, node, ancestors, inherited, index, sibling_count,
                in_positioned, child_builder, adopt);
        };
        if (!run_on_fresh_stack(body)) body();
        return built;
    };
    std::optional<RenderNode> result
        = node.is_text ? build_text_node(tree, node, inherited) : element();
    // Damage planning compares the style each node was built with; later corrections of the
    // layout style are not part of it.
    if (result)
        result->style_digest = damage::style_digest(result->style, tree.style(result->layout));
    return result;
}

std::optional<RenderNode> WxmlRenderer::build_text_node(
    layout::LayoutTree& tree, const wxml::WxmlNode& node, const InheritedText& inherited)
{
    const std::string_view written = components::css_text::trim(node.text);
    if (written.empty()) return std::nullopt;
    // Unless white-space keeps it (pre, pre-wrap, pre-line), text written across source lines is
    // one run of words: each run of blanks and line breaks reads as one space, as the leaf is
    // measured and painted as that one run.
    std::string collapsed;
    const uint8_t white_space = inherited.white_space == 255 ? 0 : inherited.white_space;
    if (white_space <= 1
        && (written.find_first_of("\t\n\r\f") != std::string_view::npos
            || written.find("  ") != std::string_view::npos)) {
        collapsed.reserve(written.size());
        bool blank = false;
        for (const char c : written) {
            const bool is_blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
            if (is_blank && blank) continue;
            collapsed.push_back(is_blank ? ' ' : c);
            blank = is_blank;
        }
    }
    const std::string_view trimmed = collapsed.empty() ? written : std::string_view(collapsed);

    std::shared_ptr<text::TextRenderer> family;
    if (inherited.font_family)
        family = text::family::renderer_for_family(std::string_view(*inherited.font_family));
    const text::TextRenderer* fonts = family ? family.get() : m_text_renderer.get();

    const float size = inherited.font_size * m_scale;
    float line_height = 0;
    if (inherited.line_height) {
        line_height = *inherited.line_height;
    } else if (!fonts) {
        line_height = 1.375f * inherited.font_size;
    } else {
        float result = (text::text_has_cjk(trimmed) ? 1.375f : 1.1777f) * size;
        if (const auto d = text::ios_box::ios_dpr())
            result = *d * std::ceil(size / *d * 1950.0f / 2048.0f)
                + *d * std::ceil(size / *d * 494.0f / 2048.0f);
        line_height = std::max(result, size) / m_scale;
    }

    const bool bold = layout::is_bold_weight(inherited.font_weight);
    const float spacing = inherited.letter_spacing * m_scale;
    auto measure = [&](std::string_view line) {
        if (!fonts) return size * static_cast<float>(count_chars(line)) * 0.6f;
        if (line.size() >= 5) return fonts->measure_text_weighted(line, size, bold, spacing);
        return fonts->measure_text_weighted_uncached(line, size, bold, spacing);
    };
    // Text whose white-space keeps its line breaks is painted a line per break: it is as wide
    // as its widest line and a line taller per break.
    float width = 0;
    size_t lines = 1;
    if (white_space >= 2 && trimmed.find('\n') != std::string_view::npos) {
        lines = 0;
        for (size_t start = 0; start <= trimmed.size(); ++lines) {
            const size_t end = std::min(trimmed.find('\n', start), trimmed.size());
            width = std::max(width, measure(trimmed.substr(start, end - start)));
            start = end + 1;
        }
    } else {
        width = measure(trimmed);
    }

    layout::LayoutStyle style;
    style.size.height
        = layout::Dimension::length(line_height * m_scale * static_cast<float>(lines));
    const float natural = width;
    if (inherited.text_align == 1 || inherited.text_align == 2) {
        style.size.width = layout::Dimension::percent(1);
        style.min_size.width = layout::Dimension::length(natural);
    } else {
        style.size.width = layout::Dimension::length(natural);
    }

    RenderNode out;
    out.tag = "#text";
    out.text = std::string(trimmed);
    out.style.font_family = inherited.font_family;
    out.style.font_size = inherited.font_size;
    out.style.color = inherited.color;
    out.style.font_weight = inherited.font_weight;
    out.style.text_align = inherited.text_align;
    out.style.letter_spacing = inherited.letter_spacing;
    out.style.writing_mode = inherited.writing_mode;
    out.style.line_clamp = inherited.line_clamp;
    out.style.line_height = line_height;
    out.style.white_space = inherited.white_space == 255 ? 0 : inherited.white_space;
    out.style.word_break = inherited.word_break;
    out.style.text_overflow_ellipsis = inherited.text_overflow_ellipsis;
    if (inherited.writing_mode != 0) {
        // Columns take the inherited pitch, not the horizontal line box worked out above.
        components::NodeStyle vertical = out.style;
        vertical.line_height = inherited.line_height;
        out.layout = components::vertical_text::leaf(tree, out.text, vertical, {}, m_scale);
    } else if (inherited.line_clamp != 0) {
        out.layout = components::text_attrs::clamped_bare_leaf(tree, out.text, out.style, m_scale);
    } else {
        out.layout = tree.new_leaf(std::move(style));
    }
    return out;
}

std::optional<RenderNode> WxmlRenderer::build_element(layout::LayoutTree& tree,
    const wxml::WxmlNode& written, const Ancestors& caller_chain, const InheritedText& inherited,
    size_t index, size_t sibling_count, bool in_positioned, const ChildBuilder& child_builder,
    std::optional<layout::NodeId> adopt)
{
    // The chain is shared down the whole build and restored on the way back, so a deep page
    // does not copy its ancestors at every level.
    Ancestors& chain = const_cast<Ancestors&>(caller_chain);
    VirtualHosts hosts(chain, written);

    std::optional<wxml::WxmlNode> with_generated;
    if (written.tag == "text" && m_generated_content)
        with_generated = pseudo_content::text_with_generated(
            *m_style_sheet, written, chain, index, sibling_count);
    const wxml::WxmlNode& node = with_generated ? *with_generated : written;

    components::ComponentContext ctx;
    ctx.ancestors = std::move(chain);
    ctx.inherited = inherited;
    ctx.sheet = m_style_sheet;
    ctx.tree = &tree;
    ctx.index = static_cast<std::uint32_t>(index);
    ctx.sibling_count = static_cast<std::uint32_t>(sibling_count);
    ctx.scale = m_scale;
    ctx.viewport_width = m_viewport_width;
    ctx.viewport_height = m_viewport_height;
    ctx.in_positioned = in_positioned;

    const registry::TagSpec& spec = registry::spec_for(node.tag);
    std::optional<RenderNode> built = spec.build(node, ctx);
    chain = std::move(ctx.ancestors);
    // Every return names `built`, so it is made in the caller's place rather than moved there.
    if (!built) return built;

    bool build_children = !spec.leaf;
    if (node.tag == "button")
        build_children = std::any_of(node.children.begin(), node.children.end(),
            [](const wxml::WxmlNode& c) { return !c.is_text; });
    else if (node.tag == "span")
        build_children = built->children.empty();
    if (!build_children) return built;

    // The children's chain ends with this element.
    chain.push_back(components::base_style::describe(node, ctx, *m_style_sheet));
    const InheritedText child_text = InheritedText::from_parent(built->style);
    const bool child_positioned = in_positioned || built->style.positioned;

    // Render nodes are large: room for the children that make one (blank text makes none,
    // and templates are full of it between tags) and for generated content only where the
    // sheet makes any.
    size_t producing = m_generated_content ? 2 : 0;
    for (const wxml::WxmlNode& child : node.children)
        producing += relayout::produces(child);
    std::vector<RenderNode> children;
    children.reserve(producing);
    if (auto before = generated_child(tree, chain, child_text, child_positioned, "before"))
        children.push_back(std::move(*before));
    for (size_t i = 0; i < node.children.size(); ++i) {
        const wxml::WxmlNode& child = node.children[i];
        const std::optional<Ancestors> projected = tmpl::slot_content_ancestors(child, chain);
        child_builder(tree, child, projected ? *projected : chain, child_text, i,
            node.children.size(), child_positioned, children);
    }
    if (auto after = generated_child(tree, chain, child_text, child_positioned, "after"))
        children.push_back(std::move(*after));
    chain.pop_back();

    if (children.empty()) {
        // An adopted element left without children keeps the old node when both are plain
        // leaves (nothing measured, nothing below), set to the new style only if it differs.
        if (adopt && tree.contains(*adopt) && tree.children(*adopt).empty()
            && tree.children(built->layout).empty() && !tree.context(*adopt)
            && !tree.context(built->layout)) {
            if (!(tree.style(*adopt) == tree.style(built->layout)))
                tree.set_style(*adopt, tree.style(built->layout));
            remove_owned(tree, built->layout);
            built->layout = *adopt;
        }
        return built;
    }
    assemble_container(tree, node, *built, std::move(children), chain, inherited, index,
        sibling_count, in_positioned, adopt);
    return built;
}

void WxmlRenderer::assemble_container(layout::LayoutTree& tree, const wxml::WxmlNode& node,
    RenderNode& built, std::vector<RenderNode> children, const Ancestors& caller_chain,
    const InheritedText& inherited, size_t index, size_t sibling_count, bool in_positioned,
    std::optional<layout::NodeId> adopt)
{
    const std::vector<layout::NodeId> ordered = components::grid::flex_order_ids(children);
    const registry::TagSpec& spec = registry::spec_for(node.tag);
    const components::LayoutProfile& profile = components::layout_profile::active();
    const bool lays_out_itself = node.tag == "scroll-view" || node.tag == "map"
        || node.tag == "grid-view" || node.tag == "grid-builder" || node.tag == "list-view"
        || node.tag == "list-builder";
    const bool keeps_style = keeps_built_style(node.tag, spec);

    // A fresh container whose build already made its final style (most views) takes its
    // children in place, without copying the style out and setting it again.
    if (!adopt && keeps_style && !lays_out_itself && tree.children(built.layout).empty()
        && !tree.context(built.layout) && !profile.may_arrange(tree.style(built.layout))) {
        tree.set_children(built.layout, ordered);
        built.children = std::move(children);
        return;
    }

    // Container style.
    layout::LayoutStyle style;
    if (keeps_style) {
        style = tree.style(built.layout);
    } else {
        Ancestors& chain = const_cast<Ancestors&>(caller_chain);
        components::ComponentContext ctx;
        ctx.ancestors = std::move(chain);
        ctx.inherited = inherited;
        ctx.sheet = m_style_sheet;
        ctx.tree = &tree;
        ctx.index = static_cast<std::uint32_t>(index);
        ctx.sibling_count = static_cast<std::uint32_t>(sibling_count);
        ctx.scale = m_scale;
        ctx.viewport_width = m_viewport_width;
        ctx.viewport_height = m_viewport_height;
        ctx.in_positioned = in_positioned;
        components::BaseStyle base = components::base_style::build_base_style(node, ctx);
        chain = std::move(ctx.ancestors);
        style = std::move(base.layout);
        built.style = std::move(base.style);
    }

    // Tag-specific layout.
    if (node.tag == "scroll-view") {
        scroll_views::apply_padding_attr(built.attrs, style, m_scale);
        const scroll_views::Axes axes = scroll_views::scroll_axes(built.attrs);
        scroll_views::place_refresher_slot(built.attrs, children, tree);
        if (axes.scrollable) {
            // A block box stacks its children: made a flex container to scroll vertically, it
            // lays them out in a column rather than the row a block starts with.
            const bool block = style.display == layout::Display::Block;
            style = profile.ensure_flex(std::move(style));
            if (block && !axes.horizontal && style.display == layout::Display::Flex)
                style.flex_direction = layout::FlexDirection::Column;
        }
    } else if (node.tag == "swiper") {
        swiper_draw::apply_swiper_container_layout(
            built.attrs, style, children, tree, m_viewport_width, m_scale);
    } else if (node.tag == "map") {
        map_callout::place_slot(children, tree);
    } else if (node.tag == "grid-view" || node.tag == "grid-builder") {
        const auto p = components::grid_view::padding_of(built.attrs);
        components::grid_view::apply_layout(
            built.attrs, style, m_scale, m_viewport_width - p[1] - p[3]);
    } else if (node.tag == "list-view" || node.tag == "list-builder") {
        components::builder::apply_list_layout(
            node.tag, built.attrs, style, children, tree, m_scale);
    } else if (node.tag == "picker-view") {
        apply_picker_view_layout(built.attrs, style, children, tree, m_scale);
    }

    profile.arrange_container(tree, style, built.style, children);
    if (node.tag == "scroll-view")
        scroll_views::pin_scroll_axis(built.attrs, style, children, tree);

    // The container takes the children. An adopted node is set only where it differs, so an
    // unchanged container keeps its laid-out results. Otherwise a build's plain leaf becomes
    // the container itself; anything else a build made (a measured leaf, a subtree of its
    // own) is replaced by a new node and removed with all it owns.
    if (adopt) {
        if (!(tree.style(*adopt) == style)) tree.set_style(*adopt, std::move(style));
        const std::span<const layout::NodeId> now = tree.children(*adopt);
        if (!std::equal(now.begin(), now.end(), ordered.begin(), ordered.end()))
            tree.set_children(*adopt, ordered);
        remove_owned(tree, built.layout);
        built.layout = *adopt;
    } else if (tree.children(built.layout).empty() && !tree.context(built.layout)) {
        tree.set_style(built.layout, std::move(style));
        tree.set_children(built.layout, ordered);
    } else {
        const layout::NodeId container = tree.new_with_children(std::move(style), ordered);
        remove_owned(tree, built.layout);
        built.layout = container;
    }
    built.children = std::move(children);
}

std::optional<RenderNode> WxmlRenderer::generated_child(layout::LayoutTree& tree,
    const Ancestors& ancestors, const InheritedText& inherited, bool in_positioned,
    std::string_view pseudo)
{
    if (!m_generated_content) return std::nullopt;
    std::optional<wxml::WxmlNode> node
        = pseudo_content::synthesize(*m_style_sheet, ancestors, pseudo);
    if (!node) return std::nullopt;
    // Generated content builds no generated content of its own and has no children but its
    // text, so the plain recursion is enough here.
    return build_tree(
        tree, *node, ancestors, inherited, pseudo == "after" ? 1 : 0, 1, in_positioned);
}

} // namespace zrv::wxml_renderer

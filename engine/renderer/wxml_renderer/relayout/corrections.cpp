#include "engine/renderer/wxml_renderer/relayout/corrections.h"

#include "engine/layout/text_measure/text_measure.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/vertical_text.h"
#include "engine/renderer/components/view_component.h"
#include "engine/renderer/wxml_renderer/relayout/tree_walks.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/text/code_points.h"
#include "engine/text/family.h"
#include "engine/text/ios_box.h"
#include "engine/text/text_renderer.h"

#include <cmath>

namespace zrv::wxml_renderer {

using components::RenderNode;

namespace {

float content_width(const layout::Layout& box)
{
    return std::max(
        box.size.width - box.padding.left - box.padding.right - box.border.left - box.border.right,
        0.0f);
}

float content_height(const layout::Layout& box)
{
    return std::max(
        box.size.height - box.padding.top - box.padding.bottom - box.border.top - box.border.bottom,
        0.0f);
}

bool is_zero_length(const layout::Dimension& d)
{
    return d.is_length() && d.value() == 0;
}

// A walk over render nodes that hands each node a value computed by its parent; a visit
// that answers nothing keeps the walk out of the node's children.
template <typename State, typename Visit>
void walk_with(std::span<const RenderNode> roots, State initial, Visit&& visit)
{
    struct Frame {
        std::span<const RenderNode> list;
        size_t next;
        State state;
    };
    std::vector<Frame> stack { { roots, 0, initial } };
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.list.size()) {
            stack.pop_back();
            continue;
        }
        const RenderNode& node = top.list[top.next++];
        const std::optional<State> for_children = visit(node, top.state);
        if (for_children && !node.children.empty())
            stack.push_back({ node.children, 0, *for_children });
    }
}

// A bare text leaf is sized to its text on one line. In a row that wraps (a view of text and
// text elements under the web-view profile) the row shrinks a text too long for it to the
// row's width, and the painter then wraps the text there: its one-line box no longer holds it.
bool shrunk_below_its_text(const layout::LayoutStyle& style, const layout::Layout& box)
{
    const layout::Dimension& natural
        = style.size.width.is_length() ? style.size.width : style.min_size.width;
    return natural.is_length() && box.size.width + 0.5f < natural.value();
}

bool cut_with_ellipsis(const components::NodeStyle& s)
{
    return s.text_overflow_ellipsis && (s.white_space == 1 || s.white_space == 2);
}

bool is_grid_tag(const RenderNode& node)
{
    return node.tag == "grid-view" || node.tag == "grid-builder";
}

} // namespace

Corrections::Corrections(WxmlRenderer& renderer, layout::LayoutTree& tree,
    const std::map<std::uint64_t, Touched>* saved, std::optional<std::uint64_t> unchanged_since,
    std::optional<PageKinds> kinds_at_mark)
    : m_renderer(renderer)
    , m_tree(tree)
    , m_saved(saved)
    , m_since(unchanged_since)
    , m_kinds_at_mark(unchanged_since ? kinds_at_mark : std::nullopt)
{
}

std::optional<PageKinds> Corrections::page_kinds() const
{
    if (!m_scanned) return std::nullopt;
    return PageKinds { m_any_absolute, m_any_grid };
}

bool Corrections::own_changed(const RenderNode& node) const
{
    return !m_since || m_tree.changed_since(node.layout, *m_since);
}

bool Corrections::subtree_changed(const RenderNode& node) const
{
    return !m_since || m_tree.subtree_changed_since(node.layout, *m_since);
}

void Corrections::override_style(
    layout::NodeId node, layout::LayoutStyle style, std::uint32_t kind, float basis, float width)
{
    m_renderer.set_style_tracked(m_tree, node, std::move(style), kind, basis, width);
}

const layout::LayoutStyle& Corrections::original_style(layout::NodeId node) const
{
    if (m_saved) {
        auto it = m_saved->find(node_key(node));
        if (it != m_saved->end()) return it->second.style;
    }
    return m_tree.style(node);
}

void Corrections::scroll_basis_in_auto_column(std::span<const RenderNode> roots)
{
    // Without a change mark every node is visited below. With one, every node that is new or
    // restyled since is: what the page held then, and what is visited, is what it holds.
    m_scanned = !m_since || m_kinds_at_mark;
    if (m_kinds_at_mark) {
        m_any_absolute = m_kinds_at_mark->absolute;
        m_any_grid = m_kinds_at_mark->grid;
    }
    if (m_scanned && m_saved)
        for (const auto& [key, touched] : *m_saved)
            m_any_absolute |= touched.style.position == layout::Position::Absolute;
    // Reads the styles of a node and its children only.
    for_each_node(roots, [&](const RenderNode& node, size_t) {
        if (!subtree_changed(node)) return false;
        const layout::LayoutStyle& style = m_tree.style(node.layout);
        m_any_absolute |= style.position == layout::Position::Absolute;
        m_any_grid |= is_grid_tag(node);
        const bool column = style.flex_direction == layout::FlexDirection::Column
            || style.flex_direction == layout::FlexDirection::ColumnReverse;
        if (style.display == layout::Display::Flex && column && style.size.height.is_auto()) {
            for (const RenderNode& child : node.children) {
                const layout::LayoutStyle& cs = m_tree.style(child.layout);
                // The numbers first: most children neither grow nor start from zero.
                if (!(cs.flex_grow > 0 && is_zero_length(cs.flex_basis))) continue;
                if (child.tag == "scroll-view" || cs.overflow_y != layout::Overflow::Visible) {
                    layout::LayoutStyle next = cs;
                    next.flex_basis = layout::Dimension::automatic();
                    override_style(child.layout, std::move(next), 0, 0);
                }
            }
        }
        return true;
    });
}

bool Corrections::correct_overflow(std::span<const RenderNode> roots)
{
    struct ParentBox {
        bool known = false;
        float width = 0, height = 0;
        bool changed = false; // since the last pass
        // Where the content box starts, when the node cuts its text with an ellipsis.
        std::optional<float> cut_left;
    };
    bool changed = false;
    // A node's correction reads its own box and style and its parent's content box.
    walk_with(roots, ParentBox {}, [&](const RenderNode& node, const ParentBox& parent) {
        // A node changed itself only where its subtree did: the subtree is asked first.
        if (!parent.changed && !subtree_changed(node)) return std::optional<ParentBox>();
        const bool examine = parent.changed || own_changed(node);
        if (examine)
            correct_overflow_of(
                node, parent.known, parent.width, parent.height, parent.cut_left, changed);
        const layout::Layout& box = m_tree.unrounded_layout(node.layout);
        std::optional<float> cut_left;
        if (node.style.text_overflow_ellipsis && node.style.overflow != 0)
            cut_left = box.padding.left + box.border.left;
        return std::optional<ParentBox>(ParentBox {
            true, content_width(box), content_height(box), own_changed(node), cut_left });
    });
    return changed;
}

void Corrections::correct_overflow_of(const RenderNode& node, bool parent_known, float parent_width,
    float parent_height, std::optional<float> parent_cut_left, bool& changed)
{
    const layout::Layout& unrounded = m_tree.unrounded_layout(node.layout);
    // A text its view cuts ends where the view's content ends: after a badge in the same line
    // it has the rest of the line.
    auto fit_cut = [&] {
        const float room = parent_width - std::max(unrounded.location.x - *parent_cut_left, 0.0f);
        if (unrounded.size.width > room + 0.5f && room > 1)
            changed |= fit_ellipsis_line(node, room, parent_width);
    };
    const bool cut = parent_known && parent_cut_left && cut_with_ellipsis(node.style);
    if (node.style.writing_mode == 0) {
        if (node.tag == "text" && !node.text.empty()) {
            if (cut)
                fit_cut();
            else
                changed |= fix_text_box(node, parent_known, parent_width);
        } else if (node.tag == "#text" && !node.text.empty()) {
            if (cut) {
                fit_cut();
            } else if (!parent_known || unrounded.size.width > parent_width + 0.5f
                || shrunk_below_its_text(m_tree.style(node.layout), unrounded)) {
                changed |= fix_text_box(node, parent_known, parent_width);
            }
        } else if (node.tag == "scroll-view" && parent_known) {
            const layout::LayoutStyle& style = m_tree.style(node.layout);
            if (parent_height > 1 && parent_height + 0.5f < unrounded.size.height
                && style.size.height.is_auto() && !is_zero_length(style.min_size.height)) {
                layout::LayoutStyle next = style;
                next.min_size.height = layout::Dimension::length(0);
                override_style(node.layout, std::move(next), 0, 0);
                changed = true;
            }
        }
    }
    // Vertical text taller than its container refills its columns to the height allowed.
    if (node.style.writing_mode != 0 && parent_known && (node.tag == "text" || node.tag == "#text")
        && !node.text.empty()) {
        if (auto refitted
            = components::vertical_text::refit(m_tree, node, parent_height, m_renderer.scale())) {
            override_style(node.layout, std::move(*refitted), 0, 0);
            changed = true;
        }
    }
}

// A text on one line that its view cuts with an ellipsis (its bare text, or a text element
// written in it): the painter ends the line with "..." where the text's box ends, so the box
// ends where the view's content ends and no later.
bool Corrections::fit_ellipsis_line(const RenderNode& node, float width, float parent_content_width)
{
    const layout::LayoutStyle& style = m_tree.style(node.layout);
    layout::LayoutStyle next = style;
    next.size.width = layout::Dimension::length(width);
    next.min_size.width = layout::Dimension::length(width);
    if (next == style) return false;
    override_style(node.layout, std::move(next), 1, parent_content_width, width);
    return true;
}

bool Corrections::fix_text_box(
    const RenderNode& node, bool parent_known, float parent_content_width)
{
    const components::NodeStyle& s = node.style;
    if (s.white_space == 1 || s.white_space == 2 || !m_renderer.text_renderer()) return false;
    std::shared_ptr<text::TextRenderer> family;
    if (s.font_family) family = text::family::renderer_for_family(std::string_view(*s.font_family));
    const text::TextRenderer& fonts = family ? *family : *m_renderer.text_renderer();
    const float scale = m_renderer.scale();

    const layout::LayoutStyle& style = m_tree.style(node.layout);
    float w = m_tree.unrounded_layout(node.layout).size.width;
    const bool sized_by_length
        = style.size.width.is_length() || (node.tag == "#text" && style.min_size.width.is_length());
    const bool width_override = parent_known && sized_by_length && w > parent_content_width + 0.5f
        && parent_content_width > 1;
    if (width_override) w = parent_content_width;

    const float fs = s.font_size * scale;
    float lh = 0;
    if (s.line_height)
        lh = *s.line_height * scale;
    else if (const auto dpr = text::ios_box::ios_dpr())
        lh = (std::ceil(fs / *dpr * 1950.0f / 2048.0f) + std::ceil(fs / *dpr * 494.0f / 2048.0f))
            * *dpr;
    else
        lh = fs * (text::text_has_cjk(node.text) ? 1.375f : 1.1777f);

    const std::uint32_t weight
        = layout::is_bold_weight(s.font_weight) && fonts.has_bold_face() ? s.font_weight : 0;
    const float width_for_lines
        = std::max(w - scale * (s.padding_left + s.padding_right), 1.0f) + 1;
    size_t lines = layout::wrap::count_wrapped_text_lines(fonts, node.text, weight, width_for_lines,
        fs, s.letter_spacing * scale, layout::word_break_of(s.word_break));
    if (s.line_clamp > 0) lines = std::max<size_t>(std::min<size_t>(lines, s.line_clamp), 1);
    const float height
        = scale * (s.padding_top + s.padding_bottom) + std::max(lh, fs) * static_cast<float>(lines);

    // Most text fits the box it was given: the style is copied only to be changed.
    if (!width_override && !(height > m_tree.unrounded_layout(node.layout).size.height + 0.5f))
        return false;
    layout::LayoutStyle next = style;
    if (width_override) {
        next.size.width = layout::Dimension::length(w);
        next.min_size.width = layout::Dimension::length(w);
    }
    next.size.height = layout::Dimension::length(height);
    next.min_size.height = layout::Dimension::length(height);
    if (next == style) return false;
    override_style(node.layout, std::move(next), parent_known ? 1 : 0,
        parent_known ? parent_content_width : 0, parent_known ? w : 0);
    return true;
}

bool Corrections::shrink_text_items(std::span<const RenderNode> roots)
{
    if (!m_renderer.text_renderer()) return false;
    bool changed = false;
    // Reads a flex row's content width and its items' styles, boxes and texts.
    for_each_node(roots, [&](const RenderNode& row, size_t) {
        if (!subtree_changed(row)) return false;
        const layout::LayoutStyle& style = m_tree.style(row.layout);
        if (row.children.empty()) return true;
        const layout::Layout& row_box = m_tree.unrounded_layout(row.layout);
        const float room = content_width(row_box);
        // An absolute box placed by one side (a caption over a picture, left: 12px) is as
        // wide as its content; it may reach as far as its containing block's other side.
        if (row.style.positioned)
            for (const RenderNode& item : row.children) {
                const layout::LayoutStyle& cs = m_tree.style(item.layout);
                if (cs.position != layout::Position::Absolute) continue;
                const bool left = cs.inset.left.is_length();
                const layout::Dimension& placed = left ? cs.inset.left : cs.inset.right;
                const layout::Dimension& other = left ? cs.inset.right : cs.inset.left;
                if (!placed.is_length() || !other.is_auto()) continue;
                const float padding_box
                    = row_box.size.width - row_box.border.left - row_box.border.right;
                changed |= fit_text_item_across(
                    item, padding_box - std::max(placed.value(), 0.0f), true);
            }
        if (style.display == layout::Display::Grid) {
            // A grid sizes its columns by its items' content, where a bare text counts its
            // whole line: an item reaching past the grid's content box lets its text wrap.
            const float right = row_box.padding.left + row_box.border.left + room;
            bool past = false;
            for (const RenderNode& item : row.children) {
                const layout::Layout& box = m_tree.unrounded_layout(item.layout);
                past = past || box.location.x + box.size.width + box.margin.right > right + 0.5f;
            }
            if (past)
                for (const RenderNode& item : row.children)
                    changed |= let_text_item_shrink(item, false);
            return true;
        }
        const bool is_row = style.flex_direction == layout::FlexDirection::Row
            || style.flex_direction == layout::FlexDirection::RowReverse;
        if (style.display == layout::Display::Flex && !is_row) {
            for (const RenderNode& item : row.children)
                changed |= fit_text_item_across(item, room);
            return true;
        }
        if (style.display != layout::Display::Flex || !is_row) return true;
        const bool wraps = style.flex_wrap != layout::FlexWrap::NoWrap;
        float used = 0;
        bool any_too_wide = false;
        for (const RenderNode& item : row.children) {
            const layout::Layout& box = m_tree.unrounded_layout(item.layout);
            const float outer = box.size.width + box.margin.left + box.margin.right;
            used += outer;
            any_too_wide = any_too_wide || outer > room + 0.5f;
        }
        if (!(wraps ? any_too_wide : used > room + 0.5f)) return true;
        for (const RenderNode& item : row.children)
            changed |= let_text_item_shrink(item, true);
        return true;
    });
    return changed;
}

// A flex item that may shrink below its one-line text. Its text is then wrapped by giving the
// bare text the item's width, which would also make the item's content, and so its flex base
// size, that narrow in the next computation: the base size stays what the unwrapped text
// gave, as the browser's is, or the item's siblings would take the room it shrank by.
bool Corrections::let_text_item_shrink(const RenderNode& item, bool flex_item)
{
    const layout::LayoutStyle& style = m_tree.style(item.layout);
    if (!style.min_size.width.is_auto() || !style.size.width.is_auto() || !(style.flex_shrink > 0)
        || style.position == layout::Position::Absolute || item.style.writing_mode != 0)
        return false;
    bool wrapping_text = false;
    float least = 0;
    for (const RenderNode& child : item.children)
        least = std::max(least, least_width(child, wrapping_text));
    if (!wrapping_text) return false;
    const layout::Layout& box = m_tree.unrounded_layout(item.layout);
    if (style.box_sizing == layout::BoxSizing::BorderBox)
        least += box.padding.left + box.padding.right + box.border.left + box.border.right;
    const float content
        = style.box_sizing == layout::BoxSizing::BorderBox ? box.size.width : content_width(box);
    if (!(least + 0.5f < content)) return false;
    layout::LayoutStyle next = style;
    next.min_size.width = layout::Dimension::length(std::ceil(least));
    if (flex_item && style.flex_basis.is_auto()) {
        float natural = natural_width(item) - box.margin.left - box.margin.right;
        if (style.box_sizing == layout::BoxSizing::ContentBox)
            natural -= box.padding.left + box.padding.right + box.border.left + box.border.right;
        next.flex_basis = layout::Dimension::length(std::max(natural, content));
    }
    override_style(item.layout, std::move(next), 0, 0);
    return true;
}

// An item of a column that is not stretched (centred, at the start) is as wide as its content,
// where a bare text counts its whole line: an item wider than the column gets the column's
// width as its maximum, and the overflow correction then wraps its text.
bool Corrections::fit_text_item_across(const RenderNode& item, float room, bool absolute)
{
    const layout::LayoutStyle& style = m_tree.style(item.layout);
    if (!style.size.width.is_auto() || !style.max_size.width.is_auto()
        || (style.position == layout::Position::Absolute) != absolute
        || item.style.writing_mode != 0 || item.style.fixed)
        return false;
    const layout::Layout& box = m_tree.unrounded_layout(item.layout);
    if (!(box.size.width + box.margin.left + box.margin.right > room + 0.5f)) return false;
    bool wrapping_text = false;
    for (const RenderNode& child : item.children)
        (void)least_width(child, wrapping_text);
    if (!wrapping_text) return false;
    float limit = room - box.margin.left - box.margin.right;
    if (style.box_sizing == layout::BoxSizing::ContentBox)
        limit -= box.padding.left + box.padding.right + box.border.left + box.border.right;
    if (!(limit > 1)) return false;
    layout::LayoutStyle next = style;
    next.max_size.width = layout::Dimension::length(limit);
    override_style(item.layout, std::move(next), 0, 0);
    return true;
}

// The narrowest a node lets its parent be, margins included: a wrapping bare text its widest
// word, a node of fixed width that width, a row the sum of its items, any other container its
// widest child and its own paddings and borders. An estimate of the content's minimum width in
// which bare text, sized on one line in the layout tree, takes part as it wraps.
float Corrections::least_width(const RenderNode& node, bool& wrapping_text) const
{
    return extent_width(node, Extent::Least, wrapping_text);
}

// The widest a node makes its parent, margins included, with its text unwrapped: a bare text
// its one line as it was built (before any correction gave it a width), a node of fixed width
// or without children its box, a row the sum of its items, any other container its widest
// child and its own paddings and borders.
float Corrections::natural_width(const RenderNode& node) const
{
    bool wrapping_text = false;
    return extent_width(node, Extent::Natural, wrapping_text);
}

// The walk both estimates share; they differ in what a bare text counts and in whether a
// wrapping flex row still sums its items (the natural width never wraps).
float Corrections::extent_width(const RenderNode& node, Extent extent, bool& wrapping_text) const
{
    const layout::LayoutStyle& style = m_tree.style(node.layout);
    if (node.style.fixed || style.position == layout::Position::Absolute
        || style.display == layout::Display::None)
        return 0;
    const layout::Layout& box = m_tree.unrounded_layout(node.layout);
    const float margins = box.margin.left + box.margin.right;
    if (node.tag == "#text") {
        if (extent == Extent::Natural) {
            const layout::LayoutStyle& built = original_style(node.layout);
            const layout::Dimension& line
                = built.size.width.is_length() ? built.size.width : built.min_size.width;
            return (line.is_length() ? line.value() : box.size.width) + margins;
        }
        const components::NodeStyle& s = node.style;
        if (s.writing_mode != 0 || s.white_space == 1 || s.white_space == 2 || node.text.empty())
            return box.size.width + margins;
        wrapping_text = true;
        std::shared_ptr<text::TextRenderer> family;
        if (s.font_family)
            family = text::family::renderer_for_family(std::string_view(*s.font_family));
        const text::TextRenderer& fonts = family ? *family : *m_renderer.text_renderer();
        const float scale = m_renderer.scale();
        const std::uint32_t weight
            = layout::is_bold_weight(s.font_weight) && fonts.has_bold_face() ? s.font_weight : 0;
        return std::min(box.size.width,
                   layout::measure::min_unit_width(node.text, &fonts, weight, s.font_size * scale,
                       s.letter_spacing * scale, layout::word_break_of(s.word_break)))
            + margins;
    }
    if (!style.size.width.is_auto() || node.children.empty()) return box.size.width + margins;
    const bool row = style.display == layout::Display::Flex
        && (extent == Extent::Natural || style.flex_wrap == layout::FlexWrap::NoWrap)
        && (style.flex_direction == layout::FlexDirection::Row
            || style.flex_direction == layout::FlexDirection::RowReverse);
    float inner = 0;
    for (const RenderNode& child : node.children) {
        const float w = extent_width(child, extent, wrapping_text);
        inner = row ? inner + w : std::max(inner, w);
    }
    return inner + box.padding.left + box.padding.right + box.border.left + box.border.right
        + margins;
}

bool Corrections::correct_absolute_heights(
    std::span<const RenderNode> roots, float containing_height)
{
    if (m_scanned && !m_any_absolute) return false;
    struct Containing {
        float height = 0;
        bool changed = false; // since the last pass
    };
    bool changed = false;
    // The children of a node are checked against the height of its nearest positioned
    // ancestor (or the page's); that height and the children's boxes and styles are read.
    walk_with(roots, Containing { containing_height, false },
        [&](const RenderNode& node, const Containing& containing) -> std::optional<Containing> {
            const layout::Layout& box = m_tree.layout(node.layout);
            const bool own_height = node.style.positioned && box.size.height > 1;
            const Containing for_children { own_height ? box.size.height : containing.height,
                (node.style.positioned && own_changed(node))
                    || (!own_height && containing.changed) };
            if (!for_children.changed && !subtree_changed(node)) return std::nullopt;
            for (const RenderNode& child : node.children) {
                const layout::LayoutStyle& cs = m_tree.style(child.layout);
                if (cs.position != layout::Position::Absolute) continue;
                float a = 0;
                if (cs.size.height.is_percent())
                    a = for_children.height * cs.size.height.value();
                else if (cs.size.height.is_auto() && cs.inset.top.is_length()
                    && cs.inset.bottom.is_length())
                    a = std::max(
                        for_children.height - cs.inset.top.value() - cs.inset.bottom.value(), 0.0f);
                else
                    continue;
                if (a > 0.5f && std::abs(m_tree.layout(child.layout).size.height - a) > 0.5f) {
                    layout::LayoutStyle next = cs;
                    next.size.height = layout::Dimension::length(a);
                    override_style(child.layout, std::move(next), 0, 0);
                    changed = true;
                }
            }
            return for_children;
        });
    return changed;
}

bool Corrections::shrink_inline(std::span<const RenderNode> roots)
{
    bool changed = false;
    // Reads a block's content width and its children's styles and content sizes.
    for_each_node(roots, [&](const RenderNode& node, size_t) {
        if (!subtree_changed(node)) return false;
        const layout::LayoutStyle& style = m_tree.style(node.layout);
        if (style.display != layout::Display::Block || node.children.empty()) return true;
        const float cw = content_width(m_tree.unrounded_layout(node.layout));
        for (const RenderNode& child : node.children) {
            const layout::LayoutStyle& cs = m_tree.style(child.layout);
            const bool inline_level
                = child.style.inline_level.value_or(false) || child.style.writing_mode != 0;
            if (!inline_level || child.style.fixed || child.tag == "#text" || child.tag == "text"
                || cs.position == layout::Position::Absolute || cs.display == layout::Display::None
                || !cs.size.width.is_auto())
                continue;
            const float before = m_tree.unrounded_layout(child.layout).size.width;
            const float m = m_tree
                                .measure_size(child.layout,
                                    { layout::AvailableSpace::max_content(),
                                        layout::AvailableSpace::max_content() },
                                    m_renderer.measure_fn())
                                .width;
            const float inline_width = std::isnan(m) ? cw : std::isnan(cw) ? m : std::min(m, cw);
            if (inline_width > 0.5f && inline_width < before - 0.5f) {
                layout::LayoutStyle next = cs;
                // The measured width is the border box's; a content-box width leaves out the
                // paddings and borders, or they would count twice.
                float width = inline_width;
                if (cs.box_sizing == layout::BoxSizing::ContentBox) {
                    const layout::Layout& box = m_tree.unrounded_layout(child.layout);
                    width = std::max(width - box.padding.left - box.padding.right - box.border.left
                            - box.border.right,
                        0.0f);
                }
                next.size.width = layout::Dimension::length(width);
                if (node.style.text_align == 1) {
                    next.margin.left = layout::Dimension::automatic();
                    next.margin.right = layout::Dimension::automatic();
                } else if (node.style.text_align == 2) {
                    next.margin.left = layout::Dimension::automatic();
                }
                override_style(child.layout, std::move(next), 0, 0);
                changed = true;
            }
        }
        return true;
    });
    return changed;
}

bool Corrections::absolute_containing_blocks(std::span<const RenderNode> roots)
{
    if (m_scanned && !m_any_absolute) return false;
    struct State {
        std::optional<layout::Rect<float>> block; // left, right, top, bottom in page coordinates
        float x = 0, y = 0; // the parent's page position
        // Since the last pass: the containing block's box, or the place of a node between
        // it and this one. Without a containing block nothing depends on either.
        bool changed = false;
    };
    bool changed = false;
    walk_with(roots, State {}, [&](const RenderNode& node, const State& state) {
        const layout::Layout& box = m_tree.layout(node.layout);
        const float px = state.x + box.location.x, py = state.y + box.location.y;
        const layout::Rect<float> padding_box { px + box.border.left,
            px + box.size.width - box.border.right, py + box.border.top,
            py + box.size.height - box.border.bottom };
        State next_state { state.block, px, py,
            node.style.positioned ? own_changed(node)
                                  : state.block && (state.changed || own_changed(node)) };
        if (!next_state.changed && !subtree_changed(node)) return std::optional<State>();
        if (node.style.positioned) {
            next_state.block = padding_box;
        } else if (state.block) {
            const layout::Rect<float>& cb = *state.block;
            const float W = cb.right - cb.left, H = cb.bottom - cb.top;
            const float l = padding_box.left, r = padding_box.right, t = padding_box.top,
                        b = padding_box.bottom;
            for (const RenderNode& child : node.children) {
                if (child.style.fixed) continue;
                // Rewritten from the style before any earlier rewrite, so that running the
                // correction again changes nothing.
                const layout::LayoutStyle& original = original_style(child.layout);
                if (original.position != layout::Position::Absolute) continue;
                layout::LayoutStyle next = original;
                bool applies = false;
                auto rewrite = [&](layout::Dimension& inset, float base, float span, float own,
                                   float sign) {
                    if (inset.is_percent()) {
                        inset
                            = layout::Dimension::length(sign * (base + span * inset.value() - own));
                        applies = true;
                    } else if (inset.is_length()) {
                        inset = layout::Dimension::length(sign * (base + inset.value() - own));
                        applies = true;
                    }
                };
                // left: L + v − l; right: r + v − R; top: T + v − t; bottom: b + v − B.
                rewrite(next.inset.left, cb.left, W, l, 1);
                if (next.inset.right.is_percent()) {
                    next.inset.right
                        = layout::Dimension::length(r + W * next.inset.right.value() - cb.right);
                    applies = true;
                } else if (next.inset.right.is_length()) {
                    next.inset.right
                        = layout::Dimension::length(r + next.inset.right.value() - cb.right);
                    applies = true;
                }
                rewrite(next.inset.top, cb.top, H, t, 1);
                if (next.inset.bottom.is_percent()) {
                    next.inset.bottom
                        = layout::Dimension::length(b + H * next.inset.bottom.value() - cb.bottom);
                    applies = true;
                } else if (next.inset.bottom.is_length()) {
                    next.inset.bottom
                        = layout::Dimension::length(b + next.inset.bottom.value() - cb.bottom);
                    applies = true;
                }
                if (next.size.width.is_percent()) {
                    next.size.width = layout::Dimension::length(W * next.size.width.value());
                    applies = true;
                }
                if (next.size.height.is_percent()) {
                    next.size.height = layout::Dimension::length(H * next.size.height.value());
                    applies = true;
                }
                if (!applies || next == m_tree.style(child.layout)) continue;
                override_style(child.layout, std::move(next), 0, 0);
                changed = true;
            }
        }
        return std::optional<State>(next_state);
    });
    return changed;
}

bool Corrections::grid_columns(std::span<const RenderNode> roots)
{
    if (m_scanned && !m_any_grid) return false;
    bool changed = false;
    const float scale = m_renderer.scale();
    for_each_node(roots, [&](const RenderNode& node, size_t) {
        if (!subtree_changed(node)) return false;
        if (!is_grid_tag(node) || components::grid_view::is_masonry(node.attrs)) return true;
        auto extent = components::grid_view::num(node.attrs, "max-cross-axis-extent");
        if (!extent || !(*extent > 0)) return true;
        const layout::LayoutStyle& style = m_tree.style(node.layout);
        if (style.display != layout::Display::Grid) return true;
        const layout::Layout& box = m_tree.unrounded_layout(node.layout);
        const auto p = components::grid_view::padding_of(node.attrs);
        const float inner
            = (box.size.width - box.border.left - box.border.right) / scale - p[1] - p[3];
        layout::LayoutStyle next = style;
        components::grid_view::apply_layout(node.attrs, next, scale, inner);
        if (!(next == style)) {
            override_style(node.layout, std::move(next), 0, 0);
            changed = true;
        }
        return true;
    });
    return changed;
}

bool Corrections::place_masonry(std::span<const RenderNode> roots)
{
    if (m_scanned && !m_any_grid) return false;
    if (!m_since) return components::grid_view::masonry_pass(m_tree, roots, m_renderer.scale());
    // A grid reads its own box and its items' boxes only: where nothing in its subtree
    // changed, it was placed as it stands.
    bool changed = false;
    for_each_node(roots, [&](const RenderNode& node, size_t) {
        if (!subtree_changed(node)) return false;
        if (!is_grid_tag(node) || !components::grid_view::is_masonry(node.attrs)) return true;
        changed |= components::grid_view::masonry_pass(
            m_tree, std::span<const RenderNode>(&node, 1), m_renderer.scale());
        return false;
    });
    return changed;
}

float overflow_bottom(const layout::LayoutTree& tree, std::span<const RenderNode> nodes, float top)
{
    float result = 0;
    walk_with(nodes, top, [&](const RenderNode& node, float parent_top) -> std::optional<float> {
        if (node.style.fixed) return std::nullopt;
        const layout::Layout& box = tree.layout(node.layout);
        const float y = parent_top + box.location.y;
        const float bottom = y + box.size.height;
        result = std::max(result, bottom + std::max(box.margin.bottom, 0.0f));
        if (node.style.overflow == 1 || node.tag == "scroll-view"
            || components::registry::spec_for(node.tag).clips_children)
            return std::nullopt;
        return y;
    });
    return result;
}

} // namespace zrv::wxml_renderer

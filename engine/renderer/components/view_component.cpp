/*
 * Turns container elements into render nodes, each with a leaf in the page's layout tree, and
 * rewrites that leaf's style from the element's attributes. ViewComponent makes the plain node;
 * the sticky and grid builders start from it, copy its layout style out of the tree, edit the copy
 * and set it back. Masonry needs measured sizes, so masonry_pass works on a tree that has been
 * laid out, and its result says whether styles changed. Attributes hold CSS px, which are
 * multiplied by the scale on their way into layout styles.
 */
#include "engine/renderer/components/view_component.h"

#include "engine/base/assert.h"
#include "engine/base/numeric.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/template/events.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/css_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zrv::components {

std::vector<EventBind> events_of(const wxml::WxmlNode& node)
{
    // The initialiser below is positional, so its order must follow the fields of EventBind. The
    // strings and the dataset are moved out of the extracted bindings.
    std::vector<EventBind> out;
    for (auto& bind : zrv::event_attr::extract_events(node))
        out.push_back({ std::move(bind.type), std::move(bind.handler), bind.capture, bind.catch_,
            bind.mut, std::move(bind.owner), std::move(bind.dataset) });
    return out;
}

AttrMap attrs_of(const wxml::WxmlNode& node)
{
    // The element keeps its names unique and in the same order.
    return AttrMap::from_sorted(node.attrs);
}

RenderNode ViewComponent::build(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    RenderNode out;
    build_into(out, node, ctx);
    return out;
}

void ViewComponent::build_into(RenderNode& out, const wxml::WxmlNode& node, ComponentContext& ctx)
{
    // The styles are read where the memo keeps them and copied once, into the node and the
    // tree's slot.
    const BaseStyle& base = memo::cached_ref(node, ctx);
    // Only the tag, events, attributes, layout and style are assigned. Whatever else a reused node
    // holds, such as its children, stays as it was.
    out.tag = node.tag;
    out.events = events_of(node);
    out.attrs = attrs_of(node);
    out.layout = ctx.tree->new_leaf(base.layout);
    out.style = base.style;
}

namespace {

// The pointer refers to the value inside the map, so it must not outlive `attrs` or a change to
// it.
const std::string* find_attr(const AttrMap& attrs, std::string_view name)
{
    auto it = attrs.find(name);
    return it == attrs.end() ? nullptr : &it->second;
}

// Numbers of a padding text: pieces between characters that cannot be part of a number.
std::vector<float> padding_numbers(std::string_view text)
{
    std::vector<float> out;
    // Units, commas and brackets only separate numbers: "[8, 16px]" gives 8 and 16. A piece that
    // does not parse or is not finite is dropped, and the numbers after it move up one place.
    size_t i = 0;
    while (i < text.size()) {
        auto part_of_number
            = [&](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; };
        if (!part_of_number(text[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && part_of_number(text[j]))
            ++j;
        if (auto v = css_text::number(text.substr(i, j - i)); v && std::isfinite(*v))
            out.push_back(*v);
        i = j;
    }
    return out;
}

std::optional<std::array<float, 4>> padding_sides(const AttrMap& attrs)
{
    const std::string* text = find_attr(attrs, "padding");
    if (!text) return std::nullopt;
    const std::vector<float> v = padding_numbers(*text);
    // The sides follow the CSS shorthand in top, right, bottom, left order: "10 20" gives 10, 20,
    // 10, 20, and "1 2 3" gives 1, 2, 3, 2. Numbers after the fourth are ignored.
    switch (v.size()) {
    case 0:
        return std::nullopt;
    case 1:
        return std::array<float, 4> { v[0], v[0], v[0], v[0] };
    case 2:
        return std::array<float, 4> { v[0], v[1], v[0], v[1] };
    case 3:
        return std::array<float, 4> { v[0], v[1], v[2], v[1] };
    default:
        return std::array<float, 4> { v[0], v[1], v[2], v[3] };
    }
}

void set_layout_padding(layout::LayoutStyle& style, const std::array<float, 4>& p, float scale)
{
    style.padding.top = layout::Dimension::length(p[0] * scale);
    style.padding.right = layout::Dimension::length(p[1] * scale);
    style.padding.bottom = layout::Dimension::length(p[2] * scale);
    style.padding.left = layout::Dimension::length(p[3] * scale);
}

std::uint32_t clamp_columns(float count)
{
    // The negated test also catches NaN, which must not reach the integer cast. So 0.4 and NaN
    // give 1, while 1000 or infinity gives 64.
    if (!(count >= 1)) return 1;
    return static_cast<std::uint32_t>(std::min(count, 64.0f));
}

} // namespace

namespace sticky {

std::optional<RenderNode> build(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    RenderNode out = ViewComponent::build(node, ctx);
    layout::LayoutStyle style = ctx.tree->style(out.layout);
    // Without a readable number the padding from the element's own styles stays. Otherwise all
    // four sides are replaced, in the tree's slot and in the render node's style alike.
    if (auto p = padding_sides(out.attrs)) {
        set_layout_padding(style, *p, ctx.scale);
        out.style.padding_top = (*p)[0];
        out.style.padding_right = (*p)[1];
        out.style.padding_bottom = (*p)[2];
        out.style.padding_left = (*p)[3];
    }
    if (out.tag == "sticky-header") {
        out.style.sticky = true;
        out.style.positioned = true;
        // A missing, unreadable or infinite offset counts as 0, so the header sticks at the very
        // top.
        const float offset = grid_view::num(out.attrs, "offset-top").value_or(0);
        out.style.inset_top = (std::isfinite(offset) ? offset : 0) * ctx.scale;
        out.style.inset_bottom.reset();
        // Sticky offsets are applied where the header is painted at its stuck place; layout
        // must not also move it as a relatively positioned box would be.
        style.position = layout::Position::Static;
        style.inset.top = layout::Dimension::automatic();
        style.inset.bottom = layout::Dimension::automatic();
    }
    ctx.tree->set_style(out.layout, std::move(style));
    return out;
}

} // namespace sticky

namespace grid_view {

std::optional<RenderNode> build(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    RenderNode out = ViewComponent::build(node, ctx);
    layout::LayoutStyle style = ctx.tree->style(out.layout);
    // The grid's real width is not known before layout, so the columns are counted on the viewport
    // width less the side padding. For masonry grids place() counts again on the measured width.
    const auto [t, r, b, l] = padding_of(out.attrs);
    (void)t;
    (void)b;
    apply_layout(out.attrs, style, ctx.scale, ctx.viewport_width - r - l);
    ctx.tree->set_style(out.layout, std::move(style));
    return out;
}

bool is_masonry(const AttrMap& attrs)
{
    const std::string* type = find_attr(attrs, "type");
    return type && css_text::trim(*type) == "masonry";
}

std::array<float, 4> padding_of(const AttrMap& attrs)
{
    return padding_sides(attrs).value_or(std::array<float, 4> { 0, 0, 0, 0 });
}

// Unlike padding_of, this tells a written "0" from an absent or unreadable padding, both of which
// give four zeros there.
bool has_padding(const AttrMap& attrs)
{
    return padding_sides(attrs).has_value();
}

std::optional<float> num(const AttrMap& attrs, std::string_view name)
{
    const std::string* text = find_attr(attrs, name);
    if (!text) return std::nullopt;
    // "{{ 12 }}" becomes " 12 " and then 12. The second trim is needed because the braces may
    // enclose spaces. Absent and unreadable values look the same to the caller.
    std::string_view t = css_text::trim(*text);
    while (t.starts_with("{{"))
        t.remove_prefix(2);
    t = css_text::strip_repeated(t, "}}");
    return css_text::number(css_text::trim(t));
}

std::uint32_t column_count(const AttrMap& attrs, float content_width_px)
{
    // The extent is the widest a column may get, so the count rounds up: 300 px with an extent of
    // 120 is 2.5, hence 3 columns. A zero, negative or unreadable extent falls through to the
    // fixed count.
    if (auto e = num(attrs, "max-cross-axis-extent"); e && *e > 0)
        return clamp_columns(std::ceil(content_width_px / *e));
    if (auto c = num(attrs, "cross-axis-count")) return clamp_columns(std::round(*c));
    return 2;
}

void apply_layout(const AttrMap& attrs, layout::LayoutStyle& style, float scale, float width)
{
    const std::array<float, 4> p = padding_of(attrs);
    const std::uint32_t count = column_count(attrs, width);
    style.display = layout::Display::Grid;
    // The count is at most 64, so narrowing it to 16 bits loses nothing.
    style.grid_template_columns = { layout::TrackComponent::repeated(
        layout::TrackComponent::Repeat::Count, static_cast<std::uint16_t>(count),
        { layout::Track::single(layout::TrackSizing::fr(1)) }) };
    // Negative gaps are raised to 0.
    const float column_gap = std::max(num(attrs, "cross-axis-gap").value_or(0), 0.0f);
    const float row_gap = std::max(num(attrs, "main-axis-gap").value_or(0), 0.0f);
    style.gap.width = layout::Dimension::length(column_gap * scale);
    style.gap.height = layout::Dimension::length(row_gap * scale);
    // With no positive side the padding already in the style is left alone.
    if (p[0] > 0 || p[1] > 0 || p[2] > 0 || p[3] > 0) set_layout_padding(style, p, scale);
    // Masonry items must keep their own height; stretched to the row they would all measure as
    // tall as the tallest one.
    if (is_masonry(attrs)) style.align_items = layout::AlignItems::Start;
}

// Places each child absolutely in the column that is shortest so far, then fixes the grid's
// height. It reads measured boxes, so the tree must have been laid out before.
bool place(layout::LayoutTree& tree, const RenderNode& grid, float scale)
{
    const layout::Layout& box = tree.layout(grid.layout);
    const std::array<float, 4> p = padding_of(grid.attrs);
    const float t = p[0] * scale, r = p[1] * scale, b = p[2] * scale, l = p[3] * scale;
    const float inner = box.size.width - r - l;
    // The box is in scaled units while the attributes are in CSS px, hence the division before
    // counting.
    const std::uint32_t n = column_count(grid.attrs, inner / scale);
    const float g = std::max(num(grid.attrs, "main-axis-gap").value_or(0), 0.0f) * scale;
    const float c = std::max(num(grid.attrs, "cross-axis-gap").value_or(0), 0.0f) * scale;
    // An inner width of 300 with 2 columns and a gap of 10 gives columns of 145 and a stride of
    // 155.
    const float w = std::max((inner - c * static_cast<float>(n - 1)) / static_cast<float>(n), 0.0f);
    const float stride = c + w;
    std::vector<float> bottoms(n, 0.0f);
    bool changed = false;

    for (const RenderNode& child : grid.children) {
        // min_element returns the first smallest entry, so ties go to the leftmost column. With 2
        // columns, a gap of 10 and heights 100, 50 and 30, the items go to columns 0, 1 and 1, the
        // third at 60 below the top padding.
        const size_t k = static_cast<size_t>(
            std::min_element(bottoms.begin(), bottoms.end()) - bottoms.begin());
        const layout::LayoutStyle& current = tree.style(child.layout);
        layout::LayoutStyle next = current;
        const float margin_left = current.margin.left.resolve_or_zero(box.size.width);
        const float margin_right = current.margin.right.resolve_or_zero(box.size.width);
        next.position = layout::Position::Absolute;
        next.inset.left = layout::Dimension::length(l + static_cast<float>(k) * stride);
        next.inset.right = layout::Dimension::automatic();
        next.inset.top = layout::Dimension::length(t + bottoms[k]);
        next.inset.bottom = layout::Dimension::automatic();
        // The margins are taken out of the column width, so an item with side margins still fits
        // its column.
        next.size.width = layout::Dimension::length(std::max(w - margin_left - margin_right, 0.0f));
        // Only a real difference is written, so a pass over items that already sit in place
        // reports no change.
        if (!(next == current)) {
            tree.set_style(child.layout, std::move(next));
            changed = true;
        }
        const layout::Layout& child_box = tree.layout(child.layout);
        // Each bottom includes the gap below its item, ready for the next one; the height below
        // takes the last gap off again.
        bottoms[k] += child_box.size.height + child_box.margin.top + child_box.margin.bottom + g;
    }

    const float tallest = bottoms.empty() ? 0 : *std::max_element(bottoms.begin(), bottoms.end());
    const layout::LayoutStyle& current = tree.style(grid.layout);
    layout::LayoutStyle next = current;
    // Absolute children add nothing to their parent's height, so the grid becomes a plain block
    // with an explicit height. An item stack ending at 110 with a gap of 10 gives 100 plus the top
    // and bottom padding.
    next.display = layout::Display::Block;
    next.size.height = layout::Dimension::length(t + std::max(tallest - g, 0.0f) + b);
    if (!(next == current)) {
        tree.set_style(grid.layout, std::move(next));
        changed = true;
    }
    return changed;
}

bool masonry_pass(layout::LayoutTree& tree, std::span<const RenderNode> nodes, float scale)
{
    // Iterative, so pages nested to the template's depth cap cannot run the stack out.
    bool changed = false;
    // The spans point into the children of the render nodes, which must not be changed during the
    // walk. The grids of a list are placed before those nested deeper.
    std::vector<std::span<const RenderNode>> stack { nodes };
    while (!stack.empty()) {
        std::span<const RenderNode> list = stack.back();
        stack.pop_back();
        for (size_t i = list.size(); i-- > 0;) {
            const RenderNode& node = list[i];
            if ((node.tag == "grid-view" || node.tag == "grid-builder") && is_masonry(node.attrs)
                && !node.children.empty())
                changed |= place(tree, node, scale);
        }
        for (size_t i = list.size(); i-- > 0;)
            if (!list[i].children.empty()) stack.push_back(list[i].children);
    }
    return changed;
}

} // namespace grid_view

namespace builder {

void apply_list_layout(std::string_view tag, const AttrMap& attrs, layout::LayoutStyle& style,
    std::span<const RenderNode> items, layout::LayoutTree& tree, float scale)
{
    const std::array<float, 4> p = grid_view::padding_of(attrs);
    if (p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 0) set_layout_padding(style, p, scale);
    style.flex_direction = layout::FlexDirection::Column;

    std::optional<float> height;
    if (tag == "list-builder") {
        auto type = attrs.find("type");
        const bool dynamic = type != attrs.end() && css_text::trim(type->second) == "dynamic";
        auto child_height = attrs.find("child-height");
        // The child height applies to list-builder alone, and not when its type is "dynamic".
        // Brackets around the number are taken off, so "[80]" reads as 80.
        if (!dynamic && child_height != attrs.end()) {
            std::string_view t = css_text::trim(child_height->second);
            while (t.starts_with("["))
                t.remove_prefix(1);
            t = css_text::strip_repeated(t, "]");
            height = css_text::number(css_text::trim(t));
        }
    }
    const bool fixed_height = height && *height > 0 && std::isfinite(*height);

    for (const RenderNode& item : items) {
        ZRV_VERIFY(tree.contains(item.layout));
        const layout::LayoutStyle& current = tree.style(item.layout);
        // An item with a height of its own keeps it; the attribute fills in automatic heights
        // only.
        const bool set_height = fixed_height && current.size.height.is_auto();
        // Items in a column flex container would be squeezed to fit a limited height, so shrinking
        // is turned off. An item that needs neither change is skipped, which spares a write to the
        // tree.
        if (!set_height && current.flex_shrink == 0) continue;
        layout::LayoutStyle next = current;
        next.flex_shrink = 0;
        if (set_height) next.size.height = layout::Dimension::length(*height * scale);
        tree.set_style(item.layout, std::move(next));
    }
}

std::uint32_t per_item(const AttrMap& attrs)
{
    auto it = attrs.find("__per_item");
    if (it == attrs.end()) return 1;
    std::string_view t = it->second;
    // One leading plus sign is accepted, so "+3" gives 3. Empty text, spaces and other characters
    // give 1.
    if (t.starts_with("+")) t.remove_prefix(1);
    if (t.empty()) return 1;
    std::uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return 1;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps `v` below 2^32 before the next multiplication, so the
        // 64-bit value cannot wrap however long the text is.
        if (v > std::numeric_limits<std::uint32_t>::max()) return 1;
    }
    return v < 2 ? 1 : static_cast<std::uint32_t>(v);
}

} // namespace builder

} // namespace zrv::components

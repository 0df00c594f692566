/*
 * Supplies the two layout models and remembers which one is active. The base class hooks give the
 * flex-column model, which the first profile uses unchanged; the web-view profile overrides them
 * to start most tags as blocks. Since its inline children are then laid out by flex,
 * arrange_container later turns a block holding only inline children into a flex row. That pass
 * edits the children's styles in the tree as well as the container's, so it must run after the
 * children are built.
 */
#include "engine/renderer/components/layout_profile.h"

#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/wxss/text_util.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/types.h"

#include <array>

namespace zrv::components {

namespace {

layout::LayoutStyle flex_column()
{
    layout::LayoutStyle s;
    s.display = layout::Display::Flex;
    s.flex_direction = layout::FlexDirection::Column;
    return s;
}

const SkylineProfile kSkyline;
const WebViewProfile kWebView;
// The order must follow the keys: active() takes entry 0 for key 0 and entry 1 otherwise.
const std::array<const LayoutProfile*, 2> kAll { &kSkyline, &kWebView };

// Plain word: the profile is chosen on the engine thread before any page is built.
std::uintptr_t s_active = 0;

// The default for tags whose style says nothing about display; arrange_container asks it last.
bool is_inline_tag(std::string_view tag)
{
    static constexpr std::string_view kInline[]
        = { "text", "span", "icon", "#text", "label", "image", "radio", "switch", "checkbox" };
    for (std::string_view t : kInline)
        if (tag == t) return true;
    return false;
}

} // namespace

layout::LayoutStyle LayoutProfile::initial_style(std::string_view) const
{
    return flex_column();
}

std::optional<InlineKind> LayoutProfile::display_keyword(std::string_view) const
{
    return std::nullopt;
}

bool LayoutProfile::arrange_container(
    layout::LayoutTree&, layout::LayoutStyle&, const NodeStyle&, std::span<const RenderNode>) const
{
    return false;
}

layout::LayoutStyle LayoutProfile::ensure_flex(layout::LayoutStyle style) const
{
    return style;
}

layout::LayoutStyle WebViewProfile::initial_style(std::string_view tag) const
{
    // These tags start from the same style as under the other profile, so their display is Flex
    // and may_arrange refuses them.
    if (layout_profile::keeps_flex_model(tag)) return flex_column();
    layout::LayoutStyle s;
    s.display = layout::Display::Block;
    // ensure_flex changes the display alone, so a box that later becomes flex runs as a row, the
    // CSS default, unless its direction is set elsewhere.
    s.flex_direction = layout::FlexDirection::Row;
    s.box_sizing = layout_profile::is_view_like(tag) ? layout::BoxSizing::ContentBox
                                                     : layout::BoxSizing::BorderBox;
    return s;
}

std::optional<InlineKind> WebViewProfile::display_keyword(std::string_view keyword) const
{
    // "inline" and "inline-block" are not told apart. None means the keyword has no inline reading
    // here, as for "block" or "flex".
    if (keyword == "inline" || keyword == "inline-block") return InlineKind { true, false };
    if (keyword == "inline-flex") return InlineKind { true, true };
    return std::nullopt;
}

layout::LayoutStyle WebViewProfile::ensure_flex(layout::LayoutStyle style) const
{
    style.display = layout::Display::Flex;
    return style;
}

bool WebViewProfile::may_arrange(const layout::LayoutStyle& container) const
{
    // Only a block box lines its inline children up: a flex or grid container places them
    // itself, and one that is display: none (the hidden attribute too) must stay hidden.
    return container.display == layout::Display::Block;
}

bool WebViewProfile::arrange_container(layout::LayoutTree& tree, layout::LayoutStyle& container,
    const NodeStyle& container_style, std::span<const RenderNode> children) const
{
    // Nothing is written until all the checks have passed, so a false result leaves the container
    // and the tree as they were.
    if (!may_arrange(container)) return false;
    std::vector<const RenderNode*> in_flow;
    for (const RenderNode& child : children) {
        // Fixed, absolute and unattached children take no part in the decision and are not
        // adjusted. The contains test must come before the style lookup.
        if (child.style.fixed || !tree.contains(child.layout)
            || tree.style(child.layout).position == layout::Position::Absolute)
            continue;
        in_flow.push_back(&child);
    }
    bool any_float = false;
    for (const RenderNode* child : in_flow) {
        const NodeStyle& s = child->style;
        bool inline_box;
        // A float counts as inline whatever its display. After that an explicit inline level
        // decides, then an explicit block, and the tag only when the style gives neither.
        if (s.float_side != 0) {
            inline_box = true;
            any_float = true;
        } else if (s.inline_level) {
            inline_box = *s.inline_level;
        } else if (s.display_block) {
            inline_box = false;
        } else {
            inline_box = is_inline_tag(child->tag);
        }
        // A single block child keeps the whole container in block layout, even with inline
        // siblings around it.
        if (!inline_box) return false;
    }
    // A lone text node needs no row, so the block container keeps it as it is.
    if (in_flow.size() == 1 && in_flow[0]->tag == "#text") return false;
    container.display = layout::Display::Flex;
    container.flex_direction = layout::FlexDirection::Row;
    // A container that does not wrap its text ("nowrap", "pre") keeps its inline children on
    // one line at their own widths, as a strip of tabs that clips or scrolls them.
    const bool one_line = container_style.white_space == 1 || container_style.white_space == 2;
    container.flex_wrap = one_line ? layout::FlexWrap::NoWrap : layout::FlexWrap::Wrap;
    // With a float present the items align at their tops and the container's text alignment is not
    // applied; otherwise they share a baseline, and centre or right alignment becomes the row's
    // justification.
    if (any_float) {
        container.align_items = layout::AlignItems::FlexStart;
    } else {
        container.align_items = layout::AlignItems::Baseline;
        if (container_style.text_align == 1)
            container.justify_content = layout::AlignContent::Center;
        else if (container_style.text_align == 2)
            container.justify_content = layout::AlignContent::FlexEnd;
    }
    for (const RenderNode* child : in_flow) {
        // Flex items shrink to fit by default, which would squeeze a strip that must keep its own
        // widths.
        if (one_line && tree.style(child->layout).flex_shrink != 0) {
            layout::LayoutStyle s = tree.style(child->layout);
            s.flex_shrink = 0;
            tree.set_style(child->layout, std::move(s));
            tree.mark_dirty(child->layout);
        }
        // An automatic left margin takes up the free space in a flex row, which pushes a right
        // float and whatever follows it to the right end.
        if (child->style.float_side == 2) {
            layout::LayoutStyle s = tree.style(child->layout);
            s.margin.left = layout::Dimension::automatic();
            tree.set_style(child->layout, std::move(s));
            tree.mark_dirty(child->layout);
        }
        if (child->tag == "#text") {
            // Read after the two edits above, so the copy made below keeps a changed shrink factor
            // or margin.
            const layout::LayoutStyle& cur = tree.style(child->layout);
            // The value 1.0 is 100 percent. In a row such a text would claim a whole line and push
            // its siblings away, so its width becomes its minimum width instead.
            if (cur.size.width.is_percent() && cur.size.width.value() == 1.0f) {
                layout::LayoutStyle s = cur;
                s.size.width = s.min_size.width;
                tree.set_style(child->layout, std::move(s));
                tree.mark_dirty(child->layout);
            }
        }
    }
    return true;
}

namespace layout_profile {

const LayoutProfile& skyline()
{
    return kSkyline;
}
const LayoutProfile& webview()
{
    return kWebView;
}

std::span<const LayoutProfile* const> all()
{
    return kAll;
}

const LayoutProfile* by_name(std::string_view name)
{
    const std::string_view t = wxss::text::trim(name);
    // The names come from the profiles themselves, so "  WebView " finds the second one; an
    // unknown name gives null.
    for (const LayoutProfile* p : kAll)
        if (wxss::text::equals_ignore_ascii_case(t, p->name())) return p;
    return nullptr;
}

bool set_active(std::string_view name)
{
    const LayoutProfile* p = by_name(name);
    if (!p) return false;
    // Only the key is stored. Its initial value of 0 makes skyline the active profile until a name
    // is set.
    s_active = p->key();
    return true;
}

const LayoutProfile& active()
{
    return s_active == 0 ? *kAll[0] : *kAll[1];
}

bool keeps_flex_model(std::string_view tag)
{
    return registry::keeps_flex_model(tag);
}

bool is_view_like(std::string_view tag)
{
    return registry::spec_for(tag).content_box;
}

} // namespace layout_profile

} // namespace zrv::components

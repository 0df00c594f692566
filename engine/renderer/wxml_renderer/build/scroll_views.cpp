/*
 * Reads scroll-view attributes and turns them into layout styles. Boolean attributes go through
 * one truthiness test, so a missing one counts as false, except "clip", which counts as true. Two
 * of the layout steps write child styles into the layout tree, and only where a style would really
 * change; the padding step instead edits the style its caller passes in. The axis reading decides
 * whether children of a row container are pinned, so both must agree on what counts as horizontal.
 */
#include "engine/renderer/wxml_renderer/build/scroll_views.h"

#include "engine/json/json.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/event_attr.h"

#include <cmath>

namespace zrv::wxml_renderer::scroll_views {

namespace {

bool attr_true(const AttrMap& attrs, std::string_view name)
{
    auto it = attrs.find(name);
    return it != attrs.end() && components::event_attr::attr_is_true(it->second);
}

} // namespace

Axes scroll_axes(const AttrMap& attrs)
{
    const bool x = attr_true(attrs, "scroll-x");
    const bool y = attr_true(attrs, "scroll-y");
    // With both attributes true, horizontal is false and the view is treated as vertical; callers
    // that need the sideways offset as well must ask scroll_both.
    return { x && !y, x || y };
}

bool scroll_both(const AttrMap& attrs)
{
    return attr_true(attrs, "scroll-x") && attr_true(attrs, "scroll-y");
}

bool bool_attr(const AttrMap& attrs, std::string_view name)
{
    return attr_true(attrs, name);
}

std::optional<float> parse_len(std::string_view text, float viewport_width)
{
    text = components::css_text::trim(text);
    float factor = 1;
    // "rpx" has to be tested first because it also ends with "px". With a viewport 375 wide,
    // "100rpx" gives 100 * 375 / 750 = 50.
    if (text.ends_with("rpx")) {
        text = components::css_text::trim(text.substr(0, text.size() - 3));
        factor = viewport_width / 750;
    } else if (text.ends_with("px")) {
        text = text.substr(0, text.size() - 2);
    }
    const std::optional<float> n = components::css_text::number(text);
    if (!n) return std::nullopt;
    const float v = *n * factor;
    // A finite number can still overflow once multiplied by the factor, so the product is checked
    // too.
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

bool clips(const AttrMap& attrs)
{
    auto it = attrs.find("clip");
    return it == attrs.end() || components::event_attr::attr_is_true(it->second);
}

void pin_scroll_axis(const AttrMap& attrs, const layout::LayoutStyle& style,
    std::span<const components::RenderNode> children, layout::LayoutTree& tree)
{
    if (children.empty()) return;
    const bool row = style.flex_direction == layout::FlexDirection::Row
        || style.flex_direction == layout::FlexDirection::RowReverse;
    // In a flex row that does not scroll across, shrinking acts on the width, not along the scroll
    // axis, so the children keep their shrink factor.
    if (style.display == layout::Display::Flex && row && !scroll_axes(attrs).horizontal) return;
    for (const components::RenderNode& child : children) {
        const layout::LayoutStyle& current = tree.style(child.layout);
        if (current.flex_shrink == 0) continue;
        layout::LayoutStyle next = current;
        next.flex_shrink = 0;
        tree.set_style(child.layout, std::move(next));
    }
}

void apply_padding_attr(const AttrMap& attrs, layout::LayoutStyle& style, float scale)
{
    auto it = attrs.find("padding");
    if (it == attrs.end()) return;
    auto parsed = json::parse(it->second);
    if (!parsed || !parsed.value().is_array() || parsed.value().size() != 4) return;
    const JsonValue& v = parsed.value();
    auto side = [&](size_t i) {
        // An entry that is not a number becomes 0 and the other sides still apply, whereas an
        // array of the wrong length leaves the whole padding untouched.
        const float px = v[i].is_number() ? v[i].get<float>() : 0.0f;
        return layout::Dimension::length(px * scale);
    };
    style.padding.top = side(0);
    style.padding.right = side(1);
    style.padding.bottom = side(2);
    style.padding.left = side(3);
}

void place_refresher_slot(const AttrMap& attrs, std::span<const components::RenderNode> children,
    layout::LayoutTree& tree)
{
    if (!attr_true(attrs, "refresher-enabled")) return;
    for (const components::RenderNode& child : children) {
        auto slot = child.attrs.find("slot");
        if (slot == child.attrs.end() || components::css_text::trim(slot->second) != "refresher")
            continue;
        layout::LayoutStyle next = tree.style(child.layout);
        next.position = layout::Position::Absolute;
        next.inset.left = layout::Dimension::length(0);
        next.inset.right = layout::Dimension::length(0);
        next.inset.top = layout::Dimension::automatic();
        // A bottom inset of 100% puts the child's bottom edge on the container's top edge; top
        // stays automatic so the child keeps its own height.
        next.inset.bottom = layout::Dimension::percent(1);
        if (!(next == tree.style(child.layout))) tree.set_style(child.layout, std::move(next));
    }
}

} // namespace zrv::wxml_renderer::scroll_views

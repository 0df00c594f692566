/*
 * Turns a style's dimensions into the plain float boxes that layout works with, sized as border
 * boxes. resolve_box does the groundwork against a containing size and finishes with the aspect
 * ratio, which can fill in a missing side. The ratio width functions then carry height limits over
 * to the width, and resolve_container_size combines the box with the sizes the parent passes in.
 * An absent size means it is still to be found by layout, and the functions keep no state between
 * calls.
 */
#include "engine/layout/compute/box_model.h"

#include <cmath>

namespace zrv::layout::detail {

namespace {

// Adds padding and border to a content-box size, so that later code compares border boxes alone:
// width 100 with 22 of padding and border becomes 122, while under border-box it stays 100. An
// absent size stays absent.
[[gnu::always_inline]] inline OptFloat border_box_size(
    const Dimension& d, OptFloat basis, BoxSizing sizing, float pb)
{
    auto v = d.resolve(basis);
    if (v && sizing == BoxSizing::ContentBox) *v += pb;
    return v;
}

} // namespace

ResolvedBox resolve_box(const LayoutStyle& style, const OptSize& containing)
{
    ResolvedBox b;
    // The containing width is the basis for the top and bottom sides too: padding-top 10% in a 400
    // by 200 container is 40, not 20.
    const auto basis = containing.width;
    b.padding = { std::max(0.0f, style.padding.left.resolve_or_zero(basis)),
        std::max(0.0f, style.padding.right.resolve_or_zero(basis)),
        std::max(0.0f, style.padding.top.resolve_or_zero(basis)),
        std::max(0.0f, style.padding.bottom.resolve_or_zero(basis)) };
    b.border = { std::max(0.0f, style.border.left.resolve_or_zero(basis)),
        std::max(0.0f, style.border.right.resolve_or_zero(basis)),
        std::max(0.0f, style.border.top.resolve_or_zero(basis)),
        std::max(0.0f, style.border.bottom.resolve_or_zero(basis)) };
    // Auto is kept as absent rather than 0, so that callers can give such a margin the free space.
    // Unlike padding and border, a margin may be negative.
    auto margin = [&](const Dimension& d) -> OptFloat {
        if (d.is_auto()) return std::nullopt;
        return d.resolve_or_zero(basis);
    };
    b.margin = { margin(style.margin.left), margin(style.margin.right), margin(style.margin.top),
        margin(style.margin.bottom) };
    const float pbw = horizontal(b.padding) + horizontal(b.border);
    const float pbh = vertical(b.padding) + vertical(b.border);
    b.size = { border_box_size(style.size.width, containing.width, style.box_sizing, pbw),
        border_box_size(style.size.height, containing.height, style.box_sizing, pbh) };
    b.min_size = { border_box_size(style.min_size.width, containing.width, style.box_sizing, pbw),
        border_box_size(style.min_size.height, containing.height, style.box_sizing, pbh) };
    b.max_size = { border_box_size(style.max_size.width, containing.width, style.box_sizing, pbw),
        border_box_size(style.max_size.height, containing.height, style.box_sizing, pbh) };
    // Comes last because the ratio reads the padding, border and limits set above. Afterwards size
    // may hold a side the style left auto, so code that must tell the two apart has to ask the
    // style.
    b.size = apply_aspect_ratio(style, b, b.size);
    return b;
}

OptFloat ratio_min_width(const LayoutStyle& style, const ResolvedBox& box)
{
    if (!style.aspect_ratio || !(*style.aspect_ratio > 0) || !std::isfinite(*style.aspect_ratio)
        || !box.min_size.height)
        return std::nullopt;
    // Passing the height alone makes the ratio supply the width: min-height 100 at ratio 2 gives
    // 200 for a border-box style.
    const OptSize from_min = apply_aspect_ratio(style, box, { std::nullopt, box.min_size.height });
    return from_min.width;
}

std::pair<OptFloat, OptFloat> ratio_width_limits(const LayoutStyle& style, const ResolvedBox& box)
{
    OptFloat min_w = box.min_size.width;
    OptFloat max_w = box.max_size.width;
    // Height limits carry over just while both sides are open; a side already given has been
    // through the ratio in resolve_box.
    if (style.aspect_ratio && !box.size.width && !box.size.height) {
        if (const OptFloat t = ratio_min_width(style, box))
            min_w = std::max(min_w.value_or(0.0f), max_w ? std::min(*t, *max_w) : *t);
        if (box.max_size.height) {
            const OptSize from_max
                = apply_aspect_ratio(style, box, { std::nullopt, box.max_size.height });
            if (from_max.width) {
                // The carried maximum yields to the minimum, which is why the minimum is settled
                // first: 100 from max-height against a minimum of 120 becomes 120.
                const float t = min_w ? std::max(*from_max.width, *min_w) : *from_max.width;
                max_w = max_w ? std::min(*max_w, t) : t;
            }
        }
    }
    return { min_w, max_w };
}

// Holds a width that would fill its space within those limits: a fill of 500 with max-height 100
// at ratio 2 comes out as 200. Without a ratio this is a plain clamp to min- and max-width.
float ratio_fill_width(const LayoutStyle& style, const ResolvedBox& box, float fill)
{
    const auto [min_w, max_w] = ratio_width_limits(style, box);
    return clamp_opt(fill, min_w, max_w);
}

Point<float> relative_offset(
    const LayoutStyle& style, const OptSize& containing, Direction direction)
{
    if (style.position != Position::Relative) return {};
    // The offset moves the box towards the end side by `start`, or back by `end`.
    auto axis = [](const Dimension& start, const Dimension& end, OptFloat basis, float sign) {
        // The start inset wins and the end one counts only when it gives no value. Left-to-right,
        // left 10 moves by +10 and right 10 by -10; right-to-left, right is the start, and the
        // sign of -1 keeps those same directions.
        OptFloat v = start.resolve(basis);
        if (v) {
            *v *= sign;
        } else {
            v = end.resolve(basis);
            if (v) *v = -*v * sign;
        }
        return v && std::isfinite(*v) ? *v : 0.0f;
    };
    const float x = direction == Direction::Rtl
        ? axis(style.inset.right, style.inset.left, containing.width, -1)
        : axis(style.inset.left, style.inset.right, containing.width, 1);
    return { x, axis(style.inset.top, style.inset.bottom, containing.height, 1) };
}

// Tells whether a size, limit, margin, padding, border, inset or flex-basis is a percentage or an
// expression. An expression counts without a look inside, since parse_size_expression() keeps a
// tree only when it holds a percentage.
bool uses_parent_size(const LayoutStyle& s)
{
    auto rel = [](const Dimension& d) { return d.is_percent() || d.is_calc(); };
    auto rect = [&](const Rect<Dimension>& r) {
        return rel(r.left) || rel(r.right) || rel(r.top) || rel(r.bottom);
    };
    auto size = [&](const Size<Dimension>& z) { return rel(z.width) || rel(z.height); };
    return size(s.size) || size(s.min_size) || size(s.max_size) || rect(s.margin) || rect(s.padding)
        || rect(s.border) || rect(s.inset) || rel(s.flex_basis);
}

OptSize apply_aspect_ratio(const LayoutStyle& style, const ResolvedBox& box, OptSize size)
{
    // Works only when exactly one side is known. Writing the test as !(ratio > 0) also turns away
    // NaN, which a test for ratio <= 0 would let through.
    if (!style.aspect_ratio || !(*style.aspect_ratio > 0) || !std::isfinite(*style.aspect_ratio)
        || (size.width && size.height) || (!size.width && !size.height))
        return size;
    // The ratio holds between the boxes that box-sizing names.
    const float pbw = style.box_sizing == BoxSizing::ContentBox
        ? horizontal(box.padding) + horizontal(box.border)
        : 0;
    const float pbh = style.box_sizing == BoxSizing::ContentBox
        ? vertical(box.padding) + vertical(box.border)
        : 0;
    const float r = *style.aspect_ratio;
    // The ratio carries the known side as its own min and max leave it: an image of width 100%
    // held to max-width 120px is 120px tall at 1:1, not as tall as its container is wide.
    if (size.width) {
        const float w = clamp_opt(*size.width, box.min_size.width, box.max_size.width);
        // For a content-box of width 120 with 20 of padding and border on each axis, ratio 2 gives
        // (120 - 20) / 2 + 20 = 70; under border-box it gives 60. The max keeps padding wider than
        // the box from producing a negative content size.
        size.height = std::max(0.0f, w - pbw) / r + pbh;
    } else {
        const float h = clamp_opt(*size.height, box.min_size.height, box.max_size.height);
        size.width = std::max(0.0f, h - pbh) * r + pbw;
    }
    return size;
}

ContainerSize resolve_container_size(const LayoutStyle& style, const LayoutInput& in)
{
    return resolve_container_size(style, in, resolve_box(style, in.parent_size));
}

// The box must have been resolved from this same style and in.parent_size, as the overload above
// does.
ContainerSize resolve_container_size(
    const LayoutStyle& style, const LayoutInput& in, const ResolvedBox& box)
{
    ContainerSize c;
    c.box = box;
    c.padding_border = c.box.padding_border();
    const Rect<float>& pb = c.padding_border;
    // A size in known takes precedence; the style's own size comes in just under Inherent sizing.
    c.size = in.sizing == SizingMode::Inherent ? or_size(in.known, c.box.size) : in.known;
    c.size = clamp_size(apply_aspect_ratio(style, c.box, c.size), c.box);
    // An open width fills the available space less the margins. Under min- or max-content it stays
    // absent, and the caller has to measure the content.
    if (!c.size.width && in.available.width.is_definite()) {
        c.size.width = clamp_opt(in.available.width.value - horizontal(c.box.margin_or_zero()),
            c.box.min_size.width, c.box.max_size.width);
    }
    // Runs after the clamping, so padding and border win even over max-width: a limit of 10 with
    // 30 of padding gives 30. It also keeps the inner size below from going negative.
    if (c.size.width) c.size.width = std::max(*c.size.width, horizontal(pb));
    if (c.size.height) c.size.height = std::max(*c.size.height, vertical(pb));
    c.inner = { maybe_sub(c.size.width, horizontal(pb)), maybe_sub(c.size.height, vertical(pb)) };
    return c;
}

} // namespace zrv::layout::detail

/*
 * Computes how one swiper item is moved, scaled, turned, faded and stacked for its distance from
 * the current position. The node's attributes first select an effect, the offset then yields the
 * slots near the current position, and each slot's signed distance is turned into one set of
 * values. Those values are worked out along and across the swiper's axis and mapped to x and y
 * only at the end, so both orientations share the same formulas. An empty result means the item is
 * not to be painted.
 */
#include "engine/renderer/components/swiper/effects.h"

#include "engine/base/numeric.h"
#include "engine/renderer/components/css_text.h"

#include <cmath>
#include <numbers>
#include <string_view>

namespace zrv::components::swiper::effects {

namespace {

// A missing attribute and a blank one both give an empty view, so neither matches an effect name.
// The view points into the node's string.
std::string_view attr(const RenderNode& node, std::string_view name)
{
    auto it = node.attrs.find(name);
    if (it == node.attrs.end()) return {};
    return css_text::trim(it->second);
}

std::int32_t order_of(float v)
{
    return saturate_cast<std::int32_t>(std::trunc(v));
}

// Faint items are left out rather than painted at an alpha no one sees.
std::optional<Fx> unless_faint(const Fx& f)
{
    if (!(f.opacity > 0.001f)) return std::nullopt;
    return f;
}

} // namespace

Transform Fx::transform() const
{
    Transform t;
    t.translate_x = shift_x;
    t.translate_y = shift_y;
    t.scale_x = scale_x;
    t.scale_y = scale_y;
    t.rotate = rotate;
    return t;
}

// "transformer-type" is read only when the layout is "transformer"; a missing or unknown type then
// means ScaleFade, whereas an unknown layout means no effect.
Kind kind(const RenderNode& node)
{
    const std::string_view layout = attr(node, "layout-type");
    if (layout == "stackLeft") return Kind::StackLeft;
    if (layout == "stackRight") return Kind::StackRight;
    if (layout == "tinder") return Kind::Tinder;
    if (layout != "transformer") return Kind::None;
    const std::string_view type = attr(node, "transformer-type");
    if (type == "accordion") return Kind::Accordion;
    if (type == "threeD") return Kind::ThreeD;
    if (type == "zoomIn") return Kind::ZoomIn;
    if (type == "zoomOut") return Kind::ZoomOut;
    if (type == "depthPage" || type == "deepthPage") return Kind::DepthPage;
    return Kind::ScaleFade;
}

std::vector<std::pair<std::uint64_t, std::int64_t>> items(
    std::uint64_t count, bool circular, float offset)
{
    std::vector<std::pair<std::uint64_t, std::int64_t>> out;
    if (count == 0 || !std::isfinite(offset)) return out;
    const auto base = saturate_floor<std::int64_t>(offset);
    // The count is limited before the cast so that n stays positive for the remainder and the
    // comparisons below.
    const auto n = static_cast<std::int64_t>(std::min<std::uint64_t>(count, INT64_MAX));
    for (std::int64_t d = -1; d <= 3; ++d) {
        // Saturated at the ends of the range rather than wrapping.
        const std::int64_t slot = d < 0 ? (base > INT64_MIN ? base - 1 : base)
                                        : (base <= INT64_MAX - d ? base + d : INT64_MAX);
        if (circular) {
            // The remainder of a negative slot is negative, so n is added: slot -1 of 5 items
            // gives item 4. Offset 3.4 with 5 items covers slots 2 to 6, hence items 2, 3, 4, 0,
            // 1. With fewer than five items, one item appears in several slots.
            const std::int64_t r = slot % n;
            out.emplace_back(static_cast<std::uint64_t>(r < 0 ? r + n : r), slot);
        } else if (slot >= 0 && slot < n) {
            out.emplace_back(static_cast<std::uint64_t>(slot), slot);
        }
    }
    return out;
}

std::optional<Fx> fx(Kind kind, bool vertical, float p, float extent)
{
    if (kind == Kind::None || !std::isfinite(p) || !std::isfinite(extent)) return std::nullopt;
    const float a = std::abs(p);
    Fx f;
    f.order = order_of(-100 * a);
    // Shift and scales stay relative to the axis until they are assigned to x and y after the
    // switch.
    float shift = 0;
    float along = 1, across = 1; // scale along the axis and across it
    switch (kind) {
    case Kind::StackLeft:
    case Kind::StackRight:
    case Kind::Tinder:
        if (p > 3 || p < -1) return std::nullopt;
        // The signed distance replaces the absolute one, so an item on its way out stays on top: p
        // = -0.5 gives 50, and p = 1 gives -100.
        f.order = order_of(-100 * p);
        if (p > 0) {
            // Items waiting behind the current one peek out 6% of a step each.
            const float peek = (kind == Kind::StackRight ? -0.06f : 0.06f) * p * extent;
            // Subtracting p * extent cancels the item's place on the track, leaving just the peek.
            // With extent 300 and p = 1 the shift is 18 - 300 = -282 and the scale 0.94; fading
            // starts beyond p = 1.
            shift = peek - p * extent;
            along = across = 1 - 0.06f * p;
            f.opacity = std::max(1 - 0.2f * std::max(p - 1, 0.0f), 0.0f);
            break;
        }
        // A leaving item keeps its track position. Tinder also tilts and fades it: p = -0.5 gives
        // -7.5 degrees and opacity 0.5.
        if (kind == Kind::Tinder) {
            f.rotate = 15 * p;
            f.opacity = std::max(p + 1, 0.0f);
        }
        break;
    case Kind::ScaleFade:
        along = across = std::max(1 - 0.2f * a, 0.8f);
        f.opacity = std::max(1 - 0.5f * a, 0.0f);
        break;
    case Kind::ZoomIn:
        along = across = std::max(1 - 0.4f * a, 0.6f);
        f.opacity = std::max(1 - 0.6f * a, 0.0f);
        break;
    case Kind::ZoomOut:
        along = across = 1 + 0.3f * a;
        f.opacity = std::max(1 - a, 0.0f);
        break;
    case Kind::Accordion: {
        const float F = std::max(1 - a, 0.0f);
        // The shift is half the length lost, towards the current item. With extent 300 and p =
        // 0.5, the length halves and the shift is -75.
        along = F;
        // The squeezed item stays attached to the neighbouring edge.
        shift = -std::copysign(1.0f, p) * extent * (1 - F) / 2;
        if (p == 0) shift = 0;
        break;
    }
    case Kind::ThreeD: {
        // Capping the distance at 1 keeps the cosine from turning negative further out, which
        // would mirror the item.
        const float c = std::min(a, 1.0f);
        const float F = std::cos(c * std::numbers::pi_v<float> / 2);
        along = F;
        across = 1 - 0.1f * c;
        shift = p == 0 ? 0 : -std::copysign(1.0f, p) * extent * (1 - F) / 2;
        break;
    }
    case Kind::DepthPage:
        if (p <= 0) break;
        // The item stays in place under the current one.
        shift = -p * extent;
        along = across = 0.75f + 0.25f * (1 - std::min(p, 1.0f));
        f.opacity = std::max(1 - p, 0.0f);
        // Ranks the item below the one leaving: halfway, the leaving item has order -50 and this
        // one -150, where the common formula would tie them at -50.
        f.order = order_of(-100 - 100 * p); // saturated, however far p lies
        break;
    case Kind::None:
        return std::nullopt;
    }
    (vertical ? f.shift_y : f.shift_x) = shift;
    f.scale_x = vertical ? across : along;
    f.scale_y = vertical ? along : across;
    // These cases leave the opacity at 1, so they skip the faintness test. An accordion item at p
    // = 1 is thus returned with a scale of 0 along the axis.
    const bool never_hidden = kind == Kind::Accordion || kind == Kind::ThreeD
        || (kind == Kind::DepthPage && p <= 0)
        || ((kind == Kind::StackLeft || kind == Kind::StackRight) && p <= 0);
    return never_hidden ? std::optional(f) : unless_faint(f);
}

} // namespace zrv::components::swiper::effects

/*
 * Decides how much of the page to paint in a frame from the visible range, the band already
 * painted and the collected damage. It first looks for frames that need no page painting, then
 * works out which strips the band lacks, adds the damage clipped to the wanted band, and merges
 * the rectangles. The outcome is no page pass, a full pass or a list of rectangles, together with
 * the band that will be valid afterwards. It works only from its input, so the caller has to keep
 * the returned band for the next call.
 */
#include "engine/host/frame/band_plan.h"

#include <algorithm>

namespace zrv::host::frame {

BandDecision decide_band(const BandInput& in)
{
    BandDecision out;
    out.band = in.band;
    // The wanted band reaches 400 past the view on both sides, within the canvas: a view of 1000
    // to 1800 on a canvas of 5000 wants 600 to 2200.
    const float wanted_start = std::max(in.top - 400.0f, 0.0f);
    const float wanted_end = std::min(in.bottom + 400.0f, in.canvas_height);
    const bool damage = in.data_changed || (in.union_rect && !is_empty(*in.union_rect))
        || !in.held.empty() || !in.images_due.empty() || !in.pending.empty() || !in.parts.empty()
        || !in.sticky.empty();
    const PaintedBand& band = in.band;
    // The view is clamped to the canvas so that overscroll does not count as uncovered, and 0.01
    // absorbs float rounding.
    const bool covers = band.valid && std::max(in.top, 0.0f) >= band.top - 0.01f
        && std::min(in.bottom, in.canvas_height) <= band.bottom + 0.01f;
    const bool overlap = band.valid && !(band.bottom <= wanted_start || band.top >= wanted_end);
    // With 600 to 2200 painted, wanting 620 to 2220 is 20 short and can wait; wanting 630 to 2230
    // is 30 short and counts as far.
    const bool far
        = !overlap || std::max({ band.top - wanted_start, wanted_end - band.bottom, 0.0f }) > 25.0f;
    const bool chrome = in.chrome;
    const bool tab_bar = in.tab_bar;

    auto nothing_to_paint = [&](RedrawKind otherwise) {
        out.kind = (chrome || tab_bar) ? RedrawKind::Partial : otherwise;
        out.pass = PagePass::no_page(chrome, tab_bar);
        return out;
    };
    if (covers && !in.compose_wanted && !damage) return nothing_to_paint(RedrawKind::Idle);
    if (covers && in.compose_wanted && !far && !damage)
        return nothing_to_paint(RedrawKind::ComposeOnly);

    std::vector<Rect> strips;
    const bool refill = !covers || (in.compose_wanted && far);
    if (refill) {
        // Nothing painted can be kept, so the whole wanted band is painted anew.
        if (!overlap) {
            out.kind = RedrawKind::FillBand;
            out.pass = PagePass::full(chrome, tab_bar);
            out.band = { true, wanted_start, wanted_end };
            return out;
        }
        if (wanted_start < band.top)
            strips.push_back(Rect { 0, wanted_start, in.width, band.top - wanted_start });
        if (band.bottom < wanted_end)
            strips.push_back(Rect { 0, band.bottom, in.width, wanted_end - band.bottom });
    }
    const bool strip_added = !strips.empty();
    // With 600 to 2200 painted and 900 to 2500 wanted, one strip of 300 is added at 2200 and the
    // band becomes 900 to 2500. Without strips the band can only shrink to the wanted range.
    out.band = strip_added
        ? PaintedBand { true, wanted_start, wanted_end }
        : PaintedBand { true, std::max(band.top, wanted_start), std::min(band.bottom, wanted_end) };

    auto clipped = [&](const Rect& r) { return clip(r, 0, wanted_start, in.width, wanted_end); };
    std::vector<Rect> a = strips;
    if (in.union_rect)
        if (auto c = clipped(*in.union_rect)) a.push_back(*c);
    for (const Rect& r : in.parts)
        if (auto c = clipped(r)) a.push_back(*c);
    for (const Rect& r : in.pending)
        if (auto c = clipped(r)) a.push_back(*c);
    std::vector<Rect> backdrop = a;
    if (in.union_rect)
        if (auto c = clipped(*in.union_rect)) backdrop.push_back(*c);
    for (const Rect& r : in.parts)
        if (auto c = clipped(r)) backdrop.push_back(*c);
    for (const Rect& r : in.images_due) {
        a.push_back(r);
        if (auto c = clipped(r)) backdrop.push_back(*c);
    }
    for (const Rect& r : in.sticky)
        if (auto c = clipped(r)) {
            a.push_back(*c);
            backdrop.push_back(*c);
        }
    // Kept apart from `a` because the final pass must still know whether held damage was present.
    std::vector<Rect> b;
    for (const Rect& r : in.held)
        if (auto c = clipped(r)) b.push_back(*c);

    if (in.anim_pending) {
        bool meets = false;
        for (const Rect& r : in.anim_rects)
            meets = meets || clipped(r).has_value();
        // Set when an animation is pending but none of its rectangles reaches the wanted band.
        out.anim_left_band = !meets;
    }
    a = merge_rects(std::move(a));
    b = merge_rects(std::move(b));
    // A held rectangle widens the first one it overlaps, so the shared area is not painted twice.
    for (const Rect& r : b) {
        auto hit = std::find_if(a.begin(), a.end(), [&](const Rect& x) { return overlaps(x, r); });
        if (hit != a.end())
            *hit = union_of(*hit, r);
        else
            a.push_back(r);
    }
    if (a.size() >= 5) a = merge_rects(std::move(a));

    if (a.empty()) {
        out.kind = strip_added ? RedrawKind::FillBand : RedrawKind::Partial;
        out.pass = PagePass::no_page(chrome, tab_bar);
        if (!chrome && !tab_bar) out.kind = RedrawKind::ComposeOnly;
        return out;
    }
    float area = 0;
    for (const Rect& r : a)
        area += r.width * r.height;
    // Several rectangles over 60% of the band cost a full pass instead: in a band of 400 x 1600
    // the limit is 384000, which two of 400 x 500 exceed. A single rectangle stays a rectangle
    // however large it is.
    if (a.size() > 1 && area > 0.6f * (wanted_end - wanted_start) * in.width) {
        out.kind = strip_added ? RedrawKind::FillBand : RedrawKind::FullAnimation;
        out.pass = PagePass::full(chrome, tab_bar);
        return out;
    }
    out.kind = strip_added ? RedrawKind::FillBand : RedrawKind::Partial;
    out.pass = PagePass { PagePass::Kind::Rects, std::move(a), std::move(backdrop),
        strip_added || !b.empty(), chrome, tab_bar };
    return out;
}

} // namespace zrv::host::frame

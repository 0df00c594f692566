#include "engine/host/frame/tile_shift.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "engine/base/env.h"
#include "engine/base/numeric.h"

namespace zrv::host::frame {

namespace {

// Left and top floored, right and bottom ceiled, each clamped to the canvas.
IRect whole_pixels(const Rect& r, uint32_t width, uint32_t height)
{
    auto clamp = [](float v, uint32_t hi) {
        return std::clamp<uint32_t>(saturate_cast<uint32_t>(std::max(v, 0.0f)), 0, hi);
    };
    return IRect { clamp(std::floor(r.x), width), clamp(std::floor(r.y), height),
        clamp(std::ceil(r.right()), width), clamp(std::ceil(r.bottom()), height) };
}

bool rows_overlap(uint32_t a0, uint32_t a1, int64_t b0, int64_t b1)
{
    return int64_t(a0) < b1 && b0 < int64_t(a1);
}

bool rects_overlap(const IRect& a, const IRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool within_columns(const IRect& r, const std::optional<std::pair<uint32_t, uint32_t>>& cols)
{
    return cols && r.left >= cols->first && r.right <= cols->second;
}

bool touches(const compositor::DirtyOp& op, const TileBasis& b)
{
    if (const auto* band = std::get_if<compositor::DirtyBand>(&op))
        return rows_overlap(b.area.top, b.area.bottom, band->y0, band->y1);
    if (const auto* rect = std::get_if<compositor::DirtyRect>(&op))
        return rects_overlap(rect->rect, b.area) && !within_columns(rect->rect, b.exempt_columns);
    const auto& shift = std::get<compositor::DirtyShift>(op);
    return rects_overlap(shift.rect, b.area);
}

} // namespace

bool tile_shift_disabled()
{
    static const bool s_off = env::get("ZORV_NO_TILE_SHIFT").has_value();
    return s_off;
}

std::optional<ShiftResult> try_tile_shift(TileShiftHost& host, compositor::PageCanvas& canvas,
    std::vector<Rect>& damage, const ShiftInput& in)
{
    const uint32_t cw = canvas.read().width();
    const uint32_t ch = canvas.read().height();
    for (const TileBasis& b : host.bases()) {
        const auto area = host.area(b.key);
        if (!area) {
            host.remove_basis(b.key);
            continue;
        }
        if (!area->bounds || area->fixed_layer) {
            host.remove_basis(b.key);
            continue;
        }
        const Rect& lb = *area->bounds;
        const IRect bounds = whole_pixels(
            Rect { lb.x * in.ratio, lb.y * in.ratio, lb.width * in.ratio, lb.height * in.ratio },
            cw, ch);
        if (bounds != b.bounds) {
            host.remove_basis(b.key);
            continue;
        }
        const auto ops = canvas.ops_since(b.cursor);
        if (!ops || std::any_of(ops->begin(), ops->end(), [&](const auto& op) {
                return touches(op, b);
            })) {
            host.remove_basis(b.key);
            continue;
        }
        bool scrolled = true;
        if (in.painted_offsets)
            if (auto it = in.painted_offsets->find(b.key); it != in.painted_offsets->end())
                scrolled = std::fabs(it->second - area->offset) > 0.001f;
        auto matched = std::find_if(damage.begin(), damage.end(),
            [&](const Rect& r) { return whole_pixels(r, cw, ch) == b.bounds; });
        if (matched == damage.end() || !scrolled) continue;

        const float s = in.scroll * in.ratio;
        const float v = in.viewport * in.ratio;
        const bool near = std::max(s - 400.0f, 0.0f) <= float(b.area.top)
            && s + v + 400.0f >= float(b.area.bottom);
        const bool painted = in.band.valid && std::max(in.band.top, 0.0f) <= float(b.area.top)
            && in.band.bottom >= float(b.area.bottom);
        bool alone = true;
        for (auto it = damage.begin(); it != damage.end(); ++it) {
            if (it == matched) continue;
            const IRect r = whole_pixels(*it, cw, ch);
            if (rects_overlap(r, b.area) && !within_columns(r, b.exempt_columns)) alone = false;
        }
        if (!near || !painted || !alone) continue;

        auto plan = host.plan(b.key, area->offset);
        if (!plan) continue;
        if (plan->shift) (void)canvas.shift_rect(plan->shift->first, plan->shift->second);
        if (plan->painted_with_view && !plan->paint.empty())
            (void)canvas.write_rect(plan->painted_with_view->to_rect());
        damage.erase(matched);
        for (const IRect& r : plan->paint)
            damage.push_back(r.to_rect());
        if (!plan->paint.empty()) host.begin_shift(b.key);
        return ShiftResult { Rect { float(b.area.left), float(b.area.top),
                                 float(b.area.right) - float(b.area.left),
                                 float(b.area.bottom) - float(b.area.top) },
            !plan->paint.empty() };
    }
    return std::nullopt;
}

} // namespace zrv::host::frame

#include "engine/renderer/components/canvas/clipdash.h"

#include "engine/gfx/path.h"

#include <algorithm>
#include <cmath>

namespace zrv::components::canvas::clipdash {

IRect path_box(const Path& path, uint32_t w, uint32_t h)
{
    float lo[2] = { INFINITY, INFINITY }, hi[2] = { -INFINITY, -INFINITY };
    bool any = false, finite = true;
    auto add = [&](float x, float y) {
        any = true;
        if (!std::isfinite(x) || !std::isfinite(y)) finite = false;
        lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
        lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
    };
    for (const PathCommand& c : path.commands()) {
        const int points = c.kind == PathCommand::Kind::Close ? 0
            : c.kind == PathCommand::Kind::QuadTo             ? 2
            : c.kind == PathCommand::Kind::CubicTo            ? 3
                                                              : 1;
        for (int i = 0; i < points; ++i)
            add(c.v[2 * i], c.v[2 * i + 1]);
    }
    if (!any) return {};
    if (!finite) return { 0, 0, w, h };
    auto edge = [](double v, uint32_t limit) {
        return uint32_t(std::clamp<double>(v, 0.0, double(limit)));
    };
    return { edge(std::floor(double(lo[0]) - 2), w), edge(std::floor(double(lo[1]) - 2), h),
        edge(std::ceil(double(hi[0]) + 2) + 1, w), edge(std::ceil(double(hi[1]) + 2) + 1, h) };
}

std::optional<IRect> coverage_box(
    std::span<const uint8_t> mask, uint32_t w, uint32_t h, const IRect& box)
{
    if (w == 0 || mask.size() != size_t(w) * h) return std::nullopt;
    return tight_box(std::min(w, box.left), std::min(w, box.right), box.top,
        std::min(h, box.bottom), [&](uint32_t y) { return mask.data() + size_t(y) * w; });
}

} // namespace zrv::components::canvas::clipdash

#include "engine/renderer/components/canvas/fx_shadow.h"

#include "engine/canvas/box_blur.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zrv::components::canvas::fx_shadow {

void rect_rows(
    const RectCoverage& rect, const Plane& plane, int radius, const IRect& target, uint8_t* out)
{
    const rect_aa::Edges& r = rect.edges;
    const uint32_t alpha = rect.alpha;
    const IRect& box = plane.box;
    const int64_t sw = int64_t(box.right - box.left) + 2 * plane.pad;
    const int64_t sh = int64_t(box.bottom - box.top) + 2 * plane.pad;
    thread_local std::vector<float> t_columns, t_rows;
    std::vector<float>& columns = t_columns;
    std::vector<float>& rows = t_rows;
    columns.assign(size_t(sw), 0.0f);
    rows.assign(size_t(sh), 0.0f);
    // A column's share of the rectangle's width, as the filler measures its edge columns.
    for (uint32_t c = box.left; c < box.right; ++c) {
        const float cf = float(c);
        float h = 0;
        if (!(r.x1 <= cf || r.x0 >= cf + 1))
            h = (r.x0 <= cf && r.x1 >= cf + 1) ? 1.0f : std::min(cf + 1, r.x1) - std::max(cf, r.x0);
        columns[size_t(int64_t(c - box.left) + plane.pad)] = float(alpha) * h;
    }
    // A row's share: how many of its four sample lines fall inside.
    static constexpr float kSamples[4] = { 0.125f, 0.375f, 0.625f, 0.875f };
    for (uint32_t y = box.top; y < box.bottom; ++y) {
        int n = 0;
        for (float s : kSamples) {
            const float sy = float(y) + s;
            if (r.y0 <= sy && sy < r.y1) ++n;
        }
        rows[size_t(int64_t(y - box.top) + plane.pad)] = float(n) * 0.25f;
    }
    box_blur::blur3_line(columns.data(), columns.size(), radius);
    box_blur::blur3_line(rows.data(), rows.size(), radius);
    const uint32_t tw = target.right - target.left;
    const float* from = columns.data() + (int64_t(target.left) - plane.left);
    for (uint32_t y = target.top; y < target.bottom; ++y) {
        uint8_t* row = out + size_t(y - target.top) * tw;
        const float v = rows[size_t(int64_t(y) - plane.top)];
        if (v > 0)
            box_blur::scaled_bytes(from, v, row, tw);
        else
            std::memset(row, 0, tw);
    }
}

} // namespace zrv::components::canvas::fx_shadow

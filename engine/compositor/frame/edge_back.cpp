/*
 * Builds the rows of a page slide in place, from the page already in the frame and a shot of the
 * other one. One path moves the frame's page right and fills the gap from the shot; the other
 * keeps the frame's page beneath and lays the shot over it. Both take brightness, parallax and
 * edge shadow from the same small formulas that fill the GPU parameters, so a change to one
 * formula reaches all three.
 */
#include "engine/compositor/frame/edge_back.h"

#include "engine/base/numeric.h"
#include "engine/compositor/frame/frame_layers.h"

#include <algorithm>
#include <cstring>

namespace zrv::compositor::edge_back {

namespace {

uint32_t dimmed(uint32_t w, const DimTable& t)
{
    return uint32_t(t[(w >> 16) & 0xFF]) << 16 | uint32_t(t[(w >> 8) & 0xFF]) << 8 | t[w & 0xFF];
}

// A shot of another size, or with too few pixels, counts as no shot: the callers then paint black
// where it would show.
const PageShot* usable(const PageShot* shot, uint32_t width, uint32_t height)
{
    if (!shot || shot->width != width || shot->height != height) return nullptr;
    return shot->pixels.size() >= size_t(width) * height ? shot : nullptr;
}

} // namespace

DimTable dim_lut(float f)
{
    return lut_trunc(std::clamp(f, 0.0f, 1.0f));
}

// k counts pixels away from the moving edge: with n = 14, k = 0 gives 0.55 and k = 7 gives 0.775,
// so the shadow is darkest at the edge.
float shadow_factor(size_t k, size_t n)
{
    if (n == 0) return 1.0f;
    return std::clamp(1.0f - 0.45f * (1.0f - float(k) / float(n)), 0.0f, 1.0f);
}

std::vector<DimTable> shadow_luts(size_t n)
{
    std::vector<DimTable> tables;
    tables.reserve(n);
    for (size_t k = 0; k < n; ++k)
        tables.push_back(dim_lut(shadow_factor(k, n)));
    return tables;
}

float dim_for(float progress)
{
    return std::clamp(1.0f - 0.22f * (1.0f - std::clamp(progress, 0.0f, 1.0f)), 0.0f, 1.0f);
}

// For example, width 1200 at progress 0.25 gives 0.75 * 1200 / 3 = 300.
uint32_t shift_for(float progress, uint32_t width)
{
    return saturate_cast<uint32_t>((1.0f - progress) * float(width) / 3.0f);
}

void compose(std::span<uint32_t> frame, uint32_t width, uint32_t height, uint32_t offset,
    const PageShot* shot, uint32_t first_row, uint32_t end_row, float progress)
{
    const uint32_t d = std::min(offset, width);
    if (d == 0) return;
    shot = usable(shot, width, height);
    const DimTable dim = dim_lut(dim_for(progress));
    const auto shadows = shadow_luts(std::min<size_t>(d, kMaxShadow));
    const uint32_t shift = shift_for(progress, width);
    const uint32_t end = std::min(height, end_row);
    // The 64-bit r keeps the products from wrapping, and the loop ends at the first row the buffer
    // does not wholly hold.
    for (uint64_t r = first_row; r < end && (r + 1) * width <= frame.size(); ++r) {
        uint32_t* row = &frame[r * width];
        // This must run before the gap is filled, which overwrites columns read here. The two
        // ranges can overlap, hence memmove.
        std::memmove(row + d, row, size_t(width - d) * sizeof(uint32_t));
        if (shot) {
            const uint32_t* src = &shot->pixels[r * width];
            // Columns the parallax would take past the right border repeat the last pixel of the
            // shot's row.
            for (uint32_t j = 0; j < d; ++j)
                row[j] = dimmed(src[std::min<uint64_t>(width - 1, uint64_t(shift) + j)], dim);
        } else {
            std::fill(row, row + d, 0u);
        }
        // There are at most d tables, so the index stays at or above 0.
        for (size_t k = 0; k < shadows.size(); ++k)
            row[d - 1 - k] = dimmed(row[d - 1 - k], shadows[k]);
    }
}

void compose_shot_over(std::span<uint32_t> frame, uint32_t width, uint32_t height, uint32_t offset,
    const PageShot* shot, uint32_t first_row, uint32_t end_row, float progress)
{
    if (width == 0) return;
    shot = usable(shot, width, height);
    const uint32_t m = std::min(width, offset);
    const DimTable dim = dim_lut(dim_for(progress));
    const auto shadows = shadow_luts(std::min<size_t>(m, kMaxShadow));
    const uint32_t shift = shift_for(progress, width);
    const uint32_t end = std::min(height, end_row);
    for (uint64_t r = first_row; r < end && (r + 1) * width <= frame.size(); ++r) {
        uint32_t* row = &frame[r * width];
        const uint32_t* src = shot ? &shot->pixels[r * width] : nullptr;
        if (m == 0) {
            if (src)
                std::memcpy(row, src, size_t(width) * sizeof(uint32_t));
            else
                std::fill(row, row + width, 0u);
            continue;
        }
        // Reads run ahead of the writes (the source column is never left of j), so one
        // left-to-right pass only reads pixels not yet written.
        for (uint32_t j = 0; j < m; ++j)
            row[j] = dimmed(row[std::min<uint64_t>(width - 1, uint64_t(shift) + j)], dim);
        // The shot goes in after the pass above, which may still read columns from m on: with m =
        // 300 and shift = 300 it reads columns 300 to 599.
        if (src)
            std::memcpy(row + m, src, size_t(width - m) * sizeof(uint32_t));
        else
            std::fill(row + m, row + width, 0u);
        for (size_t k = 0; k < shadows.size(); ++k)
            row[m - 1 - k] = dimmed(row[m - 1 - k], shadows[k]);
    }
}

GpuParams gpu_params(uint32_t width, uint32_t offset, float progress)
{
    GpuParams p;
    p.edge_x = std::min(width, offset);
    p.shadow_width = std::min<uint32_t>(p.edge_x, kMaxShadow);
    p.parallax = shift_for(progress, width);
    p.dim = dim_for(progress);
    // Entries past the shadow's width are 1, which leaves brightness unchanged.
    for (size_t i = 0; i < p.shadow_factors.size(); ++i)
        p.shadow_factors[i] = i < p.shadow_width ? shadow_factor(i, p.shadow_width) : 1.0f;
    return p;
}

} // namespace zrv::compositor::edge_back

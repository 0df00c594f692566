/*
 * Keeps a bounded per-thread stock of mask canvases, and reads, bounds and clears boxes of them. A
 * mask is moved out of the stock while in use and moved back afterwards; neither step wipes its
 * pixels, so whoever needs a blank mask has to clear the painted part. Boxes are half-open and are
 * cut to the mask's right and bottom edges. Two routines need no canvas: one bounds a path's
 * points, the other describes a rectangle's coverage as a few distinct rows plus an index per row.
 */
#include "engine/renderer/components/canvas/fx_mask.h"

#include "engine/renderer/components/canvas/clipdash.h"

#include "engine/gfx/path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zrv::components::canvas::fx_mask {

namespace {

std::vector<Canvas>& mask_pool()
{
    // Being per thread, the pool needs no lock; a mask given back on another thread joins that
    // thread's pool.
    thread_local std::vector<Canvas> masks;
    return masks;
}

} // namespace

// Only an exact size match is reused. If creation fails the result is a default-constructed
// Canvas, so callers must check before drawing.
Canvas take(uint32_t width, uint32_t height)
{
    auto& masks = mask_pool();
    for (auto it = masks.begin(); it != masks.end(); ++it) {
        if (it->width() == width && it->height() == height) {
            Canvas mask = std::move(*it);
            masks.erase(it);
            return mask;
        }
    }
    auto created = Canvas::create(width, height);
    return created.is_error() ? Canvas() : created.release_value();
}

// Newest goes in front, so the search meets it first and the resize drops the longest-held masks
// from the tail.
void give_back(Canvas mask)
{
    auto& masks = mask_pool();
    masks.insert(masks.begin(), std::move(mask));
    if (masks.size() > kPoolSize) masks.resize(kPoolSize);
}

std::vector<std::pair<uint32_t, uint32_t>> pool_sizes()
{
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    for (const Canvas& mask : mask_pool())
        sizes.emplace_back(mask.width(), mask.height());
    return sizes;
}

// Returns the alpha bytes row by row, packed to the clipped width: columns 10 to 30 on a mask 20
// wide give 10 bytes per row, not 20. Empty when nothing overlaps.
std::vector<uint8_t> coverage(const Canvas& mask, const IRect& box)
{
    const uint32_t x1 = std::min(box.right, mask.width());
    const uint32_t y1 = std::min(box.bottom, mask.height());
    if (box.left >= x1 || box.top >= y1) return {};
    std::vector<uint8_t> out(size_t(x1 - box.left) * (y1 - box.top));
    uint8_t* o = out.data();
    for (uint32_t y = box.top; y < y1; ++y) {
        const uint32_t* row = mask.row(y);
        for (uint32_t x = box.left; x < x1; ++x)
            *o++ = uint8_t(row[x] >> 24);
    }
    return out;
}

std::optional<IRect> dirty_bbox(const Canvas& mask, const IRect& box)
{
    if (mask.width() == 0) return std::nullopt;
    return clipdash::tight_box(box.left, std::min(box.right, mask.width()), box.top,
        std::min(box.bottom, mask.height()), [&](uint32_t y) { return mask.row(y); });
}

void clear_rect(Canvas& mask, const IRect& box)
{
    const uint32_t x1 = std::min(box.right, mask.width());
    const uint32_t y1 = std::min(box.bottom, mask.height());
    // Without this the fill would get a start past its end; an empty row range just skips the
    // loop.
    if (box.left >= x1) return;
    for (uint32_t y = box.top; y < y1; ++y)
        std::fill(mask.row(y) + box.left, mask.row(y) + x1, 0u);
}

// Control points count too, so the box holds every curve but may be larger than it. A path without
// points, or with an infinite bound, gives nullopt.
std::optional<std::array<float, 4>> path_hull(const Path& path)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    std::array<float, 4> hull { kInf, kInf, -kInf, -kInf };
    auto add = [&](float x, float y) {
        // Each axis skips its own NaN; an axis with no number at all stays infinite and is
        // rejected below.
        if (!std::isnan(x)) hull[0] = std::min(hull[0], x), hull[2] = std::max(hull[2], x);
        if (!std::isnan(y)) hull[1] = std::min(hull[1], y), hull[3] = std::max(hull[3], y);
    };
    for (const PathCommand& c : path.commands()) {
        switch (c.kind) {
        case PathCommand::Kind::MoveTo:
        case PathCommand::Kind::LineTo:
            add(c.v[0], c.v[1]);
            break;
        case PathCommand::Kind::QuadTo:
            add(c.v[0], c.v[1]);
            add(c.v[2], c.v[3]);
            break;
        case PathCommand::Kind::CubicTo:
            add(c.v[0], c.v[1]);
            add(c.v[2], c.v[3]);
            add(c.v[4], c.v[5]);
            break;
        case PathCommand::Kind::Close:
            break;
        }
    }
    if (hull[2] < hull[0]) return std::nullopt;
    for (float v : hull)
        if (std::isinf(v)) return std::nullopt;
    return hull;
}

// On false, `rows` may be partly overwritten and must not be used.
bool rect_rows(const rect_aa::Edges& r, uint32_t alpha, const IRect& region, RectRows& rows)
{
    if (region.left >= region.right || region.top >= region.bottom) return false;
    const uint32_t rw = region.right - region.left, rh = region.bottom - region.top;
    // How many of each row's sample lines fall inside, as the filler counts them.
    static constexpr float kSamples[4] = { 0.125f, 0.375f, 0.625f, 0.875f };
    thread_local std::vector<uint8_t> t_lines;
    std::vector<uint8_t>& lines = t_lines;
    lines.resize(rh);
    int64_t first[5] = { -1, -1, -1, -1, -1 };
    // Rows from two below the top edge's row to two above the bottom edge's have all four
    // lines inside: they are set as one stretch, the few rows about each edge counted.
    const double full_from = std::floor(double(r.y0)) + 2;
    // With y0 = 10.3 and y1 = 20.6, rows 12 to 18 are set at once; row 10 counts 3 lines and row
    // 20 counts 2.
    const double full_to = std::floor(double(r.y1)) - 2;
    for (uint32_t i = 0; i < rh;) {
        const uint32_t y = region.top + i;
        if (double(y) >= full_from && double(y) <= full_to) {
            const uint32_t count
                = uint32_t(std::min(full_to, double(region.bottom - 1)) - double(y)) + 1;
            std::memset(lines.data() + i, 4, count);
            if (first[4] < 0) first[4] = y;
            i += count;
            continue;
        }
        uint8_t n = 0;
        for (float s : kSamples) {
            const float sy = float(y) + s;
            if (r.y0 <= sy && sy < r.y1) ++n;
        }
        lines[i] = n;
        if (first[n] < 0) first[n] = y;
        ++i;
    }
    // Each distinct row once, drawn by the filler itself; row kind 0 stays empty.
    rows.left = region.left;
    rows.width = rw;
    // Kind n starts at n * rw. Columns stay relative to region.left even though the box is
    // narrowed later.
    rows.bytes.assign(size_t(rw) * 5, 0);
    uint32_t col0 = UINT32_MAX, col1 = 0;
    bool painted[5] = {};
    for (int n = 1; n <= 4; ++n) {
        if (first[n] < 0) continue;
        const int32_t y = int32_t(first[n]);
        uint8_t* row = rows.bytes.data() + size_t(n) * rw;
        rect_aa::fill_mask(r, y, y, MaskRect { row, int32_t(region.left), y, rw, 1 },
            DrawBounds { int32_t(region.left), int32_t(region.right), y, y + 1 }, alpha);
        // The row's painted columns are one run: its ends are found from either side.
        uint32_t x0 = 0, x1 = rw;
        while (x0 < rw && row[x0] == 0)
            ++x0;
        while (x1 > x0 && row[x1 - 1] == 0)
            --x1;
        if (x0 < x1) {
            painted[n] = true;
            col0 = std::min(col0, x0);
            col1 = std::max(col1, x1);
        }
    }
    uint32_t top = 0, bottom = rh;
    // Kind 0 is never marked painted, so blank rows are trimmed from both ends.
    while (top < rh && !painted[lines[top]])
        ++top;
    while (bottom > top && !painted[lines[bottom - 1]])
        --bottom;
    if (top >= bottom || col0 >= col1) return false;
    rows.box
        = IRect { region.left + col0, region.top + top, region.left + col1, region.top + bottom };
    // Indexed from box.top, not region.top.
    rows.kind.assign(lines.begin() + top, lines.begin() + bottom);
    return true;
}

} // namespace zrv::components::canvas::fx_mask

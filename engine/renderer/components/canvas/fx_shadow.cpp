#include "engine/renderer/components/canvas/fx_shadow.h"

#include "engine/canvas/box_blur.h"
#include "engine/canvas/raster_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace zrv::components::canvas::fx_shadow {

namespace {

// A column's share of the rectangle's width, as the filler measures its edge columns.
float column_share(const rect_aa::Edges& r, uint32_t c)
{
    const float cf = float(c);
    if (r.x1 <= cf || r.x0 >= cf + 1) return 0;
    return (r.x0 <= cf && r.x1 >= cf + 1) ? 1.0f : std::min(cf + 1, r.x1) - std::max(cf, r.x0);
}

// A row's share: how many of its four sample lines fall inside.
int row_lines(const rect_aa::Edges& r, uint32_t y)
{
    static constexpr float kSamples[4] = { 0.125f, 0.375f, 0.625f, 0.875f };
    int n = 0;
    for (float s : kSamples) {
        const float sy = float(y) + s;
        if (r.y0 <= sy && sy < r.y1) ++n;
    }
    return n;
}

} // namespace

std::optional<Placement> place(
    const IRect& box, int64_t ox, int64_t oy, int radius, uint32_t width, uint32_t height)
{
    Placement out;
    out.radius = radius;
    out.plane.box = box;
    out.plane.pad = 3 * int64_t(radius);
    const int64_t pad = out.plane.pad;
    const int64_t sw = int64_t(box.right - box.left) + 2 * pad;
    const int64_t sh = int64_t(box.bottom - box.top) + 2 * pad;
    out.plane.left = int64_t(box.left) - pad + ox;
    out.plane.top = int64_t(box.top) - pad + oy;
    const int64_t left = out.plane.left, top = out.plane.top;
    out.target = IRect { uint32_t(std::clamp<int64_t>(left, 0, width)),
        uint32_t(std::clamp<int64_t>(top, 0, height)),
        uint32_t(std::clamp<int64_t>(left + sw, 0, width)),
        uint32_t(std::clamp<int64_t>(top + sh, 0, height)) };
    if (out.target.left >= out.target.right || out.target.top >= out.target.bottom)
        return std::nullopt;
    return out;
}

std::array<uint8_t, 256> coverage_alphas(uint32_t alpha, uint32_t ga)
{
    std::array<uint8_t, 256> table;
    for (uint32_t c = 0; c < 256; ++c)
        table[c] = uint8_t((alpha * c * ga + 32512) / 65025);
    return table;
}

std::optional<IRect> rect_box(const RectCoverage& rect, const IRect& region)
{
    const rect_aa::Edges& r = rect.edges;
    const uint32_t alpha = std::min(rect.alpha, 255u);
    if (!(r.x0 < r.x1) || !(r.y0 < r.y1) || alpha == 0) return std::nullopt;
    // Only the columns from floor(x0) to ceil(x1) and the rows likewise can hold coverage.
    auto cut = [](float v, uint32_t lo, uint32_t hi) {
        return uint32_t(std::clamp<double>(double(v), double(lo), double(hi)));
    };
    const uint32_t c0 = cut(std::floor(r.x0), region.left, region.right);
    const uint32_t c1 = cut(std::ceil(r.x1), region.left, region.right);
    const uint32_t y0 = cut(std::floor(r.y0), region.top, region.bottom);
    const uint32_t y1 = cut(std::ceil(r.y1), region.top, region.bottom);
    if (c0 >= c1 || y0 >= y1) return std::nullopt;
    // Columns between two that both reach the rectangle lie wholly inside it, and rows between
    // two such rows have all four sample lines inside.
    const float widest
        = std::max({ column_share(r, c0), column_share(r, c1 - 1), c1 - c0 > 2 ? 1.0f : 0.0f });
    const int tallest = std::max({ row_lines(r, y0), row_lines(r, y1 - 1), y1 - y0 > 2 ? 4 : 0 });
    // A byte is the alpha at the column's share times the row's lines over four: non-zero in
    // some row exactly when it is at the row with the most lines, and likewise for rows. The
    // shares only grow from either end inwards, so the box's edges are the first columns and
    // rows from each end that hold a byte.
    auto column_holds = [&](uint32_t c) {
        return raster::coverage_alpha(alpha, column_share(r, c) * float(tallest) * 0.25f) > 0;
    };
    auto row_holds = [&](uint32_t y) {
        return raster::coverage_alpha(alpha, widest * float(row_lines(r, y)) * 0.25f) > 0;
    };
    IRect box { c0, y0, c1, y1 };
    while (box.left < box.right && !column_holds(box.left))
        ++box.left;
    while (box.right > box.left && !column_holds(box.right - 1))
        --box.right;
    while (box.top < box.bottom && !row_holds(box.top))
        ++box.top;
    while (box.bottom > box.top && !row_holds(box.bottom - 1))
        --box.bottom;
    if (box.left >= box.right || box.top >= box.bottom) return std::nullopt;
    return box;
}

size_t profile_floats(const IRect& target)
{
    return size_t(target.right - target.left) + 8 + (target.bottom - target.top);
}

ProfileRows set_up_rows(const RectCoverage& rect, const Plane& plane, int radius,
    const IRect& target, bool hole, float* store, size_t at)
{
    const rect_aa::Edges& r = rect.edges;
    const uint32_t alpha = std::min(rect.alpha, 255u);
    const IRect& box = plane.box;
    const int64_t sw = int64_t(box.right - box.left) + 2 * plane.pad;
    const int64_t sh = int64_t(box.bottom - box.top) + 2 * plane.pad;
    thread_local std::vector<float> t_columns, t_rows;
    std::vector<float>& columns = t_columns;
    std::vector<float>& rows = t_rows;
    // Eight more columns, zero: whole blocks of eight are read past the last one.
    columns.assign(size_t(sw) + 8, 0.0f);
    rows.assign(size_t(sh), 0.0f);
    // The mask's full pixels (255), whose shadow the caller leaves out: the columns whose
    // share at full height rounds to 255, on the rows with all four sample lines inside.
    ProfileRows out;
    out.target = target;
    int64_t hole_left = 0, hole_right = 0;
    for (uint32_t c = box.left; c < box.right; ++c) {
        const float h = column_share(r, c);
        columns[size_t(int64_t(c - box.left) + plane.pad)] = float(alpha) * h;
        if (hole && raster::coverage_alpha(alpha, h) == 255) {
            if (hole_left == hole_right) hole_left = c;
            hole_right = int64_t(c) + 1;
        }
    }
    for (uint32_t y = box.top; y < box.bottom; ++y) {
        const int n = row_lines(r, y);
        rows[size_t(int64_t(y - box.top) + plane.pad)] = float(n) * 0.25f;
        if (hole && n == 4) {
            if (out.hole_top == out.hole_bottom) out.hole_top = y;
            out.hole_bottom = int64_t(y) + 1;
        }
    }
    box_blur::blur3_line(columns.data(), size_t(sw), radius);
    box_blur::blur3_line(rows.data(), size_t(sh), radius);
    // The hole's columns within the target, as offsets into a row.
    const int64_t tl = target.left, tw = int64_t(target.right) - tl;
    out.hole_left = std::clamp<int64_t>(hole_left - tl, 0, tw);
    out.hole_right = std::clamp<int64_t>(hole_right - tl, out.hole_left, tw);
    // The target lies inside the plane, so its columns and the eight after them are there.
    out.columns_at = at;
    const float* from = columns.data() + (tl - plane.left);
    std::copy(from, from + tw + 8, store + at);
    out.rows_at = at + size_t(tw) + 8;
    const float* first_row = rows.data() + (int64_t(target.top) - plane.top);
    std::copy(first_row, first_row + (target.bottom - target.top), store + out.rows_at);
    return out;
}

namespace {

bool in_hole(const ProfileRows& rows, uint32_t y)
{
    return y >= rows.hole_top && y < rows.hole_bottom && rows.hole_left != rows.hole_right;
}

} // namespace

bool same_row(const ProfileRows& rows, const float* store, uint32_t y, uint32_t z)
{
    const float* v = store + rows.rows_at;
    return v[y - rows.target.top] == v[z - rows.target.top] && in_hole(rows, y) == in_hole(rows, z);
}

void write_row(const ProfileRows& rows, const float* store, uint32_t y, uint8_t* out)
{
    const size_t tw = rows.target.right - rows.target.left;
    const float v = store[rows.rows_at + (y - rows.target.top)];
    const float* from = store + rows.columns_at;
    if (!(v > 0)) {
        std::memset(out, 0, tw);
        return;
    }
    if (!in_hole(rows, y)) {
        box_blur::scaled_bytes_blocks(from, v, out, tw);
        return;
    }
    // Left of the hole, right of it (each block of eight may run on into the hole, or past
    // the row), then the hole.
    const auto h0 = size_t(rows.hole_left), h1 = size_t(rows.hole_right);
    box_blur::scaled_bytes_blocks(from, v, out, h0);
    box_blur::scaled_bytes_blocks(from + h1, v, out + h1, tw - h1);
    std::memset(out + h0, 0, h1 - h0);
}

void rect_rows(const RectCoverage& rect, const Plane& plane, int radius, const IRect& target,
    bool hole, uint8_t* out)
{
    thread_local std::vector<float> t_store;
    std::vector<float>& store = t_store;
    store.resize(profile_floats(target));
    const ProfileRows rows = set_up_rows(rect, plane, radius, target, hole, store.data(), 0);
    const size_t tw = target.right - target.left;
    // Rows of one value on the same side of the hole's edges are the same bytes: the blurred
    // rows inside a rectangle's height mostly are.
    for (uint32_t y = target.top; y < target.bottom; ++y) {
        uint8_t* row = out + size_t(y - target.top) * tw;
        if (y > target.top && same_row(rows, store.data(), y, y - 1))
            std::memcpy(row, row - tw, tw);
        else
            write_row(rows, store.data(), y, row);
    }
}

} // namespace zrv::components::canvas::fx_shadow

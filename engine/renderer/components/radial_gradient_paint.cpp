#include "engine/renderer/components/radial_gradient_paint.h"

#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/renderer/components/style_parse.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zrv::components::radial_gradient {

namespace {

using Size = RadialGradientBg::Size;

// How far past the ending shape a length stop may carry the colours, in ray lengths.
constexpr float kMaxReach = 1e6f;

int32_t clamp_col(int64_t v, int32_t lo, int32_t hi)
{
    return int32_t(std::clamp<int64_t>(v, lo, hi));
}

} // namespace

PlacedStops placed_stops(const RadialGradientBg& g, float ray)
{
    PlacedStops placed { g.stops };
    std::vector<GradientStop>& stops = placed.stops;
    if (std::none_of(stops.begin(), stops.end(), [](const auto& s) { return s.length; }))
        return placed;
    for (GradientStop& stop : stops) {
        if (!stop.length) continue;
        const float share = ray > 0 ? *stop.length / ray : (*stop.length > 0 ? 1.0f : 0.0f);
        stop.position = std::isnan(share) ? 0.0f : std::clamp(share, 0.0f, kMaxReach);
        placed.reach = std::max(placed.reach, stop.position);
    }
    if (placed.reach > 1)
        for (GradientStop& stop : stops)
            stop.position /= placed.reach;
    style_parse::sort_stops(stops);
    return placed;
}

std::array<uint32_t, kTableSize> colour_table(std::span<const GradientStop> stops, float opacity)
{
    std::array<uint32_t, kTableSize> table {};
    for (size_t i = 0; i < kTableSize; ++i)
        table[i] = gradient::faded_word(
            gradient::sample_stops(stops, float(i) / float(kTableSize - 1)), opacity);
    return table;
}

Radii2 ending_shape(const RadialGradientBg& g, float w, float h)
{
    Radii2 r;
    r.cx = g.center_x.kind == 0 ? w * g.center_x.value : g.center_x.value;
    r.cy = g.center_y.kind == 0 ? h * g.center_y.value : g.center_y.value;
    const float dl = std::fabs(r.cx), dr = std::fabs(w - r.cx);
    const float dt = std::fabs(r.cy), db = std::fabs(h - r.cy);
    const auto corner = [&](float a, float b) {
        if (g.circle) {
            r.rx = r.ry = std::hypot(a, b);
        } else {
            r.rx = a * 1.4142135f;
            r.ry = b * 1.4142135f;
        }
    };
    switch (g.size) {
    case Size::ClosestSide:
        r.rx = std::min(dl, dr);
        r.ry = std::min(dt, db);
        if (g.circle) r.rx = r.ry = std::min(r.rx, r.ry);
        break;
    case Size::FarthestSide:
        r.rx = std::max(dl, dr);
        r.ry = std::max(dt, db);
        if (g.circle) r.rx = r.ry = std::max(r.rx, r.ry);
        break;
    case Size::ClosestCorner:
        corner(std::min(dl, dr), std::min(dt, db));
        break;
    case Size::FarthestCorner:
        corner(std::max(dl, dr), std::max(dt, db));
        break;
    case Size::Explicit:
        r.rx = g.radius_x;
        r.ry = g.circle ? g.radius_x : g.radius_y;
        break;
    }
    return r;
}

void draw_radial_gradient(Canvas& canvas, const RadialGradientBg& g, const gradient::Radii& radii,
    float x, float y, float w, float h, float opacity)
{
    if (!(w > 0) || !(h > 0) || !(opacity > 0) || g.stops.empty()) return;
    x += canvas.translation().x;
    y += canvas.translation().y;
    Radii2 shape = ending_shape(g, w, h);
    const gradient::PixelWindow win = gradient::pixel_window(canvas, x, y, w, h);
    if (win.is_empty()) return;
    const PlacedStops placed = placed_stops(g, shape.rx);
    shape.rx *= placed.reach;
    shape.ry *= placed.reach;
    const auto table = colour_table(placed.stops, opacity);
    const DrawBounds bounds = canvas.draw_bounds();
    const uint32_t last_entry = table[kTableSize - 1];
    const size_t span = size_t(win.x1 - win.x0);
    std::vector<uint32_t> line;
    line.reserve(span);

    const float corner_top = y + std::max(radii[0], radii[1]);
    const float corner_bottom = y + h - std::max(radii[2], radii[3]);
    const auto is_corner_row = [&](int32_t row) {
        const float centre = float(row) + 0.5f;
        return centre < corner_top || centre > corner_bottom;
    };
    const auto cover = [&](uint32_t word, int32_t col, float dy) {
        const float c = gradient::corner_coverage(radii, w, h, float(col) + 0.5f - x, dy, false);
        const uint32_t a = uint32_t(
            std::clamp<int32_t>(saturate_cast<int32_t>(c * float(word_alpha(word))), 0, 255));
        return (word & 0x00FFFFFFu) | a << 24;
    };

    if (!(shape.rx > 0) || !(shape.ry > 0)) {
        if (word_is_transparent(last_entry)) return;
        for (int32_t row = win.y0; row < win.y1; ++row) {
            const float dy = float(row) + 0.5f - y;
            line.clear();
            for (int32_t col = win.x0; col < win.x1; ++col)
                line.push_back(cover(last_entry, col, dy));
            canvas.blend_row_opaque_fast(win.x0, row, line, bounds);
        }
        return;
    }

    size_t first = 0;
    while (first < kTableSize && word_is_transparent(table[first]))
        ++first;
    if (first == kTableSize) return;
    size_t last = kTableSize - 1;
    while (word_is_transparent(table[last]))
        --last;
    const float t_first = (float(first) - 0.5f) / float(kTableSize - 1);
    const bool bounded = word_is_transparent(last_entry);
    const float t_last = (float(last) + 0.5f) / float(kTableSize - 1);
    const float centre_x = x + shape.cx, centre_y = y + shape.cy;

    const auto paint = [&](int32_t row, int32_t from, int32_t to, float ny, bool corner) {
        if (to <= from) return;
        const float dy = float(row) + 0.5f - y;
        line.clear();
        for (int32_t col = from; col < to; ++col) {
            const float nx = (float(col) + 0.5f - centre_x) / shape.rx;
            const float t = std::sqrt(nx * nx + ny * ny);
            const uint32_t word = t < 1.0f
                ? table[std::min<size_t>(saturate_cast<size_t>(t * 1023.0f + 0.5f), kTableSize - 1)]
                : last_entry;
            line.push_back(corner ? cover(word, col, dy) : word);
        }
        canvas.blend_row_opaque_fast(from, row, line, bounds);
    };

    for (int32_t row = win.y0; row < win.y1; ++row) {
        const float ny = (float(row) + 0.5f - centre_y) / shape.ry;
        int32_t from = win.x0, to = win.x1;
        if (bounded) {
            if (t_last * t_last <= ny * ny) continue;
            const float half = shape.rx * std::sqrt(t_last * t_last - ny * ny);
            from = clamp_col(int64_t(saturate_floor<int32_t>(centre_x - half)) - 1, win.x0, win.x1);
            to = clamp_col(int64_t(saturate_ceil<int32_t>(centre_x + half)) + 1, win.x0, win.x1);
            if (to <= from) continue;
        }
        const bool corner = is_corner_row(row);
        if (first > 0 && t_first * t_first > ny * ny) {
            const float inner = shape.rx * std::sqrt(t_first * t_first - ny * ny);
            const int32_t hole_from = clamp_col(
                int64_t(saturate_floor<int32_t>(centre_x - inner - 0.5f)) + 2, from, to);
            const int32_t hole_to
                = clamp_col(int64_t(saturate_ceil<int32_t>(centre_x + inner - 0.5f)) - 1, from, to);
            if (hole_to > hole_from) {
                paint(row, from, hole_from, ny, corner);
                paint(row, hole_to, to, ny, corner);
                continue;
            }
        }
        paint(row, from, to, ny, corner);
    }
}

} // namespace zrv::components::radial_gradient

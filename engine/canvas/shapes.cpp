#include "engine/canvas/canvas.h"

#include "engine/canvas/blend.h"
#include "engine/canvas/par_rows.h"
#include "engine/canvas/raster_util.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

namespace zrv {

using raster::coverage_alpha;
using raster::trunc_i32;

void Canvas::fill_rect(const Rect& rect, const Color& color)
{
    const float x = rect.x + m_state.translation.x;
    const float y = rect.y + m_state.translation.y;
    int32_t x0 = trunc_i32(std::max(x, 0.0f));
    int32_t x1 = trunc_i32(std::min(x + rect.width, float(m_width)));
    int32_t y0 = trunc_i32(std::max(y, 0.0f));
    int32_t y1 = trunc_i32(std::min(y + rect.height, float(m_height)));
    if (const auto& clip = m_state.clip) {
        x0 = std::max(x0, trunc_i32(clip->x));
        y0 = std::max(y0, trunc_i32(clip->y));
        x1 = std::min(x1, trunc_i32(clip->x + clip->width));
        y1 = std::min(y1, trunc_i32(clip->y + clip->height));
    }
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min<int64_t>(x1, m_width);
    y1 = std::min<int64_t>(y1, m_height);
    if (x1 <= x0 || y1 <= y0) return;

    const uint32_t word = color.word();
    const size_t span = size_t(x1 - x0);
    for (int32_t r = y0; r < y1; ++r) {
        uint32_t* dst = row(uint32_t(r)) + x0;
        if (color.a == 255) {
            par_rows::store_words(dst, span, word);
        } else if (color.a != 0) {
            par_rows::fill_line({ dst, span }, word);
        } else {
            // A transparent fill still lands on transparent pixels: the rule hands them the
            // colour's channels with alpha 0.
            for (size_t i = 0; i < span; ++i)
                dst[i] = blend::over(dst[i], word, 0);
        }
    }
}

void Canvas::draw_rect(const Rect& rect, const Paint& paint)
{
    const bool fill = paint.style == PaintStyle::Fill || paint.style == PaintStyle::FillAndStroke;
    const bool stroke
        = paint.style == PaintStyle::Stroke || paint.style == PaintStyle::FillAndStroke;
    if (fill) fill_rect(rect, paint.color);
    if (stroke) {
        const float sw = paint.stroke_width;
        fill_rect({ rect.x, rect.y, rect.width, sw }, paint.color);
        fill_rect({ rect.x, rect.y + rect.height - sw, rect.width, sw }, paint.color);
        fill_rect({ rect.x, rect.y, sw, rect.height }, paint.color);
        fill_rect({ rect.x + rect.width - sw, rect.y, sw, rect.height }, paint.color);
    }
}

namespace {

struct PixelBox {
    int32_t x0, x1, y0, y1;
};

PixelBox circle_box(float cx, float cy, float r, uint32_t width, uint32_t height)
{
    return {
        trunc_i32(std::max(cx - r - 1, 0.0f)),
        trunc_i32(std::min(cx + r + 1, float(width))),
        trunc_i32(std::max(cy - r - 1, 0.0f)),
        trunc_i32(std::min(cy + r + 1, float(height))),
    };
}

constexpr int64_t kLongLine = 1 << 16;
// Beyond this, floats no longer hold a fraction of a pixel worth drawing with.
constexpr float kFarCoordinate = float(1 << 20);

struct Segment {
    Point a;
    Point b;
};

// Liang-Barsky clip of a segment to the canvas grown by two pixels; none when it misses. An end
// moved to an edge takes that edge's coordinate exactly and only the other one is interpolated:
// for ends as far out as 1e19 a double no longer holds whole pixels of x0 + t·dx.
std::optional<Segment> clip_line(float x0, float y0, float x1, float y1, float width, float height)
{
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return std::nullopt;
    const double dx = double(x1) - x0;
    const double dy = double(y1) - y0;
    double t0 = 0;
    double t1 = 1;
    int edge0 = -1;
    int edge1 = -1;
    const double p[4] = { -dx, dx, -dy, dy };
    const double q[4]
        = { double(x0) + 2, double(width) + 2 - x0, double(y0) + 2, double(height) + 2 - y0 };
    const double edges[4] = { -2, double(width) + 2, -2, double(height) + 2 };
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return std::nullopt;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            if (t > t0) {
                t0 = t;
                edge0 = i;
            }
        } else if (t < t1) {
            t1 = t;
            edge1 = i;
        }
    }
    if (t0 > t1) return std::nullopt;
    auto at = [&](double t, int edge, Point end) -> Point {
        if (edge < 0) return end;
        if (edge < 2) return { float(edges[edge]), float(y0 + t * dy) };
        return { float(x0 + t * dx), float(edges[edge]) };
    };
    return Segment { at(t0, edge0, { x0, y0 }), at(t1, edge1, { x1, y1 }) };
}

// The columns of [c0, c1), in a row `dy` from the centre `cx` of an arc of radius r, that take
// the colour's own alpha `full` by the per-pixel rule `alpha_at`, as one span [first, end)
// ((c1, c1) when none). Estimated from the row's half-width inside r − 0.5, then checked (and
// moved) against the rule at both ends: along a row the rule only grows towards the arc's
// centre, so the ends holding it means every column between does.
template <typename AlphaAt>
std::pair<int32_t, int32_t> full_alpha_span(
    float cx, float dy, float r, int32_t c0, int32_t c1, uint32_t full, const AlphaAt& alpha_at)
{
    const float inner = r - 0.5f;
    const float reach = inner * inner - dy * dy;
    if (!(reach > 0) || c0 >= c1) return { c1, c1 };
    const float w = std::sqrt(reach);
    int32_t s0 = std::clamp(raster::ceil_i32(cx - w - 0.5f), c0, c1);
    int32_t s1 = std::clamp(raster::floor_i32(cx + w - 0.5f), c0 - 1, c1 - 1) + 1;
    while (s0 < s1 && alpha_at(s0) != full)
        ++s0;
    while (s1 > s0 && alpha_at(s1 - 1) != full)
        --s1;
    if (s0 >= s1) return { c1, c1 };
    while (s0 > c0 && alpha_at(s0 - 1) == full)
        --s0;
    while (s1 < c1 && alpha_at(s1) == full)
        ++s1;
    return { s0, s1 };
}

} // namespace

void Canvas::fill_circle(uint32_t color, bool anti_alias, float cx, float cy, float r)
{
    cx += m_state.translation.x;
    cy += m_state.translation.y;
    const PixelBox box = circle_box(cx, cy, r, m_width, m_height);
    const uint32_t alpha = color >> 24;
    if (anti_alias) {
        const DrawBounds b = draw_bounds();
        const int32_t c0 = std::max(box.x0, b.x0);
        const int32_t c1 = std::min(box.x1, b.x1);
        for (int32_t row_index = std::max(box.y0, b.y0); row_index < std::min(box.y1, b.y1);
             ++row_index) {
            const float dy = float(row_index) + 0.5f - cy;
            const auto alpha_at = [&](int32_t col) {
                const float dx = float(col) + 0.5f - cx;
                const float d = std::sqrt(dx * dx + dy * dy);
                if (d > r + 0.5f) return 0u;
                const float coverage = std::min(r + 0.5f - d, 1.0f);
                return coverage <= 0 ? 0u : coverage_alpha(alpha, coverage);
            };
            uint32_t* const line = row(uint32_t(row_index));
            const auto paint = [&](int32_t from, int32_t to) {
                for (int32_t col = from; col < to; ++col)
                    if (const uint32_t a = alpha_at(col))
                        line[col] = blend::over_word(line[col], word_with_alpha(color, a));
            };
            // As in a round rectangle's corners: the row's inside blends as one span and only
            // the edge pixels take the per-pixel rule.
            const auto [s0, s1] = full_alpha_span(cx, dy, r, c0, c1, alpha, alpha_at);
            paint(c0, s0);
            if (s0 < s1) par_rows::fill_line({ line + s0, size_t(s1 - s0) }, color);
            paint(s1, c1);
        }
        return;
    }
    for (int32_t row_index = box.y0; row_index < box.y1; ++row_index) {
        const float dy = float(row_index) + 0.5f - cy;
        for (int32_t col = box.x0; col < box.x1; ++col) {
            const float dx = float(col) + 0.5f - cx;
            if (dx * dx + dy * dy <= r * r) set_pixel(col, row_index, color);
        }
    }
}

void Canvas::stroke_circle(const Paint& paint, float cx, float cy, float r)
{
    cx += m_state.translation.x;
    cy += m_state.translation.y;
    const float h = paint.stroke_width * 0.5f;
    const float r_in = r - h;
    const float r_out = r + h;
    const PixelBox box = circle_box(cx, cy, r_out, m_width, m_height);
    const uint32_t color = paint.color.word();
    for (int32_t row_index = box.y0; row_index < box.y1; ++row_index) {
        const float dy = float(row_index) + 0.5f - cy;
        for (int32_t col = box.x0; col < box.x1; ++col) {
            const float dx = float(col) + 0.5f - cx;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (!(r_in <= d && d <= r_out)) continue;
            if (!paint.anti_alias) {
                set_pixel(col, row_index, color);
                continue;
            }
            float coverage;
            if (d < r_in + 0.5f)
                coverage = d - r_in + 0.5f;
            else
                coverage = d > r_out - 0.5f ? r_out - d + 0.5f : 1.0f;
            const uint32_t a = coverage_alpha(paint.color.a, std::min(coverage, 1.0f));
            if (a) set_pixel(col, row_index, word_with_alpha(color, a));
        }
    }
}

void Canvas::draw_circle(const Paint& paint, float cx, float cy, float r)
{
    if (paint.style == PaintStyle::Fill || paint.style == PaintStyle::FillAndStroke)
        fill_circle(paint.color.word(), paint.anti_alias, cx, cy, r);
    if (paint.style == PaintStyle::Stroke || paint.style == PaintStyle::FillAndStroke)
        stroke_circle(paint, cx, cy, r);
}

void Canvas::fill_round_rect(
    uint32_t color, float x, float y, float width, float height, float radius)
{
    if (!(width > 0) || !(height > 0)) return;
    const float r = std::max(std::min({ radius, width / 2, height / 2 }), 0.0f);
    const Color c = Color::from_word(color);
    if (!(r >= 0.6f)) {
        fill_rect({ x, y, width, height }, c);
        return;
    }
    fill_rect({ x, y + r, width, height - 2 * r }, c);
    fill_rect({ x + r, y, width - 2 * r, r }, c);
    fill_rect({ x + r, y + height - r, width - 2 * r, r }, c);

    const float tx = m_state.translation.x;
    const float ty = m_state.translation.y;
    const DrawBounds b = draw_bounds();
    // Rows and columns already painted by the straight bands are left out of the corners.
    const int32_t top_limit = raster::floor_i32(y + r + ty);
    const int32_t bottom_limit = raster::floor_i32(y + height - r + ty);
    const int32_t left_limit = raster::floor_i32(x + r + tx);
    const int32_t right_limit = raster::floor_i32(x + width - r + tx);
    struct Corner {
        float ax, ay, sx, sy;
        bool top, left;
    };
    const Corner corners[4] = {
        { x + r, y + r, x, y, true, true },
        { x + width - r, y + r, x + width - r, y, true, false },
        { x + width - r, y + height - r, x + width - r, y + height - r, false, false },
        { x + r, y + height - r, x, y + height - r, false, true },
    };
    for (const Corner& corner : corners) {
        const float ax = corner.ax + tx;
        const float ay = corner.ay + ty;
        const float sx = corner.sx + tx;
        const float sy = corner.sy + ty;
        int32_t c0 = std::max(raster::floor_i32(sx), b.x0);
        int32_t c1 = std::min(raster::ceil_i32(sx + r), b.x1);
        int32_t r0 = std::max(raster::floor_i32(sy), b.y0);
        int32_t r1 = std::min(raster::ceil_i32(sy + r), b.y1);
        if (corner.top)
            r1 = std::min(r1, top_limit);
        else
            r0 = std::max(r0, bottom_limit);
        if (corner.left)
            c1 = std::min(c1, left_limit);
        else
            c0 = std::max(c0, right_limit);
        for (int32_t py = r0; py < r1; ++py) {
            const float dy = float(py) + 0.5f - ay;
            const auto alpha_at = [&](int32_t px) {
                const float dx = float(px) + 0.5f - ax;
                const float coverage
                    = std::clamp(r + 0.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
                return coverage <= 0 ? 0u : coverage_alpha(c.a, coverage);
            };
            // Every column here lies inside the draw bounds, which are set_pixel's own test.
            uint32_t* const line = row(uint32_t(py));
            const auto paint = [&](int32_t from, int32_t to) {
                for (int32_t px = from; px < to; ++px)
                    if (const uint32_t a = alpha_at(px))
                        line[px] = blend::over_word(line[px], word_with_alpha(color, a));
            };
            // The arc's inside, where a pixel takes the colour's own alpha, blends as one span.
            const auto [s0, s1] = full_alpha_span(ax, dy, r, c0, c1, uint32_t(c.a), alpha_at);
            // Beyond r + 0.5 the arc covers nothing; the columns left out there are checked
            // the same way, from the span outwards.
            int32_t n0 = c0;
            int32_t n1 = c1;
            if (s0 < s1) {
                const float outer = r + 0.5f;
                const float w = std::sqrt(std::max(outer * outer - dy * dy, 0.0f));
                n0 = std::clamp(raster::floor_i32(ax - w - 0.5f), c0, s0);
                n1 = std::clamp(raster::ceil_i32(ax + w - 0.5f), s1 - 1, c1 - 1) + 1;
                while (n0 > c0 && alpha_at(n0 - 1) != 0)
                    --n0;
                while (n1 < c1 && alpha_at(n1) != 0)
                    ++n1;
            }
            paint(n0, s0);
            if (s0 < s1) par_rows::fill_line({ line + s0, size_t(s1 - s0) }, color);
            paint(s1, n1);
        }
    }
}

void Canvas::draw_line(const Paint& paint, float x0, float y0, float x1, float y1)
{
    x0 += m_state.translation.x;
    y0 += m_state.translation.y;
    x1 += m_state.translation.x;
    y1 += m_state.translation.y;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return;
    const uint32_t color = paint.color.word();

    if (!paint.anti_alias) {
        int64_t X0 = trunc_i32(x0), Y0 = trunc_i32(y0);
        int64_t X1 = trunc_i32(x1), Y1 = trunc_i32(y1);
        // A line reaching far beyond the canvas is first cut to the canvas (with a margin):
        // stepping through billions of invisible points would stall the frame for seconds.
        if (std::max(std::abs(X1 - X0), std::abs(Y1 - Y0)) > kLongLine) {
            auto cut = clip_line(x0, y0, x1, y1, float(m_width), float(m_height));
            if (!cut) return;
            X0 = trunc_i32(cut->a.x);
            Y0 = trunc_i32(cut->a.y);
            X1 = trunc_i32(cut->b.x);
            Y1 = trunc_i32(cut->b.y);
        }
        // A line wholly beyond one side of the canvas plots nothing; skipping it keeps huge
        // coordinates from stepping through billions of invisible points.
        const int64_t w = m_width, h = m_height;
        if ((X0 < 0 && X1 < 0) || (Y0 < 0 && Y1 < 0) || (X0 >= w && X1 >= w)
            || (Y0 >= h && Y1 >= h))
            return;
        const int64_t dx = X1 > X0 ? X1 - X0 : X0 - X1;
        const int64_t dy = Y1 > Y0 ? Y1 - Y0 : Y0 - Y1;
        const int64_t sx = X1 > X0 ? 1 : -1;
        const int64_t sy = Y1 > Y0 ? 1 : -1;
        int64_t err = dx - dy;
        set_pixel(int32_t(X0), int32_t(Y0), color);
        while (X0 != X1 || Y0 != Y1) {
            const int64_t e2 = 2 * err;
            if (e2 >= -dy) {
                err -= dy;
                X0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                Y0 += sy;
            }
            set_pixel(int32_t(X0), int32_t(Y0), color);
        }
        return;
    }

    // Wu's lines: two pixels across the minor axis share each step's coverage.
    // Far-out or very long lines are cut to the canvas first: float steps lose whole pixels
    // there, and the walk would otherwise cover billions of invisible points.
    const float reach = std::max({ std::fabs(x0), std::fabs(y0), std::fabs(x1), std::fabs(y1) });
    if (reach > kFarCoordinate
        || std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)) > float(kLongLine)) {
        auto cut = clip_line(x0, y0, x1, y1, float(m_width), float(m_height));
        if (!cut) return;
        x0 = cut->a.x;
        y0 = cut->a.y;
        x1 = cut->b.x;
        y1 = cut->b.y;
    }
    const bool y_major = std::fabs(y1 - y0) > std::fabs(x1 - x0);
    float m_start = y_major ? y0 : x0;
    float m_end = y_major ? y1 : x1;
    float n_start = y_major ? x0 : y0;
    float n_end = y_major ? x1 : y1;
    if (m_start > m_end) {
        std::swap(m_start, m_end);
        std::swap(n_start, n_end);
    }
    const float extent = m_end - m_start;
    const float g = extent == 0 ? 1.0f : (n_end - n_start) / extent;
    const float k0f = std::round(m_start);
    const float k1f = std::round(m_end);
    if (!(k0f <= k1f)) return;
    const float n_first = n_start + (k0f - m_start) * g;
    // Steps outside the canvas's major extent plot nothing, and n(k) depends on k alone, so
    // the walk starts and ends at the canvas.
    const float major_limit = float(y_major ? m_height : m_width);
    const int64_t k_begin = saturate_cast<int64_t>(std::max(k0f, -1.0f));
    const int64_t k_end = saturate_cast<int64_t>(std::min(k1f, major_limit));
    const uint32_t alpha = paint.color.a;
    for (int64_t k = k_begin; k <= k_end; ++k) {
        const float n = n_first + (float(k) - k0f) * g;
        const float f = std::floor(n);
        const float phi = n - f;
        const int32_t fi = raster::floor_i32(n);
        auto plot = [&](int32_t minor, float coverage) {
            const uint32_t a = coverage_alpha(alpha, coverage);
            if (!a) return;
            if (y_major)
                set_pixel(minor, int32_t(k), word_with_alpha(color, a));
            else
                set_pixel(int32_t(k), minor, word_with_alpha(color, a));
        };
        plot(fi, 1 - phi);
        if (phi > 0 && fi < INT32_MAX) plot(fi + 1, phi);
    }
}

} // namespace zrv

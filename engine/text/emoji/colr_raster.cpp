#include "engine/text/emoji/colr_raster.h"

#include "engine/base/numeric.h"

#include <algorithm>
#include <cmath>

namespace zrv::text::emoji {

namespace {

// Curves are cut until they stray about this far (in pixels) from their chords.
constexpr float kFlatness = 0.2f;

Point mix(Point p, Point q, float t)
{
    return { p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t };
}

float length(float x, float y)
{
    return std::sqrt(x * x + y * y);
}

// ceil(sqrt(deviation / flatness)), or 0 for a flat or non-finite curve.
int64_t pieces_for(float deviation)
{
    if (!(deviation > 0)) return 0;
    return saturate_ceil<int64_t>(std::sqrt(double(deviation) / kFlatness));
}

} // namespace

Affine Affine::then_after(const Affine& t) const
{
    return { t.a * a + t.b * c, t.a * b + t.b * d, t.c * a + t.d * c, t.c * b + t.d * d,
        t.e * a + t.f * c + e, t.e * b + t.f * d + f };
}

void Flatten::end_current()
{
    if (m_current.size() > 1) m_paths.push_back(std::move(m_current));
    m_current.clear();
}

void Flatten::move_to(float x, float y)
{
    end_current();
    m_last = m_transform.apply(x, y);
    m_current.push_back(m_last);
}

void Flatten::line_to(float x, float y)
{
    m_last = m_transform.apply(x, y);
    m_current.push_back(m_last);
}

void Flatten::quad_to(float cx, float cy, float x, float y)
{
    const Point s = m_last, c = m_transform.apply(cx, cy), e = m_transform.apply(x, y);
    const int64_t n = std::clamp<int64_t>(
        pieces_for(length((s.x + e.x) / 2 - c.x, (s.y + e.y) / 2 - c.y)), 1, 32);
    for (int64_t i = 1; i <= n; ++i) {
        const float t = float(i) / float(n);
        m_current.push_back(mix(mix(s, c, t), mix(c, e, t), t));
    }
    m_last = e;
}

void Flatten::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    const Point s = m_last, c1 = m_transform.apply(c1x, c1y), c2 = m_transform.apply(c2x, c2y),
                e = m_transform.apply(x, y);
    const int64_t v = pieces_for(
        length((s.x + e.x) / 2 - (c1.x + c2.x) / 2, (s.y + e.y) / 2 - (c1.y + c2.y) / 2));
    const int64_t n = v == 0 ? 2 : std::min<int64_t>(2 * std::min<int64_t>(v, 32), 48);
    for (int64_t i = 1; i <= n; ++i) {
        const float t = float(i) / float(n);
        const Point p = mix(mix(s, c1, t), mix(c1, c2, t), t);
        const Point q = mix(mix(c1, c2, t), mix(c2, e, t), t);
        m_current.push_back(mix(p, q, t));
    }
    m_last = e;
}

void Flatten::close()
{
    end_current();
}

std::vector<Polyline> Flatten::finish()
{
    end_current();
    return std::move(m_paths);
}

std::vector<float> coverage(std::span<const Polyline> paths, uint32_t width, uint32_t height)
{
    const size_t stride = size_t(width) + 2;
    std::vector<float> acc(stride * height, 0.0f);
    const float W = float(width), H = float(height);
    for (const Polyline& path : paths) {
        if (path.size() < 2) continue;
        for (size_t j = 0; j < path.size(); ++j) {
            Point p0 = path[j], p1 = path[(j + 1) % path.size()];
            if (!std::isfinite(p0.y) || !std::isfinite(p1.y) || p0.y == p1.y) continue;
            // Left of the picture still closes the shape at column 0; NaN x lands there too.
            p0.x = std::isnan(p0.x) ? 0.0f : std::clamp(p0.x, 0.0f, W);
            p1.x = std::isnan(p1.x) ? 0.0f : std::clamp(p1.x, 0.0f, W);
            const float dir = p0.y < p1.y ? 1.0f : -1.0f;
            const Point up = p0.y < p1.y ? p0 : p1, low = p0.y < p1.y ? p1 : p0;
            const float slope = (low.x - up.x) / (low.y - up.y);
            const float y_start = std::max(up.y, 0.0f), y_end = std::min(low.y, H);
            if (y_start >= y_end) continue;
            float x = up.x + slope * (y_start - up.y);
            for (int64_t r = saturate_floor<int64_t>(y_start); float(r) < y_end; ++r) {
                const float dy = std::min(float(r + 1), y_end) - std::max(float(r), y_start);
                // Keep x inside the picture despite float drift along the slope.
                const float x_next = std::clamp(x + slope * dy, 0.0f, W);
                const float d = dy * dir;
                const float xl = std::min(x, x_next), xr = std::max(x, x_next);
                const int64_t i0 = saturate_floor<int64_t>(xl), i1 = saturate_ceil<int64_t>(xr);
                float* row = acc.data() + size_t(r) * stride;
                if (i1 <= i0 + 1) {
                    const float m = (x + x_next) / 2 - float(i0);
                    row[i0] += d - d * m;
                    row[i0 + 1] += d * m;
                } else {
                    const float k = 1 / (xr - xl);
                    const float f0 = xl - float(i0);
                    const float a0 = 0.5f * k * (1 - f0) * (1 - f0);
                    const float f1 = xr - float(i1) + 1;
                    const float am = 0.5f * k * f1 * f1;
                    row[i0] += d * a0;
                    if (i1 == i0 + 2) {
                        row[i0 + 1] += d * (1 - a0 - am);
                    } else {
                        const float a1 = k * (1.5f - f0);
                        row[i0 + 1] += d * (a1 - a0);
                        for (int64_t c = i0 + 2; c < i1 - 1; ++c)
                            row[c] += d * k;
                        const float a2 = a1 + float(i1 - i0 - 3) * k;
                        row[i1 - 1] += d * (1 - a2 - am);
                    }
                    row[i1] += d * am;
                }
                x = x_next;
            }
        }
    }
    std::vector<float> out(size_t(width) * height);
    for (uint32_t r = 0; r < height; ++r) {
        float sum = 0;
        const float* row = acc.data() + size_t(r) * stride;
        for (uint32_t c = 0; c < width; ++c) {
            sum += row[c];
            const float v = std::fabs(sum);
            out[size_t(r) * width + c] = std::isnan(v) ? 1.0f : std::min(v, 1.0f);
        }
    }
    return out;
}

} // namespace zrv::text::emoji

#include "engine/text/emoji/colr_paint.h"

#include <algorithm>
#include <cmath>

namespace zrv::text::emoji {

namespace {

// How layer pixel s (removed) lands on d (below), both premultiplied.
void composite(uint8_t mode, const float* s, float* d)
{
    const float sa = s[3], da = d[3];
    switch (mode) {
    case 0: // clear
        std::fill_n(d, 4, 0.0f);
        return;
    case 1: // source
        std::copy_n(s, 4, d);
        return;
    case 2: // destination
        return;
    case 4: // destination over
        for (int k = 0; k < 4; ++k)
            d[k] = s[k] * (1 - da) + d[k];
        return;
    case 5: // source in
        for (int k = 0; k < 4; ++k)
            d[k] = s[k] * da;
        return;
    case 6: // destination in
        for (int k = 0; k < 4; ++k)
            d[k] = d[k] * sa;
        return;
    case 7: // source out
        for (int k = 0; k < 4; ++k)
            d[k] = s[k] * (1 - da);
        return;
    case 8: // destination out
        for (int k = 0; k < 4; ++k)
            d[k] = d[k] * (1 - sa);
        return;
    case 9: // source atop
        for (int k = 0; k < 4; ++k)
            d[k] = s[k] * da + d[k] * (1 - sa);
        return;
    case 10: // destination atop
        for (int k = 0; k < 4; ++k)
            d[k] = s[k] * (1 - da) + d[k] * sa;
        return;
    case 11: // xor
        for (int k = 0; k < 4; ++k)
            d[k] = s[k] * (1 - da) + d[k] * (1 - sa);
        return;
    case 12: // plus
        for (int k = 0; k < 4; ++k)
            d[k] = std::min(s[k] + d[k], 1.0f);
        return;
    case 13: // screen
        for (int k = 0; k < 4; ++k)
            d[k] = s[k] + d[k] - s[k] * d[k];
        return;
    case 23: // multiply
        for (int k = 0; k < 3; ++k)
            d[k] = s[k] * (1 - da) + d[k] * (1 - sa) + s[k] * d[k];
        d[3] = sa + da - sa * da;
        return;
    default: // source over, and the blend modes drawn as it
        for (int k = 0; k < 4; ++k)
            d[k] = s[k] + d[k] * (1 - sa);
        return;
    }
}

// A 0..1 channel as a rounded byte; NaN as 0.
uint8_t byte(float v)
{
    const float scaled = std::round(v * 255.0f);
    return scaled > 0 ? uint8_t(std::min(scaled, 255.0f)) : 0;
}

// t wrapped into [0, period) whatever its sign.
double wrap(double t, double period)
{
    double m = std::fmod(t, period);
    if (m < 0) m += std::fabs(period);
    return m;
}

// The gradient position of a glyph-space point, or none for a pixel the gradient skips.
std::optional<float> position(const ColrFill& fill, double x, double y)
{
    const auto& g = fill.geometry;
    switch (fill.kind) {
    case ColrFill::Kind::Linear: {
        const double x0 = g[0], y0 = g[1], x1 = g[2], y1 = g[3], x2 = g[4], y2 = g[5];
        const double qx = x2 - x0, qy = y2 - y0, q2 = qx * qx + qy * qy;
        double vx = x1 - x0, vy = y1 - y0;
        if (q2 > 1e-9) {
            // The part of p0→p1 perpendicular to p0→p2.
            const double k = ((y1 - y0) * qx - (x1 - x0) * qy) / q2;
            vx = -qy * k;
            vy = qx * k;
        }
        const double v2 = vx * vx + vy * vy;
        if (v2 < 1e-9) return std::nullopt;
        return float(((x - x0) * vx + (y - y0) * vy) / v2);
    }
    case ColrFill::Kind::Radial: {
        const double x0 = g[0], y0 = g[1], r0 = g[2], x1 = g[3], y1 = g[4], r1 = g[5];
        const double dx = x1 - x0, dy = y1 - y0, dr = r1 - r0;
        const double A = dx * dx + dy * dy - dr * dr;
        const double px = x - x0, py = y - y0;
        const double B = r0 * dr + dx * px + dy * py;
        const double C = px * px + py * py - r0 * r0;
        double t;
        if (std::fabs(A) < 1e-6) {
            if (std::fabs(B) < 1e-9) return std::nullopt;
            t = C / (2 * B);
        } else {
            const double disc = B * B - A * C;
            if (disc < 0) return std::nullopt;
            const double t1 = (B + std::sqrt(disc)) / A, t2 = (B - std::sqrt(disc)) / A;
            const double hi = std::max(t1, t2), lo = std::min(t1, t2);
            t = r0 + dr * hi >= 0 ? hi : lo;
        }
        if (!(r0 + dr * t >= 0)) return std::nullopt;
        return float(t);
    }
    case ColrFill::Kind::Sweep: {
        const double start = double(g[2]) * 180, span = double(g[3]) * 180 - start;
        if (std::fabs(span) < 1e-6) return std::nullopt;
        double angle = std::atan2(y - g[1], x - g[0]) * 57.29578;
        if (angle < 0) angle += 360;
        return float((angle - start) / span);
    }
    case ColrFill::Kind::Solid:
        break;
    }
    return 0.0f;
}

} // namespace

Colour gradient_colour(const std::vector<GradientStop>& stops, Extend extend, float t_in)
{
    if (stops.empty()) return {};
    const double first = stops.front().offset, last = stops.back().offset;
    double t = t_in;
    if (last - first > 1e-6) {
        const double span = last - first;
        if (extend == Extend::Repeat) {
            t = first + wrap(t - first, span);
        } else if (extend == Extend::Reflect) {
            const double m = wrap(t - first, 2 * span);
            t = first + (m > span ? 2 * span - m : m);
        }
    }
    if (t <= first) return stops.front().colour;
    for (size_t i = 0; i + 1 < stops.size(); ++i) {
        const GradientStop &s0 = stops[i], &s1 = stops[i + 1];
        if (s0.offset <= t && t <= s1.offset) {
            const double gap = double(s1.offset) - s0.offset;
            const float f = gap > 1e-9 ? float((t - s0.offset) / gap) : 1.0f;
            Colour c;
            for (size_t k = 0; k < 4; ++k)
                c[k] = s0.colour[k] + (s1.colour[k] - s0.colour[k]) * f;
            return c;
        }
    }
    return stops.back().colour;
}

std::optional<ColrPainter> ColrPainter::create(
    uint32_t width, uint32_t height, const Affine& base, Outlines outlines, size_t max_bytes)
{
    ColrPainter p;
    p.m_max_bytes = max_bytes;
    p.m_width = width;
    p.m_height = height;
    p.m_transform = base;
    p.m_outlines = std::move(outlines);
    if (!p.reserve(size_t(width) * height * 4 * sizeof(float))) return std::nullopt;
    p.m_layers.push_back({ std::vector<float>(size_t(width) * height * 4, 0.0f), 3 });
    return p;
}

bool ColrPainter::reserve(size_t bytes)
{
    if (m_failed || bytes > m_max_bytes - m_bytes) {
        m_failed = true;
        return false;
    }
    m_bytes += bytes;
    return true;
}

std::vector<float> ColrPainter::mask(std::span<const Polyline> paths) const
{
    std::vector<float> m = coverage(paths, m_width, m_height);
    if (!m_clips.empty())
        for (size_t i = 0; i < m.size(); ++i)
            m[i] *= m_clips.back()[i];
    return m;
}

void ColrPainter::outline_glyph(uint16_t glyph)
{
    if (m_failed) return;
    Flatten flatten(m_transform);
    m_outline.clear();
    if (m_outlines && m_outlines(glyph, flatten)) m_outline = flatten.finish();
    m_fill_clip = false;
}

void ColrPainter::paint(const ColrFill& fill)
{
    if (m_failed) return;
    const size_t n = size_t(m_width) * m_height;
    std::vector<float> own;
    const float* m = nullptr; // null: every pixel fully
    if (!m_fill_clip) {
        own = mask(m_outline);
        m = own.data();
    } else if (!m_clips.empty()) {
        m = m_clips.back().data();
    }
    const Affine& t = m_transform;
    const double det = double(t.a) * t.d - double(t.b) * t.c;
    const bool degenerate = std::fabs(det) < 1e-12;
    if (fill.kind != ColrFill::Kind::Solid && degenerate) return;
    float* top = m_layers.back().pixels.data();
    for (size_t i = 0; i < n; ++i) {
        const float cover = m ? m[i] : 1.0f;
        if (!(cover > 0)) continue;
        Colour colour = fill.colour;
        if (fill.kind != ColrFill::Kind::Solid) {
            const double px = double(i % m_width) + 0.5 - t.e, py = double(i / m_width) + 0.5 - t.f;
            const double x = (t.d * px - t.c * py) / det, y = (-t.b * px + t.a * py) / det;
            const auto at = position(fill, x, y);
            if (!at) continue;
            colour = gradient_colour(fill.stops, fill.extend, *at);
        }
        float* d = top + 4 * i;
        const float sa = colour[3] * cover;
        for (size_t k = 0; k < 4; ++k)
            d[k] = colour[k] * cover + d[k] * (1 - sa);
    }
}

void ColrPainter::push_clip()
{
    if (m_failed || !reserve(size_t(m_width) * m_height * sizeof(float))) return;
    if (m_fill_clip) {
        // Past a clip with no outline since: the clip itself.
        m_clips.push_back(m_clips.empty() ? std::vector<float>(size_t(m_width) * m_height, 1.0f)
                                          : m_clips.back());
    } else {
        m_clips.push_back(mask(m_outline));
    }
    m_fill_clip = true;
}

void ColrPainter::push_clip_box(float x_min, float y_min, float x_max, float y_max)
{
    if (m_failed || !reserve(size_t(m_width) * m_height * sizeof(float))) return;
    const Polyline box { m_transform.apply(x_min, y_min), m_transform.apply(x_max, y_min),
        m_transform.apply(x_max, y_max), m_transform.apply(x_min, y_max) };
    m_clips.push_back(mask(std::span(&box, 1)));
    m_fill_clip = true;
}

void ColrPainter::pop_clip()
{
    if (m_failed || m_clips.empty()) return;
    m_clips.pop_back();
    m_bytes -= size_t(m_width) * m_height * sizeof(float);
    m_fill_clip = true;
}

void ColrPainter::push_layer(uint8_t mode)
{
    if (m_failed || !reserve(size_t(m_width) * m_height * 4 * sizeof(float))) return;
    m_layers.push_back({ std::vector<float>(size_t(m_width) * m_height * 4, 0.0f), mode });
}

void ColrPainter::pop_layer()
{
    if (m_failed || m_layers.size() < 2) return;
    Layer removed = std::move(m_layers.back());
    m_layers.pop_back();
    m_bytes -= removed.pixels.size() * sizeof(float);
    float* d = m_layers.back().pixels.data();
    for (size_t i = 0; i < removed.pixels.size(); i += 4)
        composite(removed.mode, removed.pixels.data() + i, d + i);
}

void ColrPainter::push_transform(const Affine& t)
{
    if (m_failed) return;
    m_transforms.push_back(m_transform);
    m_transform = m_transform.then_after(t);
}

void ColrPainter::pop_transform()
{
    if (m_failed || m_transforms.empty()) return;
    m_transform = m_transforms.back();
    m_transforms.pop_back();
}

std::vector<uint8_t> ColrPainter::finish()
{
    if (m_failed) return {};
    while (m_layers.size() > 1)
        pop_layer();
    std::vector<uint8_t> out(size_t(m_width) * m_height * 4, 0);
    const std::vector<float>& px = m_layers.front().pixels;
    for (size_t i = 0; i < out.size(); i += 4) {
        const float a = px[i + 3] > 0 ? std::min(px[i + 3], 1.0f) : 0.0f;
        if (a > 0)
            for (size_t k = 0; k < 3; ++k)
                out[i + k] = byte(px[i + k] / a);
        out[i + 3] = byte(a);
    }
    return out;
}

} // namespace zrv::text::emoji

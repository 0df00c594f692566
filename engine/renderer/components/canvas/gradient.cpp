#include "engine/renderer/components/canvas/gradient.h"

#include "engine/base/numeric.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zrv::components::canvas::gradient {

namespace {

// x + (y - x)·f rounded half away from zero (as lround does, without the library call).
inline uint8_t mix_byte(uint8_t x, uint8_t y, float f)
{
    const float v = float(x) + (float(y) - float(x)) * f;
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    const int whole = int(v);
    return uint8_t(whole + (v - float(whole) >= 0.5f ? 1 : 0));
}

inline Color mix(const GradientStop& a, const GradientStop& b, float t)
{
    const float span = b.offset - a.offset;
    const float f = span > 0 ? (t - a.offset) / span : 1.0f;
    return Color { mix_byte(a.color.r, b.color.r, f), mix_byte(a.color.g, b.color.g, f),
        mix_byte(a.color.b, b.color.b, f), mix_byte(a.color.a, b.color.a, f) };
}

// The parameter of a two-circle radial gradient at (pdx, pdy) from the first centre, or NaN
// where the gradient paints nothing.
inline double radial_t(const RadialSource& rad, double pdx, double pdy)
{
    const double cdx = rad.x1 - rad.x0, cdy = rad.y1 - rad.y0, dr = rad.r1 - rad.r0;
    const double a = cdx * cdx + cdy * cdy - dr * dr;
    const double b = pdx * cdx + pdy * cdy + rad.r0 * dr;
    const double c = pdx * pdx + pdy * pdy - double(rad.r0) * rad.r0;
    double w;
    if (std::abs(a) < 1e-9) {
        if (std::abs(b) < 1e-12) return NAN;
        w = c / (2 * b);
        if (rad.r0 + w * dr < 0) return NAN;
    } else {
        const double disc = b * b - a * c;
        if (disc < 0) return NAN;
        const double s = std::sqrt(disc);
        w = (b + s) / a;
        if (rad.r0 + w * dr < 0 || (a < 0 && (b - s) / a > w)) w = (b - s) / a;
        if (rad.r0 + w * dr < 0) return NAN;
    }
    return w;
}

inline double conic_t(const ConicSource& con, float px, float py)
{
    constexpr double kTau = 2 * std::numbers::pi;
    double angle = std::atan2(py - con.cy, px - con.cx) - con.angle;
    angle = std::fmod(angle, kTau);
    if (angle < 0) angle += kTau;
    return angle / kTau;
}

inline Color pattern_texel(const PatternSource& pat, float ux, float uy)
{
    if (!pat.rgba || pat.width == 0 || pat.height == 0) return {};
    int64_t x = saturate_floor<int64_t>(ux), y = saturate_floor<int64_t>(uy);
    const int64_t w = pat.width, h = pat.height;
    if (pat.repeat_x) x = ((x % w) + w) % w;
    if (pat.repeat_y) y = ((y % h) + h) % h;
    if (x < 0 || y < 0 || x >= w || y >= h) return {};
    const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 4;
    if (at + 4 > pat.rgba->size()) return {};
    const uint8_t* px = pat.rgba->data() + at;
    return Color { px[0], px[1], px[2], px[3] };
}

const std::vector<GradientStop>* stops_of(const Source& source)
{
    if (auto* lin = std::get_if<LinearSource>(&source)) return &lin->stops;
    if (auto* rad = std::get_if<RadialSource>(&source)) return &rad->stops;
    if (auto* con = std::get_if<ConicSource>(&source)) return &con->stops;
    return nullptr;
}

} // namespace

Color stop_color(const std::vector<GradientStop>& stops, float t)
{
    if (stops.empty() || std::isnan(t)) return {};
    t = std::clamp(t, 0.0f, 1.0f);
    if (t <= stops.front().offset) return stops.front().color;
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t > stops[i].offset) continue;
        return mix(stops[i - 1], stops[i], t);
    }
    return stops.back().color;
}

Color sample(const Source& source, Point p)
{
    if (auto* lin = std::get_if<LinearSource>(&source)) {
        const float dx = lin->x1 - lin->x0, dy = lin->y1 - lin->y0;
        const float len2 = dx * dx + dy * dy;
        if (!(len2 > 0)) return {};
        return stop_color(lin->stops, ((p.x - lin->x0) * dx + (p.y - lin->y0) * dy) / len2);
    }
    if (auto* rad = std::get_if<RadialSource>(&source))
        return stop_color(rad->stops, float(radial_t(*rad, p.x - rad->x0, p.y - rad->y0)));
    if (auto* con = std::get_if<ConicSource>(&source))
        return stop_color(con->stops, float(conic_t(*con, p.x, p.y)));
    return pattern_texel(std::get<PatternSource>(source), p.x, p.y);
}

RowShader::RowShader(const Source& source, const Matrix& inverse, RasterMode mode)
    : m_source(source)
    , m_inverse(inverse)
{
    if (mode != RasterMode::Fast) return;
    const std::vector<GradientStop>* stops = stops_of(source);
    if (!stops) return;
    m_table.assign(kTableSize, 0);
    if (stops->empty()) return;
    // The stops' segments are walked once: entry i holds stop_color(i / (kTableSize - 1)).
    size_t seg = 1;
    for (uint32_t i = 0; i < kTableSize; ++i) {
        const float t = float(i) / float(kTableSize - 1);
        Color c;
        if (t <= stops->front().offset) {
            c = stops->front().color;
        } else {
            while (seg < stops->size() && t > (*stops)[seg].offset)
                ++seg;
            c = seg < stops->size() ? mix((*stops)[seg - 1], (*stops)[seg], t)
                                    : stops->back().color;
        }
        m_table[i] = c.word();
    }
}

void RowShader::shade_from_table(uint32_t y, uint32_t x0, uint32_t count, uint32_t* out) const
{
    const Matrix& m = m_inverse;
    // User-space position of the first pixel's centre; each step right adds (a, b).
    const double cy = double(y) + 0.5;
    const double ux = double(m.a) * (double(x0) + 0.5) + double(m.c) * cy + m.e;
    const double uy = double(m.b) * (double(x0) + 0.5) + double(m.d) * cy + m.f;
    // Table lookups of a run of parameters (NaN paints nothing).
    auto look_up = [&](const float* t) {
        const uint32_t* table = m_table.data();
        for (uint32_t i = 0; i < count; ++i) {
            const float v = t[i];
            out[i] = v == v
                ? table[uint32_t(std::clamp(v, 0.0f, 1.0f) * float(kTableSize - 1) + 0.5f)]
                : 0u;
        }
    };
    thread_local std::vector<float> t_params;
    if (t_params.size() < count) t_params.resize(count);
    float* t = t_params.data();
    if (auto* lin = std::get_if<LinearSource>(&m_source)) {
        const float dx = lin->x1 - lin->x0, dy = lin->y1 - lin->y0;
        const float len2 = dx * dx + dy * dy;
        if (!(len2 > 0)) {
            std::fill_n(out, count, 0u);
            return;
        }
        // t is affine along the row.
        const double t0 = ((ux - lin->x0) * dx + (uy - lin->y0) * dy) / len2;
        const double dt = (double(m.a) * dx + double(m.b) * dy) / len2;
        for (uint32_t i = 0; i < count; ++i)
            t[i] = float(t0 + dt * double(i));
        look_up(t);
        return;
    }
    if (auto* rad = std::get_if<RadialSource>(&m_source)) {
        const double cdx = double(rad->x1) - rad->x0, cdy = double(rad->y1) - rad->y0,
                     dr = double(rad->r1) - rad->r0;
        const double a = cdx * cdx + cdy * cdy - dr * dr;
        if (std::abs(a) < 1e-9) {
            for (uint32_t i = 0; i < count; ++i)
                t[i] = float(
                    radial_t(*rad, ux + double(m.a) * i - rad->x0, uy + double(m.b) * i - rad->y0));
            look_up(t);
            return;
        }
        // The quadratic's larger root where its radius is not negative, else the smaller
        // (for a < 0 only the larger), branch-free so the loop runs in vector lanes.
        const float fa = float(a), inv_a = float(1 / a), fcdx = float(cdx), fcdy = float(cdy);
        const float fdr = float(dr), r0 = rad->r0, r0dr = float(rad->r0 * dr),
                    r0sq = float(double(rad->r0) * rad->r0);
        const float px0 = float(ux - rad->x0), py0 = float(uy - rad->y0), sx = m.a, sy = m.b;
        const bool negative_a = a < 0;
        for (uint32_t i = 0; i < count; ++i) {
            const float pdx = px0 + sx * float(i), pdy = py0 + sy * float(i);
            const float b = pdx * fcdx + pdy * fcdy + r0dr;
            const float c = pdx * pdx + pdy * pdy - r0sq;
            const float disc = b * b - fa * c;
            const float root = std::sqrt(std::max(disc, 0.0f));
            const float w1 = (b + root) * inv_a, w2 = (b - root) * inv_a;
            const float hi = std::max(w1, w2), lo = std::min(w1, w2);
            const float w = (negative_a || r0 + hi * fdr >= 0) ? hi : lo;
            t[i] = disc >= 0 && r0 + w * fdr >= 0 ? w : NAN;
        }
        look_up(t);
        return;
    }
    if (auto* con = std::get_if<ConicSource>(&m_source)) {
        for (uint32_t i = 0; i < count; ++i)
            t[i] = float(conic_t(*con, ux + double(m.a) * i, uy + double(m.b) * i));
        look_up(t);
        return;
    }
    const auto& pat = std::get<PatternSource>(m_source);
    for (uint32_t i = 0; i < count; ++i) {
        // The same float position the single-point sampler sees.
        const Point p = m.map(float(x0 + i) + 0.5f, float(y) + 0.5f);
        out[i] = pattern_texel(pat, p.x, p.y).word();
    }
}

void RowShader::shade(uint32_t y, uint32_t x0, uint32_t count, uint32_t* out) const
{
    if (!m_table.empty()) {
        shade_from_table(y, x0, count, out);
        return;
    }
    // Each pixel is sampled exactly as a single point is (the game's GPU route reproduces
    // these bytes), with the source's kind chosen once per row.
    const Matrix& m = m_inverse;
    const float cy = float(y) + 0.5f;
    auto at = [&](uint32_t i) { return m.map(float(x0 + i) + 0.5f, cy); };
    if (auto* lin = std::get_if<LinearSource>(&m_source)) {
        const float dx = lin->x1 - lin->x0, dy = lin->y1 - lin->y0;
        const float len2 = dx * dx + dy * dy;
        if (!(len2 > 0)) {
            std::fill_n(out, count, 0u);
            return;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const Point p = at(i);
            out[i] = stop_color(lin->stops, ((p.x - lin->x0) * dx + (p.y - lin->y0) * dy) / len2)
                         .word();
        }
        return;
    }
    if (auto* rad = std::get_if<RadialSource>(&m_source)) {
        for (uint32_t i = 0; i < count; ++i) {
            const Point p = at(i);
            out[i] = stop_color(rad->stops, float(radial_t(*rad, p.x - rad->x0, p.y - rad->y0)))
                         .word();
        }
        return;
    }
    if (auto* con = std::get_if<ConicSource>(&m_source)) {
        for (uint32_t i = 0; i < count; ++i) {
            const Point p = at(i);
            out[i] = stop_color(con->stops, float(conic_t(*con, p.x, p.y))).word();
        }
        return;
    }
    const auto& pat = std::get<PatternSource>(m_source);
    for (uint32_t i = 0; i < count; ++i) {
        const Point p = at(i);
        out[i] = pattern_texel(pat, p.x, p.y).word();
    }
}

} // namespace zrv::components::canvas::gradient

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

RowShader::RowShader(const Source& source, const Matrix& inverse)
    : m_source(source)
    , m_inverse(inverse)
{
}

void RowShader::shade(uint32_t y, uint32_t x0, uint32_t count, uint32_t* out) const
{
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

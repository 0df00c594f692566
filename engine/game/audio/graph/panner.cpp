/*
 * Pans its first input to two channels by the angle, distance and cone of a source relative to a
 * listener. Each quantum, process() turns the parameters into Gains and mixes the input with them.
 * If a parameter varies, the gains are worked out for every frame; otherwise one set serves the
 * whole quantum and is reused until a value, the mono or stereo layout or the settings change.
 */
#include "engine/game/audio/graph/panner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zrv::game::audio::graph {

namespace {

struct V3 {
    double x { 0 }, y { 0 }, z { 0 };
};
V3 sub(V3 a, V3 b)
{
    return { a.x - b.x, a.y - b.y, a.z - b.z };
}
double dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 cross(V3 a, V3 b)
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}
double norm(V3 a)
{
    return std::sqrt(dot(a, a));
}
V3 scale(V3 a, double k)
{
    return { a.x * k, a.y * k, a.z * k };
}
// A zero vector comes back unchanged, so a degenerate direction yields zero dot products instead
// of NaN.
V3 normalised(V3 a)
{
    const double n = norm(a);
    return n > 0 ? scale(a, 1.0 / n) : a;
}
constexpr double kDeg = 57.29577951308232;

} // namespace

Panner::Gains Panner::gains(
    const msg::Panner& st, const std::vector<Param>& p, std::size_t j, bool stereo)
{
    // The order is source position, source orientation, listener position, listener forward,
    // listener up; a missing parameter reads as 0.
    auto v = [&](std::size_t i) { return i < p.size() ? double(p[i].values[j]) : 0.0; };
    const V3 S { v(0), v(1), v(2) };
    const V3 O { v(3), v(4), v(5) };
    const V3 L { v(6), v(7), v(8) };
    V3 F { v(9), v(10), v(11) };
    const V3 U { v(12), v(13), v(14) };
    const V3 toward = sub(S, L);
    const double d = norm(toward);
    double azimuth = 0;
    if (d > 0) {
        V3 dir = scale(toward, 1.0 / d);
        const V3 R = normalised(cross(F, U));
        F = normalised(F);
        // Rebuilt at right angles to F, because U may be tilted. Taking its share out of dir
        // leaves only the horizontal direction.
        const V3 up = cross(R, F);
        dir = normalised(sub(dir, scale(up, dot(dir, up))));
        // The angle a starts at 0 on the right, passes 90 in front and 180 on the left, and
        // exceeds 180 behind. The remap centres it on the front: right gives 90, left -90,
        // straight behind (270) -180.
        double a = std::acos(std::clamp(dot(dir, R), -1.0, 1.0)) * kDeg;
        if (dot(dir, F) < 0) a = 360 - a;
        azimuth = (a >= 0 && a <= 270) ? 90 - a : 450 - a;
    }
    const double r = st.ref_distance, m = st.max_distance, rho = st.rolloff;
    double dist_gain = 1;
    switch (st.model) {
    case 0: {
        const double lo = std::min(r, m), hi = std::max(r, m);
        // Equal limits would divide by zero, so the gain stays 1. With r = 1, m = 11, rho = 1 and
        // d = 6 it is 1 - 5 / 10 = 0.5.
        if (lo != hi)
            dist_gain
                = 1 - (std::min(hi, std::max(d, lo)) - lo) * std::clamp(rho, 0.0, 1.0) / (hi - lo);
        break;
    }
    case 2:
        if (r > 0) dist_gain = std::pow(std::max(d, r) / r, -rho);
        break;
    default:
        if (r > 0) dist_gain = r / (r + (std::max(d, r) - r) * rho);
        break;
    }
    double cone = 1;
    const double on = norm(O);
    if (on > 0 && !(st.cone_inner == 360 && st.cone_outer == 360)) {
        const V3 to_listener = d > 0 ? scale(sub(L, S), 1.0 / d) : V3 {};
        const double theta = std::abs(
            std::acos(std::clamp(dot(to_listener, scale(O, 1.0 / on)), -1.0, 1.0)) * kDeg);
        // The settings are full angles but theta is measured from the axis, hence the halves.
        // Inner 90, outer 180, outer gain 0 and theta 67.5 give t = 0.5 and a cone gain of 0.5.
        const double hi = std::abs(st.cone_inner) / 2, ho = std::abs(st.cone_outer) / 2;
        if (theta <= hi)
            cone = 1;
        else if (theta >= ho)
            cone = st.cone_outer_gain;
        else {
            const double t = (theta - hi) / (ho - hi);
            cone = 1 - t + t * st.cone_outer_gain;
        }
    }
    azimuth = std::clamp(azimuth, -180.0, 180.0);
    // Folds the rear onto the front: 150 becomes 30 and -150 becomes -30.
    if (azimuth < -90)
        azimuth = -180 - azimuth;
    else if (azimuth > 90)
        azimuth = 180 - azimuth;
    double x;
    // For stereo, azimuth 0 gives x = 1 and leaves both channels in place, while -90 gives x = 0
    // and moves the right channel wholly to the left. Mono at 0 gives x = 0.5, about 0.707 per
    // side.
    if (stereo)
        x = azimuth <= 0 ? (azimuth + 90) / 90 : azimuth / 90;
    else
        x = (azimuth + 90) / 180;
    Gains g;
    g.left = static_cast<float>(std::cos(x * std::numbers::pi / 2));
    g.right = static_cast<float>(std::sin(x * std::numbers::pi / 2));
    g.side = stereo && azimuth <= 0;
    g.overall = static_cast<float>(dist_gain * cone);
    return g;
}

bool Panner::process(const ProcessCtx&, const std::vector<Bus>& inputs, std::vector<Param>& params,
    std::vector<Bus>& outputs)
{
    if (inputs.empty() || outputs.empty()) return false;
    const Bus& in = inputs[0];
    Bus& out = outputs[0];
    out.set_channels(std::min<std::size_t>(out.capacity(), 2));
    if (out.channels() < 2 || in.channels() == 0) {
        out.reset(out.channels());
        return false;
    }
    const bool stereo = in.channels() >= 2;
    const bool per_frame
        = std::any_of(params.begin(), params.end(), [](const Param& p) { return p.varies; });
    Gains g;
    if (per_frame) {
        g = gains(m_settings, params, 0, stereo);
        m_cached = false;
    } else {
        // A still source and listener: the trigonometry of the last quantum holds.
        bool same = m_cached && m_last_stereo == stereo;
        // Does not stop at the first difference, since m_last must hold the complete new set for
        // the next comparison.
        for (std::size_t i = 0; i < m_last.size(); ++i) {
            const float v = i < params.size() ? params[i].values[0] : 0.0f;
            same = same && v == m_last[i];
            m_last[i] = v;
        }
        if (!same) {
            m_last_gains = gains(m_settings, params, 0, stereo);
            m_last_stereo = stereo;
            m_cached = true;
        }
        g = m_last_gains;
    }
    float* l = out.channel(0);
    float* r = out.channel(1);
    const float* il = in.channel(0);
    const float* ir = stereo ? in.channel(1) : il;
    for (std::size_t j = 0; j < kQuantum; ++j) {
        if (per_frame) g = gains(m_settings, params, j, stereo);
        if (!stereo) {
            l[j] = g.overall * g.left * il[j];
            r[j] = g.overall * g.right * il[j];
        } else if (g.side) {
            l[j] = g.overall * (il[j] + g.left * ir[j]);
            r[j] = g.overall * g.right * ir[j];
        } else {
            l[j] = g.overall * g.left * il[j];
            r[j] = g.overall * (ir[j] + g.right * il[j]);
        }
    }
    return false;
}

std::optional<Retired> Panner::msg(Msg& m)
{
    if (auto* p = std::get_if<msg::Panner>(&m)) {
        m_settings = *p;
        // The comparison in process() does not cover the settings, so the cached gains must be
        // dropped here.
        m_cached = false;
        return std::nullopt;
    }
    return release_msg(m);
}

} // namespace zrv::game::audio::graph

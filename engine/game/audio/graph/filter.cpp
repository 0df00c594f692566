/*
 * Computes second-order filter coefficients and runs two recursive filters over audio blocks.
 * Biquad::process() gets its set from coefficients(), for every frame when a parameter varies or
 * once for a steady quantum, and applies it with per-channel state carried over between calls.
 * Iir::process() uses coefficients fixed in the constructor and keeps its past samples in rings.
 * Both filter at most eight channels, let further ones pass, and put each result through flush().
 */
#include "engine/game/audio/graph/filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/game/audio/graph/effects.h"

namespace zrv::game::audio::graph {

FilterKind filter_kind_from(std::uint8_t n)
{
    // 7 is Allpass, and any larger number is treated as Allpass too.
    return n < 7 ? static_cast<FilterKind>(n) : FilterKind::Allpass;
}

Coeffs coefficients(
    FilterKind kind, double f, double detune, double q, double g, double sample_rate)
{
    const double nyq = sample_rate * 0.5;
    // Detune is in cents: 1200 doubles the frequency.
    double corner = f * std::pow(2.0, detune / 1200.0);
    // Also catches NaN; the next line holds the corner at half the sample rate.
    if (!(corner >= 0)) corner = 0;
    if (corner > nyq) corner = nyq;
    const double w = nyq > 0 ? corner / nyq : 0;
    const double omega = std::numbers::pi * w;
    const double c = std::cos(omega), s = std::sin(omega);
    const double A = std::pow(10.0, g / 40.0);
    const Coeffs identity {};
    const Coeffs zero { 0, 0, 0, 0, 0 };
    // The returned set assumes a0 = 1, which is why Biquad::process() never divides.
    auto norm = [](double b0, double b1, double b2, double a0, double a1, double a2) {
        return Coeffs { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    };
    switch (kind) {
    case FilterKind::Lowpass:
    case FilterKind::Highpass: {
        const bool low = kind == FilterKind::Lowpass;
        // At the band edges fixed sets replace the formulas: a lowpass passes everything at nyq
        // and nothing at 0, a highpass the reverse.
        if (w >= 1) return low ? identity : zero;
        if (w <= 0) return low ? zero : identity;
        // Here q is in decibels: 0 gives alpha = s / 2, and 20 gives s / 20.
        const double alpha = s / (2 * std::pow(10.0, q / 20.0));
        const double a0 = 1 + alpha;
        if (low) return norm((1 - c) / 2, 1 - c, (1 - c) / 2, a0, -2 * c, 1 - alpha);
        return norm((1 + c) / 2, -(1 + c), (1 + c) / 2, a0, -2 * c, 1 - alpha);
    }
    case FilterKind::Bandpass:
    case FilterKind::Peaking:
    case FilterKind::Notch:
    case FilterKind::Allpass: {
        // q is a plain divisor for these kinds, so zero, negative and NaN values must leave first.
        if (!(q > 0) || !(w > 0 && w < 1)) return identity;
        const double alpha = s / (2 * q);
        const double a0 = 1 + alpha;
        switch (kind) {
        case FilterKind::Bandpass:
            return norm(alpha, 0, -alpha, a0, -2 * c, 1 - alpha);
        case FilterKind::Notch:
            return norm(1, -2 * c, 1, a0, -2 * c, 1 - alpha);
        case FilterKind::Allpass:
            return norm(1 - alpha, -2 * c, 1 + alpha, a0, -2 * c, 1 - alpha);
        default:
            // Peaking: a gain of 0 makes A = 1, and numerator and denominator become equal.
            return norm(1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
        }
    }
    case FilterKind::Lowshelf:
    case FilterKind::Highshelf: {
        if (!(w > 0 && w < 1)) return identity;
        // The shelves ignore q and use a fixed slope.
        const double alpha = (s / 2) * std::sqrt(2.0);
        const double beta = 2 * std::sqrt(A) * alpha;
        if (kind == FilterKind::Lowshelf)
            return norm(A * ((A + 1) - (A - 1) * c + beta), 2 * A * ((A - 1) - (A + 1) * c),
                A * ((A + 1) - (A - 1) * c - beta), (A + 1) + (A - 1) * c + beta,
                -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - beta);
        return norm(A * ((A + 1) + (A - 1) * c + beta), -2 * A * ((A - 1) + (A + 1) * c),
            A * ((A + 1) + (A - 1) * c - beta), (A + 1) - (A - 1) * c + beta,
            2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - beta);
    }
    }
    return identity;
}

namespace {

double flush(double y)
{
    // Stops a fading recursion from running on through ever smaller values; NaN fails the
    // comparison and is returned as it is.
    return std::abs(y) < 1e-30 ? 0.0 : y;
}

} // namespace

bool Biquad::process(const ProcessCtx& ctx, const std::vector<Bus>& inputs,
    std::vector<Param>& params, std::vector<Bus>& outputs)
{
    if (inputs.empty() || outputs.empty() || params.size() < 4) return false;
    Bus& out = outputs[0];
    const Bus& in = inputs[0];
    const bool per_frame
        = params[0].varies || params[1].varies || params[2].varies || params[3].varies;
    // Filtered in place when the coefficients move; otherwise read from the input.
    if (per_frame)
        copy_through(in, out);
    else
        out.set_channels(std::min(out.capacity(), in.channels()));
    auto at = [&](std::size_t j) {
        return coefficients(m_kind, params[0].values[j], params[1].values[j], params[2].values[j],
            params[3].values[j], ctx.sample_rate);
    };
    Coeffs k;
    if (per_frame) {
        m_cached = false;
    } else {
        const std::array<float, 4> now { params[0].values[0], params[1].values[0],
            params[2].values[0], params[3].values[0] };
        // The key holds neither the kind nor the sample rate: msg() clears m_cached for the first,
        // and the second has to stay constant. NaN never equals itself, so a NaN parameter
        // recomputes in every steady quantum.
        if (!m_cached || now != m_last) {
            m_last_coeffs = at(0);
            m_last = now;
            m_cached = true;
        }
        k = m_last_coeffs;
    }
    const std::size_t nch = std::min<std::size_t>(out.channels(), 8);
    if (per_frame) {
        for (std::size_t j = 0; j < kQuantum; ++j) {
            // Frames form the outer loop so that one set of coefficients serves all channels.
            k = at(j);
            for (std::size_t c = 0; c < nch; ++c) {
                State& s = m_state[c];
                float* o = out.channel(c);
                const double x = o[j];
                const double y
                    = flush(k.b0 * x + k.b1 * s.x1 + k.b2 * s.x2 - k.a1 * s.y1 - k.a2 * s.y2);
                s.x2 = s.x1;
                s.x1 = x;
                s.y2 = s.y1;
                s.y1 = y;
                o[j] = static_cast<float>(y);
            }
        }
        return false;
    }
    // Channels past the eighth pass unfiltered.
    for (std::size_t c = nch; c < out.channels(); ++c)
        std::copy_n(in.channel(c), kQuantum, out.channel(c));
    auto step = [&k](State& s, double x) {
        const double y = flush(k.b0 * x + k.b1 * s.x1 + k.b2 * s.x2 - k.a1 * s.y1 - k.a2 * s.y2);
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        return y;
    };
    std::size_t c = 0;
    // Two channels at a time: their recursions are independent, so they overlap.
    for (; c + 1 < nch; c += 2) {
        // The recursion works on local copies; without the write-back below, the next quantum
        // would start from stale history.
        State a = m_state[c], b = m_state[c + 1];
        const float *ia = in.channel(c), *ib = in.channel(c + 1);
        float *oa = out.channel(c), *ob = out.channel(c + 1);
        for (std::size_t j = 0; j < kQuantum; ++j) {
            oa[j] = static_cast<float>(step(a, ia[j]));
            ob[j] = static_cast<float>(step(b, ib[j]));
        }
        m_state[c] = a;
        m_state[c + 1] = b;
    }
    // Picks up the last channel when the count is odd.
    for (; c < nch; ++c) {
        State s = m_state[c];
        const float* i = in.channel(c);
        float* o = out.channel(c);
        for (std::size_t j = 0; j < kQuantum; ++j)
            o[j] = static_cast<float>(step(s, i[j]));
        m_state[c] = s;
    }
    return false;
}

std::optional<Retired> Biquad::msg(Msg& m)
{
    if (auto* k = std::get_if<msg::Kind>(&m)) {
        m_kind = filter_kind_from(k->kind);
        m_cached = false;
        return std::nullopt;
    }
    return release_msg(m);
}

Iir::Iir(std::span<const double> ff, std::span<const double> fb)
{
    // A missing or zero leading feedback value counts as 1. Coefficients past the first 20 are
    // dropped below.
    const double div = (!fb.empty() && fb[0] != 0) ? fb[0] : 1.0;
    m_nb = std::min(ff.size(), kMax);
    m_na = std::min(fb.size(), kMax);
    for (std::size_t i = 0; i < m_nb; ++i)
        m_b[i] = ff[i] / div;
    for (std::size_t i = 0; i < m_na; ++i)
        m_a[i] = fb[i] / div;
}

bool Iir::process(const ProcessCtx&, const std::vector<Bus>& inputs, std::vector<Param>&,
    std::vector<Bus>& outputs)
{
    if (inputs.empty() || outputs.empty()) return false;
    Bus& out = outputs[0];
    copy_through(inputs[0], out);
    // The shorter list reads as zeros up to M, since both arrays start zeroed.
    const std::size_t M = std::max(m_nb, m_na);
    const std::size_t nch = std::min<std::size_t>(out.channels(), 8);
    for (std::size_t c = 0; c < nch; ++c) {
        float* o = out.channel(c);
        std::size_t idx = m_index;
        auto& xh = m_x[c];
        auto& yh = m_y[c];
        for (std::size_t j = 0; j < kQuantum; ++j) {
            const double x = o[j];
            double y = m_b[0] * x;
            for (std::size_t k = 1; k < M; ++k) {
                // Slot of the sample k steps back; adding kMax first keeps the unsigned value from
                // wrapping, so idx 0 and k 1 give 19.
                const std::size_t h = (idx + kMax - k) % kMax;
                y += m_b[k] * xh[h] - m_a[k] * yh[h];
            }
            y = flush(y);
            xh[idx] = x;
            yh[idx] = y;
            idx = (idx + 1) % kMax;
            o[j] = static_cast<float>(y);
        }
    }
    // Moved only after the loop, because every channel starts from the same position. 128 steps
    // around a ring of 20 advance it by 8.
    m_index = (m_index + kQuantum) % kMax;
    return false;
}

} // namespace zrv::game::audio::graph

/*
 * Turns harmonic coefficients into band-limited wave tables and plays them as a scheduled
 * oscillator. A built-in shape is first written as coefficients, then goes through from_coeffs,
 * which makes tables with progressively fewer harmonics. For each quantum the oscillator asks its
 * Schedule which frames to render, picks two neighbouring tables by frequency and blends them as
 * the phase runs on. When a span reports an end, the caller must set done itself, or the next
 * quantum would report that end again.
 */
#include "engine/game/audio/graph/osc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/base/numeric.h"
#include "engine/game/audio/graph/fft.h"

namespace zrv::game::audio::graph {

std::optional<Builtin> parse_builtin(std::string_view name)
{
    if (name == "sine") return Builtin::Sine;
    if (name == "square") return Builtin::Square;
    if (name == "sawtooth") return Builtin::Sawtooth;
    if (name == "triangle") return Builtin::Triangle;
    return std::nullopt;
}

std::size_t WaveTables::length_for(double sample_rate)
{
    if (sample_rate <= 24000) return 2048;
    if (sample_rate <= 88200) return 4096;
    return 16384;
}

// Three tables per octave of table length: 4096 is twelve octaves and gives 36 tables.
std::size_t WaveTables::count_for(std::size_t len)
{
    return static_cast<std::size_t>(std::floor(3.0 * std::log2(double(len))));
}

std::shared_ptr<const WaveTables> WaveTables::from_coeffs(
    std::span<const double> re, std::span<const double> im, bool disable, double sample_rate)
{
    auto w = std::make_shared<WaveTables>();
    const std::size_t len = length_for(sample_rate);
    const std::size_t half = len / 2;
    const std::size_t count = count_for(len);
    const std::size_t n = std::min(re.size(), im.size());
    w->len = len;
    w->inc = double(len) / sample_rate;
    w->f0 = (sample_rate / 2.0) / double(half);
    w->tables.resize(count);
    std::vector<double> xr(len), xi(len);
    std::vector<std::vector<double>> raw(count);
    double peak = 0;
    for (std::size_t t = 0; t < count; ++t) {
        std::fill(xr.begin(), xr.end(), 0.0);
        std::fill(xi.begin(), xi.end(), 0.0);
        // The harmonic limit halves every three tables: with half = 2048, table 3 keeps up to
        // 1024. The caps below bound it by the coefficients supplied and keep it under the bin at
        // half, which would be its own mirror.
        std::size_t k_max
            = saturate_floor<std::size_t>(double(half) * std::pow(2.0, -double(t) / 3.0));
        if (n == 0)
            k_max = 0;
        else
            k_max = std::min(k_max, n - 1);
        k_max = std::min(k_max, half - 1);
        // Bin 0 stays zero, so a constant offset is dropped. Each mirrored bin is the complex
        // conjugate, which makes the result real, so keeping xr alone loses nothing.
        for (std::size_t k = 1; k <= k_max; ++k) {
            xr[k] = re[k] / 2;
            xi[k] = -im[k] / 2;
            xr[len - k] = re[k] / 2;
            xi[len - k] = im[k] / 2;
        }
        fft(xr, xi, true);
        raw[t] = xr;
        // The fullest table alone sets the peak; one scale for all tables keeps levels consistent
        // when the oscillator blends between them.
        if (t == 0)
            for (double v : xr)
                peak = std::max(peak, std::abs(v));
    }
    const double scale = (!disable && peak > 0) ? 1.0 / peak : 1.0;
    for (std::size_t t = 0; t < count; ++t) {
        w->tables[t].resize(len);
        for (std::size_t i = 0; i < len; ++i)
            w->tables[t][i] = static_cast<float>(raw[t][i] * scale);
    }
    return w;
}

std::shared_ptr<const WaveTables> WaveTables::builtin(Builtin wave, double sample_rate)
{
    // Must stay half of length_for at the same rate limits, so that the coefficients reach as far
    // as the fullest table can use.
    const std::size_t n = sample_rate <= 24000 ? 1024 : (sample_rate <= 88200 ? 2048 : 8192);
    std::vector<double> re(n, 0.0), im(n, 0.0);
    const double pi = std::numbers::pi;
    for (std::size_t k = 1; k < n; ++k) {
        const double kd = double(k);
        switch (wave) {
        case Builtin::Sine:
            im[k] = k == 1 ? 1.0 : 0.0;
            break;
        case Builtin::Square:
            im[k] = (k % 2 == 1) ? 4.0 / (kd * pi) : 0.0;
            break;
        case Builtin::Sawtooth:
            im[k] = ((k % 2 == 1) ? 1.0 : -1.0) * 2.0 / (kd * pi);
            break;
        case Builtin::Triangle:
            im[k] = 8.0 * std::sin(kd * pi / 2.0) / ((kd * pi) * (kd * pi));
            break;
        }
    }
    return from_coeffs(re, im, false, sample_rate);
}

std::uint64_t Schedule::frame_of(double seconds, double sample_rate)
{
    double x = sample_rate * seconds;
    // The negated test also turns a NaN time into frame 0.
    if (!(x > 0)) x = 0;
    const double r = std::round(x);
    // A product that rounding left at 480.0000000001 gives 480, not 481, while 480.5 still goes up
    // to 481.
    if (std::abs(x - r) <= 1e-6) return saturate_cast<std::uint64_t>(r);
    return saturate_ceil<std::uint64_t>(x);
}

std::optional<Schedule::Span> Schedule::span(std::uint64_t q0, double sample_rate, bool& ended)
{
    ended = false;
    if (done || !start) return std::nullopt;
    const std::uint64_t s = frame_of(*start, sample_rate);
    std::optional<std::uint64_t> e;
    if (stop) e = frame_of(*stop, sample_rate);
    // Tested before the start time, so a source whose stop comes first still reports its end. A
    // stop exactly on a quantum boundary is also reported here, at the head of the following
    // quantum.
    if (e && *e <= q0) {
        done = true;
        ended = true;
        return std::nullopt;
    }
    if (s >= q0 + kQuantum) return std::nullopt;
    Span sp;
    sp.from = s > q0 ? static_cast<std::size_t>(s - q0) : 0;
    sp.to = kQuantum;
    if (e && *e < q0 + kQuantum) {
        sp.to = static_cast<std::size_t>(*e - q0);
        sp.ends = true;
    }
    // A stop earlier than the start within one quantum gives an empty span, with ends still set.
    if (sp.to < sp.from) sp.to = sp.from;
    return sp;
}

bool Oscillator::process(const ProcessCtx& ctx, const std::vector<Bus>&, std::vector<Param>& params,
    std::vector<Bus>& outputs)
{
    if (outputs.empty()) return false;
    Bus& out = outputs[0];
    out.reset(1);
    bool ended = false;
    auto sp = m_schedule.span(ctx.frame, ctx.sample_rate, ended);
    if (!sp) return ended;
    // With nothing to play the quantum renders no samples, but a due end is still reported.
    if (!m_tables || m_tables->tables.empty() || params.size() < 2) {
        if (sp->ends) m_schedule.done = true;
        return sp->ends;
    }
    const WaveTables& w = *m_tables;
    const std::size_t count = w.tables.size();
    const std::size_t len = w.len;
    const double nyquist = ctx.sample_rate / 2;
    const Param& freq = params[0];
    const Param& detune = params[1];
    const bool per_frame = freq.varies || detune.varies;
    double f = 0, wgt = 0;
    std::size_t ti = 0, tj = 0;
    // The table position is 3 * log2(|f| / f0) + 1, where the added step keeps the top harmonic of
    // the fuller table below half the sample rate. At 48000 Hz, a 440 Hz tone gives about 16.69:
    // tables 16 and 17 weighted 0.31 and 0.69, and table 16 stops at harmonic 50, which is 22000
    // Hz.
    auto compute = [&](std::size_t j) {
        f = double(freq.values[j]) * std::pow(2.0, double(detune.values[j]) / 1200.0);
        if (f > nyquist)
            f = nyquist;
        else if (f < -nyquist)
            f = -nyquist;
        double cents = -1200;
        const double af = std::abs(f);
        // Zero keeps the -1200 default and so lands on table 0. NaN must become 0 because f is
        // added to the phase, which would then stay NaN.
        if (af > 0 && !std::isnan(f))
            cents = 1200.0 * std::log2(af / w.f0);
        else if (std::isnan(f))
            f = 0;
        double c = cents / 400.0 + 1.0;
        if (!(c >= 0)) c = 0;
        if (c > double(count - 1)) c = double(count - 1);
        ti = static_cast<std::size_t>(std::floor(c));
        tj = ti + 1 < count ? ti + 1 : ti;
        wgt = c - double(ti);
    };
    compute(0);
    float* o = out.channel(0);
    // Relies on len being a power of two. The mask also wraps a phase that rounding brought up to
    // len back to index 0.
    const std::size_t mask = len - 1;
    for (std::size_t j = sp->from; j < sp->to; ++j) {
        if (per_frame) compute(j);
        const double p = m_phase;
        const double fk = std::floor(p);
        const double r = p - fk;
        const std::size_t a = static_cast<std::size_t>(saturate_cast<std::int64_t>(fk)) & mask;
        const std::size_t b = (a + 1) & mask;
        const float* ta = w.tables[ti].data();
        const float* tb = w.tables[tj].data();
        const double si = (1 - r) * ta[a] + r * ta[b];
        const double sj = (1 - r) * tb[a] + r * tb[b];
        o[j] = static_cast<float>((1 - wgt) * si + wgt * sj);
        m_phase += f * w.inc;
        m_phase -= std::floor(m_phase / double(len)) * double(len);
    }
    if (sp->ends) m_schedule.done = true;
    return sp->ends;
}

std::optional<Retired> Oscillator::msg(Msg& m)
{
    if (auto* w = std::get_if<msg::Wave>(&m)) {
        if (!w->tables) return std::nullopt;
        // The old tables are handed back rather than dropped here, so their memory is not freed on
        // the audio thread.
        std::shared_ptr<const WaveTables> old = std::exchange(m_tables, std::move(w->tables));
        if (old) return Retired { std::move(old) };
        return std::nullopt;
    }
    if (auto* s = std::get_if<msg::Start>(&m)) {
        m_schedule.on_start(s->when);
        return std::nullopt;
    }
    if (auto* s = std::get_if<msg::Stop>(&m)) {
        m_schedule.on_stop(s->when);
        return std::nullopt;
    }
    return release_msg(m);
}

} // namespace zrv::game::audio::graph

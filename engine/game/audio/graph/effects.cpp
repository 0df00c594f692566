/*
 * Implements the gain, delay, shaping, pass-through and silence nodes. Gain and shaper begin with
 * copy_through() and then work in place on the output, while the delay keeps its own sample
 * history between calls. No process() here allocates, and each returns false. A replaced shaper
 * curve is handed back to the caller instead of being freed.
 */
#include "engine/game/audio/graph/effects.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/base/numeric.h"

namespace zrv::game::audio::graph {

// set_channels() also ends any view the output had, so later reads see the copied samples.
void copy_through(const Bus& in, Bus& out)
{
    // Every channel in use is overwritten: no need to clear them first.
    out.set_channels(std::min(out.capacity(), in.channels()));
    for (std::size_t c = 0; c < out.channels(); ++c)
        std::copy_n(in.channel(c), kQuantum, out.channel(c));
}

bool Gain::process(const ProcessCtx&, const std::vector<Bus>& inputs, std::vector<Param>& params,
    std::vector<Bus>& outputs)
{
    if (inputs.empty() || outputs.empty() || params.empty()) return false;
    Bus& out = outputs[0];
    copy_through(inputs[0], out);
    const Param& g = params[0];
    for (std::size_t c = 0; c < out.channels(); ++c) {
        float* o = out.channel(c);
        if (g.varies) {
            for (std::size_t i = 0; i < kQuantum; ++i)
                o[i] *= g.values[i];
        } else {
            // A steady gain is taken from the first entry alone.
            const float k = g.values[0];
            for (std::size_t i = 0; i < kQuantum; ++i)
                o[i] *= k;
        }
    }
    return false;
}

std::unique_ptr<Delay> Delay::create(double sample_rate, double max_delay)
{
    std::unique_ptr<Delay> d(new (std::nothrow) Delay());
    if (!d) return nullptr;
    d->m_len = saturate_ceil<std::size_t>(max_delay * sample_rate) + 130;
    // Limits each line to 2^28 samples, which is 1 GiB of floats.
    if (d->m_len > (std::size_t(1) << 28)) return nullptr;
    d->m_left.reset(new (std::nothrow) float[d->m_len]());
    d->m_right.reset(new (std::nothrow) float[d->m_len]());
    if (!d->m_left || !d->m_right) return nullptr;
    d->m_max_delay = max_delay;
    return d;
}

bool Delay::process(const ProcessCtx& ctx, const std::vector<Bus>& inputs,
    std::vector<Param>& params, std::vector<Bus>& outputs)
{
    if (inputs.empty() || outputs.empty() || params.empty()) return false;
    const Bus& in = inputs[0];
    Bus& out = outputs[0];
    const bool mono = in.channels() < 2;
    // An input without channels counts as mono: zeros enter the lines and the stored sound still
    // plays out.
    out.reset(mono ? 1 : std::min<std::size_t>(out.capacity(), 2));
    const Param& dt = params[0];
    const float* in_l = in.channels() > 0 ? in.channel(0) : nullptr;
    // Mono input fills both lines alike, so a later switch to stereo finds history on both sides.
    const float* in_r = mono ? in_l : in.channel(1);
    float* out_l = out.channel(0);
    float* out_r = out.channels() > 1 ? out.channel(1) : nullptr;
    const double len = double(m_len);
    for (std::size_t i = 0; i < kQuantum; ++i) {
        // Written before the read below, so a delay of 0 can return the current sample.
        m_left[m_write] = in_l ? in_l[i] : 0.0f;
        m_right[m_write] = in_r ? in_r[i] : 0.0f;
        double d = dt.values[i];
        // The negated comparison turns NaN into 0 as well.
        if (!(d >= 0)) d = 0;
        if (d > m_max_delay) d = m_max_delay;
        double o
            = double(static_cast<float>(double(m_write)) - static_cast<float>(d * ctx.sample_rate));
        // The line is longer than the largest delay, so one addition is enough: with m_write 1, a
        // delay of 3.5 samples and a length of 1000, o goes from -2.5 to 997.5, and the result is
        // the mean of samples 997 and 998.
        if (o < 0) o += len;
        const double fo = std::floor(o);
        const std::size_t k = saturate_cast<std::size_t>(fo) % m_len;
        const std::size_t next = k + 1 >= m_len ? 0 : k + 1;
        const double r = o - fo;
        const double l = (1 - r) * m_left[k] + r * m_left[next];
        const double rr = (1 - r) * m_right[k] + r * m_right[next];
        if (out.channels() == 1) {
            // Averaging folds stereo history still in the lines into the mono output.
            out_l[i] = static_cast<float>((l + rr) / 2);
        } else {
            out_l[i] = static_cast<float>(l);
            if (out_r) out_r[i] = static_cast<float>(rr);
        }
        m_write = m_write + 1 >= m_len ? 0 : m_write + 1;
    }
    return false;
}

bool Shaper::process(const ProcessCtx&, const std::vector<Bus>& inputs, std::vector<Param>&,
    std::vector<Bus>& outputs)
{
    if (inputs.empty() || outputs.empty()) return false;
    Bus& out = outputs[0];
    copy_through(inputs[0], out);
    if (!m_curve || m_curve->empty()) return false;
    const std::vector<float>& curve = *m_curve;
    const std::size_t n = curve.size();
    const double top = double(n - 1);
    for (std::size_t c = 0; c < out.channels(); ++c) {
        float* o = out.channel(c);
        for (std::size_t i = 0; i < kQuantum; ++i) {
            // Maps -1..1 onto 0..n-1: with 3 points, a sample of 0.5 gives v = 1.5, halfway
            // between curve[1] and curve[2].
            const double v = top * 0.5 * (double(o[i]) + 1.0);
            if (v <= 0 || std::isnan(v)) {
                // NaN gives 0. A one-point curve has top 0, so finite samples all take curve[0]
                // and curve[k + 1] is never read.
                o[i] = v <= 0 ? curve[0] : 0.0f;
            } else if (v >= top) {
                o[i] = curve[n - 1];
            } else {
                const double fk = std::floor(v);
                const std::size_t k = static_cast<std::size_t>(fk);
                const double f = v - fk;
                o[i] = static_cast<float>((1 - f) * curve[k] + f * curve[k + 1]);
            }
        }
    }
    return false;
}

std::optional<Retired> Shaper::msg(Msg& m)
{
    if (auto* c = std::get_if<msg::Curve>(&m)) {
        // A null curve in the message turns shaping off until another one arrives.
        std::unique_ptr<std::vector<float>> old = std::exchange(m_curve, std::move(c->curve));
        if (old) return Retired { std::move(old) };
        return std::nullopt;
    }
    return release_msg(m);
}

bool Pass::process(const ProcessCtx&, const std::vector<Bus>& inputs, std::vector<Param>&,
    std::vector<Bus>& outputs)
{
    if (inputs.empty() || outputs.empty()) return false;
    copy_through(inputs[0], outputs[0]);
    return false;
}

bool Silent::process(
    const ProcessCtx&, const std::vector<Bus>&, std::vector<Param>&, std::vector<Bus>& outputs)
{
    for (Bus& out : outputs)
        out.reset(1);
    return false;
}

} // namespace zrv::game::audio::graph

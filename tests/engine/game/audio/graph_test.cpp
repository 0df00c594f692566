// The audio thread's building blocks: channel mixing, parameter timelines, the FFT and wave
// tables, filters, the panner and the analyser mappings.
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "engine/game/audio/graph/analyser.h"
#include "engine/game/audio/graph/bus.h"
#include "engine/game/audio/graph/effects.h"
#include "engine/game/audio/graph/fft.h"
#include "engine/game/audio/graph/filter.h"
#include "engine/game/audio/graph/osc.h"
#include "engine/game/audio/graph/panner.h"
#include "engine/game/audio/graph/param.h"

namespace zrv::game::audio::graph {
namespace {

// Builds a bus with one constant value per channel. The constructor argument is the capacity and
// reset makes the channels active, so both calls are needed before channel() is written. The list
// must not hold more values than there are channels.
Bus filled(std::size_t channels, std::initializer_list<float> per_channel)
{
    Bus b(channels);
    b.reset(channels);
    std::size_t c = 0;
    for (float v : per_channel) {
        std::fill_n(b.channel(c), kQuantum, v);
        ++c;
    }
    return b;
}

TEST(AudioBus, MixRows)
{
    // Each source channel is filled with one constant, and expect holds the constant due in each
    // destination channel.
    struct Case {
        const char* name;
        std::size_t from;
        std::vector<float> source;
        std::size_t to;
        bool discrete;
        std::vector<float> expect;
    };
    // The square root of one half as a float, the weight that the 5.1 rows give to channels folded
    // into a pair.
    const float k = 0.70710677f;
    // Six channels are ordered left, right, centre, LFE, then the two surrounds. In the 5.1 to
    // mono row left and right add 2k, the centre 1 and the surrounds 0.5 each, about 3.414 in all,
    // while the LFE value of 5 is dropped. In 5.1 to stereo the left output is 1 + k x (centre 1 +
    // surround 1), and the right gets only k from the centre. Three channels have no speaker rule,
    // so they are copied by index.
    const std::vector<Case> cases = {
        { "stereo to mono halves each side", 2, { 1, 0 }, 1, false, { 0.5f } },
        { "mono to stereo", 1, { 0.25f }, 2, false, { 0.25f, 0.25f } },
        { "mono to quad fills L and R only", 1, { 1 }, 4, false, { 1, 1, 0, 0 } },
        { "mono to 5.1 is centre only", 1, { 1 }, 6, false, { 0, 0, 1, 0, 0, 0 } },
        { "quad to mono", 4, { 1, 1, 1, 1 }, 1, false, { 1 } },
        { "quad to stereo", 4, { 1, 0, 1, 0 }, 2, false, { 1, 0 } },
        { "quad to 5.1", 4, { 1, 2, 3, 4 }, 6, false, { 1, 2, 0, 0, 3, 4 } },
        { "5.1 to mono", 6, { 1, 1, 1, 5, 1, 1 }, 1, false, { 2 * k + 1 + 1 } },
        { "5.1 LFE alone is silence in stereo", 6, { 0, 0, 0, 1, 0, 0 }, 2, false, { 0, 0 } },
        { "5.1 to stereo", 6, { 1, 0, 1, 0, 1, 0 }, 2, false, { 1 + 2 * k, k } },
        { "5.1 to quad", 6, { 0, 0, 1, 0, 2, 3 }, 4, false, { k, k, 2, 3 } },
        { "three to two copies channels 0 and 1", 3, { 1, 2, 3 }, 2, false, { 1, 2 } },
        { "discrete mono to stereo fills channel 0", 1, { 1 }, 2, true, { 1, 0 } },
    };
    for (const Case& c : cases) {
        Bus src = Bus(c.from);
        src.reset(c.from);
        for (std::size_t i = 0; i < c.from; ++i)
            std::fill_n(src.channel(i), kQuantum, c.source[i]);
        // The destination is reset to silence first, because sum_from adds to what is there, as it
        // must when several connections feed one input.
        Bus dst(c.to);
        dst.reset(c.to);
        Bus::sum_from(dst, src, c.discrete);
        // The first and the last frame stand for the whole quantum; a loop that stops short would
        // show up in the last one.
        for (std::size_t i = 0; i < c.to; ++i)
            for (std::size_t j : { std::size_t(0), kQuantum - 1 })
                EXPECT_FLOAT_EQ(dst.channel(i)[j], c.expect[i]) << c.name << " channel " << i;
    }
}

// The destination is given a capacity but no reset, so it has no active channels when the sum
// runs. Activating two channels afterwards must show silence and not the ones from the source. A
// requested capacity of 0 is raised to 1.
TEST(AudioBus, EmptyDestinationAndZeroCapacity)
{
    Bus dst(2);
    Bus src = filled(2, { 1, 1 });
    Bus::sum_from(dst, src, false);
    dst.set_channels(2);
    EXPECT_EQ(dst.channel(0)[0], 0.0f);
    EXPECT_EQ(Bus(0).capacity(), 1u);
}

// A reference evaluator written straight from the automation rules, with no shortcut.
double reference(
    const std::vector<Ev>& evs, const std::vector<float>& pool, double t, double fallback)
{
    // Counts the events at or before t; this needs the list sorted by time. An event exactly at t
    // has already taken effect, and with equal times the last one in the list governs.
    std::size_t n = 0;
    while (n < evs.size() && evs[n].time <= t)
        ++n;
    // Evaluates the timeline as if the events before index had happened and the one at index came
    // next. It calls itself with index - 1 to find the value at which a target event began, which
    // depends on whatever came before it.
    std::function<double(std::size_t, double)> at = [&](std::size_t index, double time) -> double {
        const Ev* prev = index > 0 ? &evs[index - 1] : nullptr;
        const Ev* next = index < evs.size() ? &evs[index] : nullptr;
        // Curve samples of all events share one pool, and each event addresses its own slice by
        // start and count.
        auto last_point
            = [&](const Ev& e) { return double(pool[e.curve_start + e.curve_count - 1]); };
        // A coming ramp takes precedence over the previous event, because it already shapes the
        // value from that event's time onwards. With no previous event it starts at time 0 from
        // the fallback.
        if (next && (next->kind == EvKind::Linear || next->kind == EvKind::Exp)) {
            double t0 = 0, v0 = fallback;
            if (prev) {
                t0 = prev->time;
                v0 = prev->kind == EvKind::Target ? at(index - 1, t0)
                    : prev->kind == EvKind::Curve ? last_point(*prev)
                                                  : prev->value;
            }
            // The time comparison also keeps a ramp of zero length from dividing by zero.
            if (next->kind == EvKind::Linear)
                return t0 >= next->time ? next->value
                                        : v0 + (time - t0) * (next->value - v0) / (next->time - t0);
            // An exponential cannot start at zero or cross it, so the start value is held. Once
            // the ramp's end time is reached, the ramp becomes the previous event and its own
            // value applies.
            if (v0 == 0 || (v0 < 0) != (next->value < 0)) return v0;
            return t0 >= next->time
                ? next->value
                : v0 * std::pow(next->value / v0, (time - t0) / (next->time - t0));
        }
        if (!prev) return fallback;
        // The value approaches the target with span as its time constant: after one span about 63%
        // of the distance is covered. A span of zero or less would divide by zero or diverge, so
        // it jumps straight to the target.
        if (prev->kind == EvKind::Target) {
            const double v0 = at(index - 1, prev->time);
            return prev->span <= 0
                ? prev->value
                : prev->value + (v0 - prev->value) * std::exp(-(time - prev->time) / prev->span);
        }
        if (prev->kind == EvKind::Curve) {
            // Time stops at the event's end, so a curve that was cut short holds the value it had
            // there instead of running on.
            const double u = std::min(time, prev->end);
            if (u < prev->time + prev->span && prev->curve_count > 1) {
                // Maps the time to a fractional index. With 4 points from 0.002 over 0.01 s, time
                // 0.007 gives 0.005 x 3 / 0.01 = 1.5, halfway between points 1 and 2; for 1 and
                // 0.5 that is 0.75. The index is capped at count - 2 so that k + 1 stays inside
                // the slice.
                const double f = (u - prev->time) * (prev->curve_count - 1) / prev->span;
                const std::size_t k
                    = std::min<std::size_t>(std::size_t(std::floor(f)), prev->curve_count - 2);
                const double a = pool[prev->curve_start + k], b = pool[prev->curve_start + k + 1];
                return a + (f - double(k)) * (b - a);
            }
            return last_point(*prev);
        }
        // What remains is a set event or a finished ramp, and both hold their value.
        return prev->value;
    };
    return at(n, t);
}

// The span is used by target events; the other kinds built here leave it at 0. Curves are not made
// this way, since push_curve also has to store their samples.
Ev ev(EvKind kind, double value, double time, double span = 0)
{
    Ev e;
    e.kind = kind;
    e.value = value;
    e.time = time;
    e.span = span;
    return e;
}

TEST(AudioTimeline, MatchesTheReferenceEvaluator)
{
    // Fallback is the value in force before any event, and the reference evaluator must be given
    // the same one as the Param.
    struct Case {
        const char* name;
        std::function<void(Timeline&)> build;
        double fallback;
    };
    const float curve[] = { 0.f, 1.f, 0.5f, 2.f };
    const std::vector<Case> cases = {
        { "set at the quantum start", [](Timeline& t) { t.insert(ev(EvKind::Set, 3, 0)); }, 1 },
        { "later insert wins at equal times",
            [](Timeline& t) {
                // Equal times keep their insertion order, so the value becomes 5 and never rests
                // at 2.
                t.insert(ev(EvKind::Set, 2, 0.01));
                t.insert(ev(EvKind::Set, 5, 0.01));
            },
            1 },
        { "linear ramp from the intrinsic value",
            [](Timeline& t) { t.insert(ev(EvKind::Linear, 0, 0.02)); }, 1 },
        { "exponential ramp from zero holds",
            [](Timeline& t) {
                // The value stays at 0 until 0.02 and then jumps to 1.
                t.insert(ev(EvKind::Set, 0, 0));
                t.insert(ev(EvKind::Exp, 1, 0.02));
            },
            1 },
        { "exponential ramp",
            [](Timeline& t) {
                t.insert(ev(EvKind::Set, 0.5, 0.001));
                t.insert(ev(EvKind::Exp, 2, 0.02));
            },
            1 },
        { "target with zero time constant jumps",
            [](Timeline& t) { t.insert(ev(EvKind::Target, 4, 0.005, 0)); }, 1 },
        { "target then ramp",
            [](Timeline& t) {
                // The ramp starts at the target's own time, 0.001, from the value held then, which
                // is the fallback 1. It therefore runs from 1 to 1, and the decay towards 0 never
                // shows.
                t.insert(ev(EvKind::Target, 0, 0.001, 0.004));
                t.insert(ev(EvKind::Linear, 1, 0.02));
            },
            1 },
        { "curve then hold", [&](Timeline& t) { t.push_curve(curve, 0.002, 0.01); }, 1 },
        { "curve cancelled inside keeps its shape",
            [&](Timeline& t) {
                // The curve spans 0.002 to 0.012, so the cancel time falls inside it, after its
                // start. Removing or rescaling the whole event would change the part already
                // played.
                t.push_curve(curve, 0.002, 0.01);
                t.cancel(0.006);
            },
            1 },
        { "cancel and hold inside a linear ramp",
            [](Timeline& t) {
                t.insert(ev(EvKind::Set, 0, 0));
                t.insert(ev(EvKind::Linear, 1, 0.02));
                // The ramp is cut halfway, so 0.5 is held from 0.01 on. The second argument is the
                // fallback, needed when no earlier event supplies a start value.
                t.cancel_and_hold(0.01, 1);
            },
            1 },
        { "cancel and hold inside a curve",
            [&](Timeline& t) {
                t.push_curve(curve, 0.002, 0.01);
                // At 0.005 the curve stands at index 0.003 x 3 / 0.01 = 0.9, between the points 0
                // and 1, so the held value is 0.9.
                t.cancel_and_hold(0.005, 1);
            },
            1 },
    };
    const double rate = 48000;
    for (const Case& c : cases) {
        Timeline tl;
        c.build(tl);
        // The wide range of -100 to 100 keeps the limits out of play. The Param receives its own
        // copy of the timeline, and tl stays here for the reference to read.
        Param p(Rate::A, c.fallback, -100, 100);
        (void)p.swap_timeline(std::make_unique<Timeline>(tl));
        // Twelve quanta are 1536 frames or 0.032 s, which passes the last event time of 0.02 and
        // so covers the hold afterwards. Quanta are filled in rising time order on one Param, as
        // in playback.
        for (std::size_t q = 0; q < 12; ++q) {
            const double t0 = double(q * kQuantum) / rate;
            p.fill(t0, rate, false);
            for (std::size_t j = 0; j < kQuantum; ++j) {
                // The frame time is built from the quantum start plus j steps, so that both sides
                // place a frame near an event on the same side of it.
                const double want
                    = reference(tl.events, tl.curve, t0 + double(j) * (1.0 / rate), c.fallback);
                ASSERT_NEAR(p.values[j], want, 1e-6)
                    << c.name << " quantum " << q << " frame " << j;
            }
        }
    }
}

// Cutting the ramp from 0 to 1 over 2 s at time 1 must leave a shorter ramp to 0.5, not a set
// event, or the part before the cut would lose its slope. The fallback 7 must not appear, since
// the set event at 0 supplies the start.
TEST(AudioTimeline, CancelAndHoldReplacesTheRamp)
{
    Timeline tl;
    tl.insert(ev(EvKind::Set, 0, 0));
    tl.insert(ev(EvKind::Linear, 1, 2));
    tl.cancel_and_hold(1, 7);
    ASSERT_EQ(tl.events.size(), 2u);
    EXPECT_EQ(tl.events[1].kind, EvKind::Linear);
    EXPECT_DOUBLE_EQ(tl.events[1].value, 0.5);
    EXPECT_DOUBLE_EQ(tl.events[1].time, 1);
    EXPECT_DOUBLE_EQ(tl.value_at(5, 7), 0.5);
}

// The input counts 0, 1, 2 and so on, so the first sample adds 0 to the intrinsic 1. Any other
// sample or an average would give more than 1. The last argument of fill switches the input on,
// and the one value must reach all 128 frames.
TEST(AudioParam, KRateTakesTheFirstInputSample)
{
    Param p(Rate::K, 1, -10, 10);
    p.input.reset(1);
    for (std::size_t i = 0; i < kQuantum; ++i)
        p.input.channel(0)[i] = float(i);
    p.fill(0, 48000, true);
    EXPECT_FALSE(p.varies);
    EXPECT_EQ(p.values[0], 1.0f);
    EXPECT_EQ(p.values[127], 1.0f);
}

// Both directions are compared with the plain sum, which is not divided by n, so a forward and an
// inverse pass together scale the data by n. Only the sign of the exponent differs. The tolerance
// grows with n because rounding errors add up over more terms.
TEST(AudioFft, MatchesANaiveDft)
{
    for (std::size_t n : { 2u, 8u, 64u, 1024u }) {
        // Seeding with the size gives the same data on each run, so a failure can be repeated.
        std::mt19937 rng { unsigned(n) };
        std::uniform_real_distribution<double> d(-1, 1);
        std::vector<double> re(n), im(n);
        for (std::size_t i = 0; i < n; ++i) {
            re[i] = d(rng);
            im[i] = d(rng);
        }
        for (bool inverse : { false, true }) {
            // The transform works in place, so each direction gets a fresh copy and the originals
            // stay for the reference sum.
            std::vector<double> r = re, m = im;
            fft(r, m, inverse);
            const double sign = inverse ? 1 : -1;
            for (std::size_t k = 0; k < n; ++k) {
                std::complex<double> sum;
                for (std::size_t j = 0; j < n; ++j)
                    sum += std::complex<double>(re[j], im[j])
                        * std::polar(1.0, sign * 2 * std::numbers::pi * double(k * j) / double(n));
                ASSERT_NEAR(r[k], sum.real(), 1e-9 * double(n)) << n << " bin " << k;
                ASSERT_NEAR(m[k], sum.imag(), 1e-9 * double(n)) << n << " bin " << k;
            }
        }
    }
}

// The table length is a power of two that grows with the rate, and the count in these rows is
// three per doubling: 2048 is 2 to the 11th, giving 33, and 4096 is 2 to the 12th, giving 36.
TEST(AudioWaveTables, SizesPerRate)
{
    struct Case {
        double rate;
        std::size_t len;
        std::size_t count;
    };
    for (const Case& c :
        { Case { 22050, 2048, 33 }, Case { 48000, 4096, 36 }, Case { 96000, 16384, 42 } }) {
        auto w = WaveTables::builtin(Builtin::Sine, c.rate);
        EXPECT_EQ(w->len, c.len) << c.rate;
        EXPECT_EQ(w->tables.size(), c.count) << c.rate;
        EXPECT_EQ(w->tables[0].size(), c.len);
    }
}

TEST(AudioWaveTables, NormalisationAndItsAbsence)
{
    // Index 0 is the constant term and index 1 the fundamental, so these coefficients describe a
    // single sine of amplitude 0.25.
    const double re[] = { 0, 0 };
    const double im[] = { 0, 0.25 };
    // The flag disables normalisation: true leaves the peak at 0.25, while false scales the wave
    // to a peak of 1.
    auto plain = WaveTables::from_coeffs(re, im, true, 48000);
    auto norm = WaveTables::from_coeffs(re, im, false, 48000);
    float top_plain = 0, top_norm = 0;
    for (float v : plain->tables[0])
        top_plain = std::max(top_plain, std::abs(v));
    for (float v : norm->tables[0])
        top_norm = std::max(top_norm, std::abs(v));
    EXPECT_NEAR(top_plain, 0.25, 1e-4);
    EXPECT_NEAR(top_norm, 1.0, 1e-6);
}

TEST(AudioBiquad, ClosedForms)
{
    const double rate = 48000;
    // Evaluates the transfer function on the unit circle at the frequency asked for and returns
    // its magnitude. The leading 1.0 in the denominator means that the coefficients must already
    // be divided by a0.
    auto response = [&](FilterKind kind, double f, double q, double g, double at) {
        const Coeffs k = coefficients(kind, f, 0, q, g, rate);
        const double w = 2 * std::numbers::pi * at / rate;
        const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2 * w);
        return std::abs((k.b0 + k.b1 * z1 + k.b2 * z2) / (1.0 + k.a1 * z1 + k.a2 * z2));
    };
    struct Case {
        const char* name;
        FilterKind kind;
        double f, q, g, at, magnitude;
    };
    const double rq = std::pow(10.0, 3.0 / 20); // Q of 3 dB read as decibels
    // Lowpass reads Q in decibels, so Q 3 gives 10^(3/20), about 1.41, at the corner, and Q 0
    // means no resonance. Gains are decibels of amplitude: 6 dB is a factor of about 2. The
    // highshelf row is probed at 24000, which is Nyquist for this rate.
    const std::vector<Case> cases = {
        { "lowpass passes DC", FilterKind::Lowpass, 1000, 0, 0, 0, 1 },
        { "lowpass at its corner has the resonance", FilterKind::Lowpass, 1000, 3, 0, 1000, rq },
        { "highpass stops DC", FilterKind::Highpass, 1000, 0, 0, 0, 0 },
        { "bandpass peaks at unity", FilterKind::Bandpass, 2000, 4, 0, 2000, 1 },
        { "notch removes its centre", FilterKind::Notch, 2000, 4, 0, 2000, 0 },
        { "allpass keeps every level", FilterKind::Allpass, 2000, 4, 0, 7000, 1 },
        { "peaking raises its centre by the gain", FilterKind::Peaking, 3000, 2, 6, 3000,
            std::pow(10.0, 6.0 / 20) },
        { "lowshelf raises DC by the gain", FilterKind::Lowshelf, 500, 1, 12, 0,
            std::pow(10.0, 12.0 / 20) },
        { "highshelf raises Nyquist by the gain", FilterKind::Highshelf, 500, 1, -6, 24000,
            std::pow(10.0, -6.0 / 20) },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(response(c.kind, c.f, c.q, c.g, c.at), c.magnitude, 1e-9) << c.name;
    // For settings where the usual formulas degenerate, identity means that the signal passes
    // unchanged, and otherwise the output is silence.
    struct Edge {
        const char* name;
        FilterKind kind;
        double f, q;
        bool identity;
    };
    for (const Edge& e : { Edge { "lowpass at Nyquist", FilterKind::Lowpass, 30000, 1, true },
             Edge { "highpass at Nyquist", FilterKind::Highpass, 24000, 1, false },
             Edge { "bandpass with Q 0", FilterKind::Bandpass, 1000, 0, true },
             Edge { "peaking with Q 0", FilterKind::Peaking, 1000, 0, true } }) {
        // A lowpass at or above Nyquist lets everything through, and a highpass there lets nothing
        // through. In both outcomes the remaining coefficients are zero, so no old samples are fed
        // back.
        const Coeffs k = coefficients(e.kind, e.f, 0, e.q, 3, rate);
        EXPECT_EQ(k.b0, e.identity ? 1.0 : 0.0) << e.name;
        EXPECT_EQ(k.b1 + k.b2 + k.a1 + k.a2, 0.0) << e.name;
    }
    // A number outside the known kinds falls back to the last one instead of producing an invalid
    // enum value.
    EXPECT_EQ(filter_kind_from(9), FilterKind::Allpass);
}

TEST(AudioPanner, Gains)
{
    // Builds the 15 parameters in the order source position, source orientation, listener
    // position, forward and up, three values each. A row may give only the leading ones; the rest
    // keep the defaults. Values are written straight into the frames, so fill need not run first.
    auto params = [](const std::vector<double>& src) {
        std::vector<Param> p;
        const double defaults[15] = { 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, -1, 0, 1, 0 };
        for (double d : defaults)
            p.emplace_back(Rate::A, d, -1e9f, 1e9f);
        std::size_t i = 0;
        for (double v : src)
            p[i++].values.fill(float(v));
        return p;
    };
    const msg::Panner inverse {};
    // Equal-power panning gives a centred source cos 45 degrees, about 0.707, on each side, so the
    // summed power stays 1.
    const double c45 = std::cos(std::numbers::pi / 4);
    struct Case {
        const char* name;
        std::vector<double> p;
        msg::Panner s;
        bool stereo;
        double left, right, overall;
        bool side;
    };
    // The reference distance exceeds the maximum, so the two trade places. At distance 5 the gain
    // is then 1 - (5 - 2) / (10 - 2) = 0.625.
    msg::Panner linear_swapped;
    linear_swapped.model = 0;
    linear_swapped.ref_distance = 10;
    linear_swapped.max_distance = 2;
    // Cone angles are full widths, so the outer edge lies 90 degrees off the axis. The cone row
    // has its source ahead of the listener and facing away, 180 degrees off, so the outer gain of
    // 0.25 applies in full.
    msg::Panner cone;
    cone.cone_inner = 90;
    cone.cone_outer = 180;
    cone.cone_outer_gain = 0.25;
    // Sources behind the listener are mirrored to the front: -150 degrees becomes -30, and (-30 +
    // 90) / 180 = 1/3 of a quarter turn gives cos 30 on the left and sin 30 on the right. Stereo
    // input at the far left expects side to be set, while the mono row on the left does not.
    const std::vector<Case> cases = {
        { "straight ahead", { 0, 0, -1 }, inverse, false, c45, c45, 1, false },
        { "at the listener", { 0, 0, 0 }, inverse, false, c45, c45, 1, false },
        { "inverse model at distance 2", { 0, 0, -2 }, inverse, false, c45, c45, 0.5, false },
        { "linear model swaps ref and max", { 0, 0, -5 }, linear_swapped, false, c45, c45,
            1 - 3.0 / 8, false },
        { "hard right", { 1, 0, 0 }, inverse, false, 0, 1, 1, false },
        { "behind at -150 pans like -30", { -0.5, 0, std::sqrt(3.0) / 2 }, inverse, false,
            std::cos((60.0 / 180) * std::numbers::pi / 2),
            std::sin((60.0 / 180) * std::numbers::pi / 2), 1, false },
        { "stereo fully left", { -1, 0, 0 }, inverse, true, 1, 0, 1, true },
        { "outside the cone", { 0, 0, -1, 0, 0, -1 }, cone, false, c45, c45, 0.25, false },
    };
    for (const Case& c : cases) {
        const Panner::Gains g = Panner::gains(c.s, params(c.p), 0, c.stereo);
        EXPECT_NEAR(g.left, c.left, 1e-6) << c.name;
        EXPECT_NEAR(g.right, c.right, 1e-6) << c.name;
        EXPECT_NEAR(g.overall, c.overall, 1e-6) << c.name;
        EXPECT_EQ(g.side, c.side) << c.name;
    }
}

TEST(AudioAnalyser, ByteMappingsAndHistory)
{
    EXPECT_EQ(byte_of_db(-100, -100, -30), 0);
    EXPECT_EQ(byte_of_db(-30, -100, -30), 255);
    // The middle of the range maps to 127.5, which is cut down to 127, not rounded.
    EXPECT_EQ(byte_of_db(-65, -100, -30), 127);
    // NaN needs its own outcome, since converting it to an integer is undefined.
    EXPECT_EQ(byte_of_db(std::nanf(""), -100, -30), 0);
    // With equal limits the range counts as 1 dB wide, avoiding a division by zero: 0.5 x 255 =
    // 127.5, cut to 127.
    EXPECT_EQ(byte_of_db(-99.5f, -100, -100), 127);
    EXPECT_EQ(byte_of_sample(0), 128);
    // The mapping is 128 x (1 + x), so a full-scale 1 reaches 256 and has to be capped at 255.
    EXPECT_EQ(byte_of_sample(1), 255);
    EXPECT_EQ(byte_of_sample(-1), 0);

    auto shared = std::make_shared<Shared>();
    // Reading before any audio has run must give a full window of silence.
    EXPECT_EQ(shared->latest(2048), std::vector<float>(2048, 0.0f));
    Analyser node(shared);
    std::vector<Bus> in;
    in.push_back(filled(2, { 0.5f, 0.25f }));
    std::vector<Bus> out;
    out.emplace_back(8);
    std::vector<Param> none;
    // The history stores the mono mix, (0.5 + 0.25) / 2 = 0.375, while the output keeps both input
    // channels.
    node.process(ProcessCtx {}, in, none, out);
    const std::vector<float> last = shared->latest(2048);
    // One quantum of 128 fills only the end of the 2048 window, so the samples begin at 2048 - 128
    // = 1920 and older places stay zero.
    EXPECT_EQ(last[1919], 0.0f);
    EXPECT_FLOAT_EQ(last[1920], 0.375f);
    EXPECT_FLOAT_EQ(last[2047], 0.375f);
    EXPECT_EQ(out[0].channels(), 2u);
}

TEST(AudioEffects, ShaperAndDelayEdges)
{
    Shaper shaper;
    // Three points span inputs -1 to 1, so 0.5 lies halfway between the middle 0 and the last 2
    // and gives 1. An input of -2 is held at the first point, and NaN gives 0.
    Msg m = msg::Curve { std::make_unique<std::vector<float>>(
        std::vector<float> { -0.5f, 0.0f, 2.0f }) };
    EXPECT_FALSE(shaper.msg(m).has_value());
    std::vector<Bus> in;
    in.push_back(Bus(1));
    in[0].reset(1);
    const float xs[] = { -1, 1, 0, 0.5f, -2, std::nanf("") };
    for (std::size_t i = 0; i < std::size(xs); ++i)
        in[0].channel(0)[i] = xs[i];
    std::vector<Bus> out;
    out.emplace_back(8);
    std::vector<Param> none;
    shaper.process(ProcessCtx {}, in, none, out);
    const float want[] = { -0.5f, 2.0f, 0.0f, 1.0f, -0.5f, 0.0f };
    for (std::size_t i = 0; i < std::size(want); ++i)
        EXPECT_FLOAT_EQ(out[0].channel(0)[i], want[i]) << i;

    auto delay = Delay::create(48000, 1);
    ASSERT_TRUE(delay);
    std::vector<Param> dt;
    // With a delay of 0 the output must be this quantum's own input, not the samples of the one
    // before.
    dt.emplace_back(Rate::A, 0, 0, 1);
    std::vector<Bus> quad;
    // A stereo speaker mix of these four would give 2 and 3; the expected 1 and 2 show that the
    // delay keeps the first two channels and drops the others.
    quad.push_back(filled(4, { 1, 2, 3, 4 }));
    delay->process(ProcessCtx {}, quad, dt, out);
    EXPECT_EQ(out[0].channels(), 2u);
    EXPECT_EQ(out[0].channel(0)[5], 1.0f);
    EXPECT_EQ(out[0].channel(1)[5], 2.0f);
    // An absurd maximum delay has to be refused by create, not attempted as a huge allocation.
    EXPECT_FALSE(Delay::create(48000, 1e12));
}

// Dividing by the first feedback coefficient turns 2 / 2 into a gain of 1, so 0.3 passes
// unchanged. Without that step the output would be 0.6.
TEST(AudioIir, NormalisesAndFlushesDenormals)
{
    const double ff[] = { 2 };
    const double fb[] = { 2, 0 };
    Iir id(ff, fb);
    std::vector<Bus> in;
    in.push_back(filled(1, { 0.3f }));
    std::vector<Bus> out;
    out.emplace_back(8);
    std::vector<Param> none;
    id.process(ProcessCtx {}, in, none, out);
    EXPECT_FLOAT_EQ(out[0].channel(0)[64], 0.3f);

    // This filter computes y[n] = x[n] + 0.5 y[n-1], so a single 1 halves with each frame.
    const double ff2[] = { 1 };
    const double fb2[] = { 1, -0.5 };
    Iir decay(ff2, fb2);
    in[0].channel(0)[0] = 1;
    std::fill_n(in[0].channel(0) + 1, kQuantum - 1, 0.0f);
    decay.process(ProcessCtx {}, in, none, out);
    // The impulse quantum and two silent ones make 384 frames. The last would be 0.5^383, about
    // 5e-116, far below the smallest float, and the output must be exactly 0.
    in[0].reset(1);
    for (int q = 0; q < 2; ++q)
        decay.process(ProcessCtx {}, in, none, out);
    EXPECT_EQ(out[0].channel(0)[127], 0.0f);
}

} // namespace
} // namespace zrv::game::audio::graph

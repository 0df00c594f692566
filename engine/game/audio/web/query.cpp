/*
 * Answers requests about periodic waves, sample buffers, analyser data, filter responses and
 * decoding, working on the tables of waves, buffers and nodes held in m_web. Arguments come as
 * JSON, some with a block of bytes, and answers go back as JSON ids or packed bytes. Decoding runs
 * in two halves: op_decode hands the bytes to a detached thread and returns a job number, then
 * take_decode_result resamples what that thread sent, stores it as a buffer and queues an event
 * with the same job number. The helpers at the top settle lengths, rates and transform sizes
 * before memory is filled.
 */
#include "engine/game/audio/web/query.h"

#include "engine/game/audio/graph/analyser.h"
#include "engine/game/audio/graph/fft.h"
#include "engine/game/audio/graph/filter.h"
#include "engine/game/audio/graph/osc.h"
#include "engine/game/audio/web/args.h"
#include "engine/game/audio/web/kinds.h"
#include "engine/game/game_audio.h"

#include <bit>
#include <cmath>
#include <complex>
#include <new>
#include <numbers>
#include <system_error>
#include <thread>

#include "engine/base/numeric.h"
#include "engine/base/thread.h"

namespace zrv::game::audio::web::query {

// Gives frames per channel after conversion to `target`, or nullopt when all channels together
// would exceed kMaxBufferSamples. Nothing is allocated here, so planar_resampled can refuse a long
// clip before it reserves memory.
std::optional<std::size_t> resampled_length(const inner_audio::Pcm& pcm, double target)
{
    // Channel count and rate are raised to at least 1 because both are divisors below.
    const std::size_t C = std::max<std::size_t>(pcm.channels, 1);
    const std::size_t F = pcm.sample_count() / C;
    const double R = std::max<double>(pcm.sample_rate, 1);
    std::size_t L = F;
    // Rates less than 0.5 apart count as equal and keep the frame count. Otherwise 441 frames at
    // 44100 become 480 at 48000.
    if (std::abs(R - target) >= 0.5) L = saturate_round<std::size_t>(target * double(F) / R);
    // Dividing the limit by C avoids a product L * C that could overflow.
    if (L > kMaxBufferSamples / C) return std::nullopt;
    return L;
}

// Splits interleaved samples into one array per channel and converts the rate by linear
// interpolation. Without sample data the channels stay silent at the computed length.
std::optional<Planar> planar_resampled(const inner_audio::Pcm& pcm, double target)
{
    const std::optional<std::size_t> length = resampled_length(pcm, target);
    if (!length) return std::nullopt;
    Planar p;
    const std::size_t C = std::max<std::size_t>(pcm.channels, 1);
    const std::size_t F = pcm.sample_count() / C;
    const double R = std::max<double>(pcm.sample_rate, 1);
    const std::size_t L = *length;
    p.channels.assign(C, std::vector<float>(L, 0.0f));
    const float* s = pcm.samples ? pcm.samples->data() : nullptr;
    for (std::size_t c = 0; c < C && s; ++c) {
        std::vector<float>& out = p.channels[c];
        // Equal lengths mean a plain copy, which is also the path for rates that resampled_length
        // treats as equal.
        if (L == F) {
            for (std::size_t i = 0; i < L; ++i)
                out[i] = s[i * C + c];
            continue;
        }
        for (std::size_t i = 0; i < L; ++i) {
            // Position of output frame i in source frames. From 24000 to 48000, i = 3 gives 1.5,
            // so the result is the mean of source frames 1 and 2.
            const double pos = double(i) * R / target;
            const double fk = std::floor(pos);
            const std::size_t k = saturate_cast<std::size_t>(fk);
            const float a = k < F ? s[k * C + c] : 0.0f;
            // Past the last source frame b repeats a, so the end holds its value instead of
            // reading beyond the samples.
            const float b = k + 1 < F ? s[(k + 1) * C + c] : a;
            out[i] = a + (b - a) * static_cast<float>(pos - fk);
        }
    }
    p.sample_rate = target;
    p.length = L;
    return p;
}

// Turns a requested size into a power of two from 32 to 32768, rounding down: 1000 gives 512, 2048
// stays.
std::size_t fft_size(double requested)
{
    double n = std::trunc(requested);
    // The negated test also catches NaN, which would pass a plain n < 32 unchanged.
    if (!(n >= 32)) n = 32;
    if (n > 32768) n = 32768;
    return std::bit_floor(static_cast<std::size_t>(n));
}

} // namespace zrv::game::audio::web::query

namespace zrv::game::audio {

using web::Answer;
namespace kinds = web::kinds;

namespace {

// A property that is missing or not a number yields the fallback, so callers needn't check types.
double prop_number(const web::WNode& n, const char* key, double fallback)
{
    auto it = n.props.find(key);
    return it != n.props.end() && it->second.is_number() ? it->second.get<double>() : fallback;
}

// Entries that aren't numbers become 0 rather than being dropped, so each coefficient keeps its
// index. `v` must not be null; op_wave checks that it is an array first.
std::vector<double> sized_numbers(const JsonValue* v)
{
    std::vector<double> out;
    for (const JsonValue& e : *v)
        out.push_back(e.is_number() ? e.get<double>() : 0.0);
    return out;
}

// Spawns a detached helper thread; false when it could not start.
bool spawn(std::function<void()> work)
{
    try {
        // Nobody joins the thread, so `work` must own everything it uses. The std::thread
        // constructor reports a failed start by throwing std::system_error, caught below.
        std::thread(std::move(work)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace

// Builds wave tables from the real and imag coefficients. If just one array is given the other is
// filled with zeros of the same length; two arrays must match in length, and fewer than two
// entries is an error.
Answer GameAudio::op_wave(const JsonValue& a)
{
    const JsonValue* re_v = web::args::find(a, "real");
    const JsonValue* im_v = web::args::find(a, "imag");
    const bool has_re = re_v && re_v->is_array();
    const bool has_im = im_v && im_v->is_array();
    std::vector<double> re, im;
    if (has_re) {
        re = sized_numbers(re_v);
        if (has_im) {
            im = sized_numbers(im_v);
            if (im.size() != re.size())
                return web::err("IndexSizeError", "real 与 imag 长度必须相同");
        } else {
            im.assign(re.size(), 0.0);
        }
        if (re.size() < 2) return web::err("IndexSizeError", "real / imag 至少 2 个");
    } else if (has_im) {
        im = sized_numbers(im_v);
        re.assign(im.size(), 0.0);
        if (im.size() < 2) return web::err("IndexSizeError", "real / imag 至少 2 个");
    } else {
        // With neither array the wave is a plain sine: a single imag coefficient at index 1.
        re = { 0, 0 };
        im = { 0, 1 };
    }
    const JsonValue* dn = web::args::find(a, "disableNormalization");
    // Only a JSON true disables normalization; a number such as 1 is ignored.
    const bool disable = dn && dn->is_boolean() && dn->get<bool>();
    auto tables = graph::WaveTables::from_coeffs(re, im, disable, m_web.sample_rate);
    // Waves draw their ids from the same counter as buffers, so the two kinds don't share numbers.
    const std::uint32_t id = m_web.next_buffer++;
    m_web.waves[id] = std::move(tables);
    JsonValue o = JsonValue::object();
    o["wave"] = id;
    return web::ok(o);
}

Answer GameAudio::op_buf_new(
    const JsonValue& a, const std::optional<std::vector<std::uint8_t>>& bytes)
{
    const std::uint64_t channels = web::args::uint(a, "channels").value_or(0);
    const std::uint64_t length = web::args::uint(a, "length").value_or(0);
    const double rate = web::args::number(a, "sampleRate").value_or(0);
    // Missing arguments became 0 above and are refused here. The rate test is negated so that NaN
    // fails too.
    if (channels < 1 || channels > 32 || length < 1 || !(rate >= 3000 && rate <= 768000))
        return web::err(
            "NotSupportedError", "numberOfChannels 1~32、length > 0、sampleRate 3000~768000");
    // Comparing with a quotient keeps channels * length from overflowing; later index arithmetic
    // relies on this bound.
    if (length > web::query::kMaxBufferSamples / channels)
        return web::err(
            "NotSupportedError", "buffer too large（channels × length × 4 需 ≤ 512MB）");
    auto buf = std::shared_ptr<graph::AudioBuf>(new (std::nothrow) graph::AudioBuf());
    if (!buf) return web::err("NotSupportedError", "内存不足");
    // Running out of memory becomes an error answer; the half-built buffer is freed when buf goes
    // out of scope, and no id has been used yet.
    try {
        buf->channels.resize(channels);
        for (auto& ch : buf->channels)
            ch.assign(length, 0.0f);
    } catch (const std::bad_alloc&) {
        return web::err("NotSupportedError", "内存不足");
    }
    buf->sample_rate = rate;
    buf->length = length;
    // Initial samples lie channel after channel, not interleaved. With length 100, sample 2 of
    // channel 1 starts at byte (1 * 100 + 2) * 4 = 408.
    if (bytes) {
        const std::vector<std::uint8_t>& b = *bytes;
        for (std::uint64_t c = 0; c < channels; ++c) {
            for (std::uint64_t i = 0; i < length; ++i) {
                const std::uint64_t at = (c * length + i) * 4;
                // A short block is accepted: samples without four full bytes keep the zero they
                // were assigned.
                if (at + 4 > b.size()) break;
                // Bytes are joined lowest first by shifts, so the result doesn't depend on the
                // byte order or alignment of the host.
                const std::uint32_t bits = std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8)
                    | (std::uint32_t(b[at + 2]) << 16) | (std::uint32_t(b[at + 3]) << 24);
                buf->channels[c][i] = std::bit_cast<float>(bits);
            }
        }
    }
    const std::uint32_t id = m_web.next_buffer++;
    m_web.buffers[id] = std::move(buf);
    JsonValue o = JsonValue::object();
    o["buf"] = id;
    return web::ok(o);
}

// Returns the samples in the layout op_buf_new takes, all of channel 0 first, then channel 1 and
// so on.
Answer GameAudio::op_buf_get(const JsonValue& a)
{
    auto it = m_web.buffers.find(web::args::id(a, "buf"));
    if (it == m_web.buffers.end()) return web::err("InvalidStateError", "AudioBuffer 不存在");
    std::vector<std::uint8_t> out;
    out.reserve(it->second->channels.size() * it->second->length * 4);
    for (const auto& ch : it->second->channels)
        for (float v : ch)
            web::args::put_float(out, v);
    return web::ok_bytes(std::move(out));
}

Answer GameAudio::op_buf_free(const JsonValue& a)
{
    // Drops just the map's reference, so another holder of the shared pointer keeps the samples
    // alive. An unknown id erases nothing and still answers ok.
    m_web.buffers.erase(web::args::id(a, "buf"));
    return web::ok(JsonValue::object());
}

// Returns time samples or spectrum values of an analyser node. Spectrum reads change stored
// smoothing state, time reads don't. An unknown node, or one without an analyser, gets an empty
// object instead of bytes.
Answer GameAudio::op_analyser(const JsonValue& a)
{
    auto it = m_web.nodes.find(web::args::id(a, "node"));
    if (it == m_web.nodes.end() || !it->second.analyser) return web::ok(JsonValue::object());
    web::WNode& n = it->second;
    web::AnalyserView& view = *n.analyser;
    const double now = m_web.now(n.ctx);
    const std::size_t N = web::query::fft_size(prop_number(n, "fftSize", 2048));
    const double smoothing = prop_number(n, "smoothingTimeConstant", 0.8);
    const double min_db = prop_number(n, "minDecibels", -100);
    const double max_db = prop_number(n, "maxDecibels", -30);
    const std::size_t want
        = saturate_cast<std::size_t>(double(web::args::uint(a, "n").value_or(0)));
    const std::string what = web::args::name(a, "what").value_or("");
    std::vector<std::uint8_t> out;
    if (what == "floatTime" || what == "byteTime") {
        const std::vector<float> x = view.shared->latest(N);
        // `want` is capped at the transform size, and a missing "n" yields no values.
        const std::size_t m = std::min(want, N);
        for (std::size_t i = 0; i < m; ++i) {
            if (what == "floatTime")
                web::args::put_float(out, x[i]);
            else
                out.push_back(graph::byte_of_sample(x[i]));
        }
        return web::ok_bytes(std::move(out));
    }
    web::Spectrum& sp = view.spectrum;
    // A changed fftSize changes the number of bins, so old averages can't be carried over.
    // Clearing `last` forces a new transform below even if the time hasn't moved.
    if (sp.smoothed.size() != N / 2) {
        sp.smoothed.assign(N / 2, 0.0);
        sp.last.reset();
    }
    // The spectrum advances only when the context time has. Several reads at one time thus see the
    // same values, and smoothing isn't applied twice.
    if (!sp.last || now > *sp.last) {
        const std::vector<float> x = view.shared->latest(N);
        std::vector<double> re(N), im(N, 0.0);
        // 0.42, 0.5 and 0.08 are the Blackman window coefficients.
        for (std::size_t i = 0; i < N; ++i)
            re[i] = graph::window(x[i], i, N, 0.42, 0.5, 0.08);
        graph::fft(re, im, false);
        const double tau = std::clamp(smoothing, 0.0, 1.0);
        for (std::size_t k = 0; k < N / 2; ++k) {
            // Blends the previous value with the new magnitude, scaled by N. With tau 0.8, an old
            // value of 0.5 and a new one of 0.1 give 0.4 + 0.02 = 0.42.
            double s = tau * sp.smoothed[k] + (1 - tau) * std::hypot(re[k], im[k]) / double(N);
            // A NaN or infinity would feed back into later averages, so it is replaced by 0.
            sp.smoothed[k] = std::isfinite(s) ? s : 0.0;
        }
        sp.last = now;
    }
    const std::size_t m = std::min(want, N / 2);
    for (std::size_t k = 0; k < m; ++k) {
        // A magnitude of 0.1 gives -20 dB; a bin at 0 gives minus infinity, which floatFreq passes
        // on as it is.
        const double db = 20 * std::log10(sp.smoothed[k]);
        if (what == "floatFreq")
            web::args::put_float(out, static_cast<float>(db));
        else
            out.push_back(graph::byte_of_db(static_cast<float>(db), min_db, max_db));
    }
    return web::ok_bytes(std::move(out));
}

namespace {

// Computes the filter's coefficients from its parameter timelines at time `now`. Shared by
// op_freq_response and tail_time, so both work from the same calculation.
graph::Coeffs biquad_now(const web::WNode& n, double now, double rate)
{
    // A missing or unknown type name leaves 0, the lowpass entry. The order of kTypes must agree
    // with the numbers filter_kind_from takes.
    std::uint8_t type = 0;
    if (auto it = n.props.find("type"); it != n.props.end() && it->second.is_string()) {
        static constexpr std::string_view kTypes[] = { "lowpass", "highpass", "bandpass",
            "lowshelf", "highshelf", "peaking", "notch", "allpass" };
        const std::string t = it->second.get<std::string>();
        for (std::uint8_t i = 0; i < 8; ++i)
            if (kTypes[i] == t) type = i;
    }
    // Defaults by parameter position, kept for positions the node has no parameter for.
    double p[4] = { 350, 0, 1, 0 };
    for (std::size_t i = 0; i < 4 && i < n.params.size(); ++i) {
        const web::PMirror& m = n.params[i];
        p[i] = std::clamp(static_cast<float>(m.timeline.value_at(now, m.value)), m.min, m.max);
    }
    return graph::coefficients(graph::filter_kind_from(type), p[0], p[1], p[2], p[3], rate);
}

} // namespace

// Evaluates the filter's transfer function at each given frequency. Nodes other than Biquad and
// Iir get an empty object.
Answer GameAudio::op_freq_response(
    const JsonValue& a, const std::optional<std::vector<std::uint8_t>>& bytes)
{
    auto it = m_web.nodes.find(web::args::id(a, "node"));
    if (it == m_web.nodes.end()
        || (it->second.kind != kinds::Biquad && it->second.kind != kinds::Iir))
        return web::ok(JsonValue::object());
    const web::WNode& n = it->second;
    const double now = m_web.now(n.ctx);
    const std::vector<float> freqs = bytes ? web::args::floats(*bytes) : std::vector<float> {};
    std::vector<double> b, av;
    if (n.kind == kinds::Biquad) {
        const graph::Coeffs k = biquad_now(n, now, m_web.sample_rate);
        b = { k.b0, k.b1, k.b2 };
        // The biquad coefficients have no a0 field; the leading 1 stands in its place so both
        // filter kinds share the loop below.
        av = { 1, k.a1, k.a2 };
    } else if (n.iir) {
        b = n.iir->first;
        av = n.iir->second;
        // a0 has to be a copy: the second loop overwrites av[0] with 1 and the later elements
        // still need the old divisor.
        const double a0 = av.empty() ? 1.0 : av[0];
        for (double& x : b)
            x /= a0;
        for (double& x : av)
            x /= a0;
    }
    const double nyq = m_web.sample_rate / 2;
    std::vector<float> mag, phase;
    for (float f : freqs) {
        // Frequencies outside 0 to half the sample rate, and NaN, yield NaN in both lists, so
        // results stay aligned with the input.
        if (!(f >= 0 && f <= nyq)) {
            mag.push_back(std::nanf(""));
            phase.push_back(std::nanf(""));
            continue;
        }
        // Angle per sample: at a rate of 48000, 12000 Hz gives pi / 2 and 24000 Hz gives pi.
        const double w = std::numbers::pi * double(f) / nyq;
        std::complex<double> num, den;
        // Sums b[k] * e^(-jwk), the polynomial in delays taken on the unit circle; the denominator
        // is done likewise, and their quotient is the response.
        for (std::size_t k = 0; k < b.size(); ++k)
            num += b[k] * std::polar(1.0, -w * double(k));
        for (std::size_t k = 0; k < av.size(); ++k)
            den += av[k] * std::polar(1.0, -w * double(k));
        const std::complex<double> h = num / den;
        mag.push_back(static_cast<float>(std::abs(h)));
        phase.push_back(static_cast<float>(std::atan2(h.imag(), h.real())));
    }
    // All magnitudes come first, then all phases, so three frequencies produce six floats.
    std::vector<std::uint8_t> out;
    for (float m : mag)
        web::args::put_float(out, m);
    for (float p : phase)
        web::args::put_float(out, p);
    return web::ok_bytes(std::move(out));
}

// Estimates in seconds how long a node can still sound after its input stops. Unknown ids and
// kinds not listed give 0.
double GameAudio::tail_time(std::uint32_t id) const
{
    auto it = m_web.nodes.find(id);
    if (it == m_web.nodes.end()) return 0;
    const web::WNode& n = it->second;
    const double rate = m_web.sample_rate;
    const double quantum = 128.0 / rate;
    switch (n.kind) {
    case kinds::Iir:
        return 1;
    case kinds::Delay:
        return n.max_delay + quantum;
    case kinds::Biquad: {
        const graph::Coeffs k = biquad_now(n, m_web.now(n.ctx), rate);
        // Discriminant of z² + a1 z + a2, whose roots are the filter's poles. If negative they are
        // a conjugate pair of radius sqrt(a2); otherwise the larger of two real roots counts, as
        // it decays slowest.
        const double D = k.a1 * k.a1 - 4 * k.a2;
        double r;
        if (D < 0)
            r = std::sqrt(std::abs(k.a2));
        else
            r = std::max(
                std::abs((-k.a1 + std::sqrt(D)) / 2), std::abs((-k.a1 - std::sqrt(D)) / 2));
        // Also takes NaN, since the comparison is negated.
        if (!(r > 0)) return quantum;
        // At radius 1 or more the response doesn't decay and the logarithm below would be zero or
        // positive, so the cap of 10 seconds is returned directly.
        if (r >= 1) return 10;
        // The constant is ln(0.0001), so this solves r^n = 0.0001 for n samples. At r = 0.999 and
        // 48000 Hz, n is about 9206, or 0.192 s plus one quantum.
        return std::min(quantum + -9.210340371976182 / std::log(r) / rate, 10.0);
    }
    default:
        return 0;
    }
}

// Returns a job number at once, even if the thread fails to start; success or failure is reported
// later by an event with that number.
Answer GameAudio::op_decode(const JsonValue& a, std::optional<std::vector<std::uint8_t>> bytes)
{
    if (!bytes || bytes->empty()) return web::err("TypeError", "decodeAudioData 要 ArrayBuffer");
    const std::uint32_t job = m_web.next_job++;
    const std::uint32_t ctx = web::args::id(a, "ctx");
    // Counted before the thread starts; take_decode_result takes it back when the result arrives,
    // and the failure branch below when none will.
    m_web.pending_decodes += 1;
    // The closure owns the bytes and its own copy of the sender and doesn't capture `this`,
    // because the detached thread may outlast this call. Job and context ids travel with the
    // result so it can be matched later.
    const bool started
        = spawn([tx = m_web.decode_tx, job, ctx, data = std::move(*bytes)]() mutable {
              set_current_thread_name("zorv-wa-dec");
              web::DecodeResult r { job, ctx, web::decoder()(std::move(data), "") };
              (void)tx.send(std::move(r));
          });
    if (!started) {
        // The promise must still settle: the failure event is queued now.
        m_web.pending_decodes -= 1;
        JsonValue ev = JsonValue::object();
        ev["type"] = "decodeError";
        ev["job"] = job;
        ev["errMsg"] = "decodeAudioData:fail 解码线程起不来";
        m_web.events.push_back(std::move(ev));
    }
    JsonValue o = JsonValue::object();
    o["job"] = job;
    return web::ok(o);
}

// Turns one finished decode into exactly one event, "decoded" or "decodeError"; each early return
// queues its event first, or the job would stay unsettled.
void GameAudio::take_decode_result(web::DecodeResult r)
{
    if (m_web.pending_decodes > 0) m_web.pending_decodes -= 1;
    JsonValue ev = JsonValue::object();
    if (auto* e = std::get_if<web::DecodeError>(&r.result)) {
        ev["type"] = "decodeError";
        ev["job"] = r.job;
        ev["errMsg"] = "decodeAudioData:fail " + e->message;
        m_web.events.push_back(std::move(ev));
        return;
    }
    const inner_audio::Pcm& pcm = std::get<inner_audio::Pcm>(r.result);
    // If the context was removed while decoding ran, the clip keeps its own rate; otherwise it is
    // converted to the shared output rate.
    const double target
        = m_web.contexts.contains(r.ctx) ? m_web.sample_rate : double(pcm.sample_rate);
    web::query::Planar planar;
    try {
        std::optional<web::query::Planar> made = web::query::planar_resampled(pcm, target);
        if (!made) {
            ev["type"] = "decodeError";
            ev["job"] = r.job;
            ev["errMsg"] = "decodeAudioData:fail decoded audio too long";
            m_web.events.push_back(std::move(ev));
            return;
        }
        planar = std::move(*made);
    } catch (const std::bad_alloc&) {
        ev["type"] = "decodeError";
        ev["job"] = r.job;
        ev["errMsg"] = "decodeAudioData:fail 内存不足";
        m_web.events.push_back(std::move(ev));
        return;
    }
    auto buf = std::make_shared<graph::AudioBuf>();
    // Read before the move below, which leaves planar.channels without its contents.
    const std::size_t channels = planar.channels.size();
    buf->channels = std::move(planar.channels);
    buf->sample_rate = planar.sample_rate;
    buf->length = planar.length;
    const std::uint32_t id = m_web.next_buffer++;
    // The buffer is stored before the event is queued, so the id in the event can already be
    // looked up.
    m_web.buffers[id] = std::move(buf);
    ev["type"] = "decoded";
    ev["job"] = r.job;
    ev["buf"] = id;
    ev["channels"] = std::max<std::size_t>(channels, 1);
    ev["length"] = planar.length;
    ev["sampleRate"] = target;
    m_web.events.push_back(std::move(ev));
}

} // namespace zrv::game::audio

/*
 * Turns queued commands into interleaved output samples. render() first applies the waiting
 * commands, then adds the playing voices and the graph's master bus into a zeroed buffer, and
 * clips the sum last. Memory no longer needed goes out through the retired ring, and voice
 * progress through the report ring. The other ends of the rings are handed out by create(), so the
 * two sides share no voice state directly.
 */
#include "engine/game/audio/mixer.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/base/numeric.h"

namespace zrv::game::audio {

std::pair<std::unique_ptr<Mixer>, Ends> Mixer::create(
    std::shared_ptr<graph::Counters> counters, std::uint32_t sample_rate, std::size_t channels)
{
    std::unique_ptr<Mixer> m(new Mixer());
    // Zero channels or a zero rate are raised to 1, because rendering divides by both.
    m->m_channels = std::max<std::size_t>(channels, 1);
    m->m_sample_rate = std::max<std::uint32_t>(sample_rate, 1);
    auto [cmd_tx, cmd_rx] = ring::make<Cmd>(kCmdCapacity);
    auto [rep_tx, rep_rx] = ring::make<Report>(kReportCapacity);
    auto [ret_tx, ret_rx] = ring::make<Retired>(kRetiredCapacity);
    auto [end_tx, end_rx] = ring::make<Ended>(kEndedCapacity);
    m->m_commands = std::move(cmd_rx);
    m->m_reports = std::move(rep_tx);
    m->m_retired = std::move(ret_tx);
    // The producer lives on the heap and is made before the graph, which receives a plain pointer
    // to it while the mixer keeps ownership.
    m->m_ended = std::make_unique<ring::Producer<Ended>>(std::move(end_tx));
    m->m_graph = std::make_unique<graph::Graph>(
        std::move(counters), double(m->m_sample_rate), m->m_channels, m->m_ended.get());
    Ends ends { std::move(cmd_tx), std::move(rep_rx), std::move(ret_rx), std::move(end_rx) };
    return { std::move(m), std::move(ends) };
}

Mixer::~Mixer() = default;

void Mixer::retire(Retired item)
{
    // A full ring: the item is released here, the one place the audio thread frees memory.
    (void)m_retired.push(std::move(item));
}

// Finds the voice only while it still holds the sound the command was meant for. If voice 3 was
// played again with generation 8, a late Stop for generation 7 gets null and changes nothing.
// State 0 is paused, 1 playing and 2 free.
Mixer::Voice* Mixer::voice(std::uint64_t index, std::uint32_t generation)
{
    if (index >= kVoices) return nullptr;
    Voice& v = m_voices[index];
    if (v.state == 2 || v.generation != generation) return nullptr;
    return &v;
}

// What the graph calls answer, such as a replaced plan or timeline, is passed to retire() instead
// of being destroyed here. Commands for a voice that is gone are dropped.
void Mixer::apply(Cmd& c)
{
    graph::Graph& g = *m_graph;
    std::visit(
        [&](auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, cmd::InsertSlot>) {
                retire(g.insert_slot(x.slot, std::move(x.node)));
            } else if constexpr (std::is_same_v<T, cmd::RemoveSlot>) {
                retire(g.remove_slot(x.slot));
            } else if constexpr (std::is_same_v<T, cmd::SetPlan>) {
                retire(g.set_plan(x.ctx, std::move(x.plan)));
            } else if constexpr (std::is_same_v<T, cmd::SetRunning>) {
                g.set_running(x.ctx, x.running, x.reset_clock);
            } else if constexpr (std::is_same_v<T, cmd::SetTimeline>) {
                retire(g.set_timeline(x.slot, x.param, x.value, std::move(x.timeline)));
            } else if constexpr (std::is_same_v<T, cmd::NodeMsg>) {
                retire(g.node_msg(x.slot, x.msg));
            } else if constexpr (std::is_same_v<T, cmd::SetInput>) {
                g.set_input(x.slot, x.input, x.spec);
            } else if constexpr (std::is_same_v<T, cmd::Play>) {
                if (x.voice >= kVoices) {
                    // Even a refused sound is retired, so that its samples are not released along
                    // with the command.
                    retire(Retired { std::move(x.pcm) });
                    return;
                }
                Voice& v = m_voices[x.voice];
                // The old sound must be moved out first, as the assignment below would release it
                // on this thread.
                if (v.pcm.samples) retire(Retired { std::move(v.pcm) });
                v.pcm = std::move(x.pcm);
                const double start = std::isnan(x.start) ? 0.0 : std::max(x.start, 0.0);
                v.position = start * double(v.pcm.sample_rate);
                v.generation = x.generation;
                v.target = x.volume;
                // Gain starts at the target, so a new sound begins at full volume without a ramp.
                // SetVolume moves only the target, and the next rendered block ramps to it.
                v.gain = x.volume;
                v.rate = x.rate;
                v.looping = x.looping;
                v.state = 1;
            } else if constexpr (std::is_same_v<T, cmd::Pause>) {
                if (Voice* v = voice(x.voice, x.generation)) v->state = 0;
            } else if constexpr (std::is_same_v<T, cmd::Resume>) {
                if (Voice* v = voice(x.voice, x.generation)) v->state = 1;
            } else if constexpr (std::is_same_v<T, cmd::Stop>) {
                if (Voice* v = voice(x.voice, x.generation)) {
                    v->state = 2;
                    retire(Retired { std::move(v->pcm) });
                    v->pcm = {};
                }
            } else if constexpr (std::is_same_v<T, cmd::Seek>) {
                if (Voice* v = voice(x.voice, x.generation)) {
                    const double p = std::isnan(x.position) ? 0.0 : std::max(x.position, 0.0);
                    // Seconds become sound frames: 1.5 s at 44100 Hz is 66150. A position past the
                    // end is accepted here, and mixing then wraps it or ends the voice.
                    v->position = p * double(v->pcm.sample_rate);
                }
            } else if constexpr (std::is_same_v<T, cmd::SetVolume>) {
                if (Voice* v = voice(x.voice, x.generation)) v->target = x.volume;
            } else if constexpr (std::is_same_v<T, cmd::SetRate>) {
                if (Voice* v = voice(x.voice, x.generation)) v->rate = x.rate;
            } else if constexpr (std::is_same_v<T, cmd::SetLoop>) {
                if (Voice* v = voice(x.voice, x.generation)) v->looping = x.looping;
            } else if constexpr (std::is_same_v<T, cmd::SetSuspended>) {
                m_suspended = x.suspended;
            }
        },
        c);
}

namespace {

// One voice mixed into `frames` frames of `b`: linear interpolation at `step` sound frames per
// output frame, the gain ramping from g0 by `ramp` a frame. kP is the sound's channel count when
// known at compile time (0: `p` at run time); with kStereo the second output channel gets sound
// channel min(1, P - 1). Answers false when the sound ended (or the position became NaN).
template <std::size_t kP, bool kStereo>
bool mix_voice(float* b, std::size_t frames, std::size_t stride, const float* s, std::size_t p,
    std::size_t N, bool looping, double step, float g0, float ramp, double& position)
{
    const std::size_t P = kP ? kP : p;
    const std::size_t c1 = std::min<std::size_t>(1, P - 1);
    const double n = double(N);
    double pos = position;
    bool playing = true;
    std::size_t j = 0;
    // Moving forward from inside the sound: the frames that stay a whole sound frame short of
    // its end need no end, wrap or last-frame checks (the sum of the steps drifts from their
    // product by far less than that frame). With the gain steady (ramp ±0, so every frame's
    // gain is g0 + ramp) they are the plain interpolation loop.
    if (step > 0 && pos >= 0 && pos + 2 < n && step < n) {
        // Example: n 100, position 95 and step 1 give 3 frames, read at 95, 96 and 97, so the
        // furthest neighbour is frame 98.
        const double room = std::floor((n - 2 - pos) / step);
        const std::size_t safe
            = room >= double(frames) ? frames : static_cast<std::size_t>(std::max(room, 0.0));
        if (ramp == 0.0f) {
            const float gain = g0 + ramp;
            for (; j < safe; ++j) {
                const std::size_t k = static_cast<std::size_t>(pos);
                const float r = static_cast<float>(pos - double(k));
                const float* from = s + k * P;
                const float* to = from + P;
                float* out = b + j * stride;
                out[0] += (from[0] + (to[0] - from[0]) * r) * gain;
                if (kStereo) out[1] += (from[c1] + (to[c1] - from[c1]) * r) * gain;
                pos += step;
            }
        }
    }
    for (; j < frames; ++j) {
        if (!(pos < n) || pos < 0) {
            // NaN ends even a looping voice, since no wrap can bring it back into range.
            if (!looping || std::isnan(pos)) {
                playing = false;
                break;
            }
            // fmod keeps the sign, so backward play needs the correction: with n 100, 103 becomes
            // 3, while -3 stays -3 and then becomes 97.
            pos = std::fmod(pos, n);
            if (pos < 0) pos += n;
        }
        const std::size_t k = static_cast<std::size_t>(pos);
        const float r = static_cast<float>(pos - double(k));
        // After the last frame a loop blends towards frame 0; otherwise the last frame is held,
        // which keeps the read inside the samples.
        const std::size_t next = k + 1 < N ? k + 1 : (looping ? 0 : k);
        // The ramp stops one step short of the target, which the next block starts from: 0 to 1
        // over 4 frames gives 0, 0.25, 0.5 and 0.75.
        const float gain = g0 + ramp * float(j);
        const float* from = s + k * P;
        const float* to = s + next * P;
        float* out = b + j * stride;
        out[0] += (from[0] + (to[0] - from[0]) * r) * gain;
        if (kStereo) out[1] += (from[c1] + (to[c1] - from[c1]) * r) * gain;
        pos += step;
    }
    position = pos;
    return playing;
}

} // namespace

// Adds each playing voice to the first two output channels at most; further channels get nothing
// from voices. With one output channel only the sound's first channel is heard.
void Mixer::render_voices(float* b, std::size_t frames)
{
    const std::size_t stride = m_channels;
    const std::size_t feeds = std::min<std::size_t>(m_channels, 2);
    for (std::size_t vi = 0; vi < kVoices; ++vi) {
        Voice& v = m_voices[vi];
        if (v.state != 1) continue;
        const std::vector<float>* samples = v.pcm.samples.get();
        const std::size_t P = std::max<std::size_t>(v.pcm.channels, 1);
        const std::size_t total = samples ? samples->size() : 0;
        // Whole frames only: 7 samples of a stereo sound make 3 frames, and the odd sample is not
        // played. Missing samples or less than one frame end the voice at once.
        const std::size_t N = total / P;
        bool ended = total < P || N == 0;
        if (!ended && frames >= 1) {
            // A 44100 Hz sound at rate 1 on a 48000 Hz output steps by 0.91875. A negative rate
            // plays backward.
            const double step
                = (double(v.pcm.sample_rate) / double(m_sample_rate)) * double(v.rate);
            const float ramp = (v.target - v.gain) / float(std::max<std::size_t>(frames, 1));
            const float* s = samples->data();
            // The common shapes get their own loops, with the channel count known.
            bool playing;
            if (feeds > 1 && P == 2)
                playing = mix_voice<2, true>(
                    b, frames, stride, s, P, N, v.looping, step, v.gain, ramp, v.position);
            else if (feeds > 1 && P == 1)
                playing = mix_voice<1, true>(
                    b, frames, stride, s, P, N, v.looping, step, v.gain, ramp, v.position);
            else if (feeds > 1)
                playing = mix_voice<0, true>(
                    b, frames, stride, s, P, N, v.looping, step, v.gain, ramp, v.position);
            else
                playing = mix_voice<0, false>(
                    b, frames, stride, s, P, N, v.looping, step, v.gain, ramp, v.position);
            ended = !playing;
        }
        // Set exactly, so that rounding in the ramp does not build up and an unchanged volume
        // gives a ramp of 0, which the faster loop needs.
        v.gain = v.target;
        // The report reads the sound's rate, so it must be built before the sound is retired
        // below. The result of the push is ignored: a report that does not fit is not sent again.
        Report rep { vi, v.position / double(std::max<std::uint32_t>(v.pcm.sample_rate, 1)),
            v.generation, ended ? ReportKind::Ended : ReportKind::Progress };
        (void)m_reports.push(rep);
        if (ended) {
            v.state = 2;
            retire(Retired { std::move(v.pcm) });
            v.pcm = {};
        }
    }
}

// Fits the graph's fixed quanta to any block size by keeping the read position between calls. With
// a quantum of 128, a block of 200 frames takes 128 and then 72, and the other 56 open the next
// block. The loop relies on process() setting the read position back below kQuantum.
void Mixer::render_graph(float* b, std::size_t frames)
{
    graph::Graph& g = *m_graph;
    const std::size_t stride = m_channels;
    std::size_t first = 0;
    while (first < frames) {
        if (g.read_pos() < graph::kQuantum) {
            const std::size_t m = std::min(graph::kQuantum - g.read_pos(), frames - first);
            const graph::Bus& master = g.master();
            const std::size_t chans = std::min(g.channels(), master.channels());
            for (std::size_t c = 0; c < chans && c < stride; ++c) {
                const float* src = master.channel(c) + g.read_pos();
                for (std::size_t i = 0; i < m; ++i)
                    b[(first + i) * stride + c] += src[i];
            }
            g.advance_read(m);
            first += m;
        } else if (!g.any_running()) {
            return;
        } else {
            g.process();
        }
    }
}

void Mixer::render(float* b, std::size_t n)
{
    // Commands are drained even while suspended, so a resume can arrive and retired memory keeps
    // moving; voices and graph then stand still and the output is silence.
    while (auto c = m_commands.pop())
        apply(*c);
    std::fill_n(b, n, 0.0f);
    // If n is not a multiple of the channel count, the samples after the last whole frame stay 0.
    const std::size_t frames = n / m_channels;
    if (!m_suspended && frames >= 1) {
        render_voices(b, frames);
        render_graph(b, frames);
    }
    // Clipped to [-1, 1], NaN to 0.
    std::size_t i = 0;
#if defined(__SSE2__)
    // maxps and minps answer their second operand when either is NaN, the selects below do
    // the same, and the mask then zeroes NaN.
    const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f);
    for (; i + 4 <= n; i += 4) {
        __m128 x = _mm_loadu_ps(b + i);
        x = _mm_min_ps(hi, _mm_max_ps(lo, x));
        _mm_storeu_ps(b + i, _mm_and_ps(x, _mm_cmpord_ps(x, x)));
    }
#endif
    // Takes what the vector loop left, at most 3 samples, or the whole buffer where SSE2 is not
    // available. With n 10, samples 8 and 9 are done here.
    for (; i < n; ++i) {
        float x = b[i];
        x = x < -1.0f ? -1.0f : x;
        x = 1.0f < x ? 1.0f : x;
        b[i] = x == x ? x : 0.0f;
    }
}

} // namespace zrv::game::audio

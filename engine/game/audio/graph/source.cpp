/*
 * Renders two scheduled source nodes, one quantum per process() call. Messages change a node's
 * state through msg(), and the next process() call works from it. Each call asks the Schedule
 * which frames of the quantum lie between start and stop, and writes those. The buffer player also
 * carries a fractional read position from quantum to quantum, counted in frames of the sound and
 * not of the output. process() answers true when the source ends; the buffer player then stays
 * silent through the schedule's done flag.
 */
#include "engine/game/audio/graph/source.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/base/numeric.h"

namespace zrv::game::audio::graph {

bool BufferSource::process(const ProcessCtx& ctx, const std::vector<Bus>&,
    std::vector<Param>& params, std::vector<Bus>& outputs)
{
    if (outputs.empty()) return false;
    Bus& out = outputs[0];
    const AudioBuf* buf = m_buffer.get();
    // Without a sound the schedule can still end the source, once the stop frame is not after q0,
    // or start and stop both come before the quantum's end. With q0 at 1280, a stop at frame 1280
    // ends it now.
    if (!buf || buf->channels.empty()) {
        out.reset(1);
        if (m_schedule.done || !m_schedule.start || !m_schedule.stop) return false;
        const std::uint64_t q0 = ctx.frame;
        const std::uint64_t s = Schedule::frame_of(*m_schedule.start, ctx.sample_rate);
        const std::uint64_t e = Schedule::frame_of(*m_schedule.stop, ctx.sample_rate);
        if (e <= q0 || (s < q0 + kQuantum && e < q0 + kQuantum)) {
            m_schedule.done = true;
            return true;
        }
        return false;
    }
    const std::size_t nch = std::min(out.capacity(), buf->channels.size());
    // Frames the span does not write are cleared; the rest is overwritten.
    out.set_channels(nch);
    auto clear = [&](std::size_t from, std::size_t to) {
        for (std::size_t c = 0; c < nch && from < to; ++c)
            std::fill(out.channel(c) + from, out.channel(c) + to, 0.0f);
    };
    if (m_schedule.done) {
        clear(0, kQuantum);
        return false;
    }
    bool ended = false;
    auto sp = m_schedule.span(ctx.frame, ctx.sample_rate, ended);
    if (!sp) {
        clear(0, kQuantum);
        return ended;
    }
    clear(0, sp->from);
    const double B = buf->sample_rate;
    const double N = double(buf->length);
    const double D = B > 0 ? N / B : 0;
    // The offset becomes a position only here, because that needs the sound's rate and length. An
    // offset of 10 s into a 2 s sound at 44100 Hz is held to 88200, the end. A buffer swapped in
    // later keeps the position reached.
    if (!m_position_set) {
        m_position = B * std::min(D, m_offset);
        m_position_set = true;
    }
    const double rate = params.size() > 0 ? double(params[0].values[0]) : 1.0;
    const double detune = params.size() > 1 ? double(params[1].values[0]) : 0.0;
    // Sound frames per output frame, fixed for the whole quantum from the first parameter values.
    // A 44100 Hz sound at rate 1 and detune 1200 in a 48000 Hz context steps by 44100 * 2 / 48000
    // = 1.8375.
    const double step = B * std::pow(2.0, detune / 1200.0) * rate / ctx.sample_rate;
    double ls = 0, le = N;
    // Loop points that are unset, reversed or past the sound's end are both ignored, and the loop
    // is the whole sound.
    if (m_loop_start >= 0 && m_loop_end > 0 && m_loop_end > m_loop_start && B * m_loop_end <= N) {
        ls = B * m_loop_start;
        le = B * m_loop_end;
    }
    const double loop_len = std::max(le - ls, 1.0);
    double E = N;
    // Without looping the duration is a length of sound, so a higher rate uses it up sooner:
    // offset 1 s and duration 2 s at 44100 Hz end at position 132300. With looping it is output
    // time, counted in played frames: 2 s at 48000 Hz is 96000.
    if (m_duration && !m_looping) E = std::min(N, B * (m_offset + *m_duration));
    const double U = (m_looping && m_duration) ? ctx.sample_rate * *m_duration
                                               : std::numeric_limits<double>::infinity();
    const std::size_t len = buf->length;
    const std::size_t ls_i = saturate_floor<std::size_t>(ls);
    const std::size_t le_i = saturate_floor<std::size_t>(le);
    // The channels' samples and sizes, and the output blocks, looked up once.
    constexpr std::size_t kHeld = 8;
    std::array<const float*, kHeld> src {};
    std::array<std::size_t, kHeld> size {};
    std::array<float*, kHeld> dst {};
    const std::size_t held = std::min(nch, kHeld);
    for (std::size_t c = 0; c < held; ++c) {
        src[c] = buf->channels[c].data();
        size[c] = buf->channels[c].size();
        dst[c] = out.channel(c);
    }
    const bool looping = m_looping;
    double position = m_position;
    double played = m_played;
    auto finish = [&](std::size_t j) {
        clear(j, kQuantum);
        m_position = position;
        m_played = played;
        m_schedule.done = true;
        return true;
    };
    // Below 2^53 a non-negative position truncates to its floor exactly.
    constexpr double kExact = 9007199254740992.0;
    std::size_t j = sp->from;
    // Moving forward, the frames that stay two sound frames short of the loop's end (or the
    // sound's) need none of the end, wrap and next-frame checks below: the sum of the steps
    // drifts from their product by far less than that.
    const double bound = looping ? double(le_i) : std::min(E, N);
    if (step > 0 && position >= 0 && position + 2 < bound && bound < kExact
        && U == std::numeric_limits<double>::infinity() && held == nch) {
        // Example: bound 100, position 90 and step 1.5 give floor(8 / 1.5) = 5 frames, the last
        // read at 96. The comparison with `left` comes before the cast, so a huge quotient is
        // never converted.
        const double room = std::floor((bound - 2 - position) / step);
        const std::size_t left = sp->to - j;
        const std::size_t safe = room >= double(left) ? left : static_cast<std::size_t>(room);
        for (const std::size_t end = j + safe; j < end; ++j) {
            const std::size_t k = static_cast<std::size_t>(position);
            const double r = position - double(k);
            for (std::size_t c = 0; c < held; ++c) {
                const float a = k < size[c] ? src[c][k] : 0.0f;
                float v = a;
                // On a whole position the neighbour is left out, since an infinite or NaN sample
                // times 0 would still make the result NaN.
                if (r != 0) {
                    const float b = k + 1 < size[c] ? src[c][k + 1] : 0.0f;
                    v = static_cast<float>((1 - r) * a + r * b);
                }
                dst[c][j] = v;
            }
            played += 1;
            position += step;
        }
    }
    for (; j < sp->to; ++j) {
        if (looping) {
            // For a loop from 100 to 200, 203.5 wraps to 103.5 going forward and 97 wraps to 197
            // going backward. fmod covers steps longer than the loop. Each direction tests only
            // the edge it moves towards, so a start before the loop plays into it.
            if (step >= 0 && position >= le)
                position = ls + std::fmod(position - le, loop_len);
            else if (step < 0 && position < ls)
                position = le - std::fmod(ls - position, loop_len);
            if (played >= U) return finish(j);
        } else if (!(position < E) || position < 0 || played >= U) {
            // Past the end, before the start, or NaN.
            return finish(j);
        }
        // A looping source gets here with NaN when the step or the wrap gave NaN; it must be
        // replaced before the conversion to an index.
        if (!(position >= 0)) position = 0;
        std::size_t k;
        double fk;
        if (position < kExact) {
            k = static_cast<std::size_t>(position);
            fk = double(k);
        } else {
            fk = std::floor(position);
            k = saturate_cast<std::size_t>(fk);
        }
        const double r = position - fk;
        // The last frame blends with itself, but at the loop's end the neighbour is the loop's
        // first frame, which joins the seam: with le_i at 200, frame 199 blends towards ls_i.
        std::size_t next = std::min(k + 1, len > 0 ? len - 1 : 0);
        if (looping && k + 1 >= le_i && le_i > 0) next = ls_i;
        for (std::size_t c = 0; c < held; ++c) {
            const float a = k < size[c] ? src[c][k] : 0.0f;
            float v = a;
            if (r != 0) {
                const float b = next < size[c] ? src[c][next] : 0.0f;
                v = static_cast<float>((1 - r) * a + r * b);
            }
            dst[c][j] = v;
        }
        for (std::size_t c = held; c < nch; ++c) {
            const std::vector<float>& ch = buf->channels[c];
            const float a = k < ch.size() ? ch[k] : 0.0f;
            float v = a;
            if (r != 0) {
                const float b = next < ch.size() ? ch[next] : 0.0f;
                v = static_cast<float>((1 - r) * a + r * b);
            }
            out.channel(c)[j] = v;
        }
        played += 1;
        position += step;
    }
    clear(sp->to, kQuantum);
    m_position = position;
    m_played = played;
    if (sp->ends) return finish(kQuantum);
    // A sound whose last frame fell exactly on the end of the span is reported now, not one
    // quantum later.
    if (!looping && (m_position >= E || m_position < 0 || m_played >= U)) return finish(kQuantum);
    return false;
}

std::optional<Retired> BufferSource::msg(Msg& m)
{
    if (auto* s = std::get_if<msg::Start>(&m)) {
        // Only the first start counts. A NaN or negative offset becomes 0, and a negative or NaN
        // duration is ignored, as if none was given.
        if (!m_schedule.start && !m_schedule.done) {
            m_schedule.on_start(s->when);
            m_offset = std::isnan(s->offset) ? 0.0 : std::max(s->offset, 0.0);
            if (s->duration && *s->duration >= 0) m_duration = s->duration;
        }
        return std::nullopt;
    }
    if (auto* s = std::get_if<msg::Stop>(&m)) {
        m_schedule.on_stop(s->when);
        return std::nullopt;
    }
    if (auto* b = std::get_if<msg::Buffer>(&m)) {
        // The replaced sound goes back to the caller, so its memory need not be freed here.
        std::shared_ptr<const AudioBuf> old = std::exchange(m_buffer, std::move(b->buffer));
        if (old) return Retired { std::move(old) };
        return std::nullopt;
    }
    if (auto* l = std::get_if<msg::Loop>(&m)) {
        m_looping = l->looping;
        m_loop_start = l->loop_start;
        m_loop_end = l->loop_end;
        return std::nullopt;
    }
    return release_msg(m);
}

bool Constant::process(const ProcessCtx& ctx, const std::vector<Bus>&, std::vector<Param>& params,
    std::vector<Bus>& outputs)
{
    if (outputs.empty()) return false;
    Bus& out = outputs[0];
    out.reset(1);
    bool ended = false;
    auto sp = m_schedule.span(ctx.frame, ctx.sample_rate, ended);
    if (!sp) return ended;
    float* o = out.channel(0);
    // The value is taken per frame, at the same index as the output, so automation inside the
    // quantum is heard.
    if (!params.empty())
        for (std::size_t j = sp->from; j < sp->to; ++j)
            o[j] = params[0].values[j];
    if (sp->ends) m_schedule.done = true;
    return sp->ends;
}

std::optional<Retired> Constant::msg(Msg& m)
{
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

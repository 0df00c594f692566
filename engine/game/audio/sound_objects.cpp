// The game's sound objects: the operations of __game_audio, voice allocation, source loads and
// the voice reports of the frame step. Members of GameAudio; engine thread only.
#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "engine/game/audio/sounds.h"
#include "engine/game/audio/web/args.h"
#include "engine/game/game_audio.h"

namespace zrv::game::audio {

namespace {

using web::args::flag;
using web::args::number;

// Narrows to float after clamping: with a range of 0.5 to 2.0, 3.0 gives 2.0 and 0.1 gives 0.5.
float clamp_f(double v, double lo, double hi)
{
    // NaN is not in range: it falls to the low end, as every comparison with it fails.
    if (!(v >= lo)) return float(lo);
    return float(std::min(v, hi));
}

} // namespace

std::string GameAudio::call(std::string_view op, std::uint32_t id, std::string_view json)
{
    JsonValue args = JsonValue::object();
    // JSON that does not parse leaves args an empty object, so "set" changes nothing and "seek"
    // goes to 0.
    if (auto p = json::parse(json); p.is_ok()) args = p.release_value();
    if (op == "create") {
        // Must come before the entry is replaced: the new Ctx has no voice, and the old slot would
        // stay taken.
        stop_voice(id);
        m_sounds[id] = Ctx {};
        return "{}";
    }
    auto it = m_sounds.find(id);
    if (it == m_sounds.end()) return "{}";
    Ctx& s = it->second;
    if (op == "set") {
        // Commands are collected with zeros for voice and generation, and the real values are
        // filled in below if the sound holds a voice. Without one, the settings just stay in Ctx
        // and travel with the next cmd::Play.
        std::vector<Cmd> collected;
        if (auto v = flag(args, "autoplay")) s.autoplay = *v;
        if (auto v = flag(args, "loop")) {
            s.looping = *v;
            collected.push_back(cmd::SetLoop { 0, 0, s.looping });
        }
        if (auto v = number(args, "volume")) {
            s.volume = clamp_f(*v, 0.0, 1.0);
            collected.push_back(cmd::SetVolume { 0, 0, s.volume });
        }
        if (auto v = number(args, "playbackRate")) {
            s.playback_rate = clamp_f(*v, 0.5, 2.0);
            collected.push_back(cmd::SetRate { 0, 0, s.playback_rate });
        }
        if (auto v = number(args, "startTime")) s.start_time = std::max(*v, 0.0);
        if (s.voice) {
            for (Cmd& c : collected) {
                std::visit(
                    [&](auto& x) {
                        if constexpr (requires {
                                          x.generation;
                                          x.voice;
                                      }) {
                            x.voice = *s.voice;
                            x.generation = s.generation;
                        }
                    },
                    c);
                send(std::move(c));
            }
        }
        // Handled last because set_src reads the start time, so one "set" that carries both uses
        // the new value.
        if (const JsonValue* v = web::args::find(args, "src"); v && v->is_string())
            set_src(id, v->get<std::string>());
    } else if (op == "play") {
        play(id);
    } else if (op == "pause") {
        pause(id);
    } else if (op == "stop") {
        // Read before the fields are cleared. A loaded but idle sound still gets a "stop" event;
        // one that has no samples, is not playing and stands at 0 does not.
        const bool was_on = s.playing || s.position > 0 || s.pcm.has_value();
        stop_voice(id);
        s.playing = false;
        s.play_pending = false;
        s.position = 0;
        if (was_on) emit(id, "stop");
    } else if (op == "seek") {
        double target = std::max(number(args, "position").value_or(0.0), 0.0);
        emit(id, "seeking");
        if (s.pcm) target = std::min(target, s.duration());
        // last_update moves along, so the next "timeUpdate" is measured from the new position.
        s.position = s.last_update = target;
        if (s.voice) send(cmd::Seek { *s.voice, target, s.generation });
        emit(id, "seeked");
    } else if (op == "state") {
        const double duration = s.duration();
        JsonValue state = JsonValue::object();
        state["buffered"] = s.pcm ? duration : 0.0;
        state["currentTime"] = duration > 0 ? std::min(s.position, duration) : s.position;
        state["duration"] = duration;
        state["paused"] = !s.playing;
        return json::write(state);
    } else if (op == "destroy") {
        // stop_voice finds the voice through the map entry, so it has to run before the erase. A
        // load still under way for this id is skipped in take_load.
        stop_voice(id);
        m_sounds.erase(it);
    }
    return "{}";
}

void GameAudio::emit(std::uint32_t id, std::string_view type, JsonValue payload)
{
    m_events.push_back(SoundEvent { std::string(type), id, std::move(payload) });
}

// Frees the slot on the engine side at once, without waiting for the audio thread; reports still
// in flight are sorted out by apply_reports. It leaves playing and position alone and emits no
// event, which is up to the caller.
void GameAudio::stop_voice(std::uint32_t id)
{
    auto it = m_sounds.find(id);
    if (it == m_sounds.end() || !it->second.voice) return;
    Ctx& s = it->second;
    const std::uint32_t slot = *s.voice;
    s.voice.reset();
    m_voices[slot].reset();
    send(cmd::Stop { slot, s.generation });
}

std::uint32_t GameAudio::free_slot()
{
    for (std::uint32_t i = 0; i < kVoices; ++i)
        if (!m_voices[i]) return i;
    // Every voice is busy: the oldest sound that does not loop gives its voice up; when all of
    // them loop, the oldest of all does.
    auto loops = [&](const VoiceSlot& v) {
        // A voice whose sound object is gone counts as not looping, so it can be taken in the
        // first pass.
        auto it = m_sounds.find(v.id);
        return it != m_sounds.end() && it->second.looping;
    };
    std::optional<std::uint32_t> victim;
    // The first pass skips looping sounds and the second runs only if that found none. With
    // sequences 4 (looping), 7 and 9, the victim is 7. Every slot is occupied here, since the
    // search above returns at the first empty one.
    for (const bool any : { false, true }) {
        for (std::uint32_t i = 0; i < kVoices; ++i) {
            if (!any && loops(*m_voices[i])) continue;
            if (!victim || m_voices[i]->sequence < m_voices[*victim]->sequence) victim = i;
        }
        if (victim) break;
    }
    // Copied out because stopping the voice empties the slot.
    const std::uint32_t victim_id = m_voices[*victim]->id;
    m_logs.push_back(
        fmt::format("⚠️ 同时发声超过 {} 路：音频 {} 被抢占（发 stop）", kVoices,
            victim_id));
    auto it = m_sounds.find(victim_id);
    if (it != m_sounds.end()) {
        stop_voice(victim_id);
        it->second.playing = false;
        it->second.position = 0;
    } else {
        // The slot's sound object is gone: the voice still plays until it is stopped.
        send(cmd::Stop { *victim, m_voices[*victim]->generation });
        m_voices[*victim].reset();
    }
    emit(victim_id, "stop");
    return *victim;
}

void GameAudio::play(std::uint32_t id)
{
    auto it = m_sounds.find(id);
    // During an interruption the request is dropped, not remembered as pending.
    if (it == m_sounds.end() || m_interrupted) return;
    if (!it->second.pcm) {
        // take_load starts the sound once its samples arrive.
        it->second.play_pending = true;
        if (it->second.loading) emit(id, "waiting");
        return;
    }
    if (it->second.playing) return;
    // A sound that has reached its end starts over from the beginning.
    if (it->second.position >= it->second.duration()) it->second.position = 0;
    // A paused sound keeps its voice and resumes under the same generation. Its sequence is not
    // renewed either, so in free_slot it still counts as old as when it was first started.
    if (it->second.voice) {
        Ctx& s = it->second;
        s.playing = true;
        s.last_update = s.position;
        send(cmd::Resume { *s.voice, s.generation });
        emit(id, "play");
        return;
    }
    const std::uint32_t slot = free_slot();
    // Stealing a voice may not touch this sound's entry, but look it up again all the same.
    Ctx& s = m_sounds.at(id);
    // A fresh generation for each use of a slot lets apply_reports tell this sound's reports from
    // those of an earlier one.
    const std::uint32_t generation = m_next_generation++;
    m_voices[slot] = VoiceSlot { id, generation, ++m_play_seq };
    s.voice = slot;
    s.generation = generation;
    send(cmd::Play { *s.pcm, slot, s.position, generation, s.volume, s.playback_rate, s.looping });
    s.playing = true;
    s.last_update = s.position;
    emit(id, "play");
}

void GameAudio::pause(std::uint32_t id)
{
    auto it = m_sounds.find(id);
    if (it == m_sounds.end()) return;
    Ctx& s = it->second;
    // Cleared before the playing check, because a play waiting for its load has playing still
    // false.
    s.play_pending = false;
    if (!s.playing) return;
    s.playing = false;
    if (s.voice) send(cmd::Pause { *s.voice, s.generation });
    emit(id, "pause");
}

void GameAudio::set_src(std::uint32_t id, std::string src)
{
    Ctx& s = m_sounds.at(id);
    // Setting the same source again disturbs neither playback nor a load in progress.
    if (src == s.src) return;
    s.src = std::move(src);
    stop_voice(id);
    s.pcm.reset();
    s.playing = false;
    s.position = s.start_time;
    s.loading = false;
    if (s.src.empty()) return;
    s.loading = true;
    // Only the first waiter starts a load. If sounds 1 and 2 both ask for the same source, one
    // load runs and take_load serves both.
    std::vector<std::uint32_t>& waiters = m_waiting[s.src];
    waiters.push_back(id);
    if (waiters.size() == 1) load(s.src);
}

void GameAudio::load(const std::string& src)
{
    if (auto c = m_pcm_cache.find(src); c != m_pcm_cache.end()) {
        // The cache holds the samples weakly, so they can be reused only while something else
        // still owns them; otherwise the source is loaded again.
        if (auto samples = c->second.samples.lock()) {
            // Applied by the next frame step like any finished load, never synchronously.
            (void)m_load_tx.send(LoadResult { src,
                inner_audio::Pcm {
                    std::move(samples), c->second.sample_rate, c->second.channels } });
            return;
        }
    }
    try {
        // The thread is detached and may outlive this object, so it captures copies and not the
        // object itself.
        std::thread([tx = m_load_tx, root = m_root, src]() {
            pthread_setname_np(pthread_self(), "zorv-mg-adec");
            (void)tx.send(LoadResult { src, sounds::load_src(src, root) });
        }).detach();
        ++m_loads;
    } catch (const std::system_error& e) {
        // Without a thread the load would never finish and every waiter would stay loading
        // (and an offline frame step would wait for it each time): fail it at once.
        (void)m_load_tx.send(LoadResult { src,
            inner_audio::decode::Failure {
                inner_audio::decode::kFileError, fmt::format("读取线程起不来：{}", e.what()) } });
    }
}

void GameAudio::apply_loads()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::optional<LoadResult> r;
        // Offline, the step waits for outstanding loads, so results do not depend on thread
        // timing. The ten seconds are shared by all loads of one call; after that it only drains
        // what has already arrived. With a device it never waits.
        if (m_offline && !m_waiting.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            r = left.count() > 0 ? m_load_rx.recv_for(left) : m_load_rx.try_recv();
        } else {
            r = m_load_rx.try_recv();
        }
        if (!r) return;
        take_load(std::move(*r));
    }
}

void GameAudio::take_load(LoadResult r)
{
    std::vector<std::uint32_t> ids;
    if (auto w = m_waiting.find(r.source); w != m_waiting.end()) {
        // The list is taken out and its entry erased first, so a later set_src for this source
        // counts as a first waiter again.
        ids = std::move(w->second);
        m_waiting.erase(w);
    }
    const inner_audio::Pcm* pcm = std::get_if<inner_audio::Pcm>(&r.result);
    if (pcm) m_pcm_cache[r.source] = Cached { pcm->samples, pcm->sample_rate, pcm->channels };
    for (std::uint32_t id : ids) {
        auto it = m_sounds.find(id);
        // The sound may have moved on while the load ran. After a switch from A to B, the result
        // for A is ignored. After A, B and back to A, the id is listed twice under A; the first
        // entry clears loading and the second is skipped.
        if (it == m_sounds.end() || it->second.src != r.source || !it->second.loading) continue;
        Ctx& s = it->second;
        s.loading = false;
        if (!pcm) {
            const auto& f = std::get<inner_audio::decode::Failure>(r.result);
            JsonValue payload = JsonValue::object();
            payload["errCode"] = f.code;
            payload["errMsg"] = f.message;
            emit(id, "error", std::move(payload));
            continue;
        }
        s.pcm = *pcm;
        s.position = std::min(s.start_time, s.duration());
        bool start = s.autoplay;
        if (!start) start = s.play_pending;
        s.play_pending = false;
        // Queued before play so that "canplay" precedes "play".
        emit(id, "canplay");
        if (start) play(id);
    }
}

void GameAudio::apply_reports()
{
    while (auto rep = m_ends.reports.pop()) {
        if (rep->voice >= kVoices) continue;
        const auto& slot = m_voices[rep->voice];
        // Drops late reports. If slot 3 has passed from generation 7 to 8, an "ended" for 7 must
        // not end the new sound.
        if (!slot || slot->generation != rep->generation) continue;
        const std::uint32_t id = slot->id;
        auto it = m_sounds.find(id);
        if (it == m_sounds.end()) continue;
        Ctx& s = it->second;
        s.position = rep->position;
        if (rep->kind == ReportKind::Ended) {
            s.playing = false;
            s.voice.reset();
            // Standing at the full duration makes the next play start from 0.
            s.position = s.duration();
            m_voices[rep->voice].reset();
            emit(id, "timeUpdate");
            emit(id, "ended");
            continue;
        }
        // A looping sound jumps back: from 9.9 to 0.1, last_update drops to 0.1 and the next
        // "timeUpdate" comes at about 0.35. Otherwise the difference would stay negative until the
        // old position was passed.
        if (s.position < s.last_update) s.last_update = s.position;
        if (s.playing && s.position - s.last_update >= 0.25) {
            s.last_update = s.position;
            emit(id, "timeUpdate");
        }
    }
}

std::vector<SoundEvent> GameAudio::take_events()
{
    return std::exchange(m_events, {});
}

JsonValue SessionOptions::to_json() const
{
    JsonValue out = JsonValue::object();
    out["mixWithOther"] = mix_with_other;
    out["obeyMuteSwitch"] = obey_mute_switch;
    out["speakerOn"] = speaker_on;
    out["type"] = "audioSession";
    return out;
}

JsonValue GameAudio::set_session_options(const JsonValue& options)
{
    if (auto v = flag(options, "mixWithOther")) m_session.mix_with_other = *v;
    if (auto v = flag(options, "obeyMuteSwitch")) m_session.obey_mute_switch = *v;
    if (auto v = flag(options, "speakerOn")) m_session.speaker_on = *v;
    // Set even when no option changed. Several calls before the next take_session_event merge into
    // one event with the latest state.
    m_session_dirty = true;
    return m_session.to_json();
}

std::optional<JsonValue> GameAudio::take_session_event()
{
    if (!m_session_dirty) return std::nullopt;
    m_session_dirty = false;
    return m_session.to_json();
}

} // namespace zrv::game::audio

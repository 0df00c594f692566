/*
 * Runs script-driven audio contexts held in a thread-local table. Script operations arrive through
 * call, which changes one context, and tick then advances each context once per frame. Sound
 * restarts share one path: the position is updated, a slice is cut there and the output backend
 * gets it. Events are only queued, in the order they happen, until take_events hands them over.
 * Loader threads touch nothing here but their LoadSlot, so the rest of the state needs no lock.
 */
#include "engine/inner_audio/inner.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <typeinfo>

#include <fmt/format.h>

#include "engine/base/file.h"
#include "engine/inner_audio/decode.h"
#include "engine/inner_audio/output.h"
#include "engine/js/bridge_bin.h"
#include "engine/js/bridge_services.h"
#include "engine/js/js_runtime.h"
#include "engine/json/json.h"
#include "engine/wxfs/wxfile.h"

namespace zrv::inner_audio {

namespace {

// One load's result, handed from its loader thread. The context keeps the receiving end; a
// context that changed its source or went away drops it, and the late result with it.
struct LoadSlot {
    // Guards result, which the loader thread writes and tick takes.
    std::mutex lock;
    std::optional<decode::Decoded> result;
};

// One script audio object. started has a value only while pcm does, because play refuses to start
// without samples and a new source clears both. While playing, position is the place at the
// instant started, not the live one; current adds the time since.
struct Ctx {
    std::shared_ptr<LoadSlot> load;
    std::string src;
    std::optional<Instant> started;
    std::optional<Pcm> pcm;
    double start_time { 0 };
    double position { 0 };
    // Sound position, in seconds, from which the next timeUpdate is measured.
    double last_update { 0 };
    float volume { 1 };
    float playback_rate { 1 };
    bool autoplay { false };
    bool looping { false };
    // A play asked for before the samples arrived. It outlives a change of source, so play
    // followed by setting src starts once loaded; pause and stop cancel it.
    bool play_pending { false };
    // The first sample of the slice the latest start made, whether or not a device plays it.
    std::optional<std::size_t> start_sample;

    [[nodiscard]] double duration() const { return pcm ? pcm->duration() : 0.0; }
    [[nodiscard]] bool playing() const { return started.has_value(); }
    // Position 2 started 3 s ago at rate 1.5 gives 2 + 3 * 1.5 = 6.5. An instant before the start
    // counts as no time elapsed. The result can run past the duration until tick notices the end,
    // so callers clamp it.
    [[nodiscard]] double current(Instant now) const
    {
        if (!started) return position;
        const auto elapsed = std::chrono::duration<double>(std::max(now - *started, {})).count();
        return position + elapsed * double(playback_rate);
    }
};

struct State {
    std::map<std::uint32_t, Ctx> ctxs;
    std::vector<js::ResolverEvent> events;
    // The app clock of the latest frame: operations between frames happen at that instant, so a
    // virtual clock keeps every position exact.
    std::optional<Instant> now;
};

thread_local State t_state;

// Before the first frame no app clock is known, so the steady clock stands in.
Instant now_of(const State& s)
{
    return s.now ? *s.now : std::chrono::steady_clock::now();
}

void emit(std::uint32_t id, std::string_view type, const JsonValue& detail = JsonValue::object())
{
    t_state.events.push_back(js::ResolverEvent { id, std::string(type), json::write(detail) });
}

void start_output(std::uint32_t id, Ctx& c)
{
    if (!c.pcm) return;
    output::Slice slice = output::make_slice(*c.pcm, c.position);
    // Read before the slice is moved into the backend below.
    c.start_sample = slice.next;
    output::backend::start(id, std::move(slice), c.volume, c.playback_rate);
}

// Without samples this only records the wish, and tick calls it again when the load succeeds.
// "waiting" is sent only if a load is outstanding. Playing contexts are left alone, so a repeated
// play neither restarts the sound nor sends a second event.
void play(std::uint32_t id, Ctx& c, Instant now)
{
    if (!c.pcm) {
        c.play_pending = true;
        if (c.load) emit(id, "waiting");
        return;
    }
    if (c.playing()) return;
    // A sound that ran to its end rests at its duration, so playing it again begins at zero.
    if (c.position >= c.duration()) c.position = 0;
    c.started = now;
    c.last_update = c.position;
    start_output(id, c);
    emit(id, "play");
}

// Starts a detached loader for the current source. The thread gets its own copy of src and only a
// weak pointer to the slot, since the context may be destroyed or given another source before the
// load ends.
void load(Ctx& c)
{
    auto slot = std::make_shared<LoadSlot>();
    c.load = slot;
    std::weak_ptr<LoadSlot> target = slot;
    try {
        std::thread([target, src = c.src]() {
            pthread_setname_np(pthread_self(), "zorv-ia-load");
            // The slow part runs before the slot is locked, so tick never waits for a fetch or a
            // decode.
            decode::Decoded r = decode::load(src);
            // Fails once the context has dropped the slot; otherwise it keeps the slot alive while
            // the result is written.
            if (auto s = target.lock()) {
                std::lock_guard lock(s->lock);
                s->result = std::move(r);
            }
        }).detach();
    } catch (const std::system_error& e) {
        // A load that cannot start would leave the context loading for ever: fail it now.
        slot->result
            = decode::Failure { decode::kFileError, fmt::format("读取线程起不来：{}", e.what()) };
    }
}

// The pointer leads into args and lives no longer than it does. Arguments that are not an object
// read as having no members.
const JsonValue* member(const JsonValue& args, const char* key)
{
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

// A value of another type counts as absent, so "0.5" in quotes leaves a setting unchanged.
std::optional<double> number(const JsonValue& args, const char* key)
{
    const JsonValue* v = member(args, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<bool> flag(const JsonValue& args, const char* key)
{
    const JsonValue* v = member(args, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

// The negated comparison also sends NaN to the lower bound. For volume, 1.7 becomes 1 and -3
// becomes 0.
float clamped(double v, double lo, double hi)
{
    if (!(v >= lo)) return float(lo);
    return float(std::min(v, hi));
}

// Applies only the options present in args. src comes last because it can return early, and
// because a startTime given in the same call must already be stored when the new source takes its
// position from it.
void set(std::uint32_t id, Ctx& c, const JsonValue& args, Instant now)
{
    if (auto v = flag(args, "autoplay")) c.autoplay = *v;
    if (auto v = flag(args, "loop")) c.looping = *v;
    if (auto v = number(args, "volume")) {
        c.volume = clamped(*v, 0.0, 1.0);
        output::backend::set_volume(id, c.volume);
    }
    if (auto v = number(args, "playbackRate")) {
        const float rate = clamped(*v, 0.5, 2.0);
        if (c.playing()) {
            // Bank the position reached at the old rate before changing it, or the time already
            // played would be counted again at the new one. After 4 s at rate 1, a switch to 2
            // keeps position 4; without this step it would jump to 8.
            c.position = c.current(now);
            c.playback_rate = rate;
            c.started = now;
            start_output(id, c);
        } else {
            c.playback_rate = rate;
        }
    }
    // A loaded sound does not move. The value is used when a source is set and again when its load
    // finishes, so a change during loading still counts.
    if (auto v = number(args, "startTime")) c.start_time = std::max(*v, 0.0);
    if (const JsonValue* v = member(args, "src"); v && v->is_string()) {
        std::string src = v->get<std::string>();
        // Naming the same source again keeps its samples, position and playback.
        if (src == c.src) return;
        c.src = std::move(src);
        output::backend::stop(id);
        c.pcm.reset();
        c.started.reset();
        c.position = c.start_time;
        c.start_sample.reset();
        // Letting go of the old slot is what cancels an unfinished load: its thread finds the weak
        // pointer expired. An empty src unloads the sound and starts nothing.
        c.load.reset();
        if (!c.src.empty()) load(c);
    }
}

JsonValue state_of(const Ctx& c, Instant now)
{
    const double d = c.duration();
    const double cur = c.current(now);
    JsonValue out = JsonValue::object();
    out["buffered"] = c.pcm ? d : 0.0;
    // Without samples the duration is 0, and clamping to it would hide a start time already set.
    out["currentTime"] = d > 0 ? std::min(cur, d) : cur;
    out["duration"] = d;
    out["paused"] = !c.playing();
    return out;
}

} // namespace

// Every operation answers "{}" for an unknown id, except create, which is handled before the
// lookup.
std::string call(std::string_view op, std::uint32_t id, std::string_view json)
{
    State& s = t_state;
    const Instant now = now_of(s);
    JsonValue args;
    if (auto p = json::parse(json); p.is_ok()) args = p.release_value();
    if (op == "create") {
        // An id may be created again: its old player is silenced before the fresh context replaces
        // the old one.
        output::backend::stop(id);
        s.ctxs[id] = Ctx {};
        return "{}";
    }
    auto it = s.ctxs.find(id);
    if (it == s.ctxs.end()) return "{}";
    Ctx& c = it->second;
    if (op == "set") {
        set(id, c, args, now);
    } else if (op == "play") {
        play(id, c, now);
    } else if (op == "pause") {
        // Cleared even when nothing plays, or a load finishing later would start a paused context.
        c.play_pending = false;
        if (c.playing()) {
            // Must come before started is cleared, since current needs it. The clamp covers a
            // clock that passed the end since the last frame.
            c.position = std::min(c.current(now), c.duration());
            c.started.reset();
            output::backend::stop(id);
            emit(id, "pause");
        }
    } else if (op == "stop") {
        // Taken before the fields are cleared. A context without samples, still at position 0,
        // stops silently.
        const bool was_on = c.playing() || c.position > 0;
        output::backend::stop(id);
        c.started.reset();
        c.position = 0;
        c.play_pending = false;
        if (was_on || c.pcm) emit(id, "stop");
    } else if (op == "seek") {
        double target = std::max(number(args, "position").value_or(0.0), 0.0);
        emit(id, "seeking");
        if (c.pcm) target = std::min(target, c.duration());
        c.position = target;
        // A playing context restarts its clock and its sound from the target; a paused one only
        // stores the position.
        if (c.playing()) {
            c.started = now;
            start_output(id, c);
        }
        c.last_update = target;
        emit(id, "seeked");
    } else if (op == "state") {
        return json::write(state_of(c, now));
    } else if (op == "destroy") {
        output::backend::stop(id);
        // Ends the life of c, so nothing after this may use it.
        s.ctxs.erase(it);
    }
    return "{}";
}

void tick(Instant now)
{
    State& s = t_state;
    // Stored first, so that script operations made after this frame share its instant.
    s.now = now;
    // Nothing in this loop adds or removes contexts; events are queued, so no script runs in the
    // middle of it.
    for (auto& [id, c] : s.ctxs) {
        if (c.load) {
            std::optional<decode::Decoded> r;
            {
                // The inner scope releases the lock before c.load is reset below, which may
                // destroy the mutex.
                std::lock_guard lock(c.load->lock);
                r = std::move(c.load->result);
                c.load->result.reset();
            }
            if (r) {
                c.load.reset();
                if (auto* pcm = std::get_if<Pcm>(&*r)) {
                    c.pcm = std::move(*pcm);
                    // A start time beyond the end is cut to the duration, from which play would
                    // wrap to zero.
                    c.position = std::min(c.start_time, c.duration());
                    emit(id, "canplay");
                    if (c.autoplay || c.play_pending) {
                        c.play_pending = false;
                        play(id, c, now);
                    }
                } else {
                    const auto& f = std::get<decode::Failure>(*r);
                    emit(id, "error", JsonValue { { "errCode", f.code }, { "errMsg", f.message } });
                }
            }
        }
        if (!c.playing()) continue;
        const double cur = c.current(now);
        const double d = c.duration();
        // A loop restarts at exactly 0 and drops the overshoot: a 2 s sound seen at 2.01 s goes to
        // 0, not 0.01. It sends timeUpdate but no "ended".
        if (cur >= d && c.looping) {
            c.position = 0;
            c.started = now;
            c.last_update = 0;
            start_output(id, c);
            emit(id, "timeUpdate");
        } else if (cur >= d) {
            c.started.reset();
            c.position = d;
            output::backend::stop(id);
            emit(id, "timeUpdate");
            emit(id, "ended");
        } else if (cur - c.last_update >= 0.25) {
            c.last_update = cur;
            emit(id, "timeUpdate");
        }
    }
}

std::vector<js::ResolverEvent> take_events()
{
    // Leaves an empty queue behind, so each event is handed out once.
    return std::exchange(t_state.events, {});
}

bool has_pending()
{
    const State& s = t_state;
    if (!s.events.empty()) return true;
    // A load counts until tick collects its result, even if its thread has finished. Paused
    // contexts do not count.
    return std::any_of(s.ctxs.begin(), s.ctxs.end(),
        [](const auto& e) { return e.second.playing() || e.second.load != nullptr; });
}

std::string stats_json()
{
    const State& s = t_state;
    const Instant now = now_of(s);
    JsonValue contexts = JsonValue::array();
    for (const auto& [id, c] : s.ctxs) {
        JsonValue e = JsonValue::object();
        e["id"] = id;
        e["src"] = c.src;
        e["loading"] = c.load != nullptr;
        e["paused"] = !c.playing();
        e["position"] = state_of(c, now)["currentTime"];
        e["channels"] = c.pcm ? c.pcm->channels : 0;
        e["rate"] = c.pcm ? c.pcm->sample_rate : 0;
        // Null until the current source has been started.
        e["startSample"] = c.start_sample ? JsonValue(*c.start_sample) : JsonValue();
        e["player"] = output::backend::has_player(id);
        contexts.push_back(std::move(e));
    }
    return json::write(JsonValue { { "contexts", std::move(contexts) },
        { "device", output::backend::has_device() },
        { "players", output::backend::player_count() } });
}

void reset()
{
    output::backend::stop_all();
    // Dropping the contexts also drops their load slots, so loaders still running discard their
    // results.
    t_state.ctxs.clear();
    t_state.events.clear();
}

namespace {

// Accepts a whole decimal number that fits 32 bits, with one optional plus sign, which from_chars
// itself would reject. "+12" gives 12; "", "12x", "-1" and "4294967296" give 0.
std::uint32_t id_arg(std::string_view text)
{
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint32_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
    return id;
}

// Missing script arguments read as empty strings.
std::string arg(const std::vector<std::string>& a, std::size_t i)
{
    return i < a.size() ? a[i] : std::string();
}

// The answer of __native_audio_decode: the samples as base64 of little-endian floats.
std::string decode_answer(const std::string& path)
{
    decode::Decoded r = decode::load(path);
    if (auto* f = std::get_if<decode::Failure>(&r))
        return json::write(JsonValue { { "errMsg", f->message } });
    const Pcm& pcm = std::get<Pcm>(r);
    // The float memory is encoded as it lies, with no byte swapping.
    static_assert(std::endian::native == std::endian::little, "samples go out little-endian");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.samples->data());
    return json::write(JsonValue { { "channels", pcm.channels },
        { "pcm",
            js::bridge_bin::base64_encode(std::span(bytes, pcm.samples->size() * sizeof(float))) },
        { "sampleRate", pcm.sample_rate } });
}

// The extension a file of these bytes gets in the temporary area, told by its first bytes.
std::string_view ext_of_content(const std::vector<std::uint8_t>& b)
{
    // Checks the length first, so short input matches nothing instead of reading past the end.
    auto at = [&](std::size_t i, std::string_view tag) {
        return b.size() >= i + tag.size()
            && std::equal(tag.begin(), tag.end(), b.begin() + std::ptrdiff_t(i),
                [](char c, std::uint8_t x) { return std::uint8_t(c) == x; });
    };
    // RIFF is a general container, so the form type at byte 8 must match too.
    if (at(0, "RIFF") && at(8, "WAVE")) return "wav";
    if (at(0, "OggS")) return "ogg";
    if (at(0, "fLaC")) return "flac";
    if (at(4, "ftyp")) return "m4a";
    // Without an ID3 tag, an MP3 is known by its frame sync of eleven set bits: 0xFF 0xFB passes,
    // since 0xFB & 0xE0 is 0xE0.
    if (at(0, "ID3") || (b.size() > 1 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0)) return "mp3";
    return "bin";
}

// __native_temp_write: the bytes in a new private file of the temporary area; "" on failure.
// `files`: the file root the app's engine fixed when the natives were registered.
std::string temp_write(const std::string& b64, const std::filesystem::path& files)
{
    // The decoder takes UTF-16 text; base64 is ASCII, so widening each char is enough.
    std::u16string text(b64.begin(), b64.end());
    auto bytes = js::bridge_bin::base64_decode(text);
    if (bytes.is_error()) return {};
    const wxfs::TempFile temp = wxfs::wxfile::new_temp(ext_of_content(bytes.value()), files);
    const auto& v = bytes.value();
    if (write_file_private(temp.host_path.string(),
            std::string_view(reinterpret_cast<const char*>(v.data()), v.size()))
            .is_error())
        return {};
    return temp.virtual_path;
}

// __native_temp_remove: only files of the temporary area, named by their virtual path.
void temp_remove(const std::string& path)
{
    // The prefix is tested on the canonical form, the same string that to_path resolves.
    const std::string canonical = wxfs::wxfile::canonical(path);
    if (!canonical.starts_with("wxfile://tmp/")) return;
    if (auto host = wxfs::wxfile::to_path(canonical)) {
        std::error_code ec;
        // With an error code, a file that is already gone is ignored instead of throwing.
        std::filesystem::remove(*host, ec);
    }
}

// Stateless adapter to the functions above. The inner_audio:: qualifiers are needed, as an
// unqualified tick or reset would call the member itself without end. Contexts belong to the
// calling thread, not to this object.
class InnerAudioService final : public js::AudioService {
public:
    void tick(std::chrono::steady_clock::time_point now) override { inner_audio::tick(now); }
    std::vector<js::ResolverEvent> take_events() override { return inner_audio::take_events(); }
    bool has_pending() override { return inner_audio::has_pending(); }
    void reset() override { inner_audio::reset(); }
    Result<void> register_natives(js::JsRuntime& rt) override
    {
        ZRV_TRY(rt.register_function("__native_audio", [](std::vector<std::string>& a) {
            return call(arg(a, 0), id_arg(arg(a, 1)), arg(a, 2));
        }));
        ZRV_TRY(rt.register_function("__native_audio_decode",
            [](std::vector<std::string>& a) { return decode_answer(arg(a, 0)); }));
        ZRV_TRY(rt.register_function(
            "__native_temp_write", [files = wxfs::wxfile::root()](std::vector<std::string>& a) {
                return temp_write(arg(a, 0), files);
            }));
        return rt.register_function("__native_temp_remove", [](std::vector<std::string>& a) {
            temp_remove(arg(a, 0));
            return std::string("undefined");
        });
    }
};

} // namespace

void install_audio_service()
{
    const auto current = js::audio_service();
    const js::AudioService& installed = *current;
    // typeid through the reference gives the dynamic type, so only the plain base class is
    // replaced. A derived service fails the test, and so does InnerAudioService, which makes a
    // second call harmless.
    if (typeid(installed) == typeid(js::AudioService))
        js::set_audio_service(std::make_shared<InnerAudioService>());
}

} // namespace zrv::inner_audio

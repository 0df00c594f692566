/*
 * Turns decoded PCM into slices and mixes the playing ones into an SDL float stream. The device
 * and its player list belong to one thread: the control functions reach the list through locked(),
 * while SDL's callback runs mix() on the same list. start() drops the id's old player, opens the
 * device if there is none yet and appends a new player. Stopping moves players out under the lock
 * and destroys them after it is released. Without a device locked() does nothing, so the queries
 * answer 0 or false.
 */
#include "engine/inner_audio/output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/base/numeric.h"
#include "engine/base/sdl_library.h"

namespace zrv::inner_audio::output {

Slice make_slice(const Pcm& pcm, double position)
{
    Slice s;
    s.samples = pcm.samples;
    // The fallbacks keep rate and channels above zero, which start() needs because it divides by
    // the channel count. The position below is worked out from the raw PCM values instead, so PCM
    // without a rate or channels starts at index 0.
    s.sample_rate = pcm.sample_rate > 0 ? pcm.sample_rate : 44100;
    s.channels = pcm.channels > 0 ? pcm.channels : 2;
    const double frame = std::max(position, 0.0) * double(pcm.sample_rate);
    // Past the end is the end: the product cannot wrap around to an early index.
    const std::size_t frames = pcm.channels > 0 ? pcm.sample_count() / pcm.channels : 0;
    // Multiplying whole frames by the channel count keeps `next` on the first channel of a frame.
    // For example, 1.5 s of 44100 Hz stereo is frame 66150 and index 132300.
    s.next = std::size_t(pcm.channels) * std::min(saturate_cast<std::size_t>(frame), frames);
    return s;
}

} // namespace zrv::inner_audio::output

namespace zrv::inner_audio::output::backend {

namespace {

// This thread's output stream. The players are shared with SDL's callback thread and touched
// only under the device's lock.
struct Device {
    SDL_AudioDeviceID id { 0 };
    std::size_t channels { 2 };
    std::uint32_t rate { 48000 };
    std::vector<Player> players;

    ~Device()
    {
        // Closing stops the callback before the members are destroyed, so the callback never sees
        // a dead player list. An id of 0 means no device was opened.
        if (id != 0) sdl().SDL_CloseAudioDevice(id);
    }
};

void callback(void* user, Uint8* stream, int len)
{
    auto* d = static_cast<Device*>(user);
    auto* out = reinterpret_cast<float*>(stream);
    // `len` is in bytes: 8192 bytes of stereo float make 1024 frames.
    const std::size_t frames = std::size_t(len) / sizeof(float) / d->channels;
    // mix() adds to the buffer, so it has to start as silence.
    std::memset(stream, 0, std::size_t(len));
    mix(d->players, out, frames, d->channels, d->rate);
}

thread_local std::unique_ptr<Device> t_device;

Device* ensure_device()
{
    if (t_device) return t_device.get();
    auto d = std::make_unique<Device>();
    std::string error = sdl_audio_error();
    if (error.empty()) {
        SDL_AudioSpec want {};
        want.freq = 48000;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &callback;
        // The raw pointer stays valid after the move into t_device, since moving a unique_ptr
        // leaves the Device where it is.
        want.userdata = d.get();
        SDL_AudioSpec have {};
        // Only the frequency may differ from the request; SDL converts format and channels itself.
        // The rate it grants is stored below, and mix() resamples to it.
        d->id
            = sdl().SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (d->id == 0) {
            const char* why = sdl().SDL_GetError();
            error = why && *why ? why : "SDL_OpenAudioDevice";
        } else {
            d->rate = std::uint32_t(have.freq);
            d->channels = std::max<std::size_t>(have.channels, 1);
            // A device opens paused. It is started after rate and channels are stored, because the
            // callback reads both.
            sdl().SDL_PauseAudioDevice(d->id, 0);
        }
    }
    if (!error.empty()) {
        if (std::getenv("ZORV_AUDIO_LOG"))
            std::fprintf(stderr, "🔈 没有可用的音频设备：\"%s\"（播放时钟照走，只是不出声）\n",
                error.c_str());
        return nullptr;
    }
    t_device = std::move(d);
    return t_device.get();
}

// Runs `fn` on the players with the callback kept out.
template <typename Fn> void locked(Fn&& fn)
{
    // Without a device `fn` is not called, so a caller's result keeps its initial value.
    if (!t_device) return;
    sdl().SDL_LockAudioDevice(t_device->id);
    fn(t_device->players);
    sdl().SDL_UnlockAudioDevice(t_device->id);
}

} // namespace

void mix(std::vector<Player>& players, float* out, std::size_t frames, std::size_t channels,
    std::uint32_t rate)
{
    for (Player& p : players) {
        const std::vector<float>* samples = p.slice.samples.get();
        const std::size_t P = p.slice.channels;
        if (!samples || P == 0) continue;
        const std::size_t N = samples->size() / P;
        // Source frames to advance per output frame: 44100 Hz into 48000 Hz at speed 1 gives
        // 0.91875.
        const double step = double(p.slice.sample_rate) / double(rate) * double(p.speed);
        const float* s = samples->data();
        double pos = p.position;
        for (std::size_t j = 0; j < frames; ++j) {
            // The negated test also stops on NaN. A player that has run out stays in the list and
            // adds nothing until it is stopped.
            if (!(pos >= 0) || pos >= double(N)) break;
            const auto k = std::size_t(pos);
            const float r = float(pos - double(k));
            // The last frame is blended with itself, so nothing is read past the end.
            const std::size_t next = k + 1 < N ? k + 1 : k;
            float* frame = out + j * channels;
            // Output channel c takes source channel min(c, P - 1).
            for (std::size_t c = 0; c < channels; ++c) {
                const std::size_t from = std::min(c, P - 1);
                const float a = s[k * P + from];
                const float b = s[next * P + from];
                frame[c] += (a + (b - a) * r) * p.volume;
            }
            pos += step;
        }
        p.position = pos;
    }
    // Clamping comes after all players are summed: 0.8 and 0.7 together give 1.0.
    for (std::size_t i = 0; i < frames * channels; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void start(std::uint32_t id, Slice slice, float volume, float rate)
{
    if (!slice.samples) return;
    stop(id);
    Device* d = ensure_device();
    if (!d) return;
    Player p;
    p.id = id;
    p.slice = std::move(slice);
    // Turns the sample index back into a frame number, so 132300 in stereo becomes 66150.
    p.position = double(p.slice.next / p.slice.channels);
    p.volume = volume;
    p.speed = rate;
    locked([&](std::vector<Player>& players) { players.push_back(std::move(p)); });
}

void stop(std::uint32_t id)
{
    // The samples the player held go here, on the engine thread, not in the callback.
    std::vector<Player> dropped;
    locked([&](std::vector<Player>& players) {
        // The other players keep their order at the front, and those with this id gather at the
        // tail to be moved out.
        auto it = std::stable_partition(
            players.begin(), players.end(), [&](const Player& p) { return p.id != id; });
        std::move(it, players.end(), std::back_inserter(dropped));
        players.erase(it, players.end());
    });
}

void set_volume(std::uint32_t id, float volume)
{
    locked([&](std::vector<Player>& players) {
        for (Player& p : players)
            if (p.id == id) p.volume = volume;
    });
}

void stop_all()
{
    // Declared outside the lambda, so the old players are destroyed after the device is unlocked.
    std::vector<Player> dropped;
    locked([&](std::vector<Player>& players) { dropped.swap(players); });
}

std::size_t player_count()
{
    std::size_t n = 0;
    locked([&](std::vector<Player>& players) { n = players.size(); });
    return n;
}

bool has_device()
{
    return t_device != nullptr;
}

bool has_player(std::uint32_t id)
{
    bool found = false;
    locked([&](std::vector<Player>& players) {
        found = std::any_of(
            players.begin(), players.end(), [&](const Player& p) { return p.id == id; });
    });
    return found;
}

} // namespace zrv::inner_audio::output::backend

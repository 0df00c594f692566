/*
 * Plays float PCM through an SDL audio device, one stream per thread. play() drops the current
 * stream, opens a device and parks it in slot(); from then on SDL's own thread pulls samples
 * through fill(), while stop(), stop_all() and owner() work on the slot alone. The device and the
 * Source it reads live together in Stream, which closes the device before the samples go.
 */
#include "engine/media/sound_out.h"

#include "engine/base/sdl_library.h"

#include "engine/base/log.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace zrv::media::sound_out {

namespace {

// What the device callback reads: owned by the stream, outlives the device.
struct Source {
    inner_audio::Pcm pcm;
    std::size_t pos = 0; // touched only by the callback once the device runs
};

void SDLCALL fill(void* user, Uint8* stream, int len)
{
    auto& src = *static_cast<Source*>(user);
    auto* out = reinterpret_cast<float*>(stream);
    const std::size_t want = std::size_t(std::max(len, 0)) / sizeof(float);
    // A position at or past the end gives 0 instead of wrapping around. Example: a request of 8192
    // bytes is 2048 floats; with 500 left, 500 are copied and 1548 become silence.
    const std::size_t have
        = src.pcm.sample_count() > src.pos ? src.pcm.sample_count() - src.pos : 0;
    const std::size_t n = std::min(want, have);
    if (n > 0) std::memcpy(out, src.pcm.samples->data() + src.pos, n * sizeof(float));
    std::fill(out + n, out + want, 0.0f);
    src.pos += n;
}

struct Stream {
    SDL_AudioDeviceID device = 0;
    std::unique_ptr<Source> source;
    const void* owner = nullptr;

    ~Stream()
    {
        // Closing waits for a callback under way, so the source is not read after this.
        if (device != 0) sdl().SDL_CloseAudioDevice(device);
        // Balances the SDL_InitSubSystem call in play(), which makes a Stream only after that call
        // has succeeded.
        sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
};

std::unique_ptr<Stream>& slot()
{
    thread_local std::unique_ptr<Stream> stream;
    return stream;
}

} // namespace

void stop(const void* owner)
{
    if (slot() && slot()->owner == owner) slot().reset();
}

void stop_all()
{
    slot().reset();
}

const void* owner()
{
    return slot() ? slot()->owner : nullptr;
}

void play(const inner_audio::Pcm& pcm, std::size_t offset, const void* owner)
{
    stop_all();
    if (pcm.channels > 8) {
        ZRV_LOG("audio", "❌ Audio output error: {} channels", pcm.channels);
        return;
    }
    auto loaded = sdl_library();
    if (!loaded) {
        ZRV_LOG("audio", "❌ Audio output error: {}", loaded.error().message);
        return;
    }
    const SdlLibrary& lib = **loaded;
    if (lib.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        ZRV_LOG("audio", "❌ Audio output error: {}", lib.SDL_GetError());
        return;
    }
    auto stream = std::make_unique<Stream>();
    stream->owner = owner;
    stream->source = std::make_unique<Source>();
    stream->source->pcm = pcm;
    stream->source->pos = std::min(offset, pcm.sample_count());
    SDL_AudioSpec want {};
    want.freq = pcm.sample_rate > 0 ? int(pcm.sample_rate) : 44100;
    want.format = AUDIO_F32SYS;
    want.channels = Uint8(pcm.channels > 0 ? std::min<int>(pcm.channels, 8) : 2);
    want.samples = 1024;
    want.callback = &fill;
    // The Source has its own heap block, so this address still holds after the Stream pointer
    // moves into the slot.
    want.userdata = stream->source.get();
    SDL_AudioSpec have {};
    // With no changes allowed, SDL converts for the hardware itself and fill() can count on 32-bit
    // floats. The device opens paused.
    stream->device = lib.SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (stream->device == 0) {
        ZRV_LOG("audio", "❌ Audio output error: {}", lib.SDL_GetError());
        return;
    }
    lib.SDL_PauseAudioDevice(stream->device, 0);
    slot() = std::move(stream);
}

} // namespace zrv::media::sound_out

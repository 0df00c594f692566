/*
 * Feeds mixer output either to an SDL device or to an offline buffer. With a device, SDL calls
 * sdl_callback, which picks a render method by whether the scratch buffer is filled; that method
 * renders first and then updates the shared Stats. The engine thread reads the callback count from
 * those Stats in watch, which pauses and resumes a stream whose count stands still. Offline,
 * pump_offline renders whole quanta until the frame total catches up with the clock it is given.
 * Methods meant for one form answer zero, null or nothing on the other.
 */
#include "engine/game/audio/output.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "engine/base/numeric.h"
#include "engine/base/sdl_library.h"

namespace zrv::game::audio {

void note_peak(Stats& stats, const float* samples, std::size_t n)
{
    if (n == 0) return;
    float top = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float a = std::abs(samples[i]);
        // A NaN sample fails this comparison and so never becomes the peak.
        if (a > top) top = a;
    }
    // For floats that are not negative, the bit patterns sort as the values do, so an integer
    // maximum serves: 0.5 is 0x3f000000 and 1.0 is 0x3f800000.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(top);
    std::uint32_t cur = stats.peak.load(std::memory_order_relaxed);
    // A failed exchange reloads cur, so the loop also ends once the stored peak is no longer below
    // this one.
    while (bits > cur && !stats.peak.compare_exchange_weak(cur, bits, std::memory_order_relaxed)) {
    }
}

void note_cb(Stats& stats, std::optional<std::uint64_t> latency_us, std::uint32_t frames,
    std::optional<std::uint64_t> stall)
{
    // The limit is checked before any store, so the fields below freeze together. With a limit of
    // 3, three callbacks are counted and the fourth changes nothing here, although its samples
    // have been rendered and its peak noted. watch then sees a count that stands still.
    if (stall && stats.callbacks.load(std::memory_order_relaxed) >= *stall) return;
    if (latency_us)
        stats.latency_us.store(
            static_cast<std::uint32_t>(std::min<std::uint64_t>(*latency_us, 0xffffffffu)),
            std::memory_order_relaxed);
    stats.block.store(frames, std::memory_order_relaxed);
    stats.frames.fetch_add(frames, std::memory_order_relaxed);
    // The callback count publishes the other fields: a reader that sees it sees them.
    stats.callbacks.fetch_add(1, std::memory_order_release);
}

std::optional<std::uint64_t> parse_stall(std::string_view fault)
{
    constexpr std::string_view kPrefix = "stall@";
    if (!fault.starts_with(kPrefix)) return std::nullopt;
    std::string_view digits = fault.substr(kPrefix.size());
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = std::uint64_t(c - '0');
        // Tests for overflow before multiplying. With v at 1844674407370955161, a digit of 5 gives
        // exactly UINT64_MAX and passes, while a 6 lowers the bound to 1844674407370955160 and is
        // refused.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::uint64_t Callback::latency_of(std::size_t frames) const
{
    // 1024 frames at 48000 Hz give 21333 µs; the lower bound of 1 keeps a zero rate from dividing
    // by zero.
    return std::uint64_t(frames) * 1000000u / std::max<std::uint32_t>(rate, 1);
}

void Callback::render_f32(float* out, std::size_t n)
{
    mixer->render(out, n);
    note_peak(*stats, out, n);
    const std::size_t frames = n / channels;
    note_cb(*stats, latency_of(frames),
        static_cast<std::uint32_t>(std::min<std::size_t>(frames, 0xffffffffu)), stall);
}

void Callback::render_s16(std::int16_t* out, std::size_t n)
{
    // Must not exceed the size device() gives scratch, which is also channels * 4096. A larger
    // request takes several rounds: 20000 stereo samples go as 8192, 8192 and 3616.
    const std::size_t chunk = channels * 4096;
    for (std::size_t done = 0; done < n;) {
        const std::size_t len = std::min(chunk, n - done);
        mixer->render(scratch.data(), len);
        note_peak(*stats, scratch.data(), len);
        for (std::size_t i = 0; i < len; ++i)
            out[done + i] = saturate_cast<std::int16_t>(double(scratch[i]) * 32767.0);
        done += len;
    }
    // Counted once for the whole SDL buffer, not per chunk, so the stall limit and the block size
    // refer to real callbacks.
    const std::size_t frames = n / channels;
    note_cb(*stats, latency_of(frames),
        static_cast<std::uint32_t>(std::min<std::size_t>(frames, 0xffffffffu)), stall);
}

struct Output::Offline {
    std::unique_ptr<Mixer> mixer;
    // One render fills all 256 values, which is 128 stereo frames. The frame total advances by
    // graph::kQuantum each time, so the two sizes must agree.
    std::array<float, 256> buffer {};
    std::uint64_t frames { 0 };
    bool started { false };
    std::uint64_t start_us { 0 };
    int dump { -1 };

    ~Offline()
    {
        if (dump >= 0) ::close(dump);
    }
};

struct Output::Device {
    SDL_AudioDeviceID id { 0 };
    std::unique_ptr<Callback> callback;
    std::optional<std::chrono::steady_clock::time_point> last_progress;
    std::uint64_t seen { 0 };
    std::uint32_t restarts { 0 };
    bool error_reported { false };

    ~Device()
    {
        // Closing stops the callback before the mixer it owns goes.
        if (id != 0) sdl().SDL_CloseAudioDevice(id);
    }
};

// Defaulted here and not in the header because destroying the unique_ptr members needs the
// complete Offline and Device types.
Output::Output(Output&&) noexcept = default;
Output& Output::operator=(Output&&) noexcept = default;
Output::~Output() = default;

Output Output::offline(std::shared_ptr<graph::Counters> counters, std::string reason)
{
    Output out;
    auto [mixer, ends] = Mixer::create(std::move(counters), 48000, 2);
    out.m_offline = std::make_unique<Offline>();
    out.m_offline->mixer = std::move(mixer);
    // A failed open returns -1, the same value as having no dump, so the output works on without
    // the file.
    if (const char* path = std::getenv("ZORV_AUDIO_DUMP"))
        out.m_offline->dump
            = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    out.m_ends = std::move(ends);
    out.m_description = std::move(reason);
    out.m_rate = 48000;
    out.m_channels = 2;
    return out;
}

namespace {

std::string format_name(SDL_AudioFormat f)
{
    switch (f) {
    case AUDIO_F32SYS:
        return "F32";
    case AUDIO_S16SYS:
        return "I16";
    case AUDIO_U8:
        return "U8";
    case AUDIO_S8:
        return "I8";
    case AUDIO_U16SYS:
        return "U16";
    case AUDIO_S32SYS:
        return "I32";
    default:
        return fmt::format("0x{:x}", unsigned(f));
    }
}

void sdl_callback(void* user, Uint8* stream, int len)
{
    auto* cb = static_cast<Callback*>(user);
    if (len <= 0) return;
    // A filled scratch buffer is the sign of a 16-bit device. len is in bytes: 8192 bytes of F32
    // are 2048 samples, or 1024 stereo frames.
    if (!cb->scratch.empty())
        cb->render_s16(reinterpret_cast<std::int16_t*>(stream), std::size_t(len) / 2);
    else
        cb->render_f32(reinterpret_cast<float*>(stream), std::size_t(len) / 4);
}

} // namespace

Result<Output> Output::device(
    std::shared_ptr<graph::Counters> counters, std::optional<std::uint64_t> stall)
{
    if (const std::string error = sdl_audio_error(); !error.empty())
        return Error::make(
            ErrorKind::Unsupported, fmt::format("没有可用的输出设备（{}），静音模式", error));
    const SdlLibrary& lib = sdl();
    // Both signs are needed: a count of zero with a live driver still goes on to try the default
    // device.
    if (lib.SDL_GetNumAudioDevices(0) == 0 && lib.SDL_GetCurrentAudioDriver() == nullptr)
        return Error::make(
            ErrorKind::Unsupported, "没有可用的输出设备（default_output_device 为空），静音模式");
    SDL_AudioSpec want {};
    SDL_AudioSpec have {};
    int allowed = 0;
    char* name = nullptr;
    if (lib.SDL_GetDefaultAudioInfo(&name, &want, 0) != 0 || want.freq <= 0 || want.channels == 0) {
        // The driver cannot tell (dummy, disk): take what opening the default device gives.
        want = SDL_AudioSpec {};
        want.freq = 48000;
        want.channels = 2;
        want.format = AUDIO_F32SYS;
        allowed = SDL_AUDIO_ALLOW_ANY_CHANGE;
    }
    lib.SDL_free(name);
    want.samples = 1024;
    auto cb = std::make_unique<Callback>();
    want.callback = sdl_callback;
    // SDL keeps this raw pointer. Moving the unique_ptr into Device later leaves the object at the
    // same address, and SDL opens devices paused, so the mixer and the other fields can be set
    // after the open as long as that precedes the unpause at the end.
    want.userdata = cb.get();
    const SDL_AudioDeviceID id = lib.SDL_OpenAudioDevice(nullptr, 0, &want, &have, allowed);
    if (id == 0)
        return Error::make(ErrorKind::Unsupported,
            fmt::format("设备启动失败（{}），静音模式", lib.SDL_GetError()));
    auto dev = std::make_unique<Device>();
    // From here on Device closes the stream on an early return. It is declared after cb, so it
    // goes first and the callback cannot outlive its data.
    dev->id = id;
    if (have.format != AUDIO_F32SYS && have.format != AUDIO_S16SYS)
        return Error::make(ErrorKind::Unsupported,
            fmt::format("设备启动失败（不支持的采样格式 {}），静音模式", format_name(have.format)));
    const std::uint32_t rate = std::uint32_t(std::max(have.freq, 1));
    const std::size_t channels = std::max<std::size_t>(have.channels, 1);
    Output out;
    auto [mixer, ends] = Mixer::create(std::move(counters), rate, channels);
    cb->mixer = std::move(mixer);
    cb->stats = std::make_shared<Stats>();
    cb->channels = channels;
    cb->rate = rate;
    cb->stall = stall;
    // Allocated up front so that render_s16 need not allocate on the audio thread.
    if (have.format == AUDIO_S16SYS) cb->scratch.assign(channels * 4096, 0.0f);
    dev->callback = std::move(cb);
    out.m_description
        = fmt::format("设备 {} Hz × {} 声道，{}", rate, channels, format_name(have.format));
    out.m_device = std::move(dev);
    out.m_ends = std::move(ends);
    out.m_rate = rate;
    out.m_channels = channels;
    lib.SDL_PauseAudioDevice(id, 0);
    return out;
}

std::shared_ptr<Stats> Output::stats() const
{
    return m_device ? m_device->callback->stats : nullptr;
}

Mixer* Output::offline_mixer()
{
    return m_offline ? m_offline->mixer.get() : nullptr;
}

std::uint64_t Output::frames_rendered() const
{
    return m_offline ? m_offline->frames : 0;
}

std::size_t Output::pump_offline(std::uint64_t clock_us)
{
    if (!m_offline) return 0;
    Offline& o = *m_offline;
    if (!o.started) {
        o.started = true;
        o.start_us = clock_us;
    }
    // A clock behind the starting point counts as no time passed instead of wrapping to a huge
    // value.
    const std::uint64_t elapsed = clock_us > o.start_us ? clock_us - o.start_us : 0;
    // Computed from the total elapsed time, so rounding does not build up. After 10000 µs at 48000
    // Hz, 480 frames are due; in quanta of 128 that renders three and leaves 96 frames for a later
    // call.
    const std::uint64_t due
        = static_cast<std::uint64_t>(static_cast<unsigned __int128>(elapsed) * m_rate / 1000000u);
    std::size_t quanta = 0;
    while (o.frames + graph::kQuantum <= due) {
        o.mixer->render(o.buffer.data(), o.buffer.size());
        o.frames += graph::kQuantum;
        ++quanta;
        if (o.dump >= 0) {
            static_assert(std::endian::native == std::endian::little, "the dump is little-endian");
            (void)!::write(o.dump, o.buffer.data(), sizeof(o.buffer));
        }
    }
    return quanta;
}

std::optional<std::string> Output::watch(std::chrono::steady_clock::time_point now, bool paused)
{
    if (!m_device) return std::nullopt;
    Device& d = *m_device;
    std::optional<std::string> line;
    if (!d.error_reported && sdl().SDL_GetAudioDeviceStatus(d.id) == SDL_AUDIO_STOPPED && !paused) {
        d.error_reported = true;
        std::fprintf(stderr, "🔊 音频输出出错：%s\n", "设备已停止");
    }
    const std::uint64_t count = d.callback->stats->callbacks.load(std::memory_order_relaxed);
    // A pause keeps moving the reference time forward, so paused time never counts towards a
    // stall. The first call, with no reference yet, only sets one.
    if (paused || count != d.seen || !d.last_progress) {
        d.seen = count;
        d.last_progress = now;
        return std::nullopt;
    }
    const auto stalled
        = std::chrono::duration_cast<std::chrono::milliseconds>(now - *d.last_progress).count();
    if (stalled < 600) return std::nullopt;
    // Gives the restarted stream another 600 ms before the next attempt.
    d.last_progress = now;
    sdl().SDL_PauseAudioDevice(d.id, 1);
    sdl().SDL_PauseAudioDevice(d.id, 0);
    const bool ok = sdl().SDL_GetAudioDeviceStatus(d.id) == SDL_AUDIO_PLAYING;
    d.restarts += 1;
    const std::uint32_t n = d.restarts;
    // Logs restarts 1, 2 and 3, then 30, 60 and so on, so a stream that stays dead does not flood
    // the log.
    if (n <= 3 || n % 30 == 0) {
        if (ok)
            line = fmt::format("🔊 音频输出 {}ms 没拉数据（系统停了 I/O：会话被停用 / 打断 / "
                               "路由变了），已重启（第 {} 次）",
                stalled, n);
        else
            line = fmt::format("⚠️ 音频输出停了，重启失败（第 {} 次）：{}", n,
                sdl().SDL_GetError());
    }
    return line;
}

std::uint32_t Output::restarts() const
{
    return m_device ? m_device->restarts : 0;
}

std::optional<std::chrono::steady_clock::time_point> Output::last_progress() const
{
    return m_device ? m_device->last_progress : std::nullopt;
}

Result<void> Output::set_paused(bool paused)
{
    if (!m_device) return {};
    sdl().SDL_PauseAudioDevice(m_device->id, paused ? 1 : 0);
    // A stream that was paused on purpose has not stalled: the watchdog starts afresh.
    m_device->last_progress.reset();
    return {};
}

} // namespace zrv::game::audio

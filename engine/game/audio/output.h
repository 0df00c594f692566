#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/result.h"
#include "engine/game/audio/cmd.h"
#include "engine/game/audio/mixer.h"

// Where the mixer meets the machine: an SDL output stream whose callback owns the mixer, or
// the silent offline output the engine thread renders at the game clock's pace (optionally
// into a dump file). Built and driven on the engine thread; the device callback runs on SDL's
// audio thread and touches only the mixer, Stats and the played-frame counters.
namespace zrv::game::audio {

// Written by the device callback, read by the engine thread; relaxed atomics.
struct Stats {
    std::atomic<std::uint64_t> callbacks { 0 };
    std::atomic<std::uint64_t> frames { 0 };
    std::atomic<std::uint32_t> latency_us { 0 };
    std::atomic<std::uint32_t> block { 0 };
    std::atomic<std::uint32_t> peak { 0 };
};

// Raises `peak` to the largest absolute sample of the block (as a float bit pattern).
void note_peak(Stats& stats, const float* samples, std::size_t n);
// Counts one callback of `frames` frames unless the stall limit has been reached.
void note_cb(Stats& stats, std::optional<std::uint64_t> latency_us, std::uint32_t frames,
    std::optional<std::uint64_t> stall);
// "stall@" followed by a decimal count (optional leading "+"); anything else is none.
[[nodiscard]] std::optional<std::uint64_t> parse_stall(std::string_view fault);

enum class SampleFormat { F32, S16 };

// What a device callback owns: the mixer, the statistics and its scratch buffer.
struct Callback {
    std::unique_ptr<Mixer> mixer;
    std::shared_ptr<Stats> stats;
    std::size_t channels { 2 };
    std::uint32_t rate { 48000 };
    std::optional<std::uint64_t> stall;
    std::vector<float> scratch;

    void render_f32(float* out, std::size_t n);
    void render_s16(std::int16_t* out, std::size_t n);
    // Latency of a callback of this many frames: the buffer's length in microseconds.
    [[nodiscard]] std::uint64_t latency_of(std::size_t frames) const;
};

class Output {
public:
    // The offline output: a 48000 Hz stereo mixer rendered by pump(); the dump file when
    // ZORV_AUDIO_DUMP names a path that can be made (0600, never through a symbolic link).
    static Output offline(std::shared_ptr<graph::Counters> counters, std::string reason);
    // The SDL default output device with the mixer built for its configuration, or the error
    // text that becomes the offline reason.
    static Result<Output> device(
        std::shared_ptr<graph::Counters> counters, std::optional<std::uint64_t> stall);

    Output(Output&&) noexcept;
    Output& operator=(Output&&) noexcept;
    ~Output();

    [[nodiscard]] bool is_device() const { return m_device != nullptr; }
    [[nodiscard]] std::uint32_t rate() const { return m_rate; }
    [[nodiscard]] std::size_t channels() const { return m_channels; }
    [[nodiscard]] const std::string& description() const { return m_description; }
    // The engine thread's ring ends; taken once by the game audio object.
    [[nodiscard]] Ends take_ends() { return std::move(m_ends); }
    [[nodiscard]] std::shared_ptr<Stats> stats() const;

    // Offline: renders the quanta due at the game clock (microseconds) and appends them to the
    // dump file. Answers the number of quanta rendered.
    std::size_t pump_offline(std::uint64_t clock_us);
    [[nodiscard]] std::uint64_t frames_rendered() const;

    // Device: the stall watchdog. `paused` is true in the background or an interruption.
    // Answers a log line when one is due.
    std::optional<std::string> watch(std::chrono::steady_clock::time_point now, bool paused);
    // Device: restarts by the watchdog, and when it last saw the stream make progress.
    [[nodiscard]] std::uint32_t restarts() const;
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> last_progress() const;
    // Device: pause or play the stream (the mixer and its state survive).
    Result<void> set_paused(bool paused);

    // The offline mixer, for the tests and harnesses that drive it by hand.
    [[nodiscard]] Mixer* offline_mixer();

private:
    struct Offline;
    struct Device;
    Output() = default;

    std::unique_ptr<Offline> m_offline;
    std::unique_ptr<Device> m_device;
    Ends m_ends;
    std::string m_description;
    std::uint32_t m_rate { 48000 };
    std::size_t m_channels { 2 };
};

} // namespace zrv::game::audio

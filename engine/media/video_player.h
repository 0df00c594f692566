#pragma once

#include "engine/inner_audio/pcm.h"
#include "engine/media/video_decoder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// The engine's own player of one video file. A worker thread ("zorv-video") opens the file and
// decodes ahead into a small ring of pictures (see ring_frames), then the sound track;
// the engine thread runs the clock and takes the picture due at the clock's position. The
// player is loading until its first picture; a load that fails keeps its error text. Made,
// steered and destroyed on the engine thread; only the ring and the load state are shared with
// the worker, behind one lock.
namespace zrv::media {

// How many decoded pictures the worker keeps ahead of the clock: about 100 ms of the stream,
// at least 2 and at most 8 pictures and 64 MiB. A stream of unknown rate gets the most.
[[nodiscard]] std::size_t ring_frames(
    std::uint32_t width, std::uint32_t height, double frame_interval);

class VideoPlayer {
public:
    enum class Load { Loading, Ready, Failed };

    // Starts loading `path`; without a path the player fails at once with `missing`.
    static std::unique_ptr<VideoPlayer> open(
        std::optional<std::filesystem::path> path, std::string missing);
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    // Takes the worker's news: the first picture, a failure, the sound track. `now_ms` is the
    // frame clock, which starts a play asked for while loading.
    Load load(std::uint64_t now_ms);
    [[nodiscard]] const std::string& error() const { return m_error; }
    [[nodiscard]] std::uint32_t width() const { return m_width; }
    [[nodiscard]] std::uint32_t height() const { return m_height; }
    // Seconds; 0 while unknown.
    [[nodiscard]] double duration() const { return m_duration; }
    [[nodiscard]] bool playing() const { return m_playing; }
    [[nodiscard]] bool ended() const { return m_ended; }
    [[nodiscard]] bool loading() const { return m_load == Load::Loading; }
    [[nodiscard]] double rate() const { return m_rate; }
    [[nodiscard]] bool muted() const { return m_muted; }
    // Whether play was asked for while loading (autoplay or a play command).
    [[nodiscard]] bool play_owed() const { return m_play_owed; }

    void set_looping(bool on) { m_looping = on; }
    void set_muted(bool muted, std::uint64_t now_ms);

    // The clock's position in seconds, within 0 … duration.
    [[nodiscard]] double position(std::uint64_t now_ms) const;
    // Starts a run from the current position (from 0 when ended); while loading, the run
    // starts with the first picture.
    void play(std::uint64_t now_ms);
    // Freezes the clock where it is and stops the sound.
    void pause(std::uint64_t now_ms);
    // Moves to `seconds` clamped to 0 … duration (a run goes on from there); returns the
    // clamped position.
    double seek(double seconds, std::uint64_t now_ms);
    // Clamps to 0.5 … 2; sound only at rate 1.
    void set_rate(double rate, std::uint64_t now_ms);
    // Advances the clock: a run that passes the end ends, or starts again from 0 when looping.
    void advance(std::uint64_t now_ms);
    // The picture for the clock's position (after advance): the last one due, or none before
    // the first.
    [[nodiscard]] std::shared_ptr<const VideoFrame> frame(std::uint64_t now_ms);
    // Whether the picture may change without a command: playing, loading, or a seek's picture
    // not yet shown.
    [[nodiscard]] bool wants_paint() const
    {
        return m_playing || m_load == Load::Loading || m_current_stale
            || (m_load == Load::Ready && !m_current);
    }
    // Counts every change of the picture shown.
    [[nodiscard]] std::uint64_t frame_serial() const { return m_frame_serial; }

    // Waits until the worker has what the clock needs, bounded: used where frames must follow
    // the clock exactly (ZORV_VIDEO_SYNC), never on a live host's engine thread.
    static void set_sync(bool on);

    // What the worker shares with the engine thread; defined with the player.
    struct Shared;

private:
    VideoPlayer();
    void start_run(std::uint64_t now_ms);
    void start_sound(std::uint64_t now_ms);
    void request_seek(double seconds);
    void take_due(double position);

    std::shared_ptr<Shared> m_shared;
    Load m_load = Load::Loading;
    std::string m_error;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    double m_duration = 0;
    bool m_duration_known = false;
    std::optional<inner_audio::Pcm> m_sound;

    bool m_playing = false;
    bool m_ended = false;
    bool m_looping = false;
    bool m_muted = false;
    bool m_play_owed = false;
    bool m_sound_owed = false;
    double m_rate = 1;
    double m_base = 0; // position when the run started, or the frozen position
    std::optional<std::uint64_t> m_start_ms;

    std::shared_ptr<const VideoFrame> m_current;
    bool m_current_stale = false; // a seek happened: the next picture replaces it whatever its time
    std::uint64_t m_frame_serial = 0;
};

} // namespace zrv::media

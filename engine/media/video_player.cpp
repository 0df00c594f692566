/*
 * Plays one video file with a worker thread that decodes ahead and an engine thread that owns the
 * clock. The worker opens the file, fills a bounded ring with pictures and loads the sound after
 * the first one; load() copies its news into the player's own members, and frame() advances the
 * clock and takes what is due from the ring. Seeks go the other way, as a target and a generation
 * number that the worker compares with the last one it handled. One mutex guards this exchange,
 * with a condition variable signalled on changes that either side may wait for. Pixel buffers
 * return from dropped pictures to the decoder through a second lock.
 */
#include "engine/media/video_player.h"

#include "engine/base/ascii.h"
#include "engine/base/env.h"
#include "engine/base/log.h"
#include "engine/base/numeric.h"
#include "engine/base/thread.h"
#include "engine/inner_audio/decode.h"
#include "engine/media/sound_out.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace zrv::media {

namespace {

constexpr std::size_t kRingFrames = 8;
constexpr std::size_t kRingMinFrames = 2;
// The byte limit gives way to kRingMinFrames: a picture so large that two of them pass 64 MiB
// still gets a ring of two.
constexpr std::uint64_t kRingBytes = std::uint64_t(64) << 20;
// The worker decodes many times faster than real time; this much of the stream ahead rides
// out a busy moment (three pictures at 30 fps) without holding a picture more than a frame
// needs: each RGBA picture costs more than the whole decoder at small sizes.
constexpr double kRingAheadSeconds = 0.1;
// Sound tracks are decoded whole; a file larger than this plays without sound.
constexpr std::uintmax_t kMaxSoundFile = std::uintmax_t(256) << 20;
// Slack for comparing times and rates held as doubles, so a picture stamped a rounding error after
// the clock still counts as due.
constexpr double kEpsilon = 0.000001;
constexpr auto kSyncWait = std::chrono::seconds(5);

// -1 until decided, then 0 or 1. The environment is read on the first use only, and set_sync
// overrides it by storing a value first or later.
std::atomic<int> s_sync { -1 };

bool sync_mode()
{
    int v = s_sync.load(std::memory_order_relaxed);
    if (v < 0) {
        v = env::flag("ZORV_VIDEO_SYNC") ? 1 : 0;
        s_sync.store(v, std::memory_order_relaxed);
    }
    return v == 1;
}

// Sound samples are handed over as they are, without stretching, so sound is started only when the
// rate passes this test.
bool unit_rate(double rate)
{
    return std::fabs(rate - 1) < kEpsilon;
}

} // namespace

// Owned jointly by the player and the worker's own shared_ptr. Except for the thread handle and
// the spares, fields are used under `mutex` once the worker runs.
struct VideoPlayer::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    // Touched by the engine thread alone, in open() and the destructor, so it needs no lock.
    std::thread thread;

    // Written by the worker.
    bool ready = false;
    bool failed = false;
    std::string error;
    VideoInfo info;
    // In stream order, oldest at the front. The engine thread also changes it: it pops due
    // pictures, and a seek clears it together with `eof`.
    std::deque<std::shared_ptr<const VideoFrame>> ring;
    std::size_t cap = kRingFrames;
    bool eof = false;
    double end_time = 0; // where the last picture stops showing, once at the end
    std::optional<inner_audio::Pcm> sound;

    // Pixels of pictures no longer shown, for the decoder to write the next ones into. Behind
    // their own lock, as a picture may be dropped where `mutex` is held.
    std::mutex spare_mutex;
    std::vector<FramePixels> spares;

    // Written by the engine thread.
    bool quit = false;
    // A number rather than a flag: several seeks made before the worker looks merge into one with
    // the latest target, and a picture whose decoding began before a seek can be told apart and
    // dropped.
    std::uint64_t seek_generation = 0;
    double seek_target = 0;
};

namespace {

using Shared = VideoPlayer::Shared;

// Takes the mutex itself, so a caller must not hold it. Also used by open() on the engine thread
// when no worker could be started.
void fail(Shared& s, std::string message)
{
    ZRV_LOG("video", "❌ Failed to load video: {}", message);
    std::lock_guard lock(s.mutex);
    s.failed = true;
    s.error = std::move(message);
    s.changed.notify_all();
}

// Gives nothing when there is no usable sound; the reason is logged and the video plays on
// silently.
std::optional<inner_audio::Pcm> load_sound(const std::filesystem::path& path, bool listed)
{
    // Without a listed track the file is neither read again nor probed (which decodes some of
    // its pictures once more beside the player's own decoder).
    if (!listed) {
        ZRV_LOG("video", "   ⚠️ Audio decode warning: no audio track");
        return std::nullopt;
    }
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    std::string problem;
    // The error must be tested before the size, which holds no real length when the call failed.
    if (ec)
        problem = "Cannot open: " + ec.message();
    else if (size > kMaxSoundFile)
        problem = "file too large";
    if (problem.empty()) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        std::ifstream in(path, std::ios::binary);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
            problem = "Cannot open: read failed";
        else {
            std::string ext = ascii::lower(path.extension().string());
            // Drops the leading dot, so "clip.MP4" passes "mp4" to the decoder.
            if (!ext.empty()) ext.erase(0, 1);
            auto decoded = inner_audio::decode::decode_bytes(std::move(bytes), ext);
            if (auto* pcm = std::get_if<inner_audio::Pcm>(&decoded)) {
                // The sample count covers all channels together: 882000 samples at 44100 Hz in
                // stereo last 10 s. The lower bounds of 1 keep a zero rate or channel count from
                // dividing by zero.
                const double seconds = double(pcm->sample_count())
                    / (double(std::max<std::uint32_t>(pcm->sample_rate, 1))
                        * std::max<std::uint16_t>(pcm->channels, 1));
                ZRV_CHATTER(
                    "video", "   Audio: {} Hz, {} channels", pcm->sample_rate, pcm->channels);
                ZRV_CHATTER(
                    "video", "✅ Audio loaded: {:.1f}s ({} samples)", seconds, pcm->sample_count());
                return *pcm;
            }
            problem = std::get<inner_audio::decode::Failure>(decoded).message;
        }
    }
    ZRV_LOG("video", "   ⚠️ Audio decode warning: {}", problem);
    return std::nullopt;
}

} // namespace

// Takes the smaller of the byte and time limits, then clamps. 1920x1080 at 30 fps: 8294400 bytes a
// picture allow 8, 0.1 s needs 3, so 3. 3840x2160 at 60 fps: the bytes allow 2, the time asks for
// 6, so 2.
std::size_t ring_frames(std::uint32_t width, std::uint32_t height, double frame_interval)
{
    const std::uint64_t bytes = std::uint64_t(width) * height * 4;
    std::size_t frames = std::size_t(kRingBytes / std::max<std::uint64_t>(bytes, 1));
    // An interval of zero, below zero or not finite skips the time limit. The 1e-9 keeps a
    // quotient a hair above 3 from being rounded up to 4.
    if (frame_interval > 0 && std::isfinite(frame_interval))
        frames
            = std::min(frames, std::size_t(std::ceil(kRingAheadSeconds / frame_interval - 1e-9)));
    return std::clamp(frames, kRingMinFrames, kRingFrames);
}

namespace {

// A picture whose pixels go back to the worker when the last holder drops it.
std::shared_ptr<const VideoFrame> share_frame(
    VideoFrame frame, const std::shared_ptr<Shared>& shared)
{
    // Every picture given back is kept for the decoder (about as many as the ring, the shown one
    // and the one being decoded; at most this many): freeing some and allocating others moves large
    // blocks between the allocator's mapped chunks and its heap, which then holds a few
    // pictures more than are alive.
    constexpr std::size_t kSpares = kRingFrames + 2;
    // The deleter holds only a weak reference: a strong one would make a cycle, as the ring inside
    // Shared holds these pictures. A picture that outlives the player is then simply freed.
    return std::shared_ptr<const VideoFrame>(new VideoFrame(std::move(frame)),
        [weak = std::weak_ptr<Shared>(shared)](const VideoFrame* shown) {
            // Made here, not const: the pixels may be moved out.
            std::unique_ptr<VideoFrame> owned(const_cast<VideoFrame*>(shown));
            if (auto s = weak.lock()) {
                std::lock_guard spare(s->spare_mutex);
                if (s->spares.size() < kSpares) s->spares.push_back(std::move(owned->rgba));
            }
        });
}

// The worker: opens, then decodes ahead of the engine's clock until told to stop.
void run(std::shared_ptr<Shared> shared, std::filesystem::path path)
{
    set_current_thread_name("zorv-video");
    Shared& s = *shared;
    ZRV_CHATTER("video", "🎬 Loading video: {}", path.string());
    auto opened = VideoDecoder::open(path);
    if (opened.is_error()) return fail(s, opened.error().message);
    std::unique_ptr<VideoDecoder> decoder = opened.release_value();
    const VideoInfo info = decoder->info();
    ZRV_CHATTER("video", "   Video: {}x{}, {:.1f} fps, {:.1f}s", info.width, info.height,
        info.frame_interval > 0 ? 1 / info.frame_interval : 0.0, info.duration);
    {
        std::lock_guard lock(s.mutex);
        s.info = info;
        s.cap = ring_frames(info.width, info.height, info.frame_interval);
    }

    std::uint64_t handled = 0;
    // Negative means no seek is being served.
    double target = -1; // after a seek: pictures before this are passed over
    std::shared_ptr<const VideoFrame> held; // the last picture before the target
    // Set by the first decoded picture and never cleared, even by a seek. Before it, an error or
    // the end fails the load; after it, both just end the stream.
    bool any = false;
    bool sound_tried = false;
    double last_time = 0;
    for (;;) {
        std::optional<double> seek_to;
        {
            std::unique_lock lock(s.mutex);
            // Wakes to quit, to serve a seek, to fill a free place in the ring, or to load the
            // sound. The last holds even with a full ring, so the sound does not wait for playback
            // to begin.
            s.changed.wait(lock, [&] {
                return s.quit || s.seek_generation != handled || (!s.eof && s.ring.size() < s.cap)
                    || (any && !sound_tried);
            });
            if (s.quit) return;
            if (s.seek_generation != handled) {
                handled = s.seek_generation;
                seek_to = s.seek_target;
                s.eof = false;
            }
        }
        if (seek_to) {
            (void)decoder->seek(*seek_to);
            target = *seek_to;
            // The picture kept for an earlier seek would be wrong for the new target.
            held.reset();
            continue;
        }
        // The sound comes once the first picture is out, so the picture is not kept waiting.
        if (any && !sound_tried) {
            // Set before the attempt, so a file without usable sound is tried once and not on
            // every turn.
            sound_tried = true;
            auto sound = load_sound(path, info.has_sound);
            std::lock_guard lock(s.mutex);
            s.sound = std::move(sound);
            s.changed.notify_all();
            continue;
        }

        {
            // The block releases the spare lock before decoding, so dropping a picture on the
            // engine thread never waits for a whole decode.
            std::lock_guard spare(s.spare_mutex);
            if (!s.spares.empty()) {
                decoder->recycle(std::move(s.spares.back()));
                s.spares.pop_back();
            }
        }
        auto next = decoder->next();
        std::unique_lock lock(s.mutex);
        // A seek came in while this picture was being decoded without the lock. Pushing it would
        // put a picture from the old position into the ring that the seek has just cleared.
        if (s.seek_generation != handled) continue;
        if (next.is_error() && !any) {
            // fail() locks the same mutex, which is not recursive.
            lock.unlock();
            return fail(s, next.error().message);
        }
        if (next.is_error() || !next.value()) {
            // The end (a stream that breaks after its first pictures ends there).
            if (held) s.ring.push_back(std::exchange(held, nullptr));
            if (!any) {
                lock.unlock();
                return fail(
                    s, "No frames decoded (skipped " + std::to_string(decoder->skipped()) + ")");
            }
            target = -1;
            s.eof = true;
            // Lets load() fill in a duration the file did not state: read straight through, a last
            // picture at 9.96 s with an interval of 0.04 s gives 10 s.
            s.end_time = last_time + info.frame_interval;
            s.changed.notify_all();
            continue;
        }
        auto frame = share_frame(std::move(*next.value()), shared);
        any = true;
        if (target >= 0) {
            // Each picture at or before the target replaces the one held. For a seek to 1.02 s
            // with pictures at 1.00 and 1.04, the first is held and goes into the ring just ahead
            // of the second, since it is the one on screen at 1.02.
            if (frame->time <= target + kEpsilon) {
                held = std::move(frame);
                continue;
            }
            if (held) s.ring.push_back(std::exchange(held, nullptr));
            target = -1;
        }
        last_time = frame->time;
        s.ring.push_back(std::move(frame));
        if (!s.ready)
            ZRV_CHATTER("video", "✅ Video loaded: first frame of {}x{}", s.ring.back()->width,
                s.ring.back()->height);
        s.ready = true;
        s.changed.notify_all();
    }
}

} // namespace

void VideoPlayer::set_sync(bool on)
{
    s_sync.store(on ? 1 : 0, std::memory_order_relaxed);
}

VideoPlayer::VideoPlayer()
    : m_shared(std::make_shared<Shared>())
{
}

// The lock is released before the join, as the worker needs it to see `quit`. It looks only
// between steps, so the join may wait for a picture or the sound to finish decoding.
VideoPlayer::~VideoPlayer()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->quit = true;
        m_shared->changed.notify_all();
    }
    if (m_shared->thread.joinable()) m_shared->thread.join();
    sound_out::stop(this);
}

std::unique_ptr<VideoPlayer> VideoPlayer::open(
    std::optional<std::filesystem::path> path, std::string missing)
{
    std::unique_ptr<VideoPlayer> player(new VideoPlayer());
    if (!path) {
        fail(*player->m_shared, std::move(missing));
        return player;
    }
    try {
        player->m_shared->thread = std::thread(run, player->m_shared, std::move(*path));
    } catch (const std::system_error& e) {
        // A thread that cannot be started becomes an ordinary failed load, which the next load()
        // reports; the caller still gets a player.
        fail(*player->m_shared, std::string("Cannot read file: ") + e.what());
    }
    return player;
}

// Gathers the news under the lock and acts on it after unlocking, so starting the clock or the
// sound does not hold up the worker. A failure is final.
VideoPlayer::Load VideoPlayer::load(std::uint64_t now_ms)
{
    if (m_load == Load::Failed) return m_load;
    bool became_ready = false;
    bool sound_arrived = false;
    {
        std::unique_lock lock(m_shared->mutex);
        Shared& s = *m_shared;
        if (m_load == Load::Loading && sync_mode())
            s.changed.wait_for(lock, kSyncWait, [&] { return s.ready || s.failed; });
        if (s.failed) {
            m_load = Load::Failed;
            m_error = s.error;
        } else if (s.ready && m_load == Load::Loading) {
            m_load = Load::Ready;
            m_width = s.info.width;
            m_height = s.info.height;
            m_duration = s.info.duration;
            m_duration_known = m_duration > 0;
            became_ready = true;
        }
        // Tried on each call, since the end may be decoded long after the first picture.
        if (!m_duration_known && s.eof && s.end_time > 0) {
            m_duration = s.end_time;
            m_duration_known = true;
        }
        if (!m_sound && s.sound) {
            // Copied once into the player, so start_sound() can read it later without the lock.
            m_sound = s.sound;
            sound_arrived = true;
        }
    }
    if (m_load == Load::Failed) {
        m_play_owed = false;
        m_playing = false;
        return m_load;
    }
    // A run started here already starts the sound if it is present; otherwise it leaves
    // m_sound_owed set for the check below, on a later call.
    if (became_ready && std::exchange(m_play_owed, false) && !m_playing) start_run(now_ms);
    if (sound_arrived && std::exchange(m_sound_owed, false) && m_playing && unit_rate(m_rate))
        start_sound(now_ms);
    return m_load;
}

// A run is computed from its start, not added up frame by frame: base 2 s, rate 1.5 and 1000 ms
// elapsed give 3.5 s. A clock value before the start counts as no time elapsed.
double VideoPlayer::position(std::uint64_t now_ms) const
{
    double p = m_base;
    if (m_playing && m_start_ms && now_ms > *m_start_ms)
        p += m_rate * double(now_ms - *m_start_ms) / 1000.0;
    p = std::max(p, 0.0);
    if (m_duration > 0) p = std::min(p, m_duration);
    return p;
}

// Runs on from m_base, which the caller must have set.
void VideoPlayer::start_run(std::uint64_t now_ms)
{
    m_playing = true;
    m_ended = false;
    m_start_ms = now_ms;
    if (unit_rate(m_rate)) start_sound(now_ms);
}

// If the track has not arrived, the start is owed and load() makes it at the position reached by
// then.
void VideoPlayer::start_sound(std::uint64_t now_ms)
{
    if (m_muted) return;
    if (!m_sound) {
        m_sound_owed = true;
        return;
    }
    const inner_audio::Pcm& pcm = *m_sound;
    const std::size_t channels = std::max<std::size_t>(pcm.channels, 1);
    // The start of the sample frame the position falls in; past the end of a shorter sound
    // track there is nothing to play.
    const std::size_t offset
        = saturate_cast<std::size_t>(std::floor(position(now_ms) * double(pcm.sample_rate)))
        * channels;
    // The offset counts samples, not frames: 1.5 s at 44100 Hz in stereo is frame 66150, offset
    // 132300.
    if (offset < pcm.sample_count()) sound_out::play(pcm, offset, this);
}

void VideoPlayer::request_seek(double seconds)
{
    std::lock_guard lock(m_shared->mutex);
    // Clearing the ring and raising the generation under one lock leaves no gap in which the
    // worker could add an old picture.
    m_shared->ring.clear();
    m_shared->eof = false;
    m_shared->seek_target = seconds;
    ++m_shared->seek_generation;
    m_shared->changed.notify_all();
    // The old picture stays on show until take_due() gets one from the new position, so a seek
    // does not blank the video.
    m_current_stale = true;
}

void VideoPlayer::set_muted(bool muted, std::uint64_t now_ms)
{
    if (m_muted == muted) return;
    m_muted = muted;
    if (muted)
        sound_out::stop(this);
    else if (m_playing && unit_rate(m_rate))
        start_sound(now_ms);
}

void VideoPlayer::play(std::uint64_t now_ms)
{
    if (m_load == Load::Failed) return;
    if (m_load == Load::Loading) {
        m_play_owed = true;
        return;
    }
    if (m_ended) {
        // After the end the worker is idle at the end of the stream, so a replay needs a real seek
        // as well as a clock at 0.
        m_ended = false;
        m_base = 0;
        request_seek(0);
    }
    if (!m_playing) start_run(now_ms);
}

void VideoPlayer::pause(std::uint64_t now_ms)
{
    // Must come before the run is cleared, as position() counts elapsed time only while playing.
    m_base = position(now_ms);
    m_playing = false;
    m_play_owed = false;
    m_start_ms.reset();
    m_sound_owed = false;
    sound_out::stop(this);
}

double VideoPlayer::seek(double seconds, std::uint64_t now_ms)
{
    // NaN and both infinities go to 0; the upper limit applies only once a duration is known.
    double s = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    if (m_duration > 0) s = std::min(s, m_duration);
    const bool was_playing = m_playing;
    // Ends the run and its sound first; start_run() then begins a new one from the target with a
    // fresh start time.
    if (was_playing) pause(now_ms);
    m_base = s;
    m_ended = false;
    request_seek(s);
    if (was_playing && m_load == Load::Ready) start_run(now_ms);
    return s;
}

void VideoPlayer::set_rate(double rate, std::uint64_t now_ms)
{
    const double r = std::isfinite(rate) ? std::clamp(rate, 0.5, 2.0) : 1.0;
    if (!m_playing) {
        m_rate = r;
        return;
    }
    // The run is closed at the old rate first. Changing the rate in the middle would apply it to
    // time already played: 4 s into a run from 0, going from 1 to 2 would jump to 8 s.
    pause(now_ms);
    m_rate = r;
    if (m_load == Load::Ready) start_run(now_ms);
}

void VideoPlayer::advance(std::uint64_t now_ms)
{
    (void)load(now_ms);
    if (!m_playing || !m_start_ms) return;
    double p = m_base;
    if (now_ms > *m_start_ms) p += m_rate * double(now_ms - *m_start_ms) / 1000.0;
    // With no known duration the run goes on until load() learns one from the end of the stream.
    if (!(m_duration > 0) || p < m_duration) return;
    if (m_looping) {
        // Time past the end is dropped: a clock read at 10.02 s of a 10 s video starts the next
        // round at 0, not 0.02.
        m_base = 0;
        m_start_ms = now_ms;
        request_seek(0);
        if (unit_rate(m_rate)) {
            sound_out::stop(this);
            start_sound(now_ms);
        }
        return;
    }
    m_base = m_duration;
    m_playing = false;
    m_start_ms.reset();
    m_ended = true;
    m_sound_owed = false;
    sound_out::stop(this);
}

void VideoPlayer::take_due(double position)
{
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    // Fixed once, so repeated wake-ups share one limit of five seconds instead of each starting a
    // new one.
    const auto deadline = std::chrono::steady_clock::now() + kSyncWait;
    const bool sync = sync_mode();
    for (;;) {
        bool took = false;
        // Takes every due picture and keeps the last, so a late caller skips ahead. After a seek
        // the first picture is taken whatever its time, since m_current still shows the old
        // position.
        while (
            !s.ring.empty() && (m_current_stale || s.ring.front()->time <= position + kEpsilon)) {
            m_current = std::move(s.ring.front());
            s.ring.pop_front();
            m_current_stale = false;
            ++m_frame_serial;
            took = true;
        }
        // Places in the ring are free again, which the worker may be waiting for.
        if (took) s.changed.notify_all();
        // A picture left in the ring is later than the clock, which proves that the current one is
        // the right one; an empty ring proves nothing until the stream has ended.
        if (!sync || !s.ring.empty() || s.eof || s.failed) return;
        if (s.changed.wait_until(lock, deadline) == std::cv_status::timeout) return;
    }
}

std::shared_ptr<const VideoFrame> VideoPlayer::frame(std::uint64_t now_ms)
{
    // Must come first: it may start an owed run, loop or end, each of which changes the position
    // read below.
    advance(now_ms);
    if (m_load != Load::Ready) return nullptr;
    take_due(position(now_ms));
    return m_current;
}

} // namespace zrv::media

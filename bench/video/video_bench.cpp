// The video paths beside FFmpeg, one run, ratios printed (run by hand):
//   open → first frame of a 10 s clip at 360p and 720p (our decoder: open, first picture as
//     RGBA) against libavformat/libavcodec opening and decoding the first frame, each side in
//     fresh processes taken in turn, by the thread's CPU time, the wall time beside;
//   peak memory of playing each clip through our player against decoding every frame and
//     keeping it as RGBA (1.1 GB of frames at 720p), each side in a fresh process of this
//     program, its high-water mark above that process's start; beside it our peak anonymous
//     memory against the frames' bytes alone; and a minute of 720p through the player alone;
//   decode frames/s of the thread's CPU time over the 720p clip: our decoder (YUV decode and
//     the RGBA conversion, each picture's pixels handed back as the player does) against a bare
//     libavcodec loop (rounds taken in turn), decode only and decode plus libswscale's conversion;
//   our YUV→RGBA converter against libswscale (bilinear, the same matrix, limited range) at
//     720p and 1080p, each into a picture it keeps (ours from the engine's picture storage, as
//     the player and the host feed get theirs; libswscale's from av_malloc), and as the host
//     feed runs it (a new picture per frame) beside libswscale into a new picture, by the
//     thread's CPU time (rounds taken in turn); beside them, the kept picture's bytes only
//     streamed to memory against libswscale: the most a conversion writing the picture to
//     memory can reach;
//   the full-screen blit turned by 90° into a 1080×1920 output, in GB/s written per second of
//     the thread's CPU time (the wall time beside it).
// The clips are made with the ffmpeg command-line tool (libx264, testsrc2, 30 fps) in a
// temporary folder. Prints nproc and the load average beside the figures.
#include "engine/base/heap_policy.h"
#include "engine/canvas/canvas.h"
#include "engine/media/frame_pixels.h"
#include "engine/media/video_decoder.h"
#include "engine/media/video_player.h"
#include "engine/media/yuv_rgba.h"
#include "engine/renderer/components/video/fullscreen.h"
#include "engine/renderer/components/video/host_feed.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <immintrin.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace feed = zrv::components::video::host_feed;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double thread_cpu_ms();

// Both sides' medians over rounds that take one of each in turn, by the calling thread's CPU
// time, for work that stays on that thread: the moments it
// waited for a core on a loaded machine do not count. Beside the medians, the median of each
// round's own ratio: the two calls of a round run a moment apart, so a change of the machine's
// load between rounds falls on both.
struct PairedCpu {
    double ours_ms, theirs_ms; // each side's median
    double ratio; // the median of the rounds' own ratios, theirs over ours
};
template <typename F, typename G> PairedCpu paired_cpu_medians(int rounds, F&& f, G&& g)
{
    std::vector<double> a, b, r;
    auto timed = [](auto& call) {
        const double start = thread_cpu_ms();
        call();
        return thread_cpu_ms() - start;
    };
    for (int i = 0; i < rounds; ++i) {
        // Each side goes first in every other round: what one leaves behind in the caches and
        // the memory queues (dirty lines still to be written back) falls on each side alike.
        if (i % 2 == 0) {
            a.push_back(timed(f));
            b.push_back(timed(g));
        } else {
            b.push_back(timed(g));
            a.push_back(timed(f));
        }
        r.push_back(b.back() / std::max(a.back(), 1e-9));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::sort(r.begin(), r.end());
    return { a[a.size() / 2], b[b.size() / 2], r[r.size() / 2] };
}

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

struct Clip {
    fs::path path;
    int width;
    int height;
};

Clip make_clip(const fs::path& dir, int width, int height, int seconds = 10)
{
    const fs::path path
        = dir / ("clip_" + std::to_string(height) + "_" + std::to_string(seconds) + ".mp4");
    const std::string cmd
        = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x"
        + std::to_string(height) + ":rate=30 -t " + std::to_string(seconds)
        + " -c:v libx264 -preset veryfast -pix_fmt yuv420p -movflags +faststart " + path.string();
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", cmd.c_str());
        std::exit(1);
    }
    return { path, width, height };
}

// libavformat + libavcodec: the decoder of the first video stream, opened.
struct Av {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    int stream = -1;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();

    explicit Av(const fs::path& path)
    {
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) std::abort();
        if (avformat_find_stream_info(format, nullptr) < 0) std::abort();
        const AVCodec* dec = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &dec, 0);
        if (stream < 0) std::abort();
        codec = avcodec_alloc_context3(dec);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        codec->thread_count = 1;
        if (avcodec_open2(codec, dec, nullptr) < 0) std::abort();
    }
    ~Av()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
    // The next decoded frame; false at the end.
    bool next()
    {
        for (;;) {
            const int got = avcodec_receive_frame(codec, frame);
            if (got == 0) return true;
            if (got == AVERROR_EOF) return false;
            if (av_read_frame(format, packet) < 0) {
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
        }
    }
};

// One side of open → first frame in a process of its own: 15 rounds of opening the clip and
// decoding its first picture, each side on this thread alone (one decoding thread each), so the
// thread's CPU time is the latency without the moments the thread waited for a core. Prints the
// medians of the CPU and the wall time. The first round also pays the process's one-time set-up
// (libraries' tables, first touches of the heap) and falls out of the median.
// A player opens its clip in a process whose engine has already set the C library's heap up
// (the first engine thread does, for the whole process): large blocks stay in the heap and are
// reused instead of being handed back and faulted in again at the next open. Both sides run
// under that heap, so the rounds differ by their decoders only.
int first_frame_child(const std::string& side, const fs::path& path)
{
    av_log_set_level(AV_LOG_FATAL);
    zrv::heap_policy::prepare_engine_thread();
    std::vector<double> cpu, wall;
    for (int round = 0; round < 15; ++round) {
        const double cpu_start = thread_cpu_ms();
        const auto start = Clock::now();
        if (side == "ours") {
            auto dec = zrv::media::VideoDecoder::open(path);
            if (dec.is_error()) std::abort();
            auto first = dec.value()->next();
            if (first.is_error() || !first.value()) std::abort();
        } else {
            Av av(path);
            if (!av.next()) std::abort();
        }
        cpu.push_back(thread_cpu_ms() - cpu_start);
        wall.push_back(ms_since(start));
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    std::printf("\nfirst frame: %.4f %.4f\n", cpu[cpu.size() / 2], wall[wall.size() / 2]);
    return 0;
}

// The shell command running this program again as a child with `flag`, a side and a clip.
std::string child_command(const char* flag, const std::string& side, const fs::path& clip)
{
    std::string cmd = "'";
    cmd += fs::read_symlink("/proc/self/exe").string();
    cmd += "' ";
    cmd += flag;
    cmd += ' ';
    cmd += side;
    cmd += " '";
    cmd += clip.string();
    cmd += "'";
    return cmd;
}

struct FirstFrame {
    double cpu_ms = 0, wall_ms = 0;
};

FirstFrame first_frame_in_child(const std::string& side, const Clip& clip)
{
    const std::string cmd = child_command("--first-frame-child", side, clip.path);
    FILE* out = popen(cmd.c_str(), "r");
    if (!out) std::abort();
    FirstFrame f;
    int got = 0;
    char line[512];
    while (std::fgets(line, sizeof line, out))
        if (got != 2) got = std::sscanf(line, "first frame: %lf %lf", &f.cpu_ms, &f.wall_ms);
    if (pclose(out) != 0 || got != 2) {
        std::fprintf(stderr, "first-frame child %s failed\n", side.c_str());
        std::exit(1);
    }
    return f;
}

// Each side in fresh processes of this program (not a fork), taken in turn, each side first in
// every other pair: in one process the two would share the allocator, and each side's opens would
// find the heap as the other left it (grown, trimmed or mapped anew), which moved either side by
// up to a third. The medians over the processes' own medians, the median of the pairs' ratios
// beside.
void open_first_frame(const Clip& clip)
{
    std::vector<double> ours_cpu, theirs_cpu, ours_wall, theirs_wall, ratios;
    for (int pair = 0; pair < 7; ++pair) {
        FirstFrame ours, theirs;
        if (pair % 2 == 0) {
            ours = first_frame_in_child("ours", clip);
            theirs = first_frame_in_child("theirs", clip);
        } else {
            theirs = first_frame_in_child("theirs", clip);
            ours = first_frame_in_child("ours", clip);
        }
        ours_cpu.push_back(ours.cpu_ms);
        theirs_cpu.push_back(theirs.cpu_ms);
        ours_wall.push_back(ours.wall_ms);
        theirs_wall.push_back(theirs.wall_ms);
        ratios.push_back(ours.cpu_ms / std::max(theirs.cpu_ms, 1e-9));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double ours = median(ours_cpu), theirs = median(theirs_cpu);
    std::printf("open→first frame %dp (thread CPU, fresh processes): ours %.2f ms (RGBA), FFmpeg "
                "%.2f ms (YUV) = %.2f× (goal ≤1×; median of the pairs' ratios %.2f×); wall %.2f "
                "vs %.2f ms = %.2f×\n",
        clip.height, ours, theirs, ours / theirs, median(ratios), median(ours_wall),
        median(theirs_wall), median(ours_wall) / median(theirs_wall));
}

long max_rss_kb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Resident pages not backed by a file (heap, stacks, anonymous mappings), in kB.
long anon_kb()
{
    long size = 0, resident = 0, file_backed = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    const int got = std::fscanf(f, "%ld %ld %ld", &size, &resident, &file_backed);
    std::fclose(f);
    return got == 3 ? (resident - file_backed) * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// What one side of the memory figure grew by in a fresh process of its own.
struct Growth {
    long high_water_kb = 0; // the high-water mark above the process's own start
    long anon_peak_kb = 0; // the peak of anonymous memory above the start (sampled)
    long frames = 0;
};

// Samples the process's anonymous memory every half millisecond while alive.
class AnonSampler {
public:
    AnonSampler()
        : m_start(anon_kb())
        , m_peak(m_start)
        , m_thread([this] {
            while (!m_done.load()) {
                m_peak.store(std::max(m_peak.load(), anon_kb()));
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        })
    {
    }
    long stop()
    {
        m_done.store(true);
        m_thread.join();
        return std::max(m_peak.load(), anon_kb()) - m_start;
    }

private:
    long m_start;
    std::atomic<long> m_peak;
    std::atomic<bool> m_done { false };
    std::thread m_thread;
};

// Child side "ours": plays the clip through the player, the clock stepped by a frame interval
// with the player waiting for its decoder.
long play_through_player(const fs::path& path)
{
    zrv::media::VideoPlayer::set_sync(true);
    auto player = zrv::media::VideoPlayer::open(path, "missing");
    uint64_t now = 0;
    player->play(now);
    long frames = 0;
    uint64_t last_serial = 0;
    while (player->load(now) == zrv::media::VideoPlayer::Load::Loading)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    player->play(now);
    while (!player->ended() && now < 120000) {
        now += 33;
        player->advance(now);
        (void)player->frame(now);
        if (player->frame_serial() != last_serial) {
            last_serial = player->frame_serial();
            ++frames;
        }
    }
    return frames;
}

// Child side "all": what the player replaced, every frame decoded and kept as RGBA
// (libavcodec, then libswscale into a picture per frame).
long decode_everything(const fs::path& path)
{
    Av av(path);
    SwsContext* sws = nullptr;
    std::vector<std::vector<uint8_t>> kept;
    while (av.next()) {
        const AVFrame* f = av.frame;
        sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), f->width,
            f->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        kept.emplace_back(size_t(f->width) * f->height * 4);
        uint8_t* dst[4] = { kept.back().data(), nullptr, nullptr, nullptr };
        int dst_stride[4] = { f->width * 4, 0, 0, 0 };
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dst_stride);
    }
    sws_freeContext(sws);
    return long(kept.size());
}

// The child process's side: prints its growth (kB) and the frames it went through.
int memory_child(const std::string& side, const fs::path& path)
{
    av_log_set_level(AV_LOG_FATAL);
    const long before = max_rss_kb();
    AnonSampler sampler;
    const long frames = side == "ours" ? play_through_player(path) : decode_everything(path);
    const long anon = sampler.stop();
    // The player's own messages go to standard output too: the figures are on a line of their own.
    std::printf("\nmemory: %ld %ld %ld\n", max_rss_kb() - before, anon, frames);
    return 0;
}

// One side in a fresh process of this program (not a fork): each side faults in its own code
// pages and libraries, so the two high-water marks count the same kinds of pages.
Growth measure_in_child(const std::string& side, const Clip& clip)
{
    const std::string cmd = child_command("--memory-child", side, clip.path);
    FILE* out = popen(cmd.c_str(), "r");
    if (!out) std::abort();
    Growth g;
    int got = 0;
    char line[512];
    while (std::fgets(line, sizeof line, out))
        if (got != 3)
            got = std::sscanf(
                line, "memory: %ld %ld %ld", &g.high_water_kb, &g.anon_peak_kb, &g.frames);
    if (pclose(out) != 0 || got != 3) {
        std::fprintf(stderr, "memory child %s failed\n", side.c_str());
        std::exit(1);
    }
    return g;
}

// Peak memory of playing each clip through our player against decoding every frame and keeping
// it as RGBA, both measured alike: each in a fresh process, its high-water mark above that
// process's start. Beside it, our peak anonymous memory against the kept frames' bytes alone
// (frames × width × height × 4).
void peak_memory(const Clip& clip)
{
    const Growth ours = measure_in_child("ours", clip);
    const Growth all = measure_in_child("all", clip);
    const double frames_mb = double(all.frames) * clip.width * clip.height * 4 / 1024.0 / 1024.0;
    std::printf("peak memory %dp (fresh processes, high-water mark above each one's start): ours "
                "+%.1f MB over %ld frames shown, decoding everything +%.1f MB (%ld frames as "
                "RGBA) = 1/%.0f (goal ≤1/20); ours by peak anonymous memory +%.1f MB against "
                "the frames' %.1f MB = 1/%.0f\n",
        clip.height, double(ours.high_water_kb) / 1024, ours.frames,
        double(all.high_water_kb) / 1024, all.frames,
        double(all.high_water_kb) / double(std::max(ours.high_water_kb, 1L)),
        double(ours.anon_peak_kb) / 1024, frames_mb,
        frames_mb * 1024 / double(std::max(ours.anon_peak_kb, 1L)));
}

// A minute of 720p through our player, in a fresh process: its high-water mark above its start
// against the 100 MB the player may take.
void long_clip_memory(const Clip& clip)
{
    const Growth ours = measure_in_child("ours", clip);
    std::printf(
        "peak memory of a 60 s %dp clip through our player: +%.1f MB high-water mark, +%.1f "
        "MB anonymous, over %ld frames shown (goal <100 MB)\n",
        clip.height, double(ours.high_water_kb) / 1024, double(ours.anon_peak_kb) / 1024,
        ours.frames);
}

// This thread's CPU time in milliseconds: both decoders run on the calling thread, so the
// ratio counts their work, not the machine's load.
double thread_cpu_ms()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

void decode_rate(const Clip& clip)
{
    size_t ours_frames = 0, theirs_frames = 0;
    std::string ours_decoder;
    std::vector<double> ours_ms, bare_ms;
    for (int round = 0; round < 5; ++round) {
        double start = thread_cpu_ms();
        {
            auto dec = zrv::media::VideoDecoder::open(clip.path);
            if (dec.is_error()) std::abort();
            ours_decoder = dec.value()->h264_decoder();
            ours_frames = 0;
            for (;;) {
                auto f = dec.value()->next();
                if (f.is_error()) std::abort();
                if (!f.value()) break;
                ++ours_frames;
                // As the player does once a picture has been shown.
                dec.value()->recycle(std::move(f.value()->rgba));
            }
        }
        ours_ms.push_back(thread_cpu_ms() - start);
        start = thread_cpu_ms();
        {
            Av av(clip.path);
            theirs_frames = 0;
            while (av.next())
                ++theirs_frames;
        }
        bare_ms.push_back(thread_cpu_ms() - start);
    }
    std::sort(ours_ms.begin(), ours_ms.end());
    std::sort(bare_ms.begin(), bare_ms.end());
    const double ours = ours_ms[ours_ms.size() / 2];
    const double bare = bare_ms[bare_ms.size() / 2];
    std::vector<uint8_t> rgba(size_t(clip.width) * clip.height * 4);
    std::vector<double> converted_ms;
    for (int round = 0; round < 3; ++round) {
        const double start = thread_cpu_ms();
        Av av(clip.path);
        SwsContext* sws = nullptr;
        while (av.next()) {
            sws = sws_getCachedContext(sws, av.frame->width, av.frame->height,
                AVPixelFormat(av.frame->format), av.frame->width, av.frame->height, AV_PIX_FMT_RGBA,
                SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* dst[4] = { rgba.data(), nullptr, nullptr, nullptr };
            int dst_stride[4] = { clip.width * 4, 0, 0, 0 };
            sws_scale(
                sws, av.frame->data, av.frame->linesize, 0, av.frame->height, dst, dst_stride);
        }
        sws_freeContext(sws);
        converted_ms.push_back(thread_cpu_ms() - start);
    }
    std::sort(converted_ms.begin(), converted_ms.end());
    const double converted = converted_ms[1];
    const double ours_fps = double(ours_frames) * 1000 / ours;
    const double bare_fps = double(theirs_frames) * 1000 / bare;
    const double conv_fps = double(theirs_frames) * 1000 / converted;
    std::printf("decode %dp (%zu frames, one thread each, its CPU time): ours (%s) %.0f frames/s "
                "(to RGBA), "
                "libavcodec %.0f frames/s (YUV) = %.2f× slower, libavcodec+libswscale %.0f "
                "frames/s = %.2f× (goal ≤1.2×)\n",
        clip.height, ours_frames, ours_decoder.c_str(), ours_fps, bare_fps, bare_fps / ours_fps,
        conv_fps, conv_fps / ours_fps);
}

// Writes `bytes` (a multiple of 64, 64-byte aligned) past the caches with the widest stores the
// processor has, as our converter writes a large picture.
__attribute__((target("avx512f"))) void stream_fill_wide(uint8_t* at, size_t bytes)
{
    const __m512i value = _mm512_set1_epi8(0x5a);
    for (size_t i = 0; i < bytes; i += 64)
        _mm512_stream_si512(reinterpret_cast<__m512i*>(at + i), value);
    _mm_sfence();
}

void stream_fill(uint8_t* at, size_t bytes)
{
    static const bool wide = __builtin_cpu_supports("avx512f");
    if (wide) return stream_fill_wide(at, bytes);
    const __m128i value = _mm_set1_epi8(0x5a);
    for (size_t i = 0; i < bytes; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(at + i), value);
    _mm_sfence();
}

void conversion(uint32_t width, uint32_t height)
{
    const uint32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
    std::vector<uint8_t> y(size_t(width) * height), u(size_t(cw) * ch), v(size_t(cw) * ch);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = uint8_t(16 + (i * 7 + i / width * 3) % 220);
    for (size_t i = 0; i < u.size(); ++i) {
        u[i] = uint8_t(16 + (i * 5) % 224);
        v[i] = uint8_t(16 + (i * 11) % 224);
    }
    // The same matrices on both sides: BT.601 below 720 lines, BT.709 from there, limited range.
    const bool hd = height >= 720;
    const zrv::media::YuvMatrix m = zrv::media::yuv_matrix(
        hd ? zrv::media::YuvSpace::Bt709 : zrv::media::YuvSpace::Bt601, false);
    SwsContext* sws = sws_getContext(int(width), int(height), AV_PIX_FMT_YUV420P, int(width),
        int(height), AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const int* coefficients = sws_getCoefficients(hd ? SWS_CS_ITU709 : SWS_CS_ITU601);
    sws_setColorspaceDetails(sws, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    const uint8_t* src[4] = { y.data(), u.data(), v.data(), nullptr };
    const int src_stride[4] = { int(width), int(cw), int(cw), 0 };
    const int dst_stride[4] = { int(width * 4), 0, 0, 0 };

    // The conversion alone, each side into a picture of its own that it keeps between calls
    // (one shared picture would leave each side's writes where the other finds them or not).
    // Ours comes from the engine's picture storage, where the player's decoder and the host
    // feed get theirs (at 720p and up a mapping of its own in 2 MiB pages where the kernel has
    // them); libswscale's from av_malloc, as FFmpeg's frame buffers and its users' pictures are.
    const size_t picture_bytes = size_t(width) * height * 4;
    zrv::media::FramePixels ours_picture(picture_bytes);
    std::unique_ptr<uint8_t, decltype(&av_free)> theirs_picture(
        static_cast<uint8_t*>(av_malloc(picture_bytes)), &av_free);
    if (!theirs_picture) std::abort();
    const auto kept = paired_cpu_medians(
        101,
        [&] {
            zrv::media::yuv420_to_rgba(y.data(), width, u.data(), v.data(), cw, 1, width, height, m,
                ours_picture.data(), size_t(width) * 4);
        },
        [&] {
            uint8_t* dst[4] = { theirs_picture.get(), nullptr, nullptr, nullptr };
            sws_scale(sws, src, src_stride, 0, int(height), dst, dst_stride);
        });
    // For reference, what writing the picture alone costs: its bytes streamed to memory with no
    // conversion, in rounds taken in turn with libswscale's as above. A conversion that writes
    // the picture past the caches (ours) cannot be faster than this, so its ratio bounds ours.
    const auto floor = paired_cpu_medians(
        101, [&] { stream_fill(ours_picture.data(), picture_bytes); },
        [&] {
            uint8_t* dst[4] = { theirs_picture.get(), nullptr, nullptr, nullptr };
            sws_scale(sws, src, src_stride, 0, int(height), dst, dst_stride);
        });
    // As the host feed does it: a new picture per frame, ours from the engine's picture storage
    // as the feed takes it, on FFmpeg's side from av_malloc as a frame buffer is (neither side
    // fills it before converting).
    const feed::YuvPlanes planes { y, u, v, width, cw, 1, width, height };
    const auto fresh = paired_cpu_medians(
        41,
        [&] {
            auto out = feed::yuv_to_rgba(planes, 1);
            if (!out) std::abort();
        },
        [&] {
            auto* picture = static_cast<uint8_t*>(av_malloc(size_t(width) * height * 4));
            if (!picture) std::abort();
            uint8_t* dst[4] = { picture, nullptr, nullptr, nullptr };
            sws_scale(sws, src, src_stride, 0, int(height), dst, dst_stride);
            av_free(picture);
        });
    sws_freeContext(sws);
    std::printf("YUV→RGBA %ux%u (thread CPU): ours %.3f ms, libswscale %.3f ms = %.2f× faster "
                "(goal ≥2×; median of the paired rounds' ratios %.2f×); with a new picture each: "
                "%.3f vs %.3f ms = %.2f× (paired %.2f×); the kept picture only streamed to memory, "
                "no conversion: %.3f vs %.3f ms = %.2f× (paired %.2f×)\n",
        width, height, kept.ours_ms, kept.theirs_ms, kept.theirs_ms / kept.ours_ms, kept.ratio,
        fresh.ours_ms, fresh.theirs_ms, fresh.theirs_ms / fresh.ours_ms, fresh.ratio, floor.ours_ms,
        floor.theirs_ms, floor.theirs_ms / floor.ours_ms, floor.ratio);
}

void rotation()
{
    constexpr uint32_t kW = 1080, kH = 1920;
    auto canvas = zrv::Canvas::create(kH, kW);
    if (canvas.is_error()) std::abort();
    auto px = canvas.value().pixels();
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = 0xff000000u | uint32_t(i * 2654435761u >> 8);
    std::vector<uint32_t> out(size_t(kW) * kH);
    // The thread's CPU time beside the wall time: the blit runs on this thread alone, and on a
    // loaded machine the wall time also counts the moments it waited for a core.
    std::vector<double> wall, cpu;
    for (int i = 0; i < 31; ++i) {
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        zrv::components::video::fullscreen::blit_rotated(out, kW, kH, canvas.value(), 90);
        cpu.push_back(thread_cpu_ms() - cpu_start);
        wall.push_back(ms_since(start));
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    const double ms = cpu[cpu.size() / 2];
    const double bytes = double(out.size()) * 4;
    std::printf(
        "blit_rotated 90° into 1080x1920: %.3f ms of thread CPU = %.2f GB/s (goal ≥3 GB/s); "
        "wall %.3f ms = %.2f GB/s\n",
        ms, bytes / (ms / 1000) / 1e9, wall[wall.size() / 2],
        bytes / (wall[wall.size() / 2] / 1000) / 1e9);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--memory-child")
        return memory_child(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--first-frame-child")
        return first_frame_child(argv[2], argv[3]);
    av_log_set_level(AV_LOG_FATAL);
    std::printf("nproc %u, load %s\n", std::thread::hardware_concurrency(), load_average().c_str());
    const fs::path dir
        = fs::temp_directory_path() / ("zorv_video_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const Clip small = make_clip(dir, 640, 360);
    const Clip large = make_clip(dir, 1280, 720);
    open_first_frame(small);
    open_first_frame(large);
    peak_memory(small);
    peak_memory(large);
    long_clip_memory(make_clip(dir, 1280, 720, 60));
    decode_rate(large);
    conversion(1280, 720);
    conversion(1920, 1080);
    rotation();
    std::printf("load at the end %s\n", load_average().c_str());
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}

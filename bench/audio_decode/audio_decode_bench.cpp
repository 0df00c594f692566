// Sound decoding, one run: our decoder on 10 s files of each format (made here with the ffmpeg
// tool) beside a bare libavformat/libavcodec loop over the same file and beside the ffmpeg
// tool's own decode to f32le (wall time, process start included); our WAV reader beside
// libavformat reading the same WAV; and one frame step of the inner audio contexts with 32 of
// them playing. Goals: within 1.1x of the bare loop, the WAV reader at least 3x libavformat,
// the frame step under 20 us.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "engine/inner_audio/decode.h"
#include "engine/inner_audio/inner.h"
#include "engine/js/bridge_services.h"
#include "engine/package/assets.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Best of `runs` wall times of `fn`, in seconds.
template <typename Fn> double best_of(int runs, Fn&& fn)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

double thread_seconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Wall and CPU time (user and system, this thread: both decoders run on the calling thread)
// of one call of `fn`. On a loaded machine the CPU time is the steadier figure.
struct Times {
    double wall { 1e30 };
    double cpu { 1e30 };
};
template <typename Fn> void time_once(Times& best, Fn&& fn)
{
    const auto t0 = Clock::now();
    const double c0 = thread_seconds();
    fn();
    best.cpu = std::min(best.cpu, thread_seconds() - c0);
    best.wall = std::min(best.wall, std::chrono::duration<double>(Clock::now() - t0).count());
}

// The decode without our glue: open the file, decode the first audio stream, convert every
// frame to interleaved float. Returns the sample count.
std::size_t bare_decode(const std::string& path)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return 0;
    avformat_find_stream_info(fmt, nullptr);
    const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVCodecParameters* par = fmt->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, par);
    avcodec_open2(dec, codec, nullptr);
    SwrContext* swr = nullptr;
    AVChannelLayout layout = dec->ch_layout;
    swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, dec->sample_rate, &layout,
        dec->sample_fmt, dec->sample_rate, 0, nullptr);
    swr_init(swr);
    std::vector<float> out;
    const int channels = dec->ch_layout.nb_channels;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(dec, frame) == 0) {
            const std::size_t at = out.size();
            out.resize(at + std::size_t(frame->nb_samples) * std::size_t(channels));
            auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + at);
            const int n = swr_convert(swr, &dst, frame->nb_samples,
                const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
            out.resize(at + std::size_t(std::max(n, 0)) * std::size_t(channels));
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) == 0) drain();
        av_packet_unref(pkt);
    }
    avcodec_send_packet(dec, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    swr_free(&swr);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return out.size();
}

double tick_micros(const fs::path& dir)
{
    zrv::package::assets::set_app_root(dir);
    for (std::uint32_t id = 1; id <= 32; ++id) {
        (void)zrv::inner_audio::call("create", id, "{}");
        (void)zrv::inner_audio::call("set", id, R"({"src":"short.wav","loop":true})");
    }
    auto now = Clock::now();
    for (int loaded = 0; loaded < 32;) {
        now += std::chrono::milliseconds(16);
        zrv::inner_audio::tick(now);
        for (const auto& ev : zrv::inner_audio::take_events())
            if (ev.type == "canplay") ++loaded;
        usleep(1000);
    }
    for (std::uint32_t id = 1; id <= 32; ++id)
        (void)zrv::inner_audio::call("play", id, "{}");
    constexpr int kSteps = 2000;
    const auto t0 = Clock::now();
    for (int i = 0; i < kSteps; ++i) {
        now += std::chrono::milliseconds(16);
        zrv::inner_audio::tick(now);
        (void)zrv::inner_audio::take_events();
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kSteps;
    zrv::inner_audio::reset();
    return us;
}

} // namespace

int main()
{
    constexpr int kRuns = 25;
    av_log_set_level(AV_LOG_QUIET);
    if (!std::getenv("SDL_AUDIODRIVER")) ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const fs::path dir
        = fs::temp_directory_path() / ("zrv-audio-decode-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string src = "-f lavfi -i \"aevalsrc=0.4*sin(440*2*PI*t)+0.2*sin(2*PI*(200+400*t)*t)"
                            ":s=44100:d=10\" -ac 2";
    const struct {
        const char* name;
        const char* file;
        const char* codec;
    } inputs[] = {
        { "WAV s16", "a.wav", "-c:a pcm_s16le" },
        { "FLAC", "a.flac", "-c:a flac" },
        { "MP3", "a.mp3", "-c:a libmp3lame -b:a 128k" },
        { "AAC/M4A", "a.m4a", "-c:a aac -b:a 128k" },
        { "Vorbis", "a.ogg", "-c:a libvorbis -q:a 4" },
    };
    for (const auto& in : inputs) {
        const std::string cmd = "ffmpeg -hide_banner -loglevel error -y " + src + " " + in.codec
            + " " + (dir / in.file).string();
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "ffmpeg failed: %s\n", cmd.c_str());
            return 1;
        }
    }
    (void)std::system(("ffmpeg -hide_banner -loglevel error -y " + src + " -t 0.5 -c:a pcm_s16le "
        + (dir / "short.wav").string())
                          .c_str());

    std::printf("best of %d; wall ms (cpu ms)\n", kRuns);
    std::printf("%-10s %18s %18s %10s %9s %9s %9s\n", "format", "ours", "bare", "tool ms",
        "ours/bare", "(cpu)", "tool/ours");
    for (const auto& in : inputs) {
        const fs::path path = dir / in.file;
        const auto bytes = read(path);
        const std::string ext = path.extension().string().substr(1);
        // Alternated, so a busy moment of the machine weighs on both sides alike.
        Times ours, bare;
        for (int i = 0; i < kRuns; ++i) {
            time_once(ours, [&] { (void)zrv::inner_audio::decode::decode_bytes(bytes, ext); });
            time_once(bare, [&] { (void)bare_decode(path.string()); });
        }
        const std::string tool
            = "ffmpeg -hide_banner -loglevel error -i " + path.string() + " -f f32le - > /dev/null";
        const double ffmpeg = best_of(3, [&] { (void)std::system(tool.c_str()); });
        std::printf("%-10s %8.2f (%7.2f) %8.2f (%7.2f) %10.2f %8.2fx %8.2fx %8.2fx\n", in.name,
            ours.wall * 1e3, ours.cpu * 1e3, bare.wall * 1e3, bare.cpu * 1e3, ffmpeg * 1e3,
            ours.wall / bare.wall, ours.cpu / bare.cpu, ffmpeg / ours.wall);
    }

    const auto wav = read(dir / "a.wav");
    const double reader = best_of(kRuns, [&] { (void)zrv::inner_audio::decode::read_wav(wav); });
    const double lavf = best_of(kRuns, [&] { (void)bare_decode((dir / "a.wav").string()); });
    std::printf("WAV reader %.2f ms, libavformat %.2f ms: %.2fx as fast (goal >= 3x)\n",
        reader * 1e3, lavf * 1e3, lavf / reader);

    std::printf(
        "inner audio frame step, 32 contexts playing: %.2f us (goal < 20 us)\n", tick_micros(dir));
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}

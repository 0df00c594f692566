/*
 * Decodes a video file into RGBA pictures along one of two paths, chosen in open() by the first
 * four bytes. Matroska files go through libavformat and libavcodec with their state in Av; all
 * others are walked by the mp4 parser and fed sample by sample to an H264Decoder, with their state
 * in Own. Only one of m_av and m_own is set, and next() and seek() pick the path by testing m_own.
 * Both paths loop the same way: ask the decoder for a picture, feed it more input when it has
 * none, and drain it once the input ends. They share the spare pixel buffer and the decoded and
 * skipped counters.
 */
#include "engine/media/video_decoder.h"

#include "engine/base/log.h"
#include "engine/media/h264_decoder.h"
#include "engine/media/mp4.h"
#include "engine/media/yuv_rgba.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>

#include "engine/base/ffmpeg_library.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zrv::media {

namespace {

std::string av_text(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg().av_strerror(err, buf, sizeof buf);
    return buf;
}

Error failure(std::string message)
{
    return Error::make(ErrorKind::Parse, std::move(message));
}

// swscale's coefficient table for the stream's matrix; streams that say nothing are taken as
// standard definition (BT.601), as players do.
int coefficients_of(AVColorSpace space)
{
    switch (space) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_ITU601;
    }
}

// The same pairing as coefficients_of(), for our own converter. Keep the two in step, or a
// stream's colours would depend on which converter its pixel format leads to.
YuvSpace space_of(AVColorSpace space)
{
    switch (space) {
    case AVCOL_SPC_BT709:
        return YuvSpace::Bt709;
    case AVCOL_SPC_FCC:
        return YuvSpace::Fcc;
    case AVCOL_SPC_SMPTE240M:
        return YuvSpace::Smpte240m;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return YuvSpace::Bt2020;
    default:
        return YuvSpace::Bt601;
    }
}

// The YUVJ formats mean full range by themselves, so they count even when color_range is left
// unspecified.
bool full_range(const AVFrame& frame)
{
    if (frame.color_range == AVCOL_RANGE_JPEG) return true;
    switch (frame.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
        return true;
    default:
        return false;
    }
}

} // namespace

bool video_size_allowed(std::int64_t width, std::int64_t height)
{
    // The sides are checked before the product, so the multiplication stays small. Both limits
    // matter: 8192x4050 is exactly 33177600 pixels and passes, while 8192x8192 keeps to the side
    // limit but is refused for its area.
    return width > 0 && height > 0 && width <= kMaxVideoSide && height <= kMaxVideoSide
        && std::uint64_t(width) * std::uint64_t(height) <= kMaxVideoPixels;
}

struct VideoDecoder::Av {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* sws = nullptr;
    int stream = -1;
    AVRational time_base { 1, 1 };
    // In time_base ticks; subtracted from each timestamp so that picture times count from the
    // stream's start.
    std::int64_t start = 0;
    bool input_done = false;
    // Seconds of the last picture returned; -1 until there is one after opening or seeking.
    double last_time = -1;

    // Each of these calls accepts a null pointer, so an Av that open_matroska() abandons halfway
    // is released here as well.
    ~Av()
    {
        ffmpeg().sws_freeContext(sws);
        ffmpeg().av_frame_free(&frame);
        ffmpeg().av_packet_free(&packet);
        ffmpeg().avcodec_free_context(&codec);
        ffmpeg().avformat_close_input(&format);
    }
};

VideoDecoder::VideoDecoder() = default;

VideoDecoder::~VideoDecoder() = default;

Result<std::unique_ptr<VideoDecoder>> VideoDecoder::open_matroska(const std::filesystem::path& path)
{
    // The libraries' own chatter about broken streams would drown the engine's messages: a
    // failure reaches the page as an error event instead.
    ZRV_TRY(ffmpeg_library(kAvCodec | kAvFormat | kSwScale));
    // The log level is global to the process, so it is set once, however many decoders are opened.
    static std::once_flag quiet;
    std::call_once(quiet, [] { ffmpeg().av_log_set_level(AV_LOG_FATAL); });
    std::unique_ptr<VideoDecoder> out(new VideoDecoder());
    out->m_av = std::make_unique<Av>();
    Av& av = *out->m_av;
    av.format = ffmpeg().avformat_alloc_context();
    if (!av.format) return failure("Cannot read file: " + av_text(AVERROR(ENOMEM)));
    // Only WebM (MP4 and MOV files are walked by our own code), read only from the local file.
    av.format->format_whitelist = ffmpeg().av_strdup("matroska,webm");
    // The context frees its option strings with libav's allocator, hence the av_strdup copies.
    av.format->protocol_whitelist = ffmpeg().av_strdup("file");
    // On failure avformat_open_input frees the context and nulls the pointer, so ~Av has nothing
    // left to close.
    if (ffmpeg().avformat_open_input(&av.format, path.c_str(), nullptr, nullptr) < 0)
        return failure("未找到视频轨道");
    // A container whose header already says what the picture needs (size, codec and its
    // set-up, frame rate: an MP4's sample tables, a WebM's track entry) is not probed by
    // reading and decoding its first packets, which would be decoded again for the first
    // picture; anything less complete is.
    const AVCodec* codec = nullptr;
    av.stream = ffmpeg().av_find_best_stream(av.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    const auto described = [&] {
        // A negative index is an error code, so it must be ruled out before streams[] is read.
        if (av.stream < 0 || !codec) return false;
        const AVStream* s = av.format->streams[av.stream];
        const AVCodecParameters* p = s->codecpar;
        return p->width > 0 && p->height > 0 && p->extradata_size > 0 && s->avg_frame_rate.num > 0
            && s->avg_frame_rate.den > 0 && s->time_base.num > 0 && s->time_base.den > 0;
    };
    if (!described()) {
        (void)ffmpeg().avformat_find_stream_info(av.format, nullptr);
        // Cleared so that the second search cannot leave behind a decoder found by the first.
        codec = nullptr;
        av.stream = ffmpeg().av_find_best_stream(av.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    }
    if (av.stream < 0 || !codec) return failure("未找到视频轨道");
    const AVStream* stream = av.format->streams[av.stream];
    const AVCodecParameters* par = stream->codecpar;
    // Checked before a codec context exists. The decoded pictures are checked again in
    // next_matroska(), as a stream may change size midway.
    if (!video_size_allowed(par->width, par->height))
        return failure("Unsupported video size: " + std::to_string(par->width) + "x"
            + std::to_string(par->height));

    av.codec = ffmpeg().avcodec_alloc_context3(codec);
    if (!av.codec) return failure("H264 decoder init error: " + av_text(AVERROR(ENOMEM)));
    if (int r = ffmpeg().avcodec_parameters_to_context(av.codec, par); r < 0)
        return failure("H264 decoder init error: " + av_text(r));
    // Decoding stays on the calling thread.
    av.codec->thread_count = 1;
    if (int r = ffmpeg().avcodec_open2(av.codec, codec, nullptr); r < 0)
        return failure("H264 decoder init error: " + av_text(r));
    av.packet = ffmpeg().av_packet_alloc();
    av.frame = ffmpeg().av_frame_alloc();
    if (!av.packet || !av.frame)
        return failure("H264 decoder init error: " + av_text(AVERROR(ENOMEM)));

    av.time_base = stream->time_base;
    av.start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    VideoInfo& info = out->m_info;
    info.width = std::uint32_t(par->width);
    info.height = std::uint32_t(par->height);
    // The track's own duration, in time_base ticks, is preferred; the container's, in AV_TIME_BASE
    // units, is the fallback. Example: 5000 ticks at 1/1000 make 5 seconds.
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
        info.duration = double(stream->duration) * av_q2d(av.time_base);
    else if (av.format->duration > 0)
        info.duration = double(av.format->duration) / AV_TIME_BASE;
    if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
        info.frame_interval = 1.0 / av_q2d(stream->avg_frame_rate);
    // A duration or interval that is not finite or is negative becomes 0, which stands for
    // unknown.
    if (!std::isfinite(info.duration) || info.duration < 0) info.duration = 0;
    if (!std::isfinite(info.frame_interval) || info.frame_interval < 0) info.frame_interval = 0;
    info.has_sound
        = ffmpeg().av_find_best_stream(av.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    return out;
}

Result<std::optional<VideoFrame>> VideoDecoder::next_matroska()
{
    Av& av = *m_av;
    // Pictures are asked for before packets are fed, because one packet may yield none or several.
    // Each turn either returns or moves the input forward by one packet.
    for (;;) {
        const int r = ffmpeg().avcodec_receive_frame(av.codec, av.frame);
        if (r == AVERROR_EOF) return std::optional<VideoFrame> {};
        if (r == AVERROR(EAGAIN)) {
            // After the drain no more input will come, so a decoder still asking for some means
            // the end; without this test the loop would try to read on.
            if (av.input_done) return std::optional<VideoFrame> {};
            const int read = ffmpeg().av_read_frame(av.format, av.packet);
            if (read < 0) {
                // The end of the file, or a read error past which nothing can be trusted:
                // drain what the decoder holds.
                av.input_done = true;
                (void)ffmpeg().avcodec_send_packet(av.codec, nullptr);
                continue;
            }
            // A refused packet is counted and passed over, so one damaged packet does not end
            // playback. Packets of other streams are dropped without being counted.
            if (av.packet->stream_index == av.stream
                && ffmpeg().avcodec_send_packet(av.codec, av.packet) < 0)
                ++m_skipped;
            ffmpeg().av_packet_unref(av.packet);
            continue;
        }
        if (r < 0) return failure("Decode error: " + av_text(r));

        // Releases the decoder's frame on each way out below, the error returns included.
        struct Unref {
            AVFrame* f;
            ~Unref() { ffmpeg().av_frame_unref(f); }
        } unref { av.frame };
        const AVFrame& f = *av.frame;
        if (!video_size_allowed(f.width, f.height))
            return failure("Unsupported video size: " + std::to_string(f.width) + "x"
                + std::to_string(f.height));
        const std::int64_t ts = f.best_effort_timestamp;
        // Without a timestamp the picture follows the last one by a frame interval. Example at
        // 0.04 s: the first gives -1 + 0.04 = -0.96, which the next line lifts to 0; the second
        // gives 0.04.
        double time = ts == AV_NOPTS_VALUE ? av.last_time + m_info.frame_interval
                                           : double(ts - av.start) * av_q2d(av.time_base);
        if (!std::isfinite(time) || time < 0) time = std::max(av.last_time, 0.0);
        av.last_time = time;

        VideoFrame out;
        out.width = std::uint32_t(f.width);
        out.height = std::uint32_t(f.height);
        out.time = time;
        // Every byte is written below: a handed-back buffer of this size is taken as it is.
        const std::size_t bytes = std::size_t(out.width) * out.height * 4;
        // The exchange empties m_spare, so a buffer is never used for two pictures. A spare of
        // another size stays where it is.
        if (m_spare.size() == bytes) out.rgba = std::exchange(m_spare, {});
        out.rgba.resize(bytes);
        const std::size_t dst_stride = std::size_t(out.width) * 4;
        const bool nv12 = f.format == AV_PIX_FMT_NV12;
        // Negative line sizes mean rows stored bottom up; these go to swscale, since our converter
        // takes unsigned strides.
        if ((f.format == AV_PIX_FMT_YUV420P || f.format == AV_PIX_FMT_YUVJ420P || nv12)
            && f.linesize[0] > 0 && f.linesize[1] > 0 && (nv12 || f.linesize[2] > 0)) {
            // The common case, 8-bit 4:2:0 stored top down: our own conversion, the same bytes
            // on every processor.
            const std::uint8_t* u = f.data[1];
            // NV12 interleaves both chroma channels in one plane: V starts one byte after U and
            // each advances by 2. The planar formats have a plane for each and a step of 1.
            const std::uint8_t* v = nv12 ? f.data[1] + 1 : f.data[2];
            yuv420_to_rgba(f.data[0], std::size_t(f.linesize[0]), u, v, std::size_t(f.linesize[1]),
                nv12 ? 2 : 1, out.width, out.height,
                yuv_matrix(space_of(f.colorspace), full_range(f)), out.rgba.data(), dst_stride,
                YuvStores::Streamed);
        } else {
            // Anything else through libswscale, bit-exact: the same picture on every processor,
            // whatever vector units it has.
            av.sws = ffmpeg().sws_getCachedContext(av.sws, f.width, f.height,
                AVPixelFormat(f.format), f.width, f.height, AV_PIX_FMT_RGBA,
                SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
            // The call above frees the old context when it cannot be reused, so its result has to
            // replace av.sws even when it is null.
            if (!av.sws) return failure("Unsupported pixel format: " + std::to_string(f.format));
            // The source matrix and range come from the stream, the output is full range, and
            // brightness 0 with contrast and saturation of 1 << 16 (1.0 in 16.16 fixed point)
            // leaves the picture unadjusted.
            const int* matrix = ffmpeg().sws_getCoefficients(coefficients_of(f.colorspace));
            (void)ffmpeg().sws_setColorspaceDetails(av.sws, matrix, full_range(f) ? 1 : 0,
                ffmpeg().sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
            std::uint8_t* dst[4] = { out.rgba.data(), nullptr, nullptr, nullptr };
            const int dst_strides[4] = { int(dst_stride), 0, 0, 0 };
            // sws_scale returns the rows written; fewer than the full height would leave part of
            // the buffer without a picture.
            if (ffmpeg().sws_scale(av.sws, f.data, f.linesize, 0, f.height, dst, dst_strides)
                != f.height)
                return failure("Decode error: conversion");
        }
        ++m_decoded;
        return std::optional<VideoFrame>(std::move(out));
    }
}

// Lands on a key frame, so the next pictures may be earlier than the time asked for; it does not
// decode forward to the target.
Result<void> VideoDecoder::seek_matroska(double seconds)
{
    Av& av = *m_av;
    // Example: 2.5 s with a time base of 1/1000 is 2500 ticks, to which the stream's start is
    // added. Values too large for a 64-bit integer, whose conversion would be undefined, seek to
    // the start instead.
    const double ticks = std::max(seconds, 0.0) / av_q2d(av.time_base);
    const std::int64_t target
        = av.start + (std::isfinite(ticks) && ticks < 9.0e18 ? std::int64_t(ticks) : 0);
    int r = ffmpeg().av_seek_frame(av.format, av.stream, target, AVSEEK_FLAG_BACKWARD);
    // Two fallbacks: any position up to the target, then the start of the stream.
    if (r < 0) r = ffmpeg().avformat_seek_file(av.format, av.stream, INT64_MIN, target, target, 0);
    if (r < 0) r = ffmpeg().av_seek_frame(av.format, av.stream, av.start, AVSEEK_FLAG_BACKWARD);
    // Flushed even when seeking failed: it drops pictures from the old position and lets a drained
    // decoder take packets again.
    ffmpeg().avcodec_flush_buffers(av.codec);
    av.input_done = false;
    av.last_time = -1;
    if (r < 0) return failure("Seek error: " + av_text(r));
    return {};
}

namespace {

// The counterpart of space_of() for the matrix number read from the SPS; any number not listed
// falls back to BT.601.
YuvSpace space_of_matrix(unsigned matrix)
{
    switch (matrix) {
    case 1:
        return YuvSpace::Bt709;
    case 4:
        return YuvSpace::Fcc;
    case 7:
        return YuvSpace::Smpte240m;
    case 9:
    case 10:
        return YuvSpace::Bt2020;
    default:
        return YuvSpace::Bt601;
    }
}

// The largest sample read: far above any real H.264 picture.
constexpr std::uint32_t kMaxSampleBytes = 64u << 20;

} // namespace

struct VideoDecoder::Own {
    int fd = -1;
    std::uint64_t file_size = 0;
    mp4::VideoTrack track;
    H264Stream stream;
    YuvMatrix matrix {};
    std::unique_ptr<H264Decoder> decoder;
    // An index into track.samples, in decode order.
    std::size_t next = 0; // the next sample fed
    bool drained = false;
    // Bytes of the sample being fed, kept between calls so that its storage is reused. The NAL
    // unit spans point into it.
    std::vector<std::uint8_t> sample;

    ~Own()
    {
        decoder.reset();
        if (fd >= 0) ::close(fd);
    }

    // Reads at a given position without moving a shared file offset. A short read continues where
    // it stopped and an interrupted one is retried. Reaching the end of the file first returns
    // false, with the start of `out` already overwritten.
    bool read_at(std::uint64_t at, std::size_t n, std::uint8_t* out) const
    {
        while (n > 0) {
            const ssize_t got = ::pread(fd, out, n, off_t(at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            out += got;
            n -= std::size_t(got);
            at += std::uint64_t(got);
        }
        return true;
    }
};

Result<std::unique_ptr<VideoDecoder>> VideoDecoder::open(const std::filesystem::path& path)
{
    // A file we cannot read is told apart from one that is not a video.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure("Cannot read file: " + std::string(std::strerror(errno)));
    auto own = std::make_unique<Own>();
    // From here on Own closes the descriptor, on each early return too.
    own->fd = fd;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return failure("Cannot read file: " + std::string(std::strerror(errno ? errno : EINVAL)));
    own->file_size = std::uint64_t(st.st_size);
    // A file shorter than four bytes fails this read and goes on to the MP4 walk, which reports
    // the error. The Matroska path opens the file anew by its path.
    std::uint8_t magic[4] = {};
    if (own->read_at(0, 4, magic) && magic[0] == 0x1A && magic[1] == 0x45 && magic[2] == 0xDF
        && magic[3] == 0xA3)
        return open_matroska(path);

    const Own& reader = *own;
    auto walked
        = mp4::parse_video_track([&](std::uint64_t at, std::size_t n,
                                     std::uint8_t* out) { return reader.read_at(at, n, out); },
            own->file_size);
    if (walked.is_error()) return walked.release_error();
    own->track = walked.release_value();
    const mp4::VideoTrack& track = own->track;
    // front() relies on the parser's promise that a track without an SPS is an error. If the SPS
    // cannot be read, the defaults of H264Stream stay in force.
    if (auto sps = read_sps(track.sps.front())) own->stream = *sps;
    own->matrix = yuv_matrix(space_of_matrix(own->stream.matrix), own->stream.full_range);

    std::unique_ptr<VideoDecoder> out(new VideoDecoder());
    VideoInfo& info = out->m_info;
    info.width = track.width;
    info.height = track.height;
    // A track header that gives no size leaves 0 here, which is refused as well.
    if (!video_size_allowed(info.width, info.height))
        return failure("Unsupported video size: " + std::to_string(info.width) + "x"
            + std::to_string(info.height));
    info.duration = double(track.duration) / double(track.time_scale);
    if (!std::isfinite(info.duration) || info.duration < 0) info.duration = 0;
    // Divides by the samples listed, not those kept, because the duration covers them all.
    // Example: 300300 ticks at 30000 a second are 10.01 s, and 300 samples give about 0.0334 s
    // each.
    info.frame_interval = info.duration > 0 ? info.duration / double(track.listed) : 1.0 / 24;
    info.has_sound = track.has_sound;
    out->m_own = std::move(own);
    // Needs m_own in place, so the state is moved in first.
    ZRV_TRY(out->restart_own(0));
    return out;
}

// Starts over at `sample` with a new decoder, so no picture or reference from the old position
// survives. The caller passes a sync sample, or 0 for the beginning.
Result<void> VideoDecoder::restart_own(std::size_t sample)
{
    Own& own = *m_own;
    own.decoder.reset();
    own.drained = false;
    own.next = sample;
    auto made = make_h264_decoder(own.stream);
    if (made.is_error()) return failure("H264 decoder init error: " + made.error().message);
    own.decoder = made.release_value();
    // The parameter sets of the sample description first, once.
    std::vector<std::span<const std::uint8_t>> sets;
    // The spans refer to the track's own vectors. SPS go before PPS, since a PPS refers to an SPS
    // by its id.
    for (const auto& sps : own.track.sps)
        sets.emplace_back(sps);
    for (const auto& pps : own.track.pps)
        sets.emplace_back(pps);
    if (!own.decoder->configure(sets))
        return failure("H264 decoder init error: parameter sets refused");
    return {};
}

Result<std::optional<VideoFrame>> VideoDecoder::next_own()
{
    Own& own = *m_own;
    const std::vector<mp4::Sample>& samples = own.track.samples;
    for (;;) {
        if (auto p = own.decoder->picture()) {
            // The tag is the sample index given to decode(), handed back with the picture. One
            // outside the list has no sample to take a time from, so that picture is dropped.
            if (p->tag >= samples.size()) continue;
            if (!video_size_allowed(p->width, p->height))
                return failure("Unsupported video size: " + std::to_string(p->width) + "x"
                    + std::to_string(p->height));
            VideoFrame out;
            out.width = p->width;
            out.height = p->height;
            if (own.track.timed) {
                const mp4::Sample& s = samples[std::size_t(p->tag)];
                // Example: a sample at 2002 in a track whose earliest is 1001 gives 1001 ticks,
                // about 0.033 s at 30000 a second.
                const std::int64_t ticks = s.time - std::int64_t(own.track.presentation_start);
                out.time = std::max(0.0, double(ticks) / double(own.track.time_scale));
            }
            const std::size_t bytes = std::size_t(out.width) * out.height * 4;
            if (m_spare.size() == bytes) out.rgba = std::exchange(m_spare, {});
            out.rgba.resize(bytes);
            const std::size_t stride = std::size_t(out.width) * 4;
            // Planar pictures go through our converter with the matrix fixed at opening; the
            // decoder converts any other layout itself.
            if (p->planar) {
                yuv420_to_rgba(p->y, p->luma_stride, p->u, p->v, p->chroma_stride, 1, out.width,
                    out.height, own.matrix, out.rgba.data(), stride, YuvStores::Streamed);
            } else {
                ZRV_TRY(own.decoder->convert_other(
                    out.rgba.data(), stride, own.stream.full_range, own.stream.matrix));
            }
            ++m_decoded;
            return std::optional<VideoFrame>(std::move(out));
        }
        // Tested only after picture() has come back empty, so pictures released by the drain are
        // all returned before the end is reported.
        if (own.drained) return std::optional<VideoFrame> {};
        if (own.next >= samples.size()) {
            own.decoder->drain();
            own.drained = true;
            continue;
        }
        // Advanced before any check, so a sample that fails is skipped once and not tried again
        // for ever.
        const std::size_t index = own.next++;
        const mp4::Sample& s = samples[index];
        // Held to the limit before the resize, since the size comes from the file's tables.
        if (s.size > kMaxSampleBytes) {
            ++m_skipped;
            continue;
        }
        own.sample.resize(s.size);
        if (!own.read_at(s.offset, s.size, own.sample.data())) {
            ++m_skipped;
            continue;
        }
        auto units = mp4::split_nal_units(own.sample, own.track.nal_length_size);
        if (!units) {
            ++m_skipped;
            continue;
        }
        // A refused sample is only counted; decoding goes on with the next one.
        if (!own.decoder->decode(*units, index)) ++m_skipped;
    }
}

const char* VideoDecoder::h264_decoder() const
{
    return m_own && m_own->decoder ? m_own->decoder->name() : "";
}

Result<std::optional<VideoFrame>> VideoDecoder::next()
{
    return m_own ? next_own() : next_matroska();
}

Result<void> VideoDecoder::seek(double seconds)
{
    if (!m_own) return seek_matroska(seconds);
    // The last sync sample presented at or before the target, the first sample when none is.
    const mp4::VideoTrack& track = m_own->track;
    const double target = std::max(seconds, 0.0);
    std::size_t from = 0;
    // Samples are in decode order and their presentation times may go back and forth, so the whole
    // list is scanned and the last match wins. Example: sync samples at 0, 2 and 4 s with a target
    // of 3 s pick the one at 2 s.
    for (std::size_t i = 0; i < track.samples.size(); ++i) {
        const mp4::Sample& s = track.samples[i];
        if (!s.sync) continue;
        const double at = track.timed
            ? double(s.time - std::int64_t(track.presentation_start)) / double(track.time_scale)
            : 0;
        // The small margin keeps rounding from rejecting a sync sample whose time equals the
        // target.
        if (at <= target + 1e-9) from = i;
    }
    return restart_own(from);
}

} // namespace zrv::media

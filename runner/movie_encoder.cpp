/*
 * Encodes pictures and float samples into an MP4 through FFmpeg's send and receive cycle: a frame
 * goes into a codec, then drain() moves the packets that are ready into the muxer. open() must
 * succeed before frames or samples are added, and finish() flushes the codecs and writes the
 * trailer. Private owns the FFmpeg objects and releases them in its destructor, however far open()
 * got. Both tracks share one packet and one muxer, so calls must not overlap.
 */
#include "runner/movie_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fmt/format.h>

namespace zrv::runner {

namespace {

Error av_failure(const char* what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return Error::make(ErrorKind::Io, fmt::format("{}：{}", what, text));
}

// Prefers x264 and falls back to FFmpeg's default MPEG-4 encoder; null when the linked FFmpeg has
// neither.
const AVCodec* pick_video_encoder()
{
    if (const AVCodec* h264 = avcodec_find_encoder_by_name("libx264")) return h264;
    return avcodec_find_encoder(AV_CODEC_ID_MPEG4);
}

} // namespace

struct MovieEncoder::Private {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVStream* video_stream = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* audio_stream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* audio_frame = nullptr;
    AVPacket* packet = nullptr;
    // Starts below zero so that a first frame with pts 0 is accepted.
    std::int64_t last_pts = -1;
    // Counted in samples, since the audio time base is one over the sample rate.
    std::int64_t audio_pts = 0;
    // Samples that do not yet fill a codec frame; they wait here for the next call or the final
    // flush.
    std::vector<float> pending_audio;
    bool header_written = false;
    bool finished = false;

    // The free functions accept null, so this also serves an open() that failed halfway. No
    // trailer is written here; only finish() does that.
    ~Private()
    {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_frame_free(&audio_frame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            // avformat_free_context() does not close the file, so that comes first. After finish()
            // the pointer is already null and the close does nothing.
            if (!(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Takes packets until the codec wants more input (EAGAIN) or, once flushed, has no more to
    // give (EOF); both count as success.
    Result<void> drain(AVCodecContext* codec, AVStream* stream)
    {
        while (true) {
            const int rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            if (rc < 0) return av_failure("编码失败", rc);
            // The muxer may replace the stream's time base when the header is written. With a
            // codec base of 1/15 and a stream base of 1/15360, pts 15 becomes 15360, still one
            // second.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int wrc = av_interleaved_write_frame(format, packet);
            av_packet_unref(packet);
            if (wrc < 0) return av_failure("写文件失败", wrc);
        }
    }

    // Cuts the pending samples into codec-sized frames. With a frame size of 1024 and 1500 samples
    // pending, one frame is sent and 476 stay; a flush then sends those 476 followed by 548 zeros.
    Result<void> encode_audio_frames(bool flush_partial)
    {
        const int frame_size = audio->frame_size > 0 ? audio->frame_size : 1024;
        while (pending_audio.size() >= static_cast<std::size_t>(frame_size)
            || (flush_partial && !pending_audio.empty())) {
            const int n = std::min<int>(frame_size, static_cast<int>(pending_audio.size()));
            // The encoder may still hold a reference to the previous frame's buffer; this gives
            // the frame its own copy before it is overwritten.
            if (int rc = av_frame_make_writable(audio_frame); rc < 0)
                return av_failure("音频帧不可写", rc);
            auto* out = reinterpret_cast<float*>(audio_frame->data[0]);
            std::copy_n(pending_audio.begin(), n, out);
            std::fill(out + n, out + frame_size, 0.0f);
            pending_audio.erase(pending_audio.begin(), pending_audio.begin() + n);
            audio_frame->nb_samples = frame_size;
            audio_frame->pts = audio_pts;
            audio_pts += frame_size;
            if (int rc = avcodec_send_frame(audio, audio_frame); rc < 0)
                return av_failure("音频编码失败", rc);
            ZRV_TRY(drain(audio, audio_stream));
        }
        return {};
    }
};

MovieEncoder::MovieEncoder()
    : d(std::make_unique<Private>())
{
}

MovieEncoder::~MovieEncoder() = default;

QString MovieEncoder::video_encoder_name()
{
    const AVCodec* codec = pick_video_encoder();
    return codec ? QString::fromLatin1(codec->name) : QString();
}

Result<void> MovieEncoder::open(const QString& path, const Options& options)
{
    const QByteArray file = path.toUtf8();
    if (int rc = avformat_alloc_output_context2(&d->format, nullptr, "mp4", file.constData());
        rc < 0 || !d->format)
        return av_failure("建不了 MP4 文件", rc);

    // Video.
    const AVCodec* codec = pick_video_encoder();
    if (!codec) return Error::make(ErrorKind::Unsupported, "没有可用的视频编码器");
    d->video = avcodec_alloc_context3(codec);
    // YUV 4:2:0 halves the chroma planes in both directions, so sizes are made even: 1441 becomes
    // 1440, and anything smaller than 2 becomes 2.
    d->video->width = std::max(2, options.width & ~1);
    d->video->height = std::max(2, options.height & ~1);
    d->video->time_base = AVRational { 1, options.frames_per_second };
    d->video->framerate = AVRational { options.frames_per_second, 1 };
    d->video->pix_fmt = AV_PIX_FMT_YUV420P;
    // At most two seconds between key frames, 30 frames at 15 per second, which bounds how far a
    // player decodes to seek.
    d->video->gop_size = options.frames_per_second * 2;
    // Without B-frames, packets leave the encoder in presentation order.
    d->video->max_b_frames = 0;
    if (codec->id == AV_CODEC_ID_H264) {
        av_opt_set(d->video->priv_data, "preset", "veryfast", 0);
        av_opt_set(d->video->priv_data, "crf", "23", 0);
    } else {
        d->video->bit_rate = 4'000'000;
    }
    // MP4 keeps the codec's set-up data in the file header, so the flag must be set before the
    // codec is opened.
    if (d->format->oformat->flags & AVFMT_GLOBALHEADER)
        d->video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int rc = avcodec_open2(d->video, codec, nullptr); rc < 0)
        return av_failure("视频编码器打不开", rc);
    d->video_stream = avformat_new_stream(d->format, nullptr);
    d->video_stream->time_base = d->video->time_base;
    // Copied after avcodec_open2(), which fills in the set-up data the header needs.
    avcodec_parameters_from_context(d->video_stream->codecpar, d->video);

    d->frame = av_frame_alloc();
    d->frame->format = d->video->pix_fmt;
    d->frame->width = d->video->width;
    d->frame->height = d->video->height;
    if (int rc = av_frame_get_buffer(d->frame, 0); rc < 0) return av_failure("视频帧分配失败", rc);

    // Audio: mono AAC from float samples.
    if (options.audio) {
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac) return Error::make(ErrorKind::Unsupported, "没有 AAC 音频编码器");
        d->audio = avcodec_alloc_context3(aac);
        // Planar float; with a single channel, all samples lie in the first plane.
        d->audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        d->audio->sample_rate = options.sample_rate;
        av_channel_layout_default(&d->audio->ch_layout, 1);
        d->audio->bit_rate = 96'000;
        d->audio->time_base = AVRational { 1, options.sample_rate };
        if (d->format->oformat->flags & AVFMT_GLOBALHEADER)
            d->audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int rc = avcodec_open2(d->audio, aac, nullptr); rc < 0)
            return av_failure("音频编码器打不开", rc);
        d->audio_stream = avformat_new_stream(d->format, nullptr);
        d->audio_stream->time_base = d->audio->time_base;
        avcodec_parameters_from_context(d->audio_stream->codecpar, d->audio);
        d->audio_frame = av_frame_alloc();
        d->audio_frame->format = d->audio->sample_fmt;
        d->audio_frame->sample_rate = options.sample_rate;
        av_channel_layout_copy(&d->audio_frame->ch_layout, &d->audio->ch_layout);
        // Must match the frame size in encode_audio_frames(), which fills this buffer completely;
        // 1024 stands in when the codec reports no fixed size.
        d->audio_frame->nb_samples = d->audio->frame_size > 0 ? d->audio->frame_size : 1024;
        if (int rc = av_frame_get_buffer(d->audio_frame, 0); rc < 0)
            return av_failure("音频帧分配失败", rc);
    }

    d->packet = av_packet_alloc();
    if (!(d->format->oformat->flags & AVFMT_NOFILE)) {
        if (int rc = avio_open(&d->format->pb, file.constData(), AVIO_FLAG_WRITE); rc < 0)
            return av_failure("文件写不了", rc);
    }
    if (int rc = avformat_write_header(d->format, nullptr); rc < 0)
        return av_failure("写文件头失败", rc);
    // From here on finish() has something to complete; before this it returns success without
    // touching the file.
    d->header_written = true;
    return {};
}

Result<void> MovieEncoder::add_video(const QImage& image, std::int64_t pts)
{
    // A skipped picture is reported as success and not counted in video_frames().
    if (pts <= d->last_pts || image.isNull()) return {};
    const QImage source
        = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
        ? image
        : image.convertToFormat(QImage::Format_RGB32);
    // The context is reused while the picture size stays the same and rebuilt when it changes. A
    // picture of another shape is stretched to the size fixed at open(). On little-endian machines
    // Qt's 32-bit RGB formats lie in memory as B, G, R, A.
    d->scaler = sws_getCachedContext(d->scaler, source.width(), source.height(), AV_PIX_FMT_BGRA,
        d->video->width, d->video->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
        nullptr);
    if (!d->scaler) return Error::make(ErrorKind::Internal, "图像缩放初始化失败");
    if (int rc = av_frame_make_writable(d->frame); rc < 0) return av_failure("视频帧不可写", rc);
    const std::uint8_t* planes[] = { source.constBits() };
    const int strides[] = { static_cast<int>(source.bytesPerLine()) };
    sws_scale(d->scaler, planes, strides, 0, source.height(), d->frame->data, d->frame->linesize);
    d->frame->pts = pts;
    d->last_pts = pts;
    if (int rc = avcodec_send_frame(d->video, d->frame); rc < 0)
        return av_failure("视频编码失败", rc);
    ++m_video_frames;
    return d->drain(d->video, d->video_stream);
}

Result<void> MovieEncoder::add_audio(const float* samples, std::size_t count)
{
    // Samples given to a movie opened without audio are dropped without an error.
    if (!d->audio) return {};
    d->pending_audio.insert(d->pending_audio.end(), samples, samples + count);
    return d->encode_audio_frames(false);
}

Result<void> MovieEncoder::finish()
{
    if (d->finished || !d->header_written) return {};
    // Set before the work, so a second call does nothing even if this one fails partway.
    d->finished = true;
    if (d->audio) {
        ZRV_TRY(d->encode_audio_frames(true));
        // A null frame switches the codec to flushing; the drain after it then runs until EOF.
        avcodec_send_frame(d->audio, nullptr);
        ZRV_TRY(d->drain(d->audio, d->audio_stream));
    }
    avcodec_send_frame(d->video, nullptr);
    ZRV_TRY(d->drain(d->video, d->video_stream));
    if (int rc = av_write_trailer(d->format); rc < 0) return av_failure("写文件尾失败", rc);
    // Closing writes out what is still buffered, so a late write error such as a full disk can
    // surface here.
    if (int rc = avio_closep(&d->format->pb); rc < 0) return av_failure("文件关不上", rc);
    return {};
}

} // namespace zrv::runner

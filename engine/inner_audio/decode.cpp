/*
 * Turns the bytes of a sound file into interleaved float samples with a rate and a channel count,
 * or into a failure with its reason. Input that starts as RIFF/WAVE is walked chunk by chunk and
 * converted here; it never falls back to FFmpeg. Everything else is probed, demuxed, decoded and
 * converted by FFmpeg, which reads the bytes in memory through two callbacks. Both paths refuse
 * sounds of more than kMaxSamples samples, counted over all channels. The file also writes a sine
 * tone as 16-bit WAV, in the layout its own reader takes.
 */
#include "engine/inner_audio/decode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>

#include "engine/base/ffmpeg_library.h"
#include "engine/inner_audio/mp4_edit.h"

namespace zrv::inner_audio::decode {

namespace {

Failure format_error(std::string message)
{
    return Failure { kFormatError, std::move(message) };
}

const Failure& too_long()
{
    static const Failure f { kFormatError, "decoded audio too long" };
    return f;
}

// Little-endian read of n bytes, n at most 4. The caller makes sure that at + n lies within b. The
// bytes 44 AC (hex) give 0xAC44 = 44100.
std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, unsigned n)
{
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        v |= std::uint32_t(b[at + i]) << (8 * i);
    return v;
}

bool id_at(const std::vector<std::uint8_t>& b, std::size_t at, const char* id)
{
    return std::memcmp(b.data() + at, id, 4) == 0;
}

// Tag 1 is integer PCM, tag 3 is IEEE float. A trailing part of a sample is dropped: 7 bytes at 16
// bits give 3 samples.
Decoded convert(const std::vector<std::uint8_t>& b, std::size_t start, std::size_t length,
    std::uint16_t tag, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate)
{
    unsigned size = 0;
    if (tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32))
        size = bits / 8;
    else if (tag == 3 && bits == 32)
        size = 4;
    else
        return format_error("unsupported wav");
    const std::size_t count = length / size;
    if (count > kMaxSamples) return too_long();
    auto out = std::make_shared<std::vector<float>>(count);
    float* o = out->data();
    const std::uint8_t* p = b.data() + start;
    for (std::size_t i = 0; i < count; ++i, p += size) {
        // 32-bit float and 32-bit integer share size 4, so float takes the otherwise unused case 0
        // and the integer falls to default.
        switch (tag == 3 ? 0 : size) {
        case 0:
            o[i] = std::bit_cast<float>(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8)
                | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24));
            break;
        case 1:
            // 8-bit WAV is unsigned with silence at 128: 0 becomes -1.0 and 255 becomes 0.992.
            o[i] = (float(p[0]) - 128.0f) / 128.0f;
            break;
        case 2:
            o[i] = float(std::int16_t(std::uint16_t(p[0] | (p[1] << 8)))) / 32768.0f;
            break;
        case 3: {
            std::int32_t v = std::int32_t(p[0] | (p[1] << 8) | (std::uint32_t(p[2]) << 16));
            // Sign extension from 24 bits: 0xFFFFFF is 16777215, less 16777216 gives -1.
            if (v & 0x800000) v -= 0x1000000;
            o[i] = float(v) / 8388608.0f;
            break;
        }
        default:
            o[i] = float(double(std::int32_t(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8)
                             | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24)))
                / 2147483648.0);
        }
    }
    if (channels == 0 || rate == 0) return format_error("unsupported wav");
    return Pcm { std::move(out), rate, channels };
}

std::string av_text(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg().av_strerror(err, buf, sizeof buf);
    return buf;
}

// The in-memory stream libavformat reads from.
struct Source {
    // Borrowed: the vector must outlive the AVIOContext and keep its contents while that is in
    // use.
    const std::vector<std::uint8_t>* bytes { nullptr };
    // Next byte to read. Both callbacks keep it between 0 and the size, so the subtraction in
    // read_packet cannot wrap.
    std::size_t at { 0 };
};

// The end must be told as AVERROR_EOF, not as 0 bytes. With 100 bytes left and a 64-byte buffer
// the calls answer 64, 36, then the end.
int read_packet(void* opaque, std::uint8_t* buf, int size)
{
    auto* s = static_cast<Source*>(opaque);
    const std::size_t left = s->bytes->size() - s->at;
    if (left == 0) return AVERROR_EOF;
    const std::size_t n = std::min(left, std::size_t(size));
    std::memcpy(buf, s->bytes->data() + s->at, n);
    s->at += n;
    return int(n);
}

std::int64_t seek(void* opaque, std::int64_t offset, int whence)
{
    auto* s = static_cast<Source*>(opaque);
    const auto total = std::int64_t(s->bytes->size());
    // A question about the length, not a move: the position stays as it is.
    if (whence == AVSEEK_SIZE) return total;
    std::int64_t base = 0;
    // AVSEEK_FORCE may be OR-ed into whence and has to be masked off before the comparison.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = std::int64_t(s->at);
        break;
    case SEEK_END:
        base = total;
        break;
    default:
        return -1;
    }
    // The first two tests bound offset, so the sum in the third can neither overflow nor be
    // negative. With 100 bytes, SEEK_END and -30 lands on 70, while +1 is refused; landing exactly
    // on the end is allowed.
    if (offset > total || offset < -base || base + offset > total) return -1;
    s->at = std::size_t(base + offset);
    return std::int64_t(s->at);
}

// avio_context_free leaves the buffer alone, so it goes first. It is taken from the context
// because libavformat may have replaced the one that was passed in, as probing does.
struct AvioFree {
    void operator()(AVIOContext* c) const
    {
        if (!c) return;
        ffmpeg().av_freep(&c->buffer);
        ffmpeg().avio_context_free(&c);
    }
};
struct FormatFree {
    void operator()(AVFormatContext* c) const { ffmpeg().avformat_close_input(&c); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { ffmpeg().avcodec_free_context(&c); }
};
struct SwrFree {
    void operator()(SwrContext* c) const { ffmpeg().swr_free(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { ffmpeg().av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { ffmpeg().av_frame_free(&f); }
};

// Halves round up, 2.5 to 3. The negated test sends NaN to 0 along with zero and negatives.
long round_away(double v)
{
    if (!(v > 0)) return 0;
    // Far beyond any sound's length (2^27 samples at most), and still a long.
    if (v >= 1e15) return long(1e15);
    return std::lround(v);
}

// The owners below are destroyed in reverse order, which the code relies on: the format context
// goes before the io it reads from, and the io before src.
Decoded decode_general(const std::vector<std::uint8_t>& bytes, std::string_view ext)
{
    if (auto lib = ffmpeg_library(kAvCodec | kAvFormat | kSwResample); !lib)
        return format_error(lib.error().message);
    // Start and length of the part to keep, both in seconds, when there is such a part.
    const auto span = mp4_edit::trim(bytes);
    Source src { &bytes, 0 };
    constexpr int kBuf = 65536;
    auto* buf = static_cast<unsigned char*>(ffmpeg().av_malloc(kBuf));
    if (!buf) return format_error("probe: " + av_text(AVERROR(ENOMEM)));
    std::unique_ptr<AVIOContext, AvioFree> io(
        ffmpeg().avio_alloc_context(buf, kBuf, 0, &src, &read_packet, nullptr, &seek));
    // Only a context that exists owns the buffer; until then it must be freed by hand.
    if (!io) {
        ffmpeg().av_free(buf);
        return format_error("probe: " + av_text(AVERROR(ENOMEM)));
    }
    const AVInputFormat* fmt = nullptr;
    // The probe weighs a file name's extension as well as the content, so "mp3" is passed as the
    // made-up name "x.mp3".
    const std::string hint = ext.empty() ? std::string() : "x." + std::string(ext);
    if (int r = ffmpeg().av_probe_input_buffer2(
            io.get(), &fmt, hint.empty() ? nullptr : hint.c_str(), nullptr, 0, 0);
        r < 0)
        return format_error("probe: " + av_text(r));
    AVFormatContext* raw = ffmpeg().avformat_alloc_context();
    if (!raw) return format_error("probe: " + av_text(AVERROR(ENOMEM)));
    raw->pb = io.get();
    // Keeps avformat_close_input from closing pb, which belongs to io.
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* opts = nullptr;
    // The edit-list cut is ours; the demuxer and decoder must not make it a second time.
    ffmpeg().av_dict_set(&opts, "ignore_editlist", "1", 0);
    // On failure this frees the context and nulls raw, so the unique_ptr takes over only after
    // success. Options the demuxer did not use stay in opts, hence the free on both paths.
    int r = ffmpeg().avformat_open_input(&raw, nullptr, fmt, &opts);
    ffmpeg().av_dict_free(&opts);
    if (r < 0) return format_error("probe: " + av_text(r));
    std::unique_ptr<AVFormatContext, FormatFree> fc(raw);
    (void)ffmpeg().avformat_find_stream_info(fc.get(), nullptr);
    int track = -1;
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        if (fc->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            track = int(i);
            break;
        }
    }
    if (track < 0) return format_error("no audio track");
    const AVCodecParameters* par = fc->streams[track]->codecpar;
    const int channels = par->ch_layout.nb_channels > 0 ? par->ch_layout.nb_channels : 2;
    const int rate = par->sample_rate > 0 ? par->sample_rate : 44100;
    const AVCodec* codec = ffmpeg().avcodec_find_decoder(par->codec_id);
    if (!codec) return format_error("decoder: " + av_text(AVERROR_DECODER_NOT_FOUND));
    std::unique_ptr<AVCodecContext, CodecFree> cc(ffmpeg().avcodec_alloc_context3(codec));
    if (!cc) return format_error("decoder: " + av_text(AVERROR(ENOMEM)));
    if (r = ffmpeg().avcodec_parameters_to_context(cc.get(), par); r < 0)
        return format_error("decoder: " + av_text(r));
    // The decoder leaves encoder padding in its output instead of trimming it, so the cut below
    // counts from the first decoded sample.
    cc->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    if (r = ffmpeg().avcodec_open2(cc.get(), codec, nullptr); r < 0)
        return format_error("decoder: " + av_text(r));

    std::unique_ptr<AVPacket, PacketFree> pkt(ffmpeg().av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(ffmpeg().av_frame_alloc());
    if (!pkt || !frame) return format_error("decoder: " + av_text(AVERROR(ENOMEM)));
    std::unique_ptr<SwrContext, SwrFree> swr;
    std::vector<float> samples;
    // Room for the whole sound when the container tells its length, so the samples are not
    // copied from block to block as they grow. Only a hint: the vector still grows past it.
    // The file's own size bounds the hint (64 samples a byte is more than any lossy codec
    // makes at its lowest rates), and a refused reservation is no error.
    if (fc->duration > 0) {
        // Duration is in microseconds: 10 s of 44100 Hz stereo expects 882000 samples, and a file
        // of 160000 bytes allows up to 10240000.
        const double expected = std::min(
            double(fc->duration) / AV_TIME_BASE * double(rate) * double(std::max(channels, 1)),
            64.0 * double(bytes.size()));
        if (expected < double(kMaxSamples)) {
            try {
                samples.reserve(std::size_t(expected) + 8192);
            } catch (const std::bad_alloc&) {
            }
        }
    }
    // The edit list's cut, made while decoding: once more than `cut_at` frames are there the
    // leading ones go (a short move: at most one decoded frame lies past them), and at most
    // `keep` frames follow. A sound that never gets past `cut_at` frames stays whole.
    const std::size_t ch = std::size_t(std::max(channels, 1));
    // In frames, not samples: a start of 0.025 s at 48000 Hz gives 1200.
    const std::size_t cut_at
        = span && span->second > 0 ? std::size_t(round_away(span->first * rate)) : 0;
    const std::size_t keep
        = span && span->second > 0 ? std::size_t(round_away(span->second * rate)) : 0;
    // A kept span that rounds to no frames turns the cut off, and the sound stays whole.
    const bool cuts = span && span->second > 0 && keep > 0;
    bool cut = false;
    // Samples decoded and dropped by the cut: the length limit counts every decoded sample.
    std::size_t dropped = 0;
    bool over = false;
    // Takes every frame the decoder has ready. Emptying it after each packet leaves it able to
    // accept the next one.
    auto drain = [&]() {
        while (!over && ffmpeg().avcodec_receive_frame(cc.get(), frame.get()) >= 0) {
            const int in_ch = frame->ch_layout.nb_channels;
            // Built from the first decoded frame, whose format is then known. Rate and layout stay
            // the same; only the sample format changes, to interleaved float. If setup fails the
            // frame is skipped and the next one tries again.
            if (!swr) {
                SwrContext* s = nullptr;
                if (ffmpeg().swr_alloc_set_opts2(&s, &frame->ch_layout, AV_SAMPLE_FMT_FLT,
                        frame->sample_rate, &frame->ch_layout, AVSampleFormat(frame->format),
                        frame->sample_rate, 0, nullptr)
                        < 0
                    || ffmpeg().swr_init(s) < 0) {
                    ffmpeg().swr_free(&s);
                    ffmpeg().av_frame_unref(frame.get());
                    continue;
                }
                swr.reset(s);
            }
            const std::size_t n = std::size_t(frame->nb_samples) * std::size_t(in_ch);
            if (samples.size() + dropped + n > kMaxSamples) {
                over = true;
                break;
            }
            const std::size_t old = samples.size();
            samples.resize(old + n);
            auto* out = reinterpret_cast<std::uint8_t*>(samples.data() + old);
            const int got = ffmpeg().swr_convert(swr.get(), &out, frame->nb_samples,
                const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
            // Shrinks to what was really converted; an error leaves nothing of this frame.
            samples.resize(old + (got > 0 ? std::size_t(got) * std::size_t(in_ch) : 0));
            ffmpeg().av_frame_unref(frame.get());
            // With cut_at 1200 and frames of 1024, the first changes nothing; after the second,
            // 2048 are there, 1200 go and 848 stay. A cut_at of 0 removes nothing but still sets
            // cut, which puts the keep limit in force.
            if (cuts && !cut && samples.size() / ch > cut_at) {
                samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(cut_at * ch));
                dropped = cut_at * ch;
                cut = true;
            }
            if (cut && samples.size() > keep * ch) {
                // Past the kept span: dropped as well, though still counted.
                dropped += samples.size() - keep * ch;
                samples.resize(keep * ch);
            }
        }
    };
    while (!over && ffmpeg().av_read_frame(fc.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == track && ffmpeg().avcodec_send_packet(cc.get(), pkt.get()) >= 0)
            drain();
        ffmpeg().av_packet_unref(pkt.get());
    }
    // A null packet flushes the decoder, which hands out the frames it was still holding back.
    if (!over && ffmpeg().avcodec_send_packet(cc.get(), nullptr) >= 0) drain();
    if (over) return too_long();
    if (cut) samples.resize(std::min(samples.size() / ch, keep) * ch);
    if (samples.empty()) return format_error("no audio samples");
    return Pcm { std::make_shared<const std::vector<float>>(std::move(samples)),
        std::uint32_t(rate), std::uint16_t(channels) };
}

} // namespace

// Expects the caller to have checked the RIFF and WAVE ids. The smallest input is the 12-byte
// header plus one 8-byte chunk header.
Decoded read_wav(const std::vector<std::uint8_t>& b)
{
    if (b.size() < 20) return format_error("unsupported wav");
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
    bool have_fmt = false;
    std::size_t at = 12;
    while (true) {
        // The first test guards the subtraction, which would wrap if at were past the end.
        if (at > b.size() || b.size() - at < 8) return format_error("unsupported wav");
        const std::uint64_t size = le(b, at + 4, 4);
        const std::size_t payload = at + 8;
        // A chunk that claims more than the file holds is cut short: 1000 claimed with 600 left
        // reads 600.
        const std::size_t length = std::size_t(std::min<std::uint64_t>(size, b.size() - payload));
        if (id_at(b, at, "fmt ") && length >= 16) {
            tag = std::uint16_t(le(b, payload, 2));
            channels = std::uint16_t(le(b, payload + 2, 2));
            rate = le(b, payload + 4, 4);
            bits = std::uint16_t(le(b, payload + 14, 2));
            // The extensible format keeps the real tag in the first two bytes of its subformat
            // GUID, at offset 24.
            if (tag == 0xFFFE && length >= 26) tag = std::uint16_t(le(b, payload + 24, 2));
            have_fmt = true;
        } else if (id_at(b, at, "data")) {
            if (!have_fmt) return format_error("unsupported wav");
            return convert(b, payload, length, tag, bits, channels, rate);
        }
        // Chunks are padded to an even size: a payload at 20 of 5 bytes puts the next chunk at 26.
        // The 64-bit sum cannot wrap on a 32-bit size.
        const std::uint64_t next = std::uint64_t(payload) + size + (size & 1);
        if (next > b.size()) return format_error("unsupported wav");
        at = std::size_t(next);
    }
}

Decoded decode_bytes(std::vector<std::uint8_t> bytes, std::string_view ext)
{
    // The content decides, not ext. More than 11 bytes means both four-byte ids can be compared.
    if (bytes.size() > 11 && id_at(bytes, 0, "RIFF") && id_at(bytes, 8, "WAVE"))
        return read_wav(bytes);
    return decode_general(bytes, ext);
}

std::vector<std::uint8_t> make_wav(std::uint32_t sample_rate, std::uint16_t channels, float seconds)
{
    // Part frames are dropped, and seconds must not be negative. Half a second at 8000 Hz mono is
    // 4000 frames, 8000 data bytes and 8044 bytes in all.
    const auto frames = std::uint32_t(seconds * float(sample_rate));
    const std::uint32_t data = frames * channels * 2;
    std::vector<std::uint8_t> out;
    out.reserve(44 + data);
    auto put = [&](std::uint32_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            out.push_back(std::uint8_t(v >> (8 * i)));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(t[i]));
    };
    tag("RIFF");
    // The RIFF size leaves out its own 8-byte chunk header: 36 of the 44 header bytes plus the
    // data.
    put(data + 36, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(sample_rate, 4);
    put(sample_rate * channels * 2, 4);
    put(channels * 2u, 2);
    put(16, 2);
    tag("data");
    put(data, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // 440 Hz at a peak of 8000, about a quarter of full scale, the same in every channel.
        const float v
            = std::sin(float(i) / float(sample_rate) * 440.0f * 2.0f * std::numbers::pi_v<float>)
            * 8000.0f;
        for (std::uint16_t c = 0; c < channels; ++c)
            put(std::uint16_t(std::int16_t(v)), 2);
    }
    return out;
}

} // namespace zrv::inner_audio::decode

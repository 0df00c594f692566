/*
 * Turns H.264 samples into pictures through one of two libraries loaded at run time, both behind
 * the H264Decoder interface. read_sps reads the stream's profile, chroma format, depth and colour
 * from its SPS, and make_h264_decoder uses that to accept or refuse OpenH264 when libavcodec has
 * no H.264 decoder. A decoder takes the parameter sets in configure, then one sample per decode,
 * and hands out pictures through picture() until it returns none; drain releases those still held
 * for reordering. Each picture's planes point into the library's memory, so they must be read
 * before the next call on that decoder.
 */
#include "engine/media/h264_decoder.h"

#include "engine/base/ffmpeg_library.h"
#include "engine/base/lazy_library.h"

#include <wels/codec_api.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

namespace zrv::media {

namespace {

// The decoder options used, by number, as the library's header numbers them.
static_assert(DECODER_OPTION_ERROR_CON_IDC == 8);
static_assert(DECODER_OPTION_TRACE_LEVEL == 9);
static_assert(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER == 18);
static_assert(DECODER_OPTION_NUM_OF_THREADS == 19);

// Tests that stand in for a libavcodec built without H.264.
std::atomic<int> s_h264_missing_for_testing { 0 };

Error decode_failure(std::string message)
{
    return Error::make(ErrorKind::Unsupported, std::move(message));
}

// Whole NAL units each behind a start code: the form both decoders read without set-up.
void append_annex_b(
    std::vector<std::uint8_t>& out, std::span<const std::span<const std::uint8_t>> units)
{
    for (const auto& unit : units) {
        static constexpr std::uint8_t kStart[4] = { 0, 0, 0, 1 };
        // Appends without clearing, so parameter sets and a sample can be joined in one buffer. A
        // unit 65 88 becomes 00 00 00 01 65 88.
        out.insert(out.end(), kStart, kStart + 4);
        out.insert(out.end(), unit.begin(), unit.end());
    }
}

// Exp-Golomb bits of a parameter set, emulation-prevention bytes taken out.
class Bits {
public:
    explicit Bits(std::span<const std::uint8_t> nal)
    {
        int zeros = 0;
        for (std::uint8_t b : nal) {
            // The bytes 00 00 03 01 are kept as 00 00 01. The zero count restarts after a dropped
            // 3, so in 00 00 03 00 00 03 both are dropped.
            if (zeros >= 2 && b == 3) {
                zeros = 0;
                continue;
            }
            zeros = b == 0 ? zeros + 1 : 0;
            m_bytes.push_back(b);
        }
    }
    [[nodiscard]] bool ok() const { return !m_over; }
    unsigned bit()
    {
        // Reading past the end gives zeros and sets m_over for good, so a caller can parse a run
        // of fields and check ok() once afterwards.
        if (m_pos >= m_bytes.size() * 8) {
            m_over = true;
            return 0;
        }
        const unsigned b = (m_bytes[m_pos / 8] >> (7 - m_pos % 8)) & 1;
        ++m_pos;
        return b;
    }
    std::uint32_t bits(int n)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 1 | bit();
        return v;
    }
    // Unsigned Exp-Golomb: n zeros, a one, then n more bits. For 00101, n is 2 and the last two
    // bits are 1, so the value is 4 - 1 + 1 = 4.
    std::uint32_t ue()
    {
        int zeros = 0;
        // Past the end bit() keeps returning 0, so only the ok() test ends the loop there. The
        // limit of 31 zeros keeps the shift below the width of 32 bits.
        while (bit() == 0 && ok())
            if (++zeros > 31) {
                m_over = true;
                return 0;
            }
        return zeros == 0 ? 0 : (std::uint32_t(1) << zeros) - 1 + bits(zeros);
    }
    std::int32_t se()
    {
        // Codes alternate in sign: 1, 2, 3, 4 stand for 1, -1, 2, -2.
        const std::uint32_t v = ue();
        return (v & 1) ? std::int32_t((v + 1) / 2) : -std::int32_t(v / 2);
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
    bool m_over = false;
};

void skip_scaling_list(Bits& b, int size)
{
    std::int32_t last = 8, next = 8;
    for (int j = 0; j < size && b.ok(); ++j) {
        // The values are dropped, but the list must be walked because its coded length depends on
        // them. Once next is 0 no more deltas are coded: a first delta of -8 gives (8 - 8 + 256) %
        // 256 = 0, and the other entries read no bits.
        if (next != 0) next = (last + b.se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

// --- OpenH264 ---

#define ZRV_OPENH264_FUNCTIONS(X) X(WelsCreateDecoder) X(WelsDestroyDecoder)
struct OpenH264Library {
    ZRV_OPENH264_FUNCTIONS(ZRV_LIBRARY_FIELD)
};
// The entries can be called only after s_openh264_library has loaded, which make_openh264_decoder
// sees to before it creates a decoder.
OpenH264Library s_openh264;
ZRV_LIBRARY_RESOLVER(resolve_openh264, s_openh264, ZRV_OPENH264_FUNCTIONS)
LazyLibrary s_openh264_library { "libopenh264.so.7", resolve_openh264 };

// Holds at most one finished picture, in m_picture while m_ready is set. The next feed clears that
// flag, so picture() has to be called between decodes or the picture is lost.
class OpenH264Decoder final : public H264Decoder {
public:
    // Takes over a decoder that has already been initialized; the destructor uninitializes and
    // destroys it.
    explicit OpenH264Decoder(ISVCDecoder* decoder)
        : m_decoder(decoder)
    {
    }
    ~OpenH264Decoder() override
    {
        m_decoder->Uninitialize();
        s_openh264.WelsDestroyDecoder(m_decoder);
    }

    bool configure(std::span<const std::span<const std::uint8_t>> sets) override
    {
        // Calls feed and not decode, so m_first stays set and the first real sample still gets its
        // early flush.
        const bool ok = feed(sets, 0);
        m_ready = false; // parameter sets make no picture
        return ok;
    }

    bool decode(std::span<const std::span<const std::uint8_t>> units, std::uint64_t tag) override
    {
        const bool ok = feed(units, tag);
        // Pictures held for reordering stay there until later ones push them out, or the drain.
        // The one exception is a run's first sample when it is an IDR picture: no picture decoded
        // after an IDR picture comes before it, so it is ready as soon as it is decoded, and the
        // first frame does not wait for the next sample's decode.
        if (m_first && !m_ready && has_idr_slice(units) && remaining() > 0) {
            SBufferInfo info {};
            unsigned char* planes[3] = {};
            m_decoder->FlushFrame(planes, &info);
            if (info.iBufferStatus == 1) keep(planes, info);
        }
        // Cleared even if the decode failed: the early flush is tried for one sample only.
        m_first = false;
        return ok;
    }

    std::optional<H264Picture> picture() override
    {
        if (m_ready) {
            m_ready = false;
            return m_picture;
        }
        // Before the drain only the picture kept by decode is handed out. After it, each call
        // flushes one more, until none remain.
        if (!m_draining || remaining() <= 0) return std::nullopt;
        SBufferInfo info {};
        unsigned char* planes[3] = {};
        m_decoder->FlushFrame(planes, &info);
        if (info.iBufferStatus != 1) return std::nullopt;
        keep(planes, info);
        // keep() has set the flag, but this picture is returned right here; left set, the next
        // call would return it a second time.
        m_ready = false;
        return m_picture;
    }

    void drain() override
    {
        m_draining = true;
        int end = 1;
        m_decoder->SetOption(DECODER_OPTION_END_OF_STREAM, &end);
    }

    [[nodiscard]] const char* name() const override { return "OpenH264"; }

private:
    bool feed(std::span<const std::span<const std::uint8_t>> units, std::uint64_t tag)
    {
        m_input.clear();
        append_annex_b(m_input, units);
        m_ready = false;
        SBufferInfo info {};
        // The tag goes in as a timestamp and comes back with the picture it belongs to. With
        // reordering, the picture that comes out may be from an earlier sample than the one just
        // fed.
        info.uiInBsTimeStamp = tag;
        unsigned char* planes[3] = {};
        const DECODING_STATE state
            = m_decoder->DecodeFrameNoDelay(m_input.data(), int(m_input.size()), planes, &info);
        if (info.iBufferStatus == 1) keep(planes, info);
        // A picture still waiting for more input is no refusal.
        return (state & ~dsFramePending) == 0;
    }
    static bool has_idr_slice(std::span<const std::span<const std::uint8_t>> units)
    {
        // The low five bits of a unit's first byte are its type: 0x65 & 0x1F is 5, an IDR slice.
        return std::any_of(units.begin(), units.end(),
            [](const auto& unit) { return !unit.empty() && (unit[0] & 0x1F) == kIdrSlice; });
    }
    int remaining()
    {
        int n = 0;
        m_decoder->GetOption(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER, &n);
        return n;
    }
    void keep(unsigned char* planes[3], const SBufferInfo& info)
    {
        const SSysMEMBuffer& s = info.UsrData.sSystemBuffer;
        m_picture = H264Picture {};
        // Negative sizes and strides are raised to 0 first, since the cast to unsigned would make
        // them huge.
        m_picture.width = std::uint32_t(std::max(s.iWidth, 0));
        m_picture.height = std::uint32_t(std::max(s.iHeight, 0));
        m_picture.planar = s.iFormat == videoFormatI420 && planes[0] && planes[1] && planes[2]
            && s.iStride[0] > 0 && s.iStride[1] > 0;
        m_picture.y = planes[0];
        m_picture.u = planes[1];
        m_picture.v = planes[2];
        m_picture.luma_stride = std::size_t(std::max(s.iStride[0], 0));
        m_picture.chroma_stride = std::size_t(std::max(s.iStride[1], 0));
        m_picture.tag = info.uiOutYuvTimeStamp;
        m_ready = true;
    }

    static constexpr std::uint8_t kIdrSlice = 5; // nal_unit_type of an IDR picture's slices

    ISVCDecoder* m_decoder;
    std::vector<std::uint8_t> m_input;
    H264Picture m_picture;
    bool m_ready = false;
    bool m_draining = false;
    bool m_first = true; // no sample decoded yet (parameter sets aside)
};

// --- libavcodec ---

class LibavcodecDecoder final : public H264Decoder {
public:
    // These calls all accept null, so a decoder whose open() stopped halfway can be destroyed too.
    ~LibavcodecDecoder() override
    {
        ffmpeg().sws_freeContext(m_sws);
        ffmpeg().av_frame_free(&m_frame);
        ffmpeg().av_packet_free(&m_packet);
        ffmpeg().avcodec_free_context(&m_codec);
    }

    Result<void> open()
    {
        // Asks libavcodec_has_h264 first, so the testing switch applies here as well.
        const AVCodec* codec
            = libavcodec_has_h264() ? ffmpeg().avcodec_find_decoder(AV_CODEC_ID_H264) : nullptr;
        if (!codec) return decode_failure("no H.264 decoder");
        m_codec = ffmpeg().avcodec_alloc_context3(codec);
        m_packet = ffmpeg().av_packet_alloc();
        m_frame = ffmpeg().av_frame_alloc();
        if (!m_codec || !m_packet || !m_frame) return decode_failure("out of memory");
        // With frame threads libavcodec would hand out each picture later, by one more picture for
        // every added thread.
        m_codec->thread_count = 1;
        if (int r = ffmpeg().avcodec_open2(m_codec, codec, nullptr); r < 0)
            return decode_failure("avcodec_open2 " + std::to_string(r));
        return {};
    }

    bool configure(std::span<const std::span<const std::uint8_t>> sets) override
    {
        // They travel in front of the first sample: a packet of parameter sets alone gives the
        // decoder nothing to decode.
        m_sets.clear();
        append_annex_b(m_sets, sets);
        return true;
    }

    bool decode(std::span<const std::span<const std::uint8_t>> units, std::uint64_t tag) override
    {
        // Moves the pending sets out and leaves m_sets empty, so they go in front of one sample
        // and are not sent again with the next.
        m_input = std::exchange(m_sets, {});
        append_annex_b(m_input, units);
        // The packet's own buffer has the padding behind the data that libavcodec needs, because
        // its readers may look past the end; m_input has none.
        if (ffmpeg().av_new_packet(m_packet, int(m_input.size())) < 0) return false;
        std::copy(m_input.begin(), m_input.end(), m_packet->data);
        m_packet->pts = std::int64_t(tag);
        // libavcodec refuses a packet while it has pictures waiting to be received, and that
        // counts as a failed decode here. Call picture() until it returns none before the next
        // sample.
        const int r = ffmpeg().avcodec_send_packet(m_codec, m_packet);
        ffmpeg().av_packet_unref(m_packet);
        return r >= 0;
    }

    std::optional<H264Picture> picture() override
    {
        // Lets go of the previous picture's buffers, so its plane pointers end here.
        ffmpeg().av_frame_unref(m_frame);
        if (ffmpeg().avcodec_receive_frame(m_codec, m_frame) < 0) return std::nullopt;
        const AVFrame& f = *m_frame;
        H264Picture p;
        p.width = std::uint32_t(std::max(f.width, 0));
        p.height = std::uint32_t(std::max(f.height, 0));
        // H264Picture has a single chroma stride, so both chroma planes must share one. A negative
        // line size means rows stored bottom up, which does not count as planar either.
        p.planar = (f.format == AV_PIX_FMT_YUV420P || f.format == AV_PIX_FMT_YUVJ420P)
            && f.linesize[0] > 0 && f.linesize[1] > 0 && f.linesize[1] == f.linesize[2];
        p.y = f.data[0];
        p.u = f.data[1];
        p.v = f.data[2];
        p.luma_stride = std::size_t(std::max(f.linesize[0], 0));
        p.chroma_stride = std::size_t(std::max(f.linesize[1], 0));
        p.tag = f.pts == AV_NOPTS_VALUE ? 0 : std::uint64_t(f.pts);
        return p;
    }

    // A null packet starts libavcodec's drain; picture() then returns the held pictures one by
    // one.
    void drain() override { (void)ffmpeg().avcodec_send_packet(m_codec, nullptr); }

    Result<void> convert_other(
        std::uint8_t* rgba, std::size_t stride, bool full_range, unsigned matrix) override
    {
        // Converts the frame last received by picture(), so it must run after that call and before
        // the next one, which releases the frame.
        const AVFrame& f = *m_frame;
        // Bit-exact: the same picture on every processor, whatever vector units it has.
        m_sws = ffmpeg().sws_getCachedContext(m_sws, f.width, f.height, AVPixelFormat(f.format),
            f.width, f.height, AV_PIX_FMT_RGBA, SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND,
            nullptr, nullptr, nullptr);
        // The cached context is reused while size and format stay the same; otherwise the call
        // frees the old one, so m_sws must take whatever it returns, null included.
        if (!m_sws) return decode_failure("Unsupported pixel format: " + std::to_string(f.format));
        // The stream's matrix code picks the coefficients; codes not listed, such as the 2 that
        // read_sps sets for a cut VUI, use BT.601.
        const int table = matrix == 1     ? SWS_CS_ITU709
            : matrix == 4                 ? SWS_CS_FCC
            : matrix == 7                 ? SWS_CS_SMPTE240M
            : matrix == 9 || matrix == 10 ? SWS_CS_BT2020
                                          : SWS_CS_ITU601;
        const bool full = full_range || f.color_range == AVCOL_RANGE_JPEG
            || f.format == AV_PIX_FMT_YUVJ422P || f.format == AV_PIX_FMT_YUVJ444P;
        (void)ffmpeg().sws_setColorspaceDetails(m_sws, ffmpeg().sws_getCoefficients(table),
            full ? 1 : 0, ffmpeg().sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        std::uint8_t* dst[4] = { rgba, nullptr, nullptr, nullptr };
        const int strides[4] = { int(stride), 0, 0, 0 };
        // sws_scale returns the number of rows written, so anything but the full height is a
        // failure.
        if (ffmpeg().sws_scale(m_sws, f.data, f.linesize, 0, f.height, dst, strides) != f.height)
            return decode_failure("Decode error: conversion");
        return {};
    }

    [[nodiscard]] const char* name() const override { return "libavcodec"; }

private:
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwsContext* m_sws = nullptr;
    std::vector<std::uint8_t> m_input;
    std::vector<std::uint8_t> m_sets;
};

} // namespace

// Fields follow each other without markers, so even those not wanted must be read for the next to
// start at the right bit.
std::optional<H264Stream> read_sps(std::span<const std::uint8_t> sps)
{
    if (sps.size() < 4) return std::nullopt;
    Bits b(sps.subspan(1));
    H264Stream s;
    s.profile = std::uint8_t(b.bits(8));
    (void)b.bits(16); // constraint flags, level
    (void)b.ue(); // id
    // Only these profiles carry chroma format, bit depths and scaling lists. For the others
    // H264Stream keeps its defaults, and reading the fields anyway would shift everything after
    // them.
    switch (s.profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135: {
        s.chroma_format = b.ue();
        if (s.chroma_format == 3) (void)b.bit();
        s.bit_depth = b.ue() + 8;
        const unsigned chroma_depth = b.ue() + 8;
        // Keeps the larger depth: 8-bit luma with 10-bit chroma counts as 10, which
        // openh264_decodes turns down.
        s.bit_depth = std::max(s.bit_depth, chroma_depth);
        (void)b.bit(); // qpprime_y_zero_transform_bypass
        if (b.bit()) {
            // Six lists of 16 entries come first, then two of 64, or six of 64 with chroma format
            // 3.
            const int lists = s.chroma_format == 3 ? 12 : 8;
            for (int i = 0; i < lists && b.ok(); ++i)
                if (b.bit()) skip_scaling_list(b, i < 6 ? 16 : 64);
        }
        break;
    }
    default:
        break;
    }
    (void)b.ue(); // log2_max_frame_num
    const std::uint32_t poc_type = b.ue();
    if (poc_type == 0) {
        (void)b.ue();
    } else if (poc_type == 1) {
        (void)b.bit();
        (void)b.se();
        (void)b.se();
        const std::uint32_t n = b.ue();
        for (std::uint32_t i = 0; i < n && i < 256 && b.ok(); ++i)
            (void)b.se();
    }
    (void)b.ue(); // max_num_ref_frames
    (void)b.bit();
    (void)b.ue(); // width in macroblocks
    (void)b.ue();
    s.frames_only = b.bit() == 1;
    if (!s.frames_only) (void)b.bit();
    (void)b.bit(); // direct_8x8_inference
    if (b.bit()) {
        for (int i = 0; i < 4; ++i)
            (void)b.ue();
    }
    // A set cut before this point is refused as a whole; a cut further on costs only the colour
    // fields.
    if (!b.ok()) return std::nullopt;
    if (b.bit()) { // VUI
        // The 8 bits are read only if the flag before them is set, and the value 255 means that
        // width and height follow, 16 bits each.
        if (b.bit() && b.bits(8) == 255) (void)b.bits(32); // aspect ratio
        if (b.bit()) (void)b.bit(); // overscan
        if (b.bit()) { // video signal type
            (void)b.bits(3);
            s.full_range = b.bit() == 1;
            if (b.bit()) {
                (void)b.bits(16);
                s.matrix = b.bits(8);
            }
        }
        if (!b.ok()) {
            // A cut VUI says nothing of colour.
            s.full_range = false;
            s.matrix = 2;
        }
    }
    return s;
}

bool openh264_decodes(const H264Stream& s)
{
    return s.chroma_format == 1 && s.bit_depth == 8 && s.frames_only;
}

Result<std::unique_ptr<H264Decoder>> make_openh264_decoder()
{
    ZRV_TRY(s_openh264_library.load());
    ISVCDecoder* decoder = nullptr;
    if (s_openh264.WelsCreateDecoder(&decoder) != 0 || !decoder)
        return decode_failure("WelsCreateDecoder failed");
    SDecodingParam param {};
    param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    if (decoder->Initialize(&param) != 0) {
        // No OpenH264Decoder owns the decoder yet, so it is destroyed by hand.
        s_openh264.WelsDestroyDecoder(decoder);
        return decode_failure("Initialize failed");
    }
    int trace = WELS_LOG_QUIET;
    int threads = 0;
    // With concealment off, OpenH264 does not fill in damaged or missing parts of a picture.
    int concealment = ERROR_CON_DISABLE;
    decoder->SetOption(DECODER_OPTION_TRACE_LEVEL, &trace);
    decoder->SetOption(DECODER_OPTION_NUM_OF_THREADS, &threads);
    decoder->SetOption(DECODER_OPTION_ERROR_CON_IDC, &concealment);
    return std::unique_ptr<H264Decoder>(new OpenH264Decoder(decoder));
}

Result<std::unique_ptr<H264Decoder>> make_libavcodec_decoder()
{
    // Must come before the object is made, as even its destructor calls through the loaded
    // functions.
    ZRV_TRY(ffmpeg_library(kAvCodec | kSwScale));
    auto decoder = std::make_unique<LibavcodecDecoder>();
    ZRV_TRY(decoder->open());
    return std::unique_ptr<H264Decoder>(std::move(decoder));
}

bool libavcodec_has_h264()
{
    // Tested ahead of the static below, so the answer kept for the process is never one made up
    // for a test.
    if (s_h264_missing_for_testing.load(std::memory_order_acquire) > 0) return false;
    // Asking opens libavcodec; a library that cannot be opened is no answer to keep, since the
    // open is tried again at the next video.
    if (ffmpeg_library(kAvCodec | kSwScale).is_error()) return false;
    // Looked up once, after a successful load, and then kept for the life of the process.
    static const bool has = ffmpeg().avcodec_find_decoder(AV_CODEC_ID_H264) != nullptr;
    return has;
}

Result<std::unique_ptr<H264Decoder>> make_h264_decoder(const H264Stream& stream)
{
    // FFmpeg that cannot be opened is the error to report, naming the library: OpenH264 stands
    // in only for a libavcodec without an H.264 decoder.
    if (auto loaded = ffmpeg_library(kAvCodec | kSwScale); loaded.is_error())
        return decode_failure(loaded.error().message);
    if (libavcodec_has_h264()) return make_libavcodec_decoder();
    if (!openh264_decodes(stream)) {
        // The reason reads, for example, "profile 110, chroma 1, 10 bit, interlaced".
        std::string kind = "profile " + std::to_string(stream.profile) + ", chroma "
            + std::to_string(stream.chroma_format) + ", " + std::to_string(stream.bit_depth)
            + " bit" + (stream.frames_only ? "" : ", interlaced");
        return decode_failure(
            "libavcodec has no H.264 decoder and OpenH264 does not decode " + kind);
    }
    return make_openh264_decoder();
}

ScopedLibavcodecH264MissingForTesting::ScopedLibavcodecH264MissingForTesting()
{
    // A count and not a flag, so scopes can nest: with two alive, ending one leaves 1 and H.264
    // still counts as missing.
    s_h264_missing_for_testing.fetch_add(1, std::memory_order_release);
}

ScopedLibavcodecH264MissingForTesting::~ScopedLibavcodecH264MissingForTesting()
{
    s_h264_missing_for_testing.fetch_sub(1, std::memory_order_release);
}

} // namespace zrv::media

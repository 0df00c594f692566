#include "engine/canvas/codec/detail.h"

#include <webp/decode.h>
#include <webp/demux.h>

namespace zrv::codec::detail {

namespace {

struct Demux {
    WebPDemuxer* demux = nullptr;
    ~Demux() { WebPDemuxDelete(demux); }
};

// The ICC chunk of an extended file, empty when there is none.
std::vector<uint8_t> webp_icc_profile(std::span<const uint8_t> bytes)
{
    WebPData data { bytes.data(), bytes.size() };
    Demux demux { WebPDemux(&data) };
    if (!demux.demux || !(WebPDemuxGetI(demux.demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG)) return {};
    WebPChunkIterator chunk;
    std::vector<uint8_t> profile;
    if (WebPDemuxGetChunk(demux.demux, "ICCP", 1, &chunk)) {
        profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    return profile;
}

struct AnimDecoder {
    WebPAnimDecoder* decoder = nullptr;
    ~AnimDecoder() { WebPAnimDecoderDelete(decoder); }
};

} // namespace

Result<Size> webp_size(std::span<const uint8_t> bytes)
{
    int width = 0, height = 0;
    if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height) || width <= 0 || height <= 0)
        return fail(Format::WebP, ErrorKind::Parse, "头信息无效");
    return Size { uint32_t(width), uint32_t(height) };
}

Result<Picture> decode_webp(std::span<const uint8_t> bytes, const Limits& limits)
{
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
        return fail(Format::WebP, ErrorKind::Parse, "头信息无效");
    if (features.has_animation) {
        auto animation = ZRV_TRY(decode_webp_animation(bytes, limits));
        return Picture { animation.width, animation.height, std::move(animation.frames[0].rgba) };
    }
    ZRV_TRY(check_size(
        Format::WebP, uint32_t(features.width), uint32_t(features.height), 1, limits.max_bytes));
    Picture picture { uint32_t(features.width), uint32_t(features.height), {} };
    picture.rgba.resize(uint64_t(picture.width) * picture.height * 4);
    const int stride = int(picture.width * 4);
    if (!WebPDecodeRGBAInto(
            bytes.data(), bytes.size(), picture.rgba.data(), picture.rgba.size(), stride))
        return fail(Format::WebP, ErrorKind::Parse, "数据损坏或截断");
    if (auto profile = webp_icc_profile(bytes); !profile.empty())
        rgb_profile_to_srgb(profile, picture);
    return picture;
}

Result<Animation> decode_webp_animation(std::span<const uint8_t> bytes, const Limits& limits)
{
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
        return fail(Format::WebP, ErrorKind::Parse, "头信息无效");
    if (!features.has_animation) {
        auto still = ZRV_TRY(decode_webp(bytes, limits));
        Animation animation { still.width, still.height, {} };
        animation.frames.push_back(Frame { std::move(still.rgba), 0 });
        return animation;
    }

    // The animation decoder allocates its canvases as soon as it is made, so the canvas the
    // header announces is checked first.
    ZRV_TRY(check_size(
        Format::WebP, uint32_t(features.width), uint32_t(features.height), 1, limits.max_bytes));
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPData data { bytes.data(), bytes.size() };
    AnimDecoder decoder { WebPAnimDecoderNew(&data, &options) };
    if (!decoder.decoder) return fail(Format::WebP, ErrorKind::Parse, "动画数据无效");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.decoder, &info))
        return fail(Format::WebP, ErrorKind::Parse, "动画数据无效");
    ZRV_TRY(check_size(Format::WebP, info.canvas_width, info.canvas_height, 1, limits.max_bytes));
    // All frames must fit together; otherwise the first alone is kept as a still.
    const uint64_t frame_bytes = uint64_t(info.canvas_width) * info.canvas_height * 4;
    const bool first_only = info.frame_count > limits.max_animation_bytes / frame_bytes;

    Animation animation { info.canvas_width, info.canvas_height, {} };
    int previous_timestamp = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder.decoder)) {
        uint8_t* pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder.decoder, &pixels, &timestamp)) {
            if (animation.frames.empty())
                return fail(Format::WebP, ErrorKind::Parse, "数据损坏或截断");
            break;
        }
        Frame frame;
        frame.rgba.assign(pixels, pixels + frame_bytes);
        frame.delay_ms = uint32_t(std::max(0, timestamp - previous_timestamp));
        previous_timestamp = timestamp;
        animation.frames.push_back(std::move(frame));
        if (first_only) break;
    }
    if (animation.frames.empty()) return fail(Format::WebP, ErrorKind::Parse, "没有帧");
    return animation;
}

} // namespace zrv::codec::detail

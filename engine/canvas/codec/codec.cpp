#include "engine/canvas/codec/codec.h"

#include "engine/canvas/codec/detail.h"

#include <algorithm>
#include <cstring>

namespace zrv::codec {

std::string_view format_name(Format format)
{
    switch (format) {
    case Format::Png: return "PNG";
    case Format::Jpeg: return "JPEG";
    case Format::WebP: return "WebP";
    case Format::Gif: return "GIF";
    case Format::Bmp: return "BMP";
    case Format::Tiff: return "TIFF";
    case Format::Unknown: break;
    }
    return "图片";
}

namespace {

bool starts_with(std::span<const uint8_t> bytes, std::string_view magic, size_t at = 0)
{
    return bytes.size() >= at + magic.size()
        && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

Error unknown_format(std::span<const uint8_t> bytes)
{
    if (bytes.empty()) return detail::fail(Format::Unknown, ErrorKind::Parse, "空数据");
    return detail::fail(Format::Unknown, ErrorKind::Unsupported, "无法识别的格式");
}

} // namespace

Format sniff(std::span<const uint8_t> bytes)
{
    using namespace std::string_view_literals;
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n"sv)) return Format::Png;
    if (starts_with(bytes, "\xff\xd8\xff"sv)) return Format::Jpeg;
    if (starts_with(bytes, "RIFF"sv) && starts_with(bytes, "WEBP"sv, 8)) return Format::WebP;
    if (starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv)) return Format::Gif;
    if (starts_with(bytes, "BM"sv) && bytes.size() >= 18) return Format::Bmp;
    if (starts_with(bytes, "II*\0"sv) || starts_with(bytes, "MM\0*"sv)) return Format::Tiff;
    return Format::Unknown;
}

Result<Picture> decode(std::span<const uint8_t> bytes, const Limits& limits)
{
    switch (sniff(bytes)) {
    case Format::Png: return detail::decode_png(bytes, limits);
    case Format::Jpeg: return detail::decode_jpeg(bytes, limits);
    case Format::WebP: return detail::decode_webp(bytes, limits);
    case Format::Bmp: return detail::decode_bmp(bytes, limits);
    case Format::Tiff: return detail::decode_tiff(bytes, limits);
    case Format::Gif: {
        auto animation = ZRV_TRY(detail::decode_gif(bytes, limits, true));
        return Picture { animation.width, animation.height, std::move(animation.frames[0].rgba) };
    }
    case Format::Unknown: break;
    }
    return unknown_format(bytes);
}

Result<Animation> decode_animation(std::span<const uint8_t> bytes, const Limits& limits)
{
    switch (sniff(bytes)) {
    case Format::Gif: return detail::decode_gif(bytes, limits, false);
    case Format::WebP: return detail::decode_webp_animation(bytes, limits);
    case Format::Unknown: return unknown_format(bytes);
    default: break;
    }
    auto still = ZRV_TRY(decode(bytes, limits));
    Animation animation { still.width, still.height, {} };
    animation.frames.push_back(Frame { std::move(still.rgba), 0 });
    return animation;
}

Result<Size> read_size(std::span<const uint8_t> bytes)
{
    switch (sniff(bytes)) {
    case Format::Png: return detail::png_size(bytes);
    case Format::Jpeg: return detail::jpeg_size(bytes);
    case Format::WebP: return detail::webp_size(bytes);
    case Format::Gif: return detail::gif_size(bytes);
    case Format::Bmp: return detail::bmp_size(bytes);
    case Format::Tiff: return detail::tiff_size(bytes);
    case Format::Unknown: break;
    }
    return unknown_format(bytes);
}

Picture box_reduce(const Picture& source, uint32_t width, uint32_t height)
{
    Picture out { std::max(width, 1u), std::max(height, 1u), {} };
    if (source.width == 0 || source.height == 0
        || source.rgba.size() < uint64_t(source.width) * source.height * 4) {
        out.rgba.assign(uint64_t(out.width) * out.height * 4, 0);
        return out;
    }
    out.rgba.resize(uint64_t(out.width) * out.height * 4);
    const double sx = double(source.width) / out.width;
    const double sy = double(source.height) / out.height;
    // Each output pixel covers [x0, x1) x [y0, y1) of the source; partly covered edge pixels
    // count by the covered fraction.
    std::vector<double> acc(4);
    for (uint32_t oy = 0; oy < out.height; ++oy) {
        const double y0 = oy * sy, y1 = std::min<double>((oy + 1) * sy, source.height);
        for (uint32_t ox = 0; ox < out.width; ++ox) {
            const double x0 = ox * sx, x1 = std::min<double>((ox + 1) * sx, source.width);
            double r = 0, g = 0, b = 0, a = 0, area = 0;
            for (uint32_t y = uint32_t(y0); double(y) < y1; ++y) {
                const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
                const uint8_t* row = source.rgba.data() + uint64_t(y) * source.width * 4;
                for (uint32_t x = uint32_t(x0); double(x) < x1; ++x) {
                    const double w = wy * (std::min<double>(x + 1, x1) - std::max<double>(x, x0));
                    const uint8_t* p = row + uint64_t(x) * 4;
                    const double wa = w * p[3];
                    r += wa * p[0];
                    g += wa * p[1];
                    b += wa * p[2];
                    a += wa;
                    area += w;
                }
            }
            uint8_t* q = out.rgba.data() + (uint64_t(oy) * out.width + ox) * 4;
            if (a <= 0 || area <= 0) {
                std::memset(q, 0, 4);
                continue;
            }
            q[0] = uint8_t(std::min(255.0, r / a + 0.5));
            q[1] = uint8_t(std::min(255.0, g / a + 0.5));
            q[2] = uint8_t(std::min(255.0, b / a + 0.5));
            q[3] = uint8_t(std::min(255.0, a / area + 0.5));
        }
    }
    return out;
}

namespace detail {

Result<void> check_size(
    Format format, uint64_t width, uint64_t height, uint64_t frames, uint64_t max_bytes)
{
    if (width == 0 || height == 0) return fail(format, ErrorKind::Parse, "图片宽或高为 0");
    // Sides come from 32-bit fields, so the product of four factors cannot overflow 64 bits
    // unless the frame count is huge; divide instead of multiplying to stay exact.
    const uint64_t per_frame = width * height * 4;
    if (per_frame > max_bytes || frames > max_bytes / per_frame)
        return fail(format, ErrorKind::Limit,
            fmt::format("{}x{} 超出解码内存上限 {} 字节", width, height, max_bytes));
    return {};
}

void unpremultiply(std::span<uint8_t> rgba)
{
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const uint32_t a = rgba[i + 3];
        if (a == 255) continue;
        if (a == 0) {
            rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
            continue;
        }
        for (int c = 0; c < 3; ++c)
            rgba[i + c] = uint8_t(std::min<uint32_t>(255, (rgba[i + c] * 255u + a / 2) / a));
    }
}

} // namespace detail

} // namespace zrv::codec

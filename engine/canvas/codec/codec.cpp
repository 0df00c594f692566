#include "engine/canvas/codec/codec.h"

#include "engine/canvas/codec/detail.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zrv::codec {

std::string_view format_name(Format format)
{
    switch (format) {
    case Format::Png:
        return "PNG";
    case Format::Jpeg:
        return "JPEG";
    case Format::WebP:
        return "WebP";
    case Format::Gif:
        return "GIF";
    case Format::Bmp:
        return "BMP";
    case Format::Tiff:
        return "TIFF";
    case Format::Ico:
        return "ICO";
    case Format::Unknown:
        break;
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
    if (starts_with(bytes, "\0\0\1\0"sv) && bytes.size() >= 22 && (bytes[4] | bytes[5]) != 0)
        return Format::Ico;
    return Format::Unknown;
}

Result<Picture> decode(std::span<const uint8_t> bytes, const Limits& limits)
{
    switch (sniff(bytes)) {
    case Format::Png:
        return detail::decode_png(bytes, limits);
    case Format::Jpeg:
        return detail::decode_jpeg(bytes, limits);
    case Format::WebP:
        return detail::decode_webp(bytes, limits);
    case Format::Bmp:
        return detail::decode_bmp(bytes, limits);
    case Format::Tiff:
        return detail::decode_tiff(bytes, limits);
    case Format::Ico:
        return detail::decode_ico(bytes, limits);
    case Format::Gif: {
        auto animation = ZRV_TRY(detail::decode_gif(bytes, limits, true));
        return Picture { animation.width, animation.height, std::move(animation.frames[0].rgba) };
    }
    case Format::Unknown:
        break;
    }
    return unknown_format(bytes);
}

Result<Picture> decode_png_streamed(
    std::span<const uint8_t> head, const ReadSome& more, const Limits& limits)
{
    if (sniff(head) != Format::Png) return unknown_format(head);
    return detail::decode_png_streamed(head, more, limits);
}

Result<Animation> decode_animation(std::span<const uint8_t> bytes, const Limits& limits)
{
    switch (sniff(bytes)) {
    case Format::Gif:
        return detail::decode_gif(bytes, limits, false);
    case Format::WebP:
        return detail::decode_webp_animation(bytes, limits);
    case Format::Unknown:
        return unknown_format(bytes);
    default:
        break;
    }
    auto still = ZRV_TRY(decode(bytes, limits));
    Animation animation { still.width, still.height, {} };
    animation.frames.push_back(Frame { std::move(still.rgba), 0 });
    return animation;
}

Result<Size> read_size(std::span<const uint8_t> bytes)
{
    switch (sniff(bytes)) {
    case Format::Png:
        return detail::png_size(bytes);
    case Format::Jpeg:
        return detail::jpeg_size(bytes);
    case Format::WebP:
        return detail::webp_size(bytes);
    case Format::Gif:
        return detail::gif_size(bytes);
    case Format::Bmp:
        return detail::bmp_size(bytes);
    case Format::Tiff:
        return detail::tiff_size(bytes);
    case Format::Ico:
        return detail::ico_size(bytes);
    case Format::Unknown:
        break;
    }
    return unknown_format(bytes);
}

namespace {

// The source pixels an output pixel covers along one axis, with the covered fraction of each.
struct Tap {
    uint32_t first { 0 };
    std::vector<float> weights;
};

std::vector<Tap> box_taps(uint32_t from, uint32_t to)
{
    std::vector<Tap> taps(to);
    const double scale = double(from) / to;
    for (uint32_t o = 0; o < to; ++o) {
        const double a = o * scale, b = std::min<double>((o + 1) * scale, from);
        Tap& tap = taps[o];
        tap.first = uint32_t(a);
        for (uint32_t i = tap.first; double(i) < b; ++i)
            tap.weights.push_back(float(std::min<double>(i + 1, b) - std::max<double>(i, a)));
    }
    return taps;
}

} // namespace

Picture box_reduce(const Picture& source, uint32_t width, uint32_t height)
{
    Picture out { std::max(width, 1u), std::max(height, 1u), {} };
    out.rgba.assign(uint64_t(out.width) * out.height * 4, 0);
    if (source.width == 0 || source.height == 0
        || source.rgba.size() < uint64_t(source.width) * source.height * 4)
        return out;
    const std::vector<Tap> columns = box_taps(source.width, out.width);
    const std::vector<Tap> rows = box_taps(source.height, out.height);

    // Separable: each source row is first reduced across (premultiplied, so transparent pixels
    // lend no colour), then the reduced rows an output row covers are summed down.
    std::vector<float> reduced(size_t(out.width) * 4);
    std::vector<float> sum(size_t(out.width) * 4);
    int64_t reduced_row = -1;
    auto reduce_row = [&](uint32_t y) {
        if (reduced_row == int64_t(y)) return;
        reduced_row = y;
        const uint8_t* row = source.rgba.data() + uint64_t(y) * source.width * 4;
        for (uint32_t ox = 0; ox < out.width; ++ox) {
            const Tap& tap = columns[ox];
            float r = 0, g = 0, b = 0, a = 0;
            const uint8_t* p = row + uint64_t(tap.first) * 4;
            for (float w : tap.weights) {
                const float wa = w * p[3];
                r += wa * p[0];
                g += wa * p[1];
                b += wa * p[2];
                a += wa;
                p += 4;
            }
            float* q = reduced.data() + size_t(ox) * 4;
            q[0] = r, q[1] = g, q[2] = b, q[3] = a;
        }
    };
    for (uint32_t oy = 0; oy < out.height; ++oy) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const Tap& tap = rows[oy];
        float area_y = 0;
        for (size_t k = 0; k < tap.weights.size(); ++k) {
            reduce_row(tap.first + uint32_t(k));
            const float w = tap.weights[k];
            area_y += w;
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += w * reduced[i];
        }
        uint8_t* q = out.rgba.data() + uint64_t(oy) * out.width * 4;
        for (uint32_t ox = 0; ox < out.width; ++ox, q += 4) {
            const float* s = sum.data() + size_t(ox) * 4;
            float area_x = 0;
            for (float w : columns[ox].weights)
                area_x += w;
            const float a = s[3];
            if (a <= 0) continue;
            q[0] = uint8_t(std::min(255.0f, s[0] / a + 0.5f));
            q[1] = uint8_t(std::min(255.0f, s[1] / a + 0.5f));
            q[2] = uint8_t(std::min(255.0f, s[2] / a + 0.5f));
            q[3] = uint8_t(std::min(255.0f, a / (area_x * area_y) + 0.5f));
        }
    }
    return out;
}

namespace detail {

Result<void> check_size(
    Format format, uint64_t width, uint64_t height, uint64_t frames, uint64_t max_bytes)
{
    if (width == 0 || height == 0) return fail(format, ErrorKind::Parse, "图片宽或高为 0");
    // Headers give sides up to 2^32 - 1, so width x height x 4 can pass 2^64 and wrap (to 0
    // for 2^31 x 2^31, which the frame check would then divide by). Compare by division, so
    // no product is formed before it is known to fit.
    const bool too_big
        = width > max_bytes / 4 / height || frames > max_bytes / (width * height * 4);
    if (too_big)
        return fail(format, ErrorKind::Limit,
            fmt::format("{}x{} 超出解码内存上限 {} 字节", width, height, max_bytes));
    return {};
}

void size_pixels(std::vector<uint8_t>& pixels, size_t bytes)
{
    constexpr uintptr_t kLargePage = 2 << 20;
    if (bytes >= 2 * kLargePage && pixels.capacity() < bytes) {
        pixels.clear();
        pixels.shrink_to_fit();
        pixels.reserve(bytes);
        const auto start = reinterpret_cast<uintptr_t>(pixels.data());
        const uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
        const uintptr_t end = (start + bytes) & ~(kLargePage - 1);
        // Advice only: where it is refused the buffer simply keeps small pages.
        if (end > first)
            (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
    pixels.resize(bytes);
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

#include "engine/text/emoji/picture.h"

#include <png.h>

#include <algorithm>
#include <cmath>

namespace zrv::text::emoji {

namespace {

struct Tap {
    uint32_t first = 0;
    std::vector<float> weights;
};

// The source taps of each output position along one axis.
std::vector<Tap> taps(uint32_t from, uint32_t to)
{
    std::vector<Tap> out(to);
    const double ratio = double(from) / double(to);
    const double radius = std::max(1.0, ratio);
    for (uint32_t o = 0; o < to; ++o) {
        const double centre = (double(o) + 0.5) * ratio - 0.5;
        const int64_t lo = std::max<int64_t>(int64_t(std::floor(centre - radius)) + 1, 0);
        const int64_t hi
            = std::min<int64_t>(int64_t(std::ceil(centre + radius)) - 1, int64_t(from) - 1);
        Tap& t = out[o];
        double sum = 0;
        for (int64_t s = lo; s <= hi; ++s) {
            const double w = std::max(0.0, 1.0 - std::fabs(double(s) - centre) / radius);
            t.weights.push_back(float(w));
            sum += w;
        }
        t.first = uint32_t(std::max<int64_t>(lo, 0));
        if (sum <= 0) {
            // The nearest source pixel.
            t.first = uint32_t(std::clamp<int64_t>(std::llround(centre), 0, int64_t(from) - 1));
            t.weights.assign(1, 1.0f);
            sum = 1;
        }
        for (float& w : t.weights)
            w = float(double(w) / sum);
    }
    return out;
}

} // namespace

std::optional<Rgba> decode_png(std::span<const uint8_t> bytes)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide
        || image.height > kMaxSide) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    Rgba out { image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image)) };
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

Rgba scale(const Rgba& src, uint32_t width, uint32_t height)
{
    if (width == src.width && height == src.height) return src;
    // Premultiply into floats.
    std::vector<float> pre(size_t(src.width) * src.height * 4);
    for (size_t i = 0; i < size_t(src.width) * src.height; ++i) {
        const float a = float(src.pixels[4 * i + 3]) / 255.0f;
        for (size_t c = 0; c < 3; ++c)
            pre[4 * i + c] = float(src.pixels[4 * i + c]) * a;
        pre[4 * i + 3] = float(src.pixels[4 * i + 3]);
    }
    const auto tx = taps(src.width, width), ty = taps(src.height, height);
    std::vector<float> mid(size_t(width) * src.height * 4, 0.0f);
    for (uint32_t y = 0; y < src.height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            float* o = &mid[(size_t(y) * width + x) * 4];
            const Tap& t = tx[x];
            for (size_t k = 0; k < t.weights.size(); ++k) {
                const float* s = &pre[(size_t(y) * src.width + t.first + k) * 4];
                for (size_t c = 0; c < 4; ++c)
                    o[c] += s[c] * t.weights[k];
            }
        }
    Rgba out { width, height, std::vector<uint8_t>(size_t(width) * height * 4) };
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            float acc[4] = { 0, 0, 0, 0 };
            const Tap& t = ty[y];
            for (size_t k = 0; k < t.weights.size(); ++k) {
                const float* s = &mid[(size_t(t.first + k) * width + x) * 4];
                for (size_t c = 0; c < 4; ++c)
                    acc[c] += s[c] * t.weights[k];
            }
            uint8_t* o = &out.pixels[(size_t(y) * width + x) * 4];
            const float a = std::clamp(acc[3], 0.0f, 255.0f);
            o[3] = uint8_t(std::lround(a));
            for (size_t c = 0; c < 3; ++c)
                o[c]
                    = a > 0 ? uint8_t(std::clamp(std::lround(acc[c] / (a / 255.0f)), 0L, 255L)) : 0;
        }
    return out;
}

void flip(Rgba& p)
{
    for (uint32_t y = 0; y < p.height; ++y) {
        uint8_t* row = p.pixels.data() + size_t(y) * p.width * 4;
        for (uint32_t x = 0; x < p.width / 2; ++x)
            std::swap_ranges(
                row + 4 * size_t(x), row + 4 * size_t(x) + 4, row + 4 * size_t(p.width - 1 - x));
    }
}

} // namespace zrv::text::emoji

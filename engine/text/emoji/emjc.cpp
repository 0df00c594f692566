#include "engine/text/emoji/emjc.h"

#include "engine/text/emoji/lzfse.h"

#include <cstdlib>
#include <cstring>

namespace zrv::text::emoji::emjc {

namespace {

constexpr uint32_t kMaxSide = 1024;

uint16_t le16(std::span<const uint8_t> b, size_t at)
{
    return uint16_t(b[at] | b[at + 1] << 8);
}

// floor(v / 2) for any sign.
int64_t floor_half(int64_t v)
{
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

int64_t up(int64_t v)
{
    return floor_half(v + 1);
}

int64_t down(int64_t v)
{
    return v >= 0 ? -floor_half(v) : floor_half(-v - 1);
}

// Reduced modulo 257 into 0..256, stored as its low byte (256 as 0).
uint8_t channel(int64_t v)
{
    int64_t m = v % 257;
    if (m < 0) m += 257;
    return uint8_t(m & 0xff);
}

// Residuals, row prediction and the colour transform of pixel p (row y, column x).
void reconstruct(std::vector<int32_t>& V, const uint8_t* residuals, uint8_t filter, uint32_t w,
    uint32_t x, uint32_t y, uint8_t* rgba)
{
    const size_t p = size_t(y) * w + x;
    int32_t* v = V.data() + 3 * p;
    for (size_t k = 0; k < 3; ++k) {
        const uint8_t r = residuals[3 * p + k];
        // Wrapping arithmetic: values only ever grow by a few hundred per pixel, but a
        // crafted picture must not overflow.
        v[k] = int32_t(uint32_t(v[k]) + uint32_t(r >> 1));
        if (r & 1) v[k] = int32_t(0u - uint32_t(v[k]));
    }
    const int32_t* left = x > 0 ? v - 3 : nullptr;
    const int32_t* above = y > 0 ? v - 3 * size_t(w) : nullptr;
    const int32_t* corner = x > 0 && y > 0 ? v - 3 * size_t(w) - 3 : nullptr;
    int32_t predicted[3] = { 0, 0, 0 };
    const auto take = [&](const int32_t* from) {
        if (from) std::memcpy(predicted, from, sizeof predicted);
    };
    switch (filter) {
    case 1:
        if (left && above) {
            const int64_t dl = std::llabs(int64_t(left[0]) - corner[0]);
            const int64_t da = std::llabs(int64_t(above[0]) - corner[0]);
            take(dl < da ? above : left);
        } else {
            take(left ? left : above);
        }
        break;
    case 2:
        take(left);
        break;
    case 3:
        take(above);
        break;
    case 4:
        if (left && above) {
            for (size_t k = 0; k < 3; ++k)
                predicted[k] = int32_t((int64_t(left[k]) + above[k] + 1) / 2);
        } else {
            take(left ? left : above);
        }
        break;
    default:
        break;
    }
    for (size_t k = 0; k < 3; ++k)
        v[k] = int32_t(uint32_t(v[k]) + uint32_t(predicted[k]));
    const int32_t a = v[0], b = v[1], c = v[2];
    uint8_t* out = rgba + 4 * p;
    out[0] = channel(int64_t(a) + up(b) + down(c));
    out[1] = channel(int64_t(a) + up(c));
    out[2] = channel(int64_t(a) + down(b) + down(c));
}

} // namespace

std::optional<Picture> decode(std::span<const uint8_t> payload)
{
    if (payload.size() < 16 || std::memcmp(payload.data(), "emj1", 4) != 0) return std::nullopt;
    const uint32_t w = le16(payload, 8), h = le16(payload, 10), extra = le16(payload, 12);
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return std::nullopt;
    const size_t N = size_t(w) * h;
    const size_t n = 4 * N + h + extra;
    // One byte of room past the exact size, so that a longer block is caught.
    std::vector<uint8_t> block(n + 1);
    if (lzfse::decode(payload.subspan(16), block) != n) return std::nullopt;
    const uint8_t* alpha = block.data();
    const uint8_t* filters = alpha + N;
    const uint8_t* residuals = filters + h;
    const uint8_t* high = residuals + 3 * N;

    std::vector<int32_t> V(3 * N, 0);
    size_t i = 0;
    for (uint32_t e = 0; e < extra; ++e) {
        i += high[e] >> 2;
        if (i >= 3 * N) break;
        V[i] = (high[e] & 3) * 128;
        ++i;
    }
    Picture out { w, h, std::vector<uint8_t>(4 * N) };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            reconstruct(V, residuals, filters[y], w, x, y, out.rgba.data());
            out.rgba[4 * (size_t(y) * w + x) + 3] = alpha[size_t(y) * w + x];
        }
    return out;
}

} // namespace zrv::text::emoji::emjc

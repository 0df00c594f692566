/*
 * Flattens straight-alpha RGBA words onto black and writes them as opaque bytes, either pixel for
 * pixel or resampled. scale_rgba_opaque passes equal sizes on to write_opaque_rows, which copies
 * each row and composes it again if the copy met a pixel that is not opaque; other sizes go
 * through one tap table per axis. The two routes round differently: pixel-for-pixel output rounds
 * to nearest, while the scaler truncates each tap and rounds once after blending.
 */
#include "engine/game/canvas/compose.h"

#include <algorithm>
#include <cstring>

namespace zrv::game::canvas::compose {

namespace {

// Adding 127 makes the integer division round to nearest: channel 100 at alpha 130 gives 13127 /
// 255 = 51, where truncated() gives 50. At alpha 255 the channels come back unchanged.
inline uint32_t opaque(uint32_t word)
{
    const uint32_t a = word >> 24;
    const uint32_t r = ((word & 0xFF) * a + 127) / 255;
    const uint32_t g = (((word >> 8) & 0xFF) * a + 127) / 255;
    const uint32_t b = (((word >> 16) & 0xFF) * a + 127) / 255;
    return r | g << 8 | b << 16 | 0xFF000000u;
}

// Over black with truncation, as the scaler's taps are.
inline void truncated(uint32_t word, uint32_t (&c)[3])
{
    const uint32_t a = word >> 24;
    c[0] = (word & 0xFF) * a / 255;
    c[1] = ((word >> 8) & 0xFF) * a / 255;
    c[2] = ((word >> 16) & 0xFF) * a / 255;
}

// Two neighbouring source indices and the weight of i1 in 256ths; i0 gets the remaining 256 - w.
struct Tap {
    uint32_t i0;
    uint32_t i1;
    uint32_t w;
};

// Source taps along one axis; 64-bit arithmetic, so large sizes cannot wrap.
std::vector<Tap> taps(uint32_t source, uint32_t target)
{
    std::vector<Tap> out(target);
    for (uint32_t i = 0; i < target; ++i) {
        // Position (i + 0.5) * source / target - 0.5 in 16.16 fixed point. For 2 pixels stretched
        // to 4, i = 1 gives 49152 - 32768 = 16384: base 0, weight 64, a quarter of the way to
        // pixel 1.
        const int64_t f16
            = ((int64_t(i) * 65536 + 32768) * int64_t(source)) / int64_t(target) - 32768;
        const int64_t base = f16 >> 16;
        // At an edge both indices clamp to the same pixel, so the weight no longer matters. In the
        // 2 to 4 case, i = 0 has base -1 and reads pixel 0 twice.
        out[i].i0 = uint32_t(std::clamp<int64_t>(base, 0, int64_t(source) - 1));
        out[i].i1 = uint32_t(std::clamp<int64_t>(base + 1, 0, int64_t(source) - 1));
        out[i].w = uint32_t((f16 >> 8) & 255);
    }
    return out;
}

// Copies a row of pixels and answers whether every one has alpha 255: one pass, sixteen pixels
// at a time through four vector lanes kept in registers, at about memcpy's speed.
bool copy_row_opaque(const uint32_t* src, uint8_t* dst, uint32_t w)
{
    using Lanes = uint32_t __attribute__((vector_size(16)));
    // All ones is the neutral start for the AND, so a row of width 0 counts as opaque.
    Lanes a = { ~0u, ~0u, ~0u, ~0u }, b = a, c = a, d = a;
    uint32_t x = 0;
    for (; x + 16 <= w; x += 16) {
        Lanes p, q, r, t;
        std::memcpy(&p, src + x, sizeof p);
        std::memcpy(&q, src + x + 4, sizeof q);
        std::memcpy(&r, src + x + 8, sizeof r);
        std::memcpy(&t, src + x + 12, sizeof t);
        std::memcpy(dst + uint64_t(x) * 4, &p, sizeof p);
        std::memcpy(dst + uint64_t(x) * 4 + 16, &q, sizeof q);
        std::memcpy(dst + uint64_t(x) * 4 + 32, &r, sizeof r);
        std::memcpy(dst + uint64_t(x) * 4 + 48, &t, sizeof t);
        a &= p;
        b &= q;
        c &= r;
        d &= t;
    }
    const Lanes both = a & b & c & d;
    uint32_t all = both[0] & both[1] & both[2] & both[3];
    // The tail is copied in one block; the loop after it just folds those pixels into the mask.
    if (x < w) std::memcpy(dst + uint64_t(x) * 4, src + x, size_t(w - x) * 4);
    for (; x < w; ++x)
        all &= src[x];
    return (all >> 24) == 0xFF;
}

} // namespace

void to_rgba_opaque(std::span<const uint32_t> pixels, size_t count, std::vector<uint8_t>& out)
{
    count = std::min(count, pixels.size());
    out.resize(count * 4);
    uint32_t* words = reinterpret_cast<uint32_t*>(out.data());
    std::transform(pixels.begin(), pixels.begin() + ptrdiff_t(count), words, opaque);
}

void scale_rgba_opaque(std::span<const uint32_t> pixels, uint32_t sw, uint32_t sh, uint32_t tw,
    uint32_t th, std::vector<uint8_t>& out)
{
    const bool readable
        = sw != 0 && sh != 0 && tw != 0 && th != 0 && uint64_t(pixels.size()) >= uint64_t(sw) * sh;
    // Same size: every output pixel is written, so the buffer is not cleared first.
    if (readable && sw == tw && sh == th) {
        // Opaque rows (a game that paints its background) go as blocks.
        out.resize(size_t(uint64_t(sw) * sh * 4));
        write_opaque_rows(pixels, sw, sh, out, size_t(sw) * 4);
        return;
    }
    // Input that is refused still leaves a zeroed buffer of the target size.
    out.assign(size_t(uint64_t(tw) * th * 4), 0);
    if (!readable) return;
    const std::vector<Tap> xs = taps(sw, tw), ys = taps(sh, th);
    uint8_t* o = out.data();
    for (uint32_t i = 0; i < th; ++i) {
        const Tap& y = ys[i];
        const uint32_t* row0 = pixels.data() + uint64_t(y.i0) * sw;
        const uint32_t* row1 = pixels.data() + uint64_t(y.i1) * sw;
        for (uint32_t j = 0; j < tw; ++j, o += 4) {
            const Tap& x = xs[j];
            uint32_t p00[3], p10[3], p01[3], p11[3];
            truncated(row0[x.i0], p00);
            truncated(row0[x.i1], p10);
            truncated(row1[x.i0], p01);
            truncated(row1[x.i1], p11);
            // The four weights add up to 256 * 256 = 65536, so adding 32768 and shifting by 16
            // rounds the blend and cannot exceed 255.
            const uint64_t w00 = uint64_t(256 - x.w) * (256 - y.w),
                           w10 = uint64_t(x.w) * (256 - y.w);
            const uint64_t w01 = uint64_t(256 - x.w) * y.w, w11 = uint64_t(x.w) * y.w;
            for (int c = 0; c < 3; ++c)
                o[c] = uint8_t(
                    (w00 * p00[c] + w10 * p10[c] + w01 * p01[c] + w11 * p11[c] + 32768) >> 16);
            o[3] = 255;
        }
    }
}

void write_opaque_rows(
    std::span<const uint32_t> pixels, uint32_t w, uint32_t h, std::span<uint8_t> out, size_t stride)
{
    const uint64_t row_bytes = uint64_t(w) * 4;
    // The last row needs its pixels but no padding: w = 10, h = 3, stride = 64 asks for 40 + 128 =
    // 168 bytes. Testing h first keeps h - 1 from wrapping.
    if (h == 0 || stride < row_bytes || uint64_t(pixels.size()) < uint64_t(w) * h
        || uint64_t(out.size()) < row_bytes + uint64_t(stride) * (h - 1))
        return;
    for (uint32_t r = 0; r < h; ++r) {
        const uint32_t* src = pixels.data() + uint64_t(r) * w;
        uint8_t* dst = out.data() + uint64_t(r) * stride;
        // A row that is not wholly opaque is composed where it was copied.
        if (copy_row_opaque(src, dst, w)) continue;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = (src[x] >> 24) == 0xFF ? src[x] : opaque(src[x]);
            std::memcpy(dst + uint64_t(x) * 4, &v, 4);
        }
    }
}

} // namespace zrv::game::canvas::compose

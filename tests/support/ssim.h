/*
 * Scores how alike two images are by averaging a per-window comparison of mean, variance and
 * covariance; both vectors must hold at least w × h pixels in row order.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrv::test_support {

// Mean SSIM over 8 × 8 windows of the luma of two same-sized images (0x00RRGGBB words).
[[nodiscard]] inline double ssim(
    const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, uint32_t w, uint32_t h)
{
    auto luma = [](uint32_t px) {
        return 0.299 * double((px >> 16) & 0xFF) + 0.587 * double((px >> 8) & 0xFF)
            + 0.114 * double(px & 0xFF);
    };
    // These are (0.01 × 255)² and (0.03 × 255)², SSIM's usual constants; they keep the divisor
    // above zero for black, flat windows.
    const double c1 = 6.5025, c2 = 58.5225;
    double total = 0;
    size_t windows = 0;
    // Windows do not overlap, and a rest under 8 pixels is skipped: width 20 uses columns 0 to 15.
    for (uint32_t y = 0; y + 8 <= h; y += 8)
        for (uint32_t x = 0; x + 8 <= w; x += 8) {
            double ma = 0, mb = 0, va = 0, vb = 0, cov = 0;
            for (uint32_t j = 0; j < 8; ++j)
                for (uint32_t i = 0; i < 8; ++i) {
                    const size_t at = size_t(y + j) * w + x + i;
                    ma += luma(a[at]);
                    mb += luma(b[at]);
                }
            ma /= 64;
            mb /= 64;
            for (uint32_t j = 0; j < 8; ++j)
                for (uint32_t i = 0; i < 8; ++i) {
                    const size_t at = size_t(y + j) * w + x + i;
                    const double da = luma(a[at]) - ma, db = luma(b[at]) - mb;
                    va += da * da;
                    vb += db * db;
                    cov += da * db;
                }
            // Divides by 64 − 1, the sample variance.
            va /= 63;
            vb /= 63;
            cov /= 63;
            // Identical windows give exactly equal factors, hence 1.
            total += ((2 * ma * mb + c1) * (2 * cov + c2))
                / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    // An image under 8 pixels either way has no window and scores 0.
    return windows ? total / double(windows) : 0;
}

} // namespace zrv::test_support

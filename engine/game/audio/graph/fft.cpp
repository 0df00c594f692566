/*
 * Reorders the samples by bit-reversed index and then merges ever larger blocks with butterflies,
 * all within the caller's two arrays.
 */
#include "engine/game/audio/graph/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace zrv::game::audio::graph {

void fft(std::span<double> re, std::span<double> im, bool inverse)
{
    const std::size_t n = re.size();
    if (n < 2 || im.size() != n || (n & (n - 1)) != 0) return;
    // j counts in bit-reversed order beside i: for n = 8, i = 1 meets j = 4. Swapping only when i
    // < j keeps a pair from being swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    const double sign = inverse ? 1.0 : -1.0;
    for (std::size_t s = 2; s <= n; s <<= 1) {
        const double angle = 2.0 * std::numbers::pi / double(s);
        const double wr = std::cos(angle), wi = sign * std::sin(angle);
        const std::size_t half = s / 2;
        for (std::size_t block = 0; block < n; block += s) {
            double cr = 1.0, ci = 0.0;
            for (std::size_t k = 0; k < half; ++k) {
                const std::size_t a = block + k, b = a + half;
                const double br = re[b] * cr - im[b] * ci;
                const double bi = re[b] * ci + im[b] * cr;
                re[b] = re[a] - br;
                im[b] = im[a] - bi;
                re[a] += br;
                im[a] += bi;
                // Turns the factor by one more step, which avoids a cos and sin for every k; nr
                // keeps the new real part until ci has used the old one.
                const double nr = cr * wr - ci * wi;
                ci = cr * wi + ci * wr;
                cr = nr;
            }
        }
    }
}

} // namespace zrv::game::audio::graph

/*
 * Thickens a glyph's coverage by smearing it along rows, then smearing that result along columns,
 * with tap weights derived from the font size. The input glyph is left untouched, and the returned
 * one has a larger box moved back by half the growth.
 */
#include "engine/text/embolden.h"

#include <algorithm>
#include <cmath>

#include "engine/base/numeric.h"

namespace zrv::text::embolden {

float strength(float size)
{
    const float s = size / 32.0f;
    // Written as a negation so that a NaN size also yields 0.5.
    if (!(s >= 0.5f))
        return 0.5f;
    return std::min(s, 2.0f);
}

RasterGlyph embolden(const RasterGlyph& glyph, float size)
{
    const auto& m = glyph.metrics;
    if (m.width == 0 || m.height == 0)
        return { m, std::make_shared<const std::vector<uint8_t>>(glyph.coverage ? *glyph.coverage : std::vector<uint8_t> {}) };

    const float s = strength(size);
    const uint32_t whole = static_cast<uint32_t>(std::floor(s));
    const float frac = s - static_cast<float>(whole);
    // Size 40 gives strength 1.25: whole 1, frac 0.25, taps 2, so the weights run 1, 1, 0.25.
    const uint32_t taps = frac > 0.01f ? whole + 1 : whole;
    auto weight = [&](uint32_t t) { return t <= whole ? 1.0f : frac; };

    const uint32_t w = m.width + taps, h = m.height + taps;
    std::vector<uint16_t> placed(static_cast<size_t>(w) * h, 0);
    // Ink starts taps rows down, which leaves blank rows above for the upward pass and blank
    // columns at the right for the first one.
    for (uint32_t r = 0; r < m.height; ++r)
        for (uint32_t c = 0; c < m.width; ++c)
            placed[static_cast<size_t>(r + taps) * w + c] = (*glyph.coverage)[static_cast<size_t>(r) * m.width + c];

    // Spread ink to the right.
    std::vector<uint16_t> horizontal(placed.size(), 0);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            float sum = 0;
            for (uint32_t t = 0; t <= std::min(c, taps); ++t)
                sum += placed[static_cast<size_t>(r) * w + (c - t)] * weight(t);
            horizontal[static_cast<size_t>(r) * w + c] = saturate_cast<uint16_t>(std::min(sum, 255.0f));
        }

    // Spread ink upwards.
    std::vector<uint8_t> out(placed.size(), 0);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            float sum = 0;
            for (uint32_t t = 0; t <= taps && r + t < h; ++t)
                sum += horizontal[static_cast<size_t>(r + t) * w + c] * weight(t);
            out[static_cast<size_t>(r) * w + c] = saturate_round<uint8_t>(std::min(sum, 255.0f));
        }

    GlyphMetrics nm = m;
    nm.width = w;
    nm.height = h;
    // Integer halving: 2 taps move the box by one pixel, 1 tap leaves it in place.
    nm.left -= static_cast<int32_t>(taps / 2);
    nm.bottom -= static_cast<int32_t>(taps / 2);
    return { nm, std::make_shared<const std::vector<uint8_t>>(std::move(out)) };
}

} // namespace zrv::text::embolden

/*
 * Rebuilds a page picture for another height, anchored at its bottom edge, and parses the colour
 * that can fill the rows this adds. Both functions work only on their arguments.
 */
#include "engine/host/frame/shots.h"

#include <algorithm>
#include <string>

namespace zrv::host::frame {

compositor::PageShot refit_bottom(
    const compositor::PageShot& shot, uint32_t height, std::optional<uint32_t> colour)
{
    const size_t w = shot.width;
    const uint32_t h = shot.height;
    std::vector<uint32_t> pixels(w * height);
    if (height < h) {
        // Going from 100 rows to 60 skips the first 40, so what stood at the bottom edge stays
        // there.
        const size_t cut = size_t(h - height) * w;
        std::copy(shot.pixels.begin() + std::ptrdiff_t(cut), shot.pixels.end(), pixels.begin());
    } else {
        const size_t added = size_t(height - h);
        for (size_t y = 0; y < added; ++y) {
            uint32_t* row = pixels.data() + y * w;
            // With no colour and a source of no rows there is nothing to copy, and the added rows
            // stay 0.
            if (colour)
                std::fill(row, row + w, *colour);
            else if (h != 0)
                std::copy_n(shot.pixels.data(), w, row);
        }
        std::copy(
            shot.pixels.begin(), shot.pixels.end(), pixels.begin() + std::ptrdiff_t(added * w));
    }
    return compositor::PageShot::make(shot.width, height, std::move(pixels));
}

std::optional<uint32_t> nav_colour(const JsonValue& value)
{
    if (!value.is_string()) return std::nullopt;
    std::string text = value.get<std::string>();
    if (text.empty() || text.front() != '#') return std::nullopt;
    text.erase(0, 1);
    // "#fa0" is widened to "ffaa00", so the loop below handles a single form.
    if (text.size() == 3) text = { text[0], text[0], text[1], text[1], text[2], text[2] };
    if (text.size() < 6) return std::nullopt;
    uint32_t v = 0;
    for (size_t i = 0; i < 6; ++i) {
        const char c = text[i];
        // The sign takes up a position but adds no digit: "#+12345" gives 0x012345.
        if (i == 0 && c == '+') continue;
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return std::nullopt;
        v = v * 16 + digit;
    }
    return v;
}

} // namespace zrv::host::frame

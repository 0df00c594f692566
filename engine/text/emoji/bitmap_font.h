#pragma once

#include "engine/text/emoji_pictures.h"

#include <cstdint>
#include <optional>
#include <vector>

// A colour emoji font whose glyphs are pictures in strikes of several pixel sizes (CBDT/CBLC
// or sbix). Thread-safe.
namespace zrv::text::emoji {

class FontFile;

class BitmapFont {
public:
    virtual ~BitmapFont() = default;
    // The glyph of a character, when the font has one (0 < glyph < number of glyphs).
    [[nodiscard]] virtual std::optional<uint16_t> glyph(char32_t ch) const = 0;
    // The picture of a glyph at a pixel size, or none.
    [[nodiscard]] virtual std::optional<EmojiBitmap> bitmap(uint16_t glyph, float size) const = 0;
    [[nodiscard]] virtual uint16_t glyph_count() const = 0;
    // The file, for the shaping face over its tables.
    [[nodiscard]] virtual const FontFile& file() const = 0;
};

// The order strikes are tried in for a size: the first strike of at least that size and the
// larger ones ascending, then the smaller ones descending. `ppems` ascending.
template <typename Sizes>
[[nodiscard]] std::vector<size_t> strike_order(const Sizes& ppems, float size)
{
    size_t chosen = ppems.size() - 1;
    for (size_t i = 0; i < ppems.size(); ++i)
        if (float(ppems[i]) >= size) {
            chosen = i;
            break;
        }
    std::vector<size_t> order;
    for (size_t i = chosen; i < ppems.size(); ++i)
        order.push_back(i);
    for (size_t i = chosen; i-- > 0;)
        order.push_back(i);
    return order;
}

} // namespace zrv::text::emoji

#pragma once

#include "engine/base/result.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

// The character-to-glyph map and the advances of a colour bitmap font (cmap, head, maxp and
// hmtx), read once when the font opens and shared by the bitmap readers. Immutable after read.
namespace zrv::text::emoji {

class FontFile;

struct GlyphMetrics {
    std::unordered_map<uint32_t, uint16_t> cmap;
    std::vector<uint16_t> advances;
    float units_per_em = 1000;
    uint16_t num_glyphs = 0;

    [[nodiscard]] static Result<GlyphMetrics> read(const FontFile& file);

    // The glyph of a character, when the font has one (0 < glyph < number of glyphs).
    [[nodiscard]] std::optional<uint16_t> glyph(char32_t ch) const;
    // Pen advance in pixels; glyphs past the last hmtx entry take the last advance.
    [[nodiscard]] float advance(uint16_t glyph, float size) const;
};

} // namespace zrv::text::emoji

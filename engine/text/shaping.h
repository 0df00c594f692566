#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/text/face.h"

typedef struct hb_font_t hb_font_t;

namespace zrv {
class Canvas;
}

namespace zrv::text {

// One shaped glyph in visual order, in pixels; y offset positive up.
struct ShapedGlyph {
    float advance { 0 };
    float x_offset { 0 };
    float y_offset { 0 };
    uint32_t glyph_id { 0 };
};

// A font opened for HarfBuzz shaping and for FreeType rasterising of the glyph ids HarfBuzz
// returns; right-to-left Arabic runs are drawn and measured with it. Any thread: HarfBuzz
// fonts are immutable once built, the rasteriser face and the glyph cache lock themselves.
class ShapeFont {
public:
    ~ShapeFont();
    ShapeFont(const ShapeFont&) = delete;
    ShapeFont& operator=(const ShapeFont&) = delete;

    static Result<std::unique_ptr<ShapeFont>> create(std::shared_ptr<const FontBytes> bytes);

    [[nodiscard]] std::vector<ShapedGlyph> shape(std::string_view text, float size) const;
    [[nodiscard]] float width(std::string_view text, float size, float spacing) const;
    // Colour is a packed word, red in the low byte; x and y are before the canvas translation.
    float draw(Canvas& canvas, std::string_view text, uint32_t color, float x, float y, float size,
        float spacing) const;
    [[nodiscard]] RasterGlyph glyph(uint32_t glyph_id, float size) const;
    [[nodiscard]] size_t cached_glyphs() const;

    static constexpr size_t kMaxCachedGlyphs = 4096;

private:
    ShapeFont() = default;

    std::shared_ptr<Face> m_face;
    hb_font_t* m_font { nullptr };
    float m_units_per_em { 1000 };
    mutable std::mutex m_lock;
    mutable std::unordered_map<uint64_t, RasterGlyph> m_cache;
};

namespace shaping {

// The process-wide Arabic shaping font, looked for once on first use.
[[nodiscard]] const ShapeFont* arabic_font();
// Does the font file's cmap map ARABIC LETTER BEH?
[[nodiscard]] bool maps_beh(const FontBytes& bytes);

} // namespace shaping

} // namespace zrv::text

#pragma once

#include "engine/base/result.h"
#include "engine/text/emoji/bitmap_font.h"
#include "engine/text/emoji/font_file.h"
#include "engine/text/emoji/glyph_metrics.h"
#include "engine/text/emoji/picture.h"
#include "engine/text/emoji_pictures.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zrv {
template <typename V> class ByteLru;
}

// A colour bitmap emoji font in the CBDT/CBLC form (Noto Color Emoji): strikes of PNG pictures
// indexed per glyph, read lazily from the file. Pictures are cached per glyph and quarter pixel
// within a byte budget. Thread-safe.
namespace zrv::text::emoji {

class CbdtFont final : public BitmapFont {
public:
    // Bytes the picture cache may hold.
    static constexpr size_t kCacheBytes = 16u << 20;

    ~CbdtFont() override;
    [[nodiscard]] static Result<std::shared_ptr<CbdtFont>> open(const std::string& path);

    // The glyph of a character, when the font has one (0 < glyph < number of glyphs).
    [[nodiscard]] std::optional<uint16_t> glyph(char32_t ch) const override;
    // The picture of a glyph at a pixel size, or none.
    [[nodiscard]] std::optional<EmojiBitmap> bitmap(uint16_t glyph, float size) const override;
    // Pen advance in pixels, from hmtx.
    [[nodiscard]] float advance(uint16_t glyph, float size) const;

    // The glyph's picture in the strike of exactly `ppem`, unscaled (tests).
    [[nodiscard]] std::optional<Rgba> strike_picture(uint16_t glyph, uint16_t ppem) const;
    [[nodiscard]] std::vector<uint16_t> strike_sizes() const;
    [[nodiscard]] uint16_t glyph_count() const override { return m_metrics.num_glyphs; }
    [[nodiscard]] const FontFile& file() const override { return *m_file; }

private:
    struct SubtableRange {
        uint16_t first = 0, last = 0;
        uint64_t offset = 0; // absolute, of the index subtable
    };
    struct Strike {
        uint16_t ppem = 0;
        std::vector<SubtableRange> ranges;
    };
    struct Record {
        std::vector<uint8_t> png;
        int32_t bearing_x = 0, bearing_y = 0;
        uint32_t height = 0;
    };

    CbdtFont() = default;
    [[nodiscard]] std::optional<Record> record(const Strike& strike, uint16_t glyph) const;
    [[nodiscard]] std::optional<EmojiBitmap> build(uint16_t glyph, float size) const;

    std::unique_ptr<FontFile> m_file;
    TableRange m_cblc, m_cbdt;
    std::vector<Strike> m_strikes; // ascending ppem
    GlyphMetrics m_metrics;
    mutable std::mutex m_cache_lock;
    std::unique_ptr<ByteLru<std::optional<EmojiBitmap>>> m_cache;
};

} // namespace zrv::text::emoji

#pragma once

#include "engine/base/result.h"
#include "engine/text/emoji/bitmap_font.h"
#include "engine/text/emoji/font_file.h"
#include "engine/text/emoji/glyph_metrics.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zrv {
template <typename V> class ByteLru;
}

// A colour bitmap emoji font in the sbix form: per strike, one record per glyph holding a
// picture ("png "), or pointing at another glyph ("dupe", or "flip" mirrored), read lazily.
// Pictures are cached per glyph and quarter pixel within a byte budget. Thread-safe.
namespace zrv::text::emoji {

class SbixFont final : public BitmapFont {
public:
    static constexpr size_t kCacheBytes = 16u << 20;
    // "dupe" and "flip" steps followed from one record.
    static constexpr int kMaxChain = 2;

    ~SbixFont() override;
    [[nodiscard]] static Result<std::shared_ptr<SbixFont>> open(const std::string& path);

    [[nodiscard]] std::optional<uint16_t> glyph(char32_t ch) const override;
    [[nodiscard]] std::optional<EmojiBitmap> bitmap(uint16_t glyph, float size) const override;
    [[nodiscard]] uint16_t glyph_count() const override { return m_metrics.num_glyphs; }
    [[nodiscard]] const FontFile& file() const override { return *m_file; }
    [[nodiscard]] float advance(uint16_t glyph, float size) const;

    struct GlyphData {
        std::vector<uint8_t> bytes;
        std::string type; // "png ", "jpg ", "tiff", "emjc"
        int16_t origin_x = 0, origin_y = 0;
        bool flip = false;
    };
    // One glyph record of the strike at index `strike`, following "dupe" and "flip".
    [[nodiscard]] std::optional<GlyphData> glyph_data(
        size_t strike, uint16_t glyph, int depth) const;
    [[nodiscard]] std::vector<uint16_t> strike_sizes() const;

private:
    SbixFont() = default;
    [[nodiscard]] std::optional<EmojiBitmap> build(uint16_t glyph, float size) const;

    std::unique_ptr<FontFile> m_file;
    std::vector<std::pair<uint16_t, uint64_t>> m_strikes; // ppem, absolute offset; ascending
    GlyphMetrics m_metrics;
    uint64_t m_sbix_end = 0;
    mutable std::mutex m_cache_lock;
    std::unique_ptr<ByteLru<std::optional<EmojiBitmap>>> m_cache;
};

} // namespace zrv::text::emoji

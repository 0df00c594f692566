#pragma once

#include "engine/base/result.h"
#include "engine/text/emoji_pictures.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zrv {
template <typename V> class ByteLru;
}

// Colour glyphs of a COLR font (version 0 layers), through FreeType's COLR interface: each
// layer is a glyph outline filled with a colour of palette 0 (foreground black where the layer
// asks for the text colour), composited in order. The fallback for emoji that the bitmap font
// lacks. Pictures are cached per glyph and quarter pixel within a byte budget. Thread-safe.
namespace zrv::text::emoji {

class ColrFont {
public:
    static constexpr size_t kCacheBytes = 16u << 20;
    // Layers of one glyph walked at most; a glyph with more has no picture.
    static constexpr size_t kMaxLayers = 4096;

    ~ColrFont();
    [[nodiscard]] static Result<std::shared_ptr<ColrFont>> open(const std::string& path);

    [[nodiscard]] std::optional<uint16_t> glyph(char32_t ch) const;
    // Whether the glyph has colour layers.
    [[nodiscard]] bool is_color(uint16_t glyph) const;
    [[nodiscard]] std::optional<EmojiBitmap> bitmap(uint16_t glyph, float size) const;
    [[nodiscard]] float advance(uint16_t glyph, float size) const;

private:
    struct Face;
    ColrFont() = default;
    [[nodiscard]] std::optional<EmojiBitmap> build(uint16_t glyph, float size) const;

    std::unique_ptr<Face> m_face;
    mutable std::mutex m_lock; // FreeType faces are not thread-safe
    mutable std::mutex m_cache_lock;
    std::unique_ptr<ByteLru<std::optional<EmojiBitmap>>> m_cache;
};

} // namespace zrv::text::emoji

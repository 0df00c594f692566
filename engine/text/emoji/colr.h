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

// Colour glyphs of a COLR font with palette 0, foreground black and the default instance. A
// version 1 paint graph is read by ColrGraph and walked into our own painter (gradients,
// transforms, clips, composites) over FreeType's outlines; version 0 layers come through
// FreeType's COLR interface as glyph outlines filled with palette colours, in order. The fallback
// for emoji that the bitmap font lacks. Pictures are cached per glyph and quarter pixel within a
// byte budget. Thread-safe.
namespace zrv::text::emoji {

class ColrFont {
public:
    static constexpr size_t kCacheBytes = 16u << 20;
    // Layers of one glyph walked at most; a glyph with more has no picture.
    static constexpr size_t kMaxLayers = 4096;
    // A larger COLR table is not read for paint graphs.
    static constexpr unsigned long kMaxTableBytes = 64ul << 20;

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
    // The picture of a glyph with a version 1 paint graph; called under m_lock.
    [[nodiscard]] std::optional<EmojiBitmap> build_graph(uint16_t glyph, float size) const;

    std::unique_ptr<Face> m_face;
    mutable std::mutex m_lock; // FreeType faces are not thread-safe
    mutable std::mutex m_cache_lock;
    std::unique_ptr<ByteLru<std::optional<EmojiBitmap>>> m_cache;
};

} // namespace zrv::text::emoji

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "engine/base/result.h"
#include "engine/text/load.h"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;
typedef struct hb_font_t hb_font_t;

namespace zrv::text {

// Glyph box at a pixel size: the coverage bitmap's size and its offsets from the pen on the
// baseline (left to the right, bottom upwards), and the pen advance.
struct GlyphMetrics {
    float advance { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };
    int32_t left { 0 };
    int32_t bottom { 0 };
};

using Coverage = std::shared_ptr<const std::vector<uint8_t>>;

// A rasterised glyph: metrics plus 8-bit coverage, rows top to bottom, width × height bytes.
struct RasterGlyph {
    GlyphMetrics metrics;
    Coverage coverage;
};

struct FaceMemory {
    uint64_t expanded_glyphs { 0 };
    uint64_t glyph_bytes { 0 };
    uint64_t table_bytes { 0 };
};

// One face of a font file, rasterised by FreeType. Owns its own FreeType library, so faces
// never share mutable FreeType state; every FreeType call on it runs under its lock, which
// makes a face usable from any thread, one at a time. Shared as shared_ptr<Face>.
class Face {
public:
    ~Face();
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    // `weight` and `optical_size` are variation coordinates; 0 keeps the face's default.
    static Result<std::shared_ptr<Face>> load(std::shared_ptr<const FontBytes> bytes,
        uint32_t index, float weight = 0, float optical_size = 0);

    // Glyph id of a character; 0 when the face does not map it.
    [[nodiscard]] uint32_t glyph_index(char32_t ch) const;
    [[nodiscard]] bool maps(char32_t ch) const { return glyph_index(ch) != 0; }

    [[nodiscard]] float advance(uint32_t glyph, float size) const;
    // The pair adjustment between two characters this face draws side by side, in px at
    // `size` (negative pulls them together): the font's kerning as HarfBuzz applies it.
    // 0 for a pair the face does not kern and for faces with set variation coordinates.
    [[nodiscard]] float kerning(char32_t left, char32_t right, float size) const;
    [[nodiscard]] GlyphMetrics metrics(uint32_t glyph, float size) const;
    [[nodiscard]] RasterGlyph rasterise(uint32_t glyph, float size) const;

    [[nodiscard]] uint32_t face_count() const { return m_face_count; }
    [[nodiscard]] uint32_t index() const { return m_index; }
    [[nodiscard]] float units_per_em() const { return m_units_per_em; }
    // The face's ascent and descent (both positive, font units) as browsers lay lines out
    // with them: the typographic values when the font asks for those, else the horizontal
    // header's.
    [[nodiscard]] float ascent_units() const { return m_ascent_units; }
    [[nodiscard]] float descent_units() const { return m_descent_units; }
    [[nodiscard]] const std::shared_ptr<const FontBytes>& bytes() const { return m_bytes; }
    [[nodiscard]] FaceMemory memory() const;

    // A single raster never exceeds this many bytes; larger glyphs draw nothing.
    static constexpr size_t kMaxRasterBytes = 64u << 20;

private:
    Face() = default;
    bool set_size_locked(float size) const;

    std::shared_ptr<const FontBytes> m_bytes;
    FT_Library m_library { nullptr };
    FT_Face m_face { nullptr };
    uint32_t m_index { 0 };
    uint32_t m_face_count { 1 };
    float m_units_per_em { 1000 };
    float m_ascent_units { 0 };
    float m_descent_units { 0 };
    bool m_varied { false };
    mutable std::mutex m_lock;
    mutable float m_current_size { -1 };

    struct FreeWords {
        void operator()(uint32_t* words) const;
        void operator()(uint64_t* words) const;
    };
    // Lock-free memos of the hot lookups, read and written through std::atomic_ref: cmap
    // results for the Basic Multilingual Plane (glyph + 1, 0 = not looked up) and advances in
    // font units stored XOR 0x80000000 (0 = not read). Both start as zeroed allocations, so
    // the pages of entries never looked up stay untouched and cost no resident memory (a
    // CJK face's two tables are 512 KB).
    mutable std::unique_ptr<uint32_t[], FreeWords> m_bmp_glyphs;
    mutable std::unique_ptr<uint32_t[], FreeWords> m_advance_units;
    uint32_t m_glyph_count { 0 };

    // The HarfBuzz font for kerning, made on first use; immutable once made.
    mutable std::once_flag m_shaper_once;
    mutable hb_font_t* m_shaper { nullptr };
    // Kerning memo, direct-mapped and lock-free like the tables above: each word holds the
    // left and right characters (21 bits each) and the adjustment in font units plus
    // kKernBias (22 bits); 0 is an empty slot.
    static constexpr size_t kKernSlots = 4096;
    mutable std::unique_ptr<uint64_t[], FreeWords> m_kerns;
    mutable std::once_flag m_kerns_once;

    mutable std::atomic<uint64_t> m_expanded { 0 };
    mutable std::atomic<uint64_t> m_expanded_bytes { 0 };
};

} // namespace zrv::text

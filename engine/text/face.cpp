/*
 * Turns a font held in memory into glyph ids, advances, pair kerning and 8-bit coverage. Loading
 * opens a private FreeType library and face, settles metrics and variation axes, and allocates the
 * memo tables; after that only the memos, the counters, the current FreeType size and the
 * late-made shaper change. Lookups try a memo with a relaxed atomic read and take the face's lock
 * only when FreeType must be asked. Kerning goes through an immutable HarfBuzz font instead and
 * needs no lock.
 */
#include "engine/text/face.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include "engine/base/numeric.h"

namespace zrv::text {

namespace {

// Advances are stored XOR this, so the zero of a fresh table reads as "not read yet".
constexpr uint32_t kAdvanceBias = 0x80000000u;

// A zeroed table of `count` words; calloc leaves fresh pages untouched.
uint32_t* zeroed_words(size_t count)
{
    return static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
}

std::string freetype_error_text(FT_Error error)
{
    const char* text = FT_Error_String(error);
    if (text) return text;
    return "FreeType error " + std::to_string(error);
}

// Sets only the wght and opsz axes, and only to values above 0. The current coordinates are read
// first, so the other axes keep theirs. Coordinates are 16.16 fixed point: weight 400 is passed as
// 400 × 65536 = 26214400. `varied` turns true only when FreeType accepts the set; it then switches
// off kerning and the font-unit advance memo.
void set_variation(FT_Library library, FT_Face face, float weight, float optical_size, bool& varied)
{
    if (weight <= 0 && optical_size <= 0) return;
    if (!FT_HAS_MULTIPLE_MASTERS(face)) return;
    FT_MM_Var* mm = nullptr;
    if (FT_Get_MM_Var(face, &mm) != 0 || !mm) return;
    std::vector<FT_Fixed> coords(mm->num_axis);
    FT_Get_Var_Design_Coordinates(face, mm->num_axis, coords.data());
    for (FT_UInt i = 0; i < mm->num_axis; ++i) {
        const FT_ULong tag = mm->axis[i].tag;
        float value = 0;
        if (tag == FT_MAKE_TAG('w', 'g', 'h', 't'))
            value = weight;
        else if (tag == FT_MAKE_TAG('o', 'p', 's', 'z'))
            value = optical_size;
        if (value > 0) coords[i] = saturate_cast<FT_Fixed>(value * 65536.0);
    }
    if (FT_Set_Var_Design_Coordinates(face, mm->num_axis, coords.data()) == 0) varied = true;
    FT_Done_MM_Var(library, mm);
}

} // namespace

void Face::FreeWords::operator()(uint32_t* words) const
{
    std::free(words);
}

void Face::FreeWords::operator()(uint64_t* words) const
{
    std::free(words);
}

// A FreeType face must go before its library. m_bytes is dropped after this body, so the font data
// outlives the FreeType face that reads it in place. The pointers may be null when load stopped
// early or nothing was kerned.
Face::~Face()
{
    if (m_shaper) hb_font_destroy(m_shaper);
    if (m_face) FT_Done_Face(m_face);
    if (m_library) FT_Done_FreeType(m_library);
}

Result<std::shared_ptr<Face>> Face::load(
    std::shared_ptr<const FontBytes> bytes, uint32_t index, float weight, float optical_size)
{
    if (!bytes) return Error::make(ErrorKind::InvalidArgument, "no font bytes");
    std::shared_ptr<Face> face(new Face);
    face->m_bytes = std::move(bytes);
    face->m_index = index;
    if (FT_Error e = FT_Init_FreeType(&face->m_library))
        return Error::make(ErrorKind::Internal, freetype_error_text(e));
    // FreeType takes the bits above the low 16 of a face index as a named instance, so larger
    // values are refused instead of picking one.
    if (index > 0xFFFF) return Error::make(ErrorKind::InvalidArgument, "face index out of range");
    if (FT_Error e = FT_New_Memory_Face(face->m_library, face->m_bytes->data(),
            static_cast<FT_Long>(face->m_bytes->size()), static_cast<FT_Long>(index),
            &face->m_face)) {
        face->m_face = nullptr;
        return Error::make(ErrorKind::Parse, freetype_error_text(e));
    }
    if (!FT_IS_SCALABLE(face->m_face))
        return Error::make(ErrorKind::Unsupported, "font has no outlines");
    FT_Select_Charmap(face->m_face, FT_ENCODING_UNICODE);
    face->m_face_count = static_cast<uint32_t>(std::max<FT_Long>(face->m_face->num_faces, 1));
    // A face without an em size counts as 1000 units, so scaling never divides by zero.
    face->m_units_per_em = face->m_face->units_per_EM > 0 ? face->m_face->units_per_EM : 1000;
    face->m_ascent_units = static_cast<float>(face->m_face->ascender);
    // FreeType gives the descender as negative below the baseline: -200 becomes a descent of 200.
    face->m_descent_units = -static_cast<float>(face->m_face->descender);
    // Bit 7 of fsSelection is the font's request for its typographic metrics; version 0xFFFF marks
    // an OS/2 table that is not there.
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face->m_face, FT_SFNT_OS2));
        os2 && os2->version != 0xFFFF && (os2->fsSelection & (1u << 7))) {
        face->m_ascent_units = static_cast<float>(os2->sTypoAscender);
        face->m_descent_units = -static_cast<float>(os2->sTypoDescender);
    }
    set_variation(face->m_library, face->m_face, weight, optical_size, face->m_varied);
    face->m_glyph_count = static_cast<uint32_t>(std::max<FT_Long>(face->m_face->num_glyphs, 0));
    // One word more than there are glyphs, to match the `glyph <= m_glyph_count` test in
    // advance().
    face->m_advance_units.reset(zeroed_words(size_t(face->m_glyph_count) + 1));
    face->m_bmp_glyphs.reset(zeroed_words(0x10000));
    if (!face->m_advance_units || !face->m_bmp_glyphs)
        return Error::make(ErrorKind::OutOfMemory, "out of memory");
    return face;
}

// The memo stores glyph + 1: glyph 36 is kept as 37 and an unmapped character as 1, so misses are
// remembered too. Two threads may look up the same character at once; both store the same word.
// Characters from 0x10000 up take the lock on each call.
uint32_t Face::glyph_index(char32_t ch) const
{
    if (ch < 0x10000) {
        const uint32_t memo
            = std::atomic_ref<uint32_t>(m_bmp_glyphs[ch]).load(std::memory_order_relaxed);
        if (memo != 0) return memo - 1;
    }
    uint32_t glyph;
    {
        std::lock_guard lock(m_lock);
        glyph = FT_Get_Char_Index(m_face, ch);
    }
    if (ch < 0x10000)
        std::atomic_ref<uint32_t>(m_bmp_glyphs[ch]).store(glyph + 1, std::memory_order_relaxed);
    return glyph;
}

namespace {

// Runs when HarfBuzz lets go of the blob, and frees the extra reference that kept the font bytes
// alive for it.
void release_font_bytes(void* user)
{
    delete static_cast<std::shared_ptr<const FontBytes>*>(user);
}

// Added to the adjustment so that negative values fit the low 22 bits: -80 is stored as 2097152 -
// 80 = 2097072.
constexpr uint64_t kKernBias = 1u << 21;
constexpr uint64_t kCharMask = (1u << 21) - 1;

} // namespace

// Answers from the memo, or shapes the pair in font units and scales the result: -80 units at size
// 20 with 1000 units per em give -1.6 px. If the memo table cannot be allocated, every call
// shapes.
float Face::kerning(char32_t left, char32_t right, float size) const
{
    if (m_varied || !(size > 0) || !std::isfinite(size) || left > kCharMask || right > kCharMask)
        return 0;
    std::call_once(m_kerns_once,
        [&] { m_kerns.reset(static_cast<uint64_t*>(std::calloc(kKernSlots, sizeof(uint64_t)))); });
    // The characters sit above the 22 adjustment bits. Pairs that share a slot overwrite each
    // other, so a hit needs the whole pair to match. Key and value travel in one 64-bit word, so a
    // reader never gets one pair's adjustment for another.
    const uint64_t pair = (uint64_t { left } << 43) | (uint64_t { right } << 22);
    const size_t slot = static_cast<size_t>(
        ((uint64_t { left } * 0x9E3779B1u) ^ (uint64_t { right } * 0x85EBCA77u)) % kKernSlots);
    if (m_kerns) {
        const uint64_t known
            = std::atomic_ref<uint64_t>(m_kerns[slot]).load(std::memory_order_relaxed);
        if (known != 0 && (known & ~uint64_t { 0x3FFFFF }) == pair)
            return static_cast<float>(
                       static_cast<int64_t>(known & 0x3FFFFF) - static_cast<int64_t>(kKernBias))
                * size / m_units_per_em;
    }
    // The blob reads the font bytes in place and holds its own reference to them. With the scale
    // equal to the units per em, positions come out in font units. The font is immutable before it
    // is published, so several threads can shape with it at once.
    std::call_once(m_shaper_once, [&] {
        auto* keep = new std::shared_ptr<const FontBytes>(m_bytes);
        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(m_bytes->data()),
            static_cast<unsigned>(m_bytes->size()), HB_MEMORY_MODE_READONLY, keep,
            release_font_bytes);
        hb_face_t* face = hb_face_create(blob, m_index);
        hb_blob_destroy(blob);
        hb_font_t* font = hb_font_create(face);
        hb_face_destroy(face);
        hb_ot_font_set_funcs(font);
        const int upem = static_cast<int>(m_units_per_em);
        hb_font_set_scale(font, upem, upem);
        hb_font_make_immutable(font);
        m_shaper = font;
    });
    // The two characters shaped alone, ligatures off, so that exactly their two glyphs come
    // back: what their advances gained or lost is the pair's adjustment.
    int32_t units = 0;
    hb_buffer_t* buffer = hb_buffer_create();
    const uint32_t text[2] = { static_cast<uint32_t>(left), static_cast<uint32_t>(right) };
    hb_buffer_add_utf32(buffer, text, 2, 0, 2);
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    static const hb_feature_t kFeatures[] = {
        { HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END },
        { HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END },
        { HB_TAG('c', 'a', 'l', 't'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END },
    };
    hb_shape(m_shaper, buffer, kFeatures, 3);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    // Another glyph count or an unmapped character (glyph 0) leaves the adjustment at 0, which is
    // memoised as well.
    if (count == 2 && info[0].codepoint != 0 && info[1].codepoint != 0) {
        const int64_t plain = int64_t { hb_font_get_glyph_h_advance(m_shaper, info[0].codepoint) }
            + hb_font_get_glyph_h_advance(m_shaper, info[1].codepoint);
        const int64_t shaped = int64_t { pos[0].x_advance } + pos[1].x_advance;
        // The lower limit keeps the stored sum at 1 or more, so even the pair of characters 0 and
        // 0 cannot look like an empty slot.
        units = static_cast<int32_t>(
            std::clamp<int64_t>(shaped - plain, -int64_t { kKernBias } + 1, kKernBias - 1));
    }
    hb_buffer_destroy(buffer);
    if (m_kerns)
        std::atomic_ref<uint64_t>(m_kerns[slot])
            .store(pair | static_cast<uint64_t>(int64_t { units } + int64_t { kKernBias }),
                std::memory_order_relaxed);
    return static_cast<float>(units) * size / m_units_per_em;
}

// The caller holds m_lock. At 72 dpi a point is a pixel, so size 16 becomes 1024 in 26.6 units,
// and tiny sizes are raised to 1/64 px. A failure leaves -1, which no caller asks for, so the next
// call sets the size anew.
bool Face::set_size_locked(float size) const
{
    if (size == m_current_size) return true;
    const FT_F26Dot6 char_size = std::max<FT_F26Dot6>(saturate_round<FT_F26Dot6>(size * 64.0f), 1);
    if (FT_Set_Char_Size(m_face, 0, char_size, 72, 72) != 0) {
        m_current_size = -1;
        return false;
    }
    m_current_size = size;
    return true;
}

// For a fixed face, 500 units at size 16 with 1000 units per em give 8 px; a failed read is
// memoised as 0. A varied face, or a glyph id beyond the table, is asked at the real size under
// the lock and answers in 16.16 pixels.
float Face::advance(uint32_t glyph, float size) const
{
    if (!(size > 0)) return 0;
    // Unhinted advances of a fixed face scale linearly with the size, so one read of the
    // font units serves every size.
    if (!m_varied && glyph <= m_glyph_count) {
        std::atomic_ref<uint32_t> memo(m_advance_units[glyph]);
        const uint32_t stored = memo.load(std::memory_order_relaxed);
        // 500 units are stored as 0x800001F4 and 0 units as 0x80000000, so a true zero advance is
        // not read again.
        int32_t units = static_cast<int32_t>(stored ^ kAdvanceBias);
        if (stored == 0) {
            FT_Fixed raw = 0;
            {
                std::lock_guard lock(m_lock);
                if (FT_Get_Advance(m_face, glyph, FT_LOAD_NO_SCALE, &raw) != 0) raw = 0;
            }
            units = clamp_int<int32_t>(raw);
            memo.store(static_cast<uint32_t>(units) ^ kAdvanceBias, std::memory_order_relaxed);
        }
        return static_cast<float>(units) * size / m_units_per_em;
    }
    std::lock_guard lock(m_lock);
    if (!set_size_locked(size)) return 0;
    FT_Fixed raw = 0;
    if (FT_Get_Advance(m_face, glyph, FT_LOAD_NO_HINTING, &raw) != 0) return 0;
    return static_cast<float>(raw) / 65536.0f;
}

// advance() takes m_lock itself and the mutex is not recursive, so it is called before the lock is
// taken here. A glyph that fails to load or is too large keeps its advance and gets empty
// coverage, not a null pointer.
RasterGlyph Face::rasterise(uint32_t glyph, float size) const
{
    RasterGlyph out;
    out.metrics.advance = advance(glyph, size);
    if (!(size > 0)) {
        out.coverage = std::make_shared<const std::vector<uint8_t>>();
        return out;
    }
    std::vector<uint8_t> pixels;
    {
        std::lock_guard lock(m_lock);
        // Unhinted outlines keep the glyph shapes and advances the same at every size, as
        // measuring assumes; bitmap strikes are skipped so scalable fonts always draw outlines.
        if (set_size_locked(size)
            && FT_Load_Glyph(m_face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
            FT_GlyphSlot slot = m_face->glyph;
            FT_BBox box;
            FT_Outline_Get_CBox(&slot->outline, &box);
            // The box is measured before rendering, so an oversized bitmap is never made. In 26.6
            // units, x from -10 to 650 spans floor(-0.16) = -1 to ceil(10.16) = 11, so 12 columns.
            // Doubles keep the product from overflowing.
            const double w = std::ceil(box.xMax / 64.0) - std::floor(box.xMin / 64.0);
            const double h = std::ceil(box.yMax / 64.0) - std::floor(box.yMin / 64.0);
            if (w * h <= static_cast<double>(kMaxRasterBytes)
                && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
                const FT_Bitmap& bm = slot->bitmap;
                out.metrics.left = slot->bitmap_left;
                // bitmap_top is the top edge above the baseline: a top of 10 with 13 rows gives a
                // bottom of -3.
                out.metrics.bottom = slot->bitmap_top - static_cast<int32_t>(bm.rows);
                // A bitmap without columns or rows (an outline with no area) has no buffer:
                // it is an empty glyph.
                if (bm.width > 0 && bm.rows > 0 && bm.buffer) {
                    out.metrics.width = bm.width;
                    out.metrics.height = bm.rows;
                    pixels.resize(static_cast<size_t>(bm.width) * bm.rows);
                    // The slot's buffer is reused by the next load, so the rows are copied while
                    // the lock is held. The pitch may be wider than a row; the copy is packed.
                    for (unsigned row = 0; row < bm.rows; ++row) {
                        const unsigned char* src
                            = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
                        std::memcpy(
                            pixels.data() + static_cast<size_t>(row) * bm.width, src, bm.width);
                    }
                }
            }
        }
    }
    // Empty results and calls made through metrics() count too, and the totals only grow.
    m_expanded.fetch_add(1, std::memory_order_relaxed);
    m_expanded_bytes.fetch_add(pixels.size(), std::memory_order_relaxed);
    out.coverage = std::make_shared<const std::vector<uint8_t>>(std::move(pixels));
    return out;
}

// Renders the glyph in full and drops the pixels, so it costs as much as rasterise().
GlyphMetrics Face::metrics(uint32_t glyph, float size) const
{
    return rasterise(glyph, size).metrics;
}

FaceMemory Face::memory() const
{
    FaceMemory m;
    m.expanded_glyphs = m_expanded.load(std::memory_order_relaxed);
    m.glyph_bytes = m_expanded_bytes.load(std::memory_order_relaxed);
    // Mapped files live in the page cache and cost no heap; copies do.
    m.table_bytes = (m_bytes && !m_bytes->is_mapped()) ? m_bytes->size() : 0;
    // Both tables count at their full allocated size, touched or not: the character table alone is
    // 65536 × 4 = 262144 bytes.
    m.table_bytes += (static_cast<uint64_t>(m_glyph_count) + 1) * sizeof(int32_t)
        + 0x10000 * sizeof(uint32_t);
    return m;
}

} // namespace zrv::text

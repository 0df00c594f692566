/*
 * Shapes right-to-left text with HarfBuzz and rasterises the resulting glyph ids, both from the
 * same font bytes. create() builds the two sides once; shape() then gives positioned glyphs,
 * width() sums them, and glyph() serves rasters from a cache behind m_lock. arabic_font() finds
 * the process-wide font, probing candidate files with maps_beh() before building one.
 */
#include "engine/text/shaping.h"

#include <cstdio>
#include <sys/stat.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include "engine/base/env.h"
#include "engine/base/log.h"
#include "engine/base/numeric.h"

namespace zrv::text {

namespace {

// HarfBuzz calls this when the blob dies; deleting the heap-held shared_ptr gives back the one
// reference create() took for it.
void release_bytes(void* user)
{
    delete static_cast<std::shared_ptr<const FontBytes>*>(user);
}

constexpr const char* kArabicPaths[] = {
    "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansArabic-Regular.ttf",
};

} // namespace

ShapeFont::~ShapeFont()
{
    if (m_font) hb_font_destroy(m_font);
}

Result<std::unique_ptr<ShapeFont>> ShapeFont::create(std::shared_ptr<const FontBytes> bytes)
{
    std::unique_ptr<ShapeFont> font(new ShapeFont);
    font->m_face = ZRV_TRY(Face::load(bytes, 0));
    // The blob only points into the bytes, so it carries its own shared_ptr to keep them alive for
    // as long as HarfBuzz uses them.
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes->data()),
        static_cast<unsigned>(bytes->size()), HB_MEMORY_MODE_READONLY,
        new std::shared_ptr<const FontBytes>(bytes), release_bytes);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    const unsigned upem = hb_face_get_upem(face);
    font->m_units_per_em = upem > 0 ? static_cast<float>(upem) : 1000;
    font->m_font = hb_font_create(face);
    hb_face_destroy(face);
    hb_ot_font_set_funcs(font->m_font);
    // With the scale at units per em, HarfBuzz reports plain font units, which shape() turns into
    // pixels. At 1000 units and size 20, an advance of 512 becomes 10.24.
    hb_font_set_scale(font->m_font, static_cast<int>(upem), static_cast<int>(upem));
    hb_font_make_immutable(font->m_font);
    return font;
}

std::vector<ShapedGlyph> ShapeFont::shape(std::string_view text, float size) const
{
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(
        buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    // Set before guessing, which fills in only what is still unset: script and language come from
    // the text, the direction stays right to left.
    hb_buffer_set_direction(buffer, HB_DIRECTION_RTL);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(m_font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    const float scale = size / m_units_per_em;
    std::vector<ShapedGlyph> out(count);
    for (unsigned i = 0; i < count; ++i)
        out[i] = { pos[i].x_advance * scale, pos[i].x_offset * scale, pos[i].y_offset * scale,
            info[i].codepoint };
    hb_buffer_destroy(buffer);
    return out;
}

float ShapeFont::width(std::string_view text, float size, float spacing) const
{
    float sum = -0.0f;
    // Spacing goes only to glyphs that move the pen forward, so zero-width marks add none:
    // advances 10, 0 and 8 with spacing 2 give 12 + 0 + 10 = 22.
    for (const auto& g : shape(text, size))
        sum += g.advance > 0 ? g.advance + spacing : g.advance;
    return sum;
}

RasterGlyph ShapeFont::glyph(uint32_t glyph_id, float size) const
{
    const uint64_t key
        = (static_cast<uint64_t>(glyph_id) << 32) | saturate_cast<uint32_t>(size * 10.0f);
    {
        std::lock_guard lock(m_lock);
        if (auto it = m_cache.find(key); it != m_cache.end()) return it->second;
    }
    // Rasterised outside the lock so other threads can still hit the cache; two may make the same
    // glyph, and the later insert replaces the earlier.
    RasterGlyph g = m_face->rasterise(glyph_id, size);
    std::lock_guard lock(m_lock);
    if (m_cache.size() >= kMaxCachedGlyphs) m_cache.clear();
    m_cache.insert_or_assign(key, g);
    return g;
}

size_t ShapeFont::cached_glyphs() const
{
    std::lock_guard lock(m_lock);
    return m_cache.size();
}

namespace shaping {

bool maps_beh(const FontBytes& bytes)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    bool found = false;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face)
        == 0) {
        for (int i = 0; i < face->num_charmaps && !found; ++i) {
            FT_CharMap map = face->charmaps[i];
            const long format = FT_Get_CMap_Format(map);
            // Only Unicode tables count, since 0x0628 means BEH only there: platform 0, or
            // platform 3 with its BMP or full-range encoding.
            const bool usable = map->platform_id == 0
                || (map->platform_id == 3
                    && (map->encoding_id == 1
                        || (map->encoding_id == 10 && (format == 12 || format == 13))));
            if (!usable || FT_Set_Charmap(face, map) != 0) continue;
            found = FT_Get_Char_Index(face, 0x0628) != 0;
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return found;
}

// Null when no candidate opens, maps BEH and builds; the outcome, null included, then holds for
// the whole process. A ZORV_ARABIC_FONT path goes first but must pass the same tests.
const ShapeFont* arabic_font()
{
    static std::once_flag once;
    static std::unique_ptr<ShapeFont> font;
    std::call_once(once, [] {
        std::vector<std::string> paths;
        if (auto configured = env::get("ZORV_ARABIC_FONT")) paths.push_back(*configured);
        for (const char* p : kArabicPaths)
            paths.emplace_back(p);
        for (const auto& path : paths) {
            auto bytes = map_font_file(path);
            if (bytes.is_error() || !maps_beh(*bytes.value())) continue;
            auto created = ShapeFont::create(bytes.release_value());
            if (created.is_error()) continue;
            font = created.release_value();
            ZRV_CHATTER("text", "✅ Arabic shaping font: {}", path);
            return;
        }
    });
    return font.get();
}

} // namespace shaping

} // namespace zrv::text

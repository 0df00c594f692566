/*
 * Draws vector colour glyphs through FreeType in one of two ways: a paint graph parsed from the
 * COLR table, or a stack of flat coloured layers composited here. Opening loads the face, its
 * first palette and, if possible, the graph. A picture request checks the cache, then builds under
 * the face lock, where the graph is preferred to layers. One lock guards the FreeType face and
 * another the cache, and a picture request never holds both at once.
 */
#include "engine/text/emoji/colr.h"

#include "engine/base/numeric.h"
#include "engine/canvas/byte_lru.h"
#include "engine/text/emoji/colr_graph.h"
#include "engine/text/emoji/colr_paint.h"
#include "engine/text/emoji/picture.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_COLOR_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <vector>

namespace zrv::text::emoji {

namespace {

struct Layer {
    FT_UInt glyph;
    FT_Color color;
};

// These four callbacks pass an outline from FreeType to the Flatten object behind the user
// pointer. They return 0 because any other value makes FreeType stop the decomposition.
int sink_move(const FT_Vector* to, void* user)
{
    static_cast<Flatten*>(user)->move_to(float(to->x), float(to->y));
    return 0;
}

int sink_line(const FT_Vector* to, void* user)
{
    static_cast<Flatten*>(user)->line_to(float(to->x), float(to->y));
    return 0;
}

int sink_conic(const FT_Vector* c, const FT_Vector* to, void* user)
{
    static_cast<Flatten*>(user)->quad_to(float(c->x), float(c->y), float(to->x), float(to->y));
    return 0;
}

int sink_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    static_cast<Flatten*>(user)->cubic_to(
        float(c1->x), float(c1->y), float(c2->x), float(c2->y), float(to->x), float(to->y));
    return 0;
}

} // namespace

// Owns the FreeType handles. The palette pointer belongs to the face and must not be freed or used
// after it.
struct ColrFont::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Color* palette = nullptr;
    FT_UShort palette_size = 0;
    std::optional<ColrGraph> graph;
    ~Face()
    {
        // The face goes first, since closing the library also destroys the faces it still holds.
        // Null checks cover an open() that failed halfway.
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

ColrFont::~ColrFont() = default;

Result<std::shared_ptr<ColrFont>> ColrFont::open(const std::string& path)
{
    std::shared_ptr<ColrFont> font(new ColrFont);
    font->m_face = std::make_unique<Face>();
    Face& f = *font->m_face;
    if (FT_Init_FreeType(&f.library) != 0)
        return Error::make(ErrorKind::Internal, "FreeType 不可用");
    if (FT_New_Face(f.library, path.c_str(), 0, &f.face) != 0)
        return Error::make(ErrorKind::Parse, "不是可读的字体");
    FT_ULong length = 0;
    // With a null buffer and zero length FreeType only reports the table size.
    if (FT_Load_Sfnt_Table(f.face, FT_MAKE_TAG('C', 'O', 'L', 'R'), 0, nullptr, &length) != 0
        || length == 0)
        return Error::make(ErrorKind::Unsupported, "缺少 COLR 表");
    FT_Palette_Data data {};
    // A font without a usable palette still opens; its palette stays null, and only foreground
    // colours can be resolved.
    if (FT_Palette_Data_Get(f.face, &data) == 0 && data.num_palettes > 0)
        if (FT_Palette_Select(f.face, 0, &f.palette) == 0)
            f.palette_size = data.num_palette_entries;
    // A table that is too large or unreadable leaves the graph empty, and flat layers still work
    // through FreeType.
    if (length <= kMaxTableBytes) {
        std::vector<uint8_t> table(length);
        if (FT_Load_Sfnt_Table(f.face, FT_MAKE_TAG('C', 'O', 'L', 'R'), 0, table.data(), &length)
            == 0)
            f.graph = ColrGraph::parse(std::move(table));
    }
    font->m_cache = std::make_unique<ByteLru<std::optional<EmojiBitmap>>>(kCacheBytes);
    return font;
}

std::optional<uint16_t> ColrFont::glyph(char32_t ch) const
{
    // A FreeType face may not be used by several threads at once, so even lookups take the lock.
    std::lock_guard guard(m_lock);
    const FT_UInt g = FT_Get_Char_Index(m_face->face, FT_ULong(ch));
    if (g == 0 || g > 65535) return std::nullopt;
    return uint16_t(g);
}

bool ColrFont::is_color(uint16_t glyph) const
{
    std::lock_guard guard(m_lock);
    FT_LayerIterator it {};
    FT_UInt layer_glyph = 0, color = 0;
    // A fresh iterator asks for the first layer only, which is enough to know that layers exist.
    return FT_Get_Color_Glyph_Layer(m_face->face, glyph, &layer_glyph, &color, &it)
        || (m_face->graph && m_face->graph->has(glyph));
}

float ColrFont::advance(uint16_t glyph, float size) const
{
    std::lock_guard guard(m_lock);
    FT_Fixed advance = 0;
    // If no advance can be read, the glyph counts as one em wide.
    if (FT_Get_Advance(m_face->face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return size;
    const float upem = m_face->face->units_per_EM ? float(m_face->face->units_per_EM) : 1000.0f;
    // 1024 units in an em of 2048 at size 32 give 16 pixels.
    return size * float(advance) / upem;
}

std::optional<EmojiBitmap> ColrFont::build(uint16_t glyph, float size) const
{
    std::lock_guard guard(m_lock);
    FT_Face face = m_face->face;
    // build_graph() takes no lock itself and relies on the one held here.
    if (m_face->graph && m_face->graph->has(glyph)) return build_graph(glyph, size);
    std::vector<Layer> layers;
    FT_LayerIterator it {};
    FT_UInt layer_glyph = 0, color_index = 0;
    while (FT_Get_Color_Glyph_Layer(face, glyph, &layer_glyph, &color_index, &it)) {
        if (layers.size() >= kMaxLayers) return std::nullopt;
        FT_Color color { 0, 0, 0, 255 }; // BGRA: foreground black
        // Index 0xFFFF stands for the text colour and needs no palette; a layer with any other
        // index outside the palette is left out.
        if (color_index != 0xFFFF) {
            if (!m_face->palette || color_index >= m_face->palette_size) continue;
            color = m_face->palette[color_index];
        }
        layers.push_back({ layer_glyph, color });
    }
    if (layers.empty()) return std::nullopt;
    // Layers are rendered at a whole pixel size, while the advance below uses the exact one.
    const FT_UInt px
        = FT_UInt(std::clamp(saturate_round<int64_t>(size), int64_t(1), int64_t(kMaxSide)));
    if (FT_Set_Pixel_Sizes(face, 0, px) != 0) return std::nullopt;

    // Render every layer's coverage, then place them in one picture.
    struct Coverage {
        // A layer's own copy of its pixels, needed because FreeType reuses the glyph slot at the
        // next load.
        int32_t left, top;
        uint32_t width, rows;
        std::vector<uint8_t> values;
        FT_Color color;
    };
    std::vector<Coverage> rendered;
    // Starts inverted so that the first layer sets all four edges.
    int64_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (const Layer& layer : layers) {
        // A layer that fails to load or render is skipped, and the others still make a picture.
        if (FT_Load_Glyph(face, layer.glyph, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) continue;
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
        const FT_Bitmap& bm = face->glyph->bitmap;
        if (bm.width == 0 || bm.rows == 0) continue;
        if (bm.width > kMaxSide || bm.rows > kMaxSide) return std::nullopt;
        Coverage c { face->glyph->bitmap_left, face->glyph->bitmap_top, bm.width, bm.rows, {},
            layer.color };
        c.values.resize(size_t(bm.width) * bm.rows);
        // Copied row by row because pitch, the distance between rows in the buffer, can differ
        // from the width.
        for (uint32_t y = 0; y < bm.rows; ++y)
            std::copy_n(bm.buffer + int64_t(y) * bm.pitch, bm.width,
                c.values.data() + size_t(y) * bm.width);
        // The box has y pointing down from the baseline. A layer with left 2, top 20 and 10 by 24
        // pixels covers x 2 to 12 and y -20 to 4.
        x0 = std::min<int64_t>(x0, c.left);
        y0 = std::min<int64_t>(y0, -int64_t(c.top));
        x1 = std::max<int64_t>(x1, int64_t(c.left) + c.width);
        y1 = std::max<int64_t>(y1, -int64_t(c.top) + c.rows);
        rendered.push_back(std::move(c));
    }
    // Checked before allocating: layers that are small but far apart can still span too large a
    // box.
    if (rendered.empty() || x1 - x0 > int64_t(kMaxSide) || y1 - y0 > int64_t(kMaxSide))
        return std::nullopt;
    const uint32_t w = uint32_t(x1 - x0), h = uint32_t(y1 - y0);
    // Composite source-over in premultiplied floats, then store straight alpha.
    std::vector<float> pre(size_t(w) * h * 4, 0.0f);
    for (const Coverage& c : rendered) {
        const float a = float(c.color.alpha) / 255.0f;
        const float rgb[3] = { float(c.color.red), float(c.color.green), float(c.color.blue) };
        for (uint32_t y = 0; y < c.rows; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                const float cover = float(c.values[size_t(y) * c.width + x]) / 255.0f * a;
                if (cover <= 0) continue;
                const size_t px_at
                    = (size_t(-int64_t(c.top) + y - y0) * w + size_t(c.left + int64_t(x) - x0)) * 4;
                // Layers go from bottom to top, so each one covers those before it. White at cover
                // 0.5 over opaque black gives 127.5 with alpha 255.
                for (size_t k = 0; k < 3; ++k)
                    pre[px_at + k] = rgb[k] * cover + pre[px_at + k] * (1 - cover);
                pre[px_at + 3] = 255.0f * cover + pre[px_at + 3] * (1 - cover);
            }
    }
    auto rgba = std::make_shared<std::vector<uint8_t>>(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const float a = pre[4 * i + 3];
        (*rgba)[4 * i + 3] = uint8_t(std::lround(std::clamp(a, 0.0f, 255.0f)));
        // Dividing by alpha undoes the premultiplication: a colour of 127.5 at alpha 127.5 becomes
        // 255. Fully transparent pixels stay 0 to avoid dividing by zero.
        for (size_t k = 0; k < 3; ++k)
            (*rgba)[4 * i + k] = a > 0
                ? uint8_t(std::clamp(std::lround(pre[4 * i + k] * 255.0f / a), 0L, 255L))
                : 0;
    }
    EmojiBitmap out;
    out.rgba = std::move(rgba);
    out.width = w;
    out.height = h;
    out.left = float(x0);
    // Back to y pointing up: a lowest edge of 4 below the baseline becomes -4.
    out.bottom = float(-y1);
    FT_Fixed advance = 0;
    // Computed in place because advance() takes m_lock, which is already held here.
    const float upem = face->units_per_EM ? float(face->units_per_EM) : 1000.0f;
    out.advance = FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) == 0
        ? size * float(advance) / upem
        : size;
    return out;
}

// Sizes the canvas from the advance and the font's ascender and descender, not from the drawn
// shapes, then lets the graph paint into it. Call with m_lock held.
std::optional<EmojiBitmap> ColrFont::build_graph(uint16_t glyph, float size) const
{
    FT_Face face = m_face->face;
    if (face->units_per_EM == 0) return std::nullopt;
    const double upem = face->units_per_EM;
    const double s = double(size) / upem;
    FT_Fixed units = 0;
    const double adv = double(size)
        * (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &units) == 0 ? double(units) : upem)
        / upem;
    // One pixel of margin round the em box (so a 1024 px glyph still renders); a huge advance
    // or a small em gives no picture.
    const double fw = std::ceil(adv + 2);
    // At size 32 with 1000 units per em, ascender 900 and descender -200, this is 35.2 + 2,
    // rounded up to 38.
    const double fh = std::ceil(s * (double(face->ascender) - double(face->descender)) + 2);
    // The negated form also refuses NaN, which must not reach the integer conversion.
    if (!(fw <= double(kMaxSide + 2)) || !(fh <= double(kMaxSide + 2))) return std::nullopt;
    const uint32_t w = uint32_t(std::max(fw, 1.0)), h = uint32_t(std::max(fh, 1.0));
    // Flips y, as font units point up and rows go down. With the numbers above, the baseline lands
    // at 28.8 + 1 = 29.8 and the ascender at 1.
    const Affine base { float(s), 0, 0, float(-s), 1, float(s * face->ascender + 1) };
    auto outlines = [face](uint16_t g, Flatten& flatten) {
        // Loaded in font units, because the base transform already does the scaling.
        if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0
            || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;
        static const FT_Outline_Funcs funcs { sink_move, sink_line, sink_conic, sink_cubic, 0, 0 };
        return FT_Outline_Decompose(&face->glyph->outline, &funcs, &flatten) == 0;
    };
    auto painter = ColrPainter::create(w, h, base, outlines);
    if (!painter) return std::nullopt;
    const FT_Color* palette = m_face->palette;
    const FT_UShort palette_size = m_face->palette_size;
    const auto colour
        = [palette, palette_size](uint16_t index, float alpha) -> std::optional<Colour> {
        FT_Color c { 0, 0, 0, 255 }; // BGRA: the text colour is black
        if (index != 0xFFFF) {
            if (!palette || index >= palette_size) return std::nullopt;
            c = palette[index];
        }
        // Palette alpha and paint alpha multiply, and the colour is returned premultiplied: opaque
        // red at alpha 0.5 gives 0.5, 0, 0, 0.5.
        const float a = float(c.alpha) / 255.0f * alpha;
        return Colour { float(c.red) / 255.0f * a, float(c.green) / 255.0f * a,
            float(c.blue) / 255.0f * a, a };
    };
    if (!m_face->graph->paint(glyph, *painter, colour)) return std::nullopt;
    EmojiBitmap out;
    out.rgba = std::make_shared<const std::vector<uint8_t>>(painter->finish());
    out.width = w;
    out.height = h;
    // Left and bottom both step back by the one-pixel margin, so the glyph itself stays at its
    // origin.
    out.left = -1;
    out.bottom = float(s * double(face->descender) - 1);
    out.advance = float(adv);
    return out;
}

std::optional<EmojiBitmap> ColrFont::bitmap(uint16_t glyph, float size) const
{
    // The negation also turns away NaN, before the size is used in the key.
    if (!(size > 0) || size > float(kMaxSide)) return std::nullopt;
    // Quarter-pixel steps: 20.1 and 20.0 both give 80 and share one entry.
    const std::string key
        = std::to_string(glyph) + ":" + std::to_string(saturate_round<int64_t>(size * 4));
    {
        std::lock_guard guard(m_cache_lock);
        if (const auto* hit = m_cache->get(key)) return *hit;
    }
    // No cache lock is held while painting, so cached glyphs stay available to other threads.
    auto built = build(glyph, size);
    const size_t cost = built ? built->rgba->size() + kEmojiMissCost : kEmojiMissCost;
    std::lock_guard guard(m_cache_lock);
    // An empty result is stored as well, so a glyph without a picture is not rebuilt at each
    // request while its entry lasts.
    m_cache->insert(key, built, cost);
    return built;
}

} // namespace zrv::text::emoji

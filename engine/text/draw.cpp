#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/text/bidi.h"
#include "engine/text/emoji_pictures.h"
#include "engine/text/ios_box.h"
#include "engine/text/shaping.h"
#include "engine/text/text_renderer.h"

namespace zrv::text {

namespace {

std::array<uint8_t, 256> coverage_table(uint32_t color)
{
    // Texts mostly come in a few alphas (opaque above all): the last table is kept.
    thread_local uint32_t t_alpha = 256;
    thread_local std::array<uint8_t, 256> t_table {};
    if (t_alpha == color >> 24) return t_table;
    std::array<uint8_t, 256> table {};
    const float alpha = static_cast<float>(color >> 24);
    for (int i = 0; i < 256; ++i)
        table[static_cast<size_t>(i)]
            = saturate_cast<uint8_t>(std::min(255.0f, static_cast<float>(i) / 255.0f * alpha));
    t_alpha = color >> 24;
    t_table = table;
    return table;
}

// saturate_round for a float: halves away from zero, without a library call for ordinary
// pixel positions (the difference from the truncated value is exact there).
int32_t round_position(float v)
{
    if (!(v > -1e9f && v < 1e9f)) return saturate_round<int32_t>(v);
    int32_t r = static_cast<int32_t>(v);
    const float rest = v - static_cast<float>(r);
    if (rest >= 0.5f)
        ++r;
    else if (rest <= -0.5f)
        --r;
    return r;
}

// Blends one coverage bitmap whose top-left pixel lands at (left, top) in canvas pixels,
// each column and row rounded on its own as the glyph's fractional pen position asks.
void blend_glyph(Canvas& canvas, const RasterGlyph& g, float left, float top,
    const std::array<uint8_t, 256>& table, uint32_t color)
{
    const auto& m = g.metrics;
    if (m.width == 0 || m.height == 0 || !g.coverage) return;
    // Glyphs of ordinary sizes place their columns and rows from the stack.
    constexpr uint32_t kOnStack = 128;
    std::array<int32_t, kOnStack> column_buf, row_buf;
    std::vector<int32_t> column_heap, row_heap;
    std::span<int32_t> columns(column_buf.data(), m.width), rows(row_buf.data(), m.height);
    if (m.width > kOnStack) column_heap.resize(m.width), columns = column_heap;
    if (m.height > kOnStack) row_heap.resize(m.height), rows = row_heap;
    for (uint32_t i = 0; i < m.width; ++i)
        columns[i] = round_position(left + static_cast<float>(i));
    for (uint32_t j = 0; j < m.height; ++j)
        rows[j] = round_position(top + static_cast<float>(j));
    canvas.blend_coverage(columns, rows, *g.coverage, table, color);
}

// The glyphs of a text waiting to be blended. Placed at consecutive columns and rows (any
// ordinary position) they blend a canvas row at a time, which gives every pixel the same
// blends in the same order as glyph after glyph; otherwise glyph after glyph.
class PendingGlyphs {
public:
    PendingGlyphs(Canvas& canvas, const std::array<uint8_t, 256>& table, uint32_t color)
        : m_canvas(canvas)
        , m_table(table)
        , m_color(color)
    {
        m_glyphs.clear();
        m_placed.clear();
    }
    PendingGlyphs(const PendingGlyphs&) = delete;
    PendingGlyphs& operator=(const PendingGlyphs&) = delete;
    ~PendingGlyphs() { flush(); }

    void add(RasterGlyph g, float left, float top)
    {
        const auto& m = g.metrics;
        if (m.width == 0 || m.height == 0 || !g.coverage) return;
        const int32_t x = round_position(left), y = round_position(top);
        if (!lines_up(left, x, m.width) || !lines_up(top, y, m.height)) {
            flush();
            blend_glyph(m_canvas, g, left, top, m_table, m_color);
            return;
        }
        m_placed.push_back({ *g.coverage, m.width, m.height, x, y });
        m_glyphs.push_back(std::move(g));
    }

    void flush()
    {
        if (!m_placed.empty()) m_canvas.blend_coverage_rows(m_placed, m_table, m_color);
        m_placed.clear();
        m_glyphs.clear();
    }

private:
    // Whether every position start + i (i < n) rounds to first + i.
    static bool lines_up(float start, int32_t first, uint32_t n)
    {
        // Each sum is within 2^-23 of its size from the exact one: unless start lies that
        // close to a half, start + i rounds where start + 0.5 + i floors, first + i.
        const float reach = std::abs(start) + static_cast<float>(n);
        if (reach < 1048576.0f) {
            const float half_off = std::abs(start - std::floor(start) - 0.5f);
            if (half_off > reach * (1.0f / 2097152.0f)) return true;
        }
        for (uint32_t i = 1; i < n; ++i)
            if (round_position(start + static_cast<float>(i)) != int64_t(first) + i) return false;
        return true;
    }

    Canvas& m_canvas;
    const std::array<uint8_t, 256>& m_table;
    uint32_t m_color;
    // Kept for the draw: the placements point into the glyphs' coverage.
    static thread_local std::vector<RasterGlyph> m_glyphs;
    static thread_local std::vector<Canvas::PlacedCoverage> m_placed;
};

thread_local std::vector<RasterGlyph> PendingGlyphs::m_glyphs;
thread_local std::vector<Canvas::PlacedCoverage> PendingGlyphs::m_placed;

void draw_picture(Canvas& canvas, const EmojiBitmap& picture, float x, float y)
{
    if (!picture.rgba) return;
    const ImageView view { *picture.rgba, picture.width, picture.height, 0 };
    if (!view.has_all_pixels()) return;
    canvas.draw_image(view, ImageFit::ScaleToFill,
        Rect { x, y, static_cast<float>(picture.width), static_cast<float>(picture.height) }, 0);
}

} // namespace

float TextRenderer::draw_text_plain(Canvas& canvas, std::string_view text, bool bold,
    const Paint& paint, float x, float y, float size, float spacing) const
{
    const bool real_bold = bold && has_bold_face();
    const uint32_t color = paint.color.word();
    const auto table = coverage_table(color);
    float pen = x;
    if (text.empty()) return pen;

    const auto em = ios_box::emoji_metrics(size);
    const auto pictures = emoji_pictures();
    const Point shift = canvas.translation();
    PendingGlyphs pending(canvas, table, color);
    size_t skip_until = 0;
    char32_t prev = 0;
    for (size_t i = 0; i < text.size();) {
        const auto d = decode_utf8(text, i);
        const size_t at = i;
        i += d.length;
        if (at < skip_until || is_zero_width(d.ch)) continue;
        const char32_t before = std::exchange(prev, d.ch);

        // Colour emoji: a whole sequence as one picture, else a single code point.
        if (pictures) {
            if (const size_t n = pictures->cluster_len(text.substr(at)); n > 0) {
                if (auto picture = pictures->sequence(text.substr(at, n), em.size)) {
                    pending.flush();
                    draw_picture(canvas, *picture, pen + em.extra * 0.5f + picture->left,
                        y + em.shift - picture->bottom - static_cast<float>(picture->height));
                    pen += spacing + em.extra + picture->advance;
                    skip_until = at + n;
                    prev = 0;
                    continue;
                }
            }
            if (is_emoji(d.ch)) {
                if (auto picture = pictures->single(d.ch, em.size)) {
                    pending.flush();
                    draw_picture(canvas, *picture, pen + em.extra * 0.5f + picture->left,
                        y + em.shift - picture->bottom - static_cast<float>(picture->height));
                    pen += spacing + em.extra + picture->advance;
                    continue;
                }
            }
        }

        pen += pair_kerning(before, d.ch, size, real_bold);
        RasterGlyph g = glyph(d.ch, size, bold);
        const float advance = advance_of(d.ch, size, real_bold, g.metrics.advance);
        const float left = pen + static_cast<float>(g.metrics.left) + shift.x;
        const float top = y - static_cast<float>(g.metrics.height)
            - static_cast<float>(g.metrics.bottom) + shift.y;
        pending.add(std::move(g), left, top);
        pen += spacing + advance;
    }
    return pen;
}

float TextRenderer::draw_text_weighted(Canvas& canvas, std::string_view text, bool bold,
    const Paint& paint, float x, float y, float size, float spacing) const
{
    if (!has_rtl(text)) return draw_text_plain(canvas, text, bold, paint, x, y, size, spacing);
    float pen = x;
    for (const auto& run : bidi::visual_runs(text)) {
        if (run.shaped) {
            // Shaped runs ignore bold: the shaping font has one weight.
            if (const ShapeFont* shaper = shaping::arabic_font())
                pen = shaper->draw(canvas, run.text, paint.color.word(), pen, y, size, spacing);
        } else {
            pen = draw_text_plain(canvas, run.text, bold, paint, pen, y, size, spacing);
        }
    }
    return pen;
}

float ShapeFont::draw(Canvas& canvas, std::string_view text, uint32_t color, float x, float y,
    float size, float spacing) const
{
    const auto table = coverage_table(color);
    const Point shift = canvas.translation();
    float pen = x;
    for (const auto& sg : shape(text, size)) {
        const RasterGlyph g = glyph(sg.glyph_id, size);
        blend_glyph(canvas, g, pen + sg.x_offset + static_cast<float>(g.metrics.left) + shift.x,
            y - sg.y_offset - static_cast<float>(g.metrics.height)
                - static_cast<float>(g.metrics.bottom) + shift.y,
            table, color);
        pen += sg.advance + (sg.advance > 0 ? spacing : 0);
    }
    return pen;
}

} // namespace zrv::text

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/text/bidi.h"
#include "engine/text/emoji_pictures.h"
#include "engine/text/ios_box.h"
#include "engine/text/laid_run_sink.h"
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

// Whether every position start + i (i < n) rounds to first + i.
inline bool lines_up(float start, int32_t first, uint32_t n)
{
    // Each sum is within 2^-23 of its size from the exact one: unless start lies that close
    // to a half, start + i rounds where start + 0.5 + i floors, first + i.
    const float reach = std::abs(start) + static_cast<float>(n);
    if (reach < 1048576.0f) {
        // The floor through a truncation (exact at this size), which needs no library call.
        float floor = static_cast<float>(static_cast<int32_t>(start));
        if (floor > start) floor -= 1.0f;
        const float half_off = std::abs(start - floor - 0.5f);
        if (half_off > reach * (1.0f / 2097152.0f)) return true;
    }
    for (uint32_t i = 1; i < n; ++i)
        if (round_position(start + static_cast<float>(i)) != int64_t(first) + i) return false;
    return true;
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

// --- Laid-out texts --------------------------------------------------------------------
// A text drawn again (labels, scores, a canvas filling the same words) is placed from its
// layout as first worked out: the pen's steps replayed with the same float operations give
// each glyph's whole-pixel position, and the runs blend_coverage_rows forms for a set of
// relative positions are kept with it, so drawing again does no glyph lookups, kerning or
// per-glyph row work. Each thread keeps its own memo, so it takes no lock.

std::atomic<bool> s_laid_enabled { true };
// The sink that takes placed runs on this thread instead of the canvas, if any.
thread_local LaidRunSink* t_laid_sink = nullptr;
// Raised to make every thread's memo start afresh.
std::atomic<uint64_t> s_laid_epoch { 0 };

// Texts up to this many bytes are remembered, on their second drawing.
constexpr size_t kLaidTextBytes = 512;
constexpr size_t kLaidTexts = 1024;
constexpr size_t kLaidBytes = size_t(4) << 20;
// Sets of relative glyph positions kept per text: the sub-pixel phase of the pen moves
// glyphs' rounding, a handful of sets for an ordinary text.
constexpr size_t kLaidPlacements = 32;

struct LaidKeyView {
    uint64_t layout;
    uint32_t size;
    uint32_t spacing;
    bool bold;
    std::string_view text;
};

struct LaidKey {
    uint64_t layout;
    uint32_t size;
    uint32_t spacing;
    bool bold;
    std::string text;
    LaidKeyView view() const { return { layout, size, spacing, bold, text }; }
};

size_t hash_of(const LaidKeyView& k)
{
    uint64_t h = std::hash<std::string_view> {}(k.text);
    for (uint64_t v : { k.layout, uint64_t(k.size) << 32 | k.spacing, uint64_t(k.bold) }) {
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return size_t(h);
}

struct LaidHash {
    using is_transparent = void;
    size_t operator()(const LaidKeyView& k) const { return hash_of(k); }
    size_t operator()(const LaidKey& k) const { return hash_of(k.view()); }
};

struct LaidEqual {
    using is_transparent = void;
    static bool same(const LaidKeyView& a, const LaidKeyView& b)
    {
        return a.layout == b.layout && a.size == b.size && a.spacing == b.spacing
            && a.bold == b.bold && a.text == b.text;
    }
    bool operator()(const LaidKey& a, const LaidKey& b) const { return same(a.view(), b.view()); }
    bool operator()(const LaidKeyView& a, const LaidKey& b) const { return same(a, b.view()); }
    bool operator()(const LaidKey& a, const LaidKeyView& b) const { return same(a.view(), b); }
};

} // namespace

// One character of a laid-out text: what the pen takes before (kerning) and after (spacing
// and advance) it, and its glyph's place from the pen and the baseline as draw_text_plain
// works them out; glyph indexes `glyphs`, -1 for a character that draws nothing.
struct LaidChar {
    float kern;
    float left;
    float height;
    float bottom;
    float step;
    int32_t glyph;
};

struct LaidRun {
    std::vector<LaidChar> chars;
    std::vector<RasterGlyph> glyphs;
    // Each drawn glyph's whole-pixel offset from the first (x, y pairs) and the runs the
    // glyphs form there.
    struct Placement {
        uint64_t hash;
        std::vector<int32_t> offsets;
        Canvas::CoverageRuns runs;
    };
    std::vector<Placement> placements;
    size_t bytes { 0 };
};

namespace {

// The memo of one thread. Emptied whole when it outgrows its budget, when the picture source
// or the line box changes (both decide what a text's characters become), and on request.
class LaidRuns {
public:
    static LaidRuns& for_thread()
    {
        thread_local LaidRuns t_memo;
        return t_memo;
    }

    void check(const std::shared_ptr<const EmojiPictures>& pictures, std::optional<float> dpr)
    {
        const uint64_t epoch = s_laid_epoch.load(std::memory_order_relaxed);
        const uint64_t line_box = dpr ? uint64_t(1) << 32 | std::bit_cast<uint32_t>(*dpr) : 0;
        if (epoch != m_epoch || pictures != m_pictures || line_box != m_line_box
            || m_bytes > kLaidBytes) {
            m_runs.clear();
            m_bytes = 0;
            m_seen.fill(0);
            m_epoch = epoch;
            m_pictures = pictures;
            m_line_box = line_box;
        }
    }

    LaidRun* find(const LaidKeyView& key)
    {
        if (m_runs.empty()) return nullptr;
        auto it = m_runs.find(key);
        return it == m_runs.end() ? nullptr : &it->second;
    }

    // Whether the hash was met before since it was last forgotten; remembers it.
    bool seen_before(size_t hash)
    {
        uint64_t& slot = m_seen[hash % m_seen.size()];
        const uint64_t mark = uint64_t(hash) | 1;
        if (slot == mark) return true;
        slot = mark;
        return false;
    }

    // Whether the hash was met before, leaving the memory as it is.
    [[nodiscard]] bool seen(size_t hash) const
    {
        return m_seen[hash % m_seen.size()] == (uint64_t(hash) | 1);
    }

    LaidRun& insert(const LaidKeyView& key, LaidRun run)
    {
        if (m_runs.size() >= kLaidTexts || m_bytes > kLaidBytes) {
            m_runs.clear();
            m_bytes = 0;
        }
        run.bytes += key.text.size() + run.chars.size() * sizeof(LaidChar) + 128;
        for (const RasterGlyph& g : run.glyphs)
            run.bytes += g.coverage ? g.coverage->size() : 0;
        m_bytes += run.bytes;
        LaidKey owned { key.layout, key.size, key.spacing, key.bold, std::string(key.text) };
        return m_runs.insert_or_assign(std::move(owned), std::move(run)).first->second;
    }

    // Counted now, acted on at the next check, while the caller still holds the run.
    void grew(size_t bytes) { m_bytes += bytes; }

private:
    std::unordered_map<LaidKey, LaidRun, LaidHash, LaidEqual> m_runs;
    std::array<uint64_t, 1024> m_seen {};
    size_t m_bytes { 0 };
    uint64_t m_epoch { 0 };
    std::shared_ptr<const EmojiPictures> m_pictures;
    uint64_t m_line_box { 0 };
};

// Draws a laid-out text with its pen starting at x and its baseline at y, the glyphs moved
// by `shift`. Returns the pen after the text, or nothing (having drawn nothing) when a
// glyph's columns or rows would not round to consecutive pixels or a new placement cannot
// be kept.
std::optional<float> place_laid(Canvas& canvas, LaidRuns& memo, LaidRun& run, float x, float y,
    Point shift, const std::array<uint8_t, 256>& table, uint32_t color)
{
    thread_local std::vector<int32_t> t_at;
    std::vector<int32_t>& at = t_at;
    at.clear();
    float pen = x;
    // Glyphs of one height and bottom share their top: its rows are checked once.
    float last_top = 0, last_height = -1;
    int32_t gy = 0;
    for (const LaidChar& c : run.chars) {
        pen += c.kern;
        if (c.glyph >= 0) {
            const GlyphMetrics& m = run.glyphs[size_t(c.glyph)].metrics;
            const float left = pen + c.left + shift.x;
            const int32_t gx = round_position(left);
            if (!lines_up(left, gx, m.width)) return std::nullopt;
            const float top = y - c.height - c.bottom + shift.y;
            if (!(top == last_top && c.height == last_height)) {
                gy = round_position(top);
                if (!lines_up(top, gy, m.height)) return std::nullopt;
                last_top = top;
                last_height = c.height;
            }
            at.push_back(gx);
            at.push_back(gy);
        }
        pen += c.step;
    }
    if (at.empty()) return pen;
    const int32_t ox = at[0], oy = at[1];
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < at.size(); ++i) {
        const int64_t d = int64_t(at[i]) - (i % 2 ? oy : ox);
        if (d < INT32_MIN || d > INT32_MAX) return std::nullopt;
        at[i] = int32_t(d);
        hash = (hash ^ uint32_t(d)) * 1099511628211ull;
    }
    const LaidRun::Placement* found = nullptr;
    for (const LaidRun::Placement& p : run.placements)
        if (p.hash == hash && p.offsets == at) {
            found = &p;
            break;
        }
    if (!found) {
        if (run.placements.size() >= kLaidPlacements) return std::nullopt;
        std::vector<Canvas::PlacedCoverage> placed;
        placed.reserve(run.glyphs.size());
        for (size_t g = 0; g < run.glyphs.size(); ++g) {
            const GlyphMetrics& m = run.glyphs[g].metrics;
            placed.push_back(
                { *run.glyphs[g].coverage, m.width, m.height, at[2 * g], at[2 * g + 1] });
        }
        auto runs = Canvas::gather_coverage_runs(placed, 0, 0);
        if (!runs) return std::nullopt;
        memo.grew(runs->bytes.size() + runs->runs.size() * sizeof(Canvas::CoverageRuns::Run)
            + at.size() * sizeof(int32_t));
        run.placements.push_back({ hash, at, std::move(*runs) });
        found = &run.placements.back();
    }
    if (t_laid_sink)
        t_laid_sink->take(found->runs, ox, oy, table, color);
    else
        canvas.blend_coverage_runs(found->runs, ox, oy, table, color);
    return pen;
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

    const auto pictures = emoji_pictures();
    const Point shift = canvas.translation();
    if (text.size() <= kLaidTextBytes && s_laid_enabled.load(std::memory_order_relaxed)) {
        LaidRuns& memo = LaidRuns::for_thread();
        memo.check(pictures, ios_box::ios_dpr());
        const LaidKeyView key { layout_id(), std::bit_cast<uint32_t>(size),
            std::bit_cast<uint32_t>(spacing), bold, text };
        LaidRun* run = memo.find(key);
        // A sink takes a text on its second drawing at the earliest, as drawing would lay it
        // out; a first drawing is declined without being counted, the caller's own draw
        // counts it.
        const bool second = t_laid_sink ? memo.seen(hash_of(key)) : memo.seen_before(hash_of(key));
        if (!run && second) {
            LaidRun laid;
            if (lay_out(text, bold, size, spacing, pictures.get(), laid))
                run = &memo.insert(key, std::move(laid));
        }
        if (run)
            if (auto end = place_laid(canvas, memo, *run, x, y, shift, table, color)) return *end;
    }
    if (t_laid_sink) {
        t_laid_sink->declined = true;
        return pen;
    }

    const auto em = ios_box::emoji_metrics(size);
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

bool TextRenderer::lay_out(std::string_view text, bool bold, float size, float spacing,
    const EmojiPictures* pictures, LaidRun& out) const
{
    // The steps of draw_text_plain's loop, without drawing; a text that shows an emoji
    // picture is not laid out.
    const bool real_bold = bold && has_bold_face();
    const auto em = ios_box::emoji_metrics(size);
    char32_t prev = 0;
    for (size_t i = 0; i < text.size();) {
        const auto d = decode_utf8(text, i);
        const size_t at = i;
        i += d.length;
        if (is_zero_width(d.ch)) continue;
        const char32_t before = std::exchange(prev, d.ch);
        if (pictures) {
            if (const size_t n = pictures->cluster_len(text.substr(at)); n > 0)
                if (pictures->sequence(text.substr(at, n), em.size)) return false;
            if (is_emoji(d.ch) && pictures->single(d.ch, em.size)) return false;
        }
        LaidChar c {};
        c.kern = pair_kerning(before, d.ch, size, real_bold);
        RasterGlyph g = glyph(d.ch, size, bold);
        const float advance = advance_of(d.ch, size, real_bold, g.metrics.advance);
        c.left = static_cast<float>(g.metrics.left);
        c.height = static_cast<float>(g.metrics.height);
        c.bottom = static_cast<float>(g.metrics.bottom);
        c.step = spacing + advance;
        c.glyph = -1;
        if (g.metrics.width != 0 && g.metrics.height != 0 && g.coverage) {
            c.glyph = static_cast<int32_t>(out.glyphs.size());
            out.glyphs.push_back(std::move(g));
        }
        out.chars.push_back(c);
    }
    return true;
}

void forget_laid_runs()
{
    s_laid_epoch.fetch_add(1, std::memory_order_relaxed);
}

void set_laid_runs_enabled(bool on)
{
    s_laid_enabled.store(on, std::memory_order_relaxed);
}

float TextRenderer::draw_text_weighted(Canvas& canvas, std::string_view text, bool bold,
    const Paint& paint, float x, float y, float size, float spacing) const
{
    if (!has_rtl(text)) return draw_text_plain(canvas, text, bold, paint, x, y, size, spacing);
    float pen = x;
    if (t_laid_sink) {
        t_laid_sink->declined = true;
        return pen;
    }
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

ScopedLaidRunSink::ScopedLaidRunSink(LaidRunSink& sink)
    : m_before(std::exchange(t_laid_sink, &sink))
{
}

ScopedLaidRunSink::~ScopedLaidRunSink()
{
    t_laid_sink = m_before;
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

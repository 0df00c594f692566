// The queue of plain fills a batch collects: each rectangle fill is worked out into canvas
// pixels as fill_rect would draw it, each path fill or stroke outline set up as the area
// filler would fill it, and the queue is drawn band by band when the batch leaves the run of
// fills (see rect_aa::fill_queued).

#include "engine/renderer/components/canvas/state.h"

#include "engine/base/numeric.h"
#include "engine/canvas/par_rows.h"
#include "engine/canvas/raster_util.h"
#include "engine/compositor/blit_pool.h"
#include "engine/renderer/components/canvas/fx_composite.h"
#include "engine/renderer/components/canvas/fx_mask.h"
#include "engine/renderer/components/canvas/fx_shadow.h"
#include "engine/renderer/components/canvas/gradient.h"
#include "engine/text/laid_run_sink.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace zrv::components::canvas {

namespace {

// More fills than this are drawn before the next is queued, so a hostile batch cannot grow the
// queue without bound.
constexpr size_t kMaxQueuedFills = 8192;
// The same for the edges the queued shapes hold, by their bytes.
constexpr size_t kMaxQueuedShapeBytes = size_t(16) << 20;

// Whether v lies within 1e-4 of a whole number, as |v - round(v)| <= 1e-4 tells; `edge` then
// holds that number (v itself from 2^23 on, where every float is whole).
bool whole_pixel(float v, float& edge)
{
    const float a = std::abs(v);
    if (!(a < 0x1p23f)) {
        edge = v;
        return std::isfinite(v);
    }
    // a + 0.5 rounds only where a is far from a whole number, so near one this is round(a).
    const auto r = float(int32_t(a + 0.5f));
    edge = std::copysign(r, v);
    return std::abs(a - r) <= 0.0001f;
}

// Queued shape indexes at or above kTextIndex name texts, from kShadowIndex shadows, from
// kBlendIndex blend fills; below it, the area filler's shapes.
constexpr uint32_t kBlendIndex = uint32_t(1) << 30;
constexpr uint32_t kShadowIndex = uint32_t(2) << 30;
constexpr uint32_t kTextIndex = uint32_t(3) << 30;

} // namespace

// Rectangle fills under a blending operator or with a gradient, each its coverage rows
// (fx_mask::RectRows packed into one store) composited row by row as composite_rows would.
struct BlendFills {
    // A gradient fill's source, kept with the shader made from it, as composite_rows makes it.
    struct Shading {
        Shading(const Source& s, const Matrix& inverse, RasterMode mode)
            : source(s)
            , shader(source, inverse, mode)
        {
        }
        Source source;
        gradient::RowShader shader;
    };
    struct Fill {
        IRect box;
        uint32_t left { 0 };
        uint32_t width { 0 };
        size_t bytes_at { 0 };
        size_t kind_at { 0 };
        Composite op { Composite::SourceOver };
        uint32_t color { 0 };
        float alpha { 1 };
        RasterMode mode { RasterMode::Fast };
        // Index into `shadings`; none for a plain colour.
        int32_t shading { -1 };
    };
    std::vector<Fill> fills;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> kind;
    std::vector<std::unique_ptr<Shading>> shadings;

    void draw_rows(Canvas& canvas, uint32_t index, int32_t from, int32_t to) const
    {
        const Fill& f = fills[index];
        const uint32_t lo = std::max<uint32_t>(f.box.top, uint32_t(from));
        const uint32_t hi = std::min<uint32_t>(f.box.bottom, uint32_t(to));
        const uint32_t count = f.box.right - f.box.left;
        const gradient::RowShader* shader
            = f.shading >= 0 ? &shadings[size_t(f.shading)]->shader : nullptr;
        thread_local std::vector<uint32_t> t_words;
        std::vector<uint32_t>& words = t_words;
        if (shader && words.size() < count) words.resize(count);
        // The row last shaded into `words` in this call: a gradient that does not change down
        // the columns gives every row its words.
        std::optional<uint32_t> shaded_row;
        for (uint32_t y = lo; y < hi; ++y) {
            const uint8_t* row = bytes.data() + f.bytes_at
                + size_t(kind[f.kind_at + (y - f.box.top)]) * f.width + (f.box.left - f.left);
            if (shader && !(shaded_row && shader->repeats(y, *shaded_row, f.box.left))) {
                shader->shade(y, f.box.left, count, words.data());
                shaded_row = y;
            }
            fx_composite::composite_row(f.op, canvas.row(y) + f.box.left, row,
                shader ? words.data() : nullptr, f.color, count, f.alpha, f.mode);
        }
        if (words.capacity() > (size_t(1) << 20)) words = {};
    }
    [[nodiscard]] size_t held() const
    {
        return bytes.size() + kind.size() + shadings.size() * sizeof(uint32_t) * 1025;
    }
    void clear()
    {
        fills.clear();
        shadings.clear();
        bytes.clear();
        kind.clear();
        if (bytes.capacity() > (size_t(4) << 20)) {
            bytes.shrink_to_fit();
            kind.shrink_to_fit();
        }
    }
};

// Plain texts, each the coverage runs the text memo placed, copied into one store and
// blended row by row as Canvas::blend_coverage_runs blends them.
struct TextFills final : text::LaidRunSink {
    struct Fill {
        size_t run_from { 0 };
        size_t run_to { 0 };
        size_t bytes_at { 0 };
        size_t table_at { 0 };
        int32_t x { 0 };
        int32_t y { 0 };
        uint32_t color { 0 };
    };
    std::vector<Fill> fills;
    std::vector<Canvas::CoverageRuns::Run> runs;
    std::vector<uint8_t> bytes;
    // Alpha tables, one for each change of table from one text to the next.
    std::vector<uint8_t> tables;
    // Whether the last take added a fill.
    bool took { false };

    void take(const Canvas::CoverageRuns& from, int32_t x, int32_t y,
        std::span<const uint8_t, 256> table, uint32_t color) override
    {
        Fill f;
        f.run_from = runs.size();
        f.bytes_at = bytes.size();
        f.x = x;
        f.y = y;
        f.color = color;
        if (tables.size() < 256 || !std::equal(table.begin(), table.end(), tables.end() - 256))
            tables.insert(tables.end(), table.begin(), table.end());
        f.table_at = tables.size() - 256;
        runs.insert(runs.end(), from.runs.begin(), from.runs.end());
        bytes.insert(bytes.end(), from.bytes.begin(), from.bytes.end());
        f.run_to = runs.size();
        fills.push_back(f);
        took = true;
    }

    // Rows [from, to) of text `index`, within the canvas (which has no clip while the queue
    // holds fills, so its drawing bounds are the whole canvas).
    void draw_rows(Canvas& canvas, uint32_t index, int32_t from, int32_t to) const
    {
        const Fill& f = fills[index];
        const int64_t width = canvas.width();
        for (size_t i = f.run_from; i < f.run_to; ++i) {
            const Canvas::CoverageRuns::Run& run = runs[i];
            const int64_t cy = int64_t(f.y) + run.dy;
            if (cy < from || cy >= to) continue;
            const int64_t start = int64_t(f.x) + run.dx;
            const int64_t lo = std::max<int64_t>(start, 0);
            const int64_t hi = std::min<int64_t>(start + run.length, width);
            if (lo >= hi) continue;
            par_rows::coverage_line(canvas.row(uint32_t(cy)) + lo,
                bytes.data() + f.bytes_at + run.offset + size_t(lo - start),
                tables.data() + f.table_at, size_t(hi - lo), f.color);
        }
    }
    [[nodiscard]] size_t held() const
    {
        return bytes.size() + runs.size() * sizeof(Canvas::CoverageRuns::Run) + tables.size();
    }
    void clear()
    {
        fills.clear();
        runs.clear();
        bytes.clear();
        tables.clear();
        if (bytes.capacity() > (size_t(4) << 20)) {
            bytes.shrink_to_fit();
            runs.shrink_to_fit();
        }
    }
};

// Shadows of opaque rectangles, each its blurred sides set up once (fx_shadow::ProfileRows)
// and composited row by row in the shadow colour as paint_shadow composites them.
struct ShadowFills {
    struct Fill {
        fx_shadow::RectCoverage rect;
        fx_shadow::Placement placed;
        size_t store_at { 0 };
        fx_shadow::ProfileRows rows; // set up by prepare()
        size_t table_at { 0 };
        uint32_t color { 0 };
    };
    std::vector<Fill> fills;
    std::vector<float> store;
    // Floats the fills take in the store; the fills from `prepared` on are not set up yet.
    size_t floats { 0 };
    size_t prepared { 0 };
    // Alpha tables, one for each change of shadow colour (at full global alpha).
    std::vector<uint8_t> tables;
    uint32_t table_color { 0 };

    // Sets up the shadows queued since the last prepare(), spread over the blit threads when
    // they are many: each writes its own part of the store.
    void prepare()
    {
        if (prepared == fills.size()) return;
        store.resize(floats);
        auto set_up = [this](size_t i) {
            Fill& f = fills[prepared + i];
            // The rectangle is stored over its shadow wherever it covers a pixel fully: those
            // pixels are left out of the shadow (the hole), as paint_shadow leaves them.
            f.rows = fx_shadow::set_up_rows(f.rect, f.placed.plane, f.placed.radius,
                f.placed.target, true, store.data(), f.store_at);
        };
        const size_t count = fills.size() - prepared;
        const size_t threads = compose::blit_thread_count();
        // About the floats a shadow's blur passes cost as much as waking the pool.
        constexpr size_t kParallelFloats = 8192;
        if (threads < 2 || count < 2 || floats - fills[prepared].store_at < kParallelFloats) {
            for (size_t i = 0; i < count; ++i)
                set_up(i);
        } else {
            blit_pool::run_each(threads, count, set_up);
        }
        prepared = fills.size();
    }

    // Rows [from, to) of shadow `index`: each row's coverage written once (rows alike in the
    // rectangle's height copied on) and handed to the coverage kernel.
    void draw_rows(Canvas& canvas, uint32_t index, int32_t from, int32_t to) const
    {
        const Fill& f = fills[index];
        const IRect& target = f.rows.target;
        const uint32_t lo = std::max<uint32_t>(target.top, uint32_t(from));
        const uint32_t hi = std::min<uint32_t>(target.bottom, uint32_t(to));
        const uint32_t tw = target.right - target.left;
        // Whole blocks of eight where the canvas row has room: coverage 0 keeps the pixels past
        // the shadow (of this row, drawn by this thread alone), and the coverage kernel's
        // lane-masked tail, slow on some processors, is not needed.
        const uint32_t whole = (tw + 7) & ~7u;
        const uint32_t n = target.left + whole <= canvas.width() ? whole : tw;
        thread_local std::vector<uint8_t> t_row;
        std::vector<uint8_t>& row = t_row;
        if (row.size() < size_t(tw) + 8) row.resize(size_t(tw) + 8);
        for (uint32_t y = lo; y < hi; ++y) {
            if (y == lo || !fx_shadow::same_row(f.rows, store.data(), y, y - 1)) {
                fx_shadow::write_row(f.rows, store.data(), y, row.data());
                std::memset(row.data() + tw, 0, 8);
            }
            if (y + 1 < hi) {
                const uint32_t* next = canvas.row(y + 1) + target.left;
                for (uint32_t x = 0; x < tw; x += 16)
                    __builtin_prefetch(next + x, 1);
            }
            par_rows::coverage_line(
                canvas.row(y) + target.left, row.data(), tables.data() + f.table_at, n, f.color);
        }
        if (row.capacity() > (size_t(1) << 20)) row = {};
    }
    [[nodiscard]] size_t held() const
    {
        return floats * sizeof(float) + fills.size() * sizeof(Fill) + tables.size();
    }
    void clear()
    {
        fills.clear();
        tables.clear();
        store.clear();
        floats = 0;
        prepared = 0;
        if (store.capacity() > (size_t(1) << 20)) store.shrink_to_fit();
    }
};

namespace {

// The queue's shapes: the area filler's, the blend fills, the shadows and the texts, told
// apart by index.
class QueueShapes final : public rect_aa::QueuedShapes {
public:
    QueueShapes(const area_fill::Queue& areas, const BlendFills* blends, const TextFills* texts,
        const ShadowFills* shadows)
        : m_areas(areas)
        , m_blends(blends)
        , m_texts(texts)
        , m_shadows(shadows)
    {
    }
    void draw_rows(Canvas& canvas, uint32_t index, int32_t from, int32_t to) const override
    {
        if (index >= kTextIndex)
            m_texts->draw_rows(canvas, index - kTextIndex, from, to);
        else if (index >= kShadowIndex)
            m_shadows->draw_rows(canvas, index - kShadowIndex, from, to);
        else if (index >= kBlendIndex)
            m_blends->draw_rows(canvas, index - kBlendIndex, from, to);
        else
            m_areas.draw_rows(canvas, index, from, to);
    }

private:
    const area_fill::Queue& m_areas;
    const BlendFills* m_blends;
    const TextFills* m_texts;
    const ShadowFills* m_shadows;
};

} // namespace

void Canvas2DContext::set_queue_fills(bool on)
{
    if (!on) flush_fills();
    m_queue_fills = on;
}

void Canvas2DContext::flush_fills()
{
    if (m_queued_fills.empty()) return;
    std::lock_guard lock(m_backing->mutex);
    flush_fills_locked();
}

void Canvas2DContext::flush_fills_locked()
{
    if (m_queued_fills.empty()) return;
    m_queued_shapes.prepare();
    if (m_queued_shadows) m_queued_shadows->prepare();
    const QueueShapes shapes(
        m_queued_shapes, m_queued_blends.get(), m_queued_texts.get(), m_queued_shadows.get());
    rect_aa::fill_queued(m_backing->pixels, m_queued_fills, &shapes);
    m_queued_fills.clear();
    m_queued_shapes.clear();
    if (m_queued_blends) m_queued_blends->clear();
    if (m_queued_texts) m_queued_texts->clear();
    if (m_queued_shadows) m_queued_shadows->clear();
    m_queue_canvas.known = false;
}

bool Canvas2DContext::may_queue_area(bool stroke) const
{
    return m_queue_fills && m_raster_mode == RasterMode::Fast && !m_state.clip_mask
        && !has_effects(stroke);
}

void Canvas2DContext::queue_blend_rows_locked(const void* coverage)
{
    const auto& rows = *static_cast<const fx_mask::RectRows*>(coverage);
    if (!m_queued_blends) m_queued_blends = std::make_shared<BlendFills>();
    BlendFills& blends = *m_queued_blends;
    if (m_queued_fills.size() >= kMaxQueuedFills || blends.held() > kMaxQueuedShapeBytes)
        flush_fills_locked();
    BlendFills::Fill f;
    if (const auto& source = m_state.fill_source) {
        // A source under a degenerate transform paints nothing.
        const std::optional<Matrix> inverse = m_state.transform.inverted();
        if (!inverse) return;
        f.shading = int32_t(blends.shadings.size());
        blends.shadings.push_back(
            std::make_unique<BlendFills::Shading>(*source, *inverse, m_raster_mode));
    }
    f.box = rows.box;
    f.left = rows.left;
    f.width = rows.width;
    f.bytes_at = blends.bytes.size();
    f.kind_at = blends.kind.size();
    f.op = m_state.composite;
    f.color = m_state.fill_color.word();
    f.alpha = m_state.global_alpha;
    f.mode = m_raster_mode;
    blends.bytes.insert(blends.bytes.end(), rows.bytes.begin(), rows.bytes.end());
    const uint32_t box_rows = rows.box.bottom - rows.box.top;
    blends.kind.insert(blends.kind.end(), rows.kind.begin(), rows.kind.begin() + box_rows);
    rect_aa::QueuedFill fill;
    fill.shape = kBlendIndex + uint32_t(blends.fills.size());
    fill.row_from = int32_t(rows.box.top);
    fill.row_to = int32_t(rows.box.bottom);
    fill.col_from = int32_t(rows.box.left);
    fill.col_to = int32_t(rows.box.right);
    blends.fills.push_back(f);
    m_queued_fills.push_back(fill);
}

void Canvas2DContext::queue_shadow_rect_locked(
    const fx_shadow::RectCoverage& rect, const IRect& box, int32_t row_from, int32_t row_to)
{
    if (!m_queued_shadows) m_queued_shadows = std::make_shared<ShadowFills>();
    ShadowFills& shadows = *m_queued_shadows;
    // Two fills join the queue: room for both.
    if (m_queued_fills.size() + 2 > kMaxQueuedFills || shadows.held() > kMaxQueuedShapeBytes)
        flush_fills_locked();
    const auto placed = shadow_placement(box);
    if (placed) {
        // Set up with the queue's other shadows when it is drawn (see ShadowFills::prepare).
        ShadowFills::Fill f;
        f.rect = rect;
        f.placed = *placed;
        f.store_at = shadows.floats;
        shadows.floats += fx_shadow::profile_floats(placed->target);
        f.color = m_state.shadow_color.word();
        // The rectangle stores its colour at full global alpha, and so its shadow takes that.
        if (shadows.tables.empty() || shadows.table_color != f.color) {
            const std::array<uint8_t, 256> table = fx_shadow::coverage_alphas(f.color >> 24, 255);
            shadows.tables.insert(shadows.tables.end(), table.begin(), table.end());
            shadows.table_color = f.color;
        }
        f.table_at = shadows.tables.size() - 256;
        rect_aa::QueuedFill fill;
        fill.shape = kShadowIndex + uint32_t(shadows.fills.size());
        fill.row_from = int32_t(placed->target.top);
        fill.row_to = int32_t(placed->target.bottom);
        fill.col_from = int32_t(placed->target.left);
        fill.col_to = int32_t(placed->target.right);
        shadows.fills.push_back(f);
        m_queued_fills.push_back(fill);
    }
    rect_aa::QueuedFill fill;
    fill.x0 = rect.edges.x0;
    fill.x1 = rect.edges.x1;
    fill.y0 = rect.edges.y0;
    fill.y1 = rect.edges.y1;
    fill.row_from = row_from;
    fill.row_to = row_to;
    fill.color = m_state.fill_color.word();
    m_queued_fills.push_back(fill);
}

bool Canvas2DContext::queue_text(const text::TextRenderer& fonts, std::string_view text, bool bold,
    Color color, Point at, float size)
{
    std::lock_guard lock(m_backing->mutex);
    Canvas& canvas = m_backing->pixels;
    if (!m_queued_texts) m_queued_texts = std::make_shared<TextFills>();
    TextFills& texts = *m_queued_texts;
    if (canvas.clip() || m_queued_fills.size() >= kMaxQueuedFills
        || texts.held() > kMaxQueuedShapeBytes) {
        flush_fills_locked();
        if (canvas.clip()) return false;
    }
    texts.declined = false;
    texts.took = false;
    Paint paint;
    paint.color = color;
    {
        const text::ScopedLaidRunSink sink(texts);
        (void)fonts.draw_text_weighted(canvas, text, bold, paint, at.x, at.y, size, 0);
    }
    if (texts.declined) {
        // Whatever the text took before declining is dropped with it.
        if (texts.took) {
            const TextFills::Fill& f = texts.fills.back();
            texts.runs.resize(f.run_from);
            texts.bytes.resize(f.bytes_at);
            texts.fills.pop_back();
        }
        flush_fills_locked();
        return false;
    }
    if (!texts.took) return true;
    const TextFills::Fill& f = texts.fills.back();
    if (f.run_from == f.run_to) {
        texts.fills.pop_back();
        return true;
    }
    int64_t top = INT64_MAX, bottom = INT64_MIN, left = INT64_MAX, right = INT64_MIN;
    for (size_t i = f.run_from; i < f.run_to; ++i) {
        const Canvas::CoverageRuns::Run& run = texts.runs[i];
        top = std::min<int64_t>(top, int64_t(f.y) + run.dy);
        bottom = std::max<int64_t>(bottom, int64_t(f.y) + run.dy + 1);
        left = std::min<int64_t>(left, int64_t(f.x) + run.dx);
        right = std::max<int64_t>(right, int64_t(f.x) + run.dx + run.length);
    }
    auto clamp = [](int64_t v, int64_t hi) { return int32_t(std::clamp<int64_t>(v, 0, hi)); };
    rect_aa::QueuedFill fill;
    fill.shape = kTextIndex + uint32_t(texts.fills.size() - 1);
    fill.row_from = clamp(top, canvas.height());
    fill.row_to = clamp(bottom, canvas.height());
    fill.col_from = clamp(left, canvas.width());
    fill.col_to = clamp(right, canvas.width());
    if (fill.row_from >= fill.row_to || fill.col_from >= fill.col_to) {
        texts.runs.resize(f.run_from);
        texts.bytes.resize(f.bytes_at);
        texts.fills.pop_back();
        return true;
    }
    m_queued_fills.push_back(fill);
    return true;
}

bool Canvas2DContext::queue_area_locked(
    std::span<const Polyline> lines, uint32_t color, area_fill::Rule rule)
{
    Canvas& canvas = m_backing->pixels;
    if (canvas.clip()) {
        flush_fills_locked();
        return false;
    }
    if (m_queued_fills.size() >= kMaxQueuedFills || m_queued_shapes.bytes() > kMaxQueuedShapeBytes)
        flush_fills_locked();
    const area_fill::Queue::Added added = m_queued_shapes.add(canvas, lines, color, rule);
    switch (added.outcome) {
    case area_fill::Queue::Outcome::Queued:
        m_queued_fills.push_back(added.fill);
        return true;
    case area_fill::Queue::Outcome::Nothing:
        return true;
    case area_fill::Queue::Outcome::Declined:
        break;
    }
    flush_fills_locked();
    return false;
}

bool Canvas2DContext::queue_fill_rect(float x, float y, float w, float h)
{
    if (!m_queue_fills || m_state.clip_mask || has_effects(false)) return false;
    const Matrix& m = m_state.transform;
    if (m.b != 0 || m.c != 0) return false;
    if (m_queued_fills.size() >= kMaxQueuedFills) flush_fills();
    // The backing's bounds and translation, read under its lock by the first rectangle of a
    // run of queued fills; nothing changes them before the queue is drawn.
    if (m_queued_fills.empty() || !m_queue_canvas.known) {
        std::lock_guard lock(m_backing->mutex);
        const Canvas& canvas = m_backing->pixels;
        if (canvas.clip()) return false;
        m_queue_canvas = { canvas.draw_bounds(), canvas.translation(), true };
    }
    const Color color = effective(m_state.fill_color);
    rect_aa::QueuedFill fill;
    fill.color = color.word();
    // The rules below are fill_rect's own: pixel-aligned opaque rectangles store whole rows;
    // the rest are anti-aliased rectangles after the canvas's translation.
    if (color.a == 255) {
        const Point p0 = m.map(x, y), p1 = m.map(x + w, y + h);
        float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        if (whole_pixel(p0.x, x0) && whole_pixel(p1.x, x1) && whole_pixel(p0.y, y0)
            && whole_pixel(p1.y, y1)) {
            const DrawBounds& bounds = m_queue_canvas.bounds;
            // Whole numbers, so clamping them in double precision is exact.
            auto edge = [](float v, int32_t lo, int32_t hi) {
                return int32_t(std::clamp(double(v), double(lo), double(hi)));
            };
            fill.col_from = edge(std::min(x0, x1), bounds.x0, bounds.x1);
            fill.col_to = edge(std::max(x0, x1), bounds.x0, bounds.x1);
            fill.row_from = edge(std::min(y0, y1), bounds.y0, bounds.y1);
            fill.row_to = edge(std::max(y0, y1), bounds.y0, bounds.y1);
            fill.stored = true;
            if (fill.col_to > fill.col_from && fill.row_to > fill.row_from)
                m_queued_fills.push_back(fill);
            return true;
        }
    }
    Point p[4] = { m.map(x, y), m.map(x + w, y), m.map(x + w, y + h), m.map(x, y + h) };
    const Point t = m_queue_canvas.translation;
    if (t.x != 0 || t.y != 0) {
        for (Point& q : p) {
            q.x += t.x;
            q.y += t.y;
        }
    }
    const auto r = rect_aa::axis_rect_pts(p);
    // Anything else (non-finite corners) takes the general fill.
    if (!r) return false;
    const float min_y = std::min({ p[0].y, p[1].y, p[2].y, p[3].y });
    const float max_y = std::max({ p[0].y, p[1].y, p[2].y, p[3].y });
    fill.x0 = r->x0;
    fill.x1 = r->x1;
    fill.y0 = r->y0;
    fill.y1 = r->y1;
    fill.row_from = raster::floor_i32(min_y - 1);
    fill.row_to = raster::ceil_i32(max_y + 1);
    if (color.a != 0 && r->x0 < r->x1 && r->y0 < r->y1) m_queued_fills.push_back(fill);
    return true;
}

bool Canvas2DContext::queue_clear_rect(float x, float y, float w, float h)
{
    if (!m_queue_fills || m_state.clip_mask) return false;
    const Matrix& m = m_state.transform;
    if (m.b != 0 || m.c != 0) return false;
    if (m_queued_fills.size() >= kMaxQueuedFills) flush_fills();
    std::lock_guard lock(m_backing->mutex);
    const Canvas& canvas = m_backing->pixels;
    if (canvas.clip()) return false;
    // clear_rect's own edges: each corner cut toward zero, then to the canvas.
    const Point p0 = m.map(x, y), p1 = m.map(x + w, y + h);
    auto edge = [](float v, int64_t hi) {
        return int32_t(
            std::clamp<int64_t>(saturate_cast<int64_t>(v), 0, std::min<int64_t>(hi, INT32_MAX)));
    };
    rect_aa::QueuedFill fill;
    fill.col_from = edge(std::min(p0.x, p1.x), canvas.width());
    fill.col_to = edge(std::max(p0.x, p1.x), canvas.width());
    fill.row_from = edge(std::min(p0.y, p1.y), canvas.height());
    fill.row_to = edge(std::max(p0.y, p1.y), canvas.height());
    fill.color = 0;
    fill.stored = true;
    if (fill.col_to > fill.col_from && fill.row_to > fill.row_from) m_queued_fills.push_back(fill);
    return true;
}

} // namespace zrv::components::canvas

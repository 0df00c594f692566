/*
 * Tracks changes to page and layer rasters so that readers can refresh only what changed. The page
 * logs each declared write under a rising number; a reader passes its cursor to get the writes
 * since, or none when it must read everything again. A layer takes a new generation per write and
 * remembers just the latest row range. Writes are declared before the caller draws, so a reader
 * should take its position only once the drawing is done.
 */
#include "engine/compositor/frame/page_canvas.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace zrv::compositor {

namespace {
// Starts at 1 because 0 in the row-kind fields of LayerCanvas means no generation scanned or asked
// about yet.
std::atomic<uint64_t> s_next_gen { 1 };
} // namespace

uint64_t next_generation()
{
    // Only uniqueness matters, not ordering against other memory.
    return s_next_gen.fetch_add(1, std::memory_order_relaxed);
}

size_t release_rows_outside(Canvas& canvas, uint32_t y0, uint32_t y1)
{
    const uint32_t height = canvas.height();
    size_t released = canvas.release_rows(0, std::min(y0, height));
    if (y1 < height) released += canvas.release_rows(y1, height);
    return released;
}

PageCanvas::PageCanvas(Canvas canvas)
    : m_canvas(std::move(canvas))
    , m_gen(next_generation())
{
}

void PageCanvas::record(DirtyOp op)
{
    m_seq += 1;
    // Dropping the oldest entry keeps the log a gapless run ending at m_seq, which ops_since
    // relies on when it counts back from the end.
    if (m_log.size() >= kLogCapacity) m_log.pop_front();
    m_log.emplace_back(m_seq, op);
}

Canvas& PageCanvas::write_band(int32_t y0, int32_t y1)
{
    record(DirtyBand { y0, y1 });
    return m_canvas;
}

Canvas& PageCanvas::write_rect(const Rect& rect)
{
    record(DirtyRect { pixel_rect(rect, m_canvas.width(), m_canvas.height()) });
    return m_canvas;
}

namespace {

// Whether the words outside columns [x0, x1) are the same in every row of [y0, y1).
bool sides_even(const Canvas& canvas, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1)
{
    const uint32_t w = canvas.width();
    const uint32_t* first = canvas.row(y0);
    for (uint32_t y = y0 + 1; y < y1; ++y) {
        const uint32_t* row = canvas.row(y);
        if (std::memcmp(row, first, size_t(x0) * 4) != 0
            || std::memcmp(row + x1, first + x1, size_t(w - x1) * 4) != 0)
            return false;
    }
    return true;
}

} // namespace

Canvas::SideColumns PageCanvas::side_columns(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1)
{
    // The memo holds while no write since reached those rows outside those columns: moves of
    // the same columns leave the sides where they are.
    bool holds = false;
    // The memo may cover more rows than asked, but its columns must match exactly. If ops_since
    // returns none, holds stays false and the sides are compared again.
    if (m_sides && m_sides->x0 == x0 && m_sides->x1 == x1 && m_sides->y0 <= y0 && m_sides->y1 >= y1)
        if (const auto ops = ops_since(m_sides->at)) {
            holds = std::none_of(ops->begin(), ops->end(), [&](const DirtyOp& op) {
                // Bands are logged unclamped, so rows are compared in 64 bits: a band from -5
                // would otherwise turn into a huge unsigned row and miss an overlap with row 0.
                const auto rows = [&](int64_t a, int64_t b) { return a < y1 && y0 < b; };
                if (const auto* band = std::get_if<DirtyBand>(&op)) return rows(band->y0, band->y1);
                const bool shift = std::holds_alternative<DirtyShift>(op);
                const IRect& r
                    = shift ? std::get<DirtyShift>(op).rect : std::get<DirtyRect>(op).rect;
                if (r.left >= r.right || !rows(r.top, r.bottom)) return false;
                if (shift) return r.left != x0 || r.right != x1;
                // For columns [100, 980), a write to [200, 300) keeps the memo, while one to [50,
                // 300) reaches the left side and ends it.
                return r.left < x0 || r.right > x1;
            });
        }
    if (!holds) m_sides = SidesMemo { x0, x1, y0, y1, sides_even(m_canvas, x0, x1, y0, y1), {} };
    // Advancing the cursor keeps later checks short and within the log's 32 entries.
    m_sides->at = cursor();
    return m_sides->even ? Canvas::SideColumns::Even : Canvas::SideColumns::Any;
}

std::optional<IRect> PageCanvas::shift_rect(const IRect& rect, int32_t dy)
{
    // A move of most of the width renames rows instead of copying them: only the columns
    // beside it are copied, or none while they are the same in every row it turns round.
    const uint32_t right = std::min(rect.right, m_canvas.width());
    const uint32_t left = std::min(rect.left, right);
    std::optional<IRect> moved;
    // At a width of 1080, moves of 540 or more columns rename rows; narrower ones copy.
    if (uint64_t(right - left) * 2 >= m_canvas.width()) {
        if (const auto span = m_canvas.moved_row_span(rect, dy))
            moved = m_canvas.rename_rows(
                rect, dy, side_columns(left, right, span->first, span->second));
    } else {
        moved = m_canvas.shift_rows(rect, dy);
    }
    // Logs the rectangle the canvas reports as moved, not the one requested; a move that did
    // nothing leaves no entry.
    if (moved) record(DirtyShift { *moved, dy });
    // The move itself leaves even sides even.
    if (moved && m_sides) m_sides->at = cursor();
    return moved;
}

size_t PageCanvas::release_outside(uint32_t y0, uint32_t y1)
{
    return release_rows_outside(m_canvas, y0, y1);
}

void PageCanvas::replace(Canvas canvas)
{
    m_canvas = std::move(canvas);
    bump_gen();
}

void PageCanvas::bump_gen()
{
    m_gen = next_generation();
    // The entries describe the former generation. m_seq keeps counting, and a cursor taken now
    // gets an empty list rather than none.
    m_log.clear();
}

std::optional<std::vector<DirtyOp>> PageCanvas::ops_since(PageCursor cursor) const
{
    // The second test also keeps the unsigned subtraction below from wrapping.
    if (cursor.gen != m_gen || cursor.seq > m_seq) return std::nullopt;
    const uint64_t behind = m_seq - cursor.seq;
    // With m_seq at 40 and 32 entries (9 to 40), cursor 8 gets all 32, while cursor 7 gets none
    // because write 8 is gone.
    if (behind > m_log.size()) return std::nullopt;
    std::vector<DirtyOp> ops;
    ops.reserve(size_t(behind));
    for (size_t i = m_log.size() - size_t(behind); i < m_log.size(); ++i)
        ops.push_back(m_log[i].second);
    return ops;
}

LayerCanvas::LayerCanvas(Canvas canvas)
    : m_canvas(std::move(canvas))
    , m_gen(next_generation())
{
}

Canvas& LayerCanvas::write()
{
    m_gen = next_generation();
    m_partial.reset();
    return m_canvas;
}

Canvas& LayerCanvas::write_rows(uint32_t y0, uint32_t y1)
{
    // Must read m_gen before it changes. Only one step is kept: after two calls taking generation
    // 5 to 6 to 7, a reader at 6 gets the rows, and a reader at 5 gets none.
    m_partial = PartialWrite { m_gen, y0, y1 };
    m_gen = next_generation();
    return m_canvas;
}

std::optional<std::pair<uint32_t, uint32_t>> LayerCanvas::partial_since(uint64_t gen) const
{
    if (!m_partial || m_partial->from_gen != gen) return std::nullopt;
    return std::pair { m_partial->y0, m_partial->y1 };
}

size_t LayerCanvas::release_zero_rows_outside(uint32_t y0, uint32_t y1)
{
    return release_rows_outside(m_canvas, y0, y1);
}

std::span<const uint8_t> LayerCanvas::row_kinds() const
{
    if (m_kinds_gen == m_gen) return m_kinds;
    // For a new generation the first call only notes it and returns an empty span, the second
    // scans, and later ones reuse the result. The span views m_kinds, which a later scan
    // overwrites.
    if (m_asked_gen != m_gen) {
        m_asked_gen = m_gen;
        return {};
    }
    m_kinds.resize(m_canvas.height());
    for (uint32_t y = 0; y < m_canvas.height(); ++y)
        m_kinds[y] = uint8_t(row_kind(m_canvas.row(y), m_canvas.width()));
    m_kinds_gen = m_gen;
    return m_kinds;
}

RowKind row_kind(const uint32_t* row, uint32_t width)
{
    // Only the top bytes matter: alphas 0 and 255 give any = 255 and all = 0, so Mixed. A row of
    // width 0 counts as Clear.
    uint32_t any = 0, all = 0xFF000000u;
    for (uint32_t x = 0; x < width; ++x) {
        any |= row[x];
        all &= row[x];
    }
    if ((any >> 24) == 0) return RowKind::Clear;
    if ((all >> 24) == 0xFF) return RowKind::Opaque;
    return RowKind::Mixed;
}

std::span<const uint8_t> color_bytes(std::span<const uint32_t> pixels)
{
    return { reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size_bytes() };
}

} // namespace zrv::compositor

#include "engine/compositor/frame/page_canvas.h"

#include <algorithm>
#include <atomic>

namespace zrv::compositor {

namespace {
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

std::optional<IRect> PageCanvas::shift_rect(const IRect& rect, int32_t dy)
{
    // A move of most of the width renames rows instead of copying them: only the columns
    // beside it are copied, aside and back.
    const uint32_t right = std::min(rect.right, m_canvas.width());
    const uint32_t left = std::min(rect.left, right);
    const bool rename = uint64_t(right - left) * 2 >= m_canvas.width();
    auto moved = rename ? m_canvas.rename_rows(rect, dy) : m_canvas.shift_rows(rect, dy);
    if (moved) record(DirtyShift { *moved, dy });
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
    m_log.clear();
}

std::optional<std::vector<DirtyOp>> PageCanvas::ops_since(PageCursor cursor) const
{
    if (cursor.gen != m_gen || cursor.seq > m_seq) return std::nullopt;
    const uint64_t behind = m_seq - cursor.seq;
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

// Giving back the memory of raster rows nothing shows: the page canvas holds the whole page
// but only the band around the viewport is painted, and the fixed layer is mostly empty.

#include "engine/host/frame/idle_rows.h"

#include <algorithm>

#include "engine/base/numeric.h"
#include "engine/host/mini_engine.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

namespace zrv::host {

namespace frame {

namespace {

uint32_t distance(uint32_t a, uint32_t b)
{
    return a > b ? a - b : b - a;
}

} // namespace

bool page_release_due(
    const std::optional<RowRelease>& last, uint64_t gen, uint32_t top, uint32_t bottom)
{
    return !last || last->gen != gen || distance(top, last->first) > kBandSlack
        || distance(bottom, last->end) > kBandSlack;
}

bool fixed_release_due(std::optional<RowRelease>& last, uint64_t gen, uint32_t first, uint32_t end)
{
    const bool shrunk = last && last->gen != gen
        && (uint64_t(first) > uint64_t(last->first) + kFixedSlack
            || uint64_t(end) + kFixedSlack < uint64_t(last->end));
    if (!last || shrunk) {
        last = RowRelease { gen, first, end };
        return true;
    }
    last->first = std::min(first, last->first);
    last->end = std::max(end, last->end);
    last->gen = gen;
    return false;
}

} // namespace frame

void MiniEngine::release_idle_rows(const FixedInk& fixed)
{
    // Rows outside the painted band are never shown before a band paint covers them again,
    // and a band paint clears what it paints, so they may read back as zero meanwhile.
    if (const frame::PaintedBand& band = m_fs.painted_band; band.valid) {
        const uint32_t top = saturate_floor<uint32_t>(std::max(band.top, 0.0f));
        const uint32_t bottom = saturate_ceil<uint32_t>(band.bottom);
        const uint64_t gen = m_page_canvas->gen();
        if (frame::page_release_due(m_fs.page_release, gen, top, bottom)) {
            (void)m_page_canvas->release_outside(top, bottom);
            // The underlay's content layer is as tall as the page: its idle rows go too.
            if (m_renderer) m_renderer->release_underlay_rows(top, bottom);
            m_fs.page_release = frame::RowRelease { gen, top, bottom };
        }
    }

    if (!fixed.redrawn) return;
    // Rows outside the content hold only zero bytes, so giving them back changes nothing seen.
    // A layer is never 2^32 rows tall, so the row after the last fits.
    const uint32_t first = fixed.rows ? fixed.rows->first : 0;
    const uint32_t end = fixed.rows ? fixed.rows->second + 1 : 0;
    if (frame::fixed_release_due(m_fs.fixed_release, m_fixed_canvas->gen(), first, end))
        (void)m_fixed_canvas->release_zero_rows_outside(first, end);
}

} // namespace zrv::host

/*
 * Composes transformed layers with the page and writes the result into the output frame. extent_of
 * intersects the joint bounds of the painting layers with the page and the visible rows;
 * output_rows and apply share it, so the reported rows agree with those written for a full window.
 * apply copies that part of the page into a per-thread scratch, pastes the layers there in order,
 * then converts the pixels into the buffer and blends the fixed layer on top. The rectangle is
 * overwritten, so earlier output in it is lost.
 */
#include "engine/compositor/frame/xform.h"

#include "engine/compositor/frame/pixels_avx2.h"
#include "engine/compositor/frame/present.h"
#include "engine/compositor/frame/transform_blit.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zrv::compositor::xform {

namespace {

// A tall layer pasted once must not keep tens of MiB resident.
constexpr size_t kKeepScratchPixels = 2'097'152;

// Kept between calls to avoid reallocating; being per thread, it needs no lock.
thread_local std::vector<uint32_t> t_scratch;

} // namespace

size_t scratch_capacity()
{
    return t_scratch.capacity();
}

namespace {

// Where the layers paste: page rows [pa, pb) and columns [xa, xb), inside the output rows of
// the window; none when that is empty.
struct Extent {
    int64_t pa { 0 }, pb { 0 }, xa { 0 }, xb { 0 };
    int64_t band { 0 }, shift { 0 };
};

std::optional<Extent> extent_of(const FrameLayers& layers, RowWindow window)
{
    if (layers.xforms.empty() || !layers.page) return std::nullopt;
    const Canvas& page = layers.page->read();
    const uint32_t cw = page.width();
    const uint32_t ch = page.height();

    const int64_t height = layers.height;
    const int64_t content
        = layers.has_tabbar ? std::max<int64_t>(height - layers.tabbar_px, 0) : height;
    Extent e;
    // The band is the block of output rows at the top taken by layers.top, and pasting starts
    // below it.
    e.band = std::min<int64_t>(layers.top ? layers.top->rows : 0, content);
    e.shift = layers.content_shift;

    const int64_t y_lo = std::max<int64_t>(e.band, window.start);
    const int64_t y_hi = std::min<int64_t>(
        { int64_t(window.end), height, std::max<int64_t>(content - e.shift, 0) });
    if (y_hi <= y_lo) return std::nullopt;
    // With band 20, shift 5 and scroll 300, output row 100 shows page row 385. output_rows and
    // apply use the inverse, so the three have to change together.
    auto page_row_of = [&](int64_t y) { return y + e.shift - e.band + layers.scroll_px; };

    // Extent of every layer that paints.
    int64_t ex0 = INT64_MAX, ex1 = INT64_MIN, ey0 = INT64_MAX, ey1 = INT64_MIN;
    for (const XformLayer& l : layers.xforms) {
        if (!l.src) continue;
        const auto p
            = compose::blit_params(cw, ch, *l.src, l.src_pos, l.center, l.transform, l.content);
        if (!p) continue;
        ex0 = std::min<int64_t>(ex0, p->cols.first);
        ex1 = std::max<int64_t>(ex1, p->cols.second);
        ey0 = std::min<int64_t>(ey0, p->rows.first);
        ey1 = std::max<int64_t>(ey1, p->rows.second);
    }
    // If no layer paints, the bounds keep their inverted start values and this test returns none.
    if (ex1 <= ex0 || ey1 <= ey0) return std::nullopt;

    e.pa = std::max<int64_t>({ ey0, page_row_of(y_lo), 0 });
    e.pb = std::min<int64_t>({ ey1, page_row_of(y_hi), int64_t(ch) });
    e.xa = std::max<int64_t>(ex0, 0);
    e.xb = std::min<int64_t>(ex1, std::min<int64_t>(layers.width, cw));
    if (e.pb <= e.pa || e.xb <= e.xa) return std::nullopt;
    return e;
}

} // namespace

std::optional<std::pair<uint32_t, uint32_t>> output_rows(const FrameLayers& layers)
{
    const auto e = extent_of(layers, { 0, layers.height });
    if (!e) return std::nullopt;
    const int64_t to_output = -layers.scroll_px + e->band - e->shift;
    return std::pair { uint32_t(e->pa + to_output), uint32_t(e->pb + to_output) };
}

void apply(std::span<uint32_t> buf, const FrameLayers& layers, RowWindow window)
{
    if (buf.size() < size_t(layers.width) * layers.height) return;
    const auto extent = extent_of(layers, window);
    if (!extent) return;
    const Canvas& page = layers.page->read();
    const uint32_t cw = page.width();
    const uint32_t ch = page.height();
    const int64_t height = layers.height;
    const int64_t band = extent->band;
    const int64_t shift = extent->shift;
    const int64_t pa = extent->pa, pb = extent->pb, xa = extent->xa, xb = extent->xb;

    // Paste onto a copy of the page rows, alpha kept, with the painter's own plan.
    std::vector<uint32_t>& scratch = t_scratch;
    const size_t count = size_t(pb - pa) * cw;
    // Rows keep the full page width so that the pastes can use page columns directly. Columns
    // outside [xa, xb) may still hold pixels from an earlier call.
    scratch.resize(count);
    // Only the columns written out again: the pastes keep inside them what they read there,
    // and whatever they leave beyond is not read.
    for (int64_t sy = pa; sy < pb; ++sy)
        std::memcpy(scratch.data() + size_t(sy - pa) * cw + size_t(xa), page.row(uint32_t(sy)) + xa,
            size_t(xb - xa) * sizeof(uint32_t));
    for (const XformLayer& l : layers.xforms) {
        if (!l.src) continue;
        compose::blit_transformed_rows(scratch, cw, int32_t(pa), cw, ch, *l.src, l.src_pos,
            l.center, l.transform, l.opacity, l.content, l.flat, l.mono);
    }

    // Write the rows out again with the page step's rules, fixed layer included.
    const Canvas* fixed = layers.fixed ? &layers.fixed->read() : nullptr;
    const size_t w = layers.width;
    const bool simd = compose::detail::avx2_available();
    for (int64_t sy = pa; sy < pb; ++sy) {
        const int64_t y = sy - layers.scroll_px + band - shift;
        uint32_t* out = &buf[size_t(y) * w];
        const uint32_t* src = &scratch[size_t(sy - pa) * cw];
        // The vector copy returns how many pixels it finished, and the loop after it converts the
        // rest, or the whole row without AVX2.
        const size_t done = simd ? detail::copy_rgb_avx2(out + xa, src + xa, size_t(xb - xa)) : 0;
        for (int64_t x = xa + int64_t(done); x < xb; ++x)
            out[x] = render::rgb_of(src[x]);
        if (fixed && layers.fixed_rows) {
            // This equals sy - scroll_px, so the fixed layer does not move with the scroll: in the
            // example above it is row 85.
            const int64_t fy = y + shift - band;
            // The last row in fixed_rows is included, hence the added 1.
            const int64_t f_end = std::min<int64_t>({ std::max<int64_t>(height - band, 0),
                int64_t(fixed->height()), int64_t(layers.fixed_rows->second) + 1 });
            if (fy >= int64_t(layers.fixed_rows->first) && fy < f_end) {
                const int64_t fx_end
                    = std::min<int64_t>({ int64_t(layers.width), int64_t(fixed->width()), xb });
                if (fx_end > xa)
                    render::blend_row(
                        out + xa, fixed->row(uint32_t(fy)) + xa, uint32_t(fx_end - xa));
            }
        }
    }

    // Swapping with an empty vector releases the memory, which clear() would keep. The limit of
    // 2,097,152 pixels is 8 MiB.
    if (scratch.capacity() > kKeepScratchPixels) std::vector<uint32_t>().swap(scratch);
}

} // namespace zrv::compositor::xform

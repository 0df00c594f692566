#include "engine/compositor/frame/present.h"

#include "engine/base/numeric.h"
#include "engine/canvas/blend.h"
#include "engine/compositor/frame/page_canvas.h"
#include "engine/compositor/frame/pixels_avx2.h"
#include "engine/compositor/frame/transform_blit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zrv::compositor::render {

namespace {

void fill_words(uint32_t* p, size_t n, uint32_t v)
{
    std::fill(p, p + n, v);
}

void copy_rgb(uint32_t* out, const uint32_t* src, uint32_t count)
{
    uint32_t x = compose::detail::avx2_available()
        ? uint32_t(compositor::detail::copy_rgb_avx2(out, src, count))
        : 0;
    for (; x < count; ++x)
        out[x] = rgb_of(src[x]);
}

// The page row as output words with a fixed row blended on top, both read once and the output
// written once: the same words as copying the page row and blending the fixed row afterwards.
void copy_blend_rgb(uint32_t* out, const uint32_t* under, const uint32_t* over, uint32_t count)
{
    uint32_t x = compose::detail::avx2_available()
        ? uint32_t(compositor::detail::blend_over_rgb_avx2(out, under, over, count))
        : 0;
    for (; x < count; ++x) {
        const uint32_t px = over[x];
        if (px < 0x01000000u)
            out[x] = rgb_of(under[x]);
        else
            out[x] = px >= 0xFF000000u ? rgb_of(px) : blend_over_output(rgb_of(under[x]), px);
    }
}

// An output row from the first `n` words of raster row `src` and `fill` after them, with the
// raster row `over` (its first `over_n` words) blended on top when given: where the two meet,
// both are read once and each word written once; under an opaque `over`, `src` is not read.
void row_under(uint32_t* out, uint32_t width, const uint32_t* src, uint32_t n, uint32_t fill,
    const uint32_t* over, uint32_t over_n, bool over_opaque = false)
{
    if (over && over_opaque) {
        copy_rgb(out, over, over_n);
        if (n > over_n) copy_rgb(out + over_n, src + over_n, n - over_n);
        const uint32_t right = std::max(n, over_n);
        fill_words(out + right, width - right, fill);
        return;
    }
    const uint32_t both = over ? std::min(n, over_n) : 0;
    if (n) {
        copy_blend_rgb(out, src, over, both);
        copy_rgb(out + both, src + both, n - both);
    }
    fill_words(out + n, width - n, fill);
    if (over && over_n > both) blend_row(out + both, over + both, over_n - both);
}

// Output row `y` from page row `src_row` (which may lie outside the page canvas), with the
// fixed layer's row `over` (its first `over_n` words) blended on top when given.
void page_row(uint32_t* out, const PresentArgs& a, int64_t src_row, const uint32_t* over = nullptr,
    uint32_t over_n = 0, bool over_opaque = false)
{
    const Canvas& page = *a.page;
    if (src_row < 0 || src_row >= int64_t(page.height())) {
        row_under(out, a.width, nullptr, 0, a.page_bg, over, over_n, over_opaque);
        return;
    }
    row_under(out, a.width, page.row(uint32_t(src_row)), std::min(page.width(), a.width), a.page_bg,
        over, over_n, over_opaque);
}

// A row of zero words of at least `n`, per thread: the cleared row a band row is blended over.
const uint32_t* zero_row(uint32_t n)
{
    thread_local std::vector<uint32_t> t_zeros;
    if (t_zeros.size() < n) t_zeros.resize(n, 0);
    return t_zeros.data();
}

// The last step on a finished output row, while it is in cache: the mask's table, when one
// is folded in.
void finish_row(uint32_t* out, const PresentArgs& a)
{
    if (a.dim) a.dim->apply(out, a.width, 0);
}

struct Layout {
    uint32_t content { 0 };
    uint32_t top { 0 };
    bool tabbar_rows { false };
};

Layout layout_of(const PresentArgs& a)
{
    Layout l;
    if (a.has_tabbar && a.tabbar_px <= a.height) {
        l.content = a.height - a.tabbar_px;
        l.tabbar_rows = true;
    } else {
        l.content = a.height;
    }
    l.top = std::min(l.content, a.top_rows);
    return l;
}

bool buffer_fits(std::span<uint32_t> buf, const PresentArgs& a)
{
    return a.page && buf.size() >= size_t(a.width) * a.height;
}

// The rows the navigation band is blended over start from 0, as on the GPU: kept from the
// last frame, a translucent bar would darken them further every frame. With the band's raster
// given, its rows are blended here while the cleared row is still in cache.
void clear_under_band(std::span<uint32_t> buf, const PresentArgs& a, const Layout& l)
{
    const uint32_t end = std::min(a.y1, l.top);
    const uint32_t band_n = a.band ? std::min(a.band->width(), a.width) : 0;
    const uint32_t band_rows = a.band ? a.band->height() : 0;
    for (uint32_t y = a.y0; y < end; ++y) {
        uint32_t* out = &buf[size_t(y) * a.width];
        if (y < band_rows)
            row_under(out, a.width, zero_row(band_n), band_n, 0, a.band->row(y), band_n);
        else
            fill_words(out, a.width, 0);
        finish_row(out, a);
    }
}

} // namespace

uint32_t band_rows_blended(const PresentArgs& a)
{
    return a.band ? std::min(layout_of(a).top, a.band->height()) : 0;
}

uint32_t blend_over_output(uint32_t out, uint32_t px)
{
    const uint32_t a = px >> 24;
    if (a == 0) return out;
    const uint32_t ia = 255 - a;
    const uint32_t r = blend::div255((px & 0xFF) * a + ((out >> 16) & 0xFF) * ia);
    const uint32_t g = blend::div255(((px >> 8) & 0xFF) * a + ((out >> 8) & 0xFF) * ia);
    const uint32_t b = blend::div255(((px >> 16) & 0xFF) * a + (out & 0xFF) * ia);
    return r << 16 | g << 8 | b;
}

void blend_row(uint32_t* out, const uint32_t* src, uint32_t count)
{
    // Fast path: eight words at a time, the same integers; the scalar loop below is the rule.
    uint32_t x = compose::detail::avx2_available()
        ? uint32_t(compositor::detail::blend_row_avx2(out, src, count))
        : 0;
    for (; x < count; ++x) {
        const uint32_t px = src[x];
        if (px < 0x01000000u) continue;
        out[x] = px >= 0xFF000000u ? rgb_of(px) : blend_over_output(out[x], px);
    }
}

void present_to_buffer(std::span<uint32_t> buf, const PresentArgs& a)
{
    if (a.content_shift != 0) {
        present_shifted(buf, a);
        return;
    }
    if (!buffer_fits(buf, a)) return;
    const Layout l = layout_of(a);
    clear_under_band(buf, a, l);

    // The fixed layer's rows, as output rows [fixed_from, fixed_to), over the tab bar where the
    // two meet. Each row is finished before the next, so the fixed row is blended while the row
    // below is still in cache, or in the same pass as the page row.
    uint64_t fixed_from = 0, fixed_to = 0;
    const uint32_t fixed_n = a.fixed ? std::min(a.fixed->width(), a.width) : 0;
    if (a.fixed && a.fixed_rows) {
        const uint32_t below_top = a.height > l.top ? a.height - l.top : 0;
        fixed_from = uint64_t(l.top) + a.fixed_rows->first;
        fixed_to = l.top
            + std::min<uint64_t>(
                { uint64_t(a.fixed_rows->second) + 1, a.fixed->height(), below_top });
    }
    auto fixed_kind = [&](uint32_t y) {
        return a.fixed_kinds ? RowKind(a.fixed_kinds[y - l.top]) : RowKind::Mixed;
    };
    auto fixed_row = [&](uint32_t y) -> const uint32_t* {
        if (y < fixed_from || y >= fixed_to || fixed_kind(y) == RowKind::Clear) return nullptr;
        return a.fixed->row(uint32_t(y - l.top));
    };

    // Page.
    const uint32_t y1 = std::min(a.y1, l.content);
    for (uint32_t y = std::max(a.y0, l.top); y < y1; ++y) {
        uint32_t* out = &buf[size_t(y) * a.width];
        const uint32_t* over = fixed_row(y);
        page_row(out, a, int64_t(y) - l.top + a.scroll_px, over, fixed_n,
            over && fixed_kind(y) == RowKind::Opaque);
        finish_row(out, a);
    }

    // Tab bar. The band's words the raster does not reach become 0, as the GPU leaves them:
    // kept from the last frame they would show a stale bar under a translucent one.
    if (l.tabbar_rows) {
        const uint32_t rows = a.tabbar ? std::min(a.tabbar->height(), a.tabbar_px) : 0;
        const uint32_t n = a.tabbar ? std::min(a.tabbar->width(), a.width) : 0;
        const uint32_t end = std::min(a.y1, a.height);
        for (uint32_t y = std::max(a.y0, l.content); y < end; ++y) {
            uint32_t* out = &buf[size_t(y) * a.width];
            const uint32_t t = y - l.content;
            const uint32_t* over = fixed_row(y);
            const bool opaque = over && fixed_kind(y) == RowKind::Opaque;
            if (t < rows)
                row_under(out, a.width, a.tabbar->row(t), n, 0, over, fixed_n, opaque);
            else
                row_under(out, a.width, nullptr, 0, 0, over, fixed_n, opaque);
            finish_row(out, a);
        }
    }
}

void present_shifted(std::span<uint32_t> buf, const PresentArgs& a)
{
    if (!buffer_fits(buf, a)) return;
    const Layout l = layout_of(a);
    const size_t w = a.width;
    clear_under_band(buf, a, l);
    const uint32_t end = std::min(a.y1, a.height);
    for (uint32_t y = std::max(a.y0, l.top); y < end; ++y) {
        uint32_t* out = &buf[size_t(y) * a.width];
        const uint64_t u = uint64_t(y) + a.content_shift;
        // Behind the keyboard.
        if (u >= a.height) {
            fill_words(out, w, a.page_bg);
            finish_row(out, a);
            continue;
        }
        const uint32_t* over = nullptr;
        const uint32_t over_n = a.fixed ? std::min(a.fixed->width(), a.width) : 0;
        if (a.fixed && a.fixed_rows) {
            const uint64_t f = u - l.top;
            const uint32_t below_top = a.height > l.top ? a.height - l.top : 0;
            const uint64_t f_end = std::min<uint64_t>(
                { uint64_t(a.fixed_rows->second) + 1, a.fixed->height(), below_top });
            if (f >= a.fixed_rows->first && f < f_end) over = a.fixed->row(uint32_t(f));
        }
        if (u < l.content) {
            page_row(out, a, int64_t(u) - l.top + a.scroll_px, over, over_n);
        } else {
            fill_words(out, w, 0);
            const uint64_t t = u - l.content;
            if (a.tabbar && t < std::min(a.tabbar->height(), a.tabbar_px))
                copy_rgb(out, a.tabbar->row(uint32_t(t)), std::min(a.tabbar->width(), a.width));
            if (over) blend_row(out, over, over_n);
        }
        finish_row(out, a);
    }
}

RowSpans row_spans(const Canvas& raster)
{
    RowSpans spans;
    if (raster.width() == 0 || raster.height() == 0) return spans;
    auto extend = [](RowSpan& s, uint32_t y) {
        if (s)
            s->second = y;
        else
            s = std::pair { y, y };
    };
    for (uint32_t y = 0; y < raster.height(); ++y) {
        const uint32_t* r = raster.row(y);
        uint32_t all = 0;
        for (uint32_t x = 0; x < raster.width(); ++x)
            all |= r[x];
        if (all >> 24) extend(spans.alpha, y);
        if (all) extend(spans.ink, y);
    }
    return spans;
}

RowSpan opaque_row_span(const Canvas& raster)
{
    return row_spans(raster).alpha;
}

std::optional<Canvas> pull_indicator_band(uint32_t width, uint32_t height, float scale,
    float gap_logical, bool refreshing, float progress, float phase)
{
    const int64_t rows = std::max<int64_t>(saturate_round<int64_t>(scale * gap_logical), 0);
    if (width == 0 || rows <= 7) return std::nullopt;
    const uint32_t band_h = uint32_t(std::min<int64_t>(height, rows));
    auto band = Canvas::create(width, band_h);
    if (!band) return std::nullopt;
    Canvas canvas = band.release_value();

    const float cx = float(width) / 2.0f;
    const float cy
        = std::max(std::min(float(band_h) / 2.0f, float(rows) - 10.0f * scale), 6.0f * scale);
    const float radius = 3.0f * scale;
    const float spacing = 11.0f * scale;
    for (int i = 0; i < 3; ++i) {
        float alpha;
        if (refreshing) {
            float t = std::fmod(phase - 0.18f * float(i), 1.0f);
            if (t < 0) t += 1.0f;
            alpha = (1.0f - std::fabs(2.0f * t - 1.0f)) * 0.7f + 0.3f;
        } else {
            alpha = std::clamp((progress - float(i) / 3.0f) * 3.0f, 0.0f, 1.0f) * 0.85f;
        }
        if (!(alpha > 0.02f)) continue;
        const uint32_t a = std::min<uint32_t>(saturate_cast<uint32_t>(alpha * 255.0f), 255);
        canvas.fill_circle(0x00888888u | a << 24, true, cx + float(i - 1) * spacing, cy, radius);
    }
    return canvas;
}

void render_pull_indicator(std::span<uint32_t> buf, uint32_t width, uint32_t height, float scale,
    float gap_logical, bool refreshing, float progress, float phase, uint32_t top)
{
    const uint32_t below = height > top ? height - top : 0;
    const auto band
        = pull_indicator_band(width, below, scale, gap_logical, refreshing, progress, phase);
    if (!band) return;
    const uint64_t frame_rows = buf.size() / std::max<uint32_t>(width, 1);
    const uint32_t rows
        = uint32_t(std::min<uint64_t>(band->height(), frame_rows > top ? frame_rows - top : 0));
    const uint32_t n = std::min(band->width(), width);
    for (uint32_t y = 0; y < rows; ++y)
        blend_row(&buf[size_t(top + y) * width], band->row(y), n);
}

} // namespace zrv::compositor::render

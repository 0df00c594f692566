/*
 * Draws blocks of pixel words, masks, coverage bitmaps and flat fills into the canvas rows. The
 * methods first clip their target to draw_bounds(), or in copy_opaque_rows to the canvas edges
 * alone, then shift the source pointer by the amount clipped off and work row by row through
 * par_rows, blend::over or memcpy. Larger jobs hand the clipped row range to par_rows::for_bands,
 * whose callback gets whole canvas rows and the index of the first one. gather_coverage_runs
 * writes no pixels: it packs placed bitmaps into position-independent runs that
 * blend_coverage_runs can later draw at a chosen origin.
 */
#include "engine/canvas/canvas.h"

#include "engine/canvas/blend.h"
#include "engine/canvas/par_rows.h"

#include "engine/base/numeric.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zrv {

namespace {

// Whole source rows in a block: a trailing partial row is ignored.
int64_t rows_in(std::span<const uint32_t> src, uint32_t row_width)
{
    // The test for zero keeps the division defined, and callers then see an empty block. Ten words
    // at a width of 4 give 2 rows.
    return row_width ? int64_t(src.size() / row_width) : 0;
}

// Whether every word has alpha 255. Chunks without an early exit let the compiler vectorise
// the test; this scan runs over every row of every layer blended.
bool all_words_opaque(const uint32_t* p, size_t n)
{
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        // ANDing words keeps the top byte at 0xFF only if it is 0xFF in each of them, so one test
        // answers for 32 words. A single alpha of 254 clears a bit that no later word can set
        // again.
        uint32_t acc = 0xFFFFFFFFu;
        for (size_t k = 0; k < 32; ++k)
            acc &= p[i + k];
        if (!word_is_opaque(acc)) return false;
    }
    uint32_t acc = 0xFFFFFFFFu;
    for (; i < n; ++i)
        acc &= p[i];
    return word_is_opaque(acc);
}

} // namespace

// Blends one source row with its left end at column x. The caller passes the bounds in, so that a
// block such as the one in blend_pixels reads them once. The row is clipped to both the bounds and
// the canvas, in 64 bits because x plus the row length can pass the int32 range.
void Canvas::blend_row_opaque_fast(
    int32_t x, int32_t y, std::span<const uint32_t> row, DrawBounds b)
{
    if (y < b.y0 || y >= b.y1 || y < 0 || int64_t(y) >= int64_t(m_height)) return;
    const int64_t c0 = std::max<int64_t>({ x, b.x0, 0 });
    const int64_t c1
        = std::min<int64_t>({ int64_t(x) + int64_t(row.size()), b.x1, int64_t(m_width) });
    if (c1 <= c0) return;
    // Source word that lands on column c0. With x = -3 and c0 = 0 the first three words are
    // skipped.
    const uint32_t* src = row.data() + (c0 - x);
    const size_t n = size_t(c1 - c0);

    // Trim the transparent ends; a run that is opaque throughout is one block copy.
    size_t first = 0;
    while (first < n && word_is_transparent(src[first]))
        ++first;
    if (first == n) return;
    size_t last = n - 1;
    // Needs no lower limit: src[first] is known not to be transparent, so the scan stops there at
    // the latest.
    while (word_is_transparent(src[last]))
        --last;
    uint32_t* dst = this->row(uint32_t(y)) + c0;
    // A transparent or translucent word inside the trimmed run sends the whole run through
    // blend_line, since a plain copy would overwrite pixels that should show through.
    if (all_words_opaque(src + first, last - first + 1))
        std::memcpy(dst + first, src + first, (last - first + 1) * sizeof(uint32_t));
    else
        par_rows::blend_line(dst + first, src + first, last - first + 1);
}

void Canvas::blend_pixels(int32_t x, int32_t y, std::span<const uint32_t> src, uint32_t row_width)
{
    const int64_t rows = rows_in(src, row_width);
    if (rows == 0) return;
    const DrawBounds b = draw_bounds();
    // Only source rows that land inside the bounds are visited. With y = -5 and b.y0 = 0 the loop
    // starts at row 5. This also keeps y + k within int32 for the cast below.
    const int64_t k0 = std::max<int64_t>(0, int64_t(b.y0) - y);
    const int64_t k1 = std::min<int64_t>(rows, int64_t(b.y1) - y);
    for (int64_t k = k0; k < k1; ++k)
        blend_row_opaque_fast(x, int32_t(y + k), src.subspan(size_t(k) * row_width, row_width), b);
}

void Canvas::blend_pixels_opacity(
    int32_t x, int32_t y, std::span<const uint32_t> src, uint32_t row_width, float opacity)
{
    // Written as a negated comparison so that a NaN opacity is rejected along with zero and
    // negative values.
    if (row_width == 0 || !(opacity > 0)) return;
    const int64_t rows = rows_in(src, row_width);
    const DrawBounds b = draw_bounds();
    const int64_t c0 = std::max<int64_t>(x, b.x0);
    const int64_t c1 = std::min<int64_t>(int64_t(x) + row_width, b.x1);
    const int64_t r0 = std::max<int64_t>(y, b.y0);
    const int64_t r1 = std::min<int64_t>(int64_t(y) + rows, b.y1);
    if (c1 <= c0 || r1 <= r0) return;

    opacity = std::min(opacity, 1.0f);
    // The scaled alpha for each possible source alpha, worked out once so that the pixel loop
    // needs no float arithmetic. At opacity 0.5 a source alpha of 200 becomes 100.
    std::array<uint8_t, 256> table {};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = uint8_t(std::min(saturate_round<int>(float(i) * opacity), 255));

    const uint64_t work = uint64_t(c1 - c0) * uint64_t(r1 - r0);
    const uint32_t width = m_width;
    // A band starts at canvas column 0 and spans the full width, so canvas columns index it
    // directly. The callback writes only through its own band; src and table are just read.
    par_rows::for_bands(pixels(), width, int32_t(r0), int32_t(r1), work,
        [&](std::span<uint32_t> band, int32_t first_row) {
            const size_t band_rows = band.size() / width;
            for (size_t k = 0; k < band_rows; ++k) {
                const int64_t cy = first_row + int64_t(k);
                uint32_t* dst = band.data() + k * width;
                // Source word for column c0 of canvas row cy. Both differences are non-negative
                // because c0 and r0 were clipped to be no less than x and y.
                const uint32_t* s = src.data() + size_t(cy - y) * row_width + size_t(c0 - x);
                for (int64_t cx = c0; cx < c1; ++cx) {
                    const uint32_t sw = s[cx - c0];
                    // The source alpha selects the scaled alpha: 0 leaves the pixel alone, 255
                    // replaces it, and values between are blended with t as the alpha.
                    const uint32_t t = table[sw >> 24];
                    if (t == 0) continue;
                    dst[cx] = t == 255 ? (sw | 0xFF000000u) : blend::over(dst[cx], sw, t);
                }
            }
        });
}

// Blends a single colour through a mask of one byte per pixel, scaling the colour's alpha by the
// mask byte. Rows outside the bounds are skipped, and a trailing partial mask row is ignored by
// the division that counts rows.
void Canvas::blend_mask(
    int32_t x, int32_t y, std::span<const uint8_t> mask, uint32_t mask_width, uint32_t color)
{
    const uint32_t ca = color >> 24;
    if (mask_width == 0 || ca == 0) return;
    const DrawBounds b = draw_bounds();
    const int64_t c0 = std::max<int64_t>(x, b.x0);
    const int64_t c1 = std::min<int64_t>(int64_t(x) + mask_width, b.x1);
    if (c1 <= c0) return;
    const int64_t rows = int64_t(mask.size() / mask_width);
    for (int64_t i = 0; i < rows; ++i) {
        const int64_t cy = int64_t(y) + i;
        if (cy < b.y0 || cy >= b.y1) continue;
        const uint8_t* m = mask.data() + size_t(i) * mask_width;
        uint32_t* dst = row(uint32_t(cy));
        for (int64_t cx = c0; cx < c1; ++cx) {
            // The product is at most 255 * 255 = 65025, and dividing by 255 brings it back to an
            // alpha, rounded down. With ca = 200 and a mask byte of 100, 20000 / 255 gives 78.
            const uint32_t v = ca * m[cx - x];
            // Coverage that rounds below one alpha step draws nothing.
            if (v < 255) continue;
            dst[cx] = blend::over(dst[cx], color, v / 255);
        }
    }
}

// Blends a grid of coverage bytes where columns[c] and rows[r] name the canvas column and row of
// each cell, so a grid can be stretched or have cells skipped. The table turns a coverage byte
// into the alpha used. Rows and columns are drawn in list order, and one listed twice is blended
// twice.
void Canvas::blend_coverage(std::span<const int32_t> columns, std::span<const int32_t> rows,
    std::span<const uint8_t> coverage, std::span<const uint8_t, 256> table, uint32_t color)
{
    if (columns.empty() || rows.empty()) return;
    const DrawBounds b = draw_bounds();
    const size_t ncols = columns.size();
    // Rows without a full set of coverage bytes are dropped: 50 bytes at 8 columns allow 6 rows.
    const size_t nrows = std::min(rows.size(), coverage.size() / ncols);
    // Columns one after another (a glyph at an ordinary position) blend as row runs.
    bool consecutive = true;
    // Compared in 64 bits so that adding 1 to the largest int32 cannot overflow. A single column
    // counts as consecutive.
    for (size_t c = 1; c < ncols && consecutive; ++c)
        consecutive = int64_t(columns[c]) == int64_t(columns[c - 1]) + 1;
    if (consecutive) {
        const int64_t first = columns[0];
        const int64_t lo = std::max<int64_t>(first, b.x0);
        const int64_t hi = std::min<int64_t>(first + int64_t(ncols), b.x1);
        if (lo >= hi) return;
        for (size_t r = 0; r < nrows; ++r) {
            const int32_t cy = rows[r];
            if (cy < b.y0 || cy >= b.y1) continue;
            // The coverage pointer moves on by lo - first, the columns cut off at the left, so
            // that the bytes stay in line with their pixels.
            par_rows::coverage_line(row(uint32_t(cy)) + lo,
                coverage.data() + r * ncols + size_t(lo - first), table.data(), size_t(hi - lo),
                color);
        }
        return;
    }
    for (size_t r = 0; r < nrows; ++r) {
        const int32_t cy = rows[r];
        if (cy < b.y0 || cy >= b.y1) continue;
        uint32_t* dst = row(uint32_t(cy));
        const uint8_t* cov = coverage.data() + r * ncols;
        // Columns may jump or repeat here, so each one is tested against the bounds by itself.
        for (size_t c = 0; c < ncols; ++c) {
            const int32_t cx = columns[c];
            if (cx < b.x0 || cx >= b.x1) continue;
            const uint32_t t = table[cov[c]];
            if (t == 0) continue;
            dst[cx] = t == 255 ? (color | 0xFF000000u) : blend::over(dst[cx], color, t);
        }
    }
}

namespace {

// Half-open box in canvas coordinates: bottom and right lie one past the last row and column. The
// 64-bit fields leave room for a position plus a size beyond int32.
struct PlacedBox {
    int64_t top, bottom, left, right;
};

// The box the bitmaps cover (rows a bitmap's data lacks left out); empty when none has pixels.
PlacedBox placed_box(std::span<const Canvas::PlacedCoverage> placed)
{
    // Starts inside out, so the first bitmap sets all four sides. If none does, top stays above
    // bottom and the callers' top >= bottom test treats the box as empty.
    PlacedBox box { INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN };
    for (const Canvas::PlacedCoverage& p : placed) {
        if (p.width == 0 || p.height == 0) continue;
        // Counts only rows the data fully holds. A bitmap of width 8 and height 10 with 50 bytes
        // counts as 6 rows.
        const int64_t rows = std::min<int64_t>(p.height, int64_t(p.coverage.size() / p.width));
        box.top = std::min<int64_t>(box.top, p.y);
        box.bottom = std::max<int64_t>(box.bottom, int64_t(p.y) + rows);
        box.left = std::min<int64_t>(box.left, p.x);
        box.right = std::max<int64_t>(box.right, int64_t(p.x) + p.width);
    }
    return box;
}

} // namespace

// Draws many bitmaps by canvas row instead of one bitmap after another, so the work on a row is
// finished before the next row starts. Within a row the bitmaps are taken in list order, which
// decides the result where they overlap.
void Canvas::blend_coverage_rows(
    std::span<const PlacedCoverage> placed, std::span<const uint8_t, 256> table, uint32_t color)
{
    const DrawBounds b = draw_bounds();
    // Plain variables, not a structured binding: the lambdas below capture them.
    const PlacedBox box = placed_box(placed);
    const int64_t top = std::max<int64_t>(box.top, b.y0);
    const int64_t bottom = std::min<int64_t>(box.bottom, b.y1);
    const int64_t left = std::max<int64_t>(box.left, b.x0);
    const int64_t right = std::min<int64_t>(box.right, b.x1);
    if (top >= bottom || left >= right) return;
    // Where coverage 0 keeps the pixel, the bitmaps of a row that follow one another to the
    // right without overlapping are blended as one run, the gaps between them as coverage 0;
    // a bitmap reaching back into the run ends the run first, so pixels under several bitmaps
    // still take them in order.
    const bool merge = table[0] == 0;
    // Scratch for one row, where index 0 stands for canvas column left. It only grows and keeps
    // its old bytes between rows and calls, so everything in a run, gaps included, must be written
    // before it is flushed.
    thread_local std::vector<uint8_t> t_run;
    std::vector<uint8_t>& run = t_run;
    if (merge && run.size() < size_t(right - left)) run.resize(size_t(right - left));
    for (int64_t y = top; y < bottom; ++y) {
        uint32_t* dst = row(uint32_t(y));
        // The next row is a stride away, beyond the hardware prefetcher: its lines are asked
        // for while this row blends.
        if (y + 1 < bottom) {
            const uint32_t* next = row(uint32_t(y + 1));
            // Steps of 16 words are 64 bytes, a common cache line size. The extra request after
            // the loop covers the last pixel, which can sit on a further line when the row start
            // is not aligned.
            for (int64_t c = left; c < right; c += 16)
                __builtin_prefetch(next + c, 1);
            __builtin_prefetch(next + right - 1, 1);
        }
        // Canvas columns of the open run, end exclusive; equal values mean that no run is open.
        int64_t run_lo = 0, run_hi = 0;
        auto flush = [&] {
            if (run_hi > run_lo)
                par_rows::coverage_line(dst + run_lo, run.data() + (run_lo - left), table.data(),
                    size_t(run_hi - run_lo), color);
            run_lo = run_hi = 0;
        };
        for (const PlacedCoverage& p : placed) {
            if (y < p.y || p.width == 0) continue;
            const uint64_t r = uint64_t(y - p.y);
            // Skips a bitmap that ends above this row or whose data does not hold the whole row.
            if (r >= p.height || (r + 1) * p.width > p.coverage.size()) continue;
            const int64_t lo = std::max<int64_t>(p.x, b.x0);
            const int64_t hi = std::min<int64_t>(int64_t(p.x) + p.width, b.x1);
            if (lo >= hi) continue;
            const uint8_t* src = p.coverage.data() + r * p.width + size_t(lo - p.x);
            // With a nonzero table[0], filling a gap with coverage 0 would paint pixels that no
            // bitmap covers, so each bitmap is drawn separately.
            if (!merge) {
                par_rows::coverage_line(dst + lo, src, table.data(), size_t(hi - lo), color);
                continue;
            }
            // Bitmaps at columns 10 to 18 and 20 to 28, ends exclusive, share the run 10 to 28
            // with columns 18 and 19 zeroed. A third one starting at 26 overlaps, so that run is
            // drawn first and a new one opens at 26. Touching ends, lo == run_hi, do not break a
            // run.
            if (run_hi > run_lo && lo < run_hi) flush();
            if (run_hi == run_lo) run_lo = run_hi = lo;
            std::memset(run.data() + (run_hi - left), 0, size_t(lo - run_hi));
            std::memcpy(run.data() + (lo - left), src, size_t(hi - lo));
            run_hi = hi;
        }
        flush();
    }
}

// Turns placed bitmaps into runs whose positions are relative to the origin, so the result can be
// drawn elsewhere without the bitmaps. An empty box gives an empty result, while offsets that do
// not fit int32 give nullopt. Zero coverage is trimmed from the run ends, so drawing the runs
// matches blend_coverage_rows only for a table whose entry 0 is 0.
std::optional<Canvas::CoverageRuns> Canvas::gather_coverage_runs(
    std::span<const PlacedCoverage> placed, int32_t origin_x, int32_t origin_y)
{
    CoverageRuns out;
    const PlacedBox box = placed_box(placed);
    const int64_t top = box.top, bottom = box.bottom, left = box.left, right = box.right;
    if (top >= bottom || left >= right) return out;
    auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    if (!fits(top - origin_y) || !fits(bottom - origin_y) || !fits(left - origin_x)
        || !fits(right - origin_x) || right - left > INT32_MAX)
        return std::nullopt;
    // The runs blend_coverage_rows forms with nothing clipped: bitmaps that follow one another
    // to the right without overlapping share a run, gaps as coverage 0.
    std::vector<uint8_t> run(size_t(right - left));
    for (int64_t y = top; y < bottom; ++y) {
        int64_t run_lo = 0, run_hi = 0;
        // Closes the open run and stores it without its outer zeros; zeros inside remain. Bytes 0
        // 0 9 40 0 starting at column 12 become a run of length 2 at column 14. A run of zeros
        // alone stores nothing.
        auto flush = [&] {
            const uint8_t* first = run.data() + (run_lo - left);
            const uint8_t* last = run.data() + (run_hi - left);
            while (first < last && *first == 0)
                ++first;
            while (last > first && last[-1] == 0)
                --last;
            run_lo = run_hi = 0;
            if (first == last) return;
            if (out.bytes.size() + size_t(last - first) > size_t(INT32_MAX)) return;
            // The offset is the size of bytes before the insert below, which is where this run's
            // coverage will begin, so the two steps must keep this order.
            out.runs.push_back(
                { int32_t(y - origin_y), int32_t(left + (first - run.data()) - origin_x),
                    uint32_t(last - first), uint32_t(out.bytes.size()) });
            out.bytes.insert(out.bytes.end(), first, last);
        };
        for (const PlacedCoverage& p : placed) {
            if (y < p.y || p.width == 0) continue;
            const uint64_t r = uint64_t(y - p.y);
            if (r >= p.height || (r + 1) * p.width > p.coverage.size()) continue;
            // No clipping is applied, so lo and hi stay within the box and the buffer of its width
            // holds the whole row.
            const int64_t lo = p.x, hi = int64_t(p.x) + p.width;
            if (run_hi > run_lo && lo < run_hi) flush();
            if (run_hi == run_lo) run_lo = run_hi = lo;
            std::memset(run.data() + (run_hi - left), 0, size_t(lo - run_hi));
            std::memcpy(run.data() + (lo - left), p.coverage.data() + r * p.width, p.width);
            run_hi = hi;
        }
        // This flush has no test for an empty run. Columns reset to 0 would form pointers outside
        // the buffer whenever left is not 0, so it is called only while a run is open.
        if (run_hi > run_lo) flush();
    }
    if (out.bytes.size() >= size_t(INT32_MAX)) return std::nullopt;
    return out;
}

// Draws gathered runs with their origin placed at (x, y), clipping each to the bounds. Each run's
// offset and length must describe a range inside runs.bytes, as gather_coverage_runs writes them.
void Canvas::blend_coverage_runs(const CoverageRuns& runs, int32_t x, int32_t y,
    std::span<const uint8_t, 256> table, uint32_t color)
{
    const DrawBounds b = draw_bounds();
    const size_t n = runs.runs.size();
    for (size_t i = 0; i < n; ++i) {
        const CoverageRuns::Run& run = runs.runs[i];
        const int64_t cy = int64_t(y) + run.dy;
        if (cy < b.y0 || cy >= b.y1) continue;
        // With x = -4, dx = 1 and length 10, the run starts at column -3. If b.x0 is 0, three
        // bytes are skipped and up to seven pixels are drawn.
        const int64_t start = int64_t(x) + run.dx;
        const int64_t lo = std::max<int64_t>(start, b.x0);
        const int64_t hi = std::min<int64_t>(start + run.length, b.x1);
        if (lo >= hi) continue;
        // The next row is a stride away, beyond the hardware prefetcher: its lines are asked
        // for while this row blends.
        if (i + 1 < n && runs.runs[i + 1].dy != run.dy) {
            // Reached only when the next run lies on another row, and only that run's clipped
            // columns are requested. Gathered runs come in row order, so this happens once per
            // change of row.
            const CoverageRuns::Run& next = runs.runs[i + 1];
            const int64_t ny = int64_t(y) + next.dy;
            const int64_t nlo = std::max<int64_t>(int64_t(x) + next.dx, b.x0);
            const int64_t nhi = std::min<int64_t>(int64_t(x) + next.dx + next.length, b.x1);
            if (ny >= b.y0 && ny < b.y1 && nlo < nhi) {
                const uint32_t* at = row(uint32_t(ny));
                for (int64_t c = nlo; c < nhi; c += 16)
                    __builtin_prefetch(at + c, 1);
                __builtin_prefetch(at + nhi - 1, 1);
            }
        }
        par_rows::coverage_line(row(uint32_t(cy)) + lo,
            runs.bytes.data() + run.offset + size_t(lo - start), table.data(), size_t(hi - lo),
            color);
    }
}

// Stores the source words unchanged, with no blending and no look at their alpha. It clips to the
// canvas edges only, so it also writes outside draw_bounds(), unlike copy_opaque_pixels.
void Canvas::copy_opaque_rows(
    int32_t x, int32_t y, std::span<const uint32_t> src, uint32_t row_width)
{
    const int64_t rows = rows_in(src, row_width);
    const int64_t c0 = std::max<int64_t>(x, 0);
    const int64_t c1 = std::min<int64_t>(int64_t(x) + row_width, m_width);
    if (rows == 0 || c1 <= c0) return;
    for (int64_t k = 0; k < rows; ++k) {
        const int64_t cy = int64_t(y) + k;
        if (cy < 0 || cy >= int64_t(m_height)) continue;
        std::memcpy(row(uint32_t(cy)) + c0, src.data() + size_t(k) * row_width + size_t(c0 - x),
            size_t(c1 - c0) * sizeof(uint32_t));
    }
}

// Overwrites pixels like copy_opaque_rows, but stays within draw_bounds().
void Canvas::copy_opaque_pixels(
    int32_t x, int32_t y, std::span<const uint32_t> src, uint32_t row_width)
{
    const int64_t rows = rows_in(src, row_width);
    const DrawBounds b = draw_bounds();
    const int64_t c0 = std::max<int64_t>(x, b.x0);
    const int64_t c1 = std::min<int64_t>(int64_t(x) + row_width, b.x1);
    if (rows == 0 || c1 <= c0) return;
    for (int64_t k = 0; k < rows; ++k) {
        const int64_t cy = int64_t(y) + k;
        if (cy < b.y0 || cy >= b.y1) continue;
        std::memcpy(row(uint32_t(cy)) + c0, src.data() + size_t(k) * row_width + size_t(c0 - x),
            size_t(c1 - c0) * sizeof(uint32_t));
    }
}

// Fills columns x0 up to but not including x1 on one row; an empty or reversed range draws
// nothing.
void Canvas::fill_span(int32_t x0, int32_t x1, int32_t y, uint32_t color)
{
    if (word_is_transparent(color)) return;
    const DrawBounds b = draw_bounds();
    if (y < b.y0 || y >= b.y1) return;
    const int32_t c0 = std::max(x0, b.x0);
    const int32_t c1 = std::min(x1, b.x1);
    if (c1 <= c0) return;
    par_rows::fill_line({ row(uint32_t(y)) + c0, size_t(c1 - c0) }, color);
}

// Fills the same column range on several rows, each with its own colour. Consecutive rows go
// through bands, because a row's colour can then be found by subtraction; other lists are walked
// in order, so a row listed twice is filled twice.
void Canvas::fill_rows(int32_t x0, int32_t x1, std::span<const RowColor> rows)
{
    if (rows.empty()) return;
    const DrawBounds b = draw_bounds();
    const int32_t c0 = std::max(x0, b.x0);
    const int32_t c1 = std::min(x1, b.x1);

    bool consecutive = true;
    for (size_t i = 1; i < rows.size(); ++i) {
        // Compares each entry with the first, so 5, 6, 7 passes while 5, 7 or 6, 5 does not.
        if (int64_t(rows[i].row) != int64_t(rows[0].row) + int64_t(i)) {
            consecutive = false;
            break;
        }
    }
    if (!consecutive) {
        if (c1 <= c0) return;
        for (const RowColor& rc : rows) {
            const uint32_t color = rc.color.word();
            if (rc.row < b.y0 || rc.row >= b.y1 || word_is_transparent(color)) continue;
            par_rows::fill_line({ row(uint32_t(rc.row)) + c0, size_t(c1 - c0) }, color);
        }
        return;
    }

    const int64_t first = rows.front().row;
    const int64_t r0 = std::max<int64_t>(first, b.y0);
    const int64_t r1 = std::min<int64_t>(first + int64_t(rows.size()), b.y1);
    if (c1 <= c0 || r1 <= r0) return;
    const uint32_t width = m_width;
    par_rows::for_bands(pixels(), width, int32_t(r0), int32_t(r1),
        uint64_t(c1 - c0) * uint64_t(r1 - r0), [&](std::span<uint32_t> band, int32_t first_row) {
            const size_t band_rows = band.size() / width;
            for (size_t k = 0; k < band_rows; ++k) {
                // Converts the band's row back to a list index. With a first row of -2 and r0 = 0,
                // canvas row 0 takes the colour of entry 2.
                const int64_t r = first_row + int64_t(k);
                par_rows::fill_line(band.subspan(k * width + size_t(c0), size_t(c1 - c0)),
                    rows[size_t(r - first)].color.word());
            }
        });
}

// Blends rows made on demand: for each clipped row the producer gets the canvas row, the first
// column, the number of pixels wanted and an empty vector to fill. It is asked only for the
// visible part, so it must start its output at c0, not at x0.
void Canvas::blend_rows_with(
    int32_t x0, int32_t x1, int32_t y0, int32_t y1, const RowProducer& producer)
{
    const DrawBounds b = draw_bounds();
    const int32_t r0 = std::max(y0, b.y0);
    const int32_t r1 = std::min(y1, b.y1);
    const int32_t c0 = std::max(x0, b.x0);
    const int32_t c1 = std::min(x1, b.x1);
    if (r1 <= r0 || c1 <= c0) return;
    const uint32_t width = m_width;
    const size_t span = size_t(c1 - c0);
    par_rows::for_bands(pixels(), width, r0, r1, uint64_t(span) * uint64_t(r1 - r0),
        [&](std::span<uint32_t> band, int32_t first_row) {
            // Each callback has its own buffer, while the producer is shared by all bands.
            // Clearing between rows keeps the reserved storage.
            std::vector<uint32_t> scratch;
            scratch.reserve(span);
            const size_t band_rows = band.size() / width;
            for (size_t k = 0; k < band_rows; ++k) {
                scratch.clear();
                producer(first_row + int32_t(k), c0, span, scratch);
                // Surplus words are ignored so that they cannot run past c1, and a short row
                // leaves the remaining pixels on its right untouched.
                const size_t n = std::min(scratch.size(), span);
                par_rows::blend_line(band.data() + k * width + size_t(c0), scratch.data(), n);
            }
        });
}

} // namespace zrv

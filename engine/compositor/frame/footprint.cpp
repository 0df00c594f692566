/*
 * Makes 256-entry brightness tables, applies them to the colour bytes of pixel rows, and keeps the
 * record of rows and table that composition steps add up. A request to apply a table is clipped to
 * the buffer, split into bands of rows and run through a RowTable, which picks a multiply form
 * that reproduces the table exactly or falls back to lookup. Two per-thread values are shared
 * between calls: the last RowTable made, and a mark saying that one coming application has already
 * been done.
 */
#include "engine/compositor/frame/footprint.h"

#include "engine/base/numeric.h"
#include "engine/compositor/frame/bands.h"
#include "engine/compositor/frame/pixels_avx2.h"
#include "engine/compositor/frame/transform_blit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zrv::compositor {

namespace {

// Floor and ceiling of a / b for b > 0, for any sign of a.
int64_t floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}

int64_t ceil_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && (a > 0)) ++q;
    return q;
}

// Uses the same 32-bit wrapping arithmetic as the pixel loop, so a pair that passes gives the
// table's entry for all 256 byte values.
bool verify(const DimTable& table, uint32_t mul, uint32_t add)
{
    for (uint32_t v = 0; v < 256; ++v) {
        if (((add + mul * v) >> 16) != table[v]) return false;
    }
    return true;
}

// The mul interval for a fixed add: entry * 65536 - add <= mul * v <= entry * 65536 + 65535 - add.
std::optional<uint32_t> slope_for_offset(const DimTable& table, int64_t add)
{
    int64_t lo = 0;
    int64_t hi = 65536;
    // v = 0 puts no bound on mul; the caller has already checked that entry 0 is 0, which both of
    // its fixed adds satisfy.
    for (int64_t v = 1; v < 256; ++v) {
        const int64_t e = int64_t(table[size_t(v)]) * 65536;
        lo = std::max(lo, ceil_div(e - add, v));
        hi = std::min(hi, floor_div(e + 65535 - add, v));
    }
    if (lo > hi) return std::nullopt;
    // Any value in lo..hi works. For the identity table with add 0, every v asks for at least
    // 65536, which is why hi starts there and not at 65535.
    return uint32_t(lo);
}

// The interval of add for a given mul, as (lower end, width); width < 0 means empty.
std::pair<int64_t, int64_t> offset_interval(const DimTable& table, int64_t mul)
{
    int64_t lo = std::numeric_limits<int64_t>::min();
    int64_t hi = std::numeric_limits<int64_t>::max();
    for (int64_t v = 0; v < 256; ++v) {
        const int64_t e = int64_t(table[size_t(v)]) * 65536;
        lo = std::max(lo, e - mul * v);
        hi = std::min(hi, e + 65535 - mul * v);
    }
    return { lo, hi - lo };
}

} // namespace

// Adding 0.5 before the cut rounds to nearest: k = 0.5 takes 3 to 2, where lut_trunc takes it to
// 1. With k in 0..1 the results stay within a byte.
DimTable lut_round(float k)
{
    DimTable t {};
    for (uint32_t v = 0; v < 256; ++v)
        t[v] = uint8_t(saturate_cast<uint32_t>(float(v) * k + 0.5f));
    return t;
}

DimTable lut_trunc(float k)
{
    DimTable t {};
    for (uint32_t v = 0; v < 256; ++v)
        t[v] = uint8_t(saturate_cast<uint32_t>(float(v) * k));
    return t;
}

// Looks for mul and add with (add + mul * v) >> 16 equal to the entry for every v, and returns
// none if there is no such pair or entry 0 is not 0.
std::optional<LinearLut> LinearLut::fit(const DimTable& table)
{
    if (table[0] != 0) return std::nullopt;

    // Without offset, then with half an offset: the two forms the mask builders produce.
    for (int64_t add : { int64_t(0), int64_t(32768) }) {
        // Halving shows both forms: lut_trunc(0.5) fits mul 32768 with add 0, while lut_round(0.5)
        // fails with add 0 and fits mul 32768 with add 32768.
        if (auto mul = slope_for_offset(table, add); mul && verify(table, *mul, uint32_t(add)))
            return LinearLut { *mul, uint32_t(add) };
    }

    // General: the width of the add interval is concave in mul, so a ternary search finds its
    // widest point.
    int64_t lo = 0;
    int64_t hi = 65535;
    while (hi - lo + 1 >= 3) {
        const int64_t m1 = lo + (hi - lo) / 3;
        const int64_t m2 = hi - (hi - lo) / 3;
        // If m1 is narrower than m2 the widest point lies right of m1; otherwise a widest point
        // remains left of m2. The range shrinks each time until at most two candidates are left
        // for the scan below.
        if (offset_interval(table, m1).second < offset_interval(table, m2).second)
            lo = m1 + 1;
        else
            hi = m2 - 1;
    }
    int64_t best_mul = lo;
    int64_t best_width = std::numeric_limits<int64_t>::min();
    for (int64_t m = lo; m <= hi; ++m) {
        const int64_t width = offset_interval(table, m).second;
        if (width >= best_width) {
            best_width = width;
            best_mul = m;
        }
    }
    // A negative width even at the widest point means no mul has a matching add.
    if (best_width < 0) return std::nullopt;
    const int64_t add = offset_interval(table, best_mul).first;
    // Wrapping arithmetic: the add's low 32 bits are what the form uses.
    const uint32_t add32 = uint32_t(uint64_t(add));
    if (!verify(table, uint32_t(best_mul), add32)) return std::nullopt;
    return LinearLut { uint32_t(best_mul), add32 };
}

void LinearLut::apply_from(
    std::span<const uint32_t> src, std::span<uint32_t> dst, uint8_t top) const
{
    const size_t n = std::min(src.size(), dst.size());
    const uint32_t hi = uint32_t(top) << 24;
    const uint32_t m = mul;
    const uint32_t a = add;
    // Fast path: eight words at a time with the same wrapping arithmetic.
    size_t i = compose::detail::avx2_available()
        ? detail::apply_linear_avx2(src.data(), dst.data(), n, m, a, top)
        : 0;
    // Finishes the words the fast path left, or does all of them when it did not run.
    for (; i < n; ++i) {
        const uint32_t w = src[i];
        const uint32_t r = (a + m * ((w >> 16) & 0xFF)) >> 16;
        const uint32_t g = (a + m * ((w >> 8) & 0xFF)) >> 16;
        const uint32_t b = (a + m * (w & 0xFF)) >> 16;
        dst[i] = hi | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
    }
}

void apply_table_lookup(
    std::span<const uint32_t> src, std::span<uint32_t> dst, const DimTable& table, uint8_t top)
{
    const size_t n = std::min(src.size(), dst.size());
    const uint32_t hi = uint32_t(top) << 24;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t w = src[i];
        dst[i] = hi | uint32_t(table[(w >> 16) & 0xFF]) << 16
            | uint32_t(table[(w >> 8) & 0xFF]) << 8 | table[w & 0xFF];
    }
}

// Keeps one covering range, not a list: adding 50..60 to 10..20 gives 10..60, gap included.
void Footprint::add_rows(uint32_t start, uint32_t end)
{
    if (rows)
        rows = std::pair { std::min(rows->first, start), std::max(rows->second, end) };
    else
        rows = std::pair { start, end };
}

void Footprint::then(const Footprint& later)
{
    full = full || later.full;
    if (later.lut) {
        if (lut) {
            DimTable combined {};
            // The earlier table runs first and its result indexes the later one: if this maps 200
            // to 100 and later maps 100 to 50, the combined table maps 200 to 50.
            for (size_t v = 0; v < 256; ++v)
                combined[v] = (*later.lut)[(*lut)[v]];
            lut = combined;
        } else {
            lut = later.lut;
        }
    }
    if (later.rows) add_rows(later.rows->first, later.rows->second);
}

// Puts g after the table held so far and leaves the recorded rows alone.
void Footprint::dim(const DimTable& g)
{
    if (lut) {
        DimTable combined {};
        for (size_t v = 0; v < 256; ++v)
            combined[v] = g[(*lut)[v]];
        lut = combined;
    } else {
        lut = g;
    }
}

// Widens the span by a row on each side and clips it to the height: a = 10.4, b = 20.2, h = 100
// records rows 9..22. Non-finite bounds, or a span wholly outside, record nothing.
void Footprint::touch(float a, float b, uint32_t h)
{
    if (!std::isfinite(a) || !std::isfinite(b)) return;
    const int64_t hh = h;
    const int64_t start = std::clamp<int64_t>(saturate_floor<int64_t>(a) - 1, 0, hh);
    const int64_t end = std::clamp<int64_t>(saturate_ceil<int64_t>(b) + 1, 0, hh);
    if (start < end) add_rows(uint32_t(start), uint32_t(end));
}

namespace {

std::pair<size_t, size_t> word_range(size_t len, uint32_t width, uint32_t y0, uint32_t y1)
{
    const size_t start = std::min<size_t>(size_t(width) * y0, len);
    const size_t end = std::min<size_t>(size_t(width) * y1, len);
    // Reversed rows give an empty range, so end - start cannot wrap in the caller.
    return { start, std::max(start, end) };
}

} // namespace

namespace {

// Applies the table to words [start, end) in bands of rows, spread over the pool when large.
void apply_banded(std::span<const uint32_t> src, std::span<uint32_t> dst, uint32_t width,
    size_t start, size_t end, const DimTable& table, uint8_t top)
{
    if (start >= end) return;
    // Fitting a table's vector form takes a few microseconds; a mask keeps its table from frame
    // to frame, so the last one made on this thread is kept.
    thread_local std::optional<RowTable> t_last;
    if (!t_last || t_last->table() != table) t_last.emplace(table);
    // Bound to a plain reference on the calling thread: the lambda may run on pool threads, where
    // naming t_last would reach that thread's own copy.
    const RowTable& rows_table = *t_last;
    auto words = [&](size_t a, size_t b) {
        rows_table.apply_from(src.subspan(a, b - a), dst.subspan(a, b - a), top);
    };
    if (width == 0) return words(start, end);
    // Rounded up so that a partial last row, left when the buffer ends mid-row, still gets a band;
    // the min below clips it to end.
    const uint32_t rows = uint32_t(std::min<size_t>((end - start + width - 1) / width, UINT32_MAX));
    for_row_bands(0, rows, width, [&](uint32_t a, uint32_t b) {
        words(start + size_t(a) * width, std::min(end, start + size_t(b) * width));
    });
}

// Describes one table application by all its arguments, so that only an identical apply_lut call
// on the same thread is skipped.
struct AppliedMark {
    const uint32_t* buf { nullptr };
    uint32_t width { 0 };
    uint32_t y0 { 0 };
    uint32_t y1 { 0 };
    DimTable table {};
    uint8_t top { 0 };
    bool taken { false };
};

thread_local std::optional<AppliedMark> t_applied;

// True once for the call the mark describes.
bool skip_marked(const uint32_t* buf, uint32_t width, uint32_t y0, uint32_t y1,
    const DimTable& table, uint8_t top)
{
    // Once taken, the mark no longer matches, so a second identical call does apply the table. A
    // call that differs leaves the mark waiting.
    if (!t_applied || t_applied->taken) return false;
    const AppliedMark& m = *t_applied;
    if (m.buf != buf || m.width != width || m.y0 != y0 || m.y1 != y1 || m.top != top
        || m.table != table)
        return false;
    t_applied->taken = true;
    return true;
}

} // namespace

RowTable::RowTable(const DimTable& table)
    : m_table(table)
    , m_rounding(fit_rounding(table))
    , m_fit(LinearLut::fit(table))
{
}

// Finds m for the form (v * m + 16384) >> 15, with m limited to the positive signed 16-bit range.
// The identity table still fits although 32768 is out of range: m = 32704 takes 255 to 255.
std::optional<uint32_t> RowTable::fit_rounding(const DimTable& table)
{
    // t * 32768 <= v * m + 16384 <= t * 32768 + 32767 for every v: an interval of m per v.
    if (table[0] != 0) return std::nullopt;
    int64_t lo = 0;
    int64_t hi = 0x7FFF;
    for (int64_t v = 1; v < 256; ++v) {
        const int64_t e = int64_t(table[size_t(v)]) * 32768;
        lo = std::max(lo, ceil_div(e - 16384, v));
        hi = std::min(hi, floor_div(e + 16383, v));
    }
    if (lo > hi) return std::nullopt;
    return uint32_t(lo);
}

void RowTable::apply_from(std::span<const uint32_t> src, std::span<uint32_t> dst, uint8_t top) const
{
    const size_t n = std::min(src.size(), dst.size());
    const size_t done = m_rounding && compose::detail::avx2_available()
        ? detail::apply_rounding_avx2(src.data(), dst.data(), n, *m_rounding, top)
        : 0;
    // The rest, or everything if the rounding form did not run, goes through the linear form or
    // the lookup. Each yields the table's own entries, so no seam shows where one takes over.
    src = src.subspan(done, n - done);
    dst = dst.subspan(done, n - done);
    if (m_fit)
        m_fit->apply_from(src, dst, top);
    else
        apply_table_lookup(src, dst, m_table, top);
}

void RowTable::apply(uint32_t* row, size_t count, uint8_t top) const
{
    apply_from({ row, count }, { row, count }, top);
}

// Call order on one thread is mark_applied, then the matching apply_lut, then take_applied. A new
// mark replaces any earlier one.
void Footprint::mark_applied(const uint32_t* buf, uint32_t width, uint32_t y0, uint32_t y1,
    const DimTable& table, uint8_t top)
{
    t_applied = AppliedMark { buf, width, y0, y1, table, top, false };
}

// Tells whether the marked call came and was skipped, and clears the mark either way so it cannot
// swallow a later call.
bool Footprint::take_applied()
{
    const bool taken = t_applied && t_applied->taken;
    t_applied.reset();
    return taken;
}

void Footprint::apply_lut(std::span<uint32_t> buf, uint32_t width, uint32_t y0, uint32_t y1,
    const DimTable& table, uint8_t top)
{
    if (skip_marked(buf.data(), width, y0, y1, table, top)) return;
    const auto [start, end] = word_range(buf.size(), width, y0, y1);
    apply_banded(buf, buf, width, start, end, table, top);
}

void Footprint::apply_lut_from(std::span<const uint32_t> src, std::span<uint32_t> dst,
    uint32_t width, uint32_t y0, uint32_t y1, const DimTable& table, uint8_t top)
{
    // Clipped to the shorter buffer, since the same word range is used in both. This path does not
    // consult the mark.
    const auto [start, end] = word_range(std::min(src.size(), dst.size()), width, y0, y1);
    apply_banded(src, dst, width, start, end, table, top);
}

} // namespace zrv::compositor

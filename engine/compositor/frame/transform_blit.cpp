#include "engine/compositor/frame/transform_blit.h"

#include "engine/base/env.h"
#include "engine/base/numeric.h"
#include "engine/canvas/blend.h"
#include "engine/compositor/blit_pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <vector>

namespace zrv::compose {

namespace {

constexpr float kDegToRad = 0.017453292f;

bool finite(float v)
{
    return std::isfinite(v);
}

bool finite(Point p)
{
    return finite(p.x) && finite(p.y);
}

uint32_t round_channel(float v)
{
    // Halves away from zero; out-of-range values clamp.
    const float r = std::round(v);
    if (!(r > 0.0f)) return 0;
    if (r >= 255.0f) return 255;
    return uint32_t(r);
}

} // namespace

bool Transform::is_finite() const
{
    return finite(scale_x) && finite(scale_y) && finite(rotate) && finite(skew_x) && finite(skew_y)
        && finite(translate_x) && finite(translate_y);
}

Linear linear_part(const Transform& t)
{
    const float kx = std::tan(t.skew_x * kDegToRad);
    const float ky = std::tan(t.skew_y * kDegToRad);
    const float a1 = t.scale_x;
    const float b1 = t.scale_x * kx;
    const float c1 = t.scale_y * ky;
    const float d1 = t.scale_y;
    const float angle = t.rotate * kDegToRad;
    const float cs = std::cos(angle);
    const float sn = std::sin(angle);
    return { cs * a1 - sn * c1, cs * b1 - sn * d1, sn * a1 + cs * c1, sn * b1 + cs * d1 };
}

bool is_translate_only(const Transform& t)
{
    return std::fabs(t.scale_x - 1) < 0.001f && std::fabs(t.scale_y - 1) < 0.001f
        && std::fabs(t.rotate) < 0.001f && std::fabs(t.skew_x) < 0.001f
        && std::fabs(t.skew_y) < 0.001f;
}

bool is_identity(const Transform& t)
{
    return is_translate_only(t) && std::fabs(t.translate_x) < 0.001f
        && std::fabs(t.translate_y) < 0.001f;
}

int32_t transform_padding(float w, float h, const Transform& t)
{
    const float scale_margin
        = std::max(std::max(std::fabs(t.scale_x), std::fabs(t.scale_y)) - 1.0f, 0.0f)
        * std::max(w, h) / 2.0f;
    float rotate_margin = 0;
    if (std::fabs(t.rotate) >= 0.001f || std::fabs(t.skew_x) >= 0.001f
        || std::fabs(t.skew_y) >= 0.001f)
        rotate_margin = (std::sqrt(w * w + h * h) - std::min(w, h)) / 2.0f;
    return saturate_ceil<int32_t>(std::max(scale_margin, rotate_margin) + 2.0f);
}

Bounds transformed_bounds(float sw, float sh, Point src_pos, Point center, const Transform& t)
{
    const Linear l = linear_part(t);
    const Point corners[4] = {
        { src_pos.x, src_pos.y },
        { src_pos.x + sw, src_pos.y },
        { src_pos.x, src_pos.y + sh },
        { src_pos.x + sw, src_pos.y + sh },
    };
    Bounds b { INFINITY, INFINITY, -INFINITY, -INFINITY };
    for (const Point& p : corners) {
        const float dx = p.x - center.x;
        const float dy = p.y - center.y;
        const float x = center.x + (l.a * dx + l.b * dy) + t.translate_x;
        const float y = center.y + (l.c * dx + l.d * dy) + t.translate_y;
        b.min_x = std::min(b.min_x, x);
        b.max_x = std::max(b.max_x, x);
        b.min_y = std::min(b.min_y, y);
        b.max_y = std::max(b.max_y, y);
    }
    return b;
}

namespace {

// The inverse of the linear part; none for a degenerate or non-finite matrix.
std::optional<Linear> inverse_of(const Transform& t)
{
    const Linear l = linear_part(t);
    const float det = l.a * l.d - l.b * l.c;
    if (!finite(det) || std::fabs(det) < 1e-6f) return std::nullopt;
    const Linear inv { l.d / det, -l.b / det, -l.c / det, l.a / det };
    if (!finite(inv.a) || !finite(inv.b) || !finite(inv.c) || !finite(inv.d)) return std::nullopt;
    return inv;
}

} // namespace

std::optional<Rect> source_clip(
    const Canvas& target, float sw, float sh, Point src_pos, Point center, const Transform& t)
{
    const DrawBounds db = target.draw_bounds();
    if (db.x0 <= 0 && db.y0 <= 0 && int64_t(db.x1) >= int64_t(target.width())
        && int64_t(db.y1) >= int64_t(target.height()))
        return std::nullopt;
    const auto inv = inverse_of(t);
    if (!inv) return std::nullopt;
    const float xs[2] = { float(db.x0), float(db.x1) };
    const float ys[2] = { float(db.y0), float(db.y1) };
    float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    for (float py : ys) {
        for (float px : xs) {
            const float dx = px - center.x - t.translate_x;
            const float dy = py - center.y - t.translate_y;
            const float sx = center.x + inv->a * dx + inv->b * dy - src_pos.x;
            const float sy = center.y + inv->c * dx + inv->d * dy - src_pos.y;
            min_x = std::min(min_x, sx);
            max_x = std::max(max_x, sx);
            min_y = std::min(min_y, sy);
            max_y = std::max(max_y, sy);
        }
    }
    const float left = std::max(std::floor(min_x - 2), 0.0f);
    const float top = std::max(std::floor(min_y - 2), 0.0f);
    const float right = std::min(std::ceil(max_x + 2), sw);
    const float bottom = std::min(std::ceil(max_y + 2), sh);
    return Rect { left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f) };
}

Result<Canvas> offscreen_for(const Canvas& target, uint32_t width, uint32_t height, Point src_pos,
    Point center, const Transform& t)
{
    Canvas canvas = ZRV_TRY(Canvas::create(width, height));
    if (auto clip = source_clip(target, float(width), float(height), src_pos, center, t))
        canvas.set_clip(*clip);
    return canvas;
}

std::optional<ContentBox> content_bounds(const Canvas& src)
{
    const uint32_t w = src.width();
    const uint32_t h = src.height();
    auto row_has_alpha = [&](uint32_t y) {
        const uint32_t* r = src.row(y);
        for (uint32_t x = 0; x < w; ++x) {
            if (!word_is_transparent(r[x])) return true;
        }
        return false;
    };
    uint32_t top = 0;
    while (top < h && !row_has_alpha(top))
        ++top;
    if (top == h) return std::nullopt;
    uint32_t bottom = h;
    while (bottom > top + 1 && !row_has_alpha(bottom - 1))
        --bottom;
    // Each row only looks at the margins not yet known to hold a pixel.
    uint32_t left = w;
    uint32_t right = 0;
    for (uint32_t y = top; y < bottom; ++y) {
        const uint32_t* r = src.row(y);
        for (uint32_t x = 0; x < left; ++x) {
            if (!word_is_transparent(r[x])) {
                left = x;
                break;
            }
        }
        for (uint32_t x = w; x > right && x > left; --x) {
            if (!word_is_transparent(r[x - 1])) {
                right = x;
                break;
            }
        }
    }
    return ContentBox { int32_t(left), int32_t(right), int32_t(top), int32_t(bottom) };
}

namespace {

// Each block row's longest run of blocks holding `word` only: columns [l, r) as l | r << 16.
std::vector<uint32_t> flat_runs(const Canvas& src, uint32_t word)
{
    const uint32_t w = src.width();
    const uint32_t h = src.height();
    std::vector<uint32_t> runs(h - 1, 0);
    for (uint32_t y = 0; y + 1 < h; ++y) {
        const uint32_t* r0 = src.row(y);
        const uint32_t* r1 = src.row(y + 1);
        uint32_t best_l = 0, best_r = 0;
        uint32_t x = 0;
        while (x + 1 < w) {
            // A run of pixels equal to the word in both rows; its blocks end one before it.
            while (x < w && (r0[x] != word || r1[x] != word))
                ++x;
            const uint32_t start = x;
            while (x < w && r0[x] == word && r1[x] == word)
                ++x;
            if (x > start + 1 && x - 1 - start > best_r - best_l) {
                best_l = start;
                best_r = x - 1;
            }
        }
        runs[y] = best_l | best_r << 16;
    }
    return runs;
}

// The staircase of rectangles of flat blocks through block row `yc`: starting from that row's
// run, the rows above and below that cover the columns are taken in; then the columns narrow to
// the next row on the side that keeps more of them, and so on. A few steps are kept: the first
// (widest), the last (tallest), the largest, and the largest on either side of it.
std::vector<FlatRect> flat_steps(const FlatArea& area, uint32_t yc)
{
    const std::vector<uint32_t>& runs = area.runs;
    const uint32_t rows = uint32_t(runs.size());
    const auto lo = [&](uint32_t y) { return runs[y] & 0xFFFF; };
    const auto hi = [&](uint32_t y) { return runs[y] >> 16; };
    std::vector<FlatRect> steps;
    uint32_t l = lo(yc), r = hi(yc), t = yc, b = yc + 1;
    while (r > l) {
        while (t > 0 && lo(t - 1) <= l && hi(t - 1) >= r)
            --t;
        while (b < rows && lo(b) <= l && hi(b) >= r)
            ++b;
        if (uint64_t(r - l) * (b - t) >= 256)
            steps.push_back({ int32_t(l), int32_t(r), int32_t(t), int32_t(b) });
        // The next row on either side, as the columns it keeps.
        uint32_t best_l = 0, best_r = 0;
        for (const bool up : { true, false }) {
            if (up ? t == 0 : b >= rows) continue;
            const uint32_t y = up ? t - 1 : b;
            const uint32_t nl = std::max(l, lo(y)), nr = std::min(r, hi(y));
            if (nr > nl && nr - nl > best_r - best_l) {
                best_l = nl;
                best_r = nr;
            }
        }
        if (best_r <= best_l) break;
        l = best_l;
        r = best_r;
    }
    if (steps.empty()) return {};
    const auto area_of = [](const FlatRect& s) { return int64_t(s.r - s.l) * int64_t(s.b - s.t); };
    const auto largest = [&](size_t from, size_t to) {
        size_t at = from;
        for (size_t i = from; i < to; ++i)
            if (area_of(steps[i]) > area_of(steps[at])) at = i;
        return at;
    };
    const size_t peak = largest(0, steps.size());
    const size_t picks[] = { 0, steps.size() - 1, peak, largest(0, peak + 1 > 1 ? peak : 1),
        largest(std::min(peak + 1, steps.size() - 1), steps.size()) };
    std::vector<FlatRect> out;
    const FlatRect main { area.l, area.r, area.t, area.b };
    for (const size_t i : picks) {
        const FlatRect& s = steps[i];
        if (s == main || std::find(out.begin(), out.end(), s) != out.end()) continue;
        out.push_back(s);
    }
    if (out.size() > kMoreFlatRects) out.resize(kMoreFlatRects);
    return out;
}

} // namespace

std::optional<FlatArea> flat_area(const Canvas& src)
{
    const uint32_t w = src.width();
    const uint32_t h = src.height();
    if (w < 3 || h < 3 || w > 0xFFFF) return std::nullopt;
    // The colour of the middle, else of the middle of one of the four halves.
    const std::pair<uint32_t, uint32_t> at[] = { { w / 2, h / 2 }, { w / 4, h / 2 },
        { w - 1 - w / 4, h / 2 }, { w / 2, h / 4 }, { w / 2, h - 1 - h / 4 } };
    for (const auto& [x, y] : at) {
        const uint32_t word = src.row(y)[x];
        if (word_is_transparent(word)) continue;
        std::vector<uint32_t> runs = flat_runs(src, word);
        // The rectangle: the rows around the one through the point whose runs all cover
        // three quarters of that row's run.
        const uint32_t yc = std::min(y, h - 2);
        const uint32_t l0 = runs[yc] & 0xFFFF, r0 = runs[yc] >> 16;
        if (r0 <= l0) continue;
        const uint32_t need = (r0 - l0) * 3 / 4 + 1;
        uint32_t l = l0, r = r0, t = yc, b = yc + 1;
        const auto take = [&](uint32_t row) {
            const uint32_t nl = std::max(l, runs[row] & 0xFFFF);
            const uint32_t nr = std::min(r, runs[row] >> 16);
            if (nr <= nl || nr - nl < need) return false;
            l = nl;
            r = nr;
            return true;
        };
        while (t > 0 && take(t - 1))
            --t;
        while (b < h - 1 && take(b))
            ++b;
        if (uint64_t(r - l) * (b - t) < 256) continue;
        FlatArea area { int32_t(l), int32_t(r), int32_t(t), int32_t(b), word, std::move(runs), {} };
        area.more = flat_steps(area, yc);
        return area;
    }
    return std::nullopt;
}

std::optional<MonoAlpha> mono_alpha(const Canvas& src)
{
    const uint32_t w = src.width();
    const uint32_t h = src.height();
    if (w < 3 || h < 3 || uint64_t(w + 8) * (h + 3) >= (uint64_t(1) << 31)) return std::nullopt;
    MonoAlpha m;
    m.stride = int32_t(w + 8);
    m.alpha.assign(size_t(m.stride) * (h + 3), 0);
    bool seen = false;
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t* r = src.row(y);
        uint8_t* out = m.alpha.data() + size_t(y + 1) * size_t(m.stride) + 1;
        const bool edge_row = y == 0 || y + 1 == h;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t a = r[x] >> 24;
            if (a == 0) continue;
            if (edge_row || x == 0 || x + 1 == w) return std::nullopt;
            const uint32_t colour = r[x] & 0x00FFFFFFu;
            if (!seen) {
                m.colour = colour;
                seen = true;
            } else if (colour != m.colour) {
                return std::nullopt;
            }
            out[x] = uint8_t(a);
        }
    }
    if (!seen) return std::nullopt;
    static std::atomic<uint64_t> s_serial { 0 };
    m.serial = s_serial.fetch_add(1, std::memory_order_relaxed) + 1;
    return m;
}

std::optional<uint32_t> sample_bilinear(
    const uint32_t* src, int32_t w, int32_t h, float fx, float fy)
{
    if (w <= 0 || h <= 0) return std::nullopt;
    const float fx0 = std::floor(fx);
    const float fy0 = std::floor(fy);
    const int32_t x0 = saturate_cast<int32_t>(fx0);
    const int32_t y0 = saturate_cast<int32_t>(fy0);
    const float tx = fx - fx0;
    const float ty = fy - fy0;
    const int32_t xa = std::clamp(x0, 0, w - 1);
    const int32_t xb = std::clamp(x0 > INT32_MIN ? x0 + 1 : x0, 0, w - 1);
    const int32_t ya = std::clamp(y0, 0, h - 1);
    const int32_t yb = std::clamp(y0 < INT32_MAX ? y0 + 1 : y0, 0, h - 1);
    const uint32_t p00 = src[size_t(ya) * size_t(w) + size_t(xa)];
    const uint32_t p10 = src[size_t(ya) * size_t(w) + size_t(xb)];
    const uint32_t p01 = src[size_t(yb) * size_t(w) + size_t(xa)];
    const uint32_t p11 = src[size_t(yb) * size_t(w) + size_t(xb)];
    if ((p00 | p10 | p01 | p11) <= 0x00FFFFFFu) return std::nullopt;
    if (p00 == p10 && p00 == p01 && p00 == p11) return p00;

    const float one_tx = 1.0f - tx;
    const float one_ty = 1.0f - ty;
    const float aw00 = float(p00 >> 24) * (one_tx * one_ty);
    const float aw10 = float(p10 >> 24) * (tx * one_ty);
    const float aw01 = float(p01 >> 24) * (one_tx * ty);
    const float aw11 = float(p11 >> 24) * (tx * ty);
    const float a = aw00 + aw10 + aw01 + aw11;
    if (a < 0.5f || a < 0.001f) return std::nullopt;
    auto channel = [&](int shift) {
        const float s = float((p00 >> shift) & 0xFF) * aw00 + float((p10 >> shift) & 0xFF) * aw10
            + float((p01 >> shift) & 0xFF) * aw01 + float((p11 >> shift) & 0xFF) * aw11;
        return round_channel(s / a);
    };
    return channel(0) | channel(8) << 8 | channel(16) << 16 | round_channel(a) << 24;
}

void BlitRows::run_pixels(uint32_t* row, int32_t from, int32_t to, float ib_dy, float id_dy) const
{
    for (int32_t px = from; px < to; ++px) {
        const float dx = float(px - ox) + cx0;
        const float ux = on_grid(ia * dx + ib_dy) + kx;
        const float uy = on_grid(ic * dx + id_dy) + ky;
        if (!(ux >= -0.5f && uy >= -0.5f && ux <= src_w + 0.5f && uy <= src_h + 0.5f)) continue;
        const auto s = sample_bilinear(src, sw, sh, ux - 0.5f, uy - 0.5f);
        if (!s) continue;
        const uint32_t alpha = round_channel(float(*s >> 24) * opacity);
        if (alpha == 0) continue;
        uint32_t& d = row[px];
        if (alpha == 255)
            d = (*s & 0x00FFFFFFu) | 0xFF000000u;
        else
            d = blend::over(d, *s, alpha);
    }
}

namespace {

// The bounds of one source rectangle [b_lo, b_hi] along an axis whose position is
// `constant + coeff * px`, as ColumnBox keeps them: the columns' bounds times `inverse`
// (1 / coeff, or 0 where coeff is near 0: then the bounds themselves).
std::pair<double, double> column_bounds(double inverse, double b_lo, double b_hi)
{
    if (inverse == 0) return { b_lo, b_hi };
    if (inverse > 0) return { b_lo * inverse, b_hi * inverse };
    return { b_hi * inverse, b_lo * inverse };
}

ColumnBox column_box(const BlitRows& p, double l, double r, double t, double b)
{
    const auto [lo_x, hi_x] = column_bounds(p.inv_ia, l, r);
    const auto [lo_y, hi_y] = column_bounds(p.inv_ic, t, b);
    return { lo_x, hi_x, lo_y, hi_y };
}

// Narrows the columns [lo, hi] of a row to those whose source positions fall inside the box;
// false when no column can. `ux_term` is ux0 / ia (unused where ia is near 0), likewise
// `uy_term`. The bounds may differ from dividing the row's own values in the last bits, which
// every caller's margins cover.
inline bool narrow_to(const ColumnBox& box, const BlitRows& p, double ux0, double uy0,
    double ux_term, double uy_term, double& lo, double& hi)
{
    if (p.inv_ia == 0) {
        if (!(ux0 >= box.lo_x && ux0 <= box.hi_x)) return false;
    } else {
        lo = std::max(lo, box.lo_x - ux_term);
        hi = std::min(hi, box.hi_x - ux_term);
    }
    if (p.inv_ic == 0) {
        if (!(uy0 >= box.lo_y && uy0 <= box.hi_y)) return false;
    } else {
        lo = std::max(lo, box.lo_y - uy_term);
        hi = std::min(hi, box.hi_y - uy_term);
    }
    return lo <= hi;
}

// floor and ceil of values in [0, 2^31), without the library's calls.
inline int64_t floor_of(double v)
{
    return int64_t(v);
}

inline int64_t ceil_of(double v)
{
    const int64_t t = int64_t(v);
    return t + (double(t) < v ? 1 : 0);
}

} // namespace

void BlitRows::prepare(int32_t y0, int32_t y1)
{
    // The source position is linear in the column: ux0 + ia * px, uy0 + ic * px.
    const double dx0 = double(cx0) - double(ox);
    ux_at = double(kx) + double(ia) * dx0;
    uy_at = double(ky) + double(ic) * dx0;
    // The margin against the single-precision error of the per-pixel arithmetic, for the
    // largest magnitude any row of the paste works with.
    const double dy_a = std::fabs(double(y0) - double(oy) + double(cy0));
    const double dy_b = std::fabs(double(y1) - double(oy) + double(cy0));
    const double dy = std::max(dy_a, dy_b) + 1;
    const double dx = std::max(std::fabs(double(x0) + dx0), std::fabs(double(x1) + dx0)) + 1;
    const double reach
        = std::max({ std::fabs(double(kx)), std::fabs(double(ky)), std::fabs(double(ib)) * dy,
            std::fabs(double(id)) * dy, dx * (1 + std::fabs(double(ia)) + std::fabs(double(ic))) });
    const bool exact = reach < 1e6;
    const double eps = 0.02 + reach * 1e-5;
    // A sample reaches a pixel of the content box only while its position lies within half a
    // pixel of the box; far from the origin a wider margin.
    content_exact = exact;
    if (content) {
        const double reach_out = exact ? 0.5 + eps : 1.5;
        content_cols = column_box(*this, content->l - reach_out, content->r + reach_out,
            content->t - reach_out, content->b + reach_out);
    }
    flat_count = 0;
    flat_chords = false;
    if (!flat || !exact) return;
    flat_chords = true;
    const auto add = [&](const FlatRect& f) {
        flat_cols[flat_count++]
            = column_box(*this, f.l + 0.5 + eps, f.r + 0.5 - eps, f.t + 0.5 + eps, f.b + 0.5 - eps);
    };
    add({ flat->l, flat->r, flat->t, flat->b });
    for (const FlatRect& m : flat->more)
        if (flat_count < 1 + kMoreFlatRects) add(m);
}

void BlitRows::run_row(uint32_t* row, int32_t py, ptrdiff_t ahead) const
{
    const float dy = float(py - oy) + cy0;
    const float ib_dy = ib * dy;
    const float id_dy = id * dy;

    int32_t from = x0;
    int32_t to = x1;
    const double ux0 = ux_at + double(ib_dy);
    const double uy0 = uy_at + double(id_dy);
    const double ux_term = ux0 * inv_ia;
    const double uy_term = uy0 * inv_ic;
    if (content) {
        // Outside this span every bilinear sample is wholly transparent, so the columns that
        // can reach the content box form one run.
        double lo = double(x0);
        double hi = double(x1);
        if (!narrow_to(content_cols, *this, ux0, uy0, ux_term, uy_term, lo, hi)) return;
        if (content_exact) {
            from = int32_t(std::max<int64_t>(ceil_of(lo), x0));
            to = int32_t(std::min<int64_t>(floor_of(hi) + 1, x1));
        } else {
            from = int32_t(std::max<int64_t>(floor_of(lo) - 1, x0));
            to = int32_t(std::min<int64_t>(ceil_of(hi) + 2, x1));
        }
        if (from >= to) return;
    }
    if (!simd) {
        run_pixels(row, from, to, ib_dy, id_dy);
        return;
    }

    // Eight pixels at a time with the single-pixel step's arithmetic. Where every sample surely
    // falls in the flat area (the top-left neighbour's column in [l, r) and row in [t, b),
    // kept a margin inside against the single-precision error of the per-pixel arithmetic),
    // the flat colour is written without working out source positions.
    if (flat_chords) {
        // The columns of the row whose samples surely fall in one rectangle of flat blocks.
        const auto chord = [&](const ColumnBox& box, int32_t& a, int32_t& b) {
            double lo = double(from);
            double hi = double(to) - 1;
            if (!narrow_to(box, *this, ux0, uy0, ux_term, uy_term, lo, hi)) return false;
            a = int32_t(std::max<int64_t>(ceil_of(lo), from));
            b = int32_t(std::min<int64_t>(floor_of(hi) + 1, to));
            return a < b;
        };
        // Chords of several rectangles: the longest, grown by every other one that meets it
        // (each column of the union is inside one of them).
        struct Chord {
            int32_t a, b;
        };
        Chord chords[kMoreFlatRects + 1];
        size_t count = 0;
        int32_t ca = 0, cb = 0;
        if (chord(flat_cols[0], ca, cb)) chords[count++] = { ca, cb };
        // The other rectangles only where the rectangle leaves more than the edges.
        constexpr int32_t kEdge = 16;
        if (count == 0 || ca - from > kEdge || to - cb > kEdge)
            for (uint32_t i = 1; i < flat_count; ++i)
                if (chord(flat_cols[i], ca, cb)) chords[count++] = { ca, cb };
        int32_t a = 0, b = 0;
        size_t longest = 0;
        for (size_t i = 1; i < count; ++i)
            if (chords[i].b - chords[i].a > chords[longest].b - chords[longest].a) longest = i;
        if (count > 0) {
            a = chords[longest].a;
            b = chords[longest].b;
            for (bool grew = true; grew;) {
                grew = false;
                for (size_t i = 0; i < count; ++i) {
                    if (chords[i].a > b || chords[i].b < a) continue;
                    if (chords[i].a < a || chords[i].b > b) {
                        a = std::min(a, chords[i].a);
                        b = std::max(b, chords[i].b);
                        grew = true;
                    }
                }
            }
        }
        if (a < b) {
            if (ahead) {
                // The next rows' edges are near this row's: ask for their target lines now
                // (the flat run between them streams).
                for (int32_t x = std::max(from - 16, x0); x < std::min(a + 16, x1); x += 16)
                    __builtin_prefetch(row + ahead + x, 1, 3);
                for (int32_t x = std::max(b - 16, x0); x < std::min(to + 16, x1); x += 16)
                    __builtin_prefetch(row + ahead + x, 1, 3);
            }
            const uint32_t alpha = round_channel(float(flat->word >> 24) * opacity);
            detail::run_flat_avx2(row, a, b, flat->word, alpha, row_width);
            detail::run_edges_avx2(*this, row, from, a, b, to, ib_dy, id_dy);
            return;
        }
    }
    detail::run_edges_avx2(*this, row, from, to, to, to, ib_dy, id_dy);
}

void BlitRows::warm() const
{
    if (!src || sw <= 0 || sh <= 0) return;
    const ContentBox box = content.value_or(ContentBox { 0, sw, 0, sh });
    const int32_t l = std::clamp(box.l - 1, 0, sw), r = std::clamp(box.r + 1, 0, sw);
    const int32_t t = std::clamp(box.t - 1, 0, sh), b = std::clamp(box.b + 1, 0, sh);
    if (l >= r || t >= b) return;
    constexpr size_t kLine = 64;
    const auto ask = [](const void* from, size_t bytes) {
        const auto* p = static_cast<const char*>(from);
        for (size_t at = 0; at < bytes; at += kLine)
            __builtin_prefetch(p + at, 0, 3);
        __builtin_prefetch(p + bytes - 1, 0, 3);
    };
    for (int32_t y = t; y < b; ++y) {
        if (mono)
            ask(mono->alpha.data() + size_t(y + 1) * size_t(mono->stride) + size_t(l) + 1,
                size_t(r - l) + 1);
        else
            ask(src + size_t(y) * size_t(sw) + size_t(l), size_t(r - l) * sizeof(uint32_t));
    }
}

void BlitRows::run(uint32_t* rows, uint32_t dw, int32_t y_first, int32_t ya, int32_t yb) const
{
    constexpr int32_t kAhead = 2;
    for (int32_t py = ya; py < yb; ++py)
        run_row(rows + size_t(int64_t(py) - y_first) * dw, py,
            py + kAhead < yb ? ptrdiff_t(kAhead) * ptrdiff_t(dw) : 0);
}

namespace {

bool simd_from_env()
{
    return blit_simd_from_text(env::get("ZORV_BLIT_SIMD"));
}

} // namespace

bool blit_simd_from_text(std::optional<std::string_view> text)
{
    if (!detail::avx2_available()) return false;
    if (!text) return true;
    std::string_view v = *text;
    while (!v.empty()
        && (v.front() == ' ' || v.front() == '\t' || v.front() == '\n' || v.front() == '\r'))
        v.remove_prefix(1);
    while (
        !v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\n' || v.back() == '\r'))
        v.remove_suffix(1);
    return v != "0";
}

bool blit_simd()
{
    static const bool s_simd = simd_from_env();
    return s_simd;
}

size_t blit_threads(uint64_t pixels)
{
    return pixels < kParallelMinPixels ? 1 : blit_thread_count();
}

std::optional<Plan> plan(uint32_t tw, uint32_t th, const DrawBounds& bounds, const Canvas& src,
    Point src_pos, Point center, const Transform& t, float opacity, const BlitOptions& options)
{
    // Geometry from pages and scripts: anything non-finite draws nothing.
    if (!t.is_finite() || !finite(src_pos) || !finite(center) || !finite(opacity))
        return std::nullopt;
    if (options.content_known && !options.content) return std::nullopt;
    if (src.width() == 0 || src.height() == 0) return std::nullopt;
    // Columns and rows less the origin must stay in 32 bits.
    if (tw >= uint32_t(kMaxOrigin) || th >= uint32_t(kMaxOrigin)) return std::nullopt;
    const auto inv = inverse_of(t);
    if (!inv) return std::nullopt;

    const Bounds tb
        = transformed_bounds(float(src.width()), float(src.height()), src_pos, center, t);
    const int64_t x0
        = std::max<int64_t>(std::max<int64_t>(saturate_floor<int64_t>(tb.min_x), 0), bounds.x0);
    const int64_t x1
        = std::min<int64_t>({ saturate_ceil<int64_t>(tb.max_x), int64_t(tw), bounds.x1 });
    const int64_t y0
        = std::max<int64_t>(std::max<int64_t>(saturate_floor<int64_t>(tb.min_y), 0), bounds.y0);
    const int64_t y1
        = std::min<int64_t>({ saturate_ceil<int64_t>(tb.max_y), int64_t(th), bounds.y1 });
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    const uint64_t area = uint64_t(x1 - x0) * uint64_t(y1 - y0);

    std::optional<ContentBox> content;
    if (options.narrow) {
        if (options.content_known) {
            content = options.content;
        } else if (area * 2 >= uint64_t(src.pixel_count())) {
            content = content_bounds(src);
            if (!content) return std::nullopt;
        }
    }

    Plan p;
    BlitRows& r = p.rows;
    r.content = content;
    // A flat area must lie where every block has its four neighbours inside the source.
    if (const FlatArea* f = options.flat; f && f->l >= 0 && f->t >= 0 && f->l < f->r && f->t < f->b
        && int64_t(f->r) < int64_t(src.width()) && int64_t(f->b) < int64_t(src.height())
        && !word_is_transparent(f->word) && f->runs.size() + 1 == src.height()
        && std::all_of(f->runs.begin(), f->runs.end(),
            [&](uint32_t run) {
                return (run & 0xFFFF) <= (run >> 16) && (run >> 16) < src.width();
            })
        && f->more.size() <= kMoreFlatRects
        && std::all_of(f->more.begin(), f->more.end(), [&](const FlatRect& m) {
               return m.l >= 0 && m.t >= 0 && m.l < m.r && m.t < m.b
                   && int64_t(m.r) < int64_t(src.width()) && int64_t(m.b) < int64_t(src.height());
           }))
        r.flat = f;
    if (const MonoAlpha* m = options.mono; m && m->stride == int32_t(src.width() + 8)
        && m->alpha.size() == size_t(m->stride) * (size_t(src.height()) + 3)
        && (m->colour >> 24) == 0)
        r.mono = m;
    r.src = src.pixels().data();
    r.sw = int32_t(src.width());
    r.sh = int32_t(src.height());
    r.src_w = float(src.width());
    r.src_h = float(src.height());
    // Positions are worked out from the paste's whole-pixel origin, so that pastes which differ
    // only by whole pixels sample alike.
    const auto origin = [](float c, float t, int32_t& o, float& half_less_frac) {
        const double at = double(c) + double(t);
        o = int32_t(std::clamp(std::floor(at), -double(kMaxOrigin), double(kMaxOrigin)));
        half_less_frac = float(0.5 - (at - double(o)));
    };
    origin(center.x, t.translate_x, r.ox, r.cx0);
    origin(center.y, t.translate_y, r.oy, r.cy0);
    r.kx = float(double(center.x) - double(src_pos.x));
    r.ky = float(double(center.y) - double(src_pos.y));
    r.ia = inv->a;
    r.ib = inv->b;
    r.ic = inv->c;
    r.id = inv->d;
    r.opacity = opacity;
    r.x0 = int32_t(x0);
    r.x1 = int32_t(x1);
    r.row_width = clamp_int<int32_t>(tw);
    r.inv_ia = std::fabs(double(r.ia)) < 1e-9 ? 0.0 : 1.0 / double(r.ia);
    r.inv_ic = std::fabs(double(r.ic)) < 1e-9 ? 0.0 : 1.0 / double(r.ic);
    // The vector step needs sizes whose product indexes in 32 bits.
    const bool simd_fits = uint64_t(src.width()) * src.height() < (uint64_t(1) << 31)
        && uint64_t(src.width()) * src.height() <= src.pixel_count();
    r.simd = options.simd.value_or(blit_simd()) && simd_fits && detail::avx2_available();
    p.y0 = int32_t(y0);
    p.y1 = int32_t(y1);
    p.area = area;
    return p;
}

namespace {

// Kept pastes. A one-colour raster pasted again at the same transform, opacity and sub-pixel
// phase, a whole number of pixels away (a grid of like cards turning together), samples exactly
// as the first paste did: positions depend only on the column and row less the paste's origin.
// So the first such paste is drawn once into a clear buffer, whose words are each pixel's
// sample colour and its alpha after opacity, the very words the paste writes over a clear
// pixel, and every paste of it writes those words over its target with the same rule the
// paste's own step uses. Only for planes of one colour, whose clear border keeps every visible
// sample well inside the transformed raster, so the buffer's extent cannot leave out a pixel
// the paste would write. Per thread: no locking, and a band thread never waits on another.

constexpr size_t kKeptPastes = 2;
constexpr size_t kSeenKeys = 4;
constexpr int64_t kMaxKeptPixels = 512 * 512;

struct KeptKey {
    uint64_t plane { 0 };
    int32_t sw { 0 };
    int32_t sh { 0 };
    ContentBox content;
    std::array<uint32_t, 9> bits {}; // ia, ib, ic, id, kx, ky, cx0, cy0, opacity
    bool operator==(const KeptKey&) const = default;
};

struct KeptRow {
    int32_t l { 0 }; // visible words [l, r)
    int32_t r { 0 };
    int32_t fa { 0 }; // the longest run of one word within them: [fa, fb)
    int32_t fb { 0 };
    uint32_t word { 0 };
};

struct KeptPaste {
    KeptKey key;
    int32_t left { 0 }; // word (0, 0) lies at target (ox + left, oy + top)
    int32_t top { 0 };
    int32_t w { 0 };
    int32_t h { 0 };
    std::vector<uint32_t> words;
    std::vector<KeptRow> rows;
    uint64_t last_use { 0 };
};

struct KeptPastes {
    std::array<KeptPaste, kKeptPastes> kept;
    std::array<std::optional<KeptKey>, kSeenKeys> seen;
    size_t next_seen { 0 };
    uint64_t tick { 0 };
    uint64_t hits { 0 };
};

thread_local KeptPastes t_kept;

std::optional<KeptKey> kept_key(const BlitRows& r)
{
    if (!r.mono || r.mono->serial == 0 || !r.content || !r.src) return std::nullopt;
    KeptKey k;
    k.plane = r.mono->serial;
    k.sw = r.sw;
    k.sh = r.sh;
    k.content = *r.content;
    const float values[9] = { r.ia, r.ib, r.ic, r.id, r.kx, r.ky, r.cx0, r.cy0, r.opacity };
    for (size_t i = 0; i < 9; ++i)
        k.bits[i] = std::bit_cast<uint32_t>(values[i]);
    return k;
}

// The target rectangle, from the paste's origin, that the raster covers, a pixel or two more
// on each side: worked out from the key's values only, so like pastes get one extent.
std::optional<std::array<int32_t, 4>> kept_extent(const BlitRows& r)
{
    const double det = double(r.ia) * double(r.id) - double(r.ib) * double(r.ic);
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
    const double a = double(r.id) / det, b = -double(r.ib) / det;
    const double c = -double(r.ic) / det, d = double(r.ia) / det;
    const double fx = 0.5 - double(r.cx0), fy = 0.5 - double(r.cy0);
    double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    for (const double sx : { 0.0, double(r.sw) })
        for (const double sy : { 0.0, double(r.sh) }) {
            const double ex = sx - double(r.kx), ey = sy - double(r.ky);
            const double x = fx + a * ex + b * ey, y = fy + c * ex + d * ey;
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
        }
    if (!(std::fabs(min_x) < 1e6 && std::fabs(max_x) < 1e6 && std::fabs(min_y) < 1e6
            && std::fabs(max_y) < 1e6))
        return std::nullopt;
    const int32_t l = int32_t(std::floor(min_x)) - 2, t = int32_t(std::floor(min_y)) - 2;
    const int32_t w = int32_t(std::ceil(max_x)) + 2 - l, h = int32_t(std::ceil(max_y)) + 2 - t;
    if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxKeptPixels) return std::nullopt;
    return std::array<int32_t, 4> { l, t, w, h };
}

void draw_kept(KeptPaste& k, const BlitRows& r)
{
    BlitRows at = r;
    at.ox = -k.left;
    at.oy = -k.top;
    at.x0 = 0;
    at.x1 = k.w;
    at.row_width = k.w;
    // Eight more words: the vector copy reads whole groups past a row's end.
    k.words.assign(size_t(k.w) * size_t(k.h) + 8, 0);
    at.prepare(0, k.h);
    at.warm();
    at.run(k.words.data(), uint32_t(k.w), 0, 0, k.h);
    k.rows.assign(size_t(k.h), {});
    for (int32_t y = 0; y < k.h; ++y) {
        const uint32_t* row = k.words.data() + size_t(y) * size_t(k.w);
        KeptRow& out = k.rows[size_t(y)];
        int32_t l = 0, e = k.w;
        while (l < e && row[l] < 0x01000000u)
            ++l;
        while (e > l && row[e - 1] < 0x01000000u)
            --e;
        out.l = l;
        out.r = e;
        out.fa = out.fb = l;
        for (int32_t x = l; x < e;) {
            int32_t end = x + 1;
            while (end < e && row[end] == row[x])
                ++end;
            if (row[x] >= 0x01000000u && end - x > out.fb - out.fa) {
                out.fa = x;
                out.fb = end;
                out.word = row[x];
            }
            x = end;
        }
    }
}

// The kept paste for these rows of the plan: drawn now when this is the second paste with its
// key among the last few that covered most of their rows.
const KeptPaste* kept_for(const Plan& p, int32_t ya, int32_t yb)
{
    const auto key = kept_key(p.rows);
    if (!key) return nullptr;
    KeptPastes& all = t_kept;
    ++all.tick;
    for (KeptPaste& k : all.kept)
        if (!k.words.empty() && k.key == *key) {
            k.last_use = all.tick;
            ++all.hits;
            return &k;
        }
    // A band of a paste (a compositor's rows) does not pay for a whole one.
    if (int64_t(yb - ya) * 2 < int64_t(p.y1 - p.y0)) return nullptr;
    const bool seen = std::find(all.seen.begin(), all.seen.end(), key) != all.seen.end();
    if (!seen) {
        all.seen[all.next_seen] = *key;
        all.next_seen = (all.next_seen + 1) % kSeenKeys;
        return nullptr;
    }
    const auto extent = kept_extent(p.rows);
    if (!extent) return nullptr;
    KeptPaste* slot = &all.kept[0];
    for (KeptPaste& k : all.kept)
        if (k.last_use < slot->last_use) slot = &k;
    slot->key = *key;
    slot->left = (*extent)[0];
    slot->top = (*extent)[1];
    slot->w = (*extent)[2];
    slot->h = (*extent)[3];
    slot->last_use = all.tick;
    draw_kept(*slot, p.rows);
    ++all.hits;
    return slot;
}

void paste_kept(const KeptPaste& k, const BlitRows& r, uint32_t* target, uint32_t dw,
    int32_t y_first, int32_t ya, int32_t yb)
{
    const int64_t base_x = int64_t(r.ox) + k.left;
    const int64_t base_y = int64_t(r.oy) + k.top;
    const bool simd = r.simd && detail::avx2_available();
    const auto clip
        = [&](int64_t x) { return int32_t(std::clamp<int64_t>(x + base_x, r.x0, r.x1)); };
    for (int32_t py = ya; py < yb; ++py) {
        const int64_t j = int64_t(py) - base_y;
        if (j < 0 || j >= k.h) continue;
        const KeptRow& kr = k.rows[size_t(j)];
        if (kr.l >= kr.r) continue;
        uint32_t* row = target + size_t(int64_t(py) - y_first) * dw;
        const uint32_t* words = k.words.data() + size_t(j) * size_t(k.w);
        const int32_t lo = clip(kr.l), hi = clip(kr.r);
        const int32_t fa = std::clamp(clip(kr.fa), lo, hi), fb = std::clamp(clip(kr.fb), fa, hi);
        if (simd) {
            // One pass from left to right: no group reads what a wider write just left.
            detail::run_words_avx2(
                row, lo, hi, words, int32_t(base_x), fa, fb, kr.word, r.row_width);
            continue;
        }
        for (int32_t x = lo; x < hi; ++x)
            row[x] = blend::over_word(row[x], words[int64_t(x) - base_x]);
    }
}

// The plan's rows [ya, yb), from a kept paste where there is one.
void paste_rows(const Plan& p, uint32_t* target, uint32_t dw, int32_t y_first, int32_t ya,
    int32_t yb, size_t threads)
{
    if (yb <= ya) return;
    if (const KeptPaste* k = kept_for(p, ya, yb)) {
        paste_kept(*k, p.rows, target, dw, y_first, ya, yb);
        return;
    }
    BlitRows rows = p.rows;
    rows.prepare(p.y0, p.y1);
    run_bands(rows, target, dw, y_first, ya, yb, threads);
}

} // namespace

uint64_t detail::kept_paste_hits()
{
    return t_kept.hits;
}

void run_bands(const BlitRows& rows, uint32_t* target, uint32_t dw, int32_t y_first, int32_t ya,
    int32_t yb, size_t threads)
{
    if (yb <= ya) return;
    rows.warm();
    if (threads <= 1) {
        rows.run(target, dw, y_first, ya, yb);
        return;
    }
    // Bands go to whichever participant is free next: cores differ in speed, and the
    // transparent top and bottom of a rotated layer make equal static shares uneven.
    const int64_t band_count = (int64_t(yb) - ya + kBandRows - 1) / kBandRows;
    std::atomic<int64_t> next { 0 };
    blit_pool::run(threads, [&] {
        for (;;) {
            const int64_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= band_count) return;
            const int32_t a = int32_t(ya + i * kBandRows);
            const int32_t b = int32_t(std::min<int64_t>(yb, a + int64_t(kBandRows)));
            rows.run(target, dw, y_first, a, b);
        }
    });
}

void blit_transformed_n(Canvas& target, const Canvas& src, Point src_pos, Point center,
    const Transform& t, float opacity, const BlitOptions& options)
{
    const auto p = plan(target.width(), target.height(), target.draw_bounds(), src, src_pos, center,
        t, opacity, options);
    if (!p) return;
    const size_t threads = options.threads ? options.threads : blit_threads(p->area);
    paste_rows(*p, target.pixels().data(), target.width(), 0, p->y0, p->y1, threads);
}

void blit_transformed(Canvas& target, const Canvas& src, Point src_pos, Point center,
    const Transform& t, float opacity)
{
    blit_transformed_n(target, src, src_pos, center, t, opacity, {});
}

void blit_transformed_known(Canvas& target, const Canvas& src, Point src_pos, Point center,
    const Transform& t, float opacity, std::optional<ContentBox> content)
{
    BlitOptions options;
    options.content_known = true;
    options.content = content;
    blit_transformed_n(target, src, src_pos, center, t, opacity, options);
}

void blit_transformed_rows(std::span<uint32_t> rows, uint32_t dw, int32_t y_first, uint32_t cw,
    uint32_t ch, const Canvas& src, Point src_pos, Point center, const Transform& t, float opacity,
    std::optional<ContentBox> content, const FlatArea* flat, const MonoAlpha* mono)
{
    if (dw == 0 || dw != cw) return;
    BlitOptions options;
    options.content_known = true;
    options.content = content;
    options.flat = flat;
    options.mono = mono;
    const DrawBounds whole { 0, clamp_int<int32_t>(cw), 0, clamp_int<int32_t>(ch) };
    const auto p = plan(cw, ch, whole, src, src_pos, center, t, opacity, options);
    if (!p) return;
    const int64_t count = int64_t(rows.size() / dw);
    const int32_t ya = std::max(p->y0, y_first);
    const int32_t yb = int32_t(std::min<int64_t>(p->y1, int64_t(y_first) + count));
    if (yb <= ya) return;
    const uint64_t area = uint64_t(p->rows.x1 - p->rows.x0) * uint64_t(yb - ya);
    paste_rows(*p, rows.data(), dw, y_first, ya, yb, blit_threads(area));
}

std::optional<BlitParams> blit_params(uint32_t cw, uint32_t ch, const Canvas& src, Point src_pos,
    Point center, const Transform& t, std::optional<ContentBox> content)
{
    BlitOptions options;
    options.content_known = true;
    options.content = content;
    const DrawBounds whole { 0, clamp_int<int32_t>(cw), 0, clamp_int<int32_t>(ch) };
    const auto p = plan(cw, ch, whole, src, src_pos, center, t, 1.0f, options);
    if (!p) return std::nullopt;
    BlitParams out;
    out.inv = { p->rows.ia, p->rows.ib, p->rows.ic, p->rows.id };
    out.center = center;
    out.translate = { t.translate_x, t.translate_y };
    out.src_pos = src_pos;
    out.src_w = src.width();
    out.src_h = src.height();
    out.cols = { p->rows.x0, p->rows.x1 };
    out.rows = { p->y0, p->y1 };
    out.content = p->rows.content;
    static_cast<SampleOrigin&>(out) = p->rows;
    return out;
}

} // namespace zrv::compose

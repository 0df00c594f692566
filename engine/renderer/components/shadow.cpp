/*
 * Draws the outer shadow of a rounded box by building a coverage mask, blurring it and blending
 * one colour through it. Since the middle of a large shape is uniform, the mask is normally built
 * as a nine-slice, in which one middle row and column stand for many. These masks are cached for
 * the whole process behind a mutex, keyed by shape alone. When even the slice is too large to
 * cache, a part around the visible area is built for that one draw and then dropped.
 */
#include "engine/renderer/components/shadow.h"

#include "engine/base/numeric.h"
#include "engine/canvas/byte_lru.h"
#include "engine/canvas/canvas.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace zrv::components::shadow {

namespace {

// How the built rows (or columns) of a mask stand for the whole mask's: built index k is
// whole index origin + k, plus `gap` past `split` (the one built line repeated gap + 1 times).
struct Axis {
    int64_t origin = 0;
    int32_t count = 0;
    int32_t split = 0;
    int64_t gap = 0;

    [[nodiscard]] int64_t whole_of(int32_t k) const { return origin + k + (k > split ? gap : 0); }
    // The result can be negative or reach `count` when the axis covers just a part of the whole,
    // so callers with a cut axis must check the range.
    [[nodiscard]] int32_t built_of(int64_t whole) const
    {
        const int64_t f = whole - origin;
        if (f <= split) return int32_t(f);
        if (f - gap > split) return int32_t(f - gap);
        return split;
    }
    [[nodiscard]] bool is_whole(int64_t whole_size) const
    {
        return origin == 0 && gap == 0 && count == whole_size;
    }
};

struct Mask {
    Axis columns, rows;
    int32_t margin = 2;
    std::vector<uint8_t> values; // rows.count x columns.count
};

// The nine-slice axis of a shape side of `size` pixels whose low and high ends are rounded by
// at most `low_radius` and `high_radius`: lines farther in than the radius and the blur's
// reach are all alike.
Axis nine_slice_axis(int32_t size, float low_radius, float high_radius, BlurSpan blur)
{
    // Three box passes each carry a value `radius` pixels, so a line farther than this from the
    // rounded ends sees only uniform neighbours. Were the reach shorter, the repeated line would
    // hold part of a corner and smear it across the middle.
    const int64_t reach = 3 * int64_t(blur.radius) + 2;
    const int64_t low = int64_t(std::ceil(low_radius)) + reach;
    const int64_t high = int64_t(std::ceil(high_radius)) + reach;
    const int64_t whole = int64_t(size) + 2 * int64_t(blur.margin);
    Axis axis;
    // The slice is used only if at least one line is saved. Otherwise every line is built, and
    // split equal to count means that no gap is ever applied.
    if (int64_t(size) > low + high + 1) {
        axis.count = int32_t(low + high + 1 + 2 * int64_t(blur.margin));
        axis.split = int32_t(blur.margin + low);
        axis.gap = int64_t(size) - (low + high + 1);
    } else {
        axis.count = int32_t(whole);
        axis.split = axis.count;
    }
    return axis;
}

// Anti-aliased coverage byte of shape pixel (i, j): a rounded box with the radius of the
// pixel's quadrant.
uint8_t shape_byte(const MaskShape& s, int64_t i, int64_t j)
{
    // Works on distances from the centre of the box. (qx, qy) is the pixel's offset from the
    // centre of its corner's arc, d - r is the signed distance to the outline, and half a pixel
    // either side of it ramps from full to none. In a 10 x 10 box with radius 2, pixel (0, 0) has
    // q = (1.5, 1.5), d of about 2.12 and coverage of about 0.38.
    const float hw = float(s.width) * 0.5f, hh = float(s.height) * 0.5f;
    const float dx = float(i) + 0.5f - hw, dy = float(j) + 0.5f - hh;
    // Corners run clockwise from the top left: 0 top left, 1 top right, 2 bottom right, 3 bottom
    // left.
    const int corner = dy < 0 ? (dx < 0 ? 0 : 1) : (dx < 0 ? 3 : 2);
    const float r = std::max(std::min({ float(s.radii[size_t(corner)]), hw, hh }), 0.0f);
    const float qx = std::fabs(dx) + r - hw, qy = std::fabs(dy) + r - hh;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    const float d = std::min(std::max(qx, qy), 0.0f) + std::sqrt(ox * ox + oy * oy);
    const float coverage = std::clamp(r - d + 0.5f, 0.0f, 1.0f);
    return uint8_t(std::min(saturate_round<int32_t>(coverage * 255.0f), 255));
}

// Three rounds of a horizontal then a vertical running-sum box blur; outside counts as 0.
void blur(std::vector<uint8_t>& values, int32_t width, int32_t height, int32_t radius)
{
    // Each sum covers up to 2 * radius + 1 pixels but is always divided by the full window, which
    // makes the edges fade. With radius 1, the row 0, 90, 90 becomes 30, 60, 60 in one horizontal
    // pass.
    const uint32_t divisor = uint32_t(2 * radius + 1);
    std::vector<uint8_t> copy(values.size());
    std::vector<uint32_t> sums(static_cast<size_t>(width));
    for (int round = 0; round < 3; ++round) {
        // The pass reads from a copy because the window still has to subtract original values at
        // places already overwritten in `values`.
        copy = values;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* v = copy.data() + size_t(y) * size_t(width);
            uint8_t* out = values.data() + size_t(y) * size_t(width);
            uint32_t sum = 0;
            for (int32_t k = 0; k <= std::min(radius, width - 1); ++k)
                sum += v[k];
            for (int32_t k = 0; k < width; ++k) {
                out[k] = uint8_t(sum / divisor);
                // The sum moves on to the window of k + 1 only after k is written. The index is
                // widened to 64 bits so that the bounds test cannot overflow.
                if (int64_t(k) + radius + 1 < width) sum += v[k + radius + 1];
                if (k >= radius) sum -= v[k - radius];
            }
        }
        copy = values;
        // The vertical pass keeps one running sum per column and moves them all down a row at a
        // time, so memory is walked row by row.
        std::fill(sums.begin(), sums.end(), 0u);
        const auto row_of = [&](int32_t y) { return copy.data() + size_t(y) * size_t(width); };
        for (int32_t k = 0; k <= std::min(radius, height - 1); ++k) {
            const uint8_t* r = row_of(k);
            for (int32_t x = 0; x < width; ++x)
                sums[size_t(x)] += r[x];
        }
        for (int32_t k = 0; k < height; ++k) {
            uint8_t* out = values.data() + size_t(k) * size_t(width);
            for (int32_t x = 0; x < width; ++x)
                out[x] = uint8_t(sums[size_t(x)] / divisor);
            if (int64_t(k) + radius + 1 < height) {
                const uint8_t* add = row_of(k + radius + 1);
                for (int32_t x = 0; x < width; ++x)
                    sums[size_t(x)] += add[x];
            }
            if (k >= radius) {
                const uint8_t* sub = row_of(k - radius);
                for (int32_t x = 0; x < width; ++x)
                    sums[size_t(x)] -= sub[x];
            }
        }
    }
}

Mask build(const MaskShape& s, Axis columns, Axis rows)
{
    const BlurSpan span = blur_span(s.blur);
    Mask mask { columns, rows, span.margin, {} };
    mask.values.assign(size_t(columns.count) * size_t(rows.count), 0);
    for (int32_t ky = 0; ky < rows.count; ++ky) {
        // Coverage is computed at the pixel's place in the whole shape, then blurred in built
        // coordinates. The margin ring stays 0 and gives the blur room to spread. On a cut axis
        // the blur takes everything beyond the cut as 0, so its outermost 3 * radius lines may be
        // wrong and the caller must cut that much wider than it shows.
        const int64_t j = rows.whole_of(ky) - span.margin;
        if (j < 0 || j >= s.height) continue;
        uint8_t* out = mask.values.data() + size_t(ky) * size_t(columns.count);
        for (int32_t kx = 0; kx < columns.count; ++kx) {
            const int64_t i = columns.whole_of(kx) - span.margin;
            if (i >= 0 && i < s.width) out[kx] = shape_byte(s, i, j);
        }
    }
    if (s.blur > 0) blur(mask.values, columns.count, rows.count, span.radius);
    return mask;
}

// The whole mask of a nine-slice one.
Mask expand(const Mask& m, int64_t whole_w, int64_t whole_h)
{
    Mask out { Axis { 0, int32_t(whole_w), int32_t(whole_w), 0 },
        Axis { 0, int32_t(whole_h), int32_t(whole_h), 0 }, m.margin, {} };
    out.values.resize(size_t(whole_w) * size_t(whole_h));
    for (int64_t y = 0; y < whole_h; ++y) {
        const uint8_t* src = m.values.data() + size_t(m.rows.built_of(y)) * size_t(m.columns.count);
        uint8_t* dst = out.values.data() + size_t(y) * size_t(whole_w);
        for (int64_t x = 0; x < whole_w; ++x)
            dst[x] = src[m.columns.built_of(x)];
    }
    return out;
}

std::pair<Axis, Axis> nine_slice(const MaskShape& s)
{
    const BlurSpan span = blur_span(s.blur);
    const auto& r = s.radii;
    // One column slice serves every row, so its left end must clear the larger of the two left
    // radii, and likewise for the other three sides.
    return { nine_slice_axis(
                 s.width, float(std::max(r[0], r[3])), float(std::max(r[1], r[2])), span),
        nine_slice_axis(s.height, float(std::max(r[0], r[1])), float(std::max(r[3], r[2])), span) };
}

// A corner's radius grown by the spread as CSS grows it: a radius well above the spread
// grows by the spread, a smaller one by less, and a square corner stays square.
float spread_radius(float radius, float spread)
{
    // The negated test also turns a NaN radius into 0.
    if (!(radius > 0)) return 0;
    if (spread <= 0 || radius >= spread) return std::max(radius + spread, 0.0f);
    // Radius 5 with spread 10 gives k = -0.5 and 5 + 10 * 0.875 = 13.75. The factor goes to 0 as
    // the radius does and to 1 as the radius nears the spread, so there is no jump at either end.
    const float k = radius / spread - 1;
    return radius + spread * (1 + k * k * k);
}

struct Cache {
    std::mutex lock;
    // Shared pointers let a thread go on drawing a mask after another thread has evicted or
    // cleared it.
    ByteLru<std::shared_ptr<const Mask>> masks { kCacheBytes };
};

Cache& cache()
{
    static Cache c;
    return c;
}

// Blends the colour through the mask whose whole extent starts at canvas (left, top).
void blend(Canvas& canvas, const Mask& mask, int64_t left, int64_t top, uint32_t color,
    int64_t whole_width, int64_t whole_height)
{
    // A mask with no gap and no cut can go to the canvas in one call. Any other is unrolled below,
    // one canvas row at a time and only within the draw bounds.
    if (mask.columns.is_whole(whole_width) && mask.rows.is_whole(whole_height) && left >= INT32_MIN
        && left <= INT32_MAX && top >= INT32_MIN && top <= INT32_MAX) {
        canvas.blend_mask(
            int32_t(left), int32_t(top), mask.values, uint32_t(mask.columns.count), color);
        return;
    }
    const DrawBounds b = canvas.draw_bounds();
    const int64_t c0 = std::max<int64_t>(left, b.x0),
                  c1 = std::min<int64_t>(left + whole_width, b.x1);
    const int64_t r0 = std::max<int64_t>(top, b.y0),
                  r1 = std::min<int64_t>(top + whole_height, b.y1);
    if (c1 <= c0 || r1 <= r0) return;
    // The column mapping is the same for every row, so it is worked out once.
    std::vector<int32_t> built_column(size_t(c1 - c0));
    for (int64_t cx = c0; cx < c1; ++cx)
        built_column[size_t(cx - c0)] = mask.columns.built_of(cx - left);
    std::vector<uint8_t> line(built_column.size());
    for (int64_t cy = r0; cy < r1; ++cy) {
        const int32_t ky = mask.rows.built_of(cy - top);
        if (ky < 0 || ky >= mask.rows.count) continue;
        const uint8_t* src = mask.values.data() + size_t(ky) * size_t(mask.columns.count);
        for (size_t i = 0; i < line.size(); ++i) {
            const int32_t kx = built_column[i];
            // Columns outside a cut mask count as empty.
            line[i] = kx >= 0 && kx < mask.columns.count ? src[kx] : 0;
        }
        canvas.blend_mask(int32_t(c0), int32_t(cy), line, uint32_t(line.size()), color);
    }
}

} // namespace

std::string MaskShape::key() const
{
    // Holds every field that build() reads, so equal keys mean equal masks. Colour and position
    // are left out, which lets shadows that differ only in those share one. An example is
    // "100x40r8,8,8,8b10".
    return std::to_string(width) + "x" + std::to_string(height) + "r" + std::to_string(radii[0])
        + "," + std::to_string(radii[1]) + "," + std::to_string(radii[2]) + ","
        + std::to_string(radii[3]) + "b" + std::to_string(blur);
}

BlurSpan blur_span(int32_t blur)
{
    if (blur <= 0) return { 0, 2 };
    // Makes the box width 2 * radius + 1 come out near 0.94 times the blur: blur 10 gives 4.2,
    // rounded to radius 4, a box of 9 and a margin of 14. The lower limit of 1 keeps a blur of 1
    // from rounding to no blur at all.
    const int32_t radius
        = std::max(saturate_round<int32_t>((float(blur) * 0.5f * 1.88f - 1.0f) * 0.5f), 1);
    return { radius, 3 * radius + 2 };
}

std::vector<uint8_t> full_mask(const MaskShape& shape, bool use_nine_slice)
{
    const BlurSpan span = blur_span(shape.blur);
    const int32_t ww = shape.width + 2 * span.margin, wh = shape.height + 2 * span.margin;
    Axis whole_x { 0, ww, ww, 0 }, whole_y { 0, wh, wh, 0 };
    const Mask mask = use_nine_slice
        ? std::apply([&](Axis a, Axis b) { return build(shape, a, b); }, nine_slice(shape))
        : build(shape, whole_x, whole_y);
    // Both modes return the whole extent, margins included. In nine-slice mode the repeated lines
    // are filled in here by lookup.
    std::vector<uint8_t> out(size_t(ww) * size_t(wh));
    for (int32_t y = 0; y < wh; ++y)
        for (int32_t x = 0; x < ww; ++x)
            out[size_t(y) * size_t(ww) + size_t(x)]
                = mask.values[size_t(mask.rows.built_of(y)) * size_t(mask.columns.count)
                    + size_t(mask.columns.built_of(x))];
    return out;
}

void draw_outer_shadow(Canvas& canvas, float offset_x, float offset_y, float blur, float spread,
    Color color, float x, float y, float w, float h, const gradient::Radii& radii)
{
    if (color.a == 0) return;
    if (!std::isfinite(spread)) return;
    x += canvas.translation().x;
    y += canvas.translation().y;
    const float sw = std::max(w + 2 * spread, 0.0f), sh = std::max(h + 2 * spread, 0.0f);
    // Written as negated tests so that a NaN size also ends here, along with shadows under one
    // pixel.
    if (!(sw >= 1) || !(sh >= 1)) return;

    MaskShape shape;
    // Size, radii and blur are rounded to whole pixels, so boxes that differ by a fraction can
    // share a cached mask.
    shape.width = std::max(saturate_round<int32_t>(sw), 1);
    shape.height = std::max(saturate_round<int32_t>(sh), 1);
    for (size_t i = 0; i < 4; ++i)
        shape.radii[i] = std::max(saturate_round<int32_t>(spread_radius(radii[i], spread)), 0);
    const float b = std::isnan(blur) ? 0.0f : std::clamp(blur, 0.0f, kMaxBlur);
    shape.blur = saturate_round<int32_t>(b);
    // Radii past half the shorter side draw the same pill; keep keys and slices small.
    const int32_t half = int32_t((int64_t(std::min(shape.width, shape.height)) + 1) / 2);
    for (int32_t& r : shape.radii)
        r = std::min(r, half);

    const BlurSpan span = blur_span(shape.blur);
    // This is the corner of the margin ring, not of the shape. With x 20, spread 4, margin 14 and
    // offset 3 it is 5, and the shape itself starts at 19.
    const int64_t left = saturate_round<int64_t>(offset_x + ((x - spread) - float(span.margin)));
    const int64_t top = saturate_round<int64_t>(offset_y + ((y - spread) - float(span.margin)));
    const int64_t whole_w = int64_t(shape.width) + 2 * span.margin;
    const int64_t whole_h = int64_t(shape.height) + 2 * span.margin;

    const auto [cols, rows] = nine_slice(shape);
    // Once both sides have a gap this depends on the radii and blur alone, so a huge box can still
    // have a small slice.
    const size_t slice_bytes = size_t(cols.count) * size_t(rows.count);
    if (slice_bytes <= kCacheBytes) {
        const std::string key = shape.key();
        std::shared_ptr<const Mask> mask;
        {
            // The lock covers just the lookup and, later, the insert. Building happens outside it
            // so that other threads are not held up; two threads that miss the same key at once
            // both build it.
            std::lock_guard guard(cache().lock);
            if (auto* hit = cache().masks.get(key)) mask = *hit;
        }
        if (!mask) {
            Mask built = build(shape, cols, rows);
            // A mask small enough is kept whole, so drawing it is one plain blend.
            if (uint64_t(whole_w) * uint64_t(whole_h) <= kWholeMaskBytes)
                built = expand(built, whole_w, whole_h);
            // Must be read before the move below empties `built`.
            const size_t bytes = built.values.size();
            mask = std::make_shared<const Mask>(std::move(built));
            std::lock_guard guard(cache().lock);
            cache().masks.insert(key, mask, bytes);
        }
        blend(canvas, *mask, left, top, color.word(), whole_w, whole_h);
        return;
    }

    // Too large to keep (huge radii): build only what the clip shows, plus the blur's reach.
    const DrawBounds bounds = canvas.draw_bounds();
    const int64_t reach = 3 * int64_t(span.radius);
    // A shadow pushed wholly off the clip draws nothing; past this point its edges lie within
    // a few billion pixels of the clip, so the sums below cannot overflow.
    if (left >= bounds.x1 + reach || top >= bounds.y1 + reach || left + whole_w <= bounds.x0 - reach
        || top + whole_h <= bounds.y0 - reach)
        return;
    const auto cut = [&](int64_t start, int64_t whole, int32_t lo, int32_t hi) {
        const int64_t a = std::clamp<int64_t>(int64_t(lo) - start - reach, 0, whole);
        const int64_t e = std::clamp<int64_t>(int64_t(hi) - start + reach, 0, whole);
        return Axis { a, int32_t(std::max<int64_t>(e - a, 0)), int32_t(std::max<int64_t>(e - a, 0)),
            0 };
    };
    const Axis cut_cols = cut(left, whole_w, bounds.x0, bounds.x1);
    const Axis cut_rows = cut(top, whole_h, bounds.y0, bounds.y1);
    if (cut_cols.count <= 0 || cut_rows.count <= 0) return;
    // A part that is still too big is not drawn at all, which bounds the memory one shadow can
    // take.
    if (size_t(cut_cols.count) * size_t(cut_rows.count) > kMaxBuildBytes) return;
    // Not cached, since the result depends on the clip and the key does not include it.
    const Mask mask = build(shape, cut_cols, cut_rows);
    blend(canvas, mask, left, top, color.word(), whole_w, whole_h);
}

size_t cache_entries()
{
    std::lock_guard guard(cache().lock);
    return cache().masks.size();
}

size_t cache_bytes()
{
    std::lock_guard guard(cache().lock);
    return cache().masks.total_bytes();
}

// Draws in progress are unaffected, because each holds its own reference to its mask.
void clear_cache()
{
    std::lock_guard guard(cache().lock);
    cache().masks.clear();
}

} // namespace zrv::components::shadow

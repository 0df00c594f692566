#pragma once

#include "engine/canvas/canvas.h"
#include "engine/gfx/geometry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Pasting a transformed subtree's offscreen raster back into a target through the inverse
// matrix, sampling each target pixel bilinearly. Used by the page painter (into the page
// raster), the CPU compositor (onto a copy of page rows) and the GPU side (its parameters).
namespace zrv::compose {

// A CSS transform resolved to pixels: angles in degrees, translation in target pixels.
struct Transform {
    float scale_x { 1 };
    float scale_y { 1 };
    float rotate { 0 };
    float skew_x { 0 };
    float skew_y { 0 };
    float translate_x { 0 };
    float translate_y { 0 };

    [[nodiscard]] bool is_finite() const;
    bool operator==(const Transform&) const = default;
};

// x' = a * dx + b * dy, y' = c * dx + d * dy.
struct Linear {
    float a { 1 };
    float b { 0 };
    float c { 0 };
    float d { 1 };
};

// The source columns [l, r) and rows [t, b) that hold every pixel with alpha > 0.
struct ContentBox {
    int32_t l { 0 };
    int32_t r { 0 };
    int32_t t { 0 };
    int32_t b { 0 };
    bool operator==(const ContentBox&) const = default;
};

// Where the 2 x 2 source blocks all hold one visible word, so that a bilinear sample whose
// top-left neighbour is such a block is that word and the paste writes it without reading the
// source: the rectangle [l, r) x [t, b) of such blocks, and per block row y a run of them,
// columns [runs[y] & 0xFFFF, runs[y] >> 16). Found once per cached raster.
struct FlatRect {
    int32_t l { 0 };
    int32_t r { 0 };
    int32_t t { 0 };
    int32_t b { 0 };
    bool operator==(const FlatRect&) const = default;
};

struct FlatArea {
    int32_t l { 0 };
    int32_t r { 0 };
    int32_t t { 0 };
    int32_t b { 0 };
    uint32_t word { 0 };
    std::vector<uint32_t> runs; // one per block row: the source's height - 1
    // A few more rectangles of such blocks, steps of the staircase around the middle row (the
    // widest, the tallest, the largest and two between), so that a row of a turned paste that
    // leaves the rectangle, say through a rounded corner's notch, still writes most of its
    // flat samples as a run. At most kMoreFlatRects, each different from the rectangle.
    std::vector<FlatRect> more;
    bool operator==(const FlatArea&) const = default;
};

constexpr size_t kMoreFlatRects = 5;

// A raster whose visible pixels all have one colour (a plain card, a rounded box, a dot): its
// bilinear samples are that colour at the mean alpha, so the paste reads alpha bytes only. The
// bytes sit in a plane with a border of zeros (`kMonoPad` columns and rows before the raster,
// more after) so that a sample's four neighbours never need clamping; source (x, y) is at
// (y + 1) * stride + x + 1. Found once per cached raster.
struct MonoAlpha {
    uint32_t colour { 0 }; // the visible pixels' colour, alpha byte 0
    int32_t stride { 0 }; // the raster's width + 8
    std::vector<uint8_t> alpha; // (height + 3) rows
    // Names these bytes for the kept pastes below (one per plane made by mono_alpha; copies keep
    // it, so a plane is not changed once made); 0 keeps none. Not part of equality.
    uint64_t serial { 0 };
    bool operator==(const MonoAlpha& o) const
    {
        return colour == o.colour && stride == o.stride && alpha == o.alpha;
    }
};

struct Bounds {
    float min_x { 0 };
    float min_y { 0 };
    float max_x { 0 };
    float max_y { 0 };
};

[[nodiscard]] Linear linear_part(const Transform& t);
[[nodiscard]] bool is_identity(const Transform& t);
[[nodiscard]] bool is_translate_only(const Transform& t);
// Margin the page painter adds around an offscreen so scaled or rotated content fits.
[[nodiscard]] int32_t transform_padding(float w, float h, const Transform& t);
[[nodiscard]] Bounds transformed_bounds(
    float sw, float sh, Point src_pos, Point center, const Transform& t);
// The only part of the source that pixels inside the target's clip can sample; none means
// the whole source.
[[nodiscard]] std::optional<Rect> source_clip(
    const Canvas& target, float sw, float sh, Point src_pos, Point center, const Transform& t);
// A transparent canvas of the given size whose clip is source_clip when that is a rectangle.
[[nodiscard]] Result<Canvas> offscreen_for(const Canvas& target, uint32_t width, uint32_t height,
    Point src_pos, Point center, const Transform& t);
[[nodiscard]] std::optional<ContentBox> content_bounds(const Canvas& src);
[[nodiscard]] inline std::optional<ContentBox> content_bounds_of(const Canvas& src)
{
    return content_bounds(src);
}

// The flat area of the colour in the middle of the raster (or of one of its halves): its
// blocks' runs, and a rectangle of them around that point; none when the rectangle is small
// (under 256 blocks) or those points show no visible flat colour. One pass over the raster.
[[nodiscard]] std::optional<FlatArea> flat_area(const Canvas& src);

// The alpha plane of a raster whose visible pixels share one colour and whose outermost rows
// and columns are clear; none otherwise. One pass over the raster.
[[nodiscard]] std::optional<MonoAlpha> mono_alpha(const Canvas& src);

// The columns of a row whose source positions fall inside one source rectangle, worked out
// once per paste. A row whose source position at column 0 is (ux0, uy0) keeps the columns in
// [max(lo_x - ux0 / ia, lo_y - uy0 / ic), min(hi_x - ux0 / ia, hi_y - uy0 / ic)]; along an
// axis the position does not change along the row (ia or ic near 0) the bounds are the
// rectangle's own, which the row's position must lie between.
struct ColumnBox {
    double lo_x { 0 };
    double hi_x { 0 };
    double lo_y { 0 };
    double hi_y { 0 };
};

// Where a paste's samples start: target pixel (px, py) samples the source at
// (on_grid(ia * dx + ib * dy) + kx, on_grid(ic * dx + id * dy) + ky), with
// dx = float(px - ox) + cx0 and dy = float(py - oy) + cy0, in that order of operations:
// (ox, oy) is the whole-pixel part of center + translation, (kx, ky) the center's place in
// the source. Pastes that differ by whole pixels thus give the same samples; so do rasters of
// one subtree with margins that differ by whole pixels, as the offset from the center lies on
// a grid fine enough for the sum to be exact.
struct SampleOrigin {
    int32_t ox { 0 };
    int32_t oy { 0 };
    float cx0 { 0.5f };
    float cy0 { 0.5f };
    float kx { 0 };
    float ky { 0 };
};

// Everything of one paste that does not depend on the row. Borrows the source.
struct BlitRows : SampleOrigin {
    std::optional<ContentBox> content;
    const FlatArea* flat { nullptr }; // borrowed, like the source
    const MonoAlpha* mono { nullptr }; // borrowed, like the source
    const uint32_t* src { nullptr };
    int32_t sw { 0 };
    int32_t sh { 0 };
    float src_w { 0 };
    float src_h { 0 };
    float ia { 0 };
    float ib { 0 };
    float ic { 0 };
    float id { 0 };
    float opacity { 1 };
    double inv_ia { 0 }; // 1 / ia, 0 where ia is near 0; likewise ic
    double inv_ic { 0 };
    int32_t x0 { 0 };
    int32_t x1 { 0 };
    // The target's row length: a short group of eight that still lies in the row is read and
    // written whole, its pixels outside the group written back as they were.
    int32_t row_width { 0 };
    bool simd { false };
    // Set by `prepare`: ux0 = ux_at + the row's ib * dy, likewise uy0; the columns of the
    // content box (a sample's reach around it included) and of the flat rectangles (the main
    // one first), kept inside by `flat_eps`; chords only when `flat_chords`.
    double ux_at { 0 };
    double uy_at { 0 };
    ColumnBox content_cols;
    ColumnBox flat_cols[1 + kMoreFlatRects];
    uint32_t flat_count { 0 };
    bool flat_chords { false };
    bool content_exact { false }; // the content columns kept within a margin of error only

    // Works out the fields above for target rows [y0, y1), once the rest is set.
    void prepare(int32_t y0, int32_t y1);

    // Target rows [ya, yb); target row y lives at rows + (y - y_first) * dw.
    void run(uint32_t* rows, uint32_t dw, int32_t y_first, int32_t ya, int32_t yb) const;
    // One row: the narrowed span, the vector step, then single pixels. `ahead` (words from
    // `row`, 0 for none) is a row a later call writes, whose target lines are asked for early.
    void run_row(uint32_t* row, int32_t py, ptrdiff_t ahead = 0) const;
    // Asks for every cache line of the source the paste can read (the content box and a pixel
    // around it; the alpha plane instead when there is one) at once: read one sample at a time,
    // a raster that left the cache since the last frame is waited for line after line.
    void warm() const;
    // The single-pixel step over [from, to) of one row whose dy terms are given.
    void run_pixels(uint32_t* row, int32_t from, int32_t to, float ib_dy, float id_dy) const;
};

// Rounds a source offset from the transform's center to a multiple of 2^-12 while it is under
// 1024 in size (the spacing of floats between 2048 and 4096): adding a center whose place in the
// raster is a multiple of 2^-12 below 3072 is then exact, whatever the raster's margin.
constexpr float kGridBias = 3072.0f;
[[nodiscard]] inline float on_grid(float v)
{
    return (v + kGridBias) - kGridBias;
}

// One bilinear sample as the kernel takes it: none, or a straight-alpha word.
[[nodiscard]] std::optional<uint32_t> sample_bilinear(
    const uint32_t* src, int32_t w, int32_t h, float fx, float fy);

// How a paste is run. Defaults: threads by area, narrowing on, vector step from blit_simd(),
// content box scanned when worth it.
struct BlitOptions {
    size_t threads { 0 };
    bool narrow { true };
    std::optional<bool> simd;
    bool content_known { false };
    std::optional<ContentBox> content;
    // flat_area of the source when known (borrowed); only a shortcut, the bytes do not change.
    const FlatArea* flat { nullptr };
    // mono_alpha of the source when known (borrowed); only a shortcut, like `flat`.
    const MonoAlpha* mono { nullptr };
};

struct Plan {
    BlitRows rows;
    int32_t y0 { 0 };
    int32_t y1 { 0 };
    uint64_t area { 0 };
};

// Plans a paste into a target of tw x th whose drawing bounds are `bounds`; its rows still
// need `prepare` before they run (a paste drawn from a kept one does not).
[[nodiscard]] std::optional<Plan> plan(uint32_t tw, uint32_t th, const DrawBounds& bounds,
    const Canvas& src, Point src_pos, Point center, const Transform& t, float opacity,
    const BlitOptions& options);

void blit_transformed(Canvas& target, const Canvas& src, Point src_pos, Point center,
    const Transform& t, float opacity);
void blit_transformed_known(Canvas& target, const Canvas& src, Point src_pos, Point center,
    const Transform& t, float opacity, std::optional<ContentBox> content);
void blit_transformed_n(Canvas& target, const Canvas& src, Point src_pos, Point center,
    const Transform& t, float opacity, const BlitOptions& options);
// The compositor's form: `rows` is a copy of page rows from `y_first`, each `dw` wide, of a
// page raster of cw x ch. Writes exactly what pasting into the page raster would.
void blit_transformed_rows(std::span<uint32_t> rows, uint32_t dw, int32_t y_first, uint32_t cw,
    uint32_t ch, const Canvas& src, Point src_pos, Point center, const Transform& t, float opacity,
    std::optional<ContentBox> content, const FlatArea* flat = nullptr,
    const MonoAlpha* mono = nullptr);

// A paste into a whole page raster without clipping, at opacity 1, as the GPU needs it; its
// sample origin is BlitRows'.
struct BlitParams : SampleOrigin {
    Linear inv;
    Point center;
    Point translate;
    Point src_pos;
    uint32_t src_w { 0 };
    uint32_t src_h { 0 };
    std::pair<int32_t, int32_t> cols;
    std::pair<int32_t, int32_t> rows;
    std::optional<ContentBox> content;
};
[[nodiscard]] std::optional<BlitParams> blit_params(uint32_t cw, uint32_t ch, const Canvas& src,
    Point src_pos, Point center, const Transform& t, std::optional<ContentBox> content);

constexpr int32_t kBandRows = 16;
// The paste's whole-pixel origin is kept within this; so is every target column.
constexpr int32_t kMaxOrigin = 1 << 28;
constexpr uint64_t kParallelMinPixels = 160'000;

[[nodiscard]] size_t blit_threads(uint64_t pixels);
// Whether the vector step runs: the processor has AVX2 and ZORV_BLIT_SIMD is not "0".
[[nodiscard]] bool blit_simd();
[[nodiscard]] bool blit_simd_from_text(std::optional<std::string_view> text);
// Runs the plan's rows [ya, yb) in bands of 16 rows over `threads` participants.
void run_bands(const BlitRows& rows, uint32_t* target, uint32_t dw, int32_t y_first, int32_t ya,
    int32_t yb, size_t threads);

namespace detail {
// The AVX2 step over [from, a) and [b, to) of one row, eight pixels at a time (the last group
// of each through a lane mask).
void run_edges_avx2(const BlitRows& p, uint32_t* row, int32_t from, int32_t a, int32_t b,
    int32_t to, float ib_dy, float id_dy);
// Writes `word` at source alpha `alpha` over [from, to) of one row, as the step would for
// samples of a flat area.
// Pixels up to `row_width` may be read and written back unchanged.
void run_flat_avx2(
    uint32_t* row, int32_t from, int32_t to, uint32_t word, uint32_t alpha, int32_t row_width);
// Writes straight-alpha words over [from, to) of one row as the step writes its samples: the
// word for column x is words[x - base], or `flat_word` for groups of eight wholly inside
// [flat_from, flat_to) (the words are then not read). Words up to eight past `to` may be read.
// Pixels up to `row_width` may be read and written back unchanged.
void run_words_avx2(uint32_t* row, int32_t from, int32_t to, const uint32_t* words, int32_t base,
    int32_t flat_from, int32_t flat_to, uint32_t flat_word, int32_t row_width);
[[nodiscard]] bool avx2_available();
// Pastes on this thread drawn from a kept paste of the same plane at the same sub-pixel phase,
// transform and opacity, a whole number of pixels away.
[[nodiscard]] uint64_t kept_paste_hits();
} // namespace detail

} // namespace zrv::compose

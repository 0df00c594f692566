#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace zrv::par_rows {

// Work (in pixels) from which banded operations use the blit pool, and the rows per band.
constexpr uint64_t kParallelMinWork = 300'000;
constexpr int32_t kBandRows = 32;

// Runs `band` over rows [y0, y1) of a canvas's pixels. From kParallelMinWork pixels of work,
// and with more than one blit thread, the rows go out in bands of 32 taken in order by the
// blit pool's threads; otherwise one call on this thread gets them all. `band` receives whole
// rows and the index of its first row, and may run on several threads at once.
using BandFunction = std::function<void(std::span<uint32_t> rows, int32_t first_row)>;
void for_bands(std::span<uint32_t> pixels, uint32_t width, int32_t y0, int32_t y1, uint64_t work,
    const BandFunction& band);

// Blends one colour (a straight-alpha word) over every pixel of the row.
void fill_line(std::span<uint32_t> row, uint32_t color);
// fill_line over `rows` rows of n pixels, the first at `first` and each `stride` words after
// the one before.
void fill_rows(uint32_t* first, size_t stride, size_t rows, size_t n, uint32_t color);

// fill_line for rows whose pixels come in long runs of one value, as the insides of
// translucent shapes drawn over each other leave them: eight equal pixels are blended as one.
// `start` (as constructed, or as an earlier call left it, under any colour) carries what a
// row's first pixel was and became from one call to the next: one shape's rows mostly start
// in the same run. The same bytes as fill_line.
struct RowStart {
    uint32_t color { 0 };
    uint32_t in { 0 };
    uint32_t out { 0 };
};
void fill_line_layered(std::span<uint32_t> row, uint32_t color, RowStart& start);

// Source-over of straight-alpha source words onto the row: alpha 0 skips, 255 stores.
void blend_line(uint32_t* dst, const uint32_t* src, size_t count);

// Glyph coverage onto the row: pixel i takes alpha table[coverage[i]] of the colour (whose own
// alpha byte is ignored); 0 keeps the pixel, 255 stores the colour opaque.
void coverage_line(
    uint32_t* dst, const uint8_t* coverage, const uint8_t* table, size_t n, uint32_t color);
void coverage_line_scalar(
    uint32_t* dst, const uint8_t* coverage, const uint8_t* table, size_t n, uint32_t color);

// Coverage already worked out as alphas: pixel i takes alpha[i] of the colour (whose own alpha
// byte is ignored), as coverage_line with the table that maps each byte to itself.
void alpha_line(uint32_t* dst, const uint8_t* alpha, size_t n, uint32_t color);

// alpha_line kept only inside a mask, in one pass: pixel i becomes each channel
// (before · (255 − m) + drawn · m + 127) / 255 of mask byte m = mask[i], what drawing first
// and then putting the old pixels back by the mask gives (m = 0 keeps the pixel, 255 takes
// the drawing). The caller promises that over [flat0, flat1) the mask is 255 and the alpha one
// value (the inside of a rectangle within a clip's inside, say), which then blends as one
// colour; an empty stretch promises nothing.
void alpha_line_masked(uint32_t* dst, const uint8_t* alpha, const uint8_t* mask, size_t n,
    size_t flat0, size_t flat1, uint32_t color);
void alpha_line_masked_scalar(
    uint32_t* dst, const uint8_t* alpha, const uint8_t* mask, size_t n, uint32_t color);

// Source-over of straight-alpha words (`src`, or `plain` for every pixel when src is null)
// under a coverage byte per pixel and a global alpha `ga` (0...255, larger counts as 255):
// alpha ⌊(source alpha · coverage · ga + 32512) / 65025⌋, 0 keeping the pixel.
void scaled_over_line(uint32_t* dst, const uint8_t* coverage, const uint32_t* src, uint32_t plain,
    size_t n, uint32_t ga);
void scaled_over_line_scalar(uint32_t* dst, const uint8_t* coverage, const uint32_t* src,
    uint32_t plain, size_t n, uint32_t ga);

// Pixel-at-a-time forms of the two above, the reference the vector forms are checked against.
void fill_line_scalar(std::span<uint32_t> row, uint32_t color);
void blend_line_scalar(uint32_t* dst, const uint32_t* src, size_t count);

// Stores one word into every pixel, with the widest stores the processor has.
void store_words(uint32_t* p, size_t n, uint32_t value);

// Whether the AVX2 forms run: the processor has them and tests have not turned them off.
[[nodiscard]] bool avx2_enabled();

// Tests only: turns the AVX2 forms off (or back on where the processor has them).
void set_avx2_for_testing(bool enabled);

// Whether the AVX-512 forms run (byte permutes and byte dot products: BW, VL, VBMI and VNNI):
// the processor has them, and tests have turned neither them nor the AVX2 forms off.
[[nodiscard]] bool avx512_enabled();

// Tests only: turns the AVX-512 forms off (or back on where the processor has them).
void set_avx512_for_testing(bool enabled);

} // namespace zrv::par_rows

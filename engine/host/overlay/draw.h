#pragma once

#include "engine/compositor/frame/footprint.h"
#include "engine/gfx/color.h"
#include "engine/gfx/geometry.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::text {
class TextRenderer;
}

// The drawing kit of the native overlays: they paint straight into a finished frame of
// 0x00RRGGBB words (or the action sheet's raster). Free functions, engine thread.
namespace zrv::overlay {

// A frame to paint into: element y * width + x; writes outside it are skipped.
struct Target {
    uint32_t* pixels { nullptr };
    size_t len { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };

    [[nodiscard]] static Target of(std::span<uint32_t> buf, uint32_t width, uint32_t height)
    {
        return { buf.data(), buf.size(), width, height };
    }
    [[nodiscard]] uint32_t* at(int64_t x, int64_t y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height) return nullptr;
        const uint64_t i = uint64_t(y) * width + uint64_t(x);
        return i < len ? pixels + i : nullptr;
    }
};

// Corner flags, top-left in the lowest byte: top-left, top-right, bottom-right, bottom-left.
using Corners = uint32_t;
inline constexpr Corners kAllCorners = 0x01010101u;
inline constexpr Corners kTopLeft = 0x00000001u;
inline constexpr Corners kTopRight = 0x00000100u;
inline constexpr Corners kBottomRight = 0x00010000u;
inline constexpr Corners kBottomLeft = 0x01000000u;

// The kit's blend: a <= 0 keeps, a >= 1 stores, otherwise trunc(a * src + (1 - a) * dst + 0.5)
// per colour byte; the top byte becomes 0.
void blend_pixel(uint32_t* p, uint32_t color, float a);
// blend_pixel over `n` words from `p`, which must all lie in the buffer.
void blend_run(uint32_t* p, size_t n, uint32_t color, float a);

namespace draw {

[[nodiscard]] float text_width(
    const text::TextRenderer* fonts, std::string_view text, bool bold, float size);
[[nodiscard]] std::vector<std::string> wrap_lines(const text::TextRenderer* fonts,
    std::string_view text, size_t max_lines, bool bold, float size, float max_width);
[[nodiscard]] std::string ellipsize(
    const text::TextRenderer* fonts, std::string_view text, bool bold, float size, float max_width);

void fill_rrect_aa(const Target& t, const Rect& rect, uint32_t color, Corners corners, float radius,
    float opacity);
// The same over rows [row_from, row_to) and columns [col_from, col_to) only; each pixel gets
// the value the whole fill gives it.
void fill_rrect_aa_rows(const Target& t, const Rect& rect, uint32_t color, Corners corners,
    int64_t row_from, float radius, float opacity, int64_t row_to, int64_t col_from = 0,
    int64_t col_to = INT64_MAX);
// The alpha that fill_rrect_aa_rows on a width x height target lays its colour on with, for
// each pixel of the pieces of rows asked for: 0 or less where it leaves the pixel as it is. The
// pixel it writes is blend_pixel(colour, that alpha). Piece p's columns [col_from, col_to) go
// to out[p.at ...], which must hold them.
struct AlphaPiece {
    int64_t row { 0 };
    int64_t col_from { 0 };
    int64_t col_to { 0 };
    size_t at { 0 };
};
void rrect_aa_alphas(uint32_t width, uint32_t height, const Rect& rect, Corners corners,
    float radius, float opacity, std::span<const AlphaPiece> pieces, std::span<float> out);
// One line, left end at x, baseline at y, in a kit colour.
void draw_text_line(const Target& t, const text::TextRenderer* fonts, std::string_view text,
    uint32_t color, float x, float y, float size, bool bold);
// One regular line whose box has its top-left at (x, y), in a canvas colour; writes 0xFF on top.
void draw_text_direct(const Target& t, const text::TextRenderer* fonts, std::string_view text,
    int32_t x, int32_t y, float size, Color color);
// Darkens rows [row_from, row_to) to `factor` and returns the table used.
compositor::DimTable dim(const Target& t, uint32_t row_from, uint32_t row_to, float factor);

} // namespace draw

// "#abc", "AABBCC", "+ABCDEF"...; anything else gives the default (0xRRGGBB). Alpha 255.
[[nodiscard]] Color hex_color(std::string_view text, uint32_t fallback);

// UTF-8 code points of a text as separate strings (malformed bytes become U+FFFD).
[[nodiscard]] std::vector<std::string> split_chars(std::string_view text);
[[nodiscard]] char32_t first_code_point(std::string_view ch);

} // namespace zrv::overlay

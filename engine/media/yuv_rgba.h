#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// 8-bit 4:2:0 pictures into packed RGBA, for the decoder's pictures and the frames a host
// pushes. One arithmetic on every processor: the vector path and the per-pixel path give the
// same bytes, so a frame looks the same whatever the machine has.
//
// The arithmetic, in 16-bit steps with 6 fractional bits (what the vector path computes):
//   ty = ((max(Y − y_offset, 0) · 256) · (y_mul · 16)) >> 16        (unsigned)
//   tr = 2 · (((V − 128) · 256 · cr_r · 8) >> 16) + 32                 (signed, floor)
//   tg = 2 · ((((U − 128) · 256 · cb_g · 8) >> 16) + (((V − 128) · 256 · cr_g · 8) >> 16)) + 32
//   tb = 2 · (((U − 128) · 256 · cb_b · 8) >> 16) + 32
//   R = clamp(sat16(ty + tr) >> 6, 0, 255), and so G and B; alpha 255.
// Within one level of the exact matrix product everywhere.
namespace zrv::media {

// The matrix in 10-bit fixed point (1024 is 1.0).
struct YuvMatrix {
    std::int32_t y_offset = 16; // 16 for video (limited) range, 0 for full range
    std::int32_t y_mul = 1192; // 255/219 for limited range, 1 for full range
    std::int32_t cr_r = 1634;
    std::int32_t cb_g = -401;
    std::int32_t cr_g = -832;
    std::int32_t cb_b = 2066;

    bool operator==(const YuvMatrix&) const = default;
};

enum class YuvSpace { Bt601, Bt709, Bt2020, Smpte240m, Fcc };

// The coefficients of a colour space's luma weights, rounded to the fixed point: BT.601 limited
// range is {16, 1192, 1634, −401, −832, 2066}, BT.709 {16, 1192, 1836, −218, −546, 2163}.
[[nodiscard]] YuvMatrix yuv_matrix(YuvSpace space, bool full_range);

// One pixel by the arithmetic above: red, green, blue.
[[nodiscard]] std::array<std::uint8_t, 3> yuv_pixel(
    std::uint8_t y, std::uint8_t u, std::uint8_t v, const YuvMatrix& m);

// Every pixel of a `width`×`height` 4:2:0 picture into `dst` (4 bytes a pixel, rows
// `dst_stride` bytes apart). Chroma row n serves luma rows 2n and 2n + 1; chroma samples are
// `uv_step` bytes apart (1 planar, 2 interleaved). The planes must hold what the sizes and
// strides say: the caller checks.
// Streamed: the picture is drawn well after it is converted (a decoder ahead of the clock), so
// its lines go past the caches instead of pushing out what the caller works on meanwhile.
// BySize: streamed when the picture is larger than kStreamedAbove, more than a core's own caches
// hold (its first lines are pushed out before the last are written, so passing them through the
// caches only adds a read of every line before it is overwritten), and starts on a 64-byte line
// with rows of whole lines. The same bytes either way.
enum class YuvStores { Cached, Streamed, BySize };
inline constexpr std::size_t kStreamedAbove = 2u << 20;
void yuv420_to_rgba(const std::uint8_t* y, std::size_t y_stride, const std::uint8_t* u,
    const std::uint8_t* v, std::size_t uv_stride, std::size_t uv_step, std::uint32_t width,
    std::uint32_t height, const YuvMatrix& m, std::uint8_t* dst, std::size_t dst_stride,
    YuvStores stores = YuvStores::BySize);

// Test switch: the per-pixel path even where the processor has AVX2.
void set_yuv_vector_for_testing(bool on);
// Test switch: the 16-pixel path even where the processor has AVX-512.
void set_yuv_wide_for_testing(bool on);

} // namespace zrv::media

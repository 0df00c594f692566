#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The byte arithmetic and conversions of WebGL texture uploads and reads: how many bytes a
// client view must hold under the pixel-store settings, its rows made tight, and the straight
// RGBA of images and canvases turned into an upload's format and type. Pure functions over
// bytes: no GL call and no error recording (callers turn an absent answer into a WebGL error).

namespace zrv::game::webgl::pixels {

// The pixel-store settings a client view is laid out by. Alignment below 2 acts as 1; a row
// length or image height of 0 stands for the image's own width or height; negative skips act
// as 0.
struct UnpackState {
    int32_t alignment { 4 };
    int32_t row_length { 0 };
    int32_t image_height { 0 };
    int32_t skip_pixels { 0 };
    int32_t skip_rows { 0 };
    int32_t skip_images { 0 };
};

// Bytes of one pixel of a format and type pair, or none for a pair that cannot go together.
// Packed types go only with the format whose channels they hold (5_6_5, 10F_11F_11F and
// 5_9_9_9 with RGB, 4_4_4_4 and 5_5_5_1 with RGBA, 2_10_10_10 with RGBA and RGBA_INTEGER).
[[nodiscard]] std::optional<uint32_t> bytes_per_pixel(uint32_t format, uint32_t type);

// What a call does with its format and type: uploads pixels to a texture or reads them from
// a framebuffer (reads know fewer formats and types than uploads).
enum class PixelUse { Upload, Read };

// The format and type enums a context knows: WebGL 1's few, widened by its float texture
// extensions once the game enabled them, or WebGL 2's.
struct PixelRules {
    int version { 1 };
    PixelUse use { PixelUse::Upload };
    bool float_type { false };
    bool half_float_type { false };
};

// Whether a context takes a format and type pair before GL sees it, or the error the call
// records: a format or type the context does not know is a bad enum, known ones that cannot
// go together a bad operation. A pair found fine always has a bytes_per_pixel. Which internal
// formats go with the pair, and which pair a framebuffer can be read with, is left to the
// caller and GL.
enum class PairCheck { Fine, BadEnum, BadOperation };
[[nodiscard]] PairCheck check_pair(uint32_t format, uint32_t type, const PixelRules& rules);

// The end of the bytes GL reads (or writes) for an image of width x height x depth pixels of
// `pixel_size` bytes laid out by the state: none for a negative size (top bit set) or when the
// arithmetic leaves 64 bits, 0 when any size is 0.
[[nodiscard]] std::optional<uint64_t> image_bytes(
    uint32_t width, uint32_t height, uint32_t depth, uint32_t pixel_size, const UnpackState& st);

// The rows of a view as tight rows (width x pixel_size bytes each), flipped and premultiplied
// when asked (every byte but the one at `alpha_at` of each pixel). The view holds at least
// image_bytes(width, height, 1, pixel_size, st) bytes; image height and skip images play no part.
[[nodiscard]] std::vector<uint8_t> repack_view(std::span<const uint8_t> view, uint32_t width,
    uint32_t height, uint32_t pixel_size, const UnpackState& st, bool flip_y, bool premultiply,
    uint32_t alpha_at);

// Straight RGBA8 pixels (width x height x 4 bytes, rows from the top) as the bytes of an upload
// of the format and type, flipped and premultiplied when asked; none for a pair with no
// conversion.
[[nodiscard]] std::optional<std::vector<uint8_t>> convert_source(std::span<const uint8_t> rgba,
    uint32_t width, uint32_t height, bool flip_y, bool premultiply, uint32_t format, uint32_t type);

// The half float nearest c / 255 for a channel value c.
[[nodiscard]] uint16_t channel_half(uint8_t c);

} // namespace zrv::game::webgl::pixels

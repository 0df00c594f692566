#pragma once

#include "engine/canvas/codec/codec.h"

#include <fmt/format.h>

#include <string>

// Shared by the format readers of this folder only.
namespace zrv::codec::detail {

[[nodiscard]] inline Error fail(Format format, ErrorKind kind, std::string_view reason)
{
    return Error::make(kind, fmt::format("{}: {}", format_name(format), reason));
}

// The size check every reader makes from the header, before allocating: zero sides and
// pictures above the byte limit are refused.
[[nodiscard]] Result<void> check_size(
    Format format, uint64_t width, uint64_t height, uint64_t frames, uint64_t max_bytes);

// Colour profiles: converts RGBA8 rows in place from the profile to sRGB. A profile that
// cannot be read, or is not an RGB profile, leaves the pixels alone.
void rgb_profile_to_srgb(std::span<const uint8_t> profile, Picture& picture);
// CMYK8 (4 bytes per pixel, ink 255 = full) to sRGB through the profile, or through the plain
// complement formula when there is no usable profile.
void cmyk_to_srgb(std::span<const uint8_t> profile, std::span<const uint8_t> cmyk, Picture& out);

void unpremultiply(std::span<uint8_t> rgba);

// Sizes a picture's buffer to `bytes` zero bytes, asking the kernel for large pages where the
// buffer spans them: a fresh buffer of many megabytes otherwise takes a page fault per four
// kilobytes, which on a worker thread's fresh memory costs more than the decode's writes.
void size_pixels(std::vector<uint8_t>& pixels, size_t bytes);

Result<Picture> decode_png(std::span<const uint8_t> bytes, const Limits& limits);
Result<Picture> decode_png_streamed(
    std::span<const uint8_t> head, const ReadSome& more, const Limits& limits);
Result<Picture> decode_jpeg(std::span<const uint8_t> bytes, const Limits& limits);
Result<Picture> decode_webp(std::span<const uint8_t> bytes, const Limits& limits);
Result<Animation> decode_webp_animation(std::span<const uint8_t> bytes, const Limits& limits);
Result<Animation> decode_gif(std::span<const uint8_t> bytes, const Limits& limits, bool first_only);
Result<Picture> decode_bmp(std::span<const uint8_t> bytes, const Limits& limits);
Result<Picture> decode_tiff(std::span<const uint8_t> bytes, const Limits& limits);
Result<Picture> decode_ico(std::span<const uint8_t> bytes, const Limits& limits);

Result<Size> png_size(std::span<const uint8_t> bytes);
Result<Size> jpeg_size(std::span<const uint8_t> bytes);
Result<Size> webp_size(std::span<const uint8_t> bytes);
Result<Size> gif_size(std::span<const uint8_t> bytes);
Result<Size> bmp_size(std::span<const uint8_t> bytes);
Result<Size> tiff_size(std::span<const uint8_t> bytes);
Result<Size> ico_size(std::span<const uint8_t> bytes);

} // namespace zrv::codec::detail

#pragma once

#include "engine/canvas/codec/codec.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

// SVG pictures: telling them apart from raster files, rendering them to straight RGBA at a
// resolution chosen from their natural size, and reading their size. Documents are parsed
// from bytes with no base file, so they never load anything outside themselves. librsvg is
// opened on the first SVG (a picture that fails to decode when it cannot be); otherwise
// stateless; any thread.
namespace zrv::codec::svg {

// Rendering is at most twice the natural size and at most this many pixels on the longer side.
inline constexpr float kMaxSide = 2048;
inline constexpr float kMaxFactor = 2;
inline constexpr size_t kSniffWindow = 512;
inline constexpr const char* kRsvgSoname = "librsvg-2.so.2";

struct Rendered {
    Picture picture; // the pixel size is picture.width x picture.height
    float natural_width { 0 };
    float natural_height { 0 };
};

// By the address (a path ending ".svg" before any "?" or "#", in any letter case; a
// "data:image/svg" URI) or else by the first bytes.
[[nodiscard]] bool is_svg(std::string_view source, std::span<const uint8_t> bytes);

[[nodiscard]] Result<Rendered> rasterize(std::span<const uint8_t> bytes);

// SVG through rasterize(), anything else through the raster codecs (natural size = pixels).
[[nodiscard]] Result<Rendered> decode_any(std::string_view source, std::span<const uint8_t> bytes);

// The document's natural size rounded to whole pixels, each at least 1.
[[nodiscard]] Result<Size> natural_size(std::span<const uint8_t> bytes);
[[nodiscard]] std::optional<Size> natural_size_of_file(
    std::string_view source, const std::filesystem::path& path);

} // namespace zrv::codec::svg

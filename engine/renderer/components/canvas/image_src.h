#pragma once

#include "engine/base/data_uri.h"
#include "engine/base/result.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Picture sources written inline. Pure; any thread.
namespace zrv::components::image_src {

// The most bytes a "data:" payload may decode to.
inline constexpr size_t kMaxDataUriBytes = zrv::data_uri::kMaxBytes;

// The bytes of a "data:" URI, as zrv::data_uri::decode reads them.
[[nodiscard]] Result<std::vector<uint8_t>> data_uri(std::string_view uri);

// A decoded picture a canvas draws or repeats: straight RGBA, shared and never copied.
// width x height is the pixel size; the natural size is what scripts see and draw in, which
// for SVG (rendered sharper than its own size) is smaller than the pixels.
struct Image {
    std::shared_ptr<const std::vector<uint8_t>> rgba;
    uint32_t width { 0 };
    uint32_t height { 0 };
    float natural_width { 0 };
    float natural_height { 0 };

    // Pixels per unit of the natural size (an SVG renders sharper than its own size).
    [[nodiscard]] float texels_per_unit_x() const
    {
        return float(width) / std::max(natural_width, 1e-6f);
    }
    [[nodiscard]] float texels_per_unit_y() const
    {
        return float(height) / std::max(natural_height, 1e-6f);
    }
};

// The decoded-image cache budget in bytes of pixels.
inline constexpr size_t kCacheBudget = size_t(64) << 20;

// The picture `src` names: a "data:" URI, or a package, "wxfile://" or confined "file://"
// resource (never any other host path). Decodes are kept in a cache whose entries are checked
// against the file's size and modification time. Any thread (the cache has its own lock).
[[nodiscard]] Result<Image> source(std::string_view src);

// {"height":h,"width":w} of the picture, or {"err":"load image fail: <detail>"}.
[[nodiscard]] std::string info_json(std::string_view src);

// Forgets every cached picture.
void clear_cache();

} // namespace zrv::components::image_src

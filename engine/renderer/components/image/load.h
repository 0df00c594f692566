#pragma once

#include "engine/base/result.h"
#include "engine/renderer/components/image/image_data.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The one way from a picture source to pixels for the whole engine: caches first, package
// files and data URIs decoded on the calling thread, remote addresses and large package
// files handed to background workers (image_net). Any thread.
namespace zrv::components::load {

// Package files above this size decode in the background.
constexpr uint64_t kLargeFileBytes = 786'432;
// Background decodes of large files keep at most this many pixels on the longer side.
constexpr uint32_t kMaxBackgroundSide = 2048;
// A GIF frame may need at most this many bytes.
constexpr uint64_t kGifFrameLimit = 50'000'000;
// Local files are compared with the disk at most this often.
constexpr auto kRecheckInterval = std::chrono::seconds(1);

// The picture, or null when it is not available (yet): never waits for the network.
[[nodiscard]] SharedImage load_image(std::string_view source);

// Decodes bytes under a name (the name picks SVG by its extension and keys the animation
// cache): the first frame, with an animation of two or more frames stored in the animation
// cache as a side effect. The error names the format and the reason.
// `reduce_to_side` lets formats that reduce cheaply while decoding (JPEG) come out smaller,
// never below that side; cap_side() does the rest.
[[nodiscard]] Result<ImageData> decode_with_animation(
    std::string_view name, std::span<const uint8_t> bytes, uint32_t reduce_to_side = 0);

// At most kMaxBackgroundSide on the longer side, reduced by area averaging.
[[nodiscard]] SharedImage cap_side(SharedImage image);

} // namespace zrv::components::load

namespace zrv::components::image {

// The pixels of a source for callers outside the image component (tab bar, previews, posters).
struct Rgba {
    PixelBuffer pixels;
    uint32_t width { 0 };
    uint32_t height { 0 };
};
[[nodiscard]] std::optional<Rgba> image_rgba(std::string_view source);

[[nodiscard]] bool is_animated(std::string_view source);
// The current frame index of an animation of two or more frames.
[[nodiscard]] std::optional<uint32_t> animated_frame(std::string_view source);
[[nodiscard]] std::optional<uint32_t> animation_total_ms(std::string_view source);

// Forgets everything remembered about pictures: both caches, remote and background states,
// fade starts and natural sizes. Called when an engine is created or disposed, so a preview
// run never sees the failures or fades of the one before.
void reset_image_state();

} // namespace zrv::components::image

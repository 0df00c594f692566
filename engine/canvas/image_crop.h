#pragma once

#include "engine/canvas/canvas.h"
#include "engine/canvas/images.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zrv::image_crop {

constexpr size_t kCropCacheBudget = 18'874'368;
constexpr size_t kMaxPending = 4;

// Crops of very large opaque images already scaled to the part that falls on the canvas.
images::LockedCache<SharedPixels>& crop_cache();
[[nodiscard]] uint64_t crop_bytes();
void clear_crops();

// Starts building a crop on its own "zorv-img-crop" thread unless the key is already being
// built or four builds are running. The inputs are copied; the crop lands in crop_cache().
void spawn_build(const std::string& crop_key, std::string_view image_key, const ImageView& image,
    ImageFit fit, const Rect& dest, uint32_t crop_width, uint32_t crop_height);

// Keys whose build is running.
[[nodiscard]] size_t pending_count();
[[nodiscard]] bool is_pending(std::string_view crop_key);

// Tests only: called by every crop worker before it draws; lets a test hold the workers.
void set_worker_hook_for_testing(std::function<void()> hook);
// Tests only: makes the next thread start fail, as when the system is out of threads.
void fail_next_spawn_for_testing();

} // namespace zrv::image_crop

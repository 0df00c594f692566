#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Screen rasters of the image preview: each picture is resampled once to its fitted size on a
// background worker, and the engine thread keeps the last few. Until one is there the preview
// draws the loaded picture with nearest-neighbour scaling through the same blitter.
namespace zrv::overlay::image_preview::raster {

// Pixels 0x00RRGGBB, the picture composited over black.
struct Fitted {
    std::shared_ptr<const std::vector<uint32_t>> pixels;
    uint32_t width { 0 };
    uint32_t height { 0 };
};

// Finished and running jobs, shared with the workers.
struct Jobs {
    struct Key {
        std::string url;
        uint32_t w { 0 }, h { 0 };
        bool operator==(const Key&) const = default;
    };
    std::vector<Key> pending;
    std::vector<std::pair<Key, Fitted>> done;
};

// The process-wide table with its lock held.
[[nodiscard]] std::pair<std::unique_lock<std::mutex>, Jobs*> jobs();

[[nodiscard]] std::pair<uint32_t, uint32_t> fit_size(
    uint32_t pw, uint32_t ph, uint32_t bw, uint32_t bh);
// Straight RGBA bytes of a pw x ph picture to fw x fh screen pixels: when shrinking both ways
// an area average (each source pixel composited over black and weighted by the part of it
// the screen pixel covers, the mean rounded), bilinear otherwise. Short input, or shrinking
// a picture with a side of 2^24 pixels or more, gives black.
[[nodiscard]] std::vector<uint32_t> resample(
    std::span<const uint8_t> rgba, uint32_t pw, uint32_t ph, uint32_t fw, uint32_t fh);

void request(const std::string& url, uint32_t bw, uint32_t bh);
[[nodiscard]] std::optional<Fitted> cached(const std::string& url, uint32_t bw, uint32_t bh);
void adopt_done();
void clear_cache();

// What blit draws: screen pixels (kind 0) or RGBA bytes of a picture or video frame (kind 1,
// composited over black).
struct Source {
    const uint32_t* screen { nullptr };
    const uint8_t* rgba { nullptr };
    uint32_t width { 0 };
    uint32_t height { 0 };
};
// Nearest-neighbour scaling of the source into the rectangle, mixed by alpha (0..256).
void blit(uint32_t* out, uint32_t ow, uint32_t oh, const Source& src, float x, float y, float w,
    float h, uint32_t alpha);

// Tests: runs each job on the calling thread instead of a worker (true), or on the workers.
void set_inline_jobs_for_testing(bool on);
// Tests: drops every pending and finished job.
void reset_jobs_for_testing();

} // namespace zrv::overlay::image_preview::raster

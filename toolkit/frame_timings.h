#pragma once

#include <cstdint>
#include <functional>

// Timings of the frames the texture views show, for hosts that log frame pacing: when the
// producer made the frame available, and when the view began and finished drawing it.
// Microseconds of the steady clock. Callbacks are registered for the life of the process and
// called on the UI thread.
namespace zrv::toolkit {

struct FrameTiming {
    std::int64_t vsync_start_us { 0 };
    std::int64_t raster_start_us { 0 };
    std::int64_t raster_finish_us { 0 };
};

using FrameTimingsCallback = std::function<void(const FrameTiming&)>;

void add_frame_timings_callback(FrameTimingsCallback callback);
// Whether any callback listens (views skip the clock reads otherwise).
[[nodiscard]] bool frame_timings_wanted();
void report_frame_timing(const FrameTiming& timing);
[[nodiscard]] std::int64_t steady_now_us();

} // namespace zrv::toolkit

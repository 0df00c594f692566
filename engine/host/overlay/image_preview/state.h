#pragma once

#include "engine/host/overlay/image_preview/image_preview.h"

// The viewer's thread-locals shared by its own files.
namespace zrv::overlay::image_preview::detail {

extern thread_local std::optional<Preview> t_preview;
// Top and bottom insets, logical px.
extern thread_local float t_top;
extern thread_local float t_bottom;
// The look covers_page computed for this frame, taken by the drawing.
extern thread_local std::optional<motion::Look> t_frame_look;
// Pixel size of the last drawing, for prefetching.
extern thread_local uint32_t t_last_w;
extern thread_local uint32_t t_last_h;

} // namespace zrv::overlay::image_preview::detail

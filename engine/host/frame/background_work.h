#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/compositor/frame/frame_layers.h"
#include "engine/gfx/geometry.h"
#include "engine/renderer/components/canvas/lifecycle.h"
#include "engine/text/faces.h"

// What the frame pipeline asks of work that finishes outside the engine thread: font faces
// loading (a family that finishes moves the generation, which lays the page out again) and
// canvas batches. Engine thread.
namespace zrv::host::background_work {

inline bool faces_pending()
{
    return text::faces::has_pending();
}
inline uint64_t faces_generation()
{
    return text::faces::generation();
}
// Canvas components: whether any batch ran since the last frame.
inline bool take_canvas_changed()
{
    return components::canvas::manager::take_changed();
}
} // namespace zrv::host::background_work

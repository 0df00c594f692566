#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/compositor/frame/frame_layers.h"
#include "engine/gfx/geometry.h"
#include "engine/renderer/components/canvas/lifecycle.h"
#include "engine/text/faces.h"

// The frame pipeline's calls into subsystems that are not built yet, one small interface each,
// with the answer those subsystems give while nothing of theirs runs. Engine thread.
namespace zrv::host::stand_in {

// Font faces: a family that finishes loading moves the generation, which lays the page out
// again.
namespace background_work {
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
} // namespace background_work

} // namespace zrv::host::stand_in

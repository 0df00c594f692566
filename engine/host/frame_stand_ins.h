#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/compositor/frame/frame_layers.h"
#include "engine/gfx/geometry.h"
#include "engine/host/frame/tile_shift.h"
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

// Partial redraws of tiled scroll views, transform layers and the fixed layer: no tile shift
// is kept, so settling and range redraws do nothing, and a moved scroll area is repainted with
// the whole band.
namespace partial_redraw {
inline void settle_tile_shift()
{
}
// The renderer keeps no tiled scroll views yet: there is never a basis to shift.
class NoTiles final : public frame::TileShiftHost {
public:
    std::vector<frame::TileBasis> bases() override { return {}; }
    void remove_basis(const std::string&) override { }
    std::optional<Area> area(const std::string&) override { return std::nullopt; }
    std::optional<frame::ShiftPlan> plan(const std::string&, float) override
    {
        return std::nullopt;
    }
    void begin_shift(const std::string&) override { }
};
} // namespace partial_redraw

} // namespace zrv::host::stand_in

#pragma once

#include "engine/layout/compute/box_model.h"
#include "engine/layout/compute/scratch.h"
#include "engine/layout/flex/flex_types.h"
#include "engine/layout/grid/grid_types.h"

#include <unordered_map>
#include <vector>

namespace zrv::layout::detail {

// The scratch pools of one layout tree, and what its grids worked out, kept between passes.
struct Scratch {
    ScratchPool<std::uint32_t> indices;
    ScratchPool<Point<float>> points;
    ScratchPool<FlexItem> flex_items;
    ScratchPool<FlexLine> flex_lines;
    ScratchPool<GridItem> grid_items;
    ScratchPool<GridTrack> grid_tracks;
    ScratchPool<GridPending> grid_pending;
    ScratchPool<std::uint8_t> bytes;
    ScratchPool<int> ints;
    // What the last full layout of each grid container worked out, by node index.
    std::unordered_map<std::uint32_t, GridMemo> grid_memos;
    // Counts the tree's passes; the memos a node carries hold for the pass of their serial.
    std::uint64_t pass_serial = 0;
};

} // namespace zrv::layout::detail

#pragma once

#include "engine/layout/compute/box_model.h"
#include "engine/layout/tree/layout_io.h"

#include <optional>
#include <vector>

namespace zrv::layout::detail {

struct GridTrack {
    TrackSizing min;
    TrackSizing max;
    float base = 0;
    float growth = 0; // infinity while unbounded
    float offset = 0;
    bool collapsed = false; // an empty auto-fit track
};

struct GridItem {
    std::uint32_t node = 0;
    ResolvedBox box;
    // Track indexes into the final (implicit + explicit) grid, end exclusive.
    int col_start = 0, col_end = 1, row_start = 0, row_end = 1;
    AlignItems justify = AlignItems::Stretch;
    AlignItems align = AlignItems::Stretch;
    // Intrinsic contributions (outer, margins included), cached per sizing round.
    float min_content = 0;
    float max_content = 0;
    float minimum = 0;
    bool contributions_known = false;
    // Room above a baseline-aligned item that lines its baseline up with the others in its
    // row; part of its row contribution.
    float baseline_shim = 0;
};

// Where placement put an item so far; absent lines are auto-placed later.
struct GridPending {
    std::optional<int> col, row;
    int col_span = 1, row_span = 1;
};

// One item's intrinsic contributions on one axis, when track sizing measured them.
struct GridContribution {
    bool known = false;
    float min_content = 0;
    float max_content = 0;
    float minimum = 0;

    bool operator==(const GridContribution&) const = default;
};

// What the last full layout of a grid container worked out. A later layout with the same
// input, where only the contents of some items changed and their contributions did not,
// keeps the tracks and lays out just those items again.
struct GridMemo {
    std::uint32_t generation = 0;
    std::uint64_t change_stamp = 0; // the tree's latest change when this was worked out
    LayoutInput input;
    LayoutOutput output;
    float inner_w = 0;
    float inner_h = 0;
    std::vector<GridItem> items;
    std::vector<GridContribution> columns; // per item
    std::vector<GridContribution> rows; // per item
    std::vector<std::uint32_t> item_nodes; // each item's node index
    std::vector<Point<float>> reach; // each item's far corner, overflow included
    bool absolute_children = false;
    std::vector<GridTrack> col_tracks;
    std::vector<GridTrack> row_tracks;
    int col_before = 0; // implicit tracks before the explicit grid
    int row_before = 0;
    bool valid = false;
};

} // namespace zrv::layout::detail

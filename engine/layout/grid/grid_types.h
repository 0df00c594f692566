#pragma once

#include "engine/layout/compute/box_model.h"

#include <optional>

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
};

// Where placement put an item so far; absent lines are auto-placed later.
struct GridPending {
    std::optional<int> col, row;
    int col_span = 1, row_span = 1;
};

} // namespace zrv::layout::detail

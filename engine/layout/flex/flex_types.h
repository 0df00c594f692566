#pragma once

#include "engine/layout/compute/box_model.h"

namespace zrv::layout::detail {

struct FlexItem {
    std::uint32_t node = 0;
    ResolvedBox box;
    AlignItems align = AlignItems::Stretch;
    // Margins in main/cross terms; auto margins count as 0 until free space is shared.
    float margin_main_start = 0, margin_main_end = 0, margin_cross_start = 0, margin_cross_end = 0;
    bool auto_main_start = false, auto_main_end = false, auto_cross_start = false,
         auto_cross_end = false;
    float pb_main = 0, pb_cross = 0;
    OptFloat min_main, max_main, min_cross, max_cross;
    OptFloat known_cross; // definite or stretched cross size used while sizing
    bool min_main_resolved = false;
    bool basis_from_content = false;
    // The automatic minimum is left for later: it cannot bind at or above the base size.
    bool min_main_deferred = false;
    // Stretched across its line: its cross size is then definite for its children.
    bool stretched = false;
    float grow = 0; // flex-grow and flex-shrink, negative and non-finite factors read as 0
    float shrink = 0;
    float basis = 0;
    float hyp_main = 0;
    float target_main = 0;
    float hyp_cross = 0;
    float target_cross = 0;
    float baseline = 0;
    float offset_main = 0;
    float offset_cross = 0;
    float violation = 0;
    bool frozen = false;

    [[nodiscard]] float margins_main() const { return margin_main_start + margin_main_end; }
    [[nodiscard]] float margins_cross() const { return margin_cross_start + margin_cross_end; }
};

struct FlexLine {
    size_t begin = 0;
    size_t end = 0;
    float cross = 0;
    float offset = 0;
    float max_baseline = 0;
};

} // namespace zrv::layout::detail

#pragma once

#include "engine/layout/style/layout_style.h"

#include <cstddef>

namespace zrv::layout::detail {

// How `count` boxes in a row share `free` space under a content distribution or alignment:
// the offset of the first box and the distance between neighbours (the gap included). Flex
// lines, the items of a flex line and grid tracks all place themselves this way; each caller
// settles the keywords whose meaning depends on its own direction (flex-start in a reversed
// line, stretch) before asking.
struct FreeSpaceShare {
    float start = 0;
    float between = 0;
};

[[nodiscard]] inline FreeSpaceShare share_free_space(
    AlignContent mode, float free, std::size_t count, float gap)
{
    const float n = static_cast<float>(count);
    FreeSpaceShare s { 0, gap };
    switch (mode) {
    case AlignContent::End:
    case AlignContent::FlexEnd:
        s.start = free;
        break;
    case AlignContent::Center:
        s.start = free / 2;
        break;
    case AlignContent::SpaceBetween:
        if (free > 0 && count > 1) s.between += free / (n - 1);
        break;
    // With room to share, space-around and space-evenly centre a lone box; boxes that overflow
    // fall back to the start (a safe centre), so that none is pushed out before the start edge
    // where no scrolling reaches it.
    case AlignContent::SpaceAround:
        if (free > 0 && count > 0) {
            s.start = free / n / 2;
            s.between += free / n;
        }
        break;
    case AlignContent::SpaceEvenly:
        if (free > 0) {
            s.start = free / (n + 1);
            s.between += free / (n + 1);
        }
        break;
    case AlignContent::Start:
    case AlignContent::FlexStart:
    case AlignContent::Stretch:
        break;
    }
    return s;
}

} // namespace zrv::layout::detail

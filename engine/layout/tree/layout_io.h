#pragma once

#include "engine/layout/tree/layout_types.h"

#include <algorithm>
#include <optional>

namespace zrv::layout::detail {

enum class RunMode : std::uint8_t { PerformLayout, ComputeSize };
// ContentSize ignores the node's own size properties (used for content-based minimums).
enum class SizingMode : std::uint8_t { Inherent, ContentSize };

// Adjoining vertical margins: the largest positive and the most negative collapse together.
struct MarginSet {
    float positive = 0;
    float negative = 0;

    static MarginSet of(float m)
    {
        MarginSet s;
        s.add(m);
        return s;
    }
    void add(float m)
    {
        if (m > 0)
            positive = std::max(positive, m);
        else
            negative = std::min(negative, m);
    }
    [[nodiscard]] MarginSet collapse(const MarginSet& o) const
    {
        return { std::max(positive, o.positive), std::min(negative, o.negative) };
    }
    [[nodiscard]] float resolve() const { return positive + negative; }
    bool operator==(const MarginSet&) const = default;
};

struct LayoutInput {
    RunMode mode = RunMode::PerformLayout;
    SizingMode sizing = SizingMode::Inherent;
    OptSize known;
    OptSize parent_size;
    Size<AvailableSpace> available;
    // Whether the node's top / bottom margin may collapse with its children's (block flow).
    bool collapse_top = false;
    bool collapse_bottom = false;
    // A size-only run that must also report the first baseline (a full layout always does).
    bool want_baseline = false;
    // The known height is the box's used height but not a definite one (a flexed item of a
    // column whose own height is not definite): the children's percentage heights act as auto.
    bool indefinite_height = false;
    // A size-only run whose caller reads only the width. Where working out the height would
    // take measuring that the width does not need (a text's lines), the answer's height is a
    // stand-in, the same for the same input; such answers serve no other ask.
    bool width_only = false;

    bool operator==(const LayoutInput&) const = default;
};

struct LayoutOutput {
    Size<float> size;
    Size<float> content_size;
    OptFloat baseline; // first baseline from the border-box top
    // Margins collapsed up from the children, to merge with the node's own by a block parent.
    MarginSet top_margin;
    MarginSet bottom_margin;
    bool collapses_through = false;

    bool operator==(const LayoutOutput&) const = default;
};

} // namespace zrv::layout::detail

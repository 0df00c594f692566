#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/renderer/components/types.h"

namespace zrv::layout {
class LayoutTree;
}
namespace zrv::interaction {
class InteractionManager;
}

// The position attributes of a painted scroll-view, applied to its scroll controllers once per
// paint: scroll-top and scroll-left, scroll-into-view with its alignment and offset, a reverse
// view starting at its end, and scroll anchoring that keeps the visible content in place when
// content above it changes. Engine thread.
namespace zrv::wxml_renderer::into_view {

struct ViewBox {
    std::string key;
    float width = 0, height = 0; // logical px
    float viewport_width = 375;
    float scale = 1; // device px per logical px
    bool horizontal = false;
    bool both = false;
    bool has_refresher = false;
};

void apply(const layout::LayoutTree& tree, const components::RenderNode& node,
    interaction::InteractionManager& manager, const ViewBox& box);

// Where a scroll-into-view anchor at position p with size s (logical px, along the axis)
// brings a view of length v scrolled to c; none for a fully visible "nearest" anchor.
[[nodiscard]] std::optional<float> anchor_target(
    float p, float s, float v, float c, std::string_view alignment);

} // namespace zrv::wxml_renderer::into_view

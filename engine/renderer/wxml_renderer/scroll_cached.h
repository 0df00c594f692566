#pragma once

#include "engine/renderer/components/types.h"

// Which painter a page-level scroll-view gets. Pure functions of its render node.
namespace zrv::wxml_renderer::scroll_cached {

enum class RootPaint : std::uint8_t {
    Live, // its children paint every frame at the exact offset
    Cached, // one raster of its whole content, whose visible rows are copied
};

// Live for a horizontal or two-axis view, one that does not clip, a nested one and one
// whose content is not the same on every frame (live controls, swipers, picker-views,
// animated pictures, animations, transforms, fixed elements); else cached.
[[nodiscard]] RootPaint root_strategy(const components::RenderNode& scroll_view);
// The same with the content rule already answered (`content_static`: every child paints the
// same on every frame and shows no animated picture).
[[nodiscard]] RootPaint root_strategy(
    const components::RenderNode& scroll_view, bool content_static);
// Whether every child of the view paints the same on every frame and shows no animated
// picture (the rule that cached rasters and tiles share).
[[nodiscard]] bool content_static(const components::RenderNode& scroll_view);
// The `type` attribute, trimmed, is "nested".
[[nodiscard]] bool nested(const components::RenderNode& scroll_view);

} // namespace zrv::wxml_renderer::scroll_cached

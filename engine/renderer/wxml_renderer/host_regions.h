#pragma once

#include "engine/renderer/components/types.h"
#include "engine/renderer/wxml_renderer/interactions.h"
#include "engine/renderer/wxml_renderer/page_painter.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

// Where the host draws over the page: native views (tags the host draws itself) and the
// native editors over inputs and textareas. Recorded while painting, read by the engine
// core's native-view report and by input routing. Engine thread.
namespace zrv::layout {
class LayoutTree;
}

namespace zrv::wxml_renderer::host_regions {

// The tags the host draws; the painter paints placeholders for them.
void set_native_components(PaintState& paint, std::span<const std::string> tags);
[[nodiscard]] bool is_host_native(const PaintState& paint, std::string_view tag);
[[nodiscard]] std::optional<InputRegion> input_region(
    const Registrations& reg, std::string_view id);

// Registration of one painted node: an input or textarea replaces the region of the same id;
// a host-drawn tag adds a native region once per id and layer in a frame.
void register_input_region(
    Registrations& reg, const components::RenderNode& node, const std::string& id, bool in_fixed);
void register_native_region(Registrations& reg, const components::RenderNode& node,
    const std::string& id, const HitRect& rect, bool in_fixed);

// The fixed layer's pass paints its roots without registering them: the host-drawn views in
// the subtree of a fixed root painted at parent origin (ox, oy) device px are registered here,
// in viewport coordinates, replacing what the last fixed pass registered.
void clear_fixed_native_regions(PaintState& paint);
void register_fixed_native_regions(PaintState& paint, const layout::LayoutTree& tree,
    const components::RenderNode& root, float ox, float oy, float scale);

// Before a fixed-layer repaint: the fixed layer's input, native and swiper regions and
// scroll-view records go.
void clear_fixed_host_regions(PaintState& paint);
// Before a page-only repaint: only the fixed layer's input and native regions stay.
void retain_fixed_host_regions(PaintState& paint);

} // namespace zrv::wxml_renderer::host_regions

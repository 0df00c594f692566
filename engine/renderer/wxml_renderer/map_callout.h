#pragma once

#include "engine/renderer/components/types.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zrv::layout {
class LayoutTree;
}

// Custom map callouts written in WXML: the children of a map's "callout" slot, laid out out
// of sight and rendered one by one into pictures the host shows beside its markers.
// Engine thread.
namespace zrv::wxml_renderer::map_callout {

// The host's key of a map node (the host view key by default).
using HostKeyFn = std::function<std::string(const components::RenderNode&)>;
[[nodiscard]] std::string host_key(const components::RenderNode& node);

// One rendered callout view.
struct Picture {
    double marker_id = 0;
    std::vector<std::uint8_t> pixels; // straight RGBA, rows top to bottom
    std::uint32_t width = 0, height = 0;
};

// Whether the child is a callout slot: its "slot" attribute, trimmed, is "callout".
[[nodiscard]] bool is_slot(const components::RenderNode& node);
// The marker id of a callout view: its trimmed "marker-id" read as a finite number.
[[nodiscard]] std::optional<double> marker_id(const components::RenderNode& node);

// Moves the map's callout slots 100,000 px to the left and stacks their views at the slot's
// corner, each at its own size.
void place_slot(std::span<const components::RenderNode> children, layout::LayoutTree& tree);

// The first map, in pre-order, whose host key is `key`.
[[nodiscard]] const components::RenderNode* find_map(std::span<const components::RenderNode> nodes,
    std::string_view key, const HostKeyFn& key_of);

} // namespace zrv::wxml_renderer::map_callout

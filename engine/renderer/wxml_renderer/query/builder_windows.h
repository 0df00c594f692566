#pragma once

#include "engine/renderer/components/types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zrv::interaction {
class ScrollOffsets;
}

// Which items of each list or grid builder lie in the visible window, widened by the cache
// extent of the scroll-views around it, so the page services can build and dispose items
// on demand. Reports only. Engine thread.
namespace zrv::wxml_renderer {

class WxmlRenderer;

struct BuilderWindow {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range; // items [start, end)
    std::string key;
    std::string id;
    std::vector<components::EventBind> events; // itembuild and itemdispose
};

// One window per builder of the page, in document order; empty without a layout.
[[nodiscard]] std::vector<BuilderWindow> builder_windows(const WxmlRenderer& renderer,
    const interaction::ScrollOffsets* offsets, float scroll, float viewport_height);

namespace builder_window {
// Paths of child indexes from the top-level nodes down to each builder; a builder's inside
// is not searched.
void find(std::span<const components::RenderNode> nodes, std::vector<std::uint32_t>& path,
    std::vector<std::vector<std::uint32_t>>& out);
} // namespace builder_window

} // namespace zrv::wxml_renderer

#pragma once

#include "engine/renderer/components/types.h"
#include "engine/renderer/wxml_renderer/page_painter.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zrv::layout {
class LayoutTree;
}
namespace zrv::interaction {
class InteractionManager;
class ScrollOffsets;
}

// Whether page content painted after a native view lies over a point of it (a cover-view
// on a map): then the page, not the native view, gets the event. Engine thread.
namespace zrv::wxml_renderer::cover_hit {

// What the cover walk reads of the laid-out page.
struct CoverScene {
    const layout::LayoutTree& tree;
    std::span<const components::RenderNode> roots;
    float scale = 1;
    // Where the fixed-layer painter placed each fixed root, for this layout generation.
    const PaintState& paint;
    std::uint64_t layout_generation = 0;
    // Scroll-view offsets (none: unscrolled) and swiper slide offsets (none: at rest).
    const interaction::InteractionManager* manager = nullptr;
    const interaction::ScrollOffsets* swipers = nullptr;
};

enum class ProbeState : std::uint8_t { NotFound, FoundPage, FoundFixed };

// The working record of one cover test.
struct CoverProbe {
    std::string key; // component id of the native view
    float x = 0, y = 0;
    ProbeState state = ProbeState::NotFound;
    bool covered = false;
};

[[nodiscard]] bool covered_at(const CoverScene& scene, std::string_view key, float x, float y);

// Walks one root (and its subtree) for a probe; the engine core runs it per native view.
// Iterative; the probe's `covered` is the answer once set.
void walk_cover(const CoverScene& scene, const components::RenderNode& root, CoverProbe& probe);

} // namespace zrv::wxml_renderer::cover_hit

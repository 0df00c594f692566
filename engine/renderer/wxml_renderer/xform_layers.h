#pragma once

#include "engine/compositor/frame/transform_blit.h"
#include "engine/renderer/components/types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace zrv {
class Canvas;
}

namespace zrv::wxml_renderer {

// A square of the page (canvas px) a layer may cover while its animation runs.
struct ReachSquare {
    float left = 0, top = 0, side = 0;
    bool operator==(const ReachSquare&) const = default;
};

// One animated subtree shown from its transform-cache raster and blitted by the compositor
// instead of being painted into the page canvas. Canvas px.
struct LiftedLayer {
    components::RenderNode node; // shallow copy, resolved again every tick
    std::string identity;
    float scale = 1;
    std::uint64_t id = 0; // packed layout node, the transform cache key
    float x = 0, y = 0, w = 0, h = 0;
    std::uint32_t raster_w = 0, raster_h = 0;
    ReachSquare reach;
    float margin = 0;
    float ink = 0; // farthest ink from the box centre
    compose::Transform transform;
    float alpha = 1;
    bool animating = true;
};

// Integer page rectangle, edges left, right, top, bottom.
struct LayerRect {
    std::int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    [[nodiscard]] bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool operator==(const LayerRect&) const = default;
};

// What one page pass collects about the layers it lifts.
struct XformPass {
    const Canvas* canvas = nullptr;
    LayerRect page;
    size_t cursor = 0;
    std::vector<std::uint64_t> lifted_ids;
    std::vector<std::pair<std::uint64_t, ReachSquare>> watch;
};

// The page renderer's transform layers between frames. Engine thread.
struct XformLayerState {
    static constexpr size_t kMaxLifted = 4;
    bool active = false;
    std::vector<LiftedLayer> lifted; // composition order
    std::vector<ReachSquare> damage; // areas to paint back into the page
    std::unordered_set<std::uint64_t> refused;
    std::optional<XformPass> pass;
    std::optional<std::uint64_t> generation; // layout the layers were lifted from
};

namespace xform_layers {

// The square a box of that ink reach can cover under the transform.
[[nodiscard]] ReachSquare frame_reach(
    float x, float y, float w, float h, const compose::Transform& t, float ink);
// The rectangle rounded outward and cut to the bounds (never inverted).
[[nodiscard]] LayerRect clip_to(float x, float y, float w, float h, const LayerRect& bounds);
// The raster margin the transform needs around a w x h box.
[[nodiscard]] float needed_margin(const compose::Transform& t, float w, float h);
// Whether `inner` lies inside `outer`.
[[nodiscard]] bool inside(const ReachSquare& inner, const ReachSquare& outer);

} // namespace xform_layers

} // namespace zrv::wxml_renderer

#pragma once

#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/types.h"

#include <optional>
#include <string>

namespace zrv {
class Canvas;
}

namespace zrv::components {

// The `canvas` element: a leaf node of 300 x 150 CSS pixels unless styled, painted by copying
// its 2D context's pixels (sized to the box first) onto the page. Engine thread.
class CanvasComponent {
public:
    [[nodiscard]] static std::optional<RenderNode> build(
        const wxml::WxmlNode& node, ComponentContext& ctx);
    static void draw(const registry::DrawCtx& ctx);
    static void draw(const RenderNode& node, Canvas& page, float x, float y, float width,
        float height, float scale);
};

// "2d#" + id for a `type="2d"` canvas, else its "canvas-id"; none when that is missing or empty.
[[nodiscard]] std::optional<std::string> canvas_key(const AttrMap& attrs);

} // namespace zrv::components

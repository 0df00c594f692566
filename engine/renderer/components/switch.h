#pragma once

#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/types.h"

#include <optional>

namespace zrv {
class Canvas;
}
namespace zrv::components::registry {
struct DrawCtx;
}

// The switch element: a pill-shaped track with a round knob, or with type "checkbox" a
// small box with a white check mark. Paints whatever checked progress its style holds
// (page painting animates it). Engine thread.
namespace zrv::components {

struct SwitchComponent {
    [[nodiscard]] static std::optional<RenderNode> build(
        const wxml::WxmlNode& node, ComponentContext& ctx);
    static void draw(const registry::DrawCtx& ctx);
    // The track and knob of the switch look at `progress` (0 off, 1 on).
    static void paint_switch(Canvas& canvas, const NodeStyle& style, Color on, float progress,
        float x, float y, float w, float h, float s);
};

} // namespace zrv::components

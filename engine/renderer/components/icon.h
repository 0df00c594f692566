#pragma once

#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/types.h"

#include <optional>

namespace zrv::components::registry {
struct DrawCtx;
}

// The icon element: one built-in glyph chosen by "type", sized by "size" and coloured by
// "color" (else the style's colour, else the type's own). Engine thread.
namespace zrv::components {

struct IconComponent {
    [[nodiscard]] static std::optional<RenderNode> build(
        const wxml::WxmlNode& node, ComponentContext& ctx);
    static void draw(const registry::DrawCtx& ctx);
};

} // namespace zrv::components

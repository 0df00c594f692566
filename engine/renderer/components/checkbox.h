#pragma once

#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/types.h"

#include <optional>

namespace zrv::components::registry {
struct DrawCtx;
}

// The checkbox and radio elements: self-drawn leaves, a rounded square or a circle with a
// ring when off and a coloured face with a white tick when on. Engine thread.
namespace zrv::components {

struct CheckboxComponent {
    [[nodiscard]] static std::optional<RenderNode> build(
        const wxml::WxmlNode& node, ComponentContext& ctx);
    static void draw(const registry::DrawCtx& ctx);
};

struct RadioComponent {
    [[nodiscard]] static std::optional<RenderNode> build(
        const wxml::WxmlNode& node, ComponentContext& ctx);
    static void draw(const registry::DrawCtx& ctx);
};

namespace checkbox {
// The face and ring colours of a checkbox or radio in the given state, from its attributes
// ("color", "disabled"). `style` keeps what the page set: a colour differing from the one
// the build gave for the built state.
void apply_state_colors(NodeStyle& style, const AttrMap& attrs, bool built_checked, bool checked);
} // namespace checkbox

} // namespace zrv::components

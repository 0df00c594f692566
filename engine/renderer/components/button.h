#pragma once

#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/types.h"

#include <optional>
#include <string>

namespace zrv {
class Canvas;
}
namespace zrv::text {
class TextRenderer;
}
namespace zrv::components::registry {
struct DrawCtx;
}

// The button element: a self-drawn leaf with the look of its type, the plain and mini
// variants, the disabled look, an optional loading spinner and its label. Engine thread.
namespace zrv::components {

// The options that shape a button's look, read from its attributes.
struct ButtonAttrs {
    std::string type = "default"; // only "primary" and "warn" are special
    bool plain = false;
    bool disabled = false;
    bool mini = false; // size="mini"

    [[nodiscard]] static ButtonAttrs from_attrs(const AttrMap& attrs);
};

struct ButtonComponent {
    [[nodiscard]] static std::optional<RenderNode> build(
        const wxml::WxmlNode& node, ComponentContext& ctx);
    // The tag row's painter: spinner phase 0 when loading.
    static void draw_with_state(const registry::DrawCtx& ctx);
    static void draw(const registry::DrawCtx& ctx) { draw_with_state(ctx); }
    // The whole paint; `phase` picks the opaque spoke of the loading spinner.
    static void draw_full(const RenderNode& node, Canvas& canvas, const text::TextRenderer* text,
        float x, float y, float w, float h, bool loading, int phase, float scale);
};

namespace button {
// The "loading" attribute is true.
[[nodiscard]] bool is_loading(const RenderNode& node);
// The type's colours, the disabled look, the font size, the corner radius and the centred
// label, each where the style leaves room for it. `inherited_align` is what the parent hands
// down.
void apply_paint_defaults(
    NodeStyle& style, const ButtonAttrs& attrs, std::uint8_t inherited_align, float scale);
} // namespace button

} // namespace zrv::components

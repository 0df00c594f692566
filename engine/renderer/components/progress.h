#pragma once

#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/types.h"

#include <optional>
#include <string_view>

// Lengths written in attribute texts (progress strokes, icon sizes, picker-view indicators,
// placeholder fonts). Pure; any thread.
namespace zrv::components::progress {

// The length of "20rpx", "12px" or "12" in CSS px; rpx count 750ths of `rpx_base` (the
// viewport width). None when the text is no finite number; negative values come back as
// they are, for the caller to judge.
[[nodiscard]] std::optional<float> attr_len_px(std::string_view text, float rpx_base);

} // namespace zrv::components::progress

namespace zrv {
class Canvas;
}
namespace zrv::text {
class TextRenderer;
}
namespace zrv::components::registry {
struct DrawCtx;
}

// The progress element: a bar filled to a percentage, optionally with the percentage as a
// label at its right end. The build leaves the clamped percent (control value), the stroke
// width (border width, CSS px), the font size, the corner radius (device px), the fill
// colour (colour) and the track colour (background) in the node's style. Engine thread.
namespace zrv::components {

struct ProgressComponent {
    [[nodiscard]] static std::optional<RenderNode> build(
        const wxml::WxmlNode& node, ComponentContext& ctx);
    // The tag row's painter: at the style's percent.
    static void draw(const registry::DrawCtx& ctx);
    // Paints at `percent` when given (the label follows it), else at the style's.
    static void draw_pct(const RenderNode& node, Canvas& canvas, const text::TextRenderer* text,
        float x, float y, float w, float h, std::optional<float> percent, float scale);
};

} // namespace zrv::components

#pragma once

#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/types.h"

#include <optional>
#include <string>

namespace zrv::components::registry {
struct DrawCtx;
}

// The slider element and its value rules: reading, snapping to the step, the value under a
// pointer and the value's text. The interaction manager applies the same rules to the user's
// value. Pure rules; the component builds and paints on the engine thread.
namespace zrv::components {

struct SliderAttrs {
    double min = 0;
    double max = 100;
    double step = 1;
    double value = 0; // snapped
    float block_size = 28; // CSS px, in [12, 28]
    bool show_value = false;

    [[nodiscard]] static SliderAttrs from_attrs(const AttrMap& attrs);
    [[nodiscard]] static double snap(const SliderAttrs& attrs, double value);
    [[nodiscard]] static double value_at(
        const SliderAttrs& attrs, float pointer_x, float track_x, float track_width);
    [[nodiscard]] static float progress(const SliderAttrs& attrs, double value);
    // The shortest text that reads back as the same number, never in exponent form.
    [[nodiscard]] static std::string format(double value);
};

struct SliderComponent {
    [[nodiscard]] static std::optional<RenderNode> build(
        const wxml::WxmlNode& node, ComponentContext& ctx);
    static void draw(const registry::DrawCtx& ctx);
};

namespace slider {
// The digits after the decimal point in the number's text.
[[nodiscard]] int decimals(double value);
} // namespace slider

} // namespace zrv::components

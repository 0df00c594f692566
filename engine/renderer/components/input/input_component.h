#pragma once

#include <optional>
#include <string_view>

#include "engine/renderer/components/types.h"

namespace zrv::wxml {
struct WxmlNode;
}

namespace zrv::components {

// `input` and `textarea`: one layout leaf sized by the field's defaults, the text shown (the
// value, its bullets or the placeholder) with its colour, and draw hints ("__placeholder_*",
// "__value_color", "__ah_lines") that let painting switch between value and placeholder
// without a rebuild. The editing state lives in the interaction manager, not here.
struct InputComponent {
    [[nodiscard]] static std::optional<RenderNode> build(
        const wxml::WxmlNode& node, ComponentContext& ctx);
};

namespace input {

// The line height of a textarea at font size `px` device px: its `line-height` length when
// given (in CSS px, times `scale`), else the normal one; never below `px`.
[[nodiscard]] float textarea_line_height(const NodeStyle& style, float px, float scale);

} // namespace input

} // namespace zrv::components

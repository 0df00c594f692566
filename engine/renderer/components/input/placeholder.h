#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "engine/gfx/color.h"
#include "engine/parser/wxss/forward.h"
#include "engine/renderer/components/forward.h"

namespace zrv::wxml {
struct WxmlNode;
}

namespace zrv::components {

// The look of a text field's placeholder: from the classes of `placeholder-class` (by
// default "input-placeholder" or "textarea-placeholder") and the declarations or JSON
// object of `placeholder-style`, the inline ones winning. Resolved at build time.
struct PlaceholderStyle {
    std::optional<float> font_size; // CSS px
    std::optional<Color> color;
    std::optional<bool> bold;

    [[nodiscard]] static PlaceholderStyle of_node(
        const wxml::WxmlNode& node, const ComponentContext& ctx);
    [[nodiscard]] static PlaceholderStyle from_class(
        std::string_view classes, const wxss::StyleSheet* sheet, float viewport_width);
    // The inline `placeholder-style` text alone.
    [[nodiscard]] static PlaceholderStyle from_inline(std::string_view text, float viewport_width);
    bool operator==(const PlaceholderStyle&) const = default;
};

namespace input::placeholder {

// "bold", "bolder" (any case, quotes allowed) or a weight of 600 and more.
[[nodiscard]] bool weight_is_bold(std::string_view text);
// The placeholder's size in device px at `scale` and whether it is bold, from the build's
// hints, else from the node's own font.
[[nodiscard]] std::pair<float, bool> placeholder_font(const RenderNode& node, float scale);

} // namespace input::placeholder

} // namespace zrv::components

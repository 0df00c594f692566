#pragma once

#include "engine/gfx/color.h"
#include "engine/renderer/components/attr_map.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv::wxss {
class StyleSheet;
}

// The decoration of a picker-view: the selection band's height, background and border lines,
// and the masks above and below it. Pages describe it with "indicator-style",
// "indicator-class", "mask-style" and "mask-class"; the build resolves them once and leaves
// the result on the node as four attributes ("__pv_ind_h", "__pv_ind_bg", "__pv_ind_border",
// "__pv_mask") that the painter reads back. Pure; any thread.
namespace zrv::components {

struct PickerDecor {
    enum class Mask : unsigned char { Default, None, Solid };
    struct Border {
        float width = 1; // CSS px
        Color color;
        bool operator==(const Border&) const = default;
    };

    std::optional<float> indicator_height; // CSS px, above 0
    std::optional<Border> border;
    std::optional<Color> background;
    Mask mask = Mask::Default;
    Color mask_color;

    // The decoration an element's attributes describe against the page's sheet; rpx count
    // 750ths of `rpx_base`. A class rule comes first, an inline style over it.
    [[nodiscard]] static PickerDecor resolve(
        const AttrMap& attrs, const wxss::StyleSheet* sheet, float rpx_base);
    // Adds the decoration's attributes, replacing those of the same name.
    static void write(const PickerDecor& decor, AttrMap& attrs);
    // Reads the attributes back; what does not read is absent.
    [[nodiscard]] static PickerDecor from_attrs(const AttrMap& attrs);

    bool operator==(const PickerDecor&) const = default;
};

namespace picker_view_style {

using Decl = std::pair<std::string, std::string>;

// "a: b; c: d" as (property in lower case, value), in source order.
[[nodiscard]] std::vector<Decl> decls(std::string_view style);
// The declarations a sheet gives an element with those classes, sorted.
[[nodiscard]] std::vector<Decl> class_decls(
    std::string_view classes, const wxss::StyleSheet* sheet);
void apply_indicator(PickerDecor& decor, const std::vector<Decl>& decls, float rpx_base);
void apply_mask(PickerDecor& decor, const std::vector<Decl>& decls);

// "#rrggbbaa" in lower case.
[[nodiscard]] std::string color_text(Color c);
// The shortest decimal that reads back as the same float, without exponent or ".0".
[[nodiscard]] std::string number_text(float v);

} // namespace picker_view_style

} // namespace zrv::components

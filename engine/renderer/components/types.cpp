#include "engine/renderer/components/types.h"

#include <tuple>

namespace zrv::components {

namespace {

bool same_family(
    const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b)
{
    if (!a || !b) return !a && !b;
    return *a == *b;
}

} // namespace

bool NodeStyle::operator==(const NodeStyle& o) const
{
    auto fields = [](const NodeStyle& s) {
        return std::tie(s.background_color, s.linear_gradient, s.radial_gradient, s.border_width,
            s.border_top_width, s.border_right_width, s.border_bottom_width, s.border_left_width,
            s.border_color, s.border_top_color, s.border_right_color, s.border_bottom_color,
            s.border_left_color, s.border_radius, s.radius_top_left, s.radius_top_right,
            s.radius_bottom_right, s.radius_bottom_left, s.box_shadow, s.more_box_shadows,
            s.opacity, s.transform, s.transform_origin, s.color, s.font_size, s.font_weight,
            s.line_height, s.line_height_factor, s.letter_spacing, s.text_align,
            s.text_align_logical, s.rtl, s.writing_mode, s.white_space, s.word_break,
            s.text_decoration, s.text_overflow_ellipsis, s.vertical_align, s.line_clamp,
            s.max_lines_overflow);
    };
    auto more = [](const NodeStyle& s) {
        return std::tie(s.padding_top, s.padding_right, s.padding_bottom, s.padding_left,
            s.inset_top, s.inset_right, s.inset_bottom, s.inset_left, s.positioned, s.fixed,
            s.sticky, s.display_block, s.webkit_box, s.inline_level, s.float_side, s.overflow,
            s.visibility_hidden, s.z_index, s.order, s.important_width, s.important_height,
            s.animation, s.more_animations, s.transition, s.more_transitions, s.motion_lists,
            s.hover, s.control_value);
    };
    return fields(*this) == fields(o) && more(*this) == more(o)
        && same_family(font_family, o.font_family);
}

InheritedText InheritedText::from_parent(const NodeStyle& s)
{
    InheritedText t;
    t.line_height = s.line_height;
    t.line_height_factor = s.line_height_factor;
    t.font_family = s.font_family;
    t.font_size = s.font_size;
    t.letter_spacing = s.letter_spacing;
    t.line_clamp = s.webkit_box ? s.line_clamp : 0;
    t.color = s.color;
    t.rtl = s.rtl;
    t.visibility_hidden = s.visibility_hidden;
    t.writing_mode = s.writing_mode;
    t.text_align = s.text_align;
    t.white_space = s.white_space;
    t.font_weight = s.font_weight;
    t.word_break = s.word_break;
    // As in browsers, the ellipsis shows only where the overflow is not visible.
    t.text_overflow_ellipsis = s.text_overflow_ellipsis && s.overflow != 0;
    return t;
}

} // namespace zrv::components

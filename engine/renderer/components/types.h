#pragma once

#include "engine/gfx/color.h"
#include "engine/layout/text_measure/text_measure.h"
#include "engine/layout/tree/layout_types.h"
#include "engine/parser/wxss/selector.h"
#include "engine/parser/wxss/style_sheet.h"
#include "engine/renderer/components/anim_values.h"
#include "engine/renderer/components/attr_map.h"
#include "engine/renderer/components/deep_box.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zrv::layout {
class LayoutTree;
}

namespace zrv::components {

// A 2D transform as CSS writes it: parts are kept apart, never composed into a matrix.
struct Transform {
    float translate_x = 0; // px
    float translate_y = 0;
    float translate_x_pct = 0; // fraction of the node's own box
    float translate_y_pct = 0;
    float scale_x = 1;
    float scale_y = 1;
    float rotate = 0; // degrees
    float skew_x = 0;
    float skew_y = 0;

    bool operator==(const Transform&) const = default;
};

struct BoxShadow {
    float offset_x = 0;
    float offset_y = 0;
    float blur = 0;
    float spread = 0;
    Color color = Color::rgba(0, 0, 0, 128);
    bool inset = false;

    bool operator==(const BoxShadow&) const = default;
};

struct GradientStop {
    float position = 0; // 0..1
    Color color;
    // A stop written as a length (canvas px along the gradient ray): `position` waits for the
    // box, which gives the ray its length, and is set when the gradient is painted.
    std::optional<float> length;

    bool operator==(const GradientStop&) const = default;
};

struct LinearGradientSpec {
    // A "to <corner>" direction, whose angle depends on the box's proportions: the gradient line
    // runs perpendicular to the diagonal through the two neighbouring corners.
    enum class Corner : std::uint8_t { None, TopRight, BottomRight, BottomLeft, TopLeft };

    float angle = 180; // degrees; 0 points up, 90 right (for a corner, its angle in a square)
    std::vector<GradientStop> stops;
    Corner corner = Corner::None;

    bool operator==(const LinearGradientSpec&) const = default;
};

// An origin coordinate: kind 0 = fraction of the box, 1 = device px.
struct OriginPart {
    std::uint32_t kind = 0;
    float value = 0;
    bool operator==(const OriginPart&) const = default;
};

// A radial-gradient() background: stops sorted by position (at least one), the centre, and
// how far the ending shape reaches.
struct RadialGradientBg {
    enum class Size : std::uint8_t {
        ClosestSide = 0,
        ClosestCorner = 1,
        FarthestSide = 2,
        FarthestCorner = 3,
        Explicit = 4,
    };

    std::vector<GradientStop> stops;
    OriginPart center_x { 0, 0.5f }; // kind 1 counts canvas px from the box's left edge
    OriginPart center_y { 0, 0.5f };
    Size size = Size::FarthestCorner;
    float radius_x = 0; // canvas px, with Size::Explicit
    float radius_y = 0;
    bool circle = false;

    bool operator==(const RadialGradientBg&) const = default;
};

struct Transition {
    float x1 = 0.25f, y1 = 0.1f, x2 = 0.25f, y2 = 1.0f; // cubic Bézier control points
    float duration = 0; // s
    float delay = 0; // s
    std::string property = "all"; // the property it eases, as written

    bool operator==(const Transition&) const = default;
};

// A comma list written by one longhand of "transition" or "animation" ("animation-delay: 1s,
// 2s"). Kept so that the list still cycles over the items when a later base list
// ("animation-name", "transition-property") changes their number.
struct MotionList {
    std::uint8_t kind = 0; // a code private to the property reader
    std::vector<std::string> items;

    bool operator==(const MotionList&) const = default;
};

// Font weight codes. Bold text (measured and painted bold) is 600 and heavier.
namespace font_weight {
inline constexpr std::uint8_t kNormal = 0;
inline constexpr std::uint8_t kBold = 1;
[[nodiscard]] constexpr bool is_bold(std::uint8_t code)
{
    return code == 1 || code == 7 || code == 9 || code == 10;
}
}

// The paint and text style of one node, kept beside its layout style. Plain value; the
// builder of the render tree owns it.
struct NodeStyle {
    std::optional<Color> background_color;
    std::optional<LinearGradientSpec> linear_gradient;
    DeepBox<RadialGradientBg> radial_gradient;

    float border_width = 0; // device px
    float border_top_width = 0, border_right_width = 0, border_bottom_width = 0,
          border_left_width = 0;
    std::optional<Color> border_color;
    std::optional<Color> border_top_color, border_right_color, border_bottom_color,
        border_left_color;
    float border_radius = 0;
    std::optional<float> radius_top_left, radius_top_right, radius_bottom_right, radius_bottom_left;

    std::optional<BoxShadow> box_shadow; // device px; the first (topmost) of the list
    std::vector<BoxShadow> more_box_shadows; // the rest of the list, each beneath the one before
    float opacity = 1;
    std::optional<Transform> transform;
    std::optional<std::pair<OriginPart, OriginPart>> transform_origin;

    std::optional<Color> color;
    float font_size = 16; // px
    std::uint8_t font_weight = 0;
    std::shared_ptr<const std::string> font_family;
    std::optional<float> line_height; // px
    std::optional<float> line_height_factor;
    float letter_spacing = 0; // px
    std::uint8_t text_align = 0; // 0 left, 1 center, 2 right, 3 justify
    std::optional<bool> text_align_logical; // false start, true end
    bool rtl = false;
    std::uint8_t writing_mode = 0;
    std::uint8_t white_space = 0;
    std::uint8_t word_break = 0;
    std::uint8_t text_decoration = 0;
    bool text_overflow_ellipsis = false;
    std::uint8_t vertical_align = 0;
    std::uint16_t line_clamp = 0;
    std::uint8_t max_lines_overflow = 0;

    float padding_top = 0, padding_right = 0, padding_bottom = 0, padding_left = 0; // px
    std::optional<float> inset_top, inset_right, inset_bottom, inset_left; // device px
    bool positioned = false;
    bool fixed = false;
    bool sticky = false;
    bool display_block = false;
    bool webkit_box = false;
    std::optional<bool> inline_level;
    std::uint8_t float_side = 0; // 0 none, 1 left, 2 right
    std::uint8_t overflow = 0; // 0 visible, 1 hidden, 2 scroll, 3 auto
    bool visibility_hidden = false;
    std::int32_t z_index = 0;
    std::int32_t order = 0;
    bool important_width = false;
    bool important_height = false;

    std::optional<AnimationSpec> animation; // the first of the list; longhands change it
    std::vector<AnimationSpec> more_animations; // the rest of an "animation" list
    std::optional<Transition> transition; // the first of the list; longhands change it
    std::vector<Transition> more_transitions; // the rest of a "transition" list
    std::vector<MotionList> motion_lists; // longhand lists applied to the two lists above
    DeepBox<NodeStyle> hover;
    float control_value = 0;

    void clear_gradients()
    {
        linear_gradient.reset();
        radial_gradient.reset();
    }

    bool operator==(const NodeStyle& o) const;
};

// The text properties a parent hands down to its children.
struct InheritedText {
    std::optional<float> line_height;
    // A unitless line height is inherited as the number: each descendant multiplies its own
    // font size by it.
    std::optional<float> line_height_factor;
    std::shared_ptr<const std::string> font_family;
    float font_size = 16;
    float letter_spacing = 0;
    std::uint16_t line_clamp = 0;
    std::optional<Color> color;
    bool rtl = false;
    bool visibility_hidden = false;
    std::uint8_t writing_mode = 0;
    std::uint8_t text_align = 0;
    std::uint8_t white_space = 255; // 255: not set
    std::uint8_t font_weight = 0;
    std::uint8_t word_break = 0;
    // Not inherited by elements: the parent's "text-overflow", which cuts the parent's own bare
    // text (a text leaf has no style of its own).
    bool text_overflow_ellipsis = false;

    // What the children of a node with this style inherit.
    [[nodiscard]] static InheritedText from_parent(const NodeStyle&);
};

// The context of a text leaf in the layout tree is the one the layout's text measuring reads.
using TextMeasure = layout::TextMeasure;

// One event binding read from a node's attributes.
struct EventBind {
    std::string event;
    std::string handler;
    bool capture = false;
    bool catch_ = false;
    bool mut = false;
    std::string owner; // the owner scope of the handler
    std::map<std::string, std::string> dataset;
    bool operator==(const EventBind&) const = default;
};

// One styled node of a page's render tree; owns its children.
struct RenderNode {
    std::string tag;
    std::string text;
    std::vector<RenderNode> children;
    std::vector<EventBind> events;
    NodeStyle style;
    AttrMap attrs;
    layout::NodeId layout;
    // A digest of the computed paint and layout style as built, which damage planning
    // compares across frames; 0 until the page renderer builds the node.
    std::uint64_t style_digest = 0;
};

// What a build function may read or change while one node is built.
struct ComponentContext {
    std::vector<wxss::ElementDesc> ancestors; // root first, ending with the parent
    InheritedText inherited;
    std::shared_ptr<const wxss::StyleSheet> sheet;
    layout::LayoutTree* tree = nullptr;
    std::uint32_t index = 0;
    std::uint32_t sibling_count = 1;
    float scale = 1;
    float viewport_width = 375;
    float viewport_height = 667;
    bool in_positioned = false;
};

} // namespace zrv::components

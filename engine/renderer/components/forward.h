#pragma once

namespace zrv::layout {
struct TextMeasure;
}

namespace zrv::components {

using TextMeasure = layout::TextMeasure;

struct AnimationSpec;
struct BoxShadow;
struct ComponentContext;
struct InheritedText;
struct LinearGradientSpec;
struct NodeStyle;
struct PickerDecor;
struct RenderNode;
struct Timing;
struct Transform;
struct Transition;
class LayoutProfile;

} // namespace zrv::components

#pragma once

namespace zrv::components {

struct AnimationSpec;
struct BoxShadow;
struct ComponentContext;
struct InheritedText;
struct LinearGradientSpec;
struct NodeStyle;
struct RenderNode;
struct TextMeasure;
struct Timing;
struct Transform;
struct Transition;
class LayoutProfile;

} // namespace zrv::components

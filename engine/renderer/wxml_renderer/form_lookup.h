#pragma once

#include "engine/interaction/hit_rect.h"
#include "engine/json/forward.h"
#include "engine/renderer/components/types.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zrv::interaction {
class InteractionManager;
}
namespace zrv::layout {
class LayoutTree;
}

// The built-in targets of a tap, looked up in the laid-out page: the control a label acts
// on, the members of a checkbox or radio group, the navigator under a point and the form a
// submit or reset button acts on. Every walk is iterative (pages nest deeply) and places
// nodes as the painter does, scroll-view offsets included. Engine thread.
namespace zrv::wxml_renderer {

class WxmlRenderer;

namespace form_lookup {

enum class Layer : std::uint8_t { Flow, Fixed };

// One node placed: its interaction identity, its logical rectangle and the device origin of
// its children.
struct NodeGeom {
    std::string id;
    interaction::HitRect rect;
    float child_x = 0, child_y = 0;
};

struct ChoiceMember {
    std::string id;
    std::string value;
    bool checked = false; // as built from the "checked" attribute
};

struct ChoiceGroup {
    std::string id;
    bool is_radio = false;
    std::vector<ChoiceMember> members;
};

struct ControlHit {
    std::string id;
    interaction::HitRect rect;
    std::string tag;
};

struct NavigatorHit {
    std::string url;
    std::string open_type = "navigate";
    std::optional<std::map<std::string, std::string>> target_app;
    std::uint32_t delta = 1;
};

struct TextControl {
    std::string id, value;
};
struct SwitchControl {
    std::string id;
    bool checked = false;
};
struct SliderControl {
    std::string id;
    double value = 0, min = 0;
};
struct PickerControl {
    std::string mode, value; // the trimmed "value" text, read by mode with `picker_value`
};
// A picker's value in a submitted form: the text for "date" and "time", an array for
// "region" and "multiSelector" (empty when the text is no JSON array), else a whole number
// (0 when the text is not one).
[[nodiscard]] JsonValue picker_value(std::string_view mode, std::string_view value);
struct GroupControl {
    std::vector<ChoiceMember> members;
    bool is_checkbox = false;
};
struct CustomControl {
    std::string instance;
};
using FormControl = std::variant<TextControl, SwitchControl, SliderControl, PickerControl,
    GroupControl, CustomControl>;

struct FormField {
    std::optional<std::string> name;
    FormControl control;
};

struct FormButton {
    std::string form_id; // the interaction identity of the form the button acts on
    std::vector<FormField> fields; // document order; a group after its members
    bool reset = false;
};

// The members of the group with this id, or of the group holding a member with this id.
[[nodiscard]] std::optional<ChoiceGroup> choice_group(
    const WxmlRenderer& renderer, std::string_view id);
// The control a tap on a label at (x, y) activates; none when the tap is on the control
// itself or no label is there.
[[nodiscard]] std::optional<ControlHit> label_target(const WxmlRenderer& renderer, Layer layer,
    const interaction::InteractionManager* manager, float x, float y);
// What a tap at (x, y) opens: the navigator around the innermost node there, unless a node
// between them catches the tap.
[[nodiscard]] std::optional<NavigatorHit> find_navigator(const WxmlRenderer& renderer, Layer layer,
    const interaction::InteractionManager* manager, float x, float y);
// The fields of the form whose enabled submit or reset button contains (x, y).
[[nodiscard]] std::optional<FormButton> form_button_at(const WxmlRenderer& renderer, Layer layer,
    const interaction::InteractionManager* manager, float x, float y);

// The node has a tap-catching binding.
[[nodiscard]] bool catches_tap(const components::RenderNode& node);
[[nodiscard]] NavigatorHit navigator_hit(const components::RenderNode& node);

} // namespace form_lookup
} // namespace zrv::wxml_renderer

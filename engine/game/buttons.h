#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/canvas/forward.h"
#include "engine/json/json.h"
#include "engine/text/forward.h"

// The platform buttons a game places over its canvas: their list as the script sends it, the
// press of one of them, hit testing and drawing into the composed frame. Owned by the game
// engine; engine thread only.
namespace zrv::game {

struct ButtonRect {
    float x { 0 };
    float y { 0 };
    float w { 0 };
    float h { 0 };
};

struct Button {
    std::uint32_t id { 0 };
    std::string kind;
    std::string text;
    std::string icon;
    std::optional<std::uint32_t> image;
    JsonValue style;
    bool is_image { false };
    bool visible { true };

    // left, top, width and height of the style; missing or non-numbers count as 0.
    [[nodiscard]] ButtonRect rect() const;
};

// What a touch did to the buttons before the game could see it.
enum class ButtonTouch {
    PassOn, // not the buttons' business: the game gets it
    Consumed, // a press, a slide or a lift without a tap
    Tapped, // lifted on the pressed button: run the script's tap hook for tapped_id()
};

class Buttons {
public:
    // The script's request: "destroy" removes, any other op creates or updates in place.
    void call(std::string_view op, const JsonValue& value);
    // The topmost visible button holding the point (left and top edges inside).
    [[nodiscard]] std::optional<std::uint32_t> at(float x, float y) const;
    [[nodiscard]] bool any_visible() const;

    // Routes one host touch (phases as for touch input): presses, slides and lifts of the
    // pressing pointer are the buttons'.
    [[nodiscard]] ButtonTouch touch(std::uint32_t phase, std::int32_t pointer, float x, float y);
    [[nodiscard]] std::uint32_t tapped_id() const { return m_tapped; }
    [[nodiscard]] std::optional<std::uint32_t> pressed() const { return m_pressed_id; }

    // Set by every change; the engine redraws and clears it.
    [[nodiscard]] bool take_changed();
    [[nodiscard]] const std::vector<Button>& list() const { return m_buttons; }

private:
    std::vector<Button> m_buttons;
    std::optional<std::uint32_t> m_pressed_id;
    std::int32_t m_pressed_pointer { 0 };
    std::uint32_t m_tapped { 0 };
    bool m_changed { false };
};

namespace buttons {

// The script tap hook's source for a button id.
[[nodiscard]] std::string tap_script(std::uint32_t id);

// Draws one button onto the frame at scale `scale` (the game's pixel ratio clamped to 1..2).
// Only the part inside the frame is rasterised, whatever size the style asks for.
void draw(const Button& button, Canvas& target, const ImageView* image, bool pressed,
    const text::TextRenderer* text, float scale);

} // namespace buttons

} // namespace zrv::game

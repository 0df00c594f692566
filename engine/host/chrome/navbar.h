#pragma once

#include "engine/canvas/canvas.h"
#include "engine/gfx/color.h"
#include "engine/json/forward.h"

#include <optional>
#include <span>
#include <string>

namespace zrv::text {
class TextRenderer;
}

// The engine-drawn navigation bar and the window background colour. Engine thread.
namespace zrv::chrome {

// The bar of one page, built fresh from its window configuration.
struct NavBar {
    std::string title;
    Color background { Color::rgba(0, 0, 0) };
    bool white_text { true };
    bool loading { false };
    bool show_back { false };

    [[nodiscard]] static NavBar from_window(const JsonValue& window, size_t depth);
    bool operator==(const NavBar&) const = default;
};

namespace navbar {
[[nodiscard]] float bar_height(std::string_view platform);
// "#abc", "#aabbcc" or "#aabbccdd".
[[nodiscard]] std::optional<Color> parse_hex(std::string_view text);
[[nodiscard]] uint32_t spin_step(double seconds);
// Draws the whole bar into its own canvas (cleared first). `title_width` <= 0: no limit.
void draw(Canvas& canvas, const NavBar& bar, const text::TextRenderer* fonts, bool back_pressed,
    uint32_t step, float width, float status_bar, float bar_h, float scale, float title_width);
} // namespace navbar

namespace window_api {
[[nodiscard]] Color background(std::optional<Color> given = std::nullopt);
[[nodiscard]] uint32_t background_rgb(std::optional<Color> given = std::nullopt);
void clear();
// Applies the queued "backgroundColor" requests; true when the colour changed.
bool take_background_requests(std::span<const JsonValue> requests);

// The page's input focus, owned by the interaction manager: blurs the focused input and sends
// its "blur" event; false when no input had the focus.
class InputFocus {
public:
    virtual ~InputFocus() = default;
    virtual bool blur_input() = 0;
};

struct RequestFlags {
    bool changed { false };
    bool keyboard_dropped { false };
    bool operator==(const RequestFlags&) const = default;
};
// Both request kinds of one frame: the window background, then "hideKeyboard".
RequestFlags take_requests(
    std::span<const JsonValue> background, size_t hide_keyboard, InputFocus* focus);
} // namespace window_api

} // namespace zrv::chrome

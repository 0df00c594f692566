#pragma once

#include "engine/renderer/components/video/chrome.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zrv {
class Canvas;
}
namespace zrv::text {
class TextRenderer;
}

// The controls over a full-screen video: shades at the top and bottom, the title bar with its
// back key and the full-size control bar, all kept clear of the screen's safe-area insets, which
// follow the picture when it is turned. Engine thread.
namespace zrv::components::video::fullscreen_chrome {

// The screen's safe-area insets in logical px (top, right, bottom, left); values that are not
// finite count as 0, negatives are raised to 0.
void set_safe_insets(float top, float right, float bottom, float left);
[[nodiscard]] std::array<float, 4> content_insets();
// The insets on the edges of the turned canvas: the two canvas sides on the screen's top and
// bottom take the larger of those two insets.
[[nodiscard]] std::array<float, 4> effective_insets(std::int32_t rotation);

struct FsLayout {
    chrome::Bar bar;
    float top = 0, right = 0, bottom = 0, left = 0; // the effective insets, scaled
    float width = 0; // the usable width
};
[[nodiscard]] FsLayout layout(const chrome::Flags& flags, std::int32_t rotation, float width,
    float height, float s, double duration);

enum class Key { Back, PlayPause, Mute, Fullscreen, CentrePlay };
[[nodiscard]] std::optional<Key> key_at(const FsLayout& layout, const chrome::Flags& flags,
    bool shown, bool paused, float width, float height, float s, float x, float y);

struct Paint {
    chrome::Status status;
    chrome::Flags flags;
    std::int32_t rotation = 0;
    bool shown = true;
    std::optional<double> drag_ratio;
    std::string_view title;
};
void paint(Canvas& canvas, const text::TextRenderer* text, const Paint& p, float s);

} // namespace zrv::components::video::fullscreen_chrome

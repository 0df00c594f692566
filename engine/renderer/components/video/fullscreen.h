#pragma once

#include "engine/json/forward.h"
#include "engine/renderer/components/attr_map.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrv {
class Canvas;
}
namespace zrv::text {
class TextRenderer;
}

// The one video shown full screen: the output frame shows only that video, letterboxed on
// black with its control bar, turned by 0, 90 or -90 degrees. The page hears
// "fullscreenchange", the host "videoFullscreen". Engine thread.
namespace zrv::components::video::fullscreen {

struct Video {
    std::string key;
    std::string src;
    AttrMap attrs;
};

// Shows `video` full screen, turned by `direction` when it is 0, 90 or -90, else by its
// "direction" attribute, else by the device's orientation. Nothing happens for the video
// already shown.
void enter(Video video, std::optional<std::int32_t> direction);
// True when a video left full screen.
bool exit();
// Page change: the video leaves without a page event.
void clear();
[[nodiscard]] bool active();
[[nodiscard]] std::optional<std::string> key();
// The turn of the video shown full screen (0, 90 or -90); 0 when none is.
[[nodiscard]] std::int32_t rotation();
// The device turned (0, 90, -90): a video that follows the device turns with it. True when it
// turned.
bool follow_device(std::int32_t orientation);
// Changes whenever the full-screen picture may change.
[[nodiscard]] std::uint64_t compose_seq();

// The notices for the host, emptied.
[[nodiscard]] std::vector<JsonValue> take_notices();

// Paints the video into `out` (0x00RRGGBB words, width x height device px, scale device px per
// layout px).
void draw(std::span<std::uint32_t> out, std::uint32_t width, std::uint32_t height, float scale,
    const text::TextRenderer* text);
// Copies `canvas` into the output words turned by `rotation`; the canvas is width x height for
// 0 and height x width otherwise.
void blit_rotated(std::span<std::uint32_t> out, std::uint32_t width, std::uint32_t height,
    const Canvas& canvas, std::int32_t rotation);

// A tap at window point (x, y) of a width x height window in layout px: the bar's play button
// plays or pauses, its full-screen button leaves, elsewhere the controls show or hide. False
// without a video in full screen.
bool tap(float x, float y, float width, float height);
// The pointer on a full-screen video: a press is kept, and a release within 10 px of it is a
// tap. Both answer false without a video in full screen (the page takes the pointer then).
bool press(float x, float y);
bool release(float x, float y, float width, float height);

} // namespace zrv::components::video::fullscreen

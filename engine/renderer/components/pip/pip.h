#pragma once

#include "engine/renderer/components/attr_map.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

// The picture-in-picture window: a small floating window in the bottom-right corner that keeps
// showing a video (or live stream) after its page was left, with a close button. At most one
// per engine thread; the engine core opens, refreshes and closes it, input offers it every
// press first, and the compositor draws it over the composed frame. Engine thread.
namespace zrv::components::pip {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

enum class PipDir { Push, Pop };
enum class PipHit { Body, Close };

struct Pip {
    std::string key; // the frames' key: the video key, or the native view's key
    std::string tag; // "video", "live-player" or "live-pusher"
    std::string id;
    std::string component; // the node's component id, which its own events are sent to
    std::string route; // top page when it opened; empty with an empty stack
    std::optional<std::uint32_t> last_seq; // frame drawn last
    AttrMap attrs;
    std::size_t depth = 0; // stack length when it opened
    Rect rect; // logical px
    float aspect = 16.0f / 9.0f; // height / width of the node's box
    PipDir dir = PipDir::Push;
};

void enter(Pip pip);
// Ends a press and takes the window.
std::optional<Pip> exit();
// Ends a press and drops the window.
void clear();
[[nodiscard]] std::optional<Pip> current();
[[nodiscard]] bool visible();
[[nodiscard]] bool pressing();
// Applies `change` to the open window; false without one.
bool with_mut(const std::function<void(Pip&)>& change);

// Where the window sits on a W x H screen that reserves `bottom` px at its foot.
[[nodiscard]] Rect place(float width, float height, float bottom, float aspect);

// Pointer-down: true when the point is inside the window (the press is then the window's).
bool press(float x, float y);
// Pointer-up: the pressed part when the release lands on that same part.
std::optional<PipHit> release(float x, float y);
// The pointer was taken away: the press ends with no hit.
void cancel_press();

// The device rows the window covers in an output of `rows` rows at scale `s`: [first, end).
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> reach(
    std::uint32_t rows, float s);

// The picture the window shows: RGBA, red first, rows packed.
struct Picture {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// Paints `picture` (or black without one) as the window into 0x00RRGGBB words.
void paint(std::span<std::uint32_t> out, std::uint32_t width, std::uint32_t height, float s,
    const Rect& rect, const std::optional<Picture>& picture);
// Paints the open window with the latest frame of its key and remembers that frame's sequence.
void draw(std::span<std::uint32_t> out, std::uint32_t width, std::uint32_t height, float s);

// The frame sequence of the window's source now (none when it has none).
[[nodiscard]] std::optional<std::uint32_t> source_seq(const Pip& pip);

} // namespace zrv::components::pip

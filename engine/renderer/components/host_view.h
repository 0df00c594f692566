#pragma once

#include "engine/json/json.h"
#include "engine/renderer/components/types.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrv {
class Canvas;
}

// Components the host renders off screen and the engine shows on the same layer as the page:
// which tags those are, which take gestures themselves, the latest frame the host pushed for
// each view and the taps waiting to go back to the host. The tag lists, taps and the stale
// flag belong to the engine thread; the frames are shared with the host's threads under one
// process-wide lock.
namespace zrv::components::host_view {

// One frame as the host pushed it: RGBA, red first, rows packed.
struct HostFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    std::uint64_t generation = 0; // a new one per frame, for the canvas's image caches
};

struct Feed {
    std::shared_ptr<const HostFrame> frame;
    std::uint32_t seq = 0; // counts frames stored for the key, wrapping
};
using FrameMap = std::map<std::string, Feed, std::less<>>;

// Same-layer tags; video and live-player have their own feed and are never among them.
void set_tags(std::span<const std::string> tags);
[[nodiscard]] std::vector<std::string> tags();
void set_gesture_tags(std::span<const std::string> tags);
[[nodiscard]] bool is_same_layer(std::string_view tag);
[[nodiscard]] bool wants_gestures(std::string_view tag);

// The trimmed "id" when present and not empty, else the tag: id-less views of one tag share
// a frame.
[[nodiscard]] std::string key(std::string_view tag, const AttrMap& attrs);

// Stores a frame; false (the old frame stays) for an empty key, an empty image, a stride
// below a row or too few bytes for the last row.
bool push_rgba(std::string_view key, std::uint32_t width, std::uint32_t height,
    std::uint64_t stride, std::span<const std::uint8_t> bytes);
[[nodiscard]] std::shared_ptr<const HostFrame> frame(std::string_view key);
// Counts every frame stored, for any key; the engine thread compares it to notice arrivals.
[[nodiscard]] std::uint64_t pushed();
// The key's frame count; none when the tag is not same-layer.
[[nodiscard]] std::optional<std::uint32_t> seq(std::string_view tag, std::string_view key);
// The key's frame count; none while no tag is same-layer.
[[nodiscard]] std::optional<std::uint32_t> seq_of(std::string_view key);

// Paints the node's latest frame stretched into its box (device px) with its corner radius;
// nothing at all without a frame.
void draw(const RenderNode& node, Canvas& canvas, float x, float y, float w, float h);

void queue_tap(std::string_view key, std::string_view tag, float x, float y);
[[nodiscard]] std::vector<JsonValue> take_taps();
void mark_stale();
[[nodiscard]] bool take_stale();

// Keeps the feeds of the listed keys only (an empty list keeps none).
void retain(std::span<const std::string> keys);
// Moves the frames out while the engine is suspended, and back.
[[nodiscard]] FrameMap park();
void unpark(FrameMap frames);

} // namespace zrv::components::host_view

#pragma once

#include "engine/json/forward.h"
#include "engine/media/frame_pixels.h"
#include "engine/renderer/components/attr_map.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Videos the host plays itself: it pushes decoded frames from its own threads and reports
// playback through native-view events; the engine draws the latest frame in the page. The
// switch lives on the engine thread; the feeds are shared with the host's threads under one
// process-wide lock that is never held during a conversion or a copy.
namespace zrv::components::video::host_feed {

using media::FramePixels;

// One stored frame: RGBA, red first, rows packed. Immutable once stored.
struct HostFrame {
    FramePixels rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t generation = 0; // a new one per frame, for the canvas's image caches
};

// What the host reported of its player.
struct PlaybackState {
    double current_time = 0;
    double duration = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool playing = false;
    bool started = false;
    bool ended = false;

    bool operator==(const PlaybackState&) const = default;
};

struct Feed {
    std::shared_ptr<const HostFrame> frame;
    std::uint32_t box_w = 0; // canvas px as last drawn; 0 until drawn
    std::uint32_t box_h = 0;
    PlaybackState state;
    std::uint32_t seq = 0; // +1 (wrapping) per stored frame and per state change
};
using FeedMap = std::map<std::string, Feed, std::less<>>;

// A 4:2:0 frame as the host holds it; chroma samples `uv_pixel_stride` bytes apart (0 counts
// as 1; 2 for interleaved chroma, where `u` and `v` start one byte apart).
struct YuvPlanes {
    std::span<const std::uint8_t> y, u, v;
    std::uint32_t y_stride = 0;
    std::uint32_t uv_stride = 0;
    std::uint32_t uv_pixel_stride = 1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct Rgba {
    FramePixels pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Engine thread: whether the host plays `video` nodes.
void set_host_feeds_video(bool on);
[[nodiscard]] bool host_feeds_video();
// Whether the host also plays `live-player` nodes; only while it feeds video.
void set_host_feeds_live(bool on);
[[nodiscard]] bool host_feeds_live();

// The trimmed "id" when not empty, else the trimmed "src", else empty.
[[nodiscard]] std::string video_key(const AttrMap& attrs);

// Limited-range conversion, sampling every `decimation`-th pixel (0 and 1 mean all); none
// when a plane is too short for the size and strides.
[[nodiscard]] std::optional<Rgba> yuv_to_rgba(const YuvPlanes& planes, std::uint32_t decimation);

// Any thread. False (the feed untouched) when the frame is rejected.
bool push_yuv(std::string_view key, const YuvPlanes& planes);
bool push_rgba(std::string_view key, std::uint32_t width, std::uint32_t height,
    std::uint64_t stride, std::span<const std::uint8_t> bytes);

[[nodiscard]] std::shared_ptr<const HostFrame> frame(std::string_view key);
[[nodiscard]] PlaybackState state(std::string_view key);
// The key's change count (0 without a feed); none while the host does not feed video.
[[nodiscard]] std::optional<std::uint32_t> seq(std::string_view key);
// Counts every frame stored and every state change, for any key.
[[nodiscard]] std::uint64_t changes();

// A playback event of the host's player; true when it changed the state.
bool note_event(std::string_view key, std::string_view name, const JsonValue& detail);
// The box the node was last drawn in, canvas px.
void note_box(std::string_view key, float w, float h);
// Keeps the feeds of the listed keys only (an empty list keeps none).
void retain(std::span<const std::string> keys);
[[nodiscard]] FeedMap park();
void unpark(FeedMap feeds);

// Engine thread: commands for the host's player ({"key", "command"} plus "position" or
// "rate"), drained into host events each tick.
void queue_command(JsonValue command);
[[nodiscard]] std::vector<JsonValue> take_commands();

} // namespace zrv::components::video::host_feed

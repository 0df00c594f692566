#pragma once

#include "engine/json/json.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv::components::host_view {
struct HostFrame;
}

// The camera the host draws into the page: its frames handed to the page's frame listeners at
// the size the element asks for, and QR codes and barcodes read from them on a short-lived
// "zorv-qr" thread, raised as the camera's "scancode" event. Engine thread, except
// decode_code, which runs on the decoding thread.
namespace zrv::host::engine_camera {

// The longest side of frames for a "frame-size" attribute: small 360, large 1280, else 640.
[[nodiscard]] std::uint32_t frame_side(std::string_view frame_size);
// The size scaled down to fit `side` on its longer side (each at least 1); unchanged when it
// already fits.
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t> fit(
    std::uint32_t width, std::uint32_t height, std::uint32_t side);
// Nearest-neighbour resampling of RGBA pixels.
[[nodiscard]] std::vector<std::uint8_t> scale_rgba(std::span<const std::uint8_t> rgba,
    std::uint32_t width, std::uint32_t height, std::uint32_t to_width, std::uint32_t to_height);

// One code read from a frame.
struct Code {
    std::string text;
    std::vector<std::uint8_t> raw;
    std::string format; // "QR_CODE", "CODE_128", ...
};
// Reads a code from a frame reduced to at most 960 px on its longer side.
[[nodiscard]] std::optional<Code> decode_code(const components::host_view::HostFrame& frame);
// The "scancode" event's detail.
[[nodiscard]] JsonValue scancode_detail(const Code& code);

// Forgets the page's cameras; a decode still running is never reported.
void reset();

} // namespace zrv::host::engine_camera

// Duplicate "canvas-id"s, which the old canvas API silently ignores: an "error" event on each
// element after the first of an id, once. Engine thread.
namespace zrv::host::engine_canvas_check {

void reset();

} // namespace zrv::host::engine_canvas_check

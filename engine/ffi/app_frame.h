#pragma once

#include "engine/host/mini_engine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What the C interface asks of the frame pipeline for one engine: the tick, the output
// frame, size and safe area, the soft-keyboard shift and the backend. Engine thread.
namespace zrv::ffi::app_frame {

[[nodiscard]] uint32_t pump(host::MiniEngine& engine, uint64_t now_ms);

// Logical size times the ratio, in single precision, truncated.
struct PixelSize {
    uint32_t width { 0 };
    uint32_t height { 0 };
};
[[nodiscard]] PixelSize pixel_size(const host::MiniEngine& engine);
[[nodiscard]] size_t pixels(host::MiniEngine& engine, void* dst, size_t len);
[[nodiscard]] size_t pixels_into(
    host::MiniEngine& engine, void* dst, size_t len, uint32_t stride, bool bgra);

// A rectangle of frame pixels.
struct PixelRect {
    uint32_t x { 0 };
    uint32_t y { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };
};

// The frame as the damage query last saw it; empty until the first query. Kept by the handle.
struct DamageBase {
    std::vector<uint32_t> words;
    uint32_t width { 0 };
    uint32_t height { 0 };
};

// What changed since the previous query: the bounding box of the words that differ from
// `base`, which then takes them. `whole` (and the whole frame as the rect) at the first query
// and after a size change.
struct Damage {
    PixelRect rect;
    bool whole { true };
};
[[nodiscard]] Damage damage(host::MiniEngine& engine, DamageBase& base);

// pixels_into limited to `rect` (clipped to the frame); refuses what pixels_into refuses and
// returns the bytes the whole frame spans.
[[nodiscard]] size_t pixels_rect_into(
    host::MiniEngine& engine, void* dst, size_t len, uint32_t stride, bool bgra, PixelRect rect);

[[nodiscard]] bool resize(host::MiniEngine& engine, uint32_t width, uint32_t height, float dpr);
// Insets already clamped to at least 0.
[[nodiscard]] int32_t set_safe_area(
    host::MiniEngine& engine, float top, float right, float bottom, float left);
void set_keyboard_shift(host::MiniEngine& engine, float shift);
void set_device_orientation(host::MiniEngine& engine, int32_t degrees);

// Split view: the side pane's picture, its wheel and the live pane.
[[nodiscard]] std::pair<uint32_t, uint32_t> side_pixel_size(const host::MiniEngine& engine);
[[nodiscard]] size_t side_pixels_into(
    host::MiniEngine& engine, void* dst, size_t len, uint32_t stride, bool bgra);
void side_wheel(host::MiniEngine& engine, float dy, bool precise);
[[nodiscard]] bool frameset_focus(host::MiniEngine& engine, bool left);

[[nodiscard]] bool gpu_active(const host::MiniEngine& engine);
[[nodiscard]] std::string backend_reason(const host::MiniEngine& engine);
void set_backend(host::MiniEngine& engine, int32_t pref);
[[nodiscard]] int32_t prewarm_gpu(host::MiniEngine& engine);
void detach_surface(host::MiniEngine& engine);
// Attaches an X11 window (its id in the pointer); answers the backend code in force.
[[nodiscard]] int32_t attach_x11_window(host::MiniEngine& engine, void* window);
void set_device_info(host::MiniEngine& engine, uint64_t mem_bytes, bool low_ram, uint32_t api);

} // namespace zrv::ffi::app_frame

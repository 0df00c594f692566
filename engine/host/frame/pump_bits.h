#pragma once

#include <cstdint>

// The bit set one engine tick returns to its host. Bits 7 and up are always 0.
namespace zrv::host::frame {

// The output frame changed this tick.
inline constexpr uint32_t kPumpNewPixels = 1u << 0;
// The GPU compositor presented this tick's frame; the CPU output buffer was not updated.
inline constexpr uint32_t kPumpGpuPresented = 1u << 1;
// The rendering backend changed (reported by exactly one tick).
inline constexpr uint32_t kPumpBackendChanged = 1u << 2;
// A GPU present is still owed; another tick will redraw.
inline constexpr uint32_t kPumpGpuOwed = 1u << 3;
// The engine wants another tick.
inline constexpr uint32_t kPumpWantsTick = 1u << 4;
// Host events are queued.
inline constexpr uint32_t kPumpEvents = 1u << 5;
// The split view's side-pane image was replaced or dropped.
inline constexpr uint32_t kPumpSidePane = 1u << 6;

} // namespace zrv::host::frame

#include "engine/ffi/app_frame.h"

#include "engine/base/numeric.h"

#include <cstring>

namespace zrv::ffi::app_frame {

uint32_t pump(host::MiniEngine& engine, uint64_t now_ms)
{
    return engine.pump_ex(now_ms);
}

PixelSize pixel_size(const host::MiniEngine& engine)
{
    return { engine.frame_width(), engine.frame_height() };
}

size_t pixels(host::MiniEngine& engine, void* dst, size_t len)
{
    const std::span<const uint8_t> rgba = engine.rgba();
    if (rgba.empty() || len < rgba.size()) return 0;
    std::memcpy(dst, rgba.data(), rgba.size());
    return rgba.size();
}

size_t pixels_into(host::MiniEngine& engine, void* dst, size_t len, uint32_t stride, bool bgra)
{
    return engine.write_pixels(static_cast<uint8_t*>(dst), len, stride, bgra);
}

bool resize(host::MiniEngine& engine, uint32_t width, uint32_t height, float dpr)
{
    return engine.resize(width, height, dpr);
}

int32_t set_safe_area(host::MiniEngine& engine, float top, float right, float bottom, float left)
{
    return engine.set_safe_area(host::SafeArea { top, right, bottom, left }) ? 1 : 0;
}

void set_keyboard_shift(host::MiniEngine& engine, float shift)
{
    engine.set_keyboard_shift(shift);
}

void set_device_orientation(host::MiniEngine&, int32_t)
{
    // The full-screen video state that reads the orientation comes with the video component;
    // until then no orientation changes what is shown.
}

bool gpu_active(const host::MiniEngine& engine)
{
    return engine.gpu_presenting();
}

std::string backend_reason(const host::MiniEngine& engine)
{
    return engine.backend_status().reason;
}

void set_backend(host::MiniEngine& engine, int32_t pref)
{
    engine.set_backend_pref(static_cast<backend::BackendPref>(pref));
}

int32_t prewarm_gpu(host::MiniEngine& engine)
{
    return engine.prewarm_gpu() ? 1 : 0;
}

void detach_surface(host::MiniEngine& engine)
{
    engine.detach_surface();
}

void set_device_info(host::MiniEngine& engine, uint64_t mem_bytes, bool low_ram, uint32_t api)
{
    backend::DeviceInfo info;
    info.total_memory = mem_bytes;
    info.low_ram = low_ram;
    info.api_level = api;
    engine.set_device_info(info);
}

} // namespace zrv::ffi::app_frame

#include "engine/ffi/app_frame.h"

#include "engine/base/numeric.h"
#include "engine/include/zorvane/zorvane.h"

namespace zrv::ffi::app_frame {

uint32_t pump(host::MiniEngine& engine, uint64_t now_ms)
{
    if (engine.parked()) return 0;
    engine.advance_clock(now_ms);
    engine.update_logic();
    engine.apply_pending_navigation();
    engine.render_top_page();
    engine.sync_host_events();
    return engine.host_event_count() > 0 ? ZRV_PUMP_EVENTS : 0;
}

PixelSize pixel_size(const host::MiniEngine& engine)
{
    const float ratio = engine.pixel_ratio();
    return { saturate_cast<uint32_t>(float(engine.surface_width()) * ratio),
        saturate_cast<uint32_t>(float(engine.surface_height()) * ratio) };
}

size_t pixels(host::MiniEngine&, void*, size_t)
{
    return 0;
}

size_t pixels_into(host::MiniEngine&, void*, size_t, uint32_t, bool)
{
    return 0;
}

bool resize(host::MiniEngine&, uint32_t, uint32_t, float)
{
    return false;
}

int32_t set_safe_area(host::MiniEngine&, float, float, float, float)
{
    return 0;
}

void set_keyboard_shift(host::MiniEngine&, float)
{
}

void set_device_orientation(host::MiniEngine&, int32_t)
{
}

void mark_scrolled(host::MiniEngine&)
{
}

bool gpu_active(const host::MiniEngine&)
{
    return false;
}

std::string backend_reason(const host::MiniEngine& engine)
{
    return engine.backend_status().reason;
}

void set_backend(host::MiniEngine&, int32_t)
{
}

int32_t prewarm_gpu(host::MiniEngine&)
{
    return 0;
}

void detach_surface(host::MiniEngine&)
{
}

void set_device_info(host::MiniEngine&, uint64_t, bool, uint32_t)
{
}

} // namespace zrv::ffi::app_frame

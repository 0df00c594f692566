// The frame, pixel, split-view and backend functions of the mini-program family.

#include "engine/ffi/app_frame.h"
#include "engine/ffi/app_handle.h"
#include "engine/host/frame/pump_bits.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>

using zrv::ffi::guard_app;
using zrv::ffi::guard_app_void;
using zrv::host::MiniEngine;
namespace app_frame = zrv::ffi::app_frame;

namespace {

namespace pump_bits = zrv::host::frame;
// Pump bits reach the host untranslated, so each public constant must equal the engine's bit; a
// mismatch stops the build instead of giving the host a wrong flag.
static_assert(ZRV_PUMP_NEW_PIXELS == pump_bits::kPumpNewPixels);
static_assert(ZRV_PUMP_GPU_PRESENTED == pump_bits::kPumpGpuPresented);
static_assert(ZRV_PUMP_BACKEND_CHANGED == pump_bits::kPumpBackendChanged);
static_assert(ZRV_PUMP_PRESENT_OWED == pump_bits::kPumpGpuOwed);
static_assert(ZRV_PUMP_WANTS_TICK == pump_bits::kPumpWantsTick);
static_assert(ZRV_PUMP_EVENTS == pump_bits::kPumpEvents);
static_assert(ZRV_PUMP_SIDE_CHANGED == pump_bits::kPumpSidePane);

// A host inset or shift: at least 0; NaN, and infinities that no window could hold, as 0.
float inset(float value)
{
    // The finite test comes first because NaN < 0 is false and would let NaN through. So 44 stays
    // 44, while -12 and NaN become 0.
    return !std::isfinite(value) || value < 0 ? 0 : value;
}

} // namespace

extern "C" {

int32_t zrv_app_pump(ZrvApp* app, uint64_t now_ms)
{
    return guard_app(app, "zrv_app_pump", int32_t(0), [&](ZrvApp&, MiniEngine& e) {
        // The other bits of this tick are dropped here; a host that needs them has to call
        // zrv_app_pump_ex instead.
        return int32_t(app_frame::pump(e, now_ms) & ZRV_PUMP_NEW_PIXELS);
    });
}

int32_t zrv_app_pump_ex(ZrvApp* app, uint64_t now_ms)
{
    // Tested before the guard, whose fallback here is the events bit: a null handle would
    // otherwise claim to have events to drain.
    if (!app) return 0;
    // A fault mid-tick leaves a crash event queued: bit 5 tells the host to drain it.
    return guard_app(
        app, "zrv_app_pump_ex", int32_t(ZRV_PUMP_EVENTS), [&](ZrvApp& a, MiniEngine& e) {
            uint32_t bits = app_frame::pump(e, now_ms);
            // Also covers faults caught earlier in other handle functions, since those events wait
            // in the handle's queue and the engine's own bits do not include them.
            if (!a.fault_events.empty()) bits |= ZRV_PUMP_EVENTS;
            return int32_t(bits);
        });
}

int32_t zrv_app_wants_tick(ZrvApp* app)
{
    return guard_app(app, "zrv_app_wants_tick", int32_t(0), [](ZrvApp& a, MiniEngine& e) {
        // A queued fault event is drained by the next pump.
        return int32_t(!a.fault_events.empty() || e.wants_tick() ? 1 : 0);
    });
}

void zrv_app_pixel_size(ZrvApp* app, uint32_t* width, uint32_t* height)
{
    // With a null handle the body does not run and both outputs keep their old values, unlike in
    // zrv_app_side_pixel_size.
    guard_app_void(app, "zrv_app_pixel_size", [&](ZrvApp&, MiniEngine& e) {
        const auto size = app_frame::pixel_size(e);
        if (width) *width = size.width;
        if (height) *height = size.height;
    });
}

size_t zrv_app_pixels(ZrvApp* app, void* dst, size_t len)
{
    return guard_app(app, "zrv_app_pixels", size_t(0), [&](ZrvApp&, MiniEngine& e) -> size_t {
        if (!dst) return 0;
        return app_frame::pixels(e, dst, len);
    });
}

size_t zrv_app_pixels_into(ZrvApp* app, void* dst, size_t len, uint32_t stride, int32_t format)
{
    return guard_app(
        app, "zrv_app_pixels_into", size_t(0), [&](ZrvApp& a, MiniEngine& e) -> size_t {
            // The format is tested before the buffer, so an unknown one leaves an error text even
            // when dst is null; a null or empty buffer returns 0 without one.
            if (format != ZRV_PIXEL_RGBA8 && format != ZRV_PIXEL_BGRA8) {
                zrv::ffi::set_last_error(a,
                    fmt::format(
                        "zrv_app_pixels_into: format={} 不认识（ZRV_PIXEL_RGBA8/BGRA8）", format));
                return 0;
            }
            if (!dst || len == 0) return 0;
            return app_frame::pixels_into(e, dst, len, stride, format == ZRV_PIXEL_BGRA8);
        });
}

int32_t zrv_app_frame_damage(
    ZrvApp* app, uint32_t* x, uint32_t* y, uint32_t* width, uint32_t* height)
{
    return guard_app(app, "zrv_app_frame_damage", int32_t(0), [&](ZrvApp& a, MiniEngine& e) {
        // The query moves the handle's base forward even if all four outputs are null, so such a
        // call uses up the change and the next one will not report it.
        const app_frame::Damage damage = app_frame::damage(e, a.damage_base);
        if (x) *x = damage.rect.x;
        if (y) *y = damage.rect.y;
        if (width) *width = damage.rect.width;
        if (height) *height = damage.rect.height;
        // 1 means the rectangle is exact, including 0 x 0 when nothing changed; 0 means the whole
        // frame. A null handle or a fault in the query also gives 0, but then the outputs are not
        // written.
        return damage.whole ? 0 : 1;
    });
}

size_t zrv_app_pixels_rect_into(ZrvApp* app, void* dst, size_t len, uint32_t stride, int32_t format,
    uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    return guard_app(
        app, "zrv_app_pixels_rect_into", size_t(0), [&](ZrvApp& a, MiniEngine& e) -> size_t {
            if (format != ZRV_PIXEL_RGBA8 && format != ZRV_PIXEL_BGRA8) {
                zrv::ffi::set_last_error(a,
                    fmt::format("zrv_app_pixels_rect_into: format={} "
                                "不认识（ZRV_PIXEL_RGBA8/BGRA8）",
                        format));
                return 0;
            }
            if (!dst || len == 0) return 0;
            // The rectangle needs no check here, as the callee clips it. An empty one, such as an
            // unchanged frame's damage, writes no pixels but still returns the frame's span, so a
            // nonzero result does not prove that pixels were written.
            return app_frame::pixels_rect_into(
                e, dst, len, stride, format == ZRV_PIXEL_BGRA8, { x, y, width, height });
        });
}

int32_t zrv_app_resize(ZrvApp* app, uint32_t width, uint32_t height, float dpr)
{
    // 0 stands alike for a false answer from the engine, a null handle and a fault.
    return guard_app(app, "zrv_app_resize", int32_t(0),
        [&](ZrvApp&, MiniEngine& e) { return app_frame::resize(e, width, height, dpr) ? 1 : 0; });
}

int32_t zrv_app_set_safe_area(ZrvApp* app, float top, float right, float bottom, float left)
{
    return guard_app(app, "zrv_app_set_safe_area", int32_t(0), [&](ZrvApp&, MiniEngine& e) {
        // Each side is cleaned on its own, so one NaN inset becomes 0 and the other three still
        // count.
        return app_frame::set_safe_area(e, inset(top), inset(right), inset(bottom), inset(left));
    });
}

void zrv_app_set_keyboard_shift(ZrvApp* app, float shift)
{
    guard_app_void(app, "zrv_app_set_keyboard_shift",
        [&](ZrvApp&, MiniEngine& e) { app_frame::set_keyboard_shift(e, inset(shift)); });
}

void zrv_app_set_animation_time(ZrvApp* app, double seconds)
{
    guard_app_void(app, "zrv_app_set_animation_time", [&](ZrvApp&, MiniEngine& e) {
        // A negative, NaN or infinite time passes no value rather than a time of 0. The cap keeps
        // the conversion to float in range: 1e300 is passed as 1e9.
        e.pin_animation_time(std::isfinite(seconds) && seconds >= 0
                ? std::optional<float>(float(std::min(seconds, 1e9)))
                : std::nullopt);
    });
}

void zrv_app_set_device_orientation(ZrvApp* app, int32_t orientation)
{
    guard_app_void(app, "zrv_app_set_device_orientation", [&](ZrvApp&, MiniEngine& e) {
        // Other angles, 180 among them, are ignored without an error, so the engine keeps the
        // orientation it had.
        if (orientation == 0 || orientation == 90 || orientation == -90)
            app_frame::set_device_orientation(e, orientation);
    });
}

void zrv_app_side_pixel_size(ZrvApp* app, int32_t* width, int32_t* height)
{
    // Written in every case: 0 x 0 without a side picture.
    if (width) *width = 0;
    if (height) *height = 0;
    // A null handle or a fault before the sizes are read leaves the zeros written above in place.
    guard_app_void(app, "zrv_app_side_pixel_size", [&](ZrvApp&, MiniEngine& e) {
        const auto [w, h] = app_frame::side_pixel_size(e);
        // Capped before the cast so that a size above INT32_MAX cannot turn negative: 3000000000
        // is reported as 2147483647.
        if (width) *width = int32_t(std::min<uint32_t>(w, INT32_MAX));
        if (height) *height = int32_t(std::min<uint32_t>(h, INT32_MAX));
    });
}

size_t zrv_app_side_pixels_into(ZrvApp* app, void* dst, size_t len, uint32_t stride, int32_t format)
{
    return guard_app(
        app, "zrv_app_side_pixels_into", size_t(0), [&](ZrvApp&, MiniEngine& e) -> size_t {
            // Unlike the main frame's copies, an unknown format returns 0 here without storing an
            // error text.
            if (format != ZRV_PIXEL_RGBA8 && format != ZRV_PIXEL_BGRA8) return 0;
            if (!dst || len == 0) return 0;
            return app_frame::side_pixels_into(e, dst, len, stride, format == ZRV_PIXEL_BGRA8);
        });
}

void zrv_app_side_wheel(ZrvApp* app, float dy, int32_t precise)
{
    guard_app_void(app, "zrv_app_side_wheel", [&](ZrvApp&, MiniEngine& e) {
        // A NaN or infinite step is dropped before it reaches the engine.
        if (std::isfinite(dy)) app_frame::side_wheel(e, dy, precise != 0);
    });
}

int32_t zrv_app_frameset_focus(ZrvApp* app, int32_t side)
{
    // 0 selects the left pane; every other number is passed on as not left.
    return guard_app(app, "zrv_app_frameset_focus", int32_t(0),
        [&](ZrvApp&, MiniEngine& e) { return app_frame::frameset_focus(e, side == 0) ? 1 : 0; });
}

int32_t zrv_app_backend(ZrvApp* app)
{
    return guard_app(app, "zrv_app_backend", int32_t(0), [](ZrvApp&, MiniEngine& e) {
        return app_frame::gpu_active(e) ? ZRV_BACKEND_GPU : ZRV_BACKEND_CPU;
    });
}

const char* zrv_app_backend_reason(ZrvApp* app)
{
    return guard_app(app, "zrv_app_backend_reason", static_cast<const char*>(nullptr),
        [](ZrvApp& a, MiniEngine& e) {
            // The text is stored in the handle so that the returned pointer outlives this call. It
            // holds until this slot is written again or the handle is destroyed, so a host that
            // needs it longer must copy it.
            a.backend_reason = zrv::ffi::strip_nul(app_frame::backend_reason(e));
            return a.backend_reason.c_str();
        });
}

int32_t zrv_app_set_backend(ZrvApp* app, int32_t pref)
{
    return guard_app(app, "zrv_app_set_backend", int32_t(0), [&](ZrvApp& a, MiniEngine& e) {
        // Relies on AUTO being the lowest value and GPU the highest, and keeps numbers outside
        // that range from being cast to the engine's enum.
        if (pref < ZRV_BACKEND_AUTO || pref > ZRV_BACKEND_GPU) {
            zrv::ffi::set_last_error(a,
                fmt::format(
                    "zrv_app_set_backend: pref={} 不在 0..=2（ZRV_BACKEND_AUTO/CPU/GPU）", pref));
            return 0;
        }
        app_frame::set_backend(e, pref);
        // Says that the preference was passed on, not that the backend is in use; zrv_app_backend
        // tells which one is presenting.
        return 1;
    });
}

int32_t zrv_app_prewarm_gpu(ZrvApp* app)
{
    return guard_app(app, "zrv_app_prewarm_gpu", int32_t(0),
        [](ZrvApp&, MiniEngine& e) { return app_frame::prewarm_gpu(e); });
}

int32_t zrv_app_attach_surface(ZrvApp* app, int32_t kind, void* native_surface)
{
    return guard_app(
        app, "zrv_app_attach_surface", int32_t(0), [&](ZrvApp& a, MiniEngine& e) -> int32_t {
            if (kind == ZRV_SURFACE_X11_WINDOW) {
                // The window id travels in the pointer itself, so null means id 0 and is refused
                // before the engine sees it.
                if (!native_surface) {
                    zrv::ffi::set_last_error(a, "zrv_app_attach_surface: X11 窗口为 0");
                    return 0;
                }
                return app_frame::attach_x11_window(e, native_surface);
            }
            // This build draws on the CPU or through a layer the host hands over; it cannot
            // take either kind of native surface yet.
            if (kind == ZRV_SURFACE_ANDROID_WINDOW || kind == ZRV_SURFACE_METAL_LAYER) {
                zrv::ffi::set_last_error(
                    a, fmt::format("zrv_app_attach_surface: 当前编译目标不支持 kind={}", kind));
                return 0;
            }
            // Reached only by kinds that match no known constant, so the host can tell a wrong
            // number from a known kind this build cannot take.
            zrv::ffi::set_last_error(a,
                fmt::format("zrv_app_attach_surface: kind={} "
                            "不认识（ZRV_SURFACE_METAL_LAYER/ANDROID_WINDOW/X11_WINDOW）",
                    kind));
            (void)native_surface;
            return 0;
        });
}

void zrv_app_detach_surface(ZrvApp* app)
{
    guard_app_void(app, "zrv_app_detach_surface",
        [](ZrvApp&, MiniEngine& e) { app_frame::detach_surface(e); });
}

void zrv_app_set_device_info(ZrvApp* app, uint64_t mem_bytes, int32_t low_ram, uint32_t api_level)
{
    guard_app_void(app, "zrv_app_set_device_info", [&](ZrvApp&, MiniEngine& e) {
        // Any nonzero low_ram counts as true; the memory size and API level are passed on as
        // given.
        app_frame::set_device_info(e, mem_bytes, low_ram != 0, api_level);
    });
}

} // extern "C"

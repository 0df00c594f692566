// The process-level functions of the C interface and the frame feeds. Any thread.

#include "zorvane/zorvane.h"

#include "engine/base/env.h"
#include "engine/base/thread.h"
#include "engine/canvas/canvas.h"
#include "engine/ffi/frame_feeds.h"
#include "engine/ffi/guard.h"
#include "engine/ffi/warmup.h"
#include "engine/package/profile.h"
#include "engine/renderer/components/host_view.h"

#include <mutex>
#include <span>
#include <variant>

using zrv::ffi::cstr;
using zrv::ffi::guard;

extern "C" {

const char* zrv_version(void)
{
    return "0.1.0";
}

const char* zrv_capabilities(void)
{
    // A literal: initialised before any thread can ask, and the same pointer ever after.
    static const char* const kCapabilities = "{\"audio\":true,\"game\":true,\"gpu\":true,"
                                             "\"sdkVersion\":\"3.0.0\",\"version\":\"0.1.0\","
                                             "\"wasm\":true,\"webgl\":true}";
    return kCapabilities;
}

// Answers 0 for a name or value that is NULL or not valid UTF-8, and for names without the "ZORV_"
// prefix, so a host cannot set unrelated variables such as "PATH" here. An empty value is still
// passed on.
int32_t zrv_set_default(const char* name, const char* value)
{
    return guard("zrv_set_default", int32_t(0), [&]() -> int32_t {
        auto key = cstr(name);
        auto text = cstr(value);
        if (!key || !text || !key->starts_with("ZORV_")) return 0;
        return zrv::env::set_default(*key, std::string(*text)) ? 1 : 0;
    });
}

// Answers 1 for a mini program and 2 for any other detected profile. 0 covers the rest: an
// unusable path, a detection result that holds no Profile, or a fault.
int32_t zrv_package_kind(const char* dir)
{
    return guard("zrv_package_kind", int32_t(0), [&]() -> int32_t {
        auto folder = cstr(dir);
        if (!folder) return 0;
        auto kind = zrv::package::profile::detect(*folder);
        if (auto* profile = std::get_if<zrv::package::Profile>(&kind))
            return *profile == zrv::package::Profile::MiniProgram ? 1 : 2;
        return 0;
    });
}

int32_t zrv_warmup(uint32_t width, uint32_t height, int32_t backend_pref, uint64_t mem_bytes,
    int32_t low_ram, uint32_t api_level, float dpr)
{
    return guard("zrv_warmup", int32_t(0), [&]() -> int32_t {
        // The preference goes through as a raw number because warmup() itself maps values outside
        // 0..2 to no preference; any nonzero low_ram counts as true.
        return zrv::ffi::warmup(
                   { width, height, backend_pref, mem_bytes, low_ram != 0, api_level, dpr })
            ? 1
            : 0;
    });
}

int32_t zrv_video_frame_rgba(
    const char* video_id, uint32_t width, uint32_t height, uint32_t stride, const uint8_t* rgba)
{
    return guard("zrv_video_frame_rgba", int32_t(0), [&]() -> int32_t {
        auto id = cstr(video_id);
        if (!id) return 0;
        // Only the id is checked here. Sizes, stride and the pixel pointer go on as given, and the
        // feed's verdict becomes the answer.
        return zrv::ffi::frame_feeds::store_rgba(*id, width, height, stride, rgba) ? 1 : 0;
    });
}

int32_t zrv_native_view_frame_rgba(
    const char* view_id, uint32_t width, uint32_t height, uint32_t stride, const uint8_t* rgba)
{
    return guard("zrv_native_view_frame_rgba", int32_t(0), [&]() -> int32_t {
        auto id = cstr(view_id);
        if (!id) return 0;
        // Same-layer views go straight to the store the page paints them from.
        const auto readable = zrv::ffi::frame_feeds::rgba_readable(width, height, stride);
        // The product is widened to 64 bits before the comparison: 65536 x 65536 would wrap to 0
        // in 32 bits and slip under the pixel limit. The test of `readable` must also come before
        // the span below, which takes its length from it.
        if (!rgba || !readable || uint64_t(width) * height > zrv::Canvas::kMaxPixels) return 0;
        return zrv::components::host_view::push_rgba(
                   *id, width, height, stride, std::span<const uint8_t>(rgba, size_t(*readable)))
            ? 1
            : 0;
    });
}

int32_t zrv_video_frame_yuv(const char* video_id, uint32_t width, uint32_t height, const uint8_t* y,
    uint32_t y_stride, const uint8_t* u, const uint8_t* v, uint32_t uv_row_stride,
    uint32_t uv_pixel_stride)
{
    return guard("zrv_video_frame_yuv", int32_t(0), [&]() -> int32_t {
        auto id = cstr(video_id);
        if (!id) return 0;
        // Both chroma planes share one row stride and one pixel stride; the luma plane has only a
        // row stride.
        return zrv::ffi::frame_feeds::store_yuv(
                   *id, width, height, y, y_stride, u, v, uv_row_stride, uv_pixel_stride)
            ? 1
            : 0;
    });
}

} // extern "C"

#include "engine/ffi/warmup.h"

#include "engine/base/numeric.h"
#include "engine/host/frame/gpu.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zrv::ffi {

bool warmup(const WarmupRequest& request)
{
    std::optional<backend::BackendPref> pref;
    if (request.backend_pref >= 0 && request.backend_pref <= 2)
        pref = static_cast<backend::BackendPref>(request.backend_pref);
    backend::DeviceInfo device;
    device.total_memory = request.mem_bytes;
    device.low_ram = request.low_ram;
    device.api_level = request.api_level;
    // The host's ratio only scales the size here: anything not finite counts as none, and the
    // logical size is held to what still fits 32 bits once scaled.
    const float ratio = std::isfinite(request.dpr) ? std::min(request.dpr, 1024.0f) : 0.0f;
    const float scale = ratio > 0.1f ? ratio : 1.0f;
    const uint32_t most = saturate_cast<uint32_t>(std::floor(double(UINT32_MAX) / scale / 2));
    return host::frame::warmup(
        std::min(request.width, most), std::min(request.height, most), pref, device, ratio);
}

} // namespace zrv::ffi

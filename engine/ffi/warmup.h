#pragma once

#include <cstdint>

// Process warm-up before any engine exists: the shared fonts load on "zorv-font-warm", and a
// GPU compositor opens in the background where the backend gate lets one through. Any thread.
namespace zrv::ffi {

struct WarmupRequest {
    uint32_t width { 0 };
    uint32_t height { 0 };
    int32_t backend_pref { -1 }; // outside 0..2: no preference
    uint64_t mem_bytes { 0 };
    bool low_ram { false };
    uint32_t api_level { 0 };
    float dpr { 1 };
};

// True when the background GPU open was started.
bool warmup(const WarmupRequest& request);

} // namespace zrv::ffi

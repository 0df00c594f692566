#pragma once

#include <cstdint>
#include <string_view>

// Whether a picture source has loaded, failed or is still on its way, answered from the
// caches and the background states without loading anything (image load and error events,
// natural sizes). Any thread.
namespace zrv::components::image_state {

enum class Probe { NotYet = 0, Loaded = 1, Failed = 2 };

struct ProbeAnswer {
    Probe state { Probe::NotYet };
    uint32_t width { 0 };
    uint32_t height { 0 };
};

[[nodiscard]] ProbeAnswer probe_load(std::string_view source);

} // namespace zrv::components::image_state

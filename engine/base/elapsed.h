#pragma once

#include <chrono>

namespace zrv {

// Milliseconds of the steady clock since `start`, for timings the engine logs or reports.
[[nodiscard]] inline float ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace zrv

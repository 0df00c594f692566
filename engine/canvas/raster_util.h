#pragma once

#include "engine/base/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Small conversions shared by the canvas's drawing code. Internal to the canvas module.
namespace zrv::raster {

[[nodiscard]] inline int32_t trunc_i32(float v)
{
    return saturate_cast<int32_t>(v);
}
[[nodiscard]] inline int32_t floor_i32(float v)
{
    return saturate_cast<int32_t>(std::floor(v));
}
[[nodiscard]] inline int32_t ceil_i32(float v)
{
    return saturate_cast<int32_t>(std::ceil(v));
}

// Round half away from zero for v >= 0, without a libm call; exact because v − trunc(v) is.
[[nodiscard]] inline uint32_t round_non_negative(float v)
{
    if (!(v > 0)) return 0;
    if (v >= 4294967040.0f) return UINT32_MAX;
    const uint32_t t = uint32_t(v);
    return v - float(t) >= 0.5f ? t + 1 : t;
}

// Coverage (a fraction of a pixel) to a source alpha: round(alpha × min(c, 1)), at most 255.
[[nodiscard]] inline uint32_t coverage_alpha(uint32_t alpha, float coverage)
{
    return std::min<uint32_t>(round_non_negative(float(alpha) * std::min(coverage, 1.0f)), 255);
}

} // namespace zrv::raster

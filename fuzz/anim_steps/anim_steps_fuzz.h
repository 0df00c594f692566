#pragma once

#include "engine/renderer/wxml_renderer/animation.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace zrv::fuzz {

// One fuzz input for the reader of `wx.createAnimation` step lists (the JSON a page puts in
// an `animation` attribute): none may crash, whatever the steps, durations, delays, timing
// functions and operation arguments say, at any instant (before the start, mid-step, long after
// the end, not a number); an opacity that reads is finite (an overshooting curve may carry it
// past 0..1, which painting clamps). The first byte picks a device scale, the rest is
// the attribute text. Shared by the libFuzzer target and the corpus replay test.
inline bool anim_steps_input_holds(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return true;
    const float scale = 1.0f + static_cast<float>(data[0] % 3);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (double at : { -1.0, 0.0, 0.016, 0.2, 0.4, 1.0, 7.5, 1e9, 1e300,
             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() }) {
        const auto sample = wxml_renderer::script_animation::sample(text, at, scale);
        if (!sample) continue;
        if (sample->opacity && !std::isfinite(*sample->opacity)) return false;
    }
    return true;
}

} // namespace zrv::fuzz

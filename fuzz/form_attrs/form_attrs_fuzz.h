#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/renderer/components/attr_map.h"
#include "engine/renderer/components/picker.h"
#include "engine/renderer/components/progress.h"
#include "engine/renderer/components/slider.h"

namespace zrv::fuzz {

// One fuzz input for the attribute readers of the form controls, whose texts come from page
// templates and data: the input's lines are the attribute values, in the order of `kNames`.
// Slider values stay finite and inside their range, snapped values too, progress runs from 0
// at the minimum to 1 at the maximum, number texts never use exponents; the picker and length
// readers never crash. Shared by the libFuzzer target and the corpus replay test.
inline bool form_attrs_input_holds(const std::uint8_t* data, std::size_t size)
{
    static constexpr const char* kNames[]
        = { "min", "max", "step", "value", "block-size", "mode", "range", "range-key" };
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    components::AttrMap attrs;
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t i = 0; i < lines.size() && i < std::size(kNames); ++i)
        attrs[kNames[i]] = std::string(lines[i]);

    const components::SliderAttrs a = components::SliderAttrs::from_attrs(attrs);
    auto inside = [&](double v) {
        if (!std::isfinite(v)) return false;
        return a.max > a.min ? a.min <= v && v <= a.max : v == a.min;
    };
    if (!inside(a.value) || !(a.step > 0) || a.block_size < 12 || a.block_size > 28) return false;
    // The track's ends, however wide the range.
    if (a.max > a.min
        && (components::SliderAttrs::progress(a, a.min) != 0
            || components::SliderAttrs::progress(a, a.max) != 1))
        return false;
    // The raw bytes as probes of the snapping and pointer rules.
    for (std::size_t at = 0; at + sizeof(double) <= size; at += sizeof(double)) {
        double probe = 0;
        std::memcpy(&probe, data + at, sizeof probe);
        if (!std::isfinite(probe)) continue;
        if (!inside(components::SliderAttrs::snap(a, probe))) return false;
        const float x = static_cast<float>(std::fmod(probe, 1e6));
        if (!inside(components::SliderAttrs::value_at(a, x, 0, 300))) return false;
        const std::string formatted = components::SliderAttrs::format(probe);
        if (formatted.find_first_of("eE") != std::string::npos) return false;
        const float p = components::SliderAttrs::progress(a, probe);
        if (!(p >= 0 && p <= 1)) return false;
    }
    (void)components::picker::display_text(attrs);
    (void)components::picker::value_index(attrs);
    for (std::string_view line : lines)
        if (const auto len = components::progress::attr_len_px(line, 375);
            len && !std::isfinite(*len))
            return false;
    return true;
}

} // namespace zrv::fuzz

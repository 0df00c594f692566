#pragma once

#include "engine/renderer/components/canvas/text_font.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zrv::fuzz {

// One fuzz input for canvas font shorthands, which scripts assign freely: a parsed font has a
// finite size above 0, a weight of 100 to 900 and a family, and its normalised text parses back
// to the same font. Shared by the libFuzzer target and the corpus replay test.
inline bool canvas_font_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto spec = components::canvas::FontSpec::parse(text);
    if (!spec) return true;
    if (!std::isfinite(spec->size) || !(spec->size > 0)) return false;
    if (spec->weight < 100 || spec->weight > 900 || spec->family.empty()) return false;
    const auto again = components::canvas::FontSpec::parse(spec->to_css());
    if (!again) return false;
    return again->size == spec->size && again->weight == spec->weight
        && again->family == spec->family && (again->style != 0) == (spec->style != 0);
}

} // namespace zrv::fuzz

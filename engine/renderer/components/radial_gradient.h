#pragma once

#include "engine/renderer/components/types.h"

#include <functional>
#include <optional>
#include <string_view>

// Reads the CSS radial-gradient() function of a background into a RadialGradientBg. Pure; any
// thread.
namespace zrv::components::radial_gradient {

// One colour stop: a colour, with a position (0..1 from a percentage) when one was written.
struct StopReading {
    Color color;
    std::optional<float> position;
};
[[nodiscard]] std::optional<StopReading> parse_stop(std::string_view text);

// Reads one length token into canvas pixels, or nothing.
using LengthReader = std::function<std::optional<float>(std::string_view token)>;

// The gradient of a text "radial-gradient(...)" (lower case, closing parenthesis last), or
// nothing when it has no readable stop.
[[nodiscard]] std::optional<RadialGradientBg> parse_radial_gradient(
    std::string_view text, const LengthReader& read_length);

} // namespace zrv::components::radial_gradient

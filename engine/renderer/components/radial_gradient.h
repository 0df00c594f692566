#pragma once

#include "engine/renderer/components/types.h"

#include <functional>
#include <optional>
#include <string_view>

// Reads the CSS radial-gradient() function of a background into a RadialGradientBg. Pure; any
// thread.
namespace zrv::components::radial_gradient {

// Reads one length token into canvas pixels, or nothing.
using LengthReader = std::function<std::optional<float>(std::string_view token)>;

// One colour stop: a colour, with a position when one was written: 0..1 from a percentage, or a
// length (canvas px along the gradient ray) that `read_length` reads.
struct StopReading {
    Color color;
    std::optional<float> position;
    std::optional<float> length;
};
[[nodiscard]] std::optional<StopReading> parse_stop(
    std::string_view text, const LengthReader& read_length = {});

// The gradient of a text "radial-gradient(...)" (lower case, closing parenthesis last), or
// nothing when it has no readable stop. Stops are sorted by position unless one is a length,
// which only the painter can place.
[[nodiscard]] std::optional<RadialGradientBg> parse_radial_gradient(
    std::string_view text, const LengthReader& read_length);

} // namespace zrv::components::radial_gradient

#pragma once

#include "engine/renderer/components/types.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

// Readers of the values that drive transitions: times, timing functions and the
// "transition" shorthand. Pure; any thread.
namespace zrv::components::css_values {

// Seconds; 0 when the number does not read.
[[nodiscard]] float parse_css_time(std::string_view text);

// Control points (x1, y1, x2, y2); "ease" for anything it does not read.
[[nodiscard]] std::array<float, 4> parse_timing_function(std::string_view text);

// The first transition of a list; nothing for "none", no time or no positive duration.
[[nodiscard]] std::optional<Transition> parse_transition_shorthand(std::string_view text);
// Every transition of the list that reads, in order.
[[nodiscard]] std::vector<Transition> parse_transition_list(std::string_view text);

} // namespace zrv::components::css_values

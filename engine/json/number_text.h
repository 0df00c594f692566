#pragma once

#include <string>

namespace zrv::json {

// The text JavaScript's Number-to-String gives a number: shortest round-trip digits,
// positional from 1e-6 up to below 1e21, otherwise "1.5e+21" / "1e-7"; "NaN", "Infinity",
// "-Infinity"; negative zero is "0".
[[nodiscard]] std::string ecma_number_text(double value);

// The same rule over the shortest digits of a 32-bit float (0.1f gives "0.1").
[[nodiscard]] std::string ecma_number_text_f32(float value);

} // namespace zrv::json

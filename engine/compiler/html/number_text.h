#pragma once

#include <optional>
#include <string>
#include <string_view>

// Numbers read from attribute texts and written back in their shortest decimal form ("6",
// "33.5"). Pure.
namespace zrv::compiler::html {

// The whole text as a finite decimal number (an optional sign, digits, a fraction and an
// exponent), or nothing.
[[nodiscard]] std::optional<double> parse_number(std::string_view text);

[[nodiscard]] std::string number_text(double value);

} // namespace zrv::compiler::html

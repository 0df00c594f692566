/*
 * Converts between attribute texts and doubles with the standard from_chars and to_chars, which
 * ignore the locale.
 */
#include "engine/compiler/html/number_text.h"

#include <charconv>
#include <cmath>

namespace zrv::compiler::html {

std::optional<double> parse_number(std::string_view text)
{
    // from_chars does not accept a leading plus, so one is dropped first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string number_text(double value)
{
    // Also catches negative zero, which to_chars would write as "-0".
    if (value == 0) return "0";
    char buffer[64];
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return "0";
    return std::string(buffer, ptr);
}

} // namespace zrv::compiler::html

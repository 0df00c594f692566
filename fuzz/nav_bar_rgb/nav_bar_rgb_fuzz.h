#pragma once

#include "engine/host/frame/shots.h"
#include "engine/json/json.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zrv::fuzz {

// The navigation bar's colour text read the plain way, as the oracle: "#" then three
// characters written twice each or at least six, of which the first six are one hexadecimal
// number (the first of them may be a "+" sign, and then five digits make it); the rest is
// ignored.
inline std::optional<uint32_t> nav_bar_rgb_reference(std::string_view text)
{
    if (text.empty() || text.front() != '#') return std::nullopt;
    std::string digits(text.substr(1));
    if (digits.size() == 3)
        digits = { digits[0], digits[0], digits[1], digits[1], digits[2], digits[2] };
    if (digits.size() < 6) return std::nullopt;
    std::string_view six = std::string_view(digits).substr(0, 6);
    if (six.front() == '+') six.remove_prefix(1);
    uint32_t value = 0;
    for (char c : six) {
        uint32_t d = 0;
        if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * 16 + d;
    }
    return value;
}

// One fuzz input, a colour text from a package's app.json or page JSON: the engine's reading of
// it as a JSON string agrees with the oracle and never exceeds 0xFFFFFF; the bytes read as a
// whole JSON value give a colour only when that value is a string. Shared by the libFuzzer
// target and the corpus replay test.
inline bool nav_bar_rgb_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto got = host::frame::nav_colour(JsonValue(text));
    if (got != nav_bar_rgb_reference(text)) return false;
    if (got && *got > 0xFFFFFF) return false;
    auto parsed = json::parse(text);
    if (parsed.is_ok() && !parsed->is_string() && host::frame::nav_colour(parsed.value()))
        return false;
    return true;
}

} // namespace zrv::fuzz

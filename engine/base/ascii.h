#pragma once

#include <string>
#include <string_view>

namespace zrv::ascii {

// The C locale's white space: space, tab, line feed, carriage return, form feed, vertical tab.
[[nodiscard]] constexpr bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

[[nodiscard]] constexpr std::string_view trim(std::string_view s)
{
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

// Lower-cases A–Z only; other bytes, UTF-8 sequences included, are kept as they are.
[[nodiscard]] inline std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace zrv::ascii

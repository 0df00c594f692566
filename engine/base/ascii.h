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

[[nodiscard]] constexpr char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Lower-cases A–Z only; other bytes, UTF-8 sequences included, are kept as they are.
[[nodiscard]] inline std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = lower(c);
    return out;
}

// Equal after lower-casing A–Z in both.
[[nodiscard]] constexpr bool equals_ignore_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

[[nodiscard]] constexpr bool ends_with_ignore_case(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size()
        && equals_ignore_case(s.substr(s.size() - suffix.size()), suffix);
}

} // namespace zrv::ascii

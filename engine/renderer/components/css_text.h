#pragma once

#include "engine/base/ascii.h"
#include "engine/json/number_text.h"
#include "engine/parser/wxss/text_util.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers of the style readers: trimming, number reading and number writing.
namespace zrv::components::css_text {

[[nodiscard]] inline std::string_view trim(std::string_view s)
{
    return wxss::text::trim(s);
}

// A decimal float making up the whole text (leading "+", "inf" and "nan" spellings included).
[[nodiscard]] inline std::optional<float> number(std::string_view s)
{
    return wxss::text::parse_f32(s);
}

// The shortest decimal form of a number, as JavaScript writes it.
[[nodiscard]] inline std::string number_text(float v)
{
    return json::ecma_number_text_f32(v);
}

// White-space-separated words (Unicode white space), no empty words.
[[nodiscard]] inline std::vector<std::string_view> words(std::string_view s)
{
    return wxss::text::split_words(s);
}

// Words as above, with white space inside parentheses kept in its word: "calc(2px * 3) 5px"
// is two words.
[[nodiscard]] inline std::vector<std::string_view> value_words(std::string_view s)
{
    std::vector<std::string_view> out;
    size_t start = 0, end = 0;
    int depth = 0;
    for (std::string_view w : words(s)) {
        if (depth == 0) start = size_t(w.data() - s.data());
        for (char c : w)
            depth += c == '(' ? 1 : (c == ')' && depth > 0 ? -1 : 0);
        end = size_t(w.data() - s.data()) + w.size();
        if (depth == 0) out.push_back(s.substr(start, end - start));
    }
    if (depth > 0) out.push_back(s.substr(start, end - start));
    return out;
}

[[nodiscard]] inline bool ends_with(std::string_view s, std::string_view suffix)
{
    return s.ends_with(suffix);
}

// Removes `suffix` as often as it repeats at the end.
[[nodiscard]] inline std::string_view strip_repeated(std::string_view s, std::string_view suffix)
{
    while (!suffix.empty() && s.ends_with(suffix))
        s.remove_suffix(suffix.size());
    return s;
}

// Whether `s` ends with the unit `suffix`, in any letter case: CSS units are case-insensitive,
// and component libraries write "1PX" on purpose.
[[nodiscard]] inline bool ends_with_unit(std::string_view s, std::string_view suffix)
{
    return ascii::ends_with_ignore_case(s, suffix);
}

// Removes the unit `suffix` (lower case) as often as it repeats at the end, in any letter case.
[[nodiscard]] inline std::string_view strip_unit(std::string_view s, std::string_view suffix)
{
    while (!suffix.empty() && ends_with_unit(s, suffix))
        s.remove_suffix(suffix.size());
    return s;
}

} // namespace zrv::components::css_text

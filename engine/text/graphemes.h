#pragma once

#include <cstddef>
#include <string_view>

// Grapheme clusters and punctuation classes as line breaking needs them: where a break inside
// a word may fall, and which marks hold on to their neighbours. Pure functions over the
// character database; any thread.
namespace zrv::text {

// The flag letters, which pair up into one cluster.
[[nodiscard]] constexpr bool is_regional_indicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Whether `c` belongs to the cluster before it: combining and spacing marks, variation
// selectors, emoji modifiers, tags and joiners.
[[nodiscard]] bool extends_grapheme(char32_t c);

// The end of the cluster that starts at `at`: the character, a second regional indicator that
// pairs with a first, then every extending character, a joiner taking the character after it
// along (emoji sequences). Answers `chars.size()` when `at` is past the end.
[[nodiscard]] size_t grapheme_end(std::u32string_view chars, size_t at);

// Punctuation a line never starts with: closing brackets and quotes, stops, commas, colons,
// slashes, exclamation and question marks, iteration marks ("，", "。", ")", "/", "々").
[[nodiscard]] bool no_break_before(char32_t c);

// Opening brackets and quotes, which a line never ends with ("（", "「", "(").
[[nodiscard]] bool no_break_after(char32_t c);

// Signs that stay with a number they stand before or after: prefixes ("+", "$", "¥", "#")
// and postfixes ("%", "‰", "°", "¢"), so "99+", "12%" and "¥68" never break apart.
[[nodiscard]] bool is_numeric_affix(char32_t c);

// Digits as line breaking sees them (all scripts' decimal digits).
[[nodiscard]] bool is_numeric(char32_t c);

} // namespace zrv::text

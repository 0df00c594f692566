#pragma once

#include <cstddef>
#include <string_view>

// What the engine's three hand-written script scanners (the module rewriter, the platform
// adapter's renamer and the alias guesser) share: ASCII character classes and the skipping of
// string literals and comments. Plain functions; any thread.
namespace zrv::js::scan {

[[nodiscard]] constexpr bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}
[[nodiscard]] constexpr bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// First and later characters of an ASCII identifier.
[[nodiscard]] constexpr bool is_ident_start(char c)
{
    return is_letter(c) || c == '_' || c == '$';
}
[[nodiscard]] constexpr bool is_ident_char(char c)
{
    return is_ident_start(c) || is_digit(c);
}
// White space between tokens (line breaks included).
[[nodiscard]] constexpr bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// For the string literal whose quote (' or ") is at s[i]: the index of its closing quote, or
// of the unescaped line break or the end where it stops unterminated. A backslash escapes the
// next character, a line break included.
[[nodiscard]] constexpr size_t string_end(std::string_view s, size_t i)
{
    const char quote = s[i];
    size_t j = i + 1;
    while (j < s.size() && s[j] != quote && s[j] != '\n') {
        if (s[j] == '\\') ++j;
        ++j;
    }
    return j < s.size() ? j : s.size();
}

// For the block comment opening at s[i] ("/*"): the index just past its "*/", or npos when it
// is never closed.
[[nodiscard]] constexpr size_t block_comment_end(std::string_view s, size_t i)
{
    const size_t e = s.find("*/", i + 2);
    return e == std::string_view::npos ? e : e + 2;
}

// For the line comment opening at s[i] ("//"): the index of the line break ending it, or the
// end of the text.
[[nodiscard]] constexpr size_t line_comment_end(std::string_view s, size_t i)
{
    const size_t e = s.find('\n', i);
    return e == std::string_view::npos ? s.size() : e;
}

} // namespace zrv::js::scan

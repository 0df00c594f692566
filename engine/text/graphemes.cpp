/*
 * Answers where a cluster ends and which marks cling to their neighbours from ICU's character
 * properties. grapheme_end walks forward with extends_grapheme as its test. The line break queries
 * look at one character each and keep no state.
 */
#include "engine/text/graphemes.h"

#include <unicode/uchar.h>

namespace zrv::text {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;

} // namespace

bool extends_grapheme(char32_t c)
{
    // Nothing below the combining diacritics extends a cluster; most text never asks ICU.
    if (c < 0x300) return false;
    switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_EXTEND:
    case U_GCB_SPACING_MARK:
    case U_GCB_ZWJ:
        return true;
    default:
        return false;
    }
}

// For U+1F468 U+200D U+1F469 at 0, i starts at 1, the joiner moves it to 3 and the answer is 3.
size_t grapheme_end(std::u32string_view chars, size_t at)
{
    const size_t n = chars.size();
    if (at >= n) return n;
    size_t i = at + 1;
    // CR LF ends here at once, so a combining mark after it begins a cluster of its own.
    if (chars[at] == U'\r' && i < n && chars[i] == U'\n') return i + 1;
    if (is_regional_indicator(chars[at]) && i < n && is_regional_indicator(chars[i])) ++i;
    while (i < n) {
        if (chars[i] == kZeroWidthJoiner) {
            // A joiner that ends the text steps by one, which keeps i within n.
            i += i + 1 < n ? 2 : 1;
            continue;
        }
        if (!extends_grapheme(chars[i])) break;
        ++i;
    }
    return i;
}

bool no_break_before(char32_t c)
{
    switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK)) {
    case U_LB_CLOSE_PUNCTUATION:
    case U_LB_CLOSE_PARENTHESIS:
    case U_LB_EXCLAMATION:
    case U_LB_INFIX_NUMERIC:
    case U_LB_BREAK_SYMBOLS:
    case U_LB_NONSTARTER:
        return true;
    default:
        return false;
    }
}

bool is_numeric_affix(char32_t c)
{
    switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK)) {
    case U_LB_PREFIX_NUMERIC:
    case U_LB_POSTFIX_NUMERIC:
        return true;
    default:
        return false;
    }
}

bool is_numeric(char32_t c)
{
    if (c < 0x80) return c >= '0' && c <= '9';
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK) == U_LB_NUMERIC;
}

bool no_break_after(char32_t c)
{
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK)
        == U_LB_OPEN_PUNCTUATION;
}

} // namespace zrv::text

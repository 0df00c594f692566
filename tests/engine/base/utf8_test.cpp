/*
 * Covers both directions of UTF-8 conversion: code points appended to a string, and bytes read
 * back with a check of their form. Bad input is replaced, not fatal: U+FFFD stands in for it on
 * either side. Three calls judge the same bytes, so decode, sequence_length and is_valid must
 * agree on what is well formed.
 */
#include "engine/base/utf8.h"

#include <gtest/gtest.h>

namespace zrv {
namespace {

TEST(Utf8Append, EncodesEachLengthAndReplacesValuesBeyondUnicode)
{
    struct Case {
        const char* name;
        char32_t in;
        const char* out;
    } cases[] = {
        { "ascii", U'A', "A" },
        { "two bytes", 0xE9, "\xC3\xA9" },
        { "three bytes", 0x4E2D, "\xE4\xB8\xAD" },
        { "four bytes", 0x1F600, "\xF0\x9F\x98\x80" },
        { "last code point", 0x10FFFF, "\xF4\x8F\xBF\xBF" },
        { "beyond unicode", 0x110000, "\xEF\xBF\xBD" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        // 0xE9 is 11101001 in binary: its top two bits go into C3 and its low six into A9.
        utf8::append(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

TEST(Utf8Decode, ReadsWellFormedSequencesAndRefusesTheRest)
{
    struct Case {
        const char* name;
        std::string_view text;
        char32_t cp;
        size_t length; // 0: invalid, read as U+FFFD of length 1
    };
    const Case cases[] = {
        { "ascii", "A", U'A', 1 },
        { "two bytes", "\xC3\xA9", 0xE9, 2 },
        { "three bytes", "\xE4\xB8\xAD", 0x4E2D, 3 },
        { "four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4 },
        { "replacement character itself", "\xEF\xBF\xBD", 0xFFFD, 3 },
        { "lone continuation byte", "\x80", 0, 0 },
        { "overlong slash", "\xC0\xAF", 0, 0 },
        { "overlong three bytes", "\xE0\x80\xAF", 0, 0 },
        { "surrogate", "\xED\xA0\x80", 0, 0 },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80", 0, 0 },
        { "cut short", "\xE4\xB8", 0, 0 },
        { "five-byte lead", "\xF8\x88\x80\x80\x80", 0, 0 },
        { "bad continuation", "\xC3\x28", 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An invalid byte has sequence length 0, but decode still reports length 1, so a loop that
        // advances by it cannot stall.
        const auto d = utf8::decode(c.text, 0);
        EXPECT_EQ(utf8::sequence_length(c.text, 0), c.length);
        if (c.length == 0) {
            EXPECT_EQ(d.cp, char32_t(0xFFFD));
            EXPECT_EQ(d.length, 1u);
        } else {
            EXPECT_EQ(d.cp, c.cp);
            EXPECT_EQ(d.length, c.length);
        }
        EXPECT_EQ(utf8::is_valid(c.text), c.length != 0);
        // The same inside a longer text, past the ASCII fast path.
        const std::string padded = "abcdefghij" + std::string(c.text) + "klmnopqrstuvw";
        // The padding changes the cut-short case: E4 B8 now meets the letter k instead of the end
        // of the text, and must still be refused.
        EXPECT_EQ(utf8::is_valid(padded), c.length != 0);
    }
    EXPECT_TRUE(utf8::is_valid(""));
}

} // namespace
} // namespace zrv

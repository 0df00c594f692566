/*
 * Exercises the code point helpers on fixed tables: emoji classification, decoding one UTF-8
 * character at an offset, and scanning a whole string for right-to-left or CJK characters.
 */
#include <gtest/gtest.h>

#include "engine/text/code_points.h"

namespace zrv::text {

TEST(CodePoints, EmojiTableEdges)
{
    struct Case {
        char32_t ch;
        bool emoji;
    };
    // Entries mostly pair the last code point inside a range with the first outside it: 0x27BF is
    // in, 0x27C0 is out. Digits and # are not emoji by themselves, though keycap sequences start
    // with them.
    const Case cases[] = { { 0x231A, true }, { 0x231B, true }, { 0x2319, false }, { 0x231C, false },
        { 0x2600, true }, { 0x27BF, true }, { 0x27C0, false }, { 0x25FE, true }, { 0x25FF, false },
        { 0x1F030, false }, { 0x1F09F, false }, { 0x1F0A0, true }, { 0x1FAFF, true }, { 0x1FB00, false },
        { 0xFE0F, true }, { 0xFE10, false }, { 0x3030, true }, { 0x303D, true }, { 0x3031, false },
        { U'1', false }, { U'#', false }, { 0x00A9, false }, { 0x1F1E6, true }, { 0x1F3FB, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.ch));
        EXPECT_EQ(is_emoji(c.ch), c.emoji);
    }
}

TEST(CodePoints, DecodesMalformedUtf8ByteByByte)
{
    struct Case {
        const char* name;
        std::string bytes;
        char32_t first;
        size_t length;
    };
    // Malformed input gives U+FFFD and a length of 1, even when two bytes looked plausible, so a
    // caller stepping by length always advances and tries the next byte afresh.
    const Case cases[] = {
        { "ascii", "a", U'a', 1 },
        { "chinese", "国", 0x56FD, 3 },
        { "emoji", "\xF0\x9F\x98\x80", 0x1F600, 4 },
        { "lone continuation", "\x80z", 0xFFFD, 1 },
        { "truncated three-byte", "\xE5\x9B", 0xFFFD, 1 },
        { "overlong", "\xC0\x80", 0xFFFD, 1 },
        { "surrogate", "\xED\xA0\x80", 0xFFFD, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = decode_utf8(c.bytes, 0);
        EXPECT_EQ(d.ch, c.first);
        EXPECT_EQ(d.length, c.length);
    }
}

TEST(CodePoints, RtlAndCjkScans)
{
    EXPECT_FALSE(has_rtl("hello 国"));
    EXPECT_TRUE(has_rtl("a \u05D0"));
    EXPECT_TRUE(has_rtl("\uFEFB"));
    // The ideographic full stop alone is enough; no ideograph is needed.
    EXPECT_TRUE(text_has_cjk("abc\u3002"));
    EXPECT_FALSE(text_has_cjk("abc"));
}

} // namespace zrv::text

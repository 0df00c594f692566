/*
 * Tests Arabic letter joining, glyph output of the Arabic font and the split of mixed-direction
 * text into visual runs. Joining and runs are checked against code points written out in tables,
 * while glyph ids are checked against the external hb-shape tool, which must be installed. The
 * base direction is state that outlives a call: guards set it for a scope, visual_runs works under
 * it, and the tests check that it is unset again afterwards.
 */
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "engine/text/arabic.h"
#include "engine/text/bidi.h"
#include "engine/text/shaping.h"
#include "tests/engine/text/text_test_support.h"

namespace zrv::text {

namespace {

std::string utf8(const std::u32string& s)
{
    std::string out;
    for (char32_t c : s)
        append_utf8(out, c);
    return out;
}

// Steps by the byte length that decode_utf8 reports, so the loop ends only if that length is at
// least one.
std::u32string chars(std::string_view s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto d = decode_utf8(s, i);
        out += d.ch;
        i += d.length;
    }
    return out;
}

// Glyph ids as Debian's hb-shape prints them for the same font and text.
std::vector<uint32_t> hb_shape_ids(const std::string& font, const std::string& text)
{
    // The three --no flags leave glyph ids as the only numbers in the output; names, positions or
    // clusters would add digits that the scan below takes for ids. Font and text stand in single
    // quotes for the shell, so neither may contain one.
    const std::string command = "hb-shape --font-file='" + font
        + "' --direction=rtl --no-glyph-names --no-positions --no-clusters '" + text + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[256];
    // With no pipe or no output the result is an empty list, which fails the caller's comparison
    // as soon as the font yields a glyph.
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    if (pipe)
        pclose(pipe);
    std::vector<uint32_t> ids;
    uint32_t value = 0;
    bool in_number = false;
    // A number is stored when the first non-digit after it arrives: "[12|345]" gives 12 at the bar
    // and 345 at the closing bracket.
    for (char c : output) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + uint32_t(c - '0');
            in_number = true;
        } else if (in_number) {
            ids.push_back(value);
            value = 0;
            in_number = false;
        }
    }
    return ids;
}

} // namespace

TEST(ArabicForms, JoinsByNeighbours)
{
    struct Case {
        const char* name;
        std::u32string input;
        std::u32string expected;
    };
    // Lam and alef merge into one character, U+FEFB standing alone and U+FEFC when the letter
    // before joins. A mark between them moves behind the ligature, so beh, lam, fatha, alef comes
    // out as three characters.
    const Case cases[] = {
        { "lam alef ligature", U"\u0644\u0627", U"\uFEFB" },
        { "beh beh", U"\u0628\u0628", U"\uFE91\uFE90" },
        { "single beh", U"\u0628", U"\uFE8F" },
        { "fatha is transparent", U"\u0628\u064E\u0628", U"\uFE91\u064E\uFE90" },
        { "alef does not join forward", U"\u0627\u0628", U"\uFE8D\uFE8F" },
        { "tatweel joins", U"\u0640\u0628", U"\u0640\uFE90" },
        { "latin breaks joining", U"\u0628a\u0628", U"\uFE8F" U"a" U"\uFE8F" },
        { "seen lam alef meem", U"\u0633\u0644\u0627\u0645", U"\uFEB3\uFEFC\uFEE1" },
        { "medial", U"\u0628\u0628\u0628", U"\uFE91\uFE92\uFE90" },
        { "hamza after beh", U"\u0628\u0621", U"\uFE8F\uFE80" },
        { "farsi yeh initial", U"\u06CC\u0628", U"\uFBFE\uFE90" },
        { "lam mark alef", U"\u0628\u0644\u064E\u0627", U"\uFE91\uFEFC\u064E" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8(arabic::shape(c.input)), utf8(c.expected));
    }
}

TEST(ShapeFont, GlyphIdsMatchHbShape)
{
    const ShapeFont* font = shaping::arabic_font();
    ASSERT_TRUE(font);
    const char* texts[] = { "سلام عليكم", "لا", "مرحبا بالعالم", "كتاب" };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        std::vector<uint32_t> ours;
        for (const auto& g : font->shape(t, 24))
            ours.push_back(g.glyph_id);
        // hb-shape lists right-to-left glyphs in visual order, so shape must return that order
        // too. Ids of different fonts cannot be compared, so kNaskh has to be the file behind
        // arabic_font().
        EXPECT_EQ(ours, hb_shape_ids(test::kNaskh, t));
    }
}

TEST(ShapeFont, WidthAddsSpacingOnlyAfterAdvancingGlyphs)
{
    const ShapeFont* font = shaping::arabic_font();
    ASSERT_TRUE(font);
    // Empty text measures negative zero, which a comparison with 0 could not tell from positive
    // zero.
    EXPECT_TRUE(std::signbit(font->width("", 20, 0)));
    const std::string text = "بَب"; // beh, fatha, beh: the mark has no advance
    const auto glyphs = font->shape(text, 20);
    size_t advancing = 0;
    float sum = 0;
    for (const auto& g : glyphs) {
        advancing += g.advance > 0;
        sum += g.advance;
    }
    // Without a glyph of zero advance, the next check would also pass if spacing were added after
    // every glyph. With two advancing glyphs and one mark, spacing 3 adds 6, not 9.
    ASSERT_LT(advancing, glyphs.size());
    EXPECT_FLOAT_EQ(font->width(text, 20, 3), sum + 3 * float(advancing));
}

TEST(Bidi, VisualRunsAsCodePoints)
{
    struct Case {
        const char* name;
        std::optional<bool> base;
        std::string text;
        std::vector<bidi::VisualRun> runs;
    };
    const Case cases[] = {
        { "latin only", std::nullopt, "hello world", { { false, "hello world" } } },
        { "hebrew reversed", std::nullopt, "\u05D0\u05D1\u05D2", { { false, "\u05D2\u05D1\u05D0" } } },
        { "latin then hebrew", false, "ab \u05D0\u05D1\u05D2", { { false, "ab " }, { false, "\u05D2\u05D1\u05D0" } } },
        { "brackets mirrored", true, "(\u05D0)", { { false, "(\u05D0)" } } },
        { "rtl base keeps latin order", true, "two words", { { false, "two words" } } },
        { "arabic shaped in logical order", std::nullopt, "\u0633\u0644\u0627\u0645",
            { { true, "\u0633\u0644\u0627\u0645" } } },
        { "paragraphs in order", std::nullopt, "\u05D0\u05D1\nab",
            { { false, "\n\u05D1\u05D0" }, { false, "ab" } } },
        { "empty", std::nullopt, "", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The guard needs a name to live until visual_runs has finished.
        const auto guard = bidi::BaseDirection::set(c.base);
        EXPECT_EQ(bidi::visual_runs(c.text), c.runs);
    }
    EXPECT_EQ(bidi::base(), std::nullopt);
}

TEST(Bidi, BaseDirectionGuardsNest)
{
    {
        const auto outer = bidi::BaseDirection::set(true);
        {
            const auto inner = bidi::BaseDirection::set(false);
            EXPECT_EQ(bidi::base(), std::optional<bool>(false));
        }
        // Leaving the inner scope brings back the outer value instead of clearing it.
        EXPECT_EQ(bidi::base(), std::optional<bool>(true));
    }
    EXPECT_EQ(bidi::base(), std::nullopt);
}

TEST(Bidi, MapsUtf16RunsBackToUtf8Bytes)
{
    // A character outside the Basic Multilingual Plane takes two UTF-16 units.
    const std::string text = "\U0001F600a \u05D0\u05D1";
    const auto runs = bidi::visual_runs(text);
    // The left-to-right part is 4 UTF-16 units (2 + 1 + 1) but 6 UTF-8 bytes (4 + 1 + 1), so
    // unconverted offsets would cut it short.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, "\U0001F600a ");
    EXPECT_EQ(chars(runs[1].text), U"\u05D1\u05D0");
}

} // namespace zrv::text

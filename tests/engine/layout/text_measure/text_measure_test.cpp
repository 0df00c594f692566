/*
 * Checks text measuring in layers: cutting text into breaking units, wrapping those units into
 * lines, counting lines, and sizing a layout leaf from the count. Many cases pass a null renderer,
 * which replaces fonts with fixed em estimates, so expected widths can be worked out by hand. The
 * others load a font and mostly compare two routes to the same answer: a remembered count or
 * stored character widths against a fresh measurement. Wrapped lines are ranges of code points, so
 * UTF-8 text is decoded before it is wrapped. The flex and row tests end the path by running the
 * node measure as the layout tree's hook.
 */
#include "engine/layout/text_measure/text_measure.h"

#include "engine/layout/tree/layout_tree.h"
#include "engine/text/text_renderer.h"

#include <gtest/gtest.h>

#include <string>

using namespace zrv::layout;

namespace {

// Wrapping works on code points and returns indexes into them, so the UTF-8 literals are decoded
// here first. For U+4E2D three bytes become one element.
std::u32string u32(std::string_view s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto d = zrv::text::decode_utf8(s, i);
        out.push_back(d.ch);
        // The step is the byte length the decoder reports, not one, and the loop ends only because
        // that length moves it forward.
        i += d.length;
    }
    return out;
}

// The load result is static, so the font is read once and every caller shares one renderer, along
// with whatever it remembers between tests. A failed load gives null, which callers must assert on
// before use. Tests that need a renderer with no past load their own.
std::shared_ptr<zrv::text::TextRenderer> dejavu()
{
    static auto r
        = zrv::text::TextRenderer::from_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    return r.is_ok() ? r.value() : nullptr;
}

struct UnitCase {
    const char* name;
    const char* text;
    // Number of pieces expected, where a run of spaces counts as a piece of its own.
    size_t units;
};

TEST(TextUnits, EmojiClustersStayWhole)
{
    // "ab cd" gives 3 units: the word, the space, the word. Three regional indicators give 2,
    // because the first two pair into a flag and the third is left alone. In the percent case each
    // ideograph is a unit and "12%" is the third.
    const UnitCase cases[] = {
        { "Flag", "\U0001F1E8\U0001F1F3", 1 },
        { "ThreeRegionalIndicatorsPairOnce", "\U0001F1E8\U0001F1F3\U0001F1EF", 2 },
        { "Keycap", "1\uFE0F\u20E3", 1 },
        { "ZwjFamily", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 1 },
        { "SkinTone", "\U0001F44D\U0001F3FD", 1 },
        { "TagSequence", "\U0001F3F4\U000E0067\U000E0062\U000E007F", 1 },
        { "WordsAndSpace", "ab cd", 3 },
        { "WordCharacters", "a.b_c-d9", 1 },
        { "IdeographsAlone", "\u4E2D\u6587", 2 },
        { "SpaceRunIsOne", "a \t\u3000b", 3 },
        // Signs stay with the number they follow or precede, and punctuation with its side.
        { "PlusAfterDigits", "99+", 1 },
        { "PercentAfterDigits", "\u5B8C\u621012%", 3 },
        { "CurrencyBeforeDigits", "\u00A568", 1 },
        { "PlusBeforeDigits", "+86 ", 2 },
        { "PlusAloneStillBreaks", "a+b", 3 },
        { "CommaStaysWithTheWord", "\u6D88\u606F\uFF0C\u5B8C", 3 },
        { "OpeningBracketTakesTheNext", "\u300C\u597D\u300D", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The decoded string is a temporary that lives to the end of this expression, so the unit
        // count is read while the text still exists.
        EXPECT_EQ(wrap::breaking_units(u32(c.text)).size(), c.units);
    }
}

// The mode changes where a unit may be cut, but a grapheme stays whole even under BreakAll, as the
// combining mark, flag and family cases show.
TEST(TextUnits, WordBreakModesCutUnitsApart)
{
    struct Case {
        const char* name;
        WordBreak mode;
        const char* text;
        size_t units;
    };
    // BreakAll turns "ab cd" into five units, the space included. KeepAll cuts the fourth row of
    // ideographs only after its comma, giving two units. BreakWord gives the same units as Normal
    // would, since a long word is split only later, when it fails to fit a line.
    const Case cases[] = {
        { "BreakAllLetters", WordBreak::BreakAll, "ab cd", 5 },
        { "BreakAllCombiningMarkStays", WordBreak::BreakAll, "e\u0301a", 2 },
        { "BreakAllSpacingMarkStays", WordBreak::BreakAll, "a\u0915\u093F", 2 },
        { "BreakAllFlagWhole", WordBreak::BreakAll, "x\U0001F1E8\U0001F1F3", 2 },
        { "BreakAllZwjFamilyWhole", WordBreak::BreakAll,
            "\U0001F468\u200D\U0001F469\u200D\U0001F467", 1 },
        { "KeepAllJoinsCjkAndLetters", WordBreak::KeepAll, "\u4E2D\u6587abc", 1 },
        { "KeepAllPunctuationStaysWithTheWord", WordBreak::KeepAll,
            "\u4E2D\u6587\uFF0C\u4E2D\u3002", 2 },
        { "KeepAllHangulWords", WordBreak::KeepAll, "\uD55C\uAD6D\uC5B4 \uBB38\uC7A5", 3 },
        { "BreakWordKeepsWords", WordBreak::BreakWord, "abc\u4E2D", 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrap::breaking_units(u32(c.text), c.mode).size(), c.units);
    }
    EXPECT_EQ(word_break_of(1), WordBreak::BreakAll);
    EXPECT_EQ(word_break_of(3), WordBreak::BreakWord);
    // A number that stands for no mode falls back to Normal.
    EXPECT_EQ(word_break_of(9), WordBreak::Normal);
}

struct WrapCase {
    const char* name;
    const char* text;
    float max_width;
    // Expected lines as half-open ranges of code points. The space at a break lies in neither
    // range: { 0, 2 } and { 3, 5 } skip index 2.
    std::vector<std::pair<size_t, size_t>> lines;
};

TEST(TextWrap, BreaksBetweenUnitsWithoutCountingTheSpace)
{
    // Without a renderer every ASCII character is 0.6 em: 6 px at 10 px.
    const wrap::MeasureContext ctx { nullptr, 10, 0, 0 };
    // At 6 px a character "ab cd" is 30 px, so it breaks at 20 but still fits at 29.5 thanks to
    // half a pixel of slack. Leading spaces do count: "  ab cd" is 42 px and breaks at 40, though
    // its 30 px of words and inner space would fit. A word wider than the line overflows alone,
    // and blank or empty text still yields one empty line.
    const WrapCase cases[] = {
        { "TwoWordsOneFits", "ab cd", 20, { { 0, 2 }, { 3, 5 } } },
        { "BothFit", "ab cd", 30, { { 0, 5 } } },
        { "HalfPixelSlack", "ab cd", 29.5f, { { 0, 5 } } },
        { "LongWordAlone", "a verylongword b", 20, { { 0, 1 }, { 2, 14 }, { 15, 16 } } },
        { "TrailingSpaceDropped", "ab   ", 100, { { 0, 2 } } },
        { "LeadingSpaceCounts", "  ab cd", 40, { { 0, 4 }, { 5, 7 } } },
        { "OnlySpace", "   ", 100, { { 0, 0 } } },
        { "Empty", "", 100, { { 0, 0 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrap::wrap_paragraph_lines(u32(c.text), ctx, c.max_width), c.lines);
    }
}

// The lines of a paragraph as texts.
std::vector<std::string> line_texts(
    const char* text, const wrap::MeasureContext& ctx, float max_width)
{
    // Kept in a named variable because the ranges index into it and the loop reads it for every
    // line.
    const std::u32string chars = u32(text);
    std::vector<std::string> out;
    for (const auto& [begin, end] : wrap::wrap_paragraph_lines(chars, ctx, max_width)) {
        std::string line;
        // The second argument of substr is a length, so the half-open range has to be turned into
        // end minus begin.
        for (char32_t c : std::u32string_view(chars).substr(begin, end - begin))
            zrv::text::append_utf8(line, c);
        out.push_back(line);
    }
    return out;
}

TEST(TextWrap, WordBreakModesAtAFixedWidth)
{
    // Without a renderer an ASCII character is 6 px and any other 10 px at 10 px: five ASCII
    // characters or three CJK ones fill a line of 30.
    struct Case {
        const char* name;
        const char* text;
        // Expected lines for the same text and width, one list for each mode.
        std::vector<std::string> normal, break_all, keep_all, break_word;
    };
    // In the first row BreakAll fills the line to "ab ab", while BreakWord first moves the long
    // word to a new line and only then cuts it every five letters. Its tail stays open to what
    // follows: in the last row "kl", a space and "ab" make exactly 30 px and share a line. In the
    // mixed row Normal breaks before "abc" because 20 + 18 px exceeds 30.
    const Case cases[] = {
        { "LatinLongWord", "ab abcdefghijkl", { "ab", "abcdefghijkl" },
            { "ab ab", "cdefg", "hijkl" }, { "ab", "abcdefghijkl" },
            { "ab", "abcde", "fghij", "kl" } },
        { "Cjk", "\u4E2D\u6587\u4E2D\u6587\u4E2D\u6587",
            { "\u4E2D\u6587\u4E2D", "\u6587\u4E2D\u6587" },
            { "\u4E2D\u6587\u4E2D", "\u6587\u4E2D\u6587" },
            { "\u4E2D\u6587\u4E2D\u6587\u4E2D\u6587" },
            { "\u4E2D\u6587\u4E2D", "\u6587\u4E2D\u6587" } },
        { "Mixed", "\u4E2D\u6587abc\u4E2D\u6587", { "\u4E2D\u6587", "abc\u4E2D", "\u6587" },
            { "\u4E2D\u6587a", "bc\u4E2D", "\u6587" }, { "\u4E2D\u6587abc\u4E2D\u6587" },
            { "\u4E2D\u6587", "abc\u4E2D", "\u6587" } },
        // Stops and slashes never start a line: "://" and "/" stay with what precedes them.
        { "Url", "https://example.com/x", { "https://", "example.com/", "x" },
            { "http", "s://e", "xampl", "e.co", "m/x" }, { "https://", "example.com/", "x" },
            { "https", "://", "examp", "le.co", "m/x" } },
        { "LongWordFirst", "abcdefghijkl ab", { "abcdefghijkl", "ab" },
            { "abcde", "fghij", "kl ab" }, { "abcdefghijkl", "ab" },
            { "abcde", "fghij", "kl ab" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the mode differs between the four calls, so a differing result can come from
        // nothing else.
        const auto lines = [&](WordBreak mode) {
            return line_texts(c.text, wrap::MeasureContext { nullptr, 10, 0, 0, mode }, 30);
        };
        EXPECT_EQ(lines(WordBreak::Normal), c.normal);
        EXPECT_EQ(lines(WordBreak::BreakAll), c.break_all);
        EXPECT_EQ(lines(WordBreak::KeepAll), c.keep_all);
        EXPECT_EQ(lines(WordBreak::BreakWord), c.break_word);
    }
}

TEST(TextWrap, LineCountsOfEachModeAreRememberedApart)
{
    // A renderer of its own, so the first count asked for in each mode cannot have been remembered
    // by another test.
    auto fresh
        = zrv::text::TextRenderer::from_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(fresh.is_ok());
    const auto& r = *fresh.value();
    const char* text = "a verylongwordwithoutbreaks b";
    // Eight letters wide, so the long word cannot fit and the modes must disagree on the count.
    const float width = r.measure_text("verylong", 14);
    // Every mode asks with the same text, width, size and spacing. If the mode were not part of
    // what a count is remembered by, the Normal count would be handed to BreakAll.
    for (const WordBreak mode :
        { WordBreak::Normal, WordBreak::BreakAll, WordBreak::KeepAll, WordBreak::BreakWord }) {
        SCOPED_TRACE(static_cast<int>(mode));
        EXPECT_EQ(wrap::count_wrapped_text_lines(r, text, 0, width, 14, 0, mode),
            wrap::count_wrapped_text_lines_uncached(r, text, 0, width, 14, 0, mode));
    }
    // Asked again after all the modes have run: "a", the overflowing word and "b" make 3 lines,
    // and the later modes must not have replaced that. BreakWord cuts the word, so it needs more.
    EXPECT_EQ(wrap::count_wrapped_text_lines(r, text, 0, width, 14, 0, WordBreak::Normal), 3u);
    EXPECT_GT(wrap::count_wrapped_text_lines(r, text, 0, width, 14, 0, WordBreak::BreakWord), 3u);
}

TEST(TextWrap, CountsLinesWithTheRenderer)
{
    const auto r = dejavu();
    ASSERT_TRUE(r);
    // One pixel above the width of "ab" leaves no room for the space and "cd", which forces the
    // second line.
    const float ab = r->measure_text("ab", 20);
    EXPECT_EQ(wrap::count_wrapped_text_lines(*r, "ab cd", 0, ab + 1, 20, 0), 2u);
    EXPECT_EQ(wrap::count_wrapped_text_lines(*r, "ab cd", 0, 1000, 20, 0), 1u);
    // A closing line feed opens an empty last line, so two words and two line feeds count as 3.
    EXPECT_EQ(wrap::count_wrapped_text_lines(*r, "ab\ncd\n", 0, 1000, 20, 0), 3u);
    // A width of zero still puts each letter on a line instead of failing or looping.
    EXPECT_EQ(wrap::count_wrapped_text_lines(*r, "a\nb\n", 0, 0, 20, 0), 3u);
    // Memoised and uncached counts agree, also for a bold weight.
    EXPECT_EQ(wrap::count_wrapped_text_lines(*r, "ab cd ef gh", 1, ab * 2, 20, 1),
        wrap::count_wrapped_text_lines_uncached(*r, "ab cd ef gh", 1, ab * 2, 20, 1));
    // Weight 1 is bold while 6 is not and 7 is again, so the test for bold cannot be a single
    // threshold.
    EXPECT_TRUE(is_bold_weight(1));
    EXPECT_TRUE(is_bold_weight(7));
    EXPECT_FALSE(is_bold_weight(6));
    EXPECT_FALSE(is_bold_weight(0));
}

TEST(TextWrap, CountsAtNearbyWidthsAgreeWithAFreshWrap)
{
    // Counts served from an earlier width must be those a fresh wrap gives: widths swept down
    // and up in quarter pixels, each followed by the width a pixel wider, on a renderer of its
    // own so that nothing was remembered before.
    auto fresh
        = zrv::text::TextRenderer::from_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(fresh.is_ok());
    const auto& r = *fresh.value();
    struct Case {
        const char* text;
        std::uint32_t weight;
        float spacing;
        // The default lets most rows leave the mode out.
        WordBreak mode = WordBreak::Normal;
    };
    // Negative spacing matters here: at -4 a glyph narrower than 4 px makes the line narrower as
    // it is added, so line width does not simply grow with the text. The line feed rows check that
    // counts are summed over paragraphs.
    const Case cases[] = {
        { "Item number 512 of the list", 0, 0 },
        { "ab cd ef gh ij kl mn", 1, 0 },
        { "\u7B2C 12 \u6761 \u00B7 subtitle text", 0, 1.5f },
        { "a verylongword b\nsecond paragraph here", 0, 0 },
        { "tight  spaces   between words", 0, -4 },
        { "a verylongword b\nhttps://example.com/path?id=1234", 0, 0, WordBreak::BreakWord },
        { "  leadingverylongword then more", 1, 1, WordBreak::BreakWord },
        { "Order A1B2C3D4E5F6 \u8BA2\u5355\u53F7", 0, 0, WordBreak::BreakAll },
        { "\u4E2D\u6587\u548CEnglish\u6DF7\u6392\uFF0C\u5305\u542B", 0, 0, WordBreak::KeepAll },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<float> widths;
        // A quarter is exact in binary, so the sweep hits 1 and 240 without drift and the way up
        // asks for exactly the widths of the way down.
        for (float w = 240; w >= 1; w -= 0.25f)
            widths.push_back(w);
        for (float w = 1; w <= 240; w += 0.25f)
            widths.push_back(w);
        for (const float w : widths) {
            // On the way down the wider width was already asked four steps earlier, as 101 is when
            // w reaches 100, so remembered counts are mixed with new ones.
            for (const float asked : { w, w + 1 }) {
                // An assert, so the first wrong width ends the test instead of flooding the log
                // with thousands of repeats.
                ASSERT_EQ(wrap::count_wrapped_text_lines(
                              r, c.text, c.weight, asked, 14, c.spacing, c.mode),
                    wrap::count_wrapped_text_lines_uncached(
                        r, c.text, c.weight, asked, 14, c.spacing, c.mode))
                    << "at " << asked;
            }
        }
    }
}

TEST(TextMeasureNode, SizesFromLinesAndInsets)
{
    // The same node is reused to the end and each step changes a few fields, so the steps depend
    // on their order. The insets add 5 px to the height and 10 px to the width.
    TextMeasure t;
    t.font_size = 10;
    t.line_height = 14;
    t.inset_top = 2;
    t.inset_bottom = 3;
    t.inset_left = t.inset_right = 5;
    const Size<AvailableSpace> max_content { AvailableSpace::max_content(),
        AvailableSpace::max_content() };

    // Empty text: one line.
    auto s = measure::measure_text_node({}, max_content, t, nullptr);
    EXPECT_EQ(s.height, 14 + 5);

    // Five lines' worth of text, clamped to two.
    t.text = "0123456789";
    // With no renderer the count follows from these widths. A box of 30 leaves 20 px inside the
    // insets, and 100 / 20 gives the five lines that are then clamped.
    t.max_content_width = 100;
    t.min_content_width = 20;
    t.max_lines = 2;
    s = measure::measure_text_node(
        {}, { AvailableSpace::definite(30), AvailableSpace::max_content() }, t, nullptr);
    EXPECT_EQ(s.width, 30);
    EXPECT_EQ(s.height, 2 * 14 + 5);

    // A one-line text raised to three lines.
    t.max_lines = 0;
    t.min_lines = 3;
    s = measure::measure_text_node({}, max_content, t, nullptr);
    // Unbounded width gives the content's 100 px plus 10 px of insets.
    EXPECT_EQ(s.width, 110);
    EXPECT_EQ(s.height, 3 * 14 + 5);

    // Less room than the widest word: the box overflows rather than shrinks.
    t.min_lines = 0;
    s = measure::measure_text_node(
        {}, { AvailableSpace::definite(12), AvailableSpace::max_content() }, t, nullptr);
    // The floor is min_content_width plus the insets, 20 + 10, even though only 12 px is on offer.
    EXPECT_EQ(s.width, 30);
    s = measure::measure_text_node(
        {}, { AvailableSpace::min_content(), AvailableSpace::max_content() }, t, nullptr);
    EXPECT_EQ(s.width, 30);
    // Asking for min-content leads to the same 20 px inside, so all five lines count now that no
    // limit applies.
    EXPECT_EQ(s.height, 5 * 14 + 5);

    // Known sizes are used unchanged; no-wrap text counts only its minimum lines.
    s = measure::measure_text_node({ 77.0f, 9.0f }, max_content, t, nullptr);
    EXPECT_EQ(s.width, 77);
    // The known 9 px wins although one line with its insets needs 19.
    EXPECT_EQ(s.height, 9);
    t.no_wrap = true;
    s = measure::measure_text_node(
        {}, { AvailableSpace::definite(12), AvailableSpace::max_content() }, t, nullptr);
    // Wrapping at this width would give five lines. With min_lines at zero the height is still one
    // line, never none.
    EXPECT_EQ(s.height, 14 + 5);
}

TEST(TextMeasureNode, EstimatesWithoutFonts)
{
    // The estimate is 0.62 em per ASCII character, slightly more than the 0.6 em that wrapping
    // without a renderer uses.
    EXPECT_FLOAT_EQ(measure::min_unit_width("abcdefghij", nullptr, 0, 16, 0), 0.62f * 16 * 10);
    // The widest unit is one letter of about 9.9 px, raised to the font size as a floor.
    EXPECT_FLOAT_EQ(measure::min_unit_width("a b", nullptr, 0, 16, 0), 16);
    // Each ideograph is its own unit, so only one counts: 20 px plus 1 px of letter spacing.
    EXPECT_FLOAT_EQ(measure::min_unit_width("\u4E2D\u6587", nullptr, 0, 20, 1), 21);
}

TEST(TextMeasureNode, MinUnitWidthFollowsWordBreak)
{
    // Estimates at 20 px: 12.4 px per ASCII character, 20 px for any other; never below 20.
    struct Case {
        const char* name;
        const char* text;
        WordBreak mode;
        float width;
    };
    // Ten letters make 124 px when the word must hold together. Once it may be cut, a single
    // letter of 12.4 px is raised to 20. With KeepAll the first three ideographs and the comma
    // form one unit of 80 px, while Normal needs only an ideograph and its comma, 40 px.
    const Case cases[] = {
        { "NormalWord", "abcdefghij k", WordBreak::Normal, 124 },
        { "BreakAllGrapheme", "abcdefghij k", WordBreak::BreakAll, 20 },
        { "BreakWordGrapheme", "abcdefghij k", WordBreak::BreakWord, 20 },
        { "KeepAllWord", "abcdefghij k", WordBreak::KeepAll, 124 },
        { "KeepAllCjkRunWithItsComma", "\u4E2D\u6587\u4E2D\uFF0C\u4E2D", WordBreak::KeepAll, 80 },
        { "NormalCjkCommaStaysWithItsIdeograph", "\u4E2D\u6587\u4E2D\uFF0C\u4E2D",
            WordBreak::Normal, 40 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(measure::min_unit_width(c.text, nullptr, 0, 20, 0, c.mode), c.width);
    }
}

TEST(TextMeasureNode, BreakAllLetsAFlexItemShrink)
{
    // A row of 100 px holding a long word and a 40 px box: the word's min-content keeps the
    // text at its full width unless break-all lets it wrap into the 60 px left.
    const auto r = dejavu();
    ASSERT_TRUE(r);
    for (const WordBreak mode : { WordBreak::Normal, WordBreak::BreakAll }) {
        SCOPED_TRACE(static_cast<int>(mode));
        // Held by unique_ptr because the tree takes the context over when the leaf is made.
        auto t = std::make_unique<TextMeasure>();
        t->text = "Supercalifragilistic";
        t->font_size = 16;
        t->line_height = 20;
        t->word_break = mode;
        t->max_content_width = std::ceil(r->measure_text(t->text, 16));
        // This is what decides the outcome: the whole word's width under Normal, about one letter
        // under BreakAll.
        t->min_content_width = measure::min_unit_width(t->text, r.get(), 0, 16, 0, mode);
        // Copied out now, since t is empty after the move into the tree.
        const float word = t->max_content_width;
        // If the word fitted beside the box, both modes would give the same layout and the test
        // would show nothing.
        ASSERT_GT(word, 100);

        LayoutTree tree;
        LayoutStyle item;
        item.flex_shrink = 1;
        const NodeId leaf = tree.new_leaf_with_context(item, std::move(t));
        LayoutStyle box;
        box.size.width = Dimension::length(40);
        box.size.height = Dimension::length(10);
        // The box must not shrink, so the text alone has to give way.
        box.flex_shrink = 0;
        const NodeId other = tree.new_leaf(box);
        LayoutStyle row;
        row.size.width = Dimension::length(100);
        // Without this the row could stretch the leaf, and its height would no longer be the
        // measured one.
        row.align_items = AlignItems::FlexStart;
        const NodeId root = tree.new_with_children(row, std::vector<NodeId> { leaf, other });
        // The cast is unchecked and relies on each context in this tree being a TextMeasure, which
        // holds as only one leaf is given one. The captures are references, so the hook must not
        // outlive this scope.
        const MeasureFn hook = [&](const OptSize& known, const Size<AvailableSpace>& avail, NodeId,
                                   NodeContext* c, const LayoutStyle&) {
            return measure::measure_text_node(
                known, avail, static_cast<const TextMeasure&>(*c), r.get());
        };
        tree.compute_layout(
            root, { AvailableSpace::definite(800), AvailableSpace::max_content() }, hook);
        if (mode == WordBreak::Normal) {
            EXPECT_NEAR(tree.layout(leaf).size.width, word, 1.0f);
            EXPECT_EQ(tree.layout(leaf).size.height, 20);
        } else {
            // The row's 100 px less the fixed 40 px box.
            EXPECT_FLOAT_EQ(tree.layout(leaf).size.width, 60);
            // The expected height comes from an independent fresh wrap at 60 px, so it does not
            // depend on exact glyph widths. The check after it asks for at least three lines.
            EXPECT_EQ(tree.layout(leaf).size.height,
                20.0f
                    * static_cast<float>(wrap::count_wrapped_text_lines_uncached(
                        *r, "Supercalifragilistic", 0, 60, 16, 0, WordBreak::BreakAll)));
            EXPECT_GE(tree.layout(leaf).size.height, 60);
        }
    }
}

TEST(TextMeasureNode, RememberedLineCountsFollowWidthAndRenderer)
{
    // A leaf asked at more widths than it remembers, back and forth, through the renderer its
    // characters were measured by and through another, answers what a fresh leaf answers.
    const auto r = dejavu();
    ASSERT_TRUE(r);
    const auto other = zrv::text::TextRenderer::from_file(
        "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf");
    ASSERT_TRUE(other.is_ok());
    // Builds equal leaves without stored character widths, so each one must count its lines anew.
    auto leaf = [&] {
        TextMeasure t;
        t.text = "the quick brown fox jumps over the lazy dog again and again";
        t.font_size = 16;
        t.line_height = 20;
        t.max_content_width = std::ceil(r->measure_text(t.text, 16));
        t.min_content_width = measure::min_unit_width(t.text, r.get(), 0, 16, 0);
        return t;
    };
    TextMeasure kept = leaf();
    // Only the kept leaf has character widths, and they were measured by r. They must not be used
    // when the other renderer asks.
    kept.char_widths = measure_chars(r, kept.text, 16, false);
    // Six distinct widths in twelve requests, out of order, so some return after others have had
    // time to push them out.
    const float widths[] = { 300, 120, 80, 60, 45, 300, 120, 45, 80, 200, 60, 300 };
    // Going back to the first renderer checks that counts remembered for the second are not served
    // to it. Both leaves carry content widths measured by r, so a difference can only come from
    // the line count.
    for (const auto* renderer : { r.get(), other.value().get(), r.get() }) {
        for (const float w : widths) {
            SCOPED_TRACE(w);
            const Size<AvailableSpace> avail { AvailableSpace::definite(w),
                AvailableSpace::max_content() };
            const TextMeasure fresh = leaf();
            const Size<float> expected = measure::measure_text_node({}, avail, fresh, renderer);
            const Size<float> got = measure::measure_text_node({}, avail, kept, renderer);
            EXPECT_EQ(got.width, expected.width);
            EXPECT_EQ(got.height, expected.height);
        }
    }
}

TEST(TextMeasureNode, WideLinesAnswerWhatWrappingGives)
{
    // Widths around and above a text's one-line width, in twentieths of a pixel: a leaf with
    // measured characters answers without wrapping there, and must count what a fresh wrap
    // counts, spacing and line feeds included.
    const auto r = dejavu();
    ASSERT_TRUE(r);
    struct Case {
        const char* text;
        bool bold;
        float spacing;
    };
    // The rows cover spacing of either sign, which shifts the one-line width, trailing spaces,
    // which do not count towards a line, and emoji sequences, whose characters cannot simply be
    // summed one by one.
    const Case cases[] = {
        { "Item number 512 of the list", false, 0 },
        { "\u7B2C 12 \u6761 \u00B7 subtitle text", true, 1.5f },
        { "short\nthe longer second paragraph\n", false, 0.25f },
        { "trailing spaces   ", false, 0 },
        { "tight  spaces   between words", false, -1 },
        { "\u2764\uFE0F emoji \U0001F469\u200D\U0001F4BB seq", false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextMeasure t;
        t.text = c.text;
        t.font_size = 14;
        t.font_weight = c.bold ? 1 : 0;
        t.letter_spacing = c.spacing;
        t.line_height = 20;
        t.char_widths = measure_chars(r, t.text, 14, c.bold);
        const float one_line = r->measure_text_weighted(t.text, 14, c.bold, c.spacing);
        // Well above every width asked for below, so comparing the width with this field cannot be
        // what yields a one-line answer.
        t.max_content_width = std::ceil(one_line) + 400;
        // Steps of 0.05 are not exact in float, but the drift does no harm because both sides
        // receive the same w. The fine step probes the slack right around the point where the text
        // stops fitting.
        for (float w = std::max(1.0f, one_line - 40); w <= one_line + 40; w += 0.05f) {
            const size_t lines = wrap::count_wrapped_text_lines_uncached(
                *r, t.text, t.font_weight, w, 14, c.spacing);
            // The width is passed as known, so only the height is left to the line count.
            const Size<float> got = measure::measure_text_node({ w, std::nullopt },
                { AvailableSpace::max_content(), AvailableSpace::max_content() }, t, r.get());
            ASSERT_EQ(got.height, static_cast<float>(lines) * 20) << "at " << w;
        }
    }
}

TEST(TextMeasureNode, MinUnitWidthWithFonts)
{
    const auto r = dejavu();
    ASSERT_TRUE(r);
    // Spaces separate the units, so the answer is the widest word and not the whole text.
    EXPECT_FLOAT_EQ(measure::min_unit_width("hi wonderful day", r.get(), 0, 20, 0),
        r->measure_text("wonderful", 20));
}

TEST(TextMetrics, NaturalLineHeight)
{
    // The shared fonts are installed, and the iOS line box is off by default.
    EXPECT_FLOAT_EQ(text_metrics::natural_line_height_px(16), 22);
    EXPECT_FLOAT_EQ(text_metrics::natural_line_height_px_for("abc", 100), 117.77f);
    EXPECT_FLOAT_EQ(text_metrics::natural_line_height_px_for("\u4E2D", 100), 137.5f);
}

TEST(TextMeasureNode, ProbeLine)
{
    TextMeasure t;
    t.text = "hi \"x\"";
    t.max_content_width = 40;
    t.min_content_width = 12.5f;
    // Only the left inset is set, so pad_h prints 3.00.
    t.inset_left = 3;
    t.font_size = 16;
    // The line is compared character for character: quotes in the text are escaped, an absent size
    // prints as None, widths carry two decimals, the font size one, and a line feed ends it.
    EXPECT_EQ(measure::probe_line(t, { 40.0f, std::nullopt },
                  { AvailableSpace::definite(375), AvailableSpace::max_content() }, 40),
        "🔎 度量 \"hi \\\"x\\\"\": known=Size { width: Some(40), height: None } avail=Size { width: "
        "Definite(375), "
        "height: MaxContent } → box_w=40.00（max_line=40.00 min_unit=12.50 pad_h=3.00 "
        "font_px=16.0）\n");
}

TEST(TextMeasureNode, WrapsInsideALayout)
{
    const auto r = dejavu();
    ASSERT_TRUE(r);
    auto t = std::make_unique<TextMeasure>();
    t->text = "hello wide world";
    t->font_size = 20;
    t->line_height = 24;
    t->max_content_width = r->measure_text(t->text, 20);
    t->min_content_width = measure::min_unit_width(t->text, r.get(), 0, 20, 0);
    // Read before the move below empties t.
    const float one_line = t->max_content_width;

    LayoutTree tree;
    const NodeId leaf = tree.new_leaf_with_context({}, std::move(t));
    LayoutStyle row;
    // At 70% of its one-line width the text cannot stay on one line but fits on two, hence the
    // height of 2 * 24 below.
    row.size.width = Dimension::length(std::ceil(one_line * 0.7f));
    row.align_items = AlignItems::FlexStart;
    const NodeId root = tree.new_with_children(row, std::vector<NodeId> { leaf });
    const MeasureFn hook = [&](const OptSize& known, const Size<AvailableSpace>& avail, NodeId,
                               NodeContext* c, const LayoutStyle&) {
        return measure::measure_text_node(
            known, avail, static_cast<const TextMeasure&>(*c), r.get());
    };
    tree.compute_layout(
        root, { AvailableSpace::definite(800), AvailableSpace::max_content() }, hook);
    EXPECT_EQ(tree.layout(leaf).size.width, std::ceil(one_line * 0.7f));
    EXPECT_EQ(tree.layout(leaf).size.height, 48);
}

} // namespace

// Widths measured once with the leaf must give every width, widest piece and wrap that
// measuring again gives, to the bit; texts with sequences or right-to-left runs are not plain
// and keep the whole-text measure.
TEST(TextCharWidths, GiveWhatMeasuringAgainGives)
{
    const auto fonts = zrv::text::shared_fonts();
    if (!fonts) GTEST_SKIP() << "no fonts";
    struct Case {
        const char* name;
        const char* text;
        // Whether the character widths may be summed. A lone emoji still qualifies, while a flag,
        // a keycap or a right-to-left run does not.
        bool plain;
    };
    const Case cases[] = {
        { "Latin", "Item number 512 of the list", true },
        { "CjkAndPunctuation", "\u7B2C 512 \u6761 \u00B7 subtitle text\u3002\u4E2D\u6587", true },
        { "ZeroWidthAndLineFeeds", "ab\u200Bcd ef\n\ngh\u200Bij klmnop\n", true },
        { "LoneEmoji", "ok \U0001F600 fine", true },
        { "Flag", "flag \U0001F1E8\U0001F1F3 here", false },
        { "Keycap", "press 1\uFE0F\u20E3 now", false },
        { "RightToLeft", "abc \u05E9\u05DC\u05D5\u05DD def", false },
        { "Empty", "", true },
    };
    for (const Case& c : cases) {
        for (const std::uint32_t weight : { 0u, 1u }) {
            for (const float spacing : { 0.0f, 1.5f }) {
                SCOPED_TRACE(
                    testing::Message() << c.name << " weight " << weight << " spacing " << spacing);
                const float size = 17.5f;
                const bool bold = is_bold_weight(weight);
                const auto widths = measure_chars(fonts, c.text, size, bold);
                // Stored widths hold for one renderer, size and boldness. Spacing is not among
                // them, because it is passed in when widths are added up.
                ASSERT_TRUE(widths->fits(fonts.get(), size, bold));
                EXPECT_EQ(widths->plain, c.plain);
                const std::string_view text = c.text;
                if (widths->plain) {
                    // Two cursors walk the same lines: from counts bytes of the UTF-8 text and
                    // first counts code points. They drift apart after any character longer than
                    // one byte, so neither can stand in for the other.
                    size_t from = 0, first = 0;
                    for (;;) {
                        const size_t nl = text.find('\n', from);
                        const auto line
                            = text.substr(from, nl == std::string_view::npos ? nl : nl - from);
                        const size_t last = widths->chars.find(U'\n', first);
                        // Compared with EXPECT_EQ on purpose, as the sum must match to the bit. On
                        // the last line last is npos, so it is clamped to the length.
                        EXPECT_EQ(widths->plain_width(
                                      first, std::min(last, widths->chars.size()), spacing),
                            fonts->measure_text_weighted_uncached(line, size, bold, spacing));
                        // Leaving here also keeps npos + 1 from wrapping round to zero and
                        // starting over.
                        if (nl == std::string_view::npos) break;
                        from = nl + 1;
                        first = last + 1;
                    }
                }
                // The same call with and without the stored widths, for texts that are not plain
                // too.
                EXPECT_EQ(measure::min_unit_width(text, fonts.get(), weight, size, spacing,
                              WordBreak::Normal, &*widths),
                    measure::min_unit_width(text, fonts.get(), weight, size, spacing));
                for (const WordBreak mode : { WordBreak::Normal, WordBreak::BreakAll,
                         WordBreak::KeepAll, WordBreak::BreakWord }) {
                    // This context carries no stored widths and measures anew. Its copy differs
                    // only in the two pointers set for each paragraph.
                    wrap::MeasureContext again { fonts.get(), size, spacing, weight, mode };
                    wrap::MeasureContext reused = again;
                    size_t first = 0;
                    for (;;) {
                        const size_t nl = widths->chars.find(U'\n', first);
                        const size_t last = std::min(nl, widths->chars.size());
                        const auto paragraph
                            = std::u32string_view(widths->chars).substr(first, last - first);
                        // Wrapping indexes from the start of the paragraph it is given, so both
                        // pointers must move along with first. They point into widths, which has
                        // to stay alive and unchanged meanwhile.
                        reused.widths = widths->widths.data() + first;
                        // An empty kern list is passed as null, because an offset into it would
                        // point past its end.
                        reused.kerns
                            = widths->kerns.empty() ? nullptr : widths->kerns.data() + first;
                        for (float width = 1; width < 400; width += 9.5f)
                            EXPECT_EQ(wrap::wrap_paragraph_lines(paragraph, reused, width),
                                wrap::wrap_paragraph_lines(paragraph, again, width))
                                << "at " << width;
                        if (nl == std::u32string::npos) break;
                        // Skips the line feed itself. After a closing one, first equals the length
                        // and the next round wraps an empty paragraph.
                        first = nl + 1;
                    }
                }
            }
        }
    }
}

/*
 * Tests selectors in the two stages of their use: text is parsed into a list of selectors made of
 * compounds, and a compound is then compared with an element description. The parsing tests cover
 * list splitting, specificity, combinators and attributes. The matching test builds small elements
 * with a tag, classes, attributes and a sibling position. The nth formula and keyframe offsets are
 * checked through their own functions, since their limits are easier to reach there than through a
 * whole selector.
 */
#include "engine/parser/wxss/selector.h"
#include "engine/parser/wxss/style_sheet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace zrv::wxss {
namespace {

// Commas inside parentheses, brackets or quotes do not split. Empty entries vanish, so `a,,b,`
// gives two selectors, and an unreadable entry is dropped without its neighbours: `a, .` still
// gives one.
TEST(Selector, SplitsListsAtTopLevelCommas)
{
    struct Case {
        const char* text;
        size_t count;
    } cases[] = {
        { "a, b", 2 }, { ":is(a, b)", 1 }, { "[data-x='a,b']", 1 }, { "a,,b,", 2 }, { ".", 0 },
        { "a.", 0 }, { "#", 0 }, { "a, .", 1 },
        { "a)), b", 2 }, // stray closers do not push the depth below zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(selector::parse_selector_list(c.text).size(), c.count);
    }
}

TEST(Selector, CountsSpecificity)
{
    struct Case {
        const char* text;
        uint32_t specificity;
    } cases[] = {
        { ".a.b", 200 },
        { "#x", 10000 },
        { "div p", 2 },
        { "*", 0 },
        { "#a .b span::before", 10102 },
        { "a:nth-child(2)", 101 },
        { "a[href]:hover", 201 },
        { "a:before", 2 },
        { "#a#b", 10000 }, // a later id replaces the earlier one
        { "a:not(.b)", 101 },
        { ".a:not(.b, .c):not(#x)", 300 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto list = selector::parse_selector_list(c.text);
        // Fatal, because the next line reads the first entry.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].specificity, c.specificity);
    }
}

// 500000 ids weigh 5000000000, more than 32 bits can hold. Wrapped round, the sum would be
// 705032704 and the selector would rank below lighter ones, so it has to stop at the maximum.
TEST(Selector, SaturatesSpecificityOfHugeSelectors)
{
    std::string text;
    for (int i = 0; i < 500000; ++i)
        text += "#a ";
    auto list = selector::parse_selector_list(text);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].specificity, std::numeric_limits<uint32_t>::max());
}

TEST(Selector, ParsesCompoundsAndCombinators)
{
    // The use of at() turns an empty list into an exception that fails the test, instead of a read
    // outside the vector.
    auto parse = [](const char* text) { return selector::parse_selector_list(text).at(0); };

    auto trailing = parse("a >");
    EXPECT_EQ(trailing.parts.size(), 1u);

    // Each part carries the combinator that joins it to the part on its left, so the first has
    // none. Spaces around `>`, `+` and `~` do not add a descendant step, while a run of plain
    // spaces makes exactly one.
    auto chain = parse("div > .a + p ~ span  em");
    ASSERT_EQ(chain.parts.size(), 5u);
    EXPECT_FALSE(chain.parts[0].combinator.has_value());
    EXPECT_EQ(chain.parts[1].combinator, Combinator::Child);
    EXPECT_EQ(chain.parts[2].combinator, Combinator::Adjacent);
    EXPECT_EQ(chain.parts[3].combinator, Combinator::Sibling);
    EXPECT_EQ(chain.parts[4].combinator, Combinator::Descendant);

    // The tag is stored in lower case but the pseudo-class as written. The matcher compares
    // pseudo-class names exactly, so this spelling decides whether one is known.
    auto pseudo = parse("A:First-Child");
    EXPECT_EQ(pseudo.subject().tag, "a");
    ASSERT_EQ(pseudo.subject().pseudo_classes.size(), 1u);
    EXPECT_EQ(pseudo.subject().pseudo_classes[0], "First-Child");

    // Pseudo-elements are put in lower case, accepted with one colon for `before`, and stripped of
    // any argument.
    EXPECT_EQ(parse("a::BEFORE").subject().pseudo_element, "before");
    EXPECT_EQ(parse("a:before").subject().pseudo_element, "before");
    EXPECT_EQ(parse("a::after(x)").subject().pseudo_element, "after");
    EXPECT_EQ(
        parse("li:nth-child( 2n + 1 )").subject().pseudo_classes.at(0), "nth-child( 2n + 1 )");

    // Copies the attributes out of the temporary selector, so they outlive this statement. Quotes
    // are removed when both ends agree; the mismatched pair in the last one stays part of the
    // value.
    auto attrs
        = parse("[ a ][b='x'][c^=\"y\"][d~=z][e|=en][f*= q ][g$=r][h='mixed\"]").subject().attrs;
    ASSERT_EQ(attrs.size(), 8u);
    EXPECT_EQ(attrs[0], (AttrSel { "a", "", AttrOp::Exists }));
    EXPECT_EQ(attrs[1], (AttrSel { "b", "x", AttrOp::Equals }));
    EXPECT_EQ(attrs[2], (AttrSel { "c", "y", AttrOp::Prefix }));
    EXPECT_EQ(attrs[3], (AttrSel { "d", "z", AttrOp::Includes }));
    EXPECT_EQ(attrs[4], (AttrSel { "e", "en", AttrOp::DashMatch }));
    EXPECT_EQ(attrs[5], (AttrSel { "f", "q", AttrOp::Contains }));
    EXPECT_EQ(attrs[6], (AttrSel { "g", "r", AttrOp::Suffix }));
    EXPECT_EQ(attrs[7], (AttrSel { "h", "'mixed\"", AttrOp::Equals }));

    // Names outside ASCII have to come through whole, with the dot still separating tag and class.
    EXPECT_EQ(parse("视图.标题").subject().tag, "视图");
    EXPECT_EQ(parse("视图.标题").subject().classes.at(0), "标题");
}

// Builds an element without an id. Cases that need an id, a position or the active state add them
// through the helpers in the next test.
ElementDesc element(const char* tag, std::vector<std::string> classes = {}, AttributeMap attrs = {})
{
    return ElementDesc::make(tag, std::nullopt, std::move(classes), std::move(attrs));
}

TEST(Selector, MatchesCompounds)
{
    struct Case {
        const char* selector;
        ElementDesc element;
        bool expected;
    };
    // The index counts from 0, while nth expressions count from 1: index 4 is position 5, which
    // `2n+1` reaches with n = 2. From the end, index 3 of 5 is position 2, so `:nth-last-child(1)`
    // fails there.
    auto at = [](ElementDesc e, size_t index, size_t count) {
        return std::move(e).with_position(index, count);
    };
    auto active = [](ElementDesc e) {
        e.active = true;
        return e;
    };
    ElementDesc with_id = ElementDesc::make("view", std::string("Main"), { "a" });
    const Case cases[] = {
        { "VIEW", element("view"), true },
        { "view", element("View"), true },
        { "#Main", with_id, true },
        { "#main", with_id, false },
        { ".a", with_id, true },
        { ".A", with_id, false },
        { "a:hover", element("a"), false },
        { "a:focus-within", element("a"), false },
        { "a:active", element("a"), false },
        { "a:active", active(element("a")), true },
        // A pseudo-class the matcher does not know makes the compound match nothing, never
        // everything. Names are compared as written, so a known one in another letter case
        // is unknown.
        { "a:ACTIVE", active(element("a")), false },
        { "A:First-Child", at(element("a"), 0, 5), false },
        { "a:not(.x):empty", element("a", { "x" }), false },
        // `:not()` of compounds: none of them may match the element.
        { "a:not(.b)", element("a", { "b" }), false },
        { "a:not(.b)", element("a", { "c" }), true },
        { ".row:not(:last-child)", at(element("view", { "row" }), 1, 3), true },
        { ".row:not(:last-child)", at(element("view", { "row" }), 2, 3), false },
        { "a:not(.b, #Main)", with_id, false },
        { "view:not(.b, .c)", with_id, true },
        { "a:not(.b):not(.c)", element("a", { "c" }), false },
        { "a:not(:hover)", element("a"), true },
        { "a:not(:not(.b))", element("a", { "b" }), true },
        { "a:not(:not(.b))", element("a"), false },
        // Arguments it cannot read whole stay unknown: nothing matches.
        { "a:not(.b .c)", element("a"), false },
        { "a:not(:empty)", element("a"), false },
        { "a:not(::before)", element("a"), false },
        { "a:not()", element("a"), false },
        { ".btn:disabled", element("button", { "btn" }), false },
        { ".title:empty", element("text", { "title" }), false },
        { "li:nth-of-type(2)", at(element("li"), 1, 5), false },
        { ":host", element("view"), false },
        { "li:first-child", at(element("li"), 0, 3), true },
        { "li:first-child", at(element("li"), 1, 3), false },
        { "li:last-child", at(element("li"), 2, 3), true },
        { "li:last-child", at(element("li"), 0, 0), true },
        { "li:only-child", at(element("li"), 0, 0), true },
        { "li:only-child", at(element("li"), 0, 2), false },
        { "li:nth-child(2n+1)", at(element("li"), 0, 5), true },
        { "li:nth-child(2n+1)", at(element("li"), 1, 5), false },
        { "li:nth-child(2n+1)", at(element("li"), 4, 5), true },
        { "li:nth-child(foo)", at(element("li"), 1, 5), true },
        { "li:nth-last-child(1)", at(element("li"), 4, 5), true },
        { "li:nth-last-child(1)", at(element("li"), 3, 5), false },
        { "li:nth-last-child(1)", at(element("li"), 9, 5), true }, // index past the count
        { "[type='text']", element("input", {}, { { "type", "text" } }), true },
        { "[type='text']", element("input", {}, { { "type", "Text" } }), false },
        { "[lang|=en]", element("p", {}, { { "lang", "en" } }), true },
        { "[lang|=en]", element("p", {}, { { "lang", "en-US" } }), true },
        { "[lang|=en]", element("p", {}, { { "lang", "english" } }), false },
        { "[class~=b]", element("p", {}, { { "class", "a  b c" } }), true },
        { "[class~=b]", element("p", {}, { { "class", "ab" } }), false },
        // U+00E0 is C3 A0 in UTF-8: its second byte must not read as a no-break space.
        { "[class~=b]",
            element("p", {},
                { { "class",
                    "\xc3\xa0"
                    "b" } }),
            false },
        { "[class~=b]",
            element("p", {},
                { { "class",
                    "x\xe3\x80\x80"
                    "b" } }),
            true },
        { "[x^='']", element("p", {}, { { "x", "v" } }), true },
        { "[x$=e]", element("p", {}, { { "x", "value" } }), true },
        { "[x*=alu]", element("p", {}, { { "x", "value" } }), true },
        { "[x]", element("p"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        auto list = selector::parse_selector_list(c.selector);
        // Selectors the matcher does not support must still parse to one entry. An expected false
        // then comes from matching and not from an empty list.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(selector::compound_matches_element(list[0].subject(), c.element), c.expected);
    }
}

// A position, counted from 1, matches when it equals a*n+b for some n of 0 or more. For `-n+3`,
// position 1 needs n = 2 and matches, while position 4 would need n = -1 and does not. An
// expression that cannot be read matches every position.
TEST(Selector, NthMatches)
{
    // The largest position pushes the difference from b beyond 64 bits: with b at the signed
    // minimum, it is this value plus 2^63. For `9223372036854775807n`, twice the step is one short
    // of it, so the remainder is 1 and there is no match.
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    struct Case {
        const char* expression;
        uint64_t position;
        bool expected;
    } cases[] = {
        { "2n+1", 1, true },
        { "2n+1", 2, false },
        { "2n+1", 5, true },
        { "-n+3", 3, true },
        { "-n+3", 4, false },
        { "-n+3", 1, true },
        { "3", 3, true },
        { "3", 4, false },
        { "foo", 7, true },
        { "even", 4, true },
        { " ODD ", 3, true },
        { "n", 9, true },
        { "+n+2", 1, false },
        { "2n+", 2, true }, // lone sign for b: unreadable, matches all
        { "2 n + 4", 4, true },
        { "0n+0", 0, true },
        { "99999999999999999999n", 1, true }, // beyond 64 bits: unreadable
        // Near the integer limits the difference must not wrap.
        { "-9223372036854775808", 1, false },
        { "2n-9223372036854775808", 2, true },
        { "-9223372036854775808n+9223372036854775807", kMax, false },
        { "9223372036854775807n", kMax, false },
        { "n-9223372036854775808", kMax, true },
        { "-n+9223372036854775807", kMax, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(selector::nth_matches(c.expression, c.position), c.expected);
    }
}

// An empty result marks an unreadable piece and stays distinct from a valid offset of 0.
// Percentages are clamped to the range 0 to 1, the keywords are compared as written, and a number
// needs its percent sign, so `25` is refused while `25%%` reads as 0.25.
TEST(Selector, ReadsKeyframeOffsets)
{
    struct Case {
        const char* piece;
        std::optional<float> offset;
    } cases[] = {
        { "from", 0.0f },
        { "to", 1.0f },
        { "FROM", std::nullopt },
        { "50%", 0.5f },
        { "150%", 1.0f },
        { "-10%", 0.0f },
        { "fifty%", std::nullopt },
        { "25%%", 0.25f },
        { "25", std::nullopt },
        { "nan%", std::nullopt },
        { " 30 %", 0.3f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        // Compares floats exactly, so ` 30 %` has to give the very float that 0.3f does, not
        // merely one close to it.
        EXPECT_EQ(selector::parse_keyframe_offset(c.piece), c.offset);
    }
}

} // namespace
} // namespace zrv::wxss

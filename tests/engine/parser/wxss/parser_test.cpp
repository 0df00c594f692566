/*
 * Checks the WXSS parser from source text to finished sheet, mostly by comparing text dumps with
 * expected strings. Media queries, env() and calc() are settled while parsing, against a global
 * environment, so tests that need other values install a context before they parse and the fixture
 * restores the default around each test. Further tests cover single values, appending to an
 * existing sheet, declaration order in long blocks, sheet identities and a sample file. Font faces
 * have a second path: besides landing in the sheet, they are sent to a global load queue that the
 * tests replace or drain.
 */
#include "engine/parser/wxss/calc_env.h"
#include "engine/parser/wxss/font_load_queue.h"
#include "engine/parser/wxss/parser.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>

namespace zrv::wxss {
namespace {

// Folds a failed parse into the returned text, so one string comparison covers sheets and errors
// alike. The "error: " prefix keeps a message from passing for a dump.
std::string dump_of(std::string_view source)
{
    auto sheet = WxssParser(source).parse();
    if (sheet.is_error()) return "error: " + sheet.error().message;
    return sheet->dump();
}

// Values are read under the default environment unless a case says otherwise.
class WxssParserTest : public testing::Test {
protected:
    // The context is global, so it is reset on both sides: before, against what other code left
    // behind, and after, because a test that stops at a fatal assertion does not reach any cleanup
    // of its own.
    void SetUp() override { calc_env::set_env_context(EnvContext {}); }
    void TearDown() override { calc_env::set_env_context(EnvContext {}); }
};

// Declarations are dumped in name order, not source order, which is why `.x{width:...;height:...}`
// lists height first. Rules, in contrast, keep their source order and are numbered from 0.
// Keyframes, font faces and imports have lines of their own, without a rule number.
TEST_F(WxssParserTest, DumpsSheets)
{
    // The rows fix how far damage spreads. A declaration without a colon costs just itself, an
    // unfinished last rule costs that rule, but text followed by a stray brace or semicolon fails
    // the whole sheet. In the keyframes offsets row, 150% is clamped to 1 and -10% to 0, while
    // `fifty%` is dropped, so three steps remain out of four selectors.
    struct Case {
        const char* name;
        const char* source;
        const char* dump;
    } cases[] = {
        { "source order", "a{color:red}b{color:blue}",
            "rule 0 `a` selectors=1 specificity=1\n  color: Color(255,0,0,255)\n"
            "rule 1 `b` selectors=1 specificity=1\n  color: Color(0,0,255,255)\n" },
        { "last declaration wins and drops the flag",
            "a { color: red; color: blue !important; color: green }",
            "rule 0 `a` selectors=1 specificity=1\n  color: Color(0,128,0,255)\n" },
        { "important kept", ".x{width:10rpx ! IMPORTANT;height:5px!important}",
            "rule 0 `.x` selectors=1 specificity=100\n  height: Length(5, Px) !important\n"
            "  width: Length(10, Rpx) !important\n" },
        { "space before unit is text", "a { width: 10 px }",
            "rule 0 `a` selectors=1 specificity=1\n  width: Text(\"10 px\")\n" },
        { "comment stays in value", "a { color: red /* note */ }",
            "rule 0 `a` selectors=1 specificity=1\n  color: Text(\"red /* note */\")\n" },
        { "comments between rules", "/* a */ a /* b */ { /* c */ color : red ; } /* end",
            "rule 0 `a /* b */` selectors=1 specificity=2\n  color: Color(255,0,0,255)\n" },
        { "declaration without colon dropped", "a{color red}",
            "rule 0 `a` selectors=1 specificity=1\n" },
        { "semicolon inside parentheses", "a{background:url(a;b.png);color:red}",
            "rule 0 `a` selectors=1 specificity=1\n  background: Text(\"url(a;b.png)\")\n  color: "
            "Color(255,0,0,255)\n" },
        // Quoted texts belong to the value whatever they hold; an unclosed one ends with its
        // line, so the block still ends at its brace.
        { "braces and semicolons in quotes", R"(a{content:"}";color:red} b{content:'{ x; }'})",
            "rule 0 `a` selectors=1 specificity=1\n  color: Color(255,0,0,255)\n"
            R"(  content: Text(""}""))"
            "\nrule 1 `b` selectors=1 specificity=1\n"
            R"(  content: Text("'{ x; }'"))"
            "\n" },
        { "escaped quote in quotes", R"(a{content:"\"}";width:1px})",
            "rule 0 `a` selectors=1 specificity=1\n"
            R"(  content: Text(""\"}""))"
            "\n  width: Length(1, Px)\n" },
        { "unclosed quote ends with its line", "a{content:\"x\n}b{width:1px}",
            "rule 0 `a` selectors=1 specificity=1\n"
            R"(  content: Text(""x"))"
            "\nrule 1 `b` selectors=1 specificity=1\n  width: Length(1, Px)\n" },
        // A stray ')' must not leave the value open until the end of the sheet.
        { "stray closing parenthesis", "a{width:1px);height:2px}",
            "rule 0 `a` selectors=1 specificity=1\n  height: Length(2, Px)\n  width: "
            "Text(\"1px)\")\n" },
        { "rule with no parsable selector stays", ". {color:red}",
            "rule 0 `.` selectors=0\n  color: Color(255,0,0,255)\n" },
        { "charset skipped", "@charset 'utf-8'; a{}", "rule 0 `a` selectors=1 specificity=1\n" },
        { "unknown block at-rule skipped", "@supports (x:y) { a { b: c } } p{}",
            "rule 0 `p` selectors=1 specificity=1\n" },
        { "import with url and quotes", "@import url('a.wxss');\n@import \"b.wxss\"\np{}",
            "rule 0 `p` selectors=1 specificity=1\nimport `a.wxss`\nimport `b.wxss`\n" },
        { "unquoted import skipped", "@import url(a.wxss); p{}",
            "rule 0 `p` selectors=1 specificity=1\n" },
        { "keyframes sorted", "@keyframes spin { to { opacity: 1 } from { opacity: 0 } }",
            "keyframes spin\n  0: opacity=Number(0)\n  1: opacity=Number(1)\n" },
        { "keyframes offsets",
            "@-webkit-keyframes k { 50%, 150% { left: 0 } -10% { left: 1px } fifty% { left: 2px } "
            "}",
            "keyframes k\n  0: left=Length(1, Px)\n  0.5: left=Length(0, Px)\n  1: left=Length(0, "
            "Px)\n" },
        { "keyframes drop important", "@keyframes k { 50% { opacity: 1 !important; left: 0 } }",
            "keyframes k\n  0.5: left=Length(0, Px)\n" },
        { "keyframes without brace skipped", "@keyframes k; a{}",
            "rule 0 `a` selectors=1 specificity=1\n" },
        { "keyframes abandoned at bad step", "@keyframes k { 10% } a{}",
            "rule 0 `a` selectors=1 specificity=1\n" },
        { "font face", "@font-face { font-family: 'F'; src: url('f.ttf') format('truetype'); }",
            "font-face `F` `f.ttf`\n" },
        { "font face without source", "@font-face { font-family: F } .a { color: red }",
            "rule 0 `.a` selectors=1 specificity=100\n  color: Color(255,0,0,255)\n" },
        // An unfinished last rule, as an editor saves one being typed, is dropped alone.
        { "selector alone dropped", "a", "" },
        { "unfinished last rule dropped", ".a{color:red} .b",
            "rule 0 `.a` selectors=1 specificity=100\n  color: Color(255,0,0,255)\n" },
        { "selector before a stray brace fails", "a{} b } c{}",
            "error: Expected '{' after selector 'b'" },
        { "star hack fails the sheet", "a{*zoom: 1; color: red}",
            "error: Expected '{' after selector '*zoom: 1; color: red'" },
        { "double semicolon fails the sheet", "a{color:red;;}",
            "error: Expected '{' after selector ';'" },
        // A '{' or '}' with no selector before it is stepped over instead of read forever.
        { "stray brace block", "{color:red} a{color:blue}",
            "rule 0 `a` selectors=1 specificity=1\n  color: Color(0,0,255,255)\n" },
        { "stray closing brace", "} a{}", "rule 0 `a` selectors=1 specificity=1\n" },
        { "lone opening brace", "{", "" },
        { "unicode white space",
            "\xe3\x80\x80"
            "a\xc2\xa0{\xe2\x80\x83width:1px}",
            "rule 0 `a` selectors=1 specificity=1\n  width: Length(1, Px)\n" },
        // Byte-order marks at the start of each joined file: an at-rule after one is still
        // read as the at-rule.
        { "byte-order marks before items",
            "\xef\xbb\xbf@import 'a.wxss';\n.a{color:red}\n\xef\xbb\xbf@media (max-width: 10px) "
            "{ .b { color: blue } }\n\xef\xbb\xbf.c{color:red}",
            "rule 0 `.a` selectors=1 specificity=100\n  color: Color(255,0,0,255)\n"
            "rule 1 `.c` selectors=1 specificity=100\n  color: Color(255,0,0,255)\nimport "
            "`a.wxss`\n" },
        { "invalid utf8", "a\xff{width:1px}",
            "rule 0 `a\xef\xbf\xbd` selectors=1 specificity=1\n  width: Length(1, Px)\n" },
        { "invalid utf8 in a value", "a{content:\"x\xfey\";width:1px}",
            "rule 0 `a` selectors=1 specificity=1\n"
            "  content: Text(\"\"x\xef\xbf\xbdy\"\")\n  width: Length(1, Px)\n" },
        // Names, values and selectors are read from the source's bytes: characters of two,
        // three and four bytes before them and inside them, at the top and in a nested block.
        { "wide characters",
            "/* \xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80 */ .a\xc3\xa9{content:\"\xe4\xb8\xad"
            "\xf0\x9f\x98\x80\";width:1px}\n@media (min-width: 1px) { .b { font-family: "
            "\"\xe5\xad\x97\" } }\n.c{color:red}",
            "rule 0 `.a\xc3\xa9` selectors=1 specificity=100\n"
            "  content: Text(\"\"\xe4\xb8\xad\xf0\x9f\x98\x80\"\")\n  width: Length(1, Px)\n"
            "rule 1 `.b` selectors=1 specificity=100\n  font-family: Text(\"\"\xe5\xad\x97\"\")\n"
            "rule 2 `.c` selectors=1 specificity=100\n  color: Color(255,0,0,255)\n" },
    };
    // The trace names the row in a failure message, and the non-fatal check lets the remaining
    // rows run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump_of(c.source), c.dump);
    }
}

// The property takes part in the reading: a bare 100 is a pixel length for width, while 1.5 stays
// a number for line-height, and a custom property such as `--main` keeps its text. Values that
// cannot be typed come back as Text with their source spelling, so nothing is lost for a later
// reader.
TEST_F(WxssParserTest, ParsesValues)
{
    // The left inset is not set here. It counts as zero inside calc() and in a shorthand, where it
    // becomes `0px`, yet a lone env() of it stays as text.
    EnvContext context;
    context.safe_bottom = 34;
    context.safe_top = 20;
    // At 375 wide, 1px is 2rpx. So `calc(100rpx + env(safe-area-inset-bottom))` turns the 34px
    // inset into 68rpx and gives 168rpx, and 20rpx plus the same inset gives 88rpx.
    context.viewport_width = 375;
    // Has to come before the loop, since env() is replaced by its number during parse_value and
    // not when the value is used.
    calc_env::set_env_context(context);
    // Some rows rest on number limits: an alpha of 0.1 is 25.5 out of 255 and rounds to 26, and
    // 1e39 is beyond the range of a float, so it becomes infinity instead of being rejected. A sum
    // folds when its units can be joined, so `100% - 20px` stays text.
    struct Case {
        const char* property;
        const char* value;
        const char* expected;
    } cases[] = {
        { "width", "10rpx", "Length(10, Rpx)" },
        { "width", "100", "Length(100, Px)" },
        { "width", "50%", "Length(50, Percent)" },
        { "width", "2em", "Length(2, Em)" },
        { "width", "2rem", "Length(2, Rem)" },
        { "width", "3vw", "Length(3, Vw)" },
        { "width", "3vh", "Length(3, Vh)" },
        { "width", "10pxpx", "Length(10, Px)" },
        { "width", "px", "Text(\"px\")" },
        { "width", "auto", "Auto" },
        { "width", "AUTO", "Text(\"AUTO\")" },
        { "display", "none", "None" },
        { "line-height", "1.5", "Number(1.5)" },
        { "line-height", "20px", "Length(20, Px)" },
        { "opacity", ".5", "Number(0.5)" },
        { "z-index", "+3", "Number(3)" },
        { "color", "#f00", "Color(255,0,0,255)" },
        { "color", "rgba(0,0,0,0.1)", "Color(0,0,0,26)" },
        { "color", "hsl(0,100%,50%)", "Text(\"hsl(0,100%,50%)\")" },
        { "color", "Red", "Color(255,0,0,255)" },
        { "color", "#zzz", "Text(\"#zzz\")" },
        { "background", "linear-gradient(red, blue)", "Text(\"linear-gradient(red, blue)\")" },
        { "color", "inherit", "Text(\"inherit\")" },
        { "--main", "10px", "Text(\"10px\")" },
        { "width", "var(--w)", "Text(\"var(--w)\")" },
        { "width", "", "Text(\"\")" },
        { "width", "calc(10px + 5)", "Length(15, Px)" },
        { "width", "calc(10px * 2)", "Text(\"calc(10px * 2)\")" },
        { "width", "calc(100% - 20px)", "Text(\"calc(100% - 20px)\")" },
        { "width", "calc(10px + 5px)", "Length(15, Px)" },
        { "width", "calc(10px - 5px -)", "Length(5, Px)" },
        { "width", "calc()", "Text(\"calc()\")" },
        { "width", "calc(10vw - 2vw)", "Length(8, Vw)" },
        { "padding-bottom", "calc(10px + env(safe-area-inset-bottom))", "Length(44, Px)" },
        { "padding-bottom", "calc(100rpx + env(safe-area-inset-bottom))", "Length(168, Rpx)" },
        { "padding-bottom", "calc(2vw + env(safe-area-inset-bottom))",
            "Text(\"calc(2vw + env(safe-area-inset-bottom))\")" },
        { "padding-bottom", "calc(env(safe-area-inset-left))", "Number(0)" },
        { "padding-top", "env(safe-area-inset-top)", "Length(20, Px)" },
        { "padding-top", "constant(safe-area-inset-top)", "Length(20, Px)" },
        { "padding-left", "env(safe-area-inset-left)", "Text(\"env(safe-area-inset-left)\")" },
        { "width", "1e3px", "Length(1000, Px)" },
        // The env() and calc() parts of a value of several parts (a box shorthand) are settled
        // as a whole value's are; a part that does not fold stays as written.
        { "padding", "10px 20px calc(10px + env(safe-area-inset-bottom))",
            "Text(\"10px 20px 44px\")" },
        { "padding", "0 0 env(safe-area-inset-bottom)", "Text(\"0 0 34px\")" },
        { "padding", "0 env(safe-area-inset-left) 0", "Text(\"0 0px 0\")" },
        { "margin", "0 auto calc(20rpx + env(safe-area-inset-bottom))", "Text(\"0 auto 88rpx\")" },
        { "padding", "calc(2px + 4px)  5px", "Text(\"6px 5px\")" },
        { "padding", "calc(100% - 20px) 5px", "Text(\"calc(100% - 20px) 5px\")" },
        { "box-shadow", "0 0 4px rgba(0, 0, 0, .1)", "Text(\"0 0 4px rgba(0, 0, 0, .1)\")" },
        { "transform", "translateY(calc(10px + 5px)) scale(2)",
            "Text(\"translateY(calc(10px + 5px)) scale(2)\")" },
        // Units in any letter case.
        { "width", "1PX", "Length(1, Px)" },
        { "width", "10RPX", "Length(10, Rpx)" },
        { "width", "2Em", "Length(2, Em)" },
        { "width", "2REM", "Length(2, Rem)" },
        { "width", "3Vw", "Length(3, Vw)" },
        { "width", "3VH", "Length(3, Vh)" },
        { "width", "calc(1PX + 2px)", "Length(3, Px)" },
        { "width", "1e39px", "Length(inf, Px)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property) + ": " + c.value);
        // Calls the static entry point directly, without a sheet around the value, so the result
        // does not depend on block or declaration scanning.
        EXPECT_EQ(WxssParser::parse_value(c.property, c.value).dump(), c.expected);
    }
    // Reads the parser's own text as a length and returns the number and its unit separately, with
    // rpx left unconverted.
    EXPECT_EQ(WxssParser("12rpx").parse_length_value(), (std::pair { 12.0f, LengthUnit::Rpx }));
}

// The flag counts only at the end of the text, in any letter case and with spaces allowed after
// the `!`. A longer word such as `!importantx` leaves the text whole. The value loses its trailing
// spaces either way, and may end up empty when the flag stands alone.
TEST_F(WxssParserTest, SplitsImportant)
{
    struct Case {
        const char* text;
        const char* value;
        bool important;
    } cases[] = {
        { "red ! IMPORTANT", "red", true },
        { "red!important", "red", true },
        { "red !importantx", "red !importantx", false },
        { "red  ", "red", false },
        { "!important", "", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto [value, important] = split_important(c.text);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(important, c.important);
    }
}

// Media queries decide at parse time which rules enter the sheet. The same source therefore gives
// different sheets under different contexts, and a sheet already parsed does not follow a later
// change of viewport.
TEST_F(WxssParserTest, MediaBlocksFollowTheEnvironment)
{
    const char* source = "@media (min-width: 400px) { .x { color: red } } .y{}";
    // The default viewport fails the 400px minimum, so `.x` leaves no trace and `.y` takes index
    // 0. In the wide case below `.x` is kept and `.y` moves to 1.
    EXPECT_EQ(dump_of(source), "rule 0 `.y` selectors=1 specificity=100\n");
    EnvContext wide;
    wide.viewport_width = 800;
    calc_env::set_env_context(wide);
    EXPECT_EQ(dump_of(source),
        "rule 0 `.x` selectors=1 specificity=100\n  color: Color(255,0,0,255)\nrule 1 `.y` "
        "selectors=1 specificity=100\n");
    // Nested blocks, keyframes and errors inside a matching block.
    EXPECT_EQ(
        dump_of(
            "@media screen { @media (min-width: 1px) { a{} } @keyframes k { to { left: 0 } } }"),
        "rule 0 `a` selectors=1 specificity=1\nkeyframes k\n  1: left=Length(0, Px)\n");
    // A selector without a block at the end of a matching media block is dropped like one at the
    // end of a sheet. The parser must stop at the closing brace here, or `a{}` would be swallowed
    // with it.
    EXPECT_EQ(dump_of("@media screen { b } a{}"), "rule 0 `a` selectors=1 specificity=1\n");
    // A block whose query fails is skipped as a whole, so its unfinished content cannot raise an
    // error.
    EXPECT_EQ(dump_of("@media print { b } a{}"), "rule 0 `a` selectors=1 specificity=1\n");
    // Without a block the at-rule ends at its semicolon, and the rule after it is read normally.
    EXPECT_EQ(dump_of("@media screen; a{}"), "rule 0 `a` selectors=1 specificity=1\n");
}

// Nested blocks are limited in depth, so that hostile or broken input cannot drive the parser
// arbitrarily deep. Past the limit the content is discarded without an error, and parsing resumes
// after the outermost block. The test places the limit between 2 and 200 levels without fixing its
// exact value.
TEST_F(WxssParserTest, DropsMediaNestedTooDeep)
{
    std::string source;
    for (int i = 0; i < 200; ++i)
        source += "@media screen {";
    source += "a{color:red}";
    // As many closers as openers: with one too few, `b{}` would still lie inside a media block and
    // the test would no longer show that parsing resumes at the top level.
    for (int i = 0; i < 200; ++i)
        source += "}";
    source += " b{}";
    EXPECT_EQ(dump_of(source), "rule 0 `b` selectors=1 specificity=1\n");

    // Two levels of nesting must still work, which shows that the drop above comes from the depth
    // and not from nesting as such.
    std::string shallow = "@media screen { @media screen { a{} } }";
    EXPECT_EQ(dump_of(shallow), "rule 0 `a` selectors=1 specificity=1\n");
}

// parse_into appends to the caller's sheet, so several sources can share one run of rules. A
// failure does not roll back: rules completed before the error stay, and the caller must look at
// the result to know that the sheet is partial.
TEST_F(WxssParserTest, ParseIntoContinuesSourceOrderAndKeepsPartialWork)
{
    StyleSheet sheet;
    ASSERT_TRUE(WxssParser("a{}").parse_into(sheet).is_ok());
    ASSERT_TRUE(WxssParser("b{}").parse_into(sheet).is_ok());
    // `c{}` is complete and is added. `d` then meets a brace where its block should open, so
    // parsing stops and `e{}` is not reached, which leaves a, b and c.
    auto failed = WxssParser("c{} d } e{}").parse_into(sheet);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message, "Expected '{' after selector 'd'");
    ASSERT_EQ(sheet.rules.size(), 3u);
    EXPECT_EQ(sheet.rules[2].selector_text, "c");
}

// Declarations are sorted once per block: a long block in descending name order used to
// move the whole vector on every insertion. The last declaration of a name decides its
// value and its flag.
TEST_F(WxssParserTest, LongBlockInAnyOrderKeepsTheLastOfEachName)
{
    // The number is padded to five digits so that name order equals numeric order. Counting from
    // 3000 down to 1 then gives strictly descending names, the reverse of the stored order. Custom
    // properties keep their values as text, which lets text_value read them back.
    std::string source = ".a{";
    for (int i = 3000; i > 0; --i)
        source += fmt::format("--p{:05}:{}px;", i, i);
    // Name 7 goes from 7px to a flagged 1px. Name 2 first gets a flagged 2px and then a plain 5px,
    // which must clear the flag as well as replace the value.
    source += "--p00007:1px !important;--p00002:2px !important;--p00002:5px;}";
    const StyleSheet sheet = WxssParser(source).parse().release_value();
    ASSERT_EQ(sheet.rules.size(), 1u);
    const Declarations& d = sheet.rules[0].declarations;
    // 3003 declarations were written, and the three repeats fold into names already present.
    ASSERT_EQ(d.size(), 3000u);
    std::string previous;
    for (const auto& [name, value] : d) {
        // A strict comparison proves order and uniqueness at once, since a repeated name would
        // compare equal. The empty starting string sorts before the first name.
        EXPECT_LT(previous, name);
        previous = name;
    }
    EXPECT_EQ(d.find("--p00007")->text_value(), "1px");
    EXPECT_EQ(d.find("--p00002")->text_value(), "5px");
    EXPECT_EQ(d.find("--p03000")->text_value(), "3000px");
    EXPECT_TRUE(sheet.rules[0].important.contains("--p00007"));
    EXPECT_FALSE(sheet.rules[0].important.contains("--p00002"));
    // The exact size shows that no flag was left on any of the other names.
    EXPECT_EQ(sheet.rules[0].important.size(), 1u);
}

// Font requests leave the parser as it reads, through a global queue, in addition to being stored
// in the sheet. The test first watches an installed queue, then the recording one that takes over
// when none is installed, and last the limit on what that one keeps.
TEST_F(WxssParserTest, FontFacesReachTheLoadQueue)
{
    // Lives on the stack of this test while the global queue refers to it, so it has to be
    // uninstalled before the test returns.
    class Capture final : public FontLoadQueue {
    public:
        void load(uint64_t task_id, std::string family, std::string source) override
        {
            calls.push_back(std::to_string(task_id) + " " + family + " " + source);
        }
        std::vector<std::string> calls;
    } capture;
    install_font_load_queue(&capture);
    // The three faces cover spaces inside the quotes, a missing family and upper-case descriptor
    // names. The second has a source but no family, so it reaches neither the queue nor the sheet,
    // and two faces remain.
    auto sheet = WxssParser("@font-face { font-family: \" My Font \"; src: url( \"a.ttf\" ); }"
                            "@font-face { src: url(b.ttf) } @font-face { FONT-FAMILY: 'G'; SRC: "
                            "url('https://x/g.otf') }")
                     .parse();
    // Comes before the fatal assertion below. If that assertion returned early with the queue
    // still installed, later parses would call into a destroyed object.
    install_font_load_queue(nullptr);
    ASSERT_TRUE(sheet.is_ok());
    EXPECT_EQ(
        capture.calls, (std::vector<std::string> { "0 My Font a.ttf", "0 G https://x/g.otf" }));
    EXPECT_EQ(sheet->font_faces.size(), 2u);

    // Without an installed loader the requests are recorded for a later one.
    (void)recording_font_load_queue().take_requests();
    // The recording queue is shared by the whole process, and earlier tests that parse font faces
    // may have filled it. Draining it first makes the count of one below exact.
    ASSERT_TRUE(WxssParser("@font-face{font-family:F;src:url(f.ttf)}").parse().is_ok());
    auto recorded = recording_font_load_queue().take_requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].family, "F");
    EXPECT_EQ(recorded[0].source, "f.ttf");

    // Nobody collecting must not mean growing for ever.
    std::string many;
    // Ten requests above the limit, so an unlimited queue would show a larger count. The requests
    // are identical: the test fixes how many are kept, not which.
    for (size_t i = 0; i < RecordingFontLoadQueue::kMaxRequests + 10; ++i)
        many += "@font-face{font-family:F;src:url(f.ttf)}";
    ASSERT_TRUE(WxssParser(many).parse().is_ok());
    EXPECT_EQ(
        recording_font_load_queue().take_requests().size(), RecordingFontLoadQueue::kMaxRequests);
}

// An id stands for one sheet object and not for its content. A copy takes over the rules but gets
// an id of its own, so results stored under the id of the original cannot be mistaken for those of
// a copy that is changed later.
TEST_F(WxssParserTest, SheetsGetFreshIdentities)
{
    StyleSheet a;
    StyleSheet b;
    EXPECT_NE(a.id(), b.id());
    EXPECT_NE(a.id().value, 0u);
    a.rules.push_back(StyleRule::make("x", {}));
    StyleSheet copy = a;
    EXPECT_NE(copy.id(), a.id());
    EXPECT_EQ(copy.rules.size(), 1u);
}

TEST_F(WxssParserTest, MatchesReviewedDumpOfSampleSheet)
{
    // Reads in binary mode so that line endings reach the comparison unchanged. A file that cannot
    // be opened gives an empty string, not an error.
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    const std::string dir = std::string(ZRV_FIXTURES_DIR) + "/wxss/";
    std::string source = read(dir + "sample.wxss");
    // An empty source dumps as an empty string, so if both files were missing the comparison below
    // would pass without testing anything. This stops the test first.
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(dump_of(source), read(dir + "sample.dump"));
}

} // namespace
} // namespace zrv::wxss

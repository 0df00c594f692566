/*
 * Feeds source text to the JSON, CSS, JS and WXML formatters and compares the whole output with
 * the text wanted. The CSS, JS and WXML functions map a string to a string, so their tables share
 * one helper that also formats the result again. JSON formatting can fail, so its tests unwrap a
 * result and look at the error's line and message. Further tests cover the choice of formatter by
 * path, the trimming and line helpers, and very deep nesting.
 */
#include "app/core/app/u8.h"
#include "app/core/editor/format.h"

#include <gtest/gtest.h>

namespace zrv::editor {
namespace {

struct Case {
    const char* name;
    const char* in;
    const char* out;
};

// Each case's result, and formatting that result again must change nothing.
void expect_cases(QString (*format)(const QString&), std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString once = format(u8(c.in));
        EXPECT_EQ(once.toStdString(), std::string(c.out));
        // The second pass starts from the real first output, not from the expected text, so it
        // still tells something when the check above fails.
        EXPECT_EQ(format(once).toStdString(), once.toStdString()) << "not idempotent";
    }
}

// Only the last path segment counts, so dir.js/file has no extension, and letter case is ignored.
TEST(Format, DispatchesByLowerCaseExtension)
{
    struct Dispatch {
        const char* path;
        bool can;
    };
    const Dispatch cases[] = { { "a.json", true }, { "pages/index/index.WXSS", true },
        { "a.css", true }, { "a.wxml", true }, { "a.js", true }, { "m.wxs", true },
        { "README", false }, { "a.md", false }, { "dir.js/file", false }, { "a.ts", false } };
    for (const Dispatch& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(can_format(u8(c.path)), c.can);
    }
    EXPECT_EQ(format_code(u8("a.WXSS"), u8(".a{b:c}")).value(), u8(".a {\n  b: c;\n}\n"));
    // An unknown extension is no error: the text comes back as it was, trailing blanks and CRLF
    // included.
    EXPECT_EQ(format_code(u8("notes.txt"), u8("  x  \r\n")).value(), u8("  x  \r\n"));
    // A wxs file follows the JS rules: b() moves in by two spaces and a final line feed is added,
    // while if(a){ keeps its tight spacing.
    EXPECT_EQ(format_code(u8("a.wxs"), u8("if(a){\nb()\n}")).value(), u8("if(a){\n  b()\n}\n"));
}

TEST(Format, TrimsTheFullWhiteSpaceSetAndFinishesLines)
{
    EXPECT_EQ(trim_text(u8("\uFEFF\u3000 a b\u00A0\u2028\t")), u8("a b"));
    EXPECT_EQ(trim_right(u8("  a \u202F")), u8("  a"));
    // Blank lines at the end are dropped, those at the start or in the middle stay: six lines in,
    // four out, closed by one line feed.
    EXPECT_EQ(
        finish_lines({ u8(""), u8("a"), u8(""), u8("b"), u8(" "), u8("\t") }), u8("\na\n\nb\n"));
    EXPECT_EQ(finish_lines({ u8("  "), u8("") }), QString());
    // Carriage returns directly before a line feed or at the end vanish, so \r\r\n becomes one \n.
    // The one between b and c is kept.
    EXPECT_EQ(unify_line_feeds(u8("a\r\nb\rc\r\r\nd\r")), u8("a\nb\rc\nd"));
}

TEST(Format, JsonIsRewrittenCanonically)
{
    struct Json {
        const char* name;
        const char* in;
        const char* out;
    };
    // Numbers written with a fraction or exponent are printed again as doubles, so 1e2 becomes
    // 100.0, while plain integers keep their digits. Escapes JSON does not need are decoded, such
    // as \/ to a bare slash, but control characters stay escaped, in lower-case hex. For the huge
    // integer the whole text is returned as it came, so not even a final line feed is added.
    const Json cases[] = {
        { "layout", "{\"a\":1,\"b\":[]}", "{\n  \"a\": 1,\n  \"b\": []\n}\n" },
        { "nested", "[{\"x\":{}},[1,[2]]]",
            "[\n  {\n    \"x\": {}\n  },\n  [\n    1,\n    [\n      2\n    ]\n  ]\n]\n" },
        { "duplicate key keeps first place, last value", "{\"a\":1,\"b\":2,\"a\":3}",
            "{\n  \"a\": 3,\n  \"b\": 2\n}\n" },
        { "numbers", "[1e2,1.50,-0.0,1e-7,1e21,0.000001,123456789012345678,-5,1.5e300]",
            "[\n  100.0,\n  1.5,\n  -0.0,\n  1e-7,\n  1e+21,\n  0.000001,\n  "
            "123456789012345678,\n  -5,\n  1.5e+300\n]\n" },
        { "escapes", "\"\\u0001\\b\\t\\n\\f\\r\\\"\\\\\\/\\u00e9中\\u001F\"",
            "\"\\u0001\\b\\t\\n\\f\\r\\\"\\\\/é中\\u001f\"\n" },
        { "scalars and BOM", "\xEF\xBB\xBF true ", "true\n" },
        // Digits a double cannot hold are not rewritten.
        { "huge integer kept", "{\"n\": 123456789012345678901234567890}",
            "{\"n\": 123456789012345678901234567890}" },
    };
    for (const Json& c : cases) {
        SCOPED_TRACE(c.name);
        const auto once = format_json(u8(c.in));
        // value() is read right below, so an error has to end the test here, with its text in the
        // message.
        ASSERT_TRUE(once.is_ok()) << once.error().text().toStdString();
        EXPECT_EQ(once.value().toStdString(), std::string(c.out));
        EXPECT_EQ(format_json(once.value()).value(), once.value());
    }
}

TEST(Format, JsonFaultsNameTheirLine)
{
    struct Fault {
        const char* in;
        int line;
    };
    const Fault cases[] = { { "{\n\"a\": 1,\n}", 3 }, { "{\"a\":1,}", 1 }, { "", 1 },
        { "[1,\n2\n", 3 }, { "{\n  // note\n}", 2 }, { "[1]\n\n x", 3 }, { "\"中文\n\"", 1 } };
    for (const Fault& c : cases) {
        SCOPED_TRACE(c.in);
        const auto result = format_code(u8("app.json"), u8(c.in));
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().line, c.line);
        EXPECT_FALSE(result.error().message.isEmpty());
        // The JSON library's own exception tag must not reach the message.
        EXPECT_FALSE(result.error().message.contains(u8("json.exception")));
        EXPECT_TRUE(result.error().text().startsWith(u8("JSON line %1: ").arg(c.line)));
    }
}

TEST(Format, JsonNumberText)
{
    // Fixed notation runs from 1e-6 up to below 1e21, the same switch points as in JavaScript;
    // outside that range an exponent is used, with a plus sign when positive. Whole values in
    // fixed notation get .0, so they still read as floating point. The last small value, 5e-324,
    // is the smallest double above zero.
    const std::pair<double, const char*> cases[]
        = { { 100, "100.0" }, { 1.5, "1.5" }, { 0.1, "0.1" }, { 1e-7, "1e-7" },
              { 1.25e-7, "1.25e-7" }, { 1e21, "1e+21" }, { 1e20, "100000000000000000000.0" },
              { 1e-6, "0.000001" }, { -2.5e22, "-2.5e+22" }, { 5e-324, "5e-324" }, { 0.0, "0.0" } };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(json_number_text(value), text) << value;
}

// Braces set the indent, two spaces a level. Strings and parentheses are passed over whole:
// otherwise the semicolon in the data URL would cut the value in two, and the brace inside content
// would open a block.
TEST(Format, CssRules)
{
    // One row traced: .a{a : b:c;;} splits at its first colon into a and b:c, and the empty piece
    // between the semicolons is dropped. A last declaration without a semicolon gains one, but
    // @apply --x ended by the brace does not. Broken input is laid out, not repaired: an extra
    // closing brace gets its own line, and a block left open stays open.
    expect_cases(format_css,
        {
            { "empty", "", "" },
            { "white space only", " \n\t\n ", "" },
            { "declarations", ".a{color:red;background : url(x.png)  no-repeat}",
                ".a {\n  color: red;\n  background: url(x.png) no-repeat;\n}\n" },
            // An unquoted data URL keeps its semicolon; a quoted one is a string anyway.
            { "semicolon inside parentheses",
                ".a{background:url(data:image/png;base64,AAA=);b:url('x;y')}",
                ".a {\n  background: url(data:image/png;base64,AAA=);\n  b: url('x;y');\n}\n" },
            { "empty lines between rules shrink to one", ".a{}\n\n\n\n.b{}\n.c{\n\n  x:1;\n\n}\n",
                ".a {\n}\n\n.b {\n}\n.c {\n  x: 1;\n}\n" },
            { "comments", ".a{ /* first */\n  margin: 0; /* note */\n  /* own */\n  x:1}",
                ".a {\n  /* first */\n  margin: 0; /* note */\n  /* own */\n  x: 1;\n}\n" },
            { "at-rules", "@import 'common.wxss';\n@media screen and (max-width:100px){.a{b:c}}",
                "@import 'common.wxss';\n@media screen and (max-width:100px) {\n  .a {\n"
                "    b: c;\n  }\n}\n" },
            { "at-rule closed by a brace", ".a{@apply --x}", ".a {\n  @apply --x\n}\n" },
            { "selectors", ".a,.b>.c+ .d~.e{}\n:nth-child(2n+1),[data-x~=\"a,b\"]{}",
                ".a, .b > .c + .d ~ .e {\n}\n:nth-child(2n+1), [data-x~=\"a,b\"] {\n}\n" },
            { "brace without selector", "{a:b}", " {\n  a: b;\n}\n" },
            { "extra closing brace", "}\n.a{}", "}\n.a {\n}\n" },
            { "only the first top-level colon splits", ".a{a : b:c;;}", ".a {\n  a: b:c;\n}\n" },
            { "strings hide braces", ".a::after{content:\"{;}\"}",
                ".a::after {\n  content: \"{;}\";\n}\n" },
            { "unterminated comment and trailing text", ".a{b:c}\nleft over",
                ".a {\n  b: c;\n}\nleft over\n" },
            { "unterminated comment", ".a{\n/* open", ".a {\n  /* open\n" },
            { "keyframes", "@keyframes spin{from{transform:rotate(0)}to{transform:rotate(360deg)}}",
                "@keyframes spin {\n  from {\n    transform: rotate(0);\n  }\n  to {\n"
                "    transform: rotate(360deg);\n  }\n}\n" },
            { "CRLF and BOM", "\xEF\xBB\xBF.a{\r\n b:c\r\n}\r\n", ".a {\n  b: c;\n}\n" },
        });
}

TEST(Format, JsReindents)
{
    // Brackets opened on one line count as one step: after f({ the next line moves in by two, not
    // four, and a line beginning with ]}) returns to the margin of f({. A slash is a division
    // after a value but starts a regex after = or return; taken wrongly, the brace in /[/{]+/
    // would shift later lines. Lines that begin inside a template's text are left alone, as their
    // blanks are part of the string, but lines inside ${ } are code and get indented.
    expect_cases(format_js,
        {
            { "inner spacing kept", "if (x) { foo(); }\nbar()", "if (x) { foo(); }\nbar()\n" },
            { "switch", "switch (k) {\ncase 1:\na();\ndefault:\nb()\n}",
                "switch (k) {\n  case 1:\n    a();\n  default:\n    b()\n}\n" },
            { "chain", "promise\n.then(f)\n.catch(e => {\nlog(e)\n})",
                "promise\n  .then(f)\n  .catch(e => {\n    log(e)\n  })\n" },
            { "spread is no member access", "f(\n...args\n)", "f(\n  ...args\n)\n" },
            { "conditional", "x = c\n? 1\n: 2", "x = c\n  ? 1\n  : 2\n" },
            { "doc comment", "function f() {\n/**\n* a\n   text\n*/\n}",
                "function f() {\n  /**\n   * a\n   text\n   */\n}\n" },
            { "template lines kept", "const s = `a  \n    b  \n  ${x}`;\ny()",
                "const s = `a  \n    b  \n  ${x}`;\ny()\n" },
            { "line begins inside a substitution", "  const s = `${\nfoo(\n)}`",
                "const s = `${\n  foo(\n)}`\n" },
            { "string continuation", "var s = 'a\\\n   b';\n  c()", "var s = 'a\\\n   b';\nc()\n" },
            { "division and regexes", "a = b / c; {\nx = /[/{]+/g; {\nreturn /}/\n}\n}\nz",
                "a = b / c; {\n  x = /[/{]+/g; {\n    return /}/\n  }\n}\nz\n" },
            { "regex at the start", "/{/.test(a)\nb", "/{/.test(a)\nb\n" },
            { "brackets in strings and comments", "a('{', \"[\", `(`) // {\nb /* { */\nc",
                "a('{', \"[\", `(`) // {\nb /* { */\nc\n" },
            { "empty lines", "\n\n\na()\n\n\n\nb()\n\n\n", "a()\n\nb()\n" },
            { "more closers than openers", "})\n]\nx", "})\n]\nx\n" },
            { "closers line up", "f({\na: [\n1,\n]});\nif (a) {\nb()\n} else {\nc()\n}",
                "f({\n  a: [\n    1,\n]});\nif (a) {\n  b()\n} else {\n  c()\n}\n" },
            { "trailing blanks inside a template", "x = `a   \nb`", "x = `a   \nb`\n" },
        });
}

TEST(Format, WxmlTree)
{
    // An unclosed element gets its closing tag at the end or when an outer one closes: <a><b></a>
    // puts <b></b> inside a. A closing tag that matches nothing open is kept as text. A {{ }}
    // binding hides the tags in it, but braces that never close are plain text, or {{a would
    // swallow </view>.
    expect_cases(format_wxml,
        {
            { "self-closing", "<view/>", "<view />\n" },
            { "attributes", "<view class = \"a\"  id='b' disabled></view>",
                "<view class=\"a\" id='b' disabled></view>\n" },
            { "text content kept", "<view><text>hi {{name}}\n  there</text></view>",
                "<view>\n  <text>hi {{name}}\n  there</text>\n</view>\n" },
            // A text's content is what the page shows: a text inside it must not end it.
            { "text inside text", "<view><text>Hi, <text class=\"b\">{{n}}</text>!</text></view>",
                "<view>\n  <text>Hi, <text class=\"b\">{{n}}</text>!</text>\n</view>\n" },
            { "self-closing text inside text", "<text>a<text/>b</text><view/>",
                "<text>a<text/>b</text>\n<view />\n" },
            { "wxs script with a tag in a string",
                "<wxs module=\"m\">var t = '<wxs>';</wxs><view/>",
                "<wxs module=\"m\">var t = '<wxs>';</wxs>\n<view />\n" },
            { "void elements", "<input value=\"a\">after\n<input value=\"a\"></input>",
                "<input value=\"a\">\nafter\n<input value=\"a\"></input>\n" },
            { "stray closing tag stays text", "<view>a</foo>b</view>",
                "<view>\n  a\n  </foo>\n  b\n</view>\n" },
            { "unclosed at the end", "<view><block>", "<view>\n  <block></block>\n</view>\n" },
            { "text lines", "<view>\n      one\n  two\n\n  three\n</view>",
                "<view>\n  one\n  two\n  three\n</view>\n" },
            { "empty lines between elements", "<view>\n\n<a/>\n\n\n<b/>\n\n</view>",
                "<view>\n\n  <a />\n\n  <b />\n\n</view>\n" },
            { "comment lines", "<view>\n    <!-- one\n      two   \n  -->\n</view>",
                "<view>\n  <!-- one\n      two\n  -->\n</view>\n" },
            { "unquoted binding with >", "<view hidden={{a>b}}>x</view>",
                "<view hidden={{a>b}}>x</view>\n" },
            { "not tags", "<view>a < b <1> <!DOCTYPE html></view>",
                "<view>a < b <1> <!DOCTYPE html></view>\n" },
            { "wxs without closing swallows the rest", "<wxs module=\"m\">var a = 1 < 2;\n<view>",
                "<wxs module=\"m\">var a = 1 < 2;\n<view></wxs>\n" },
            { "closing tag closes inner ones", "<a><b></a>", "<a>\n  <b></b>\n</a>\n" },
            { "binding hides tags", "<view>{{ '<b>' }}</view>", "<view>{{ '<b>' }}</view>\n" },
            // Repairs that keep a second formatting from changing anything.
            { "tag without >", "<view class='a", "<view class='a'></view>\n" },
            { "unfinished tag inside", "<view><image src='a",
                "<view>\n  <image src='a'>\n</view>\n" },
            { "comment left open", "<view><!-- x", "<view>\n  <!-- x-->\n</view>\n" },
            { "braces that never close", "<view>{{a</view>", "<view>{{a</view>\n" },
            { "closing tag without >", "<view></view", "<view></view>\n" },
            { "stray closing tag without >", "<view></a\n</view>", "<view></a</view>\n" },
            { "quote inside an unquoted value", "<a x=b'c>hi</a>", "<a x=b'c>hi</a>\n" },
            { "CRLF and BOM", "\xEF\xBB\xBF<view>\r\n<text>a</text>\r\n</view>",
                "<view>\n  <text>a</text>\n</view>\n" },
        });
    // One text child stays on its line up to 100 characters.
    const QString fits = u8("<view>") + QString(87, u'x') + u8("</view>");
    // The tags add 6 and 7 characters to the 87, exactly 100; the final line feed is not counted.
    EXPECT_EQ(format_wxml(fits), fits + u'\n');
    const QString longer = u8("<view>") + QString(88, u'x') + u8("</view>");
    // One more letter makes 101, so the text gets a line of its own.
    EXPECT_EQ(format_wxml(longer), u8("<view>\n  ") + QString(88, u'x') + u8("\n</view>\n"));
    // Two attributes past 100 characters wrap; one never does.
    const QString a = QString(50, u'a');
    // The 50 letters go in at both places, so the opening tag alone would take 116 characters.
    EXPECT_EQ(format_wxml(u8("<view x=\"%1\" y=\"%1\"></view>").arg(a)),
        u8("<view\n  x=\"%1\"\n  y=\"%1\"\n>\n</view>\n").arg(a));
    EXPECT_EQ(format_wxml(u8("<view x=\"%1\" y=\"%1\">t</view>").arg(a)),
        u8("<view\n  x=\"%1\"\n  y=\"%1\"\n>\n  t\n</view>\n").arg(a));
    // This line is 113 characters long and still stays whole.
    EXPECT_EQ(format_wxml(u8("<view x=\"%1%1\"/>").arg(a)), u8("<view x=\"%1%1\" />\n").arg(a));
}

// Deep nesting neither exhausts the stack nor grows the output beyond the indent cap.
TEST(Format, DeepNestingStaysBounded)
{
    const int depth = 20000;
    QString wxml;
    for (int k = 0; k < depth; ++k)
        wxml += u8("<a>");
    const QString out = format_wxml(wxml);
    // The limit is 20000 * 450, or 9 million characters. With two more spaces at each level and no
    // cap, the indent of the opening tags alone would come to about 400 million.
    EXPECT_LT(out.size(), qsizetype(depth) * 450);
    EXPECT_EQ(format_wxml(out), out);
    QString js;
    for (int k = 0; k < depth; ++k)
        js += u8("f(\n");
    EXPECT_LT(format_js(js).size(), qsizetype(depth) * 450);
    EXPECT_LT(format_css(QString(depth, u'{')).size(), qsizetype(depth) * 450);
    // Balanced, because brackets left open are an error in JSON, unlike in the three formats
    // above. Only success is checked here, not the size.
    EXPECT_TRUE(format_json(QString(depth, u'[') + QString(depth, u']')).is_ok());
}

} // namespace
} // namespace zrv::editor

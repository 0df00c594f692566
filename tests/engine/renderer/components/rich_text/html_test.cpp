#include "engine/json/json.h"
#include "engine/renderer/components/rich_text/html.h"

#include <gtest/gtest.h>

#include <string>

namespace zrv::components::rich_text {
namespace {

// Compact node text: text nodes as "t:<text>", elements as name[attrs](children), void ones
// without the parentheses.
std::string dump(const JsonValue& nodes)
{
    std::string out;
    for (const JsonValue& n : nodes) {
        if (!out.empty()) out += ' ';
        if (n.contains("type")) {
            out += "t:" + n["text"].get<std::string>();
            continue;
        }
        out += n["name"].get<std::string>();
        if (!n["attrs"].empty()) out += json::write(n["attrs"]);
        if (n.contains("children")) {
            out += '(';
            out += dump(n["children"]);
            out += ')';
        }
    }
    return out;
}

TEST(HtmlParse, Structure)
{
    struct Case {
        const char* name;
        std::string html;
        const char* expected;
    };
    const Case cases[] = {
        { "Empty", "", "" },
        { "PlainText", "just words", "t:just words" },
        { "LessThanSpaceIsText", "a < b", "t:a < b" },
        { "LetterAtEndOpensElement", "x<b", "t:x b()" },
        { "TwoParagraphs", "<p>a<p>b", "p(t:a) p(t:b)" },
        { "ListItems", "<ul><li>a<li>b</ul>", "ul(li(t:a) li(t:b))" },
        { "TableCellsAndRows", "<table><tr><td>1<td>2<tr><td>3</table>",
            "table(tr(td(t:1) td(t:2)) tr(td(t:3)))" },
        { "DefinitionTerms", "<dl><dt>a<dd>b<dt>c</dl>", "dl(dt(t:a) dd(t:b) dt(t:c))" },
        { "EndTagClosesInner", "<div><span>a</div>b", "div(span(t:a)) t:b" },
        { "StrayEndTags", "</p>a</br></>", "t:a" },
        { "BreakSpellings", "<br><br/><br />", "br br br" },
        { "SelfClosedDiv", "<div/>x", "div t:x" },
        { "NameCase", "<DIV CLASS=\"c\" Id=x>y</DIV>", "div{\"class\":\"c\",\"id\":\"x\"}(t:y)" },
        { "ValuelessAndRepeated", "<p hidden a=1 a='2'>", "p{\"a\":\"2\",\"hidden\":\"\"}()" },
        { "SlashInUnquotedValue", "<a href=/x/y>z</a>", "a{\"href\":\"/x/y\"}(t:z)" },
        { "AttributeAfterSlashClearsSelfClose", "<p / a=1>x", "p{\"a\":\"1\"}(t:x)" },
        { "AttributeValueDecoded", "<p t=\"&lt;&#65;\">", "p{\"t\":\"<A\"}()" },
        { "ScriptAndStyleVanish", "a<script>if (x<y) {}</SCRIPT>b<style>p<q</style >c",
            "t:a t:b t:c" },
        { "UnclosedScriptSwallows", "a<script>x<p>y", "t:a" },
        { "CommentsAndDeclarations", "<!DOCTYPE html>a<!-- <p> -->b<?xml x?>c", "t:a t:b t:c" },
        { "UnclosedComment", "a<!-- b <p>c", "t:a" },
        { "ParagraphClosedByBlock", "<p>a<div>b</div>", "p(t:a) div(t:b)" },
        { "TextKeptRaw", "<p>&amp; x</p>", "p(t:&amp; x)" },
        { "UnclosedQuoteRunsToEnd", "<p a=\"x>y", "p{\"a\":\"x>y\"}()" },
        { "LiOutsideListBoundary", "<ul><li>a<ol><li>b</ol><li>c</ul>",
            "ul(li(t:a ol(li(t:b))) li(t:c))" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump(html::parse(c.html)), c.expected);
    }
}

TEST(HtmlParse, NestingCapDropsDeeperTags)
{
    std::string html;
    for (int i = 0; i < 129; ++i)
        html += "<div>";
    html += "deep";
    const JsonValue nodes = html::parse(html);
    const JsonValue* node = &nodes[0];
    int depth = 1;
    while (!(*node)["children"].empty() && (*node)["children"][0].contains("name")) {
        node = &(*node)["children"][0];
        ++depth;
    }
    EXPECT_EQ(depth, 128);
    EXPECT_EQ((*node)["children"][0]["text"], "deep");
}

TEST(HtmlDecode, References)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        { "no refs", "no refs" },
        { "&amp;lt;", "&lt;" },
        { "&#65;&#x41;&#X41;&#+65;", "AAAA" },
        { "&#0;&#xD800;&#x110000;&#99999999999;", "&#0;&#xD800;&#x110000;&#99999999999;" },
        { "&unknown;&LT;&lt", "&unknown;&LT;&lt" },
        { "&#;&#x;&#1a;", "&#;&#x;&#1a;" },
        { "&hellip;&euro;&nbsp;", "\u2026\u20AC\u00A0" },
        { "&;", "&;" },
        { "&abcdefghijk;", "&abcdefghijk;" }, // body longer than ten bytes
        { "&&amp;", "&&" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(html::decode(c.in), c.out);
    }
}

TEST(HtmlDecode, AmpersandRunsStayLinear)
{
    // Each "&" looks only a few bytes ahead, so a megabyte of them decodes at once.
    const std::string in(1 << 20, '&');
    EXPECT_EQ(html::decode(in), in);
}

} // namespace
} // namespace zrv::components::rich_text

#include "engine/json/json.h"
#include "engine/renderer/components/rich_text/rich_text.h"
#include "engine/renderer/components/rich_text/tree.h"

#include <gtest/gtest.h>

#include <string>

namespace zrv::components::rich_text {
namespace {

// Text nodes as quoted text, elements as tag[attr=value,...](children).
std::string dump(const wxml::NodeVec& nodes)
{
    std::string out;
    for (const wxml::WxmlNode& n : nodes) {
        if (!out.empty()) out += ' ';
        if (n.is_text) {
            out += '"' + n.text + '"';
            continue;
        }
        out += n.tag;
        if (!n.attrs.empty()) {
            out += '[';
            bool first = true;
            for (const auto& [k, v] : n.attrs) {
                if (!first) out += ',';
                first = false;
                out += k + "=" + v;
            }
            out += ']';
        }
        if (!n.children.empty()) {
            out += '(';
            out += dump(n.children);
            out += ')';
        }
    }
    return out;
}

std::string expand_html(std::string_view html, std::optional<char32_t> space = std::nullopt)
{
    return dump(tree::expand(JsonValue(std::string(html)), space));
}

TEST(RichTextTree, ExpandsHtml)
{
    struct Case {
        const char* name;
        const char* html;
        const char* expected;
    };
    const Case cases[] = {
        { "BlankYieldsNothing", " \n\t ", "" },
        { "InlineRunBecomesSpan", "Hello  <b>World</b>", "span(\"Hello \" rt-b(\"World\"))" },
        { "BreakJoinsText", "one<br>two", "text(\"one\ntwo\")" },
        { "LoneBreak", "<br/>", "text(\"\n\")" },
        { "TextBeforeParagraph", "<div>intro<p>body</p></div>",
            "rt-div(text(\"intro\") rt-p(text(\"body\")))" },
        { "UnknownElementsVanish", "<figure>x</figure><kbd>k</kbd><video>v</video>a",
            "text(\"a\")" },
        { "OnlyClassAndStyleCarried",
            "<p id=\"i\" class=\" c \" style=\"color:red\" onclick=\"x()\" bindtap=\"t\" "
            "data-x=\"1\">a</p>",
            "rt-p[class=c,style=color:red](text(\"a\"))" },
        { "LinesTrimmed", "<p>  a \n b  </p>", "rt-p(text(\"a b\"))" },
        { "PreKeepsWhiteSpace", "<pre>a  b\n c</pre>",
            "rt-pre(text[style=white-space:pre](\"a  b\n c\"))" },
        { "UnorderedNesting", "<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li></ul>",
            "rt-ul(rt-li(rt-marker(\"•\") text(\"a\") rt-ul-nested(rt-li(rt-marker(\"◦\") "
            "text(\"b\") "
            "rt-ul-nested(rt-li(rt-marker(\"▪\") text(\"c\")))))))" },
        { "LiOutsideList", "<div><li>x</li></div>", "rt-div(rt-li(rt-marker(\"•\") text(\"x\")))" },
        { "RomanMarkers", "<ol start=\"3\" type=\"I\"><li>a</li><li>b</li><li>c</li></ol>",
            "rt-ol(rt-li(rt-marker(\"III.\") text(\"a\")) rt-li(rt-marker(\"IV.\") text(\"b\")) "
            "rt-li(rt-marker(\"V.\") text(\"c\")))" },
        { "ImageWidthOnly", "<img src=\" a.png \" width=\"100\">",
            "span(image[mode=widthFix,src=a.png,style=width:100px;])" },
        { "ImageNoWidth", "<img src=a.png height=20% style=\"border:0\">",
            "span(image[src=a.png,style=height:20%;max-width:100%;border:0])" },
        { "ImageStyleWidth", "<img src=a.png style=\"WIDTH: 5px\">",
            "span(image[mode=widthFix,src=a.png,style=WIDTH: 5px])" },
        { "ImageHeightAutoKeepsProportions", "<img src=a.png style=\"width:100%;HEIGHT: Auto\">",
            "span(image[mode=widthFix,src=a.png,style=width:100%;HEIGHT: Auto])" },
        { "ImageHeightAttributeAuto", "<img src=a.png height=auto>",
            "span(image[mode=widthFix,src=a.png,style=height:auto;max-width:100%;])" },
        { "ImageDropsOtherAttributes", "<img src=a.png id=i onerror=x alt=y class=c>",
            "span(image[class=c,mode=widthFix,src=a.png,style=max-width:100%;])" },
        { "ReferencesDecoded", "<p>a&amp;b&lt;</p>", "rt-p(text(\"a&b<\"))" },
        { "ColumnsDropped", "<table><colgroup><col></colgroup><tr><td>1</td></tr></table>",
            "rt-table(rt-tr(rt-td(text(\"1\"))))" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(expand_html(c.html), c.expected);
    }
}

TEST(RichTextTree, SpaceCharacterReplacesAndKeepsRuns)
{
    EXPECT_EQ(expand_html("a  b", 0xA0), "text(\"a\u00A0\u00A0b\")");
    EXPECT_EQ(dump(expand_nodes(JsonValue("a b"), " emsp ")), "text(\"a\u2003b\")");
    EXPECT_EQ(dump(expand_nodes(JsonValue("a  b"), "tab")), "text(\"a b\")");
}

TEST(RichTextTree, NodeArrays)
{
    struct Case {
        const char* name;
        const char* json;
        const char* expected;
    };
    const Case cases[] = {
        { "TextObjectsAndStrings", R"([{"type":"text","text":"a "},"b"])", "text(\"a b\")" },
        { "ElementWithChildren",
            R"([{"name":" DIV ","attrs":{"CLASS":"c","id":"x","style":7},"children":[{"type":"text","text":"t"}]}])",
            "rt-div[class=c](text(\"t\"))" },
        { "SingleObject", R"({"name":"p","children":["x"]})", "rt-p(text(\"x\"))" },
        { "NamelessObjectWithText", R"([{"text":"loose"}])", "text(\"loose\")" },
        { "IgnoredValues", R"([1, null, true, {"name":"script","children":["x"]}, {"name":3}])",
            "" },
        { "ChildrenNotArray", R"([{"name":"p","children":"x"}])", "rt-p" },
        { "NumberNodesIgnored", "42", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump(tree::expand(json::parse(c.json).value(), std::nullopt)), c.expected);
    }
}

TEST(RichTextTree, OrderedMarkers)
{
    struct Case {
        std::int64_t start;
        std::uint64_t counter;
        const char* type;
        const char* marker;
    };
    const Case cases[] = {
        { 3, 0, "I", "III." },
        { 3, 1, "i", "iv." },
        { 27, 0, "a", "aa." },
        { 26, 0, "a", "z." },
        { 28, 0, "A", "AB." },
        { 0, 0, "A", "0." },
        { 0, 1, "A", "A." },
        { 4000, 0, "i", "4000." },
        { -2, 0, "1", "-2." },
        { 5, 0, "", "5." },
        { 5, 0, "aa", "5." },
        { INT64_MAX, 3, "1", "9223372036854775807." },
        { INT64_MAX - 1, 0, "1", "9223372036854775806." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        EXPECT_EQ(tree::ordered_marker(c.start, c.counter, c.type), c.marker);
    }
    // A start that is no number counts from 1.
    EXPECT_EQ(
        expand_html("<ol start=x><li>a</li></ol>"), "rt-ol(rt-li(rt-marker(\"1.\") text(\"a\")))");
    EXPECT_EQ(expand_html("<ol start=\"9223372036854775807\"><li>a</li><li>b</li></ol>"),
        "rt-ol(rt-li(rt-marker(\"9223372036854775807.\") text(\"a\")) "
        "rt-li(rt-marker(\"9223372036854775807.\") text(\"b\")))");
}

TEST(RichTextTree, DeepNestingStopsAtTheBlockLimit)
{
    JsonValue node
        = JsonValue::object({ { "name", "div" }, { "children", JsonValue::array({ "deep" }) } });
    for (int i = 0; i < 300; ++i)
        node = JsonValue::object({ { "name", "div" }, { "children", JsonValue::array({ node }) } });
    const auto out = tree::expand(JsonValue::array({ node }), std::nullopt);
    size_t depth = 0;
    const wxml::WxmlNode* n = &out[0];
    while (!n->children.empty()) {
        n = &n->children[0];
        ++depth;
    }
    EXPECT_LE(depth, tree::kMaxBlockDepth + 1);
}

} // namespace
} // namespace zrv::components::rich_text

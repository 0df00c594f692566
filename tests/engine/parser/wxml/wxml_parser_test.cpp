/*
 * Pins the parser's trees, error texts and positions, the sorted attribute list and the
 * serializer's output. Most parser cases run through one parameterized test, which flattens the
 * tree, or the error, to a string and compares that. The serializer tests also parse what was
 * written, because the text has to keep its meaning as well as its form. Error messages are
 * compared in full, so a change of wording or of column counting fails here.
 */
#include "engine/parser/wxml/diagnostics.h"
#include "engine/parser/wxml/serialize.h"
#include "engine/parser/wxml/wxml_parser.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

namespace zrv::wxml {
namespace {

// A compact text form of a tree: element `tag[a=1,b=2]{children}`, text `"..."`.
std::string dump(const NodeVec& nodes)
{
    std::string out;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i) out += ' ';
        const WxmlNode& n = nodes[i];
        // Text is not escaped: a quote inside it appears bare, as in WxsBodyRaw. The form is for
        // comparing, not for reading back.
        if (n.is_text) {
            out += '"' + n.text + '"';
            continue;
        }
        out += n.tag;
        if (!n.attrs.empty()) {
            out += '[';
            bool first = true;
            // Sorted names make the result independent of source order; AttributeNameChars writes
            // data-x.y:z_w first and still expects bind:tap first.
            for (auto [k, v] : n.attrs_sorted()) {
                if (!first) out += ',';
                out += std::string(k) + '=' + std::string(v);
                first = false;
            }
            out += ']';
        }
        if (!n.children.empty()) out += '{' + dump(n.children) + '}';
    }
    return out;
}

// Folds success and failure into one string, so a single expected column can hold either a tree or
// an error.
std::string parsed(std::string_view source)
{
    auto r = parse(source);
    if (r.is_error()) return "error: " + r.error().message;
    return dump(*r);
}

// The name becomes part of the gtest name, so it must be unique and made of letters, digits or
// underscores. The two strings own their text because the depth cases build theirs at run time.
struct Case {
    const char* name;
    std::string source;
    std::string expected;
};

class WxmlParserCases : public ::testing::TestWithParam<Case> { };

TEST_P(WxmlParserCases, Parses)
{
    EXPECT_EQ(parsed(GetParam().source), GetParam().expected);
}

// Each start tag takes three characters, and the depth cases and the insertion offset further down
// rely on that.
std::string nested(int depth)
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<v>";
    s += "x";
    for (int i = 0; i < depth; ++i)
        s += "</v>";
    return s;
}

// Columns start at 1 and count characters, not bytes. In ErrorOnLaterLine two blanks, the four
// characters of the start tag and the three of "</b" fill columns 1 to 9, so the mismatch is
// reported at 10, behind the name. Depth257 fails right after its 257th start tag, at 257 * 3 + 1
// = 772. Depth256 takes its expected tree from the same parser, so what it shows is that this
// depth is accepted.
INSTANTIATE_TEST_SUITE_P(WxmlParser, WxmlParserCases,
    ::testing::Values(Case { "Empty", "", "" },
        Case { "OnlyBlankAndComments", "  <!-- a -->\n <!-- b --> ", "" },
        Case { "CommentSplitsText", "a<!-- c -->b", "\"a\" \"b\"" },
        Case { "UnterminatedComment", "x<!-- never", "\"x\"" },
        Case { "TextKeepsTrailingSpace", "<view>  Hello {{name}}!  </view>",
            "view{\"Hello {{name}}!  \"}" },
        Case { "BindingKeepsAngle", "{{a<b}}", "\"{{a<b}}\"" },
        Case { "UnclosedBindingEndsAtAngle", "{{a<b>", "\"{{a\" b" },
        Case { "QuoteInsideBinding", R"(<view class="{{x ? "a" : "b"}}">)",
            "error: <view> 里有认不出的字符 '\"'（第 1 行第 22 列）" },
        Case { "OtherQuoteInsideBinding", R"(<view class="{{x ? 'a' : 'b'}}"/>)",
            "view[class={{x ? 'a' : 'b'}}]" },
        Case { "UnquotedStopsAtSlash", "<image src=a/b.png>",
            "error: <image> 里有认不出的字符 '/'（第 1 行第 13 列）" },
        Case { "BareAttribute", "<input disabled>", "input[disabled=true]" },
        Case { "EmptyValue", "<view a=>", "view[a=]" },
        Case { "EmptyValueAtEnd", "<view a=  ", "error: <view> 没有闭合的 '>'（第 1 行第 11 列）" },
        Case { "RepeatedAttribute", R"(<view id="1" id="2"/>)", "view[id=2]" },
        Case { "AttributesWithoutSpace", R"(<a x="1"y='2'/>)", "a[x=1,y=2]" },
        Case { "AttributeNameChars", R"(<a data-x.y:z_w="1" bind:tap=f/>)",
            "a[bind:tap=f,data-x.y:z_w=1]" },
        Case { "UnterminatedQuotedValueLeavesTagOpen", "<a b=\"xy/>",
            "error: <a> 没有闭合的 '>'（第 1 行第 11 列）" },
        Case { "WxsBodyRaw", R"(<wxs module="m">var a = "</div>";</wxs>)",
            "wxs[module=m]{\"var a = \"</div>\";\"}" },
        Case { "WxsEmpty", R"(<wxs module="m"></wxs>)", "wxs[module=m]" },
        Case { "WxsBlank", "<wxs module=\"m\">  \n </wxs >", "wxs[module=m]" },
        Case { "WxsUnclosed", "<wxs>a < b", "wxs{\"a < b\"}" },
        Case { "WxsBadClose", "<wxs>a</wxsx>", "error: Expected '>', got 'x'（第 1 行第 12 列）" },
        Case { "UpperWxsIsNotRaw", "<WXS>{{a}}</WXS>", "WXS{\"{{a}}\"}" },
        // A closing tag with no element open is skipped (with a warning); the rest counts.
        Case { "StrayCloseSkipped", "<view/></text>more", "view \"more\"" },
        Case { "StrayCloseAfterElement", "<view>a</view></view><text>b</text>",
            "view{\"a\"} text{\"b\"}" },
        Case { "StrayCloseUnterminated", "<a/></b", "a" },
        Case { "ImplicitClose", "<view><text>", "view{text}" },
        Case { "SpaceAfterCloseSlash", "<view></ view>",
            "error: Mismatched tags: view vs （第 1 行第 9 列）" },
        Case { "Mismatch", "<view></text>",
            "error: Mismatched tags: view vs text（第 1 行第 13 列）" },
        Case { "CloseCaseSensitive", "<View></view>",
            "error: Mismatched tags: View vs view（第 1 行第 13 列）" },
        Case { "CloseNotFollowedByAngle", "<a></a x>",
            "error: Expected '>', got 'x'（第 1 行第 8 列）" },
        Case { "ErrorOnLaterLine", "<a>\n  <中文></b>",
            "error: Mismatched tags: 中文 vs b（第 2 行第 10 列）" },
        // Control characters never reach a message raw.
        Case { "ControlCharacterEscaped", "<a \x01/>",
            "error: <a> 里有认不出的字符 U+0001（第 1 行第 4 列）" },
        Case { "CloseAtEnd", "<a></a", "error: Expected '>', got end of input（第 1 行第 7 列）" },
        Case { "EmptyTagName", "<!DOCTYPE html>", "error: Empty tag name（第 1 行第 2 列）" },
        Case { "LoneAngle", "a < b", "error: Empty tag name（第 1 行第 4 列）" },
        Case { "SpaceBeforeName", "< view>", "error: Empty tag name（第 1 行第 2 列）" },
        Case { "DotEndsTagName", "<a.b/>", "a[.b=true]" },
        Case { "UnclosedStartTag", "<view class=\"a\"",
            "error: <view> 没有闭合的 '>'（第 1 行第 16 列）" },
        Case { "UnicodeNames", "<视图 标题=\"好\">文字</视图>", "视图[标题=好]{\"文字\"}" },
        Case { "UnicodeSpaceSkipped", "\u3000<a/>\u00a0", "a" },
        // Saved by editors on Windows; only at the start of the file is it no text.
        Case { "ByteOrderMarkSkipped", "\xEF\xBB\xBF<a/>", "a" },
        Case { "ByteOrderMarkBeforeText", "\xEF\xBB\xBFhi", "\"hi\"" },
        Case { "Depth256", nested(256), dump(*parse(nested(256))) },
        Case {
            "Depth257", nested(257), "error: WXML 嵌套过深（超过 256 层）（第 1 行第 772 列）" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WxmlParser, StrayClosingTagIsReportedWithItsPosition)
{
    // Has to exist before parse runs, since the warning is raised during parsing. The reported
    // position is that of the "<" of the stray tag, whereas a mismatch error points behind the
    // name.
    ScopedWarningCapture capture;
    auto nodes = parse("<view>a</view>\n</view><text>b</text>");
    ASSERT_TRUE(nodes.is_ok());
    EXPECT_EQ(dump(*nodes), "view{\"a\"} text{\"b\"}");
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0],
        "⚠️ WXML 多余的结束标签 </view>，已跳过（第 2 行第 1 列）");
}

TEST(WxmlParser, SelfClosingElementsDoNotCountTowardsDepth)
{
    std::string s = nested(256);
    // Offset 256 * 3 lies just behind the last start tag, so both elements sit inside the deepest
    // permitted level. If they counted as levels themselves, the parse would fail at 257.
    s.insert(256 * 3, "<w/><w/>");
    EXPECT_TRUE(parse(s).is_ok());
    EXPECT_TRUE(parse(nested(256)).is_ok());
}

TEST(WxmlNode, HasClassSplitsAtWhiteSpace)
{
    WxmlNode n = WxmlNode::new_element("view");
    EXPECT_FALSE(n.has_class("a"));
    // The ideographic space U+3000 separates names just as blanks and tabs do. Names are compared
    // whole, so "b" is not found in "bb", and an empty name matches nothing despite the repeated
    // blanks.
    n.set_attr("class", "  a\u3000bb\tc ");
    EXPECT_TRUE(n.has_class("a"));
    EXPECT_TRUE(n.has_class("bb"));
    EXPECT_TRUE(n.has_class("c"));
    EXPECT_FALSE(n.has_class("b"));
    EXPECT_FALSE(n.has_class(""));
}

// The attribute list against a map doing the same edits: inserts at the front, middle
// and end, past the size where growth switches from exact to doubling and past the 64
// entries whose heap use is tracked one by one, overwrites (a long value by a short one
// and back) and erases, and copies and moves of the result. Leaks of skipped
// destructors show in the sanitizer build.
TEST(WxmlAttrs, AgreesWithMapThroughEditsAndGrowth)
{
    WxmlAttrs attrs;
    std::map<std::string, std::string> model;
    // Walking the list proves order and content; the second loop proves that lookup by name
    // reaches the same entries. A failed ASSERT leaves only this lambda, not the test.
    auto same = [&] {
        ASSERT_EQ(attrs.size(), model.size());
        auto m = model.begin();
        for (const auto& [name, value] : attrs) {
            EXPECT_EQ(name, m->first);
            EXPECT_EQ(value, m->second);
            ++m;
        }
        for (const auto& [name, value] : model) {
            const std::string* found = attrs.find(name);
            ASSERT_NE(found, nullptr) << name;
            EXPECT_EQ(*found, value);
        }
    };
    // Names scrambled so that each insert lands somewhere else; every other value long
    // enough to live on the heap, so a moved entry that was copied or lost shows.
    for (int i = 0; i < 70; ++i) {
        // 29 and 70 share no factor, so i * 29 % 70 meets each number from 0 to 69 once: 0, 29,
        // 58, 17 and so on. Two digits make the order of the names equal to that of the numbers.
        const std::string name = fmt::format("n{:02}", (i * 29) % 70);
        const std::string value
            = i % 2 ? fmt::format("{}", i) : fmt::format("value number {} of the list", i);
        attrs.set(name, value);
        model[name] = value;
        same();
    }
    // n05 was set at i = 5 and is short, so it becomes long; n06 (i = 34) and n66 (i = 24) are
    // long and become short.
    for (const char* name : { "n05", "n06", "n66" }) {
        const std::string value = attrs.find(name)->size() > 20 ? "short" : std::string(40, 'x');
        attrs.set(name, value);
        model[name] = value;
    }
    same();
    // Takes the first entry, the last, two from between and a name that was never there, for which
    // erase must return false.
    for (const char* gone : { "n00", "n69", "n11", "n64", "missing" }) {
        EXPECT_EQ(attrs.erase(gone), model.erase(gone) == 1) << gone;
        same();
    }
    EXPECT_EQ(attrs.find("n00"), nullptr);

    WxmlAttrs copy = attrs;
    EXPECT_EQ(copy, attrs);
    // If the copy shared storage with its source, this edit would change both and they would still
    // compare equal.
    copy.set("n05", "changed");
    EXPECT_NE(copy, attrs);
    WxmlAttrs moved = std::move(copy);
    EXPECT_EQ(*moved.find("n05"), "changed");
    moved = attrs;
    EXPECT_EQ(moved, attrs);

    // Built in order through reserve and append_sorted, then edited like any other.
    WxmlAttrs built;
    // Three appends exceed the two reserved places, and the later set has to insert between a and
    // c.
    built.reserve(2);
    built.append_sorted("a", "1");
    built.append_sorted("c", "3");
    built.append_sorted("d", "4");
    built.set("b", "2");
    // b occurs twice here and the later value "2" stays, as with a repeated attribute in markup.
    EXPECT_EQ(built,
        WxmlAttrs::from_source_order(
            { { "d", "4" }, { "b", "0" }, { "a", "1" }, { "c", "3" }, { "b", "2" } }));
    WxmlAttrs none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.begin(), none.end());
    EXPECT_FALSE(none.erase("a"));
    EXPECT_EQ(none, WxmlAttrs::from_sorted({}));
}

TEST(WxmlSerialize, WritesSortedSelfClosingAndQuotes)
{
    struct Row {
        const char* source;
        const char* written;
    };
    // The third row shows the written form: attributes by name, double quotes, no comments,
    // leading blanks of text dropped and trailing ones kept. The wxs body keeps its leading line
    // break because script text is not trimmed that way.
    const Row rows[] = {
        { R"(<b title='say "hi"'/>)", R"(<b title='say "hi"'/>)" },
        { "<view></view>", "<view/>" },
        { "<v z=1 a=\"2\"><!-- c --> t </v>", "<v a=\"2\" z=\"1\">t </v>" },
        { "<wxs module=m>\n a<b </wxs>", "<wxs module=\"m\">\n a<b </wxs>" },
        // Both quote kinds in a bare value: written bare so it reads back the same.
        { "<a b=x\"y'z c=1/>", "<a b=x\"y'z c=\"1\"/>" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        auto nodes = parse(row.source);
        ASSERT_TRUE(nodes.is_ok());
        const std::string written = serialize::to_source(*nodes);
        EXPECT_EQ(written, row.written);
        auto again = parse(written);
        ASSERT_TRUE(again.is_ok());
        EXPECT_EQ(*again, *nodes);
    }
}

TEST(WxmlSerialize, UnclosedBindingOpenersStayText)
{
    struct Row {
        NodeVec nodes;
        const char* written;
    };
    // An unclosed "{{" would start a binding that takes in what follows, so an empty comment is
    // written between the braces. In the second row only the unclosed opener is split. In the
    // fourth the braces belong to two neighbouring text nodes and would meet in the output; in the
    // fifth an element already keeps them apart.
    const Row rows[] = {
        { { WxmlNode::new_text("a{{b") }, "a{<!---->{b" },
        { { WxmlNode::new_text("{{{x}} {{y") }, "{{{x}} {<!---->{y" },
        { { WxmlNode::new_text("{{a}}") }, "{{a}}" },
        { { WxmlNode::new_text("a{"), WxmlNode::new_text("{b}}") }, "a{<!---->{b}}" },
        { { WxmlNode::new_text("a{"), WxmlNode::new_element("i"), WxmlNode::new_text("{b") },
            "a{<i/>{b" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.written);
        const std::string written = serialize::to_source(row.nodes);
        EXPECT_EQ(written, row.written);
        // Whatever follows, the braces stay text.
        auto back = parse(written + "<x t=\"}}\"/>}}");
        ASSERT_TRUE(back.is_ok());
        // The separating comment also splits the text, so "a{{b" comes back as the two nodes "a{"
        // and "{b". Joined text is compared for that reason, not the trees.
        std::string text;
        for (const auto& n : *back)
            text += n.is_text ? n.text : "<" + n.tag + ">";
        std::string expected;
        for (const auto& n : row.nodes)
            expected += n.is_text ? n.text : "<" + n.tag + ">";
        // The appended markup offers "}}" inside an attribute and again after the element. A
        // binding left open would swallow the x element, which would then be absent from the
        // joined text.
        EXPECT_EQ(text, expected + "<x>}}");
    }
    // Script bodies are written exactly as read.
    auto wxs = parse("<wxs module='m'>var s = '{{';</wxs>");
    ASSERT_TRUE(wxs.is_ok());
    EXPECT_EQ(serialize::to_source(*wxs), "<wxs module=\"m\">var s = '{{';</wxs>");
}

TEST(WxmlSerialize, ValueWithBothQuotesAndSpacesStillParses)
{
    WxmlNode n = WxmlNode::new_element("a");
    // Both quote kinds plus a blank fit neither a quoted nor a bare value, so nothing is asserted
    // about how t reads back. The output must still parse to one element with u intact.
    n.set_attr("t", "it's \"x\"");
    n.set_attr("u", "1");
    const std::string written = serialize::to_source({ n });
    auto back = parse(written);
    ASSERT_TRUE(back.is_ok()) << written;
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ(*(*back)[0].get_attr("u"), "1");
}

} // namespace
} // namespace zrv::wxml

/*
 * Renders small templates through the test helpers and compares the serialized result, then tests
 * the parts below rendering directly: style selectors, binding roots, one-time warnings and the
 * scope object Cx. The rich-text expander and the memory of printed warnings are shared by the
 * whole process, so tests that touch them set them up first and put them back at the end. The
 * expected strings show attributes in sorted order and data values in single quotes.
 */
#include "engine/parser/template/node_styles.h"
#include "engine/parser/template/scope.h"
#include "tests/engine/parser/template/test_support.h"

using namespace zrv;
using namespace zrv::tmpl;
using namespace zrv::tmpl::testing;

// A usable child-count decides how many children are built, otherwise the list length does. With
// three entries and a count of 5 the last two rounds see an empty item; '2.9' truncates to 2 and
// -1 builds nothing, while 'abc' and null fall back to the list. Several templates per item are
// announced in __per_item. Once one child is marked with slot:item, unmarked siblings are left
// out.
TEST(Builder, CountsListsAndTemplates)
{
    struct Case {
        const char* name;
        const char* page;
        const char* data;
        const char* expected;
    };
    for (const Case& c :
        std::initializer_list<Case> {
            { "list length",
                R"(<list-builder list="{{l}}"><i>{{item}}{{index}}</i></list-builder>)",
                R"({"l":["a","b","c"]})",
                R"(<list-builder list="['a','b','c']"><i>a0</i><i>b1</i><i>c2</i></list-builder>)" },
            { "child-count beyond the list",
                R"(<list-builder list="{{l}}" child-count="{{5}}"><i>{{item}}</i></list-builder>)",
                R"({"l":["a","b","c"]})",
                R"(<list-builder child-count="5" list="['a','b','c']"><i>a</i><i>b</i><i>c</i><i></i><i></i></list-builder>)" },
            { "text count truncates",
                R"(<grid-builder child-count="{{'2.9'}}"><i>{{index}}</i></grid-builder>)", "{}",
                R"(<grid-builder child-count="2.9"><i>0</i><i>1</i></grid-builder>)" },
            { "negative count",
                R"(<list-builder list="{{l}}" child-count="{{-1}}"><i/></list-builder>)",
                R"({"l":[1]})", R"(<list-builder child-count="-1" list="[1]"/>)" },
            { "unusable counts fall back to the list",
                R"(<list-builder list="{{l}}" child-count="{{'abc'}}"><i/></list-builder><list-builder list="{{l}}" child-count="{{null}}"><i/></list-builder>)",
                R"({"l":[1]})",
                R"(<list-builder child-count="abc" list="[1]"><i/></list-builder><list-builder child-count="" list="[1]"><i/></list-builder>)" },
            { "a list that is no array", R"(<list-builder list="{{o}}"><i/></list-builder>)",
                R"({"o":{"a":1}})", R"(<list-builder list="{'a':1}"/>)" },
            { "marked templates, own names restored between them",
                R"(<list-builder list="{{l}}"><a slot:item="row">{{row}}{{item}}</a><b slot:item>{{row}}{{item}}</b>text<c/></list-builder>)",
                R"({"l":["x"],"item":"outer"})",
                R"(<list-builder __per_item="2" list="['x']"><a>xouter</a><b>x</b></list-builder>)" },
            { "unmarked children are all templates",
                R"(<list-builder list="{{l}}"><a>{{item}}</a><b>{{index}}</b></list-builder>)",
                R"({"l":["x"]})",
                R"(<list-builder __per_item="2" list="['x']"><a>x</a><b>0</b></list-builder>)" },
            { "wx:if per item",
                R"(<list-builder list="{{l}}"><a wx:if="{{item}}">{{index}}</a></list-builder>)",
                R"({"l":[1,0,1]})",
                R"(<list-builder list="[1,0,1]"><a>0</a><a>2</a></list-builder>)" },
        }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(c.page, c.data), c.expected);
    }
}

TEST(Builder, HugeChildCountIsCapped)
{
    // The count comes from data and asks for a billion children; the result must stop at 10000.
    const NodeVec out = TemplateEngine::render(
        parse_wxml(R"(<list-builder child-count="{{n}}"><i/></list-builder>)"),
        parse_json(R"({"n":1e9})"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].children.size(), 10000u);
}

namespace {

// Stands in for the real parser. It nests a span in a div so that a test can see whether generated
// elements are treated alike at both depths.
NodeVec fake_rich_text(const JsonValue& content, std::optional<char32_t> space)
{
    // Null and empty content yield no nodes; the {{null}} case below expects the written <keep/>
    // to stay in place.
    if (!content.is_string() || content.get<std::string>().empty()) return {};
    wxml::WxmlNode outer = wxml::WxmlNode::new_element("div");
    wxml::WxmlNode inner = wxml::WxmlNode::new_element("span");
    inner.children.push_back(wxml::WxmlNode::new_text(content.get<std::string>()));
    // The space character is written as its decimal code point, which is how the mode "nbsp" shows
    // up as 160 in the expected output.
    if (space) inner.set_attr("space", std::to_string(static_cast<unsigned>(*space)));
    outer.children.push_back(std::move(inner));
    NodeVec out;
    out.push_back(std::move(outer));
    return out;
}

} // namespace

TEST(RichText, ExpandsThroughTheInstalledParser)
{
    // With no expander installed the element keeps its nodes attribute and its written children
    // unchanged.
    set_rich_text_expander(nullptr);
    EXPECT_EQ(render(R"(<rich-text nodes="{{h}}"><keep/></rich-text>)", R"({"h":"<b>x</b>"})"),
        "<rich-text nodes=\"<b>x</b>\"><keep/></rich-text>");
    set_rich_text_expander(&fake_rich_text);
    EXPECT_EQ(render(R"(<rich-text nodes="{{h}}" space="{{mode}}"><keep/></rich-text>)",
                  R"({"h":"hi","mode":"nbsp"})"),
        R"(<rich-text nodes="hi" space="nbsp"><div><span space="160">hi</span></div></rich-text>)");
    EXPECT_EQ(render(R"(<rich-text nodes="a{{h}}"/>)", R"({"h":"b"})"),
        R"(<rich-text nodes="ab"><div><span>ab</span></div></rich-text>)");
    EXPECT_EQ(render(R"(<rich-text nodes="{{null}}"><keep/></rich-text>)"),
        R"(<rich-text nodes=""><keep/></rich-text>)");
    // Inside a component every block element carries the instance key, at every depth.
    const auto comps = table({ { "c", R"(<rich-text nodes="x"/>)" } });
    EXPECT_EQ(render("<c/>", "{}", comps),
        R"(<c __inst="/c@0"><rich-text __comp="/c@0" nodes="x"><div __comp="/c@0"><span __comp="/c@0">x</span></div></rich-text></c>)");
    // The installed function outlives this test, so it is removed to keep later rich-text renders
    // from being expanded by the fake.
    set_rich_text_expander(nullptr);
}

TEST(NodeStyles, Selectors)
{
    struct Case {
        const char* element;
        const char* selector;
        bool match;
    };
    // Class order does not matter, and "page .box" matches although no page ancestor is given.
    // "#y#x.k" matches id x even though it also names y. A selector of blanks or "*" matches
    // nothing, while ".." names no class to miss and so matches.
    for (const Case& c : std::initializer_list<Case> {
             { R"(<view class="b a c"/>)", "view.a.b", true },
             { R"(<view class="a"/>)", "view.a.b", false },
             { "<view/>", "text", false },
             { R"(<text class="box"/>)", "page .box", true },
             { R"(<view id="x" class="k"/>)", "#y#x.k", true },
             { "<view/>", "#x", false },
             { "<view/>", "   ", false },
             { R"(<view class="a"/>)", "*", false },
             { "<view/>", "..", true },
         }) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(node_styles::matches(parse_wxml(c.element)[0], c.selector), c.match);
    }
    wxml::WxmlNode el = parse_wxml(R"(<view class="a" style="color: red; "/>)")[0];
    // The old style ends in "; ", which must be reduced before joining, or the result would carry
    // a doubled separator.
    node_styles::apply(el, parse_json(R"({".a":"opacity: 1"})"));
    EXPECT_EQ(*el.get_attr("style"), "color: red; opacity: 1");
}

TEST(Bindings, Roots)
{
    using V = std::vector<std::string>;
    // A name after a dot is a property and is left out, but d inside the index counts as a root of
    // its own. The quoted 'x' is skipped.
    EXPECT_EQ(
        bindings::binding_roots("{{a.b + c[d]}} and {{ 'x' + e }}"), (V { "a", "c", "d", "e" }));
    EXPECT_EQ(bindings::binding_roots("{{true ? x : null}}"), (V { "x" }));
    EXPECT_EQ(bindings::binding_roots("plain"), V {});
    // Roots are found in the text rather than through a full parse, so the result can hold more
    // than data names: the object key k, e5 out of 1e5, and the content of a binding that is not
    // closed.
    EXPECT_EQ(bindings::binding_roots("{{ {k: v} }} {{1e5}} {{a. b}} {{unclosed"),
        (V { "k", "v", "e5", "a", "unclosed" }));
}

TEST(Scope, WarningsPrintOncePerTextUpToTheCap)
{
    reset_warnings_for_testing();
    ::testing::internal::CaptureStderr();
    warn_once("first");
    warn_once("first");
    // "first" and w1 to w255 make 256 different texts, which fills the memory exactly; the next
    // new text is the one past the cap.
    for (int i = 1; i < 256; ++i) {
        std::string text = "w";
        text += std::to_string(i);
        warn_once(text);
    }
    warn_once("over the cap");
    const std::string err = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 can match just at the start, so this checks a prefix.
    EXPECT_EQ(err.rfind("⚠️ first\n", 0), 0u);
    // The warning sign takes six bytes and the space one, so "first" begins at byte 7. Searching
    // from 10 passes over that occurrence and would find a second one.
    EXPECT_EQ(err.find("first", 10), std::string::npos);
    EXPECT_NE(err.find("⚠️ w255\n"), std::string::npos);
    EXPECT_EQ(err.find("over the cap"), std::string::npos);
    // A full memory would swallow the warnings of tests that run later in the same process.
    reset_warnings_for_testing();
}

TEST(Scope, ComponentOptionsAreTruthy)
{
    const ComponentTable none;
    // Empty arrays and objects count as switched on, while an empty string, 0, false, null and a
    // missing name count as off. The entry "bad" is a number instead of an object, so asking it
    // for an option gives false.
    const JsonValue data = parse_json(
        R"({"$copt":{"c":{"e":"","z":0,"f":false,"n":null,"s":"x","one":1,"t":true,"a":[],"o":{}},"bad":3}})");
    Cx cx(none, data);
    for (const char* off : { "e", "z", "f", "n", "missing" })
        EXPECT_FALSE(cx.comp_option("c", off)) << off;
    for (const char* on : { "s", "one", "t", "a", "o" })
        EXPECT_TRUE(cx.comp_option("c", on)) << on;
    EXPECT_FALSE(cx.comp_option("bad", "s"));
    EXPECT_FALSE(cx.comp_option("other", "s"));
}

TEST(Scope, IdentitiesNeedTracking)
{
    const ComponentTable none;
    const JsonValue data = JsonValue::object();
    Cx cx(none, data);
    {
        // The value returned by enter holds the segment for as long as it lives; the block ends
        // that segment before tracking starts. Until then the site stays empty and no identities
        // are given.
        auto g = cx.enter(Seg::keyed("k"));
        EXPECT_EQ(cx.site(), "");
        EXPECT_FALSE(cx.site_identity("o"));
        EXPECT_FALSE(cx.keyed_identity("o"));
    }
    // A tree that contains wx:key turns tracking on.
    cx.track_keys_in(parse_wxml(R"(<view><b wx:key="x"/></view>)"));
    auto a = cx.enter(Seg::at(1));
    // At site "1" nothing is keyed yet, so the plain owner "o" gets no identity. An owner key
    // holding "[#" gets one at the same site.
    EXPECT_FALSE(cx.keyed_identity("o"));
    EXPECT_EQ(*cx.keyed_identity("/c@0[#2]"), "/c@0[#2]|1");
    auto b = cx.enter(Seg::keyed("k"));
    auto c = cx.enter(Seg::slot());
    auto d = cx.enter(Seg::list_index(3));
    auto e = cx.enter(Seg::at(0));
    // The guards are all alive here, so their segments join up in the order entered: 1, then [k],
    // .s, [#3] and .0. The keyed segment in this path is why the owner "o" now has an identity
    // too.
    EXPECT_EQ(cx.site(), "1[k].s[#3].0");
    EXPECT_EQ(*cx.keyed_identity("o"), "o|1[k].s[#3].0");
}

/*
 * Pins down how templates render by passing small page sources and JSON data to the engine and
 * comparing the result with literal expected text. Most tests are tables of cases run through one
 * helper, which puts the case name into the trace of a failure. The interpolation tests skip the
 * page and call the engine's value functions directly. Tests that provoke duplicate wx:key values
 * reset the warnings first.
 */
#include <string>

#include "engine/parser/template/for_loop.h"
#include "engine/parser/template/scope.h"
#include "tests/engine/parser/template/test_support.h"

using namespace zrv;
using namespace zrv::tmpl;
using namespace zrv::tmpl::testing;

namespace {

// The expected text is compared exactly, attribute order included. Attributes come out sorted by
// byte and not in source order, so data-UserName stands before data-name.
struct Case {
    const char* name;
    const char* page;
    const char* data;
    const char* expected;
};

// No component table is passed, so made-up tags such as a, b or card render as plain elements. A
// failing case does not stop the ones after it.
void run_cases(std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(c.page, c.data), c.expected);
    }
}

} // namespace

TEST(RenderNodes, IfElifElseChains)
{
    // An else or elif renders only when it continues a chain whose earlier branches were all
    // false; without a chain it renders nothing, even if its condition is true. Text or a plain
    // element in between breaks the chain, while wxs and import do not. In the truthiness case the
    // empty array and empty object count as true, and the empty string, 0 and the malformed
    // expression as false. An element with wx:for leaves the chain, so its two items appear
    // although the if before it was taken.
    run_cases({
        { "text ends the chain", R"(<view wx:if="{{a}}"/>text<view wx:else/>)", R"({"a":false})",
            "text" },
        { "elif without if", R"(<a wx:elif="{{true}}"/><b wx:else/>)", "{}", "" },
        { "else after a taken branch", R"(<a wx:if="{{1}}"/><b wx:elif="{{1}}"/><c wx:else/>)",
            "{}", "<a/>" },
        { "else after false branches", R"(<a wx:if="{{0}}"/><b wx:elif="{{''}}"/><c wx:else/>)",
            "{}", "<c/>" },
        { "elif taken", R"(<a wx:if="{{0}}"/><b wx:elif="{{2}}"/><c wx:else/>)", "{}", "<b/>" },
        { "wxs and import keep the chain",
            R"(<a wx:if="{{false}}"/><wxs module="m">module.exports = {}</wxs><import src="x.wxml"/><c wx:else/>)",
            "{}", "<c/>" },
        { "plain element ends the chain", R"(<a wx:if="{{false}}"/><p/><c wx:else/>)", "{}",
            "<p/>" },
        { "truthiness of conditions",
            R"(<a wx:if="{{[]}}"/><b wx:if="{{ {} }}"/><c wx:if="{{''}}"/><d wx:if="{{0}}"/><e wx:if="{{(}}"/><f wx:if="flag"/>)",
            R"({"flag":"x"})", "<a/><b/><f/>" },
        { "for with elif is a loop",
            R"(<a wx:if="{{true}}"/><b wx:for="{{2}}" wx:elif="{{true}}"/>)", "{}",
            "<a/><b/><b/>" },
    });
}

TEST(EmitElement, StructuralTags)
{
    // Only templates at the top level of a page, import or include are definitions, so the one
    // nested in a view is not found. Names are looked up in the nearest source first: in "include
    // with templates" t resolves to the include's own t2, while u, which it lacks, falls back to
    // the includer's u1. An element written with separate start and end tags in the expected text
    // still holds a text node that came out empty, as when an include cannot see item.
    run_cases({
        { "block renders its children in place",
            R"(<block wx:if="{{ok}}"><text>a</text><text>b</text></block>)", R"({"ok":true})",
            "<text>a</text><text>b</text>" },
        { "named and bare templates render nothing",
            R"(<template name="t"><a/></template><template/>)", "{}", "" },
        { "slot outside a component is an element", "<slot><a/></slot>", "{}",
            "<slot><a/></slot>" },
        { "template with data",
            R"(<template name="t"><b>{{x}}-{{y}}</b></template><template is="t" data="{{x: v, ...o}}"/>)",
            R"({"v":1,"y":"page","o":{"y":2}})", "<b>1-2</b>" },
        { "template name interpolated",
            R"(<template name="t1"><b/></template><template is="t{{n}}"/>)", R"({"n":1})", "<b/>" },
        { "own template wins over imported",
            R"(<import><template name="a"><i/></template><template name="b"><j/></template></import><template name="a"><o/></template><template is="a"/><template is="b"/>)",
            "{}", "<o/><j/>" },
        { "nested template is no definition",
            R"(<view><template name="n"><x/></template></view><template is="n"/>)", "{}",
            "<view/>" },
        { "include does not see loop variables",
            R"(<view wx:for="{{[1]}}"><include><b>{{item}}</b></include></view>)", "{}",
            "<view><b></b></view>" },
        { "include without templates sees the includer's",
            R"(<template name="t"><t1/></template><include><template is="t"/></include>)", "{}",
            "<t1/>" },
        { "include with templates: its own win",
            R"(<template name="t"><t1/></template><template name="u"><u1/></template><include><template name="t"><t2/></template><template is="t"/><template is="u"/></include>)",
            "{}", "<t2/><u1/>" },
        { "template body sees its definition's imports",
            R"(<import><template name="inner"><in/></template><template name="outer"><template is="inner"/></template></import><template is="outer"/>)",
            "{}", "<in/>" },
    });
}

TEST(EmitElement, Attributes)
{
    // A literal "false" on checked is a non-empty string and so means true; only a bound false
    // turns it off. Numbers written in an expression are doubles, so the marker id becomes 1.0,
    // while the 1 from the data stays 1. For datasets, __ds_j names the number and __ds_s the
    // strings; the null is in neither. Node styles follow the element's own style, the id's before
    // the class's. The last case needs the longer raw string delimiter because its data contains a
    // closing parenthesis followed by a quote.
    run_cases({
        { "boolean attributes",
            R"(<switch checked="false"/><switch checked="{{false}}"/><view title="false"/>)", "{}",
            R"(<switch checked="true"/><switch checked="false"/><view title="false"/>)" },
        { "native views take JSON",
            R"(<map markers="{{[{id: 1}]}}" other="{{list}}"/><view title="{{list}}"/>)",
            R"({"list":[1]})", R"(<map markers='[{"id":1.0}]' other="[1]"/><view title="[1]"/>)" },
        { "datasets",
            R"(<view data-user-id="{{3}}" data-name="x" data-UserName="{{'s'}}" data-x="{{null}}"/>)",
            "{}",
            R"(<view __ds_j="userId" __ds_s="name,username" data-UserName="s" data-name="x" data-user-id="3" data-x=""/>)" },
        { "directives are dropped", R"(<view wx:key="k" slot:item="x" generic:g="y" a="1"/>)", "{}",
            R"(<view a="1"/>)" },
        // At the page root the engine writes no owner, so a written one is dropped too.
        { "user generated attributes are overwritten",
            R"(<view __comp="fake" __key="k" __ds_s="x" __other="kept"/>)", "{}",
            R"(<view __other="kept"/>)" },
        { "scroll-view binding roots",
            R"(<scroll-view refresher-triggered="{{busy.now || other}}" scroll-into-view="{{ 'a' + target }}"/>)",
            "{}",
            R"(<scroll-view __rt_keys="busy,other" __siv_keys="target" refresher-triggered="" scroll-into-view="a"/>)" },
        { "node styles", R"(<view id="a" class="box" style="color: red"/><view class="box"/>)",
            R"x({"__nodeStyles":{".box":"opacity: 0.5","#a":"transform: translateX(10px)","p":" "}})x",
            R"x(<view class="box" id="a" style="color: red;transform: translateX(10px);opacity: 0.5"/><view class="box" style="opacity: 0.5"/>)x" },
    });
}

TEST(Interpolation, Texts)
{
    const JsonValue scope = parse_json(R"({"name":"Ann","n":2})");
    struct Row {
        const char* in;
        const char* out;
    };
    // Each binding is evaluated on its own and the text between is copied, so "{{n}}+{{n * 2}}"
    // with n = 2 gives "2+4" and not 6. Unclosed or stray braces stay as text, whereas a closed
    // binding with a malformed expression gives nothing.
    for (const Row& r : std::initializer_list<Row> {
             { "Hello {{name}}!", "Hello Ann!" },
             { "Hello {{missing}}!", "Hello !" },
             { "a {{b", "a {{b" },
             { "{{}}", "" },
             { "{{n}}+{{n * 2}}", "2+4" },
             { "x{{(}}y", "xy" },
             { "a }} b", "a }} b" },
             { "{{ {a: 1} }}", "{'a':1}" },
         }) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(TemplateEngine::interpolate(r.in, scope), r.out);
    }
}

TEST(Interpolation, ClassAndStyleForms)
{
    const JsonValue scope = parse_json(R"({"cls":["p","q"]})");
    struct Row {
        const char* name;
        const char* value;
        const char* out;
    };
    // The attribute name decides how a value is written. For class, empty array entries and object
    // keys with a false value drop out; for style, opacity: 0 drops out the same way. This holds
    // only when a single binding is the whole value: in "x {{cls}}" the array is printed as
    // ordinary text, and title prints its object as text too.
    for (const Row& r : std::initializer_list<Row> {
             { "class", "{{['a', '', 'b']}}", "a b" },
             { "class", "{{ {a: true, b: false, c: 1} }}", "a c" },
             { "class", "x {{cls}}", "x ['p','q']" },
             { "style", "{{ {color: 'red', opacity: 0} }}", "color:red" },
             { "style", "{{['color:red', 'width:1px']}}", "color:red;width:1px" },
             { "title", "{{ {a: 1} }}", "{'a':1}" },
             { "class", "{{'plain'}}", "plain" },
         }) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(TemplateEngine::interpolate_attr(r.name, r.value, scope), r.out);
    }
}

TEST(Interpolation, ValuesDirectivesAndTemplateData)
{
    const JsonValue scope = parse_json(R"({"flag":7,"item":{"x":1}})");
    // A directive value is an expression with or without braces, so both spellings must give the
    // same result.
    EXPECT_EQ(
        TemplateEngine::eval_value("flag", scope), TemplateEngine::eval_value("{{flag}}", scope));
    // Blanks around the binding do not turn the result into text: it stays the number 7.
    EXPECT_EQ(TemplateEngine::eval_value(" {{ flag }} ", scope), JsonValue(7));
    // A bare name is object-literal shorthand: the template sees `item`.
    EXPECT_EQ(TemplateEngine::template_data("{{item}}", scope), parse_json(R"({"item":{"x":1}})"));
    // The literal 2 in the expression becomes a double, hence 2.0 in the expected JSON. An object
    // literal inside the braces gives the same kind of data as bare members.
    EXPECT_EQ(TemplateEngine::template_data("{{ {x: 2} }}", scope), parse_json(R"({"x":2.0})"));
    EXPECT_EQ(TemplateEngine::template_data("{{...item, y: 2}}", scope),
        parse_json(R"({"x":1,"y":2.0})"));
    // Without braces there is no data at all, so the template gets an empty object and not the
    // value of item.
    EXPECT_EQ(TemplateEngine::template_data("item", scope), JsonValue::object());
    // The colon is part of the prefix, nothing need follow it, and case matters.
    EXPECT_TRUE(TemplateEngine::is_directive("wx:"));
    EXPECT_TRUE(TemplateEngine::is_directive("slot:x"));
    EXPECT_TRUE(TemplateEngine::is_directive("generic:"));
    EXPECT_FALSE(TemplateEngine::is_directive("wx"));
    EXPECT_FALSE(TemplateEngine::is_directive("Slot:x"));
}

TEST(ListRendering, ItemSources)
{
    // A number counts up from 0 after rounding down, so 3.7 gives three items. Text is split into
    // whole characters, not bytes. Once a list value mixes text and bindings it is text: " {{2}}"
    // yields a blank and a 2, and the nested array joins to "1,2," before the x, its null being
    // empty. Object members come in key order, so a precedes b although the data lists b first.
    // The list is evaluated before the loop names are bound, which lets wx:for="{{item}}" read the
    // page's own item.
    run_cases({
        { "number floors", R"(<i wx:for="{{3.7}}">{{item}}{{index}}</i>)", "{}",
            "<i>00</i><i>11</i><i>22</i>" },
        { "no items",
            R"(<i wx:for="{{0}}"/><i wx:for="{{-1}}"/><i wx:for="{{0.5}}"/><i wx:for="{{null}}"/><i wx:for="{{true}}"/>)",
            "{}", "" },
        { "plain text iterates characters", R"(<i wx:for="abc">{{item}}</i>)", "{}",
            "<i>a</i><i>b</i><i>c</i>" },
        { "bindings inside text", R"(<i wx:for="{{a}}-{{b}}">{{item}}</i>)", R"({"a":"x","b":"y"})",
            "<i>x</i><i>-</i><i>y</i>" },
        { "arrays join like String()", R"(<i wx:for="{{[1,[2,null]]}}x">{{item}}</i>)", "{}",
            "<i>1</i><i>,</i><i>2</i><i>,</i><i>x</i>" },
        { "white space makes it text", R"(<i wx:for=" {{2}}">{{item}}</i>)", "{}",
            "<i> </i><i>2</i>" },
        { "scalar values", R"(<i wx:for="{{s}}">{{item}}</i>)", R"({"s":"中文😀"})",
            "<i>中</i><i>文</i><i>😀</i>" },
        { "member paths and computed lists",
            R"(<i wx:for="{{page.rows}}">{{item}}</i><i wx:for="{{page.rows.length}}">{{item}}</i><i wx:for="{{page['rows']}}">{{item}}</i>)",
            R"({"page":{"rows":["r"]}})", "<i>r</i><i>0</i><i>r</i>" },
        { "object members in key order", R"(<i wx:for="{{o}}">{{index}}={{item}}</i>)",
            R"({"o":{"b":1,"a":2}})", "<i>a=2</i><i>b=1</i>" },
        { "own names",
            R"(<i wx:for="{{['p']}}" wx:for-item="it" wx:for-index="n">{{n}}{{it}}{{item}}</i>)",
            "{}", "<i>0p</i>" },
        { "wx:if per item", R"(<i wx:for="{{l}}" wx:if="{{item.show}}">{{index}}</i>)",
            R"({"l":[{"show":1},{"show":0},{"show":true}]})", "<i>0</i><i>2</i>" },
        // An inner loop's variables are seen only inside it: what follows it in the outer
        // item sees the outer values again, and names only the inner loop used are gone.
        { "inner loop leaves the outer scope as it was",
            R"(<o wx:for="{{l}}"><i wx:for="{{item.c}}">{{index}}{{item}}</i><b>{{index}}{{item.n}}{{x}}</b><i wx:for="{{[7]}}" wx:for-item="x"/></o><z>{{x}}{{item}}</z>)",
            R"({"l":[{"n":"A","c":["p","q"]},{"n":"B","c":[]}]})",
            "<o><i>0p</i><i>1q</i><b>0A</b><i/></o><o><b>1B</b><i/></o><z></z>" },
        { "inner loop over the outer item itself",
            R"(<o wx:for="{{rows}}"><i wx:for="{{item}}">{{item}}</i><b>{{item.length}}</b></o>)",
            R"({"rows":[[1,2],[3]]})", "<o><i>1</i><i>2</i><b>2</b></o><o><i>3</i><b>1</b></o>" },
        { "inner loop over an object under the outer index name",
            R"(<o wx:for="{{m}}" wx:for-index="k"><i wx:for="{{item}}" wx:for-item="k" wx:for-index="j">{{j}}{{k}}</i><b>{{k}}</b></o>)",
            R"({"m":{"a":{"x":1},"b":{"y":2}}})",
            "<o><i>x1</i><b>a</b></o><o><i>y2</i><b>b</b></o>" },
        { "page members under the loop names are hidden inside the loop only",
            R"(<i wx:for="{{[1]}}">{{item}}{{index}}</i><b>{{item}}{{index}}</b>)",
            R"({"item":"P","index":"Q"})", "<i>10</i><b>PQ</b>" },
        { "a list bound under the item name", R"(<i wx:for="{{item}}">{{item}}</i>)",
            R"({"item":[1,2]})", "<i>1</i><i>2</i>" },
        { "same name for item and index reads the index",
            R"(<i wx:for="{{['a','b']}}" wx:for-item="v" wx:for-index="v">{{v}}</i>)", "{}",
            "<i>0</i><i>1</i>" },
        { "template data spreads the item and sees no loop names",
            R"(<template name="t">{{a}}{{item}}{{x}}</template><template wx:for="{{l}}" is="t" data="{{...item, x: index}}"/>)",
            R"({"l":[{"a":"A"},{"a":"B"}]})", "A0B1" },
        { "nested default names hide the outer item",
            R"(<o wx:for="{{['A']}}"><i wx:for="{{['b']}}">{{item}}</i></o><o wx:for="{{['A']}}" wx:for-item="row"><i wx:for="{{['b']}}">{{row}}{{item}}</i></o>)",
            "{}", "<o><i>b</i></o><o><i>Ab</i></o>" },
    });
}

TEST(ListRendering, NumbersAreCappedAtTenThousand)
{
    // Only the number of items matters here, so the nodes are counted and not serialised. The
    // limit cuts the list short; it does not reject it.
    const auto out
        = TemplateEngine::render(parse_wxml(R"(<i wx:for="{{20000}}"/>)"), JsonValue::object());
    EXPECT_EQ(out.size(), 10000u);
}

TEST(ListRendering, KeysGiveIdentities)
{
    reset_warnings_for_testing();
    // In "|0[x].0" the first 0 is the site of the list element, x the key and .0 the place of the
    // child inside the item. A repeated key gets its occurrence number, so the second x becomes
    // x~2. Separators inside a key are escaped, which keeps a key that really reads "x~2" apart,
    // as x%7E2. The dot of 2.0 is escaped likewise. Occurrences are counted over rendered items:
    // with the first x skipped, the second one is plain x. Items whose key is missing or an object
    // get no identity.
    run_cases({
        { "*this with duplicates", R"(<i wx:for="{{l}}" wx:key="*this"/>)",
            R"({"l":["x","x","y"]})",
            R"(<i __key="|0[x]"/><i __key="|0[x~2]"/><i __key="|0[y]"/>)" },
        { "number and string keys collide", R"(<i wx:for="{{l}}" wx:key="*this"/>)",
            R"({"l":[1,"1"]})", R"(<i __key="|0[1]"/><i __key="|0[1~2]"/>)" },
        { "member key, missing or object falls back to position",
            R"(<i wx:for="{{l}}" wx:key="id"/>)", R"({"l":[{"id":"a"},{"x":1},{"id":{}}]})",
            R"(<i __key="|0[a]"/><i/><i/>)" },
        // The variable holds the index (written last), but the key comes from the item.
        { "item and index under one name",
            R"(<i wx:for="{{l}}" wx:for-item="v" wx:for-index="v" wx:key="id">{{v}}</i>)",
            R"({"l":[{"id":"a"},{"id":"b"}]})", R"(<i __key="|0[a]">0</i><i __key="|0[b]">1</i>)" },
        { "float keys keep their fraction", R"(<i wx:for="{{l}}" wx:key="{{item * 2}}"/>)",
            R"({"l":[1]})", R"(<i __key="|0[2%2E0]"/>)" },
        { "key texts cannot mimic separators", R"(<i wx:for="{{l}}" wx:key="*this"><b/></i>)",
            R"({"l":["a].0[b","#1","x~2","x","x"]})",
            R"(<i __key="|0[a%5D%2E0%5Bb]"><b __key="|0[a%5D%2E0%5Bb].0"/></i><i __key="|0[%231]"><b __key="|0[%231].0"/></i><i __key="|0[x%7E2]"><b __key="|0[x%7E2].0"/></i><i __key="|0[x]"><b __key="|0[x].0"/></i><i __key="|0[x~2]"><b __key="|0[x~2].0"/></i>)" },
        { "skipped items count no key",
            R"(<i wx:for="{{l}}" wx:key="*this" wx:if="{{index > 0}}"/>)", R"({"l":["x","x"]})",
            R"(<i __key="|0[x]"/>)" },
        { "many keys, some repeated", R"(<i wx:for="{{l}}" wx:key="*this"/>)",
            R"({"l":["a","b","c","d","e","f","g","h","i","j","k","l","m","n","o","p","q","r","a","q"]})",
            R"(<i __key="|0[a]"/><i __key="|0[b]"/><i __key="|0[c]"/><i __key="|0[d]"/><i __key="|0[e]"/><i __key="|0[f]"/><i __key="|0[g]"/><i __key="|0[h]"/><i __key="|0[i]"/><i __key="|0[j]"/><i __key="|0[k]"/><i __key="|0[l]"/><i __key="|0[m]"/><i __key="|0[n]"/><i __key="|0[o]"/><i __key="|0[p]"/><i __key="|0[q]"/><i __key="|0[r]"/><i __key="|0[a~2]"/><i __key="|0[q~2]"/>)" },
        { "unkeyed list gives no identity", R"(<i wx:for="{{2}}"/>)", "{}", "<i/><i/>" },
        { "inputs always carry their site", R"(<view><input/></view>)", "{}",
            R"(<view><input __key="|0.0"/></view>)" },
    });
}

TEST(ListRendering, HasWxKey)
{
    // The search goes down through the children, and an input counts even without wx:key, since
    // inputs carry a key of their own. A wxs element does not count, whatever attributes it has.
    EXPECT_TRUE(for_loop::has_wx_key(parse_wxml("<view><view><input/></view></view>")[0]));
    EXPECT_TRUE(for_loop::has_wx_key(parse_wxml(R"(<view><i wx:key="x"/></view>)")[0]));
    EXPECT_FALSE(for_loop::has_wx_key(parse_wxml(R"(<wxs wx:key="x" module="m"/>)")[0]));
    EXPECT_FALSE(for_loop::has_wx_key(parse_wxml("<view><text>a</text></view>")[0]));
}

TEST(RenderEntries, RenderAndVirtualListAgreeAndTreatNoTagAsComponent)
{
    const NodeVec page = parse_wxml(R"(<card a="{{x}}"/><i wx:for="{{2}}">{{item}}</i>)");
    const JsonValue data = parse_json(R"({"x":1})");
    // Compares the node trees themselves, so the two entry points must agree in structure and not
    // just in printed text.
    EXPECT_EQ(
        TemplateEngine::render(page, data), TemplateEngine::render_with_virtual_list(page, data));
    EXPECT_EQ(wxml::serialize::to_source(TemplateEngine::render(page, data)),
        R"(<card a="1"/><i>0</i><i>1</i>)");
    // With an empty table card is no component, so there is nothing to collect.
    EXPECT_TRUE(TemplateEngine::collect_components(page, data, {}).empty());
}

TEST(ListRendering, DuplicateKeyWarningQuotesTheKey)
{
    // The key occurs three times but is reported once. The reset keeps warnings from earlier tests
    // out of the result.
    reset_warnings_for_testing();
    ::testing::internal::CaptureStderr();
    (void)render(
        R"(<i wx:for="{{l}}" wx:key=" *this "/>)", R"({"l":["a\"b\\\n","a\"b\\\n","a\"b\\\n"]})");
    // The attribute is quoted as written, blanks included, although it still works as *this. In
    // the value the quote, backslash and line break are escaped, so the warning stays on one line.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
        "⚠️ wx:key=\" *this \" 出现重复值 "
        "\"a\\\"b\\\\\\n\"：列表项身份会按出现次序区分\n");
}

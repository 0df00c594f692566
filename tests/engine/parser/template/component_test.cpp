/*
 * Renders pages against a table of component templates and checks the expanded tree, the instance
 * keys and the records from collect_components. An instance key is a path of tag and site, and the
 * same key selects the instance's data under $comp, marks its elements through __comp and names
 * its host in __inst. Options under $copt switch features on by tag. The remaining tests cover
 * slots and the limits that stop runaway recursion, whose warnings are printed once per text, so
 * those tests reset that memory first.
 */
#include <functional>
#include <string>

#include "engine/base/thread.h"
#include "engine/parser/template/scope.h"
#include "engine/parser/template/slot.h"
#include "engine/parser/wxss/style_sheet.h"
#include "tests/engine/parser/template/test_support.h"

using namespace zrv;
using namespace zrv::tmpl;
using namespace zrv::tmpl::testing;

namespace {

// Gives the largest number of elements with this tag on one path from the top, whatever tags lie
// between them: <x><y><x/></y></x> gives 2 for x, while two x side by side give 1.
std::size_t depth_of(const NodeVec& nodes, std::string_view tag)
{
    std::size_t best = 0;
    for (const auto& n : nodes) {
        if (n.is_text) continue;
        best = std::max(best, (n.tag == tag ? 1 : 0) + depth_of(n.children, tag));
    }
    return best;
}

// Adds up the elements with this tag over the whole tree, so siblings count as well as nested
// ones.
std::size_t count_of(const NodeVec& nodes, std::string_view tag)
{
    std::size_t total = 0;
    for (const auto& n : nodes)
        total += (!n.is_text && n.tag == tag ? 1 : 0) + count_of(n.children, tag);
    return total;
}

} // namespace

TEST(ComponentInstances, KeysFollowSitesAndListKeys)
{
    const auto comps = table({ { "card", "<view/>" } });
    // The number after @ is the position among the siblings, which keeps two uses of one component
    // apart. In a list the wx:key value follows in brackets, so an instance keeps its key when
    // entries change places.
    EXPECT_EQ(render("<card/><card/>", "{}", comps),
        R"(<card __inst="/card@0"><view __comp="/card@0"/></card><card __inst="/card@1"><view __comp="/card@1"/></card>)");
    EXPECT_EQ(
        render(R"(<card wx:for="{{l}}" wx:key="id"/>)", R"({"l":[{"id":"b"},{"id":"a"}]})", comps),
        R"(<card __inst="/card@0[b]"><view __comp="/card@0[b]"/></card><card __inst="/card@0[a]"><view __comp="/card@0[a]"/></card>)");
    // Inside an unkeyed list the owner key holds "[#", so inner elements get identities.
    EXPECT_EQ(render(R"(<card wx:for="{{1}}"/>)", "{}", comps),
        R"(<card __inst="/card@0[#0]"><view __comp="/card@0[#0]" __key="/card@0[#0]|0"/></card>)");
}

// Owner, identity and dataset names go where their names sort among the template's own,
// which may sort before, between and after them.
TEST(ComponentInstances, GeneratedAttributesSortAmongTheTemplates)
{
    // The unkeyed list makes the renderer add __key besides __comp, and the literal data-x adds
    // __ds_s. Names compare by byte, so capitals come before the underscore and small letters
    // after it: A, then __b, __comp, __d and so on, with _a behind the double underscores.
    const auto comps = table({ { "card",
        R"(<view A="1" _a="2" __b="3" __d="4" __l="5" a="6" data-x="7" zz="8" __ds_t="9"/>)" } });
    EXPECT_EQ(render(R"(<card wx:for="{{1}}"/>)", "{}", comps),
        R"(<card __inst="/card@0[#0]"><view A="1" __b="3" __comp="/card@0[#0]" __d="4" __ds_s="x" __ds_t="9" __key="/card@0[#0]|0" __l="5" _a="2" a="6" data-x="7" zz="8"/></card>)");
}

TEST(ComponentInstances, KeyTextsNeverChangeTheTagOrCollide)
{
    const auto comps = table({ { "card", "<view/>" } });
    // The list values contain characters that also build keys, such as / @ ] and [. "x" occurs
    // twice next to a literal "x~2", so a suffix that tells the duplicates apart must not produce
    // a text already in use.
    const auto occ
        = TemplateEngine::collect_components(parse_wxml(R"(<card wx:for="{{l}}" wx:key="*this"/>)"),
            parse_json(R"({"l":["a/b@c","x].0[y","x","x~2","x"]})"), comps);
    ASSERT_EQ(occ.size(), 5u);
    wxss::StyleSheet sheet;
    sheet.isolated_components.insert("card");
    std::set<std::string> keys;
    for (const auto& o : occ) {
        SCOPED_TRACE(o.key);
        // The tag has to be read back from the key alone, even when the list value inside it
        // contains / or @.
        EXPECT_EQ(component::tag_of_instance_key(o.key), "card");
        EXPECT_TRUE(sheet.owner_isolated(o.key));
        keys.insert(o.key);
    }
    // A set drops duplicates, so five entries prove five different keys.
    EXPECT_EQ(keys.size(), 5u);
    // Separators inside a key value are percent-encoded: / becomes %2F and @ becomes %40.
    EXPECT_EQ(occ[0].key, "/card@0[a%2Fb%40c]");
}

TEST(ComponentInstances, HostAttributesDataAndOptions)
{
    const auto comps = table({ { "card", "<text>{{title}}</text>" } });
    // The host shows the evaluated attribute, title="A", while the template reads the instance
    // data and prints "mine". wx:if is used up and not emitted. The options that are truthy form
    // __ff; formFieldGroup is 0 and adds nothing.
    EXPECT_EQ(
        render(R"(<card title="{{t}}" wx:if="{{1}}" class="c {{t}}"/>)",
            R"({"t":"A","$comp":{"/card@0":{"title":"mine"}},"$copt":{"card":{"formField":1,"formFieldButton":"y","formFieldGroup":0}}})",
            comps),
        R"(<card __ff="field button" __inst="/card@0" class="c A" title="A"><text __comp="/card@0">mine</text></card>)");
    // Data stored under the tag serves a component mounted once.
    EXPECT_EQ(render("<card/>", R"({"$comp":{"card":{"title":"by tag"}}})", comps),
        R"(<card __inst="/card@0"><text __comp="/card@0">by tag</text></card>)");
}

TEST(ComponentInstances, VirtualHosts)
{
    const auto comps = table(
        { { "vcard", R"(<a class="x"/><b/>)" }, { "inner", "<x/>" }, { "outer", "<inner/>" } });
    // A virtual host emits no element of its own. Its roots move up into the parent, marked with
    // __vhost, and the class written on the host is lost.
    EXPECT_EQ(render(R"(<vcard class="h"/>)", R"({"$copt":{"vcard":{"virtualHost":true}}})", comps),
        R"(<a __comp="/vcard@0" __vhost="vcard" class="x"/><b __comp="/vcard@0" __vhost="vcard"/>)");
    // With __mergeHost the first root takes over the host's class, style, id and data attributes,
    // host classes first, and loses the __vhost mark. The second root is marked as before.
    EXPECT_EQ(render(R"(<vcard class="h" style="color:red;" id="i" data-k="v"/>)",
                  R"({"$copt":{"vcard":{"virtualHost":true,"__mergeHost":true}}})", comps),
        R"(<a __comp="/vcard@0" class="h x" data-k="v" id="i" style="color:red;"/><b __comp="/vcard@0" __vhost="vcard"/>)");
    // When a virtual host sits directly inside another, the surviving element lists both tags,
    // outermost first.
    EXPECT_EQ(render("<outer/>",
                  R"({"$copt":{"inner":{"virtualHost":1},"outer":{"virtualHost":1}}})", comps),
        R"(<x __comp="/outer@0/inner@0" __vhost="outer inner"/>)");
}

TEST(ComponentInstances, MergeHost)
{
    struct Row {
        const char* host;
        const char* child;
        char sep;
        const char* out;
    };
    // Blanks and trailing separators come off the host part before joining, so "a;; " and " b"
    // give "a;b". The child's own trailing separator stays, as " b;" gives "b;".
    for (const Row& r : std::initializer_list<Row> {
             { "a;; ", " b", ';', "a;b" },
             { "", "b", ' ', "b" },
             { " a ", "", ' ', "a" },
             { " a ", nullptr, ' ', "a" },
             { nullptr, " b;", ';', "b;" },
             { nullptr, nullptr, ';', "" },
         }) {
        // The strings are named so that their addresses stay valid during the call; a null row is
        // passed on as a null pointer, not as an empty string.
        const std::string host = r.host ? r.host : "";
        const std::string child = r.child ? r.child : "";
        EXPECT_EQ(
            TemplateEngine::merge_host(r.host ? &host : nullptr, r.child ? &child : nullptr, r.sep),
            r.out);
    }
}

TEST(ComponentInstances, GestureMergeMovesBindingsOntoTheChild)
{
    // The wrapper disappears and its bindings move to the inner element. A clash is decided by the
    // full attribute name: bind:pan and bindpan stand side by side, whereas capture-bind:tap is
    // already taken, so the child's value stays and a warning is printed. The blank bindempty is
    // not moved.
    const auto comps = table({ { "gh",
        R"(<wrap __mergechild="1" bind:touchstart="__gh:1" capture-bind:tap="__gh:2" bindlongpress="__gh:3" bind:pan="__gh:4" bindempty=" "><inner bindtouchstart="__gh:0" capture-bind:tap="user" capture-bindtap="user2" bindpan="u"/> </wrap>)" } });
    ::testing::internal::CaptureStderr();
    const std::string out = render("<gh/>", R"({"$copt":{"gh":{"virtualHost":true}}})", comps);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out,
        R"(<inner __comp="/gh@0" bind:pan="__gh:4" bind:touchstart="__gh:1" bindlongpress="__gh:3" bindpan="u" bindtouchstart="__gh:0" capture-bind:tap="user" capture-bindtap="user2"/>)");
    EXPECT_NE(err.find("⚠️ 手势组件：子节点 <inner> 已经写了 "
                       "capture-bind:tap，手势的这条绑定放不上去"),
        std::string::npos);
}

TEST(ComponentInstances, SelfUseIsCutByDepthAndBudget)
{
    reset_warnings_for_testing();
    const auto once = table({ { "self", "<self/>" } });
    ::testing::internal::CaptureStderr();
    const NodeVec deep
        = TemplateEngine::render_root(parse_wxml("<self/>"), JsonValue::object(), once);
    // 32 levels are expanded, and the host at which expansion stops is still emitted, which makes
    // 33.
    EXPECT_EQ(depth_of(deep, "self"), 33u);
    // Rendered twice; the second render prints nothing new.
    (void)TemplateEngine::render_root(parse_wxml("<self/>"), JsonValue::object(), once);
    const std::string err1 = ::testing::internal::GetCapturedStderr();
    // Comparing the whole capture also proves that the second render stayed silent.
    EXPECT_EQ(err1,
        "⚠️ <self>：组件嵌套超过 32 层，疑似无终止的自引用，已截断\n");

    // Used twice in its own template it would double at every level; the instance budget
    // stops it.
    const auto twice = table({ { "self", "<self/><self/>" } });
    ::testing::internal::CaptureStderr();
    const NodeVec wide
        = TemplateEngine::render_root(parse_wxml("<self/>"), JsonValue::object(), twice);
    const std::string err2 = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err2.find("⚠️ <self>：单次渲染展开的组件实例过多，已截断"),
        std::string::npos);
    // Each expanded instance emits two more hosts, and the root host comes on top, so the tree
    // holds at most twice the budget plus one. The lower bound that follows shows that the budget
    // was really used up.
    EXPECT_LE(count_of(wide, "self"), 2 * kInstanceBudget + 1);
    EXPECT_GT(count_of(wide, "self"), std::size_t(kInstanceBudget));
}

TEST(EmitElement, TemplateRecursionAndBudget)
{
    reset_warnings_for_testing();
    ::testing::internal::CaptureStderr();
    const NodeVec nested = TemplateEngine::render(
        parse_wxml(R"(<template name="t"><x><template is="t"/></x></template><template is="t"/>)"),
        JsonValue::object());
    EXPECT_EQ(depth_of(nested, "x"), 16u);
    // The loops ask for 6 times 10000 uses, which is more than the budget. Each use yields one
    // <b/>, so the number of results equals the number of templates expanded.
    const NodeVec many = TemplateEngine::render(
        parse_wxml(
            R"(<template name="t"><b/></template><block wx:for="{{6}}"><block wx:for="{{10000}}"><template is="t"/></block></block>)"),
        JsonValue::object());
    EXPECT_EQ(many.size(), std::size_t(kTemplateBudget));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
        "⚠️ <template is=\"t\">：模板嵌套超过 16 "
        "层，疑似无终止的递归，已截断\n"
        "⚠️ <template is=\"t\">：单次渲染展开的模板过多，已截断\n");
}

TEST(Slots, SingleNamedAndFallback)
{
    const auto comps
        = table({ { "c", "<a><slot/></a><b><slot/></b>" }, { "m", R"(<slot name="a"/><slot/>)" },
            { "n", R"(<slot name="{{n}}"><fallback/></slot>)" } });
    // Without multipleSlots the first slot takes all content, whatever its slot attribute says,
    // and the second stays empty.
    EXPECT_EQ(render(R"(<c><v slot="x"/>t</c>)", "{}", comps),
        R"(<c __inst="/c@0"><a __comp="/c@0"><v __slot="c" slot="x"/>t</a><b __comp="/c@0"/></c>)");
    // Output follows the order of the slots, so v comes first. Content for "b" has no slot to go
    // to and is dropped; t and the text carry no name and land in the default slot.
    EXPECT_EQ(render(R"(<m><w slot="b"/><v slot="a"/><t/>txt</m>)",
                  R"({"$copt":{"m":{"multipleSlots":true}}})", comps),
        R"(<m __inst="/m@0"><v __slot="m" slot="a"/><t __slot="m"/>txt</m>)");
    // The slot's name reads the component's data, the content's slot attribute the page's.
    EXPECT_EQ(
        render(R"(<n><v slot="{{m}}"/></n>)",
            R"({"m":"a","n":"page","$comp":{"n":{"n":"a"}},"$copt":{"n":{"multipleSlots":true}}})",
            comps),
        R"(<n __inst="/n@0"><v __slot="n" slot="a"/></n>)");
    // No content was passed, and the children written inside the slot are not rendered in its
    // place.
    EXPECT_EQ(render("<n/>", "{}", comps), R"(<n __inst="/n@0"/>)");
}

TEST(Slots, IfChainsRespectTheFilter)
{
    const auto comps = table({ { "m", R"(<slot name="a"/><slot/>)" } });
    // The true wx:if belongs to slot "a" and still ends its chain in the default slot.
    EXPECT_EQ(render(R"(<m><p wx:if="{{1}}" slot="a"/><q wx:else/></m>)",
                  R"({"$copt":{"m":{"multipleSlots":1}}})", comps),
        R"(<m __inst="/m@0"><p __slot="m" slot="a"/></m>)");
}

TEST(Slots, ContentKeepsTheUseSiteScope)
{
    // The component has no v of its own, so "page" can come from the page's data alone. The key
    // says @1 because the template definition takes position 0.
    const auto comps = table({ { "c", "<slot/>" } });
    EXPECT_EQ(
        render(
            R"(<template name="t"><tt>{{v}}</tt></template><c><template is="t" data="{{v}}"/></c>)",
            R"({"v":"page"})", comps),
        R"(<c __inst="/c@1"><tt __slot="c">page</tt></c>)");
}

TEST(Slots, DynamicSlotsRepeatWithTheirOwnValues)
{
    const auto comps = table(
        { { "c", R"(<block wx:for="{{list}}"><slot name="item" value="{{item}}"/></block>)" },
            { "d", "<i/>" } });
    const char* data = R"({"$comp":{"c":{"list":[1,2,3]}},"$copt":{"c":{"dynamicSlots":true}}})";
    // The block repeats the slot for 1, 2 and 3, and slot:Value binds each round's value to v, so
    // the same content is rendered three times with different data. Content for the name "other"
    // is left out.
    EXPECT_EQ(render(R"(<c><view slot="item" slot:Value="v">{{v}}</view><skip slot="other"/></c>)",
                  data, comps),
        R"(<c __inst="/c@0"><view __slot="c" slot="item">1</view><view __slot="c" slot="item">2</view><view __slot="c" slot="item">3</view></c>)");
    const auto occ = TemplateEngine::collect_components(
        parse_wxml(R"(<c><d slot="item"/></c>)"), parse_json(data), comps);
    // One record is for c itself, the other three for d. Their keys differ in the list index
    // behind the slot segment, which keeps the repeated instances apart.
    ASSERT_EQ(occ.size(), 4u);
    EXPECT_EQ(occ[1].key, "/d@0.s[#0].0");
    EXPECT_EQ(occ[2].key, "/d@0.s[#1].0");
    EXPECT_EQ(occ[3].key, "/d@0.s[#2].0");
}

TEST(Slots, Generics)
{
    const auto comps = table(
        { { "my-list", "<item/>" }, { "fancy-item", "<f/>" }, { "my-list--item", "<dflt/>" } });
    // The name item inside the template is replaced by the component given in generic:item.
    // Without that attribute the default registered as my-list--item is used. A given but
    // unregistered name leaves a plain <item> element and does not fall back to the default.
    EXPECT_EQ(render(R"(<my-list generic:item="fancy-item"/>)", "{}", comps),
        R"(<my-list __inst="/my-list@0"><fancy-item __comp="/my-list@0" __inst="/my-list@0/fancy-item@0"><f __comp="/my-list@0/fancy-item@0"/></fancy-item></my-list>)");
    EXPECT_EQ(render("<my-list/>", "{}", comps),
        R"(<my-list __inst="/my-list@0"><my-list--item __comp="/my-list@0" __inst="/my-list@0/my-list--item@0"><dflt __comp="/my-list@0/my-list--item@0"/></my-list--item></my-list>)");
    EXPECT_EQ(render(R"(<my-list generic:item="unknown"/>)", "{}", comps),
        R"(<my-list __inst="/my-list@0"><item __comp="/my-list@0"/></my-list>)");
}

TEST(Slots, ContentAncestorsHideTheReceivingHost)
{
    wxml::WxmlNode projected = wxml::WxmlNode::new_element("v");
    projected.set_attr("__slot", "card");
    std::vector<wxss::ElementDesc> chain { wxss::ElementDesc::make("card", std::nullopt, {}),
        wxss::ElementDesc::make("view", std::nullopt, {}),
        wxss::ElementDesc::make("card", std::nullopt, {}) };
    // Of the two cards in the chain the later one is hidden by blanking its tag, while the earlier
    // one can still match. The entries keep their positions, so indexes into the chain remain
    // valid.
    const auto adjusted = slot_content_ancestors(projected, chain);
    ASSERT_TRUE(adjusted);
    EXPECT_EQ((*adjusted)[0].tag, "card");
    EXPECT_EQ((*adjusted)[2].tag, "");
    // Without __slot the node is ordinary content, and no adjusted chain is returned.
    EXPECT_FALSE(slot_content_ancestors(wxml::WxmlNode::new_element("v"), chain));
}

TEST(CollectComponents, OccurrenceRecords)
{
    const auto comps = table({ { "card", R"(<view bindtap="inTap" id="{{'w'}}"><inner/></view>)" },
        { "inner", "<i/>" } });
    // An attribute that is a single binding keeps its type, so count is the number 3 and big a
    // boolean, whereas plain text stays "3" and two bindings join to "12". In the chain b marks
    // bind, c catch and C capture-bind. Handler names are trimmed, as " onT " shows.
    EXPECT_EQ(
        collect(
            R"(<card title="{{t}}" count="{{3}}" big="{{true}}" plain="3" cat="{{a}}{{b}}" data-item-id="{{5}}" bindselect="onSel" catch:close="onClose" capture-bind:touch=" onT " class="c {{x}}" style="color: red" worklet:ongesture="fn" worklet:on-drag="h" id="i"/>)",
            R"({"t":"A","x":"y","a":1,"b":2})", comps),
        R"([{"key":"/card@0","tag":"card","owner":"","props":{"big":true,"cat":"12","count":3.0,"onDrag":"h","onGestureEvent":"fn","plain":"3","title":"A"},"id":"i","class":"c y","dataset":{"itemId":5.0},"events":{"close":["onClose"],"select":["onSel"],"touch":["onT"]},"chain":[{"id":"i","dataset":{"itemId":5.0},"ev":{"close":[["onClose","c"]],"select":[["onSel","b"]],"touch":[["onT","C"]]}}]}])");
    // With instance data the template is searched too; its chain holds only the frames of
    // its own owner.
    EXPECT_EQ(collect(R"(<view bindtap="outer" data-x="1"><card/></view>)",
                  R"({"$comp":{"/card@0.0":{}}})", comps),
        R"([{"key":"/card@0.0","tag":"card","owner":"","props":{},"chain":[{"ev":{}},{"dataset":{"x":"1"},"ev":{"tap":[["outer","b"]]}}]},)"
        R"({"key":"/card@0.0/inner@0.0","tag":"inner","owner":"/card@0.0","props":{},"chain":[{"ev":{}},{"id":"w","ev":{"tap":[["inTap","b"]]}}]}])");
}

TEST(EmitElement, NestingIsCutBeforeTheStackRunsOut)
{
    // A component nesting itself 32 deep, each level 250 views deep around a template
    // that nests 16 deep in 200 views: about 100,000 levels without the cap.
    std::string views;
    // The template is used before the nested <self/>, so the first instance alone asks for 250 +
    // 16 * 200 = 3450 nested views, well past the 1024 in the warning.
    for (int i = 0; i < 250; ++i)
        views += "<view>";
    views += R"(<template is="r"/><self/>)";
    for (int i = 0; i < 250; ++i)
        views += "</view>";
    std::string recursive = R"(<template name="r">)";
    for (int i = 0; i < 200; ++i)
        recursive += "<view>";
    recursive += R"(<template is="r"/>)";
    for (int i = 0; i < 200; ++i)
        recursive += "</view>";
    recursive += "</template>";
    ComponentTable comps;
    comps.emplace("self", parse_wxml(recursive + views));
    reset_warnings_for_testing();
    ::testing::internal::CaptureStderr();
    // Rendered on a thread with the stack every engine thread gets, so the cap is checked
    // against the room engine work really has (sanitizer builds included).
    NodeVec out;
    const NodeVec root = parse_wxml("<self/>");
    // The lambda works on locals of this test by reference, and out is read right afterwards, so
    // this relies on the call returning after the work is done.
    ASSERT_TRUE(run_on_engine_thread("zorv-test", [&] {
        out = TemplateEngine::render_root(root, JsonValue::object(), comps);
    }).is_ok());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(
        err.find("⚠️ <view>：元素嵌套超过 1024 层，已截断"), std::string::npos);
    // Other elements on the path use up levels too, so views may stay somewhat below the cap. The
    // lower bound shows that nothing cut the tree much earlier.
    EXPECT_LE(depth_of(out, "view"), std::size_t(kMaxNesting));
    EXPECT_GT(depth_of(out, "view"), 1000u);
}

#include "engine/renderer/wxml_renderer/query/selector_query.h"
#include "engine/renderer/wxml_renderer/relayout/relayout.h"
#include "engine/renderer/wxml_renderer/relayout/retired_nodes.h"
#include "engine/renderer/wxml_renderer/relayout/snapshot.h"
#include "engine/renderer/wxml_renderer/relayout/tree_walks.h"
#include "tests/engine/renderer/wxml_renderer/page_support.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <limits>
#include <random>

namespace zrv::wxml_renderer {
namespace {

using Kind = LayoutOutcome::Kind;
using test::Page;

constexpr std::string_view kList
    = R"(<view class="list"><view wx:for="{{items}}" wx:key="*this" class="item">{{item}}</view></view>)";

// Verification on for every relayout of these tests; failures are counted process-wide.
class Relayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        layout_verify::set_enabled_for_testing(true);
        m_failures = layout_verify_failures();
    }
    void TearDown() override
    {
        EXPECT_EQ(layout_verify_failures(), m_failures);
        layout_verify::set_enabled_for_testing(std::nullopt);
    }

private:
    std::uint64_t m_failures = 0;
};

TEST_F(Relayout, OutcomesAndReasons)
{
    Page page(".item{height:20px}", kList, R"({"items":["a","b"]})");
    auto reason = [&] { return page.renderer->take_last_full_reason().value_or(""); };

    EXPECT_EQ(page.layout().kind, Kind::Whole);
    EXPECT_EQ(reason(), "第一次布局");
    const std::uint64_t generation = page.renderer->layout_generation();

    EXPECT_EQ(page.layout().kind, Kind::Unchanged);
    EXPECT_EQ(page.renderer->layout_generation(), generation);

    page.viewport.scroll = 100;
    EXPECT_EQ(page.layout().kind, Kind::Whole);
    EXPECT_EQ(reason(), "数据没变、只换了滚动偏移");
    EXPECT_EQ(page.renderer->layout_generation(), generation);

    page.viewport.scroll = 50;
    page.page_data = test::data(R"({"items":["a","c"]})");
    EXPECT_EQ(page.layout().kind, Kind::Whole);
    EXPECT_EQ(reason(), "增量布局：滚动偏移与上次布局时不同");
    EXPECT_EQ(page.renderer->layout_generation(), generation + 1);

    page.viewport.height = 500;
    page.page_data = test::data(R"({"items":["a","c","d"]})");
    EXPECT_EQ(page.layout().kind, Kind::Whole);
    EXPECT_EQ(reason(), "视口（滚动偏移 / 高）与上次布局时不同");

    page.page_data = test::data(R"({"items":["a","c"]})");
    EXPECT_EQ(page.layout().kind, Kind::Damage);
    EXPECT_EQ(reason(), "");
    EXPECT_EQ(page.renderer->last_rebuild_counts().kept, 2u);
}

// One item's new data re-expands that item: the others are taken from the last template tree
// and keep their render nodes, and the layout is the one a whole rebuild makes (verified).
TEST_F(Relayout, ListItemsTakenFromTheLastTreeKeepTheirNodes)
{
    Page page(".item{height:20px}",
        R"(<view class="list"><view wx:for="{{items}}" wx:key="id" class="item"><text>{{item.t}}</text></view></view>)",
        R"({"items":[{"id":1,"t":"a"},{"id":2,"t":"b"},{"id":3,"t":"c"}]})");
    (void)page.layout();
    const RenderNode* first = &page.cached().roots[0].children[0];
    const layout::NodeId first_layout = first->layout;
    page.set(R"({"items":[{"id":1,"t":"a"},{"id":2,"t":"B"},{"id":3,"t":"c"}]})");
    ASSERT_TRUE(page.cached().memo);
    EXPECT_EQ(page.cached().memo->taken_count(), 2u);
    EXPECT_EQ(page.cached().memo->expanded_count(), 1u);
    EXPECT_EQ(page.renderer->last_rebuild_counts().rebuilt, 1u);
    EXPECT_EQ(page.cached().roots[0].children[0].layout, first_layout);
    EXPECT_EQ(page.cached().nodes[0].children[1].children[0].children[0].text, "B");

    // Another template starts over: nothing is taken from a tree made of the old one.
    page.templ = test::wxml(
        R"(<view class="list"><view wx:for="{{items}}" wx:key="id" class="item"><text>{{item.t}}!</text></view></view>)");
    (void)page.layout();
    EXPECT_EQ(page.cached().memo->taken_count(), 0u);
    EXPECT_EQ(page.cached().nodes[0].children[0].children[0].children[0].text, "a!");
}

// The kept image of the data tells documents apart as strictly as the template reads them.
TEST_F(Relayout, DataImageEquality)
{
    using relayout::DataImage;
    struct Case {
        const char* kept;
        const char* next;
        bool same;
    };
    const Case cases[] = {
        { R"({"a":[1,{"b":"x"}]})", R"({"a":[1,{"b":"x"}]})", true },
        { R"({"a":1})", R"({"a":1.0})", false },
        { R"({"a":0.0})", R"({"a":-0.0})", true },
        { R"({"a":-1})", R"({"a":18446744073709551615})", false },
        { R"({"a":1})", R"({"b":1})", false },
        { R"({"ab":1})", R"({"a":1})", false },
        { R"([1,2])", R"([1,2,3])", false },
        { R"([1,2,3])", R"([1,2])", false },
        { R"({"a":[]})", R"({"a":{}})", false },
        { R"({"a":null})", R"({"a":false})", false },
        { R"({"a":"x"})", R"({"a":"x\u0000"})", false },
        { R"({"a":[[],[1]]})", R"({"a":[[1],[]]})", false },
        { R"([[[["deep"]]]])", R"([[[["deep"]]]])", true },
        { R"([[[["deep"]]]])", R"([[[["deeper",false]]]])", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kept) + " / " + c.next);
        const JsonValue kept = test::data(c.kept);
        const JsonValue next = test::data(c.next);
        EXPECT_EQ(DataImage(kept).same(next), c.same);
        EXPECT_EQ(DataImage(next).same(kept), c.same);
        // An image taken again is the new data's and no longer the old's.
        DataImage image(kept);
        image.assign(next);
        EXPECT_TRUE(image.same(next));
        EXPECT_EQ(image.same(kept), c.same);
        // Brought up to the new data in place: the same answer, then the new data's image
        // byte for byte, whether the new data is longer, shorter or differs mid-way.
        DataImage refreshed(kept);
        EXPECT_EQ(refreshed.refresh(next), c.same);
        EXPECT_TRUE(refreshed.same(next));
        EXPECT_EQ(refreshed.byte_size(), DataImage(next).byte_size());
        EXPECT_TRUE(refreshed.refresh(next));
    }
    // Texts and keys of every length up to past two words, differing in their first, a middle
    // and their last byte: short texts are compared a word at a time, from both ends.
    for (size_t n = 1; n <= 20; ++n) {
        const std::string text(n, 'a');
        for (const size_t at : { size_t(0), n / 2, n - 1 }) {
            std::string other = text;
            other[at] = 'b';
            SCOPED_TRACE(text + " / " + other);
            const JsonValue kept { { "k", text }, { text, 1 } };
            EXPECT_TRUE(DataImage(kept).same(JsonValue { { "k", text }, { text, 1 } }));
            EXPECT_FALSE(DataImage(kept).same(JsonValue { { "k", other }, { text, 1 } }));
            EXPECT_FALSE(DataImage(kept).same(JsonValue { { "k", text }, { other, 1 } }));
            DataImage refreshed(kept);
            EXPECT_FALSE(refreshed.refresh(JsonValue { { "k", text }, { other, 1 } }));
            EXPECT_TRUE(refreshed.same(JsonValue { { "k", text }, { other, 1 } }));
        }
    }
    // Not a number is never the same, so a page holding one is always rebuilt.
    const JsonValue nan { { "a", std::numeric_limits<double>::quiet_NaN() } };
    EXPECT_FALSE(DataImage(nan).same(nan));
    DataImage with_nan(nan);
    EXPECT_FALSE(with_nan.refresh(nan));
    EXPECT_FALSE(with_nan.refresh(nan));
    EXPECT_EQ(with_nan.byte_size(), DataImage(nan).byte_size());

    // Nesting as deep as the reader allows.
    std::string deep(json::kMaxDepth, '[');
    deep += std::string(json::kMaxDepth, ']');
    const JsonValue deep_data = test::data(deep);
    EXPECT_TRUE(DataImage(deep_data).same(deep_data));
    EXPECT_FALSE(DataImage(deep_data).same(test::data("[]")));

    Page page("", R"(<view>{{n}}</view>)", R"({"n":1})");
    page.layout();
    EXPECT_NE(page.set(R"({"n":1.0})").kind, Kind::Unchanged);
    EXPECT_EQ(page.set(R"({"n":1.0})").kind, Kind::Unchanged);
}

// A serial stands for the data only while the image was last taken with it: data brought in
// without one, or under another serial, is compared again.
TEST_F(Relayout, DataSerialAnswersOnlyForTheDataItNamed)
{
    using relayout::DataImage;
    using relayout::DataSerial;
    const JsonValue one = test::data(R"({"rows":[{"t":"a"}]})");
    const JsonValue two = test::data(R"({"rows":[{"t":"b"}]})");
    const DataSerial first = DataSerial::next();
    const DataSerial second = DataSerial::next();
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.known());
    EXPECT_FALSE(DataSerial {}.known());
    struct Step {
        const JsonValue* data;
        DataSerial serial;
        bool same;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps; // after the image was taken of `one` under `first`
    };
    const Case cases[] = {
        { "the same serial again", { { &one, first, true }, { &one, first, true } } },
        { "a new serial for new data", { { &two, second, false }, { &two, second, true } } },
        { "data without a serial in between",
            { { &two, {}, false }, { &one, first, false }, { &one, first, true } } },
        { "an older serial after a newer one",
            { { &two, second, false }, { &one, first, false }, { &one, first, true } } },
        { "no serial never skips", { { &one, {}, true }, { &two, {}, false } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataImage image;
        image.assign(one, first);
        for (const Step& s : c.steps) {
            EXPECT_EQ(image.refresh(*s.data, s.serial), s.same);
            EXPECT_TRUE(image.same(*s.data));
        }
    }
}

// The moved nodes behind placeholders, found by layout node among a thousand, colliding
// slots and all; an entry keeps the first node recorded for it.
TEST(ReusedNodes, FindsEachKeptNode)
{
    std::vector<layout::NodeId> kept;
    for (std::uint32_t i = 0; i < 1000; ++i)
        kept.push_back({ i * 7, i % 3 });
    kept.push_back(kept.front()); // named twice: one entry
    relayout::ReusedNodes reused(kept);
    EXPECT_FALSE(reused.empty());
    std::vector<RenderNode> moved(1000);
    for (std::uint32_t i = 0; i < 1000; ++i) {
        EXPECT_EQ(reused.find(kept[i]), nullptr);
        EXPECT_TRUE(reused.place(kept[i], moved[i]));
    }
    EXPECT_TRUE(reused.place(kept.front(), moved[1]));
    for (std::uint32_t i = 0; i < 1000; ++i)
        EXPECT_EQ(reused.find(kept[i]), &moved[i]);

    const layout::NodeId absent[] = { { 1, 0 }, { 7, 0 }, { 0, 1 }, { 7 * 999, 1 }, {} };
    for (layout::NodeId id : absent) {
        EXPECT_FALSE(reused.place(id, moved[0]));
        EXPECT_EQ(reused.find(id), nullptr);
    }
    const relayout::ReusedNodes none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.find(kept.front()), nullptr);
}

// Replaced template output is freed on a thread of its own, as deep as templates nest.
TEST(RetiredNodes, FreesDeepOutputOffThread)
{
    for (int round = 0; round < 2 * static_cast<int>(relayout::kMaxWaiting); ++round) {
        wxml::NodeVec nodes(1, wxml::WxmlNode::new_element("view"));
        wxml::WxmlNode* at = &nodes.front();
        for (int depth = 0; depth < 1100; ++depth) {
            at->children.push_back(wxml::WxmlNode::new_element("view"));
            at = &at->children.back();
        }
        at->children.push_back(wxml::WxmlNode::new_text("leaf"));
        relayout::free_in_background(std::move(nodes));
    }
    relayout::wait_until_freed_for_testing();
}

// A template, component template, style sheet, viewport width or scale change keeps no part
// of the old layout: the page is rebuilt and repainted whole.
TEST_F(Relayout, InputChangesRebuildTheWholePage)
{
    struct Case {
        const char* name;
        std::function<void(Page&)> change;
        float expected_height; // of the first item, device px
    };
    const Case cases[] = {
        { "template",
            [](Page& p) {
                p.templ = test::wxml(R"(<view class="item" style="height:7px">x</view>)");
            },
            7 },
        { "style sheet",
            [](Page& p) { p.renderer->set_style_sheet(test::sheet(".item{height:30px}")); }, 30 },
        { "component templates",
            [](Page& p) {
                p.renderer->set_component_templates({ { "x-card", test::wxml("<view/>") } });
            },
            20 },
        { "viewport width", [](Page& p) { p.renderer->set_viewport_size(320, 667); }, 20 },
        { "scale", [](Page& p) { p.renderer->set_scale(2); }, 40 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(".item{height:20px}", kList, R"({"items":["a","b"]})");
        page.layout();
        c.change(page);
        const LayoutOutcome outcome = page.layout();
        EXPECT_EQ(outcome.kind, Kind::Whole);
        EXPECT_EQ(page.renderer->last_full_reason().value_or(""),
            "模板、样式表、组件或视口宽度 / 缩放变了，整棵重建");
        EXPECT_EQ(page.tree()
                      .layout(page.cached().roots[0].children.empty()
                              ? page.cached().roots[0].layout
                              : page.cached().roots[0].children[0].layout)
                      .size.height,
            c.expected_height);
        EXPECT_EQ(
            page.renderer->layout_node_counts().first, page.renderer->layout_node_counts().second);
        EXPECT_EQ(page.layout().kind, Kind::Unchanged);
    }
}

TEST_F(Relayout, KeepsUnchangedSubtrees)
{
    struct Case {
        const char* name;
        const char* before;
        const char* after;
        std::uint64_t kept;
        std::uint64_t rebuilt;
    };
    const Case cases[] = {
        // Same count: pairs by position; only the changed item rebuilds.
        { "edit one", R"({"items":["a","b","c"]})", R"({"items":["a","x","c"]})", 2, 1 },
        // The items before the change were found equal while the list was compared; those
        // after it are compared one by one. Either way each is kept once.
        { "edit the first", R"({"items":["a","b","c"]})", R"({"items":["x","b","c"]})", 2, 1 },
        { "edit the last", R"({"items":["a","b","c"]})", R"({"items":["a","b","x"]})", 2, 1 },
        // Front insert: the prefix pairs item i with old item i, every shifted item differs,
        // and the extra one at the end is new.
        { "insert at front", R"({"items":["a","b","c"]})", R"({"items":["z","a","b","c"]})", 0, 4 },
        { "remove in the middle", R"({"items":["a","b","c"]})", R"({"items":["a","c"]})", 1, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(".item{height:20px}", kList, c.before);
        page.layout();
        page.set(c.after);
        // The list container is patched in place around its items; the items are counted.
        EXPECT_EQ(page.renderer->last_rebuild_counts().kept, c.kept);
        EXPECT_EQ(page.renderer->last_rebuild_counts().rebuilt, c.rebuilt);
        const auto counts = page.renderer->layout_node_counts();
        EXPECT_EQ(counts.first, counts.second);
    }
}

// Corrections after an incremental relayout look only at what changed; the result must be
// the full relayout's. Fractional paddings and margins make rounding depend on positions,
// and the pins' insets are re-expressed against the positioned page, so they depend on
// where their cards end up.
TEST_F(Relayout, LimitedCorrectionsMatchAFullRelayout)
{
    constexpr std::string_view kWxss = R"(
        .page { position: relative; padding: 3.3px; }
        .card { margin-top: 0.4px; padding: 2.35px; }
        .t { font-size: 16px; }
        .row { flex-direction: row; align-items: center; }
        .thumb { width: 40px; height: 40px; }
        .grow { flex: 1; }
        .box { height: 120px; }
        .abs { position: absolute; top: 10px; bottom: 10px; right: 0; width: 100px; }
        .pin { position: absolute; top: 5px; left: 10%; width: 20px; height: 30%; }
        .tall { position: absolute; top: 0; width: 10px; height: 50%; }
        .inline { display: block; }
        .chip { display: inline-block; }
        .squeezed { flex: 1; min-width: 0; }
        .fixed { width: 250px; }
        .anchor { position: relative; }
        .flag { position: absolute; top: 5px; left: 0; width: 10px; height: 10px; }
        .bar { flex-direction: row; height: 50px; }
        .label { line-height: 50px; }
    )";
    constexpr std::string_view kPage = R"(<view class="page">
        <view class="card"><text class="t">{{head}}</text></view>
        <view class="row"><view class="thumb"/><view class="grow"><text class="t">{{row}}</text></view><text>{{tail}}</text></view>
        <view class="box"><view class="abs"><text class="t">{{inner}}</text></view></view>
        <view class="inline"><view class="chip">{{chip}}</view></view>
        <view wx:for="{{items}}" class="card"><text class="t">{{item}}</text><view class="pin"/></view>
        <view class="card"><view class="tall"/>{{foot}}</view>
        <view class="row"><view class="squeezed"><text class="fixed">Fixed</text></view><view style="width:{{side}}px"/></view>
        <view class="anchor"><view style="height:{{gap}}px"/><view><view><view class="flag"/></view></view></view>
        <view class="bar"><text class="label">限时秒杀</text><text>{{promo}}</text></view>
    </view>)";
    constexpr std::string_view kBase = R"({"head":"Head","row":"Row","tail":"tail",
        "inner":"In","chip":"chip","foot":"Foot","items":["One","Two","Three","Four"],
        "side":50,"gap":0,"promo":""})";
    const std::string long_text
        = "A title long enough to wrap onto a second line and then onto a third one";
    struct Case {
        const char* name;
        std::string key;
        std::string value; // JSON
    };
    const Case cases[] = {
        { "text change that makes a line wrap", "head", '"' + long_text + '"' },
        { "change inside a flex row", "row", '"' + long_text + '"' },
        { "change at the end of a flex row", "tail", R"("a much longer tail")" },
        { "change inside an absolutely positioned box", "inner", '"' + long_text + '"' },
        { "height change that moves later siblings", "items",
            R"(["One", ")" + long_text + R"(", "Three", "Four"])" },
        { "item removed, later siblings move up", "items", R"(["One","Three","Four"])" },
        { "inline-level child grows", "chip", R"("a wider chip")" },
        { "last node grows", "foot", '"' + long_text + '"' },
        // The text keeps its box; its parent gets narrower than it.
        { "parent narrowed by a sibling", "side", "200" },
        // The flag's parent keeps its place in its own parent, which moves away from the
        // positioned ancestor the flag's insets are re-expressed against.
        { "grandparent moves from the containing block", "gap", "13.5" },
        // The label is squeezed onto two lines and made taller; once its sibling empties it
        // fits on one line again within the same parent width.
        { "squeezed text gets its width back", "promo", '"' + long_text + '"' },
    };
    for (const char* profile : { "skyline", "webview" }) {
        test::ScopedProfile scoped(profile);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(profile) + ": " + c.name);
            const std::uint64_t failures = layout_verify_failures();
            Page page(kWxss, kPage, kBase);
            page.layout();
            JsonValue changed = page.page_data;
            changed[c.key] = test::data(c.value);
            const std::string base_text = page.page_data.dump();
            // There and back twice: the second round starts from an incremental layout.
            for (int round = 0; round < 2; ++round) {
                page.page_data = changed;
                page.layout();
                EXPECT_GT(page.renderer->last_rebuild_counts().kept, 0u);
                page.set(base_text);
            }
            EXPECT_EQ(layout_verify_failures(), failures);
            const auto counts = page.renderer->layout_node_counts();
            EXPECT_EQ(counts.first, counts.second);
        }
    }
}

// A page that held no absolute boxes or grids skips their corrections in later relayouts;
// once a change brings one in, it is corrected as on a fresh page.
TEST_F(Relayout, CorrectsKindsThePageGains)
{
    constexpr std::string_view kWxss = R"(
        .pos { position: relative; height: 200px; width: 300px; }
        .plain { height: 50px; width: 100px; }
        .half { position: absolute; left: 50%; top: 0; width: 10px; height: 10px; }
        .fill { position: absolute; top: 10px; bottom: 10px; width: 20px; }
        .narrow { width: 200px; }
    )";
    constexpr std::string_view kPage = R"(<view wx:for="{{items}}">{{item}}</view>
        <view class="pos"><view wx:if="{{abs}}" class="fill" id="f"/><view class="plain"><view wx:if="{{abs}}" class="half" id="h"/></view></view>
        <view class="narrow"><grid-view wx:if="{{grid}}" id="g" max-cross-axis-extent="90"><view id="c0" style="height:10px"/><view style="height:10px"/><view style="height:10px"/></grid-view></view>)";
    Page page(kWxss, kPage, R"({"items":["a","b"],"abs":false,"grid":false})");
    page.layout();
    page.set(R"({"items":["a","c"],"abs":false,"grid":false})");

    page.set(R"({"items":["a","c"],"abs":true,"grid":false})");
    EXPECT_GT(page.renderer->last_rebuild_counts().kept, 0u);
    EXPECT_EQ(page.box("f").size.height, 180);
    EXPECT_EQ(page.box("h").location.x, 150);

    page.set(R"({"items":["a","d"],"abs":true,"grid":true})");
    EXPECT_GT(page.renderer->last_rebuild_counts().kept, 0u);
    EXPECT_NEAR(page.box("c0").size.width, 200.0f / 3, 1);
    EXPECT_EQ(page.box("g").size.height, 10);

    // The page's one absolute box needed no correction when it was laid out and is kept
    // untouched by the change; only a node between it and its containing block moves.
    Page moved(
        ".anchor{position:relative} .flag{position:absolute;top:5px;left:0;width:10px;height:10px}",
        R"(<view class="anchor" id="a"><view style="height:{{gap}}px"/><view><view><view class="flag" id="flag"/></view></view></view>)",
        R"({"gap":0})");
    moved.layout();
    moved.set(R"({"gap":13.5})");
    EXPECT_GT(moved.renderer->last_rebuild_counts().kept, 0u);
    EXPECT_NEAR(moved.box("flag").location.y, 5 - 13.5f, 1);
}

// A container rebuilt around new children keeps its layout node, and with it what the
// layout tree knew about it; random edits of every kind must still give the fresh build's
// boxes (verification is on) and matching node counts.
TEST_F(Relayout, RebuiltContainersKeepTheirLayoutNodes)
{
    constexpr std::string_view kWxss = R"(
        .page { padding: 3.3px; }
        .sec { padding: 4.5px; margin-top: 0.4px; }
        .title { font-size: 18px; }
        .row { flex-direction: row; align-items: center; padding: 2.25px; }
        .dot { width: 7.5px; height: 7.5px; margin-right: 4px; }
        .hot { font-size: 20px; padding-left: 9.7px; }
    )";
    constexpr std::string_view kPage = R"(<view class="page" id="page">
        <view wx:for="{{sections}}" wx:for-item="sec" class="sec" id="sec{{index}}">
            <text class="title">{{sec.title}}</text>
            <view wx:if="{{sec.open}}" class="body">
                <view wx:for="{{sec.items}}" class="row {{item.cls}}" style="{{item.style}}"><view class="dot"/><text>{{item.text}}</text></view>
            </view>
        </view>
    </view>)";
    const std::string long_text = "an item text long enough to wrap onto another line";

    enum class Edit { Text, Insert, Remove, Move, Toggle, Class, Style, PaintStyle, Empty, Title };
    struct Case {
        const char* name;
        Edit edit;
    };
    const Case cases[] = {
        { "item text", Edit::Text },
        { "item inserted", Edit::Insert },
        { "item removed", Edit::Remove },
        { "item moved", Edit::Move },
        { "section body shown or hidden", Edit::Toggle },
        { "item class", Edit::Class },
        { "item inline style", Edit::Style },
        { "item turned or faded by its inline style", Edit::PaintStyle },
        { "section list emptied or refilled", Edit::Empty },
        { "section title", Edit::Title },
    };

    auto item = [&](std::mt19937& rng, int n) {
        JsonValue i = JsonValue::object();
        i["text"] = rng() % 3 == 0 ? long_text + std::to_string(n) : "item " + std::to_string(n);
        i["cls"] = rng() % 4 == 0 ? "hot" : "";
        i["style"] = "";
        return i;
    };
    for (const char* profile : { "skyline", "webview" }) {
        test::ScopedProfile scoped(profile);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(profile) + ": " + c.name);
            std::mt19937 rng(static_cast<std::uint32_t>(static_cast<int>(c.edit) + 1));
            JsonValue sections = JsonValue::array();
            for (int s = 0; s < 3; ++s) {
                JsonValue items = JsonValue::array();
                for (int n = 0; n < 4; ++n)
                    items.push_back(item(rng, s * 10 + n));
                sections.push_back({ { "title", "Section " + std::to_string(s) }, { "open", true },
                    { "items", items } });
            }
            Page page(kWxss, kPage, "{}");
            page.page_data["sections"] = sections;
            page.layout();
            int serial = 100;
            for (int round = 0; round < 12; ++round) {
                const layout::NodeId page_node = page.find("page")->layout;
                JsonValue& sec = page.page_data["sections"][rng() % 3];
                JsonValue& items = sec["items"];
                const size_t count = items.size();
                const size_t at = count ? rng() % count : 0;
                switch (c.edit) {
                case Edit::Text:
                    if (count) items[at]["text"] = long_text.substr(0, rng() % long_text.size());
                    break;
                case Edit::Insert:
                    items.insert(items.begin()
                            + static_cast<std::ptrdiff_t>(count ? rng() % (count + 1) : 0),
                        item(rng, ++serial));
                    break;
                case Edit::Remove:
                    if (count)
                        items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
                    else
                        items.push_back(item(rng, ++serial));
                    break;
                case Edit::Move:
                    if (count > 1) {
                        JsonValue moved = items[at];
                        items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
                        items.insert(
                            items.begin() + static_cast<std::ptrdiff_t>(rng() % count), moved);
                    }
                    break;
                case Edit::Toggle:
                    sec["open"] = !sec["open"].get<bool>();
                    break;
                case Edit::Class:
                    if (count) items[at]["cls"] = items[at]["cls"] == "hot" ? "" : "hot";
                    break;
                case Edit::Style:
                    if (count)
                        items[at]["style"] = "height:" + std::to_string(20 + rng() % 30) + ".5px";
                    break;
                case Edit::PaintStyle:
                    if (count)
                        items[at]["style"] = "opacity:0." + std::to_string(rng() % 10)
                            + ";transform:rotate(" + std::to_string(rng() % 360)
                            + "deg);background-color:#0" + std::to_string(rng() % 10) + "f";
                    break;
                case Edit::Empty:
                    if (count) {
                        items = JsonValue::array();
                    } else {
                        for (int n = 0; n < 3; ++n)
                            items.push_back(item(rng, ++serial));
                    }
                    break;
                case Edit::Title:
                    sec["title"] = rng() % 2 ? long_text : "Section";
                    break;
                }
                page.layout();
                // The page container is rebuilt around its sections every time.
                EXPECT_EQ(page.find("page")->layout, page_node) << "round " << round;
                const auto counts = page.renderer->layout_node_counts();
                EXPECT_EQ(counts.first, counts.second) << "round " << round;
            }
        }
    }
}

// Which restyles keep an element as it is laid out: only changes of what it paints, on an
// element that is otherwise the same, subtree and all.
TEST(RestyledForPaint, OnlyPaintDeclarationsMayDiffer)
{
    struct Case {
        const char* name;
        const char* old_wxml;
        const char* new_wxml;
        bool children_safe;
        bool kept;
    };
    const Case cases[] = {
        { "turned", R"w(<view style="transform:rotate(1deg)"/>)w",
            R"w(<view style="transform:rotate(2deg)"/>)w", true, true },
        { "faded and recoloured among other declarations",
            R"w(<view style="width:10px;opacity:1;background-color:#f00;height:4px"/>)w",
            R"w(<view style="width:10px; OPACITY: 0.5;background-color:#00f;height:4px"/>)w", true,
            true },
        { "turned with children", R"w(<view style="transform:scale(2)"><text>a</text></view>)w",
            R"w(<view style="transform:scale(3)"><text>a</text></view>)w", true, true },
        { "a paint declaration added", R"w(<view style="width:10px"/>)w",
            R"w(<view style="width:10px;transform-origin:0 0"/>)w", true, true },
        { "width too", R"w(<view style="width:10px;opacity:1"/>)w",
            R"w(<view style="width:11px;opacity:0.5"/>)w", true, false },
        { "colour is inherited", R"w(<view style="color:#f00"><text>a</text></view>)w",
            R"w(<view style="color:#00f"><text>a</text></view>)w", true, false },
        { "colour of a childless element", R"w(<view style="color:#f00"/>)w",
            R"w(<view style="color:#00f"/>)w", true, true },
        { "declarations reordered", R"w(<view style="width:1px;height:2px"/>)w",
            R"w(<view style="height:2px;width:1px"/>)w", true, false },
        { "semicolon inside brackets",
            R"w(<view style="background-image:url('a;opacity:1');opacity:1"/>)w",
            R"w(<view style="background-image:url('a;opacity:0');opacity:0"/>)w", true, false },
        { "unclosed quote hides the rest", R"w(<view style="opacity:1;content:'x;width:1px"/>)w",
            R"w(<view style="opacity:0;content:'x;width:2px"/>)w", true, false },
        { "class changed too", R"w(<view class="a" style="opacity:1"/>)w",
            R"w(<view class="b" style="opacity:0"/>)w", true, false },
        { "child changed", R"w(<view style="opacity:1"><text>a</text></view>)w",
            R"w(<view style="opacity:0"><text>b</text></view>)w", true, false },
        { "rules match attributes", R"w(<view style="opacity:1"><text>a</text></view>)w",
            R"w(<view style="opacity:0"><text>a</text></view>)w", false, false },
        { "childless under such rules", R"w(<view style="opacity:1"/>)w",
            R"w(<view style="opacity:0"/>)w", false, true },
        { "nothing changed", R"w(<view style="opacity:1"/>)w", R"w(<view style="opacity:1"/>)w",
            true, false },
        { "style attribute added", R"w(<view/>)w", R"w(<view style="opacity:1"/>)w", true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wxml::NodeVec old_nodes = test::wxml(c.old_wxml);
        const wxml::NodeVec new_nodes = test::wxml(c.new_wxml);
        ASSERT_EQ(old_nodes.size(), 1u);
        ASSERT_EQ(new_nodes.size(), 1u);
        EXPECT_EQ(
            relayout::restyled_for_paint(new_nodes[0], old_nodes[0], c.children_safe), c.kept);
    }
}

TEST_F(Relayout, PositionalRulesAndMediaRebuild)
{
    Page page(".item:nth-child(2){height:50px}.item{height:20px}",
        R"(<view><view wx:if="{{first}}" class="head">h</view><view class="item" id="a">a</view><view class="item" id="b">b</view><video/></view>)",
        R"({"first":false})");
    page.layout();
    EXPECT_EQ(page.box("b").size.height, 50);
    page.set(R"({"first":true})");
    EXPECT_EQ(page.box("a").size.height, 50);
    EXPECT_EQ(page.box("b").size.height, 20);
    EXPECT_EQ(
        page.renderer->last_rebuild_counts().kept, 0u); // the items moved, the video is never kept
}

TEST_F(Relayout, SwitchedOffRebuildsEverything)
{
    relayout::set_incremental_for_testing(false);
    Page page(".item{height:20px}", kList, R"({"items":["a","b","c"]})");
    page.layout();
    page.set(R"({"items":["a","x","c"]})");
    EXPECT_EQ(page.renderer->last_rebuild_counts().kept, 0u);
    relayout::set_incremental_for_testing(std::nullopt);
}

TEST(LayoutVerify, ReportsTheFirstDifference)
{
    layout::LayoutTree a, b;
    layout::LayoutStyle s;
    s.size.height = layout::Dimension::length(10);
    RenderNode na, nb;
    na.tag = nb.tag = "view";
    na.attrs = nb.attrs = { { "class", "row" } };
    na.layout = a.new_with_children(s, std::vector<layout::NodeId> {});
    nb.layout = b.new_with_children(s, std::vector<layout::NodeId> { b.new_leaf({}) });
    nb.children.emplace_back();
    nb.children.back().tag = "#text";
    nb.children.back().layout = b.children(nb.layout)[0];
    const auto available
        = layout::Size<layout::AvailableSpace> { layout::AvailableSpace::max_content(),
              layout::AvailableSpace::max_content() };
    a.compute_layout(na.layout, available);
    b.compute_layout(nb.layout, available);
    std::string path;
    EXPECT_FALSE(layout_verify::same_list(a, std::span(&na, 1), b, std::span(&nb, 1), path));
    EXPECT_EQ(path, "<view>#0 “row” › 孩子 0 个 / 1 个");

    s.size.height = layout::Dimension::length(10.01f);
    b.set_style(nb.layout, s);
    b.set_rounding(false);
    b.compute_layout(nb.layout, available);
    a.set_rounding(false);
    EXPECT_FALSE(layout_verify::same_layout(a, na.layout, b, nb.layout, "根", path));
    EXPECT_EQ(path, "根：增量 (0.00,0.00) 0.00x10.00 / 整棵 (0.00,0.00) 0.00x10.01");

    const LayoutSnapshot snapshot = LayoutSnapshot::take(a, std::span(&na, 1));
    EXPECT_TRUE(snapshot.layout(na.layout));
    EXPECT_FALSE(snapshot.layout(a.new_leaf({})));
}

TEST(Corrections, AbsoluteBoxes)
{
    Page page(R"(.pos{position:relative;height:200px;width:300px}
                 .fill{position:absolute;top:10px;bottom:10px;width:20px}
                 .plain{height:50px;width:100px}
                 .half{position:absolute;left:50%;top:0;width:10px;height:10px})",
        R"(<view class="pos" id="p"><view class="fill" id="f"/><view class="plain"><view class="half" id="h"/></view></view>
           <view id="x">{{x}}</view>)",
        R"({"x":"a"})");
    page.layout();
    EXPECT_EQ(page.box("f").size.height, 180);
    EXPECT_EQ(page.box("h").location.x, 150); // half the positioned node's width, not the parent's
    // A relayout that runs the corrections again does not move the box a second time.
    page.set(R"({"x":"b"})");
    EXPECT_EQ(page.box("h").location.x, 150);
}

// A second layout pass over a tree whose insets were already re-expressed computes them
// from the styles the nodes had before, so the box stays where it is.
TEST(Corrections, ContainingBlockRewriteIsStableOverReruns)
{
    auto renderer
        = WxmlRenderer::create(test::sheet(R"(.pos{position:relative;height:200px;width:300px}
                 .plain{height:50px;width:100px;margin-left:20px}
                 .half{position:absolute;left:50%;top:10px;width:10px;height:10px})"),
            375, 667);
    const auto nodes
        = test::wxml(R"(<view class="pos"><view class="plain"><view class="half"/></view></view>)");
    layout::LayoutTree tree;
    Ancestors chain;
    std::vector<RenderNode> roots;
    roots.push_back(
        *renderer->build_tree(tree, nodes[0], chain, renderer->page_style().text, 0, 1, false));
    const layout::NodeId root
        = tree.new_with_children(renderer->root_style(667), std::vector { roots[0].layout });
    const RenderNode& half = roots[0].children[0].children[0];
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        renderer->layout_pass(tree, root, roots, true, 667);
        EXPECT_EQ(tree.layout(half.layout).location.x, 150 - 20);
        EXPECT_EQ(tree.layout(half.layout).location.y, 10);
    }
}

TEST(Corrections, ScrollViewsInShortParents)
{
    Page page(R"(.box{height:100px}.tall{height:300px})",
        R"(<view class="box"><scroll-view scroll-y="true" id="s"><view class="tall"/></scroll-view></view>
           <view class="box"><scroll-view scroll-y="true" id="z" style="min-height:0"><view class="tall"/></scroll-view></view>)");
    page.layout();
    EXPECT_EQ(page.box("s").size.height, 100);
    EXPECT_EQ(page.box("z").size.height, 100);
    EXPECT_EQ(page.renderer->saved_styles().size(), 1u);
}

// Under the web-view profile a view of text and text elements lines them up in a wrapping row.
// A text too long for the row goes to a line of its own and is shrunk to the row's width; the
// painter wraps it there, so its box must hold every line, and the view grows with it instead
// of leaving the last lines over what follows.
TEST(Corrections, TextShrunkInAnInlineRowHoldsItsLines)
{
    test::ScopedProfile webview("webview");
    Page page(".box{width:200px}.b{font-weight:bold}",
        R"(<view class="box" id="v">Mixed <text class="b">bold part</text> and more plain text after it that is long enough to wrap</view>
           <view class="box" id="one">one line</view><view id="x">{{x}}</view>)",
        R"({"x":0})");
    page.layout();
    if (!page.renderer->text_renderer()) GTEST_SKIP() << "no fonts";
    const RenderNode* v = page.find("v");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->children.size(), 3u);
    const float line = page.box("one").size.height;
    const layout::Layout tail = page.tree().layout(v->children[2].layout);
    EXPECT_LE(tail.size.width, 200);
    EXPECT_GE(tail.size.height, 2 * line);
    EXPECT_GE(page.box("v").size.height, tail.location.y + tail.size.height);
    // The same page laid out again after a data change keeps the grown box.
    page.set(R"({"x":1})");
    EXPECT_EQ(page.tree().layout(page.find("v")->children[2].layout).size.height, tail.size.height);
}

// A list row: a name that takes the free width (flex: 1) beside a fixed button. A long name
// wraps inside the room the button leaves, as it does when written in a text element; it
// neither pushes the button out of the row nor squeezes it.
TEST(Corrections, BareTextInAFlexItemWrapsBesideItsSiblings)
{
    struct Case {
        const char* name;
        const char* item;
        const char* holder; // the element whose first child is the text
        int lines;
    };
    const Case cases[] = {
        { "bare text", R"(<view class="name" id="n">{{t}}</view>)", "n", 2 },
        { "text element", R"(<view class="name" id="n"><text id="x">{{t}}</text></view>)", "n", 2 },
        { "short", R"(<view class="name" id="n">短名字</view>)", "n", 1 },
        { "title over a line",
            R"(<view class="name col" id="n"><view id="x">{{t}}</view><view>短</view></view>)", "x",
            2 },
        { "title beside a price",
            R"(<view class="name" id="n"><view id="x">{{t}}</view><view class="pr"><view>¥9</view><view>¥19</view></view></view>)",
            "x", 2 },
    };
    for (const char* profile : { "webview", "skyline" }) {
        test::ScopedProfile scoped(profile);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(profile) + " " + c.name);
            Page page(".row{display:flex;flex-direction:row;width:300px}.name{flex:1}"
                      ".btn{width:60px;height:20px}.col{display:flex;flex-direction:column}"
                      ".pr{display:flex;flex-direction:row}",
                std::string(R"(<view class="row" id="r">)") + c.item
                    + R"(<view class="btn" id="b"></view></view><view id="one">短</view><view>{{x}}</view>)",
                R"({"t":"一个很长的名字在弹性行里面不应该把旁边的按钮挤出去而是换行"})");
            page.layout();
            if (!page.renderer->text_renderer()) GTEST_SKIP() << "no fonts";
            const layout::Layout b = page.box("b");
            EXPECT_EQ(b.size.width, 60);
            EXPECT_LE(b.location.x + b.size.width, 300);
            const layout::Layout n = page.box("n");
            EXPECT_LE(n.size.width, 240);
            const RenderNode& text = page.find(c.holder)->children.at(0);
            const layout::Layout t = page.tree().layout(text.layout);
            EXPECT_LE(t.size.width, n.size.width);
            const float line = page.box("one").size.height;
            EXPECT_EQ(std::lround(t.size.height / line), c.lines);
            EXPECT_GE(n.size.height, t.size.height);
            // A data change in the row, and one elsewhere on the page, lay the row out the
            // same way again.
            page.set(R"({"t":"一个很长的名字在弹性行里面不应该把旁边的按钮挤出去而是换行了"})");
            EXPECT_LE(page.box("b").location.x + page.box("b").size.width, 300);
            page.set(
                R"({"t":"一个很长的名字在弹性行里面不应该把旁边的按钮挤出去而是换行了","x":1})");
            EXPECT_LE(page.box("b").location.x + page.box("b").size.width, 300);
            EXPECT_EQ(page.box("n").size.width, n.size.width);
        }
    }
}

// A grid with a fixed column and a flexible one (a label beside its value, a thumbnail beside
// a description): a long text in the flexible column wraps inside the room the fixed column
// leaves, as it does when written in a text element, instead of widening the column past the
// grid's edge; the row grows to its lines.
TEST(Corrections, BareTextInAFlexibleGridColumnWraps)
{
    struct Case {
        const char* name;
        const char* item;
        int lines;
    };
    const Case cases[] = {
        { "bare text", R"(<view id="n">{{t}}</view>)", 3 },
        { "text element", R"(<view id="n"><text>{{t}}</text></view>)", 3 },
        { "nested view", R"(<view id="n"><view>{{t}}</view></view>)", 3 },
        { "short", R"(<view id="n">短名字</view>)", 1 },
    };
    for (const char* profile : { "webview", "skyline" }) {
        test::ScopedProfile scoped(profile);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(profile) + " " + c.name);
            Page page(
                ".g{display:grid;grid-template-columns:100px 1fr;column-gap:10px;width:300px}",
                std::string(R"(<view class="g" id="g"><view id="side">标签</view>)") + c.item
                    + R"(</view><view id="one">短</view><view>{{x}}</view>)",
                R"({"t":"一个很长的说明文字放在网格的弹性列里面应该在列宽之内换行"})");
            page.layout();
            if (!page.renderer->text_renderer()) GTEST_SKIP() << "no fonts";
            const layout::Layout n = page.box("n");
            EXPECT_EQ(n.location.x, 110);
            EXPECT_EQ(n.size.width, 190);
            const RenderNode& text = *page.find("n");
            const RenderNode& leaf = text.children.at(0).children.empty()
                ? text.children.at(0)
                : text.children.at(0).children.at(0);
            const layout::Layout t = page.tree().layout(leaf.layout);
            EXPECT_LE(t.size.width, 190);
            const float line = page.box("one").size.height;
            EXPECT_EQ(std::lround(t.size.height / line), c.lines);
            EXPECT_GE(page.box("g").size.height, t.size.height);
            // Laid out again after a data change elsewhere, the grid keeps its columns.
            page.set(R"({"t":"一个很长的说明文字放在网格的弹性列里面应该在列宽之内换行","x":1})");
            EXPECT_EQ(page.box("n").size.width, 190);
        }
    }
}

// Under the web-view profile an inline-block among blocks (a tag, a button-like label) is as
// wide as its content and its paddings and borders, whatever its box sizing: the paddings are
// not added a second time.
TEST(Corrections, InlineBlocksAmongBlocksFitTheirContent)
{
    test::ScopedProfile webview("webview");
    struct Case {
        const char* name;
        const char* style;
        float extra; // paddings and borders
    };
    const Case cases[] = {
        { "no padding", "", 0 },
        { "padding", "padding:4px 10px", 20 },
        { "padding and border", "padding:4px 10px;border:2px solid #000", 24 },
        { "border box", "padding:4px 10px;border:2px solid #000;box-sizing:border-box", 24 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(".tag{display:inline-block}",
            std::string(R"(<view><view style="height:10px"/><view class="tag" id="t" style=")")
                + c.style + R"(">标签</view></view><view id="w"><text>标签</text></view>)");
        page.layout();
        if (!page.renderer->text_renderer()) GTEST_SKIP() << "no fonts";
        const float text = page.tree().layout(page.find("w")->children.at(0).layout).size.width;
        EXPECT_NEAR(page.box("t").size.width, text + c.extra, 0.5f);
    }
}

// A column that centres its items (an empty state: an icon, a caption, a button) or puts them
// at its start: a long caption wraps inside the column instead of running past its edges on
// one line, and a short one keeps its width.
TEST(Corrections, BareTextInAColumnThatDoesNotStretchWraps)
{
    struct Case {
        const char* align;
        const char* text;
        int lines;
    };
    const Case cases[] = {
        { "center", "一段很长的说明文字放在居中的竖排里面应该在竖排的宽度之内换行", 2 },
        { "flex-start", "一段很长的说明文字放在居中的竖排里面应该在竖排的宽度之内换行", 2 },
        { "center", "短说明", 1 },
    };
    for (const char* profile : { "webview", "skyline" }) {
        test::ScopedProfile scoped(profile);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(profile) + " " + c.align + " " + c.text);
            Page page(
                std::string(".col{display:flex;flex-direction:column;width:300px;align-items:")
                    + c.align + "}.cap{padding:0 10px}",
                R"(<view class="col" id="c"><view style="width:50px;height:50px"/><view class="cap" id="n">{{t}}</view></view><view id="one">短</view><view>{{x}}</view>)",
                std::string(R"({"t":")") + c.text + R"("})");
            page.layout();
            if (!page.renderer->text_renderer()) GTEST_SKIP() << "no fonts";
            const layout::Layout n = page.box("n");
            EXPECT_GE(n.location.x, 0);
            EXPECT_LE(n.location.x + n.size.width, 300.5f);
            const layout::Layout t = page.tree().layout(page.find("n")->children.at(0).layout);
            EXPECT_LE(t.size.width, 280.5f);
            const float line = page.box("one").size.height;
            EXPECT_EQ(std::lround(t.size.height / line), c.lines);
            EXPECT_GE(n.size.height, t.size.height);
            if (c.lines == 1) {
                EXPECT_LT(n.size.width, 100);
            }
            page.set(std::string(R"({"t":")") + c.text + R"(","x":1})");
            EXPECT_LE(page.box("n").location.x + page.box("n").size.width, 300.5f);
        }
    }
}

// A caption placed over a picture by one side (left or right and bottom): a long one wraps
// before the picture's other side, a short one keeps its width.
TEST(Corrections, BareTextInAnAbsoluteBoxPlacedByOneSideWraps)
{
    struct Case {
        const char* side;
        const char* text;
        int lines;
    };
    const char* long_text = "一段很长的图片说明文字放在图片上面应该在图片的另一边之前换行";
    const Case cases[] = {
        { "left", long_text, 2 },
        { "right", long_text, 2 },
        { "left", "短说明", 1 },
    };
    for (const char* profile : { "webview", "skyline" }) {
        test::ScopedProfile scoped(profile);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(profile) + " " + c.side + " " + c.text);
            Page page(std::string(".pic{position:relative;width:300px;height:150px}"
                                  ".cap{position:absolute;bottom:8px;")
                    + c.side + ":12px}",
                R"(<view class="pic"><view class="cap" id="n">{{t}}</view></view><view id="one">短</view><view>{{x}}</view>)",
                std::string(R"({"t":")") + c.text + R"("})");
            page.layout();
            if (!page.renderer->text_renderer()) GTEST_SKIP() << "no fonts";
            const layout::Layout n = page.box("n");
            EXPECT_GE(n.location.x, 0);
            EXPECT_LE(n.location.x + n.size.width, 300.5f);
            const layout::Layout t = page.tree().layout(page.find("n")->children.at(0).layout);
            EXPECT_LE(t.size.width, 288.5f);
            const float line = page.box("one").size.height;
            EXPECT_EQ(std::lround(t.size.height / line), c.lines);
            EXPECT_NEAR(n.location.y + n.size.height, 142, 0.5f);
            if (c.lines == 1) {
                EXPECT_LT(n.size.width, 100);
            }
        }
    }
}

TEST(Corrections, OneComputationWhenNothingChanges)
{
    Page page(".a{height:20px}", R"(<view class="a"/><view class="a"/>)");
    page.layout();
    EXPECT_EQ(page.renderer->last_pass_computations(), 1u);
}

TEST(Corrections, GridsCountColumnsOnTheirOwnWidth)
{
    Page page(".half{width:200px}",
        R"(<view class="half"><grid-view id="g" max-cross-axis-extent="90"><view id="c0" style="height:10px"/><view style="height:10px"/><view style="height:10px"/></grid-view></view>)");
    page.layout();
    // 200 / 90 → 3 columns, where the page width would have given 5.
    EXPECT_EQ(page.box("g").size.height, 10);
    EXPECT_NEAR(page.box("c0").size.width, 200.0f / 3, 1);
}

TEST(PageHeights, SkylineAndWebView)
{
    {
        Page page(
            ".tall{height:900px}.mb{height:10px;margin-bottom:300px}", R"(<view class="tall"/>)");
        page.layout();
        EXPECT_EQ(page.cached().content_height, 900);
        EXPECT_EQ(page.renderer->measure_content_height(
                      test::wxml(R"(<view style="height:120px"/>)"), JsonValue::object()),
            120);
    }
    {
        test::ScopedProfile webview("webview");
        Page page(".box{height:100px}.big{height:800px;margin-bottom:50px}.neg{height:10px;margin-"
                  "bottom:-40px}",
            R"(<view class="box"><view class="big"/></view><view class="box" style="overflow:hidden"><view class="big" style="height:2000px"/></view>)");
        page.layout();
        EXPECT_EQ(page.cached().content_height, 850);
    }
}

wxml::WxmlNode deep_template(int levels)
{
    wxml::WxmlNode root = wxml::WxmlNode::new_element("view");
    wxml::WxmlNode* at = &root;
    for (int i = 0; i < levels; ++i) {
        at->children.push_back(wxml::WxmlNode::new_element(i % 2 ? "view" : "label"));
        at->children.back().set_attr("class", "level");
        at = &at->children.back();
    }
    at->children.push_back(wxml::WxmlNode::new_text("{{leaf}}"));
    return root;
}

// Runs `body` on a thread with a large stack. The template engine expands nested elements
// recursively and, built with the address sanitizer, needs more than the default 8 MB for
// its 1,024 levels; the page renderer's own walks are checked on the default stack below.
void on_large_stack(const std::function<void()>& body)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t { 256 } << 20);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// A page nested as deep as the template allows builds, relayouts, verifies and is queried.
TEST(DeepPage, ElevenHundredLevels)
{
    on_large_stack([] {
        layout_verify::set_enabled_for_testing(true);
        const std::uint64_t failures = layout_verify_failures();
        Page page(
            ".level{padding-left:1px}.level::after{content:\"\"}", "<view/>", R"({"leaf":"a"})");
        page.templ = { deep_template(1100) };
        page.layout();
        page.set(R"({"leaf":"b"})");
        const auto counts = page.renderer->layout_node_counts();
        EXPECT_EQ(counts.first, counts.second);
        EXPECT_EQ(layout_verify_failures(), failures);
        EXPECT_GT(
            query::query_selector(*page.renderer, ".level .level .level", true, nullptr).size(),
            1000u);
        layout_verify::set_enabled_for_testing(std::nullopt);
    });
}

// The renderer's own walks at that depth on the default stack: building, the layout pass
// and its corrections, snapshots, comparisons and removal.
TEST(DeepPage, WalksOnTheDefaultStack)
{
    auto renderer = WxmlRenderer::create(
        test::sheet(".level{padding-left:1px}.level::after{content:\"x\"}"), 375, 667);
    wxml::WxmlNode root = deep_template(1100);
    // The expanded form: the text content filled in.
    wxml::WxmlNode* at = &root;
    while (!at->children.empty() && !at->children.back().is_text)
        at = &at->children.back();
    at->children.back().text = "leaf";
    layout::LayoutTree tree;
    Ancestors chain;
    std::vector<RenderNode> roots;
    roots.push_back(
        *renderer->build_tree(tree, root, chain, renderer->page_style().text, 0, 1, false));
    const layout::NodeId page_root
        = tree.new_with_children(renderer->root_style(667), std::vector { roots[0].layout });
    renderer->layout_pass(tree, page_root, roots, false, 667);
    const LayoutSnapshot snapshot = LayoutSnapshot::take(tree, roots);
    EXPECT_GT(snapshot.size(), 1000u);
    std::string path;
    EXPECT_TRUE(layout_verify::same_list(tree, roots, tree, roots, path)) << path;
    remove_owned(tree, roots[0].layout);
    EXPECT_EQ(tree.node_count(), 1u);
}

} // namespace
} // namespace zrv::wxml_renderer

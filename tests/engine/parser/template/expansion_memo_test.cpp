/*
 * Checks that rendering a page again through a memo, which may take list items out of the previous
 * tree, gives the same serialised text as rendering it from scratch. A helper drives one memo
 * through a series of data sets and returns the counts of the last render, which the tests compare
 * with figures worked out by hand. The old tree has to be offered before the render that may take
 * from it, and has to stay alive until the marks left in it have been counted.
 */
#include "engine/parser/template/expansion_memo.h"

#include "tests/engine/parser/template/test_support.h"

namespace zrv::tmpl {
namespace {

using testing::parse_json;
using testing::parse_wxml;
using testing::table;

// Walks the whole tree because list items sit below other elements: in the keyed list page they
// are children of the outer view, so the top level alone would show none.
std::size_t taken_marks(const NodeVec& nodes)
{
    std::size_t n = 0;
    for (const wxml::WxmlNode& node : nodes)
        n += ExpansionMemo::is_taken(node) + taken_marks(node.children);
    return n;
}

// Renders `page` through one memo for each data in turn, each render offered the tree of the one
// before, and checks every result against a render without a memo.
struct MemoCounts {
    std::uint32_t taken = 0;
    std::uint32_t expanded = 0;
};

// The memo is created here, so nothing recorded for one call reaches the next. An empty list of
// data sets gives zero counts.
MemoCounts render_through_memo(const NodeVec& page, const std::vector<std::string_view>& datas,
    const ComponentTable& components = {})
{
    ExpansionMemo memo;
    NodeVec last;
    MemoCounts counts;
    for (std::size_t i = 0; i < datas.size(); ++i) {
        const JsonValue data = parse_json(datas[i]);
        // The first render has no earlier tree to take from, hence the null. Later rounds pass the
        // address of the same variable, which is why it is declared outside the loop.
        memo.offer(i == 0 ? nullptr : &last);
        NodeVec next = TemplateEngine::render_root(page, data, components, &memo);
        EXPECT_EQ(wxml::serialize::to_source(next),
            wxml::serialize::to_source(TemplateEngine::render_root(page, data, components)))
            << "render " << i;
        // Whatever was taken is marked where it was, once.
        if (i > 0) {
            EXPECT_EQ(taken_marks(last), memo.taken_count()) << "render " << i;
        }
        // Overwritten in every round, so the caller gets the counts of the last render only. With
        // two data sets they tell what the second render took from the first.
        counts = { memo.taken_count(), memo.expanded_count() };
        // Must come after the marks are counted, since the assignment discards the old tree. The
        // new tree then stands where the next round offers it from.
        last = std::move(next);
    }
    return counts;
}

// Each item reads its index, its own id, title and done, and the outer name sel. The cases below
// change one of these at a time, or something no item reads.
constexpr std::string_view kMemoKeyedList
    = R"(<view class="list"><view wx:for="{{items}}" wx:key="id" class="row {{item.id == sel ? 'on' : ''}}">
<text>{{index}}. {{item.title}}</text><text wx:if="{{item.done}}">done</text></view></view>)";

TEST(ExpansionMemo, TakesTheItemsWhoseInputsAreUnchanged)
{
    const std::string_view three
        = R"({"sel":1,"items":[{"id":1,"title":"a"},{"id":2,"title":"b"},{"id":3,"title":"c"}]})";
    struct Case {
        const char* name;
        std::string_view page;
        std::vector<std::string_view> datas;
        // Whole list items of the last render, not nodes. An item that renders nothing is in
        // neither count.
        std::uint32_t taken, expanded;
    };
    // In "no wx:key" two lists run over the same three values, so changing 2 to 5 expands one item
    // in each: 4 taken, 2 expanded. In "numbers and texts as lists" the numbers 0, 1, 2 and the
    // characters a and b are taken, and only the new number 3 is expanded. In "nested lists" the
    // second row gains a cell and is expanded as one item; its inner texts are not counted
    // separately.
    const Case cases[] = {
        { "same data", kMemoKeyedList, { three, three }, 3, 0 },
        { "one title", kMemoKeyedList,
            { three,
                R"({"sel":1,"items":[{"id":1,"title":"a"},{"id":2,"title":"B"},{"id":3,"title":"c"}]})" },
            2, 1 },
        { "a field added to one item", kMemoKeyedList,
            { three,
                R"({"sel":1,"items":[{"id":1,"title":"a"},{"id":2,"title":"b","done":true},{"id":3,"title":"c"}]})" },
            2, 1 },
        { "1 and 1.0 differ", kMemoKeyedList,
            { three,
                R"({"sel":1,"items":[{"id":1,"title":"a"},{"id":2,"title":"b"},{"id":3.0,"title":"c"}]})" },
            2, 1 },
        // The index and the site are inputs: every item after the new one moves.
        { "an item put in front", kMemoKeyedList,
            { three,
                R"({"sel":1,"items":[{"id":0,"title":"z"},{"id":1,"title":"a"},{"id":2,"title":"b"},{"id":3,"title":"c"}]})" },
            0, 4 },
        { "an item appended", kMemoKeyedList,
            { three,
                R"({"sel":1,"items":[{"id":1,"title":"a"},{"id":2,"title":"b"},{"id":3,"title":"c"},{"id":4,"title":"d"}]})" },
            3, 1 },
        // An outer name the items read: every item depends on it.
        { "the selection", kMemoKeyedList,
            { three,
                R"({"sel":2,"items":[{"id":1,"title":"a"},{"id":2,"title":"b"},{"id":3,"title":"c"}]})" },
            0, 3 },
        // A name no item reads changes nothing for them.
        { "an unread name", kMemoKeyedList,
            { R"({"x":1,"sel":1,"items":[{"id":1}]})", R"({"x":2,"sel":1,"items":[{"id":1}]})" }, 1,
            0 },
        { "no wx:key",
            R"(<view wx:for="{{items}}" class="r">{{item}}</view><view wx:for="{{items}}" class="s">{{item}}</view>)",
            { R"({"items":[1,2,3]})", R"({"items":[1,5,3]})" }, 4, 2 },
        { "numbers and texts as lists",
            R"(<view wx:for="{{n}}" class="n">{{item}}</view><view wx:for="{{s}}" class="s">{{item}}</view>)",
            { R"({"n":3,"s":"ab"})", R"({"n":4,"s":"ab"})" }, 5, 1 },
        { "an object as list", R"(<view wx:for="{{o}}" class="k">{{index}}={{item}}</view>)",
            { R"({"o":{"a":1,"b":2}})", R"({"o":{"a":1,"b":3}})" }, 1, 1 },
        // An inner list is part of its outer item.
        { "nested lists",
            R"(<view wx:for="{{rows}}" wx:for-item="row" wx:key="id" class="row"><text wx:for="{{row.cells}}" wx:key="*this">{{item}}</text></view>)",
            { R"({"rows":[{"id":1,"cells":["a","b"]},{"id":2,"cells":["c"]}]})",
                R"({"rows":[{"id":1,"cells":["a","b"]},{"id":2,"cells":["c","d"]}]})" },
            1, 1 },
        // A template used twice expands its list at two sites.
        { "a list in a template used twice",
            R"(<template name="t"><view wx:for="{{items}}" wx:key="*this" class="i">{{item}}</view></template>
<template is="t" data="{{items: a}}"/><template is="t" data="{{items: b}}"/>)",
            { R"({"a":["x","y"],"b":["z"]})", R"({"a":["x","y"],"b":["w"]})" }, 2, 1 },
        // Lists the memo cannot vouch for are expanded every time.
        { "a function call", R"(<view wx:for="{{items}}" class="c">{{m.f(item)}}</view>)",
            { R"({"items":[1,2]})", R"({"items":[1,2]})" }, 0, 0 },
        { "a block as list element",
            R"(<block wx:for="{{items}}"><view class="b">{{item}}</view></block>)",
            { R"({"items":[1,2]})", R"({"items":[1,2]})" }, 0, 0 },
        { "an include in the body",
            R"(<view wx:for="{{items}}" class="c"><include src="x"><text>{{item}}</text></include></view>)",
            { R"({"items":[1,2]})", R"({"items":[1,2]})" }, 0, 0 },
        // An item that renders nothing records nothing.
        { "wx:if on the list element",
            R"(<view wx:for="{{items}}" wx:if="{{item > 1}}" class="c">{{item}}</view>)",
            { R"({"items":[1,2,3]})", R"({"items":[1,2,3]})" }, 2, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsed once per case, so both renders work on the same template nodes. The last test
        // below covers a change of page.
        const NodeVec page = parse_wxml(c.page);
        const MemoCounts r = render_through_memo(page, c.datas);
        EXPECT_EQ(r.taken, c.taken);
        EXPECT_EQ(r.expanded, c.expanded);
    }
}

TEST(ExpansionMemo, ComponentsAndTheirTemplatesAreExpandedEveryTime)
{
    // The same data is rendered twice, so zero taken cannot come from a changed input. Zero
    // expanded as well shows that these lists are left out of the counts, not merely expanded
    // again.
    const ComponentTable components = table({
        { "cell", R"(<view class="cell"><slot/></view>)" },
        { "card", R"(<view wx:for="{{rows}}" class="r">{{item}}</view>)" },
    });
    // A component as list element, a list inside slotted content, and a list in a component's
    // template: none takes part, and every result is a fresh render's.
    const NodeVec page = parse_wxml(R"(<cell wx:for="{{items}}">{{item}}</cell>
<cell><view wx:for="{{items}}" class="in">{{item}}</view></cell><card/>)");
    // The page has no rows of its own; the card's list is given them under its tag in $comp.
    const std::string_view data = R"({"items":[1,2],"$comp":{"card":{"rows":[1,2,3]}}})";
    const MemoCounts r = render_through_memo(page, { data, data }, components);
    EXPECT_EQ(r.taken, 0u);
    EXPECT_EQ(r.expanded, 0u);
}

TEST(ExpansionMemo, TakesFromEachLastTreeInTurn)
{
    // Items taken once move to the new tree; the next render finds them there.
    const NodeVec page = parse_wxml(kMemoKeyedList);
    // The second render takes b and c, the third takes A and b, so b has moved twice by then. The
    // last two data sets are equal, and all three items can be taken only if b is found in the
    // third tree.
    const MemoCounts r = render_through_memo(page,
        { R"({"sel":0,"items":[{"id":1,"title":"a"},{"id":2,"title":"b"},{"id":3,"title":"c"}]})",
            R"({"sel":0,"items":[{"id":1,"title":"A"},{"id":2,"title":"b"},{"id":3,"title":"c"}]})",
            R"({"sel":0,"items":[{"id":1,"title":"A"},{"id":2,"title":"b"},{"id":3,"title":"C"}]})",
            R"({"sel":0,"items":[{"id":1,"title":"A"},{"id":2,"title":"b"},{"id":3,"title":"C"}]})" });
    EXPECT_EQ(r.taken, 3u);
    EXPECT_EQ(r.expanded, 0u);
}

TEST(ExpansionMemo, AnotherTemplateForgetsWhatWasRecorded)
{
    // The two pages differ in the class alone and get the same data, so an item wrongly taken from
    // the first would show up as class a in the second result.
    const NodeVec first = parse_wxml(R"(<view wx:for="{{items}}" class="a">{{item}}</view>)");
    const NodeVec second = parse_wxml(R"(<view wx:for="{{items}}" class="b">{{item}}</view>)");
    const JsonValue data = parse_json(R"({"items":[1,2]})");
    ExpansionMemo memo;
    NodeVec last = TemplateEngine::render_root(first, data, {}, &memo);
    memo.offer(&last);
    const NodeVec next = TemplateEngine::render_root(second, data, {}, &memo);
    EXPECT_EQ(memo.taken_count(), 0u);
    // The old tree must be left untouched too, not just the counter.
    EXPECT_EQ(taken_marks(last), 0u);
    EXPECT_EQ(wxml::serialize::to_source(next),
        wxml::serialize::to_source(TemplateEngine::render_root(second, data, {})));
}

} // namespace
} // namespace zrv::tmpl

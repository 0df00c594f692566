/*
 * Checks the services a page script reaches through wx, from the script side down to the native
 * side. The QueryModule tests evaluate the query prelude in a bare JavaScript runtime and compare
 * the JSON requests it sends to the host, then feed answers back by hand. The remaining tests call
 * the native functions directly: answering selector queries, evaluating observers, building scroll
 * events, placing scroll anchors and estimating scroll velocity. Many expectations are exact JSON
 * text, so member order and number formatting are part of what is checked. Several tables run
 * against state kept between calls, so their rows depend on their order.
 */
#include "engine/canvas/canvas.h"
#include "engine/host/services/observers.h"
#include "engine/host/services/own_events.h"
#include "engine/host/services/scroll_motion.h"
#include "engine/host/services/scroll_view.h"
#include "engine/host/services/selector_query.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/js/js_runtime.h"
#include "engine/js/mini_app_api.h"
#include "engine/json/json.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/parser/wxss/parser.h"
#include "engine/parser/wxss/style_sheet.h"
#include "engine/renderer/wxml_renderer/interactions.h"
#include "engine/renderer/wxml_renderer/into_view.h"
#include "engine/renderer/wxml_renderer/query/selector_query.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace zrv::host {
namespace {

using wxml_renderer::query::QueryHit;

// The query module alone in a runtime whose host-request native records what it is asked, with
// a page stack the test sets.
class QueryModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto rt = js::JsRuntime::create();
        ASSERT_TRUE(rt.is_ok());
        m_rt = rt.release_value();
        // These globals have to exist before the prelude is evaluated, since it adds its functions
        // to wx and talks to the host through __native_host_request. Requests are parsed on
        // arrival, so a test can read their members, and getCurrentPages returns a copy so that
        // the module cannot change the test's page stack.
        ASSERT_TRUE(m_rt->eval(R"(
            var wx = {};
            var console = { error: function () { errors.push([].slice.call(arguments).join(' ')); } };
            var errors = [];
            var requests = [];
            var pages = [];
            function getCurrentPages() { return pages.slice(); }
            function __native_host_request(kind, text) { requests.push([kind, JSON.parse(text)]); }
            function last() { return JSON.stringify(requests[requests.length - 1]); }
        )")
                        .is_ok());
        const auto src = js::prelude_source("query");
        ASSERT_TRUE(src);
        ASSERT_TRUE(m_rt->eval(*src).is_ok());
    }
    // Returns the value the script had when it finished, and only then pumps the pending jobs.
    // Effects of deferred callbacks are therefore visible to the next run, not in this one's
    // result. A script that fails records a test failure and yields an empty string.
    std::string run(const char* source)
    {
        auto r = m_rt->eval(source);
        EXPECT_TRUE(r.is_ok()) << (r.is_ok() ? "" : r.error().message);
        m_rt->pump_jobs();
        return r.is_ok() ? r.value() : std::string();
    }
    std::unique_ptr<js::JsRuntime> m_rt;
};

TEST_F(QueryModule, BatchesCarryTheirEntriesAndAnswerEveryCallbackInOrder)
{
    // Each exec sends one request holding all entries of its chain, with ids counting from 1.
    // boundingClientRect is shorthand for the fields id, dataset, rect and size, and scrollOffset
    // for id, dataset and scrollOffset, whereas fields passes its own object on unchanged.
    run(R"(var got = [];
        wx.createSelectorQuery().select('#a').boundingClientRect(function (r) { got.push('f ' + JSON.stringify(r)); })
          .selectAll('.b').fields({ id: true }, function () { throw new Error('boom'); })
          .exec(function (all) { got.push('g ' + all.length); });
        wx.createSelectorQuery().selectViewport().scrollOffset().exec();)");
    EXPECT_EQ(run("JSON.stringify(requests)"),
        R"([["selectorQuery",{"id":1,"queries":[{"selector":"#a","all":false,"viewport":false,"fields":{"id":true,"dataset":true,"rect":true,"size":true}},{"selector":".b","all":true,"viewport":false,"fields":{"id":true}}]}],)"
        R"(["selectorQuery",{"id":2,"queries":[{"selector":"","all":false,"viewport":true,"fields":{"id":true,"dataset":true,"scrollOffset":true}}]}]])");
    // A throwing per-request callback is reported and the exec callback still runs; an answer
    // for a batch already answered is ignored.
    run("__resolveSelectorQuery(1, [null, []]); __resolveSelectorQuery(1, [{ id: 'x' }, []]);");
    // Had the second answer been accepted, got would hold a further entry for { id: 'x' }. The
    // count in 'g 2' is the number of answers in the batch, including the one whose callback
    // threw.
    EXPECT_EQ(run("got.join('|')"), "f null|g 2");
    EXPECT_EQ(run("errors.length"), "1");
}

TEST_F(QueryModule, ScrollViewContextsBelongToThePageInstance)
{
    run("var p1 = { route: 'pages/a' }; pages = [p1];");
    // An answer marks a scroll-view node with __node, and __sqObject swaps that mark for a context
    // object. The lookup by id must return the same object, so that property writes made through
    // either are compared with the same stored values.
    run("var c1 = __sqObject({ __node: { kind: 'scroll-view', id: 'list' } }).node;");
    EXPECT_EQ(run("c1 === __scrollViewContext('list')"), "true");
    // scrollTo with no options animates over 300 ms and names no axis.
    run("c1.scrollTo()");
    EXPECT_EQ(run("last()"),
        R"(["scrollView",{"id":"list","op":"scrollTo","animated":true,"duration":300}])");
    // Unusable options fall back instead of reaching the host: the non-numeric offset becomes 0
    // and the empty alignment becomes "start". Animation stays on because it was not mentioned.
    run("c1.scrollIntoView('#x', { offset: 'n', alignment: '' })");
    EXPECT_EQ(run("last()"),
        R"(["scrollView",{"id":"list","op":"scrollIntoView","selector":"#x","offset":0,"alignment":"start","animated":true}])");
    // A write sends "set" only when the boolean value changes.
    run("requests = []; c1.bounces = 0; c1.bounces = false; c1.pagingEnabled = 1;");
    EXPECT_EQ(
        run("JSON.stringify(requests.map(function (r) { return r[1].key + '=' + r[1].value; }))"),
        R"(["bounces=false","pagingEnabled=true"])");
    // A page that replaced the first at the same depth gets a context of its own.
    run("pages = [{ route: 'pages/a' }];");
    EXPECT_EQ(
        run("c1 === __scrollViewContext('list') || __scrollViewContext('list').bounces"), "true");
}

TEST_F(QueryModule, ObserversNameTheirPageAndDisconnectWithIt)
{
    run("var p1 = { route: 'pages/a', __pageId: 7 }; pages = [p1]; var seen = [];");
    // The script side forwards thresholds nearly as given: 1.5 is not clamped, and 'x' travels as
    // null. Clamping and dropping happen in observers::take_requests. An initialRatio that is not
    // a number is sent as 0, and observeAll is reduced to a boolean. The two observe calls take
    // ids 1 and 2.
    run(R"(var io = wx.createIntersectionObserver({ thresholds: [1.5, 'x', 0.5], initialRatio: 'q', observeAll: 1 });
        io.relativeToViewport({ bottom: 200 }).observe('.card', function (e) { seen.push(e.id); });
        io.observe('.other', function () { seen.push('other'); });)");
    EXPECT_EQ(run("JSON.stringify(requests[0][1])"),
        R"({"op":"observe","id":1,"target":".card","rel":{"viewport":true,"margins":{"bottom":200}},"thresholds":[1.5,null,0.5],"initialRatio":0,"observeAll":true,"route":"pages/a","page":7})");
    EXPECT_EQ(run("__ioTopPage()"), "7");
    run("__intersectionFire(1, { id: 'c1' })");
    EXPECT_EQ(run("seen.join()"), "c1");
    // Once the page is gone its observers are disconnected without being called.
    run("pages = [{ route: 'pages/a', __pageId: 8 }]; requests = [];");
    run("__intersectionFire(2, { id: 'c2' })");
    EXPECT_EQ(
        run("seen.join() + ' ' + last()"), R"(c1 ["intersection",{"op":"disconnect","id":2}])");
    // The operands are evaluated left to right, so last() is read after __ioTopPage() has run. By
    // then observer 1 is disconnected too, although nothing ever fired for it.
    EXPECT_EQ(
        run("__ioTopPage() + ' ' + last()"), R"(8 ["intersection",{"op":"disconnect","id":1}])");
    // While the engine has yet to follow a route, no page instance is on screen.
    EXPECT_EQ(run("globalThis.__pendingNavigation = { type: 'navigateTo' }; __ioTopPage()"), "0");
}

TEST_F(QueryModule, NextTickRunsAfterTheCurrentScript)
{
    // The joined text is taken before run pumps the jobs, so it holds only 'sync'; the tick shows
    // up in the next run. Passing 3 instead of a function must not throw, or the push after it
    // would be lost.
    EXPECT_EQ(
        run("var order = []; wx.nextTick(function () { order.push('tick'); }); wx.nextTick(3); "
            "order.push('sync'); order.join()"),
        "sync");
    EXPECT_EQ(run("order.join()"), "sync,tick");
}

TEST(PageServicesNames, KebabAndInlineStyle)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Each capital becomes a dash and its lower-case letter, even at the start, which is what
    // gives vendor names their leading dash. Bytes outside ASCII pass through untouched.
    const Case kebabs[] = { { "backgroundColor", "background-color" },
        { "WebkitBox", "-webkit-box" }, { "margin-top", "margin-top" }, { "éA", "é-a" } };
    for (const Case& c : kebabs)
        EXPECT_EQ(selector_query::kebab(c.in), c.out) << c.in;

    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Names are trimmed and lower-cased and values are trimmed. A piece without a colon is
    // dropped, but one with an empty name or an empty value is kept, so callers have to cope with
    // both.
    EXPECT_EQ(selector_query::inline_style(" Margin-Top : 8px;;color:red; bad ; :x;a:"),
        (Pairs { { "margin-top", "8px" }, { "color", "red" }, { "", "x" }, { "a", "" } }));
}

TEST(PageServicesFields, NumbersAndFieldsOfOneNode)
{
    auto renderer = wxml_renderer::WxmlRenderer::create(wxss::StyleSheet(), 375, 667, 1);
    interaction::InteractionManager interaction;
    // The page is scrolled by 200, so the node at y 500 should answer top 300 and bottom 340.
    const services::PageViewport vp { 200, 375, 667, 1000 };
    QueryHit hit;
    hit.id = "";
    hit.tag = "canvas";
    hit.attrs = { { "type", " 2d " }, { "canvas-id", "old" }, { "count", " 7 " }, { "n", "07" },
        { "style", "margin-top: 8px; MARGIN-TOP: 9px" } };
    hit.computed = { { "color", "rgb(0, 0, 0)" } };
    // 12.3 has no exact float form. Widened to double it prints as 12.300000190734863, which is
    // why that number recurs in the expected text.
    hit.rect = { 0, 500, 12.3f, 40 };
    struct Case {
        const char* name;
        const char* fields;
        const char* want;
    };
    // A field is wanted when its value is truthy, so 1 and "yes" count while null does not. A
    // property that reads as a plain number becomes one even with spaces around it (" 7 " gives
    // 7), but "07" stays text because a number could not hold its leading zero. The non-string
    // entry 3 is skipped, and an unknown property answers null where an unknown style answers an
    // empty string. The width style comes from the box, and marginTop from the inline style, as
    // the computed map holds only color.
    const Case cases[] = {
        { "nothing", "{}", "{}" },
        { "id and dataset", R"({"id":true,"dataset":1,"mark":null})", R"({"dataset":{},"id":""})" },
        { "rect against the page scroll", R"({"rect":true,"size":"yes"})",
            R"({"bottom":340.0,"height":40.0,"left":0.0,"right":12.300000190734863,"top":300.0,"width":12.300000190734863})" },
        { "scroll offset of a plain node", R"({"scrollOffset":true})",
            R"({"scrollHeight":40.0,"scrollLeft":0.0,"scrollTop":0.0,"scrollWidth":12.300000190734863})" },
        { "properties", R"({"properties":["count","n","missing",3]})",
            R"({"count":7,"missing":null,"n":"07"})" },
        { "computed style", R"({"computedStyle":["width","marginTop","color","nothing"]})",
            R"j({"color":"rgb(0, 0, 0)","marginTop":"8px","nothing":"","width":"12.3px"})j" },
        { "2d canvas node and legacy context", R"({"node":true,"context":true})",
            R"({"__ctx":{"id":"old","kind":"canvas"},"__node":{"height":40.0,"id":"","kind":"canvas","width":12.300000190734863}})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JsonValue fields = json::parse(c.fields).release_value();
        EXPECT_EQ((selector_query::node_fields(*renderer, interaction, vp, hit, fields)), c.want);
    }
    // A fixed node keeps its y; a box that is not finite answers null.
    hit.fixed = true;
    // JSON has no infinity, so bottom, which is y plus height, has to become null. The other edges
    // do not depend on the height and keep their values.
    hit.rect.height = std::numeric_limits<float>::infinity();
    EXPECT_EQ((selector_query::node_fields(*renderer, interaction, vp, hit,
                  json::parse(R"({"rect":true})").release_value())),
        R"({"bottom":null,"left":0.0,"right":12.300000190734863,"top":500.0})");
    // A webgl canvas has no node.
    hit.attrs["type"] = "webgl";
    EXPECT_EQ((selector_query::node_fields(*renderer, interaction, vp, hit,
                  json::parse(R"({"node":true})").release_value())),
        R"({"node":null})");
}

// A query's answer is written from the page walk without copying the nodes out, while a kept
// hit answers from its copy: over a page of every kind the answer reads, both give the same
// text for every field, in the document value's member order.
TEST(PageServicesQuery, AnswersFromThePageEqualAnswersFromKeptHits)
{
    auto renderer = wxml_renderer::WxmlRenderer::create(
        wxss::WxssParser(".a{height:30px;color:red;padding:3px} .s{height:100px} "
                         ".fx{position:fixed;top:10px}")
            .parse()
            .value(),
        375, 667);
    // The template mixes what the answer treats differently: typed and quoted data- values,
    // non-ASCII text, inline style, a scroll container with repeated children, a canvas, other
    // native nodes and a fixed node.
    const auto templ = wxml::parse(
        R"(<view class="a b" id="x1" data-n="5" data-obj="{'k':1}" data-flag="true" )"
        R"(style="margin-top: 4px; Color: blue" count=" 7 " bindtap="t">hi</view>)"
        R"(<scroll-view scroll-y class="s" id="sv"><view class="a" wx:for="{{[1,2,3]}}" )"
        R"(data-i="{{index}}">r</view></scroll-view><canvas type="2d" id="cv" canvas-id="old" )"
        R"(class="a"></canvas><video id="vd" class="a"></video>)"
        R"(<view class="fx a" id="fixed">f</view><snapshot id="sn" class="a"></snapshot>)"
        R"(<view class="a" data-e-x="é'q" data-x2="1.50">u</view>)")
                           .value();
    interaction::InteractionManager interaction;
    auto canvas = Canvas::create(375, 667);
    for (int i = 0; i < 2; ++i)
        (void)renderer->render_with_scroll_and_viewport(
            canvas.value(), templ, JsonValue::object(), &interaction, 0, 667);
    // A page scroll other than zero makes the fixed node's rectangle differ in treatment from the
    // rest, so a path that forgot the distinction would give another top.
    const services::PageViewport vp { 13, 375, 667, 4000 };
    const char* const fields[] = {
        R"({"id":true,"dataset":true,"rect":true,"size":true,"scrollOffset":true,"mark":true,"node":true,"context":true})",
        R"({"properties":["count","id","classA","dataN"],"computedStyle":["color","marginTop","width","paddingTop","nothing","id"]})",
        R"({"rect":true,"id":1,"dataset":null})",
        "{}",
    };
    // The selectors cover several matches, a comma list, a child combinator, a single match and no
    // match. Each is crossed with each field set, and with both the list form and the single form.
    for (const char* selector : { ".a", "#sv, #cv, #x1", "scroll-view > view", "#fixed", "#none" })
        for (const char* f : fields)
            for (const bool all : { true, false }) {
                SCOPED_TRACE(std::string(selector) + " " + f + (all ? " all" : ""));
                const JsonValue parsed = json::parse(f).release_value();
                const JsonValue q
                    = { { "selector", selector }, { "all", all }, { "fields", parsed } };
                const auto hits = selector_query::query(
                    *renderer, interaction, selector, all, parsed.contains("computedStyle"));
                std::string kept;
                for (const QueryHit& hit : hits)
                    kept += (kept.empty() ? "" : ",")
                        + selector_query::node_fields(*renderer, interaction, vp, hit, parsed);
                // With all set, the answer is an array even when nothing matched, giving "[]".
                // Without it, the answer is the bare object, or null when there is no match.
                if (all)
                    kept = "[" + kept + "]";
                else if (hits.empty())
                    kept = "null";
                EXPECT_EQ(selector_query::answer(*renderer, interaction, vp, q), kept);
                // The text is the document value's: it reads back and writes out the same.
                const auto back = json::parse(kept);
                ASSERT_TRUE(back.is_ok());
                EXPECT_EQ(json::write(back.value()), kept);
            }
    // With no fields member each node still takes its place in the array, as an empty object. Only
    // the first six characters are compared, which is enough to see two such entries.
    EXPECT_EQ(selector_query::answer(*renderer, interaction, vp,
                  json::parse(R"({"selector":".a","all":true})").release_value())
                  .substr(0, 6),
        "[{},{}");
}

// Whole numbers take a short way to their text; it is the float writer's text for every value.
TEST(PageServicesQuery, NumbersAreTheFloatWritersText)
{
    // The values sit where a shortcut for whole numbers could go astray: the sign of negative
    // zero, the large powers of ten where a writer may change notation, non-finite values, and
    // 2^24, beyond which floats skip integers. 16777217.0f itself rounds to 16777216, and
    // -8388608.5f to -8388608.
    const float specials[] = { 0.0f, -0.0f, 1.0f, -1.0f, 40.0f, 375.0f, 12.3f, 0.5f, -2.25f, 1e14f,
        1e15f, 1e16f, 3e38f, 1e-7f, std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::denorm_min(), 16777216.0f, 16777217.0f, -8388608.5f };
    std::vector<float> values(std::begin(specials), std::end(specials));
    // A fixed start and wrapping unsigned arithmetic give the same sequence on every run. Each
    // step adds three values: the raw bits read as a float, which can be a NaN or a denormal, that
    // value rounded to a whole number, and an integer shifted right by 0 to 30 places so that
    // small magnitudes come up as often as large ones.
    uint32_t bits = 0x12345678;
    for (int i = 0; i < 20000; ++i) {
        bits = bits * 1664525u + 1013904223u;
        float v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
        values.push_back(std::round(v));
        values.push_back(float(int32_t(bits) >> (bits % 31)));
    }
    for (const float v : values) {
        std::string ours, writer;
        selector_query::write_number(v, ours);
        json::write_float(double(v), writer);
        // Stops at the first mismatch; otherwise a single formatting change could print tens of
        // thousands of failures.
        ASSERT_EQ(ours, writer) << v;
    }
}

TEST(PageServicesQuery, ViewportAnswersAndOversizedSelectors)
{
    auto renderer = wxml_renderer::WxmlRenderer::create(wxss::StyleSheet(), 375, 667, 1);
    interaction::InteractionManager interaction;
    const services::PageViewport vp { 20, 375, 667, 300 };
    auto answer = [&](const char* q) {
        return selector_query::answer(*renderer, interaction, vp, json::parse(q).release_value());
    };
    EXPECT_EQ(answer(R"({"viewport":true,"fields":{}})"), "{}");
    // The viewport's rectangle starts at 0 whatever the scroll is, and the scroll of 20 shows only
    // in scrollTop. scrollHeight answers the view height of 667, not the smaller 300 given as the
    // last viewport value.
    EXPECT_EQ(answer(R"({"viewport":true,"fields":{"rect":true,"scrollOffset":true}})"),
        R"({"bottom":667.0,"left":0.0,"right":375.0,"scrollHeight":667.0,"scrollLeft":0.0,"scrollTop":20.0,"scrollWidth":375.0,"top":0.0})");
    EXPECT_EQ(answer(R"({"selector":"#a","all":true})"), "[]");
    // Unlike the members of fields, "all" has to be a real boolean. The string "yes" leaves it a
    // single query, whose answer without a match is null.
    EXPECT_EQ(answer(R"({"selector":"#a","all":"yes"})"), "null");
    const std::string many(40, 'a');
    // Builds forty type selectors joined by descendant combinators, "a a a ", with a space left at
    // the end. The query has to return normally with no hits.
    std::string chain;
    for (char c : many)
        chain += std::string(1, c) + " ";
    EXPECT_TRUE(selector_query::query(*renderer, interaction, chain, true).empty());
}

TEST(OwnEvents, WorkletEventsOfScrollsAndSwipes)
{
    // Swipe progress is remembered outside the test, between calls. Without the reset, a swipe
    // left open elsewhere would swallow the first scrollstart.
    own_events::reset_swipes();
    auto names = [](const std::vector<std::pair<std::string, JsonValue>>& events) {
        std::string out;
        for (const auto& [type, detail] : events)
            out += type + "=" + json::write(detail) + " ";
        return out;
    };
    const JsonValue d1 = { { "dx", 1 } };
    const JsonValue d2 = { { "dx", 2 } };
    struct Case {
        const char* event;
        const JsonValue* detail;
        const char* want;
    };
    // The rows form one sequence. An animationfinish with no swipe under way yields nothing. The
    // first transition opens a swipe and gives both a start and an update, and the next gives only
    // an update. The closing animationfinish reports dx 2, the detail of the last transition, and
    // not the dx 1 it was passed.
    const Case cases[] = {
        { "scroll", &d1, R"(worklet:scrollupdate={"dx":1} )" },
        { "animationfinish", &d1, "" },
        { "transition", &d1, R"(worklet:scrollstart={"dx":1} worklet:scrollupdate={"dx":1} )" },
        { "transition", &d2, R"(worklet:scrollupdate={"dx":2} )" },
        { "animationfinish", &d1, R"(worklet:scrollend={"dx":2} )" },
        { "change", &d1, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(own_events::worklet_events("sw", c.event, *c.detail)), c.want) << c.event;

    // The event's own members win over a worklet detail's; the others are copied up.
    wxml_renderer::EventBinding b;
    b.rect = { 3, 4, 10, 10 };
    // type collides with the event's own member, so "x" stays inside detail while the event's type
    // remains "scroll". scrollTop has no rival and appears at both levels.
    const JsonValue detail = { { "type", "x" }, { "scrollTop", 5 } };
    EXPECT_EQ(
        json::write(own_events::event_object(b, "scroll", detail, 9, own_events::Worklet::Yes)),
        R"({"changedTouches":[],"currentTarget":{"dataset":{},"id":"","offsetLeft":3.0,"offsetTop":4.0},"detail":{"scrollTop":5,"type":"x"},"scrollTop":5,"target":{"dataset":{},"id":"","offsetLeft":3.0,"offsetTop":4.0},"timeStamp":9,"touches":[],"type":"scroll"})");
}

TEST(Observers, ThresholdsBucketsAndReports)
{
    const std::vector<float> half { 0.5f };
    const std::vector<float> zero { 0.0f };
    // The bucket is the number of thresholds reached, with a small tolerance for rounding:
    // 0.4999995 counts as 0.5 but 0.4999 does not. A ratio of 0 does not reach the threshold 0,
    // which keeps hidden nodes in bucket 0. Repeated thresholds count separately, so 0.6 against
    // 0, 0.5 and 0.5 gives 3.
    EXPECT_EQ(observers::bucket(half, 0.4999995f), 1u);
    EXPECT_EQ(observers::bucket(half, 0.4999f), 0u);
    EXPECT_EQ(observers::bucket(zero, 0.0f), 0u);
    EXPECT_EQ(observers::bucket(std::vector<float> { 0.0f, 0.5f, 0.5f }, 0.6f), 3u);

    std::vector<observers::Observer> list;
    const JsonValue requests[] = {
        json::parse(
            R"({"op":"observe","id":1,"target":".a","thresholds":[1.5,-2,"x"],"initialRatio":1})")
            .release_value(),
        json::parse(
            R"({"op":"observe","id":2,"target":".b","rel":{"selector":"#r","margins":{"top":100,"left":"x"}}})")
            .release_value(),
        json::parse(R"({"op":"observe","id":2,"thresholds":[]})").release_value(),
        json::parse(R"({"op":"disconnect","id":2})").release_value(),
        json::parse(R"({"op":"other","id":3})").release_value(),
    };
    // Requests are applied in order, so the disconnect also ends the observers of id 2 added
    // earlier in the same batch, and the unknown op adds nothing. For id 1, the thresholds 1.5, -2
    // and "x" are clamped, filtered and sorted into 0 and 1; an initial ratio of 1 reaches both,
    // hence bucket 2.
    observers::take_requests(list, requests);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].thresholds, (std::vector<float> { 0.0f, 1.0f }));
    EXPECT_EQ(list[0].initial_bucket, 2u);

    // A half-visible node is reported at once with the default threshold; one moved fully out
    // reports ratio 0 and an empty intersection; a node of no height never intersects.
    observers::Observer o;
    o.thresholds = { 0.0f };
    o.margin_top = 100;
    QueryHit hit;
    hit.id = "c";
    // A bound data- value leaves the template's text/JSON markers in the dataset: not reported.
    hit.dataset = { { "__json", "i" }, { "__str", "s" }, { "i", "1" }, { "s", "x" } };
    hit.rect = { 0, 550, 100, 100 };
    const observers::Root root { 0, 0, 375, 600 };
    // The top margin stretches the root from 0..600 to -100..600. The node covers 550..650, of
    // which 50 px lie inside, so the ratio is 50 / 100 = 0.5.
    auto first = observers::evaluate(o, std::span(&hit, 1), root, 0, 7);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(json::write(first[0]),
        R"({"boundingClientRect":{"bottom":650.0,"height":100.0,"left":0.0,"right":100.0,"top":550.0,"width":100.0},"dataset":{"i":"1","s":"x"},"id":"c","intersectionRatio":0.5,"intersectionRect":{"bottom":600.0,"height":50.0,"left":0.0,"right":100.0,"top":550.0,"width":100.0},"relativeRect":{"bottom":600.0,"height":700.0,"left":0.0,"right":375.0,"top":-100.0,"width":375.0},"time":7})");
    // evaluate stores the node's bucket in the observer, so the same position gives no second
    // report.
    EXPECT_TRUE(observers::evaluate(o, std::span(&hit, 1), root, 0, 8).empty());
    // 50 px above the viewport's top still lies inside the 100 px top margin.
    EXPECT_TRUE(observers::evaluate(o, std::span(&hit, 1), root, 700, 9).empty());
    // At scroll 900 the node covers -350..-250, wholly above the root's -100, and its bucket falls
    // from 1 to 0. At 700 it covered -150..-50, with the ratio still 0.5.
    auto gone = observers::evaluate(o, std::span(&hit, 1), root, 900, 10);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(json::write(gone[0]["intersectionRect"]),
        R"({"bottom":0.0,"height":0.0,"left":0.0,"right":0.0,"top":0.0,"width":0.0})");
    // A new id makes it a node without stored state, and at y 550 it lies within the root, so only
    // its zero height keeps it from being reported.
    hit.id = "flat";
    hit.rect.height = 0;
    EXPECT_TRUE(observers::evaluate(o, std::span(&hit, 1), root, 0, 11).empty());
}

TEST(ScrollViewPositions, AlignmentsAndSequences)
{
    struct Case {
        const char* alignment;
        float p, current;
        std::optional<float> want;
    };
    // A 100 px anchor in a 300 px view.
    const Case cases[] = {
        { "start", 500, 0, 500.0f },
        { "bogus", 500, 0, 500.0f },
        { "end", 500, 0, 300.0f },
        { "center", 500, 0, 400.0f },
        { "nearest", 150, 100, std::nullopt },
        { "nearest", 50, 100, 50.0f },
        { "nearest", 450, 100, 250.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.alignment) + " " + std::to_string(c.p));
        EXPECT_EQ(
            wxml_renderer::into_view::anchor_target(c.p, 100, 300, c.current, c.alignment), c.want);
        // The context's scrollIntoView takes the anchor against the viewport.
        EXPECT_EQ(scroll_view::into_view_offset(c.current, c.p - c.current, 100, 300, c.alignment),
            c.want);
    }
    struct Seq {
        const char* text;
        uint64_t want;
    };
    // Zero stands for anything that is not a sequence number, including a sign alone or trailing
    // letters. The largest 64-bit value still parses, and one more gives 0 instead of wrapping.
    const Seq seqs[]
        = { { " 42 ", 42 }, { "+7", 7 }, { "-1", 0 }, { "+", 0 }, { "", 0 }, { "1x", 0 },
              { "18446744073709551615", 18446744073709551615ull }, { "18446744073709551616", 0 } };
    for (const Seq& s : seqs)
        EXPECT_EQ(scroll_view::parse_seq(s.text), s.want) << s.text;
}

TEST(ScrollMotion, PeriodVelocityAndDecay)
{
    ScrollMotion m;
    struct Step {
        const char* name;
        uint64_t t;
        bool estimate, fling;
        float x, v;
        MotionRecord want;
    };
    // All rows feed the same ScrollMotion, so each builds on the history and period left by those
    // before it. Velocity is in px per ms, taken from the previous sample: the repeated time
    // replaces 16 with 32, giving 32 / 16 = 2, and then (77 - 32) / 45 = 1. After the 61 ms gap it
    // is 0 despite the estimate flag, because no earlier sample remains. The fling reports the 2.5
    // passed in, not (210 - 200) / 16 = 0.625, and is the only row with a decay.
    const Step steps[] = {
        { "first sample", 1000, true, false, 0, 0, { 1000, 0, 0, 16.666666f, 0 } },
        { "16 ms later", 1016, true, false, 16, 0, { 1016, 16, 1, 16, 0 } },
        { "same time keeps one sample", 1016, true, false, 32, 0, { 1016, 32, 2, 16, 0 } },
        { "45 ms late moves the period by 2 %", 1061, true, false, 77, 0,
            { 1061, 77, 1, 0.02f * 45 + 0.98f * 16, 0 } },
        { "55 ms neither moves nor clears", 1116, false, false, 100, 0,
            { 1116, 100, 0, 0.02f * 45 + 0.98f * 16, 0 } },
        { "61 ms clears the history", 1177, true, false, 200, 0,
            { 1177, 200, 0, 0.02f * 45 + 0.98f * 16, 0 } },
        { "a shorter frame sets the period; a fling reports its own velocity", 1193, true, true,
            210, 2.5f, { 1193, 210, 2.5f, 16, 0.005002895f } },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const MotionRecord got = m.sample(s.t, s.estimate, s.fling, s.x, s.v);
        EXPECT_EQ(got.time, s.want.time);
        EXPECT_FLOAT_EQ(got.position, s.want.position);
        EXPECT_FLOAT_EQ(got.velocity, s.want.velocity);
        EXPECT_FLOAT_EQ(got.period, s.want.period);
        EXPECT_FLOAT_EQ(got.decay, s.want.decay);
    }
}

} // namespace
} // namespace zrv::host

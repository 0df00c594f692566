/*
 * Runs JavaScript snippets against the logic runtime and compares the text each one evaluates to,
 * covering pages, components, timers, storage, host calls and package modules. Most tests build a
 * Program, call js() to set up state in script globals, move time with frames() when an outcome is
 * due on a later turn, and read the result back through js() or printed(). State lives in the
 * runtime between js() calls, so statements and table rows that share a Program depend on their
 * order. Host traffic is driven from the C++ side by taking the queued events and resolving them
 * by id.
 */
#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <string>

#include "engine/base/data_dir.h"
#include "engine/base/file.h"
#include "engine/package/assets.h"
#include "engine/runtime/app.h"
#include "engine/wxfs/wxfile.h"

// The framework modules as mini-program code sees them: each test runs JavaScript in a fully
// initialised logic runtime and advances a pinned clock frame by frame, so "the next turn"
// is a real timer pass of the runtime.
namespace zrv::runtime {
namespace {

namespace fs = std::filesystem;

// Owns one initialised runtime, the data folder it works in and the clock it sees. The data folder
// is a process-wide setting that the destructor clears, so two Programs should not be alive at
// once: the first to go would take the setting away from the other. Tests that need several build
// them in a loop body or a block.
class Program {
public:
    // A data folder of its own, or the given one (kept) to see what a restart finds.
    explicit Program(fs::path shared_data = {})
    {
        // Host calls make the temporary area: keep it, and the storage file, out of the
        // user's data folder.
        if (shared_data.empty()) {
            // mkdtemp fills in the X's in place, which needs a writable array. Taking a new folder
            // here means storage written by one test is not found by the next.
            char name[] = "/tmp/zorv-framework-data-XXXXXX";
            m_data = ::mkdtemp(name);
            m_owns_data = true;
        } else {
            // A given folder stays the caller's: m_owns_data remains false and the destructor
            // leaves the files for the next Program to find.
            m_data = shared_data;
        }
        // This comes before the runtime is created, so that whatever start-up reads or writes
        // already goes to the chosen folder.
        set_data_dir(m_data);
        auto created = MiniApp::create(375, 667);
        EXPECT_TRUE(created.is_ok());
        m_app = created.release_value();
        ::testing::internal::CaptureStdout();
        auto r = m_app->init();
        ::testing::internal::GetCapturedStdout();
        // A failed start is recorded but does not stop the constructor, because the ASSERT macros
        // return from the function and cannot be used in a constructor. The later checks of the
        // test then fail too; this message is the one to read first.
        EXPECT_TRUE(r.is_ok()) << (r.is_error() ? r.error().message : "");
        // The real time is read once. From here on the runtime's clock moves in frames() and
        // nowhere else, so timer results do not depend on how fast the machine runs the test.
        m_now = Clock::now();
        m_app->set_clock(m_now);
    }

    ~Program()
    {
        // The order matters: the runtime goes first, while its folder and the setting still exist,
        // then the setting is cleared, and the folder is deleted last.
        m_app.reset();
        set_data_dir({});
        if (m_owns_data) fs::remove_all(m_data);
    }

    // Evaluates the source and returns its value as text, which is why expectations compare
    // strings even for numbers and booleans. A script error is reported together with its source,
    // and "<error>" is returned so the test can go on to its other checks.
    std::string js(std::string_view source)
    {
        auto r = m_app->eval(source);
        EXPECT_TRUE(r.is_ok()) << source << "\n" << (r.is_error() ? r.error().message : "");
        return r.is_ok() ? r.value() : std::string("<error>");
    }

    // Runs `n` frames 16 ms apart: timers armed before a frame fire in the next one.
    void frames(int n = 2)
    {
        // The clock moves before update() so that each pass sees a new time. The default of two
        // frames is the least that lets a timer armed between calls fire: the first pass still
        // finds it not due, the second runs it.
        for (int i = 0; i < n; ++i) {
            m_now += std::chrono::milliseconds(16);
            m_app->set_clock(m_now);
            (void)m_app->update();
        }
    }

    // The console lines printed since the last call, joined with "|".
    std::string printed() { return js("__print_buffer.splice(0).join('|')"); }

    MiniApp& app() { return *m_app; }

private:
    fs::path m_data;
    bool m_owns_data { false };
    std::unique_ptr<MiniApp> m_app;
    // The pinned time, kept here so that successive frames() calls continue from where the last
    // one ended.
    Instant m_now;
};

// Data writes are numbered by __setDataSeq. A reader keeps the number it last saw and asks whether
// a key was set since then (__setSince) or took a different value since then (__changedSince); the
// two answers part when a key is set to what it already held.
TEST(FrameworkPages, SetDataCreatesPathsAndKeepsBooks)
{
    Program p;
    p.js("__setPendingRoute('pages/a/a'); var page = Page({ data: { a: 1 } });");
    // Index 1 of a list that does not exist creates the array and the object in it, and leaves
    // index 0 a hole that JSON writes as null. The "11" is two answers side by side, set and
    // changed, since the text before them makes + join instead of add.
    EXPECT_EQ(p.js("var s0 = __setDataSeq; page.setData({ 'list[1].name': 'x' });"
                   "JSON.stringify(page.data.list) + ' ' + __setSince('', ['list'], s0) + "
                   "__changedSince('', ['list'], s0)"),
        "[null,{\"name\":\"x\"}] 11");
    // The data already holds a: 1, so setting it again counts as set but not as changed: "10". The
    // leading '' keeps the two answers from being added up to 1.
    EXPECT_EQ(p.js("var s1 = __setDataSeq; page.setData({ a: 1 }); '' + __setSince('', ['a'], s1) "
                   "+ __changedSince('', ['a'], s1)"),
        "10");
    // An unknown key and an unknown instance id both answer 0. No text leads here, so + adds the
    // two numbers, and 0 + 0 reads "0".
    EXPECT_EQ(p.js("__setSince('', ['missing'], 0) + __setSince('__ci_404', ['a'], 0)"), "0");
    EXPECT_EQ(p.js("__getPageData()"), R"({"a":1,"list":[null,{"name":"x"}]})");
}

// A setData path is split into segments, and each segment must become an own member of the data.
// If one were followed as an ordinary property read, "__proto__" or "constructor.prototype" would
// lead to Object.prototype and the write would show up on every object in the runtime.
TEST(FrameworkPages, DataPathsNeverReachObjectPrototype)
{
    Program p;
    p.js("__setPendingRoute('p'); var page = Page({ data: {} });");
    const char* const paths[]
        = { "__proto__.polluted", "a.__proto__.polluted", "constructor.prototype.polluted",
              "a.constructor.prototype.polluted", "__proto__", "x[0].__proto__.polluted" };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        // The two halves ask the same question in two ways, through a fresh object and on the
        // prototype itself. Untouched, they give String(undefined) and typeof undefined, hence the
        // doubled word.
        EXPECT_EQ(p.js(std::string("page.setData({ '") + path
                      + "': 1 }); String(({}).polluted) + typeof Object.prototype.polluted"),
            "undefinedundefined");
    }
    // The segments became the data's own members instead.
    EXPECT_EQ(p.js("Object.prototype.hasOwnProperty.call(page.data, '__proto__') + ' ' + "
                   "page.data.constructor.prototype.polluted"),
        "true 1");
}

TEST(FrameworkPages, SetDataCallbackRunsOnALaterTurn)
{
    Program p;
    p.js("__setPendingRoute('p'); var page = Page({}); var order = [];"
         "page.setData({ a: 1 }, function () { order.push('cb:' + this.data.a); }); "
         "order.push('after');"
         "page.setData({ b: 1 }, function () { throw new Error('boom'); });");
    // The data is changed inside setData, but the callback must not run before the calling code
    // has finished: right after the script, the order holds "after" alone.
    EXPECT_EQ(p.js("order.join(',')"), "after");
    // Empties the console buffer, so the later check sees only what the callbacks print.
    p.printed();
    p.frames();
    EXPECT_EQ(p.js("order.join(',')"), "after,cb:1");
    // The second callback throws. The error is printed under its own label and neither reaches the
    // caller nor keeps the first callback from running.
    EXPECT_EQ(p.printed(), "[setData.cb] boom");
}

// Dataset values arrive as text and become numbers, booleans or objects where nothing is lost by
// it. '007' would print back as 7, '1.50' as 1.5, and 12345678901234567 is above 2^53 =
// 9007199254740992 and has no exact number, so all three stay text.
TEST(FrameworkPages, DatasetCoercion)
{
    Program p;
    struct Case {
        const char* name;
        const char* raw;
        const char* want;
    };
    // The "__str" member names a value to leave as text and "__json" one to parse. Both are
    // instructions to the conversion and must be gone from its result. Text that looks like an
    // object but does not parse is kept as it is, without an error.
    const Case cases[] = {
        { "StrMarkerKeepsText", "{ id: '12', __str: 'id' }", R"({"id":"12"})" },
        { "LeadingZeroStaysText", "{ code: '007' }", R"({"code":"007"})" },
        { "TrailingZeroStaysText", "{ v: '1.50' }", R"({"v":"1.50"})" },
        { "BeyondTwoTo53StaysText", "{ big: '12345678901234567' }",
            R"({"big":"12345678901234567"})" },
        { "Number", "{ n: '7', f: '-2.5' }", R"({"n":7,"f":-2.5})" },
        { "Booleans", "{ ok: 'false', yes: 'true' }", R"({"ok":false,"yes":true})" },
        { "SingleQuotedObject", "{ obj: \"{'a':1}\" }", R"({"obj":{"a":1}})" },
        { "JsonMarker", "{ j: '[1,2]', t: 'x', __json: 'j' }", R"({"j":[1,2],"t":"x"})" },
        { "BrokenJsonStaysText", "{ j: '{nope}' }", R"({"j":"{nope}"})" },
        { "NonText", "{ n: 3, o: null }", R"({"n":3,"o":null})" },
        { "Missing", "undefined", "{}" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The raw column is pasted in as JavaScript source, so a row can hold undefined or null as
        // well as an object.
        EXPECT_EQ(p.js(std::string("JSON.stringify(__coerceDataset(") + c.raw + "))"), c.want);
    }
}

// Two pages, each with an outer and an inner component instance.
const char* const kComponentsForPops = R"JS(
var log = [];
__setPendingComponentPath('c'); Component({ properties: { n: String },
  lifetimes: { detached: function () { log.push('detached ' + this.data.n); } } }); __setPendingComponentPath('');
['a', 'b'].forEach(function (r) {
  __setPendingRoute(r);
  Page({ onUnload: function () { log.push(r + '.unload'); } });
  __registerPageComponent('c', 'c');
  if (r === 'b') __reconcileComponents({ list: [{ key: 'o', tag: 'c', props: { n: 'outer' } },
    { key: 'o/i', tag: 'c', owner: 'o', props: { n: 'inner' } }] });
  else __reconcileComponents({ list: [{ key: 'x', tag: 'c', props: { n: 'a-only' } }] });
});
)JS";

// A pop asked for by the program itself (second argument true) is counted, so that the host can
// learn how many pages the logic side has already removed.
TEST(FrameworkPages, PopByApiCountsLogicPops)
{
    Program p;
    p.js("var unloaded = [];"
         "['a', 'b', 'c'].forEach(function (r) { __setPendingRoute(r);"
         " Page({ onUnload: function () { unloaded.push(r); } }); });");
    // Five pages are asked for with three open. The first page is never popped, so c and b go and
    // a, the page now on top, is returned.
    EXPECT_EQ(p.js("__popPage(5, true).route"), "a");
    // Unloading runs from the top down: c, then b. Reading the count also clears it, so the second
    // read gives 0; otherwise the same pops would be counted twice.
    EXPECT_EQ(p.js("unloaded.join(',') + ' ' + __takeLogicPopped() + ' ' + __takeLogicPopped()"),
        "c,b 2 0");
    // With one page left the pop does nothing and still answers that page.
    EXPECT_EQ(p.js("String(__popPage(1, false).route) + getCurrentPages().length"), "a1");
}

TEST(FrameworkPages, PagesTheLogicSideRemovesTakeTheirComponents)
{
    Program p;
    p.js(kComponentsForPops);
    // The hook of the page runs before its components go, and the inner instance "o/i" is detached
    // before "o", which owns it. The one instance left over belongs to page a, which must keep its
    // own.
    EXPECT_EQ(p.js("__popPage(1, true); log.join(',') + ' ' + __componentInstances.size"),
        "b.unload,detached inner,detached outer 1");
    EXPECT_EQ(p.js("getCurrentPages().length + ' ' + __currentPage.route"), "1 a");
}

// Tab pages are kept loaded and only hidden when another tab is shown, while other pages are
// unloaded. The answer says whether the target tab is already loaded; on false the host has to
// load it.
TEST(FrameworkPages, SwitchTabKeepsTabPagesAndUnloadsOthers)
{
    Program p;
    p.js("var log = [];"
         "function hooks(r) { return { onShow: function () { log.push(r + '.show'); },"
         " onHide: function () { log.push(r + '.hide'); }, onUnload: function () { log.push(r + "
         "'.unload'); } }; }"
         "__setPendingRoute('a'); Page(hooks('a')); __setPendingRoute('c'); Page(hooks('c'));");
    // Page c is on top and not a tab, so it is unloaded, and a, found below it, is shown without
    // being loaded again.
    EXPECT_EQ(p.js("__switchTabTo('a', ['a', 'b'])"), "true");
    EXPECT_EQ(p.js("log.join(',') + ' ' + getCurrentPages().map(function (x) { return x.route; "
                   "}).join(',')"),
        "c.unload,a.show a");
    // To b, never loaded: a is kept (hidden) and the host must load b.
    EXPECT_EQ(p.js("log = []; __switchTabTo('b', ['a', 'b'])"), "false");
    EXPECT_EQ(
        p.js("log.join(',') + ' ' + getCurrentPages().length + ' ' + Object.keys(__tabPages)"),
        "a.hide 0 a");
    // Loading b puts it on the stack. Going back to a then finds the kept page, so a gets its show
    // hook and no new load.
    EXPECT_EQ(
        p.js("__setPendingRoute('b'); Page(hooks('b')); log = []; __switchTabTo('a', ['a', 'b'])"),
        "true");
    EXPECT_EQ(p.js("log.join(',')"), "b.hide,a.show");
    // A relaunch must also unload tabs that are kept but not on the stack; here b had been hidden
    // by the switch to a.
    EXPECT_EQ(p.js("log = []; __reLaunchAll(); log.join(',')"), "a.unload,b.unload");
}

TEST(FrameworkPages, AppHooksAndDispatch)
{
    Program p;
    // App() runs onLaunch at once, which is why "launch" leads the log below. The listener that is
    // not a function must be ignored and not fail when the event is dispatched.
    p.js("var seen = [];"
         "App({ globalData: { n: 1 }, onLaunch: function () { seen.push('launch'); },"
         " onShow: function (o) { seen.push('app.show'); return 'r'; }, onError: function () { "
         "throw new Error('x'); } });"
         "var f = function () { seen.push('hook'); };"
         "wx.onAppShow(f); wx.onAppShow(function () { throw new Error('bad'); }); "
         "wx.onAppShow('not a function');");
    // Listeners added through wx run before the App's own hook, and the result is what that hook
    // returns, "r", whatever the listeners did. The throwing listener does not keep the hook from
    // running.
    EXPECT_EQ(
        p.js("__dispatchApp('onShow', {}) + ' ' + seen.join(',') + ' ' + getApp().globalData.n"),
        "r launch,hook,app.show 1");
    EXPECT_EQ(p.printed(), "[wx.onShow] bad");
    // Taking off f leaves the throwing listener in place, so its line is printed again. The App's
    // onError hook throws as well, and that is printed instead of being raised or dispatched as
    // another error.
    p.js(
        "wx.offAppShow(f); seen = []; __dispatchApp('onShow', {}); __dispatchApp('onError', 'm');");
    EXPECT_EQ(p.js("seen.join(',')"), "app.show");
    EXPECT_EQ(p.printed(), "[wx.onShow] bad|[App.onError] x");
    // Without an argument all listeners go, the throwing one included, so nothing is printed this
    // time.
    p.js("wx.offAppShow(); seen = []; __dispatchApp('onShow', {});");
    EXPECT_EQ(p.printed(), "");
}

// There are two ways into a page method: by name with the event as JSON text, and with a full
// event object. Both answer whether a method ran to its end.
TEST(FrameworkPages, EventEntries)
{
    Program p;
    p.js("__setPendingRoute('p'); var got = null;"
         "Page({ tap: function (e) { got = e; return 'back'; }, bad: function () { throw new "
         "Error('no'); } });");
    // This event has neither type nor detail. The type is filled in from the method's name, and
    // the detail from the dataset, whose text "7" has become the number 7 by then.
    EXPECT_EQ(p.js("__callPageMethod('tap', '{\"dataset\":{\"n\":\"7\"}}') + ' ' + "
                   "JSON.stringify(got.detail) + got.type"),
        "true {\"n\":7}tap");
    EXPECT_EQ(p.js("__callPageMethod('absent', '{}')"), "false");
    // The detail's value stays the text it was: an input's "2" must not turn into a number. A
    // missing touches list is given as an empty array, so handlers can read its length, and the
    // handler's return value is kept in __lastHandlerResult.
    EXPECT_EQ(p.js("__dispatchEvent('tap', { type: 'tap', target: { dataset: { v: '1' } }, detail: "
                   "{ value: '2' } }, '')"
                   " + ' ' + got.target.dataset.v + typeof got.detail.value + got.touches.length + "
                   "__lastHandlerResult"),
        "true 1string0back");
    // An empty name and a throwing handler both answer false, but only the second prints
    // something, as the next check shows.
    EXPECT_EQ(
        p.js("__dispatchEvent('', {}, '') + ' ' + __dispatchEvent('bad', {}, '')"), "false false");
    EXPECT_EQ(p.printed(), "[Error] bad: no");
}

// A route begins before the page loads, its events carry the way the page was opened, and it is
// committed when the page is shown.
TEST(FrameworkPages, RouteEventsSurroundThePageHooks)
{
    Program p;
    // A stand-in for the routing module, so the page hooks are seen on their own.
    p.js("var events = []; var __routePending = null;"
         "function __routeBegin(type, url) { __routePending = { openType: type, url: url }; "
         "events.push('begin ' + type + ' ' + url); return __routePending; }"
         "function __fireRoute(name, r) { events.push(name + ' ' + r.path + (r.openType ? ' ' + "
         "r.openType : '')); }"
         "function __routeCommit(page) { if (__routePending) events.push('commit ' + page.route); "
         "__routePending = null; }"
         "__setPendingRoute('a'); var a = Page({});"
         "a.onLoad(); a.onShow(); __setPendingRoute('b'); var b = Page({}); b.onLoad({ x: '1' }); "
         "b.onShow(); b.onUnload();");
    // The first page opens as appLaunch and the next as navigateTo, though the test names neither.
    // The unload events carry a path but no open type, because the route has been committed by
    // then.
    EXPECT_EQ(p.js("events.join('|')"),
        "begin appLaunch /a|BeforePageLoad a appLaunch|AfterPageLoad a appLaunch|commit a|"
        "begin navigateTo /b|BeforePageLoad b navigateTo|AfterPageLoad b navigateTo|commit b|"
        "BeforePageUnload b|AfterPageUnload b");
    // A back navigation the host started is recorded as one to the page below.
    EXPECT_EQ(p.js("events = []; __popPage(1, false); a.onShow(); events.join('|')"),
        "begin navigateBack /a|commit a");
}

// wx.navigateTo is replaced by a recorder, so what is checked is the address the page's router
// hands on.
TEST(FrameworkPages, RouterResolvesRelativeUrls)
{
    Program p;
    p.js("var urls = []; wx.navigateTo = function (o) { urls.push(o.url); };"
         "__setPendingRoute('pages/list/index'); var page = Page({});"
         "page.router.navigateTo({ url: '../detail/index?id=1' }); page.pageRouter.navigateTo({ "
         "url: './x' });"
         "page.router.navigateTo({ url: '/abs' }); page.router.navigateTo({ url: '../../../../up' "
         "});");
    // Addresses are taken from the page's folder, pages/list: "../detail/index" gives
    // /pages/detail/index and "./x" gives /pages/list/x. Four steps up from a folder two deep stop
    // at the root, so "../../../../up" is /up. The query is carried along, and an absolute address
    // is not touched.
    EXPECT_EQ(p.js("urls.join(' ') + ' ' + page.getPageId() + ' ' + page.__route__"),
        "/pages/detail/index?id=1 /pages/list/x /abs /up pageId:1 pages/list/index");
}

// A component table for the tests below: registered under paths, reconciled per frame.
const char* const kComponents = R"JS(
var log = [];
function reg(path, def) { __setPendingComponentPath(path); Component(def); __setPendingComponentPath(''); }
reg('comp/item', {
  properties: { label: String, count: { type: Number, value: 3 }, on: Boolean, list: Array, obj: Object,
    any: null, fn: Function, multi: { type: String, optionalTypes: [Number] },
    watched: { type: Number, observer: 'onWatched' } },
  data: { inner: { a: { b: 1 } } },
  observers: {
    'inner.a': function (v) { log.push('obs inner.a ' + JSON.stringify(v)); },
    'inner.a.**': function (v) { log.push('obs inner.a.** ' + JSON.stringify(v)); },
    '**': function () { log.push('obs **'); }
  },
  lifetimes: {
    created: function () { log.push('created ' + this.data.label); },
    attached: function () { log.push('attached ' + this.data.label); },
    detached: function () { log.push('detached ' + this.data.label); }
  },
  methods: { onWatched: function (n, o) { log.push('watched ' + o + '->' + n); } },
  export: function () { return { exported: this.data.label }; }
});
__setPendingRoute('pages/index');
var page = Page({ data: {} });
__registerPageComponent('item', 'comp/item');
function occ(key, props, extra) {
  var o = { key: key, tag: 'item', owner: '', props: props || {}, id: '', class: '', dataset: {}, events: {} };
  for (var k in extra || {}) o[k] = extra[k];
  return o;
}
)JS";

// Reconciling compares the list of occurrences in the rendered page with the instances that exist:
// new keys create, known keys update and missing keys detach. The answer is 1 when the round
// changed something and 0 when it did not, which tells the caller whether the page has to be
// rendered again.
TEST(FrameworkComponents, ReconcileCreatesUpdatesAndDetachesInnerFirst)
{
    Program p;
    p.js(kComponents);
    EXPECT_EQ(p.js("__reconcileComponents({ list: [occ('a', { label: 'A' }), occ('a/b', { label: "
                   "'B' }, { owner: 'a' }),"
                   " occ('c', { label: 'C' })] })"),
        "1");
    // The label is still empty in "created" and set in "attached", because properties are applied
    // between the two. The owner a is complete before b inside it is created. Observer lines are
    // filtered out, since applying properties fires those too.
    EXPECT_EQ(p.js("log.filter(function (l) { return l.indexOf('obs') < 0; }).join(',')"),
        "created ,attached A,created ,attached B,created ,attached C");
    // The same list with equal values must find nothing to do; a loop that renders until the
    // answer is 0 would otherwise not end.
    EXPECT_EQ(p.js("log = []; __reconcileComponents({ list: [occ('a', { label: 'A' }), occ('a/b', "
                   "{ label: 'B' }, { owner: 'a' }),"
                   " occ('c', { label: 'C' })] })"),
        "0");
    // Two instances leave the list in one round. The log holds only their detaching, inner before
    // outer; c keeps its instance and gets no hook.
    EXPECT_EQ(
        p.js("__reconcileComponents({ list: [occ('c', { label: 'C' })] }) + ' ' + log.join(',')"),
        "1 detached B,detached A");
    // Two instances of one component never share data.
    p.js("__reconcileComponents({ list: [occ('x', { label: 'X' }), occ('y', { label: 'Y' })] });"
         "page.__compState.map.x.data.inner.a.b = 5;");
    // The data written in the definition is one object, so each instance needs a deep copy of it:
    // the 5 put into x must not show in y, which still has 1. The count of 3 is the declared
    // default.
    EXPECT_EQ(
        p.js("page.__compState.map.y.data.inner.a.b + ' ' + page.__compState.map.y.data.count"),
        "1 3");
}

// Keys that name members of a plain object are keys like any other: the instance stays across
// rounds and is detached once its occurrence is gone.
TEST(FrameworkComponents, ObjectMemberNamesAreOrdinaryKeys)
{
    for (const char* key : { "__proto__", "constructor", "toString" }) {
        SCOPED_TRACE(key);
        // A new runtime for each key, so that one key cannot leave behind anything that helps or
        // disturbs the next.
        Program p;
        p.js(kComponents);
        p.js(std::string("var list = { list: [occ('") + key + "', { label: 'K' })] };");
        EXPECT_EQ(p.js("__reconcileComponents(list)"), "1");
        // The empty middle of "0  1" is the log: no change, no hook and still one instance. A
        // lookup in a plain object would find an inherited member under these names and take it
        // for an instance.
        EXPECT_EQ(p.js("log = []; __reconcileComponents(list) + ' ' + log.join(',') + ' ' + "
                       "__componentInstances.size"),
            "0  1");
        EXPECT_EQ(p.js("__reconcileComponents({ list: [] }) + ' ' + log.join(',') + ' ' + "
                       "__componentInstances.size"),
            "1 detached K 0");
    }
}

// Occurrences handed over as text: keys that read as array indexes or object members, and a
// key given twice, each make one instance in list order, which the same list again (in a text
// spelled otherwise) leaves be.
TEST(FrameworkComponents, OccurrenceTextKeysKeepTheirPlaces)
{
    // One row gives a list of keys and what the tree must look like after the first round.
    struct Case {
        const char* name;
        const char* keys; // the keys in list order, as a JavaScript array
        const char* order; // the tree's order after the first round
        const char* instances;
    };
    // A plain object lists keys that look like array indexes first and in rising order, so "9, 10,
    // 01, a, 2" would come out as 2, 9, 10, 01, a. The order therefore has to be kept apart from
    // the map of instances.
    const Case cases[] = {
        { "IndexLike", "['9', '10', '01', 'a', '2']", "9,10,01,a,2", "5" },
        { "MemberNames", "['constructor', '__proto__', 'toString']",
            "constructor,__proto__,toString", "3" },
        { "GivenTwice", "['b', 'a', 'b', 'c']", "b,a,c", "3" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program p;
        p.js(kComponents);
        // The label joins the key with its position, so that two occurrences of a key can be told
        // apart: in "b, a, b, c" the first b is "b#0" and the repeated one "b#2".
        p.js(std::string("var list = { list: ") + c.keys
            + ".map(function (k, i) { return occ(k, { label: k + '#' + i }); }) };"
              "var st = page.__compState;");
        EXPECT_EQ(p.js("__reconcileComponents(JSON.stringify(list))"), "1");
        EXPECT_EQ(p.js("st.order.join(',')"), c.order);
        // Each instance sits under its own key, with the label of the key's first occurrence.
        EXPECT_EQ(p.js("st.order.map(function (k) { var i = st.map[k]; return i.__key === k && "
                       "i.__tag === 'item' ? i.data.label : '?'; }).join(',')"),
            p.js("st.order.map(function (k) { return k + '#' + " + std::string(c.keys)
                + ".indexOf(k); }).join(',')"));
        // The indented text differs from the one sent before, so it cannot be recognised by
        // comparing texts and is gone through in full. It must still change nothing, fire no hook
        // and leave the page's component names as they were.
        EXPECT_EQ(p.js("log = []; __reconcileComponents(JSON.stringify(list, null, 1)) + ' ' + "
                       "log.length + ' ' + __componentInstances.size + ' ' + "
                       "Object.keys(__pageComponents).join(',')"),
            std::string("0 0 ") + c.instances + " item");
        // Both books have to be empty afterwards: the table of all instances and the page's own
        // map.
        EXPECT_EQ(p.js("__reconcileComponents('{\"list\":[]}') + ' ' + "
                       "__componentInstances.size + ' ' + Object.keys(st.map).length"),
            "1 0 0");
    }
}

// A property may be named like an object member: it is declared, given and coerced as any
// other.
TEST(FrameworkComponents, PropertiesNamedLikeObjectMembers)
{
    for (const char* name : { "__proto__", "constructor", "hasOwnProperty" }) {
        SCOPED_TRACE(name);
        Program p;
        p.js(kComponents);
        // The names are defined with defineProperty, since a plain assignment to "__proto__" would
        // replace the object's prototype and make no own member. The definition and the given
        // values both need this.
        p.js(std::string("var n = '") + name
            + "'; var props = {}; Object.defineProperty(props, n, { value: { type: Number, "
              "value: 1 }, enumerable: true, writable: true, configurable: true });"
              "reg('comp/odd', { properties: props }); __registerPageComponent('odd', "
              "'comp/odd');"
              "var given = {}; Object.defineProperty(given, n, { value: '7', enumerable: true });"
              "__reconcileComponents({ list: [occ('o', given, { tag: 'odd' })] });"
              "var d = page.__compState.map.o.data;");
        // The value must be an own member of the instance's data, and the data's prototype must
        // still be Object.prototype: a declared "__proto__" that went through an ordinary
        // assignment would fail one or the other.
        EXPECT_EQ(p.js("__hasOwn(d, n) + ' ' + Object.getOwnPropertyDescriptor(d, n).value + ' ' + "
                       "(Object.getPrototypeOf(d) === Object.prototype)"),
            "true 7 true");
    }
}

// The members an instance seldom uses are made on first read: each is then the instance's
// own, bound to it, and an assignment replaces it.
TEST(FrameworkComponents, InstanceMembersAreBoundToTheirInstanceWhenFirstRead)
{
    // The rows below share the instances a and b, and reading a member changes its instance, so
    // their order is part of the test.
    Program p;
    p.js(kComponents);
    p.js("__reconcileComponents({ list: [occ('a', { label: 'A' }), occ('b', { label: 'B' })] });"
         "var a = page.__compState.map.a, b = page.__compState.map.b;");
    struct Case {
        const char* name;
        const char* expr;
        const char* want;
    };
    // In the first row setData is called without an object before it and must still reach a, and
    // only a: "Z" from a and "B" from b. Reading a member on the prototype itself gives undefined
    // and must leave the accessor there, or b, which reads it later, would not get a setData of
    // its own.
    const Case cases[] = {
        { "CalledUnbound", "var sd = a.setData; sd({ label: 'Z' }); a.data.label + b.data.label",
            "ZB" },
        { "KeptOnceRead", "String(a.setData === a.setData && __hasOwn(a, 'setData'))", "true" },
        { "OnePerInstance", "String(a.selectOwnerComponent !== b.selectOwnerComponent)", "true" },
        { "OwnerOfTopLevelIsThePage", "String(b.selectOwnerComponent() === page)", "true" },
        { "PrototypeKeepsItsAccessors",
            "var proto = Object.getPrototypeOf(a); String(proto.setData) + ' ' + "
            "String(b.setData !== a.setData && __hasOwn(b, 'setData'))",
            "undefined true" },
        { "AssignedReplaces", "b.triggerEvent = function () { return 'own'; }; b.triggerEvent()",
            "own" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(p.js(c.expr), c.want);
    }
    // An occurrence's own "tree" member never becomes the instance's tree.
    EXPECT_EQ(p.js("__reconcileComponents(JSON.stringify({ list: [occ('a', { label: 'A' }, { tree: "
                   "{ map: {} } }), occ('c', {}, { tree: { map: {} } })] }));"
                   "var st = page.__compState;"
                   "String(st.map.a.__tree === st && st.map.c.__tree === st)"),
        "true");
}

TEST(FrameworkComponents, ReconcileTakesTheListAsTextAndSeesPropertyChangesByTheirJson)
{
    Program p;
    p.js(kComponents);
    // Wraps the properties in a list of one occurrence, always under the same key, so that each
    // row updates the instance the first row created.
    p.js("function text(props) { return JSON.stringify({ list: [occ('t', props)] }); }");
    struct Case {
        const char* props;
        const char* answer;
    };
    // In order, each against the one before: an unchanged value (primitive or object) answers
    // 0, a value whose JSON text differs answers 1, one with the same JSON text does not.
    const Case cases[] = {
        { "{ label: 'T', count: 1, obj: { a: 1 } }", "1" },
        { "{ label: 'T', count: 1, obj: { a: 1 } }", "0" },
        { "{ label: 'T', count: '1', obj: { a: 1 } }", "1" },
        { "{ label: 'T', count: NaN, obj: { a: 1 } }", "1" },
        { "{ label: 'T', count: null, obj: { a: 1 } }", "0" },
        { "{ label: 'T', count: null, obj: { a: 2 } }", "1" },
        { "{ label: 'T', count: null, obj: 7 }", "1" },
        { "{ label: 'T', count: null, obj: 7 }", "0" },
        { "{ label: 'T', count: null, obj: { a: 2 } }", "1" },
        { "{ label: 'T', count: null, obj: { a: 2 } }", "0" },
        { "{ label: 'T', count: 1, obj: { a: 2 } }", "1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.props);
        EXPECT_EQ(p.js(std::string("__reconcileComponents(text(") + c.props + "))"), c.answer);
    }
    // The other properties changed in almost every row; the one that was given unchanged
    // throughout must still be there.
    EXPECT_EQ(p.js("page.__compState.map.t.data.label"), "T");
    // A text that is not JSON is an empty list: the instance goes.
    EXPECT_EQ(
        p.js("__reconcileComponents('{\"list\": [') + ' ' + page.__compState.order.length"), "1 0");
}

// The text of the last settled round answers 0 at once only while the tree is as that round
// left it; whatever changed the tree in between makes the same text count in full again.
TEST(FrameworkComponents, ReconcileOfTheSameTextAgainSeesChangesMadeInBetween)
{
    // The "between" script runs after a settled round; "want" is the answer of the next round with
    // the same text, followed by the hooks it ran.
    struct Case {
        const char* name;
        const char* between;
        const char* want;
    };
    // An instance's own setData changes data but not which instances exist, so the quick answer 0
    // still holds. Detaching b brings back b alone, and a reset brings back both. The older way of
    // mounting adds an instance the list does not know, and it is detached with the empty label it
    // was made with.
    const Case cases[] = {
        { "NothingInBetween", "", "0 " },
        { "OwnSetDataKeepsTheTree", "page.__compState.map.a.setData({ label: 'Z' });", "0 " },
        { "InstanceDetached", "__detachComponentInstance(page.__compState.map.b.id);",
            "1 created ,attached B" },
        { "ComponentsReset", "__resetPageComponents();",
            "1 created ,attached A,created ,attached B" },
        { "OlderMountAddedOne", "__mountPageComponent('item', 'comp/item', '');", "1 detached " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program p;
        p.js(kComponents);
        p.js("var text = JSON.stringify({ list: [occ('a', { label: 'A' }), occ('b', { label: 'B' "
             "})] });");
        EXPECT_EQ(p.js("__reconcileComponents(text)"), "1");
        // The log is emptied after the change, so that hooks run by the change itself, such as the
        // detaching, are not taken for the round's.
        p.js(std::string(c.between) + "log = [];");
        EXPECT_EQ(p.js("__reconcileComponents(text) + ' ' + log.filter(function (l) { return "
                       "l.indexOf('obs') < 0; }).join(',')"),
            c.want);
        // Whatever happened in between, the round has to end with the tree the text describes, in
        // the text's order.
        EXPECT_EQ(p.js("page.__compState.order.join(',')"), "a,b");
    }

    // A use site whose definition was missing is looked up again once it is registered.
    Program p;
    p.js(kComponents);
    // The tag is known to the page, but its path has no definition yet.
    p.js("__registerPageComponent('late', 'comp/late');"
         "var text = JSON.stringify({ list: [occ('a', { label: 'A' }), occ('l', {}, { tag: "
         "'late' })] });");
    // The occurrence without a definition is passed over, and the rest of the list is handled as
    // usual: the order holds a alone.
    EXPECT_EQ(p.js("__reconcileComponents(text) + ' ' + page.__compState.order.join(',')"), "1 a");
    p.js("reg('comp/late', { properties: {} });");
    // The text is the one sent before, yet the round must not answer from memory, because
    // registering the definition makes the missing instance possible. The call after it finds
    // everything in place and answers 0.
    EXPECT_EQ(
        p.js("__reconcileComponents(text) + ' ' + page.__compState.order.join(',')"), "1 a,l");
    EXPECT_EQ(p.js("__reconcileComponents(text)"), "0");
}

// Given values are fitted to the declared type before they enter the data. A value that cannot be
// fitted falls back to the property's default, not to the value held before.
TEST(FrameworkComponents, PropertyCoercion)
{
    Program p;
    p.js(kComponents);
    p.js("__reconcileComponents({ list: [occ('k', {})] }); var inst = page.__compState.map.k;");
    struct Case {
        const char* name;
        const char* props;
        const char* read;
        const char* want;
    };
    // One instance is used throughout, so values carry over from row to row. That makes the
    // fallback rows meaningful: count is 12 when 'abc' arrives and becomes the declared 3, and
    // label is "5" when null arrives and becomes the empty text. A Boolean given '' is true, as an
    // attribute written without a value is; 0 is false.
    const Case cases[] = {
        { "BooleanEmptyTextIsTrue", "{ on: '' }", "inst.data.on", "true" },
        { "BooleanTruth", "{ on: 0 }", "inst.data.on", "false" },
        { "NumberFromText", "{ count: '12' }", "inst.data.count", "12" },
        { "NumberFallsBackToDefault", "{ count: 'abc' }", "inst.data.count", "3" },
        { "NumberNotFiniteIsDefault", "{ count: Infinity }", "inst.data.count", "3" },
        { "NumberNaNIsDefault", "{ count: NaN }", "inst.data.count", "3" },
        { "StringTakenAsIs", "{ label: ' x ' }", "'[' + inst.data.label + ']'", "[ x ]" },
        { "OptionalTypeKeepsText", "{ multi: 'm' }", "typeof inst.data.multi + inst.data.multi",
            "stringm" },
        { "StringFromNumber", "{ label: 5 }", "typeof inst.data.label + inst.data.label",
            "string5" },
        { "StringNullIsDefault", "{ label: null }", "JSON.stringify(inst.data.label)", "\"\"" },
        { "ArrayRejectsObject", "{ list: {} }", "JSON.stringify(inst.data.list)", "[]" },
        { "ObjectTakesNull", "{ obj: null }", "JSON.stringify(inst.data.obj)", "null" },
        { "ObjectRejectsText", "{ obj: 'x' }", "JSON.stringify(inst.data.obj)", "null" },
        { "AnyKeepsValue", "{ any: 'v' }", "inst.data.any", "v" },
        { "OptionalTypeKeepsNumber", "{ multi: 4 }", "typeof inst.data.multi", "number" },
        { "UndeclaredNeverEntersData", "{ stray: 1 }", "String('stray' in inst.data)", "false" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            p.js(std::string("__compApplyProps(inst, ") + c.props + "); String(" + c.read + ")"),
            c.want);
    }
    // An observer named in the property's declaration is a method name, called with the new value
    // first and the old one second. The method logs them the other way round, so "0->2" is from
    // the type's default 0 to 2.
    EXPECT_EQ(p.js("log = []; __compApplyProps(inst, { watched: 2 }); log.filter(function (l) { "
                   "return l.indexOf('watched') === 0; }).join()"),
        "watched 0->2");
}

// Each instance starts from its own default values: a primitive is the same value, anything
// else a fresh one.
TEST(FrameworkComponents, PropertyDefaultsPerInstance)
{
    Program p;
    // Declares one property for each kind of default and creates two instances of the component.
    // The "made" counter shows how often the default function is called.
    p.js(R"JS(
var made = 0;
__setPendingComponentPath('comp/d');
Component({ properties: { s: String, n: Number, b: Boolean, o: Object, any: null,
  a: Array, f: Function, v: { type: String, value: 'v' }, nv: { type: Number, value: 7 },
  av: { type: Array, value: [1, [2]] }, ov: { type: Object, value: { x: { y: 1 } } },
  d: { type: Number, default: function () { return ++made; } } } });
__setPendingComponentPath('');
__setPendingRoute('pages/d');
var page = Page({ data: {} });
__registerPageComponent('d', 'comp/d');
__reconcileComponents({ list: [{ key: 'one', tag: 'd' }, { key: 'two', tag: 'd' }] });
var one = page.__compState.map.one.data, two = page.__compState.map.two.data;
)JS");
    struct Case {
        const char* name;
        const char* read;
        const char* want;
    };
    // Objects, arrays and functions are compared between the two instances by identity, nested
    // ones included: a shared inner [2] or x would let one instance change the other's data. The
    // function default runs once for each instance, in list order, so they hold 1 and 2.
    const Case cases[] = {
        { "Primitives", "JSON.stringify([one.s, one.n, one.b, one.o, one.any, one.v, one.nv])",
            R"(["",0,false,null,null,"v",7])" },
        { "FreshArray", "String(Array.isArray(one.a) && one.a !== two.a)", "true" },
        { "FreshFunction", "String(typeof one.f === 'function' && one.f !== two.f)", "true" },
        { "FreshArrayValue",
            "JSON.stringify(one.av) + (one.av !== two.av && one.av[1] !== two.av[1])",
            "[1,[2]]true" },
        { "FreshObjectValue", "JSON.stringify(one.ov) + (one.ov.x !== two.ov.x)",
            R"({"x":{"y":1}}true)" },
        { "DefaultCalledPerInstance", "one.d + ',' + two.d", "1,2" },
        { "KeysInDeclaredOrder", "Object.keys(one).join()", "s,n,b,o,any,a,f,v,nv,av,ov,d" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(p.js(c.read), c.want);
    }
}

// The component observes 'inner.a', 'inner.a.**' and '**', so one write can fire one, two or three
// of them, depending on where its path lies.
TEST(FrameworkComponents, ObserverMatching)
{
    Program p;
    p.js(kComponents);
    p.js("__reconcileComponents({ list: [occ('k', {})] }); var inst = page.__compState.map.k;");
    struct Case {
        const char* key;
        const char* fired;
    };
    // Writing above the observed path ("inner") or at it fires both the exact and the wildcard
    // observer. Writing below it ("inner.a.b") fires only the wildcard one, which still gets the
    // value at inner.a and not the changed leaf. The path "inner.z" lies beside inner.a, so '**'
    // alone fires.
    const Case cases[] = {
        { "inner", "obs inner.a {\"b\":1}|obs inner.a.** {\"b\":1}|obs **" },
        { "inner.a", "obs inner.a {\"b\":1}|obs inner.a.** {\"b\":1}|obs **" },
        { "inner.a.b", "obs inner.a.** {\"b\":1}|obs **" },
        { "inner.z", "obs **" },
        { "other", "obs **" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The value is chosen so that inner.a is { b: 1 } after each write, whichever level is
        // written. The data held the same before, so the rows also show that observers fire on a
        // write and not only on a changed value.
        EXPECT_EQ(p.js(std::string("log = []; var d = {}; d['") + c.key + "'] = "
                      + (std::string(c.key) == "inner"          ? "{ a: { b: 1 } }"
                              : std::string(c.key) == "inner.a" ? "{ b: 1 }"
                                                                : "1")
                      + "; inst.setData(d); log.join('|')"),
            c.fired);
    }
}

TEST(FrameworkComponents, TriggerEventBubblesCapturesAndCatches)
{
    Program p;
    p.js(kComponents);
    // Each handler logs the id of the frame it runs on, so the joined log shows the path the event
    // took through both templates.
    p.js("reg('comp/leaf', { methods: { fire: function (o) { this.triggerEvent('go', { n: 1 }, o); "
         "} } });"
         "__registerPageComponent('leaf', 'comp/leaf');"
         "reg('comp/mid', { methods: { midGo: function (e) { log.push('mid ' + "
         "e.currentTarget.id); } } });"
         "__registerPageComponent('mid', 'comp/mid');"
         "page.pageGo = function (e) { log.push('page ' + e.currentTarget.id + ' target ' + "
         "e.target.id); };"
         "page.pageCap = function (e) { log.push('page capture ' + e.currentTarget.id); };");
    // The page uses mid (bound with bind:go), mid's template wraps leaf in a view that also binds.
    p.js("function tree(midFlag, viewFlag) { return { list: ["
         " { key: 'm', tag: 'mid', owner: '', props: {}, id: 'm', class: '', dataset: {},"
         "   chain: [{ id: 'm', dataset: {}, ev: { go: [['pageGo', midFlag]] } }, { id: 'wrap', "
         "dataset: {}, ev: { go: [['pageCap', 'C']] } }] },"
         " { key: 'm/l', tag: 'leaf', owner: 'm', props: {}, id: 'l', class: '', dataset: {},"
         "   chain: [{ id: 'l', dataset: { x: '1' }, ev: { go: [['midGo', 'b']] } }, { id: 'v', "
         "dataset: {}, ev: { go: [['midGo', viewFlag]] } }] } ] }; }"
         "__reconcileComponents(tree('b', 'b')); var leaf = page.__compState.map['m/l'];");
    struct Case {
        const char* name;
        const char* setup;
        const char* options;
        const char* want;
    };
    // Frames are walked from the leaf outwards: l and v in mid's template, then m and wrap in the
    // page's. Without "bubbles" the walk ends at l, and without "composed" at the edge of mid's
    // template. Flag 'c' on v lets v's handler run and then stops. Flag 'm' runs for the first
    // such frame, v, and is skipped at m, while l is bound with 'b' and runs in any case.
    const Case cases[] = {
        { "FirstFrameOnly", "tree('b', 'b')", "{}", "mid l" },
        { "BubblesInsideTheOwnersTemplate", "tree('b', 'b')", "{ bubbles: true }", "mid l|mid v" },
        { "ComposedCrossesToThePage", "tree('b', 'b')", "{ bubbles: true, composed: true }",
            "mid l|mid v|page m target m" },
        { "CatchStopsAtItsFrame", "tree('b', 'c')", "{ bubbles: true, composed: true }",
            "mid l|mid v" },
        { "CapturePhaseRunsOutermostFirst", "tree('b', 'b')",
            "{ bubbles: true, composed: true, capturePhase: true }",
            "page capture wrap|mid l|mid v|page m target m" },
        { "MutBindRunsOnce", "tree('m', 'm')", "{ bubbles: true, composed: true }", "mid l|mid v" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reconciling the new tree changes the flags but keeps the keys, so the leaf variable
        // taken earlier is still the live instance.
        EXPECT_EQ(p.js(std::string("__reconcileComponents(") + c.setup + "); log = []; leaf.fire("
                      + c.options + "); log.join('|')"),
            c.want);
    }
    p.printed();
    // The page's binding now names a method it no longer has. The event still goes through, and
    // the handlers inside mid still run.
    p.js("page.pageGo = undefined; __reconcileComponents(tree('b', 'b')); leaf.fire({ bubbles: "
         "true, composed: true });");
    // A line naming the event and the missing method is printed, and nothing is thrown into the
    // component that fired the event.
    EXPECT_EQ(p.printed(), "[triggerEvent] go: 使用方没有方法 pageGo");
}

// What the selectors hand back is the result of the component's own "export" function where it has
// one, not the instance.
TEST(FrameworkComponents, SelectComponentUsesExport)
{
    Program p;
    p.js(kComponents);
    p.js("__reconcileComponents({ list: [occ('a', { label: 'A' }, { id: 'first', class: 'x y' }),"
         " occ('a/b', { label: 'B' }, { owner: 'a', class: 'y' })] });");
    EXPECT_EQ(p.js("JSON.stringify(page.selectComponent('#first'))"), R"({"exported":"A"})");
    // Both classes must be present, in whatever order the selector names them: "x y" matches
    // ".y.x".
    EXPECT_EQ(p.js("JSON.stringify(page.selectComponent('.y.x'))"), R"({"exported":"A"})");
    EXPECT_EQ(p.js("String(page.selectComponent('.z'))"), "null");
    // A plain selector stays in the page's own template and finds a. With ">>>" it also enters the
    // templates of components and finds the b that a owns, hence 2.
    EXPECT_EQ(p.js("page.selectAllComponents('.y').length + ' ' + page.selectAllComponents('>>> "
                   ".y').length"),
        "1 2");
}

TEST(FrameworkComponents, UnregisteredTagWarnsOnceAndThrowingLifetimesAreContained)
{
    Program p;
    p.js(kComponents);
    // Takes the lines printed during the set-up out of the buffer, so that the warning below
    // stands alone.
    p.printed();
    p.js("for (var i = 0; i < 3; i++) __reconcileComponents({ list: [{ key: 'g', tag: 'ghost', "
         "props: {} }] });");
    // Three rounds meet the unregistered tag and one line is printed: rounds repeat with
    // rendering, and the console would otherwise fill with the same warning.
    EXPECT_EQ(p.printed(),
        "⚠️ 组件 <ghost> 没有注册定义（Component() 未执行或路径不对）");
    p.js("reg('comp/bad', { lifetimes: { created: function () { throw new Error('c'); }, attached: "
         "function () { throw new Error('a'); } } });"
         "__registerPageComponent('bad', 'comp/bad');");
    // Both lifetimes throw, and the instance is created all the same. The two errors are printed
    // under the names of their hooks.
    EXPECT_EQ(p.js("__reconcileComponents({ list: [{ key: 'b', tag: 'bad', props: {} }] })"), "1");
    EXPECT_EQ(p.printed(), "[Component.created] c|[Component.attached] a");
    // The instance also takes part in rendering, with an empty object because its definition
    // declares no data.
    EXPECT_NE(p.js("__getRenderData()").find("\"$comp\":{\"b\":{}}"), std::string::npos);
}

// Behaviours: lifetimes, page lifetimes and observers of one name all run, the behaviours' first
// (depth-first, in the order listed) and the component's own last; properties, data and methods
// of the component replace its behaviours'.
TEST(FrameworkComponents, BehaviorsChainLifetimesAndObservers)
{
    // The log starts empty just before the instance is created, so "want" holds the hooks of
    // creation as well as those caused by "then".
    struct Case {
        const char* name;
        const char* def; // the component's definition; may use the behaviours below
        const char* then; // run after the instance `i` is created
        const char* want; // the log from the creation on
        const char* printed;
    };
    // A behaviour reached by several ways counts at the first: leaf comes through outer, through
    // the unnamed one and directly, and runs once. Observers are grouped by key, so both for 'v'
    // run, the behaviour's before the component's, and then the one for 'v, w'. The last row reads
    // "c" from the component's own method, "o" from the inherited one, then the component's 2 and
    // 2.
    const Case cases[] = {
        { "BehaviorAttachedRunsBeforeOwn",
            "{ behaviors: [leaf], lifetimes: { attached: lg('own') } }", "", "leaf,own", "" },
        { "DepthFirstInListedOrder",
            "{ behaviors: [outer, B({ attached: lg('second') })], attached: lg('own') }", "",
            "leaf,outer,second,own", "" },
        { "BehaviorReachedTwiceRunsOnce",
            "{ behaviors: [outer, B({ behaviors: [leaf], attached: lg('other') }), leaf] }", "",
            "leaf,outer,other", "" },
        { "LifetimesBeatTopLevelInOneDefinition",
            "{ behaviors: [B({ attached: lg('btop') })], attached: lg('top'), lifetimes: { "
            "attached: lg('lt') } }",
            "", "btop,lt", "" },
        { "EveryLifetimeChains",
            "{ behaviors: [B({ lifetimes: { created: lg('bc'), ready: lg('br'), moved: lg('bm'), "
            "detached: lg('bd') } })],"
            " created: lg('c'), ready: lg('r'), moved: lg('m'), detached: lg('d') }",
            "__moveComponentInstance(i.id); __detachComponentInstance(i.id);",
            "bc,c,br,r,bm,m,bd,d", "" },
        { "ThrowIsReportedAndTheRestRun",
            "{ behaviors: [B({ attached: function () { throw new Error('b'); } })], attached: "
            "lg('own') }",
            "", "own", "[Component.attached] b" },
        { "PageLifetimesAllRun",
            "{ behaviors: [B({ pageLifetimes: { show: lg('bshow') } })], pageLifetimes: { show: "
            "lg('show'), hide: lg('hide') } }",
            "__dispatchAllComponentsPageLifetime('show'); "
            "__dispatchAllComponentsPageLifetime('hide');",
            "bshow,show,hide", "" },
        { "ObserversOfOneKeyAllRun",
            "{ behaviors: [B({ observers: { v: lg('bv'), 'v, w': lg('bvw') } })], data: { v: 0, "
            "w: 0 }, observers: { v: lg('v') } }",
            "i.setData({ v: 1 });", "bv,v,bvw", "" },
        { "OwnMethodsDataAndPropertiesWin",
            "{ behaviors: [B({ properties: { p: { type: Number, value: 1 } }, data: { d: 1 }, "
            "methods: { m: function () { return 'b'; }, only: function () { return 'o'; } } })],"
            " properties: { p: { type: Number, value: 2 } }, data: { d: 2 }, methods: { m: "
            "function () { return 'c'; } } }",
            "L.push(i.m() + i.only() + i.data.p + i.data.d);", "co22", "" },
    };
    Program p;
    p.js(kComponents);
    // lg(s) makes a hook that logs s. The behaviours leaf and outer are created once and shared by
    // the rows, as several components would share them.
    p.js("var L = []; function lg(s) { return function () { L.push(s); }; }"
         "function B(d) { return Behavior(d); }"
         "var leaf = B({ lifetimes: { attached: lg('leaf') } });"
         "var outer = B({ behaviors: [leaf], attached: lg('outer') });");
    p.printed();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Instances of earlier cases stay; none of them has page lifetimes.
        const std::string path = "comp/chain" + std::to_string(++n);
        p.js("reg('" + path + "', " + c.def
            + "); L = [];"
              "var i = __createComponentInstance('"
            + path + "', {}, null);");
        // An empty script means that creation alone is under test.
        if (*c.then) p.js(c.then);
        EXPECT_EQ(p.js("L.join(',')"), c.want);
        EXPECT_EQ(p.printed(), c.printed);
    }
}

TEST(FrameworkComponents, RenderDataAppendsInstancesAndOptions)
{
    Program p;
    p.js(kComponents);
    p.js("reg('comp/field', { behaviors: ['wx://form-field'], options: { multipleSlots: true, "
         "pureDataPattern: /^_/ },"
         " data: { _hidden: 1, shown: 2, box: { v: 1 } } });"
         "__registerPageComponent('field', 'comp/field'); page.setData({ title: 't' });"
         "__reconcileComponents({ list: [{ key: 'f', tag: 'field', props: { value: 9 } }] });");
    // Field "_hidden" matches the pure-data pattern and is left out of what is rendered. The
    // "name" and "value" members are not in the component's own data; they come from the
    // form-field behaviour. The options stand under "$copt" by tag, apart from the data under
    // "$comp", which goes by key.
    EXPECT_EQ(p.js("__getRenderData()"),
        R"({"title":"t","$comp":{"f":{"name":"","value":9,"shown":2,"box":{"v":1}}},"$copt":{"field":{"multipleSlots":true,"virtualHost":false,"dynamicSlots":false,"formField":true,"formFieldGroup":false,"formFieldButton":false,"__mergeHost":false}}})");
    // An unknown key answers null, so a form can ask for a field that is not there.
    EXPECT_EQ(p.js("__compFieldValue('f') + ' ' + __compFieldValue('none')"), "9 null");
    // An object changed in place stays as rendered until the field is set again.
    p.js("var f = page.__compState.map.f; f.data.box.v = 2;");
    // The text of each field is kept from the last writing, and a change inside the object leaves
    // no trace that would tell it is out of date.
    EXPECT_NE(p.js("__getRenderData()").find("\"box\":{\"v\":1}"), std::string::npos);
    // Setting the very same object is enough: the write marks the field, and its text is made
    // again without comparing values.
    p.js("f.setData({ box: f.data.box });");
    EXPECT_NE(p.js("__getRenderData()").find("\"box\":{\"v\":2}"), std::string::npos);
}

TEST(FrameworkComponents, PatchedRenderDataEqualsAFullRebuildAcrossBlocks)
{
    Program p;
    p.js(kComponents);
    // Seventy instances: two whole blocks of pieces and a partial one.
    p.js("var many = []; for (var i = 0; i < 70; i++) many.push(occ('k' + i, { label: 'L' + i }));"
         "__reconcileComponents({ list: many }); var st = page.__compState; __getRenderData();"
         "function full() { st.joined = null; return __getRenderData(); }");
    // The changes hit the first block, both sides of the border between two blocks (31 and 32),
    // the partial last block and the page's own part. With blocks of 32, the seventy instances
    // make 32 + 32 + 6.
    for (const char* change : { "st.map.k0.setData({ count: 100 })",
             "st.map.k31.setData({ count: 131 }); st.map.k32.setData({ count: 132 })",
             "st.map.k69.setData({ label: 'last' })", "page.setData({ title: 'page' })" }) {
        SCOPED_TRACE(change);
        p.js(change);
        // The patched text is taken first. full() then drops the joined text, so the second call
        // has to build it anew, and the two must be equal to the byte.
        EXPECT_EQ(
            p.js("var patched = __getRenderData(); patched === full() ? 'same' : patched"), "same");
    }
    // Equal texts could both be out of date, so the changed values are read back as well, together
    // with the number of instances.
    EXPECT_EQ(p.js("var d = JSON.parse(__getRenderData()); [d.$comp.k0.count, d.$comp.k31.count, "
                   "d.$comp.k32.count, d.$comp.k69.label, Object.keys(d.$comp).length].join()"),
        "100,131,132,last,70");
}

// The engine's reconciliation loop fetches the page's data text apart from the instances'
// members, and after a round the members alone while the page was not set; joined, the parts
// are the whole text. An instance written out the first time in one piece gives the same text as
// field by field.
TEST(FrameworkComponents, SplitRenderDataJoinsToTheWholeText)
{
    Program p;
    p.js(kComponents);
    p.js("page.setData({ title: 't' });"
         "__reconcileComponents({ list: [occ('a', { label: 'A', obj: { k: [1] }, fn: 2 }), "
         "occ('b', { label: 'B' })] }); var st = page.__compState;");
    const std::string whole = p.js("__getRenderData()");
    // Dropping the joined text makes the second call put it together again from the kept pieces;
    // the first call wrote these instances for the first time.
    EXPECT_EQ(p.js("st.joined = null; __getRenderData()"), whole);

    const std::string split = p.js("__getRenderData('split')");
    // JSON writes a line break inside a string as an escape, so the first real line break can only
    // be the separator.
    const size_t cut = split.find('\n');
    ASSERT_NE(cut, std::string::npos);
    EXPECT_EQ(split.substr(0, cut), R"({"title":"t"})");
    // The page's closing brace becomes the comma before the members.
    std::string joined = split.substr(0, cut);
    // For example {"title":"t"} becomes {"title":"t", and the members follow, then one closing
    // brace for the whole object.
    joined.back() = ',';
    const std::string instances = split.substr(cut + 1);
    EXPECT_EQ(joined + instances + "}", whole);
    // The page was not set since the last fetch, so its part is empty and the answer starts with
    // the separator. The caller is to keep the page text it already has.
    EXPECT_EQ(p.js("__getRenderData('instances')"), std::string("\n").append(instances));

    // An instance's setData leaves the page's text standing; the page's own setData does not.
    p.js("st.map.a.setData({ count: 7 })");
    // The leading line break says the page's text is unchanged, while the instance's new count is
    // in the members.
    const std::string members = p.js("__getRenderData('instances')");
    EXPECT_EQ(members.find('\n'), 0u);
    EXPECT_NE(members.find(R"("count":7)"), std::string::npos);
    p.js("page.setData({ title: 'u' })");
    // After the page's own setData its text comes along once, before the line break; the next call
    // finds it delivered and starts with the line break again. A caller that ignored the first
    // answer would go on with the old page text.
    EXPECT_EQ(p.js("__getRenderData('instances')").rfind("{\"title\":\"u\"}\n", 0), 0u);
    EXPECT_EQ(p.js("__getRenderData('instances')").find('\n'), 0u);
    // Another page on top is written anew.
    p.js("__setPendingRoute('pages/two'); Page({ data: { two: 2 } });");
    // This page has no component instances, so nothing follows the separator.
    EXPECT_EQ(p.js("__getRenderData('instances')"), "{\"two\":2}\n");
}

// A page shown again writes the text of its data kept from before only while nothing set that
// data in between: its own setData while covered, or data put in place of its data object,
// are written anew; another page's setData is not its own.
TEST(FrameworkPages, APageShownAgainRewritesItsDataTextOnlyAfterItsOwnChange)
{
    Program p;
    p.js("__setPendingRoute('a'); var a = Page({ data: { t: 1 } });"
         "function shown() { return __getRenderData('split').split('\\n')[0]; }");
    EXPECT_EQ(p.js("shown()"), R"({"t":1})");
    // The rows share page a, and its data grows from one to the next: t is still 3 when v.w is
    // added. The expected texts follow that order.
    const char* cases[][3] = {
        { "another page's setData", "b.setData({ u: 2 })", R"({"t":1})" },
        { "its own setData while covered", "a.setData({ t: 3 })", R"({"t":3})" },
        { "its own path setData", "a.setData({ 'v.w': 4 })", R"({"t":3,"v":{"w":4}})" },
        { "new data object", "a.data = { z: 5 }", R"({"z":5})" },
    };
    for (const auto& [name, change, expected] : cases) {
        SCOPED_TRACE(name);
        // A new b covers a in every round, so a's text has to be kept while another page is the
        // one being rendered.
        p.js("__setPendingRoute('b'); var b = Page({ data: { b: 1 } });");
        EXPECT_EQ(p.js("shown()"), R"({"b":1})");
        p.js(change);
        p.js("__popPage(1)");
        // Were a not on top again, the comparison would read "false" and fail, so a correct text
        // of the wrong page cannot pass.
        EXPECT_EQ(p.js("__currentPage === a && shown()"), expected);
        // Neither page has components, so the whole text is the page's text alone; it must come
        // from the same kept or renewed copy.
        EXPECT_EQ(p.js("__getRenderData()"), expected);
    }
}

TEST(FrameworkComponents, OlderMountingEvaluatesAgainstPageDataWithoutReopeningEval)
{
    Program p;
    p.js(kComponents);
    p.js("page.setData({ label: 'L', n: 4 });");
    // The properties expression is evaluated with the page's data as its names: 'L' + 4 gives
    // "L4". Mounting the same tag again answers the id of the existing instance and does not make
    // a second one.
    EXPECT_EQ(p.js("var id = __mountPageComponent('item', 'comp/item', '({ label: label + n })');"
                   "__componentInstances.get(id).data.label + ' ' + (__mountPageComponent('item', "
                   "'comp/item', '') === id)"),
        "L4 true");
    // An expression that does not compile gives null instead of throwing into the render.
    EXPECT_EQ(p.js("String(__evalInPageData('nope('))"), "null");
    // The program itself still cannot build code from text.
    EXPECT_EQ(p.js("typeof __NativeFunction + ' ' + typeof __evalCtor"), "undefined undefined");
    // The evaluator used for the expression above is kept inside the framework. Mini-program code
    // that builds a function from text gets an EvalError.
    EXPECT_EQ(p.js("try { new Function('return 1'); 'built' } catch (e) { e.name }"), "EvalError");
}

TEST(FrameworkModules, GameProfileLoadsTheSharedModulesWithoutPages)
{
    auto created = MiniApp::create(375, 667);
    ASSERT_TRUE(created.is_ok());
    auto app = created.release_value();
    ::testing::internal::CaptureStdout();
    // This test does not use Program, whose constructor always starts the page profile with
    // init().
    auto r = app->init_profile(1);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.is_ok()) << r.error().message;
    // All probes are typeof checks, so a missing name reads "undefined" and does not stop the
    // script.
    auto v = app->eval(
        "[typeof Page, typeof setTimeout, typeof wx.setStorageSync, typeof wx.login, typeof "
        "wx.createAnimation,"
        " typeof wx.vibrateShort, typeof wx.getRandomValues, typeof __hostDispatch].join()");
    ASSERT_TRUE(v.is_ok());
    EXPECT_EQ(
        v.value(), "undefined,function,function,function,function,function,function,function");
}

// Component() serves both pages and components. With a route pending and no component path set it
// makes a page; with a component path it records a definition.
TEST(FrameworkComponents, PageWrittenAsComponent)
{
    Program p;
    p.js("var order = []; var b = Behavior({ methods: { shared: function () { return 'shared'; } } "
         "});"
         "__setPendingRoute('pages/c/c');"
         "Component({ behaviors: [b], properties: { id: String }, data: { n: 1 },"
         " created: function () { order.push('created'); }, lifetimes: { attached: function () { "
         "order.push('attached'); } },"
         " methods: { inc: function () { this.setData({ n: this.data.n + 1 }); } } });");
    // The page has both sides: it has a route and sits in the page stack, and it also has a
    // component's properties, behaviours and lifetimes. In "2 0", n went from 1 to 2 through inc,
    // and the undelivered String property is an empty text of length 0.
    EXPECT_EQ(p.js("var pg = getCurrentPages()[0]; pg.inc(); pg.route + ' ' + pg.is + ' ' + "
                   "pg.data.n + ' ' + pg.data.id.length"
                   " + ' ' + pg.shared() + ' ' + order.join(',')"),
        "pages/c/c pages/c/c 2 0 shared created,attached");
    // The same call for a component file only registers its definition.
    EXPECT_EQ(
        p.js("__setPendingRoute('pages/d/d'); __setPendingComponentPath('comp/x'); Component({});"
             "__setPendingComponentPath(''); getCurrentPages().length + ' ' + ('comp/x' in "
             "__componentDefs)"),
        "1 true");
}

TEST(FrameworkComponents, PageUnloadDetachesInnerFirstAndTabBarSurvives)
{
    Program p;
    p.js(kComponents);
    p.js("reg('custom-tab-bar', { data: { selected: 0 } });");
    // The bar carries a version number that starts at 1 when it is mounted, so that a reader can
    // tell whether its data is new without comparing it.
    EXPECT_EQ(p.js("__mountCustomTabBar() + ' ' + __tabBarVersion"), "true 1");
    p.js("__reconcileComponents({ list: [occ('a', { label: 'A' }), occ('a/b', { label: 'B' }, { "
         "owner: 'a' })] }); log = [];"
         "__dispatchPage('onUnload');");
    // The owner a comes first in the list, yet b inside it is detached first, as when the
    // occurrences leave the list.
    EXPECT_EQ(p.js("log.join(',')"), "detached B,detached A");
    // The bar is shared by the tab pages and must outlive the one that was unloaded. Its setData
    // still works and raises the version from 1 to 2.
    EXPECT_EQ(p.js("page.getTabBar().setData({ selected: 1 }); __tabBarVersion + ' ' + "
                   "__customTabBarData()"),
        "2 {\"selected\":1}");
}

// A page whose instances have no `detached`: they leave together. An instance outside the page's
// tree that does have one, detached with them, finds none of them left.
TEST(FrameworkComponents, PageUnloadWithoutDetachedHooksLeavesNothingFindable)
{
    Program p;
    p.js(kComponents);
    p.js("reg('comp/plain', { properties: { label: String } });"
         "__registerPageComponent('plain', 'comp/plain');"
         "function plain(key, extra) { var o = occ(key, { label: key }, extra); o.tag = 'plain'; "
         "return o; }");
    struct Case {
        const char* name;
        const char* before;
        const char* want;
    };
    // The loose instance belongs to no page tree and is detached when the page unloads. Its hook
    // looks for the page's instances both by selector and in the map; "0/0" means that they had
    // left both before the hook ran. The hook is put into the merged definition, which is the one
    // the lifetimes are taken from.
    const Case cases[] = {
        { "PlainOnly", "", "0 0 " },
        { "LooseInstanceWithHookSeesNoneLeft",
            "var loose = __createComponentInstance('comp/item', { label: 'L' }, null);"
            "var found = []; var seen = null;"
            "__componentDefs['comp/item'].merged.lifetimes.detached = function () {"
            " seen = page.selectAllComponents('.c').length + '/' + "
            "Object.keys(page.__compState.map)"
            ".length; };",
            "0 0 0/0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the second row seen starts as null, so a hook that never ran would give an empty last
        // part and fail the check.
        p.js(std::string("var seen = ''; ") + c.before
            + "__reconcileComponents({ list: [plain('a', { class: 'c' }), plain('a/b', { owner: "
              "'a', "
              "class: 'c' })] });"
              "__dispatchPage('onUnload');");
        EXPECT_EQ(p.js("__componentInstances.size + ' ' + Object.keys(page.__compState.map).length"
                       " + ' ' + (seen === null ? '' : seen)"),
            c.want);
    }
    // A gesture host registered by one of them goes with it.
    p.js("__reconcileComponents({ list: [plain('g')] }); __ghInstances.h = page.__compState.map.g;"
         "__ghInstances.other = {}; __dispatchPage('onUnload');");
    EXPECT_EQ(
        p.js("Object.keys(__ghInstances).join(',') + ' ' + __componentInstances.size"), "other 0");
}

TEST(FrameworkTimers, ArgumentsDelaysAndClearing)
{
    Program p;
    // Extra arguments are passed on to the callback: 1 and 2 give "t12". The cleared timer must
    // never fire, and the negative delay counts as 0.
    p.js("var fired = []; setTimeout(function (a, b) { fired.push('t' + a + b); }, 16.9, 1, 2);"
         "var iv = setInterval(function () { fired.push('i'); }, 16);"
         "var gone = setTimeout(function () { fired.push('never'); }, 0); clearTimeout(gone);"
         "setTimeout(function () { throw new Error('x'); }, -5);");
    // The fraction is cut (16 ms, not 0): nothing is due in the first frame after arming.
    p.frames(1);
    EXPECT_EQ(p.js("fired.join(',')"), "");
    p.frames(1);
    // After the second frame both the 16 ms timer and the interval are due, and they run in the
    // order they were armed.
    EXPECT_EQ(p.js("fired.join(',')"), "t12,i");
    p.frames(2);
    // Two more frames give the interval two more runs. It is the only timer left in the table: the
    // fired, the cleared and the throwing ones are all gone, so the table does not grow.
    EXPECT_EQ(p.js("fired.join(',') + ' ' + Object.keys(__timers).join(',')"),
        "t12,i,i,i " + p.js("String(iv)"));
    // An error in a callback is printed and does not stop the other timers of the same pass.
    EXPECT_NE(p.printed().find("[ERROR] Timer error: Error: x"), std::string::npos);
    // Delays that are not numbers or lie below zero become 0, one that is too large is held at
    // 2^32 - 1 = 4294967295, and a fraction is cut, not rounded: 2.9 gives 2.
    EXPECT_EQ(p.js("__timerDelay('abc') + ' ' + __timerDelay(-1) + ' ' + __timerDelay(1e12) + ' ' "
                   "+ __timerDelay(2.9)"),
        "0 0 4294967295 2");
}

TEST(FrameworkStorage, LimitsTypesAndDates)
{
    Program p;
    p.js("wx.clearStorageSync();");
    // The text '42' and the number 42 would look alike if stored bare, so the type has to be kept
    // along with the value.
    EXPECT_EQ(p.js("wx.setStorageSync('s', '42'); wx.setStorageSync('n', 42); typeof "
                   "wx.getStorageSync('s') + typeof wx.getStorageSync('n')"),
        "stringnumber");
    // A Date turns into text in JSON; the stored item has to say that it was a Date for it to come
    // back as one.
    EXPECT_EQ(p.js("var d = new Date(1700000000123); wx.setStorageSync('d', d); var back = "
                   "wx.getStorageSync('d');"
                   "(back instanceof Date) + ' ' + back.getTime()"),
        "true 1700000000123");
    // Key "k" (1 byte) plus the JSON text: a string of n characters is n + 2 bytes.
    EXPECT_EQ(p.js("var fits = 'x'.repeat(1048576 - 1 - 2); wx.setStorageSync('k', fits); "
                   "wx.getStorageSync('k').length"),
        "1048573");
    // One character more makes 1048577 bytes and is refused with an error. The item stored before
    // must survive the failed write, as its unchanged length shows.
    EXPECT_EQ(p.js("try { wx.setStorageSync('k', fits + 'x'); 'stored' } catch (e) { e.message + ' "
                   "' + wx.getStorageSync('k').length }"),
        "setStorageSync:fail exceed storage item max length 1MB 1048573");
    EXPECT_EQ(p.js("wx.getStorageSync('missing') === ''"), "true");
    // Ten items of 1 MiB fill the table; replacing one with a smaller value still fits.
    EXPECT_EQ(p.js("wx.clearStorageSync(); var big = 'y'.repeat(1048000); var err = '';"
                   "for (var i = 0; i < 11; i++) { try { wx.setStorageSync('b' + i, big); } catch "
                   "(e) { err = i + ' ' + e.message; } }"
                   "err"),
        "10 setStorageSync:fail exceed storage max size 10MB");
    // Replacing must take the old item's size off before the new one is added, or nothing could be
    // written to a full table. The limit is reported in KiB: 10240 is 10 MiB.
    EXPECT_EQ(p.js("wx.setStorageSync('b0', 'small'); var info = wx.getStorageInfoSync(); "
                   "info.keys.length + ' ' + info.limitSize"),
        "10 10240");
}

TEST(FrameworkStorage, ValuesSurviveARestart)
{
    char name[] = "/tmp/zorv-framework-pkg-XXXXXX";
    fs::path base = ::mkdtemp(name);
    fs::create_directories(base / "demo");
    package::assets::set_app_root(base / "demo");
    {
        // The first Program lives in a block of its own, so it is gone before the second one
        // starts on the same folder, as with a real restart.
        Program p(base / "data");
        p.js("wx.setStorageSync('user', { name: 'zo' }); wx.setStorageSync('when', new Date(7)); "
             "wx.setStorageSync('s', '42'); 0");
    }
    {
        Program p(base / "data");
        // The keys come back sorted; they were stored as user, when, s.
        EXPECT_EQ(p.js("JSON.stringify(wx.getStorageInfoSync().keys)"), R"(["s","user","when"])");
        // The types must survive the file as well: the Date is a Date again, and the text '42' has
        // not become a number.
        EXPECT_EQ(p.js("wx.getStorageSync('user').name + ' ' + wx.getStorageSync('when').getTime() "
                       "+ ' ' + typeof wx.getStorageSync('s')"),
            "zo 7 string");
    }
    package::assets::set_app_root({});
    // Neither Program owns the data folder it was given, so the test deletes it together with the
    // package folder.
    fs::remove_all(base);
}

TEST(FrameworkStorage, AsyncOutcomesArriveOnTheNextTurn)
{
    Program p;
    // The calls mix the three ways of getting an answer: success and complete callbacks, a promise
    // caught on failure, and a promise that is fulfilled.
    p.js("wx.clearStorageSync(); var out = [];"
         "wx.setStorage({ key: 'a', data: 1, success: function (r) { out.push(r.errMsg); }, "
         "complete: function () { out.push('done'); } });"
         "out.push('sync ' + wx.getStorageSync('a'));"
         "wx.getStorage({ key: 'zz', fail: function (r) { out.push(r.errMsg); } });"
         "wx.getStorage({ key: '' }).catch(function (r) { out.push(r.errMsg); });"
         "wx.batchGetStorage({ keyList: ['a', 'zz'] }).then(function (r) { "
         "out.push(JSON.stringify(r.dataList)); });");
    // The value is already stored when setStorage returns, as the synchronous read shows, but none
    // of the outcomes has been delivered yet.
    EXPECT_EQ(p.js("out.join('|')"), "sync 1");
    p.frames();
    // Outcomes arrive in the order of the calls, and success comes before complete. An empty key
    // is a parameter error, unlike a key that is merely missing. In a batch a missing key is no
    // failure: its place holds an empty text.
    EXPECT_EQ(p.js("out.join('|')"),
        "sync 1|setStorage:ok|done|getStorage:fail data not found|"
        "getStorage:fail parameter error: parameter.key should be String instead of "
        "String;|[1,\"\"]");
}

// `await wx.getSystemInfo()` is how current mini programs read the window: without callbacks
// the answer is a promise, as for every other asynchronous API; with them it stays immediate.
TEST(FrameworkDevice, SystemInfoAnswersCallbacksAndPromises)
{
    Program p;
    // The first call passes callbacks and the second none. The first one's lines come before
    // "function", so its callbacks ran inside the call, while the promise of the second is
    // answered after the script.
    p.js("var out = [];"
         "wx.getSystemInfo({ success: function (r) { out.push('cb ' + r.errMsg + ' ' + "
         "r.windowWidth); }, complete: function () { out.push('done'); } });"
         "var r = wx.getSystemInfo();"
         "out.push(typeof (r && r.then));"
         "r.then(function (s) { out.push('then ' + s.errMsg + ' ' + s.windowWidth); });");
    p.frames();
    EXPECT_EQ(
        p.js("out.join('|')"), "cb getSystemInfo:ok 375|done|function|then getSystemInfo:ok 375");
}

TEST(FrameworkHost, HostCallsRoundTrip)
{
    Program p;
    // Names that start with two underscores belong to the framework, and an empty name is no name;
    // both are passed over, so that the host cannot replace internals.
    p.app().install_host_apis({ "chooseImage", "getLocation", "__secret", "" });
    p.js("var out = []; wx.chooseImage({ count: 1, success: function (r) { out.push('cb ' + "
         "r.errMsg + ' ' + r.tempFilePaths); } });"
         "wx.getLocation({ type: 'wgs84' }).then(function (r) { out.push('promise ' + "
         "JSON.stringify(r)); });");
    EXPECT_EQ(p.js("typeof wx.__secret + ' ' + wx.chooseImage.__default"), "undefined undefined");
    auto events = p.app().take_host_events();
    // Taking the events empties the queue; each carries the id its answer has to name.
    ASSERT_EQ(events.size(), 2u);
    // The media module fills in the picker's defaults before the host sees the call.
    EXPECT_TRUE(events[0].starts_with(R"({"api":"chooseImage","args":{"count":1,)"
                                      R"("sizeType":["original","compressed"],)"
                                      R"("sourceType":["album","camera"]},"id":1,"tempDir":")"))
        << events[0];
    EXPECT_TRUE(
        events[1].starts_with(R"({"api":"getLocation","args":{"type":"wgs84"},"id":2,"tempDir":")"))
        << events[1];
    // The calls are answered in the opposite order, so the answer must be matched by id and not by
    // position. The promise has been fulfilled by the next look, without a frame in between.
    EXPECT_TRUE(p.app().resolve_host_call(2, true, R"({"latitude":1})"));
    EXPECT_EQ(p.js("out.join('|')"), R"(promise {"latitude":1,"errMsg":"getLocation:ok"})");
    EXPECT_TRUE(p.app().resolve_host_call(1, true, R"({"tempFilePaths":["a"]})"));
    // A call is answered once. A second answer to the same id, or one to an id that was never
    // given out, returns false and must not run a callback again.
    EXPECT_FALSE(p.app().resolve_host_call(1, true, "{}"));
    EXPECT_FALSE(p.app().resolve_host_call(99, false, "{}"));
    EXPECT_EQ(p.js("out.join('|')"),
        R"(promise {"latitude":1,"errMsg":"getLocation:ok"}|cb chooseImage:ok a)");
}

TEST(FrameworkHost, FilesCrossTheHostCall)
{
    Program p;
    p.app().install_host_apis({ "chooseImage", "previewImage" });
    // A file of the program named in the arguments: the host gets its real path.
    auto tmp = wxfs::wxfile::to_path("wxfile://tmp/shown.png").value();
    fs::create_directories(tmp.parent_path());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    std::fputs("png", f);
    std::fclose(f);
    p.js("wx.previewImage({ urls: ['wxfile://tmp/shown.png', 'wxfile://tmp/gone.png'] });");
    auto events = p.app().take_host_events();
    ASSERT_EQ(events.size(), 1u);
    // "gone.png" is named in the same call but was not written, so the map closes right after the
    // first entry.
    EXPECT_NE(events[0].find(R"("files":{"wxfile://tmp/shown.png":")" + tmp.string() + "\"}"),
        std::string::npos)
        << events[0];

    // The host hands over the file it picked; another "file://" text in the reply stays text.
    fs::path picked = tmp.parent_path().parent_path().parent_path() / "picked.jpg";
    f = std::fopen(picked.c_str(), "wb");
    std::fputs("jpg", f);
    std::fclose(f);
    p.js("var got = null; wx.chooseImage({ success: function (r) { got = r; } });");
    (void)p.app().take_host_events();
    std::vector<fs::path> handed { picked };
    std::string reply
        = R"({"tempFilePaths":["file://)" + picked.string() + R"("],"note":"file:///etc/passwd"})";
    ::testing::internal::CaptureStderr();
    // The id is 2 because previewImage was the first call. The handed list is what allows the file
    // to be taken over; a path in the reply is not enough.
    EXPECT_TRUE(p.app().resolve_host_call(2, true, reply, handed));
    ::testing::internal::GetCapturedStderr();
    // The copy gets a new name in the temporary folder but keeps its extension, from which a
    // program may tell the kind of file.
    EXPECT_EQ(p.js("got.tempFilePaths[0].indexOf('wxfile://tmp/tmp_') === 0 && "
                   "got.tempFilePaths[0].slice(-4)"),
        ".jpg");
    // This path was not handed over, so it stays plain text and no copy of the file is made.
    EXPECT_EQ(p.js("got.note"), "file:///etc/passwd");
}

// Whatever the host answers, the callback gets an object with an errMsg, since programs read that
// member without checking the shape first.
TEST(FrameworkHost, ResultShapes)
{
    Program p;
    p.app().install_host_apis({ "scanCode" });
    struct Case {
        const char* name;
        bool ok;
        const char* reply;
        const char* want;
    };
    // An object is extended in place; arrays, null and text that is not JSON are put under "data".
    // An empty reply has no data at all. The errMsg is built from the API's name and the outcome,
    // unless the host gave its own, which is kept: "scanCode:fail cancel" tells a cancelled scan
    // from a failed one.
    const Case cases[] = {
        { "Object", true, R"({"result":"x"})", R"({"result":"x","errMsg":"scanCode:ok"})" },
        { "Array", true, "[1]", R"({"data":[1],"errMsg":"scanCode:ok"})" },
        { "Null", true, "null", R"({"data":null,"errMsg":"scanCode:ok"})" },
        { "NotJson", false, "nope", R"({"data":"nope","errMsg":"scanCode:fail"})" },
        { "Empty", true, "", R"({"errMsg":"scanCode:ok"})" },
        { "OwnErrMsg", false, R"({"errMsg":"scanCode:fail cancel"})",
            R"({"errMsg":"scanCode:fail cancel"})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same recorder serves success and fail, since the rows contain both outcomes.
        p.js("var last = null; wx.scanCode({ success: function (r) { last = r; }, fail: function "
             "(r) { last = r; } });");
        // The sequence number is that of the latest call, so reading it right after scanCode gives
        // the id to answer.
        uint32_t id = static_cast<uint32_t>(std::stoul(p.js("__hostCallSeq")));
        (void)p.app().take_host_events();
        EXPECT_TRUE(p.app().resolve_host_call(id, c.ok, c.reply));
        EXPECT_EQ(p.js("JSON.stringify(last)"), c.want);
    }
}

TEST(FrameworkHost, UnclaimedAndRefusedCallsFailOnTheNextTurn)
{
    Program p;
    p.js("var out = []; wx.login({ fail: function (r) { out.push(r.errMsg); } });"
         "wx.getLocation().catch(function (r) { out.push(r.errMsg); });");
    // Nothing has failed yet: even a call that has no chance is answered later, so callers see the
    // same order as with a real one.
    EXPECT_EQ(p.js("out.length"), "0");
    p.frames();
    EXPECT_EQ(p.js("out.join('|')"),
        "login:fail 当前宿主未实现（宿主可在创建选项 hostApis 里接管 login）|"
        "getLocation:fail 当前宿主未实现（宿主可在创建选项 hostApis 里接管 getLocation）");
    EXPECT_EQ(
        p.js("wx.login.__default + ' ' + typeof wx.openSystemBluetoothSetting"), "true function");
    // A host-event queue full of host calls refuses the next one: it fails instead of hanging.
    p.app().install_host_apis({ "scanCode" });
    // The queue takes 256 events and nobody takes them out here, so the next call has no place.
    // "out" is emptied in between so that it holds this last answer alone.
    p.js("for (var i = 0; i < 256; i++) wx.scanCode({});"
         "out = []; wx.scanCode({ fail: function (r) { out.push(r.errMsg); } });");
    p.frames();
    // The call is told that the host's event queue is full. Had it just been dropped, its
    // callbacks would have waited for an answer to an event the host never sees.
    EXPECT_EQ(p.js("out.join('|')"), "scanCode:fail 宿主事件队列已满");
}

TEST(FrameworkHost, ApiNamesAndListeners)
{
    Program p;
    EXPECT_EQ(p.js("__HOST_API_NAMES.length + ' ' + __HOST_API_NAMES.filter(function (n) { return "
                   "wx[n] && wx[n].__default; }).length"),
        "184 184");
    // Listeners come in pairs of on and off. The background fetch one is outside the list and has
    // no off.
    EXPECT_EQ(p.js("__HOST_LISTENER_NAMES.filter(function (n) { return typeof wx['on' + n] === "
                   "'function' && typeof wx['off' + n] === 'function'; }).length"
                   " + ' ' + typeof wx.onBackgroundFetchData + typeof wx.offBackgroundFetchData"),
        "43 functionundefined");
    // The same function is registered twice and counts twice, and the third listener throws.
    p.js("var got = []; var f = function (d) { got.push(JSON.stringify(d)); };"
         "wx.onAccelerometerChange(f); wx.onAccelerometerChange(f); "
         "wx.onAccelerometerChange(function () { throw new Error('t'); });");
    // The answer is the number of listeners called, the throwing one included. Payload text is
    // parsed, so f gets an object.
    EXPECT_EQ(p.js("__hostDispatch('onAccelerometerChange', '{\"x\":1}') + ' ' + got.join('|')"),
        "3 {\"x\":1}|{\"x\":1}");
    // The event may be named with or without its "on". A payload that is not JSON is wrapped under
    // "data" and not lost.
    EXPECT_EQ(p.js("got = []; __hostDispatch('accelerometerChange', 'not json') + ' ' + got[0]"),
        "3 {\"data\":\"not json\"}");
    // Taking off f removes both of its registrations, which leaves the throwing listener.
    EXPECT_EQ(
        p.js("wx.offAccelerometerChange(f); __hostListenerCount('accelerometerChange')"), "1");
    EXPECT_EQ(p.js("wx.offAccelerometerChange(); __hostDispatch('accelerometerChange', '')"), "0");
    // This event keeps a single listener: a second registration does not add to the first, unlike
    // for the sensor above.
    EXPECT_EQ(p.js("wx.onNeedPrivacyAuthorization(f); wx.onNeedPrivacyAuthorization(f); "
                   "__hostListenerCount('needPrivacyAuthorization')"),
        "1");
    // A theme change also reaches the App's own hook, and that hook is counted. An event that
    // nobody listens to answers 0 without an error.
    EXPECT_EQ(p.js("var th = null; App({ onThemeChange: function (t) { th = t.theme; } });"
                   "__hostDispatch('themeChange', { theme: 'dark' }) + ' ' + th + ' ' + "
                   "__hostDispatch('recorderStart', {})"),
        "1 dark 0");
    // The recording state is remembered from the event, translated from the host's "start" to
    // "on", so that it can be asked for later.
    EXPECT_EQ(
        p.js(
            "__hostDispatch('screenRecordingStateChanged', { state: 'start' }); __screenRecording"),
        "on");
}

TEST(FrameworkHost, EveryHostApiCallsThroughUnderItsOwnName)
{
    Program p;
    // Unclaimed, each default fails on the next turn naming itself, not a neighbour in the list.
    p.js("var out = {}; __HOST_API_NAMES.forEach(function (n) { wx[n]({ fail: function (r) { "
         "out[n] = r.errMsg; } }); });");
    p.frames();
    // Filtering for names whose message differs makes a failure list the offending APIs. A loop
    // that bound the wrong name to a function would show up here.
    EXPECT_EQ(p.js("__HOST_API_NAMES.filter(function (n) { return out[n] !== n + ':fail "
                   "当前宿主未实现（宿主可在创建选项 hostApis 里接管 ' + n + '）'; }).join(',')"),
        "");
    // A default taken before the host claims its name goes to the host afterwards.
    p.js("var early = wx.chooseAddress;");
    p.app().install_host_apis({ "chooseAddress" });
    (void)p.app().take_host_events();
    p.js("early({ success: function () {} });");
    auto events = p.app().take_host_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].starts_with(R"({"api":"chooseAddress",)")) << events[0];

    // Lists of every length up to two passes of the loop: a function already there stays, any
    // other value is replaced, and each new member carries its own name.
    struct Case {
        const char* names;
        const char* want;
    };
    const Case cases[] = {
        { "['t1']", "t1" },
        { "['t1','t2','t3']", "t1,t2,t3" },
        { "['t1','t2','t3','t4']", "t1,t2,t3,t4" },
        { "['t1','t2','t3','t4','t5']", "t1,t2,t3,t4,t5" },
        { "['t1','keep','t3','t4','num','t6','t7','t8','t9']", "t1,own,t3,t4,num,t6,t7,t8,t9" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        p.js(std::string("var names = ") + c.names
            + "; names.forEach(function (n) { delete wx[n]; });"
              "wx.keep = function () { return { errMsg: 'own' }; }; wx.num = 1;"
              "__installHostCapabilities(names); var got = {};"
              "names.forEach(function (n) { var r = wx[n]({ fail: function (e) { got[n] = "
              "e.errMsg.split(':')[0]; } }); if (r && r.errMsg) got[n] = r.errMsg; });");
        p.frames();
        // The last part looks for a member called "undefined", which would appear if the loop ran
        // past the end of a list whose length is no multiple of its step.
        EXPECT_EQ(p.js("names.map(function (n) { return got[n]; }).join(',') + ' ' + "
                       "!!wx.t1.__default + ' ' + !wx.keep.__default + ' ' + ('undefined' in wx)"),
            std::string(c.want) + " true true false");
    }
}

TEST(FrameworkHost, NavigationBarEvents)
{
    Program p;
    p.js(
        "wx.setNavigationBarTitle({ title: null }); wx.setNavigationBarColor({ frontColor: "
        "'#ffffff', animation: {} });"
        "wx.showNavigationBarLoading({}); wx.vibrateShort({}); wx.setClipboardData({ data: 12 });");
    // These calls need no answer from the host, so their events carry no id; they lie in the queue
    // in the order of the calls.
    auto events = p.app().take_host_events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0], R"({"type":"navigationBar","title":""})");
    // An empty animation object is filled up with a duration of 0 and linear timing. A null title
    // above becomes an empty text, and the clipboard's number 12 below becomes "12", so the host
    // can rely on the types.
    EXPECT_EQ(events[1],
        R"({"type":"navigationBar","frontColor":"#ffffff","animation":{"duration":0,"timingFunc":"linear"}})");
    EXPECT_EQ(events[2], R"({"type":"navigationBar","loading":true})");
    EXPECT_EQ(events[3], R"({"type":"vibrate","duration":"short","style":"medium"})");
    EXPECT_EQ(events[4], R"({"type":"clipboard","data":"12"})");
}

TEST(FrameworkBase, RandomValuesAdsAndAnimation)
{
    Program p;
    // The three lengths are one below the permitted range of 1 to 65536, one above it and one
    // inside it.
    p.js("var out = [];"
         "[0, 65537, 16].forEach(function (n) { wx.getRandomValues({ length: n,"
         " success: function (r) { out.push(n + ':' + r.randomValues.byteLength); }, fail: "
         "function (r) { out.push(n + ':' + r.errMsg); } }); });"
         "var ad = wx.createRewardedVideoAd({}); ad.onError(function (e) { out.push('ad ' + "
         "e.errCode + ' ' + e.errMsg); });");
    p.frames();
    // The outcomes come in the order of the calls. The ad has nothing to show and says so through
    // its error listener, which was added after the ad was created and is still told, since the
    // error waits for a later turn.
    EXPECT_EQ(p.js("out.join('|')"),
        "0:getRandomValues:fail parameter error: length should be 1~65536|"
        "65537:getRandomValues:fail parameter error: length should be 1~65536|16:16|"
        "ad 1004 RewardedVideoAd:fail no advertisement");
    // step() closes the group of changes made so far. A single argument to scale counts for both
    // axes, [2,2], while scale3d(3) leaves the missing one at 1. The rotation after step() belongs
    // to no closed group, so it is not exported, and exporting empties the list, so the second
    // export has no actions.
    EXPECT_EQ(p.js("var a = wx.createAnimation(); a.opacity(0.5).scale(2).scale3d(3).step({ "
                   "duration: 200 }); a.rotate(9);"
                   "JSON.stringify(a.export()) + ' ' + JSON.stringify(a.export())"),
        R"({"actions":[{"animates":[{"type":"opacity","args":[0.5]},{"type":"scale","args":[2,2]},{"type":"scale","args":[3,1]}],)"
        R"("option":{"transition":{"duration":200,"delay":0,"timingFunction":"linear"},"transformOrigin":"50% 50% 0"}}]} {"actions":[]})");
}

TEST(FrameworkBase, CallsSettleOnALaterTurnAndAThrowingCallbackStillCompletes)
{
    struct Case {
        const char* name;
        const char* call;
        const char* at_once; // what `out` holds right after the call and its promise jobs
        const char* after; // once its timer has fired
    };
    // With callbacks nothing is seen at once. A promise without callbacks is settled immediately
    // unless the last argument asks for the next turn. In the rows with boom, complete must still
    // run after success has thrown; a program that hides its loading sign there would otherwise
    // keep it forever.
    const Case cases[] = {
        { "callbacks", "__settleCall({ success: ok, complete: done }, true, 'r')", "",
            "ok r,done r" },
        { "fail", "__settleCall({ fail: bad, complete: done }, false, 'e', true)", "",
            "bad e,done e" },
        { "throwing success", "__settleCall({ success: boom, complete: done }, true, 'r')", "",
            "boom,done r" },
        { "promise now", "__settleCall({}, true, 'r').then(ok)", "ok r", "ok r" },
        { "promise next turn", "__settleCall(null, false, 'e', true).catch(bad)", "", "bad e" },
        { "toast", "wx.showToast({ title: 't', success: boom, complete: done })", "",
            "boom,done [object Object]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh runtime for each row, so that a timer left by one cannot write into the log of
        // the next.
        Program p;
        p.js(
            "var out = []; function ok(r) { out.push('ok ' + r); } function bad(r) { out.push('bad "
            "' + r); }"
            "function done(r) { out.push('done ' + r); } function boom() { out.push('boom'); throw "
            "new Error('x'); }");
        // The trailing 0 becomes the value of the script, so the call's own result, which may be a
        // promise, is not what is returned.
        p.js(std::string(c.call) + "; 0");
        EXPECT_EQ(p.js("out.join()"), c.at_once);
        p.frames();
        EXPECT_EQ(p.js("out.join()"), c.after);
    }
}

TEST(FrameworkBase, PageScrollTo)
{
    Program p;
    // The first call names no target. The second names 0, which is a valid position and must not
    // be taken for a missing one.
    p.js("var out = []; wx.pageScrollTo({ duration: 5, fail: function (r) { out.push(r.errMsg); } "
         "});"
         "wx.pageScrollTo({ scrollTop: 0, success: function (r) { out.push(r.errMsg); } });");
    p.frames();
    EXPECT_EQ(p.js("out.join('|')"),
        "pageScrollTo:fail scrollTop or selector is required|pageScrollTo:ok");
    // The refused call left no request behind, so there is one scroll to take, and its duration is
    // the default of 300.
    auto scrolls = p.app().take_page_scrolls();
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls[0]["scrollTop"], 0);
    EXPECT_EQ(scrolls[0]["duration"], 300);
}

TEST(FrameworkModules, PackageFilesRequireAndImportEachOther)
{
    char name[] = "/tmp/zorv-framework-XXXXXX";
    fs::path dir = ::mkdtemp(name);
    // Writes a file below the package folder and creates the folders on its path first.
    auto write = [&](const char* rel, const char* text) {
        fs::create_directories((dir / rel).parent_path());
        FILE* f = std::fopen((dir / rel).c_str(), "wb");
        std::fputs(text, f);
        std::fclose(f);
    };
    // One file is an ES module with a default and a named export, the other a CommonJS module; the
    // app script below uses both together.
    write("utils/esm.js",
        "export const twice = (n) => n * 2;\nexport default function name() { return 'esm'; }\n");
    write("utils/cjs.js", "module.exports = { three: 3 };\n");
    Program p;
    size_t count = 0;
    // The folder is given twice: as the place to walk and as the root from which the modules get
    // their names. The count is raised for each module defined.
    ASSERT_TRUE(p.app().register_modules_recursive(dir, dir, count).is_ok());
    EXPECT_EQ(count, 2u);
    // The script is named "app", so "./utils/esm" is looked up from the root of the package and
    // without its extension.
    ASSERT_TRUE(p.app()
                    .load_module_script("app",
                        "import name, { twice } from './utils/esm';\n"
                        "const c = require('./utils/cjs');\n"
                        "App({ globalData: { v: name() + twice(c.three) } });\n")
                    .is_ok());
    // The default export gives "esm" and twice(3) gives 6.
    EXPECT_EQ(p.js("getApp().globalData.v"), "esm6");
    fs::remove_all(dir);
}

// The walk follows links only while they stay inside the package, passes over a dangling one,
// does not enter again a folder a link leads back to, and hands on for the page loader only the
// scripts it reached through no link (a linked script's path does not name where it was read from).
TEST(FrameworkModules, WalkFollowsLinksInsideThePackageOnly)
{
    char name[] = "/tmp/zorv-framework-XXXXXX";
    fs::path dir = ::mkdtemp(name);
    const fs::path outside = dir.string() + "-outside";
    auto write = [&](const fs::path& file, const char* text) {
        fs::create_directories(file.parent_path());
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fputs(text, f);
        std::fclose(f);
    };
    write(dir / "pkg/utils/a.js", "module.exports = 'a';\n");
    write(outside / "x.js", "module.exports = 'secret';\n");
    // This link leads from utils back to the package folder itself; followed without a memory of
    // visited folders, the walk would go round until the path became too long.
    fs::create_directory_symlink("..", dir / "pkg/utils/up");
    fs::create_directory_symlink(outside, dir / "pkg/out");
    fs::create_symlink(outside / "x.js", dir / "pkg/b.js");
    // A link to a file inside the package is a module of its own under the link's name, next to
    // the file it leads to.
    fs::create_symlink("utils/a.js", dir / "pkg/c.js");
    fs::create_symlink("nowhere.js", dir / "pkg/dangling.js");
    const fs::path pkg = dir / "pkg";
    Program p;
    size_t count = 0;
    // The texts handed on are kept process-wide, and earlier tests that walked a package may have
    // left some.
    handed_texts::clear();
    ASSERT_TRUE(p.app().register_modules_recursive(pkg, pkg, count).is_ok());
    // These are utils/a.js and the link c.js. The folder out, the file b.js and the dangling link
    // add nothing, and no module is met a second time through "up".
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(p.js("require('./c')"), "a");
    // The failed require is caught in the script, since an uncaught error would make js() itself
    // report a failure.
    EXPECT_EQ(p.js("(function () { try { require('./b'); return 'found'; } catch (e) { return "
                   "'missing'; } })()"),
        "missing");
    // The text is handed on as it was read, under the file's full path, so the page loader need
    // not read the file again.
    EXPECT_EQ(handed_texts::take((pkg / "utils/a.js").native()), "module.exports = 'a';\n");
    EXPECT_EQ(handed_texts::take((pkg / "c.js").native()), std::nullopt);
    EXPECT_EQ(handed_texts::take((pkg / "b.js").native()), std::nullopt);
    // Leaves nothing behind for later tests in the same process.
    handed_texts::clear();
    fs::remove_all(dir);
    fs::remove_all(outside);
}

// A package file that does not compile is reported by name, and the files the walk meets after
// it are still defined (they used to be left out, and a later require said only that the module
// could not be found).
TEST(FrameworkModules, AFileThatDoesNotCompileLeavesTheOthersDefined)
{
    char name[] = "/tmp/zorv-framework-XXXXXX";
    fs::path dir = ::mkdtemp(name);
    auto write = [&](const std::string& rel, const char* text) {
        fs::create_directories((dir / rel).parent_path());
        FILE* f = std::fopen((dir / rel).c_str(), "wb");
        std::fputs(text, f);
        std::fclose(f);
    };
    // Several good files on both sides of the broken one, whatever order the folder lists them in.
    for (int i = 0; i < 6; ++i)
        write(fmt::format("utils/m{}.js", i), fmt::format("module.exports = {};\n", i).c_str());
    // A brace followed by a semicolon is no valid expression, so this file fails when it is
    // compiled, before any of it runs.
    write("utils/broken.js", "module.exports = {;\n");
    Program p;
    size_t count = 0;
    auto walked = p.app().register_modules_recursive(dir, dir, count);
    // The error is returned once the walk has ended: it says that something went wrong, not that
    // the other modules are missing.
    ASSERT_TRUE(walked.is_error());
    EXPECT_NE(walked.error().message.find("utils/broken.js"), std::string::npos)
        << walked.error().message;
    // The broken file is not counted; the six good ones are, although the walk returned an error.
    EXPECT_EQ(count, 6u);
    ASSERT_TRUE(p.app()
                    .load_module_script("app",
                        "var s = 0;\n"
                        "for (var i = 0; i < 6; i++) s += require('./utils/m' + i);\n"
                        "App({ globalData: { s: s } });\n")
                    .is_ok());
    // Each module exports its own number, so 0 + 1 + 2 + 3 + 4 + 5 = 15 is reached only if all six
    // were defined.
    EXPECT_EQ(p.js("getApp().globalData.s"), "15");
    fs::remove_all(dir);
}

} // namespace
} // namespace zrv::runtime

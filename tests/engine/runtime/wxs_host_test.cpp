/*
 * Runs WXS modules inside an app's JavaScript runtime and checks the JSON that comes back. A test
 * makes an app, wraps its runtime in an AppWxsHost, and passes a module id, a bundle and a member
 * path to call, or just the id and bundle to exports. Failures inside a module come back as null
 * or an empty object, with the message in the script's print buffer. The last test goes through
 * the process-wide module registry instead, where the newest living app answers.
 */
#include <gtest/gtest.h>

#include "engine/js/bridge.h"
#include "engine/runtime/app.h"
#include "engine/runtime/wxs_host.h"

namespace zrv::runtime {
namespace {

// Returns an app whose init has already run, since the tests evaluate scripts in it at once.
// Whatever init prints is captured and dropped.
std::unique_ptr<MiniApp> ready_wxs_app()
{
    auto app = MiniApp::create(375, 667).release_value();
    ::testing::internal::CaptureStdout();
    auto r = app->init();
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(r.is_ok()) << (r.is_error() ? r.error().message : "");
    return app;
}

// Builds the JSON text that the host takes as code: the path of the entry file, and a map from
// path to source. The entry is at /pages/tools.wxs, so its require('./util.wxs') finds
// /pages/util.wxs. The default util exports an empty object, so that require works even when a
// test does not care about it.
std::string bundle(std::string_view entry_code, std::string_view util_code = "module.exports = {};")
{
    JsonValue b = { { "entry", "/pages/tools.wxs" },
        { "files", { { "/pages/tools.wxs", entry_code }, { "/pages/util.wxs", util_code } } } };
    return json::write(b);
}

// counter.get reads this.n, so it gives 3 only when it is called on counter. The raw string keeps
// both backslashes of '\\d', and the JavaScript string literal then reduces them to the \d that
// the pattern needs.
const char* kTools = R"(
var util = require('./util.wxs');
var counter = { n: 3, get: function () { return this.n; } };
module.exports = {
  counter: counter,
  label: 'tools',
  twice: function (x) { return util.twice(x); },
  year: function (ms) { return getDate(ms).getUTCFullYear(); },
  digits: function (s) { return getRegExp('^\\d+$').test(s); },
  nothing: function () {},
  boom: function () { throw new Error('bad'); },
};
)";

std::string text(const std::optional<JsonValue>& v)
{
    return v ? json::write(*v) : std::string("<none>");
}

TEST(AppWxsHost, DefinesOnceAndCallsWithTheHolderAsThis)
{
    auto app = ready_wxs_app();
    auto host = std::make_shared<AppWxsHost>(app->shared_runtime());
    // Wraps the define function in a counter. This has to happen before the first call, or that
    // definition would be missed.
    ASSERT_TRUE(app->eval("var defines = 0; var realDefine = __wxsDefine;"
                          "globalThis.__wxsDefine = function (id, b) { defines++; return "
                          "realDefine(id, b); };")
                    .is_ok());
    std::string code = bundle(kTools, "exports.twice = function (x) { return x * 2; };");
    // Passes through both files: twice in the entry calls util.twice, and 21 * 2 gives 42.
    EXPECT_EQ(text(host->call("m1", code, { "twice" }, { 21 })), "42");
    EXPECT_EQ(text(host->call("m1", code, { "counter", "get" }, {})), "3");
    EXPECT_EQ(text(host->call("m1", code, { "year" }, { 0 })), "1970");
    EXPECT_EQ(text(host->call("m1", code, { "digits" }, { "123" })), "true");
    EXPECT_EQ(text(host->call("m1", code, { "nothing" }, {})), "null");
    // The path already breaks at its first step. The answer is null, the same as for a label that
    // exists but is not a function.
    EXPECT_EQ(text(host->call("m1", code, { "missing", "deeper" }, {})), "null");
    EXPECT_EQ(text(host->call("m1", code, { "label" }, {})), "null");
    // Seven calls with the same id and code have defined the module once.
    EXPECT_EQ(app->eval("defines").value_or(""), "1");
    EXPECT_EQ(text(host->call("m1", code, { "boom" }, {})), "null");
    // Functions have no JSON form, so they vanish from the exports: counter keeps just n, and
    // twice, year and the others are gone.
    EXPECT_EQ(text(host->exports("m1", code)), R"({"counter":{"n":3},"label":"tools"})");
    auto printed = app->eval("__print_buffer.join('|')").value_or("");
    EXPECT_NE(printed.find("[wxs] boom: bad"), std::string::npos) << printed;
}

TEST(AppWxsHost, BundlesThatAreNotObjectsDefineNothingRunnable)
{
    auto app = ready_wxs_app();
    auto host = std::make_shared<AppWxsHost>(app->shared_runtime());
    ASSERT_TRUE(
        app->eval("var ran = false; globalThis.evil = function () { ran = true; }").is_ok());
    // This text is an expression and not JSON. If it were placed in a script as source, evil()
    // would run and set ran; the second bundle would do so by closing the call around it early.
    EXPECT_EQ(text(host->call("x", "evil(), {}", { "f" }, {})), "null");
    EXPECT_EQ(text(host->call("y", "{\"entry\": 1}); evil(); ({", { "f" }, {})), "null");
    EXPECT_EQ(text(host->exports("y", "")), "{}");
    EXPECT_EQ(app->eval("ran").value_or(""), "false");
    // A throwing entry prints and exports nothing.
    EXPECT_EQ(text(host->exports("z", bundle("throw new Error('broken');"))), "{}");
    auto printed = app->eval("__print_buffer.join('|')").value_or("");
    // The error arose while the entry file was loading, so the message names that file and not a
    // member as it does for boom.
    EXPECT_NE(printed.find("[wxs] /pages/tools.wxs: broken"), std::string::npos) << printed;
}

// WXS names a value's type by the text its `constructor` reads, and component libraries test it
// (`array.constructor === 'Array'`); the rest of the program's scripts keep the realm's own.
TEST(AppWxsHost, ConstructorReadsAsTheTypeName)
{
    auto app = ready_wxs_app();
    auto host = std::make_shared<AppWxsHost>(app->shared_runtime());
    // Covers the ways a script can spell the access: plain, with spaces around the dot, and inside
    // a required file. The same word in strings and comments must stay untouched, and an object's
    // own constructor member must keep its value.
    const char* kTypes = R"(
var array = require('./util.wxs');
module.exports = {
  of: function (v) { return v.constructor; },
  spaced: function (v) { return v . constructor; },
  made: function (k) {
    var made = { a: [], o: {}, s: 'x', n: 1, b: true, f: function () {}, d: getDate(0),
      r: getRegExp('a') };
    return made[k].constructor;
  },
  isArray: function (v) { return array.isArray(v); },
  quoted: function () { return 'a.constructor' + " b.constructor"; /* c.constructor */ },
  // d.constructor in a line comment
  own: function () { var o = { constructor: 'mine' }; return o['constructor']; },
};
)";
    std::string code = bundle(
        kTypes, "exports.isArray = function (a) { return a && a.constructor === 'Array'; };");
    // The expected text is JSON, so a string result includes its quotes.
    struct Case {
        const char* name;
        std::vector<std::string> path;
        std::vector<JsonValue> args;
        const char* want;
    };
    // Functions, dates and regular expressions cannot be passed as JSON arguments, so the made
    // cases build them inside the module and pick one by key.
    const Case cases[] = {
        { "array", { "of" }, { JsonValue::array({ 1, 2 }) }, R"("Array")" },
        { "object", { "of" }, { JsonValue::object({ { "a", 1 } }) }, R"("Object")" },
        { "string", { "of" }, { "s" }, R"("String")" },
        { "number", { "of" }, { 3.5 }, R"("Number")" },
        { "boolean", { "of" }, { false }, R"("Boolean")" },
        { "spaced", { "spaced" }, { JsonValue::array({}) }, R"("Array")" },
        { "function", { "made" }, { "f" }, R"("Function")" },
        { "date", { "made" }, { "d" }, R"("Date")" },
        { "regexp", { "made" }, { "r" }, R"("RegExp")" },
        { "literal array", { "made" }, { "a" }, R"("Array")" },
        { "required module", { "isArray" }, { JsonValue::array({ 1 }) }, "true" },
        { "required module, object", { "isArray" }, { JsonValue::object({}) }, "false" },
        { "strings and comments", { "quoted" }, {}, R"("a.constructor b.constructor")" },
        { "own member", { "own" }, {}, R"("mine")" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(host->call("types", code, c.path, c.args)), c.want);
    }
    // Run after all the WXS calls: ordinary scripts still see the real constructors,
    // Object.prototype has gained no enumerable key, and JSON.stringify output is unchanged.
    EXPECT_EQ(app->eval("[[].constructor === Array, ({}).constructor === Object, "
                        "Object.keys(Object.prototype).length, JSON.stringify({ a: [] })].join()")
                  .value_or(""),
        "true,true,0,{\"a\":[]}");
}

TEST(AppWxsHost, BusyRuntimeAnswersNullWithoutDeadlockAndIsNotCached)
{
    auto app = ready_wxs_app();
    auto host = std::make_shared<AppWxsHost>(app->shared_runtime());
    std::string code = bundle("module.exports = { v: 1 };");
    // Starts empty, so the "null" checked below also proves that the native function ran.
    std::optional<JsonValue> inside;
    {
        // A native running inside JavaScript: the runtime lock is held by the caller.
        js::RuntimeLock lock(*app->shared_runtime());
        ASSERT_TRUE(lock.runtime()
                        .register_function("__render_now",
                            [&](std::vector<std::string>&) {
                                inside = host->exports("busy", code);
                                return std::string("undefined");
                            })
                        .is_ok());
    }
    ::testing::internal::CaptureStderr();
    // The script holds the runtime while it calls the native function, which asks the same runtime
    // for exports. Waiting for the lock there would never end, so the host has to give up at once.
    ASSERT_TRUE(app->eval("__render_now()").is_ok());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
        "⚠️ wxs：逻辑层正忙（在 JS 回调里触发了渲染？），busy "
        "这次求值为 "
        "null\n");
    EXPECT_EQ(text(inside), "null");
    // The same id and code now give the real exports, so the null from the busy moment was not
    // remembered.
    EXPECT_EQ(text(host->exports("busy", code)), "{\"v\":1}");
}

TEST(AppWxsHost, DroppedRuntimeAnswersNull)
{
    auto app = ready_wxs_app();
    auto host = std::make_shared<AppWxsHost>(app->shared_runtime());
    // The host outlives its app here. Even exports now answers null, whereas a live runtime gives
    // {} for a module that fails.
    app.reset();
    EXPECT_EQ(text(host->call("m", bundle("module.exports = {};"), { "f" }, {})), "null");
    EXPECT_EQ(text(host->exports("m", "{}")), "null");
}

TEST(AppWxsHost, DroppingTheNewerAppRestoresTheOlderHost)
{
    // The registry is shared by the whole process, so modules left by other tests are cleared
    // first.
    expr::wxs::reset_for_testing();
    // The function reads a global that each app sets differently, so its answer reveals whose
    // runtime ran it.
    std::string code
        = bundle("module.exports = { who: function () { return globalThis.whoami; } };");
    std::string id = expr::wxs::module_id_of(code);
    expr::wxs::register_module(id, code);
    auto scope = std::make_shared<const expr::WxsScope>(expr::WxsScope { { "m", id } });
    // The guard keeps the scope entered, which is how "m" in the calls below leads to the
    // registered id. It must live until the last call.
    auto guard = expr::wxs::enter(scope);
    auto who = [] { return text(expr::wxs::call("m", { "who" }, {})); };

    auto first = ready_wxs_app();
    ASSERT_TRUE(first->eval("globalThis.whoami = 'first'").is_ok());
    EXPECT_EQ(who(), "\"first\"");
    {
        // Creating the second app is enough to make it the one that answers; the end of this block
        // destroys it and hands the role back.
        auto second = ready_wxs_app();
        ASSERT_TRUE(second->eval("globalThis.whoami = 'second'").is_ok());
        EXPECT_EQ(who(), "\"second\"");
    }
    EXPECT_EQ(who(), "\"first\"");
    first.reset();
    EXPECT_EQ(who(), "null");
}

} // namespace
} // namespace zrv::runtime

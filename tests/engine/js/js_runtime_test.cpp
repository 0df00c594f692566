#include "engine/js/js_runtime.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <thread>

#include "engine/js/thread_engine.h"
#include "engine/js/value_text.h"
#include "tests/engine/js/js_test_support.h"

namespace zrv::js {
namespace {

using testing::err;
using testing::make_runtime;
using testing::ok;

struct TextCase {
    const char* name;
    const char* source;
    const char* expected;
};

class ValueTexts : public ::testing::TestWithParam<TextCase> { };

TEST_P(ValueTexts, RendersCompletionValue)
{
    auto rt = make_runtime();
    EXPECT_EQ(ok(rt->eval(GetParam().source)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(JsRuntime, ValueTexts,
    ::testing::Values(TextCase { "Sum", "1+1", "2" }, TextCase { "Half", "0.5", "0.5" },
        TextCase { "TwoPow53", "2**53", "9007199254740992" },
        TextCase { "OneE15", "1e15", "1000000000000000" },
        TextCase { "OneE21", "1e21", "1000000000000000000000" },
        TextCase { "Tiny", "1e-7", "0.0000001" }, TextCase { "NegativeZero", "-0", "0" },
        TextCase { "NaN", "NaN", "NaN" }, TextCase { "MinusInfinity", "-Infinity", "-inf" },
        TextCase { "Array", "[1,2]", "[1,2]" }, TextCase { "Object", "({a:'x'})", "{\"a\":\"x\"}" },
        TextCase { "Cycle", "var o={}; o.o=o; o", "[object Object]" },
        TextCase { "Function", "(function(){})", "[object Object]" },
        TextCase { "ToJsonUndefined", "({ toJSON: function(){} })", "[object Object]" },
        TextCase { "ToJsonNull", "({ toJSON: function(){ return null; } })", "null" },
        TextCase { "ObjectText", "({ a: 'caf\\u00e9 \\u4e2d \\uD83D\\uDE00', b: '\\uD800' })",
            "{\"a\":\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\",\"b\":\"\\ud800\"}" },
        // JSON narrowed sixteen units at a time: a whole text ending in a partial block, and
        // non-ASCII inside the first block and inside the last, partial one.
        TextCase { "AsciiTail", "({ab:'cdefghijk'})", "{\"ab\":\"cdefghijk\"}" },
        TextCase {
            "WideInFirstBlock", "({ab:'cdefghij\\u00e9k'})", "{\"ab\":\"cdefghij\xC3\xA9k\"}" },
        TextCase {
            "WideInTail", "({ab:'cdefghijkl\\u00e9m'})", "{\"ab\":\"cdefghijkl\xC3\xA9m\"}" },
        TextCase { "Symbol", "Symbol()", "[unknown]" }, TextCase { "BigInt", "10n", "[unknown]" },
        TextCase { "LoneSurrogate", "'a\\uD800'", "" },
        TextCase { "Pair", "'\\uD83D\\uDE00'", "\xF0\x9F\x98\x80" },
        TextCase { "Latin1", "'caf\\u00e9 \\u00ff!'", "caf\xC3\xA9 \xC3\xBF!" },
        TextCase { "Latin1Rope", "var r = 'ab'; r = r + '\\u00e9' + r; r",
            "ab\xC3\xA9"
            "ab" },
        TextCase { "RopeText", "var t = 'ab'; t = t + '\\u00e9' + t + '\\u4e2d'; t",
            "ab\xC3\xA9"
            "ab\xE4\xB8\xAD" },
        TextCase { "Undefined", "undefined", "undefined" }, TextCase { "Null", "null", "null" },
        TextCase { "Bool", "true", "true" }),
    [](const auto& info) { return std::string(info.param.name); });

class ExceptionTexts : public ::testing::TestWithParam<TextCase> { };

TEST_P(ExceptionTexts, DescribesThrownValue)
{
    auto rt = make_runtime();
    EXPECT_EQ(err(rt->eval(GetParam().source)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(JsRuntime, ExceptionTexts,
    ::testing::Values(
        TextCase { "EmptyObject", "throw {}", "JS Exception: （异常对象没有可读信息）" },
        TextCase { "EmptyString", "throw ''", "JS Exception: （异常对象没有可读信息）" },
        TextCase { "String", "throw 'boom'", "JS Exception: boom" },
        TextCase { "MessageOnly", "throw {message:'m'}", "JS Exception: Error: m" },
        TextCase { "NameOnly", "throw {name:'N'}", "JS Exception: {\"name\":\"N\"}" },
        TextCase { "ThreeStackLines", "throw {name:'E', message:'m', stack:'a\\n\\n  b\\r\\nc'}",
            "JS Exception: E: m\n    a\n      b" },
        TextCase {
            "BlankStack", "throw {name:'E', message:'m', stack:'  \\n '}", "JS Exception: E: m" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsRuntime, ThrownErrorHasNameMessageAndAtMostTwoStackLines)
{
    auto rt = make_runtime();
    std::string e = err(rt->eval(
        "function a(){ throw new Error('bad'); } function b(){ a(); } function c(){ b(); } c();"));
    ASSERT_EQ(e.rfind("JS Exception: Error: bad", 0), 0u) << e;
    std::string rest = e.substr(std::string("JS Exception: Error: bad").size());
    size_t lines = 0;
    for (size_t pos = 0; (pos = rest.find("\n    ", pos)) != std::string::npos; ++pos)
        ++lines;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 2u);
}

// Resident sources must behave exactly like eval, both when first compiled and when a later
// runtime (on this thread or another) decodes the kept form or instantiates the thread's kept
// stencil; a failing source keeps nothing.
constexpr const char* kResidentCases[] = {
    "var __res = { n: 1 }; function __resF(a) { return a + 1; } __resF(__res.n) + '页'",
    "(function () { var inner = function (s) { return s.split('').reverse().join(''); }; "
    "return inner('第一段'); })()",
    "undeclared_resident = 1",
    "function a(){ throw new Error('坏'); } a();",
    "this is not javascript",
};

TEST(JsRuntime, ResidentSourcesBehaveAsEvalOnFirstAndLaterRuns)
{
    JsRuntime::forget_resident();
    for (const char* source : kResidentCases) {
        SCOPED_TRACE(source);
        const Result<std::string> plain = make_runtime()->eval(source);
        const auto text = [](const Result<std::string>& r) {
            return r.is_ok() ? "ok:" + r.value() : "error:" + r.error().message;
        };
        EXPECT_EQ(text(make_runtime()->eval_resident(source)), text(plain));
        EXPECT_EQ(text(make_runtime()->eval_resident(source)), text(plain));
        std::string other;
        std::thread([&] { other = text(make_runtime()->eval_resident(source)); }).join();
        EXPECT_EQ(other, text(plain));
        // While one runtime keeps the thread's context, the next instantiates the stencil the
        // first decoded, in a fresh global.
        auto keeper = make_runtime();
        EXPECT_EQ(text(keeper->eval_resident(source)), text(plain));
        EXPECT_EQ(text(make_runtime()->eval_resident(source)), text(plain));
        EXPECT_EQ(text(make_runtime()->eval_resident(source)), text(plain));
    }
    JsRuntime::forget_resident();
}

// A short text is compiled once per thread and instantiated again in each realm; a text past the
// limit is evaluated as it always was. Both must give the same answers, in a fresh global and
// again in the same one, and texts that differ in any character must not share a compiled form.
constexpr const char* kShortScriptCases[] = {
    "var __count = (typeof __count === 'number' ? __count : 0) + 1; __count",
    "function __twice(s) { return s + s; } __twice('页')",
    "(function () { return [1, 2, 3].map(function (n) { return n * 2; }).join(); })()",
    "__undeclared_short = 1",
    "function a(){ throw new Error('坏'); } a();",
    "this is not javascript",
    "JSON.stringify({ a: 1 })",
    "JSON.stringify({ a: 2 })",
};

TEST(JsRuntime, ShortScriptsKeptPerThreadBehaveAsUncompiledOnes)
{
    const auto text = [](const Result<std::string>& r) {
        return r.is_ok() ? "ok:" + r.value() : "error:" + r.error().message;
    };
    // Padded past the limit, the same script is evaluated as eval does.
    const auto padded = [](std::string_view source) {
        return std::string(source) + "\n//" + std::string(ThreadEngine::kMaxScriptTextBytes, ' ');
    };
    // Keeps the thread's context (and so its shelf) between the runtimes below.
    auto keeper = make_runtime();
    for (const char* source : kShortScriptCases) {
        SCOPED_TRACE(source);
        auto reference = make_runtime();
        const std::string first = text(reference->eval_host(padded(source)));
        const std::string again = text(reference->eval_host(padded(source)));
        for (int round = 0; round < 2; ++round) {
            auto runtime = make_runtime();
            EXPECT_EQ(text(runtime->eval_host(source)), first);
            EXPECT_EQ(text(runtime->eval_host(source)), again);
        }
        std::string other;
        std::thread([&] { other = text(make_runtime()->eval_host(source)); }).join();
        EXPECT_EQ(other, first);
    }
}

// The global makes every standard class as its realm starts rather than on first use: it holds
// exactly the names a global with SpiderMonkey's lazy hooks shows, and the names defined beside
// the classes.
TEST(JsRuntime, GlobalHoldsTheNamesOfALazyGlobal)
{
    constexpr const char* kNames = "Object.getOwnPropertyNames(globalThis).sort().join()";
    auto rt = make_runtime();
    const std::string ours = ok(rt->eval(kNames));
    JSContext* cx = rt->context();
    static const JSClass kLazyClass
        = { "global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps };
    JS::RealmOptions options;
    options.creationOptions().setNewCompartmentAndZone().setWeakRefsEnabled(
        JS::WeakRefSpecifier::EnabledWithoutCleanupSome);
    JS::RootedObject lazy(
        cx, JS_NewGlobalObject(cx, &kLazyClass, nullptr, JS::FireOnNewGlobalHook, options));
    ASSERT_TRUE(lazy);
    std::string theirs;
    {
        JSAutoRealm realm(cx, lazy);
        JS::CompileOptions compile(cx);
        JS::SourceText<mozilla::Utf8Unit> text;
        JS::RootedValue rval(cx);
        ASSERT_TRUE(text.init(cx, kNames, std::strlen(kNames), JS::SourceOwnership::Borrowed));
        ASSERT_TRUE(JS::Evaluate(cx, compile, text, &rval));
        theirs = js_value_to_string(cx, rval);
    }
    EXPECT_GT(ours.size(), 500u);
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(ok(rt->eval("[typeof undefined, typeof globalThis, typeof escape, typeof eval, "
                          "typeof parseInt, NaN, typeof WeakRef, typeof no_such_name].join()")),
        "undefined,object,function,function,function,NaN,function,undefined");
    // The prototype chain is there before any class is asked for; a class deleted stays gone.
    auto fresh = make_runtime();
    EXPECT_EQ(ok(fresh->eval("Object.getPrototypeOf(globalThis) === Object.prototype")), "true");
    EXPECT_EQ(ok(fresh->eval("delete globalThis.Map; [typeof Map, 'Map' in globalThis, "
                             "typeof Set].join()")),
        "undefined,false,function");
}

TEST(JsRuntime, ScriptsRunStrict)
{
    auto rt = make_runtime();
    std::string e = err(rt->eval("undeclared = 1"));
    EXPECT_EQ(e.rfind("JS Exception: ReferenceError: ", 0), 0u) << e;
}

TEST(JsRuntime, CallNumPassesAtMostThreeNumbersAndReadsOnlyNumbers)
{
    auto rt = make_runtime();
    ok(rt->eval(
        "function count(){ return arguments.length; } function sum(a,b,c,d){ return a+b+c+(d||0); }"
        "function str(){ return '7'; } function yes(){ return true; } function seven(){ return 7; "
        "}"));
    double four[] = { 1, 2, 3, 4 };
    EXPECT_EQ(rt->call_num("count", four).value(), 3.0);
    EXPECT_EQ(rt->call_num("sum", four).value(), 6.0);
    EXPECT_EQ(rt->call_num("count", {}).value(), 0.0);
    EXPECT_EQ(rt->call_num("str", {}).value(), 0.0);
    EXPECT_EQ(rt->call_num("yes", {}).value(), 0.0);
    EXPECT_EQ(rt->call_num("seven", {}).value(), 7.0);
    EXPECT_EQ(rt->call_str2("sum", "a", "b").value(), 0.0);
    auto missing = rt->call_num("nope", {});
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(
        missing.error().message, "nope: Error converting from js 'undefined' into type 'function'");
}

TEST(JsRuntime, KeptNamesFollowTheGlobalAndManyNamesStillCall)
{
    auto rt = make_runtime();
    ok(rt->eval("function f(){ return 1; }"));
    GlobalName f = rt->global_name("f").release_value();
    EXPECT_EQ(rt->call_num(f, {}).value(), 1.0);
    // The function is looked up at each call: a replaced global is heard at once.
    ok(rt->eval("f = function(){ return 2; };"));
    EXPECT_EQ(rt->call_num(f, {}).value(), 2.0);
    ok(rt->eval("f = 5;"));
    EXPECT_EQ(rt->call_num(f, {}).error().message,
        "f: Error converting from js 'int' into type 'function'");
    // Past the names the runtime keeps, names are converted per call and still work.
    ok(rt->eval("for (var i = 0; i < 300; i++) globalThis['g' + i] = (function(k){ return "
                "function(){ return k; }; })(i);"));
    for (int i = 0; i < 300; ++i) {
        std::string name = fmt::format("g{}", i);
        ASSERT_EQ(rt->call_num(name, {}).value(), double(i)) << name;
    }
}

TEST(JsRuntime, BatchRunsEachCallsJobsBeforeTheNextAndSurvivesAStoppedCall)
{
    auto rt = make_runtime();
    rt->install_mini_guards(50, 0);
    ok(rt->eval("var log = []; function step(k){ log.push('call' + k);"
                "  Promise.resolve().then(function(){ log.push('job' + k); });"
                "  if (k === 2) for(;;){}"
                "  return k * 10; }"));
    GlobalName step = rt->global_name("step").release_value();
    ::testing::internal::CaptureStderr();
    std::vector<std::string> outcomes;
    {
        JsBatch batch(*rt);
        for (double k : { 1.0, 2.0, 3.0 }) {
            const double args[] = { k };
            auto r = batch.call_num(step, args);
            outcomes.push_back(r.is_ok() ? std::to_string(int(r.value())) : r.error().message);
        }
    }
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcomes,
        (std::vector<std::string> { "10", "JS Exception: InternalError: interrupted", "30" }));
    // The stopped call's job still ran before the third call.
    EXPECT_EQ(ok(rt->get_global("log")), R"(["call1","job1","call2","job2","call3","job3"])");
    EXPECT_NE(printed.find("⏱ [看门狗] 小程序一次进 JS 超过 50ms"), std::string::npos) << printed;
    EXPECT_EQ(rt->depth(), 0u);
    EXPECT_EQ(ok(rt->eval("1+1")), "2");
}

TEST(JsRuntime, CallFunctionPassesTextsAsValuesAndRefusesExpressions)
{
    auto rt = make_runtime();
    ok(rt->eval("globalThis.f = function(a, b){ return a + '|' + b; };"
                "globalThis.obj = { k: 'K', m: function(x){ return this.k + x; } };"));
    std::string args[] = { "say \"hi\"", "two\nlines" };
    EXPECT_EQ(ok(rt->call_function("f", args)), "say \"hi\"|two\nlines");
    std::string one[] = { "!" };
    EXPECT_EQ(ok(rt->call_function("obj.m", one)), "K!");
    for (const char* bad : { "f(1);globalThis.pwned=1;f", "obj['m']", "", "a..b", "1f" }) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(rt->call_function(bad, one).is_error());
    }
    EXPECT_EQ(ok(rt->get_global("pwned")), "undefined");
    EXPECT_EQ(err(rt->call_function("missing.fn", one)).rfind("JS Exception: TypeError", 0), 0u);
}

// Long texts passed again reuse the string made for them; each text still arrives as itself,
// however the calls alternate between more texts than are kept, and after a collection.
TEST(JsRuntime, CallFunctionLongTextsArriveAsThemselves)
{
    auto rt = make_runtime();
    ok(rt->eval("globalThis.seen = []; globalThis.f = function(t) { seen.push(t); "
                "return t.length + ':' + t.slice(0, 2) + ':' + (seen.length > 1 && "
                "seen[seen.length - 2] === t); };"));
    const std::string a = "a商" + std::string(600, 'x');
    const std::string b = "b品" + std::string(900, 'y');
    const std::string c = "c" + std::string(2000, 'z');
    struct Case {
        const std::string* text;
        const char* want;
    };
    const Case cases[] = {
        { &a, "602:a商:false" },
        { &a, "602:a商:true" },
        { &b, "902:b品:false" },
        { &c, "2001:cz:false" },
        { &a, "602:a商:false" },
        { &c, "2001:cz:false" },
        { &c, "2001:cz:true" },
    };
    for (const Case& k : cases) {
        const std::string args[] = { *k.text };
        EXPECT_EQ(ok(rt->call_function("f", args)), k.want);
    }
    ok(rt->eval("seen = [];"));
    rt->collect_garbage();
    const std::string args[] = { c };
    EXPECT_EQ(ok(rt->call_function("f", args)), "2001:cz:false");
}

TEST(JsRuntime, GlobalsRoundTripAndSetGlobalOpensNoEntry)
{
    auto rt = make_runtime();
    ok(rt->eval("var n = 0; Promise.resolve().then(function(){ n++; });"));
    ASSERT_TRUE(rt->set_global("greeting", "你好").is_ok());
    EXPECT_EQ(rt->depth(), 0u);
    EXPECT_EQ(ok(rt->get_global("greeting")), "你好");
    EXPECT_EQ(ok(rt->get_global("n")), "1");
    EXPECT_EQ(ok(rt->get_global("absent")), "undefined");
}

// The JSON text of an object is narrowed to UTF-8 a run of ASCII at a time: a wider unit at
// every place within and after a run keeps its bytes.
TEST(JsRuntime, ObjectTextKeepsWideUnitsAfterAsciiRunsOfEveryLength)
{
    auto rt = make_runtime();
    const std::pair<const char*, const char*> wide[] = { { "\\u00e9", "\xC3\xA9" },
        { "\\u4e2d", "\xE4\xB8\xAD" }, { "\\uD83D\\uDE00", "\xF0\x9F\x98\x80" } };
    for (const auto& [escape, utf8] : wide) {
        for (size_t run = 0; run <= 9; ++run) {
            const std::string ascii(run, 'a');
            SCOPED_TRACE(fmt::format("{} after {} ASCII", utf8, run));
            EXPECT_EQ(ok(rt->eval(fmt::format("({{ s: '{}{}{}z' }})", ascii, escape, ascii))),
                fmt::format("{{\"s\":\"{}{}{}z\"}}", ascii, utf8, ascii));
        }
    }
}

// A one-byte string's ASCII runs are found sixteen bytes at a time: a Latin-1 letter at every
// place within and after a run keeps its two UTF-8 bytes.
TEST(JsRuntime, StringTextKeepsLatinLettersAfterAsciiRunsOfEveryLength)
{
    auto rt = make_runtime();
    for (size_t run = 0; run <= 34; ++run) {
        const std::string ascii(run, 'a');
        SCOPED_TRACE(run);
        EXPECT_EQ(ok(rt->eval(fmt::format("'{}\\u00e9{}z'", ascii, ascii))),
            fmt::format("{}\xC3\xA9{}z", ascii, ascii));
    }
}

// A two-byte string is written in place: every kind of unit (two, three and four UTF-8 bytes)
// at every place within and after an ASCII run keeps its bytes, a long text comes whole, and a
// lone surrogate anywhere refuses the text.
TEST(JsRuntime, WideStringTextKeepsEveryUnitAfterAsciiRunsOfEveryLength)
{
    auto rt = make_runtime();
    const std::pair<const char*, const char*> wide[] = { { "\\u00e9", "\xC3\xA9" },
        { "\\u07ff", "\xDF\xBF" }, { "\\u0800", "\xE0\xA0\x80" }, { "\\uffff", "\xEF\xBF\xBF" },
        { "\\uD83D\\uDE00", "\xF0\x9F\x98\x80" }, { "\\uDBFF\\uDFFF", "\xF4\x8F\xBF\xBF" } };
    for (const auto& [escape, utf8] : wide) {
        for (size_t run = 0; run <= 34; ++run) {
            const std::string ascii(run, 'a');
            SCOPED_TRACE(fmt::format("{} after {} ASCII", utf8, run));
            EXPECT_EQ(ok(rt->eval(fmt::format("'\\u4e2d{}{}{}z'", ascii, escape, ascii))),
                fmt::format("\xE4\xB8\xAD{}{}{}z", ascii, utf8, ascii));
        }
    }
    std::string ab;
    for (int i = 0; i < 5000; ++i)
        ab += "ab";
    EXPECT_EQ(ok(rt->eval("'\\u4e2d' + 'ab'.repeat(5000) + '\\u4e2d'")),
        "\xE4\xB8\xAD" + ab + "\xE4\xB8\xAD");
    for (const char* broken : { "'\\u4e2d\\uDE00a'", "'\\u4e2da\\uD83D'", "'\\u4e2d\\uD83Da'",
             "'\\u4e2d\\uD83D\\uD83D\\uDE00'" }) {
        SCOPED_TRACE(broken);
        EXPECT_EQ(ok(rt->eval(broken)), "");
    }
}

// Filled a little at a time, the young generation is collected by the idle step once it is
// nearly full, and not again right after; what the script keeps survives the collection.
TEST(JsRuntime, IdleCollectionTakesTheYoungGenerationOnlyWhenDue)
{
    auto rt = make_runtime();
    ok(rt->eval("var kept = [];"));
    int collected = 0;
    for (int i = 0; i < 400 && collected == 0; ++i) {
        ok(rt->eval("for (var k = 0; k < 200; k++) kept.push({ n: kept.length });"));
        if (rt->collect_idle()) {
            ++collected;
            EXPECT_FALSE(rt->collect_idle());
        }
    }
    EXPECT_EQ(collected, 1);
    EXPECT_EQ(ok(rt->eval("kept.length > 0 && kept.every(function (o, i) { return o.n === i; })")),
        "true");
}

TEST(JsRuntime, JobPumpStopsAfterCapAndContinuesNextTime)
{
    auto rt = make_runtime();
    ok(rt->eval("var n = 0; function step(){ n++; Promise.resolve().then(step); } step();"));
    EXPECT_EQ(ok(rt->get_global("n")), "100002");
    EXPECT_GT(rt->pending_jobs(), 0u);
    // A failed call still pumps.
    EXPECT_TRUE(rt->call_num("missing", {}).is_error());
    EXPECT_EQ(ok(rt->get_global("n")), "200003");
    ok(rt->eval("step = function(){};"));
}

TEST(JsRuntime, FailedJobEndsThePumpAndLeavesTheRestForLater)
{
    auto rt = make_runtime();
    rt->install_mini_guards(50, 0);
    ::testing::internal::CaptureStderr();
    // The first job never ends and is interrupted; the job queued behind it waits.
    EXPECT_EQ(ok(rt->eval("var seen = []; Promise.resolve().then(function(){ for(;;){} });"
                          "Promise.resolve().then(function(){ seen.push(2); }); 'queued'")),
        "queued");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rt->pending_jobs(), 1u);
    rt->pump_jobs();
    EXPECT_EQ(ok(rt->get_global("seen")), "[2]");
}

TEST(JsRuntime, WatchdogInterruptsEndlessLoopAndPrintsOnce)
{
    auto rt = make_runtime();
    rt->install_mini_guards(50, 0);
    ::testing::internal::CaptureStderr();
    auto start = std::chrono::steady_clock::now();
    std::string e = err(rt->eval("for(;;){}"));
    auto took = std::chrono::steady_clock::now() - start;
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(e, "JS Exception: InternalError: interrupted");
    EXPECT_LT(took, std::chrono::seconds(5));
    size_t lines = 0;
    for (size_t pos = 0;
         (pos = printed.find("⏱ [看门狗] 小程序一次进 JS 超过 50ms", pos)) != std::string::npos;
         ++pos)
        ++lines;
    EXPECT_EQ(lines, 1u) << printed;
    // A fresh budget for the next entry; a try block cannot swallow the interrupt.
    EXPECT_EQ(ok(rt->eval("1+1")), "2");
    EXPECT_EQ(err(rt->eval("try { for(;;){} } catch (e) { 'caught' }")),
        "JS Exception: InternalError: interrupted");
}

TEST(JsRuntime, TwoRuntimesOnOneThreadKeepGlobalsAndJobsApart)
{
    auto a = make_runtime();
    auto b = make_runtime();
    ok(a->eval("globalThis.x = 'a'; var n = 0; function step(){ n++; Promise.resolve().then(step); "
               "} step();"));
    EXPECT_EQ(ok(b->get_global("x")), "undefined");
    ok(b->eval("globalThis.x = 'b'"));
    EXPECT_EQ(ok(a->get_global("x")), "a");
    EXPECT_GT(a->pending_jobs(), 0u);
    EXPECT_EQ(b->pending_jobs(), 0u);
    b->pump_jobs();
    EXPECT_EQ(ok(a->get_global("n")), "100002");
    ok(a->eval("step = function(){};"));
    b.reset();
    EXPECT_EQ(ok(a->eval("x")), "a");
}

TEST(JsRuntime, RunsOnAWorkerThreadAndStopsFromOutside)
{
    std::shared_ptr<InterruptHandle> handle;
    std::atomic<bool> ready { false };
    std::string worker_result;
    std::vector<std::string> later;
    std::thread worker([&] {
        auto rt = make_runtime();
        handle = rt->interrupt_handle();
        EXPECT_EQ(ok(rt->eval("6*7")), "42");
        ready = true;
        auto text = [](const Result<std::string>& r) {
            return r.is_error() ? r.error().message : r.value();
        };
        worker_result = text(rt->eval("for(;;){}"));
        // The stop holds for every later entry, endless loops and short scripts alike, until
        // it is cleared.
        later.push_back(text(rt->eval("for(;;){}")));
        later.push_back(text(rt->eval("6*7")));
        const std::vector<std::string> args { "1", "2" };
        later.push_back(text(rt->call_function("Math.max", args)));
        handle->clear_stop();
        later.push_back(text(rt->eval("6*7")));
    });
    while (!ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto main_rt = make_runtime();
    EXPECT_EQ(ok(main_rt->eval("'main'")), "main");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    handle->request_stop();
    worker.join();
    EXPECT_EQ(worker_result, "JS Exception: InternalError: interrupted");
    const std::vector<std::string> expected { "JS Exception: InternalError: interrupted",
        "JS Exception: InternalError: interrupted", "JS Exception: InternalError: interrupted",
        "42" };
    EXPECT_EQ(later, expected);
}

// The process start-up begun early on a helper thread is joined by every thread that makes a
// runtime, whichever gets there first (each test runs in a process of its own).
TEST(JsRuntime, StartUpBegunEarlyServesRuntimesOnEveryThread)
{
    ThreadEngine::prepare_thread();
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            ThreadEngine::prepare_thread();
            auto rt = make_runtime();
            results[i] = ok(rt->eval(fmt::format("{} * 6", i + 1)));
        });
    auto main_rt = make_runtime();
    EXPECT_EQ(ok(main_rt->eval("'main'")), "main");
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(results, (std::vector<std::string> { "6", "12", "18", "24" }));
}

TEST(JsRuntime, MemoryLimitBecomesOutOfMemoryAndRuntimeRecovers)
{
    auto rt = make_runtime();
    rt->install_mini_guards(0, 4ull * 1024 * 1024);
    std::string e = err(rt->eval(
        "(function(){ var a = []; for(;;) a.push({ i: a.length, s: 'x' + a.length }); })()"));
    EXPECT_NE(e.find("out of memory"), std::string::npos) << e;
    rt->collect_garbage();
    EXPECT_EQ(ok(rt->eval("[1,2,3].length")), "3");
    auto usage = rt->memory_used();
    EXPECT_GT(usage.memory_used_size, 0u);
    EXPECT_GE(usage.malloc_size, usage.memory_used_size);
}

// A runtime keeps the memory cap it made while nothing else on its thread ran; a collection
// that freed another runtime's garbage makes it anew, so the freed room is not added to its
// own limit.
TEST(JsRuntime, MemoryCapIsMadeAnewAfterACollectionFreedAnotherRuntimesGarbage)
{
    constexpr const char* kFill = "(function(){ var a = []; for (var i = 0; i < 150000; i++)"
                                  " a.push({ i: i, s: 'x' + i }); return a.length; })()";
    auto limited = make_runtime();
    limited->install_mini_guards(0, 4ull * 1024 * 1024);
    auto other = make_runtime();
    // Garbage of the other runtime as soon as the script returns.
    EXPECT_EQ(ok(other->eval(kFill)), "150000");
    EXPECT_EQ(ok(limited->eval("1")), "1");
    limited->collect_garbage();
    std::string e = err(limited->eval(kFill));
    EXPECT_NE(e.find("out of memory"), std::string::npos) << e;
}

TEST(JsRuntime, EvalFileReadsUtf8AndReportsUnreadableFiles)
{
    auto rt = make_runtime();
    EXPECT_EQ(ok(rt->eval_file(std::string(ZRV_FIXTURES_DIR) + "/js/answer.js")), "答案 42");
    EXPECT_TRUE(rt->eval_file("/nonexistent/file.js").is_error());
    EXPECT_TRUE(rt->eval_file(std::string(ZRV_FIXTURES_DIR) + "/js/latin1.js").is_error());
}

TEST(JsRuntime, WeakRefAndFinalizationRegistryWork)
{
    auto rt = make_runtime();
    ok(rt->eval(
        "var cleaned = []; var reg = new FinalizationRegistry(function(h){ cleaned.push(h); });"
        "(function(){ reg.register({}, 'gone'); })(); var w = new WeakRef({});"));
    rt->collect_garbage();
    rt->pump_jobs();
    EXPECT_EQ(ok(rt->get_global("cleaned")), "[\"gone\"]");
    EXPECT_EQ(ok(rt->eval("typeof w.deref")), "function");
}

} // namespace
} // namespace zrv::js

/*
 * Runs the framework's own script modules in real runtimes and compares what scripts return, print
 * or throw with exact text. The first tests load whole profiles through MiniAppApi and check
 * module order, the start-up log line, the ban on compiling strings and the watchdog. The later
 * ones evaluate just the modules they need, in dependency order, and drive them with small
 * scripts. Most tables of cases share one runtime, so globals left by an earlier case are still
 * there for the next. Printed lines are seen only if the print capture is in place before the
 * script that prints.
 */
#include <cstdlib>
#include <gtest/gtest.h>

#include "engine/base/env.h"
#include "engine/base/log.h"
#include "engine/js/api_alias.h"
#include "engine/js/mini_app_api.h"
#include "tests/engine/js/js_test_support.h"

namespace zrv::js {
namespace {

using testing::capture_print;
using testing::err;
using testing::make_runtime;
using testing::ok;

// A runtime with one framework module evaluated after the print native.
std::unique_ptr<JsRuntime> with_modules(std::initializer_list<const char*> names)
{
    auto rt = make_runtime();
    // Modules are evaluated in the order given, so a caller lists a module after those it builds
    // on, as with wx-object before codec.
    for (const char* name : names) {
        auto src = prelude_source(name);
        // ASSERT macros return without a value and cannot be used in a function that returns a
        // pointer, hence EXPECT, with the module name in the message.
        EXPECT_TRUE(src.has_value()) << name;
        EXPECT_TRUE(rt->eval(*src).is_ok()) << name;
    }
    return rt;
}

TEST(MiniAppApi, ProfilesLoadTheirModulesInTableOrder)
{
    auto names0 = MiniAppApi::prelude_names();
    // The sizes are asserted, not expected, because front(), back() and the fixed indexes below
    // would read outside a shorter list.
    ASSERT_EQ(names0.size(), 45u);
    EXPECT_EQ(names0.front(), "module");
    EXPECT_EQ(names0.back(), "no-eval");
    auto names1 = MiniAppApi::prelude_names_for(1);
    ASSERT_EQ(names1.size(), 46u);
    // The fixed positions pin the load order: adding or moving a module in this profile shifts
    // them, and the counts here have to change with it.
    EXPECT_EQ(names1[20], "webaudio");
    EXPECT_EQ(names1[21], "game-global");
    EXPECT_EQ(names1[44], "api-probe");
    EXPECT_EQ(names1[45], "api-alias");
    for (auto n : names1) {
        EXPECT_NE(n, "no-eval");
        EXPECT_NE(n, "game-opendata-env");
    }
    EXPECT_FALSE(in_profile("no-eval", 1));
    EXPECT_FALSE(in_profile("canvas", 1));
    EXPECT_TRUE(in_profile("api-alias", 1));
    // Profile 0 accepts even a name that no module has, so a true answer there does not prove that
    // the module exists.
    EXPECT_TRUE(in_profile("anything", 0));
    EXPECT_EQ(all_sources().size(), 70u);
    // A name without a source answers nullopt, which is different from a known module whose text
    // is empty.
    EXPECT_FALSE(prelude_source("game-pc").has_value());
    EXPECT_TRUE(prelude_source("codec").has_value());
}

// Modules are reached through one table of strong references: ours always have their text, and
// the start-up line names every module that is still empty instead of loading it silently.
TEST(MiniAppApi, StartUpLineNamesEmptyModules)
{
    for (const char* name : { "module", "console", "fake-clock", "wx-object", "codec", "api-probe",
             "api-alias", "no-eval" }) {
        SCOPED_TRACE(name);
        auto source = prelude_source(name);
        ASSERT_TRUE(source.has_value());
        EXPECT_FALSE(source->empty());
    }
    // A null text and an empty string both count as empty. In the list below the full module
    // stands between the two, so the note has to skip it, count 2 and keep the order of the list.
    const Prelude full { "full", "var x = 1;" };
    const Prelude missing { "missing", nullptr };
    const Prelude blank { "blank", "" };
    const std::vector<const Prelude*> none { &full };
    const std::vector<const Prelude*> some { &missing, &full, &blank };
    EXPECT_EQ(empty_modules_note(none), "");
    EXPECT_EQ(empty_modules_note(some), "其中 2 段为空（所属子系统尚未构建）：missing, blank");
}

TEST(MiniAppApi, MiniProgramProfileLoadsAndBansStringCompilation)
{
    ::setenv("ZORV_JS_WATCHDOG_MS", " 150 ", 1);
    // The variable has to be set and the settings reset before the profile is loaded. The blanks
    // around 150 are part of the test: the watchdog message further down must still say 150ms.
    env::reset_for_testing();
    auto shared = std::make_shared<SharedRuntime>();
    shared->runtime = make_runtime();
    auto lines = capture_print(*shared->runtime);
    // Profile 0 is the mini-program profile whatever the namespace.
    MiniAppApi api(shared, "tt");
    // The count goes to the log sink when asked for, never to standard output.
    log::set_verbose(true);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(api.init_profile(0).is_ok());
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    log::set_verbose(false);
    // The expected line is built from the current module table, so the test holds whether or not
    // some modules are still empty. Comparing the whole of stderr also proves that loading logs
    // nothing else.
    const std::string note = empty_modules_note(sequence(0));
    EXPECT_EQ(logged,
        note.empty() ? "[zorvane:js]     prelude: 45 段 JS 已注入\n"
                     : "[zorvane:js]     prelude: 45 段 JS 已注入（" + note + "）\n");
    JsRuntime& rt = *shared->runtime;

    // Each kind of function has its own constructor, reachable from any function value, so
    // replacing the global names alone would not be enough. In the async and generator cases
    // building must already throw, or the answer would be 'built'. The ordinary route also calls
    // the result, so a throw at either point passes. Plain functions must still count as instances
    // of Function after the ban.
    struct Case {
        const char* name;
        const char* source;
        const char* expected;
    } cases[] = {
        { "Eval", "try { eval('1') } catch (e) { e.name + ': ' + e.message }",
            "EvalError: eval is not supported in mini program" },
        { "NewFunction", "try { new Function('return 1') } catch (e) { e.name + ': ' + e.message }",
            "EvalError: new Function is not supported in mini program" },
        { "ConstructorRoute",
            "try { (function(){}).constructor('return 1')() } catch (e) { e.name }", "EvalError" },
        { "AsyncConstructor",
            "try { (async function(){}).constructor('return 1'); 'built' } catch (e) { e.name }",
            "EvalError" },
        { "GeneratorConstructor",
            "try { (function*(){}).constructor('yield 1'); 'built' } catch (e) { e.name }",
            "EvalError" },
        { "CompilerHidden", "typeof __NativeFunction", "undefined" },
        { "StillFunctions", "(function(){}) instanceof Function", "true" },
        { "WxObject", "typeof wx.arrayBufferToBase64", "function" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ok(rt.eval(c.source)), c.expected);
    }
    // The engine's own evaluation is not affected by the ban.
    EXPECT_EQ(ok(rt.eval("6*7")), "42");

    // The watchdog from the environment is installed.
    ::testing::internal::CaptureStderr();
    // The loop has no exit, so without a working watchdog this test would hang instead of failing.
    // The capture starts before it because the report goes to stderr during the call.
    EXPECT_EQ(err(rt.eval("for(;;){}")), "JS Exception: InternalError: interrupted");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("超过 150ms"), std::string::npos);
    ::unsetenv("ZORV_JS_WATCHDOG_MS");
    // Resetting again after the variable is removed keeps the 150 ms budget from reaching tests
    // that run later in this process.
    env::reset_for_testing();
}

TEST(MiniAppApi, FrameworkKeepsItsCompilerAfterTheBan)
{
    auto rt = make_runtime();
    ASSERT_TRUE(register_framework_compiler(*rt).is_ok());
    // The compiler has to be saved under another name first: once the mini-program profile has
    // loaded, __NativeFunction is undefined. The script and the runtime's own ban then follow, and
    // the saved reference must survive both.
    ok(rt->eval("var frameworkCompile = __NativeFunction;"));
    ok(rt->eval(*prelude_source("no-eval")));
    rt->ban_string_compilation();
    // The saved compiler works with and without new, as Function does: the first call builds a
    // function of a that returns 21 * 2 = 42, the second one without parameters that returns 5.
    EXPECT_EQ(ok(rt->eval("frameworkCompile('a', 'return a * 2')(21)")), "42");
    EXPECT_EQ(ok(rt->eval("new frameworkCompile('return 5')()")), "5");
    // Reflect.construct reaches the async constructor without going through the global Function,
    // and the ban must refuse it all the same.
    EXPECT_EQ(ok(rt->eval("try { Reflect.construct(Object.getPrototypeOf(async "
                          "function(){}).constructor, ['1']) } catch (e) { e.name }")),
        "EvalError");
}

// WebAssembly follows the realm's own switch, whatever the eval ban says: the smallest module
// (its 8-byte header) compiles only where the switch is on.
TEST(MiniAppApi, WebAssemblyFollowsItsOwnSwitch)
{
    const char* compile = "try { new WebAssembly.Module(new Uint8Array([0, 97, 115, 109, 1, 0, "
                          "0, 0])); 'compiled' } catch (e) { e.name }";
    struct Case {
        const char* name;
        bool banned;
        bool wasm;
        const char* answer;
    };
    // The third case is the telling one: if the ban on strings also closed WebAssembly, it would
    // answer CompileError. Each case gets a fresh runtime, since both settings belong to the
    // runtime and would carry over.
    const Case cases[] = {
        { "Default", false, false, "CompileError" },
        { "On", false, true, "compiled" },
        { "OnUnderTheBan", true, true, "compiled" },
        { "OffUnderTheBan", true, false, "CompileError" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rt = make_runtime();
        if (c.banned) rt->ban_string_compilation();
        rt->allow_wasm(c.wasm);
        EXPECT_EQ(ok(rt->eval(compile)), c.answer);
    }
    // A mini program's realm has no WebAssembly at all.
    auto shared = std::make_shared<SharedRuntime>();
    shared->runtime = make_runtime();
    MiniAppApi api(shared);
    ASSERT_TRUE(api.init_profile(0).is_ok());
    // This goes further than a closed switch: the name itself is gone, so scripts that test for
    // WebAssembly with typeof see it as absent.
    EXPECT_EQ(ok(shared->runtime->eval("typeof WebAssembly")), "undefined");
}

TEST(MiniAppApi, ModuleFailureNamesTheModule)
{
    auto shared = std::make_shared<SharedRuntime>();
    shared->runtime = make_runtime();
    // A property defined this way is also not configurable by default, so the console module can
    // neither assign nor redefine it and throws a TypeError while loading.
    ok(shared->runtime->eval(
        "Object.defineProperty(globalThis, 'console', { value: 1, writable: false })"));
    MiniAppApi api(shared);
    auto r = api.init_profile(0);
    ASSERT_TRUE(r.is_error());
    // rfind with position 0 tests for a prefix: the module's name must come first, while the rest
    // of the engine's message may vary.
    EXPECT_EQ(r.error().message.rfind("console: JS Exception: TypeError", 0), 0u)
        << r.error().message;
}

TEST(ModuleSystem, DefinesRequiresAndRunsModules)
{
    auto rt = with_modules({ "module" });
    // Defined with the .js suffix here and required without it below: both spellings must lead to
    // the same module.
    ASSERT_TRUE(
        rt->define_module("pages/x/a.js", "module.exports = { v: 'a', dir: typeof require };")
            .is_ok());
    ASSERT_TRUE(rt->define_module("pages/x/index", "exports.a = require('./a').v;").is_ok());
    ASSERT_TRUE(
        rt->define_module("utils/u.js", "exports.u = require('../pages/x/a').v + '!';").is_ok());
    ASSERT_TRUE(rt->require_module("pages/x/index").is_ok());
    // The index module resolves './a' against its own folder and gives 'a'. The utils module
    // climbs out with '../pages/x/a' and adds '!', which gives 'a!'. Together they make 'aa!',
    // with a leading slash and a suffix accepted on the way.
    EXPECT_EQ(ok(rt->eval("require('/pages/x/index.js').a + require('utils/u').u")), "aa!");
    // The result is the script's module.exports as text, and './utils/u' resolves from the root
    // because app.js lies there.
    EXPECT_EQ(ok(rt->run_as_module("app.js", "module.exports = 'ran ' + require('./utils/u').u;")),
        "ran a!");

    // Names such as constructor must not be found through the prototype of a plain object. In the
    // cycle, cb sees the exports of ca as they stand halfway, with first set and seen not yet. A
    // factory that throws is not kept as loaded, so the second require runs it again and tries
    // reaches 2.
    struct Case {
        const char* name;
        const char* source;
        const char* expected;
    } cases[] = {
        { "Normalise", "__resolveModulePath('a/b', '../../b') + ',' + __normalizePath('a//./b')",
            "b,a/b" },
        { "ShortJs", "__stripJs('.js') + ',' + __stripJs('x.js')", ".js,x" },
        { "Missing", "try { require('nope') } catch (e) { e.message }",
            "Cannot find module: nope (resolved: nope)" },
        { "NamesOfObjectMembers",
            "['constructor', 'toString', '__proto__', 'hasOwnProperty'].map(function (n) {"
            " try { require(n); return 'found ' + n; } catch (e) { return e.message; } "
            "}).join(';')",
            "Cannot find module: constructor (resolved: constructor);"
            "Cannot find module: toString (resolved: toString);"
            "Cannot find module: __proto__ (resolved: __proto__);"
            "Cannot find module: hasOwnProperty (resolved: hasOwnProperty)" },
        { "Cycle",
            "__defineModule('ca', function(m, e, r){ e.first = 1; e.seen = r('cb').got; });"
            "__defineModule('cb', function(m, e, r){ e.got = JSON.stringify(r('ca')); });"
            "require('ca').seen",
            "{\"first\":1}" },
        { "RetryAfterThrow",
            "var tries = 0; __defineModule('flaky', function(m){ if (++tries === 1) throw new "
            "Error('x'); m.exports = tries; });"
            "try { require('flaky') } catch (e) {} require('flaky')",
            "2" },
        { "Redefined",
            "var runs = 0; __defineModule('g', function(m, e){ var f = function(m2, e2){ runs++; "
            "e2.v = 'real'; };"
            " f.__wxDefine = true; __defineModule('g', f); });"
            "require('g').v + runs + require('g').v + runs",
            "real1real1" },
    };
    // The last case replaces its own definition while running, with a function marked __wxDefine.
    // The replacement then runs once and fills the exports; the second require reuses them, so
    // runs stays at 1 and the text is real1real1.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ok(rt->eval(c.source)), c.expected);
    }
}

// A script run again (a page opened twice, components mounted again) and a package file defined
// and then run share their compiled body, never their state.
TEST(ModuleSystem, TheSameTextRunAgainStartsAfresh)
{
    auto rt = with_modules({ "module" });
    // n is local to a run and made is global, so the answer shows both sides: n is 1 each time,
    // while the length of made counts the runs so far.
    const char* body = "var n = 0; n++; globalThis.made = (globalThis.made || []);"
                       "made.push(function () {}); module.exports = n + ':' + made.length;";
    // Defining does not run the body: the next line still reports the first run, 1:1.
    ASSERT_TRUE(rt->define_module("pages/a/index", body).is_ok());
    EXPECT_EQ(ok(rt->run_as_module("pages/a/index", body)), "1:1");
    EXPECT_EQ(ok(rt->run_as_module("pages/a/index", body)), "1:2");
    // The definition runs for the first time here, as the third run overall. The functions pushed
    // by the first two runs must be different objects although the compiled body is shared.
    EXPECT_EQ(ok(rt->eval("require('pages/a/index') + ' ' + (made[0] !== made[1])")), "1:3 true");
    // A text that does not compile is refused each time it is given.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(rt->run_as_module("bad", "module.exports = (;").is_error());
}

// A body that compiled in an earlier runtime of the thread is compiled in a later one only when
// it first runs: it must run as one compiled at once would, and a body that failed to compile is
// refused again at once.
TEST(ModuleSystem, ABodyCompiledBeforeOnTheThreadRunsTheSameWhenPutOff)
{
    const char* lib
        = "module.exports = { self: this === exports, kinds: typeof module + typeof "
          "require, text: '模块', n: (globalThis.libRuns = (globalThis.libRuns || 0) + 1) };";
    // lib is required twice here, and the probe has loaded it before, so its body runs once in
    // all: n stays 1 and v is '模块1'.
    const char* uses = "exports.v = require('./lib').text + require('lib').n;";
    const char* thrower = "throw new Error('坏模块');";
    const char* bad = "module.exports = (;";
    const char* probe
        = "JSON.stringify([require('lib'), require('uses'), libRuns, "
          "(function () { try { require('thrower'); } catch (e) { return e.message; } })()])";
    auto first = with_modules({ "module" });
    for (auto [path, body] : { std::pair { "lib", lib }, { "uses", uses }, { "thrower", thrower } })
        ASSERT_TRUE(first->define_module(path, body).is_ok());
    // A syntax error is reported by define_module itself, not by a later require. The rounds below
    // expect the same from a runtime that puts compilation off.
    EXPECT_TRUE(first->define_module("bad", bad).is_error());
    // The first runtime's answer is the yardstick, so the later ones are compared with real
    // behaviour and not with a copied literal.
    const std::string expected = ok(first->eval(probe));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto later = with_modules({ "module" });
        for (auto [path, body] :
            { std::pair { "lib", lib }, { "uses", uses }, { "thrower", thrower } })
            ASSERT_TRUE(later->define_module(path, body).is_ok());
        EXPECT_TRUE(later->define_module("bad", bad).is_error());
        EXPECT_EQ(ok(later->eval(probe)), expected);
        // Run again as a page script, the body starts afresh.
        EXPECT_EQ(
            ok(later->run_as_module("lib", "module.exports = " + std::string("libRuns;"))), "1");
        // The probe ran lib once, so running its stored factory again makes n 2. This also shows
        // that the other text run under the name lib just above did not replace the definition.
        EXPECT_EQ(
            ok(later->eval("JSON.stringify(__runAsModule('lib2', __modules['lib']).n)")), "2");
    }
}

TEST(ModuleSystem, NonAsciiTextInModulesKeepsItsCharacters)
{
    auto rt = with_modules({ "module" });
    // Small sources compile directly, large ones through the bytecode cache: both must read
    // the text as UTF-8.
    const std::string padding = "//" + std::string(20000, 'x');
    ASSERT_TRUE(rt->define_module("small", "exports.t = '已加载 é 😀';").is_ok());
    // The padding is a trailing comment of 20002 characters, which makes the source large without
    // changing what it does.
    ASSERT_TRUE(rt->define_module("large", "exports.t = '已加载 é 😀';" + padding).is_ok());
    EXPECT_EQ(ok(rt->eval("require('small').t")), "已加载 é 😀");
    EXPECT_EQ(ok(rt->eval("require('large').t")), "已加载 é 😀");
    // The length counts UTF-16 units. Each of the two characters takes three bytes in UTF-8, so
    // text read byte by byte would answer 6 instead of 2.
    EXPECT_EQ(ok(rt->run_as_module("page", "module.exports = '页面'.length + '页面';")), "2页面");
}

TEST(ModuleSystem, SourceCannotEscapeItsFactory)
{
    auto rt = with_modules({ "module" });
    // Pasted between the start and end of a function wrapper, this text would close the wrapper,
    // run a statement and open a new function, and the whole would parse. A body therefore has to
    // be valid on its own.
    const char* escape = "});globalThis.pwned = 1;(function(){";
    EXPECT_TRUE(rt->define_module("evil", escape).is_error());
    EXPECT_TRUE(rt->run_as_module("evil2", escape).is_error());
    // The same through the bytecode-cache path for large sources.
    std::string big = std::string(escape) + "//" + std::string(20000, 'x');
    auto refused = rt->define_module("evil3", big);
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message.rfind("JS Exception: SyntaxError", 0), 0u)
        << refused.error().message;
    // A refusal is not enough: none of the text may have run, so the global must not exist after
    // any of the three attempts.
    EXPECT_EQ(ok(rt->get_global("pwned")), "undefined");
    // A large well-formed module still works.
    std::string fine = "module.exports = 'big';//" + std::string(20000, 'x');
    // The text ends inside a line comment with no newline, so anything appended to the same line
    // would be swallowed by the comment.
    ASSERT_TRUE(rt->define_module("bigmod", fine).is_ok());
    EXPECT_EQ(ok(rt->eval("require('bigmod')")), "big");
}

TEST(Console, FormatsLinesForThePrintNative)
{
    auto rt = make_runtime();
    auto lines = capture_print(*rt);
    ok(rt->eval(*prelude_source("console")));
    ok(rt->eval("console.log('a', {b:1}, null); console.warn({b:1}, null, 'w'); console.error(new "
                "TypeError('t'));"
                "console.count(); console.count(); console.timeEnd('never'); console.assert(false, "
                "'x', 1);"));
    // timeEnd with an unknown label prints nothing, so seven calls give six lines.
    ASSERT_EQ(lines->size(), 6u);
    EXPECT_EQ((*lines)[0], "a {\"b\":1} null");
    // warn turns its arguments into plain strings where log writes objects as JSON. Null becomes
    // empty text here, which leaves the two spaces before w.
    EXPECT_EQ((*lines)[1], "[WARN] [object Object]  w");
    // Only the beginning is compared, because what follows the first line of the error is not
    // fixed.
    EXPECT_EQ((*lines)[2].rfind("[ERROR] TypeError: t\n", 0), 0u);
    EXPECT_EQ((*lines)[3], "default: 1");
    EXPECT_EQ((*lines)[4], "default: 2");
    EXPECT_EQ((*lines)[5], "[ERROR] Assertion failed: x 1");
}

TEST(FakeClock, FreezesDateWhenTheNativeGivesATime)
{
    auto rt = make_runtime();
    auto lines = capture_print(*rt);
    // The native has to be registered before fake-clock is evaluated, since that script locks Date
    // as it loads. The time is passed as text in milliseconds: 86400000 is 24 * 60 * 60 * 1000,
    // exactly one day after the epoch.
    ASSERT_TRUE(rt->register_function("__native_fake_now", [](std::vector<std::string>&) {
                      return std::string("86400000");
                  }).is_ok());
    ok(rt->eval(*prelude_source("console")));
    ok(rt->eval(*prelude_source("fake-clock")));
    struct Case {
        const char* name;
        const char* source;
        const char* expected;
    } cases[] = {
        { "Now", "Date.now()", "86400000" },
        { "NoArgs", "new Date().getTime()", "86400000" },
        { "Epoch", "new Date(0).getTime()", "0" },
        { "InstanceOf", "new Date() instanceof Date", "true" },
        { "CalledIsString", "typeof Date()", "string" },
        { "CalledText", "Date() === new Date(86400000).toString()", "true" },
    };
    // Only a Date without arguments is frozen; an explicit time such as 0 is kept. Called without
    // new it must return a string, as the built-in does, and instanceof must still hold for the
    // dates it makes.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ok(rt->eval(c.source)), c.expected);
    }
    ASSERT_FALSE(lines->empty());
    EXPECT_EQ(lines->front(), "[固定时钟] Date 已锁在 1970-01-02T00:00:00.000Z");
}

TEST(Codec, Base64AndUtf8Tables)
{
    auto rt = with_modules({ "wx-object", "codec" });
    // Decoding skips blanks and foreign characters, accepts missing padding and reads the URL-safe
    // alphabet. In '-_8' the values 62, 63 and 60 give 18 bits, of which the first 16 are 251 and
    // 255 and the last two are dropped. A view must be encoded from its own offset and length:
    // bytes 1 and 2 of [9,1,2,9] give AQI=.
    struct Case {
        const char* name;
        const char* source;
        const char* expected;
    } cases[] = {
        { "EncodePads",
            "__b64encode(new Uint8Array([1])) + ' ' + __b64encode(new Uint8Array([1,2])) + ' ' + "
            "__b64encode(new Uint8Array([1,2,3]))",
            "AQ== AQI= AQID" },
        { "DecodeTolerant", "Array.from(new Uint8Array(__b64decode(' AQ I\\n'))).join()", "1,2" },
        { "DecodeUrlSafe", "Array.from(new Uint8Array(__b64decode('-_8'))).join()", "251,255" },
        { "DecodeSkipsForeign", "Array.from(new Uint8Array(__b64decode('A*Q=='))).join()", "1" },
        { "RoundTrip",
            "__b64encode(wx.base64ToArrayBuffer(wx.arrayBufferToBase64(new "
            "Uint8Array([0,255,128]).buffer)))",
            "AP+A" },
        { "View", "__b64encode(new DataView(new Uint8Array([9,1,2,9]).buffer, 1, 2))", "AQI=" },
        { "LoneSurrogate", "__utf8encode('\\uD800').length", "3" },
        { "Pair", "__utf8encode('\\uD83D\\uDE00').length", "4" },
        { "DecodePair", "__utf8decode(new Uint8Array([0xF0,0x9F,0x98,0x80])) === '\\uD83D\\uDE00'",
            "true" },
        { "DecodeChinese", "__utf8decode(__utf8encode('中文'))", "中文" },
        { "HighLead", "__utf8decode(new Uint8Array([0xF8,0x41])).charCodeAt(0)", "65533" },
        { "AboveUnicode", "__utf8decode(new Uint8Array([0xF7,0xBF,0xBF,0xBF])).charCodeAt(0)",
            "65533" },
        { "Truncated", "__utf8decode(new Uint8Array([0xE4])).length", "1" },
    };
    // Malformed UTF-8 is replaced, not thrown on. 0xF8 cannot start a sequence, and F7 BF BF BF
    // would be 0x1FFFFF, above the limit of 0x10FFFF, so both give 65533, the replacement
    // character. A lead byte cut off at the end of the input still yields one character.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ok(rt->eval(c.source)), c.expected);
    }
}

TEST(ApiProbe, ReportsMissingNamesOnce)
{
    auto rt = make_runtime();
    auto lines = capture_print(*rt);
    for (const char* name : { "console", "wx-object", "codec", "api-probe" })
        ok(rt->eval(*prelude_source(name)));
    // The same missing name is read twice and must be reported once. The name with two leading
    // underscores is also undefined but stays out of the report, and the in operator must keep
    // answering false for a name that was only asked for.
    EXPECT_EQ(ok(rt->eval("[typeof wx.nothingHere, typeof wx.nothingHere, typeof wx.__hidden, "
                          "'nothingHere' in wx,"
                          " typeof wx.arrayBufferToBase64].join()")),
        "undefined,undefined,undefined,false,function");
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ((*lines)[0], "[WARN] [未实现的 API] wx.nothingHere");
}

TEST(ApiAlias, GuessesProposeReceiversWithTwoApiMembers)
{
    // Only members the framework assigns on wx count; with just the environment modules these
    // are the codec's two.
    struct Case {
        const char* name;
        const char* source;
        const char* expected;
    } cases[] = {
        { "Proposed", "foo.arrayBufferToBase64(b); foo.base64ToArrayBuffer(s);",
            "typeof __wxAliasGuess === 'function' && "
            "__wxAliasGuess({\"foo\":[\"arrayBufferToBase64\",\"base64ToArrayBuffer\"]});" },
        { "OneMember", "foo.arrayBufferToBase64(b);", "" },
        { "Excluded", "qq.arrayBufferToBase64(b); qq.base64ToArrayBuffer(s);", "" },
        { "Property", "a.foo.arrayBufferToBase64(b); a.foo.base64ToArrayBuffer(s);", "" },
        { "OptionalAndSpaces", "foo ?. arrayBufferToBase64(b); foo . base64ToArrayBuffer(s);",
            "typeof __wxAliasGuess === 'function' && "
            "__wxAliasGuess({\"foo\":[\"arrayBufferToBase64\",\"base64ToArrayBuffer\"]});" },
        { "InStrings", "'foo.arrayBufferToBase64'; `foo.base64ToArrayBuffer`; // foo.x", "" },
    };
    // A receiver needs two different API members and must be a bare name, so a.foo does not count;
    // qq is left out even with two. Text in quotes, templates and comments is ignored. The script
    // produced begins with a typeof test, so it does nothing where the alias module is not loaded.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string_view src[] = { c.source };
        EXPECT_EQ(api_alias::guess_script(src).value_or(""), c.expected);
    }
}

TEST(ApiAlias, ConfiguredAliasesAndJavaScriptSide)
{
    ::setenv("ZORV_API_ALIAS", " my1 ,,9bad, $x,my1,hasOwn", 1);
    auto names = api_alias::extra_aliases();
    // Blanks are trimmed, empty parts dropped, and 9bad is refused because an identifier cannot
    // begin with a digit. The repeated my1 is kept, so duplicates are left to whoever uses the
    // list.
    EXPECT_EQ(names, (std::vector<std::string> { "my1", "$x", "my1", "hasOwn" }));
    ::unsetenv("ZORV_API_ALIAS");
    auto rt = make_runtime();
    auto lines = capture_print(*rt);
    for (const char* name : { "console", "wx-object", "codec", "api-probe", "api-alias" })
        ok(rt->eval(*prelude_source(name)));
    struct Case {
        const char* name;
        const char* source;
        const char* expected;
    } cases[] = {
        { "Fixed", "nb === wx && gb === wx && mb === wx", "true" },
        { "NewName", "__wxAlias('foo') && foo === wx && __wxIsAlias('foo')", "true" },
        { "TakenName", "globalThis.taken = 1; __wxAlias('taken') + ',' + taken", "false,1" },
        { "GuessPlatform",
            "__wxAliasGuess({ qq: ['arrayBufferToBase64', 'base64ToArrayBuffer'] }); typeof qq",
            "undefined" },
        { "GuessTooFew", "__wxAliasGuess({ one: ['arrayBufferToBase64', 'nothing'] }); typeof one",
            "undefined" },
        { "GuessOk",
            "__wxAliasGuess({ two: ['arrayBufferToBase64', 'base64ToArrayBuffer'] }); two === wx",
            "true" },
    };
    // An alias never overwrites a global that exists: taken stays 1 and the call answers false. A
    // guess from script is checked again on this side, so qq is refused despite two real members,
    // and one real member beside an unknown name is too few.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ok(rt->eval(c.source)), c.expected);
    }
    // This reads the last printed line, so the successful guess has to remain the final case in
    // the table.
    EXPECT_EQ(lines->back(),
        "[API 别名] two.* → wx.*（按函数名认出：arrayBufferToBase64, base64ToArrayBuffer）");
}

} // namespace
} // namespace zrv::js

#include "engine/js/platform.h"

#include <gtest/gtest.h>

#include "engine/base/log.h"
#include "engine/js/mini_app_api.h"
#include "tests/engine/js/js_test_support.h"

namespace zrv::js {
namespace {

using testing::capture_print;
using testing::make_runtime;
using testing::ok;

struct RenameCase {
    const char* name;
    const char* source;
    const char* expected;
};

class RenameGlobal : public ::testing::TestWithParam<RenameCase> { };

TEST_P(RenameGlobal, RenamesOnlyTheGlobal)
{
    EXPECT_EQ(
        platform::rename_global(GetParam().source, "wx", "__mpApi").text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Platform, RenameGlobal,
    ::testing::Values(RenameCase { "Call", "wx.request(o)", "__mpApi.request(o)" },
        RenameCase { "Declaration", "var wx = wx || {}", "var __mpApi = __mpApi || {}" },
        RenameCase { "Property", "obj.wx = 1", "obj.wx = 1" },
        RenameCase {
            "ObjectKey", "x = { wx: true, a: 1, wx : 2 }", "x = { wx: true, a: 1, wx : 2 }" },
        RenameCase { "ObjectValue", "x = { a: wx }", "x = { a: __mpApi }" },
        RenameCase { "Shorthand", "x = { wx }; y = { a, wx, b }",
            "x = { wx: __mpApi }; y = { a, wx: __mpApi, b }" },
        RenameCase { "Spread", "f(...wx); x = { ...wx }", "f(...__mpApi); x = { ...__mpApi }" },
        RenameCase { "Strings", "'wx' + \"wx\" + `wx ${wx}` // wx\n/* wx */",
            "'wx' + \"wx\" + `wx ${__mpApi}` // wx\n/* wx */" },
        RenameCase { "Regex", "x = /wx/g.test(s) ? wx : 0", "x = /wx/g.test(s) ? __mpApi : 0" },
        RenameCase { "AfterReturn", "return wx", "return __mpApi" },
        RenameCase { "Longer", "__wxImpl = wxx + xwx", "__wxImpl = wxx + xwx" },
        RenameCase { "Conditional", "a ? wx : b", "a ? __mpApi : b" },
        RenameCase { "CallArguments", "f(a, wx, b); g(wx)", "f(a, __mpApi, b); g(__mpApi)" },
        RenameCase { "Parameters", "function h(a, wx) { return wx }",
            "function h(a, __mpApi) { return __mpApi }" },
        RenameCase { "Array", "[wx, a, wx]", "[__mpApi, a, __mpApi]" },
        RenameCase {
            "Block", "if (a) { wx }\nelse { b, wx }", "if (a) { __mpApi }\nelse { b, __mpApi }" },
        RenameCase { "ArrowBody", "x => { wx }", "x => { __mpApi }" },
        RenameCase { "ObjectInCallAndArray", "f({ a, wx }, [wx, { wx }])",
            "f({ a, wx: __mpApi }, [__mpApi, { wx: __mpApi }])" },
        RenameCase { "ObjectAfterKeyword", "return { wx }", "return { wx: __mpApi }" },
        RenameCase { "ObjectInSubstitution", "`${ { wx } }`", "`${ { wx: __mpApi } }`" },
        RenameCase {
            "ArgumentsInsideObject", "x = { a: f(b, wx), c }", "x = { a: f(b, __mpApi), c }" },
        RenameCase { "UnclosedCallInSubstitution", "`${ f( }` + wx", "`${ f( }` + __mpApi" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Platform, TtNamespaceBuildsItsOwnApiObject)
{
    auto shared = std::make_shared<SharedRuntime>();
    shared->runtime = make_runtime();
    JsRuntime& rt = *shared->runtime;
    auto lines = capture_print(rt);
    // The internal API as other subsystems would have made it; the framework's network module
    // adds request.
    ok(rt.eval("var __mpApi = {"
               " requestMidasPayment: function(){},"
               " joinVoIPChat: function(){},"
               " getFileInfo: function(o){ o.success({ path: 'wxfile://usr/a.png', other: "
               "'wxfile://store/x', t: 'wxfile://tmp/y' }); },"
               " getFileSystemManager: function(){ return fsm; },"
               " createCanvas: function(){ return canvas; },"
               " canIUse: function(s){ return s === 'request'; },"
               " failing: function(){ throw new Error('no file wxfile://usr/z'); }"
               "};"
               "var fsm = { readFileSync: function(){ return 'wxfile://tmp/r'; } };"
               "var canvas = { toTempFilePath: function(o){ o.success({ tempFilePath: "
               "'wxfile://tmp/c.png' }); }, getContext: function(){} };"
               "function __hostInvoke(name){ return 'host:' + name; }"
               "function __asyncOk(o, name, r){ return r; }"));
    MiniAppApi api(shared, "tt");
    log::set_verbose(true);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(api.init_profile(1).is_ok());
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    log::set_verbose(false);
    // The framework's host module has its own __hostInvoke now, and its file-system module its
    // own file functions: stand in for the host and the file system again.
    ok(rt.eval("__hostInvoke = function(name){ return 'host:' + name; };"
               "__mpApi.getFileInfo = function(o){ o.success({ path: 'wxfile://usr/a.png', other: "
               "'wxfile://store/x', t: 'wxfile://tmp/y' }); };"
               "__mpApi.getFileSystemManager = function(){ return fsm; };"));
    const std::string note = empty_modules_note(sequence(1));
    EXPECT_EQ(logged,
        "[zorvane:js]     prelude: 46 段 JS 已注入（tt 口径" + (note.empty() ? "" : "；" + note)
            + "）\n");
    struct Case {
        const char* name;
        const char* source;
        const char* expected;
    } cases[] = {
        { "NoWx", "typeof wx", "undefined" },
        { "Request", "typeof tt.request({ url: 'http://h' }).onHeadersReceived", "function" },
        { "Excluded", "typeof tt.requestMidasPayment + typeof tt.joinVoIPChat",
            "undefinedundefined" },
        { "Paths",
            "var got; tt.getFileInfo({ success: function(r){ got = r; } }); [got.path, got.other, "
            "got.t].join()",
            "ttfile://user/a.png,ttfile://store/x,ttfile://temp/y" },
        { "SameManagerWrapper", "tt.getFileSystemManager() === tt.getFileSystemManager()", "true" },
        { "ManagerResult", "tt.getFileSystemManager().readFileSync()", "ttfile://temp/r" },
        { "ErrorMessage", "try { tt.failing() } catch (e) { e.message }",
            "no file wxfile://usr/z" },
        { "CanvasItself", "var c = tt.createCanvas(); c === canvas && typeof c.getContext",
            "function" },
        { "CanvasPatchedOnce",
            "var m = tt.createCanvas().toTempFilePath; tt.createCanvas().toTempFilePath === m",
            "true" },
        { "Assign", "var f = function(){}; tt.request = f; tt.request === f", "true" },
        { "HostDefault", "tt.requestGamePayment({})", "host:requestGamePayment" },
        { "CanIUse",
            "[tt.canIUse('tt.request'), tt.canIUse('requestMidasPayment'), tt.canIUse('')].join()",
            "true,false,false" },
        { "Env", "tt.env.USER_DATA_PATH", "ttfile://user" },
        { "Aliases", "nb === tt", "true" },
        { "Ns", "__mpNs", "tt" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ok(rt.eval(c.source)), c.expected);
    }
}

TEST(Platform, ErrorMessagesGetPublicPaths)
{
    auto rt = make_runtime();
    ok(rt->eval(
        "var __mpApi = { saveFile: function(){ throw new Error('bad wxfile://usr/q'); } };"));
    ok(rt->eval(platform::adapter_segments("tt")[0].second));
    ok(rt->eval("var api = __mpBuild('zz', { paths: { saveFile: true }, pathMap: { scheme: "
                "'ttfile://', dirs: { usr: 'user' } } });"));
    EXPECT_EQ(ok(rt->eval("try { zz.saveFile() } catch (e) { e.message }")), "bad ttfile://user/q");
    EXPECT_TRUE(platform::adapter_segments("my").empty());
}

} // namespace
} // namespace zrv::js

#include "app/core/preview/console_line.h"
#include "app/core/preview/preview_net.h"

#include "engine/js/js_runtime.h"
#include "tests/support/temp_package.h"
#include "zorvane/zorvane.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <thread>

namespace zrv::preview {
namespace {

using nlohmann::json;

std::string text(const QString& s)
{
    return s.toStdString();
}

std::string run(js::JsRuntime& rt, const std::string& code)
{
    auto r = rt.eval(code);
    EXPECT_TRUE(r.is_ok()) << (r.is_ok() ? "" : r.error().message) << "\n" << code;
    return r.is_ok() ? r.value() : std::string();
}

json drain(js::JsRuntime& rt)
{
    const auto answer = json::parse(run(rt, text(network_drain_script())), nullptr, false);
    EXPECT_TRUE(answer.is_array());
    return answer;
}

// A wx whose request APIs keep their options for the test to answer.
constexpr const char* kFakeWx = R"(
globalThis.calls = [];
globalThis.answered = [];
globalThis.wx = {
  request: function (o) { calls.push(o); return 'task'; },
  downloadFile: function (o) { calls.push(o); },
  uploadFile: function (o) { calls.push(o); }
};
'ready'
)";

TEST(NetworkHook, RecordsRequestsUntilTheyFinish)
{
    auto rt = js::JsRuntime::create_or_die();
    run(*rt, kFakeWx);
    EXPECT_EQ(run(*rt, text(network_hook_script())), "ok");
    // A second install keeps the first wrappers.
    EXPECT_EQ(run(*rt, text(network_hook_script())), "ok");
    EXPECT_EQ(run(*rt, "wx.request.__tb === true && calls.length === 0"), "true");

    EXPECT_EQ(run(*rt, R"(wx.request({ url: 'http://a/x', method: 'put', data: { k: 1 },
        header: { h: 'v' }, success: function (r) { answered.push(r.statusCode); } }))"),
        "task");
    run(*rt, R"(wx.uploadFile({ url: 'http://a/up', formData: { f: 'x'.repeat(30000) } }))");
    run(*rt,
        R"(wx.downloadFile({ url: 'http://a/d', fail: function (e) { answered.push(e.errMsg); } }))");

    // All three are reported once while pending.
    json first = drain(*rt);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0]["id"], 1);
    EXPECT_EQ(first[0]["api"], "request");
    EXPECT_EQ(first[0]["method"], "PUT");
    EXPECT_EQ(first[0]["data"], R"({"k":1})");
    EXPECT_EQ(first[0]["header"]["h"], "v");
    EXPECT_EQ(first[0]["done"], false);
    EXPECT_EQ(first[1]["method"], "POST");
    EXPECT_EQ(first[1]["data"].get<std::string>().size(), 20000u);
    EXPECT_EQ(first[2]["method"], "GET");
    EXPECT_FALSE(first[0].contains("seen"));
    EXPECT_EQ(drain(*rt).size(), 0u);

    // Finishing calls the program's callbacks and reports the entry once more.
    run(*rt, R"(calls[0].success({ statusCode: 201, data: { ok: true }, header: { s: '1' } }))");
    run(*rt, R"(calls[2].fail({ errMsg: 'downloadFile:fail ' + 'e'.repeat(600) }))");
    EXPECT_EQ(run(*rt, "JSON.stringify(answered.map(function (a) { return String(a).length; }))"),
        "[3,618]");
    json second = drain(*rt);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0]["status"], "201");
    EXPECT_EQ(second[0]["body"], R"({"ok":true})");
    EXPECT_EQ(second[0]["resHeader"]["s"], "1");
    EXPECT_EQ(second[0]["done"], true);
    EXPECT_TRUE(second[0]["ms"].is_number());
    EXPECT_EQ(second[1]["status"], "fail");
    EXPECT_EQ(second[1]["err"].get<std::string>().size(), 500u);
    EXPECT_EQ(drain(*rt).size(), 0u);

    // A finished download reports its temporary file; a success without a status reads 200.
    run(*rt,
        R"(wx.downloadFile({ url: 'http://a/d2' }); calls[3].success({ tempFilePath: 'wxfile://tmp/1' }))");
    json third = drain(*rt);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0]["status"], "200");
    EXPECT_EQ(third[0]["body"], "wxfile://tmp/1");
}

TEST(NetworkHook, ReportsWhyItCouldNotInstall)
{
    struct Case {
        const char* name;
        const char* setup;
        const char* state;
    };
    const Case cases[] = {
        { "no wx", "1", "no-wx" },
        { "frozen wx", "globalThis.wx = Object.freeze({ request: function () {} })", "frozen" },
        { "no request APIs", "globalThis.wx = { getStorageSync: function () {} }", "frozen" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rt = js::JsRuntime::create_or_die();
        run(*rt, c.setup);
        EXPECT_EQ(run(*rt, text(network_hook_script())), c.state);
        EXPECT_EQ(drain(*rt).size(), 0u);
    }
}

TEST(ConsoleHook, CollectsPrintsForTheDrain)
{
    auto rt = js::JsRuntime::create_or_die();
    run(*rt,
        "globalThis.printed = []; globalThis.__native_print = function (s) { printed.push(s); }; "
        "1");
    EXPECT_EQ(run(*rt, text(console_drain_call())), "");
    EXPECT_EQ(run(*rt, text(console_hook_script())), "ok");
    EXPECT_EQ(run(*rt, text(console_hook_script())), "again");
    run(*rt, "__native_print('[WARN] w'); __native_print(3)");
    // The engine's own printer still runs.
    EXPECT_EQ(run(*rt, "JSON.stringify(printed)"), R"(["[WARN] w",3])");
    const QStringList lines
        = parse_drain(QString::fromStdString(run(*rt, text(console_drain_call()))));
    EXPECT_EQ(lines, QStringList({ QStringLiteral("[WARN] w"), QStringLiteral("3") }));
    EXPECT_EQ(parse_engine_line(lines[0]).level, QStringLiteral("warn"));
    EXPECT_EQ(run(*rt, text(console_drain_call())), "");
    // The buffer stops at 2000 texts between drains.
    run(*rt, "for (var i = 0; i < 2500; i++) __native_print('x'); 1");
    EXPECT_EQ(
        parse_drain(QString::fromStdString(run(*rt, text(console_drain_call())))).size(), 2000);
}

TEST(ConsoleHook, WrapsTheConsoleWhenThePrinterIsFixed)
{
    auto rt = js::JsRuntime::create_or_die();
    run(*rt, R"(
        Object.defineProperty(globalThis, '__native_print', { value: function () {}, writable: false });
        globalThis.seen = [];
        globalThis.console = {};
        ['log', 'info', 'warn', 'error', 'debug'].forEach(function (k) {
          console[k] = function () { seen.push(k); };
        });
        var loop = {}; loop.self = loop; globalThis.loop = loop;
        1)");
    EXPECT_EQ(run(*rt, text(console_hook_script())), "ok");
    run(*rt, R"(
        console.log('a', 1, { b: [2] });
        console.warn('careful');
        var e = new TypeError('bad'); e.stack = 'at f (x.js:1)';
        console.error(e);
        console.info(loop);
        console.debug(undefined, null);
        1)");
    EXPECT_EQ(run(*rt, "JSON.stringify(seen)"), R"(["log","warn","error","info","debug"])");
    const QStringList lines
        = parse_drain(QString::fromStdString(run(*rt, text(console_drain_call()))));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral(R"(a 1 {"b":[2]})"));
    EXPECT_EQ(lines[1], QStringLiteral("[WARN] careful"));
    EXPECT_EQ(lines[2], QStringLiteral("[ERROR] TypeError: bad\nat f (x.js:1)"));
    EXPECT_EQ(lines[3], QStringLiteral("[object Object]"));
    EXPECT_EQ(lines[4], QStringLiteral("undefined null"));
    const ConsoleLine error = parse_engine_line(lines[2]);
    EXPECT_EQ(error.level, QStringLiteral("error"));
    EXPECT_EQ(error.text, QStringLiteral("TypeError: bad"));
    EXPECT_EQ(error.stack, QStringLiteral("at f (x.js:1)"));
}

// Both hooks in a running mini program: the engine's own wx and console.
TEST(HooksInTheEngine, RecordRequestsAndConsoleLines)
{
    test_support::TempPackage package({
        { "app.json", R"({"pages":["pages/index/index"]})" },
        { "app.js", "App({})" },
        { "pages/index/index.wxml", "<view>hi</view>" },
        { "pages/index/index.js", "Page({})" },
    });
    struct Destroy {
        void operator()(ZrvApp* app) const { zrv_app_destroy(app); }
    };
    std::unique_ptr<ZrvApp, Destroy> app(
        zrv_app_create(package.root().c_str(), package.data().c_str(), 375, 812, 1.0f));
    ASSERT_TRUE(app);
    ASSERT_EQ(zrv_app_launch(app.get(), nullptr), 1) << zrv_app_last_error(app.get());
    auto eval = [&](const QString& code) {
        const char* answer = zrv_app_eval(app.get(), code.toUtf8().constData());
        EXPECT_NE(answer, nullptr) << zrv_app_last_error(app.get());
        return answer ? std::string(answer) : std::string();
    };

    EXPECT_EQ(eval(console_hook_script()), "ok");
    eval(QStringLiteral("console.warn('careful', 1); 1"));
    const QStringList lines = parse_drain(QString::fromStdString(eval(console_drain_call())));
    ASSERT_FALSE(lines.isEmpty());
    const ConsoleLine line = parse_engine_line(lines.back());
    EXPECT_EQ(line.level, QStringLiteral("warn"));
    EXPECT_EQ(line.text, QStringLiteral("careful 1"));

    // The hook wraps the engine's own request APIs. Without a network a request fails on a
    // later pump: the entry is reported pending, then failed.
    EXPECT_EQ(eval(network_hook_script()), "ok");
    EXPECT_EQ(eval(network_drain_script()), "[]");
    eval(QStringLiteral("wx.request({ url: 'http://127.0.0.1:1/x', fail: function (e) { "
                        "globalThis.failed = e.errMsg; } }); 1"));
    json entries = json::parse(eval(network_drain_script()), nullptr, false);
    ASSERT_EQ(entries.size(), 1u) << "pending until a pump";
    for (int tick = 0; tick < 400; ++tick) {
        zrv_app_pump_ex(app.get(), uint64_t(tick) * 16);
        for (const auto& e : json::parse(eval(network_drain_script()), nullptr, false))
            entries.push_back(e);
        if (!entries.empty() && entries.back().value("done", false)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front()["url"], "http://127.0.0.1:1/x");
    EXPECT_EQ(entries.back()["status"], "fail");
    EXPECT_EQ(entries.back()["done"], true);
    // Nothing listens on port 1: the connection is refused.
    const std::string failure = entries.back().value("err", "");
    EXPECT_TRUE(failure.starts_with("request:fail ")) << failure;
    EXPECT_EQ(entries.front()["done"], false);
    EXPECT_EQ(eval(QStringLiteral("String(globalThis.failed)")), failure);
}

} // namespace
} // namespace zrv::preview

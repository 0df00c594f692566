/*
 * Drives a MiniApp from outside with scripts, recording services and a pinned clock, and checks
 * what comes back as results, log text and callback order. A test builds its app with bare_app, or
 * with ready_app when the script needs the bridge, then replaces the global functions the runtime
 * calls with ones that push to an array. A call to update() plays one frame, which moves timers
 * and service results into the script, and the array is then joined and read back with eval.
 * Services, data directory, app root and log verbosity belong to the process, not the app, so the
 * tests that set them reset them at their end.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <utility>

#include "engine/base/data_dir.h"
#include "engine/base/log.h"
#include "engine/js/bridge_services.h"
#include "engine/js/storage_file.h"
#include "engine/package/assets.h"
#include "engine/runtime/app.h"

namespace zrv::runtime {
namespace {

namespace fs = std::filesystem;

// An error fails the test but does not end it: the caller gets the text "<error>", so a comparison
// around the call fails too, without value() being read from an error.
std::string ok(const Result<std::string>& r)
{
    EXPECT_TRUE(r.is_ok()) << (r.is_error() ? r.error().message : "");
    return r.is_ok() ? r.value() : std::string("<error>");
}

// An app whose init() has not run. It can evaluate plain script and queue host requests, and a
// test can still change the global object before the bridge is registered on it.
std::unique_ptr<MiniApp> bare_app()
{
    auto app = MiniApp::create(375, 667);
    EXPECT_TRUE(app.is_ok());
    return app.release_value();
}

// The error text is read only when there is an error, since a successful Result has none to give.
std::unique_ptr<MiniApp> ready_app()
{
    auto app = bare_app();
    auto r = app->init();
    EXPECT_TRUE(r.is_ok()) << (r.is_error() ? r.error().message : "");
    return app;
}

// What the runtime writes while `body` runs: standard output (which belongs to the host and
// must stay empty) and the chatter of the log sink, asked for.
struct Written {
    std::string out, log;
};
// Runs `body` with verbose logging on and returns both streams. Googletest allows one capture per
// stream at a time, so `body` must not start its own. An ASSERT_ inside the lambda leaves only the
// lambda, so the captures are still closed and the log is still switched back.
template <typename F> Written written(F&& body)
{
    log::set_verbose(true);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    body();
    Written w;
    w.log = ::testing::internal::GetCapturedStderr();
    w.out = ::testing::internal::GetCapturedStdout();
    // Verbosity is off again for whatever follows; the quiet check in the plain script test
    // depends on it.
    log::set_verbose(false);
    return w;
}

// A fresh directory for one test, deleted with all its contents when the object goes out of scope.
// Declare it before the apps that write into it, so that they are destroyed first.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // A writable array, not a pointer to a literal, because mkdtemp replaces the six X
        // characters in place.
        char name[] = "/tmp/zorv-mini-app-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Evaluation works without init(), and an app that has been given nothing reports no timer, no
// network job and no host work, so a host would have no reason to wake it.
TEST(MiniApp, BareContextEvaluates)
{
    auto app = bare_app();
    EXPECT_EQ(ok(app->eval("1 + 1")), "2");
    EXPECT_FALSE(app->next_timer_due_ms().has_value());
    EXPECT_FALSE(app->has_pending_network());
    EXPECT_FALSE(app->has_pending_host_work());
}

TEST(MiniApp, BridgeFailureStopsInitialisationAfterTheFirstStatusLine)
{
    auto app = bare_app();
    // Taking the name with a property that can be neither written nor redefined makes the timer
    // registration fail. The trailing 0 makes the eval result a plain number instead of the global
    // object that defineProperty returns.
    ok(app->eval("Object.defineProperty(globalThis, '__native_set_timer', { value: 1, writable: "
                 "false, configurable: false }); 0"));
    // Declared outside the lambda because written() returns only the captured text; init()'s own
    // result has to leave through the reference.
    Result<void> r;
    const Written w = written([&] { r = app->init(); });
    ASSERT_TRUE(r.is_error());
    EXPECT_TRUE(r.error().message.starts_with("Bridge init failed: timer: ")) << r.error().message;
    EXPECT_EQ(w.out, "");
    // The full text is compared: print registration comes first, the timer step announces itself
    // before it fails, and no line of a later step follows.
    EXPECT_EQ(w.log,
        "[zorvane:runtime]   Initializing Bridge...\n[zorvane:js]     register_print_function...\n"
        "[zorvane:js]     register_timer_functions...\n");
}

TEST(MiniApp, ModuleScriptShowsOnlyItsOwnConsoleLines)
{
    auto app = ready_app();
    // Leaves a line in the print buffer before the capture starts. It must stay out of the
    // module's output block below, which shows only lines added by that script.
    ok(app->eval("console.log('earlier')"));
    const Written w = written([&] {
        ASSERT_TRUE(
            app->load_module_script("pages/a", "console.log('one'); console.log('two');").is_ok());
        // A script that prints nothing adds nothing to the log, not even an empty output block, so
        // the expected text holds the block of pages/a alone.
        ASSERT_TRUE(app->load_module_script("pages/b", "var quiet = 1;").is_ok());
    });
    EXPECT_EQ(w.out, "");
    EXPECT_EQ(w.log, "[zorvane:runtime] \n--- JS Output ---\none\ntwo\n-----------------\n\n");
    // The lines stay for the host, which hears them as console lines like any others.
    EXPECT_EQ(ok(app->eval("__print_buffer.join('|')")), "earlier|one|two");

    // The script prints and then throws. The result is still an error, and its message carries the
    // module name so that the failing page can be told apart.
    auto failed
        = app->load_module_script("pages/c", "console.log('before'); throw new Error('boom');");
    ASSERT_TRUE(failed.is_error());
    EXPECT_TRUE(failed.error().message.starts_with("Script error (pages/c): "))
        << failed.error().message;
}

TEST(MiniApp, PlainScriptWithoutOutputPrintsTwoLines)
{
    auto app = ready_app();
    // Starts from an empty buffer, so 'hi' is the only line the output block can hold.
    ok(app->eval("__print_buffer = []"));
    const Written w = written([&] {
        ASSERT_TRUE(app->load_script("var x = 1;").is_ok());
        ASSERT_TRUE(app->load_script("console.log('hi')").is_ok());
    });
    EXPECT_EQ(w.out, "");
    // The first script gives just the loading and success lines. The second has its output block
    // between the same two lines, so the block is written after the script has run and before
    // success is reported.
    EXPECT_EQ(w.log,
        "[zorvane:runtime]   Loading script...\n[zorvane:runtime]   Script loaded successfully\n"
        "[zorvane:runtime]   Loading script...\n[zorvane:runtime] \n--- JS Output ---\nhi\n"
        "-----------------\n\n[zorvane:runtime]   Script loaded successfully\n");
    // Quiet unless asked for.
    const Written quiet = [&] {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // The capture is done by hand here because written() would turn verbose logging on, and
        // this check needs it off.
        EXPECT_TRUE(app->load_script("console.log('again')").is_ok());
        Written q;
        q.log = ::testing::internal::GetCapturedStderr();
        q.out = ::testing::internal::GetCapturedStdout();
        return q;
    }();
    EXPECT_EQ(quiet.out + quiet.log, "");
    auto failed = app->load_script("throw new Error('x')");
    ASSERT_TRUE(failed.is_error());
    EXPECT_TRUE(failed.error().message.starts_with("Script error: ")) << failed.error().message;
}

// An empty directory is a valid package with zero modules, while a directory that does not exist
// is an error.
TEST(MiniApp, RegistersModulesOfAPackage)
{
    TempDir dir;
    // The fallback of 99 keeps an error from passing as the expected count of 0.
    EXPECT_EQ(bare_app()->register_all_modules(dir.path).value_or(99), 0u);
    auto missing = ready_app()->register_all_modules(dir.path / "missing");
    EXPECT_TRUE(missing.is_error());
}

// A hook that throws makes start() return an error, yet the app counts as running, so stop() still
// sends onHide.
TEST(MiniApp, StartAndStopDispatchShowAndHide)
{
    auto app = ready_app();
    EXPECT_TRUE(app->start().is_ok());
    // The name is pushed before the throw, so onShow is recorded although its dispatch fails. The
    // start() above ran before `seen` existed and leaves no entry in it.
    ok(app->eval("var seen = []; globalThis.__dispatchApp = function (n) { seen.push(n); if (n === "
                 "'onShow') throw new Error('s'); }"));
    EXPECT_TRUE(app->start().is_error());
    EXPECT_TRUE(app->running());
    app->stop();
    EXPECT_FALSE(app->running());
    EXPECT_EQ(ok(app->eval("seen.join(',')")), "onShow,onHide");
}

// Socket and audio results whose resolver fails: one warning each, in the kind's own words.
TEST(MiniApp, FailingResolversAreNamedByKind)
{
    // One object plays both services. Each take function hands over its queue and leaves it empty,
    // so an event is delivered once however often the app polls.
    struct Events : js::SocketService, js::AudioService {
        std::vector<js::ResolverEvent> take_socket_events(uint64_t) override
        {
            return std::exchange(socket, {});
        }
        std::vector<js::ResolverEvent> take_websocket_events(uint64_t) override
        {
            return std::exchange(websocket, {});
        }
        std::vector<js::ResolverEvent> take_events() override { return std::exchange(audio, {}); }
        std::vector<js::ResolverEvent> socket, websocket, audio;
    };
    auto events = std::make_shared<Events>();
    struct Case {
        const char* resolver;
        // A pointer to member, so one loop can fill a different queue of the shared object for
        // each case.
        std::vector<js::ResolverEvent> Events::*queue;
        const char* line;
    };
    const Case cases[] = {
        { "__resolveNetSocket", &Events::socket, "⚠️  TCP / UDP 回调执行失败 (id=7): " },
        { "__resolveSocket", &Events::websocket, "⚠️  WebSocket 回调执行失败 (id=7): " },
        { "__resolveAudio", &Events::audio, "⚠️  音频回调执行失败 (id=7): " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolver);
        auto app = ready_app();
        // The aliasing constructor shares ownership with `events` while pointing at its
        // SocketService base. The service therefore lives as long as the runtime holds it, and the
        // test can still fill the queues.
        js::set_socket_service(std::shared_ptr<js::SocketService>(events, events.get()));
        js::set_audio_service(std::shared_ptr<js::AudioService>(events, events.get()));
        // The resolver becomes a number, so calling it fails inside the script engine whatever the
        // event holds.
        ok(app->eval(fmt::format("globalThis.{} = 5; 'set'", c.resolver)));
        (*events).*c.queue = { js::ResolverEvent { 7, "x", "{}" } };
        // The result is dropped on purpose: the check is on the warning, which must name the kind
        // of event and its id 7.
        const Written w = written([&] { (void)app->update(); });
        EXPECT_NE(w.log.find(c.line), std::string::npos) << w.log;
        EXPECT_TRUE(w.out.empty());
    }
    js::set_socket_service(nullptr);
    js::set_audio_service(nullptr);
}

// Taking a kind removes all its requests in the order they were pushed and leaves the others in
// their order. From A1, B2, A3, C4, taking A gives 1 and 3 and leaves B, C. An unknown kind gives
// an empty list and removes nothing.
TEST(MiniApp, TakesHostRequestsByKind)
{
    auto app = bare_app();
    app->push_host_request("A", 1);
    app->push_host_request("B", 2);
    app->push_host_request("A", 3);
    app->push_host_request("C", 4);
    EXPECT_TRUE(app->take_host_requests("D").empty());
    EXPECT_EQ(app->take_host_requests("A"), (std::vector<JsonValue> { 1, 3 }));
    ASSERT_EQ(app->host_requests().size(), 2u);
    EXPECT_EQ(app->host_requests()[0].kind, "B");
    EXPECT_EQ(app->host_requests()[1].kind, "C");
}

TEST(MiniApp, HostRequestsNobodyServesStayBounded)
{
    auto app = bare_app();
    // Read from the class rather than written as a number, so the expected counts below follow if
    // the limit changes.
    const size_t limit = MiniApp::kMaxQueuedRequests;
    ::testing::internal::CaptureStderr();
    for (size_t i = 0; i < limit + 10; ++i) {
        app->push_host_request("unserved", JsonValue(uint64_t(i)));
        // A second kind is mixed in on every fourth round, to show that dropping requests of one
        // kind does not cost the other any of its own.
        if (i % 4 == 0) app->push_host_request("served", JsonValue(uint64_t(i)));
    }
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    // One warning for the kind, the oldest requests dropped, the other kind untouched.
    EXPECT_NE(warnings.find("unserved"), std::string::npos) << warnings;
    // The first line break is also the last character, so exactly one line was written although
    // ten requests were dropped.
    EXPECT_EQ(warnings.find('\n'), warnings.size() - 1) << warnings;
    const auto kept = app->take_host_requests("unserved");
    ASSERT_EQ(kept.size(), limit);
    // The loop pushes 0 to limit + 9, ten more than fit. Requests 0 to 9 are dropped, so the
    // oldest kept is 10 and the newest is limit + 9.
    EXPECT_EQ(kept.front(), JsonValue(uint64_t(10)));
    EXPECT_EQ(kept.back(), JsonValue(uint64_t(limit + 9)));
    // Rounds 0, 4, 8 and so on each push one, which is (limit + 10) / 4 rounded up; adding 3
    // before the integer division does the rounding.
    EXPECT_EQ(app->take_host_requests("served").size(), (limit + 10 + 3) / 4);
}

// The hook name and its argument must not be able to run as script. The two bad calls would reach
// evil() if they were pasted into source text, and `calls` would then show it.
TEST(MiniApp, PageHooksTakeTheirArgumentAsData)
{
    auto app = ready_app();
    ok(app->eval(
        "var calls = [], errors = []; globalThis.evil = function () { calls.push('evil'); };"
        "globalThis.__dispatchApp = function (n, m) { errors.push(n + ' ' + m); };"
        "globalThis.__currentPage = { onLoad: function (q) { calls.push(JSON.stringify(q)); },"
        " onReady: function () { throw new Error('not ready'); } };"));
    EXPECT_TRUE(app->call_page_hook("onLoad", R"({"id":"7"})"));
    // The page defines no onShow. A missing hook counts as success, not as a failure.
    EXPECT_TRUE(app->call_page_hook("onShow", "{}"));
    ::testing::internal::CaptureStderr();
    // The argument is not valid JSON, so the call is refused before onLoad runs; the next call is
    // refused for its name.
    EXPECT_FALSE(app->call_page_hook("onLoad", "{}); evil()//"));
    EXPECT_FALSE(app->call_page_hook("onLoad(1);evil", "{}"));
    EXPECT_FALSE(app->call_page_hook("onReady", "{}"));
    std::string warnings = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("❌ [Page.onReady] "), std::string::npos) << warnings;
    // Just the first onLoad is recorded, with its query as an object. Neither refused call ran the
    // hook or evil().
    EXPECT_EQ(ok(app->eval("calls.join('|')")), "{\"id\":\"7\"}");
    // A hook that throws is reported twice: as a warning in the log, and to the app's own onError
    // with the hook's name in front of the message.
    EXPECT_NE(ok(app->eval("errors.join('|')"))
                  .find("onError [Page.onReady] JS Exception: Error: not ready"),
        std::string::npos);
}

// Records what the logic runtime asks of the network and file services.
struct RecordingServices : js::NetworkService, js::FileService {
    // Network and file calls share one list, so their order relative to each other can be checked.
    std::vector<std::string> calls;
    std::vector<js::HttpCompletion> completions;
    std::vector<js::StreamEvent> stream;
    std::vector<js::HttpJob> jobs;

    uint64_t new_owner() override { return 4242; }
    void submit(uint64_t owner, js::HttpJob job) override
    {
        calls.push_back("submit " + std::to_string(owner));
        jobs.push_back(std::move(job));
    }
    void forget_owner(uint64_t owner) override
    {
        calls.push_back("forget " + std::to_string(owner));
    }
    void close_owner_fds(uint64_t owner) override
    {
        calls.push_back("close fds " + std::to_string(owner));
    }
    std::vector<js::HttpCompletion> take_completed(uint64_t) override
    {
        return std::exchange(completions, {});
    }
    std::vector<js::StreamEvent> take_stream_events(uint64_t) override
    {
        return std::exchange(stream, {});
    }
};

TEST(MiniApp, DeliversNetworkResultsAndTearsDownItsOwner)
{
    auto services = std::make_shared<RecordingServices>();
    js::set_network_service(services);
    js::set_file_service(services);
    {
        // The services are installed before this app is built, because it gets its owner number
        // from new_owner(). The inner block destroys the app while the services are still in
        // place.
        auto app = ready_app();
        EXPECT_EQ(app->bridge().net_owner(), 4242u);
        ok(app->eval("var log = []; globalThis.__netEvent = function (id, kind, data) { "
                     "log.push('event ' + id + ' ' + kind + ' ' + data); };"
                     "globalThis.__resolveRequest = function (id, status, header, body, error) {"
                     " log.push('done ' + id + ' ' + status + ' ' + header + ' ' + body + ' ' + "
                     "error); };"));
        services->stream.push_back(
            js::StreamEvent { 5, js::StreamEvent::Kind::Headers, 200, { { "a", "1" } }, 0, 0 });
        services->completions.push_back(
            js::HttpCompletion { 5, 200, { { "x", "1" }, { "x", "2" } }, "body", std::nullopt });
        services->completions.push_back(
            js::HttpCompletion { 6, 0, {}, "", std::string("request:fail timeout") });
        // Cleared first so that the true read after update() can only come from delivering these
        // results, not from an earlier test.
        js::net_dirty().store(false);
        EXPECT_TRUE(app->update().is_ok());
        EXPECT_TRUE(js::net_dirty().exchange(false));
        // Stream events come before completions. Of two headers with the same name the last one
        // stands, so x is "2". A missing error arrives as null, and the empty body of job 6 leaves
        // the two spaces in a row.
        EXPECT_EQ(ok(app->eval("log.join('\\n')")),
            "event 5 headers {\"header\":{\"a\":\"1\"},\"statusCode\":200}\n"
            "done 5 200 {\"x\":\"2\"} body null\n"
            "done 6 0 {}  request:fail timeout");
    }
    // No request was made, so the list holds only the teardown: the owner's network jobs are
    // forgotten first, then its file descriptors are closed.
    EXPECT_EQ(services->calls, (std::vector<std::string> { "forget 4242", "close fds 4242" }));
    js::set_network_service(nullptr);
    js::set_file_service(nullptr);
}

TEST(MiniApp, HttpCallsReachTheNetworkServiceAsTheProgramAsked)
{
    auto services = std::make_shared<RecordingServices>();
    js::set_network_service(services);
    auto app = ready_app();
    using Kind = js::HttpJob::Kind;
    // Members with defaults list what a plain request carries, so a row names only what differs.
    // An expected header of {} also shows that the runtime adds none of its own to the job, even
    // for a JSON body.
    struct Case {
        const char* name;
        const char* call;
        Kind kind;
        const char* method;
        const char* url;
        const char* body;
        const char* header_json = "{}";
        uint64_t timeout_ms = 0;
        bool binary = false;
        bool chunked = false;
    };
    // In the first row `b` is undefined and disappears, while the object `c` becomes the JSON text
    // {"d":"x y"} and is then percent-encoded. The form row finds its header whatever the case of
    // name and value, passes it on as written, and encodes a space as %20 rather than a plus sign.
    const Case cases[] = {
        { "GetDataBecomesTheQuery",
            "wx.request({ url: 'http://h/p', method: 'get', data: { a: 1, b: undefined,"
            " c: { d: 'x y' } } })",
            Kind::Request, "GET", "http://h/p?a=1&c=%7B%22d%22%3A%22x%20y%22%7D", "" },
        { "QueryJoinsTheOneThere", "wx.request({ url: 'http://h/p?x=1', data: 'k=v' })",
            Kind::Request, "GET", "http://h/p?x=1&k=v", "" },
        { "FormBodyWhenTheHeaderAsks",
            "wx.request({ url: 'http://h', method: 'POST', header: { 'CONTENT-TYPE':"
            " 'Application/X-WWW-Form-Urlencoded' }, data: { a: '1 2', b: 2 } })",
            Kind::Request, "POST", "http://h", "a=1%202&b=2",
            R"({"CONTENT-TYPE":"Application/X-WWW-Form-Urlencoded"})" },
        { "JsonBodyOtherwise", "wx.request({ url: 'http://h', method: 'POST', data: { a: 1 } })",
            Kind::Request, "POST", "http://h", R"({"a":1})" },
        { "NumberBodyAsText", "wx.request({ url: 'http://h', method: 'put', data: 5 })",
            Kind::Request, "PUT", "http://h", "5" },
        { "TimeoutAndFlags",
            "wx.request({ url: 'http://h', timeout: 1500, responseType: 'arraybuffer',"
            " enableChunked: true })",
            Kind::Request, "GET", "http://h", "", "{}", 1500, true, true },
        { "Download", "wx.downloadFile({ url: 'http://h/f', header: { a: '1' } })", Kind::Download,
            "", "http://h/f", "", R"({"a":"1"})" },
        { "Upload", "wx.uploadFile({ url: 'http://h/u', filePath: 'wxfile://tmp/x' })",
            Kind::Upload, "", "http://h/u", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before each call, so jobs[0] is the job of this row and a count of 1 proves that
        // the call submitted once.
        services->jobs.clear();
        ok(app->eval(c.call));
        ASSERT_EQ(services->jobs.size(), 1u);
        const js::HttpJob& job = services->jobs[0];
        EXPECT_EQ(job.kind, c.kind);
        EXPECT_EQ(job.method, c.method);
        EXPECT_EQ(job.url, c.url);
        EXPECT_EQ(job.body, c.body);
        EXPECT_EQ(job.header_json, c.header_json);
        EXPECT_EQ(job.timeout_ms, c.timeout_ms);
        EXPECT_EQ(job.binary, c.binary);
        EXPECT_EQ(job.chunked, c.chunked);
    }
    // Every call takes the next id of one sequence; uploads name their field "file".
    services->jobs.clear();
    ok(app->eval("wx.request({ url: 'http://h' }); wx.request({ url: 'http://h' });"
                 "wx.downloadFile({ url: 'http://h', filePath: 'wxfile://usr/f' });"
                 "wx.uploadFile({ url: 'http://h', filePath: 'a', formData: { k: 'v' } });"));
    ASSERT_EQ(services->jobs.size(), 4u);
    // The starting number depends on the rows above, so only the steps are checked: request,
    // request, download and upload take first to first + 3.
    const uint32_t first = services->jobs[0].id;
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_EQ(services->jobs[i].id, first + i);
    EXPECT_EQ(services->jobs[2].file_path, "wxfile://usr/f");
    EXPECT_EQ(services->jobs[3].field_name, "file");
    EXPECT_EQ(services->jobs[3].form_data_json, R"({"k":"v"})");
    // The app goes before the service is withdrawn, because its teardown still calls the network
    // service to forget its owner.
    app.reset();
    js::set_network_service(nullptr);
}

TEST(MiniApp, HttpResultsReachTheCallbacksOnALaterFrame)
{
    auto services = std::make_shared<RecordingServices>();
    js::set_network_service(services);
    auto app = ready_app();
    // req() copies extra options over the defaults; called without `extra`, the loop over
    // undefined does nothing. 'returned' is logged last in the script, so a callback run inside
    // its own call would show up before it.
    ok(app->eval("var log = [];"
                 "function calls(name) { return { success: function (r) { log.push(name + ' ok ' +"
                 " JSON.stringify(r)); }, fail: function (r) { log.push(name + ' fail ' +"
                 " JSON.stringify(r)); }, complete: function (r) { log.push(name + ' complete ' +"
                 " r.errMsg); } }; }"
                 "function req(name, extra) { var o = calls(name); o.url = 'http://h';"
                 " for (var k in extra) o[k] = extra[k]; return o; }"
                 "wx.request(req('text'));"
                 "wx.request(req('timeout'));"
                 "wx.request(req('aborted')).abort();"
                 "var d = calls('download'); d.url = 'http://h/f'; wx.downloadFile(d);"
                 "log.push('returned');"));
    ASSERT_EQ(services->jobs.size(), 4u);
    const uint32_t id = services->jobs[0].id;
    // Results are matched by id, counted from the first job. The third job was aborted, but its
    // completion arrives all the same with status 200, as a late answer would.
    services->completions = {
        { id, 500, { { "x", "1" } }, "not json", std::nullopt },
        { id + 1, 0, {}, "", std::string("request:fail timeout") },
        { id + 2, 200, {}, "{}", std::nullopt },
        { id + 3, 200, {}, R"({"tempFilePath":"wxfile://tmp/1"})", std::nullopt },
    };
    EXPECT_TRUE(app->update().is_ok());
    // A status of 500 is still a success, and a body that does not parse stays a string. The
    // aborted request reports only its abort, in its turn after the timeout, and the late 200 is
    // ignored. The download takes its tempFilePath from the JSON in the completion's body.
    EXPECT_EQ(ok(app->eval("log.join('\\n')")),
        "returned\n"
        R"(text ok {"data":"not json","statusCode":500,"header":{"x":"1"},"cookies":[],)"
        R"("errMsg":"request:ok"})"
        "\ntext complete request:ok\n"
        R"(timeout fail {"errMsg":"request:fail timeout"})"
        "\ntimeout complete request:fail timeout\n"
        R"(aborted fail {"errMsg":"request:fail abort"})"
        "\naborted complete request:fail abort\n"
        R"(download ok {"statusCode":200,"header":{},"tempFilePath":"wxfile://tmp/1",)"
        R"("errMsg":"downloadFile:ok"})"
        "\ndownload complete downloadFile:ok");
    app.reset();
    js::set_network_service(nullptr);
}

// Uses a real connection attempt instead of the recording service, so the failure arrives after
// some unknown number of frames.
TEST(MiniApp, AJobThatCannotConnectFailsOnALaterFrame)
{
    js::set_network_service(nullptr);
    auto app = ready_app();
    // Only the first word of errMsg is logged, since the reason after it can differ between
    // systems.
    ok(app->eval("var log = []; function cb(name) { return { url: 'http://127.0.0.1:1/',"
                 " success: function () { log.push(name + ' ok'); },"
                 " fail: function (e) { log.push(name + ' ' + e.errMsg.split(' ')[0]); },"
                 " complete: function (e) { log.push(name + ' complete'); } }; }"
                 "wx.request(cb('r'));"));
    EXPECT_EQ(ok(app->eval("log.length")), "0") << "never inside the call";
    EXPECT_TRUE(app->has_pending_network());
    // Nothing listens on port 1: the connection is refused at once, and the frames that follow
    // deliver the failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The job stays pending until its failure has been delivered, which ends the loop. The
    // deadline keeps a lost result from hanging the test, and the short sleep keeps the loop from
    // spinning.
    while (app->has_pending_network() && std::chrono::steady_clock::now() < deadline) {
        EXPECT_TRUE(app->update().is_ok());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(ok(app->eval("log.join('|')")), "r request:fail|r complete");
}

TEST(MiniApp, HostRequestsAndScrollsFromNatives)
{
    auto app = ready_app();
    // Two of the three payloads are not JSON. The broken host request is kept with a null value,
    // so its kind still reaches the host, while the broken scroll is dropped.
    ok(app->eval("__native_host_request('selectorQuery', '{bad'); __native_page_scroll_to('nope');"
                 "__native_page_scroll_to('{\"scrollTop\":1}')"));
    EXPECT_TRUE(app->has_pending_host_work());
    EXPECT_TRUE(app->update().is_ok());
    EXPECT_TRUE(app->has_pending_host_work());
    EXPECT_EQ(app->take_host_requests("selectorQuery"), (std::vector<JsonValue> { JsonValue() }));
    // False although a scroll is still waiting: page scrolls do not count as host work and have to
    // be taken separately.
    EXPECT_FALSE(app->has_pending_host_work());
    auto scrolls = app->take_page_scrolls();
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(json::write(scrolls[0]), "{\"scrollTop\":1}");
}

// Due times are measured against the pinned instant, not real time. Asking twice gives 50 both
// times, so the query itself uses nothing up.
TEST(MiniApp, PinnedClockKeepsTheSameDueTime)
{
    auto app = ready_app();
    Instant t0 = Clock::now();
    app->set_clock(t0);
    ok(app->eval("__native_set_timer('1', '50', 'false')"));
    EXPECT_TRUE(app->update().is_ok());
    EXPECT_EQ(app->next_timer_due_ms(), 50u);
    EXPECT_EQ(app->next_timer_due_ms(), 50u);
}

TEST(MiniApp, ElapsedTimeSaturatesInsteadOfWrapping)
{
    auto app = ready_app();
    Instant t0 = Clock::now();
    app->set_clock(t0);
    // The delay is 2^32 - 1 ms, the largest 32-bit value. The second frame comes 11 ms after the
    // timer is due.
    ok(app->eval("var fired = 0; globalThis.__trigger_timer = function () { fired++; };"
                 "__native_set_timer('1', '4294967295', 'false')"));
    EXPECT_TRUE(app->update().is_ok());
    // 2^32 + 10 ms later: kept to 32 bits the elapsed time would read 10 ms, not yet due.
    app->set_clock(t0 + std::chrono::milliseconds((uint64_t(1) << 32) + 10));
    EXPECT_TRUE(app->update().is_ok());
    EXPECT_EQ(ok(app->eval("fired")), "1");
}

TEST(MiniApp, CallAndReadReadsADirtyPageBackInTheSameEntry)
{
    auto app = ready_app();
    {
        // The lock is held for this block only and released before the app is used again.
        js::RuntimeLock lock(*app->shared_runtime());
        lock.runtime().install_mini_guards(50, 0);
    }
    // The handlers change one shared pageData, so the rows below depend on their order: n goes 0,
    // 2, 2, 100, 200, 201. quiet() does not mark the page and so has nothing to read back.
    ok(app->eval("var pageData = { n: 0 };"
                 "function bump(k) { pageData.n += k; __native_page_update(); return pageData.n; }"
                 "function quiet() { return 7; }"
                 "function bumpThenThrow() { pageData.n = 100; __native_page_update();"
                 "  throw new Error('boom'); }"
                 "function spin() { pageData.n = 200; __native_page_update(); for (;;) {} }"));
    auto data = app->global_name("pageData").release_value();
    struct Case {
        const char* function;
        double arg;
        const char* outcome; // the number, or a part of the error text
        const char* read; // none when the page stayed clean
    };
    const Case cases[] = {
        { "bump", 2, "2", R"({"n":2})" },
        { "quiet", 0, "7", nullptr },
        // A handler that marked the page and then threw still has its change read back.
        { "bumpThenThrow", 0, "boom", R"({"n":100})" },
        // The watchdog still stops a runaway handler inside the merged entry, and the read
        // after it gets a fresh budget.
        { "spin", 0, "InternalError: interrupted", R"({"n":200})" },
        { "bump", 1, "201", R"({"n":201})" },
    };
    // One buffer for every trip, as a caller keeps it: each read replaces the last text.
    std::string text = "left over from before";
    ::testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        auto fn = app->global_name(c.function).release_value();
        const double args[] = { c.arg };
        auto trip = app->call_and_read(fn, args, data, text);
        std::string outcome = trip.result.is_ok() ? fmt::format("{}", trip.result.value())
                                                  : trip.result.error().message;
        EXPECT_NE(outcome.find(c.outcome), std::string::npos) << outcome;
        // A page left clean gives no read at all, which is different from a read that failed.
        ASSERT_EQ(trip.read.has_value(), c.read != nullptr);
        if (c.read) {
            EXPECT_TRUE(trip.read->is_ok());
            EXPECT_EQ(text, c.read);
        }
    }
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("⏱ [看门狗]"), std::string::npos) << printed;
    // Each read has already consumed the dirty mark, including the reads after the throw and the
    // interrupt, so no second read is due.
    EXPECT_FALSE(app->bridge().take_page_dirty());
    js::RuntimeLock lock(*app->shared_runtime());
    // A throw or an interrupt must leave no entry into the runtime open; one left behind would
    // keep the depth above 0.
    EXPECT_EQ(lock.runtime().depth(), 0u);
}

TEST(MiniApp, DueTimersFireByInstantThenIdWhateverTheSpanOfTheirInstants)
{
    // Arms (id, delay ms, interval) in one update, then updates once `later_ms` on.
    struct Case {
        const char* name;
        const char* arm;
        int64_t later_ms;
        const char* order;
        // The interval left armed: its next due time, counted from the frame it fired in.
        std::optional<uint64_t> next_due_ms;
        // Part of the update's error: the callback of timer 4 throws.
        const char* error = nullptr;
    };
    // Every row pins the clock, so the order comes from the delays and ids alone. In the third row
    // the interval, due at 5000, is also overdue for later turns at the 20000 ms frame, yet it
    // fires once and is next due 5000 ms after that frame.
    const Case cases[] = {
        { "ties by id", "[[5, 0, 0], [3, 0, 0], [9, 0, 0]]", 16, "3,5,9", std::nullopt },
        { "by instant within a frame", "[[1, 30, 0], [2, 20, 0], [3, 30, 0]]", 50, "2,1,3",
            std::nullopt },
        // Due instants seconds apart, an interval among them.
        { "instants seconds apart", "[[1, 10000, 0], [2, 20, 0], [3, 5000, 1]]", 20000, "2,3,1",
            5000 },
        // One callback's throw stops none of the others; the update reports it after them.
        { "a throw among them", "[[6, 0, 0], [4, 0, 0], [2, 0, 0]]", 16, "2,4,6", std::nullopt,
            "Error: four" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = ready_app();
        Instant t0 = Clock::now();
        app->set_clock(t0);
        // The doubled braces are fmt's escape for single ones; the one real placeholder receives
        // the row's array of timers.
        ok(app->eval(fmt::format("var fired = []; globalThis.__trigger_timer = function (id) {{"
                                 " fired.push(id); if (id === 4) throw new Error('four'); }};"
                                 "{}.forEach(function (t) {{ __native_set_timer(String(t[0]), "
                                 "String(t[1]), t[2] ? 'true' : 'false'); }});",
            c.arm)));
        // This frame takes in the timers at t0, before the clock moves, so their delays count from
        // t0.
        EXPECT_TRUE(app->update().is_ok());
        app->set_clock(t0 + std::chrono::milliseconds(c.later_ms));
        ::testing::internal::CaptureStderr();
        auto r = app->update();
        std::string printed = ::testing::internal::GetCapturedStderr();
        if (c.error) {
            ASSERT_TRUE(r.is_error());
            EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
            EXPECT_NE(printed.find("(id=4)"), std::string::npos) << printed;
        } else {
            EXPECT_TRUE(r.is_ok()) << r.error().message;
        }
        EXPECT_EQ(ok(app->eval("fired.join()")), c.order);
        EXPECT_EQ(app->next_timer_due_ms(), c.next_due_ms);
    }
}

// Many due timers at once are ordered a byte of their keys at a time: ids over three bytes and
// due instants over several milliseconds still come out by instant, then id.
TEST(MiniApp, ManyDueTimersFireByInstantThenId)
{
    auto app = ready_app();
    Instant t0 = Clock::now();
    app->set_clock(t0);
    std::vector<std::pair<uint32_t, uint32_t>> timers; // (delay ms, id)
    std::string arm = "var fired = []; globalThis.__trigger_timer = function (id) {"
                      " fired.push(id); };";
    for (uint32_t k = 0; k < 300; ++k) {
        // 7919 and 70001 share no factor, so the 300 ids are all different. They reach past 65535,
        // for example k = 26 gives 65893, which needs a third byte.
        const uint32_t id = (k * 7919u) % 70001u + 1;
        // Seven delays from 0 to 18 ms, so many timers share an instant and the id has to decide.
        // All are due by the 50 ms frame.
        const uint32_t delay = k % 7 * 3;
        timers.emplace_back(delay, id);
        arm += fmt::format("__native_set_timer('{}', '{}', 'false');", id, delay);
    }
    ok(app->eval(arm));
    EXPECT_TRUE(app->update().is_ok());
    app->set_clock(t0 + std::chrono::milliseconds(50));
    EXPECT_TRUE(app->update().is_ok());
    // Pairs compare by delay first and then by id, which is the order the runtime is expected to
    // fire in.
    std::sort(timers.begin(), timers.end());
    std::string expected;
    for (const auto& [delay, id] : timers) {
        if (!expected.empty()) expected += ',';
        expected += std::to_string(id);
    }
    EXPECT_EQ(ok(app->eval("fired.join()")), expected);
}

// The entries of fired one-shots are kept and reused for the timers set next, past the number
// kept: every timer set again fires once, under its own id and with its own delay.
TEST(MiniApp, TimersSetAfterAFrameOfManyOneShotsFireOnceEach)
{
    auto app = ready_app();
    Instant t0 = Clock::now();
    app->set_clock(t0);
    ok(app->eval("var fired = {}, count = 0;"
                 "globalThis.__trigger_timer = function (id) { count++;"
                 "  fired[id] = (fired[id] || 0) + 1; };"
                 "function arm(from, to) { for (var i = from; i <= to; i++)"
                 "  __native_set_timer(String(i), '0', 'false'); }"));
    ok(app->eval("arm(1, 5000)"));
    EXPECT_TRUE(app->update().is_ok());
    // The clock is pinned and does not move, so these are two frames at the same instant; the
    // count must be exactly 5000 after both.
    EXPECT_TRUE(app->update().is_ok());
    EXPECT_EQ(ok(app->eval("count")), "5000");
    EXPECT_TRUE(app->timers().empty());
    // Old ids and new ones; 3000 set twice, the later delay standing.
    ok(app->eval("arm(2501, 7500); __native_set_timer('3000', '100', 'false')"));
    EXPECT_TRUE(app->update().is_ok());
    EXPECT_TRUE(app->update().is_ok());
    // The second batch sets 5000 timers, but 3000 now waits for its new delay, so 4999 fire and
    // 5000 + 4999 = 9999.
    EXPECT_EQ(ok(app->eval("count")), "9999");
    ASSERT_EQ(app->timers().size(), 1u);
    EXPECT_EQ(app->timers().count(3000), 1u);
    EXPECT_EQ(app->timers().at(3000).delay_ms, 100u);
    app->set_clock(t0 + std::chrono::milliseconds(100));
    EXPECT_TRUE(app->update().is_ok());
    EXPECT_EQ(ok(app->eval("count")), "10000");
    // Ids 1 to 7500 have fired. 1 and 7500 were in one batch each, 2501 and 3000 in both, so their
    // counts are 1, 1, 2 and 2.
    EXPECT_EQ(ok(app->eval("[Object.keys(fired).length, fired[1], fired[2501], fired[3000],"
                           " fired[7500]].join()")),
        "7500,1,2,2,1");
    EXPECT_TRUE(app->timers().empty());
}

// Returns the whole file byte for byte; a file that cannot be opened gives an empty string, which
// fails the comparisons below.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

TEST(MiniApp, StorageSurvivesARestartInItsOwnFile)
{
    TempDir dir;
    // Storage files go under the temporary directory, so the test leaves the user's own data
    // alone.
    set_data_dir(dir.path / "data");
    fs::create_directories(dir.path / "one/demo");
    fs::create_directories(dir.path / "two/demo");
    package::assets::set_app_root(dir.path / "one/demo");
    // Taken while the first root is current and kept, so the same file can be checked after the
    // root has changed.
    fs::path file = js::storage_file::path_for_root(dir.path / "one/demo");
    {
        auto app = ready_app();
        ok(app->eval("__native_storage_set('k', 'v'); __native_storage_set('j', '1')"));
        // The file is up to date as soon as the eval returns, with no update() or shutdown needed.
        // Removing a key that does not exist, just below, is harmless.
        EXPECT_EQ(read_file(file), R"({"j":"1","k":"v"})");
        ok(app->eval("__native_storage_remove('j'); __native_storage_remove('absent')"));
        EXPECT_EQ(read_file(file), R"({"k":"v"})");
    }
    {
        // The first app is gone by now, so the value can only have come from the file.
        auto again = ready_app();
        EXPECT_EQ(ok(again->eval("__native_storage_get('k')")), "v");
        // A project with the same folder name elsewhere keeps its own table.
        package::assets::set_app_root(dir.path / "two/demo");
        auto other = ready_app();
        EXPECT_EQ(ok(other->eval("__native_storage_get('k')")), "");
        ok(other->eval("__native_storage_set('x', 'y')"));
        // The first app keeps writing where it started, though the root has moved on.
        ok(again->eval("__native_storage_clear()"));
        // An emptied table is written as {} rather than the file being deleted. The other
        // project's file, checked next, keeps its own entry.
        EXPECT_EQ(read_file(file), "{}");
        EXPECT_EQ(
            read_file(js::storage_file::path_for_root(dir.path / "two/demo")), R"({"x":"y"})");
    }
    package::assets::set_app_root({});
    // Both settings are put back before `dir` deletes the directory they pointed into.
    set_data_dir({});
}

} // namespace
} // namespace zrv::runtime

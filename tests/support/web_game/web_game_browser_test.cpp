// The web game mode in a real browser: the demo package run through the local server in
// headless Chromium, the page's hostile neighbours refused, and no browser left behind.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/game/engine/game_engine.h"
#include "engine/game/engine/game_options.h"
#include "engine/game/web/resource.h"
#include "tests/support/net_peers/http_peer.h"
#include "tests/support/net_peers/ws_peer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/web_game/web_game_driver.h"

namespace fs = std::filesystem;
using zrv::test_support::WebGameDriver;

namespace {

zrv::JsonValue J(const char* text)
{
    return zrv::json::parse(text).value();
}

const fs::path kDemo = fs::path(ZRV_FIXTURES_DIR) / "games/web_demo";

// Processes whose command line mentions `needle` (procfs).
int processes_mentioning(const std::string& needle)
{
    int count = 0;
    DIR* dir = ::opendir("/proc");
    if (!dir) return 0;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline", std::ios::binary);
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmdline.find(needle) != std::string::npos) ++count;
    }
    ::closedir(dir);
    return count;
}

// One raw request to the server; the status line of the answer.
std::string raw_status(uint16_t port, const std::string& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return "connect failed";
    }
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, size_t(n));
    ::close(fd);
    return answer.substr(0, answer.find("\r\n"));
}

// The demo game with its data under `data`, its launch query naming the two peers.
WebGameDriver::Options demo_options(
    const fs::path& data, const zrv::test::HttpPeer& http, const zrv::test::WsPeer& ws)
{
    WebGameDriver::Options o;
    o.package = kDemo;
    o.data = data;
    o.options_json = "{\"appId\":\"web-demo\",\"launchOptions\":{\"query\":{\"http\":\""
        + http.base() + "\",\"ws\":\"" + ws.base() + "\"}}}";
    return o;
}

class WebGameBrowser : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!zrv::game::web::HeadlessBrowser::browser_path()) GTEST_SKIP() << "no Chromium";
    }
};

TEST_F(WebGameBrowser, EvaluatesInAFreshPage)
{
    auto browser = zrv::game::web::HeadlessBrowser::launch(320, 480, 1.0f);
    ASSERT_TRUE(browser.is_ok()) << browser.error().message;
    auto v = browser.value()->eval("1+1");
    ASSERT_TRUE(v.is_ok()) << v.error().message;
    EXPECT_EQ(v.value(), 2);
    auto thrown = browser.value()->eval("(function(){ throw new Error('boom'); })()");
    ASSERT_TRUE(thrown.is_error());
    EXPECT_NE(thrown.error().message.find("页面里抛错：Error: boom"), std::string::npos);
    auto settled = browser.value()->eval("Promise.resolve(7)");
    ASSERT_TRUE(settled.is_ok());
    EXPECT_EQ(settled.value(), 7);

    const std::string profile = browser.value()->profile().string();
    EXPECT_GT(processes_mentioning(profile), 0);
    browser.value().reset();
    EXPECT_EQ(processes_mentioning(profile), 0);
    EXPECT_FALSE(fs::exists(profile));
}

// Loopback connections that never send a byte, opened while the game runs, hold no worker:
// the page loads again and runs as without them.
TEST_F(WebGameBrowser, IdleConnectionsLeaveThePageServed)
{
    zrv::test::HttpPeer http;
    zrv::test::WsPeer ws;
    zrv::test_support::TempFolder data("zrv-wg-idle");
    auto started = WebGameDriver::start(demo_options(data.path(), http, ws));
    ASSERT_TRUE(started.is_ok()) << started.error().message;
    WebGameDriver& d = *started.value();
    ASSERT_TRUE(d.wait_for("window.__demo && __demo.frames >= 3"));
    std::vector<int> idle;
    for (int i = 0; i < 9; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(d.server().port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        idle.push_back(fd);
    }
    ASSERT_TRUE(d.reload().is_ok());
    EXPECT_TRUE(d.wait_for("window.__demo && __demo.frames >= 3", std::chrono::seconds(20)));
    for (int fd : idle)
        ::close(fd);
}

TEST_F(WebGameBrowser, RunsTheDemoGame)
{
    zrv::test::HttpPeer http;
    zrv::test::WsPeer ws;
    zrv::test_support::TempFolder data("zrv-wg-browser");
    auto started = WebGameDriver::start(demo_options(data.path(), http, ws));
    ASSERT_TRUE(started.is_ok()) << started.error().message;
    WebGameDriver& d = *started.value();

    ASSERT_TRUE(d.wait_for("window.__demo && __demo.frames >= 3")) << [&] {
        std::string all;
        for (const auto& e : d.events())
            all += e + "\n";
        return all;
    }();
    EXPECT_TRUE(d.wait_event("started"));
    EXPECT_TRUE(d.wait_event("firstFrame"));
    EXPECT_EQ(d.eval("__demo.runs").value(), 1);

    // The screen canvas fills the view; a tap reaches the game at its point and is drawn there.
    EXPECT_EQ(d.eval("[__wgMainCanvas().width, __wgMainCanvas().height]").value(), J("[360,640]"));
    ASSERT_TRUE(d.tap(120, 300).is_ok());
    ASSERT_TRUE(d.wait_for("__demo.touches.length === 1"));
    EXPECT_EQ(d.eval("__demo.touches[0]").value(), J("[120,300]"));
    EXPECT_EQ(
        d.eval("Array.from(__wgMainCanvas().getContext('2d').getImageData(120, 300, 1, 1).data)")
            .value(),
        J("[239,68,68,255]"));

    // The toast is up without a mask; the modal escapes its title and answers through the page.
    EXPECT_EQ(d.eval("document.querySelector('.__wg_tip').textContent").value(), "你好");
    ASSERT_TRUE(d.eval("__demo.openModal(), 1").is_ok());
    EXPECT_EQ(
        d.eval("document.querySelector('.__wg_modal .t').textContent").value(), "<b>标题</b>");
    const zrv::JsonValue button = d.eval("(function(){ var r = document.querySelector('.__wg_btn')"
                                         ".getBoundingClientRect(); return [r.x + r.width / 2, "
                                         "r.y + r.height / 2]; })()")
                                      .value();
    ASSERT_TRUE(d.tap(button[0].get<float>(), button[1].get<float>()).is_ok());
    EXPECT_TRUE(d.wait_for("__demo.modal === true"));
    // The modal's mask kept that tap from the game.
    EXPECT_EQ(d.eval("__demo.touches.length").value(), 1);

    // Network through the engine, WebSocket and worker in the browser, Brotli WebAssembly.
    EXPECT_TRUE(d.wait_for("__demo.reply && __demo.reply.ok === true"))
        << d.eval("JSON.stringify(__demo.reply)").value();
    EXPECT_TRUE(d.wait_for("__demo.ws === 'ping'")) << d.eval("String(__demo.ws)").value();
    EXPECT_TRUE(d.wait_for("__demo.worker === 40"));
    EXPECT_TRUE(d.wait_for("__demo.wasm === 5")) << d.eval("String(__demo.wasm)").value();
    // The console line comes through the host's events, which may trail the page's state.
    EXPECT_TRUE(d.wait_event_text("request ok"));

    // Sound: the inner-audio native fetches and decodes the package file in the browser and
    // reports through __resolveAudio; a missing file is error 10003.
    ASSERT_TRUE(d.eval("window.__heard = []; window.__resolveAudio = function (id, type, json) { "
                       "__heard.push(id + ':' + type + (type === 'error' ? ':' + "
                       "JSON.parse(json).errCode : '')); }; "
                       "__native_audio('create', '1', ''); __native_audio('set', '1', "
                       "'{\"src\":\"beep.wav\"}'); "
                       "__native_audio('play', '1', ''); __native_audio('create', '2', ''); "
                       "__native_audio('set', '2', '{\"src\":\"missing.wav\"}'); 1")
                    .is_ok());
    EXPECT_TRUE(
        d.wait_for("__heard.indexOf('1:play') >= 0 && __heard.indexOf('2:error:10003') >= 0"))
        << d.eval("JSON.stringify(__heard)").value();
    EXPECT_EQ(d.eval("JSON.parse(__native_audio('state', '1', '')).duration").value(), 0.1);

    // The debug panel lists what was logged before it was switched on.
    ASSERT_TRUE(
        d.eval("__wgDebug(true, true), document.querySelector('.__wg_dbtn').click(), 1").is_ok());
    EXPECT_EQ(d.eval("__wgDebugState().open").value(), true);
    EXPECT_EQ(d.eval("document.querySelectorAll('.__wg_drow').length > 0").value(), true);

    // Storage written by the first run is there after a reload.
    ASSERT_TRUE(d.reload().is_ok());
    EXPECT_TRUE(d.wait_for("window.__demo && __demo.runs === 2"));
}

TEST_F(WebGameBrowser, RefusesEverythingButItsOwnPage)
{
    zrv::test_support::TempFolder data("zrv-wg-hostile");
    zrv::test_support::TempFolder outside("zrv-wg-outside");
    std::ofstream(outside.path() / "secret.txt") << "secret";
    // A package with a link leading out of it.
    zrv::test_support::TempFolder pkg("zrv-wg-pkg");
    fs::copy(kDemo, pkg.path() / "demo", fs::copy_options::recursive);
    fs::create_symlink(outside.path() / "secret.txt", pkg.path() / "demo/link.txt");
    WebGameDriver::Options o;
    o.package = pkg.path() / "demo";
    o.data = data.path();
    auto started = WebGameDriver::start(o);
    ASSERT_TRUE(started.is_ok()) << started.error().message;
    WebGameDriver& d = *started.value();
    ASSERT_TRUE(d.wait_for("window.__demo && __demo.frames >= 1"));
    const uint16_t port = d.server().port();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string cookie = "Cookie: wg=" + d.server().token() + "\r\n";

    struct Case {
        const char* what;
        std::string request;
        const char* status;
    };
    const Case cases[] = {
        { "no cookie", "GET /game.json HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 403 ERR" },
        { "foreign origin",
            "POST /__wg/sync HTTP/1.1\r\n" + host + cookie
                + "Origin: http://evil.example\r\nContent-Length: 0\r\n\r\n",
            "HTTP/1.1 403 ERR" },
        { "wrong host", "GET /game.json HTTP/1.1\r\nHost: evil.example\r\n" + cookie + "\r\n",
            "HTTP/1.1 403 ERR" },
        { "own page", "GET /game.json HTTP/1.1\r\n" + host + cookie + "\r\n", "HTTP/1.1 200 OK" },
        { "dot dot", "GET /../secret.txt HTTP/1.1\r\n" + host + cookie + "\r\n",
            "HTTP/1.1 404 ERR" },
        { "encoded dot dot", "GET /%2e%2e/secret.txt HTTP/1.1\r\n" + host + cookie + "\r\n",
            "HTTP/1.1 404 ERR" },
        { "link out", "GET /link.txt HTTP/1.1\r\n" + host + cookie + "\r\n", "HTTP/1.1 404 ERR" },
        { "proxy to loopback",
            "GET /__wg/proxy?u=http%3A%2F%2F127.0.0.1%3A" + std::to_string(port)
                + "%2Fgame.json HTTP/1.1\r\n" + host + cookie + "\r\n",
            "HTTP/1.1 404 ERR" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(raw_status(port, c.request), c.status) << c.what;
    // The page itself reaches its files through the same server.
    EXPECT_EQ(d.eval("fetch('/game.json').then(r => r.status)").value(), 200);
}

} // namespace

namespace {

// Plus mode: the page's encoder against the replay side's decoder, and a batch carried out
// by the renderer behind the local server.
TEST_F(WebGameBrowser, PlusModeCallStream)
{
    zrv::test_support::TempFolder data("zrv-wg-plus");
    zrv::test_support::TempFolder pkg("zrv-wg-plus-pkg");
    std::ofstream(pkg.path() / "game.json") << R"({"iOSHighPerformance+":true})";
    std::ofstream(pkg.path() / "game.js") << "";
    WebGameDriver::Options o;
    o.package = pkg.path();
    o.data = data.path();
    o.options_json = R"({"remote":true})";
    o.width = 200;
    o.height = 120;
    auto started = WebGameDriver::start(o);
    ASSERT_TRUE(started.is_ok()) << started.error().message;
    WebGameDriver& d = *started.value();
    ASSERT_TRUE(d.wait_for("typeof __wgrEncodeRecord === 'function'"));

    // Every kind of value, encoded in the browser and decoded by a replay-only engine whose
    // __game_2d describes what it received.
    auto bytes = d.eval(R"(Array.from(__wgrEncodeRecord(1, [undefined, null, false, true, 7,
        -2147483648, -0, 0.5, 2147483648, NaN, 'abc', 'é' + 'x'.repeat(300), 'a'.repeat(255),
        new Uint8ClampedArray([1, 2, 255]), new Float32Array(new ArrayBuffer(7), 0, 1),
        new Uint8Array([9, 8, 7, 6]).subarray(1, 3), new DataView(new ArrayBuffer(2)),
        [1, [2, 'x']], {a: [1, {b: null}]}, new ArrayBuffer(3)], true)))");
    ASSERT_TRUE(bytes.is_ok()) << bytes.error().message;
    std::vector<uint8_t> batch;
    for (const auto& b : bytes.value())
        batch.push_back(b.get<uint8_t>());
    auto engine = zrv::game::GameEngine::create(pkg.path(), data.path() / "replay", 200, 120,
        zrv::game::GameOptions::from_json(R"({"remote":true})").value(), 1.0f);
    ASSERT_TRUE(engine.is_ok()) << engine.error().message;
    ASSERT_TRUE(
        engine.value()
            ->eval("globalThis.__game_2d = function () { return Array.prototype.map.call("
                   "arguments, function (a) { var t = a instanceof ArrayBuffer ? "
                   "'ArrayBuffer' : ArrayBuffer.isView(a) ? a.constructor.name : typeof a; "
                   "var v = ArrayBuffer.isView(a) ? Array.from(a) : a instanceof ArrayBuffer "
                   "? a.byteLength : typeof a === 'string' ? a.length + ':' + a.charAt(0) : "
                   "Object.is(a, -0) ? '-0' : a; return t + ' ' + JSON.stringify(v); "
                   "}).join(' | '); }; 1")
            .is_ok());
    const auto out = engine.value()->replay(batch);
    ASSERT_TRUE(out.result);
    const std::string reply
        = d.eval("__wgrReadReply(" + zrv::json::write(zrv::JsonValue(*out.result)) + ")")
              .value()
              .get<std::string>();
    EXPECT_EQ(reply,
        "undefined undefined | object null | boolean false | boolean true | number 7 | "
        "number -2147483648 | number 0 | number 0.5 | number 2147483648 | number null | "
        "string \"3:a\" | string \"301:é\" | string \"255:a\" | Uint8Array [1,2,255] | "
        "Float32Array [0] | Uint8Array [8,7] | Uint8Array [0,0] | object [1,[2,\"x\"]] | "
        "object {\"a\":[1,{\"b\":null}]} | ArrayBuffer 3");

    // Page object numbers count up from 0x6A5A0001 without a request; a deleted one is handed
    // out again, a number deleted twice only once.
    EXPECT_EQ(
        d.eval("(function () { var o = __wgBoot.glOps, c = o.indexOf('createBuffer'), "
               "x = o.indexOf('deleteBuffer'); var a = __game_gl(5, c), b = __game_gl(5, c); "
               "__game_gl(5, x, a); __game_gl(5, x, a); var e = __game_gl(5, c), f = "
               "__game_gl(5, c); return [a, b, e, f].map(function (n) { return n - 0x6A5A0000; "
               "}); })()")
            .value(),
        J("[1,2,1,3]"));

    // Texture uploads from a large heap send only the bytes they read: 4 x 4 RGBA bytes, and
    // with a row length of 8 three whole rows and one short one.
    const std::string upload = "__wgrTrimForTest('_texImage2D', [0, 0, 0x0DE1, 0, 0x1908, 4, 4, 0, "
                               "0x1908, 0x1401, new Uint8Array(1 << 20)], STORE)[10].length";
    auto with_store = [&](const std::string& store) {
        std::string text = upload;
        text.replace(text.find("STORE"), 5, store);
        return d.eval(text).value();
    };
    EXPECT_EQ(with_store("{}"), 64);
    EXPECT_EQ(with_store("{3314: 8}"), 112);
    EXPECT_EQ(with_store("{3317: 8}"), 64);

    // Through the server: the screen canvas's size comes back from the renderer, and a batch of
    // the present marker alone is carried out without a reply.
    EXPECT_EQ(
        d.eval("JSON.stringify(__wgrRecord(2, [], true, 'canvas_new'))").value(), "[0,200,120,1]");
    EXPECT_EQ(d.eval("__wgrFlush(true), __wgrStats().batches > 0").value(), true);
    ASSERT_NE(d.server().renderer(), nullptr);
    const auto empty = d.server().renderer()->replay({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->calls, 0u);
    EXPECT_FALSE(empty->reply);
    EXPECT_EQ(empty->flags(), 0u);
    const auto marker = d.server().renderer()->replay({ 0xF0, 0, 0, 0 });
    ASSERT_TRUE(marker);
    EXPECT_TRUE(marker->frame_ended);
    EXPECT_FALSE(marker->reply);
    const auto picture = d.server().renderer()->frame();
    EXPECT_EQ(picture.width * picture.height * 4, picture.rgba.size());
}

} // namespace

namespace {

// The plus mode draws nothing in the page; the replay's picture is the one the browser's own
// canvas draws in the normal mode. Tolerance: the mean difference per channel stays below
// 1.5 and 99 % of the channel values differ by at most 16 (antialiased edges of the circle and
// the stroke may round differently).
TEST_F(WebGameBrowser, PlusModeReplaysWhatTheNormalPageDraws)
{
    const fs::path fixture = fs::path(ZRV_FIXTURES_DIR) / "games/web_plus_2d";
    std::vector<uint8_t> normal;
    {
        zrv::test_support::TempFolder data("zrv-wg-normal");
        WebGameDriver::Options o;
        o.package = fixture;
        o.data = data.path();
        o.width = 200;
        o.height = 120;
        auto started = WebGameDriver::start(o);
        ASSERT_TRUE(started.is_ok()) << started.error().message;
        WebGameDriver& d = *started.value();
        ASSERT_TRUE(d.wait_for("window.__plus && __plus.imageLoaded && __plus.frames >= 3"));
        auto pixels = d.eval(
            "Array.from(__wgMainCanvas().getContext('2d').getImageData(0, 0, 200, 120).data)");
        ASSERT_TRUE(pixels.is_ok());
        for (const auto& v : pixels.value())
            normal.push_back(v.get<uint8_t>());
    }
    zrv::test_support::TempFolder data("zrv-wg-plus2d");
    WebGameDriver::Options o;
    o.package = fixture;
    o.data = data.path();
    o.options_json = R"({"remote":true})";
    o.width = 200;
    o.height = 120;
    auto started = WebGameDriver::start(o);
    ASSERT_TRUE(started.is_ok()) << started.error().message;
    WebGameDriver& d = *started.value();
    // The image loads on the replay side; its completion reaches the page as a script.
    ASSERT_TRUE(d.wait_for("window.__plus && __plus.imageLoaded"));
    const int loaded_at = d.eval("__plus.frames").value().get<int>();
    ASSERT_TRUE(d.wait_for("__plus.frames >= " + std::to_string(loaded_at + 10)));
    EXPECT_EQ(d.eval("document.querySelectorAll('canvas').length").value(), 0);

    // Steady frames need no synchronous round trip.
    const std::string sync_calls
        = "Object.values(__wgrStats().calls).reduce(function (n, c) { return n + c.n; }, 0)";
    const int before = d.eval(sync_calls).value().get<int>();
    const int frames = d.eval("__plus.frames").value().get<int>();
    ASSERT_TRUE(
        d.wait_for("__plus.frames >= " + std::to_string(frames + 120), std::chrono::seconds(30)));
    EXPECT_EQ(d.eval(sync_calls).value().get<int>(), before)
        << d.eval("JSON.stringify(__wgrStats())").value();

    const auto picture = d.server().renderer()->frame();
    ASSERT_EQ(picture.width, 200u);
    ASSERT_EQ(picture.height, 120u);
    ASSERT_EQ(picture.rgba.size(), normal.size());
    double total = 0;
    size_t close = 0;
    for (size_t i = 0; i < normal.size(); ++i) {
        const int diff = std::abs(int(normal[i]) - int(picture.rgba[i]));
        total += diff;
        close += diff <= 16 ? 1 : 0;
    }
    EXPECT_LT(total / double(normal.size()), 1.5);
    EXPECT_GE(double(close) / double(normal.size()), 0.99);
    // A flat area and the half-transparent overlap, exactly.
    auto at = [&](const std::vector<uint8_t>& p, int x, int y) {
        const size_t i = size_t(y * 200 + x) * 4;
        return std::vector<int> { p[i], p[i + 1], p[i + 2] };
    };
    EXPECT_EQ(at(picture.rgba, 30, 30), at(normal, 30, 30));
    EXPECT_EQ(at(picture.rgba, 150, 20), at(normal, 150, 20));
    EXPECT_EQ(at(picture.rgba, 168, 18), (std::vector<int> { 124, 58, 237 }));
}

} // namespace

namespace {

// WebGL in plus mode: the program queries are answered from the page's caches, steady frames
// make no synchronous round trip, and the replayed triangle is the browser's (each channel
// within 2 at the centre and in the cleared corner).
TEST_F(WebGameBrowser, PlusModeWebGl)
{
    const fs::path fixture = fs::path(ZRV_FIXTURES_DIR) / "games/web_plus_webgl";
    zrv::JsonValue normal;
    {
        zrv::test_support::TempFolder data("zrv-wg-gl-normal");
        WebGameDriver::Options o;
        o.package = fixture;
        o.data = data.path();
        o.width = 200;
        o.height = 120;
        auto started = WebGameDriver::start(o);
        ASSERT_TRUE(started.is_ok()) << started.error().message;
        ASSERT_TRUE(started.value()->wait_for("window.__gl && __gl.pixels"));
        normal = started.value()->eval("__gl.pixels").value();
    }
    zrv::test_support::TempFolder data("zrv-wg-gl-plus");
    WebGameDriver::Options o;
    o.package = fixture;
    o.data = data.path();
    o.options_json = R"({"remote":true})";
    o.width = 200;
    o.height = 120;
    auto started = WebGameDriver::start(o);
    ASSERT_TRUE(started.is_ok()) << started.error().message;
    WebGameDriver& d = *started.value();
    ASSERT_TRUE(d.wait_for("window.__gl && __gl.frames >= 5"));
    EXPECT_EQ(d.eval("__gl.linked").value(), true);
    const std::string stats = "JSON.stringify(__wgrStats().calls)";
    const std::string before = d.eval(stats).value().get<std::string>();
    // One program-information round trip answered the link status.
    EXPECT_NE(before.find("\"__wgrProgramInfo\":{\"n\":1"), std::string::npos) << before;
    EXPECT_EQ(before.find("getProgramParameter"), std::string::npos) << before;
    const int frames = d.eval("__gl.frames").value().get<int>();
    ASSERT_TRUE(
        d.wait_for("__gl.frames >= " + std::to_string(frames + 120), std::chrono::seconds(30)));
    EXPECT_EQ(d.eval(stats).value().get<std::string>(), before);

    const auto picture = d.server().renderer()->frame();
    ASSERT_EQ(picture.width, 200u);
    ASSERT_EQ(picture.height, 120u);
    auto at = [&](int x, int y_from_bottom) {
        const size_t i = size_t((119 - y_from_bottom) * 200 + x) * 4;
        return std::vector<int> { picture.rgba[i], picture.rgba[i + 1], picture.rgba[i + 2] };
    };
    const std::vector<int> centre = at(100, 60);
    const std::vector<int> corner = at(2, 2);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(centre[c], normal[c].get<int>(), 2) << c;
        EXPECT_NEAR(corner[c], normal[4 + c].get<int>(), 2) << c;
    }
}

} // namespace

namespace {

// The phone transports, with their host objects injected before the page's scripts run: the
// bridge sends calls and posts through them and does not poll the server.
TEST_F(WebGameBrowser, PhoneTransports)
{
    struct Case {
        const char* name;
        const char* inject;
        const char* check;
        const char* expected;
        fs::path game = kDemo;
        const char* ready = "typeof __wgSync === 'function' && !!window.__demo";
        const char* options = "{}";
    };
    const Case cases[] = {
        { "android",
            "window.__wgAndroid = { calls: [], posts: [], call: function (m) { this.calls.push(m); "
            "return 'answer'; }, post: function (m) { this.posts.push(m); } };",
            "JSON.stringify([__wgIsAndroid, __wgIOS, __wgSync('x', [1]), __wgAndroid.calls[0], "
            "__wgAndroid.posts.indexOf(JSON.stringify({n: 'host_event', a: "
            "['{\"type\":\"started\"}']})) >= 0, "
            "typeof __native_fs_raw])",
            R"([true,false,"answer","{\"n\":\"x\",\"a\":[1]}",true,"function"])" },
        { "ios",
            "window.webkit = { messageHandlers: { wg: { posted: [], postMessage: function (m) { "
            "this.posted.push(m); } } } }; window.prompt = function (title, text) { "
            "window.__prompted = [title, text]; return null; };",
            "JSON.stringify([__wgIOS, __wgIsAndroid, __wgSync('y'), __prompted, "
            "webkit.messageHandlers.wg.posted.length > 0, typeof __native_fs_raw])",
            R"([true,false,"",["__wg","{\"n\":\"y\",\"a\":[]}"],true,"undefined"])" },
        // Plus mode on a phone: presented batches wait for the host's acknowledgements; two
        // unacknowledged ones hold the frame loop back, for at most 500 ms after the last
        // acknowledgement. The page clock is pinned so the check reads no real time.
        { "android_plus",
            "window.__wgAndroid = { rposted: 0, call: function () { return 'null'; }, "
            "post: function () {}, rcall: function () { return 'null'; }, "
            "rpost: function () { this.rposted += 1; } };",
            "(function () { var t = 1000; performance.now = function () { return t; }; "
            "var before = __wgAndroid.rposted; "
            "for (var i = 0; i < 1000; i++) __wgrAck(); var r = [__wgrBusy()]; "
            "__wgrFlush(true); r.push(__wgrBusy()); __wgrFlush(true); r.push(__wgrBusy()); "
            "__wgrAck(); r.push(__wgrBusy()); __wgrFlush(true); r.push(__wgrBusy()); "
            "t = 1500; r.push(__wgrBusy()); t = 1501; r.push(__wgrBusy()); "
            "__wgrFlush(true); r.push(__wgrBusy(), __wgAndroid.rposted - before); "
            "return JSON.stringify(r); })()",
            "[false,false,true,false,true,true,false,false,4]",
            fs::path(ZRV_FIXTURES_DIR) / "games/web_plus_2d",
            "typeof __wgrBusy === 'function' && typeof __wgrAck === 'function'",
            R"({"remote":true})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zrv::test_support::TempFolder data("zrv-wg-phone");
        auto game = zrv::game::web::WebGame::create(c.game, data.path().string(), 360, 640,
            zrv::game::GameOptions::from_json(c.options).value(), 1.0f);
        ASSERT_TRUE(game.is_ok());
        auto server = zrv::game::web::DevServer::start(game.release_value(), nullptr);
        ASSERT_TRUE(server.is_ok());
        auto browser = zrv::game::web::HeadlessBrowser::launch(360, 640, 1.0f);
        ASSERT_TRUE(browser.is_ok()) << browser.error().message;
        auto& b = *browser.value();
        ASSERT_TRUE(b.send("Page.enable", zrv::JsonValue::object()).is_ok());
        ASSERT_TRUE(b.send("Page.addScriptToEvaluateOnNewDocument",
                         zrv::JsonValue { { "source", c.inject } })
                        .is_ok());
        ASSERT_TRUE(b.navigate(server.value()->url()).is_ok());
        zrv::JsonValue answer;
        for (int i = 0; i < 500; ++i) {
            auto ready = b.eval(c.ready);
            if (ready.is_ok() && ready.value() == true) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        auto v = b.eval(c.check);
        ASSERT_TRUE(v.is_ok()) << v.error().message;
        EXPECT_EQ(v.value(), c.expected);
    }
}

} // namespace

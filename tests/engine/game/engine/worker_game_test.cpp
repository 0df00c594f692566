#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/game/engine/game_engine.h"
#include "engine/game/engine/game_options.h"
#include "engine/json/json.h"
#include "fuzz/worker_codec/worker_codec_fuzz.h"

namespace zrv::game {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The worker fixture game in a fresh folder, with the core module beside it for the worker's
// own WebAssembly and a link out of the workers folder.
struct WorkerGame {
    fs::path root;
    std::unique_ptr<GameEngine> engine;
    uint64_t clock_us { 0 };
    std::vector<std::string> logs;

    WorkerGame()
    {
        static int serial = 0;
        root = fs::temp_directory_path()
            / ("zrv-worker-game-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::remove_all(root);
        fs::create_directories(root);
        fs::copy(fs::path(ZRV_FIXTURES_DIR) / "games" / "worker", root / "game",
            fs::copy_options::recursive);
        fs::copy_file(fs::path(ZRV_WASM_BUILD_DIR) / "core.wasm", root / "game" / "core.wasm");
        std::ofstream(root / "outside.js") << "worker.postMessage('escaped');";
        fs::create_symlink(root / "outside.js", root / "game" / "workers" / "link.js");
        auto options = GameOptions::from_json(R"({"fixedClock":true,"appId":"worker"})");
        auto made = GameEngine::create(
            root / "game", root / "data", 375, 667, options.release_value(), 2.0f);
        EXPECT_TRUE(made.is_ok()) << (made.is_error() ? made.error().message : "");
        if (made.is_ok()) engine = made.release_value();
    }
    ~WorkerGame()
    {
        engine.reset();
        // Every worker thread of the test ends before the next test counts them.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (GameEngine::live_worker_threads() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(GameEngine::live_worker_threads(), 0u);
        fs::remove_all(root);
    }

    std::string eval(std::string_view script)
    {
        auto r = engine->eval(script);
        EXPECT_TRUE(r.is_ok()) << script << ": " << (r.is_error() ? r.error().message : "");
        return r.is_ok() ? r.value() : "<error>";
    }
    void pump()
    {
        clock_us += 16667;
        engine->pump_ex(clock_us);
        while (auto event = engine->poll_event()) {
            auto parsed = json::parse(*event);
            if (parsed.is_ok() && parsed.value().value("type", "") == "log")
                logs.push_back(parsed.value().value("text", ""));
        }
    }
    // Pumps until `done` holds, as the worker thread answers; fails after ten seconds.
    bool pump_until(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pump();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    size_t seen() { return std::stoul(eval("String(seen.length)")); }
    bool wait_seen(size_t count)
    {
        return pump_until([&] { return seen() >= count; });
    }
    bool logged(std::string_view text) const
    {
        for (const std::string& line : logs)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST(GameWorker, ScriptPathsFollowTheWorkersFolder)
{
    WorkerGame game;
    ASSERT_TRUE(game.engine);
    struct Case {
        const char* path;
        const char* error;
    };
    const Case cases[] = {
        { "workers/index", "" },
        { "/workers/index.js", "" },
        { "./workers/index.js", "" },
        { "other/a.js", "createWorker:fail 脚本 other/a.js 不在 workers 目录 workers 里" },
        { "workers/../game.js", "createWorker:fail 脚本不存在：workers/../game.js" },
        { "workers/./index.js", "createWorker:fail 脚本不存在：workers/./index.js" },
        { "workers/missing.js", "createWorker:fail 脚本不存在：workers/missing.js" },
        { "workers/link.js", "createWorker:fail 脚本不存在：workers/link.js" },
        { "workers/lib", "createWorker:fail 脚本不存在：workers/lib" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string got = game.eval(std::string("(function () { try { start('") + c.path
            + "'); return ''; } catch (e) { return e.message; } })()");
        EXPECT_EQ(got, c.error);
    }
    // The three good paths started the same script; each start ended the one before it, so
    // only the last one is heard: the module that does not parse, then the entry's message.
    ASSERT_TRUE(game.wait_seen(2));
    EXPECT_EQ(game.eval("JSON.stringify(seen[1])"), R"({"message":{"ready":true,"twice":42}})");
    EXPECT_EQ(game.eval("/SyntaxError/.test(seen[0].error)"), "true");
    EXPECT_TRUE(game.logged("[worker][warn] ⚠ 同时只能有一个 Worker：先 terminate 旧的再建新的"));
    EXPECT_TRUE(game.pump_until([] { return GameEngine::live_worker_threads() == 1; }));
    EXPECT_FALSE(game.logged("escaped"));
}

TEST(GameWorker, MessagesComeBackAsSent)
{
    WorkerGame game;
    ASSERT_TRUE(game.engine);
    game.eval("start('workers/index')");
    ASSERT_TRUE(game.wait_seen(2));
    // The broken module was reported to onError and the others still defined.
    game.eval(R"(
        var buffer = new ArrayBuffer(16);
        var bytes = new Uint8Array(buffer);
        bytes[3] = 7;
        var floats = new Float32Array(buffer, 8, 2);
        var key = { k: 1 };
        function Point() { this.x = 1; }
        Point.prototype.y = 2;
        var sent = { nan: NaN, neg: -0, undef: undefined, big: -(2n ** 70n), date: new Date(5),
            re: /a+b/gi, map: new Map([[key, 'v']]), keyAgain: key, set: new Set([1, 'a']),
            bytes: bytes, floats: floats, type: new TypeError('t'), odd: Object.assign(new Error('o'), { name: 'Odd' }),
            point: new Point(), list: [1, , 3], inf: -Infinity };
        sent.self = sent;
        post({ cmd: 'echo', value: sent });
    )");
    ASSERT_TRUE(game.wait_seen(3));
    const std::string checks = game.eval(R"(
        (function () {
          var got = seen.filter(function (s) { return s.message && s.message.nan !== undefined; })[0].message;
          var errors = seen.filter(function (s) { return s.error; });
          var mapKey = got.map.keys().next().value;
          return JSON.stringify([
            Number.isNaN(got.nan), Object.is(got.neg, -0), 'undef' in got && got.undef === undefined,
            got.big === -(2n ** 70n), got.date instanceof Date && got.date.getTime() === 5,
            got.re instanceof RegExp && got.re.source === 'a+b' && got.re.flags === 'gi',
            mapKey === got.keyAgain && got.map.get(mapKey) === 'v', got.set.has('a') && got.set.size === 2,
            got.bytes.buffer === got.floats.buffer && got.bytes[3] === 7 && got.floats.byteOffset === 8 && got.floats.length === 2,
            got.type instanceof TypeError && got.type.message === 't', got.odd.constructor === Error && got.odd.message === 'o',
            Object.getPrototypeOf(got.point) === Object.prototype && got.point.x === 1 && !('y' in got.point),
            got.list.length === 3 && 1 in got.list && got.list[1] === undefined, got.inf === -Infinity,
            got.self === got,
            errors.length === 1 && /SyntaxError/.test(errors[0].error)
          ]);
        })()
    )");
    EXPECT_EQ(checks,
        "[true,true,true,true,true,true,true,true,true,true,true,true,true,true,true,true]");

    // Transfer detaches the sender's buffer, both ways; a buffer only in the transfer list is
    // sent too.
    EXPECT_EQ(game.eval(R"(
        var moved = new ArrayBuffer(32), extra = new ArrayBuffer(4);
        post({ cmd: 'size', value: moved }, [moved, extra]);
        JSON.stringify([moved.byteLength, extra.byteLength]);
    )"),
        "[0,0]");
    game.eval("post({ cmd: 'send' })");
    ASSERT_TRUE(game.wait_seen(6));
    EXPECT_EQ(
        game.eval("JSON.stringify(seen.slice(3).map(function (s) { return s.message instanceof "
                  "Object && s.message.buffer ? s.message.buffer.byteLength : s.message; }))"),
        R"([32,8,{"after":0}])");
    // Functions cannot be cloned: nothing is sent, on either side.
    EXPECT_EQ(game.eval("(function () { try { post(function () {}); } catch (e) { return e.name + "
                        "': ' + e.message; } })()"),
        "DataCloneError: function 不能克隆");
}

TEST(GameWorker, CloneRoundTripsRandomValues)
{
    WorkerGame game;
    ASSERT_TRUE(game.engine);
    // Property test of the codec alone: random nested values, encoded and decoded, compared by
    // structure with shared references kept.
    const std::string failures = game.eval(R"(
        (function () {
          var seed = 12345;
          function rnd(n) { seed ^= seed << 13; seed ^= seed >>> 17; seed ^= seed << 5; return (seed >>> 0) % n; }
          var atoms = [0, -0, 1.5, NaN, Infinity, -Infinity, '', 'x', true, false, null, undefined, 7n, -(2n ** 64n)];
          function make(depth, pool) {
            var k = rnd(depth > 3 ? 2 : 9);
            if (k <= 1) return atoms[rnd(atoms.length)];
            if (k === 2 && pool.length) return pool[rnd(pool.length)];
            var v;
            if (k === 3) { v = []; pool.push(v); for (var i = rnd(4); i > 0; i--) v.push(make(depth + 1, pool)); }
            else if (k === 4) { v = new Map(); pool.push(v); v.set(make(depth + 1, pool), make(depth + 1, pool)); }
            else if (k === 5) { v = new Set(); pool.push(v); v.add(make(depth + 1, pool)); }
            else if (k === 6) { var b = new ArrayBuffer(8 + rnd(8)); v = new Int16Array(b, 2, 2); v[0] = rnd(1000); }
            else if (k === 7) { v = new Date(rnd(1e9)); pool.push(v); }
            else { v = {}; pool.push(v); for (var j = rnd(4); j > 0; j--) v['k' + j] = make(depth + 1, pool); }
            return v;
          }
          function same(a, b, seen) {
            if (typeof a !== typeof b) return false;
            if (a === null || typeof a !== 'object') return Object.is(a, b);
            if (seen.has(a)) return seen.get(a) === b;
            seen.set(a, b);
            if (Object.getPrototypeOf(a) !== Object.getPrototypeOf(b)) return false;
            if (a instanceof Date) return a.getTime() === b.getTime();
            if (ArrayBuffer.isView(a)) return a.length === b.length && a.byteOffset === b.byteOffset && a[0] === b[0];
            if (a instanceof Map || a instanceof Set) {
              var x = Array.from(a), y = Array.from(b);
              return same(x, y, seen);
            }
            var ka = Object.keys(a), kb = Object.keys(b);
            if (ka.join() !== kb.join()) return false;
            for (var i = 0; i < ka.length; i++) if (!same(a[ka[i]], b[ka[i]], seen)) return false;
            return true;
          }
          var bad = [];
          for (var n = 0; n < 300; n++) {
            var value = make(0, []);
            var e = __wclone.encode(value);
            var back = __wclone.decode(e[0], e[1]);
            if (!same(value, back, new Map())) bad.push(n + ': ' + e[0]);
          }
          return JSON.stringify(bad);
        })()
    )");
    EXPECT_EQ(failures, "[]");
    // Decoding builds only views and the standard errors, whatever a skeleton names.
    EXPECT_EQ(game.eval(R"(
        (function () {
          var out = [];
          try { __wclone.decode('{"$":"view","t":"Function","i":0,"o":0,"l":0}', [new ArrayBuffer(1)]); } catch (e) { out.push(e.name); }
          var err = __wclone.decode('{"$":"err","id":0,"n":"Function","m":"m","s":""}', []);
          out.push(err.constructor === Error ? 'Error' : 'other');
          var obj = __wclone.decode('{"$":"o","id":0,"e":{"__proto__":{"$":"o","id":1,"e":{"polluted":true}}}}', []);
          out.push(Object.getPrototypeOf(obj) === Object.prototype && ({}).polluted === undefined ? 'plain' : 'polluted');
          return out.join();
        })()
    )"),
        "TypeError,Error,plain");
}

TEST(GameWorker, TimersConsoleAndErrors)
{
    WorkerGame game;
    ASSERT_TRUE(game.engine);
    game.eval("start('workers/index')");
    ASSERT_TRUE(game.wait_seen(2));
    game.eval("post({ cmd: 'timers' })");
    ASSERT_TRUE(game.wait_seen(4));
    // Same-time timers in id order, a text delay counting as 0, the interval at least 1 ms
    // apart, the throwing timer reported, the infinite one never.
    EXPECT_EQ(game.eval("JSON.stringify(seen.slice(2).map(function (s) { return s.message ? "
                        "s.message.timers : s.error; }))"),
        R"(["timer threw",["a","b","text","tick","tick","tick","late"]])");
    game.eval("post({ cmd: 'console' })");
    ASSERT_TRUE(game.wait_seen(5));
    game.pump();
    EXPECT_TRUE(game.logged("plain 1 {\"a\":[2]}"));
    EXPECT_TRUE(game.logged("[worker][warn] careful"));
    EXPECT_TRUE(game.logged("[worker][error] TypeError: x\n"));
    // A listener that throws is reported and the worker goes on.
    game.eval("post({ cmd: 'throw' }); post({ cmd: 'twice', value: 4 })");
    ASSERT_TRUE(game.wait_seen(7));
    EXPECT_EQ(game.eval("JSON.stringify(seen.slice(5))"),
        R"([{"error":"listener threw","stack":"string"},{"message":8}])");
}

TEST(GameWorker, KillsTerminationAndWasm)
{
    WorkerGame game;
    ASSERT_TRUE(game.engine);
    // The worker's own WebAssembly, with nothing of wx.
    game.eval("start('workers/index')");
    ASSERT_TRUE(game.wait_seen(2));
    game.eval("post({ cmd: 'wasm' })");
    ASSERT_TRUE(game.wait_seen(3));
    EXPECT_EQ(game.eval("JSON.stringify(seen[2].message, function (k, v) { return typeof v === "
                        "'bigint' ? String(v) + 'n' : v; })"),
        R"({"add":5,"big":"-5n","wx":"undefined","ww":"undefined"})");

    // Killed from the game's side, then from the worker's own.
    game.eval("current().testOnProcessKilled()");
    ASSERT_TRUE(game.wait_seen(4));
    EXPECT_EQ(game.eval("JSON.stringify(seen[3])"), R"({"killed":{}})");
    EXPECT_TRUE(game.logged("⚠ Worker 被结束：testOnProcessKilled"));
    game.eval("start('workers/index')");
    ASSERT_TRUE(game.wait_seen(6));
    game.eval("post({ cmd: 'kill' })");
    ASSERT_TRUE(game.wait_seen(7));
    EXPECT_EQ(game.eval("JSON.stringify(seen[6])"), R"({"killed":{}})");

    // An endless loop ends with terminate, and its thread with it.
    game.eval("start('workers/index')");
    ASSERT_TRUE(game.wait_seen(9));
    game.eval("post({ cmd: 'loop' })");
    ASSERT_TRUE(game.wait_seen(10));
    EXPECT_EQ(game.eval("seen[9].message"), "looping");
    EXPECT_TRUE(game.pump_until([] { return GameEngine::live_worker_threads() == 1; }));
    // The busy worker takes nothing: what waits for it is capped, a post beyond is dropped.
    game.eval("var big = new ArrayBuffer(100 << 20); post(big); post(big); post(big)");
    game.pump();
    EXPECT_TRUE(game.logged("[worker][warn] ⚠ 发往 Worker 的消息积压超过 256MB：这条消息被丢弃"));
    game.eval("current().terminate(); post({ cmd: 'echo', value: 1 })");
    EXPECT_TRUE(game.pump_until([] { return GameEngine::live_worker_threads() == 0; }));
    game.pump();
    EXPECT_EQ(game.seen(), 10u);

    // The second worker replaces the first; the first one's object posts nothing any more.
    game.eval("var first = start('workers/index'); start('workers/other');"
              "first.postMessage({ cmd: 'echo', value: 'old' });");
    ASSERT_TRUE(game.wait_seen(12));
    game.pump();
    EXPECT_EQ(game.eval("JSON.stringify(seen[11])"), R"({"message":{"from":"other"}})");
    EXPECT_EQ(game.seen(), 12u);
}

TEST(GameWorker, CodecFuzzCorpusHolds)
{
    const fs::path corpus = fs::path(ZRV_SOURCE_DIR) / "fuzz" / "worker_codec" / "corpus";
    size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_TRUE(fuzz::worker_codec_input_holds(
            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        ++seen;
    }
    EXPECT_GE(seen, 8u);
}

TEST(GameWorker, GameWithoutWorkersRefuses)
{
    const fs::path root
        = fs::temp_directory_path() / ("zrv-no-workers-" + std::to_string(::getpid()));
    fs::create_directories(root);
    std::ofstream(root / "game.json") << "{}";
    std::ofstream(root / "game.js") << "";
    auto options = GameOptions::from_json(R"({"fixedClock":true,"appId":"none"})");
    auto engine = GameEngine::create(root, root / "data", 375, 667, options.release_value(), 2.0f);
    ASSERT_TRUE(engine.is_ok());
    auto got = engine.value()->eval(
        "(function () { try { wx.createWorker('a.js'); } catch (e) { return e.message; } })()");
    ASSERT_TRUE(got.is_ok());
    EXPECT_EQ(got.value(), "createWorker:fail game.json 没有配置 workers");
    engine.value().reset();
    fs::remove_all(root);
}

} // namespace
} // namespace zrv::game

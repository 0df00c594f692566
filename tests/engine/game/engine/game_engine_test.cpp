#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/data_dir.h"
#include "engine/game/engine/game_clock.h"
#include "engine/game/engine/game_engine.h"
#include "engine/game/engine/game_options.h"
#include "engine/game/engine/log_pump.h"
#include "engine/js/app_scope.h"
#include "engine/js/js_runtime.h"
#include "engine/js/mini_app_api.h"
#include "engine/json/json.h"
#include "fuzz/game_options/game_options_fuzz.h"
#include "fuzz/game_replay/game_replay_fuzz.h"

namespace zrv::game {
namespace {

namespace fs = std::filesystem;

// A throwaway game folder: game.json, game.js and any further files.
struct GameDir {
    fs::path root;
    // The extra files are written after game.json and game.js, so an extra with one of those names
    // replaces the default content.
    explicit GameDir(std::string_view game_js, std::string_view game_json = "{}",
        std::vector<std::pair<std::string, std::string>> extra = {})
    {
        // The process id keeps parallel test processes apart, the serial keeps folders within one
        // process apart. Without the serial, a second GameDir in the same test would wipe the
        // first one.
        static int serial = 0;
        root = fs::temp_directory_path()
            / ("zrv-game-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        // Process ids are reused, so a folder from an earlier run that ended without its
        // destructor may still be here.
        fs::remove_all(root);
        fs::create_directories(root);
        write("game.json", game_json);
        write("game.js", game_js);
        for (auto& [name, text] : extra)
            write(name, text);
    }
    // Takes the whole folder away at the end of the scope. Tests declare the GameDir before the
    // engine, so the engine is destroyed first and never outlives its files.
    ~GameDir() { fs::remove_all(root); }
    void write(const std::string& name, std::string_view text) const
    {
        // A name may hold subfolders, and ofstream does not create missing directories.
        fs::create_directories((root / name).parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the engine can read the file at once.
        std::ofstream(root / name) << text;
    }
};

// One data folder for the whole process, made on the first call. Storage written by one test is
// still there for the next, so tests that care about stored files use an appId of their own.
fs::path data_folder()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("zrv-game-data-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Builds an engine with pixel ratio 2. A failed creation is recorded as a non-fatal failure and
// gives back null, so callers must stop with ASSERT_TRUE before they use the pointer.
std::unique_ptr<GameEngine> make_game(const GameDir& dir,
    std::string_view options = R"({"fixedClock":true,"appId":"test"})", uint32_t width = 375,
    uint32_t height = 667)
{
    auto opts = GameOptions::from_json(options);
    EXPECT_TRUE(opts.is_ok());
    auto game
        = GameEngine::create(dir.root, data_folder(), width, height, opts.release_value(), 2.0f);
    EXPECT_TRUE(game.is_ok()) << (game.is_error() ? game.error().message : "");
    return game.is_ok() ? game.release_value() : nullptr;
}

// Polls until the queue is empty and parses what it took. A second call returns just what was
// queued since the first, and the order is the order of arrival.
std::vector<JsonValue> events(GameEngine& game)
{
    std::vector<JsonValue> out;
    while (auto text = game.poll_event())
        out.push_back(json::parse(*text).value());
    return out;
}

// Copies the matching events in their original order. An event without a type reads as an empty
// string and so matches none of the named types.
std::vector<JsonValue> of_type(const std::vector<JsonValue>& all, std::string_view type)
{
    std::vector<JsonValue> out;
    for (const JsonValue& e : all)
        if (e.value("type", "") == type) out.push_back(e);
    return out;
}

// The result is the text form of the script's last value, so callers compare with "1" or "true"
// rather than numbers or booleans. A failing script marks the test as failed and yields "<error>",
// which lets the caller carry on.
std::string run_js(GameEngine& game, std::string_view script)
{
    auto r = game.eval(script);
    EXPECT_TRUE(r.is_ok()) << (r.is_error() ? r.error().message : "");
    return r.is_ok() ? r.value() : "<error>";
}

// Table of option texts with the values they must turn into, followed by one malformed text and
// one text whose values have the wrong types.
TEST(GameOptions, ReadsEachKeyByItsRule)
{
    struct Case {
        const char* name;
        const char* text;
        // No value means the option stays unset, which is different from the 0 that a negative
        // number is clamped to.
        std::optional<uint32_t> msaa;
        // No value means the key must be missing from system_info altogether, not merely empty.
        std::optional<std::string> env;
    };
    // Empty text and null count as no options and add no envVersion, while an array is not an
    // object yet still gets "release". For webglMsaa, 16 is lowered to 8, -3 is raised to 0, and
    // 2.5 is not a whole number and is ignored. An envVersion given by the host inside systemInfo
    // survives.
    const Case cases[] = {
        { "Empty", "", std::nullopt, std::nullopt },
        { "Null", " null ", std::nullopt, std::nullopt },
        { "NotAnObject", "[1]", std::nullopt, "release" },
        { "MsaaAboveEight", R"({"webglMsaa":16})", 8u, "release" },
        { "MsaaNegative", R"({"webglMsaa":-3})", 0u, "release" },
        { "MsaaFraction", R"({"webglMsaa":2.5})", std::nullopt, "release" },
        { "EnvVersionKept", R"({"envVersion":"trial"})", std::nullopt, "trial" },
        { "EnvVersionUnknown", R"({"envVersion":"beta"})", std::nullopt, "release" },
        { "EnvVersionFromHost", R"({"systemInfo":{"envVersion":"develop"}})", std::nullopt,
            "develop" },
    };
    for (const Case& c : cases) {
        // Puts the row's name into failure messages, since all rows fail on the same source lines.
        SCOPED_TRACE(c.name);
        auto o = GameOptions::from_json(c.text);
        ASSERT_TRUE(o.is_ok());
        EXPECT_EQ(o->webgl_msaa, c.msaa);
        if (c.env)
            EXPECT_EQ(o->system_info.value("envVersion", ""), *c.env);
        else
            EXPECT_FALSE(o->system_info.contains("envVersion"));
    }
    // Text that does not parse is an error, unlike valid JSON of the wrong shape, which falls back
    // to defaults.
    auto bad = GameOptions::from_json("{nope");
    ASSERT_TRUE(bad.is_error());
    EXPECT_TRUE(bad.error().message.starts_with("创建选项不是合法 JSON：")) << bad.error().message;
    // Wrong types are skipped instead of converted: fixedClock 1 is not true, and debugAllowed 0
    // is not false, so that switch keeps its default of true. The negative watchdogMs is dropped,
    // and the 3 in hostApis is left out while "a" and "b" keep their order.
    auto typed = GameOptions::from_json(
        R"({"fixedClock":1,"remote":true,"debugAllowed":0,"watchdogMs":-5,"hostApis":["a",3,"b"]})");
    ASSERT_TRUE(typed.is_ok());
    EXPECT_FALSE(typed->fixed_clock);
    EXPECT_TRUE(typed->remote);
    EXPECT_TRUE(typed->debug_allowed);
    EXPECT_FALSE(typed->watchdog_ms);
    EXPECT_EQ(typed->host_apis, (std::vector<std::string> { "a", "b" }));
}

// begin_frame takes and returns microseconds, now_ms answers in milliseconds: after a frame at
// 2000 the clock reads 2.0.
TEST(GameClock, FixedClockNeverGoesBack)
{
    GameClock clock(true);
    EXPECT_EQ(clock.now_ms(), 0.0);
    EXPECT_EQ(clock.begin_frame(1000), 1000u);
    // An earlier host time leaves the clock where it was, at 1000, so game time never runs
    // backwards.
    EXPECT_EQ(clock.begin_frame(500), 1000u);
    EXPECT_EQ(clock.begin_frame(2000), 2000u);
    EXPECT_EQ(clock.now_ms(), 2.0);
    // A host time of 0 stands for "no time given" and maps to the present, 2.0. Any real stamp is
    // just converted, so 1500 microseconds become 1.5.
    EXPECT_EQ(clock.host_to_game_ms(0), 2.0);
    EXPECT_EQ(clock.host_to_game_ms(1500), 1.5);
}

TEST(GameClock, HostClockJumpReanchorsOnTheEngineClock)
{
    GameClock clock(false);
    const uint64_t host = 50'000'000;
    // Taken before the first frame, so the measured span covers at least the time between the two
    // begin_frame calls.
    const auto before = std::chrono::steady_clock::now();
    const uint64_t first = clock.begin_frame(host);
    // One second ahead of the mapping: the game follows the engine clock, not the jump.
    const uint64_t after = clock.begin_frame(host + 1'000'000);
    const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - before);
    // The 2000 microseconds are slack for the clock's own bookkeeping. The subtraction is
    // unsigned, so a clock that went backwards would wrap to a huge number and fail here too.
    EXPECT_LE(after - first, uint64_t(spent.count()) + 2000);
    // A host time in the future is stamped at the present.
    const double stamped = clock.host_to_game_ms(host + 10'000'000);
    // now_ms is read after the stamp was made. The clock can only have moved on in between, so the
    // comparison holds however slow the machine is.
    EXPECT_LE(stamped, clock.now_ms());
}

// The limit is 4096 bytes, but the cut must not split a character. 1667 three-byte characters make
// 5001 bytes; 4096 is not a multiple of 3, so the cut falls back to 4095, and 5001 - 4095 leaves
// the 906 bytes named in the note.
TEST(GameLogs, CutsLongLinesOnCharacterBoundaries)
{
    std::string three_byte;
    for (int i = 0; i < 1667; ++i)
        three_byte += "汉";
    const std::string cut = logs::truncate(three_byte);
    EXPECT_EQ(cut.substr(0, 4095), three_byte.substr(0, 4095));
    EXPECT_EQ(cut.substr(4095), "…（截断 906 字节）");
    // A line of exactly the limit must come through untouched, without a note.
    const std::string exact(4096, 'a');
    EXPECT_EQ(logs::truncate(exact), exact);
}

// split_exception drops the "JS Exception: " prefix, takes the first line as the message and the
// rest, trimmed of indent and final newline, as the stack. Text with neither prefix nor stack
// passes through with an empty stack.
TEST(GameErrors, SplitsExceptionTexts)
{
    auto [m, s] = split_exception("JS Exception: Error: boom\n    at f (game.js:1)\n");
    EXPECT_EQ(m, "Error: boom");
    EXPECT_EQ(s, "at f (game.js:1)");
    auto [m2, s2] = split_exception("plain");
    EXPECT_EQ(m2, "plain");
    EXPECT_EQ(s2, "");
    // The message decides first: an interruption is a watchdog stop and exhausted memory is "oom",
    // wherever they happened. Other errors keep the origin passed in, here "raf".
    EXPECT_EQ(error_kind("InternalError: interrupted", "raf"), "watchdog");
    EXPECT_EQ(error_kind("out of memory", "raf"), "oom");
    EXPECT_EQ(error_kind("TypeError: x", "raf"), "raf");
}

TEST(GameFrame, RotatesQuarterTurns)
{
    // A 2 x 1 image [A B].
    const std::vector<uint8_t> src { 1, 1, 1, 1, 2, 2, 2, 2 };
    // Reused for both turns, so rotate_rgba must replace the old content rather than append to it.
    std::vector<uint8_t> out;
    // Both results are 1 wide and 2 high. Clockwise, the left pixel A ends on top, giving A, B,
    // which is the same byte order as the source. Counterclockwise, the right pixel B ends on top,
    // giving B, A.
    rotate_rgba(Rotation::Clockwise, src, 2, 1, out);
    EXPECT_EQ(out, src);
    rotate_rgba(Rotation::CounterClockwise, src, 2, 1, out);
    EXPECT_EQ(out, (std::vector<uint8_t> { 2, 2, 2, 2, 1, 1, 1, 1 }));
}

// A folder counts as a game only if it has game.json and no app.json. Both files, neither file and
// app.json alone are refused, each with its own message.
TEST(GameCreation, RefusesPackagesThatAreNoGame)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        // GameDir always writes a game.json, so rows that need a folder without one delete it
        // afterwards.
        bool remove_game_json;
        const char* message_part;
    };
    const Case cases[] = {
        { "Both", { { "app.json", "{}" } }, false, "下同时有 app.json 与 game.json" },
        { "Neither", {}, true, "不是小程序也不是小游戏" },
        { "MiniProgram", { { "app.json", "{}" } }, true,
            "是小程序（有 app.json），不能按小游戏打开" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameDir dir("", "{}", c.files);
        if (c.remove_game_json) fs::remove(dir.root / "game.json");
        auto game = GameEngine::create(dir.root, data_folder(), 375, 667, {}, 2.0f);
        ASSERT_TRUE(game.is_error());
        // Compares a part of the message, so the test does not depend on the text around it.
        EXPECT_NE(game.error().message.find(c.message_part), std::string::npos)
            << game.error().message;
    }
    // Having a game.json is not enough: this one breaks off in the middle of a value and must fail
    // the creation.
    GameDir bad_json("", "{\"deviceOrientation\": ");
    auto game = GameEngine::create(bad_json.root, data_folder(), 375, 667, {}, 2.0f);
    EXPECT_TRUE(game.is_error());
}

// A script that throws at top level does not fail the creation. The host gets its engine and
// learns of the error from an event of kind "script".
TEST(GameCreation, ThrowingGameScriptStillMakesAnEngine)
{
    GameDir dir("console.log('before'); throw new Error('top level');");
    auto game = make_game(dir);
    ASSERT_TRUE(game);
    auto errors = of_type(events(*game), "error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["kind"], "script");
    EXPECT_NE(errors[0]["message"].get<std::string>().find("top level"), std::string::npos);
}

// A remote engine must leave game.js alone. typeof on a name that was never declared gives
// "undefined" without throwing, so the check works exactly when the script did not run.
TEST(GameCreation, RemoteEngineRunsNoGameScript)
{
    GameDir dir("globalThis.ran = 1;");
    auto game = make_game(dir, R"({"remote":true,"appId":"t"})");
    ASSERT_TRUE(game);
    EXPECT_EQ(run_js(*game, "typeof ran"), "undefined");
}

// The orientation from game.json must be the very first event, so a host can turn its window
// before it handles anything else.
TEST(GameCreation, FirstEventsAreOrientationAndScopeNote)
{
    GameDir dir("", R"({"deviceOrientation":"landscape"})");
    // No appId here, which is what triggers the log line saying that the data namespace falls back
    // to the folder's name.
    auto game = make_game(dir, R"({"fixedClock":true})");
    ASSERT_TRUE(game);
    auto all = events(*game);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0],
        json::parse(R"({"type":"deviceOrientation","value":"landscape","initial":true})").value());
    auto logs = of_type(all, "log");
    ASSERT_FALSE(logs.empty());
    EXPECT_NE(
        logs[0]["text"].get<std::string>().find("数据命名空间回落成包目录名"), std::string::npos);
}

// The return value of pump_ex tells the host how soon it must call again. A timer 5000 ms away
// merely reports that one is pending, a timer 500 ms away asks for ticks, and an idle game asks
// for nothing.
TEST(GamePump, WakeBitsFollowTimersAndAnimation)
{
    struct Case {
        const char* name;
        const char* script;
        uint32_t bits;
    };
    const Case cases[] = {
        { "Idle", "", 0 },
        { "FarTimer", "setTimeout(function () {}, 5000);", GameEngine::kTimerPending },
        { "NearTimer", "setTimeout(function () {}, 500);", GameEngine::kWantsTick },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameDir dir(c.script);
        auto game = make_game(dir);
        ASSERT_TRUE(game);
        (void)events(*game);
        // Compares the whole bit set, so a stray extra bit, such as a frame reported by a game
        // that drew nothing, fails as well.
        EXPECT_EQ(game->pump_ex(16000), c.bits);
    }
}

TEST(GamePump, TimerFollowsTheFixedClock)
{
    GameDir dir("globalThis.fired = 0; setTimeout(function () { fired++; }, 500);");
    auto game = make_game(dir);
    ASSERT_TRUE(game);
    // The timer starts on the tick that takes it over from the script.
    game->pump_ex(100'000);
    // Counted from the tick at 100 ms, 400 ms have passed here, which is too early for a 500 ms
    // timer. The tick at 600 ms makes it exactly 500, and that is enough to fire.
    game->pump_ex(500'000);
    EXPECT_EQ(run_js(*game, "fired"), "0");
    game->pump_ex(600'000);
    EXPECT_EQ(run_js(*game, "fired"), "1");
}

// The fault named in the options goes off inside the pump and not during creation. The exception
// has to leave pump_ex so that the caller's guard can catch it.
TEST(GamePump, InjectedPumpFaultThrowsForTheGuard)
{
    GameDir dir("");
    auto game = make_game(dir, R"({"fault":"panic@pump","appId":"t"})");
    ASSERT_TRUE(game);
    EXPECT_THROW(game->pump_ex(0), std::runtime_error);
}

// A callback that never returns must be cut off and reported, and the engine must stay usable
// afterwards. One row hangs in a timer, the other in the hook that receives input.
TEST(GameErrors, EndlessLoopsReportWatchdogAndTickingGoesOn)
{
    struct Case {
        const char* name;
        const char* script;
        const char* kind;
    };
    const Case cases[] = {
        { "Timer", "setTimeout(function () { for (;;) {} }, 0);", "watchdog" },
        { "InputListener",
            "globalThis.__gameInput = function () { for (;;) {} };"
            "setTimeout(function () {}, 0);",
            "watchdog" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The interval is added to both scripts as a sign of life: ticks can only grow if timers
        // still run after the hung callback was stopped.
        GameDir dir(std::string(c.script)
            + "globalThis.ticks = 0; setInterval(function () { ticks++; }, 10);");
        // A budget of 100 ms keeps the test short, as the endless loops burn real time until the
        // watchdog steps in.
        auto game = make_game(dir, R"({"fixedClock":true,"appId":"t","watchdogMs":100})");
        ASSERT_TRUE(game);
        if (std::string_view(c.name) == "InputListener") game->touch(0, 1, 0, 10, 10, 1);
        // Timers start on the first tick that sees them, so a second tick follows before the
        // errors are read.
        game->pump_ex(20'000);
        game->pump_ex(30'000);
        auto errors = of_type(events(*game), "error");
        ASSERT_FALSE(errors.empty());
        // Adds the whole error event to the failure message, which shows what came instead of the
        // expected kind.
        SCOPED_TRACE(json::write(errors[0]));
        EXPECT_EQ(errors[0]["kind"], c.kind);
        game->pump_ex(40'000);
        EXPECT_NE(run_js(*game, "ticks"), "0");
    }
}

// An exception in a timer callback goes to the wx.onError listeners and to the log. The thrown
// value is a plain string, which has no stack, so the listener sees "plain text|" with nothing
// after the bar.
TEST(GameErrors, ThrowingTimerCallbackPrintsAndReachesListeners)
{
    GameDir dir(R"(
        globalThis.heard = [];
        wx.onError(function (e) { heard.push(e.message + '|' + e.stack); });
        setTimeout(function () { throw 'plain text'; }, 0);
        globalThis.after = 0;
        setTimeout(function () { after = 1; }, 0);
    )");
    auto game = make_game(dir);
    ASSERT_TRUE(game);
    (void)events(*game);
    game->pump_ex(1000);
    game->pump_ex(2000);
    EXPECT_EQ(run_js(*game, "JSON.stringify(heard)"), R"(["plain text|"])");
    // The second timer is due on the same tick, and the exception in the first must not keep it
    // from running.
    EXPECT_EQ(run_js(*game, "after"), "1");
    // Both one-shot timers must be gone from the table, including the one that threw; a leftover
    // entry could fire again.
    EXPECT_EQ(run_js(*game, "Object.keys(__timers).length"), "0");
    bool printed = false;
    for (const JsonValue& e : of_type(events(*game), "log"))
        printed = printed || e["text"] == "[ERROR] plain text";
    EXPECT_TRUE(printed);
    EXPECT_TRUE(of_type(events(*game), "error").empty());
}

TEST(GameErrors, AllocationLoopReportsOom)
{
    // The function is just defined at load and is scheduled later through eval, so the memory runs
    // out in a timer callback and not during creation.
    GameDir dir("globalThis.boom = function () { var a = []; for (var i = 0;; i++) a.push({ i: i, "
                "s: 'x' + i }); };");
    // With the watchdog off and a limit of 8 MB, memory is the one thing that can end this loop,
    // so the reported kind cannot be "watchdog" by accident.
    auto game
        = make_game(dir, R"({"fixedClock":true,"appId":"t","jsMemoryLimitMB":8,"watchdogMs":0})");
    ASSERT_TRUE(game);
    (void)events(*game);
    (void)game->eval("setTimeout(boom, 0)");
    game->pump_ex(1000);
    game->pump_ex(2000);
    auto errors = of_type(events(*game), "error");
    ASSERT_FALSE(errors.empty());
    // Looks at the last error, so that earlier reports from the same failure do not matter.
    EXPECT_EQ(errors.back()["kind"], "oom");
}

// Of 1200 lines the first 500 are delivered and the other 700 are counted. The counts assume that
// ZORV_GAME_LOG_ALL is not set to 1 in the environment, as that turns the cap off.
TEST(GameLogs, ManyLinesArriveCappedWithANote)
{
    GameDir dir("for (var i = 0; i < 1200; i++) console.log('line ' + i);");
    auto game = make_game(dir);
    ASSERT_TRUE(game);
    auto first = of_type(events(*game), "log");
    size_t lines = 0;
    // Adds 1 for each line printed by the script and 0 for the engine's own log lines, which do
    // not count here.
    for (const JsonValue& e : first)
        lines += e["text"].get<std::string>().starts_with("line ");
    EXPECT_EQ(lines, 500u);
    // The note about dropped lines comes with the next tick, ahead of any later log line.
    game->pump_ex(1000);
    auto next = of_type(events(*game), "log");
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next[0]["text"], "…丢弃 700 行日志（每帧最多 500 行，ZORV_GAME_LOG_ALL=1 关闭限流）");
}

// Input travels two ways: touches and mouse events arrive at __gameInput, keys at __hostDispatch.
// Both hooks append to one list, which also checks that the order of the three inputs is kept.
TEST(GameInput, RotatedTouchesAndKeysReachTheirHooks)
{
    GameDir dir(R"(
        globalThis.seen = [];
        globalThis.__gameInput = function (name, json) { var e = JSON.parse(json); seen.push([name, e.changedTouches ? e.changedTouches[0].clientX + ',' + e.changedTouches[0].clientY : e.button]); };
        var previous = globalThis.__hostDispatch;
        globalThis.__hostDispatch = function (name, json) { seen.push([name, JSON.parse(json).key]); return 1; };
    )",
        R"({"deviceOrientation":"landscape"})");
    auto game
        = make_game(dir, R"({"fixedClock":true,"appId":"t","rotateInEngine":true})", 320, 568);
    ASSERT_TRUE(game);
    // The host view is 320 by 568, but the engine does the turning itself, so the landscape game
    // sees a window of 568 by 320.
    EXPECT_EQ(game->window_width(), 568u);
    EXPECT_EQ(game->window_height(), 320u);
    // The arguments are phase, finger id, host time, x, y and force. The point turns with the
    // picture: the new x is the old y, 50, and the new y is 320 - 100 = 220.
    game->touch(0, 7, 0, 100, 50, 1);
    game->key(true, "a", "KeyA", 0);
    game->mouse(0, 0, 0, 1, 1);
    game->pump_ex(1000);
    EXPECT_EQ(run_js(*game, "JSON.stringify(seen)"),
        R"([["touchstart","50,220"],["keyDown","a"],["mousedown",0]])");
}

// The first listener sets windowWidth to 0 in the object it is given. The second would then log
// "shared copy", so the exact strings below also prove that listeners do not share one object.
TEST(GameWindow, ResizeCallsTheHooksOnlyForChanges)
{
    GameDir dir(R"(
        globalThis.calls = [];
        wx.onWindowResize(function (s) { calls.push('resize ' + s.windowWidth + 'x' + s.windowHeight); s.windowWidth = 0; });
        wx.onWindowResize(function (s) { if (s.windowWidth === 0) calls.push('shared copy'); });
        wx.onDeviceOrientationChange(function (o) { calls.push('orientation ' + o.value); });
    )");
    auto game = make_game(dir);
    ASSERT_TRUE(game);
    // Same size and same pixel ratio as at creation, so no listener is called.
    game->resize(375, 667, std::nullopt, 2.0f);
    EXPECT_EQ(run_js(*game, "calls.join(';')"), "");
    // A new pixel ratio alone counts as a resize, though the reported window size stays the same.
    // The shape did not change, so there is no orientation call.
    game->resize(375, 667, std::nullopt, 3.0f);
    EXPECT_EQ(run_js(*game, "calls.join(';')"), "resize 375x667");
    // Swapping the sides brings the resize first and the orientation second. With no orientation
    // passed in, landscape is derived from the width being larger than the height.
    game->resize(667, 375, std::nullopt, 3.0f);
    EXPECT_EQ(
        run_js(*game, "calls.join(';')"), "resize 375x667;resize 667x375;orientation landscape");
    // Size alone cannot tell the two landscape directions apart, so an orientation named by the
    // host wins over the derived one.
    game->resize(667, 375, "landscapeReverse", 3.0f);
    EXPECT_EQ(run_js(*game, "calls[calls.length - 1]"), "orientation landscapeReverse");
}

TEST(GameWindow, CapsuleAndPlatformStamp)
{
    GameDir dir("");
    auto game = make_game(dir);
    ASSERT_TRUE(game);
    const auto r = game->menu_button_rect();
    // Ends 7 short of the right edge of the 375 wide window: 281 + 87 = 368.
    EXPECT_EQ(r.left, 281);
    EXPECT_EQ(r.top, 24);
    EXPECT_EQ(r.width, 87);
    EXPECT_EQ(r.height, 32);
    auto info = json::parse(run_js(*game, "JSON.stringify(wx.getSystemInfoSync())")).value();
    EXPECT_EQ(info["platform"], "mac");
    EXPECT_EQ(info["version"], "8.0.40");
    EXPECT_EQ(info["windowWidth"], 375);
}

// Only a change of state reaches the game, so the repeated call adds no second "hide".
TEST(GameLifecycle, HidingTwiceHidesOnce)
{
    GameDir dir(R"(
        globalThis.lifecycle = [];
        globalThis.__gameLifecycle = function (name) { lifecycle.push(name); };
    )");
    auto game = make_game(dir);
    ASSERT_TRUE(game);
    game->set_background(true);
    game->set_background(true);
    game->set_background(false);
    EXPECT_EQ(run_js(*game, "lifecycle.join()"), "hide,show");
    // dispatch_event returns how many listeners were reached, which is 0 for an event name nobody
    // listens to.
    EXPECT_EQ(game->dispatch_event("nothing", "{}"), 0u);
}

// The output must have full alpha whatever the game drew, and a frame is composed again only after
// a tick.
TEST(GameFrame, OutputIsOpaqueAndCached)
{
    GameDir none("");
    auto blank = make_game(none);
    ASSERT_TRUE(blank);
    // A game without a canvas still gives a picture: opaque black in window size, without the
    // pixel ratio applied.
    auto black = blank->frame_rgba();
    EXPECT_EQ(black.width, 375u);
    EXPECT_EQ(black.height, 667u);
    EXPECT_EQ(std::vector<uint8_t>(black.bytes.begin(), black.bytes.begin() + 4),
        (std::vector<uint8_t> { 0, 0, 0, 255 }));

    GameDir red(R"(
        var c = wx.createCanvas();
        c.width = 4; c.height = 2;
        var ctx = c.getContext('2d');
        globalThis.ctx = ctx;
        ctx.fillStyle = 'rgba(255, 0, 0, 0.5)';
        ctx.fillRect(0, 0, 4, 2);
    )");
    auto game = make_game(red);
    ASSERT_TRUE(game);
    // Masked, because the same return value may carry wake bits as well.
    EXPECT_EQ(game->pump_ex(1000) & GameEngine::kFrameReady, GameEngine::kFrameReady);
    auto frame = game->frame_rgba();
    // The frame has the size of the game's canvas, not of the window.
    ASSERT_EQ(frame.width, 4u);
    ASSERT_EQ(frame.height, 2u);
    // Half transparent red is blended onto black: 255 * 0.5 is 127.5, rounded to 128, and the
    // alpha comes out as 255 instead of a half.
    EXPECT_EQ(std::vector<uint8_t>(frame.bytes.begin(), frame.bytes.begin() + 4),
        (std::vector<uint8_t> { 128, 0, 0, 255 }));
    run_js(*game,
        "var img = wx.createImage(); img.onerror = function (e) { globalThis.failed = e.errMsg; }; "
        "img.src = 'a.png';");
    // The missing image is reported through onerror in the course of later ticks, not while src is
    // being set, so a few ticks must pass first.
    for (uint64_t t = 2; t <= 4; ++t)
        game->pump_ex(t * 1000);
    EXPECT_TRUE(run_js(*game, "failed").starts_with("读不出 a.png："));
    // Drawing between ticks shows only after the next tick: without one the cached frame
    // comes back unchanged.
    (void)game->frame_rgba();
    run_js(*game, "ctx.fillStyle = '#00ff00'; ctx.fillRect(0, 0, 4, 2);");
    auto cached = game->frame_rgba();
    // Byte 1 is the green channel of the first pixel. It stays 0 while the red frame is still
    // being served and becomes 255 once the green fill is picked up.
    EXPECT_EQ(cached.bytes[1], 0);
    game->pump_ex(10'000);
    auto fresh = game->frame_rgba();
    EXPECT_EQ(fresh.bytes[1], 255);
}

// A sixtieth of a second in microseconds, 16666.7, rounded up.
constexpr uint64_t kTickUs = 16667;

// Ticks the game like a 60 Hz host from tick `from` to `to` inclusive.
void run_ticks(GameEngine& game, uint64_t from, uint64_t to)
{
    // Tick numbers are absolute times, so a test has to continue where its last call stopped.
    // Starting again at 1 would leave the fixed clock standing still.
    for (uint64_t t = from; t <= to; ++t)
        game.pump_ex(t * kTickUs);
}

// Both callbacks belong to the same animation frame. The first throws a string, the second must
// still get its turn.
TEST(GameAnimation, ThrowingCallbackIsPrintedAndTheOthersRun)
{
    GameDir dir(R"(
        globalThis.ran = 0;
        requestAnimationFrame(function () { throw 'text'; });
        requestAnimationFrame(function () { ran++; });
    )");
    auto game = make_game(dir);
    ASSERT_TRUE(game);
    (void)events(*game);
    run_ticks(*game, 1, 3);
    EXPECT_EQ(run_js(*game, "ran"), "1");
    // Read once into a variable, because polling empties the queue and two checks need the same
    // events.
    auto all = events(*game);
    EXPECT_TRUE(of_type(all, "error").empty());
    size_t printed = 0;
    for (const JsonValue& e : of_type(all, "log"))
        printed += e["text"] == "[ERROR] text";
    // Exactly one line: a callback that threw is not called again on the ticks that follow.
    EXPECT_EQ(printed, 1u);
}

// The second turn hangs before it reaches its requestAnimationFrame call, so the stopped loop does
// not renew itself and just one watchdog error may appear.
TEST(GameAnimation, EndlessCallbackIsStoppedAndTheLoopGoesOn)
{
    GameDir dir(R"(
        globalThis.turns = 0;
        function loop() { turns++; if (turns === 2) for (;;) {} requestAnimationFrame(loop); }
        requestAnimationFrame(loop);
        globalThis.other = 0;
        setInterval(function () { other++; }, 10);
    )");
    auto game = make_game(dir, R"({"fixedClock":true,"appId":"t","watchdogMs":100})");
    ASSERT_TRUE(game);
    run_ticks(*game, 1, 6);
    auto errors = of_type(events(*game), "error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["kind"], "watchdog");
    // Six ticks cover about 100 ms, longer than the interval's 10 ms at each step. At least 4 runs
    // show that the interval went on after the stop, with room for the ticks it needs to start.
    EXPECT_GE(std::stoi(run_js(*game, "other")), 4);
}

// In the background the engine asks for neither ticks nor timers, so the host may stop pumping.
// Coming back must start the animation again without help from the game.
TEST(GameAnimation, BackgroundStopsTurnsAndTicks)
{
    GameDir dir("globalThis.n = 0; (function f() { n++; requestAnimationFrame(f); })();");
    auto game = make_game(dir);
    ASSERT_TRUE(game);
    run_ticks(*game, 1, 3);
    EXPECT_TRUE(game->pump_ex(4 * kTickUs) & GameEngine::kWantsTick);
    game->set_background(true);
    // Read after the switch to the background, so any last turn caused by the switch itself is
    // already in the number.
    const std::string before = run_js(*game, "n");
    EXPECT_EQ(
        game->pump_ex(5 * kTickUs) & (GameEngine::kWantsTick | GameEngine::kTimerPending), 0u);
    // Ticks that the host sends anyway must not run animation callbacks.
    run_ticks(*game, 6, 8);
    EXPECT_EQ(run_js(*game, "n"), before);
    game->set_background(false);
    run_ticks(*game, 9, 12);
    EXPECT_NE(run_js(*game, "n"), before);
}

// The button covers x from 10 to 110 and y from 10 to 50. Touches that begin on it belong to it,
// so the game's own listeners hear neither their start nor their end.
TEST(GameInput, ButtonTapReachesTheButtonOnceAndNotTheGame)
{
    GameDir dir(R"(
        globalThis.taps = 0; globalThis.touches = 0;
        var b = wx.createFeedbackButton({ type: 'text', text: 'fb', style: { left: 10, top: 10, width: 100, height: 40 } });
        b.onTap(function () { taps++; });
        wx.onTouchStart(function () { touches++; });
        wx.onTouchEnd(function () { touches++; });
    )");
    auto game = make_game(dir);
    ASSERT_TRUE(game);
    game->touch(0, 1, 0, 20, 20, 1);
    game->touch(2, 1, 0, 30, 30, 1);
    // The second finger starts on the button but lifts at 300, 300, outside it. That is no tap,
    // and its end must not leak to the game either.
    game->touch(0, 2, 0, 20, 20, 1);
    game->touch(2, 2, 0, 300, 300, 1);
    run_ticks(*game, 1, 2);
    EXPECT_EQ(run_js(*game, "taps"), "1");
    EXPECT_EQ(run_js(*game, "touches"), "0");
}

// Plays a fixture game for 300 ticks with the fixed clock, which makes the ball's path repeatable.
// One ball is caught with the paddle in the middle, one is missed after the paddle has moved to
// the left.
TEST(GamePaddle, ScriptedTouchesCatchAndMissTheBall)
{
    const fs::path root = fs::path(ZRV_FIXTURES_DIR) / "games" / "catch";
    auto opts = GameOptions::from_json(R"({"fixedClock":true,"appId":"paddle"})");
    auto made = GameEngine::create(root, data_folder(), 200, 300, opts.release_value(), 2.0f);
    ASSERT_TRUE(made.is_ok()) << made.error().message;
    // A reference into the result, so `made` has to live as long as the game is used.
    GameEngine& game = *made.value();
    const fs::path out = fs::path(::testing::TempDir()) / "paddle";
    fs::create_directories(out);

    // Reads one RGBA pixel and copies it out. The offset is (y * width + x) * 4: in a frame 200
    // wide, the point 100, 265 starts at byte 212400. There is no range check, so the point must
    // lie inside the frame.
    auto pixel = [&](uint32_t x, uint32_t y) {
        const auto f = game.frame_rgba();
        const uint8_t* p = f.bytes.data() + (size_t(y) * f.width + x) * 4;
        return std::vector<uint8_t> { p[0], p[1], p[2], p[3] };
    };
    const std::vector<uint8_t> paddle { 0xf2, 0xaa, 0x4c, 255 };
    const std::vector<uint8_t> background { 0x10, 0x18, 0x20, 255 };

    run_ticks(game, 1, 9);
    // Stamped with the time of tick 10, the next one to run, so input time and tick time agree.
    game.touch(0, 1, 10 * kTickUs, 100, 250, 1);
    run_ticks(game, 10, 150);
    EXPECT_EQ(pixel(100, 265), paddle);
    ASSERT_TRUE(write_png(out / "tick150.png", game.frame_rgba()).is_ok());
    // Phase 1 moves the finger and phase 2 lifts it. The paddle stays where the move left it,
    // which the pixel checks after tick 300 rely on.
    game.touch(1, 1, 151 * kTickUs, 20, 250, 1);
    game.touch(2, 1, 152 * kTickUs, 20, 250, 1);
    run_ticks(game, 151, 300);
    EXPECT_EQ(pixel(30, 265), paddle);
    // The old place has to show background again, otherwise the paddle was drawn twice instead of
    // moved.
    EXPECT_EQ(pixel(100, 265), background);
    ASSERT_TRUE(write_png(out / "tick300.png", game.frame_rgba()).is_ok());
    // The game counted 300 frames in 300 ticks, so each tick gave it exactly one animation frame.
    EXPECT_EQ(run_js(game, "JSON.stringify(state)"), R"({"caught":1,"missed":1,"frames":300})");
    EXPECT_EQ(game.frame_count(), 300u);
}

// First how modelLevel is derived from the host's benchmarkLevel, then how orientation requests
// are answered and passed on.
TEST(GameWindow, BenchmarkLevelsAndOrientationRequests)
{
    struct Case {
        const char* name;
        const char* system_info;
        const char* answer;
    };
    // 20 gives level 2, 30 gives level 1 and 0 gives level 0. A modelLevel sent by the host is
    // kept as it is, even where it does not fit the scale, like the 7 here.
    const Case cases[] = {
        { "Middle", R"({"benchmarkLevel":20})", R"({"benchmarkLevel":20,"modelLevel":2})" },
        { "High", R"({"benchmarkLevel":30})", R"({"benchmarkLevel":30,"modelLevel":1})" },
        { "Zero", R"({"benchmarkLevel":0})", R"({"benchmarkLevel":0,"modelLevel":0})" },
        { "HostModel", R"({"benchmarkLevel":5,"modelLevel":7})",
            R"({"benchmarkLevel":5,"modelLevel":7})" },
    };
    GameDir dir("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto game = make_game(dir,
            std::string(R"({"fixedClock":true,"appId":"t","systemInfo":)") + c.system_info + "}");
        ASSERT_TRUE(game);
        run_js(*game,
            "wx.getDeviceBenchmarkInfo({ success: function (r) { globalThis.answer = r; } })");
        // The answer comes through a callback on a later tick. Without these ticks the global
        // `answer` would not exist and the next script would throw.
        run_ticks(*game, 1, 3);
        EXPECT_EQ(run_js(*game,
                      "JSON.stringify({benchmarkLevel: answer.benchmarkLevel, modelLevel: "
                      "answer.modelLevel})"),
            c.answer);
    }
    auto game = make_game(dir);
    ASSERT_TRUE(game);
    (void)events(*game);
    run_js(*game, R"(
        globalThis.out = [];
        wx.setDeviceOrientation({ value: 'landscapeReverse', fail: function (r) { out.push(r.errMsg); }, complete: function () { out.push('done'); } });
        wx.setDeviceOrientation({ value: 'landscape' }).then(function (r) { out.push(r.errMsg); });
    )");
    // The first request has an invalid value and must call fail, then complete. The second passes
    // no callbacks and gets its answer through a promise.
    run_ticks(*game, 1, 3);
    EXPECT_EQ(run_js(*game, "out.join('|')"),
        "setDeviceOrientation:fail invalid value landscapeReverse|done|setDeviceOrientation:ok");
    auto turns = of_type(events(*game), "deviceOrientation");
    // Only the accepted request becomes an event for the host. The initial orientation event does
    // not count, as the queue was emptied before.
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0]["value"], "landscape");
}

// While a dialog is open it owns all touches: the game hears none of them, and touches away from
// its buttons do not close it.
TEST(GameOverlay, ModalTakesTouchesAndSwallowsASecondFinger)
{
    GameDir dir(R"(
        globalThis.touches = 0; globalThis.answer = null;
        wx.onTouchStart(function () { touches++; });
        wx.onTouchEnd(function () { touches++; });
        var c = wx.createCanvas(); c.getContext('2d').fillRect(0, 0, 10, 10);
        wx.showModal({ title: 'T', content: 'C', success: function (r) { answer = r.confirm ? 'confirm' : 'cancel'; } });
    )");
    auto game = make_game(dir);
    ASSERT_TRUE(game);
    run_ticks(*game, 1, 2);
    EXPECT_TRUE(game->overlay_visible());
    EXPECT_TRUE(game->rgba_output());
    // The composed frame is the window at the pixel ratio.
    const auto frame = game->frame_rgba();
    EXPECT_EQ(frame.width, 750u);
    EXPECT_EQ(frame.height, 1334u);
    ASSERT_TRUE(write_png(fs::path(::testing::TempDir()) / "modal.png", frame).is_ok());

    // The second finger comes and goes while the first is still down, which checks that the
    // fingers are tracked by id and that neither end counts as an answer.
    game->touch(0, 1, 0, 10, 10, 1);
    game->touch(0, 2, 0, 20, 20, 1);
    game->touch(2, 2, 0, 20, 20, 1);
    game->touch(2, 1, 0, 10, 10, 1);
    run_ticks(*game, 3, 4);
    EXPECT_EQ(run_js(*game, "touches"), "0");
    EXPECT_TRUE(game->overlay_visible());
    // The confirm button sits at the panel's lower right.
    game->touch(0, 3, 0, 267, 396, 1);
    // Touch positions are in window units, not in pixels of the composed frame. At pixel ratio 2
    // the same point lies at 534, 792 in the saved picture.
    game->touch(2, 3, 0, 267, 396, 1);
    run_ticks(*game, 5, 7);
    EXPECT_EQ(run_js(*game, "answer"), "confirm");
    EXPECT_FALSE(game->overlay_visible());
}

TEST(GameHooks, MemoryWarningsAndDebugSwitches)
{
    GameDir dir(R"(
        globalThis.warned = [];
        wx.onMemoryWarning(function (r) { warned.push(r.level); });
    )");
    auto game = make_game(dir, R"({"fixedClock":true,"appId":"hooks","debug":false})");
    ASSERT_TRUE(game);
    (void)events(*game);
    // Level 0 is no warning and is not passed on, so the game hears just the 10.
    game->memory_warning(0);
    game->memory_warning(10);
    EXPECT_EQ(run_js(*game, "JSON.stringify(warned)"), "[10]");

    // Counts the lines announcing debug mode since the last poll. Calling it empties the event
    // queue.
    auto opened = [&] {
        size_t n = 0;
        for (const JsonValue& e : of_type(events(*game), "log"))
            n += e["text"].get<std::string>().starts_with("🐞 调试模式已打开");
        return n;
    };
    game->set_debug(true);
    // Switching on what is already on must not announce it again.
    game->set_debug(true);
    EXPECT_EQ(opened(), 1u);
    EXPECT_TRUE(game->debug_enabled());
    // Withdrawing the permission also switches off a mode that is running.
    game->set_debug_allowed(false);
    EXPECT_FALSE(game->debug_enabled());
    game->set_debug(true);
    EXPECT_FALSE(game->debug_enabled());
    // The refused attempt is not silent: its reason is the newest line in the debug log.
    EXPECT_EQ(game->debug_lines().back(), "⚠ 宿主关掉了调试模式（debugAllowed: false）");
    game->set_debug_allowed(true);
    // The game may switch it itself; the host still hears the event.
    run_js(*game, R"(__native_host_event(JSON.stringify({ type: 'enableDebug', enable: true })))");
    EXPECT_TRUE(game->debug_enabled());
    EXPECT_EQ(of_type(events(*game), "enableDebug").size(), 1u);
}

// wx.canIUse answers for this particular host. An API that needs the host is reported only if
// hostApis lists it, while one the engine has built in is always reported.
TEST(GameSurface, CapabilitiesFollowTheHostsApis)
{
    struct Case {
        const char* name;
        const char* options;
        const char* script;
        const char* answer;
    };
    // A leading "wx." is accepted in front of an API name, but "wx" alone, the empty string and a
    // component name such as "view" are not APIs. The last row calls a function directly and gets
    // a plain false instead of a promise.
    const Case cases[] = {
        { "NotCarried", R"({"fixedClock":true,"appId":"s"})", "wx.canIUse('shareAppMessage')",
            "false" },
        { "Carried", R"({"fixedClock":true,"appId":"s","hostApis":["shareAppMessage"]})",
            "wx.canIUse('wx.shareAppMessage')", "true" },
        { "Component", R"({"fixedClock":true,"appId":"s"})", "wx.canIUse('view')", "false" },
        { "Implemented", R"({"fixedClock":true,"appId":"s"})", "wx.canIUse('getSystemInfoSync')",
            "true" },
        { "Empty", R"({"fixedClock":true,"appId":"s"})", "wx.canIUse('')", "false" },
        { "NamespaceAlone", R"({"fixedClock":true,"appId":"s"})", "wx.canIUse('wx')", "false" },
        { "SyncStub", R"({"fixedClock":true,"appId":"s"})", "wx.isChatTool()", "false" },
    };
    GameDir dir("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto game = make_game(dir, c.options);
        ASSERT_TRUE(game);
        EXPECT_EQ(run_js(*game, c.script), c.answer);
    }
}

// Two similar calls part ways: the one not listed in hostApis fails inside the engine with a
// message naming the option, the other becomes a hostCall event and waits for the host.
TEST(GameSurface, HostCallsAndPushedListeners)
{
    GameDir dir(R"(
        globalThis.out = [];
        wx.getUserCloudStorage({ keyList: ['score'], fail: function (r) { out.push(r.errMsg); } });
        wx.getFriendCloudStorage({ keyList: ['score'], success: function (r) { out.push('friends ' + r.data.length); } });
        wx.onShareAppMessage(function (e) { out.push('share ' + JSON.stringify(e)); });
    )");
    auto game
        = make_game(dir, R"({"fixedClock":true,"appId":"s","hostApis":["getFriendCloudStorage"]})");
    ASSERT_TRUE(game);
    run_ticks(*game, 1, 2);
    auto calls = of_type(events(*game), "hostCall");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["api"], "getFriendCloudStorage");
    // The id ties the reply to the waiting call, so it has to be taken from the event. The true
    // passed here picks the success callback.
    EXPECT_TRUE(
        game->host_reply(calls[0]["id"].get<uint32_t>(), true, R"({"data":[{"openid":"a"}]})"));
    run_ticks(*game, 3, 4);
    // Listeners are found with or without the leading "on". A payload that is not JSON is wrapped
    // as {"data": ...}, and an empty one becomes {}, so the listener gets an object in both cases.
    EXPECT_EQ(game->dispatch_event("onShareAppMessage", "not json"), 1u);
    EXPECT_EQ(game->dispatch_event("shareAppMessage", ""), 1u);
    EXPECT_EQ(run_js(*game, "out.join('|')"),
        "getUserCloudStorage:fail 当前宿主未实现（宿主可在创建选项 hostApis 里接管 "
        "getUserCloudStorage）|friends 1|"
        "share {\"data\":\"not json\"}|share {}");
}

// After a confirm the engine itself asks the host to hide the keyboard, unless the game set
// confirmHold. The game's own listener hears the confirm either way.
TEST(GameKeyboard, ConfirmHidesUnlessHeldAndOtherEventsPassOn)
{
    struct Case {
        const char* name;
        const char* show;
        size_t hides;
    };
    const Case cases[] = {
        { "Released", "wx.showKeyboard({ confirmType: 'enter', maxLength: '20' })", 1 },
        { "Held", "wx.showKeyboard({ confirmHold: true })", 0 },
    };
    GameDir dir(R"(
        globalThis.typed = [];
        wx.onKeyboardConfirm(function (e) { typed.push(e.value); });
    )");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto game = make_game(dir);
        ASSERT_TRUE(game);
        (void)events(*game);
        run_js(*game, c.show);
        EXPECT_EQ(game->dispatch_event("keyboardConfirm", R"({"value":"hi"})"), 1u);
        auto all = events(*game);
        EXPECT_EQ(of_type(all, "hideKeyboard").size(), c.hides);
        EXPECT_EQ(run_js(*game, "typed.join()"), "hi");
        if (c.hides == 1) {
            auto shown = of_type(all, "showKeyboard");
            ASSERT_EQ(shown.size(), 1u);
            // Values are brought into form before the host sees them: the text '20' becomes the
            // number 20, the unknown confirmType 'enter' becomes "done", and options left out get
            // their defaults. The written keys are in alphabetical order, so the whole text can be
            // compared.
            EXPECT_EQ(json::write(shown[0]),
                R"({"confirmHold":false,"confirmType":"done","defaultValue":"","maxLength":20,"multiple":false,"type":"showKeyboard"})");
        }
    }
    auto game = make_game(dir);
    ASSERT_TRUE(game);
    // On this new engine no keyboard was ever shown, so an update has nothing to act on and must
    // fail.
    game->dispatch_event("keyboardComplete", "{}");
    run_js(*game,
        "wx.updateKeyboard({ value: 'x', fail: function (r) { globalThis.failed = r.errMsg; } })");
    run_ticks(*game, 1, 2);
    EXPECT_EQ(run_js(*game, "failed"), "updateKeyboard:fail keyboard is not shown");
}

// The game.json here declares no openDataContext. The script still gets an object it can post to,
// so a game does not crash, but the log carries a warning.
TEST(GameOpenData, UndeclaredFolderWarnsAndBuildsNothing)
{
    GameDir dir(R"(
        globalThis.od = wx.getOpenDataContext();
        od.postMessage({ a: 1 });
        try { od.postMessage(3); } catch (e) { globalThis.thrown = e.message; }
    )");
    auto game = make_game(dir);
    ASSERT_TRUE(game);
    EXPECT_EQ(run_js(*game, "od === wx.getOpenDataContext()"), "true");
    // The object { a: 1 } was accepted without an exception; the number 3 is refused with this
    // message.
    EXPECT_EQ(run_js(*game, "thrown"), "OpenDataContext.postMessage 只接受对象");
    run_ticks(*game, 1, 3);
    size_t warnings = 0, started = 0;
    for (const JsonValue& e : of_type(events(*game), "log")) {
        const std::string text = e["text"].get<std::string>();
        warnings += text.find("game.json 没有配 openDataContext") != std::string::npos;
        started += text.starts_with("🔒");
    }
    // One warning in all, although the script asked for the context twice and posted to it as
    // well.
    EXPECT_EQ(warnings, 1u);
    EXPECT_EQ(started, 0u);
}

// Runs the compat script in a bare JavaScript runtime, with no game engine around it.
TEST(GameCompat, IntlShimInARealmWithoutIntl)
{
    auto rt = js::JsRuntime::create();
    ASSERT_TRUE(rt.is_ok());
    js::JsRuntime& realm = *rt.value();
    // Has to come before the compat script is loaded, since that script adds just what is missing
    // and would leave an existing Intl in place.
    ASSERT_TRUE(realm.eval("delete globalThis.Intl; typeof Intl").is_ok());
    auto loaded = realm.eval(js::game_prelude_source("game-compat"));
    ASSERT_TRUE(loaded.is_ok()) << loaded.error().message;
    struct Case {
        const char* name;
        const char* script;
        const char* answer;
    };
    // Worked values: 2.5 without decimals rounds up to 3, and the minus sign is not counted as a
    // digit, so -123 gets no comma. Months start at 0 in Date, so month 2 prints as 3. The family
    // emoji joined by U+200D is one segment, and e with its combining accent is the second. In "hi
    // there", index 4 lies inside "there". Plural rules without a locale answer "other" even for
    // 1.
    const Case cases[] = {
        { "MaxTwo",
            "var f = new Intl.NumberFormat('zh', { maximumFractionDigits: 2 }); [f.format(1.5), "
            "f.format(1234.567), f.format(100)].join(' ')",
            "1.5 1,234.57 100" },
        { "MaxZero",
            "var f = new Intl.NumberFormat('zh', { maximumFractionDigits: 0 }); [f.format(100), "
            "f.format(2.5)].join(' ')",
            "100 3" },
        { "MinTwo", "new Intl.NumberFormat('zh', { minimumFractionDigits: 2 }).format(1)", "1.00" },
        { "Percent", "new Intl.NumberFormat('zh', { style: 'percent' }).format(0.256)", "26%" },
        { "NoGrouping", "new Intl.NumberFormat('zh', { useGrouping: false }).format(12345)",
            "12345" },
        { "NegativeGroupsDigitsOnly",
            "[new Intl.NumberFormat().format(-123), new "
            "Intl.NumberFormat().format(-1234567.5)].join(' ')",
            "-123 -1,234,567.5" },
        { "Words",
            "new Intl.Segmenter('zh', { granularity: 'word' }).segment('ab汉字 ').map(function (s) "
            "{ return s.segment + (s.isWordLike ? '+' : '-'); }).join('|')",
            "ab+|汉+|字+| -" },
        { "FamilyEmoji",
            "new "
            "Intl.Segmenter().segment('\\u{1F468}\\u200D\\u{1F469}\\u200D\\u{1F467}e\\u0301')."
            "length",
            "2" },
        { "Containing",
            "new Intl.Segmenter('en', { granularity: 'word' }).segment('hi "
            "there').containing(4).segment",
            "there" },
        { "Date", "new Intl.DateTimeFormat().format(new Date(2024, 2, 5))", "2024/3/5" },
        { "DateTime",
            "new Intl.DateTimeFormat('zh', { hour: 'numeric' }).format(new Date(2024, 2, 5, 9, 5))",
            "2024/3/5 09:05" },
        { "PluralEn", "new Intl.PluralRules('en').select(1)", "one" },
        { "PluralDefault", "new Intl.PluralRules().select(1)", "other" },
        { "Locales",
            "JSON.stringify([Intl.getCanonicalLocales('en'), Intl.getCanonicalLocales(null)])",
            "[[\"en\"],[]]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows run in the same realm. Scripts that need a variable declare it with var, which
        // may be repeated, while let would fail from the second row on.
        auto r = realm.eval(c.script);
        ASSERT_TRUE(r.is_ok()) << r.error().message;
        EXPECT_EQ(r.value(), c.answer);
    }
}

TEST(GameCompat, CodecsAndTheRuntimesOwnIntl)
{
    GameDir dir("");
    auto game = make_game(dir);
    ASSERT_TRUE(game);
    // Two characters of two bytes each: 4 bytes, with no byte order mark in front.
    EXPECT_EQ(run_js(*game, "wx.encode({ data: 'ab', format: 'utf-16le' }).byteLength"), "4");
    EXPECT_EQ(run_js(*game, "wx.decode({ data: wx.encode({ data: '汉' }) })"), "汉");
    // The value of a try statement is that of its last expression, so the script returns the
    // message without a function around it.
    EXPECT_EQ(run_js(*game, "try { wx.encode({ data: 1 }) } catch (e) { e.message }"),
        "wx.encode: data 应当是字符串");
    EXPECT_EQ(
        run_js(*game, "try { wx.encode({ data: 'a', format: 'big5' }) } catch (e) { e.message }"),
        "不支持的编码格式 big5");
    EXPECT_EQ(run_js(*game, "wx.arrayBufferToBase64(wx.base64ToArrayBuffer('aGk='))"), "aGk=");
    // The runtime's own members stay; only the missing one is added.
    EXPECT_EQ(
        run_js(*game, "/native code/.test(String(Intl.NumberFormat)) && typeof Intl.Segmenter"),
        "function");
}

// Ads, videos and the recorder are objects in the script whose work is done by the host. The
// banner has no host behind it and fails, the rewarded ad is listed in hostApis and is passed on,
// and videos go out as events.
TEST(GameProxies, HostObjectsWithAndWithoutTheHost)
{
    GameDir dir(R"(
        globalThis.out = [];
        var banner = wx.createBannerAd({ adUnitId: 'x', style: { left: 0, top: 0, width: 300 } });
        banner.onError(function (e) { out.push('error ' + e.errMsg + ' ' + e.errCode); });
        banner.onLoad(function (d) { out.push('load ' + JSON.stringify(d)); });
        banner.show().catch(function (e) { out.push('show ' + e.errCode); });
        var video = wx.createVideo({ src: 'a.mp4' });
        out.push(banner.__id + ' ' + video.__id);
        video.src = 'b.mp4';
        video.destroy();
        video.src = 'c.mp4';
        var reward = wx.createRewardedVideoAd({ adUnitId: 'r' });
        reward.onError(function () { out.push('reward error'); });
        reward.load();
        out.push(String(wx.getGameRecorder() === wx.getGameRecorder()) + ' ' + wx.getGameRecorder().isFrameSupported());
        wx.getGameLogManager().tag('t').info('a', 'b');
    )");
    auto game = make_game(dir,
        R"({"fixedClock":true,"appId":"p","hostApis":["RewardedVideoAd.load","RewardedVideoAd.show"]})");
    ASSERT_TRUE(game);
    run_ticks(*game, 1, 3);
    // An event from the host finds its object by contextId, here the banner that was created
    // first.
    EXPECT_EQ(
        game->dispatch_event("contextEvent",
            R"({"context":"BannerAd","contextId":"bannerAd1","event":"load","data":{"w":1}})"),
        1u);
    // Ids are numbered across all kinds, hence bannerAd1 and then video2. The failed show both
    // rejects its promise and calls onError. "reward error" must not appear, because the host took
    // that call over.
    EXPECT_EQ(run_js(*game, "out.join('|')"),
        "bannerAd1 video2|true false|show 1004|error BannerAd:fail no advertisement 1004|load "
        "{\"w\":1}");
    auto all = events(*game);
    auto videos = of_type(all, "video");
    // Create, update and destroy. The src set after destroy must not produce a fourth event.
    ASSERT_EQ(videos.size(), 3u);
    EXPECT_EQ(videos[1]["op"], "update");
    // An update carries the full set of properties, not just the src that changed, so the host
    // needs no memory of earlier ones.
    EXPECT_EQ(videos[1]["props"].size(), 22u);
    EXPECT_EQ(videos[2]["op"], "destroy");
    auto calls = of_type(all, "hostCall");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["api"], "RewardedVideoAd.load");
    EXPECT_EQ(calls[0]["args"]["contextId"], "rewardedVideoAd3");
    auto reports = of_type(all, "report");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(json::write(reports[0]),
        R"({"api":"GameLogManager.log","data":["a","b"],"level":"info","tag":"t","type":"report"})");
}

// Runs the saved fuzz inputs through the same check that the fuzzer uses, so they are covered in
// an ordinary test run too.
TEST(GameOptions, FuzzCorpusHolds)
{
    const fs::path corpus = fs::path(ZRV_SOURCE_DIR) / "fuzz" / "game_options" / "corpus";
    size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().filename().string());
        // Binary mode, because the inputs may hold any bytes and must not have their line ends
        // changed.
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(fuzz::game_options_input_holds(
            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        ++seen;
    }
    // Without a lower bound an empty corpus folder would pass without testing anything.
    EXPECT_GE(seen, 5u);
}

// The app scope is one setting for the whole process, while each game has storage of its own. The
// inner block ends the engine's life before the scope is checked.
TEST(GameCreation, KeepsItsOwnFilesAndGivesTheProcessScopeBack)
{
    js::set_app_scope("program");
    {
        GameDir dir("");
        auto game = make_game(dir, R"({"fixedClock":true,"appId":"own"})");
        ASSERT_TRUE(game);
        // Something else moves the process scope while the game runs: the game's storage stays
        // in its own folder.
        js::set_app_scope("intruder");
        // The scope now says "intruder", yet the file must land under "own", the appId the engine
        // was created with.
        run_js(*game, "wx.setStorageSync('k', 'v')");
        run_ticks(*game, 1, 2);
        EXPECT_TRUE(fs::exists(data_folder() / "game" / "own" / "storage.json"));
        EXPECT_FALSE(fs::exists(data_folder() / "game" / "intruder" / "storage.json"));
        js::set_app_scope("program");
    }
    EXPECT_EQ(js::app_scope_name(), "program");
    // Clears the process-wide scope so that later tests do not start with the one set here.
    js::set_app_scope(std::nullopt);
}

// A budget of 0 switches the watchdog off instead of stopping scripts at once. The script waits
// for Date.now() to advance by 30 ms while it is running, so this test uses the real clock.
TEST(GameErrors, ZeroWatchdogBudgetMeansNoWatchdog)
{
    GameDir dir("var t = Date.now(); while (Date.now() - t < 30) {} globalThis.done = 1;");
    auto game = make_game(dir, R"({"fixedClock":false,"appId":"t","watchdogMs":0})");
    ASSERT_TRUE(game);
    EXPECT_TRUE(of_type(events(*game), "error").empty());
    EXPECT_EQ(run_js(*game, "done"), "1");
}

// The tree has a page, a bar and a hidden label. The closing tag </nope> matches nothing and must
// be ignored by the parser, and the element id "bar-1" finds its style under the key bar1.
TEST(GameCoverView, LaysOutBoxesAndPaintsOnlyChanges)
{
    // A host cover canvas that records the drawing calls stands where the layer canvas goes.
    GameDir dir(R"(
        globalThis.calls = [];
        globalThis.paints = 0;
        var ctx = {};
        ['save', 'restore', 'translate', 'scale', 'fillRect', 'clearRect', 'setTransform', 'beginPath',
         'moveTo', 'arc', 'closePath', 'fill', 'clip', 'rect', 'fillText', 'drawImage'].forEach(function (n) {
            ctx[n] = function () {
                if (n === 'clearRect') paints++;
                calls.push(n + '(' + Array.prototype.slice.call(arguments).join(',') + ')');
            };
        });
        globalThis.__coverHost = { show: function (w, h) { calls.push('show ' + w + 'x' + h); return { width: w, height: h, getContext: function () { return ctx; } }; },
                                   hide: function () { calls.push('hide'); } };
        var cv = __coverview;
        var tree = cv.xmlParser('<view id="page"><view id="bar-1"/><text id="label" value="hi"/></view></nope>');
        var comp = new cv.Component();
        cv.init.call(comp, tree, { page: {}, bar1: { right: 10, width: 100, top: 20, height: 8, backgroundColor: '#fff' }, label: { hidden: true } });
        globalThis.parts = cv.getPrivateThis(comp);
        cv.webviewLayout.add(parts.page);
    )");
    auto game = make_game(dir);
    ASSERT_TRUE(game);
    run_ticks(*game, 1, 3);
    // The layer is as large as the window at pixel ratio 2: 375 by 667 becomes 750 by 1334.
    EXPECT_EQ(run_js(*game, "calls[0]"), "show 750x1334");
    // The bar is placed from the right: 375 - 10 - 100 = 265. Exactly one such call shows that it
    // was drawn once in three ticks.
    EXPECT_EQ(run_js(*game,
                  "calls.filter(function (c) { return c.indexOf('translate(265') === 0; }).length"),
        "1");
    // The hidden label is not drawn, but the dump below still has three lines, so it remains part
    // of the tree.
    EXPECT_EQ(run_js(*game, "calls.indexOf('fillText(hi,0,0)')"), "-1");
    EXPECT_EQ(run_js(*game, "__coverview.__dump().split('\\n').length"), "3");
    EXPECT_EQ(run_js(*game, "paints"), "1");
    // A cycle whose snapshot is unchanged paints nothing; a value change paints again.
    run_js(*game, "parts.page.nextLayout()");
    // nextLayout asks for a new cycle by hand. The paint count, taken from the clearRect calls,
    // must stay at 1, because nothing in the tree is different.
    run_ticks(*game, 4, 6);
    EXPECT_EQ(run_js(*game, "paints"), "1");
    run_js(*game, "parts.label.style.hidden = false; parts.label.value = 'go'");
    run_ticks(*game, 7, 9);
    EXPECT_EQ(run_js(*game, "paints"), "2");
    run_js(*game, "__coverview.webviewLayout.remove(parts.page)");
    // Removing the last tree hides the layer at once, with no tick in between.
    EXPECT_EQ(run_js(*game, "calls[calls.length - 1]"), "hide");
}

// Builds replay streams: records of a function index, a want-the-value flag and values.
struct Stream {
    std::vector<uint8_t> bytes;
    // Starts a record with four bytes: function index, flag, and the number of values, low byte
    // first. A count of 3 is written as 3, 0. The values must be appended by the caller, and
    // nothing checks that their number fits the count, which the tests use to build broken
    // streams.
    Stream& record(uint8_t index, bool wants, uint16_t count)
    {
        bytes.insert(bytes.end(),
            { index, uint8_t(wants ? 1 : 0), uint8_t(count & 0xFF), uint8_t(count >> 8) });
        return *this;
    }
    // Four bytes, lowest first, without a tag: 0x01020304 becomes 4, 3, 2, 1. Used for lengths as
    // well as inside i32.
    Stream& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // A complete value: the tag 5 and then the number. The cast keeps the bit pattern, so -1 is
    // written as four bytes of 0xFF.
    Stream& i32(int32_t v)
    {
        bytes.push_back(5);
        return u32(uint32_t(v));
    }
    // For values that have no helper of their own, and for bytes that are wrong on purpose.
    Stream& raw(std::initializer_list<uint8_t> b)
    {
        bytes.insert(bytes.end(), b);
        return *this;
    }
};

// A page sends recorded calls under handles it made up itself, and the engine swaps them for the
// native ones. The test follows one buffer through creation, use and query, then feeds in streams
// that must not run.
TEST(GameReplay, RecordsRunWithPageHandlesMappedPerContext)
{
    GameDir dir("globalThis.ran = 1;");
    auto game = make_game(dir, R"({"remote":true,"appId":"replay"})");
    ASSERT_TRUE(game);
    EXPECT_EQ(run_js(*game, "typeof ran"), "undefined");
    // Stand-ins for the WebGL natives, recording what reaches them.
    run_js(*game, R"(
        globalThis.seen = [];
        globalThis.__game_gl_ops = function () { return ['createBuffer', 'bindBuffer', 'getParameter', 'deleteBuffer', 'bufferData']; };
        globalThis.__game_gl = function () {
            var a = Array.prototype.slice.call(arguments);
            seen.push(JSON.stringify(a.map(function (x) { return ArrayBuffer.isView(x) ? x.constructor.name + x.length : x; })));
            if (a[1] === 0) return 7;
            if (a[1] === 2) return 7;
            if (a[1] === 4) throw new Error('no context');
            return undefined;
        };
    )");
    // The page's own name for the buffer. It appears in the last check in decimal, as 1784283137.
    constexpr int32_t kHandle = 0x6A5A0001;

    // This record calls nothing, yet the replay still counts as a frame. The temporary Stream
    // lives until the end of the statement, so passing its bytes on is fine.
    auto frame = game->replay(Stream().raw({ 0xF0, 0, 0, 0 }).bytes);
    EXPECT_EQ(frame.calls, 0u);
    EXPECT_EQ(game->replay_frames(), 1u);

    auto created = game->replay(Stream().record(0, true, 3).i32(1).i32(0).i32(kHandle).bytes);
    EXPECT_EQ(created.calls, 1u);
    EXPECT_EQ(created.result, "7");
    // Here bindBuffer gets the page's handle, and the list at the end shows that 7 reached the
    // native function. No value was wanted, so there is no result.
    auto bound
        = game->replay(Stream().record(0, false, 4).i32(1).i32(1).i32(34962).i32(kHandle).bytes);
    EXPECT_FALSE(bound.result);
    // The way back: the native query answers 7, but the page knows nothing of that number and must
    // receive its own handle.
    auto asked = game->replay(Stream().record(0, true, 3).i32(1).i32(2).i32(34964).bytes);
    EXPECT_EQ(asked.result, std::to_string(kHandle));
    // Another context's handle is never translated.
    (void)game->replay(Stream().record(0, false, 3).i32(2).i32(1).i32(kHandle).bytes);

    // A typed array of 5 bytes of Int16 keeps 2 elements; a throwing call answers {"$err"} only
    // when a value was wanted.
    auto typed = game->replay(
        Stream().record(0, false, 3).i32(1).i32(4).raw({ 7, 4, 5, 0, 0, 0, 1, 2, 3, 4, 5 }).bytes);
    EXPECT_EQ(typed.calls, 1u);
    EXPECT_FALSE(typed.result);
    auto thrown = game->replay(Stream().record(0, true, 2).i32(1).i32(4).bytes);
    EXPECT_EQ(thrown.result, R"({"$err":"no context"})");

    // A truncated value ends the stream without running its record.
    auto cut = game->replay(Stream().record(0, true, 2).i32(1).raw({ 5, 1, 2 }).bytes);
    // The value has a tag and just two of its four bytes. The record asked for a result, so the
    // page is told about the failure instead of waiting for an answer.
    EXPECT_EQ(cut.calls, 0u);
    EXPECT_EQ(cut.result, R"({"$err":"record does not decode"})");
    // Nested arrays stop at 64 levels; a count beyond the bytes left is refused.
    Stream deep;
    deep.record(1, true, 1);
    for (int i = 0; i < 70; ++i)
        deep.raw({ 8 }).u32(1);
    // Completes the innermost array, so the 70 levels are the one reason left to refuse this
    // stream.
    deep.i32(0);
    EXPECT_EQ(game->replay(deep.bytes).calls, 0u);
    // Announces over two billion elements with no bytes behind them.
    EXPECT_EQ(game->replay(Stream().record(1, true, 1).raw({ 8 }).u32(0x7FFFFFFF).bytes).calls, 0u);

    // Everything that reached the native side, in order. The refused streams left no trace, and
    // context 2 got the page's handle unchanged.
    EXPECT_EQ(run_js(*game, "seen.join(' ')"),
        "[1,0,1784283137] [1,1,34962,7] [1,2,34964] [2,1,1784283137] [1,4,\"Int16Array2\"] [1,4]");
    // A batch reaches only the replay functions.
    EXPECT_EQ(run_js(*game, "JSON.stringify(__wgrBatch('eval', [['1']]))"),
        R"({"$err":"not a replay function: eval"})");
}

// One engine takes all inputs in turn, so the handles and frame count left by one file are still
// there for the next.
TEST(GameReplay, FuzzCorpusHolds)
{
    GameDir dir("");
    auto game = make_game(dir, R"({"remote":true,"appId":"replay-fuzz"})");
    ASSERT_TRUE(game);
    // Has to run before the first input, so that replayed calls find the functions they expect.
    run_js(*game, fuzz::kReplayStubs);
    const fs::path corpus = fs::path(ZRV_SOURCE_DIR) / "fuzz" / "game_replay" / "corpus";
    size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(fuzz::game_replay_input_holds(
            *game, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        ++seen;
    }
    EXPECT_GE(seen, 5u);
}

} // namespace
} // namespace zrv::game

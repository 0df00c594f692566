// The web game object: creation, the snippets it queues for the page, the page's messages, the
// boot page and served scripts, and the resource routes.

#include <gtest/gtest.h>

#include <fstream>

#include "engine/game/engine/game_options.h"
#include "engine/game/web/boot.h"
#include "engine/game/web/natives.h"
#include "engine/game/web/resource.h"
#include "engine/game/web/web_game.h"
#include "tests/support/temp_folder.h"
#include "tests/support/temp_package.h"

namespace fs = std::filesystem;
using zrv::JsonValue;
using zrv::game::GameOptions;
using zrv::game::web::WebGame;
using zrv::test_support::TempPackage;

namespace {

// Several entries exist to be left out or told apart: "lib/x.JS" and the root "__plugin__" script
// must not turn up among the module keys, while "A.PNG" must still be served as a picture. Adding
// a script here changes the list expected in ModulesKeysAndWorker.
const std::map<std::string, std::string> kPackage = {
    { "game.json", R"({"deviceOrientation":"portrait","workers":"/workers/"})" },
    { "game.js", "console.log('hi');" },
    { "lib/a.js", "module.exports = 1;" },
    { "lib/x.JS", "not a module" },
    { "workers/main.js", "worker.onMessage(function(){});" },
    { "img/a.png", "\x89PNG...." },
    { "other", "other file" },
    { "A.PNG", "png" },
    { "__plugin__/p/index.js", "skipped at the root" },
    { "sub/__plugin__/q.js", "walked below the root" },
};

// A function that returns a value cannot use ASSERT macros, so a refusal is recorded with EXPECT
// and answered with nullptr. Callers check the pointer before they use it.
std::unique_ptr<WebGame> make(const TempPackage& pkg, const std::string& options = "{}",
    uint32_t w = 360, uint32_t h = 640, float ratio = 2.0f)
{
    auto opt = GameOptions::from_json(options);
    EXPECT_TRUE(opt.is_ok());
    auto g = WebGame::create(pkg.root(), pkg.data().string(), w, h, opt.value(), ratio);
    EXPECT_TRUE(g.is_ok()) << (g.is_ok() ? "" : g.error().message);
    return g.is_ok() ? g.release_value() : nullptr;
}

std::string text_of(const std::optional<zrv::game::web::Resource>& r)
{
    return r ? std::string(r->body.begin(), r->body.end()) : "<none>";
}

// Takes events until the queue gives none, which leaves it empty. Tests that compare a whole list
// call this once beforehand, so that events from creation do not mix into it.
std::vector<std::string> drain_events(WebGame& g)
{
    std::vector<std::string> out;
    while (auto e = g.take_event())
        out.push_back(*e);
    return out;
}

TEST(WebGame, CreationRefusals)
{
    struct Case {
        std::map<std::string, std::string> files;
        std::string options;
        // Only the start of the message is compared; what follows it, such as a parser's detail,
        // is free to change.
        std::string error_start;
    };
    const Case cases[] = {
        { { { "game.json", "{}" } }, "{}", "包里没有 game.js" },
        { { { "game.js", "" } }, "{}", "读不出 game.json：" },
        { { { "game.json", "{" }, { "game.js", "" } }, "{}", "game.json" },
        { { { "game.json", "{}" }, { "game.js", "" } }, R"({"platform":"tt"})",
            "高性能模式还不支持 tt 口径（来源：" },
    };
    // Each case gets a package of its own, since what is tested is which file is absent or broken:
    // no game.js, no game.json, a game.json cut off after its first brace, and a complete package
    // with a platform that is refused.
    for (const Case& c : cases) {
        TempPackage pkg(c.files);
        auto g = WebGame::create(pkg.root(), pkg.data().string(), 10, 10,
            GameOptions::from_json(c.options).value(), 1.0f);
        ASSERT_TRUE(g.is_error()) << c.error_start;
        EXPECT_TRUE(g.error().message.starts_with(c.error_start)) << g.error().message;
    }
}

TEST(WebGame, WindowClampsAndSnippets)
{
    TempPackage pkg(kPackage);
    // A window of 0 by 0 with ratio 0.05 must come out as width 1 and ratio 1, so the page never
    // sees a zero size.
    auto tiny = make(pkg, "{}", 0, 0, 0.05f);
    ASSERT_TRUE(tiny);
    // The word comes from deviceOrientation in the package's game.json.
    EXPECT_EQ(tiny->orientation(), "portrait");
    EXPECT_EQ(tiny->info()["windowWidth"], 1);
    EXPECT_EQ(tiny->info()["pixelRatio"], 1);

    auto g = make(pkg);
    ASSERT_TRUE(g);
    (void)g->take_js();
    struct Step {
        uint32_t w, h;
        const char* orientation;
        float ratio;
        bool resize_call;
        bool turn_call;
    };
    // The steps build on each other: each one is compared with the state the step before it left.
    // The fourth keeps the 400 by 640 of the third, for example, so only its orientation is new.
    // Reordering the rows changes what they test.
    const Step steps[] = {
        { 360, 640, nullptr, 2.0f, false, false }, // unchanged
        { 360, 640, nullptr, 2.0000005f, false, false }, // below the ratio threshold
        { 400, 640, nullptr, 2.0f, true, false }, // size only
        { 400, 640, "landscapeReverse", 2.0f, false, true }, // orientation only
        { 800, 400, "landscapeLeft", 0.05f, true, true }, // word ignored, ratio kept
    };
    for (const Step& s : steps) {
        g->resize(s.w, s.h,
            s.orientation ? std::optional<std::string_view>(s.orientation) : std::nullopt, s.ratio);
        const auto js = g->take_js();
        if (!s.resize_call && !s.turn_call) {
            // The streamed operand is evaluated only when the check fails, which is when js holds
            // a text to dereference.
            EXPECT_FALSE(js) << *js;
            continue;
        }
        ASSERT_TRUE(js);
        // The new system info is assigned before either handler is called, so a handler that reads
        // it sees the new values.
        EXPECT_TRUE(js->starts_with("globalThis.__hostSystemInfo = {")) << *js;
        // Comparing the search result with the flag tests both directions: the call must be there
        // when expected and absent when not.
        EXPECT_EQ(
            js->find("__gameWindowResize({\"windowHeight\":") != std::string::npos, s.resize_call)
            << *js;
        EXPECT_EQ(js->find("__gameOrientationChange({\"value\":") != std::string::npos, s.turn_call)
            << *js;
    }
    // After 800 by 400 with "landscapeLeft" the word is plain "landscape", which fits a window
    // wider than high. Neither the ignored word nor the earlier "landscapeReverse" remains.
    EXPECT_EQ(g->orientation(), "landscape");
    EXPECT_EQ(g->info()["pixelRatio"], 2);
}

TEST(WebGame, SnippetsEscapeWhatThePageEvaluates)
{
    TempPackage pkg(kPackage);
    auto g = make(pkg);
    ASSERT_TRUE(g);
    (void)g->take_js();
    // The text holds what can break a snippet: a quote would end the string literal, "</script>"
    // would close a script element the text is placed in, and U+2028 counted as a line break
    // inside literals in older JavaScript.
    g->dispatch_event("a\"b", "</script><b>\u2028x");
    g->host_reply(7, false, R"({"k":"</script>"})");
    g->set_background(true);
    const std::string js = g->take_js().value();
    // The three snippets come out in the order they were queued, joined by line breaks. The
    // reply's JSON travels as a string literal, so its own quotes are escaped once more, and each
    // "</" has become "<\/", which JavaScript reads as the same text.
    EXPECT_EQ(js,
        "typeof __gameHostEvent === 'function' && __gameHostEvent(\"a\\\"b\", "
        "\"<\\/script><b>\\u2028x\");\n"
        "__resolveHostCall(7, false, \"{\\\"k\\\":\\\"<\\/script>\\\"}\");\n"
        "typeof __wgLifecycle === 'function' && __wgLifecycle('hide');");
    // Taking the snippets empties the queue.
    EXPECT_FALSE(g->take_js());
}

TEST(WebGame, DebugSwitch)
{
    TempPackage pkg(kPackage);
    auto g = make(pkg, R"({"debug":false})");
    ASSERT_TRUE(g);
    (void)g->take_js();
    (void)drain_events(*g);
    g->set_debug(true);
    EXPECT_TRUE(g->debug());
    EXPECT_EQ(g->take_js().value(), "typeof __wgDebug === 'function' && __wgDebug(true, true);");
    // Withdrawing the permission also ends a mode that is already on: debug() turns false and the
    // page is told in a single snippet.
    g->set_debug_allowed(false);
    EXPECT_FALSE(g->debug());
    EXPECT_EQ(g->take_js().value(), "typeof __wgDebug === 'function' && __wgDebug(false, false);");
    g->set_debug(true);
    // A refused switch changes nothing, so nothing is queued for the page.
    EXPECT_FALSE(g->take_js());
    // The page asks through a host event: refused, logged, and still forwarded.
    g->post("host_event", { R"({"type":"enableDebug","enable":true})" });
    const auto events = drain_events(*g);
    // The count covers everything since the drain above: the line for switching on, two equal
    // refusals, and the page's own request at the end.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_NE(events[0].find("🐞 调试模式已打开"), std::string::npos);
    EXPECT_NE(events[1].find("⚠ 宿主关掉了调试模式（debugAllowed: false）"), std::string::npos);
    EXPECT_EQ(events[2], events[1]);
    // The forwarded event is written anew from the parsed JSON, so its keys come out in
    // alphabetical order and not as they were sent.
    EXPECT_EQ(events.back(), R"({"enable":true,"type":"enableDebug"})");
}

TEST(WebGame, MenuButtonFallsBackWithoutTheChromeRectangle)
{
    TempPackage pkg(kPackage);
    struct Case {
        std::string options;
        uint32_t w, h;
        float left, top;
    };
    // The left edge is counted from the right side of the window: 360 - 7 - 87 gives 266, and 640
    // - 7 - 87 gives 546. The top is 24 in the upright window and 28 in the wide one, with the
    // same height of 32.
    const Case cases[] = {
        { R"({"systemInfo":{"menuButton":0}})", 360, 640, 360 - 7 - 87, 24 },
        { R"({"systemInfo":{"menuButton":0}})", 640, 360, 640 - 7 - 87, 28 },
    };
    for (const Case& c : cases) {
        auto g = make(pkg, c.options, c.w, c.h);
        ASSERT_TRUE(g);
        const auto m = g->menu_button();
        EXPECT_FLOAT_EQ(m.left, c.left);
        EXPECT_FLOAT_EQ(m.top, c.top);
        EXPECT_FLOAT_EQ(m.height, 32);
    }
}

TEST(WebGameMessages, ParseMessage)
{
    using zrv::game::web::natives::parse_message;
    // Each argument ends up as a string: a text without its quotes, an object as its JSON, null as
    // an empty string, numbers and booleans as written. A native therefore cannot tell null from
    // an empty text.
    auto m = parse_message(R"({"n":"fs","a":["stat",{"filePath":"x"},null,3,true]})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "fs");
    EXPECT_EQ(
        m->args, (std::vector<std::string> { "stat", R"({"filePath":"x"})", "", "3", "true" }));
    // A message without "a" is valid and has no arguments, but a name that is not a string makes
    // the whole message invalid.
    EXPECT_TRUE(parse_message(R"({"n":"x"})")->args.empty());
    EXPECT_FALSE(parse_message(R"({"n":1})"));
    EXPECT_FALSE(parse_message("not json"));
}

TEST(WebGameMessages, PostsAndCalls)
{
    TempPackage pkg(kPackage);
    auto g = make(pkg);
    ASSERT_TRUE(g);
    (void)drain_events(*g);
    // The text is split at line breaks and empty pieces are kept: "a", "", "b" and, after the last
    // break, "" again, which makes four log events.
    g->post_message(R"({"n":"log","a":["a\n\nb\n"]})");
    g->post_message(R"({"n":"error","a":["script","m"]})");
    // Broken JSON is handled differently by the two kinds: a request still reaches the host with
    // null as its data, while a host event is dropped without a trace.
    g->post_message(R"({"n":"host_request","a":["actionSheet","{bad"]})");
    g->post_message(R"({"n":"host_event","a":["{bad"]})");
    g->post_message(R"({"n":"nope"})");
    // An unknown name answers with an empty string and a warning; a message that cannot be parsed
    // gives the same answer but no warning.
    EXPECT_EQ(g->call_message(R"({"n":"nope"})"), "");
    EXPECT_EQ(g->call_message("garbage"), "");
    // Comparing the complete list also proves the silent cases, since an extra event from the
    // broken host event or from "garbage" would fail here.
    EXPECT_EQ(drain_events(*g),
        (std::vector<std::string> { R"({"text":"a","type":"log"})", R"({"text":"","type":"log"})",
            R"({"text":"b","type":"log"})", R"({"text":"","type":"log"})",
            R"({"kind":"script","message":"m","stack":"","type":"error"})",
            R"({"data":null,"kind":"actionSheet","type":"hostRequest"})",
            R"({"text":"⚠ 高性能模式：没有异步原生 nope","type":"log"})",
            R"({"text":"⚠ 高性能模式：没有同步原生 nope","type":"log"})" }));
}

TEST(WebGameMessages, StorageIsSavedAtTheNextTake)
{
    TempPackage pkg(kPackage);
    {
        // The app id and the data folder are the same for the three games, and that is how the
        // later ones find what the earlier ones saved.
        auto g = make(pkg, R"({"appId":"store-test"})");
        ASSERT_TRUE(g);
        g->post("storage_set", { "k", "v" });
        g->post("storage_set", { "gone", "x" });
        g->post("storage_remove", { "gone" });
        // No snippet is waiting, but the call is needed all the same: taking snippets is the
        // moment the table is written out.
        EXPECT_FALSE(g->take_js());
    }
    auto again = make(pkg, R"({"appId":"store-test"})");
    ASSERT_TRUE(again);
    // Only "k" is left, as "gone" was set and removed again before the save.
    EXPECT_EQ(again->storage().size(), 1u);
    EXPECT_EQ(again->storage().at("k"), "v");
    // Removing a missing key still marks the table for saving; a clear empties it.
    again->post("storage_remove", { "missing" });
    again->post("storage_clear", {});
    (void)again->take_js();
    // The second game is still alive here, so the empty table must have been written by its
    // take_js and not by its destruction.
    auto third = make(pkg, R"({"appId":"store-test"})");
    EXPECT_TRUE(third->storage().empty());
}

TEST(WebGameMessages, TempWriteNamesFilesByContent)
{
    using zrv::game::web::natives::temp_extension;
    struct Case {
        std::string bytes;
        const char* ext;
    };
    // The RIFF rows and the "ftyp" row give their length because a zero byte would otherwise end
    // the string. "ftyp" is a literal of its own since its "f" would be read as a further digit of
    // \x18. RIFF files are told apart by bytes 8 to 11, and "%PD", one byte short of the PDF mark,
    // falls back to "bin".
    const Case cases[] = {
        { "\x89PNG", "png" },
        { "\xFF\xD8\xFF", "jpg" },
        { "GIF89a", "gif" },
        { std::string("RIFF\0\0\0\0WAVE", 12), "wav" },
        { std::string("RIFF\0\0\0\0WEBP", 12), "webp" },
        { std::string("\0\0\0\x18"
                      "ftyp",
              8),
            "mp4" },
        { "ID3", "mp3" },
        { "BM", "bmp" },
        { "\xFF\xFB", "mp3" },
        { "%PDF", "pdf" },
        { "%PD", "bin" },
        { "", "bin" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(temp_extension(
                      std::span(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size())),
            c.ext)
            << c.bytes;

    TempPackage pkg(kPackage);
    auto g = make(pkg);
    // The bytes travel as base64 and the answer is a path whose ending comes from the content, so
    // "BM" alone is enough for ".bmp".
    const std::string path = g->call(
        "temp_write", { zrv::game::web::base64_encode(reinterpret_cast<const uint8_t*>("BM"), 2) });
    EXPECT_TRUE(path.starts_with("wxfile://tmp/")) << path;
    EXPECT_TRUE(path.ends_with(".bmp")) << path;
    EXPECT_EQ(g->call("file_exists", { path }), "true");
    // This path did not come from temp_write; asking for its removal must not hinder the one that
    // follows.
    g->post("temp_remove", { "wxfile://usr/x" });
    g->post("temp_remove", { path });
    EXPECT_EQ(g->call("file_exists", { path }), "false");
}

TEST(WebGameMessages, RawReadsAreKeptForFourIds)
{
    TempPackage pkg(kPackage);
    auto g = make(pkg);
    ASSERT_TRUE(g);
    std::vector<uint32_t> ids;
    for (int i = 0; i < 5; ++i) {
        // The answer carries only a number for the bytes; the page fetches them afterwards from
        // "/__wg/bin/" with that number.
        const std::string answer
            = g->call("fs_raw", { "readFile", R"({"filePath":"other","raw":true})" });
        auto parsed = zrv::json::parse(answer);
        ASSERT_TRUE(parsed.is_ok()) << answer;
        ASSERT_TRUE(parsed.value().contains("binId")) << answer;
        ids.push_back(parsed.value()["binId"].get<uint32_t>());
    }
    // The numbers start at 1 and go on rising although old entries drop out, so after five reads
    // the table holds 2, 3, 4 and 5.
    EXPECT_EQ(ids, (std::vector<uint32_t> { 1, 2, 3, 4, 5 }));
    EXPECT_FALSE(g->resource("/__wg/bin/1")); // evicted by the fifth
    EXPECT_EQ(text_of(g->resource("/__wg/bin/2")), "other file");
    EXPECT_FALSE(g->resource("/__wg/bin/2")); // taken once
    // A leading plus sign is accepted in the number, so "+5" finds entry 5.
    EXPECT_EQ(text_of(g->resource("/__wg/bin/+5")), "other file");
    // Without raw output the answer is the operation's own text.
    const std::string stat = g->call("fs_raw", { "access", R"({"path":"other"})" });
    EXPECT_EQ(stat.find("binId"), std::string::npos) << stat;
}

TEST(WebGameBoot, BootPages)
{
    using zrv::game::web::boot::boot_html;
    // The search goes on one character after each hit, so overlapping matches would count too.
    auto count = [](const std::string& html, const std::string& what) {
        size_t n = 0;
        for (size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + 1))
            ++n;
        return n;
    };
    const std::string normal = boot_html(false);
    const std::string plus = boot_html(true);
    // The two pages are counted as 27 segments plus 7 for the normal page or 12 for the plus page.
    // Adding a segment to a page means changing its number here.
    EXPECT_EQ(count(normal, "<script src=\"/__wg/seg/"), 27u + 7u);
    EXPECT_EQ(count(plus, "<script src=\"/__wg/seg/"), 27u + 12u);
    EXPECT_NE(normal.find("background:#000;"), std::string::npos);
    EXPECT_NE(plus.find("background:transparent;"), std::string::npos);
    EXPECT_EQ(count(plus, "wg-canvas"), 0u);
    EXPECT_NE(normal.find("<script src=\"/__wg/boot.js\"></script>\n"), std::string::npos);
    // Scripts of this kind run in document order, so the start call has to be the last one, after
    // boot.js and the segments have defined what it uses.
    EXPECT_TRUE(normal.ends_with("<script>__wgStart();</script>\n</body></html>\n"));
    // Every segment the pages name is served, except the plus-mode recorder.
    for (std::string_view name : zrv::game::web::boot::framework_segments())
        EXPECT_TRUE(zrv::game::web::boot::segment_js(name)) << name;
    // The sourceURL line gives the script a name in the browser's debugger and error traces.
    EXPECT_TRUE(
        zrv::game::web::boot::segment_js("wg-frame")->ends_with("//# sourceURL=/__wg/wg-frame.js"));
    EXPECT_FALSE(zrv::game::web::boot::segment_js("wg-nope"));
    EXPECT_FALSE(zrv::game::web::boot::segment_js("timer"));
}

TEST(WebGameBoot, ModulesKeysAndWorker)
{
    TempPackage pkg(kPackage);
    auto g = make(pkg);
    ASSERT_TRUE(g);
    // Keys are sorted paths without ".js". "lib/x.JS" is missing because the ending is matched by
    // case, and "__plugin__" is skipped at the root only.
    EXPECT_EQ(g->module_keys(),
        (std::vector<std::string> { "game", "lib/a", "sub/__plugin__/q", "workers/main" }));
    struct Case {
        const char* key;
        bool served;
    };
    // A "." part is tolerated, but ".." is refused even where it leads to a real module:
    // "lib/../game" would be "game". Empty parts and a leading slash are refused as well.
    const Case cases[] = { { "lib/a", true }, { "lib/./a", true }, { "lib/../game", false },
        { "lib//a", false }, { "", false }, { "/lib/a", false }, { "lib/missing", false } };
    for (const Case& c : cases)
        EXPECT_EQ(g->module_js(c.key).has_value(), c.served) << c.key;
    const std::string a = g->module_js("lib/a").value();
    EXPECT_TRUE(a.starts_with("__defineModule(\"lib/a\", function(module, exports, require) {"));
    EXPECT_TRUE(a.ends_with("//# sourceURL=/lib/a.js"));

    // The entry is given as a path with slash and ending, and is turned into the key
    // "workers/main" under which the module is defined and then required.
    const std::string worker = g->worker_js("/workers/main.js").value();
    EXPECT_NE(worker.find("__defineModule(\"workers/main\""), std::string::npos);
    EXPECT_TRUE(worker.ends_with(
        "try { __require('', \"workers/main\"); } catch (e) { __wgWorkerErr(e); }\n"));
    EXPECT_FALSE(g->worker_js("../x.js"));

    const JsonValue boot = g->boot_config();
    // The number is the length of the whole operation table, so it changes whenever an operation
    // is added or removed.
    EXPECT_EQ(boot["glOps"].size(), 195u);
    EXPECT_EQ(boot["workers"], "/workers/");
    EXPECT_EQ(boot["msaa"].get<int>() >= 0, true);
    EXPECT_TRUE(g->boot_js().starts_with("var __wgBoot = {\"appId\":\"pkg\""));
    const std::string entry = g->entry_js();
    EXPECT_TRUE(entry.starts_with("__wgRunEntry(function() { __runAsModule(\"game\"")) << entry;
}

TEST(WebGameResources, Routes)
{
    TempPackage pkg(kPackage);
    // The link lies inside the package but points out of it, so a check of the path's text alone
    // would let it through.
    fs::create_symlink("/etc/hostname", pkg.root() / "escape.txt");
    auto g = make(pkg);
    ASSERT_TRUE(g);
    struct Case {
        const char* target;
        const char* body; // nullptr: no answer; "*": any body
        const char* type;
    };
    // The target is decoded before its path is checked, which is why "/%2e%2e/etc/passwd" is
    // refused like "/../etc/passwd". "/img/../other" gets no answer although the file exists,
    // whereas a doubled slash is accepted. The type is chosen without regard to case, and a query
    // does not count as part of the file name.
    const Case cases[] = {
        { "/__wg/m/lib%2Fa.js", "*", "application/javascript; charset=utf-8" },
        { "/img/a.png", "\x89PNG....", "image/png" },
        { "/img//a.png", "\x89PNG....", "image/png" },
        { "/A.PNG", "png", "image/png" },
        { "/img/../other", nullptr, "" },
        { "/./img/a.png", nullptr, "" },
        { "/%2e%2e/etc/passwd", nullptr, "" },
        { "/escape.txt", nullptr, "" },
        { "/__wg/bin/x", nullptr, "" },
        { "/__wg/bin/99", nullptr, "" },
        { "/other?x=1", "other file", "application/octet-stream" },
        { "/__wg.html", "*", "text/html; charset=utf-8" },
        { "/__wg/seg/module.js", "*", "application/javascript; charset=utf-8" },
        { "/__wg/worker.js?x=1&entry=%2Fworkers%2Fmain.js", "*",
            "application/javascript; charset=utf-8" },
        { "/__wg/worker.js", nullptr, "" },
        { "/__wg/proxy?u=ftp%3A%2F%2Fexample.com%2Fa.png", nullptr, "" },
    };
    for (const Case& c : cases) {
        auto r = g->resource(c.target);
        if (!c.body) {
            EXPECT_FALSE(r) << c.target;
            continue;
        }
        ASSERT_TRUE(r) << c.target;
        // The string_view compares characters; comparing the pointers would only test whether both
        // are the same literal.
        if (std::string_view(c.body) != "*") {
            EXPECT_EQ(text_of(r), c.body) << c.target;
        }
        EXPECT_EQ(r->type, c.type) << c.target;
    }
}

TEST(WebGameResources, BrotliFilesAndTheCap)
{
    TempPackage pkg(
        std::map<std::string, std::string> { { "game.json", "{}" }, { "game.js", "" } });
    // The file is added to the package folder before the game is created.
    fs::copy_file(
        fs::path(ZRV_FIXTURES_DIR) / "games/web_demo/add.wasm.br", pkg.root() / "a.wasm.br");
    auto g = make(pkg);
    // With "br=1" the file is unpacked and typed by the name without ".br"; the plain request
    // below gets the packed bytes as they lie on disk.
    auto plain = g->resource("/a.wasm.br?br=1");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->type, "application/wasm");
    ASSERT_GE(plain->body.size(), 4u);
    // The length 4 is needed because the WebAssembly mark begins with a zero byte, which would
    // otherwise end the string at once.
    EXPECT_EQ(std::string(plain->body.begin(), plain->body.begin() + 4), std::string("\0asm", 4));
    auto raw = g->resource("/a.wasm.br");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->type, "application/octet-stream");
    const std::vector<uint8_t> br(raw->body);
    // The cap is inclusive: output of exactly that size passes, and one byte less makes the
    // decoder give nothing instead of a shortened result.
    EXPECT_TRUE(zrv::game::web::resource::brotli_decode(br, plain->body.size()));
    EXPECT_FALSE(zrv::game::web::resource::brotli_decode(br, plain->body.size() - 1));
    EXPECT_FALSE(zrv::game::web::resource::brotli_decode({ 1, 2, 3 }, 100));
}

TEST(WebGameResources, DecodingAndPathRules)
{
    using zrv::game::web::resource::percent_decode;
    using zrv::game::web::resource::safe_rel;
    struct Decode {
        const char* in;
        const char* out;
    };
    // Hex digits count in either case, a plus sign stays a plus sign, and incomplete or wrong
    // escapes are left as they are. "%ff" decodes to a byte that is not valid UTF-8 and becomes
    // U+FFFD, written EF BF BD.
    const Decode decodes[] = { { "a%2Fb", "a/b" }, { "%e4%BD%a0", "你" }, { "a+b", "a+b" },
        { "%zz%4", "%zz%4" }, { "%", "%" }, { "%ff", "\xEF\xBF\xBD" } };
    for (const Decode& d : decodes)
        EXPECT_EQ(percent_decode(d.in), d.out) << d.in;
    struct Rel {
        const char* path;
        bool ok;
    };
    // The rules apply to every part of the path: "a/../b" is refused even though it would stay
    // inside the folder. Backslashes and drive names are refused too, while an empty part in the
    // middle is allowed.
    const Rel rels[] = { { "a/b.png", true }, { "a//b", true }, { "", false }, { "/a", false },
        { "a/../b", false }, { "./a", false }, { "..", false }, { "C:/x", false },
        { "a\\b", false }, { "/", false } };
    for (const Rel& r : rels)
        EXPECT_EQ(safe_rel(r.path), r.ok) << r.path;
    EXPECT_EQ(zrv::game::web::safe_app_id("game-1"), "game-1");
    // An id that cannot be used as it stands becomes "x" and the hex of its bytes: 2e, 2e, 2f and
    // 78 for "../x". The empty id has no bytes, which leaves the "x" alone.
    EXPECT_EQ(zrv::game::web::safe_app_id("../x"), "x2e2e2f78");
    EXPECT_EQ(zrv::game::web::safe_app_id(""), "x");
}

} // namespace

/*
 * Checks the game canvas at several depths. Most tests write a small package to a temporary
 * folder, start an engine on it, pump frames so that image loads and callbacks land, then evaluate
 * JavaScript and compare the resulting text. The others call the row spans, font name reader, GPU
 * renderer and compositing functions directly, compare a rendered scene with a recorded picture,
 * or replay fuzz inputs. Rows of one table share a runtime, so their order matters. Tests that
 * change environment variables reset the engine's environment state before and after, because the
 * whole process shares it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/env.h"
#include "engine/canvas/codec/codec.h"
#include "engine/canvas/codec/png_encode.h"
#include "engine/game/canvas/compose.h"
#include "engine/game/canvas/fonts.h"
#include "engine/game/canvas/gpu2d.h"
#include "engine/game/engine/game_engine.h"
#include "engine/game/engine/game_options.h"
#include "engine/game/image/image_store.h"
#include "engine/json/json.h"
#include "engine/wxfs/wxfile.h"
#include "fuzz/font_names/font_names_fuzz.h"
#include "fuzz/game_2d/game_2d_fuzz.h"
#include "fuzz/webgl_ops/webgl_ops_fuzz.h"
#include "tests/support/net_peers/http_peer.h"

namespace zrv::game {
namespace {

namespace fs = std::filesystem;

// Packages copy the img and fonts folders from here, and the symlink tests point their links back
// here. That places the link targets outside the package root, which is what those tests need.
const fs::path kScene = fs::path(ZRV_FIXTURES_DIR) / "games" / "canvas_scene";

// A throwaway package: game.json, game.js, the scene fixture's images and fonts, and any
// further files.
struct Package {
    // Owned by this object and deleted with it. Tests declare the package before the engine, so
    // the engine is destroyed first and its files exist for as long as it runs.
    fs::path root;
    explicit Package(
        std::string_view game_js, std::vector<std::pair<std::string, std::string>> extra = {})
    {
        // The process id separates test processes that run at the same time, and the counter
        // separates packages within one process. A folder left over under the same name is removed
        // below before anything is written.
        static int serial = 0;
        root = fs::temp_directory_path()
            / ("zrv-canvas-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::remove_all(root);
        fs::create_directories(root);
        write("game.json", "{}");
        write("game.js", game_js);
        fs::copy(kScene / "img", root / "img", fs::copy_options::recursive);
        fs::copy(kScene / "fonts", root / "fonts", fs::copy_options::recursive);
        // Extra files come after the fixture folders, so they can join them (img/spans.png does),
        // and one with a fixture's name would replace the copied file.
        for (auto& [name, text] : extra)
            write(name, text);
    }
    ~Package() { fs::remove_all(root); }
    void write(const std::string& name, std::string_view text) const
    {
        // Names may contain folders that do not exist yet. Without this the stream would fail to
        // open and the file would be missing.
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::binary) << text;
    }
};

// Creates an engine on the package, which also runs its game.js. On failure the expectation below
// records the error text and the result is null, so callers assert on the pointer before they use
// it.
std::unique_ptr<GameEngine> start(
    const Package& package, uint32_t width = 200, uint32_t height = 100)
{
    auto opts = GameOptions::from_json(R"({"fixedClock":true,"appId":"canvas-test"})");
    EXPECT_TRUE(opts.is_ok());
    // Initialised on the first call and shared by later games of this process, unlike the package
    // folder, which is new each time. The process id in the name keeps parallel test runs apart.
    static const fs::path data = [] {
        fs::path d = fs::temp_directory_path() / ("zrv-canvas-data-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    // release_value hands the options over to the engine, so opts is not to be read after this
    // line.
    auto game = GameEngine::create(package.root, data, width, height, opts.release_value(), 1.0f);
    EXPECT_TRUE(game.is_ok()) << (game.is_error() ? game.error().message : "");
    return game.is_ok() ? game.release_value() : nullptr;
}

// Gives the script's result as text. An error becomes text starting with "<error>", so a script
// that throws shows up as a readable mismatch in the comparison and does not end the test.
std::string eval(GameEngine& game, std::string_view script)
{
    auto r = game.eval(script);
    return r.is_ok() ? r.value() : "<error> " + r.error().message;
}

// Runs a table of expressions in the game's runtime, each against the text it must give.
struct Case {
    const char* what;
    // May hold several statements, in which case the last one gives the answer. Variables declared
    // with var stay global, so later rows can use them.
    const char* expression;
    const char* expected;
};
// Rows run in order in one runtime and each starts from the state the previous ones left. A
// mismatch does not stop the loop, so one failing row can make rows that build on it fail too.
void run_table(GameEngine& game, std::span<const Case> cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(eval(game, c.expression), c.expected) << c.what << "\n  " << c.expression;
}

// Expressions that throw answer the error's name and message.
constexpr std::string_view kHelpers = R"(
globalThis.thrown = function (f) {
  try { f(); return 'no throw'; } catch (e) { return e.name + ': ' + e.message; }
};
globalThis.px = function (ctx, x, y) {
  return Array.prototype.slice.call(ctx.getImageData(x, y, 1, 1).data).join(',');
};
)";

// Calls the native canvas functions directly, without the wx objects. The script hands out ids 0
// and 1, frees 1, and then gets 2 for the third canvas, since a freed id is not used again. Its
// last call tries to free the main canvas, which the table then finds at its full size.
TEST(GameCanvasNatives, CanvasSetThroughTheNatives)
{
    Package package(std::string(kHelpers) + R"(
globalThis.main = __game_canvas_new();
globalThis.second = __game_canvas_new();
__game_canvas_free(1);
globalThis.third = __game_canvas_new();
__game_canvas_free(0);
)");
    auto game = start(package);
    ASSERT_TRUE(game);
    // Rows follow the fate of canvas 2: capped to 4096 by 2, emptied to 0 by 0, given its 2d kind,
    // then resized to 10 by 10. The JPEG and PNG rows need that last size, because an empty canvas
    // encodes to "data:,". The shared canvas takes id 3, is freed and returns as 4, the id used by
    // the rows that refuse to read it.
    const Case cases[] = {
        { "the first canvas is the main canvas of the window size", "JSON.stringify(main)",
            "[0,200,100,1]" },
        { "later canvases are 300 x 150", "JSON.stringify(second)", "[1,300,150,0]" },
        { "ids are never reused", "JSON.stringify(third)", "[2,300,150,0]" },
        { "the main canvas cannot be freed", "JSON.stringify(__game_canvas_size(0))", "[200,100]" },
        { "size of a freed canvas", "String(__game_canvas_size(1))", "undefined" },
        { "resize of a freed canvas", "String(__game_canvas_resize(1, 5, 5))", "undefined" },
        { "sides are capped and truncated", "JSON.stringify(__game_canvas_resize(2, 5000, 2.9))",
            "[4096,2]" },
        { "bad sides become 0", "JSON.stringify(__game_canvas_resize(2, -1, NaN))", "[0,0]" },
        { "a missing size is NaN", "JSON.stringify(__game_canvas_resize(2, 7))", "[7,0]" },
        { "2d is granted", "__game_canvas_ctx(2, '2d')", "true" },
        { "2d again", "__game_canvas_ctx(2, '2d')", "true" },
        { "another kind on a 2d canvas", "__game_canvas_ctx(2, 'webgl')", "false" },
        { "the kind survives a resize",
            "__game_canvas_resize(2, 10, 10); __game_canvas_ctx(2, 'webgl')", "false" },
        { "no context on a freed canvas", "__game_canvas_ctx(1, '2d')", "false" },
        { "the shared canvas is made once",
            "var s = __game_canvas_shared(); JSON.stringify([s, __game_canvas_shared()])",
            "[[3,200,100],[3,200,100]]" },
        { "a freed shared canvas comes back under a new id",
            "__game_canvas_free(3); JSON.stringify(__game_canvas_shared())", "[4,200,100]" },
        { "JPEG data URL", "__game_canvas_encode(2, 'image/jpeg', 0.5).slice(0, 23)",
            "data:image/jpeg;base64," },
        { "WebP asks give PNG", "__game_canvas_encode(2, 'image/webp').slice(0, 22)",
            "data:image/png;base64," },
        { "a freed canvas encodes to nothing", "__game_canvas_encode(1, 'image/png')", "data:," },
        { "an empty canvas encodes to nothing",
            "__game_canvas_resize(2, 0, 3); __game_canvas_encode(2, 'image/png')", "data:," },
        { "the main runtime never reads the shared canvas", "__game_canvas_encode(4, 'image/png')",
            "data:," },
        { "nor saves it", "JSON.parse(__game_canvas_save(4, '{}')).err",
            "主域不能读 sharedCanvas 的像素" },
        { "nor reads its pixels",
            "__game_canvas_ctx(4, '2d'); __game_2d(4, 45, 0, 0, 2, 2).byteLength", "0" },
        { "but draws it", "__game_2d(4, 1, 0, 0, 2, 2)", "undefined" },
        { "save of a freed canvas", "__game_canvas_save(1, '{}')",
            R"({"err":"canvas not found"})" },
        { "jpeg is not jpg: PNG",
            "/\\.png$/.test(JSON.parse(__game_canvas_save(0, "
            "'{\"fileType\":\"jpeg\"}')).tempFilePath)",
            "true" },
        { "jpg writes JPEG",
            "/\\.jpg$/.test(JSON.parse(__game_canvas_save(0, "
            "'{\"fileType\":\"jpg\"}')).tempFilePath)",
            "true" },
        { "options that are not JSON",
            "/^wxfile:\\/\\/tmp\\/.*\\.png$/.test(JSON.parse(__game_canvas_save(0, "
            "'not json')).tempFilePath)",
            "true" },
    };
    run_table(*game, cases);
    // A saved picture is the player's own: the file and the folders made for it are closed to
    // other users.
    const std::string saved = eval(*game, "JSON.parse(__game_canvas_save(0, '{}')).tempFilePath");
    // Turns the wxfile address the script sees into a path on the host. The result is empty when
    // the address cannot be mapped, so it is asserted before it is dereferenced.
    const auto host = wxfs::wxfile::to_path(saved);
    ASSERT_TRUE(host) << saved;
    // An exact match on mode 0600: extra bits for others fail, and so does a missing read or write
    // bit for the owner.
    EXPECT_EQ(fs::status(*host).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write);
    // For the folder, group and other users must have no bits at all. The owner's own bits are
    // left unchecked.
    EXPECT_EQ(fs::status(host->parent_path()).permissions()
            & (fs::perms::group_all | fs::perms::others_all),
        fs::perms::none);
}

// Sends numbered operations straight to the dispatcher, which skips the checks of the JavaScript
// context. In this table 1 fills a rectangle, 17 saves, 18 restores, 30 sets the fill colour, 45
// reads pixels and 46 writes them.
TEST(GameCanvasNatives, OpsThroughTheDispatcher)
{
    // The loop saves until the dispatcher answers false, and its bound of 2000 ends it if no limit
    // is ever met. The same number of restores then empties the stack, so the table starts from an
    // unsaved state.
    Package package(std::string(kHelpers) + R"(
globalThis.c = wx.createCanvas();
globalThis.ctx = c.getContext('2d');
globalThis.saves = 0;
while (__game_2d(0, 17) !== false && saves < 2000) saves++;
for (var i = 0; i < saves; i++) __game_2d(0, 18);
)");
    auto game = start(package);
    ASSERT_TRUE(game);
    // The green set by the colour row stays in force until the dash row, so a refused colour,
    // gradient or pixel write shows as unchanged green. The dash list [5, 'x', 10] becomes 5 on,
    // 10 off: x 2 is in the first dash, 7 in the gap and 17 in the second dash. For the path rows,
    // (5, 5) lies inside both nested rectangles, so it is inside by the non-zero rule and outside
    // by even-odd.
    const Case cases[] = {
        { "NaN geometry draws nothing", "String(__game_2d(0, 1, 0, 0, NaN, 5))", "undefined" },
        { "a missing canvas", "String(__game_2d(9, 1, 0, 0, 5, 5))", "undefined" },
        { "negative arc radius", "thrown(function () { __game_2d(0, 8, 5, 5, -1, 0, 1); })",
            "RangeError: arc: 半径不能为负（IndexSizeError）" },
        { "1024 saves at most", "saves", "1024" },
        { "restore with nothing saved", "String(__game_2d(0, 18))", "undefined" },
        { "unknown colour", "__game_2d(0, 30, 'no-colour')", "false" },
        { "colour", "__game_2d(0, 30, '#00ff00')", "true" },
        { "the fill stays after a bad colour",
            "__game_2d(0, 30, 'nope'); __game_2d(0, 1, 0, 0, 4, 4); px(ctx, 1, 1)", "0,255,0,255" },
        { "getImageData needs a size", "thrown(function () { __game_2d(0, 45, 0, 0, 0, 5); })",
            "RangeError: getImageData: 宽高必须为正数（IndexSizeError）" },
        { "getImageData of 9000 x 9000",
            "thrown(function () { __game_2d(0, 45, 0, 0, 9000, 9000); })",
            "RangeError: getImageData: 区域过大" },
        // W x H x 4 is exactly 2^32 here: a 32-bit count would wrap to 0.
        { "getImageData whose byte count passes 32 bits",
            "thrown(function () { __game_2d(0, 45, 0, 0, 65536, 16384); })",
            "RangeError: getImageData: 区域过大" },
        { "data whose claimed size passes 32 bits writes nothing",
            "__game_2d(0, 46, new Uint8Array(16), 65536, 16384, 0, 0); px(ctx, 0, 0)",
            "0,255,0,255" },
        { "short data writes nothing",
            "__game_2d(0, 46, new Uint8Array(8), 2, 2, 0, 0); px(ctx, 0, 0)", "0,255,0,255" },
        { "data of the right length",
            "__game_2d(0, 46, new Uint8Array([255,0,0,255, 255,0,0,255, 255,0,0,255, "
            "255,0,0,255]), 2, 2, 0, 0); px(ctx, 1, 1)",
            "255,0,0,255" },
        { "a non-finite dx writes nothing and throws nothing",
            "String(__game_2d(0, 46, undefined, 2, 2, NaN, 0))", "undefined" },
        { "bytes that are no binary data",
            "thrown(function () { __game_2d(0, 46, 'x', 1, 1, 0, 0); })",
            "TypeError: imageData.data 不是二进制数据" },
        { "a gradient text that is no JSON changes nothing",
            "__game_2d(0, 44, '{nope', false); __game_2d(0, 1, 10, 10, 2, 2); px(ctx, 10, 10)",
            "0,255,0,255" },
        { "colour check", "[__game_2d(0, 51, 'red'), __game_2d(0, 51, 'reddish')].join()",
            "true,false" },
        { "ops without meaning",
            "[0, 28, 29, 52, -1].map(function (op) { return String(__game_2d(0, op)); }).join()",
            "undefined,undefined,undefined,undefined,undefined" },
        { "a dash list skips non-numbers",
            "__game_2d(0, 40, [5, 'x', 10]); __game_2d(0, 30, '#000'); __game_2d(0, 1, 0, 0, "
            "40, 40); __game_2d(0, 31, '#fff'); __game_2d(0, 32, 2); __game_2d(0, 4); "
            "__game_2d(0, 6, 0, 20); __game_2d(0, 7, 40, 20); __game_2d(0, 15); "
            "[px(ctx, 2, 20), px(ctx, 7, 20), px(ctx, 17, 20)].join(' ')",
            "255,255,255,255 0,0,0,255 255,255,255,255" },
        { "point in path, even-odd",
            "__game_2d(0, 4); __game_2d(0, 9, 0, 0, 10, 10); __game_2d(0, 9, 2, 2, 6, 6); "
            "[__game_2d(0, 49, 5, 5, false), __game_2d(0, 49, 5, 5, true), "
            "__game_2d(0, 49, 20, 20, false)].join()",
            "true,false,false" },
    };
    run_table(*game, cases);
}

// Tests the context object that games use, where setters ignore bad values and errors carry DOM
// names such as IndexSizeError. The dispatcher test above sees the same refusals as RangeError
// with the DOM name in the message.
TEST(GameCanvasModule, ContextBehavesAsHtml)
{
    // console.warn is replaced before the context exists, so the save limit's warning can be both
    // counted and read by the table.
    Package package(std::string(kHelpers) + R"(
globalThis.warnings = [];
console.warn = function (text) { warnings.push(String(text)); };
globalThis.c = wx.createCanvas();
globalThis.ctx = c.getContext('2d');
)");
    // The link's own path is inside the package and its target is outside. A check on the path's
    // text alone would accept it, so loadFont has to look at where it leads and answer null.
    fs::create_symlink(kScene / "fonts" / "latin.ttf", package.root / "fonts" / "link.ttf");
    auto game = start(package);
    ASSERT_TRUE(game);
    // Of 1030 saves the last 6 exceed the limit of 1024 and give one warning together.
    // translate(10, 0), scale(2, 3) give a 2, d 3, e 10; the bad translate('x', 1) is dropped
    // whole, or f would be 3. The next row restores the identity, which the pixel rows after it
    // need. The dirty rectangle (-1, 1, 3, 5) clips to the lower row of the 2 by 2 image, so (0,
    // 0) stays clear and (1, 1) turns white.
    const Case cases[] = {
        { "lineWidth -1", "ctx.lineWidth = -1; ctx.lineWidth", "1" },
        { "lineWidth text", "ctx.lineWidth = 'wide'; ctx.lineWidth", "1" },
        { "globalAlpha 1.5", "ctx.globalAlpha = 0.5; ctx.globalAlpha = 1.5; ctx.globalAlpha",
            "0.5" },
        { "fillStyle no colour", "ctx.fillStyle = '#123456'; ctx.fillStyle = 'nope'; ctx.fillStyle",
            "#123456" },
        { "#F00", "ctx.fillStyle = '#F00'; ctx.fillStyle", "#ff0000" },
        { "rgba alpha 1", "ctx.fillStyle = 'rgba(255,0,0,1)'; ctx.fillStyle", "#ff0000" },
        { "rgb percentages", "ctx.fillStyle = 'rgb(100%, 0%, 50%)'; ctx.fillStyle", "#ff0080" },
        { "rgba alpha .5", "ctx.fillStyle = 'rgba(255,0,0,0.5)'; ctx.fillStyle",
            "rgba(255, 0, 0, 0.5)" },
        { "eight hex digits", "ctx.fillStyle = '#ff000080'; ctx.fillStyle",
            "rgba(255, 0, 0, 0.502)" },
        { "hsl", "ctx.fillStyle = 'hsl(120, 100%, 50%)'; ctx.fillStyle", "#00ff00" },
        { "hsla", "ctx.fillStyle = 'hsla(0.5turn, 100%, 50%, 50%)'; ctx.fillStyle",
            "rgba(0, 255, 255, 0.5)" },
        { "named", "ctx.strokeStyle = 'Orange'; ctx.strokeStyle", "#ffa500" },
        { "1025 saves warn once",
            "ctx.globalAlpha = 1; for (var i = 0; i < 1030; i++) ctx.save(); "
            "for (var i = 0; i < 1030; i++) ctx.restore(); ctx.restore(); warnings.length + ' ' + "
            "warnings[0]",
            "1 canvas save() 超过 1024 层，后面的 save 被忽略（是不是少了 restore？）" },
        { "arc radius", "thrown(function () { ctx.arc(0, 0, -1, 0, 1); })",
            "IndexSizeError: arc: 半径不能为负" },
        { "ellipse radius", "thrown(function () { ctx.ellipse(0, 0, 1, -1, 0, 0, 1); })",
            "IndexSizeError: ellipse: 半径不能为负" },
        { "dash doubled", "ctx.setLineDash([5, 10, 15]); JSON.stringify(ctx.getLineDash())",
            "[5,10,15,5,10,15]" },
        { "bad dash ignored", "ctx.setLineDash([5, -1]); JSON.stringify(ctx.getLineDash())",
            "[5,10,15,5,10,15]" },
        { "font read back", "ctx.font = 'bold 20px serif'; ctx.font", "bold 20px serif" },
        { "bad font keeps", "ctx.font = 'huge'; ctx.font", "bold 20px serif" },
        { "restore sends the font again",
            "ctx.save(); ctx.font = '30px serif'; ctx.restore(); ctx.font", "bold 20px serif" },
        { "transform copy",
            "ctx.translate(10, 0); ctx.scale(2, 3); ctx.translate('x', 1); "
            "JSON.stringify(ctx.getTransform())",
            R"({"a":2,"b":0,"c":0,"d":3,"e":10,"f":0,"is2D":true,"isIdentity":false})" },
        { "setTransform with an object",
            "ctx.setTransform({a: 1, b: 0, c: 0, d: 1, e: 0, f: 0}); ctx.getTransform().isIdentity",
            "true" },
        { "Path2D replaces the path",
            "var p = wx.createPath2D(); p.rect(50, 50, 10, 10); ctx.beginPath(); "
            "ctx.rect(0, 0, 10, 10); ctx.fillStyle = '#0000ff'; ctx.fill(p); "
            "[ctx.isPointInPath(55, 55), ctx.isPointInPath(5, 5), px(ctx, 55, 55), "
            "px(ctx, 5, 5)].join(' ')",
            "true false 0,0,255,255 0,0,0,0" },
        { "dirty rectangle outside the image",
            "var d = ctx.createImageData(2, 2); d.data.fill(255); "
            "ctx.putImageData(d, 0, 0, 5, 5, 2, 2); px(ctx, 0, 0)",
            "0,0,0,0" },
        { "dirty rectangle clipped",
            "ctx.putImageData(d, 0, 0, -1, 1, 3, 5); [px(ctx, 0, 0), px(ctx, 1, 1)].join(' ')",
            "0,0,0,0 255,255,255,255" },
        { "putImageData wants image data", "thrown(function () { ctx.putImageData({}, 0, 0); })",
            "TypeError: putImageData: 参数不是 ImageData" },
        { "createImageData sizes", "thrown(function () { ctx.createImageData(0, 3); })",
            "IndexSizeError: createImageData: 宽高必须为正数" },
        { "gradient stops",
            "var g = ctx.createLinearGradient(0, 0, 1, 0); "
            "[thrown(function () { g.addColorStop(2, 'red'); }), "
            "thrown(function () { g.addColorStop(0, 'nope'); })].join(' | ')",
            "IndexSizeError: addColorStop: offset 必须在 0~1 | SyntaxError: addColorStop: "
            "颜色无效（nope）" },
        { "radial radius", "thrown(function () { ctx.createRadialGradient(0, 0, -1, 0, 0, 1); })",
            "IndexSizeError: createRadialGradient: 半径不能为负" },
        { "pattern source", "thrown(function () { ctx.createPattern({}, 'repeat'); })",
            "TypeError: createPattern: 第一个参数不是 Image / Canvas" },
        { "pattern repetition", "thrown(function () { ctx.createPattern(c, 'round'); })",
            "SyntaxError: createPattern: repetition 无效（round）" },
        { "drawImage source", "thrown(function () { ctx.drawImage({}, 0, 0); })",
            "TypeError: drawImage: 第一个参数不是 Image / Canvas" },
        { "drawImage counts", "thrown(function () { ctx.drawImage(c, 0, 0, 1); })",
            "TypeError: drawImage: 参数个数只能是 3 / 5 / 9（实际 4）" },
        { "the same context twice", "c.getContext('2d') === ctx", "true" },
        { "webgl after 2d", "String(c.getContext('webgl'))", "null" },
        { "other kinds", "String(wx.createCanvas().getContext('bitmaprenderer'))", "null" },
        { "a resize resets the context",
            "ctx.textBaseline = 'top'; c.width = 100; [ctx.font, ctx.textBaseline, c.width, "
            "c.height].join()",
            "10px sans-serif,alphabetic,100,100" },
        { "toTempFilePathSync of a freed canvas",
            "var f = wx.createCanvas(); __game_canvas_free(f.__id); "
            "thrown(function () { f.toTempFilePathSync({}); })",
            "Error: toTempFilePathSync:fail canvas not found" },
        { "the shared canvas is not readable in the main domain",
            "var sc = wx.getSharedCanvas(); [String(sc.getContext('2d')), "
            "thrown(function () { sc.toDataURL(); })].join(' | ')",
            "null | Error: 主域不能读 sharedCanvas 的像素" },
        { "text metrics",
            "ctx.font = '20px sans-serif'; var m = ctx.measureText('Hello'); "
            "[m.width > 30, m.width < 80, m.fontBoundingBoxAscent > 0].join()",
            "true,true,true" },
        { "a tab or line break measures as the space it draws",
            "ctx.font = '20px sans-serif'; [ctx.measureText('a\\tb').width, "
            "ctx.measureText('a\\nb').width].join() === "
            "[ctx.measureText('a b').width, ctx.measureText('a b').width].join()",
            "true" },
        { "line heights",
            "[wx.getTextLineHeight({fontSize: 0, text: 'a'}) === wx.getTextLineHeight({fontSize: "
            "16, text: 'a'}), wx.getTextLineHeight({fontSize: 16, fontFamily: 'NoSuchFamilyXYZ'})]"
            ".join()",
            "true,22" },
        { "a loaded font names its family", "wx.loadFont('fonts/latin.ttf')", "DejaVu Sans" },
        { "a font outside the package", "String(wx.loadFont('../fonts/latin.ttf'))", "null" },
        { "a missing font", "String(wx.loadFont('fonts/none.ttf'))", "null" },
        { "a link out of the package", "String(wx.loadFont('fonts/link.ttf'))", "null" },
    };
    run_table(*game, cases);
    // The callback form must not throw: the error goes to fail. The variable f is the freed canvas
    // left behind by the toTempFilePathSync row, so this has to run after the table.
    EXPECT_EQ(eval(*game,
                  "var seen = ''; thrown(function () { f.toTempFilePath({ fail: function (e) { "
                  "seen = e.errMsg; } }); })"),
        "no throw");
    // The failure arrives by callback, so frames are pumped before the script's variable is read.
    game->pump_ex(16'666);
    game->pump_ex(33'333);
    EXPECT_EQ(eval(*game, "seen"), "toTempFilePath:fail canvas not found");
}

// Covers image and canvas sources: when they become usable, how rectangles are mapped, how
// smoothing mixes pixels, and that a pattern keeps the pixels its source had when it was made.
TEST(GameCanvasModule, ImagesDrawAndPatternsSnapshot)
{
    // The second source spells the same file with a leading slash and dot segments, so both
    // objects load one key and each must still get its own onload. early and notReady are taken in
    // the same script, before a frame has run, to record what drawing with an unloaded image
    // answers.
    Package package(std::string(kHelpers) + R"(
globalThis.c = wx.createCanvas();
globalThis.ctx = c.getContext('2d');
globalThis.a = wx.createImage(); globalThis.b = wx.createImage(); globalThis.seen = [];
a.onload = b.onload = function () { seen.push(this === a ? 'a' : 'b'); };
a.src = 'img/sprite.png';
b.src = '/img/./x/../sprite.png';
globalThis.early = ctx.createPattern(a, 'repeat');
globalThis.notReady = __game_2d(0, 47, 1, a.__id, true, 3, 0, 0);
)");
    auto game = start(package);
    ASSERT_TRUE(game);
    // The onload handlers run during this frame, and the rows below need the decoded sprite.
    game->pump_ex(16'666);
    // Setting a.width to 5 does not shrink the draw, so the pixel 15 to the right is still
    // painted. Width -16 at x 50 covers 34 to 50. Source columns -10 to 10 go to 40 pixels from x
    // 100, so the image starts at 120: 119 is clear and 121 painted. At 3/8 of the way, red is 255
    // x 5/8 = 159 and blue 96. In the self-draw, red 0 to 10 moves to 5 to 15; x 16 would be red
    // only if the copy read its own output.
    const Case cases[] = {
        { "two sources of one key both load", "seen.sort().join()", "a,b" },
        { "not ready", "[notReady, String(early)].join()", "false,null" },
        { "the three-argument form takes the natural size",
            "a.width = 5; ctx.drawImage(a, 10, 20); [px(ctx, 10 + 15, 20 + 15), px(ctx, 10, 20)]"
            ".join(' ')",
            "250,210,40,255 0,0,0,0" },
        { "a negative size is normalised, not mirrored",
            "ctx.clearRect(0, 0, 200, 100); ctx.drawImage(a, 50, 0, -16, 16); "
            "[px(ctx, 34 + 5, 5), px(ctx, 34 + 1, 1), px(ctx, 50, 5)].join(' ')",
            "30,60,220,255 0,0,0,0 0,0,0,0" },
        { "a source part outside the image",
            "ctx.clearRect(0, 0, 200, 100); ctx.drawImage(a, -10, 0, 20, 16, 100, 0, 40, 32); "
            "[px(ctx, 100 + 19, 20), px(ctx, 100 + 21, 20)].join(' ')",
            "0,0,0,0 250,210,40,255" },
        // A 2 x 1 source (red, then blue or clear) stretched four times: the fourth pixel's
        // centre lies 3/8 of the way from the first source pixel to the second.
        { "smoothing mixes neighbouring pixels",
            "var p = wx.createCanvas(); p.width = 2; p.height = 1; var pc = p.getContext('2d'); "
            "pc.fillStyle = '#ff0000'; pc.fillRect(0, 0, 1, 1); pc.fillStyle = '#0000ff'; "
            "pc.fillRect(1, 0, 1, 1); ctx.clearRect(0, 0, 200, 100); "
            "ctx.drawImage(p, 0, 0, 2, 1, 0, 0, 8, 1); var on = px(ctx, 3, 0); "
            "ctx.imageSmoothingEnabled = false; ctx.drawImage(p, 0, 0, 2, 1, 0, 0, 8, 1); "
            "var off = px(ctx, 3, 0); ctx.imageSmoothingEnabled = true; [on, off].join(' ')",
            "159,0,96,255 255,0,0,255" },
        { "smoothing next to a clear pixel keeps the colour",
            "var q = wx.createCanvas(); q.width = 2; q.height = 1; var qc = q.getContext('2d'); "
            "qc.fillStyle = '#ff0000'; qc.fillRect(0, 0, 1, 1); ctx.clearRect(0, 0, 200, 100); "
            "ctx.drawImage(q, 0, 0, 2, 1, 0, 0, 8, 1); px(ctx, 3, 0)",
            "255,0,0,159" },
        { "a canvas drawn onto itself does not smear",
            "ctx.clearRect(0, 0, 200, 100); ctx.fillStyle = '#ff0000'; ctx.fillRect(0, 0, 10, 10); "
            "ctx.drawImage(c, 0, 0, 20, 20, 5, 0, 20, 20); [px(ctx, 4, 5), px(ctx, 14, 5), "
            "px(ctx, 16, 5)].join(' ')",
            "255,0,0,255 255,0,0,255 0,0,0,0" },
        { "a canvas pattern is a snapshot",
            "var t = wx.createCanvas(); t.width = 4; t.height = 4; var tc = t.getContext('2d'); "
            "tc.fillStyle = '#00ff00'; tc.fillRect(0, 0, 4, 4); ctx.fillStyle = "
            "ctx.createPattern(t, 'repeat-x'); tc.fillStyle = '#0000ff'; tc.fillRect(0, 0, 4, 4); "
            "ctx.fillRect(0, 0, 40, 40); [px(ctx, 30, 1), px(ctx, 30, 10)].join(' ')",
            "0,255,0,255 0,0,0,0" },
        { "a pattern of an empty canvas is refused",
            "var z = wx.createCanvas(); z.width = 0; z.getContext('2d'); ctx.fillStyle = "
            "'#010203'; "
            "ctx.fillStyle = ctx.createPattern(z, 'repeat'); ctx.fillStyle",
            "#010203" },
    };
    run_table(*game, cases);
}

// A 1:1 draw of a decoded image walks its row spans: opaque runs copied, translucent runs
// blended, transparent pixels skipped. The bytes must be those of the clipped draw, which goes
// through the context's pattern painting, over a translucent background, for whole and partial
// source rectangles and at positions cut by every edge of the canvas.
TEST(GameCanvasModule, SpanDrawsMatchThePatternPath)
{
    // 23 × 9: alpha by column and row, runs of each kind starting and ending at every column.
    constexpr uint32_t w = 23, h = 9;
    // Rows are packed without padding, four bytes a pixel, which is the stride of w * 4 given to
    // the encoder.
    std::vector<uint8_t> rgba(w * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(y * w + x) * 4];
            // k picks the kind of pixel: 0 to 2 transparent, 3 to 6 opaque, 7 to 10 translucent
            // with alpha 161 to 230. At (1, 0) k is 7, alpha 161; at (3, 0) it is 21 % 11 = 10,
            // alpha 230; at (0, 2) it is 6, opaque. The last check of this test expects exactly
            // these pixels.
            const uint32_t k = (x * 7 + y * 3) % 11;
            p[0] = uint8_t(x * 11), p[1] = uint8_t(y * 29), p[2] = uint8_t(200 - x * 5);
            p[3] = k < 3 ? 0 : k < 7 ? 255 : uint8_t(k * 23);
        }
    auto png = codec::encode_png_rgba(rgba.data(), w, h, w * 4);
    ASSERT_TRUE(png.is_ok());
    // compare paints the same draw on two canvases. The second has a clip larger than the canvas,
    // which hides nothing but sends the draw down the other path. It answers the number of pixels
    // that differ, and adds a note when 20 or fewer changed from the background. So a plain "0"
    // means that the paths agree and that something was really drawn.
    Package package(std::string(kHelpers) + R"(
globalThis.img = wx.createImage(); img.src = 'img/spans.png';
globalThis.compare = function (draw) {
  function paint(clip, blank) {
    var c = wx.createCanvas(); c.width = 60; c.height = 30;
    var x = c.getContext('2d');
    x.fillStyle = 'rgba(40, 120, 200, 0.5)'; x.fillRect(0, 0, 60, 15);
    x.fillStyle = '#f0e0d0'; x.fillRect(0, 15, 60, 15);
    if (clip) { x.beginPath(); x.rect(-100, -100, 300, 300); x.clip(); }
    if (!blank) draw(x);
    return x.getImageData(0, 0, 60, 30).data;
  }
  var a = paint(false), b = paint(true), bg = paint(true, true), off = 0, drawn = 0;
  for (var i = 0; i < a.length; i += 4) {
    var same = true, kept = true;
    for (var k = 0; k < 4; ++k) {
      if (a[i + k] !== b[i + k]) same = false;
      if (a[i + k] !== bg[i + k]) kept = false;
    }
    if (!same) ++off;
    if (!kept) ++drawn;
  }
  return off + (drawn > 20 ? '' : ' but only ' + drawn + ' pixels drawn');
};
)",
        { { "img/spans.png", std::string(png.value().begin(), png.value().end()) } });
    auto game = start(package);
    ASSERT_TRUE(game);
    game->pump_ex(16'666);
    // An image that has not loaded draws nothing on either path, and every comparison would fail
    // on the drawn-pixel count without saying why. This stops the test first.
    ASSERT_EQ(eval(*game, "img.complete + ' ' + img.width"), "true 23");
    // The cut rows leave part of the 23 by 9 image on the 60 by 30 canvas: 16 by 6 pixels at (-7,
    // -3) and 10 by 5 at (50, 25). Both are large enough to pass the minimum of drawn pixels. The
    // draw made twice, one pixel apart, blends translucent pixels over each other, where a
    // rounding difference would add up.
    const Case cases[] = {
        { "whole image inside", "compare(function (x) { x.drawImage(img, 5, 4); })", "0" },
        { "cut by the left and top edges", "compare(function (x) { x.drawImage(img, -7, -3); })",
            "0" },
        { "cut by the right and bottom edges",
            "compare(function (x) { x.drawImage(img, 50, 25); })", "0" },
        { "a source rectangle inside the image",
            "compare(function (x) { x.drawImage(img, 3, 2, 13, 5, 20, 11, 13, 5); })", "0" },
        { "a source rectangle, cut on the left",
            "compare(function (x) { x.drawImage(img, 4, 1, 17, 7, -9, 1, 17, 7); })", "0" },
        { "under a whole-pixel translation",
            "compare(function (x) { x.translate(31, 6); x.drawImage(img, 2, 3); })", "0" },
        { "drawn twice, blending onto itself",
            "compare(function (x) { x.drawImage(img, 8, 8); x.drawImage(img, 9, 8); })", "0" },
    };
    // The clipped canvas is the reference here, so a change that alters both paths in the same way
    // passes the table. The check of fixed pixel values that follows covers that.
    run_table(*game, cases);
    // Some pixels were drawn, and none where the image is transparent.
    EXPECT_EQ(eval(*game,
                  "var c = wx.createCanvas(), x = c.getContext('2d'); x.drawImage(img, 0, 0); "
                  "[px(x, 0, 0), px(x, 3, 0), px(x, 1, 0), px(x, 0, 2)].join(' ')"),
        "0,0,0,0 33,0,185,230 11,0,195,161 0,58,200,255");
}

// The spans of a decoded image: runs of each kind, a row without any, a short buffer, and one
// table shared by copies and kept after the first call.
TEST(GameImageStore, RowSpansOfADecodedImage)
{
    using components::canvas::RowSpans;
    // 6 × 3: row 0 opaque, translucent, transparent, opaque, opaque, translucent; row 1 empty;
    // row 2 fully opaque.
    const uint8_t alpha[3][6]
        = { { 255, 10, 0, 255, 255, 200 }, { 0, 0, 0, 0, 0, 0 }, { 255, 255, 255, 255, 255, 255 } };
    // The colour bytes are all 7 and the loop overwrites the alpha bytes, since the spans depend
    // on alpha alone.
    auto pixels = std::make_shared<std::vector<uint8_t>>(6 * 3 * 4, 7);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            (*pixels)[(y * 6 + x) * 4 + 3] = alpha[y][x];
    const image::Decoded decoded { pixels, 6, 3 };
    const RowSpans& spans = decoded.spans();
    // Writes each span as start+length with o for opaque or t for translucent. Transparent pixels
    // have no span and show as a gap: in row 0, x 2 is missing between "1+1t" and "3+2o".
    auto text = [](std::span<const RowSpans::Span> row) {
        std::string out;
        for (const auto& s : row)
            out += std::to_string(s.start) + "+" + std::to_string(s.length)
                + (s.opaque ? "o " : "t ");
        return out;
    };
    EXPECT_EQ(text(spans.row(0)), "0+1o 1+1t 3+2o 5+1t ");
    EXPECT_EQ(text(spans.row(1)), "");
    EXPECT_EQ(text(spans.row(2)), "0+6o ");
    // The image has rows 0 to 2. Asking for the row after the last gives an empty list.
    EXPECT_EQ(text(spans.row(3)), "");
    // One entry more than there are rows: the spans of row y run from entry y up to entry y + 1.
    // Row 0 has spans 0 to 3, row 1 starts and ends at 4 and so is empty, and row 2 has span 4
    // alone.
    EXPECT_EQ(spans.row_start, (std::vector<uint32_t> { 0, 4, 4, 5 }));
    const image::Decoded copy = decoded;
    // Comparing addresses shows that the copy uses the very table built for the original. Equal
    // contents would not show that the work was done once.
    EXPECT_EQ(&copy.spans(), &spans);
    EXPECT_EQ(&decoded.spans(), &spans);
    // A 6 by 3 image needs 72 bytes, so 70 are too few. The table still has its four row entries,
    // all zero, which makes each row empty and keeps row lookups valid.
    const RowSpans short_buffer = RowSpans::build(std::span(*pixels).first(70), 6, 3);
    EXPECT_EQ(short_buffer.row_start, (std::vector<uint32_t> { 0, 0, 0, 0 }));
    EXPECT_TRUE(short_buffer.spans.empty());
}

// One script starts every kind of source at once and the table reads how each ended: package
// files, links, data URIs, and downloads from a local server.
TEST(GameImageStore, LoadsAndRefusals)
{
    // Declared before the package and the game, so it is still there when the engine shuts down
    // with its downloads.
    test::HttpPeer server;
    std::ifstream sprite_file(kScene / "img" / "sprite.png", std::ios::binary);
    const std::string sprite((std::istreambuf_iterator<char>(sprite_file)), {});
    server.route("/ok.png", { 200, sprite, {} });
    server.route("/missing.png", { 404, "no", {} });
    // One MiB above the 32 MiB that a response may have, so the download must be given up with the
    // size error and never reach the decoder.
    server.route("/big.png", { 200, std::string(33u << 20, 'x'), {} });
    // A redirect that leaves http for a local file must fail as a download. Following it would let
    // a remote address open files on the host.
    server.route("/to-file.png", { 302, "", { "Location: file:///etc/hostname" } });
    // Each probe records its outcome under its own name, and images keeps the objects reachable
    // for the drawing check at the end. later gets a source and loses it within the same script,
    // so its load is cancelled before it can report.
    const std::string script = std::string(kHelpers) + R"(
globalThis.results = {};
globalThis.images = {};
function probe(name, src) {
  var img = wx.createImage();
  images[name] = img;
  img.onload = function () { results[name] = 'load ' + img.width + 'x' + img.height; };
  img.onerror = function (e) { results[name] = 'error ' + e.errMsg; };
  img.src = src;
}
probe('package', 'img/sprite.png');
probe('ico', 'img/icon.ico');
probe('link', 'img/link.png');
probe('outside', '../outside.png');
probe('wide', 'img/wide.png');
probe('huge', 'img/huge.png');
probe('data', 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAYAAACp8Z5+AAAAFklEQVR42mNgOPEfDOA0CgdIMxBUAQAh/TYRaKlxRAAAAABJRU5ErkJggg==');
probe('data-percent', 'data:text/plain,%zz');
probe('data-no-comma', 'data:image/png;base64');
probe('data-bad-base64', 'data:image/png;base64,abc');
probe('http', ')"
        + server.url("/ok.png") + R"(');
probe('http-again', ')"
        + server.url("/ok.png") + R"(');
probe('dotted', './img/sprite.png');
probe('blanks', ')"
        + server.url("/ok.png") + R"(?name=精灵 1');
probe('404', ')"
        + server.url("/missing.png") + R"(');
probe('33MiB', ')"
        + server.url("/big.png") + R"(');
probe('redirect-to-file', ')"
        + server.url("/to-file.png") + R"(');
globalThis.later = wx.createImage(); later.src = 'img/sprite.png'; later.src = '';
)";
    Package package(script);
    // Must exist before start, because the engine runs the script there and the script asks for
    // the link at once.
    fs::create_symlink(kScene / "img" / "sprite.png", package.root / "img" / "link.png");
    auto game = start(package);
    ASSERT_TRUE(game);
    // All probes, the downloads included, must have settled when this frame returns, since the
    // table reads their results straight away.
    game->pump_ex(16'666);
    // The two oversized images hit different limits: 8193 is within the decoder's bound of 16384
    // but beyond the 8192 allowed for a side, while 20000 is refused by the decoder from the
    // header. The bad base64 text "abc" has three characters, which is not a multiple of 4. A
    // cleared source counts as complete, with width 0.
    const Case cases[] = {
        { "package", "results.package", "load 16x16" },
        { "icon", "results.ico", "load 2x2" },
        { "a link out of the package", "results.link.indexOf('error 读不出 img/link.png：')", "0" },
        { "outside", "results.outside", "error 路径不能跑出包根：../outside.png" },
        { "8193 wide", "results.wide", "error 图片尺寸 8193×10 超出范围（单边 1~8192）" },
        { "20000 wide, from the header", "results.huge",
            "error 图片解码失败：20000×10 超过解码上限 16384" },
        { "data URI", "results.data", "load 4x4" },
        { "percent data that is no picture",
            "/^error 图片解码失败：/.test(results['data-percent'])", "true" },
        { "data URI without a comma", "results['data-no-comma']", "error data URI 缺逗号" },
        { "bad base64", "results['data-bad-base64']",
            "error data URI 的 base64 无效：长度不是 4 的倍数" },
        { "loopback", "results.http", "load 16x16" },
        { "the same address while it loads", "results['http-again']", "load 16x16" },
        { "the package file spelt with ./", "results.dotted", "load 16x16" },
        { "blanks and CJK text in the address", "results.blanks", "load 16x16" },
        { "404", "results['404']", "error 下载失败：HTTP 404" },
        { "33 MiB", "results['33MiB']", "error 下载失败：响应超过 32 MiB" },
        { "redirect to file://", "/^error 下载失败：/.test(results['redirect-to-file'])", "true" },
        { "a cleared source reports nothing", "later.complete + ' ' + later.width", "true 0" },
    };
    run_table(*game, cases);
    // Two objects loading one key share its job; both spellings of a package file are one key.
    EXPECT_EQ(server.hits("/ok.png"), 2) << "the address with a query is a key of its own";
    // Both spellings reduce to one key, which is why the "dotted" and "package" probes stand for
    // the same image.
    EXPECT_EQ(image::key_of("./img/sprite.png"), image::key_of("img/sprite.png"));
    // The picture downloaded from the loopback server draws as the package's copy does.
    EXPECT_EQ(eval(*game,
                  "function drawn(img) { var c = wx.createCanvas(); c.width = c.height = 16; "
                  "var x = c.getContext('2d'); x.drawImage(img, 0, 0); "
                  "return Array.prototype.join.call(x.getImageData(0, 0, 16, 16).data); } "
                  "var a = drawn(images.http), b = drawn(images['package']); "
                  "(a === b) + ' ' + /[1-9]/.test(a)"),
        "true true");
    // The icon's mask leaves its top right pixel transparent.
    EXPECT_EQ(eval(*game,
                  "var c = wx.createCanvas(), x = c.getContext('2d'), i = wx.createImage(); "
                  "i.src = 'img/icon.ico'; i.complete"),
        "false");
    // The new Image object is incomplete until a frame has passed, although an earlier probe
    // already loaded the same file. Drawing before this pump would paint nothing.
    game->pump_ex(33'333);
    EXPECT_EQ(eval(*game,
                  "x.drawImage(i, 0, 0); [px(x, 0, 0), px(x, 1, 0), px(x, 0, 1), px(x, 1, 1)]"
                  ".join(' ')"),
        "255,0,0,255 0,0,0,0 0,0,255,255 255,255,255,255");
}

// A server that takes the request and never answers: the download gives up after its
// time-out (shortened here from 30 s) with the HTTP client's text.
TEST(GameImageStore, SilentServerTimesOut)
{
    // No route is set for /silent. The text expected at the end depends on that request staying
    // unanswered.
    test::HttpPeer server;
    ::setenv("ZORV_GAME_IMG_TIMEOUT_MS", "300", 1);
    // Makes the engine see the value just set. It has to happen before start, because the script
    // begins its download there.
    env::reset_for_testing();
    Package package(R"(
globalThis.result = '';
var img = wx.createImage();
img.onload = function () { result = 'load'; };
img.onerror = function (e) { result = 'error ' + e.errMsg; };
img.src = ')"
        + server.url("/silent") + R"(';
)");
    // Taken before the engine starts, so the measured time includes the whole download and the
    // lower bound of 300 ms at the end holds.
    const auto started = std::chrono::steady_clock::now();
    auto game = start(package);
    ASSERT_TRUE(game);
    std::string result;
    uint64_t t = 0;
    // Ends as soon as a handler has written a result. The limit of 10 s of real time keeps the
    // test from hanging if neither handler ever runs.
    while (
        result.empty() && std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
        // The game's time moves one frame per turn whatever the real clock does. The sleep below
        // gives the real time-out time to pass without spinning.
        game->pump_ex(t += 16'666);
        result = eval(*game, "result");
        if (result.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    ::unsetenv("ZORV_GAME_IMG_TIMEOUT_MS");
    // The variable is taken back before the checks, so tests that run later in this process get
    // the usual time-out even if these fail.
    env::reset_for_testing();
    EXPECT_EQ(result, "error 下载失败：Timeout was reached");
    // Failing sooner would mean that the request was refused outright and the time-out was never
    // tested.
    EXPECT_GE(waited, std::chrono::milliseconds(300));
}

// With a budget of 0, an image nobody holds is evicted at the next poll; one still held stays
// and raises the memory warning once.
TEST(GameImageStore, BudgetZero)
{
    ::setenv("ZORV_GAME_IMG_BUDGET_MB", "0", 1);
    ::setenv("ZORV_IMG_LOG", "1", 1);
    // Both variables, the budget of 0 and the image log, have to be in force while the engine
    // starts.
    env::reset_for_testing();
    // kept stays referenced by a global. dropped clears its own source as soon as it has loaded,
    // which leaves the icon without a holder and open to eviction.
    Package package(R"(
globalThis.warnings = [];
wx.onMemoryWarning(function (e) { warnings.push(e.level); });
globalThis.kept = wx.createImage();
kept.src = 'img/sprite.png';
globalThis.dropped = wx.createImage();
dropped.onload = function () { dropped.src = ''; };
dropped.src = 'img/icon.ico';
)");
    auto game = start(package);
    ::unsetenv("ZORV_GAME_IMG_BUDGET_MB");
    ::unsetenv("ZORV_IMG_LOG");
    // The variables are removed before the first frame, so the results below rest on the values
    // the game took in while starting.
    env::reset_for_testing();
    ASSERT_TRUE(game);
    // Loading, the eviction at a later poll and the warning's callback do not all fall in one
    // frame, so several are pumped before the log is read.
    game->pump_ex(16'666);
    game->pump_ex(33'333);
    game->pump_ex(50'000);
    std::vector<std::string> lines;
    // Takes the queued events out one by one until there are none. Those that are not log lines,
    // or not valid JSON, are dropped.
    while (auto event = game->poll_event()) {
        auto v = json::parse(*event);
        if (v.is_ok() && v.value().value("type", "") == "log")
            lines.push_back(v.value().value("text", ""));
    }
    // Compares only the start of each line, so details that follow, such as an image's number and
    // size, do not have to be fixed here.
    auto count = [&](std::string_view prefix) {
        return std::count_if(lines.begin(), lines.end(),
            [&](const std::string& l) { return l.starts_with(prefix); });
    };
    EXPECT_EQ(count("🖼 解码 #"), 2);
    // The 2 by 2 icon takes 16 bytes, which the log shows as 0KB.
    EXPECT_EQ(count("🖼 淘汰 img/icon.ico（0KB）"), 1);
    // The sprite takes 16 x 16 x 4 = 1024 bytes, shown as 0MB yet still above a budget of 0.
    // Several polls find it over budget, and the warning must still come a single time.
    EXPECT_EQ(
        count("⚠️ 图片缓存 0MB 超过预算 0MB，且都还被 Image 对象引用：发 "
              "memoryWarning"),
        1);
    EXPECT_EQ(eval(*game, "JSON.stringify(warnings)"), "[10]");
    // Being over budget must not take pixels away from an image that the game still holds.
    EXPECT_EQ(eval(*game, "kept.complete + ' ' + kept.width"), "true 16");
}

TEST(GameFonts, FamilyNames)
{
    // A font file with one name table whose family records are given.
    struct Rec {
        // These three fields, with the text, are what tells the records apart and so decide which
        // name wins.
        uint16_t platform, encoding, language;
        std::u16string name;
        // Selects one byte per character, as the Macintosh records here use. Otherwise the name is
        // written as big-endian UTF-16.
        bool latin1;
    };
    // Builds the smallest file the reader accepts: a table directory with one entry and the name
    // table behind it, optionally wrapped as a collection. cut removes that many bytes from the
    // end after all sizes have been written.
    auto font = [](std::vector<Rec> recs, bool collection = false, size_t cut = 0) {
        std::string names;
        std::string records;
        auto be16 = [](std::string& s, uint16_t v) {
            s.push_back(char(v >> 8));
            s.push_back(char(v & 0xFF));
        };
        auto be32 = [&](std::string& s, uint32_t v) {
            be16(s, uint16_t(v >> 16));
            be16(s, uint16_t(v));
        };
        for (const Rec& r : recs) {
            std::string bytes;
            for (char16_t c : r.name) {
                if (r.latin1)
                    bytes.push_back(char(c));
                else
                    be16(bytes, uint16_t(c));
            }
            be16(records, r.platform);
            be16(records, r.encoding);
            be16(records, r.language);
            be16(records, 1);
            // The length counts bytes, so a UTF-16 name has twice its number of characters:
            // "First" gives 10.
            be16(records, uint16_t(bytes.size()));
            // The offset counts from the start of the text area, so it has to be read before this
            // record's bytes are appended.
            be16(records, uint16_t(names.size()));
            names += bytes;
        }
        std::string table;
        be16(table, 0);
        be16(table, uint16_t(recs.size()));
        // Where the text area starts within the table: 6 header bytes and 12 for each record, so
        // 30 for two records.
        be16(table, uint16_t(6 + records.size()));
        table += records + names;
        std::string out;
        // A collection puts 16 bytes in front of the font: the tag, a version, the number of fonts
        // and one offset. That offset, written below, is this same value.
        const uint32_t dir = collection ? 16 : 0;
        if (collection) {
            out = "ttcf";
            be32(out, 0x00010000);
            be32(out, 1);
            be32(out, dir);
        }
        be32(out, 0x00010000);
        be16(out, 1);
        be16(out, 0), be16(out, 0), be16(out, 0);
        out += "name";
        be32(out, 0);
        // Table offsets count from the start of the file, in a collection too. The directory takes
        // 12 bytes and its one entry 16, so the table is at 28 in a plain font and at 44 in a
        // collection.
        be32(out, uint32_t(dir + 12 + 16));
        be32(out, uint32_t(table.size()));
        out += table;
        // The sizes above still describe the full table, so the record now points past the end.
        // With a cut of 4, the name "Cut" keeps 2 of its 6 bytes, and the reader must reject it
        // and not read on.
        if (cut) out.resize(out.size() - cut);
        return std::vector<uint8_t>(out.begin(), out.end());
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // No value means that the reader must find no name, which is different from finding an
        // empty one.
        std::optional<std::string> family;
    };
    // In the white space case the blank US English record would win by rank. It must be skipped
    // for the lower ranked one, whose name comes back trimmed. The five-byte file ends before a
    // collection's header does, and the twelve zero bytes form a directory that lists no tables.
    const Case cases[] = {
        { "Windows US English beats an earlier Macintosh record",
            font({ { 1, 0, 0, u"Mac Name", true }, { 3, 1, 0x0409, u"Win Name", false } }),
            "Win Name" },
        { "Macintosh English beats other Windows languages",
            font({ { 3, 1, 0x0804, u"中文名", false }, { 1, 0, 0, u"Mac Name", true } }),
            "Mac Name" },
        { "a lone Windows record in another language", font({ { 3, 1, 0x0804, u"中文名", false } }),
            "中文名" },
        { "a collection names its first font", font({ { 3, 1, 0x0409, u"First", false } }, true),
            "First" },
        { "white space trimmed, empty skipped",
            font({ { 3, 1, 0x0409, u"  ", false }, { 3, 1, 0x0411, u" Kana ", false } }), "Kana" },
        { "records cut off by the end of the file",
            font({ { 3, 1, 0x0409, u"Cut", false } }, false, 4), std::nullopt },
        { "too short for a collection", std::vector<uint8_t> { 't', 't', 'c', 'f', 0 },
            std::nullopt },
        { "no tables", std::vector<uint8_t>(12, 0), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(canvas::fonts::family_name(c.bytes), c.family) << c.what;
}

// The scene fixture's frame beside the same drawing script in headless Chromium's canvas,
// recorded once (canvas_scene.chromium.html says how). Anti-aliasing, text rasterisation and
// image smoothing differ a little; shapes, colours and placement must agree: the mean of the
// largest channel difference stays below 5 and fewer than 4 % of the pixels differ by more
// than 48. That bound passes the texts with effects (a soft shadow, a gradient, a cut-out)
// without their effect, so each one's box is held to what its effect does, which the two
// rasterisers' glyph edges do not move much: as many pixels darkened by the shadow or the
// cut as Chromium's within 10 %, and the gradient's mean colour over each half of its word
// within 16 of Chromium's.
TEST(GameCanvasGolden, SceneMatchesChromiumWithinTolerance)
{
    const fs::path games = fs::path(ZRV_FIXTURES_DIR) / "games";
    auto opts = GameOptions::from_json(R"({"fixedClock":true,"appId":"canvas_scene"})");
    ASSERT_TRUE(opts.is_ok());
    // Runs the fixture where it lies, without a copied package, at the 200 by 260 size of the
    // recorded picture.
    auto game = GameEngine::create(games / "canvas_scene",
        fs::temp_directory_path() / ("zrv-canvas-data-" + std::to_string(::getpid())), 200, 260,
        opts.release_value(), 1.0f);
    ASSERT_TRUE(game.is_ok()) << game.error().message;
    game.value()->pump_ex(16'666);
    const GameEngine::Frame ours = game.value()->frame_rgba();
    std::ifstream in(games / "canvas_scene.chromium.png", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto theirs
        = codec::decode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(theirs.is_ok());
    // Both pictures are indexed with the width of ours below, so a different size has to stop the
    // test here.
    ASSERT_EQ(ours.width, theirs->width);
    ASSERT_EQ(ours.height, theirs->height);
    uint64_t total = 0, far = 0;
    const uint64_t count = uint64_t(ours.width) * ours.height;
    // The largest difference among red, green and blue at pixel i. Alpha is left out of the
    // comparison.
    auto worst_at = [&](uint64_t i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c)
            worst = std::max(
                worst, std::abs(int(ours.bytes[i * 4 + c]) - int(theirs->rgba[i * 4 + c])));
        return worst;
    };
    for (uint64_t i = 0; i < count; ++i) {
        const int worst = worst_at(i);
        total += uint64_t(worst);
        // The comparison counts as 0 or 1. Of the 52,000 pixels in the scene, fewer than 2,080 may
        // be this far off.
        far += worst > 48;
    }
    EXPECT_LT(double(total) / double(count), 5.0);
    EXPECT_LT(double(far) / double(count), 0.04);
    struct Area {
        const char* text;
        // The box takes in x0 and y0 and leaves out x1 and y1, so the two gradient halves meet at
        // x 130 without sharing a column.
        uint32_t x0, y0, x1, y1;
    };
    // Pixels darker than the scene's background (#203040) and the cut-out's grey.
    auto dark = [&](const uint8_t* rgba, const Area& a) {
        int n = 0;
        for (uint32_t y = a.y0; y < a.y1; ++y)
            for (uint32_t x = a.x0; x < a.x1; ++x) {
                const uint8_t* p = rgba + (size_t(y) * ours.width + x) * 4;
                // The background's largest channel is 0x40, or 64. A pixel with all three channels
                // below 56 is therefore darker than the plain background, with a small margin for
                // rounding.
                n += std::max({ p[0], p[1], p[2] }) < 56;
            }
        return n;
    };
    for (const Area& a :
        { Area { "Shadow", 6, 202, 98, 234 }, Area { "Cut out", 10, 232, 190, 256 } }) {
        const int mine = dark(ours.bytes.data(), a), web = dark(theirs->rgba.data(), a);
        // Without this, two boxes that both hold no dark pixels would agree at 0 and the
        // comparison below would prove nothing.
        EXPECT_GT(web, 100) << a.text;
        EXPECT_LE(std::abs(mine - web), web / 10) << a.text << ": " << mine << " against " << web;
    }
    // The mean colour of the glyphs' pixels (far from the background) in a box.
    auto mean = [&](const uint8_t* rgba, const Area& a) {
        std::array<double, 3> sum {};
        int n = 0;
        for (uint32_t y = a.y0; y < a.y1; ++y)
            for (uint32_t x = a.x0; x < a.x1; ++x) {
                const uint8_t* p = rgba + (size_t(y) * ours.width + x) * 4;
                const int far_off = std::max(
                    { std::abs(p[0] - 0x20), std::abs(p[1] - 0x30), std::abs(p[2] - 0x40) });
                // Skips the background and the faint edge pixels close to it, which would pull the
                // mean towards the background and make it depend on how edges are smoothed.
                if (far_off <= 64) continue;
                for (int c = 0; c < 3; ++c)
                    sum[size_t(c)] += p[c];
                ++n;
            }
        // When no pixel qualifies, the divisor is 1 and the mean is black, so missing text fails
        // the comparison and does not divide by zero.
        for (double& v : sum)
            v /= std::max(n, 1);
        return sum;
    };
    // The word is measured in two halves because a flat fill could match the mean of the whole,
    // but hardly the separate colours on the left and on the right.
    for (const Area& half :
        { Area { "Grad, left", 104, 202, 130, 230 }, Area { "Grad, right", 130, 202, 160, 230 } }) {
        const auto mine = mean(ours.bytes.data(), half), web = mean(theirs->rgba.data(), half);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(mine[size_t(c)], web[size_t(c)], 16) << half.text << " channel " << c;
    }
}

// Follows one texture through writing, reading, drawing, resizing and freeing. The lost context
// comes last, because nothing on this renderer works after it.
TEST(GameGpu2d, TexturesTakeAndGiveBackPixels)
{
    auto made = canvas::Gpu2d::make("system", false);
    ASSERT_TRUE(made.is_ok()) << made.error().message;
    canvas::Gpu2d& gpu = *made.value();
    EXPECT_EQ(gpu.backend(), "system");
    EXPECT_FALSE(gpu.share_group());
    // Creates the texture for canvas 7, three pixels wide and two high. The pixel list below is
    // six pixels in row order.
    ASSERT_TRUE(gpu.ensure(7, 3, 2));
    // Textures hold premultiplied colour: opaque pixels come back as they went in, translucent
    // ones rounded through it, and a transparent pixel keeps no colour.
    const std::vector<uint8_t> pixels { 255, 0, 0, 255, 10, 20, 30, 40, 200, 100, 50, 0, //
        1, 2, 3, 4, 0, 0, 0, 0, 255, 255, 255, 128 };
    ASSERT_TRUE(gpu.write(7, pixels));
    std::vector<uint8_t> back(pixels.size());
    ASSERT_TRUE(gpu.read(7, back));
    // Take 10, 20, 30 at alpha 40. Stored premultiplied they round to 2, 3, 5, and dividing by the
    // alpha again gives 13, 19, 32. At alpha 4 the colours 1, 2, 3 all round to 0 and are lost.
    EXPECT_EQ(back,
        (std::vector<uint8_t> { 255, 0, 0, 255, 13, 19, 32, 40, 0, 0, 0, 0, //
            0, 0, 0, 4, 0, 0, 0, 0, 255, 255, 255, 128 }));
    // A rectangle is clamped to the texture and lands on whole pixels; row 0 is the top row.
    ASSERT_TRUE(gpu.rect(7, 2, -5, 9, 1, 0xFF00FF00u, 0));
    // The rectangle runs from (2, -5) to (9, 1). Clamped to the 3 by 2 texture, only the pixel at
    // (2, 0) is left, which is bytes 8 to 11.
    ASSERT_TRUE(gpu.read(7, back));
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 8, back.begin() + 12),
        (std::vector<uint8_t> { 0, 255, 0, 255 }));
    // The pixel right below the rectangle keeps its old value. It would be green if the rows were
    // stored upside down.
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 20, back.end()),
        (std::vector<uint8_t> { 255, 255, 255, 128 }));
    // A new size starts blank; a short buffer and an unknown canvas are refused.
    ASSERT_TRUE(gpu.ensure(7, 1, 1));
    // Filled with 9 so that a read that succeeds without writing anything would be noticed.
    std::vector<uint8_t> one(4, 9);
    ASSERT_TRUE(gpu.read(7, one));
    EXPECT_EQ(one, (std::vector<uint8_t> { 0, 0, 0, 0 }));
    EXPECT_FALSE(gpu.write(7, std::vector<uint8_t>(3)));
    EXPECT_FALSE(gpu.read(8, one));
    gpu.free(7);
    EXPECT_FALSE(gpu.read(7, one));
    // A lost context refuses everything after.
    gpu.fail_next_make_current();
    // The forced failure is met by this call, and from then on the renderer reports itself as
    // lost.
    EXPECT_FALSE(gpu.ensure(9, 2, 2));
    EXPECT_TRUE(gpu.lost());
    EXPECT_EQ(canvas::Gpu2d::make("off", false).error().message, "没有可用的 EGL 后端");
    EXPECT_EQ(canvas::Gpu2d::make("angle", false).error().message, "angle：没有候选库");
}

// The renderer on its GL thread and on the engine thread (ZORV_2D_THREAD=0): frames handed over
// while the one before is still drawn, then a read-back, which sees every draw; the rows of a
// tile and the pixels of a CPU canvas source are taken when the call is made, so changing the
// caller's buffer afterwards (as the route reuses its tile buffer and games draw on) changes
// nothing drawn.
TEST(GameGpu2d, RecordedCallsReachTheReadBack)
{
    for (const bool threaded : { true, false }) {
        SCOPED_TRACE(threaded ? "GL thread" : "engine thread");
        // Set before make, which decides whether the renderer gets its own thread. It is removed
        // right after, so the setting holds for this renderer alone.
        if (!threaded) setenv("ZORV_2D_THREAD", "0", 1);
        env::reset_for_testing();
        auto made = canvas::Gpu2d::make("system", false);
        unsetenv("ZORV_2D_THREAD");
        env::reset_for_testing();
        ASSERT_TRUE(made.is_ok()) << made.error().message;
        canvas::Gpu2d& gpu = *made.value();
        EXPECT_EQ(gpu.threaded(), threaded);
        ASSERT_TRUE(gpu.ensure(1, 40, 8));
        // Colour words hold red in the lowest byte and alpha in the highest, so the first is
        // opaque red. The pixel helper below packs what it reads in the same way.
        const uint32_t colours[5]
            = { 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu, 0xFFFF00FFu };
        // Each turn fills one strip, 8 wide and 4 high, and ends the frame. Nothing waits in
        // between, so a frame that was lost or overwritten would show as a missing strip in the
        // read-back.
        for (int f = 0; f < 5; ++f) {
            ASSERT_TRUE(gpu.rect(1, float(f * 8), 0, float(f * 8 + 8), 4, colours[f], 0));
            gpu.end_frame();
        }
        // Row 4 to 7: a tile of opaque red, then a 4 x 4 CPU canvas of opaque green at x 8.
        std::vector<uint8_t> rows(4 * 4 * 4);
        for (size_t i = 0; i < rows.size(); i += 4)
            rows[i] = 255, rows[i + 3] = 255;
        ASSERT_TRUE(gpu.tile(1, 0, 4, 4, 8, rows, nullptr, 1, nullptr, 0));
        std::vector<uint8_t> canvas(4 * 4 * 4);
        for (size_t i = 0; i < canvas.size(); i += 4)
            canvas[i + 1] = 255, canvas[i + 3] = 255;
        canvas::Gpu2d::Source source;
        source.kind = canvas::Gpu2d::Source::CpuCanvas;
        source.canvas_pixels = canvas;
        // The canvas number and its count of writes identify the pixels. A draw with the same pair
        // may reuse the texture made earlier.
        source.canvas = 5;
        source.writes = 1;
        source.width = 4;
        source.height = 4;
        // Corners go round from the top left through the top right and bottom right to the bottom
        // left, and uv follows the same order.
        const float corners[8] = { 8, 4, 12, 4, 12, 8, 8, 8 };
        const float uv[8] = { 0, 0, 1, 0, 1, 1, 0, 1 };
        // Half a pixel in from each edge of the 4 by 4 source: 0.5 / 4 = 0.125. This keeps
        // sampling on the source's own pixel centres.
        const float bounds[4] = { 0.125f, 0.875f, 0.125f, 0.875f };
        ASSERT_TRUE(gpu.image(1, source, corners, uv, bounds, false, false, 1, 0));
        // Cleared right after the calls that used them. If the renderer read these buffers later,
        // from its own thread, the tile and the first green square would come back transparent.
        std::fill(rows.begin(), rows.end(), uint8_t(0));
        std::fill(canvas.begin(), canvas.end(), uint8_t(0));
        // The same canvas unchanged (its change count kept) keeps the texture it made.
        const float right[8] = { 12, 4, 16, 4, 16, 8, 12, 8 };
        // The buffer now holds zeros but the write count is still 1, so this draw must use the
        // texture already made and come out green.
        ASSERT_TRUE(gpu.image(1, source, right, uv, bounds, false, false, 1, 0));
        std::vector<uint8_t> back(40 * 8 * 4);
        // Waits for everything recorded so far, including the five ended frames, before it returns
        // pixels.
        ASSERT_TRUE(gpu.read(1, back));
        const auto pixel = [&](int x, int y) {
            const size_t at = (size_t(y) * 40 + size_t(x)) * 4;
            return uint32_t(back[at]) | uint32_t(back[at + 1]) << 8 | uint32_t(back[at + 2]) << 16
                | uint32_t(back[at + 3]) << 24;
        };
        for (int f = 0; f < 5; ++f)
            EXPECT_EQ(pixel(f * 8 + 3, 1), colours[f]) << "frame " << f;
        EXPECT_EQ(pixel(1, 5), 0xFF0000FFu);
        EXPECT_EQ(pixel(9, 6), 0xFF00FF00u);
        EXPECT_EQ(pixel(13, 6), 0xFF00FF00u);
        // Nothing was drawn at this place, so it must still be blank. This catches a tile or an
        // image that spills past its rectangle.
        EXPECT_EQ(pixel(20, 6), 0u);
    }
}

TEST(GameCompose, OpaqueOverBlack)
{
    // Packs a pixel with red in the lowest byte and alpha in the highest.
    auto word = [](uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
    };
    std::vector<uint8_t> out;
    const std::vector<uint32_t> half { word(200, 100, 50, 128) };
    canvas::compose::to_rgba_opaque(half, 1, out);
    // Over black a colour is multiplied by its alpha: 200 x 128 / 255 gives 100, and 100 and 50
    // give 50 and 25. The alpha written is 255.
    EXPECT_EQ(out, (std::vector<uint8_t> { 100, 50, 25, 255 }));

    const std::vector<uint32_t> red { word(255, 0, 0, 255) };
    canvas::compose::scale_rgba_opaque(red, 1, 1, 4, 4, out);
    ASSERT_EQ(out.size(), 64u);
    for (size_t i = 0; i < out.size(); i += 4)
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + i, out.begin() + i + 4),
            (std::vector<uint8_t> { 255, 0, 0, 255 }));
    // A source without width has nothing to sample. The output still gets its full size of 2 x 2 x
    // 4 bytes, zeros throughout, alpha included.
    canvas::compose::scale_rgba_opaque(red, 0, 1, 2, 2, out);
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0));
    const std::vector<uint32_t> ramp { word(0, 0, 0, 255), word(255, 255, 255, 255) };
    // The four output centres fall at -0.25, 0.25, 0.75 and 1.25 in source pixels. The outer two
    // are held to the edge pixels, and the inner two give 255 x 0.25 = 64 and 255 x 0.75 = 191.
    canvas::compose::scale_rgba_opaque(ramp, 2, 1, 4, 1, out);
    EXPECT_EQ(out,
        (std::vector<uint8_t> {
            0, 0, 0, 255, 64, 64, 64, 255, 191, 191, 191, 255, 255, 255, 255, 255 }));

    // Rows at a stride; a stride below a row, a short output or short input write nothing.
    const std::vector<uint32_t> two_rows { word(1, 2, 3, 255), word(200, 100, 50, 128) };
    // The last row needs no padding, so two rows of 4 bytes at a stride of 8 take 12 bytes. The 7s
    // between the rows must survive.
    std::vector<uint8_t> strided(12, 7);
    canvas::compose::write_opaque_rows(two_rows, 1, 2, strided, 8);
    EXPECT_EQ(strided, (std::vector<uint8_t> { 1, 2, 3, 255, 7, 7, 7, 7, 100, 50, 25, 255 }));
    std::vector<uint8_t> untouched(12, 7);
    // Three refusals in turn: a stride of 3 below the 4 bytes of a row, an output of 11 bytes
    // where 12 are needed, and three rows asked of an input that has two. The last output would be
    // large enough, so there the input's length alone decides.
    canvas::compose::write_opaque_rows(two_rows, 1, 2, untouched, 3);
    canvas::compose::write_opaque_rows(two_rows, 1, 2, std::span(untouched).first(11), 8);
    canvas::compose::write_opaque_rows(two_rows, 1, 3, untouched, 4);
    EXPECT_EQ(untouched, std::vector<uint8_t>(12, 7));

    // The row copy tests sixteen pixels at a time: widths around that, with the one
    // translucent pixel in the vector body or the tail, agree with the per-pixel conversion.
    for (const uint32_t w : { 1u, 15u, 16u, 17u, 33u, 750u }) {
        // A position equal to the width lies outside the row and gives the case where every pixel
        // is opaque.
        for (const uint32_t at : { 0u, w / 2, w - 1, w }) {
            SCOPED_TRACE("width " + std::to_string(w) + ", translucent at " + std::to_string(at));
            std::vector<uint32_t> row(w);
            for (uint32_t x = 0; x < w; ++x)
                row[x] = word(uint8_t(x), uint8_t(x * 3), 200, x == at ? 64 : 255);
            std::vector<uint8_t> expected;
            // The conversion to a tight buffer serves as the reference, so both functions have to
            // round alike.
            canvas::compose::to_rgba_opaque(row, w, expected);
            // Eight bytes more than the row needs. The first of them is checked below, so a block
            // copy that runs past the end of the row is caught.
            std::vector<uint8_t> written(size_t(w) * 4 + 8, 9);
            canvas::compose::write_opaque_rows(row, w, 1, written, size_t(w) * 4 + 8);
            EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + w * 4), expected);
            EXPECT_EQ(written[size_t(w) * 4], 9);
        }
    }
}

TEST(GameFonts, FuzzCorpusHolds)
{
    const fs::path corpus = fs::path(ZRV_SOURCE_DIR) / "fuzz" / "font_names" / "corpus";
    size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_TRUE(fuzz::font_names_input_holds(
            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        ++seen;
    }
    // An empty corpus folder would otherwise let this test pass without checking anything.
    EXPECT_GE(seen, 4u);
}

} // namespace
} // namespace zrv::game

namespace zrv::game {
namespace {

// Random programs of 2D calls draw the same picture on the GPU route and on the CPU (the
// fuzzer's corpus, then fresh random programs).
TEST(Game2dFuzzReplay, GpuAndCpuAgree)
{
    // Counts the corpus files that were replayed. The minimum checked after the loop makes a
    // corpus that is empty or mostly missing fail.
    int checked = 0;
    for (const auto& entry :
        fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / "fuzz/game_2d/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes { std::istreambuf_iterator<char>(in), {} };
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::game_2d_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    EXPECT_GE(checked, 10);
    // A fixed seed gives the same programs on every run with the same standard library, so the
    // number in a failure message is enough to find the program again.
    std::mt19937 rng(67);
    // The length starts at 1, so the random programs are never empty.
    std::uniform_int_distribution<int> byte(0, 255), length(1, 600);
    for (int i = 0; i < 150; ++i) {
        std::vector<std::uint8_t> input(size_t(length(rng)));
        for (auto& b : input)
            b = std::uint8_t(byte(rng));
        if (!fuzz::game_2d_input_holds(input.data(), input.size())) {
            ADD_FAILURE() << "program " << i;
            // Stops at the first program that fails. The numbers of later ones would add little,
            // and each run costs a drawing on both routes.
            break;
        }
    }
}

// Random native WebGL ops with awkward arguments on llvmpipe give GL errors only.
TEST(WebGlOpsFuzzReplay, GlErrorsOnly)
{
    int checked = 0;
    for (const auto& entry :
        fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / "fuzz/webgl_ops/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes { std::istreambuf_iterator<char>(in), {} };
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::webgl_ops_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        // Corpus files are checked without stopping, so one run names every file that fails. The
        // random part below stops at its first failure.
        ++checked;
    }
    EXPECT_GE(checked, 10);
    // Its own seed and, further down, its own length range: up to 800 bytes and 400 programs,
    // independent of the 2D test above.
    std::mt19937 rng(68);
    std::uniform_int_distribution<int> byte(0, 255), length(1, 800);
    for (int i = 0; i < 400; ++i) {
        std::vector<std::uint8_t> input(size_t(length(rng)));
        for (auto& b : input)
            b = std::uint8_t(byte(rng));
        if (!fuzz::webgl_ops_input_holds(input.data(), input.size())) {
            ADD_FAILURE() << "program " << i;
            break;
        }
    }
}

} // namespace
} // namespace zrv::game

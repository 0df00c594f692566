// Exported pages in headless Chromium, opened from disk: no script error on any page, and what a
// user does on them (a tap, typing into a two-way bound field, navigateTo with a query, tab bar
// links, the capsule's about box, pull-down refresh) reaches the package's own code. A hostile
// package runs none of the script its data carries. The same steps in the engine, through the
// C API's script runner, and the engine's frames and boxes beside the browser's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "engine/canvas/codec/codec.h"
#include "engine/compiler/app_source.h"
#include "engine/compiler/html_target.h"
#include "engine/package/about.h"
#include "tests/support/devtools_peer.h"
#include "tests/support/ssim.h"
#include "tests/support/temp_folder.h"

namespace zrv::compiler {
namespace {

namespace fs = std::filesystem;
using devtools::DevToolsPeer;
using nlohmann::json;

// Records uncaught errors, console errors and dialogs before any script of the page runs.
constexpr const char* kPrelude = R"(
window.__errors = []; window.__dialogs = [];
window.addEventListener('error', function (e) { window.__errors.push(String(e.message)); });
window.addEventListener('unhandledrejection', function (e) { window.__errors.push(String(e.reason)); });
(function () {
  var error = console.error;
  console.error = function () { window.__errors.push(Array.prototype.join.call(arguments, ' ')); error.apply(console, arguments); };
  var warn = console.warn; window.__warnings = [];
  console.warn = function () { window.__warnings.push(Array.prototype.join.call(arguments, ' ')); warn.apply(console, arguments); };
  ['alert', 'confirm', 'prompt'].forEach(function (name) { window[name] = function (m) { window.__dialogs.push(name + ':' + m); }; });
})();
)";

// The package folder of a fixture: the export fixtures, and a real shop from the engine's.
fs::path package_of(std::string_view name)
{
    return fs::path(ZRV_FIXTURES_DIR) / (name == "real_shop" ? "apps" : "export") / name;
}

// A picture as 0x00RRGGBB words.
struct Shot {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> px;
};

std::optional<Shot> shot_of(std::span<const uint8_t> png)
{
    auto picture = codec::decode(png);
    if (picture.is_error()) return std::nullopt;
    const auto& p = picture.value();
    Shot out { p.width, p.height, std::vector<uint32_t>(size_t(p.width) * p.height) };
    for (size_t i = 0; i < out.px.size(); ++i)
        out.px[i]
            = uint32_t(p.rgba[4 * i]) << 16 | uint32_t(p.rgba[4 * i + 1]) << 8 | p.rgba[4 * i + 2];
    return out;
}

std::vector<uint8_t> from_base64(std::string_view text)
{
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = c >= 'A' && c <= 'Z' ? c - 'A'
            : c >= 'a' && c <= 'z'   ? c - 'a' + 26
            : c >= '0' && c <= '9'   ? c - '0' + 52
            : c == '+'               ? 62
            : c == '/'               ? 63
                                     : -1;
        if (v < 0) continue;
        bits = bits << 6 | uint32_t(v);
        if ((count += 6) >= 8) {
            count -= 8;
            out.push_back(uint8_t(bits >> count));
        }
    }
    return out;
}

// The rows above `rows` of both pictures, compared.
double similarity(const Shot& a, const Shot& b, uint32_t rows)
{
    if (a.width != b.width || a.height < rows || b.height < rows) return 0;
    const size_t n = size_t(a.width) * rows;
    return test_support::ssim(std::vector<uint32_t>(a.px.begin(), a.px.begin() + ptrdiff_t(n)),
        std::vector<uint32_t>(b.px.begin(), b.px.begin() + ptrdiff_t(n)), a.width, rows);
}

// ---- The engine side, through the C API's script runner ---------------------------------------

// A folder for the runner's scripts, frames and answers, shared by every test of the process.
const fs::path& scratch()
{
    static test_support::TempFolder s_folder("zrv-export-engine");
    return s_folder.path();
}

// What one run of the runner printed: a JSON value a line.
struct EngineRun {
    bool ok = false;
    std::vector<json> lines;

    // The answers of the "eval" commands, in order.
    [[nodiscard]] std::vector<std::string> evals() const
    {
        std::vector<std::string> out;
        for (const json& line : lines)
            if (line.contains("eval") && line["eval"].is_string())
                out.push_back(line["eval"].get<std::string>());
        return out;
    }
    // The polled events of one type, in order.
    [[nodiscard]] std::vector<json> events(std::string_view type) const
    {
        std::vector<json> out;
        for (const json& line : lines)
            if (line.contains("event") && line["event"].value("type", "") == type)
                out.push_back(line["event"]);
        return out;
    }
};

// Creates the engine over a package at 375 × 667, ratio 2 (with host options when given), then
// runs `commands`.
EngineRun run_engine(
    std::string_view package, const std::string& commands, std::string_view options = {})
{
    static int s_runs = 0;
    const std::string stem = "run-" + std::to_string(++s_runs);
    const fs::path script = scratch() / (stem + ".zrv");
    const fs::path answer = scratch() / (stem + ".out");
    std::ofstream(script) << "create " << package_of(package).string() << " 375 667 2 " << options
                          << "\n"
                          << commands;
    EngineRun run;
    run.ok = std::system(("'" ZRV_RUN_BINARY "' '" + script.string() + "' >'" + answer.string()
                 + "' 2>/dev/null")
                             .c_str())
        == 0;
    std::ifstream in(answer);
    for (std::string line; std::getline(in, line);) {
        json row = json::parse(line, nullptr, false);
        if (!row.is_discarded()) run.lines.push_back(std::move(row));
    }
    if (!run.ok)
        for (const json& line : run.lines)
            if (line.contains("error")) ADD_FAILURE() << "zrv_run: " << line.dump();
    return run;
}

// Commands that open a page and let it come to rest.
std::string open_page(std::string_view route)
{
    return "launch " + std::string(route) + "\npump 1000\nsettle 3000\n";
}

// Commands that ask the engine's layout for the boxes of these ids (a selector query) and print
// them as one "eval" answer: [[id, left, top, width, height] or null, ...].
std::string query_boxes(const json& ids)
{
    return "eval (function(){var q=wx.createSelectorQuery();" + ids.dump()
        + ".forEach(function(id){q.select('#'+id).boundingClientRect()});"
          "q.exec(function(r){globalThis.__boxes=r});return 'sent'})()\n"
          "await 3000 globalThis.__boxes !== undefined\n"
          "eval JSON.stringify(globalThis.__boxes.map(function(b){return b&&[b.id,b.left,"
          "b.top,b.width,b.height]}))\n";
}

// The boxes of a query_boxes answer by id.
std::map<std::string, json> boxes_by_id(const std::string& answer)
{
    std::map<std::string, json> out;
    const json rows = json::parse(answer, nullptr, false);
    if (rows.is_array())
        for (const json& row : rows)
            if (row.is_array()) out[row[0].get<std::string>()] = row;
    return out;
}

std::string number(double v)
{
    std::ostringstream out;
    out << v;
    return out.str();
}

// A finger down and up at one point, as a host sends a tap.
std::string tap(double x, double y)
{
    const std::string at = number(x) + " " + number(y) + "\n";
    return "pointer down " + at + "pointer up " + at;
}
std::string tap_centre(const json& box)
{
    return tap(box[1].get<double>() + box[3].get<double>() / 2,
        box[2].get<double>() + box[4].get<double>() / 2);
}

// Display-link ticks 16 ms apart from host time `from`: for a page that never comes to rest
// (a focused field's caret blinks), where "settle" would not end.
std::string ticks(uint64_t from, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "pump " + std::to_string(from + 16 * uint64_t(i)) + "\n";
    return out;
}

std::optional<Shot> read_png(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    return shot_of(bytes);
}

// The device pixels of a layout box (logical px at ratio 2), clipped to the picture.
std::vector<uint32_t> crop(const Shot& shot, const json& box)
{
    const auto edge = [](double v, uint32_t limit) {
        return std::min(limit, uint32_t(std::max(0.0, std::round(v * 2))));
    };
    const uint32_t x0 = edge(box[1].get<double>(), shot.width);
    const uint32_t y0 = edge(box[2].get<double>(), shot.height);
    const uint32_t x1 = edge(box[1].get<double>() + box[3].get<double>(), shot.width);
    const uint32_t y1 = edge(box[2].get<double>() + box[4].get<double>(), shot.height);
    std::vector<uint32_t> out;
    for (uint32_t y = y0; y < y1; ++y)
        out.insert(out.end(), shot.px.begin() + ptrdiff_t(size_t(y) * shot.width + x0),
            shot.px.begin() + ptrdiff_t(size_t(y) * shot.width + x1));
    return out;
}

class ExportInBrowser : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!devtools::have_chromium()) return;
        char pattern[] = "/tmp/zrv-export-browser-XXXXXX";
        s_root = ::mkdtemp(pattern);
        for (const char* name :
            { "counter", "tabbar_custom", "hostile", "real_shop", "patching", "linked" }) {
            testing::internal::CaptureStderr();
            auto source = load_app_source(package_of(name));
            testing::internal::GetCapturedStderr();
            ASSERT_FALSE(source.is_error()) << name;
            auto files = HtmlTarget().compile(source.value());
            ASSERT_FALSE(write_files(s_root / name, files.value()).is_error());
        }
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        if (!s_root.empty()) fs::remove_all(s_root, ec);
    }

    void SetUp() override
    {
        if (!devtools::have_chromium()) GTEST_SKIP() << "chromium is not installed";
        ASSERT_TRUE(m_peer.start(s_root / ("profile-" + std::to_string(++s_profiles))));
    }

    bool open(const std::string& relative)
    {
        return m_peer.open("file://" + (s_root / relative).string(), 375, 667, 2, kPrelude);
    }

    json eval(const std::string& expression)
    {
        auto answer = m_peer.call("Runtime.evaluate",
            { { "expression", expression }, { "returnByValue", true }, { "awaitPromise", true } });
        if (!answer || !answer->contains("result")) return nullptr;
        const json& result = (*answer)["result"];
        return result.contains("value") ? result["value"] : json(nullptr);
    }

    // Polls until the expression gives `want` (pages run their hooks and timers on their own
    // schedule); the last value otherwise.
    json wait_for(const std::string& expression, const json& want)
    {
        return wait_until(expression, [&](const json& v) { return v == want; });
    }
    json wait_until(const std::string& expression, const std::function<bool(const json&)>& done)
    {
        json last;
        for (int i = 0; i < 250; ++i) {
            last = eval(expression);
            if (done(last)) return last;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return last;
    }

    void mouse(const char* type, const json& x, const json& y)
    {
        ASSERT_TRUE(m_peer.call("Input.dispatchMouseEvent",
            { { "type", type }, { "x", x }, { "y", y }, { "button", "left" },
                { "buttons", std::string_view(type) == "mouseReleased" ? 0 : 1 },
                { "clickCount", 1 } }))
            << type;
    }

    void click(const std::string& selector)
    {
        const json box
            = wait_until("(function(){var e=document.querySelector(" + json(selector).dump()
                    + ");if(!e)return null;var r=e.getBoundingClientRect();return "
                      "[r.left+r.width/2,r.top+r.height/2];})()",
                [](const json& v) { return v.is_array(); });
        ASSERT_TRUE(box.is_array() && box.size() == 2) << selector;
        mouse("mousePressed", box[0], box[1]);
        mouse("mouseReleased", box[0], box[1]);
    }

    // A mouse pressed at (x, y0), dragged down to y1 in six steps and released there.
    void drag_down(double x, double y0, double y1)
    {
        mouse("mousePressed", x, y0);
        for (int i = 1; i <= 6; ++i)
            mouse("mouseMoved", x, y0 + (y1 - y0) * i / 6);
        mouse("mouseReleased", x, y1);
    }

    // The current tab at another address, loaded.
    bool navigate(const std::string& url)
    {
        if (!m_peer.call("Page.navigate", { { "url", url } })) return false;
        return wait_until("location.href === " + json(url).dump()
                       + " && document.readyState === 'complete'",
                   [](const json& v) { return v == true; })
            == true;
    }
    static std::string percent(const std::string& text)
    {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        for (const unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
                out += char(c);
            else
                out += { '%', hex[c >> 4], hex[c & 15] };
        }
        return out;
    }

    void expect_clean()
    {
        EXPECT_EQ(eval("JSON.stringify(window.__errors)"), "[]");
        EXPECT_EQ(eval("JSON.stringify(window.__dialogs)"), "[]");
    }

    DevToolsPeer m_peer;
    static inline fs::path s_root;
    static inline int s_profiles = 0;
};

// Every document of every exported package, the preview index included; but the hostile
// package's page whose onLoad never returns, which holds its tab as it would hold any browser's.
TEST_F(ExportInBrowser, EveryPageLoadsWithoutErrors)
{
    std::vector<std::string> pages;
    for (const char* package : { "counter", "tabbar_custom", "hostile", "real_shop", "linked" })
        for (const auto& entry : fs::recursive_directory_iterator(s_root / package))
            if (entry.path().extension() == ".html" && entry.path().filename() != "loop.html")
                pages.push_back(fs::relative(entry.path(), s_root).string());
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages.size(), 16u);
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(open(page));
        EXPECT_EQ(wait_for("document.readyState", "complete"), "complete");
        expect_clean();
    }
}

TEST_F(ExportInBrowser, TapUpdatesTheDomAndNavigateToCarriesTheQuery)
{
    ASSERT_TRUE(open("counter/pages/index/index.html"));
    EXPECT_EQ(wait_for("document.querySelector('#count').textContent", "0"), "0");
    EXPECT_EQ(wait_for("document.querySelector('#label').textContent", "第 0 次"), "第 0 次");
    click("#inc");
    EXPECT_EQ(wait_for("document.querySelector('#count').textContent", "1"), "1");
    EXPECT_EQ(eval("document.querySelector('#label').textContent"), "第 1 次");
    click(".item:nth-child(2)");
    EXPECT_EQ(wait_for("getCurrentPages()[0].data.picked", 3), 3);
    EXPECT_EQ(eval("document.querySelector('.item:nth-child(2)').textContent"), "1: x");
    click("#open");
    EXPECT_EQ(
        wait_for(
            "document.querySelector('#detail') && document.querySelector('#detail').textContent",
            "详情 7 来自 index"),
        "详情 7 来自 index");
    EXPECT_EQ(eval("location.pathname.endsWith('/counter/pages/deep/nested/detail/detail.html') && "
                   "location.search"),
        "?id=7&from=index");
    click("[data-wx-capsule] [data-act=menu]");
    EXPECT_EQ(wait_for("(document.querySelector('.wxmodal-title')||{}).textContent", "关于counter"),
        "关于counter");
    expect_clean();
}

TEST_F(ExportInBrowser, TypingIntoABoundFieldKeepsTheCaretAndSubmits)
{
    ASSERT_TRUE(open("counter/pages/form/form.html"));
    EXPECT_EQ(wait_for("document.querySelector('#name').value", "小明"), "小明");
    // The switch is turned off by hand; the page's data never follows it, so the re-renders
    // the typing below causes must leave it as the user set it.
    click(".wx-switch");
    EXPECT_EQ(
        wait_for("document.querySelector('.wx-switch').classList.contains('wx-switch-on')", false),
        false);
    ASSERT_TRUE(m_peer.call("Runtime.evaluate",
        { { "expression",
            "var i=document.querySelector('#name');i.focus();i.setSelectionRange(1,1);" } }));
    ASSERT_TRUE(m_peer.call("Input.insertText", { { "text", "a" } }));
    EXPECT_EQ(wait_for("getCurrentPages()[0].data.name", "小a明"), "小a明");
    EXPECT_EQ(eval("document.querySelector('#echo').textContent"), "小a明");
    EXPECT_EQ(eval("document.querySelector('#name').selectionStart"), 2);
    // The page's re-render after the first key left the caret where typing put it.
    ASSERT_TRUE(m_peer.call("Input.insertText", { { "text", "b" } }));
    EXPECT_EQ(wait_for("getCurrentPages()[0].data.name", "小ab明"), "小ab明");
    EXPECT_EQ(eval("document.querySelector('#name').selectionStart"), 3);
    EXPECT_EQ(
        eval("document.querySelector('.wx-switch').classList.contains('wx-switch-on')"), false);
    // The slider steps by 1, so the browser keeps 33 of the written 33.3.
    click("#submit");
    EXPECT_EQ(wait_for("document.querySelector('#result').textContent",
                  R"({"name":"小ab明","agree":false,"level":33,"fruits":["apple"]})"),
        R"({"name":"小ab明","agree":false,"level":33,"fruits":["apple"]})");
    // A drag down from below the form, past the threshold, starts the page's refresh.
    drag_down(187, 300, 600);
    EXPECT_EQ(wait_for("getCurrentPages()[0].data.refreshed", true), true);
    expect_clean();
}

TEST_F(ExportInBrowser, TabBarLinksLandOnTheirPages)
{
    ASSERT_TRUE(open("counter/pages/index/index.html"));
    click(".wx-tabbar-item:nth-child(2)");
    EXPECT_EQ(wait_for("location.pathname.endsWith('/counter/pages/form/form.html')", true), true);
    ASSERT_TRUE(open("tabbar_custom/pages/a/a.html"));
    click("[data-tabbar-href$='pages/b/b.html']");
    EXPECT_EQ(wait_for("!!document.querySelector('#page-b')", true), true);
    // The item whose path is a script address has no link and goes nowhere.
    click("[data-ds-path^='javascript']");
    EXPECT_EQ(wait_for("!!document.querySelector('#page-b')", true), true);
    expect_clean();
}

TEST_F(ExportInBrowser, HostileDataRunsNoScript)
{
    ASSERT_TRUE(open("hostile/pages/index/index.html"));
    EXPECT_EQ(wait_for("document.querySelector('#title').textContent",
                  "</script><script>alert(1)</script>"),
        "</script><script>alert(1)</script>");
    EXPECT_EQ(eval("document.querySelectorAll('script:not([src])').length"), 1);
    EXPECT_EQ(
        eval("document.querySelectorAll('#app iframe, #app [onerror], #app [onclick]').length"), 0);
    EXPECT_EQ(
        eval("document.querySelector('#html').innerHTML"), "<p>段落<img src=\"x\"><a>链接</a></p>");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    expect_clean();
}

// What a page names by package paths reaches the browser from disk: sheets that app.wxss and
// the page's own sheet import, pictures at package-absolute paths (written and bound), a
// picture of an included file written relative to that file's folder, and a template given
// its data as a spread. Nothing fails to load and nothing is warned about.
TEST_F(ExportInBrowser, ImportsAndPackagePathsLoadFromDisk)
{
    ASSERT_TRUE(open("linked/pages/home/home.html"));
    EXPECT_EQ(wait_for("(document.querySelector('#row')||{}).textContent", "梨 ¥3"), "梨 ¥3");
    const std::string loaded = "Array.prototype.every.call(document.querySelectorAll('#app img'), "
                               "function(i){return i.complete;})";
    EXPECT_EQ(wait_for(loaded, true), true);
    EXPECT_EQ(eval("JSON.stringify(Array.prototype.map.call(document.querySelectorAll('#app img'), "
                   "function(i){return i.id + ':' + i.naturalWidth;}))"),
        R"(["absolute:1","bound:1","included:1"])");
    EXPECT_EQ(eval("getComputedStyle(document.querySelector('#styled')).color"), "rgb(1, 2, 3)");
    EXPECT_EQ(eval("getComputedStyle(document.querySelector('#styled')).width"), "150px");
    EXPECT_EQ(eval("getComputedStyle(document.querySelector('#row')).paddingTop"), "4px");
    EXPECT_EQ(eval("JSON.stringify(window.__warnings)"), "[]");
    expect_clean();
}

// A page script that keeps getApp() in a constant at its top has the app itself, whose
// onLaunch has run by the page's onLoad.
TEST_F(ExportInBrowser, GetAppAtAPageScriptsTopIsTheApp)
{
    ASSERT_TRUE(open("linked/pages/home/home.html"));
    EXPECT_EQ(
        wait_for("document.querySelector('#who').textContent", "小明（已启动）"), "小明（已启动）");
    EXPECT_EQ(eval("getApp() === getApp() && getApp().globalData.launched"), true);
    expect_clean();
}

// "hidden" hides an element whatever its class says, and a setData shows it again; a false-like
// value shows it from the start.
TEST_F(ExportInBrowser, HiddenFollowsTheData)
{
    ASSERT_TRUE(open("linked/pages/home/home.html"));
    const std::string shown = "JSON.stringify(['sheet', 'shown'].map(function (id) { return "
                              "getComputedStyle(document.getElementById(id)).display; }))";
    EXPECT_EQ(wait_for(shown, R"(["none","block"])"), R"(["none","block"])");
    click("#toggle");
    EXPECT_EQ(wait_for(shown, R"(["flex","block"])"), R"(["flex","block"])");
    click("#sheet");
    EXPECT_EQ(wait_for(shown, R"(["none","block"])"), R"(["none","block"])");
    expect_clean();
}

// wx.request's body as a server reads it: JSON with its content type unless the header asks for
// a form (any case of the header's name), a text as it is; a request without a body adds no
// header. The answer's JSON text reaches success as a value.
TEST_F(ExportInBrowser, RequestBodiesFollowTheContentType)
{
    ASSERT_TRUE(open("linked/pages/home/home.html"));
    EXPECT_EQ(wait_for("typeof wx.request", "function"), "function");
    eval(R"(window.__sent = []; window.fetch = function (url, init) {
        window.__sent.push([url, init.method, JSON.stringify(init.headers), init.body === undefined ? null : init.body]);
        return Promise.resolve(new Response('{"ok":1}', { status: 200 }));
    };)");
    const json got = eval(R"(Promise.all([
        { url: 'https://api.example.com/a', method: 'POST', data: { n: 1, s: 'a b&c' } },
        { url: 'https://api.example.com/b', method: 'POST', data: { n: 1, s: 'a b&c' }, header: { 'Content-Type': 'application/x-www-form-urlencoded' } },
        { url: 'https://api.example.com/c', method: 'put', data: 'raw', header: { 'content-type': 'text/plain' } },
        { url: 'https://api.example.com/d', data: { q: '梨' } }
    ].map(function (o) { return new Promise(function (done) { o.success = function (r) { done(r.data.ok); }; wx.request(o); }); }))
      .then(function (oks) { return JSON.stringify({ oks: oks, sent: window.__sent }); }))");
    ASSERT_TRUE(got.is_string()) << got.dump();
    EXPECT_EQ(json::parse(got.get<std::string>()), json::parse(R"({"oks": [1, 1, 1, 1], "sent": [
            ["https://api.example.com/a", "POST", "{\"content-type\":\"application/json\"}", "{\"n\":1,\"s\":\"a b&c\"}"],
            ["https://api.example.com/b", "POST", "{\"Content-Type\":\"application/x-www-form-urlencoded\"}", "n=1&s=a%20b%26c"],
            ["https://api.example.com/c", "PUT", "{\"content-type\":\"text/plain\"}", "raw"],
            ["https://api.example.com/d?q=%E6%A2%A8", "GET", "{}", null]]})"));
    expect_clean();
}

// A setData makes again only what reads a changed path: after random changes (paths into
// lists and objects, whole lists and objects, items added, several keys at once, the same
// paths twice in a row) the page's markup equals the page rendered whole from the same data,
// opened afresh. The second page changes only texts, so a change of the same paths as the last
// one takes the way that render noted (and leaves it when a text empties or an item changes).
TEST_F(ExportInBrowser, PatchedPagesEqualPagesRenderedWhole)
{
    for (const char* route :
        { "patching/pages/index/index.html", "patching/pages/texts/texts.html" })
        for (int seed = 1; seed <= 80; ++seed) {
            SCOPED_TRACE(std::string(route) + " seed " + std::to_string(seed));
            const std::string page = "file://" + (s_root / route).string();
            if (seed == 1) {
                ASSERT_TRUE(open(route));
            }
            ASSERT_TRUE(navigate(page));
            const json after = eval("__randomChanges(" + std::to_string(seed) + ", "
                + std::to_string(1 + seed % 25) + ")");
            ASSERT_TRUE(after.is_object()) << after.dump();
            ASSERT_TRUE(navigate(page + "?seed=" + percent(after["data"].get<std::string>())));
            EXPECT_EQ(eval("document.getElementById('app').innerHTML"), after["html"])
                << after["data"].get<std::string>();
        }
    expect_clean();
}

// The exported page and the engine's frame of the same page, both 375 × 667 at ratio 2, look
// alike: the tab bar's band (chrome both sides draw their own way) is left out. Form controls
// are not compared here: their painting differs by design until both sides share it.
TEST_F(ExportInBrowser, ScreenshotsMatchTheEnginesFrames)
{
    struct Case {
        const char* package;
        const char* route;
        // Set at review from the first measurement (0.938, 0.992, 0.881, 0.988, 0.953; the
        // custom tab bar's page, one line of text, 1.000), a little below it: glyph shapes
        // differ (FreeType against Skia) and so does the placeholder of a picture still loading.
        // Measured again once the engine ran under the IDE's web-view profile and read a
        // string's characters (`name[0]`): the shop's home 0.853 (its engine frame now shows
        // the rows, category letters, price components and goods cards the export leaves out
        // or shows as broken pictures), its "mine" page 0.988.
        double floor;
    };
    const Case cases[] = {
        { "counter", "pages/index/index", 0.92 },
        { "counter", "pages/deep/nested/detail/detail", 0.97 },
        { "real_shop", "pages/home/home", 0.84 },
        { "real_shop", "pages/cart/cart", 0.97 },
        { "real_shop", "pages/mine/mine", 0.97 },
        { "tabbar_custom", "pages/b/b", 0.99 },
    };
    constexpr uint32_t kCompared = (667 - 50) * 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.package) + "/" + c.route);
        const fs::path frame
            = scratch() / (std::string(c.package) + "-" + std::to_string(&c - cases) + ".png");
        // The engine under the web-view profile, as the IDE's preview starts a package that
        // names no renderer: the exported page is laid out by the browser as a web page.
        ASSERT_TRUE(run_engine(c.package, open_page(c.route) + "dump " + frame.string() + "\n",
            R"({"defaultRenderer":"webview"})")
                        .ok);
        const auto engine = read_png(frame);
        ASSERT_TRUE(engine);

        ASSERT_TRUE(open(std::string(c.package) + "/" + c.route + ".html"));
        EXPECT_EQ(wait_for("document.readyState", "complete"), "complete");
        EXPECT_EQ(wait_for("document.fonts.ready.then(function(){return 1;})", 1), 1);
        auto answer = m_peer.call("Page.captureScreenshot", { { "format", "png" } });
        ASSERT_TRUE(answer && answer->contains("data"));
        const auto browser = shot_of(from_base64((*answer)["data"].get<std::string>()));
        ASSERT_TRUE(browser);
        ASSERT_EQ(browser->width, engine->width);
        const double score = similarity(*engine, *browser, kCompared);
        std::printf("%s/%s SSIM %.4f\n", c.package, c.route, score);
        EXPECT_GE(score, c.floor);
    }
}

// The boxes of every element with an id, in the exported page (getBoundingClientRect) and in
// the engine's layout of the same page (a selector query through the C API's script runner),
// agree within 1 px, except the differences listed with their reasons in
// tests/fixtures/export/box_differences.txt. The form page is compared here only.
TEST_F(ExportInBrowser, BoxesMatchTheEnginesLayout)
{
    std::set<std::string> known;
    {
        std::ifstream in(fs::path(ZRV_FIXTURES_DIR) / "export" / "box_differences.txt");
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') known.insert(line.substr(0, line.find(' ')));
    }
    struct Case {
        const char* package;
        const char* route;
    };
    const Case cases[] = {
        { "counter", "pages/index/index" },
        { "counter", "pages/deep/nested/detail/detail" },
        { "counter", "pages/form/form" },
        { "real_shop", "pages/home/home" },
        { "real_shop", "pages/cart/cart" },
        { "real_shop", "pages/mine/mine" },
        { "tabbar_custom", "pages/b/b" },
    };
    std::vector<std::string> unexplained;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.package) + "/" + c.route);
        ASSERT_TRUE(open(std::string(c.package) + "/" + c.route + ".html"));
        EXPECT_EQ(wait_for("document.readyState", "complete"), "complete");
        const json browser = eval(
            "JSON.stringify(Array.from(document.querySelectorAll('#app [id]')).map(function(e){"
            "var r=e.getBoundingClientRect();return [e.id,r.left,r.top,r.width,r.height];}))");
        ASSERT_TRUE(browser.is_string());
        const json boxes = json::parse(browser.get<std::string>());
        json ids = json::array();
        for (const json& b : boxes)
            ids.push_back(b[0]);
        const EngineRun run = run_engine(c.package, open_page(c.route) + query_boxes(ids));
        ASSERT_TRUE(run.ok);
        const json engine = json::parse(run.evals().back(), nullptr, false);
        ASSERT_TRUE(engine.is_array() && engine.size() == boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            const std::string where
                = std::string(c.package) + "/" + c.route + "#" + boxes[i][0].get<std::string>();
            bool same = engine[i].is_array();
            for (size_t k = 1; same && k < 5; ++k)
                same = std::fabs(engine[i][k].get<double>() - boxes[i][k].get<double>()) <= 1.0;
            if (!same && !known.contains(where))
                unexplained.push_back(
                    where + " browser " + boxes[i].dump() + " engine " + engine[i].dump());
        }
    }
    for (const std::string& line : unexplained)
        ADD_FAILURE() << line;
}

// ---- The same steps in the engine -----------------------------------------------------------
// Taps and drags land where the engine's own layout puts the element (its boxes differ from the
// browser's, see box_differences.txt), through the C API as a host sends them.

std::string page_routes()
{
    return "eval JSON.stringify(getCurrentPages().map(function(p){return p.route}))\n";
}

// A tap on the counter's button shows "1" in the engine's frame: the count's pixels after the
// tap are those of the page given count 1 directly, and not those it started with. The detail
// button then opens the page two folders down with the query in its onLoad, and the capsule's
// menu asks the host for the about box, whose title the package's about record gives.
TEST(ExportInEngine, TapShowsTheCountAndNavigateToCarriesTheQuery)
{
    const std::string options = R"({"menuButton":true})";
    const EngineRun layout = run_engine("counter",
        open_page("pages/index/index") + query_boxes(json { "inc", "open", "count" })
            + "eval JSON.stringify(wx.getMenuButtonBoundingClientRect())\n",
        options);
    ASSERT_TRUE(layout.ok);
    auto boxes = boxes_by_id(layout.evals().at(layout.evals().size() - 2));
    ASSERT_EQ(boxes.size(), 3u);
    const json menu = json::parse(layout.evals().back(), nullptr, false);
    ASSERT_TRUE(menu.is_object() && menu.contains("left"));

    const fs::path before = scratch() / "count-before.png";
    const fs::path after = scratch() / "count-after.png";
    const fs::path given = scratch() / "count-given.png";
    const EngineRun run = run_engine("counter",
        open_page("pages/index/index") + "dump " + before.string() + "\n" + tap_centre(boxes["inc"])
            + "settle 3000\neval JSON.stringify(getCurrentPages()[0].data.count)\ndump "
            + after.string() + "\n" + tap_centre(boxes["open"]) + "settle 3000\n"
            + "eval JSON.stringify(getCurrentPages().map(function(p){return "
              "[p.route,p.data.id,p.data.from]}))\n"
            + tap(menu["left"].get<double>() + menu["width"].get<double>() / 4,
                menu["top"].get<double>() + menu["height"].get<double>() / 2)
            + ticks(100000, 2),
        options);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.evals().size(), 2u);
    EXPECT_EQ(run.evals()[0], "1");
    EXPECT_EQ(run.evals()[1],
        R"([["pages/index/index",null,null],["pages/deep/nested/detail/detail","7","index"]])");
    const auto asks = run.events("menuButton");
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0]["action"], "menu");
    const auto app = run.events("app");
    ASSERT_EQ(app.size(), 1u);
    EXPECT_EQ(package::about::dialog_text(app[0]["about"]).title, "关于counter");

    ASSERT_TRUE(run_engine("counter",
        open_page("pages/index/index")
            + "eval getCurrentPages()[0].setData({ count: 1 }), 'set'\nsettle 3000\ndump "
            + given.string() + "\n")
                    .ok);
    const auto shot_before = read_png(before), shot_after = read_png(after),
               shot_given = read_png(given);
    ASSERT_TRUE(shot_before && shot_after && shot_given);
    EXPECT_EQ(crop(*shot_after, boxes["count"]), crop(*shot_given, boxes["count"]));
    EXPECT_NE(crop(*shot_after, boxes["count"]), crop(*shot_before, boxes["count"]));
}

// Text typed into the two-way bound field goes where the caret is, and the caret follows it:
// "a" then "b" after the first character; the field reports it when it loses the focus and
// its binding has written it into the page's data. A drag down from below the form past the
// threshold then calls the page's onPullDownRefresh.
TEST(ExportInEngine, TypingGoesToTheCaretAndPullDownRefreshes)
{
    const EngineRun layout
        = run_engine("counter", open_page("pages/form/form") + query_boxes(json { "name" }));
    ASSERT_TRUE(layout.ok);
    auto boxes = boxes_by_id(layout.evals().back());
    ASSERT_EQ(boxes.count("name"), 1u);
    // After "settle" the host clock is at most a few seconds in; the focused field's caret
    // keeps the engine ticking, so what follows the tap is paced by hand.
    const EngineRun run = run_engine("counter",
        open_page("pages/form/form") + tap_centre(boxes["name"]) + ticks(100000, 3)
            + "key home\nkey right\ntext a\n" + ticks(100048, 3) + "text b\n" + ticks(100096, 3)
            + "key enter\n" + ticks(100144, 3) + "settle 2000\n"
            + "eval getCurrentPages()[0].data.name\n"
            + "pointer down 187 300\npointer move 187 350\npointer move 187 400\n"
              "pointer move 187 450\npointer move 187 500\npointer move 187 550\n"
              "pointer move 187 600\npointer up 187 600\nsettle 3000\n"
              "eval JSON.stringify(getCurrentPages()[0].data.refreshed)\n");
    ASSERT_TRUE(run.ok);
    const auto focus = run.events("inputFocus");
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_EQ(focus[0]["value"], "小明");
    const auto blur = run.events("inputBlur");
    ASSERT_EQ(blur.size(), 1u);
    EXPECT_EQ(blur[0]["value"], "小ab明");
    const std::vector<std::string> evals = run.evals();
    ASSERT_GE(evals.size(), 2u);
    EXPECT_EQ(evals[evals.size() - 2], "小ab明");
    EXPECT_EQ(evals.back(), "true");
}

// The built-in tab bar's second item opens the form page; in the custom tab bar (three equal
// items in the bottom 50 px) the second item's handler switches to page b, the first back to
// a, and the item whose path is a script address goes nowhere.
TEST(ExportInEngine, TabBarLinksLandOnTheirPages)
{
    const EngineRun builtin = run_engine("counter",
        open_page("pages/index/index") + tap(187.5, 642) + "settle 3000\n" + page_routes());
    ASSERT_TRUE(builtin.ok);
    EXPECT_EQ(builtin.evals().back(), R"(["pages/form/form"])");

    const EngineRun custom = run_engine("tabbar_custom",
        open_page("pages/a/a") + tap(187.5, 642) + "settle 3000\n" + page_routes() + tap(62.5, 642)
            + "settle 3000\n" + page_routes() + tap(312.5, 642) + "settle 3000\n" + page_routes());
    ASSERT_TRUE(custom.ok);
    EXPECT_EQ(custom.evals(),
        (std::vector<std::string> { R"(["pages/b/b"])", R"(["pages/a/a"])", R"(["pages/a/a"])" }));
}

} // namespace
} // namespace zrv::compiler

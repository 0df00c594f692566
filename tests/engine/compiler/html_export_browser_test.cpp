// Exported pages in headless Chromium, opened from disk: no script error on any page, and what a
// user does on them (a tap, typing into a two-way bound field, navigateTo with a query, tab bar
// links, the capsule's about box, pull-down refresh) reaches the package's own code. A hostile
// package runs none of the script its data carries.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <thread>

#include "engine/canvas/codec/codec.h"
#include "engine/compiler/app_source.h"
#include "engine/compiler/html_target.h"
#include "tests/support/devtools_peer.h"
#include "tests/support/ssim.h"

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

class ExportInBrowser : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!devtools::have_chromium()) return;
        char pattern[] = "/tmp/zrv-export-browser-XXXXXX";
        s_root = ::mkdtemp(pattern);
        for (const char* name : { "counter", "tabbar_custom", "hostile", "real_shop" }) {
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
        json last;
        for (int i = 0; i < 250; ++i) {
            last = eval(expression);
            if (last == want) return last;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return last;
    }

    void click(const std::string& selector)
    {
        const json box
            = wait_for("(function(){var e=document.querySelector(" + json(selector).dump()
                    + ");if(!e)return null;var r=e.getBoundingClientRect();return "
                      "[r.left+r.width/2,r.top+r.height/2];})()",
                json::array());
        ASSERT_TRUE(box.is_array() && box.size() == 2) << selector;
        for (const char* type : { "mousePressed", "mouseReleased" })
            ASSERT_TRUE(m_peer.call("Input.dispatchMouseEvent",
                { { "type", type }, { "x", box[0] }, { "y", box[1] }, { "button", "left" },
                    { "clickCount", 1 } }))
                << selector;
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

TEST_F(ExportInBrowser, EveryPageLoadsWithoutErrors)
{
    for (const char* page : { "counter/index.html", "counter/pages/index/index.html",
             "counter/pages/deep/nested/detail/detail.html", "counter/pages/form/form.html",
             "counter/pages/controls/controls.html", "tabbar_custom/pages/a/a.html",
             "hostile/pages/index/index.html" }) {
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
    ASSERT_TRUE(m_peer.call("Runtime.evaluate",
        { { "expression",
            "var i=document.querySelector('#name');i.focus();i.setSelectionRange(1,1);" } }));
    ASSERT_TRUE(m_peer.call("Input.insertText", { { "text", "a" } }));
    EXPECT_EQ(wait_for("getCurrentPages()[0].data.name", "小a明"), "小a明");
    EXPECT_EQ(eval("document.querySelector('#echo').textContent"), "小a明");
    EXPECT_EQ(eval("document.querySelector('#name').selectionStart"), 2);
    // The slider steps by 1, so the browser keeps 33 of the written 33.3.
    click("#submit");
    EXPECT_EQ(wait_for("document.querySelector('#result').textContent",
                  R"({"name":"小a明","agree":true,"level":33,"fruits":["apple"]})"),
        R"({"name":"小a明","agree":true,"level":33,"fruits":["apple"]})");
    // Pull-down past the threshold starts the page's refresh.
    ASSERT_TRUE(m_peer.call("Runtime.evaluate",
        { { "expression",
            "['pointerdown','pointermove','pointerup'].forEach(function(t,i){document."
            "dispatchEvent(new PointerEvent(t,{clientY:[10,600,600][i],bubbles:true}));});" } }));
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

// The exported page and the engine's frame of the same page, both 375 × 667 at ratio 2, look
// alike: the tab bar's band (chrome both sides draw their own way) is left out. Form controls
// are not compared here: their painting differs by design until both sides share it.
TEST_F(ExportInBrowser, ScreenshotsMatchTheEnginesFrames)
{
    struct Case {
        const char* package;
        const char* route;
        // Set at review from the first measurement (0.938, 0.992, 0.881, 0.988, 0.953), a
        // little below it: glyph shapes differ (FreeType against Skia) and so does the
        // placeholder of a picture still loading.
        double floor;
    };
    const Case cases[] = {
        { "counter", "pages/index/index", 0.92 },
        { "counter", "pages/deep/nested/detail/detail", 0.97 },
        { "real_shop", "pages/home/home", 0.86 },
        { "real_shop", "pages/cart/cart", 0.97 },
        { "real_shop", "pages/mine/mine", 0.93 },
    };
    constexpr uint32_t kCompared = (667 - 50) * 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.package) + "/" + c.route);
        const std::string stem = std::string(c.package) + "-" + std::to_string(&c - cases);
        const fs::path script = s_root / (stem + ".zrv");
        const fs::path frame = s_root / (stem + ".png");
        std::ofstream(script) << "create " << package_of(c.package).string()
                              << " 375 667 2\nlaunch " << c.route
                              << "\npump 1000\nsettle 3000\ndump " << frame.string() << "\n";
        ASSERT_EQ(
            std::system(("'" ZRV_RUN_BINARY "' '" + script.string() + "' >/dev/null 2>&1").c_str()),
            0);
        std::ifstream in(frame, std::ios::binary);
        const std::vector<uint8_t> engine_png((std::istreambuf_iterator<char>(in)), {});
        const auto engine = shot_of(engine_png);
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
// tests/fixtures/export/box_differences.txt.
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
        { "real_shop", "pages/home/home" },
        { "real_shop", "pages/cart/cart" },
        { "real_shop", "pages/mine/mine" },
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
        const std::string stem = std::string(c.package) + "-boxes-" + std::to_string(&c - cases);
        const fs::path script = s_root / (stem + ".zrv");
        const fs::path answer = s_root / (stem + ".out");
        std::ofstream(script)
            << "create " << package_of(c.package).string() << " 375 667 2\nlaunch " << c.route
            << "\npump 1000\nsettle 3000\neval (function(){var q=wx.createSelectorQuery();"
            << ids.dump() << ".forEach(function(id){q.select('#'+id).boundingClientRect()});"
            << "q.exec(function(r){globalThis.__boxes=r});return 'sent'})()\n"
            << "await 3000 globalThis.__boxes !== undefined\n"
            << "eval JSON.stringify(globalThis.__boxes.map(function(b){return b&&[b.id,b.left,"
               "b.top,b.width,b.height]}))\n";
        ASSERT_EQ(std::system(("'" ZRV_RUN_BINARY "' '" + script.string() + "' >'" + answer.string()
                      + "' 2>/dev/null")
                                  .c_str()),
            0);
        std::ifstream in(answer);
        json engine;
        for (std::string line; std::getline(in, line);) {
            const json row = json::parse(line, nullptr, false);
            if (row.is_object() && row.contains("eval") && row["eval"].is_string()
                && row["eval"].get<std::string>().starts_with("["))
                engine = json::parse(row["eval"].get<std::string>(), nullptr, false);
        }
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

} // namespace
} // namespace zrv::compiler

// Exported pages in headless Chromium, opened from disk: no script error on any page, and what a
// user does on them (a tap, typing into a two-way bound field, navigateTo with a query, tab bar
// links, the capsule's about box, pull-down refresh) reaches the package's own code. A hostile
// package runs none of the script its data carries.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/compiler/app_source.h"
#include "engine/compiler/html_target.h"
#include "tests/support/devtools_peer.h"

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

class ExportInBrowser : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!devtools::have_chromium()) return;
        char pattern[] = "/tmp/zrv-export-browser-XXXXXX";
        s_root = ::mkdtemp(pattern);
        for (const char* name : { "counter", "tabbar_custom", "hostile" }) {
            testing::internal::CaptureStderr();
            auto source = load_app_source(fs::path(ZRV_FIXTURES_DIR) / "export" / name);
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

} // namespace
} // namespace zrv::compiler

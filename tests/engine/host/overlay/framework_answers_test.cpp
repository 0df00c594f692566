/*
 * Runs the JavaScript framework modules and the C++ overlays as a loop: a script calls a wx
 * function, the module calls a stub native that records the arguments, and the test hands that
 * record to the matching overlay or tab bar code. The answer comes back as a script through the
 * sink, and the page's callbacks append what they receive to a results list. That list grows for
 * the whole test, so later checks search it instead of comparing it whole. The toast checks stop
 * at the recorded calls and need no overlay.
 */
#include "engine/host/chrome/tabbar.h"
#include "engine/host/overlay/action_sheet.h"
#include "engine/host/overlay/modal.h"
#include "engine/host/overlay/ui_overlay.h"
#include "engine/js/js_runtime.h"
#include "engine/js/mini_app_api.h"
#include "engine/json/json.h"

#include <gtest/gtest.h>

namespace zrv::overlay {
namespace {

// The presses answer in JavaScript: the framework modules run in a runtime whose natives record
// what they are asked, the overlays are driven from those records, and the scripts they answer
// with are evaluated in the same runtime (the stand-in for the logic runtime's eval).
class Scripts final : public ScriptSink {
public:
    explicit Scripts(js::JsRuntime& rt)
        : m_rt(rt)
    {
    }
    // The text is stored before it is evaluated, so the last entry is the latest script even when
    // its evaluation fails. Pumping the jobs runs the promise reactions the script queued, so a
    // test can read the results as soon as the press or release returns.
    void eval(std::string_view script) override
    {
        texts.emplace_back(script);
        EXPECT_TRUE(m_rt.eval(script).is_ok()) << script;
        m_rt.pump_jobs();
    }
    std::vector<std::string> texts;

private:
    js::JsRuntime& m_rt;
};

class FrameworkAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto rt = js::JsRuntime::create();
        ASSERT_TRUE(rt.is_ok());
        m_rt = rt.release_value();
        // Each record is an array with the kind first and the arguments after it. Timers ignore
        // their delay and wait for __runTimers, which swaps the list out first, so a timer set by
        // a callback waits for the next run. Ids are the position plus one, and clearing empties
        // the slot without moving the others.
        ASSERT_TRUE(m_rt->eval(R"(
            var wx = {};
            var calls = [];
            var results = [];
            var timers = [];
            function setTimeout(f, d) { timers.push(f); return timers.length; }
            function clearTimeout(id) { timers[id - 1] = null; }
            function __runTimers() { var t = timers; timers = []; t.forEach(function (f) { if (f) f(); }); }
            function __native_show_modal() { calls.push(['modal'].concat([].slice.call(arguments))); }
            function __native_show_toast() { calls.push(['toast'].concat([].slice.call(arguments))); }
            function __native_hide_toast() { calls.push(['hideToast'].concat([].slice.call(arguments))); }
            function __native_show_loading() { calls.push(['loading'].concat([].slice.call(arguments))); }
            function __native_hide_loading() { calls.push(['hideLoading'].concat([].slice.call(arguments))); }
            function __native_host_request(kind, text) { calls.push([kind, text]); }
            function record(r) { results.push(JSON.stringify(r)); }
        )")
                        .is_ok());
        for (const char* name : { "ui", "system", "tabbar" }) {
            const auto src = js::prelude_source(name);
            ASSERT_TRUE(src) << name;
            ASSERT_TRUE(m_rt->eval(*src).is_ok()) << name;
        }
        m_scripts = std::make_unique<Scripts>(*m_rt);
    }
    void TearDown() override
    {
        // These free functions keep their state outside the fixture, so a sheet, a pinned time or
        // tab bar changes would otherwise carry over into the next test.
        action_sheet::clear(nullptr);
        action_sheet::set_frame_time(std::nullopt);
        chrome::tabbar_api::reset();
    }

    // The returned text is the value of the source before its queued jobs run, so what a promise
    // handler records shows only in a later call. A failed script marks the test as failed and
    // yields an empty string.
    std::string run(const char* source)
    {
        auto r = m_rt->eval(source);
        EXPECT_TRUE(r.is_ok()) << (r.is_ok() ? "" : r.error().message);
        m_rt->pump_jobs();
        return r.is_ok() ? r.value() : std::string();
    }
    JsonValue last_call()
    {
        return json::parse(run("JSON.stringify(calls[calls.length - 1])")).release_value();
    }
    std::string results() { return run("results.join('|')"); }

    // Declared before the sink, which holds a reference to the runtime: members are destroyed in
    // reverse order, so the sink goes first.
    std::unique_ptr<js::JsRuntime> m_rt;
    std::unique_ptr<Scripts> m_scripts;
};

TEST_F(FrameworkAnswers, ModalConfirmAndTheReplacedDialog)
{
    run("wx.showModal({ title: 'T', content: 'C', success: record, fail: record })");
    // A second dialog fails the first, whose answer would otherwise never come.
    run("wx.showModal({ title: 'T2', content: 'C2' }).then(record)");
    EXPECT_EQ(results(), R"({"errMsg":"showModal:fail cancel"})");
    const JsonValue call = last_call();
    std::optional<ToastState> toast;
    std::optional<LoadingState> loading;
    std::optional<ModalState> modal;
    // Item 0 is the kind, so the arguments start at 1. The native receives the flag as text, hence
    // the comparison with "true".
    ui_overlay::apply_feedback_event(ui_event::ShowModal { call[1], call[2], call[3] == "true",
                                         call[4], call[5], call[6], call[7] },
        toast, loading, modal);
    ASSERT_TRUE(modal);
    const auto row = modal_hit::modal_layout(*modal, nullptr, 375, 667);
    // A point 10 px in from the row's right edge and 20 px below its top, which falls on the
    // confirming button.
    const float x = row.x + row.width - 10, y = row.top + 20;
    ASSERT_TRUE(modal_hit::modal_press(&*modal, nullptr, 375, 667, x, y));
    ASSERT_TRUE(modal_hit::modal_release(&*modal, *m_scripts, nullptr, 375, 667, x, y));
    EXPECT_EQ(m_scripts->texts.back(), "__handleModalResult(true)");
    EXPECT_EQ(results(),
        R"({"errMsg":"showModal:fail cancel"}|{"errMsg":"showModal:ok","confirm":true,"cancel":false})");
    // Five characters, one over the limit. The trailing 1 is the script's value, which shows that
    // the call rejects its promise instead of throwing.
    EXPECT_EQ(run("wx.showModal({ cancelText: '五个中文字' }).catch(record); 1"), "1");
    EXPECT_NE(results().find("cancelText length should not larger than 4 Chinese characters"),
        std::string::npos);
}

TEST_F(FrameworkAnswers, ActionSheetTapIndexAndCancel)
{
    action_sheet::set_frame_time(10);
    run("wx.showActionSheet({ itemList: ['a', 'b', 'c'] }).then(record, record)");
    // The recorded argument is itself JSON text, so it is parsed a second time to get the request.
    JsonValue request = json::parse(std::string(last_call()[1])).release_value();
    action_sheet::take_requests(std::span(&request, 1), *m_scripts);
    action_sheet::set_frame_time(100);
    const auto& sheet = *action_sheet::current();
    const float top = action_sheet::panel_top(sheet, 667, 100);
    ASSERT_TRUE(action_sheet::on_press(0, top + 28, 375, 667));
    // The release picks the item, not the press: the press is on the first row, and 2 * 56 + 28 =
    // 140 px below the top is the middle of the third 56 px row, index 2.
    ASSERT_TRUE(action_sheet::on_release(*m_scripts, 0, top + 2 * 56 + 28, 375, 667));
    EXPECT_EQ(results(), R"({"tapIndex":2,"errMsg":"showActionSheet:ok"})");

    // A tap on the mask cancels.
    action_sheet::set_frame_time(200);
    run("wx.showActionSheet({ itemList: ['x'], fail: record })");
    request = json::parse(std::string(last_call()[1])).release_value();
    action_sheet::take_requests(std::span(&request, 1), *m_scripts);
    action_sheet::set_frame_time(300);
    action_sheet::on_press(0, 10, 375, 667);
    action_sheet::on_release(*m_scripts, 0, 10, 375, 667);
    run("__runTimers()");
    EXPECT_NE(results().find(R"({"errMsg":"showActionSheet:fail cancel"})"), std::string::npos);

    // Clearing a sheet answers its caller too.
    run("wx.showActionSheet({ itemList: ['y'] }).catch(function (r) { results.push('cleared ' + "
        "r.errMsg); })");
    request = json::parse(std::string(last_call()[1])).release_value();
    action_sheet::set_frame_time(400);
    action_sheet::take_requests(std::span(&request, 1), *m_scripts);
    action_sheet::clear(m_scripts.get());
    EXPECT_NE(results().find("cleared showActionSheet:fail cancel"), std::string::npos);
}

TEST_F(FrameworkAnswers, ToastAndTabBar)
{
    // An unknown icon falls back to "success" and a duration that is not a number to 1500.
    run("wx.showToast({ title: 'hi', icon: 'bogus', duration: 'x', success: record })");
    EXPECT_EQ(std::string(run("JSON.stringify(calls[0])")),
        R"(["toast","hi","success","1500","false",""])");
    EXPECT_EQ(results(), "") << "callbacks never run inside the call";
    run("__runTimers()");
    EXPECT_EQ(results(), R"({"errMsg":"showToast:ok"})");
    // The loading has taken the toast's place, so a hide with noConflict finds no toast and fails.
    run("wx.showLoading({ title: 'l' }); wx.hideToast({ noConflict: true, fail: record })");
    run("__runTimers()");
    EXPECT_NE(results().find("hideToast:fail:toast can't be found"), std::string::npos);
    // A loading shown during a toast replaces it; the toast's timer then hides nothing.
    run("calls = []; wx.showToast({ title: 't', duration: 10 }); wx.showLoading({ title: 'l' }); "
        "__runTimers()");
    // Only the kinds are compared; a hideToast entry here would mean the replaced toast's timer
    // still acted.
    EXPECT_EQ(
        run("JSON.stringify(calls.map(function (c) { return c[0]; }))"), R"(["toast","loading"])");
    run("wx.showToast({ title: 5 }).catch(record)");
    EXPECT_NE(
        results().find(
            "showToast:fail parameter error: parameter.title should be String instead of Number;"),
        std::string::npos);

    chrome::TabBarConfig cfg;
    // Two tabs, so index 2 below is the first one out of range.
    cfg.list = { { "pages/a/a", "A", "", "" }, { "pages/b/b", "B", "", "" } };
    run("wx.setTabBarBadge({ index: 2, text: '1' }).catch(record); wx.hideTabBar({ success: record "
        "})");
    const JsonValue requests[] = {
        json::parse(run("calls[calls.length - 2][1]")).release_value(),
        json::parse(run("calls[calls.length - 1][1]")).release_value(),
    };
    // Both requests go in one batch: the failed badge must not keep the hide after it from being
    // answered.
    chrome::tabbar_api::take_requests(requests, &cfg, *m_scripts);
    EXPECT_NE(results().find(R"({"errMsg":"setTabBarBadge:fail tabbar item not found: index 2"})"),
        std::string::npos);
    EXPECT_NE(results().find(R"({"errMsg":"hideTabBar:ok"})"), std::string::npos);
}

} // namespace
} // namespace zrv::overlay

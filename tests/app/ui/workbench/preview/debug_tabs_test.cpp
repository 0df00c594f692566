/*
 * Checks the debug tabs next to the console: how network requests, storage contents and polled
 * JSON become display text, and how the tabs react when the preview's state changes. The reading
 * and wording functions are tested with plain values; the widget tests drive a tab through a fake
 * hub, by replacing its request list or scripting its evaluator. The storage and JSON tabs fetch
 * data through a poller that sends code to that evaluator, and the tests call poll() by hand to
 * control the timing. Where replies are held back, a test also decides the order in which they
 * arrive.
 */
#include "app/ui/workbench/preview/json_or_text.h"
#include "app/ui/workbench/preview/json_tab.h"
#include "app/ui/workbench/preview/json_view.h"
#include "app/ui/workbench/preview/network_tab.h"
#include "app/ui/workbench/preview/storage_tab.h"

#include "tests/app/ui/workbench/preview/fake_debug_hub.h"
#include "tests/support/qt_app.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace zrv::ui::preview {
namespace {

using fakes::FakeDebugHub;
using zrv::testing::qt_app;

// Missing or wrongly typed values fall back to defaults instead of failing the whole request.
// Fractions are cut, not rounded: an id of 3.9 reads as 3 and 12.7 ms as 12. A numeric status
// becomes text, so 500 is treated like "500".
TEST(NetworkTab, ReadsRequestFieldsWithDefaults)
{
    const struct {
        const char* name;
        const char* json;
        qint64 id;
        const char* api;
        const char* method;
        const char* status;
        bool done;
        std::optional<qint64> ms;
        bool failed;
    } cases[] = {
        { "Empty", "{}", 0, "request", "GET", "", false, std::nullopt, false },
        { "Ok",
            R"({"id":3.9,"api":"downloadFile","method":"POST","status":"200","done":true,"ms":12.7})",
            3, "downloadFile", "POST", "200", true, 12, false },
        { "NotFound", R"({"status":"404","done":true})", 0, "request", "GET", "404", true,
            std::nullopt, true },
        { "NumericServerError", R"({"status":500,"done":true})", 0, "request", "GET", "500", true,
            std::nullopt, true },
        { "Fail", R"({"status":"fail","done":true,"err":"timeout"})", 0, "request", "GET", "fail",
            true, std::nullopt, true },
        { "DoneOnlyWhenTrue", R"({"status":"302","done":"yes"})", 0, "request", "GET", "302", false,
            std::nullopt, false },
        { "MsNotANumber", R"({"ms":"5"})", 0, "request", "GET", "", false, std::nullopt, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NetReqView r = net_req_view(nlohmann::ordered_json::parse(c.json));
        EXPECT_EQ(r.id, c.id);
        EXPECT_EQ(r.api, c.api);
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.done, c.done);
        EXPECT_EQ(r.ms, c.ms);
        EXPECT_EQ(r.failed, c.failed);
    }
    // Headers that are not maps count as none; map values keep their order and text form.
    const NetReqView r = net_req_view(nlohmann::ordered_json::parse(
        R"({"header":"x","resHeader":{"b":"1","a":2,"c":{"d":true}}})"));
    EXPECT_TRUE(net_kv(r.request_headers).isEmpty());
    const QList<std::pair<QString, QString>> expected { { "b", "1" }, { "a", "2" },
        { "c", R"({"d":true})" } };
    EXPECT_EQ(net_kv(r.response_headers), expected);
}

// Shortening drops the scheme, the port and the query's text, leaving ?… to show that there was a
// query. Text without a host comes back unchanged.
TEST(NetworkTab, ShortUrlsAndOverview)
{
    const std::pair<const char*, const char*> urls[] = {
        { "https://api.example.com/v1/items?id=3", "api.example.com/v1/items?…" },
        { "http://127.0.0.1:8080/a", "127.0.0.1/a" },
        { "https://example.com", "example.com" },
        { "/pages/index/index", "/pages/index/index" },
        { "not a url", "not a url" },
    };
    for (const auto& [url, shown] : urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(net_short_url(url), shown);
    }
    const auto running = net_overview(
        net_req_view(nlohmann::ordered_json::parse(R"({"url":"u","api":"request"})")));
    const QList<std::pair<QString, QString>> expected_running { { "网址", "u" },
        { "接口", "wx.request" }, { "方法", "GET" }, { "状态", "进行中" } };
    EXPECT_EQ(running, expected_running);
    const auto failed = net_overview(net_req_view(nlohmann::ordered_json::parse(
        R"({"url":"u","status":"fail","done":true,"ms":30,"err":"no net"})")));
    // The duration and error rows appear only when there is something to show, so this request has
    // six rows where the running one has four.
    ASSERT_EQ(failed.size(), 6);
    EXPECT_EQ(failed[3].second, "fail");
    EXPECT_EQ(failed[4], std::make_pair(QString("耗时"), QString("30 ms")));
    EXPECT_EQ(failed[5], std::make_pair(QString("错误"), QString("no net")));
}

// The hook state explains why the list is empty. A state without wording of its own is appended as
// it stands, as with no-wx.
TEST(NetworkTab, EmptyMessageFollowsTheHookState)
{
    EXPECT_EQ(net_empty_message(std::nullopt), "预览出了第一页后开始记");
    EXPECT_TRUE(net_empty_message(QString("ok")).startsWith("还没有网络请求"));
    EXPECT_EQ(net_empty_message(QString("frozen")), "这一版引擎不让改 wx 的接口，网络请求拦不到");
    EXPECT_EQ(net_empty_message(QString("no-wx")), "网络请求拦不到：no-wx");
}

TEST(NetworkTab, ListsNewestFirstAndLeavesADroppedDetail)
{
    qt_app();
    FakeDebugHub hub;
    NetworkTab tab(hub);
    EXPECT_TRUE(tab.list_rows().isEmpty());
    // The hub holds the oldest request first and the rows come out reversed. The unfinished
    // request shows … as its status and an empty duration.
    hub.set_requests({
        nlohmann::ordered_json::parse(
            R"({"id":1,"url":"https://a.com/x","status":"200","done":true,"ms":5})"),
        nlohmann::ordered_json::parse(R"({"id":2,"method":"POST","url":"https://a.com/y?q"})"),
    });
    const QList<QStringList> rows { { "POST", "…", "", "a.com/y?…" },
        { "GET", "200", "5ms", "a.com/x" } };
    EXPECT_EQ(tab.list_rows(), rows);

    // The argument is a request id, not a row: select(2) further down opens a detail while the
    // list has a single row.
    tab.select(1);
    tab.set_section(2);
    EXPECT_TRUE(tab.showing_detail());
    EXPECT_EQ(tab.section(), 2);
    // The log drops the request (it went past the cap): back to the list.
    hub.set_requests({ nlohmann::ordered_json::parse(R"({"id":2})") });
    EXPECT_FALSE(tab.showing_detail());
    EXPECT_EQ(tab.list_rows().size(), 1);
    // A newly opened request starts at section 0; the section chosen for the earlier one is not
    // carried over.
    tab.select(2);
    EXPECT_EQ(tab.section(), 0);
    EXPECT_TRUE(tab.showing_detail());
}

TEST(StorageTab, ListingAndEditCodes)
{
    // Entries keep the order of the answer, so b stays before a. Strings are shown without quotes,
    // other values as compact JSON.
    const auto listing
        = storage_listing(R"({"size":3,"limit":10240,"data":{"b":"text","a":{"n":1},"c":42}})");
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->summary, "3 项 · 3 / 10240 KB");
    ASSERT_EQ(listing->entries.size(), 3);
    EXPECT_EQ(listing->entries[0].key, "b");
    EXPECT_EQ(listing->entries[0].shown, "text");
    EXPECT_EQ(listing->entries[1].shown, R"({"n":1})");
    // Data that is not an object counts as no entries, and missing sizes read as 0. An answer that
    // is not a JSON object gives no listing at all.
    EXPECT_EQ(storage_listing(R"({"data":[]})")->summary, "0 项 · 0 / 0 KB");
    EXPECT_FALSE(storage_listing("").has_value());
    EXPECT_FALSE(storage_listing("[1]").has_value());

    // The typed answer is read as JSON first and becomes a string if that fails: 42 stays a
    // number, hello gains quotes, and {"a": [1]} is written back without its space.
    const struct {
        const char* key;
        const char* answer;
        const char* code;
    } edits[] = {
        { "n", "42", R"(wx.setStorageSync("n", 42))" },
        { "s", "hello", R"(wx.setStorageSync("s", "hello"))" },
        { "o", R"({"a": [1]})", R"(wx.setStorageSync("o", {"a":[1]}))" },
        // Keys and values go in as JSON texts, so neither can end the call early.
        { "q\"); alert(1); (\"", "\"); x(\"",
            R"(wx.setStorageSync("q\"); alert(1); (\"", "); x("))" },
        { "k", "); x(", R"(wx.setStorageSync("k", "); x("))" },
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.key);
        EXPECT_EQ(storage_set_code(e.key, e.answer), e.code);
    }
    EXPECT_EQ(storage_remove_code("a\"b"), R"(wx.removeStorageSync("a\"b"))");
    // A string is offered for editing without quotes, and an array as indented JSON, which
    // storage_set_code can parse again.
    EXPECT_EQ(storage_edit_initial("plain"), "plain");
    EXPECT_EQ(storage_edit_initial(nlohmann::ordered_json::parse("[1]")), "[\n  1\n]");
}

TEST(StorageTab, RunPollsAgainAtOnce)
{
    qt_app();
    FakeDebugHub hub;
    int polls = 0;
    hub.evaluator_impl.answer = [&](const QString& code) -> EvalResult {
        // Removals return before the counter, so polls counts only the reads of the storage.
        if (code.startsWith("wx.removeStorageSync")) return QString();
        ++polls;
        return polls == 1 ? QStringLiteral(R"({"size":1,"limit":10,"data":{"k":1}})")
                          : QStringLiteral(R"({"size":0,"limit":10,"data":{}})");
    };
    StorageTab tab(hub);
    tab.poller().poll();
    ASSERT_TRUE(tab.listing().has_value());
    EXPECT_EQ(tab.listing()->entries.size(), 1);
    // The calls are now the first poll, the removal and the poll that follows it, which puts the
    // removal at index 1 and the count at 2.
    tab.run(storage_remove_code("k"));
    EXPECT_EQ(hub.evaluator_impl.calls.at(1), "wx.removeStorageSync(\"k\")");
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(tab.placeholder(), QString("本地缓存是空的"));

    // Without a running preview nothing is evaluated and the tab says why.
    hub.has_evaluator = false;
    tab.run("wx.clearStorageSync()");
    tab.poller().poll();
    // Still the three calls from before, so neither the run nor the poll reached the evaluator.
    EXPECT_EQ(hub.evaluator_impl.calls.size(), 3);
    EXPECT_EQ(tab.placeholder(), QString("还没有在跑的页面"));
}

TEST(StorageTab, SlowEngineStillShowsValuesAndChangesAreRepolled)
{
    qt_app();
    FakeDebugHub hub;
    // Replies now wait until the test releases them, release_one giving out the oldest and
    // release_last the newest.
    hub.evaluator_impl.hold = true;
    int version = 0;
    hub.evaluator_impl.answer = [&](const QString& code) -> EvalResult {
        if (code.startsWith("wx.setStorageSync")) return QString();
        return QStringLiteral(R"({"size":1,"limit":10,"data":{"k":%1}})").arg(version);
    };
    StorageTab tab(hub);
    tab.poller().poll();
    // Ticks while an answer is still on its way are not queued up.
    tab.poller().poll();
    tab.poller().poll();
    ASSERT_EQ(hub.evaluator_impl.calls.size(), 1);
    hub.evaluator_impl.release_one();
    ASSERT_TRUE(tab.listing().has_value());
    EXPECT_EQ(tab.listing()->entries[0].shown, "0");

    // An edit lands while a poll is on its way: that poll predates the edit, so one more
    // follows once it is back.
    tab.poller().poll();
    tab.run(storage_set_code("k", "1"));
    // A reply is worked out when its call is made, not when it is released. The poll already under
    // way therefore still brings 0, and only a later one can bring 1.
    version = 1;
    hub.evaluator_impl.release_last(); // the edit
    // The edit's reply starts no second poll while the first is still out; the one left here is
    // that first poll.
    EXPECT_EQ(hub.evaluator_impl.held.size(), 1);
    hub.evaluator_impl.release_one(); // the poll that started before it
    EXPECT_EQ(tab.listing()->entries[0].shown, "0");
    // The older poll's return has started the extra one, which was asked after the change.
    ASSERT_EQ(hub.evaluator_impl.held.size(), 1);
    hub.evaluator_impl.release_one();
    EXPECT_EQ(tab.listing()->entries[0].shown, "1");
}

TEST(JsonTab, PollsValuesAndMessages)
{
    qt_app();
    FakeDebugHub hub;
    hub.is_ready = false;
    QString answer = "null";
    bool fail = false;
    hub.evaluator_impl.answer = [&](const QString&) -> EvalResult {
        if (fail) return EvalError { "ReferenceError: getCurrentPages is not defined" };
        return answer;
    };
    JsonTab tab(hub, "script", "还没有在跑的页面");
    tab.poller().poll();
    // Before the hub is ready a poll evaluates nothing, and the tab shows the text given to its
    // constructor.
    EXPECT_TRUE(hub.evaluator_impl.calls.isEmpty());
    EXPECT_EQ(tab.placeholder(), QString("还没有在跑的页面"));

    hub.is_ready = true;
    tab.poller().poll();
    // JSON null counts as a value, so the placeholder goes away and the content widget shows the
    // empty text itself.
    EXPECT_FALSE(tab.placeholder().has_value());
    EXPECT_EQ(tab.content()->mode(), JsonOrText::Mode::Empty);
    EXPECT_EQ(tab.content()->shown_text(), "还没有在跑的页面");

    answer = R"({"route":"pages/index/index","data":{"a":{"b":{"c":1}}}})";
    tab.poller().poll();
    ASSERT_EQ(tab.content()->mode(), JsonOrText::Mode::Json);
    // Kept to check that a refresh updates this same widget; a new one would start with its
    // default folding.
    JsonView* view = tab.content()->json_view();
    view->tap_row(0); // the user closes the root
    answer = R"({"route":"pages/index/index","data":{"a":2}})";
    tab.poller().poll();
    // The refreshed value keeps the user's folding.
    EXPECT_EQ(tab.content()->json_view(), view);
    EXPECT_EQ(view->rows().size(), 1u);
    EXPECT_EQ(view->value()["data"]["a"], 2);

    // A failure keeps the last value; the message shows only without one.
    fail = true;
    tab.poller().poll();
    // The poller holds the message beside the old value, and the next good answer clears the
    // message.
    EXPECT_EQ(tab.poller().message(), QString("ReferenceError: getCurrentPages is not defined"));
    EXPECT_TRUE(tab.poller().value().has_value());

    fail = false;
    // An answer that does not parse as JSON is shown as text and is not an error.
    answer = "plain words";
    tab.poller().poll();
    EXPECT_FALSE(tab.poller().message().has_value());
    EXPECT_EQ(tab.content()->mode(), JsonOrText::Mode::Text);
}

// Row numbers cover only what is visible, closing brackets included, so opening a node shifts the
// rows after it. The root and its elements start open, while the object under a starts closed.
TEST(JsonView, RowsTextAndCopies)
{
    qt_app();
    JsonView view(nlohmann::ordered_json::parse(
        R"([{"a":{"deep":[1,2]},"s":"x\"y","n":1.5,"t":null},{},7])"));
    QStringList texts;
    for (int i = 0; i < static_cast<int>(view.rows().size()); ++i)
        texts << view.row_text(i);
    EXPECT_EQ(texts,
        QStringList({ "[  3 项", "0: {  4 项", "\"a\": {…}  1 项", "\"s\": \"x\\\"y\"",
            "\"n\": 1.5", "\"t\": null", "}", "1: {  0 项", "}", "2: 7", "]" }));
    view.menu_action(9, "path");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "[2]");
    // Copying a string gives its raw text, not the quoted and escaped form shown in the row.
    view.menu_action(3, "value");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "x\"y");
    view.menu_action(2, "path");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "[0].a");
    view.menu_action(1, "all");
    EXPECT_EQ(view.row_text(2), "\"a\": {  1 项");
    EXPECT_EQ(view.row_text(3), "\"deep\": [  2 项");
    // Closing rows and scalar rows do not react to taps.
    const std::size_t before = view.rows().size();
    // With everything open, row 4 is the first number inside deep and the last row is the root's
    // closing bracket.
    view.tap_row(4);
    view.tap_row(static_cast<int>(before) - 1);
    EXPECT_EQ(view.rows().size(), before);
}

} // namespace
} // namespace zrv::ui::preview

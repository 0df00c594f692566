/*
 * Tests the preview console from its parts up to the whole panel: the input history, the
 * evaluation of typed code, the functions that choose tabs, filter lines and build copy text, then
 * the widget itself. Evaluation runs in a real script realm behind a small hub defined here, while
 * the widget tests use a fake hub with scripted answers. Code typed into the panel is kept in its
 * history, goes to the hub's evaluator and comes back as console lines, so the checks read the
 * hub's lines and the panel's labels. The widget tests call qt_app() before they build a widget.
 */
#include "app/ui/workbench/preview/console_panel.h"
#include "app/ui/workbench/preview/repl.h"

#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"

#include "tests/app/ui/workbench/preview/fake_debug_hub.h"
#include "tests/app/ui/workbench/preview/js_sandbox.h"
#include "tests/support/qt_app.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace zrv::ui::preview {
namespace {

using fakes::FakeDebugHub;
using zrv::testing::qt_app;

// Builds a line without a stack, for tests in which only the level and the text matter.
ConsoleLine line(const char* level, const char* text)
{
    return { level, text, std::nullopt, {} };
}

QStringList texts(const QList<ConsoleLine>& lines)
{
    QStringList out;
    for (const auto& l : lines)
        out << l.text;
    return out;
}

// The cursor is an index into the entries, and a value equal to their count stands for the fresh
// input after the last one. With two entries it starts at 2, two ups take it to 0 and two downs
// bring it back to 2.
TEST(ReplHistory, UpAndDownBrowseSubmissions)
{
    ReplHistory h;
    // Blank input gives no value and is not stored, so a caller can tell that there is nothing to
    // run.
    EXPECT_FALSE(h.submit("   \t").has_value());
    EXPECT_TRUE(h.entries().isEmpty());
    EXPECT_FALSE(h.up().has_value());
    // The code comes back trimmed, and the trimmed form is also what the history stores.
    EXPECT_EQ(h.submit(" a "), QString("a"));
    EXPECT_EQ(h.submit("b"), QString("b"));
    EXPECT_EQ(h.cursor(), 2);
    // Down at the end changes nothing; Up walks back and stops at the first entry.
    EXPECT_FALSE(h.down().has_value());
    EXPECT_EQ(h.up(), QString("b"));
    EXPECT_EQ(h.up(), QString("a"));
    // No value here is not the same as the empty string that down gives past the last entry:
    // comparing an optional with QString() holds only when the optional has a value.
    EXPECT_FALSE(h.up().has_value());
    EXPECT_EQ(h.down(), QString("b"));
    // Stepping past the last entry clears the input.
    EXPECT_EQ(h.down(), QString());
    EXPECT_EQ(h.cursor(), 2);
    // A submission after browsing puts the cursor past the end again.
    h.up();
    h.submit("c");
    EXPECT_EQ(h.entries(), QStringList({ "a", "b", "c" }));
    EXPECT_EQ(h.cursor(), 3);
}

// Evaluates in a real JavaScript realm, as the running preview does.
class JsEvaluator final : public PreviewEvaluator {
public:
    // Calls done before it returns, so a test can read the result on the next line. The realm
    // reports results as text, and "undefined" becomes an empty result; a failed run passes its
    // text on as the error message.
    void eval(const QString& code, std::function<void(EvalResult)> done) override
    {
        const auto r = m_js.eval(code.toStdString());
        const QString text = QString::fromStdString(r.text);
        if (r.ok)
            done(EvalResult(text == "undefined" ? QString() : text));
        else
            done(EvalError { text });
    }
    // Lets a test set up and read globals in the realm without going through the wrapping under
    // test.
    fakes::JsSandbox& js() { return m_js; }

private:
    fakes::JsSandbox m_js;
};

// A hub cut down to a ready state and an evaluator: log and clear do nothing, and the line and
// request lists stay empty.
class JsHub final : public PreviewDebugHub {
public:
    JsEvaluator evaluator_impl;
    PreviewKind kind() const override { return PreviewKind::Native; }
    const QList<ConsoleLine>& console_lines() const override { return m_lines; }
    int preview_error_count() const override { return 0; }
    void log(const ConsoleLine&, bool) override { }
    void clear() override { }
    bool ready() const override { return true; }
    PreviewEvaluator* evaluator() override { return &evaluator_impl; }
    const QList<nlohmann::ordered_json>& net_requests() const override { return m_net; }
    std::optional<QString> net_hook_state() const override { return std::nullopt; }
    void clear_net() override { }

private:
    // These two exist so that the accessors above have something to return a reference to.
    QList<ConsoleLine> m_lines;
    QList<nlohmann::ordered_json> m_net;
};

// The cases share one realm and run in order. A variable declared by one is visible to the next,
// and hits is a running total, not a count for each case.
TEST(EvalInPreview, WrapsExpressionsAndRerunsOnlyWhatNeverStarted)
{
    JsHub hub;
    ASSERT_TRUE(hub.evaluator_impl.js().eval("globalThis.hits = 0").ok);
    // Three snippets add to the counter, so the expected totals go from 0 to 1, 2 and 3. If one of
    // them ran twice, its own total and those after it would be too high.
    const struct {
        const char* name;
        const char* code;
        bool ok;
        const char* text; // the value, or a part of the failure
        int hits; // side effects counted after the run
    } cases[] = {
        { "Number", "1 + 1", true, "2", 0 },
        { "StringUnchanged", "'a\"b'", true, "a\"b", 0 },
        { "ObjectIndented", "({ a: [1] })", true, "{\n  \"a\": [\n    1\n  ]\n}", 0 },
        { "CycleFallsBackToStringForm", "(() => { const o = {}; o.o = o; return o; })()", true,
            "[object Object]", 0 },
        { "StatementRunsUnwrapped", "var declared = 5; hits += 1", true, "1", 1 },
        { "DeclarationIsVisibleAfterwards", "declared", true, "5", 1 },
        // The wrapper ran and JSON.parse threw: running it again would count twice.
        { "RuntimeSyntaxErrorRunsOnce", "(hits += 1, JSON.parse('{'))", false, "SyntaxError", 2 },
        { "OtherFailuresPassOn", "nope.x", false, "ReferenceError", 2 },
        // A statement that fails while it runs unwrapped still runs once.
        { "StatementFailingUnwrappedRunsOnce", "hits += 1; JSON.parse('{')", false, "SyntaxError",
            3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<EvalResult> got;
        eval_in_preview(hub, c.code, [&](EvalResult r) { got = std::move(r); });
        ASSERT_TRUE(got.has_value());
        // Stops here on the wrong outcome, because value() and error() may each be read only on
        // the matching side. The message prints whichever one exists.
        ASSERT_EQ(got->is_ok(), c.ok)
            << (got->is_ok() ? got->value() : got->error().message).toStdString();
        if (c.ok)
            EXPECT_EQ(got->value(), c.text);
        else
            EXPECT_TRUE(got->error().message.contains(c.text))
                << got->error().message.toStdString();
        EXPECT_EQ(hub.evaluator_impl.js().eval("String(hits)").text, std::to_string(c.hits));
    }
}

// Without an evaluator the callback still runs and gets an error, so a caller waiting for a result
// is answered.
TEST(EvalInPreview, FailsWithoutARunningPreview)
{
    FakeDebugHub hub;
    hub.has_evaluator = false;
    std::optional<EvalResult> got;
    eval_in_preview(hub, "1", [&](EvalResult r) { got = std::move(r); });
    ASSERT_TRUE(got && got->is_error());
    EXPECT_EQ(got->error().message, "还没有在跑的页面");
}

// The order of the keys counts: the console is first, and a terminal, when there is one, is last.
// set_tab takes these same keys in the widget tests below.
TEST(ConsolePanel, TabsFollowThePreviewKind)
{
    const struct {
        const char* name;
        PreviewKind kind;
        bool terminal;
        QStringList keys;
    } cases[] = {
        { "MiniProgram", PreviewKind::Native, false,
            { "console", "appdata", "storage", "pages", "network" } },
        { "MiniProgramWithTerminal", PreviewKind::Native, true,
            { "console", "appdata", "storage", "pages", "network", "terminal" } },
        { "Web", PreviewKind::Web, false, { "console" } },
        { "WebWithTerminal", PreviewKind::Web, true, { "console", "terminal" } },
        { "Game", PreviewKind::Game, false, { "console", "storage", "network" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(console_tab_keys(c.kind, c.terminal), c.keys);
    }
}

TEST(ConsolePanel, FilterTakesTheLogFamilyUnderLog)
{
    const QList<ConsoleLine> lines { line("log", "l"), line("info", "i"), line("debug", "d"),
        line("warn", "w"), line("error", "e") };
    const struct {
        const char* filter;
        QStringList shown;
    } cases[] = {
        { "", { "l", "i", "d", "w", "e" } },
        { "log", { "l", "i", "d" } },
        { "warn", { "w" } },
        { "error", { "e" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(texts(console_filter(lines, c.filter)), c.shown);
    }
}

// An error line gets the fix button unless its text carries the › mark, the one the panel puts
// before echoed input.
TEST(ConsolePanel, FixButtonAndCopyText)
{
    EXPECT_TRUE(console_offers_fix(line("error", "TypeError: x")));
    EXPECT_FALSE(console_offers_fix(line("error", "› bad(")));
    EXPECT_FALSE(console_offers_fix(line("warn", "w")));
    // The stack follows the text on a new line; without a stack there is no trailing line break.
    EXPECT_EQ(
        console_copy_text({ "error", "boom", QString("at a\nat b"), {} }), "boom\nat a\nat b");
    EXPECT_EQ(console_copy_text(line("log", "x")), "x");
}

// The REPL's input is a bare line in its 30-pixel row: the IDE's boxed text-field style,
// whose padding is taller than the row, cut the field and its hint at the bottom.
TEST(ConsolePanel, TheReplInputFitsItsRowUnderTheIdeStyle)
{
    qt_app();
    FakeDebugHub hub;
    QWidget window;
    window.setStyleSheet(build_theme(IdeColors::dark()).style_sheet);
    // Parented to the window for ownership, and because a style sheet set on a widget also applies
    // to its children.
    auto* panel = new ConsolePanel(hub, nullptr, {}, {}, &window);
    window.resize(600, 300);
    panel->resize(600, 300);
    window.show();
    QLineEdit* input = panel->repl_input();
    ASSERT_TRUE(input);
    // Runs the row's layout now, so that the geometry read below is not from before the resize.
    input->parentWidget()->layout()->activate();
    const QWidget* row = input->parentWidget();
    EXPECT_LE(input->sizeHint().height(), row->height());
    EXPECT_GE(input->geometry().top(), 0);
    // QRect counts its bottom edge as top + height - 1, so in a row of 30 pixels the last allowed
    // value is 29.
    EXPECT_LE(input->geometry().bottom(), row->height() - 1);
}

// Error lines logged with true raise the count in the tab label. A failed evaluation adds an error
// line too, but the count stays at 3.
TEST(ConsolePanel, ReplEchoesAndLogsResultsWithoutCountingErrors)
{
    qt_app();
    FakeDebugHub hub;
    // The answer depends only on the code's text. The empty string returned for nothing() is what
    // the panel logs as undefined.
    hub.evaluator_impl.answer = [](const QString& code) -> EvalResult {
        if (code.contains("boom")) return EvalError { "ReferenceError: boom is not defined" };
        if (code.contains("nothing")) return QString();
        return QStringLiteral("2");
    };
    ConsolePanel panel(hub, nullptr, {}, {});
    hub.log(line("error", "page crashed"), true);
    hub.log(line("error", "again"), true);
    hub.log(line("error", "third"), true);
    EXPECT_EQ(panel.tab_labels().first(), "控制台 3");

    panel.repl_input()->setText("   ");
    panel.run_repl();
    EXPECT_EQ(hub.console_lines().size(), 3);
    EXPECT_TRUE(panel.history().entries().isEmpty());

    for (const char* code : { " 1 + 1 ", "nothing()", "boom" }) {
        panel.repl_input()->setText(code);
        panel.run_repl();
        EXPECT_TRUE(panel.repl_input()->text().isEmpty());
    }
    // Skips the three page errors. Each input leaves two lines, the echo and then its result, so
    // index 5 is the failure of boom.
    const QList<ConsoleLine> lines = hub.console_lines().mid(3);
    EXPECT_EQ(texts(lines),
        QStringList({ "› 1 + 1", "2", "› nothing()", "undefined", "› boom",
            "ReferenceError: boom is not defined" }));
    EXPECT_EQ(lines[0].level, "info");
    EXPECT_EQ(lines[5].level, "error");
    EXPECT_TRUE(console_offers_fix(lines[5]));
    EXPECT_EQ(hub.preview_error_count(), 3);
    EXPECT_EQ(panel.tab_labels().first(), "控制台 3");
    EXPECT_EQ(panel.history().entries(), QStringList({ "1 + 1", "nothing()", "boom" }));

    // Arrow keys in the input browse the history.
    QTest::keyClick(panel.repl_input(), Qt::Key_Up);
    EXPECT_EQ(panel.repl_input()->text(), "boom");
    QTest::keyClick(panel.repl_input(), Qt::Key_Up);
    EXPECT_EQ(panel.repl_input()->text(), "nothing()");
    // The first down returns to boom, and the second goes past the last entry and empties the
    // field.
    QTest::keyClick(panel.repl_input(), Qt::Key_Down);
    QTest::keyClick(panel.repl_input(), Qt::Key_Down);
    EXPECT_EQ(panel.repl_input()->text(), "");
}

TEST(ConsolePanel, FiltersTabsAndWebPreview)
{
    qt_app();
    FakeDebugHub hub;
    ConsolePanel panel(hub, nullptr, {}, {});
    hub.log(line("info", "i"), true);
    hub.log(line("warn", "w"), true);
    // The filter applies to lines already logged and to later ones, and it survives a visit to
    // another tab.
    panel.set_filter("log");
    EXPECT_EQ(texts(panel.shown_lines()), QStringList({ "i" }));
    hub.log(line("debug", "d"), true);
    EXPECT_EQ(texts(panel.shown_lines()), QStringList({ "i", "d" }));
    EXPECT_EQ(
        panel.tab_labels(), QStringList({ "控制台", "AppData", "Storage", "页面栈", "网络" }));
    panel.set_tab("network");
    EXPECT_EQ(panel.tab(), "network");
    EXPECT_NE(panel.body(), nullptr);
    panel.set_tab("console");
    EXPECT_EQ(texts(panel.shown_lines()), QStringList({ "i", "d" }));

    FakeDebugHub web(PreviewKind::Web);
    ConsolePanel web_panel(web, nullptr, {}, {});
    // A web preview has no REPL, so callers must expect a null input.
    EXPECT_EQ(web_panel.repl_input(), nullptr);
    EXPECT_EQ(web_panel.tab_labels(), QStringList({ "控制台" }));
    // A tab the kind does not have falls back to the console.
    web_panel.set_tab("storage");
    EXPECT_EQ(web_panel.tab(), "console");
}

TEST(ConsolePanel, FollowsTheTailUnlessScrolledUp)
{
    qt_app();
    FakeDebugHub hub;
    ConsolePanel panel(hub, nullptr, {}, {});
    panel.resize(400, 300);
    panel.show();
    QScrollBar* bar = panel.console_list()->verticalScrollBar();
    // A list too short to scroll has its value and maximum both at 0, so without the first
    // condition it would pass as being at its end.
    auto at_end = [&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); };
    // A burst of many lines at once keeps a list that was at its end following.
    for (int i = 0; i < 60; ++i)
        hub.log(line("log", "first burst"), true);
    ASSERT_TRUE(zrv::testing::spin_until(at_end));
    panel.console_list()->selectionModel()->select(
        panel.console_list()->model()->index(3, 0), QItemSelectionModel::Select);
    // Kept so that the next wait cannot be met by the state from before the append.
    const int before = bar->maximum();
    hub.log(line("log", "one more"), true);
    ASSERT_TRUE(zrv::testing::spin_until([&] { return at_end() && bar->maximum() > before; }));
    // Appending kept the user's selection.
    EXPECT_TRUE(panel.console_list()->selectionModel()->isRowSelected(3, {}));

    bar->setValue(0);
    hub.log(line("log", "while reading"), true);
    // There is no event to wait for when nothing should happen, so the loop runs for 50 ms to give
    // an unwanted scroll time to show.
    QTest::qWait(50);
    EXPECT_EQ(bar->value(), 0);
}

TEST(ConsolePanel, LongPressCopiesTheLineWithItsStack)
{
    qt_app();
    FakeDebugHub hub;
    ConsolePanel panel(hub, nullptr, {}, {});
    panel.resize(400, 300);
    panel.show();
    hub.log(
        { "error", "TypeError: x is undefined", QString("at onLoad (pages/a.js:3)"), {} }, true);
    // Starts from an empty clipboard, so the wait below ends only on text that arrives after the
    // press.
    QGuiApplication::clipboard()->clear();
    QWidget* viewport = panel.console_list()->viewport();
    const QPoint at
        = panel.console_list()->visualRect(panel.console_list()->model()->index(0, 0)).center();
    // The button stays down while the loop spins and is released only after the copy, since
    // holding it is what triggers the copy.
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    ASSERT_TRUE(zrv::testing::spin_until(
        [] { return !QGuiApplication::clipboard()->text().isEmpty(); }, 2000));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
        "TypeError: x is undefined\nat onLoad (pages/a.js:3)");
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
}

} // namespace
} // namespace zrv::ui::preview

/*
 * Drives toasts, prompts, confirmations, popup menus and date labels through live Qt widgets and
 * checks what they hand back. The dialog tests share one shown window, and the calls under test
 * return the open dialog or menu, so a test can type into it, click it or answer it directly.
 * Callbacks write into optionals in the test body, where an empty optional means that no answer
 * has come yet. The date test works on global state instead: it sets the preference path, then the
 * language, compares, and clears the path at the end.
 */
#include "app/ui/dialogs/dates.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"

#include "app/core/app/pref_store.h"
#include "app/l10n/l10n.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QWidgetAction>

using namespace zrv::ui;
using zrv::testing::spin_until;

namespace {

// Members are built in the order they are declared, so the application exists before the window,
// as Qt demands of widgets. The toast host gets the window and must therefore come after it.
struct DialogsTest : ::testing::Test {
    QApplication& app = zrv::testing::qt_app();
    QWidget window;
    ToastHost* toasts = new ToastHost(window);

    // The size matters to the menu test, which opens a menu at (799, 599), the last pixel of an
    // 800 by 600 window. The window is shown because focus and activation need a visible one.
    void SetUp() override
    {
        window.resize(800, 600);
        window.show();
    }
};

TEST(ToastDuration, ErrorsWinOverActions)
{
    EXPECT_EQ(toast_duration_ms(false, false), 2200);
    EXPECT_EQ(toast_duration_ms(false, true), 4500);
    // With both flags set the error's 4000 ms applies, not the action's 4500 ms. The second flag
    // makes a difference only when the first is false.
    EXPECT_EQ(toast_duration_ms(true, true), 4000);
    EXPECT_EQ(toast_duration_ms(true, false), 4000);
}

// The second toast brings no action, so it has to drop the callback of the first along with its
// text.
TEST_F(DialogsTest, ASecondToastReplacesTheFirstAndItsAction)
{
    int first_action = 0;
    // The toast is asked for from a child label, so the host must be found starting from a widget
    // inside the window.
    QWidget* deep = new QLabel(&window);
    toast(deep, QStringLiteral("one"),
        ToastAction { QStringLiteral("Undo"), [&] { ++first_action; } });
    EXPECT_TRUE(toasts->showing());
    EXPECT_TRUE(toasts->has_action());
    EXPECT_EQ(toasts->duration_ms(), 4500);

    // The last argument marks an error, hence the 4000 ms expected below where the first toast had
    // 4500 ms.
    toast(deep, QStringLiteral("two"), std::nullopt, true);
    EXPECT_EQ(toasts->message(), QStringLiteral("two"));
    EXPECT_FALSE(toasts->has_action());
    EXPECT_EQ(toasts->duration_ms(), 4000);
    // With no action set this must do nothing. A callback left over from the first toast would
    // raise the counter to 1.
    toasts->run_action();
    EXPECT_EQ(first_action, 0);

    // A window without a message area shows nothing and does not fail.
    QWidget bare;
    toast(&bare, QStringLiteral("lost"));
}

TEST(NamePartSelection, SelectsTheNameWithoutItsExtension)
{
    // start and end are offsets into the whole text, not into its last segment, and end is one
    // past the last selected character.
    struct Case {
        const char* text;
        int start, end;
    };
    // In the first path "pages/" and "index/" take 12 characters, so "index" runs from 12 to 17. A
    // dot that opens the name starts no extension, so ".env" is selected whole. In "a.b/c" the dot
    // belongs to the folder, which leaves "c" at 4 to 5.
    const Case cases[] = {
        { "pages/index/index.js", 12, 17 },
        { "README", 0, 6 },
        { ".env", 0, 4 },
        { "a.b/c", 4, 5 },
        { "", 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(name_part_selection(QString::fromLatin1(c.text)), std::make_pair(c.start, c.end));
    }
}

TEST_F(DialogsTest, PromptTrimsChecksAndCancels)
{
    // The outer optional says whether the callback ran, the inner one what it gave: a text, or
    // nothing for a cancelled prompt. One level could not tell a cancel from a prompt that is
    // still open.
    std::optional<std::optional<QString>> result;
    PromptOptions options;
    options.initial = QStringLiteral("pages/index/index.js");
    // A returned text is the error to show and blocks the submit; nullopt accepts the input.
    options.check = [](const QString& text) -> std::optional<QString> {
        if (text.contains(QLatin1Char(' '))) return QStringLiteral("no spaces");
        return std::nullopt;
    };
    PromptDialog* dialog = prompt(
        &window, QStringLiteral("Rename"), options, [&](std::optional<QString> r) { result = r; });
    // The initial text opens with its name part selected, so typing replaces "index" and keeps the
    // folder and ".js".
    EXPECT_EQ(dialog->field()->selectedText(), QStringLiteral("index"));

    dialog->field()->setText(QStringLiteral("  a b  "));
    dialog->submit();
    // A refused submit leaves the callback uncalled and the dialog open for another try.
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(dialog->error_text(), QStringLiteral("no spaces"));
    // Without a preview the error stays through edits.
    QTest::keyClick(dialog->field(), Qt::Key_X);
    EXPECT_EQ(dialog->error_text(), QStringLiteral("no spaces"));

    // The check refuses a space anywhere, so this text can pass only if it is trimmed before the
    // check. The callback gets the trimmed form too.
    dialog->field()->setText(QStringLiteral("  ab.js "));
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, QStringLiteral("ab.js"));

    // A click outside gives nothing, not the empty text.
    result.reset();
    PromptDialog* second = prompt(
        &window, QStringLiteral("Name"), {}, [&](std::optional<QString> r) { result = r; });
    // The click goes to the corner of the dialog widget itself, which counts as outside: the
    // widget reaches beyond the box the user sees.
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
}

TEST_F(DialogsTest, PromptWithPreviewClearsTheErrorOnTheNextKeystroke)
{
    std::optional<std::optional<QString>> result;
    PromptOptions options;
    options.obscure = true;
    options.check = [](const QString& t) -> std::optional<QString> {
        if (t.size() < 3) return QStringLiteral("short");
        return std::nullopt;
    };
    // The preview is worked out from the current text. Having one also changes how errors behave:
    // the next edit removes the error.
    options.preview = [](const QString& t) -> std::optional<QString> {
        return QStringLiteral("len %1").arg(t.size());
    };
    PromptDialog* dialog = prompt(&window, QStringLiteral("Password"), options,
        [&](std::optional<QString> r) { result = r; });
    EXPECT_EQ(dialog->field()->echoMode(), QLineEdit::Password);
    // The preview is already there for the empty text, before a key is pressed.
    EXPECT_EQ(dialog->preview_text(), QStringLiteral("len 0"));
    // Two characters are below the three the check wants, so the submit is refused and the error
    // appears.
    QTest::keyClicks(dialog->field(), QStringLiteral("ab"));
    dialog->submit();
    EXPECT_EQ(dialog->error_text(), QStringLiteral("short"));
    // The third character clears the error without a new submit and brings the preview to "len 3".
    QTest::keyClick(dialog->field(), Qt::Key_C);
    EXPECT_TRUE(dialog->error_text().isEmpty());
    EXPECT_EQ(dialog->preview_text(), QStringLiteral("len 3"));
    dialog->submit();
    EXPECT_EQ(result, std::optional<QString>(QStringLiteral("abc")));
}

TEST_F(DialogsTest, ConfirmIsTrueOnlyForTheConfirmButton)
{
    std::optional<bool> answer;
    ConfirmDialog* dialog
        = confirm(&window, QStringLiteral("Delete?"), QStringLiteral("Gone for good."),
            QStringLiteral("Delete"), true, [&](bool yes) { answer = yes; });
    QTest::keyClick(dialog, Qt::Key_Escape);
    // An empty optional does not equal false, so this also proves that Escape called the callback.
    EXPECT_EQ(answer, false);

    answer.reset();
    ConfirmDialog* again = confirm(&window, QStringLiteral("Delete?"), {}, QStringLiteral("Delete"),
        false, [&](bool yes) { answer = yes; });
    // If the second call reached the callback as well, the stored answer would end as false.
    again->answer(true);
    again->answer(false); // a second answer is ignored
    EXPECT_EQ(answer, true);
}

TEST_F(DialogsTest, TabStaysInsideAnOpenDialog)
{
    // Two fields behind: Qt alone would hand the focus to the first in the chain.
    auto* first = new QLineEdit(&window);
    // A child added to a window that is already visible stays hidden until it is shown, and a
    // hidden field cannot take the focus.
    first->show();
    auto* behind = new QLineEdit(&window);
    behind->move(0, 40);
    behind->show();
    // Keyboard focus belongs to the active window, so the test waits for activation before it
    // relies on focusWidget().
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The second field gets the focus, so a proper return can be told from a fall to the first
    // field in the chain.
    behind->setFocus();
    std::optional<bool> answer;
    ConfirmDialog* dialog = confirm(&window, QStringLiteral("Delete?"), QStringLiteral("Gone."),
        QStringLiteral("Delete"), true, [&](bool yes) { answer = yes; });
    dialog->setFocus();
    // Several steps each way, so the focus has to turn round inside the dialog instead of leaving
    // past its first or last control.
    for (const Qt::Key key : { Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab,
             Qt::Key_Backtab, Qt::Key_Backtab }) {
        // The key is sent to whichever widget has the focus at that moment, as it may change with
        // each step.
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
    }
    // Closed, the dialog gives the keyboard back to what had it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(answer, false);
    EXPECT_EQ(QApplication::focusWidget(), behind);

    // An answer that moves the keyboard itself keeps it where it put it.
    auto* other = new QLineEdit(&window);
    other->show();
    ConfirmDialog* second = confirm(&window, QStringLiteral("Open?"), {}, QStringLiteral("Open"),
        false, [&](bool) { other->setFocus(); });
    // The field called behind had the focus before this dialog. Closing would hand it back there,
    // but the callback's own move has to win.
    second->setFocus();
    second->answer(true);
    EXPECT_EQ(QApplication::focusWidget(), other);
}

TEST_F(DialogsTest, PopMenuReturnsTheChosenValueOrNothing)
{
    // nullopt stands for a separator. Two in a row stay two rows, so the four entries give four
    // actions.
    const QList<std::optional<MenuEntry>> entries {
        MenuEntry { QStringLiteral("copy"), Icon::Copy, QStringLiteral("Copy"), false },
        std::nullopt,
        std::nullopt,
        MenuEntry { QStringLiteral("delete"), Icon::Delete, QStringLiteral("Delete"), true },
    };
    std::optional<std::optional<QString>> chosen;
    auto* menu = qobject_cast<QMenu*>(pop_menu(&window, window.mapToGlobal(QPoint(10, 10)), entries,
        [&](std::optional<QString> v) { chosen = v; }));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 4);
    // The rows are widgets inside QWidgetActions. The cast is unchecked, and the size assertion
    // above keeps the indexes valid.
    auto row
        = [&](int i) { return static_cast<QWidgetAction*>(menu->actions()[i])->defaultWidget(); };
    EXPECT_EQ(row(1)->height(), 9);
    EXPECT_EQ(row(2)->height(), 9);
    EXPECT_EQ(row(3)->height(), 32);
    EXPECT_GE(menu->minimumWidth(), 176);
    QTest::mouseClick(row(3), Qt::LeftButton);
    // The choice may arrive after the click has returned, so the event loop runs until it does.
    EXPECT_TRUE(zrv::testing::spin_until([&] { return chosen.has_value(); }));
    EXPECT_EQ(*chosen, QStringLiteral("delete"));

    chosen.reset();
    // Opened at the window's bottom-right corner, the menu moves back inside the window.
    auto* dismissed = qobject_cast<QMenu*>(pop_menu(&window, window.mapToGlobal(QPoint(799, 599)),
        entries, [&](std::optional<QString> v) { chosen = v; }));
    // A menu is a window of its own with its geometry in screen coordinates, so the window's
    // rectangle is mapped to the screen first.
    const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
    EXPECT_TRUE(inside.contains(dismissed->geometry()))
        << dismissed->geometry().x() << "," << dismissed->geometry().y();
    // Closing without a choice still calls the callback, with an empty value.
    dismissed->close();
    EXPECT_TRUE(zrv::testing::spin_until([&] { return chosen.has_value(); }));
    EXPECT_FALSE(chosen->has_value());
}

// A keyboard user walks the menu with the arrow keys: the current row is marked as the one
// under the pointer would be. A row without an icon keeps the icon's place, so the labels
// line up.
TEST_F(DialogsTest, PopMenuMarksTheKeyboardRowAndAlignsLabels)
{
    // The first two rows carry the same label, one without an icon and one with it, so their
    // pictures can be compared.
    const QList<std::optional<MenuEntry>> entries {
        MenuEntry { QStringLiteral("agent"), std::nullopt, QStringLiteral("Open"), false },
        MenuEntry { QStringLiteral("ide"), Icon::Code, QStringLiteral("Open"), false },
        std::nullopt,
        MenuEntry { QStringLiteral("del"), Icon::Delete, QStringLiteral("Delete"), true },
    };
    std::optional<std::optional<QString>> chosen;
    auto* menu = qobject_cast<QMenu*>(pop_menu(&window, window.mapToGlobal(QPoint(10, 10)), entries,
        [&](std::optional<QString> v) { chosen = v; }));
    ASSERT_TRUE(menu);
    auto row
        = [&](int i) { return static_cast<QWidgetAction*>(menu->actions()[i])->defaultWidget(); };
    // A spot left of the icon: only the row's mark paints there.
    auto mark = [&](int i) { return row(i)->grab().toImage().pixelColor(8, 16); };
    // Row 3 is neither under the pointer nor current yet, so its pixel gives the unmarked
    // background.
    const QColor plain = mark(3);

    {
        SCOPED_TRACE("labels line up");
        const QImage bare = row(0)->grab().toImage();
        const QImage with_icon = row(1)->grab().toImage();
        // From x = 32 rightwards the two rows must match pixel for pixel. The icon lies to the
        // left of that.
        const QRect labels(32, 0, bare.width() - 32, bare.height());
        EXPECT_EQ(bare.copy(labels), with_icon.copy(labels));
    }

    // The pointer over the first row, then the keyboard: one mark, where the keys went.
    QEnterEvent enter(QPointF(20, 16), row(0)->mapToGlobal(QPointF(20, 16)), QPointF());
    // The event is delivered straight to the row, so the test does not depend on where the real
    // pointer is.
    QApplication::sendEvent(row(0), &enter);
    QApplication::processEvents();
    EXPECT_EQ(menu->activeAction(), menu->actions()[0]);
    EXPECT_NE(mark(0), plain);
    QTest::keyClick(menu, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(menu->activeAction(), menu->actions()[1]);
    EXPECT_EQ(mark(0), plain) << "the mark moves on";
    EXPECT_NE(mark(1), plain);
    // Return picks the current row, which is the second one after a single step down.
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_TRUE(spin_until([&] { return chosen.has_value(); }));
    EXPECT_EQ(*chosen, QStringLiteral("ide"));

    {
        SCOPED_TRACE("a long label keeps its whole width");
        const QList<std::optional<MenuEntry>> long_entries { MenuEntry { QStringLiteral("x"),
            std::nullopt, QStringLiteral("Open in Agent mode, with a longer label"), false } };
        auto* wide = qobject_cast<QMenu*>(pop_menu(&window, window.mapToGlobal(QPoint(10, 10)),
            long_entries, [](std::optional<QString>) {}));
        QWidget* only = static_cast<QWidgetAction*>(wide->actions()[0])->defaultWidget();
        const int label
            = QFontMetrics(ui_font(13))
                  .horizontalAdvance(QStringLiteral("Open in Agent mode, with a longer label"));
        // The row needs 14 + 24 pixels before the label and 14 after it. A label 250 pixels wide
        // would ask for at least 302.
        EXPECT_GE(only->width(), 14 + 24 + label + 14);
        wide->close();
    }
}

TEST(Dates, AgoAndYmd)
{
    QTemporaryDir dir;
    zrv::app::PrefStore::set_path(dir.filePath(QStringLiteral("p.ini")));
    zrv::app::L10n::instance().init(QLocale(QStringLiteral("en_US")));
    // A fixed moment keeps the results independent of the clock. Thirty days before it is
    // 2024-03-01.
    const QDateTime now(QDate(2024, 3, 31), QTime(12, 0), QTimeZone::utc());
    struct Case {
        const char* name;
        qint64 seconds_ago;
        const char* expected;
    };
    // Units round down: 3599 seconds are 59 minutes, and 29 days and 23 hours are still 29 days.
    // From 30 days on the date is shown, and a time in the future counts as just now.
    const Case cases[] = {
        { "FiftyNineSeconds", 59, "just now" },
        { "Future", -300, "just now" },
        { "SixtyMinutes", 3600, "1 h ago" },
        { "FiftyNineMinutes", 3599, "59 min ago" },
        { "AlmostThirtyDays", 29 * 86400 + 23 * 3600, "29 days ago" },
        { "ThirtyDays", 30 * 86400, "2024-03-01" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sign is turned round, so -300 gives a time five minutes after now.
        EXPECT_EQ(ago(now.addSecs(-c.seconds_ago), now), QString::fromLatin1(c.expected));
    }
    EXPECT_EQ(ago(std::nullopt, now), QString());
    EXPECT_EQ(ymd(QDateTime(QDate(2024, 3, 7), QTime(0, 0))), QStringLiteral("2024-03-07"));
    // Month and day are padded to two digits, but the year is not padded to four.
    EXPECT_EQ(ymd(QDateTime(QDate(987, 12, 25), QTime(0, 0))), QStringLiteral("987-12-25"));

    zrv::app::L10n::instance().init(QLocale(QStringLiteral("zh_CN")));
    EXPECT_EQ(ago(now.addSecs(-120), now), QStringLiteral("2 分钟前"));
    zrv::app::PrefStore::set_path({});
}

TEST(RevealFile, AMissingPathCompletesNormally)
{
    zrv::testing::qt_app();
    // There is nothing to compare: the test passes when the call and the events it may leave
    // behind run to their end.
    reveal_file(QStringLiteral("/nonexistent/tobrin/file.txt"));
    QApplication::processEvents();
}

} // namespace

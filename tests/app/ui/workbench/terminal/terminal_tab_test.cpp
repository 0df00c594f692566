#include "app/core/terminal/term_hub.h"
#include "app/core/terminal/term_places.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/terminal/terminal_tab.h"
#include "app/ui/workbench/terminal/terminal_view.h"

#include "tests/app/ui/workbench/terminal/fed_session.h"
#include "tests/support/qt_app.h"

#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace zrv::terminal {
namespace {

using zrv::testing::qt_app;
using zrv::testing::spin_until;

TEST(TerminalTheme, FollowsTheIdeColoursAndKeepsTheSixteen)
{
    for (const ui::IdeColors* colors : { &ui::IdeColors::dark(), &ui::IdeColors::light() }) {
        const TermTheme t = terminal_theme(*colors);
        EXPECT_EQ(t.foreground, colors->text);
        EXPECT_EQ(t.background, colors->bg);
        EXPECT_EQ(t.cursor, colors->text);
        EXPECT_EQ(t.selection.rgb(), colors->accent.rgb());
        EXPECT_NEAR(t.selection.alphaF(), 0.35, 0.01);
        EXPECT_EQ(t.indexed(1), QColor(0xCD, 0x31, 0x31));
        EXPECT_EQ(t.indexed(15), QColor(0xFF, 0xFF, 0xFF));
        EXPECT_EQ(t.indexed(196), QColor(255, 0, 0));
        EXPECT_EQ(t.indexed(16), QColor(0, 0, 0));
        EXPECT_EQ(t.indexed(67), QColor(95, 135, 175));
        EXPECT_EQ(t.indexed(232), QColor(8, 8, 8));
        EXPECT_EQ(t.indexed(255), QColor(238, 238, 238));
    }
    EXPECT_EQ(terminal_theme(ui::IdeColors::dark()).background, QColor(0x1F, 0x1F, 0x1F));
    EXPECT_EQ(terminal_theme(ui::IdeColors::light()).background, QColor(0xFF, 0xFF, 0xFF));
}

TEST(TerminalView, PaintsCellsAndReportsItsSize)
{
    qt_app();
    FedSession session;
    const TermTheme theme = terminal_theme(ui::IdeColors::dark());
    TerminalView view(session, theme);
    view.resize(400, 200);
    view.show();
    const int cols = static_cast<int>((400 - 2 * TerminalView::kMargin) / view.cell_size().width());
    const int rows
        = static_cast<int>((200 - 2 * TerminalView::kMargin) / view.cell_size().height());
    EXPECT_EQ(session.screen().columns(), cols);
    EXPECT_EQ(session.screen().rows(), rows);

    session.feed("\x1b[41m  \x1b[0m\x1b[48;2;1;200;3m  \x1b[0m\x1b[48;5;21m  \x1b[0m");
    const QImage image = view.grab().toImage();
    auto centre = [&](int col) {
        return image.pixelColor(
            static_cast<int>(TerminalView::kMargin + (col + 0.5) * view.cell_size().width()),
            static_cast<int>(TerminalView::kMargin + 0.5 * view.cell_size().height()));
    };
    EXPECT_EQ(centre(0), QColor(0xCD, 0x31, 0x31));
    EXPECT_EQ(centre(2), QColor(1, 200, 3));
    EXPECT_EQ(centre(4), QColor(0, 0, 255));
    EXPECT_EQ(centre(8), theme.background);
}

TEST(TerminalView, KeysSelectionAndScrollBack)
{
    qt_app();
    FedSession session;
    TerminalView view(session, terminal_theme(ui::IdeColors::light()));
    view.resize(300, 120);
    view.show();

    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(&view, &up);
    QKeyEvent ctrl_c(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    QApplication::sendEvent(&view, &ctrl_c);
    QKeyEvent zh(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("中"));
    QApplication::sendEvent(&view, &zh);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(&view, &enter);
    EXPECT_EQ(session.sent, QByteArray("\x1b[A\x03中\r"));

    session.feed("hello world\r\nsecond line");
    view.select(QPoint(6, 0), QPoint(6, 1));
    EXPECT_EQ(view.selected_text(), QStringLiteral("world\nsecond"));

    QByteArray lines;
    for (int i = 0; i < 50; ++i)
        lines += "\r\nline " + QByteArray::number(i);
    session.feed(lines);
    QKeyEvent page(QEvent::KeyPress, Qt::Key_PageUp, Qt::ShiftModifier);
    QApplication::sendEvent(&view, &page);
    EXPECT_GT(view.scrolled(), 0);
    EXPECT_EQ(session.sent, QByteArray("\x1b[A\x03中\r")); // scrolling sends nothing
}

// Control keys and a paste through the view reach the program as a terminal types them: the
// control characters themselves, and one Return per pasted line whatever its line ends.
TEST(TerminalView, ControlKeysAndPasteTypeWhatShellsRead)
{
    qt_app();
    FedSession session;
    TerminalView view(session, terminal_theme(ui::IdeColors::light()));
    view.resize(300, 120);
    view.show();

    QKeyEvent ctrl_m(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier, QStringLiteral("\r"));
    QApplication::sendEvent(&view, &ctrl_m);
    QKeyEvent ctrl_bracket(
        QEvent::KeyPress, Qt::Key_BracketLeft, Qt::ControlModifier, QStringLiteral("\x1b"));
    QApplication::sendEvent(&view, &ctrl_bracket);
    EXPECT_EQ(session.sent, QByteArray("\r\x1b"));

    session.sent.clear();
    QApplication::clipboard()->setText(QStringLiteral("ls\r\npwd\x1b[201~\r\n"));
    QKeyEvent paste(
        QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("V"));
    QApplication::sendEvent(&view, &paste);
    EXPECT_EQ(session.sent, QByteArray("ls\rpwd[201~\r"));
}

class Panel : public ::testing::Test {
protected:
    void SetUp() override
    {
        qt_app();
        m_saved_home = qgetenv("HOME");
        qputenv("HOME", m_home.path().toLocal8Bit());
        m_workspace = std::make_unique<PlainTermWorkspace>("p1", QMap<QString, QString> {});
        m_mirror = std::make_unique<PlainTermMirror>(*m_workspace, m_home.path() + "/mirror");
        m_hub = std::make_unique<TermHub>(
            *m_workspace, *m_mirror, LocalTermOptions { "/bin/bash", m_home.path() });
        m_tab = std::make_unique<TerminalTab>(*m_hub);
        m_tab->resize(600, 300);
        m_tab->show();
    }
    void TearDown() override
    {
        m_tab.reset();
        m_hub.reset();
        qputenv("HOME", m_saved_home);
    }

    QTemporaryDir m_home;
    QByteArray m_saved_home;
    std::unique_ptr<PlainTermWorkspace> m_workspace;
    std::unique_ptr<PlainTermMirror> m_mirror;
    std::unique_ptr<TermHub> m_hub;
    std::unique_ptr<TerminalTab> m_tab;
};

TEST_F(Panel, BodyFollowsTheHub)
{
    EXPECT_EQ(m_tab->message(), QStringLiteral("本机终端：在项目的本机文件夹里跑"));
    EXPECT_TRUE(m_tab->new_button_shown());
    m_hub->set_cloud(true); // no cloud service in this test: the hub says why
    EXPECT_EQ(m_tab->message(), QStringLiteral("云端终端还没开通"));
    EXPECT_TRUE(m_tab->new_button_shown());
    m_hub->set_cloud(false); // back in local mode the panel opens its first terminal by itself

    ASSERT_EQ(m_hub->shown().size(), 1);
    TermSession* first = m_hub->shown().first();
    EXPECT_EQ(m_tab->message(), QString());
    ASSERT_NE(m_tab->current_view(), nullptr);
    EXPECT_EQ(&m_tab->current_view()->session(), first);
    TerminalView* first_view = m_tab->current_view();
    EXPECT_EQ(m_tab->tab_count(), 1);
    TermSession* second = m_hub->open();
    EXPECT_EQ(m_tab->tab_count(), 2);
    EXPECT_EQ(&m_tab->current_view()->session(), second);
    m_hub->select(first);
    EXPECT_EQ(m_tab->current_view(), first_view); // each terminal keeps its own view

    m_hub->sync_now();
    EXPECT_EQ(m_tab->status(), QStringLiteral("已同步"));

    first->type(QStringLiteral("exit\r"));
    ASSERT_TRUE(spin_until([&] { return first->exited(); }, 5000));
    EXPECT_EQ(m_tab->tab_count(), 2); // an ended terminal keeps its tab until closed
    m_hub->close_session(first);
    m_hub->close_session(second);
    EXPECT_EQ(m_tab->tab_count(), 0);
    EXPECT_EQ(m_tab->message(), QStringLiteral("本机终端：在项目的本机文件夹里跑"));
    m_hub->activate(); // only once per hub: afterwards the button offers a new one
    EXPECT_TRUE(m_tab->new_button_shown());
}

TEST_F(Panel, AnOpenFailureShowsTheReason)
{
    // The folder cannot be made: a file stands where it should be.
    QFile blocker(m_home.path() + "/mirror");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(m_hub->open(), nullptr);
    EXPECT_TRUE(m_tab->message().startsWith(QStringLiteral("开不了终端：")))
        << m_tab->message().toStdString();
    EXPECT_TRUE(m_tab->new_button_shown());
}

} // namespace
} // namespace zrv::terminal

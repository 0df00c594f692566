// Real bash and zsh on our pseudo-terminal, under a temporary HOME with fixture dotfiles.
#include "app/core/terminal/pty.h"
#include "app/core/terminal/term_session.h"

#include "tests/app/core/terminal/term_test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace zrv::terminal {
namespace {

// The parameter is the path of the shell. HOME is changed for the whole process before the shell
// starts, since the shell inherits it, and is put back in TearDown().
class LocalShell : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        testing::core_app();
        if (!QFileInfo(GetParam()).isExecutable())
            GTEST_SKIP() << GetParam() << " is not installed";
        m_saved_home = qgetenv("HOME");
        m_saved_zdot = qgetenv("ZDOTDIR");
        const QString home = m_home.path();
        testing::write_file(home + "/.profile", "export TB_USER_VAR=from-profile\nPS1='$ '\n");
        testing::write_file(home + "/.zshenv", "export TB_USER_VAR=from-zshenv\n");
        // In a zsh prompt %% stands for one percent sign. PROMPT_SP is switched off because it
        // makes zsh print filler spaces before a prompt.
        testing::write_file(home + "/.zshrc", "PROMPT='%% '\nunsetopt PROMPT_SP\n");
        testing::write_file(home + "/pager.txt", "line one\nline two\n");
        qputenv("HOME", home.toLocal8Bit());
        // zsh looks for its startup files in ZDOTDIR before HOME, so an inherited value would
        // bypass the fixtures.
        qunsetenv("ZDOTDIR");
        auto started
            = LocalTerm::start(1, home, { QString::fromLatin1(GetParam()), m_support.path() });
        ASSERT_FALSE(started.is_error()) << started.error().message;
        m_term.reset(started.release_value());
        ASSERT_TRUE(m_term->integrated());
        ASSERT_TRUE(testing::spin_until([&] { return m_term->prompts() >= 1; }))
            << m_term->since(0).toStdString();
    }
    void TearDown() override
    {
        if (m_term) m_term->close();
        m_term.reset();
        qputenv("HOME", m_saved_home);
        // A null value means the variable was not set before, and then it stays unset.
        if (!m_saved_zdot.isNull()) qputenv("ZDOTDIR", m_saved_zdot);
    }

    // Types a line and waits for the prompt that follows it.
    void run(const QString& line)
    {
        // The count is taken before typing, so a prompt that returns at once is still noticed. The
        // shell must be at its prompt: a prompt still due from an earlier command would end the
        // wait too soon.
        const int before = m_term->prompts();
        m_term->type(line + u'\r');
        ASSERT_TRUE(testing::spin_until([&] { return m_term->prompts() > before; }))
            << line.toStdString() << "\n"
            << m_term->since(0).toStdString();
    }

    // Negative rows are the scrollback, so the search runs from the oldest line down and gives the
    // first match. INT_MIN stands for no match because -1 can be a real row.
    int find_row(const QString& text)
    {
        TermScreen& screen = m_term->screen();
        for (int row = -screen.scrollback(); row < screen.rows(); ++row) {
            if (screen.row_text(row).contains(text)) return row;
        }
        return INT_MIN;
    }

    QTemporaryDir m_home;
    QTemporaryDir m_support;
    QByteArray m_saved_home;
    QByteArray m_saved_zdot;
    std::unique_ptr<LocalTerm> m_term;
};

TEST_P(LocalShell, EachCommandGivesARunMarkThenAPromptWithItsStatus)
{
    const qint64 start = m_term->total();
    run(QStringLiteral("false"));
    EXPECT_EQ(m_term->last_exit(), 1);
    const QString out = m_term->since(start);
    const qsizetype run_at = out.indexOf(QStringLiteral("\x1b]777;tb-run\x07"));
    const qsizetype prompt_at = out.indexOf(QStringLiteral("\x1b]777;tb;1\x07"));
    EXPECT_GE(run_at, 0);
    EXPECT_GT(prompt_at, run_at);
    run(QStringLiteral("true"));
    EXPECT_EQ(m_term->last_exit(), 0);
    EXPECT_TRUE(m_term->idle());
}

TEST_P(LocalShell, TheUsersStartupFilesStillRun)
{
    const qint64 start = m_term->total();
    run(QStringLiteral("echo \"[$TB_USER_VAR][$TOBRIN_WORKSPACE][$TERM]\""));
    // The echoed command line still shows the variable names, so the expanded text can only come
    // from the command's output. For bash it is [from-profile][1][xterm-256color].
    const QString want = QStringLiteral("[%1][1][xterm-256color]")
                             .arg(QString::fromLatin1(GetParam()).endsWith("zsh") ? "from-zshenv"
                                                                                  : "from-profile");
    EXPECT_TRUE(m_term->since(start).contains(want)) << m_term->since(start).toStdString();
}

TEST_P(LocalShell, RedTextAndWideCharactersReachTheCells)
{
    run(QStringLiteral("printf '\\033[31mRED\\033[0m 中文|\\n'"));
    // In the echoed command the escape sequence sits between RED and the space, so this text
    // matches the printed line alone.
    const int row = find_row(QStringLiteral("RED 中文|"));
    ASSERT_NE(row, INT_MIN);
    const QString text = m_term->screen().row_text(row);
    int col = 0;
    // Find the column of "RED" on the printed line (not the echoed command).
    while (col < m_term->screen().columns() && m_term->screen().cell(row, col).chars[0] != U'R')
        ++col;
    const TermCell r = m_term->screen().cell(row, col);
    // Code 31 is palette colour 1 (31 - 30), and the reset before the space gives that cell the
    // default colour again.
    EXPECT_EQ(r.fg.kind, TermColor::Kind::Indexed);
    EXPECT_EQ(r.fg.index, 1);
    EXPECT_EQ(m_term->screen().cell(row, col + 3).fg.kind, TermColor::Kind::Default);
    const TermCell zhong = m_term->screen().cell(row, col + 4);
    EXPECT_EQ(zhong.chars[0], U'中');
    EXPECT_EQ(zhong.width, 2);
    EXPECT_EQ(m_term->screen().cell(row, col + 6).chars[0], U'文');
    EXPECT_EQ(m_term->screen().cell(row, col + 8).chars[0], U'|'); // four cells for two characters
}

TEST_P(LocalShell, AResizeReachesTheProgram)
{
    // resize() takes columns first, stty prints rows first: 100 by 30 reads as 30 100.
    m_term->screen().resize(100, 30);
    const qint64 start = m_term->total();
    run(QStringLiteral("stty size"));
    EXPECT_TRUE(m_term->since(start).contains(QStringLiteral("30 100")))
        << m_term->since(start).toStdString();
}

TEST_P(LocalShell, FullScreenProgramsLeaveTheShellScreenIntact)
{
    run(QStringLiteral("echo keep-me-here"));
    ASSERT_NE(find_row(QStringLiteral("keep-me-here")), INT_MIN);
    struct Program {
        QString line;
        QString quit;
    };
    std::vector<Program> programs = { { "less pager.txt", "q" } };
    // -u NONE keeps vim from reading a vimrc; its quit text starts with Escape so that :q! is read
    // as a command.
    if (QFileInfo(QStringLiteral("/usr/bin/vim")).isExecutable())
        programs.push_back({ "vim -u NONE -N pager.txt", "\x1b:q!\r" });
    for (const Program& p : programs) {
        const int before = m_term->prompts();
        m_term->type(p.line + u'\r');
        ASSERT_TRUE(testing::spin_until([&] { return m_term->screen().alternate_screen(); }))
            << p.line.toStdString() << "\n"
            << m_term->since(0).right(600).toStdString();
        // The switch to the alternate screen comes early in a program's start; the pause lets it
        // get ready to read the quit keys.
        testing::spin_for(200);
        m_term->type(p.quit);
        ASSERT_TRUE(testing::spin_until([&] { return m_term->prompts() > before; }))
            << p.line.toStdString();
        EXPECT_FALSE(m_term->screen().alternate_screen()) << p.line.toStdString();
        EXPECT_NE(find_row(QStringLiteral("keep-me-here")), INT_MIN) << p.line.toStdString();
    }
}

// Debian's top draws on the main screen (its terminfo use has no alternate screen); it
// still has to take keys and hand the terminal back.
TEST_P(LocalShell, TopQuitsBackToThePrompt)
{
    const int before = m_term->prompts();
    m_term->type(QStringLiteral("top -d 5\r"));
    ASSERT_TRUE(testing::spin_until([&] { return find_row(QStringLiteral("Tasks:")) != INT_MIN; }));
    m_term->type(QStringLiteral("q"));
    ASSERT_TRUE(testing::spin_until([&] { return m_term->prompts() > before; }));
    EXPECT_EQ(m_term->last_exit(), 0);
}

TEST_P(LocalShell, ExitWritesTheExitLineAfterTheLastOutput)
{
    int settled = 0;
    m_term->on_settled = [&] { ++settled; };
    m_term->type(QStringLiteral("echo last-words; exit 3\r"));
    ASSERT_TRUE(testing::spin_until([&] { return m_term->exited(); }));
    EXPECT_EQ(settled, 1);
    const int words = find_row(QStringLiteral("last-words"));
    const int exit_line = find_row(QStringLiteral("（shell 已退出，代码 3）"));
    ASSERT_NE(words, INT_MIN);
    ASSERT_NE(exit_line, INT_MIN);
    EXPECT_GT(exit_line, words);
    // The notice stays out of the agent's output.
    EXPECT_FALSE(m_term->since(0).contains(QStringLiteral("shell 已退出")));
}

TEST_P(LocalShell, ClosingEndsTheShellAndItsJobs)
{
    // The shell leads its own session, so its pid is also the session id of the jobs it starts.
    const pid_t sid = m_term->pty()->pid();
    // nohup's job ignores the hang-up and is left to the SIGKILL that follows it.
    m_term->type(QStringLiteral("nohup sleep 302 >/dev/null 2>&1 & sleep 300 & sleep 301\r"));
    testing::spin_for(300);
    m_term->close();
    EXPECT_TRUE(m_term->exited());
    // Job control gives background jobs their own process groups but leaves them in the session,
    // so comparing session ids finds them. Names in /proc that are not numbers fail toInt() and
    // are skipped.
    auto leftovers = [sid] {
        int n = 0;
        for (QString const& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool ok = false;
            pid_t const pid = static_cast<pid_t>(name.toInt(&ok));
            if (ok && getsid(pid) == sid) ++n;
        }
        return n;
    };
    // exited() is already true when close() returns, but the processes may take longer to go,
    // hence the polling.
    EXPECT_TRUE(testing::spin_until([&] { return leftovers() == 0; }, 4000));
}

TEST_P(LocalShell, ALargePasteIntoABusyProgramArrivesWholeAndInOrder)
{
    // A megabyte of numbered lines (short ones: the terminal's line discipline keeps at most
    // 4 KiB of an unfinished line).
    QByteArray pasted;
    // A line is 8 digits, 91 letters and a newline, 100 bytes. The loop stops after 10486 lines,
    // at 1048600 bytes. The digits make a lost or swapped line show up.
    for (int i = 0; pasted.size() < 1024 * 1024; ++i)
        pasted += QByteArray::number(i).rightJustified(8, '0') + QByteArray(91, 'x') + '\n';
    m_term->type(QStringLiteral("cat > pasted.txt\r"));
    const pid_t shell = m_term->pty()->pid();
    // A foreground group other than the shell's means cat is running. Typed earlier, the paste
    // could be read by the shell as commands.
    ASSERT_TRUE(testing::spin_until([&] {
        const pid_t fg = m_term->pty()->foreground_group();
        return fg > 0 && fg != shell;
    }));
    m_term->type(QString::fromLatin1(pasted));
    // Handed over without waiting for cat: most of it is still queued.
    EXPECT_GT(m_term->pty()->queued(), 0);
    ASSERT_TRUE(testing::spin_until([&] { return m_term->pty()->queued() == 0; }, 60000));
    const int before = m_term->prompts();
    // Ctrl-D ends cat's input when it comes at the start of a line, and the paste ends with a
    // newline.
    m_term->type(QStringLiteral("\x04"));
    ASSERT_TRUE(testing::spin_until([&] { return m_term->prompts() > before; }, 60000));
    QFile file(m_home.filePath(QStringLiteral("pasted.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared as a plain bool: a failure then does not print two megabytes.
    EXPECT_TRUE(file.readAll() == pasted);

    // Beyond what may wait in the queue: refused whole, with a word in the terminal.
    m_term->type(QStringLiteral("cat > /dev/null"));
    const qsizetype queued = m_term->pty()->queued();
    // One character more than may wait: no part of it is queued, so the count stays as it was.
    m_term->type(QString(Pty::kMaxQueued + 1, u'y'));
    EXPECT_EQ(m_term->pty()->queued(), queued);
    EXPECT_NE(find_row(QStringLiteral("16 MB")), INT_MIN);
}

// Test names may not hold slashes, so the file name is used: bash and zsh.
INSTANTIATE_TEST_SUITE_P(Shells, LocalShell, ::testing::Values("/bin/bash", "/usr/bin/zsh"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        return QFileInfo(info.param).fileName().toStdString();
    });

} // namespace
} // namespace zrv::terminal

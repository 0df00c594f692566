// The hub and the agent's command runner against real bash terminals.
#include "app/core/terminal/pty.h"
#include "app/core/terminal/term_hub.h"
#include "app/core/terminal/term_places.h"

#include "tests/app/core/terminal/term_test_support.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace zrv::terminal {
namespace {

// Counts the syncs that reach the folder.
class CountingMirror final : public TermMirror {
public:
    CountingMirror(TermWorkspace& workspace, QString dir)
        : m_plain(workspace, std::move(dir))
    {
    }
    QString dir() const override { return m_plain.dir(); }
    Result<void> push_down() override
    {
        // Counted before the call, so a sync that fails is counted too.
        ++pushes;
        return m_plain.push_down();
    }
    Result<MirrorPull> pull_up() override
    {
        ++pulls;
        return m_plain.pull_up();
    }
    int pushes { 0 };
    int pulls { 0 };

private:
    PlainTermMirror m_plain;
};

// A hub that opens bash terminals under a temporary HOME. The project's folder is a subfolder of
// m_folder, which leaves room beside it for folders outside the project.
class Runner : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::core_app();
        m_saved_home = qgetenv("HOME");
        testing::write_file(m_home.path() + "/.profile", "PS1='$ '\n");
        qputenv("HOME", m_home.path().toLocal8Bit());
        m_workspace = std::make_unique<PlainTermWorkspace>(
            "p1", QMap<QString, QString> { { "app.js", "App({})\n" } });
        m_mirror = std::make_unique<CountingMirror>(*m_workspace, m_folder.path() + "/mirror");
        m_hub = std::make_unique<TermHub>(
            *m_workspace, *m_mirror, LocalTermOptions { "/bin/bash", m_support.path() });
    }
    void TearDown() override
    {
        // The hub goes first, since it works on the mirror and the workspace, which the fixture
        // destroys later.
        m_hub.reset();
        testing::spin_for(50);
        qputenv("HOME", m_saved_home);
    }

    // Turns the asynchronous call into a blocking one. An error becomes a text starting with
    // "error: ", so comparisons fail with the reason in view. limit_ms has to be longer than the
    // request's own timeout or wait.
    QString run(const TermHub::RunRequest& request, int limit_ms = 20000)
    {
        std::optional<QString> report;
        m_hub->run_command(request, [&](Result<QString> r) {
            report = r.is_error() ? QString::fromStdString("error: " + r.error().message)
                                  : r.release_value();
        });
        EXPECT_TRUE(testing::spin_until([&] { return report.has_value(); }, limit_ms));
        return report.value_or(QString());
    }

    // Looks up by the terminal's number, not its place in the list: once terminal 1 is closed the
    // two differ. The result is null if there is no such terminal or it is not a local one.
    LocalTerm* terminal(int n)
    {
        for (TermSession* s : m_hub->sessions()) {
            if (s->n() == n) return qobject_cast<LocalTerm*>(s);
        }
        return nullptr;
    }

    QTemporaryDir m_home;
    QTemporaryDir m_support;
    QTemporaryDir m_folder;
    QByteArray m_saved_home;
    std::unique_ptr<PlainTermWorkspace> m_workspace;
    std::unique_ptr<CountingMirror> m_mirror;
    std::unique_ptr<TermHub> m_hub;
};

TEST_F(Runner, EchoInAFreshHubOpensTerminalOne)
{
    int reveals = 0;
    m_hub->on_reveal = [&] { ++reveals; };
    const QString report = run({ "echo hi" });
    const QRegularExpression want(QStringLiteral(
        "^终端 1（新开的）：退出码 0，用时 \\d+ ms\nhi\n同步回项目：改 0、新增 0、删 0$"));
    EXPECT_TRUE(want.match(report).hasMatch()) << report.toStdString();
    EXPECT_EQ(reveals, 1);
    ASSERT_NE(terminal(1), nullptr);
    EXPECT_FALSE(terminal(1)->reserved);
    EXPECT_EQ(terminal(1)->title, "echo hi");
    // The project was pushed into the folder the shell runs in.
    EXPECT_EQ(testing::read_file(m_mirror->dir() + "/app.js"), "App({})\n");

    // The idle terminal is used again, not a new one.
    const QString second = run({ "false" });
    // Without the words for newly opened after the number, the report shows that terminal 1 was
    // used again.
    EXPECT_TRUE(second.startsWith(QStringLiteral("终端 1：退出码 1，用时 ")))
        << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("\n（没有输出）\n"))) << second.toStdString();
}

// The command would take 30 seconds; after the timeout of 1 second it is interrupted. The report
// keeps the output printed until then, and it comes once the terminal is idle again.
TEST_F(Runner, ATimeOutPressesCtrlC)
{
    TermHub::RunRequest request { "echo started; sleep 30" };
    request.timeout = 1;
    const QString report = run(request);
    EXPECT_TRUE(report.startsWith(QStringLiteral(
        "终端 1（新开的）：没跑完，已经按了 Ctrl-C；长时间跑的用 background: true\nstarted")))
        << report.toStdString();
    EXPECT_TRUE(terminal(1)->idle());
}

TEST_F(Runner, ACommandIgnoringCtrlCIsKilledButTheShellStays)
{
    // An ignored signal stays ignored in the programs a shell starts, so sleep does not react to
    // Ctrl-C either and has to be killed.
    TermHub::RunRequest request { "trap '' INT; sleep 60" };
    request.timeout = 1;
    const QString report = run(request);
    EXPECT_TRUE(
        report.contains(QStringLiteral("：没跑完，已经按了 Ctrl-C；长时间跑的用 background: true")))
        << report.toStdString();
    LocalTerm* t = terminal(1);
    const pid_t sid = t->pty()->pid();
    // Counts the processes of the shell's session apart from the shell itself, which has to
    // survive.
    auto sleepers = [sid] {
        int n = 0;
        for (QString const& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool ok = false;
            pid_t const pid = static_cast<pid_t>(name.toInt(&ok));
            if (ok && pid != sid && getsid(pid) == sid) ++n;
        }
        return n;
    };
    EXPECT_TRUE(testing::spin_until([&] { return sleepers() == 0; }, 3000));
    EXPECT_TRUE(testing::spin_until([&] { return t->idle(); }, 3000));
    EXPECT_FALSE(t->exited());
    const QString next = run({ "echo alive" });
    EXPECT_TRUE(next.contains(QStringLiteral("\nalive\n"))) << next.toStdString();
}

TEST_F(Runner, BackgroundReturnsAfterItsWait)
{
    TermHub::RunRequest request { "sleep 30" };
    request.background = true;
    request.wait = 2;
    QElapsedTimer clock;
    clock.start();
    const QString report = run(request);
    // The wait is 2 seconds; the lower bound of 1900 ms leaves room for timer inaccuracy.
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_TRUE(
        report.startsWith(QStringLiteral("终端 1（新开的）：在后台跑着（这个终端先留给它），之后 "
                                         "local_terminal_output 看输出、local_terminal_stop 停掉")))
        << report.toStdString();
    // Once the report is in, reserved is off, and it is the running command that keeps the
    // terminal taken.
    EXPECT_FALSE(terminal(1)->reserved);
    EXPECT_TRUE(m_hub->tail(1).startsWith(QStringLiteral("终端 1 正在跑：sleep 30\n")))
        << m_hub->tail(1).toStdString();

    std::optional<QString> stopped;
    // false stops the command and keeps the terminal; true, as in PickTextsTailAndStop, closes it.
    // The status 130 seen afterwards is 128 plus 2, the number of SIGINT.
    m_hub->stop(1, false, [&](QString text) { stopped = text; });
    ASSERT_TRUE(testing::spin_until([&] { return stopped.has_value(); }, 5000));
    EXPECT_EQ(*stopped, QStringLiteral("终端 1 里的命令停了，提示符回来了"));
    EXPECT_TRUE(
        m_hub->tail(1).startsWith(QStringLiteral("终端 1 空着（上一条命令的退出码 130）\n")))
        << m_hub->tail(1).toStdString();
}

TEST_F(Runner, CwdWithAnApostropheAndTwoLineCommands)
{
    // An apostrophe would end a single-quoted string in bash, so the folder name needs escaping on
    // its way to the shell.
    const QString folder = m_folder.path() + "/it's here";
    QDir().mkpath(folder);
    TermHub::RunRequest request { "pwd" };
    request.cwd = folder;
    const QString report = run(request);
    EXPECT_EQ(report.section(u'\n', 1, 1), folder) << report.toStdString();

    // Both lines run as one request with one report, and the title takes the first line alone.
    const QString two = run({ "echo one\necho two" });
    EXPECT_EQ(two.section(u'\n', 1), QStringLiteral("one\ntwo\n同步回项目：改 0、新增 0、删 0"))
        << two.toStdString();
    EXPECT_EQ(terminal(1)->title, "echo one");
    // A file a command makes in the project's folder comes back to the project, and the
    // report says so.
    TermHub::RunRequest make { "echo new > made.txt" };
    make.cwd = m_mirror->dir();
    const QString made = run(make);
    EXPECT_TRUE(made.endsWith(QStringLiteral("\n同步回项目：改 0、新增 1、删 0（made.txt）")))
        << made.toStdString();
    EXPECT_EQ(m_workspace->files().value(QStringLiteral("made.txt")), QStringLiteral("new\n"));
}

TEST_F(Runner, PickTextsTailAndStop)
{
    // Six busy terminals: a seventh request opens nothing.
    for (int i = 0; i < 6; ++i) {
        TermSession* s = m_hub->open();
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(testing::spin_until([&] { return s->prompts() >= 1; }));
        s->type(QStringLiteral("sleep 30\r"));
    }
    ASSERT_TRUE(testing::spin_until([&] {
        for (TermSession* s : m_hub->sessions()) {
            if (!s->busy()) return false;
        }
        return true;
    }));
    EXPECT_EQ(run({ "echo x" }),
        QStringLiteral("终端都在忙（已经开了 6 个）：先用 local_terminal_stop 停掉不用的"));
    EXPECT_EQ(m_hub->sessions().size(), 6);
    // A terminal asked for by number is not replaced by another one: if it is busy or unknown, the
    // request is refused.
    TermHub::RunRequest named { "echo x" };
    named.terminal = 2;
    terminal(2)->title = "sleep 30";
    EXPECT_EQ(run(named), QStringLiteral("终端 2 正在跑别的（sleep 30）：不指定终端，让它自动挑"));
    named.terminal = 9;
    EXPECT_EQ(run(named), QStringLiteral("没有终端 9"));

    EXPECT_EQ(m_hub->tail(7), QStringLiteral("没有终端 7"));
    std::optional<QString> closed;
    // Closing answers within the call, so the text is checked without waiting. The number 1 is
    // then unknown, not passed on to another terminal.
    m_hub->stop(1, true, [&](QString text) { closed = text; });
    EXPECT_EQ(closed, QStringLiteral("终端 1 关掉了"));
    EXPECT_EQ(m_hub->tail(1), QStringLiteral("没有终端 1"));
    std::optional<QString> missing;
    m_hub->stop(1, false, [&](QString text) { missing = text; });
    EXPECT_EQ(missing, QStringLiteral("没有终端 1"));
}

TEST_F(Runner, RunVisibleTypesWithoutHoldingTheTerminal)
{
    // The outer optional tells whether the callback has come, the inner one is the value it got.
    // That value is empty here, where the command could be typed.
    std::optional<std::optional<QString>> result;
    m_hub->run_visible(
        QStringLiteral("echo visible"), [&](std::optional<QString> r) { result = r; });
    ASSERT_TRUE(testing::spin_until([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
    LocalTerm* t = terminal(1);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->reserved);
    EXPECT_EQ(m_hub->current(), t);
    EXPECT_TRUE(
        testing::spin_until([&] { return t->since(0).contains(QStringLiteral("visible\r\n")); }));
}

TEST_F(Runner, ABurstOfSavesGivesOneSync)
{
    TermSession* s = m_hub->open();
    ASSERT_NE(s, nullptr);
    // Read after open(), so syncs made while opening do not count.
    const int pulls = m_mirror->pulls;
    m_workspace->save("a.js", "1");
    testing::spin_for(200);
    m_workspace->save("b.js", "2");
    testing::spin_for(200);
    m_workspace->save("c.js", "3");
    EXPECT_TRUE(testing::spin_until([&] { return m_mirror->pulls > pulls; }, 2000));
    // The saves come at about 0, 200 and 400 ms. The further 800 ms would show a second sync if
    // the saves were not joined into one.
    testing::spin_for(800);
    EXPECT_EQ(m_mirror->pulls, pulls + 1);
    // error() also carries the word of success, here the text for synced.
    EXPECT_EQ(m_hub->error(), QStringLiteral("已同步"));
    EXPECT_EQ(testing::read_file(m_mirror->dir() + "/c.js"), "3");
}

TEST_F(Runner, CloudSyncResultsAreAppliedSafely)
{
    const QJsonObject result = QJsonDocument::fromJson(R"({
        "files": {"a.js": "new a", "../escape.js": "x", "/abs.js": "y", "sub/b.wxml": "<view/>"},
        "pulled": ["a.js", "../escape.js", "/abs.js", "sub/b.wxml", "missing.js", 7],
        "deleted": ["app.js", "../../etc/passwd", ""]
    })")
                                   .object();
    m_workspace->apply_remote("missing.js", "keep me");
    // Three changes count: a.js and sub/b.wxml are written and app.js is deleted. The two pulled
    // paths that lead outside the project, the file without text, the number 7, the outside path
    // in deleted and the empty name are passed over.
    EXPECT_EQ(m_hub->apply_cloud(&result), 3);
    const QMap<QString, QString> files = m_workspace->files();
    EXPECT_EQ(files.value("a.js"), "new a");
    EXPECT_EQ(files.value("sub/b.wxml"), "<view/>");
    EXPECT_EQ(files.value("missing.js"), "keep me"); // no text sent: left alone, not emptied
    EXPECT_FALSE(files.contains("app.js"));
    EXPECT_FALSE(files.contains("../escape.js"));
    EXPECT_FALSE(files.contains("/abs.js"));
    EXPECT_EQ(m_hub->apply_cloud(nullptr), 0);
}

TEST_F(Runner, DisposedHubClosesItsTerminalsAndStaysQuiet)
{
    TermSession* s = m_hub->open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(TermHub::of(m_workspace.get()), m_hub.get());
    int notes = 0;
    // Connected before dispose(), so a changed signal sent by dispose() itself would be counted as
    // well.
    QObject::connect(m_hub.get(), &TermHub::changed, [&] { ++notes; });
    m_hub->dispose();
    EXPECT_EQ(TermHub::of(m_workspace.get()), nullptr);
    EXPECT_TRUE(m_hub->sessions().isEmpty());
    m_hub->sync_now();
    // Neither the direct sync above nor this save may make a disposed hub report a change; the
    // wait gives a delayed one time to show.
    m_workspace->save("a.js", "x");
    testing::spin_for(700);
    EXPECT_EQ(notes, 0);
}

} // namespace
} // namespace zrv::terminal

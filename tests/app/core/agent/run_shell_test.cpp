#include "app/core/agent/run_shell.h"

#include "tests/app/core/agent/agent_test_support.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <csignal>

namespace zrv::agent::test {
namespace {

class RunShellTest : public AgentTest {
public:
    void SetUp() override
    {
        AgentTest::SetUp();
        set_shell_for_tests(QStringLiteral("/bin/sh"));
    }
    void TearDown() override
    {
        set_shell_for_tests({});
        AgentTest::TearDown();
    }

    ShellResult run(const QString& command, int timeout_ms = 10000, QString folder = {})
    {
        std::optional<ShellResult> out;
        run_shell(command, folder.isEmpty() ? dir.path() : folder, timeout_ms,
            [&](ShellResult result) { out = std::move(result); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 20000));
        return out.value_or(ShellResult {});
    }
};

TEST_F(RunShellTest, ExitCodeAndStreamsApart)
{
    const ShellResult result = run(QStringLiteral("echo 错误 >&2; exit 3"));
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(result.out, QString());
    EXPECT_EQ(result.err, QStringLiteral("错误\n"));
    EXPECT_FALSE(result.timeout);
}

TEST_F(RunShellTest, RunsInTheFolder)
{
    const ShellResult result = run(QStringLiteral("pwd"));
    EXPECT_EQ(result.out.trimmed(), dir.path());
    EXPECT_EQ(result.code, 0);
}

TEST_F(RunShellTest, LongOutputKeepsItsEnd)
{
    const ShellResult result
        = run(QStringLiteral("head -c 29999 /dev/zero | tr '\\0' a; printf b"));
    const QString note = QStringLiteral("…（前面截掉了）\n");
    ASSERT_TRUE(result.out.startsWith(note));
    EXPECT_EQ(result.out.size(), note.size() + kShellKeepChars);
    EXPECT_TRUE(result.out.endsWith(QStringLiteral("aab")));
}

TEST_F(RunShellTest, TimeLimitKillsTheWholeGroup)
{
    // The command leaves a child behind that would outlive its shell.
    const QString pid_file = dir.filePath(QStringLiteral("child.pid"));
    const ShellResult result
        = run(QStringLiteral("sleep 30 & echo $! > '%1'; echo started; wait").arg(pid_file), 1500);
    EXPECT_TRUE(result.timeout);
    EXPECT_EQ(result.code, -1);
    EXPECT_EQ(result.out, QStringLiteral("started\n"));
    QFile file(pid_file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t child = static_cast<pid_t>(file.readAll().trimmed().toInt());
    ASSERT_GT(child, 0);
    // Gone, or at most a zombie waiting for its parent to be reaped.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (::kill(child, 0) != 0) return true;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
            return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
        },
        5000));
}

TEST_F(RunShellTest, OutputWrittenJustBeforeExitIsKept)
{
    const ShellResult result = run(QStringLiteral("head -c 200000 /dev/zero | tr '\\0' z"));
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(result.out.endsWith(QString(100, u'z')));
    EXPECT_EQ(result.out.size(), QStringLiteral("…（前面截掉了）\n").size() + kShellKeepChars);
}

// A command that asks for input reads its end at once rather than waiting out the time limit.
TEST_F(RunShellTest, ACommandThatReadsInputGetsItsEnd)
{
    const ShellResult result = run(QStringLiteral("read answer; echo \"read $? [$answer]\""), 8000);
    EXPECT_FALSE(result.timeout);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out, QStringLiteral("read 1 []\n"));
}

TEST_F(RunShellTest, MissingFolderOrShellIsAnError)
{
    const ShellResult folder
        = run(QStringLiteral("true"), 1000, dir.filePath(QStringLiteral("nope")));
    ASSERT_TRUE(folder.error);
    EXPECT_TRUE(folder.error->startsWith(QStringLiteral("起不来：")));

    set_shell_for_tests(dir.filePath(QStringLiteral("no-shell")));
    const ShellResult shell = run(QStringLiteral("true"));
    ASSERT_TRUE(shell.error);
    EXPECT_TRUE(shell.error->startsWith(QStringLiteral("起不来：")));
}

} // namespace
} // namespace zrv::agent::test

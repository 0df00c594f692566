/*
 * Checks the text side of the shell integration and the way a shell is started. The launch code
 * writes startup files that make bash or zsh emit escape marks around each command; scan_marks()
 * finds those marks in output that arrives in pieces, and done_in() and cut_output() use them to
 * tell whether a command has ended and what it printed. plain(), drop_echo() and clip() then
 * reduce such output to short readable text. The launch tests change process-wide environment
 * variables, so they must not run beside other threads that read them.
 */
#include "app/core/terminal/shell_integration.h"

#include "tests/app/core/terminal/term_test_support.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace zrv::terminal {
namespace {

using testing::kRun;
using testing::prompt_mark;

TEST(ScanMarks, Cases)
{
    // A mark of { true, 0 } is a command starting; { false, n } is a prompt that reports exit
    // status n. rest is the unfinished tail to put in front of the next chunk.
    struct Case {
        const char* name;
        QString text;
        std::vector<Mark> marks;
        QString rest;
    };
    // 9 characters of mark start and 70 digits make 79, past the 64 at which a fragment is given
    // up. Without that bound, a mark that never ends would be carried along and grow with each
    // chunk.
    const QString long_tail = QStringLiteral("\x1b]777;tb;") + QString(70, u'9');
    // A tail is kept only while it can still become one of our marks: ESC ] 7 7 can, ESC [ 3
    // cannot. A bad status loses just its own mark, and the scan goes on to the next one.
    const std::vector<Case> cases = {
        { "run, output, prompt", kRun + "ls\n" + prompt_mark("0"), { { true, 0 }, { false, 0 } },
            "" },
        { "four characters of a start", QStringLiteral("out\x1b]77"), {},
            QStringLiteral("\x1b]77") },
        { "prompt without its bell", QStringLiteral("x\x1b]777;tb;12"), {},
            QStringLiteral("\x1b]777;tb;12") },
        { "fragment of 64 or more dropped", long_tail, {}, "" },
        { "bad status skipped", prompt_mark("abc") + "x" + prompt_mark("7"), { { false, 7 } }, "" },
        { "other OSC ignored", QStringLiteral("\x1b]0;title\x07") + prompt_mark("1"),
            { { false, 1 } }, "" },
        { "unrelated escape at the end is no rest", QStringLiteral("a\x1b[3"), {}, "" },
        { "negative status", prompt_mark("-1"), { { false, -1 } }, "" },
        { "bare ESC kept", QStringLiteral("a\x1b"), {}, QStringLiteral("\x1b") },
    };
    for (const Case& c : cases) {
        const ScannedMarks got = scan_marks(c.text);
        EXPECT_EQ(got.marks, c.marks) << c.name;
        EXPECT_EQ(got.rest, c.rest) << c.name;
    }
}

TEST(ScanMarks, SplitMarkIsFoundOnceWithItsStatus)
{
    const QString whole = QStringLiteral("output\r\n") + prompt_mark("2") + QStringLiteral("$ ");
    // Both ends are included, so either half may be empty.
    for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
        const ScannedMarks first = scan_marks(whole.left(cut));
        // The caller has to prepend rest. With a cut at 12, the first half ends in the mark's
        // first four characters after the 8 of "output\r\n"; they come back as rest and complete
        // the mark here. A mark already reported is not in rest, so it is not counted twice.
        const ScannedMarks second = scan_marks(first.rest + whole.mid(cut));
        std::vector<Mark> all = first.marks;
        all.insert(all.end(), second.marks.begin(), second.marks.end());
        ASSERT_EQ(all, (std::vector<Mark> { { false, 2 } })) << "cut at " << cut;
    }
}

TEST(ShellText, DoneIn)
{
    struct Case {
        const char* name;
        QString text;
        Done want;
    };
    // The text begins with the echoed command line, so a prompt counts only after a run mark or a
    // line break. The 5 in the last case belongs to an earlier command and must not end this one.
    // The status stays 0 while the command is not done.
    const std::vector<Case> cases = {
        { "echo line without run mark",
            QStringLiteral("false\r\nout\r\n") + prompt_mark("1") + "$ ", { true, 1 } },
        { "run mark but no prompt", QStringLiteral("cmd\r\n") + kRun + "working", { false, 0 } },
        { "run mark then prompt", kRun + "x\n" + prompt_mark("0"), { true, 0 } },
        { "nothing typed yet", QStringLiteral("cmd"), { false, 0 } },
        { "prompt only before the line", prompt_mark("5") + "cmd", { false, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(done_in(c.text), c.want) << c.name;
}

TEST(ShellText, CutOutput)
{
    // With a run mark the output starts right after it; without one, after the first line break,
    // which removes the echo. Both end at the prompt mark, so the "$ " behind it is left out.
    EXPECT_EQ(cut_output(QStringLiteral("echo hi\r\n") + kRun + "hi\n" + prompt_mark("0") + "$ "),
        QStringLiteral("hi\n"));
    EXPECT_EQ(cut_output(QStringLiteral("echo hi\r\nhi\r\n") + prompt_mark("0")),
        QStringLiteral("hi\r\n"));
    EXPECT_EQ(cut_output(QStringLiteral("no line")), QStringLiteral("no line"));
}

TEST(ShellText, Plain)
{
    struct Case {
        QString in;
        QString want;
    };
    const std::vector<Case> cases = {
        { QStringLiteral("abc\rxy"), QStringLiteral("xy") },
        { QStringLiteral("\x1b[31mred\x1b[0m text"), QStringLiteral("red text") },
        { QStringLiteral("\n\na\n\nb  \t\n\n"), QStringLiteral("a\n\nb") },
        { QStringLiteral("a\r\nb\r\n"), QStringLiteral("a\nb") },
        { QStringLiteral("\x1b]0;title\x1b\\x") + prompt_mark("0"), QStringLiteral("x") },
        { QStringLiteral("\x1b(Bx\x1bM-y"), QStringLiteral("x-y") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(plain(c.in), c.want) << c.in.toStdString();
}

TEST(ShellText, DropEcho)
{
    EXPECT_EQ(
        drop_echo(QStringLiteral("user@host:~$ make all\nbuilt\n"), QStringLiteral("  make all  ")),
        QStringLiteral("built\n"));
    // The echo can appear twice in a row, first behind the prompt and then bare; both lines go.
    EXPECT_EQ(drop_echo(QStringLiteral("$ make all\nmake all\nout"), QStringLiteral(" make all ")),
        QStringLiteral("out"));
    EXPECT_EQ(drop_echo(QStringLiteral("$ ls"), QStringLiteral("ls")), QString());
    // A blank command drops nothing, since empty text would match any line.
    EXPECT_EQ(drop_echo(QStringLiteral("kept"), QStringLiteral("  \n")), QStringLiteral("kept"));
}

TEST(ShellText, Clip)
{
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QChar(u'a' + i % 26);
    const QString got = clip(text, 16000);
    // A third of the limit goes to the head, 16000 / 3 = 5333, and the other 10667 to the tail,
    // where the latest output is. The notice counts the 20000 - 16000 characters left out and
    // comes on top of the limit.
    const QString notice = QStringLiteral("\n…（中间省略了 4000 字）…\n");
    EXPECT_EQ(got, text.left(5333) + notice + text.right(10667));
    EXPECT_EQ(clip(QStringLiteral("short"), 16000), QStringLiteral("short"));
}

TEST(ShellLaunch, WritesPrivateFilesForBashAndZsh)
{
    QTemporaryDir dir;
    const ShellLaunch bash = shell_launch(QStringLiteral("/bin/bash"), dir.path());
    EXPECT_TRUE(bash.integrated);
    EXPECT_EQ(bash.arguments, (QStringList { "--rcfile", dir.path() + "/shell/bashrc", "-i" }));
    const QByteArray rc = testing::read_file(dir.path() + "/shell/bashrc");
    EXPECT_TRUE(rc.startsWith("# Tobrin IDE 的终端集成（每次开终端都会覆盖）\n"));
    // Bash prints PS0 after reading a command and before running it, which makes it the place for
    // the run mark. The user's own PS0 is kept in front.
    EXPECT_TRUE(rc.contains("PS0=\"${PS0}\x1b]777;tb-run\x07\""));
    EXPECT_TRUE(rc.contains("\\033]777;tb;%s\\007"));
    struct stat folder { };
    ASSERT_EQ(stat(QFile::encodeName(dir.path() + "/shell").constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    // zsh looks for its startup files in ZDOTDIR, which the launch must point at its own folder,
    // so the user's value is handed on in a second variable.
    qputenv("ZDOTDIR", "/custom/zdot");
    const ShellLaunch zsh = shell_launch(QStringLiteral("/usr/bin/zsh"), dir.path());
    qunsetenv("ZDOTDIR");
    EXPECT_TRUE(zsh.integrated);
    EXPECT_EQ(zsh.arguments, (QStringList { "-l", "-i" }));
    EXPECT_EQ(zsh.environment.value("ZDOTDIR"), dir.path() + "/shell/zsh");
    EXPECT_EQ(zsh.environment.value("TOBRIN_USER_ZDOTDIR"), "/custom/zdot");
    for (const char* name : { ".zshenv", ".zprofile", ".zshrc" })
        EXPECT_FALSE(testing::read_file(dir.path() + "/shell/zsh/" + name).isEmpty()) << name;

    const ShellLaunch fish = shell_launch(QStringLiteral("/usr/bin/fish"), dir.path());
    EXPECT_FALSE(fish.integrated);
    EXPECT_EQ(fish.arguments, QStringList { "-l" });
}

TEST(ShellLaunch, UnwritableSupportFolderStartsThePlainShell)
{
    QTemporaryDir dir;
    // A plain file where a folder is needed makes creation fail for any user, root included, which
    // permission bits would not.
    testing::write_file(dir.path() + "/file", "x");
    const ShellLaunch got = shell_launch(QStringLiteral("/bin/bash"), dir.path() + "/file");
    EXPECT_FALSE(got.integrated);
    EXPECT_EQ(got.arguments, QStringList { "-l" });
}

TEST(ShellLaunch, UserShellSkipsNologinAndMissingPrograms)
{
    const QByteArray saved = qgetenv("SHELL");
    for (const char* bad : { "/usr/sbin/nologin", "/bin/false", "/no/such/shell", "zsh" }) {
        qputenv("SHELL", bad);
        const QString got = user_shell();
        EXPECT_NE(got, QString::fromLatin1(bad));
        EXPECT_TRUE(QFileInfo(got).isExecutable()) << got.toStdString();
    }
    qputenv("SHELL", "/usr/bin/zsh");
    // Holds only where this program is installed, as missing ones are passed over.
    EXPECT_EQ(user_shell(), "/usr/bin/zsh");
    qputenv("SHELL", saved);
}

TEST(ShellLaunch, LangIsTheIdesOwnElseAnExistingUtf8Locale)
{
    const QByteArray saved = qgetenv("LANG");
    qputenv("LANG", "zh_CN.UTF-8");
    EXPECT_EQ(shell_lang(), "zh_CN.UTF-8");
    qunsetenv("LANG");
    const QString fallback = shell_lang();
    EXPECT_TRUE(fallback == "en_US.UTF-8" || fallback == "C.UTF-8");
    // Null means the variable was not set at all, so it then stays unset.
    if (!saved.isNull()) qputenv("LANG", saved);
}

} // namespace
} // namespace zrv::terminal

/*
 * Follows a formatter command from its template to its result. The first tests compare quoting and
 * placeholder filling with fixed tables, then random paths go through a real /bin/sh to see which
 * arguments arrive. The runner tests give FormatRunner its shell as a function: either
 * plain_shell, which blocks and answers before it returns, or a lambda that keeps the callback so
 * that a run stays open. They need a POSIX shell at /bin/sh.
 */
#include "app/core/editor/language_commands.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <random>

namespace zrv::editor {
namespace {

TEST(LanguageCommands, ShellQuoteTable)
{
    struct Case {
        QString in;
        QString out;
    };
    // The empty text becomes '' because an unquoted empty word would vanish from the argument
    // list. A single quote cannot be escaped inside single quotes, so it's closes the quote, adds
    // \' and opens it again.
    const Case cases[] = {
        { QStringLiteral("/tmp/a-b_c.js"), QStringLiteral("/tmp/a-b_c.js") },
        { QStringLiteral("C:x.1"), QStringLiteral("C:x.1") },
        { QString(), QStringLiteral("''") },
        { QStringLiteral("a b"), QStringLiteral("'a b'") },
        { QStringLiteral("it's"), QStringLiteral("'it'\\''s'") },
        // A backslash is not bare: unquoted, the shell would take it as an escape.
        { QStringLiteral("a\\nb"), QStringLiteral("'a\\nb'") },
        { QStringLiteral("中文.js"), QStringLiteral("'中文.js'") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell_quote(c.in), c.out) << c.in.toStdString();
}

TEST(LanguageCommands, FillCommandTable)
{
    const QString ws = QStringLiteral("/home/u/copy");
    struct Case {
        const char* name;
        QString command;
        QString file;
        QString out;
    };
    // The escaping depends on where the placeholder stands. Outside quotes the value is quoted as
    // a whole word if it needs it; inside double quotes $x becomes \$x; inside single quotes only
    // the '\'' form works. A leading dot starts no extension, so .eslintrc is its own stem. Names
    // must match exactly, so ${FILE} and ${HOME} are left for the shell.
    const Case cases[] = {
        { "Parts", QStringLiteral("${dir}|${name}|${stem}|${workspace}"),
            QStringLiteral("/home/u/copy/pages/a.test.js"),
            QStringLiteral("/home/u/copy/pages|a.test.js|a.test|/home/u/copy") },
        { "DotFileStem", QStringLiteral("${stem}"), QStringLiteral("/x/.eslintrc"),
            QStringLiteral(".eslintrc") },
        { "NoSlashUsesWorkspace", QStringLiteral("${dir} ${name}"), QStringLiteral("a.js"),
            QStringLiteral("/home/u/copy a.js") },
        { "SpaceQuoted", QStringLiteral("node ${file}"), QStringLiteral("/a b/c.js"),
            QStringLiteral("node '/a b/c.js'") },
        { "DoubleQuotedWord", QStringLiteral("fmt \"${dir}/${name}\""),
            QStringLiteral("/a b/$x.js"), QStringLiteral("fmt \"/a b/\\$x.js\"") },
        { "SingleQuoted", QStringLiteral("fmt '${file}'"), QStringLiteral("/a'b.js"),
            QStringLiteral("fmt '/a'\\''b.js'") },
        { "OtherPlaceholdersStay", QStringLiteral("${FILE} ${file2} ${HOME}"),
            QStringLiteral("/a.js"), QStringLiteral("${FILE} ${file2} ${HOME}") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fill_command(c.command, c.file, ws), c.out);
    }
}

// What a real shell gets as arguments for a filled command.
QStringList argv_of(const QString& command)
{
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
    EXPECT_TRUE(sh.waitForFinished(10000));
    QStringList out;
    QByteArray bytes = sh.readAllStandardOutput();
    // The printf templates end each argument with a NUL, so one is cut before splitting or an
    // extra empty argument would appear. Just one, so that an empty last argument still counts.
    if (bytes.endsWith('\0')) bytes.chop(1);
    for (const QByteArray& part : bytes.split('\0'))
        out << QString::fromUtf8(part);
    return out;
}

QString random_text(std::mt19937& rng, int max_len)
{
    // Mixes shell syntax, blanks, a line feed, Chinese text and one emoji, which takes two QChar
    // units.
    static const QString alphabet
        = QStringLiteral("ab/._-: '\"$`\\!*?~#;&|<>(){}[]\n\t中文😀%=,@^+");
    std::uniform_int_distribution<int> length(0, max_len);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
    QString out;
    const int n = length(rng);
    for (int i = 0; i < n; ++i) {
        QChar c = alphabet.at(pick(rng));
        // Keeps surrogate pairs whole.
        if (c.isHighSurrogate()) {
            // Finds the right pair only while the alphabet holds a single emoji with this first
            // half; indexOf returns the first match.
            const qsizetype at = alphabet.indexOf(c);
            out += alphabet.mid(at, 2);
            continue;
        }
        // Half a pair would not survive the conversion to UTF-8, so a pick that lands on the
        // second half becomes x.
        if (c.isLowSurrogate()) c = u'x';
        out += c;
    }
    return out;
}

TEST(LanguageCommands, RealShellGetsTheIntendedArguments)
{
    // A fixed seed repeats the same draws from run to run, so a failing round can be reproduced.
    std::mt19937 rng(20261216);
    const QString templates[] = {
        QStringLiteral("printf '%s\\0' ${file} ${dir} ${name} ${stem} ${workspace}"),
        QStringLiteral(
            "printf '%s\\0' \"${file}\" \"${dir}/${name}\" \"${stem}\" \"${workspace}\""),
        QStringLiteral("printf '%s\\0' '${file}' '${dir}' '${name}' '${stem}' '${workspace}'"),
    };
    for (int round = 0; round < 40; ++round) {
        // The slash is always there, so the fallback to the workspace for a bare name does not
        // come up here. Either part may be empty, and an empty dir or name must still arrive as an
        // argument.
        const QString file = random_text(rng, 12) + u'/' + random_text(rng, 8);
        const QString workspace = random_text(rng, 10);
        const qsizetype slash = file.lastIndexOf(u'/');
        const QString dir = file.left(slash);
        const QString name = file.mid(slash + 1);
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString stem = dot > 0 ? name.left(dot) : name;
        // The arguments each template should yield, worked out without fill_command. The second
        // joins dir and name in one quoted word, so it has four arguments where the others have
        // five.
        const QStringList wanted[] = {
            { file, dir, name, stem, workspace },
            { file, dir + u'/' + name, stem, workspace },
            { file, dir, name, stem, workspace },
        };
        for (int i = 0; i < 3; ++i) {
            const QString command = fill_command(templates[i], file, workspace);
            EXPECT_EQ(argv_of(command), wanted[i])
                << "template " << i << ": " << command.toStdString();
        }
    }
}

// The shell for the runner's tests: /bin/sh, run to its end before answering.
void plain_shell(const QString& command, const QString& folder, int timeout_ms,
    std::function<void(ShellEnd)> done)
{
    QProcess sh;
    sh.setWorkingDirectory(folder);
    sh.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
    // Without a started process there is no exit code, so the answer carries the error text and
    // -1.
    if (!sh.waitForStarted(5000)) {
        done(ShellEnd { sh.errorString(), -1, {}, false });
        return;
    }
    const bool finished = sh.waitForFinished(timeout_ms);
    if (!finished) {
        // Killed and then waited for, so that the process has ended before its error output is
        // read and the QProcess is destroyed.
        sh.kill();
        sh.waitForFinished(5000);
    }
    done(ShellEnd { std::nullopt, finished ? sh.exitCode() : -1,
        QString::fromUtf8(sh.readAllStandardError()), !finished });
}

// Gives each test a fresh temporary folder. The pages folder and the file are not created here, so
// the runner has to make what it needs. The space and the apostrophe in the file name put the
// quoting to work in each run that uses ${file}.
class FormatRunnerTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path();
        file = folder + QStringLiteral("/pages/it's a.js");
    }

    FormatOutcome format(FormatRunner& runner, const QString& command, const QString& text)
    {
        std::optional<FormatOutcome> out;
        // The callback writes to a local variable, so this helper suits only a shell that answers
        // before run returns.
        runner.run(command, folder, file, text, [&](FormatOutcome o, QString) { out = o; });
        // ASSERT cannot be used in a function that returns a value; value_or keeps a missing
        // answer from being dereferenced.
        EXPECT_TRUE(out);
        return out.value_or(FormatOutcome {});
    }

    QString on_disk() const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll())
                                           : QStringLiteral("<none>");
    }

    // No scratch folder is left beside the file.
    bool scratch_gone() const
    {
        // The scratch name begins with a dot, so without QDir::Hidden the list would leave it out
        // and the check would pass regardless.
        return QDir(folder + QStringLiteral("/pages"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            .filter(QStringLiteral(".tobrin-fmt"))
            .isEmpty();
    }

    QTemporaryDir dir;
    QString folder;
    QString file;
};

TEST_F(FormatRunnerTest, ChangedUnchangedAndFailedRuns)
{
    FormatRunner runner(plain_shell);
    // Writes to a second file and moves it back, because redirecting straight into ${file} would
    // empty it before tr reads it.
    const FormatOutcome upper
        = format(runner, QStringLiteral("tr a-z A-Z < ${file} > ${file}.x && mv ${file}.x ${file}"),
            QStringLiteral("abc\n"));
    EXPECT_EQ(upper.kind, FormatOutcome::Kind::Changed);
    EXPECT_EQ(upper.text, QStringLiteral("ABC\n"));
    EXPECT_EQ(on_disk(), QStringLiteral("ABC\n"));

    // The text x does not reach the file on disk either: the check at the end still reads ABC.
    EXPECT_EQ(format(runner, QStringLiteral("true ${file}"), QStringLiteral("x")).kind,
        FormatOutcome::Kind::Unchanged);

    const FormatOutcome failed
        = format(runner, QStringLiteral("echo 'bad syntax' >&2; exit 2"), QStringLiteral("new"));
    EXPECT_EQ(failed.kind, FormatOutcome::Kind::Failed);
    EXPECT_EQ(failed.code, 2);
    // The command's error output is used as the reason, without the line feed echo adds.
    EXPECT_EQ(failure_reason(failed, QStringLiteral("cmd"), QStringLiteral("(30 s)")),
        QStringLiteral("bad syntax"));
    // A failed run leaves the copy's file as the last good run wrote it.
    EXPECT_EQ(on_disk(), QStringLiteral("ABC\n"));
    EXPECT_TRUE(scratch_gone());
}

TEST_F(FormatRunnerTest, TimeLimitAndUnreadableResult)
{
    // A limit of 300 ms against a command that sleeps 5 s, so the run is cut off.
    FormatRunner quick(plain_shell, 300);
    const FormatOutcome slow = format(quick, QStringLiteral("sleep 5"), QStringLiteral("x"));
    EXPECT_EQ(slow.kind, FormatOutcome::Kind::Failed);
    EXPECT_EQ(slow.code, -1);
    EXPECT_TRUE(slow.timeout);
    // The stopped command printed nothing, so the time limit text passed in becomes the reason.
    EXPECT_EQ(failure_reason(slow, QStringLiteral("sleep 5"), QStringLiteral("（30 秒没跑完）")),
        QStringLiteral("（30 秒没跑完）"));
    // Long error output is cut: 400 letters become 300 and an ellipsis.
    EXPECT_EQ(
        failure_reason(FormatOutcome { FormatOutcome::Kind::Failed, {}, 1, QString(400, u'e') },
            QStringLiteral("c"), {}),
        QString(300, u'e') + QChar(0x2026));

    // A formatter that removes its file is a failure to read back, not "already tidy".
    FormatRunner runner(plain_shell);
    // Exit code 0 alone is not enough, as the result must also be readable afterwards.
    const FormatOutcome gone = format(runner, QStringLiteral("rm ${file}"), QStringLiteral("x"));
    EXPECT_EQ(gone.kind, FormatOutcome::Kind::ReadFailed);
    EXPECT_FALSE(gone.reason.isEmpty());
}

TEST_F(FormatRunnerTest, OneRunPerFileAtATime)
{
    std::function<void(ShellEnd)> pending;
    QString seen;
    // This shell starts nothing and only stores the callback, so the first run stays open until
    // the test calls it.
    FormatRunner runner(
        [&](const QString& command, const QString&, int, std::function<void(ShellEnd)> done) {
            seen = command;
            pending = std::move(done);
        });
    std::optional<FormatOutcome> first;
    runner.run(QStringLiteral("fmt ${file}"), folder, file, QStringLiteral("x"),
        [&](FormatOutcome o, QString) { first = o; });
    EXPECT_TRUE(runner.busy(file));
    std::optional<FormatOutcome> second;
    // The second run is refused at once through its own callback, while the first goes on
    // undisturbed.
    runner.run(QStringLiteral("fmt ${file}"), folder, file, QStringLiteral("y"),
        [&](FormatOutcome o, QString) { second = o; });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->kind, FormatOutcome::Kind::Busy);
    // The command names the run's own copy, under the file's own name, quoted.
    EXPECT_TRUE(
        seen.startsWith(QStringLiteral("fmt '") + folder + QStringLiteral("/pages/.tobrin-fmt-")));
    EXPECT_TRUE(seen.endsWith(QStringLiteral("/it'\\''s a.js'")));
    // Ends the first run with exit code 0 and its copy untouched, hence Unchanged. Only then is
    // the file free for another run.
    pending(ShellEnd { std::nullopt, 0, {}, false });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, FormatOutcome::Kind::Unchanged);
    EXPECT_FALSE(runner.busy(file));
    EXPECT_TRUE(scratch_gone());
}

} // namespace
} // namespace zrv::editor

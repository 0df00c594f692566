#include "app/core/agent/run_shell.h"

#include "app/core/terminal/shell_integration.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace zrv::agent {

namespace {

QString& shell_override()
{
    static QString shell;
    return shell;
}

QString keep_end(QString text, bool cut)
{
    if (!cut && text.size() <= kShellKeepChars) return text;
    return QStringLiteral("…（前面截掉了）\n") + text.right(kShellKeepChars);
}

// Adds what a stream gave to its text, which keeps only its end once it is well past what the
// answer shows, so a command that prints without pause until its time limit cannot fill memory.
void append_kept(QString& text, bool& cut, const QString& more)
{
    text += more;
    if (text.size() <= 2 * kShellKeepChars) return;
    text = text.right(kShellKeepChars);
    cut = true;
}

struct ShellRun {
    QProcess process;
    QTimer limit;
    QElapsedTimer clock;
    QStringDecoder out_decoder { QStringDecoder::Utf8 };
    QStringDecoder err_decoder { QStringDecoder::Utf8 };
    QString out;
    QString err;
    bool out_cut { false };
    bool err_cut { false };
    bool timeout { false };
    bool finished { false };
    std::function<void(ShellResult)> done;
    // The run keeps itself while the command runs; the process's connections only point at it,
    // so nothing owns it in a cycle.
    std::shared_ptr<ShellRun> self;

    void read()
    {
        append_kept(out, out_cut, out_decoder(process.readAllStandardOutput()));
        append_kept(err, err_cut, err_decoder(process.readAllStandardError()));
    }
};

} // namespace

void set_shell_for_tests(const QString& shell)
{
    shell_override() = shell;
}

void run_shell(const QString& command, const QString& folder, int timeout_ms,
    std::function<void(ShellResult)> done)
{
    auto run = std::make_shared<ShellRun>();
    run->clock.start();
    run->done = std::move(done);
    const QString shell = shell_override().isEmpty() ? terminal::user_shell() : shell_override();

    // QProcess would quietly start in the current folder when the folder is missing.
    if (!QFileInfo(folder).isDir()) {
        auto finish = std::move(run->done);
        finish(
            ShellResult { QStringLiteral("起不来：") + QStringLiteral("没有这个文件夹：") + folder,
                -1, {}, {}, 0, false });
        return;
    }

    QProcess& process = run->process;
    process.setProgram(shell);
    process.setArguments({ QStringLiteral("-lc"), command });
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Nobody types into the command: one that asks a question (an installer's prompt, a read)
    // gets the end of its input at once instead of waiting out its time limit.
    process.setStandardInputFile(QProcess::nullDevice());
    // Its own process group, so the time limit takes whatever the command started with it.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    run->self = run;
    const auto finish = [raw = run.get()](ShellResult result) {
        if (raw->finished) return;
        raw->finished = true;
        raw->limit.stop();
        auto done = std::move(raw->done);
        std::shared_ptr<ShellRun> keep = std::move(raw->self);
        done(std::move(result));
        // This runs inside one of the process's signals, so the process goes only once control
        // is back in the event loop. Should the loop never turn again, dropping the queued call
        // at shutdown still frees the run.
        QTimer::singleShot(0, [keep = std::move(keep)] {});
    };

    QObject::connect(
        &process, &QProcess::readyReadStandardOutput, [raw = run.get()] { raw->read(); });
    QObject::connect(
        &process, &QProcess::readyReadStandardError, [raw = run.get()] { raw->read(); });
    QObject::connect(&process, &QProcess::errorOccurred,
        [raw = run.get(), finish](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart) return;
            finish(ShellResult { QStringLiteral("起不来：") + raw->process.errorString(), -1, {},
                {}, raw->clock.elapsed(), false });
        });
    QObject::connect(&process, &QProcess::finished,
        [raw = run.get(), finish](int code, QProcess::ExitStatus status) {
            // What the command wrote before it ended is still in the pipes.
            raw->read();
            const int exit_code = raw->timeout || status != QProcess::NormalExit ? -1 : code;
            finish(ShellResult { std::nullopt, exit_code, keep_end(raw->out, raw->out_cut),
                keep_end(raw->err, raw->err_cut), raw->clock.elapsed(), raw->timeout });
        });

    run->limit.setSingleShot(true);
    QObject::connect(&run->limit, &QTimer::timeout, [raw = run.get()] {
        raw->timeout = true;
        const qint64 pid = raw->process.processId();
        if (pid > 0) ::kill(static_cast<pid_t>(-pid), SIGKILL);
        raw->process.kill();
    });
    process.start();
    // A shell that could not start has already finished the run.
    if (!run->finished) run->limit.start(std::max(timeout_ms, 0));
}

} // namespace zrv::agent

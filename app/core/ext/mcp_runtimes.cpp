/*
 * Checks for and installs the launchers that local MCP servers need, by running short scripts in
 * the user's login shell. has_command() and install_runtime() both go through
 * run_in_login_shell(), which reports through a callback, and what has_command() learns goes into
 * a process-wide cache. install_command() only supplies the command text; install_runtime() runs
 * it, clears the cache and looks for the launcher again, so success depends on the command being
 * found and not on the exit code alone.
 */
#include "app/core/ext/mcp_runtimes.h"

#include "app/core/ext/stdio_mcp.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <map>
#include <memory>

#include <signal.h>
#include <unistd.h>

namespace zrv::ext {

namespace {

// Negative answers are kept too, so a command installed by other means may be reported as absent
// until its entry ages out.
struct Found {
    bool found { false };
    qint64 at { 0 };
};

// The answers of has_command, shared by every caller for the life of the process. UI thread.
std::map<QString, Found>& cache()
{
    static std::map<QString, Found> s_cache;
    return s_cache;
}

} // namespace

const std::vector<Runtime>& runtimes()
{
    // The order inside each command list matters: install_runtime() checks the first one, "uvx" or
    // "npx", to decide whether the install worked.
    static const std::vector<Runtime> s_runtimes {
        { QStringLiteral("uv"), QStringLiteral("uv"),
            { QStringLiteral("uvx"), QStringLiteral("uv") },
            QStringLiteral("https://docs.astral.sh/uv/getting-started/installation/") },
        { QStringLiteral("node"), QStringLiteral("Node.js"),
            { QStringLiteral("npx"), QStringLiteral("node"), QStringLiteral("npm") },
            QStringLiteral("https://nodejs.org/zh-cn/download") },
    };
    return s_runtimes;
}

std::optional<Runtime> runtime_for(const QString& command)
{
    // Both separators are cut, whatever the platform: "C:\node\NPX.CMD" becomes "npx.cmd", then
    // "npx". The whole name has to match, so "node18" gives none.
    QString last = command.section(u'/', -1).section(u'\\', -1).toLower();
    if (last.endsWith(QLatin1String(".exe")) || last.endsWith(QLatin1String(".cmd"))) last.chop(4);
    for (const Runtime& runtime : runtimes())
        if (runtime.commands.contains(last)) return runtime;
    return std::nullopt;
}

void run_in_login_shell(QObject* context, const QString& script, int timeout_ms,
    std::function<void(int code, QString output)> done)
{
    // The process owns itself: a caller that goes away only stops hearing the answer, so the
    // process is never torn down while it runs.
    QPointer<QObject> guard(context);
    auto* process = new QProcess;
    process->setProgram(login_shell());
    // Login and interactive, so the user's profile and rc files both get to set PATH. The extra
    // folders are appended, which lets the user's own entries win.
    process->setArguments({ QStringLiteral("-ilc"),
        QStringLiteral("export PATH=\"$PATH:") + mcp_extra_path() + QStringLiteral("\"; ")
            + script });
    process->setWorkingDirectory(QDir::tempPath());
    process->setProcessChannelMode(QProcess::MergedChannels);
    // A group of its own, so a time-out ends whatever the script started.
    process->setChildProcessModifier([] { ::setsid(); });
    auto output = std::make_shared<QString>();
    auto answered = std::make_shared<bool>(false);
    // The end of the process, a failed start and the time-out all lead here; only the first is
    // answered. Output not yet read is collected before the answer.
    auto finish = [process, output, answered, guard, done](int code) {
        if (*answered) return;
        *answered = true;
        *output += QString::fromUtf8(process->readAll());
        // Deferred because this runs inside the process's own signals. The timer is a child of the
        // process and goes with it.
        process->deleteLater();
        if (guard) done(code, *output);
    };
    QObject::connect(process, &QProcess::readyRead, process,
        [process, output] { *output += QString::fromUtf8(process->readAll()); });
    QObject::connect(
        process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
            // The exit code means nothing after a crash or a signal, so that case answers -1.
            finish(status == QProcess::NormalExit ? code : -1);
        });
    QObject::connect(process, &QProcess::errorOccurred, process,
        [process, output, finish](QProcess::ProcessError error) {
            // Other errors, such as a crash, are followed by finished(); a failed start is not, so
            // it has to be answered here.
            if (error != QProcess::FailedToStart) return;
            *output = process->errorString();
            finish(-1);
        });
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, process, [process, finish] {
        // The negative id addresses the whole group that setsid() made, including what the script
        // started. The test matters: with id 0 the signal would go to this program's own group.
        if (process->processId() > 0) ::kill(-pid_t(process->processId()), SIGKILL);
        finish(-1);
    });
    process->start();
    // A script that asks for input reads end-of-file instead of waiting for the time-out.
    process->closeWriteChannel();
    timer->start(timeout_ms);
}

void has_command(QObject* context, const QString& name, bool fresh, std::function<void(bool)> done)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!fresh) {
        const auto it = cache().find(name);
        // A cached answer calls `done` before has_command() returns, while a new check answers
        // later, so callers must cope with both.
        if (it != cache().end() && now - it->second.at < 20'000) return done(it->second.found);
    }
    // The name is one quoted word: nothing in it reaches the shell as syntax.
    run_in_login_shell(context,
        QStringLiteral("command -v ") + shell_quote(name) + QStringLiteral(" >/dev/null"), 20'000,
        [name, done](int code, const QString&) {
            // A time-out or a shell that failed to start gives -1 and is stored as not found. The
            // age counts from the answer, not from the question.
            cache()[name] = Found { code == 0, QDateTime::currentMSecsSinceEpoch() };
            done(code == 0);
        });
}

void forget_commands()
{
    cache().clear();
}

void install_command(
    QObject* context, const Runtime& runtime, std::function<void(std::optional<QString>)> done)
{
    // Answered at once, while Node.js below may have to wait for a shell to look for Homebrew.
    if (runtime.id == QLatin1String("uv")) return done(QString::fromLatin1(kUvInstall));
    if (runtime.id != QLatin1String("node")) return done(std::nullopt);
    has_command(context, QStringLiteral("brew"), false, [done](bool brew) {
        done(brew ? std::optional(QStringLiteral("brew install node")) : std::nullopt);
    });
}

void install_runtime(QObject* context, const Runtime& runtime, const QString& command,
    std::function<void(std::optional<QString>)> done)
{
    QPointer<QObject> guard(context);
    run_in_login_shell(
        context, command, 600'000, [guard, runtime, done](int code, const QString& output) {
            // Done even after a failure, since a partial install may have changed what is there.
            forget_commands();
            auto why = [code, output] {
                QStringList kept;
                for (const QString& line : output.split(u'\n')) {
                    if (line.trimmed().isEmpty() || is_rc_noise(line)) continue;
                    kept << line;
                }
                // Keeps the last eight useful lines, where the cause tends to be: with 12 kept,
                // mid(4) is used, and with 3 the start is held at 0. With none, only the exit code
                // line remains.
                return (QStringLiteral("退出码 ") + QString::number(code) + u'\n'
                    + kept.mid(std::max<qsizetype>(0, kept.size() - 8)).join(u'\n'))
                    .trimmed();
            };
            if (code != 0 || !guard) return done(why());
            // A new login shell reads any PATH change the installer wrote to the user's startup
            // files. If the command is still not found, the installer's own output is given as the
            // reason, with exit code 0.
            has_command(guard, runtime.commands.value(0), true,
                [done, why](bool found) { done(found ? std::nullopt : std::optional(why())); });
        });
}

} // namespace zrv::ext

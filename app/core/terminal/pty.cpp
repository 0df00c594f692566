#include "app/core/terminal/pty.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace zrv::terminal {

namespace {

constexpr qsizetype kReadChunk = 64 * 1024;

int open_pidfd(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Pidfds of every process whose session is the shell's: its jobs, background ones included.
// A pidfd names one process for good, so a signal sent through it later can never reach
// another process that was given the same pid meanwhile.
std::vector<int> session_pidfds(pid_t sid)
{
    std::vector<int> out;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const pid_t pid = static_cast<pid_t>(name.toInt(&ok));
        if (!ok || pid <= 0 || getsid(pid) != sid) continue;
        const int fd = open_pidfd(pid);
        if (fd < 0) continue;
        // The pid may have been reused between the check and the open: ask again now that
        // the fd pins the process, and make sure it had not ended before the question.
        pollfd ended { fd, POLLIN, 0 };
        if (getsid(pid) == sid && poll(&ended, 1, 0) == 0)
            out.push_back(fd);
        else
            close(fd);
    }
    return out;
}

// Sends the signal through each pidfd and closes them.
void signal_pidfds(const std::vector<int>& fds, int sig)
{
    for (const int fd : fds) {
        syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0U);
        close(fd);
    }
}

} // namespace

Result<std::unique_ptr<Pty>> Pty::start(const PtyStart& start)
{
    // Everything the child needs is built before the fork: it may only call async-signal-safe
    // functions afterwards.
    const QByteArray program = QFile::encodeName(start.program);
    const QByteArray folder = QFile::encodeName(start.folder);
    std::vector<QByteArray> arg_bytes;
    arg_bytes.push_back(program);
    for (const QString& arg : start.arguments)
        arg_bytes.push_back(arg.toLocal8Bit());
    std::vector<QByteArray> env_bytes;
    for (const QString& entry : start.environment)
        env_bytes.push_back(entry.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& arg : arg_bytes)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& entry : env_bytes)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (!folder.isEmpty() && !QFileInfo(start.folder).isDir())
        return Error::make(ErrorKind::NotFound, "没有这个文件夹：" + start.folder.toStdString());

    winsize size {};
    size.ws_col = static_cast<unsigned short>(start.columns);
    size.ws_row = static_cast<unsigned short>(start.rows);

    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return Error::make(ErrorKind::Io, std::string("forkpty: ") + strerror(errno));
    if (pid == 0) {
        // The IDE ignores SIGPIPE and may block signals on its threads: the shell starts with
        // the defaults.
        struct sigaction dfl { };
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig)
            sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        syscall(SYS_close_range, 3U, ~0U, 0U);
        if (!folder.isEmpty() && chdir(folder.constData()) != 0) _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }

    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    const int pidfd = open_pidfd(pid);
    if (pidfd < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(master);
        return Error::make(ErrorKind::Io, std::string("pidfd_open: ") + strerror(errno));
    }
    fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    return std::unique_ptr<Pty>(new Pty(master, pid, pidfd));
}

Pty::Pty(int master, pid_t pid, int pidfd)
    : m_master(master)
    , m_pid(pid)
    , m_pidfd(pidfd)
{
    m_read_notifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(m_read_notifier, &QSocketNotifier::activated, this, &Pty::read_available);
    m_exit_notifier = new QSocketNotifier(pidfd, QSocketNotifier::Read, this);
    connect(m_exit_notifier, &QSocketNotifier::activated, this, &Pty::reap);
    m_write_notifier = new QSocketNotifier(master, QSocketNotifier::Write, this);
    m_write_notifier->setEnabled(false);
    connect(m_write_notifier, &QSocketNotifier::activated, this, &Pty::write_queued);
}

Pty::~Pty()
{
    if (!m_reaped) {
        // Still running: end it and reap it without blocking the event loop for long.
        hang_up();
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_master >= 0) close(m_master);
    if (m_pidfd >= 0) close(m_pidfd);
}

bool Pty::write(const QByteArray& bytes)
{
    if (m_master < 0 || m_eof) return false;
    if (bytes.isEmpty()) return true;
    if (m_queued_bytes + bytes.size() > kMaxQueued) return false;
    m_queue.push_back(bytes);
    m_queued_bytes += bytes.size();
    write_queued();
    return true;
}

void Pty::write_queued()
{
    while (!m_queue.empty() && m_master >= 0) {
        const QByteArray& head = m_queue.front();
        const ssize_t n = ::write(m_master, head.constData() + m_queue_head,
            static_cast<size_t>(head.size() - m_queue_head));
        if (n > 0) {
            m_queue_head += n;
            m_queued_bytes -= n;
            if (m_queue_head == head.size()) {
                m_queue.pop_front();
                m_queue_head = 0;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // The program is not reading: the rest goes when the terminal has room.
            m_write_notifier->setEnabled(true);
            return;
        }
        // The terminal is gone: nothing queued can arrive any more.
        m_queue.clear();
        m_queue_head = 0;
        m_queued_bytes = 0;
        break;
    }
    m_write_notifier->setEnabled(false);
}

void Pty::resize(int columns, int rows)
{
    if (m_master < 0 || columns < 1 || rows < 1) return;
    winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(m_master, TIOCSWINSZ, &size);
}

pid_t Pty::foreground_group() const
{
    return m_master >= 0 ? tcgetpgrp(m_master) : -1;
}

void Pty::hang_up()
{
    if (m_hung_up) return;
    m_hung_up = true;
    const pid_t sid = m_pid;
    const pid_t fg = foreground_group();
    if (fg > 0 && fg != m_pid) kill(-fg, SIGHUP);
    if (!m_reaped) {
        kill(m_pid, SIGHUP);
        kill(m_pid, SIGCONT);
    }
    QTimer::singleShot(1000, [sid] { signal_pidfds(session_pidfds(sid), SIGKILL); });
}

bool Pty::kill_foreground()
{
    const pid_t fg = foreground_group();
    if (fg <= 0 || fg == m_pid || fg == getpgid(m_pid)) return false;
    return kill(-fg, SIGKILL) == 0;
}

void Pty::release()
{
    disconnect(this, &Pty::output, nullptr, nullptr);
    disconnect(this, &Pty::exited, nullptr, nullptr);
    // Left to reap its child; the application owns it meanwhile, so one whose child has not
    // exited when the IDE quits is still ended and reaped, and freed, with the application.
    setParent(QCoreApplication::instance());
    hang_up();
    if (m_reaped)
        deleteLater();
    else
        connect(this, &Pty::exited, this, &QObject::deleteLater);
}

void Pty::read_available()
{
    if (m_eof) return;
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    while (true) {
        const ssize_t n = ::read(m_master, chunk.data(), static_cast<size_t>(kReadChunk));
        if (n > 0) {
            emit output(QByteArray(chunk.constData(), n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        // EIO: every holder of the terminal's other side has gone.
        m_eof = true;
        m_read_notifier->setEnabled(false);
        return;
    }
}

void Pty::reap()
{
    int status = 0;
    const pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == 0) return;
    m_reaped = true;
    m_exit_notifier->setEnabled(false);
    // The shell's last words are already in the master when its status arrives; hand them
    // over before the exit.
    read_available();
    int code = -1;
    if (r == m_pid) {
        if (WIFEXITED(status))
            code = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            code = 128 + WTERMSIG(status);
    }
    emit exited(code);
}

} // namespace zrv::terminal

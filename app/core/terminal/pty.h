#pragma once

#include "engine/base/result.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <sys/types.h>

class QSocketNotifier;

namespace zrv::terminal {

struct PtyStart {
    QString program;
    QStringList arguments; // without the program itself
    QStringList environment; // "NAME=value", the child's whole environment
    QString folder; // working folder
    int columns { 80 };
    int rows { 24 };
};

// One child process on a pseudo-terminal. The master is read in 64 KiB chunks on the event
// loop; input the terminal has no room for waits in a queue that is written as it drains, so
// the event loop never blocks on a program that is not reading. The exit status comes
// through a pidfd, never a SIGCHLD handler. Owned by its session; a Pty dropped while the
// child runs hangs up, reaps the child and deletes itself. UI thread.
class Pty final : public QObject {
    Q_OBJECT
public:
    static Result<std::unique_ptr<Pty>> start(const PtyStart& start);
    ~Pty() override;

    // Input beyond this waiting for the program to read is refused.
    static constexpr qsizetype kMaxQueued = 16 * 1024 * 1024;

    // Writes what the terminal takes now and queues the rest, after anything queued before.
    // False, and nothing written, when the queue would grow beyond kMaxQueued or the
    // terminal is gone.
    [[nodiscard]] bool write(const QByteArray& bytes);
    [[nodiscard]] qsizetype queued() const { return m_queued_bytes; }
    void resize(int columns, int rows);
    // Closes as a terminal window does: SIGHUP to the shell and the terminal's foreground
    // process group, SIGKILL a second later to whatever of the terminal's session is left.
    void hang_up();
    // Ctrl-C that a command ignored: SIGKILL to the terminal's foreground process group unless
    // it is the shell's own group.
    bool kill_foreground();
    // Hands the Pty over to itself: it hangs up, reaps the child and deletes itself.
    void release();

    [[nodiscard]] pid_t pid() const { return m_pid; }
    [[nodiscard]] bool reaped() const { return m_reaped; }
    [[nodiscard]] pid_t foreground_group() const;

signals:
    void output(const QByteArray& bytes);
    // After the output that was waiting in the master has been delivered.
    void exited(int status);

private:
    Pty(int master, pid_t pid, int pidfd);
    void read_available();
    void write_queued();
    void reap();

    int m_master { -1 };
    pid_t m_pid { -1 };
    int m_pidfd { -1 };
    bool m_reaped { false };
    bool m_eof { false };
    bool m_hung_up { false };
    QSocketNotifier* m_read_notifier { nullptr };
    QSocketNotifier* m_exit_notifier { nullptr };
    QSocketNotifier* m_write_notifier { nullptr };
    std::deque<QByteArray> m_queue;
    qsizetype m_queue_head { 0 }; // bytes of the first chunk already written
    qsizetype m_queued_bytes { 0 };
};

} // namespace zrv::terminal

#pragma once

#include "tests/support/x_claim.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zrv::testing {

// An X server (Xvfb) of this process's own, on a display number nobody holds; Qt is pointed at
// it through DISPLAY and the xcb platform. Stopped with the object.
class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool start(const char* screen = "1280x860x24")
    {
        // Numbers 140 to 399, spread by process id, are this helper's alone (XDisplay takes 400
        // to 799 and the window scripts' xvfb-run 1000 and up), and a claim keeps two of its
        // own users off one number.
        for (int attempt = 0; attempt < 40; ++attempt) {
            const int n = 140 + (int(::getpid()) + attempt * 37) % 260;
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
                || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) || !m_claim.claim(n))
                continue;
            if (start_on(n, screen)) return true;
            m_claim.release();
        }
        return false;
    }

    ~XServer() { stop(); }

private:
    // Xvfb on display `n`, once it says it listens (-displayfd writes the number then). A server
    // that ends first lost the number to one started outside the claims; its socket, if one is
    // there, is that other server's, which may go away at any time.
    bool start_on(int n, const char* screen)
    {
        int ready[2];
        if (::pipe(ready) != 0) return false;
        const QByteArray name = QByteArrayLiteral(":") + QByteArray::number(n);
        const QByteArray fd = QByteArray::number(ready[1]);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            // The server ends with the test process however it ends (a sanitizer report or a
            // time-out ends it without running destructors).
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // -noreset: the server stays up as it is when its last client leaves, so a client
            // started at that moment still finds it.
            ::execlp("Xvfb", "Xvfb", name.constData(), "-displayfd", fd.constData(), "-screen", "0",
                screen, "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        if (m_pid < 0) {
            ::close(ready[0]);
            return false;
        }
        // The number arrives once the server listens; end of file means it ended first.
        QByteArray said;
        char buffer[16];
        for (;;) {
            pollfd p { ready[0], POLLIN, 0 };
            if (::poll(&p, 1, 10'000) <= 0) break;
            const ssize_t got = ::read(ready[0], buffer, sizeof buffer);
            if (got <= 0) break;
            said.append(buffer, got);
            if (said.contains('\n')) break;
        }
        ::close(ready[0]);
        if (!said.contains('\n')) {
            stop();
            return false;
        }
        qputenv("DISPLAY", name);
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }

    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

    pid_t m_pid = -1;
    DisplayClaim m_claim; // released after the server has stopped
};

} // namespace zrv::testing

#pragma once

#include "tests/support/x_claim.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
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
        int display = 0;
        for (int n = 140 + ::getpid() % 200;; ++n) {
            if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
                && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
                && m_claim.claim(n)) {
                display = n;
                break;
            }
        }
        const QByteArray name = QByteArrayLiteral(":") + QByteArray::number(display);
        m_pid = ::fork();
        if (m_pid == 0) {
            // -noreset: the server stays up as it is when its last client leaves, so a client
            // started at that moment still finds it.
            ::execlp("Xvfb", "Xvfb", name.constData(), "-screen", "0", screen, "-nolisten", "tcp",
                "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (m_pid < 0) return false;
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
        for (int i = 0; i < 200 && !QFile::exists(socket); ++i)
            ::usleep(25'000);
        if (!QFile::exists(socket)) return false;
        qputenv("DISPLAY", name);
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }

    ~XServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

private:
    pid_t m_pid = -1;
    DisplayClaim m_claim; // released after the server has stopped
};

} // namespace zrv::testing

#pragma once

#include "tests/support/x_claim.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace zrv::testing {

// An X server (Xvfb) for child processes such as the real IDE, on a display number nobody holds;
// it leaves this process's environment alone; X tools run against it through
// `tool`. Stopped with the object.
class XDisplay {
public:
    XDisplay() = default;
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool start(const QString& screen = QStringLiteral("1280x860x24"))
    {
        // Each server gets a display number of its own from a range no other test helper uses,
        // spread by process id. Left to pick the first free number itself (-displayfd alone),
        // servers started at once by parallel tests probe the same low numbers, and one can take
        // another's lock for stale and remove its socket: the IDE then finds no display.
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int n = 400 + (int(::getpid()) * 7 + attempt * 13) % 400;
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
                || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) || !m_claim.claim(n))
                continue;
            if (start_on(n, screen)) return true;
            m_claim.release();
        }
        return false;
    }

    ~XDisplay()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

    // ":N", for DISPLAY.
    [[nodiscard]] const QString& name() const { return m_name; }

    // Runs an X tool on this display; its output, or nothing when it failed (actions such as
    // xdotool clicks are run for their effect alone).
    QByteArray tool(const QString& program, const QStringList& args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_name);
        p.setProcessEnvironment(env);
        p.start(program, args);
        if (!p.waitForFinished(10'000) || p.exitCode() != 0) return {};
        return p.readAllStandardOutput();
    }

    // The whole screen, or a null picture when ImageMagick's `import` failed.
    [[nodiscard]] QImage shot() const
    {
        return QImage::fromData(
            tool(QStringLiteral("import"),
                { QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-") }),
            "PNG");
    }

private:
    // Xvfb on display `n`, waiting until it says it is ready (-displayfd writes the number once
    // it listens); false when it ends first, e.g. because another server holds the number.
    bool start_on(int n, const QString& screen)
    {
        m_process.setProgram(QStringLiteral("Xvfb"));
        m_process.setArguments({ QStringLiteral(":%1").arg(n), QStringLiteral("-displayfd"),
            QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"), screen,
            QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            // Without it the server resets whenever its last client leaves (an X tool, or an
            // IDE that ended), and a client started at that moment finds no display. The
            // pointer then stays where the last client left it.
            QStringLiteral("-noreset") });
        m_process.start();
        if (!m_process.waitForStarted(5000)) return false;
        QByteArray number;
        QElapsedTimer waited;
        waited.start();
        while (!number.contains('\n') && m_process.state() == QProcess::Running
            && waited.elapsed() < 10'000) {
            m_process.waitForReadyRead(100);
            number += m_process.readAllStandardOutput();
        }
        if (!number.contains('\n')) {
            m_process.kill();
            m_process.waitForFinished(5000);
            return false;
        }
        m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return true;
    }

    QProcess m_process;
    QString m_name;
    DisplayClaim m_claim; // released after the server has stopped
};

} // namespace zrv::testing

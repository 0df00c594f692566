#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

namespace zrv::testing {

// An X server (Xvfb) for child processes such as the real IDE: it picks its own display number
// (-displayfd) and leaves this process's environment alone; X tools run against it through
// `tool`. Stopped with the object.
class XDisplay {
public:
    XDisplay() = default;
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool start(const QString& screen = QStringLiteral("1280x860x24"))
    {
        m_process.setProgram(QStringLiteral("Xvfb"));
        m_process.setArguments(
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp") });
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
        m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return number.contains('\n');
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
    QProcess m_process;
    QString m_name;
};

} // namespace zrv::testing

#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace zrv::terminal::testing {

// One QCoreApplication for the whole test binary (gtest_main owns main()).
inline QCoreApplication& core_app()
{
    static int argc = 1;
    static char name[] = "terminal-test";
    static char* argv[] = { name, nullptr };
    if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Every test binary of this folder runs with the application object made before the first
// test, so timers and notifiers made by a test work however the tests are picked.
struct CoreAppEnvironment final : ::testing::Environment {
    void SetUp() override { core_app(); }
};
inline ::testing::Environment* const kCoreAppEnvironment
    = ::testing::AddGlobalTestEnvironment(new CoreAppEnvironment);

// Runs the event loop until `done` holds or the limit passes; returns `done()`.
inline bool spin_until(const std::function<bool()>& done, int limit_ms = 10000)
{
    core_app();
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return done();
}

inline void spin_for(int ms)
{
    QElapsedTimer timer;
    timer.start();
    spin_until([&] { return timer.elapsed() >= ms; }, ms + 100);
}

inline void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

inline QByteArray read_file(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The marks the shell integration prints: before a command runs, and at each prompt with the
// status of the last command.
inline const QString kRun = QStringLiteral("\x1b]777;tb-run\x07");
inline QString prompt_mark(const QString& status)
{
    return QStringLiteral("\x1b]777;tb;") + status + QChar(7);
}
inline QString prompt_mark(int status)
{
    return prompt_mark(QString::number(status));
}

} // namespace zrv::terminal::testing

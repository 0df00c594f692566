#pragma once

#include <QApplication>
#include <QElapsedTimer>

#include <functional>

namespace zrv::testing {

// One QApplication for the whole test binary (gtest_main owns main()).
inline QApplication& qt_app()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = { name, nullptr };
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop until `done` holds or the limit passes; returns `done()`.
inline bool spin_until(const std::function<bool()>& done, int limit_ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit_ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace zrv::testing

/*
 * Shares one QApplication among the tests of a process and pumps its events by hand, so that a
 * test can wait for asynchronous results.
 */
#pragma once

#include <QApplication>
#include <QElapsedTimer>

#include <functional>

namespace zrv::testing {

inline QApplication& qt_app()
{
    // QApplication keeps references to argc and argv, so both must live as long as it does.
    static int argc = 1;
    static char name[] = "ui_test";
    static char* argv[] = { name, nullptr };
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

inline bool spin_until(const std::function<bool()>& done, int limit_ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit_ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace zrv::testing

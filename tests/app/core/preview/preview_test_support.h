#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace zrv::preview::test {

// One application object for the whole test binary.
inline QCoreApplication& core_app()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = { name, nullptr };
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs the event loop until done holds or the limit passes; returns done().
inline bool spin_until(const std::function<bool()>& done, int limit_ms = 5000)
{
    core_app();
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

inline QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace zrv::preview::test

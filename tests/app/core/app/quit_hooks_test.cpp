#include "app/core/app/quit_hooks.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace zrv::app {
namespace {

QCoreApplication& core_app()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* app
        = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}

// Hooks run in order, one at a time; a hook that never finishes holds the quit only for its
// time limit; a removed hook does not run.
TEST(QuitHooks, RunInOrderEachWithinItsLimit)
{
    core_app();
    QuitHooks& hooks = QuitHooks::instance();
    std::vector<int> ran;
    const int first = hooks.add([&](std::function<void()> done) {
        ran.push_back(1);
        QTimer::singleShot(10, done);
    });
    const int stuck = hooks.add([&](std::function<void()>) { ran.push_back(2); });
    const int removed = hooks.add([&](std::function<void()> done) {
        ran.push_back(9);
        done();
    });
    const int last = hooks.add([&](std::function<void()> done) {
        ran.push_back(3);
        done();
        done(); // a second call changes nothing
    });
    hooks.remove(removed);
    int finished = 0;
    QElapsedTimer timer;
    timer.start();
    hooks.run_all([&] { ++finished; }, 200);
    while (!finished && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(ran, (std::vector<int> { 1, 2, 3 }));
    EXPECT_GE(timer.elapsed(), 200);
    // The stuck hook's late timers and the last hook's extra call do not run anything again.
    const qint64 until = timer.elapsed() + 500;
    while (timer.elapsed() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(finished, 1);
    for (int id : { first, stuck, last })
        hooks.remove(id);
    EXPECT_EQ(hooks.count(), 0u);
}

} // namespace
} // namespace zrv::app

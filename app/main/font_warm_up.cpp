#include "app/main/font_warm_up.h"

#include "engine/base/thread.h"

#include <fontconfig/fontconfig.h>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QString>

#include <thread>
#include <utility>
#include <vector>

namespace zrv::app {

namespace {

enum class Fill { Idle, Running, Done };

// Joined at the latest when the process's statics go, so an early exit never leaves a
// thread running (or a joinable std::thread behind, which would terminate the process).
// The threads are started, joined and waited for on the UI thread, which alone reads the
// fill's stage and its waiters.
struct Loader {
    std::thread load;
    std::thread fill;
    Fill stage = Fill::Idle;
    std::vector<std::function<void()>> waiters;
    ~Loader()
    {
        if (load.joinable()) load.join();
        if (fill.joinable()) fill.join();
    }
};

Loader& loader()
{
    static Loader s_loader;
    return s_loader;
}

void on_filled()
{
    Loader& l = loader();
    l.stage = Fill::Done;
    for (auto& done : std::exchange(l.waiters, {}))
        done();
}

} // namespace

void FontWarmUp::start()
{
    Loader& l = loader();
    if (l.load.joinable() || l.fill.joinable()) return;
    l.load = std::thread([] {
        set_current_thread_name("zorv-fontinit");
        (void)FcInit();
    });
}

void FontWarmUp::fill_database(std::function<void()> after_listing)
{
    Loader& l = loader();
    if (l.stage == Fill::Running) return;
    if (l.fill.joinable()) l.fill.join();
    l.stage = Fill::Running;
    // Some platforms make their font database object on its first request, without a lock:
    // made here, on the UI thread, before the other thread asks for it. Lists nothing.
    (void)QFontDatabase::isPrivateFamily(QString());
    l.fill = std::thread([load = std::move(l.load), after = std::move(after_listing)]() mutable {
        set_current_thread_name("zorv-fontlist");
        if (load.joinable()) load.join();
        (void)QFontDatabase::families();
        if (after) after();
        QMetaObject::invokeMethod(qApp, &on_filled, Qt::QueuedConnection);
    });
}

void FontWarmUp::when_filled(std::function<void()> done)
{
    Loader& l = loader();
    if (l.stage == Fill::Idle) fill_database();
    if (l.stage == Fill::Done)
        QMetaObject::invokeMethod(qApp, std::move(done), Qt::QueuedConnection);
    else
        l.waiters.push_back(std::move(done));
}

void FontWarmUp::wait()
{
    Loader& l = loader();
    if (l.load.joinable()) l.load.join();
    if (l.fill.joinable()) l.fill.join();
    // The listing's report may never be delivered once the application goes; the database
    // of another application object is listed anew.
    l.stage = Fill::Idle;
    l.waiters.clear();
}

} // namespace zrv::app

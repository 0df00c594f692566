#include "app/main/font_warm_up.h"

#include "engine/base/thread.h"

#include <fontconfig/fontconfig.h>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QString>

#include <thread>

namespace zrv::app {

namespace {

// Joined at the latest when the process's statics go, so an early exit never leaves a
// thread running (or a joinable std::thread behind, which would terminate the process).
struct Loader {
    std::thread load;
    std::thread fill;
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

void FontWarmUp::fill_database(std::function<void()> done)
{
    Loader& l = loader();
    if (l.fill.joinable()) l.fill.join();
    // Some platforms make their font database object on its first request, without a lock:
    // made here, on the UI thread, before the other thread asks for it. Lists nothing.
    (void)QFontDatabase::isPrivateFamily(QString());
    l.fill = std::thread([load = std::move(l.load), done = std::move(done)]() mutable {
        set_current_thread_name("zorv-fontlist");
        if (load.joinable()) load.join();
        (void)QFontDatabase::families();
        QMetaObject::invokeMethod(qApp, std::move(done), Qt::QueuedConnection);
    });
}

void FontWarmUp::wait()
{
    Loader& l = loader();
    if (l.load.joinable()) l.load.join();
    if (l.fill.joinable()) l.fill.join();
}

} // namespace zrv::app

#include "app/main/font_warm_up.h"
#include "app/main/start_font_matches.h"

#include "engine/base/thread.h"

#include <fontconfig/fontconfig.h>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QStandardPaths>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zrv::app {

namespace {

enum class Fill { Idle, Running, Done };

// The load's thread goes on to list the fonts itself once the application object exists
// (usually before the load is over), so the listing starts the moment the load ends instead
// of after another thread has woken up to it, which on a busy machine took milliseconds.
// Joined at the latest when the process's statics go, so an early exit never leaves a
// thread running (or a joinable std::thread behind, which would terminate the process).
// The thread is started, joined and waited for on the UI thread, which alone reads the
// fill's stage and its waiters; the hand-over is under the lock.
struct Loader {
    std::thread thread;
    std::thread beside;
    std::thread matches;
    Fill stage = Fill::Idle;
    std::vector<std::function<void()>> waiters;

    std::mutex lock;
    std::condition_variable handed;
    // The load's thread waits for the hand-over: list (with what to run after), or end.
    bool awaiting = false;
    bool list = false;
    bool cancel = false;
    std::function<void()> after;

    void stop()
    {
        {
            std::lock_guard guard(lock);
            cancel = true;
        }
        handed.notify_all();
        if (thread.joinable()) thread.join();
        if (beside.joinable()) beside.join();
        if (matches.joinable()) matches.join();
        awaiting = list = cancel = false;
        after = nullptr;
    }
    ~Loader() { stop(); }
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

void list_fonts(const std::function<void()>& after)
{
    set_current_thread_name("zorv-fontlist");
    (void)QFontDatabase::families();
    if (after) after();
    QMetaObject::invokeMethod(qApp, &on_filled, Qt::QueuedConnection);
}

} // namespace

void FontWarmUp::start(std::function<void()> beside_listing)
{
    Loader& l = loader();
    if (l.thread.joinable()) return;
    l.awaiting = true;
    StartFontMatches::set_store(
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString()
        + "/tobrin-ide/start-font-matches");
    l.thread = std::thread([beside = std::move(beside_listing)]() mutable {
        set_current_thread_name("zorv-fontinit");
        (void)FcInit();
        Loader& l = loader();
        std::function<void()> after;
        {
            std::unique_lock guard(l.lock);
            // Set before this thread can end, so stop() finds it once this thread is joined.
            if (beside) {
                l.beside = std::thread([run = std::move(beside)] {
                    set_current_thread_name("zorv-fontfind");
                    run();
                });
            }
            // The first screen's faces, which the UI thread needs once the listing is over.
            l.matches = std::thread([] {
                set_current_thread_name("zorv-fontmatch");
                StartFontMatches::prepare();
            });
            l.handed.wait(guard, [&l] { return l.list || l.cancel; });
            l.awaiting = false;
            if (!l.list) return;
            after = std::move(l.after);
        }
        list_fonts(after);
    });
}

void FontWarmUp::fill_database(std::function<void()> after_listing)
{
    Loader& l = loader();
    if (l.stage == Fill::Running) return;
    l.stage = Fill::Running;
    // Some platforms make their font database object on its first request, without a lock:
    // made here, on the UI thread, before the other thread asks for it. Lists nothing.
    (void)QFontDatabase::isPrivateFamily(QString());
    {
        std::lock_guard guard(l.lock);
        if (l.awaiting) {
            l.list = true;
            l.after = std::move(after_listing);
            l.handed.notify_all();
            return;
        }
    }
    // No load waiting (never started, or a listing for an earlier application object).
    if (l.thread.joinable()) l.thread.join();
    l.thread = std::thread([after = std::move(after_listing)] { list_fonts(after); });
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
    l.stop();
    // The listing's report may never be delivered once the application goes; the database
    // of another application object is listed anew.
    l.stage = Fill::Idle;
    l.waiters.clear();
}

} // namespace zrv::app

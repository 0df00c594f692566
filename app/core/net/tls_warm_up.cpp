#include "app/core/net/tls_warm_up.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSslConfiguration>
#include <QThreadPool>

#include <utility>
#include <vector>

namespace zrv::cloud {

namespace {

enum class Stage { Idle, Loading, Loaded };

struct Waiter {
    QPointer<QObject> context;
    std::function<void()> done;
};

// Touched on the UI thread only: the pool thread reports back through the event loop.
Stage s_stage = Stage::Idle;
std::vector<Waiter>& waiters()
{
    static std::vector<Waiter> s_waiters;
    return s_waiters;
}

void on_loaded()
{
    s_stage = Stage::Loaded;
    // Taken out first: a waiter may ask again, and then runs at once.
    std::vector<Waiter> ready = std::exchange(waiters(), {});
    for (Waiter& w : ready) {
        if (w.context) w.done();
    }
}

} // namespace

void TlsWarmUp::when_loaded(QObject* context, std::function<void()> done)
{
    if (s_stage == Stage::Loaded) {
        done();
        return;
    }
    waiters().push_back({ context, std::move(done) });
    if (s_stage == Stage::Loading) return;
    s_stage = Stage::Loading;
    QThreadPool::globalInstance()->start([] {
        (void)QSslConfiguration::defaultConfiguration();
        // The application waits for the pool's tasks as it goes, once it is no longer the
        // instance: there is nobody left to tell.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &on_loaded, Qt::QueuedConnection);
    });
}

bool TlsWarmUp::loaded()
{
    return s_stage == Stage::Loaded;
}

} // namespace zrv::cloud

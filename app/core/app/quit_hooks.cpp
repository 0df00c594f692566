#include "app/core/app/quit_hooks.h"

#include <QCoreApplication>
#include <QTimer>

#include <memory>

namespace zrv::app {

QuitHooks& QuitHooks::instance()
{
    static QuitHooks* hooks = new QuitHooks;
    return *hooks;
}

int QuitHooks::add(Hook hook)
{
    m_hooks[++m_next] = std::move(hook);
    return m_next;
}

void QuitHooks::remove(int id)
{
    m_hooks.erase(id);
}

void QuitHooks::run_all(std::function<void()> done, int limit_ms)
{
    run_from(0, std::move(done), limit_ms);
}

void QuitHooks::run_from(int after_id, std::function<void()> done, int limit_ms)
{
    auto it = m_hooks.upper_bound(after_id);
    if (it == m_hooks.end()) {
        if (done) done();
        return;
    }
    const int id = it->first;
    Hook hook = it->second;
    // Whichever comes first, the hook's end or its time limit, moves on; the other is ignored.
    auto finished = std::make_shared<bool>(false);
    auto next = [this, id, done, limit_ms, finished] {
        if (*finished) return;
        *finished = true;
        run_from(id, done, limit_ms);
    };
    QTimer::singleShot(limit_ms, QCoreApplication::instance(), next);
    hook(next);
}

} // namespace zrv::app

#include "plugin/main_queue.h"

namespace zrv::plugin {

MainQueue& MainQueue::instance()
{
    // Never destroyed: host threads that outlive the UI may still post (the work then never
    // runs, as the event loop is gone).
    static MainQueue* queue = new MainQueue();
    return *queue;
}

void MainQueue::post(std::function<void()> work)
{
    std::lock_guard lock(m_mutex);
    m_work.push_back(std::move(work));
    if (m_wake_pending) return;
    m_wake_pending = true;
    QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void MainQueue::drain()
{
    std::deque<std::function<void()>> work;
    {
        std::lock_guard lock(m_mutex);
        work.swap(m_work);
        m_wake_pending = false;
    }
    for (auto& w : work) {
        w();
        w = nullptr; // captures go here, before the next piece of work runs
    }
}

} // namespace zrv::plugin

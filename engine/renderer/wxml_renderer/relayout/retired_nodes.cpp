#include "engine/renderer/wxml_renderer/relayout/retired_nodes.h"

#include "engine/base/thread.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace zrv::wxml_renderer::relayout {

namespace {

// One per process, made on first use and never destroyed: the thread is detached and lives
// until the process ends, so its queue must outlive every static destructor.
struct Retirer {
    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable all_freed;
    std::deque<wxml::NodeVec> waiting;
    bool freeing = false;

    void run()
    {
        set_current_thread_name("zorv-retire");
        std::unique_lock lock(mutex);
        for (;;) {
            work_ready.wait(lock, [&] { return !waiting.empty(); });
            wxml::NodeVec next = std::move(waiting.front());
            waiting.pop_front();
            freeing = true;
            lock.unlock();
            // Freeing recurses once per nesting level, as deep as the engine thread's build.
            next = {};
            lock.lock();
            freeing = false;
            if (waiting.empty()) all_freed.notify_all();
        }
    }
};

// Null when the thread cannot be made.
Retirer* retirer()
{
    static Retirer* const made = [] {
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) return static_cast<Retirer*>(nullptr);
        auto* r = new Retirer;
        pthread_t thread {};
        int rc = pthread_attr_setstacksize(&attr, kEngineThreadStackSize);
        if (rc == 0)
            rc = pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                    static_cast<Retirer*>(arg)->run();
                    return nullptr;
                },
                r);
        pthread_attr_destroy(&attr);
        if (rc != 0) {
            delete r;
            return static_cast<Retirer*>(nullptr);
        }
        pthread_detach(thread);
        return r;
    }();
    return made;
}

} // namespace

void free_in_background(wxml::NodeVec nodes)
{
    if (nodes.empty()) return;
    Retirer* r = retirer();
    if (!r) return;
    bool handed = false;
    {
        std::lock_guard lock(r->mutex);
        if (r->waiting.size() < kMaxWaiting) {
            r->waiting.push_back(std::move(nodes));
            handed = true;
        }
    }
    // Not handed over: freed here, outside the lock.
    if (handed) r->work_ready.notify_one();
}

void wait_until_freed_for_testing()
{
    Retirer* r = retirer();
    if (!r) return;
    std::unique_lock lock(r->mutex);
    r->all_freed.wait(lock, [&] { return r->waiting.empty() && !r->freeing; });
}

} // namespace zrv::wxml_renderer::relayout

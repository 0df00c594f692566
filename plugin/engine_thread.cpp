/*
 * Runs queued tasks in order on one pthread that has a chosen stack size. Tasks enter through
 * post_to(), reached from post(), a Poster or perform_sync(), and the loop built in the
 * constructor takes them out one at a time. Loop and owner share the Shared block, whose mutex
 * guards the queue and both flags. stop() sets stopping, the loop drains the queue and sets ended,
 * and stop() then joins the thread or, past its limit, detaches it.
 */
#include "plugin/engine_thread.h"

#include "engine/base/assert.h"
#include "engine/base/thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace zrv::plugin {

// Lives as long as the thread or its owner, whichever is longer, so a detached thread keeps
// its queue.
struct EngineThread::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended_signal;
    std::deque<Task> tasks;
    bool stopping = false;
    bool ended = false;
};

namespace {

void* run_thread_body(void* arg)
{
    // Frees the function object when the loop returns, and with it the thread's reference to
    // Shared.
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return nullptr;
}

} // namespace

EngineThread::EngineThread(std::string name)
    : m_shared(std::make_shared<Shared>())
{
    // Captures the shared block and not `this`, because a detached thread goes on after the
    // EngineThread object is gone.
    auto body = std::make_unique<std::function<void()>>([shared = m_shared,
                                                            name = std::move(name)] {
        set_current_thread_name(name);
        for (;;) {
            Task task;
            {
                std::unique_lock lock(shared->mutex);
                shared->wake.wait(lock, [&] { return shared->stopping || !shared->tasks.empty(); });
                if (shared->tasks.empty()) break; // stopping and drained
                task = std::move(shared->tasks.front());
                shared->tasks.pop_front();
            }
            task();
            // The task's captures (possibly the last reference to an engine's host) go here,
            // on this thread, not under the lock.
            task = nullptr;
        }
        std::lock_guard lock(shared->mutex);
        shared->ended = true;
        shared->ended_signal.notify_all();
    });
    pthread_attr_t attr;
    ZRV_VERIFY(pthread_attr_init(&attr) == 0);
    // A system that refuses the larger stack still gets a thread, with its default stack.
    if (pthread_attr_setstacksize(&attr, kEngineThreadStackSize) != 0
        || pthread_create(&m_thread, &attr, run_thread_body, body.get()) != 0)
        ZRV_VERIFY(pthread_create(&m_thread, nullptr, run_thread_body, body.get()) == 0);
    pthread_attr_destroy(&attr);
    body.release(); // the thread owns it now
    m_joinable = true;
}

EngineThread::~EngineThread()
{
    if (m_joinable) stop(std::chrono::milliseconds(1000));
}

bool EngineThread::post_to(Shared& shared, Task task)
{
    {
        // Check and push happen under one lock, so no task can enter the queue after the loop has
        // seen it empty with stopping set.
        std::lock_guard lock(shared.mutex);
        if (shared.stopping) return false;
        shared.tasks.push_back(std::move(task));
    }
    shared.wake.notify_one();
    return true;
}

bool EngineThread::post(Task task)
{
    return post_to(*m_shared, std::move(task));
}

EngineThread::Poster EngineThread::poster() const
{
    return [shared = m_shared](Task task) { return post_to(*shared, std::move(task)); };
}

bool EngineThread::perform_sync(Task task, std::chrono::milliseconds limit)
{
    struct Done {
        std::mutex mutex;
        std::condition_variable signal;
        bool done = false;
    };
    // Shared with the task: after a time-out this call has returned, yet the task still locks the
    // mutex and sets the flag.
    auto done = std::make_shared<Done>();
    const bool queued = post([done, task = std::move(task)] {
        task();
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->signal.notify_all();
    });
    if (!queued) return false;
    std::unique_lock lock(done->mutex);
    // The predicate also covers a task that finished before the wait began, whose notification
    // nobody heard.
    return done->signal.wait_for(lock, limit, [&] { return done->done; });
}

bool EngineThread::stop(std::chrono::milliseconds limit)
{
    if (!m_joinable) return true;
    bool ended = false;
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->wake.notify_all();
        // The wait gives up the mutex, which the loop needs to drain the queue and set ended.
        ended = m_shared->ended_signal.wait_for(lock, limit, [&] { return m_shared->ended; });
    }
    if (ended)
        pthread_join(m_thread, nullptr);
    else
        pthread_detach(m_thread);
    m_joinable = false;
    return ended;
}

} // namespace zrv::plugin

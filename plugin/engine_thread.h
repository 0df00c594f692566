#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <pthread.h>

namespace zrv::plugin {

// A thread that runs queued tasks one at a time, in order: the thread every call into one
// engine is made on. It has the stack every engine thread gets (kEngineThreadStackSize), which
// the engine's nesting caps are measured against; a std::thread cannot be given one. Owned by
// one host on the UI thread; post() may be called from any thread, perform_sync() from any
// but the engine thread.
//
// Ending never loses work: stop() lets the thread run everything queued before it (the
// engine's destroy included) and only then end. The owner waits a bounded time for that and
// never destroys a thread that is still running: a thread that has not finished is detached
// and ends on its own once its queue is empty.
class EngineThread {
public:
    using Task = std::function<void()>;
    // Queues a task like post(); holds the queue, not the thread, so it may outlive both the
    // EngineThread object and the thread.
    using Poster = std::function<bool(Task)>;

    explicit EngineThread(std::string name);
    ~EngineThread();

    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    // Queues a task; false (and the task dropped) once stop() was called.
    bool post(Task);

    [[nodiscard]] Poster poster() const;

    // Queues `task` and waits until it ran or `limit` passed. True when it ran in time; after
    // a time-out it still runs whenever the thread gets to it.
    bool perform_sync(Task task, std::chrono::milliseconds limit);

    // Refuses further tasks and lets the thread end after the queued ones. Waits at most
    // `limit` for that; true when the thread has ended (it is joined), false when it was
    // still busy (it is detached and finishes alone).
    bool stop(std::chrono::milliseconds limit);

private:
    struct Shared;
    static bool post_to(Shared&, Task);

    std::shared_ptr<Shared> m_shared;
    pthread_t m_thread {};
    bool m_joinable = false;
};

} // namespace zrv::plugin

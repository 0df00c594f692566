#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

namespace zrv::plugin {

// Work handed from the hosts' threads to the UI thread, run there in the order it was posted.
// The hand-over goes through our own locked queue; Qt only carries a wake-up that holds
// nothing, so the hand-over is plain to the thread checkers too. One per process, made on
// the UI thread by the first host and kept until exit; post() from any thread.
class MainQueue : public QObject {
    Q_OBJECT
public:
    static MainQueue& instance();

    void post(std::function<void()> work);

private:
    MainQueue() = default;
    Q_INVOKABLE void drain();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_work;
    bool m_wake_pending = false;
};

// Replies, notifications and events go to the UI thread through the queue, which outlives
// every host; what they touch they check there.
inline void post_main(std::function<void()> work)
{
    MainQueue::instance().post(std::move(work));
}

} // namespace zrv::plugin

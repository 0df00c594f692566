#include "plugin/display_link.h"

#include "engine/base/thread.h"

#include <QGuiApplication>
#include <QScreen>

namespace zrv::plugin {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::nanoseconds period_of(double hz)
{
    if (!(hz > 0)) hz = 60;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / hz));
}

} // namespace

DisplayLink::DisplayLink(double hz, Handler handler)
    : m_period(period_of(hz))
    , m_handler(std::move(handler))
{
    m_thread = std::thread([this] { run(); });
}

DisplayLink::~DisplayLink()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    // The last owner may be a task that the handler queued; it never runs on this thread,
    // but a thread cannot join itself, so that case lets it end alone.
    if (std::this_thread::get_id() == m_thread.get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void DisplayLink::start()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_running) return;
        m_running = true;
    }
    m_wake.notify_all();
}

void DisplayLink::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_running) return;
        m_running = false;
    }
    m_wake.notify_all();
}

bool DisplayLink::running() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void DisplayLink::run()
{
    set_current_thread_name("zorv-link");
    std::unique_lock lock(m_mutex);
    Clock::time_point deadline {};
    bool fresh = true;
    for (;;) {
        m_wake.wait(lock, [&] { return m_quit || m_running; });
        if (m_quit) return;
        const Clock::time_point now = Clock::now();
        if (fresh || now - deadline > m_period) deadline = now;
        deadline += m_period;
        fresh = false;
        // Sleeps to the deadline; a stop or the end wakes it early.
        if (m_wake.wait_until(lock, deadline, [&] { return m_quit || !m_running; })) {
            if (m_quit) return;
            fresh = true; // stopped: the next start begins a new run of deadlines
            continue;
        }
        const auto ms
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.time_since_epoch());
        lock.unlock();
        m_handler(static_cast<std::uint64_t>(ms.count()));
        lock.lock();
    }
}

double DisplayLink::screen_rate()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double hz = screen ? screen->refreshRate() : 0.0;
    return hz > 0 ? hz : 60.0;
}

TickSourceFactory DisplayLink::for_screen()
{
    return [](TickSource::Handler handler) -> std::unique_ptr<TickSource> {
        return std::make_unique<DisplayLink>(screen_rate(), std::move(handler));
    };
}

} // namespace zrv::plugin

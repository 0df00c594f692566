#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zrv::plugin {

// What drives an engine's ticks: once started, calls its handler once per display refresh
// with the refresh's time in milliseconds of the steady clock, until stopped. start() and
// stop() may be called from any thread; the handler runs on the source's own thread and must
// only record the time and queue work.
class TickSource {
public:
    using Handler = std::function<void(std::uint64_t ms)>;

    virtual ~TickSource() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool running() const = 0;
};

// Makes the tick source of a host around the handler. May give null: the host then never
// ticks.
using TickSourceFactory = std::function<std::unique_ptr<TickSource>(TickSource::Handler)>;

// Our display link: a thread "zorv-link" that wakes on steady-clock deadlines at the screen's
// refresh rate while started and sleeps on a condition while stopped. The deadlines follow
// each other a period apart; after a stop, or when the thread fell more than a period
// behind, they restart one period from now rather than firing the missed ones.
class DisplayLink final : public TickSource {
public:
    // `hz` not above 0 (a screen that does not say) counts as 60.
    DisplayLink(double hz, Handler);
    ~DisplayLink() override;

    void start() override;
    void stop() override;
    [[nodiscard]] bool running() const override;

    [[nodiscard]] std::chrono::nanoseconds period() const { return m_period; }

    // The rate of the primary screen, 60 when there is none or it says 0. UI thread.
    [[nodiscard]] static double screen_rate();
    // A factory making display links at the primary screen's rate, read when it is called.
    [[nodiscard]] static TickSourceFactory for_screen();

private:
    void run();

    const std::chrono::nanoseconds m_period;
    const Handler m_handler;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_running = false;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace zrv::plugin

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

// A queue between two threads: one side sends, the other takes, waiting when it wants to. The
// bytes of what is queued are counted against a cap; a send beyond it is refused, so a side
// that never takes cannot make the other grow without bound. A taker that expects an answer
// soon may watch the queue for a moment before it sleeps: a thread put to sleep and woken
// again costs far more than the wait itself when messages come back and forth. Any thread.
namespace zrv::game::worker {

template <typename T> class Channel {
public:
    explicit Channel(uint64_t cap_bytes)
        : m_cap(cap_bytes)
    {
    }

    enum class Sent { Ok, Full, Closed };
    Sent send(T item, uint64_t bytes = 0)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_closed) return Sent::Closed;
            if (bytes > 0 && m_bytes + bytes > m_cap) return Sent::Full;
            m_bytes += bytes;
            m_items.emplace_back(std::move(item), bytes);
            m_count.store(m_items.size(), std::memory_order_release);
        }
        m_ready.notify_one();
        return Sent::Ok;
    }

    std::optional<T> try_take()
    {
        std::lock_guard lock(m_mutex);
        return pop();
    }

    struct Taken {
        std::optional<T> item;
        bool closed { false };
    };
    // The next item, waiting without limit or at most `limit`; no item and not closed when the
    // wait ran out. For the first `watch` of the wait (at most `limit`) the queue is watched
    // without sleeping.
    Taken wait(std::optional<std::chrono::milliseconds> limit,
        std::chrono::microseconds watch = std::chrono::microseconds(0))
    {
        if (watch.count() > 0) {
            if (limit && *limit < watch) watch = *limit;
            const auto until = std::chrono::steady_clock::now() + watch;
            while (m_count.load(std::memory_order_acquire) == 0
                && !m_closed_seen.load(std::memory_order_acquire)
                && std::chrono::steady_clock::now() < until)
                pause();
        }
        std::unique_lock lock(m_mutex);
        auto ready = [this] { return m_closed || !m_items.empty(); };
        if (limit)
            m_ready.wait_for(lock, *limit, ready);
        else
            m_ready.wait(lock, ready);
        Taken taken;
        taken.item = pop();
        taken.closed = !taken.item && m_closed;
        return taken;
    }

    void close()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            m_closed_seen.store(true, std::memory_order_release);
        }
        m_ready.notify_all();
    }

    [[nodiscard]] bool empty() const
    {
        std::lock_guard lock(m_mutex);
        return m_items.empty();
    }

private:
    static void pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    std::optional<T> pop()
    {
        if (m_items.empty()) return std::nullopt;
        auto [item, bytes] = std::move(m_items.front());
        m_items.pop_front();
        m_count.store(m_items.size(), std::memory_order_release);
        m_bytes -= bytes;
        return std::move(item);
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::pair<T, uint64_t>> m_items;
    uint64_t m_bytes { 0 };
    uint64_t m_cap;
    bool m_closed { false };
    // What the watching taker reads without the lock: the queue's length and the close.
    std::atomic<size_t> m_count { 0 };
    std::atomic<bool> m_closed_seen { false };
};

} // namespace zrv::game::worker

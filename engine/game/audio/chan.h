/*
 * Passes values between threads through one State that make() shares between a Sender and a
 * Receiver. Copies of the Sender append to the same queue, and the Receiver takes from its front,
 * so items leave in the order they were queued. Destroying the Receiver clears a flag under the
 * same mutex, and later sends are refused.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// An unbounded multi-producer channel with one receiver, for results that short-lived helper
// threads hand back to the engine thread. A send fails once the receiver is gone.
namespace zrv::game::audio::chan {

template <typename T> struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    bool receiver_alive { true };
};

template <typename T> class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<State<T>> s)
        : m_state(std::move(s))
    {
    }
    // False when the receiving end is gone (the item is dropped).
    bool send(T item) const
    {
        if (!m_state) return false;
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->receiver_alive) return false;
            m_state->items.push_back(std::move(item));
        }
        // Signalled after the lock's scope has closed, so the woken receiver does not run straight
        // into a mutex still held here.
        m_state->ready.notify_one();
        return true;
    }

private:
    std::shared_ptr<State<T>> m_state;
};

template <typename T> class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<State<T>> s)
        : m_state(std::move(s))
    {
    }
    // The moved-from receiver is left with a null state, so its destructor does not close the
    // channel.
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept
    {
        close();
        m_state = std::move(other.m_state);
        return *this;
    }
    ~Receiver() { close(); }

    std::optional<T> try_recv() { return recv_for(std::chrono::milliseconds(0)); }
    std::optional<T> recv_for(std::chrono::milliseconds wait)
    {
        if (!m_state) return std::nullopt;
        std::unique_lock lock(m_state->mutex);
        // The predicate handles items queued before the wait and spurious wake-ups. A zero or
        // negative wait skips this and just polls.
        if (wait.count() > 0)
            m_state->ready.wait_for(lock, wait, [&] { return !m_state->items.empty(); });
        if (m_state->items.empty()) return std::nullopt;
        T item = std::move(m_state->items.front());
        m_state->items.pop_front();
        return item;
    }

private:
    void close()
    {
        if (!m_state) return;
        std::lock_guard lock(m_state->mutex);
        m_state->receiver_alive = false;
    }
    std::shared_ptr<State<T>> m_state;
};

template <typename T> std::pair<Sender<T>, Receiver<T>> make()
{
    auto s = std::make_shared<State<T>>();
    return { Sender<T>(s), Receiver<T>(s) };
}

} // namespace zrv::game::audio::chan

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Fixed-size single-producer single-consumer rings between the engine thread and the audio
// thread. Storage is allocated once when the ring is made; push and pop never allocate, block
// or spin. Exactly one thread uses each end.
namespace zrv::game::audio::ring {

template <typename T> struct Inner {
    explicit Inner(std::size_t n)
        : slots(n)
        , capacity(n)
    {
    }
    std::vector<std::optional<T>> slots;
    std::size_t capacity;
    alignas(64) std::atomic<std::uint64_t> head { 0 };
    alignas(64) std::atomic<std::uint64_t> tail { 0 };
};

template <typename T> class Producer {
public:
    Producer() = default;
    explicit Producer(std::shared_ptr<Inner<T>> inner)
        : m_inner(std::move(inner))
    {
    }
    // Puts the item, or hands it back when the ring is full.
    std::optional<T> push(T item)
    {
        Inner<T>& r = *m_inner;
        const std::uint64_t head = r.head.load(std::memory_order_acquire);
        const std::uint64_t tail = r.tail.load(std::memory_order_relaxed);
        if (tail - head >= r.capacity) return std::optional<T>(std::move(item));
        r.slots[tail % r.capacity].emplace(std::move(item));
        r.tail.store(tail + 1, std::memory_order_seq_cst);
        return std::nullopt;
    }
    [[nodiscard]] bool full() const
    {
        const Inner<T>& r = *m_inner;
        return r.tail.load(std::memory_order_relaxed) - r.head.load(std::memory_order_acquire)
            >= r.capacity;
    }
    [[nodiscard]] std::size_t capacity() const { return m_inner->capacity; }
    [[nodiscard]] bool valid() const { return m_inner != nullptr; }

private:
    std::shared_ptr<Inner<T>> m_inner;
};

template <typename T> class Consumer {
public:
    Consumer() = default;
    explicit Consumer(std::shared_ptr<Inner<T>> inner)
        : m_inner(std::move(inner))
    {
    }
    // The oldest item, or none when the ring is empty.
    std::optional<T> pop()
    {
        Inner<T>& r = *m_inner;
        const std::uint64_t tail = r.tail.load(std::memory_order_acquire);
        const std::uint64_t head = r.head.load(std::memory_order_relaxed);
        if (tail == head) return std::nullopt;
        std::optional<T>& cell = r.slots[head % r.capacity];
        std::optional<T> out(std::move(*cell));
        cell.reset();
        r.head.store(head + 1, std::memory_order_seq_cst);
        return out;
    }
    [[nodiscard]] bool valid() const { return m_inner != nullptr; }

private:
    std::shared_ptr<Inner<T>> m_inner;
};

template <typename T> std::pair<Producer<T>, Consumer<T>> make(std::size_t capacity)
{
    auto inner = std::make_shared<Inner<T>>(capacity);
    return { Producer<T>(inner), Consumer<T>(inner) };
}

} // namespace zrv::game::audio::ring

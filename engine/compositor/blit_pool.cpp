/*
 * Picks the thread count for block operations and runs one callable on the caller and a
 * process-wide set of detached workers at once. The caller publishes the job under the mutex,
 * wakes the workers, does its own share, then withdraws the job and waits for the workers that
 * took it. The pool never splits the work: run_each does that with a shared atomic index, so the
 * job completes even if no worker joins in.
 */
#include "engine/compositor/blit_pool.h"

#include "engine/base/env.h"
#include "engine/base/thread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace zrv::compose {

namespace {

std::atomic<size_t> s_override { 0 };

} // namespace

size_t blit_thread_count_from_env()
{
    // Text that does not parse falls through to the processor count, while "0" parses and is
    // raised to 1.
    if (auto text = env::get("ZORV_BLIT_THREADS")) {
        if (auto n = parse_blit_threads(*text)) return std::max<size_t>(*n, 1);
    }
    return std::min<size_t>(available_processors(), 4);
}

std::optional<size_t> parse_blit_threads(std::string_view text)
{
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const size_t digit = size_t(c - '0');
        // Tests before multiplying, so value * 10 + digit cannot wrap. With a limit of 255, value
        // 25 accepts digit 5 (250 / 10 = 25) but not 6 (249 / 10 = 24).
        if (value > (SIZE_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

size_t blit_thread_count()
{
    // Checked ahead of the cached count, so an override still works after that count is fixed.
    if (const size_t forced = s_override.load(std::memory_order_relaxed)) return forced;
    static const size_t s_count = blit_thread_count_from_env();
    return s_count;
}

void set_blit_thread_count_for_testing(size_t count)
{
    s_override.store(count, std::memory_order_relaxed);
}

} // namespace zrv::compose

namespace zrv::blit_pool {

namespace {

// One per process, created on first use and never freed: the workers are detached and live
// until the process ends, so the pool must outlive every static destructor.
struct Pool {
    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable work_done;
    const std::function<void()>* job { nullptr };
    uint64_t epoch { 0 };
    size_t busy { 0 };
    std::atomic<size_t> running { 0 };

    void worker_loop()
    {
        set_current_thread_name("zorv-blit");
        uint64_t served = 0;
        std::unique_lock lock(mutex);
        for (;;) {
            // The epoch keeps a worker from taking the same job twice while it stays published;
            // the pointer could not tell, as two jobs may share an address.
            if (job && epoch != served) {
                served = epoch;
                const std::function<void()>* current = job;
                // Counted before unlocking, so a caller that clears the job under the mutex also
                // sees who is still running it.
                ++busy;
                lock.unlock();
                (*current)();
                lock.lock();
                if (--busy == 0) work_done.notify_all();
                continue;
            }
            work_ready.wait(lock);
        }
    }
};

std::atomic<Pool*> s_pool { nullptr };
std::once_flag s_pool_once;

Pool& ensure_pool(size_t workers)
{
    // The first call's request sizes the pool; later calls reuse those workers, whatever number
    // they ask for.
    std::call_once(s_pool_once, [workers] {
        auto* pool = new Pool;
        for (size_t i = 0; i < workers; ++i) {
            try {
                std::thread([pool] { pool->worker_loop(); }).detach();
                pool->running.fetch_add(1);
            } catch (...) {
                // A worker that cannot start is skipped; the others still share the work.
            }
        }
        s_pool.store(pool, std::memory_order_release);
    });
    return *s_pool.load(std::memory_order_acquire);
}

} // namespace

void run(size_t threads, const std::function<void()>& work)
{
    if (threads < 2) {
        work();
        return;
    }
    Pool& pool = ensure_pool(threads - 1);
    if (pool.running.load() == 0) {
        work();
        return;
    }
    {
        std::unique_lock lock(pool.mutex);
        // A null job with busy above 0 means an earlier caller is still waiting for its workers.
        if (pool.job || pool.busy > 0) {
            lock.unlock();
            work();
            return;
        }
        pool.job = &work;
        ++pool.epoch;
    }
    pool.work_ready.notify_all();
    work();
    std::unique_lock lock(pool.mutex);
    // Workers that have not picked the job up yet must not start it after we return.
    pool.job = nullptr;
    // Workers hold only a pointer to the caller's callable, so it must stay alive until busy is 0.
    pool.work_done.wait(lock, [&] { return pool.busy == 0; });
}

void run_each(size_t threads, size_t count, const std::function<void(size_t)>& piece)
{
    std::atomic<size_t> next { 0 };
    run(threads, [&] {
        for (;;) {
            const size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) return;
            piece(i);
        }
    });
}

size_t running_workers()
{
    Pool* pool = s_pool.load(std::memory_order_acquire);
    return pool ? pool->running.load() : 0;
}

} // namespace zrv::blit_pool

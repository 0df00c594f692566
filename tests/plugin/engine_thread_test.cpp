/*
 * Checks task order, stack size, stopping and posting on EngineThread, and the pace and start and
 * stop of DisplayLink, all with real threads. Tasks and ticks write to locals of the test under a
 * mutex, and the test waits with generous limits for what must happen and short ones for what must
 * time out.
 */
#include "plugin/display_link.h"
#include "plugin/engine_thread.h"

#include "engine/base/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <vector>

namespace zrv::plugin {
namespace {

using namespace std::chrono_literals;

TEST(EngineThread, RunsTasksInOrderOnItsOwnNamedThread)
{
    EngineThread thread("zorvane");
    std::mutex mutex;
    std::vector<int> order;
    std::string name;
    // Stays 0 if the attributes cannot be read, so the size check below fails instead of passing
    // unnoticed.
    std::size_t stack = 0;
    for (int i = 0; i < 5; ++i)
        thread.post([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
            name = current_thread_name();
            pthread_attr_t attr;
            if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                pthread_attr_getstacksize(&attr, &stack);
                pthread_attr_destroy(&attr);
            }
        });
    // The empty task queues behind the five, so its completion means they have all run.
    EXPECT_TRUE(thread.perform_sync([] {}, 5s));
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3, 4 }));
    EXPECT_EQ(name, "zorvane");
    // The engine's template and layout recursion caps assume this much room.
    EXPECT_GE(stack, kEngineThreadStackSize);
}

TEST(EngineThread, StopDrainsTheQueueEvenAfterTheCallerGaveUp)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    bool last_ran = false;
    auto thread = std::make_unique<EngineThread>("zorvane");
    thread->post([&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return release; });
    });
    thread->post([&] {
        std::lock_guard lock(mutex);
        last_ran = true;
        changed.notify_all();
    });
    EXPECT_FALSE(thread->perform_sync([] {}, 50ms)) << "busy: the wait gives up";
    EXPECT_FALSE(thread->stop(50ms)) << "still busy: detached, not destroyed running";
    EXPECT_FALSE(thread->post([] {})) << "nothing is taken after stop";
    // Destroys the object while its first task is still blocked; the queue has to live on without
    // it.
    thread.reset();
    std::unique_lock lock(mutex);
    release = true;
    changed.notify_all();
    // The tasks use this test's locals, so it must not return before the last one has run.
    EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return last_ran; }));
}

TEST(EngineThread, PosterOutlivesTheThread)
{
    EngineThread::Poster post;
    {
        EngineThread thread("zorvane");
        post = thread.poster();
        std::atomic<bool> ran = false;
        EXPECT_TRUE(post([&] { ran = true; }));
        EXPECT_TRUE(thread.stop(5s));
        EXPECT_TRUE(ran);
    }
    // The poster was taken from a thread that is now gone; it must refuse the task and report
    // false.
    EXPECT_FALSE(post([] {}));
}

TEST(DisplayLink, TicksWhileStartedWithRisingTimes)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint64_t> times;
    std::string name;
    DisplayLink link(240, [&](std::uint64_t ms) {
        std::lock_guard lock(mutex);
        times.push_back(ms);
        name = current_thread_name();
        changed.notify_all();
    });
    // 1,000,000,000 ns / 240 is 4,166,666.67, cut to whole nanoseconds. A rate of 0 falls back to
    // 60 per second instead of dividing by zero.
    EXPECT_EQ(link.period(), std::chrono::nanoseconds(4166666));
    EXPECT_EQ(DisplayLink(0, {}).period(), std::chrono::nanoseconds(16666666));
    EXPECT_FALSE(link.running());
    link.start();
    {
        // The inner scope frees the mutex before stop(), since a tick still under way needs it to
        // finish.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return times.size() >= 3; }));
    }
    link.stop();
    EXPECT_FALSE(link.running());
    std::lock_guard lock(mutex);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_EQ(name, "zorv-link");
}

} // namespace
} // namespace zrv::plugin

/*
 * Tests two process services: a clipboard whose text is shared by all threads, and spawn_once,
 * which runs a task on another thread or, when none can be started, on the caller's.
 */
#include "engine/sys/clipboard.h"
#include "engine/sys/spawn.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace zrv::sys {
namespace {

TEST(Clipboard, EmptyUntilSetThenACopy)
{
    EXPECT_EQ(clipboard::get(), "");
    std::string text = "复制的文字";
    clipboard::set(text);
    text = "changed";
    EXPECT_EQ(clipboard::get(), "复制的文字");
    // Joining before the next read makes the order certain: the other thread's text is the last
    // one set.
    std::thread other([] { clipboard::set("from another thread"); });
    other.join();
    EXPECT_EQ(clipboard::get(), "from another thread");
    clipboard::set("");
}

TEST(SpawnOnce, RunsTheTaskOnAnotherThread)
{
    std::mutex lock;
    std::condition_variable done;
    std::optional<std::thread::id> ran_on;
    spawn_once([&] {
        std::lock_guard hold(lock);
        ran_on = std::this_thread::get_id();
        done.notify_all();
    });
    // The predicate covers a task that finishes before the wait begins, when its notification
    // would otherwise be missed.
    std::unique_lock hold(lock);
    ASSERT_TRUE(done.wait_for(hold, std::chrono::seconds(30), [&] { return ran_on.has_value(); }));
    EXPECT_NE(*ran_on, std::this_thread::get_id());
}

// With no thread to be had the task still runs, here and now.
TEST(SpawnOnce, RunsInlineWhenNoThreadStarts)
{
    set_thread_starter_for_testing([](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    bool ran = false;
    std::thread::id where;
    spawn_once([&] {
        ran = true;
        where = std::this_thread::get_id();
    });
    // The starter outlives this test, so the replacement is taken out before anything is checked.
    set_thread_starter_for_testing(nullptr);
    EXPECT_TRUE(ran);
    EXPECT_EQ(where, std::this_thread::get_id());
}

} // namespace
} // namespace zrv::sys

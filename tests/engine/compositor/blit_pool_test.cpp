/*
 * Checks how the number of blit threads is chosen, how the pool shares work among them, and how
 * frame costs are recorded and labelled. The pool tests give every participant the same closure,
 * so the closure itself has to divide the work, here through atomics.
 */
#include "engine/compositor/blit_pool.h"

#include "engine/compositor/frame_cost.h"

#include "engine/base/env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

namespace zrv {
namespace {

TEST(BlitThreads, ParsesTheVariable)
{
    struct Case {
        const char* text;
        std::optional<size_t> expected;
    };
    // Surrounding blanks and one plus sign are accepted. "0" parses as 0 here and is raised to 1
    // only by blit_thread_count_from_env(); a number too large for the type is refused, not
    // clamped.
    const Case cases[] = {
        { "4", 4 },
        { " 3 ", 3 },
        { "+2", 2 },
        { "0", 0 },
        { "", std::nullopt },
        { "-1", std::nullopt },
        { "2x", std::nullopt },
        { "++2", std::nullopt },
        { "99999999999999999999999", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(compose::parse_blit_threads(c.text), c.expected);
    }
}

TEST(BlitThreads, ReadsZorvBlitThreads)
{
    // The processor count held within 1 to 4: 2 processors give 2, 16 give 4, and a failed
    // sysconf() returning -1 gives 1. An explicit value is not held to 4, as "+16" shows.
    const size_t fallback = std::min<size_t>(std::max<long>(sysconf(_SC_NPROCESSORS_ONLN), 1), 4);
    struct Case {
        const char* value;
        size_t expected;
    };
    const Case cases[] = { { "4", 4 }, { "1", 1 }, { "0", 1 }, { "+16", 16 }, { "four", fallback },
        { nullptr, fallback } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value)
            setenv("ZORV_BLIT_THREADS", c.value, 1);
        else
            unsetenv("ZORV_BLIT_THREADS");
        env::reset_for_testing();
        EXPECT_EQ(compose::blit_thread_count_from_env(), c.expected);
    }
    // Leaves the variable unset for the tests that follow in this process.
    unsetenv("ZORV_BLIT_THREADS");
    env::reset_for_testing();
}

TEST(BlitPool, EveryPieceIsDoneOnceWhenRunReturns)
{
    for (size_t threads : { 1u, 2u, 4u }) {
        SCOPED_TRACE(threads);
        constexpr int kPieces = 1000;
        std::atomic<int> next { 0 };
        std::vector<std::atomic<int>> done(kPieces);
        std::mutex mutex;
        std::set<std::thread::id> participants;
        blit_pool::run(threads, [&] {
            {
                std::lock_guard lock(mutex);
                participants.insert(std::this_thread::get_id());
            }
            // fetch_add hands each index to one participant, and each stops at its first index
            // past the end. A piece still running when run() returned could show up below as a
            // count of 0.
            for (int i; (i = next.fetch_add(1)) < kPieces;)
                done[size_t(i)].fetch_add(1);
        });
        for (auto& d : done)
            ASSERT_EQ(d.load(), 1);
        // Fewer threads than asked for may take part, since a quick one can finish the pieces
        // first, but the caller must be among them.
        EXPECT_LE(participants.size(), std::max<size_t>(threads, 1));
        EXPECT_TRUE(participants.count(std::this_thread::get_id()));
    }
}

TEST(BlitPool, NestedRunUsesTheCallerAlone)
{
    std::atomic<int> inner_calls { 0 };
    std::atomic<bool> inner_done { false };
    blit_pool::run(4, [&] {
        // Only the first participant goes on to the nested run, so the counter measures a single
        // inner call: 1 means that no other thread joined it.
        if (inner_done.exchange(true)) return;
        blit_pool::run(4, [&] { inner_calls.fetch_add(1); });
    });
    EXPECT_EQ(inner_calls.load(), 1);
}

TEST(FrameCost, ShortensImageKeys)
{
    EXPECT_EQ(frame_cost::shorten("https://cdn.example.com/a/b/pic.png?token=secret#x"), "pic.png");
    EXPECT_EQ(frame_cost::shorten("local.png"), "local.png");
    EXPECT_EQ(frame_cost::shorten("dir/"), "");
}

TEST(FrameCost, RecordsOnlyWithAStartAndKeepsTheSlowestDetail)
{
    frame_cost::record("缩放", std::nullopt, [] { return std::string("never"); });
    EXPECT_TRUE(frame_cost::take().empty());

    // A start set 50 ms back makes a slow sample without sleeping.
    const auto long_ago = frame_cost::Clock::now() - std::chrono::milliseconds(50);
    frame_cost::record("缩放", long_ago, [] { return std::string("slow"); });
    frame_cost::record("缩放", frame_cost::Clock::now(), [] { return std::string("fast"); });
    const auto costs = frame_cost::take();
    ASSERT_EQ(costs.size(), 1u);
    // Both samples share one label and so one entry. The detail stays "slow" although "fast" was
    // recorded last.
    EXPECT_EQ(costs[0].count, 2u);
    EXPECT_EQ(costs[0].detail, "slow");
    EXPECT_GE(costs[0].total_ms, 50.0);
}

} // namespace
} // namespace zrv

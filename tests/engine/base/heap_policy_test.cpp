#include "engine/base/heap_policy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <malloc.h>

#include "engine/base/sanitizers.h"

namespace zrv {
namespace {

#if !ZRV_ADDRESS_SANITIZER
// Each case runs on a thread of its own: the preparation is once per thread.
TEST(HeapPolicy, EngineThreadGetsAHugePageHeapAndKeepsLargeBuffersOffMappings)
{
    std::thread([] {
        heap_policy::prepare_engine_thread();
        const auto done = heap_policy::prepared_on_this_thread();
        EXPECT_TRUE(done.heap_grown);
        // At least all but the two partial huge pages at the region's ends.
        EXPECT_GE(done.advised_bytes, heap_policy::kHugeRegion - (size_t(4) << 20));
        EXPECT_EQ(done.advised_begin % (size_t(2) << 20), 0u);

        // The thread's next blocks start on the region's first huge page, not on the small
        // pages between the heap's old top and the region.
        void* next = std::malloc(size_t(4) << 20);
        ASSERT_NE(next, nullptr);
        const auto at = reinterpret_cast<std::uintptr_t>(next);
        EXPECT_GE(at, done.advised_begin);
        EXPECT_LT(at - done.advised_begin, size_t(2) << 20);
        std::free(next);

        // A composed frame's worth of bytes comes from the heap, not from a new mapping that
        // would be faulted in page by page and unmapped again.
        const size_t mapped_before = mallinfo2().hblks;
        void* frame = std::malloc(size_t(750) * 1624 * 4);
        ASSERT_NE(frame, nullptr);
        std::memset(frame, 0, size_t(750) * 1624 * 4);
        EXPECT_EQ(mallinfo2().hblks, mapped_before);
        std::free(frame);
        // And the policy says so to callers that size a buffer for its own mapping; from the
        // threshold on a block is mapped, as it says.
        EXPECT_FALSE(heap_policy::mapped_on_its_own(size_t(750) * 1624 * 4));
        EXPECT_TRUE(heap_policy::mapped_on_its_own(heap_policy::kMmapThreshold));
        void* large = std::malloc(heap_policy::kMmapThreshold);
        ASSERT_NE(large, nullptr);
        EXPECT_EQ(mallinfo2().hblks, mapped_before + 1);
        std::free(large);

        // Later calls on the thread do nothing more.
        heap_policy::prepare_engine_thread();
        EXPECT_EQ(heap_policy::prepared_on_this_thread().advised_bytes, done.advised_bytes);
    }).join();
}
#endif

TEST(HeapPolicy, ThreadsPrepareConcurrently)
{
    std::thread threads[4];
    bool grown[4] = {};
    for (int i = 0; i < 4; ++i)
        threads[i] = std::thread([&, i] {
            heap_policy::prepare_engine_thread();
            grown[i] = heap_policy::prepared_on_this_thread().heap_grown;
        });
    for (auto& t : threads)
        t.join();
    for (bool g : grown)
        EXPECT_EQ(g, !ZRV_ADDRESS_SANITIZER);
}

} // namespace
} // namespace zrv

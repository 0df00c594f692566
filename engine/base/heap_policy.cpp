#include "engine/base/heap_policy.h"

#include "engine/base/sanitizers.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include <malloc.h>
#include <sys/mman.h>

namespace zrv::heap_policy {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
// The heap's new top keeps the low bits of its old one below this. Placed exactly on the
// boundary, an idle tick took 2.9 instead of 2.0 us in about half the runs, likely because the
// engine's hot blocks then share cache sets with the starts of the 2 MiB-aligned rasters.
constexpr std::uintptr_t kKeptOffset = std::uintptr_t(64) << 10;

thread_local bool t_prepared = false;
std::atomic<bool> s_thresholds_set { false };
thread_local Prepared t_result;

// Holds the heap between the top the thread found and the first huge-page boundary, so that the
// engine's blocks are carved from the advised region rather than from the small pages before
// it (up to 2 MiB of them, one fault each). Only its first page is touched; its tail on the
// first huge page (under kKeptOffset) is resident with that page. Given back when the thread
// ends.
struct HeadFiller {
    void* block = nullptr;
    ~HeadFiller() { std::free(block); }
};
thread_local HeadFiller t_head_filler;

} // namespace

void prepare_engine_thread()
{
    if (t_prepared) return;
    t_prepared = true;
#if ZRV_ADDRESS_SANITIZER
    // The sanitizer's allocator is not the C library's: the settings below mean nothing to it.
    return;
#else
    static std::once_flag once;
    std::call_once(once, [] {
        // Setting any of these also stops the C library from moving its thresholds as blocks
        // come and go, so the heap behaves the same in every run.
        (void)mallopt(M_MMAP_THRESHOLD, int(kMmapThreshold));
        (void)mallopt(M_TRIM_THRESHOLD, int(kTrimThreshold));
        s_thresholds_set.store(true, std::memory_order_release);
    });
    // Below the mapping threshold, this block comes from the top of the thread's heap, which
    // grows to hold it; given back at once, it stays there as free space (under the trim
    // threshold), and the engine's allocations are carved from it.
    void* block = std::malloc(kHugeRegion);
    if (!block) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + kHugeRegion) & ~(kHugePage - 1);
    t_result.heap_grown = true;
    if (last <= first
        || madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) != 0) {
        std::free(block);
        return;
    }
    t_result.advised_begin = first;
    t_result.advised_bytes = last - first;
    if (first == begin) {
        std::free(block);
        return;
    }
    // Shrinking keeps the block where it is and returns the rest to the top of the heap, which
    // then starts just past the boundary (a block's size is its bytes plus one header word,
    // rounded to the heap's 16-byte steps).
    void* head = std::realloc(block, first - begin + (begin & (kKeptOffset - 1)));
    if (!head)
        std::free(block);
    else if (reinterpret_cast<std::uintptr_t>(head) == begin)
        t_head_filler.block = head;
    else
        std::free(head);
#endif
}

bool mapped_on_its_own(std::size_t bytes)
{
    constexpr std::size_t kLibraryThreshold = std::size_t(128) << 10;
    return bytes
        >= (s_thresholds_set.load(std::memory_order_acquire) ? kMmapThreshold : kLibraryThreshold);
}

Prepared prepared_on_this_thread()
{
    return t_result;
}

} // namespace zrv::heap_policy

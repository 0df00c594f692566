#include "engine/base/heap_policy.h"

#include "engine/base/sanitizers.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include <malloc.h>
#include <sys/mman.h>

namespace zrv::heap_policy {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;

thread_local bool t_prepared = false;
thread_local Prepared t_result;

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
    if (last > first && madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) == 0)
        t_result.advised_bytes = last - first;
    std::free(block);
#endif
}

Prepared prepared_on_this_thread()
{
    return t_result;
}

} // namespace zrv::heap_policy

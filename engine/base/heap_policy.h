#pragma once

#include <cstddef>
#include <cstdint>

namespace zrv::heap_policy {

// The C library's heap as the engine uses it. An engine's first frame allocates tens of
// megabytes in a few milliseconds (layout and render trees, the composed frame); with small
// pages each first touch of a page is a fault, and on virtual machines a fault costs tens of
// microseconds. So the first engine work on a thread sets, once per process, large blocks up
// to kMmapThreshold to come from the heap (reused there instead of mapped and faulted again
// for each new buffer), and grows the calling thread's heap by kHugeRegion bytes that it asks
// the kernel to back with huge pages. Nothing is touched, so nothing becomes resident until it
// is used. Any thread; each thread's first call does the work, later ones return at once.
void prepare_engine_thread();

inline constexpr std::size_t kMmapThreshold = std::size_t(32) << 20;
inline constexpr std::size_t kTrimThreshold = std::size_t(64) << 20;
// Below kMmapThreshold, so that it comes from the heap.
inline constexpr std::size_t kHugeRegion = std::size_t(24) << 20;

// Whether the C library gives a block of `bytes` a mapping of its own rather than carving it
// from a heap: from kMmapThreshold on once any thread was prepared, else from the library's
// own starting threshold (128 KiB, which it may raise as mapped blocks are freed). Any thread.
[[nodiscard]] bool mapped_on_its_own(std::size_t bytes);

// What the last prepare_engine_thread() of the calling thread did, for tests.
struct Prepared {
    bool heap_grown = false;
    // The huge-page region; the thread's next blocks are carved from its start.
    std::uintptr_t advised_begin = 0;
    std::size_t advised_bytes = 0;
};
[[nodiscard]] Prepared prepared_on_this_thread();

} // namespace zrv::heap_policy

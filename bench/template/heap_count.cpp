#include "heap_count.h"

#include <cstdlib>
#include <new>

namespace {

bool g_counting = false;
heap_count::Counts g_counts;

// Kept out of line: inlined into a caller that took the block from operator new, GCC
// reports the free() as a mismatched deallocation, which for this operator new is not.
[[gnu::noinline]] void count_free(void* p)
{
    if (g_counting && p) ++g_counts.given_back;
    std::free(p);
}

} // namespace

void* operator new(std::size_t size)
{
    if (g_counting) ++g_counts.taken;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    count_free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    count_free(p);
}

namespace heap_count {

void start()
{
    g_counts = {};
    g_counting = true;
}

Counts stop()
{
    g_counting = false;
    return g_counts;
}

} // namespace heap_count

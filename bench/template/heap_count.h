#pragma once

#include <cstddef>

// Counts the heap blocks that operator new hands out and takes back between start() and
// stop(). The bench replaces the global operator new and delete for this (in
// heap_count.cpp, apart from the code that allocates, so the compiler never pairs an
// inlined new with the replaced delete); counting is off for the timed loops. Only the
// thread that counts may allocate while counting is on.
namespace heap_count {

struct Counts {
    std::size_t taken { 0 };
    std::size_t given_back { 0 };
};

void start();
Counts stop();

} // namespace heap_count

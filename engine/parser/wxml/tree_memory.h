#pragma once

#include <cstddef>

namespace zrv::wxml::tree_memory {

// Where the small blocks of template trees (children arrays, attribute lists) come from.
// While a Scope lives on a thread, blocks taken on that thread are carved one after
// another from large chunks, and a chunk goes back to the system allocator in one piece
// once every block carved from it has been given back (from any thread). A rendered page
// is made in one go and dropped in one go: its blocks then cost a bump to take and a count
// to give back, instead of thousands of allocator calls whose bookkeeping, long out of
// cache by the time the page is dropped, costs more than the tree itself. A block kept
// keeps its whole chunk, so a Scope belongs only around making a tree that is dropped
// whole (rendering a page); outside one (and outside a Batch, below), blocks come from the
// system allocator, and edits made later to a long-lived tree never hold a chunk for a few
// blocks.
class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// Blocks taken on this thread while a Batch lives are carved from the thread's batch
// chunks, which trees made in a Scope never share: for a tree made in one go that then lives
// long as a whole (a parsed file), whose blocks would otherwise each cost an allocator call.
// A parsed file kept never holds a rendered page's chunk, nor the reverse. The batch chunks
// go on from one Batch to the next on the thread, so the files a thread parses fill them in
// turn instead of each leaving the end of a chunk unused; the first is sized for the
// `source_bytes` of the first file and each further one is twice as large (up to the usual
// size), so that a thread that parses one small file keeps a small chunk. Batches nest (the
// outermost decides) and hold Scopes.
class Batch {
public:
    explicit Batch(std::size_t source_bytes);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
};

// A block of `bytes`, aligned for any type of at most 8-byte alignment. Throws
// std::bad_alloc when memory runs out, as operator new does.
[[nodiscard]] void* allocate(std::size_t bytes);
// Gives back a block from allocate(), on any thread.
void deallocate(void* block) noexcept;

// Chunks carved from and not yet given back, in the whole process (each thread that has
// carved keeps its current one).
[[nodiscard]] std::size_t live_chunks();

// The allocator of containers that hold tree parts.
template <typename T> struct Allocator {
    using value_type = T;

    Allocator() noexcept = default;
    template <typename U> Allocator(const Allocator<U>&) noexcept { }

    [[nodiscard]] T* allocate(std::size_t n)
    {
        static_assert(alignof(T) <= 8);
        return static_cast<T*>(tree_memory::allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { tree_memory::deallocate(p); }

    template <typename U> bool operator==(const Allocator<U>&) const noexcept { return true; }
};

} // namespace zrv::wxml::tree_memory

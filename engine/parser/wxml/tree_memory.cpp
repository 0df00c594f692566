#include "engine/parser/wxml/tree_memory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "engine/base/sanitizers.h"

#if ZRV_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace zrv::wxml::tree_memory {

namespace {

constexpr std::size_t kChunkBytes = std::size_t(64) << 10;
// The smallest first chunk of a Batch.
constexpr std::size_t kMinBatchChunk = std::size_t(1) << 10;
// Larger blocks (the children of a long list) come from the system allocator: carved from
// a chunk they would leave little room in it, and a growing array would leave its old
// copies behind.
constexpr std::size_t kMaxCarved = 4096;
constexpr std::size_t kAlign = 8;

// Each block is preceded by one word: 0 for a block from the system allocator, else the
// distance back to the start of the chunk it was carved from (low half) and the bytes it
// took there, word included (high half).
constexpr std::uint64_t kFromSystem = 0;
constexpr unsigned kSizeShift = 32;
constexpr std::uint64_t kOffsetMask = (std::uint64_t(1) << kSizeShift) - 1;

// The chunk a thread carves from holds this many extra counts, so that blocks given back
// meanwhile never bring its count to zero; when the thread lets go of it, it gives back
// the bias less the blocks it carved.
constexpr std::int64_t kBias = std::int64_t(1) << 40;

struct alignas(16) Chunk {
    // Blocks carved and not yet given back, plus the bias while a thread carves from it.
    std::atomic<std::int64_t> live { kBias };
    std::size_t bytes { 0 };
};
constexpr std::size_t kFirstBlock = sizeof(Chunk);

std::atomic<std::size_t> g_live_chunks { 0 };

// Under AddressSanitizer a carved block is addressable only while it is held, so a block
// used after it was given back is reported as it would be from the system allocator.
void poison(const void* p, std::size_t bytes)
{
#if ZRV_ADDRESS_SANITIZER
    ASAN_POISON_MEMORY_REGION(p, bytes);
#else
    (void)p;
    (void)bytes;
#endif
}

void unpoison(const void* p, std::size_t bytes)
{
#if ZRV_ADDRESS_SANITIZER
    ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#else
    (void)p;
    (void)bytes;
#endif
}

void give_back(Chunk* chunk, std::int64_t counts) noexcept
{
    if (chunk->live.fetch_sub(counts, std::memory_order_acq_rel) != counts) return;
    chunk->~Chunk();
    unpoison(chunk, chunk->bytes);
    std::free(chunk);
    g_live_chunks.fetch_sub(1, std::memory_order_relaxed);
}

// The chunk this thread carves from. Kept between scopes: a thread that renders small
// trees often would otherwise take a fresh chunk each time.
struct Carver {
    Chunk* chunk { nullptr };
    char* next { nullptr };
    char* end { nullptr };
    std::int64_t carved { 0 };
    unsigned scopes { 0 };
    // The size of the next chunk.
    std::size_t chunk_bytes { kChunkBytes };

    Carver() = default;
    explicit Carver(std::size_t first_chunk)
        : chunk_bytes(first_chunk)
    {
    }
    Carver(const Carver&) = delete;
    Carver& operator=(const Carver&) = delete;
    ~Carver() { retire(); }

    void swap(Carver& other) noexcept
    {
        std::swap(chunk, other.chunk);
        std::swap(next, other.next);
        std::swap(end, other.end);
        std::swap(carved, other.carved);
        std::swap(scopes, other.scopes);
        std::swap(chunk_bytes, other.chunk_bytes);
    }

    void retire() noexcept
    {
        if (!chunk) return;
        Chunk* done = chunk;
        chunk = nullptr;
        next = end = nullptr;
        give_back(done, kBias - std::exchange(carved, 0));
    }

    // False when no chunk could be had (the caller falls back to the system allocator).
    bool start_chunk() noexcept
    {
        retire();
        const std::size_t bytes = chunk_bytes;
        void* memory = std::malloc(bytes);
        if (!memory) return false;
        g_live_chunks.fetch_add(1, std::memory_order_relaxed);
        chunk_bytes = std::min(2 * bytes, kChunkBytes);
        chunk = new (memory) Chunk;
        chunk->bytes = bytes;
        next = static_cast<char*>(memory) + kFirstBlock;
        end = static_cast<char*>(memory) + bytes;
        poison(next, static_cast<std::size_t>(end - next));
        return true;
    }
};

thread_local Carver t_carver;
// The chunk the thread's Batches carve from, kept between them; sized at the first Batch
// (a chunk size of 0 until then). Batches open on the thread, nested ones included.
thread_local Carver t_batch_carver(0);
thread_local unsigned t_batches = 0;

void* from_system(std::size_t bytes)
{
    auto* word = static_cast<std::uint64_t*>(::operator new(bytes + sizeof(std::uint64_t)));
    *word = kFromSystem;
    return word + 1;
}

} // namespace

Scope::Scope()
{
    ++t_carver.scopes;
}

Scope::~Scope()
{
    --t_carver.scopes;
}

void* allocate(std::size_t bytes)
{
    Carver& c = t_carver;
    const std::size_t need = (bytes + sizeof(std::uint64_t) + kAlign - 1) & ~(kAlign - 1);
    if (c.scopes == 0 || need > kMaxCarved) return from_system(bytes);
    if (static_cast<std::size_t>(c.end - c.next) < need) {
        // A block larger than a whole new chunk (a Batch's first small ones) takes none.
        if (need > c.chunk_bytes - kFirstBlock || !c.start_chunk()) return from_system(bytes);
    }
    unpoison(c.next, need);
    auto* word = reinterpret_cast<std::uint64_t*>(c.next);
    *word = static_cast<std::uint64_t>(c.next - reinterpret_cast<char*>(c.chunk))
        | (static_cast<std::uint64_t>(need) << kSizeShift);
    c.next += need;
    ++c.carved;
    return word + 1;
}

void deallocate(void* block) noexcept
{
    if (!block) return;
    std::uint64_t* word = static_cast<std::uint64_t*>(block) - 1;
    if (*word == kFromSystem) {
        ::operator delete(word);
        return;
    }
    auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<char*>(word) - (*word & kOffsetMask));
    poison(word, *word >> kSizeShift);
    give_back(chunk, 1);
}

Batch::Batch(std::size_t source_bytes)
{
    if (t_batches++ > 0) return;
    // The batch carver takes the thread's place; the thread's waits in its stead.
    Carver& batch = t_batch_carver;
    if (batch.chunk_bytes == 0)
        batch.chunk_bytes = std::clamp(source_bytes, kMinBatchChunk, kChunkBytes);
    ++batch.scopes;
    batch.swap(t_carver);
}

Batch::~Batch()
{
    if (--t_batches > 0) return;
    t_batch_carver.swap(t_carver);
    --t_batch_carver.scopes;
}

std::size_t live_chunks()
{
    return g_live_chunks.load(std::memory_order_relaxed);
}

} // namespace zrv::wxml::tree_memory

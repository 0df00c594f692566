#include "engine/media/frame_pixels.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

// Under AddressSanitizer every block goes back to the allocator at once, and large pictures
// come from the allocator too instead of a mapping of their own, so a picture used after it was
// given back, or a write past its end, is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define ZRV_PIXEL_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZRV_PIXEL_POOL 0
#endif
#endif
#ifndef ZRV_PIXEL_POOL
#define ZRV_PIXEL_POOL 1
#endif

namespace zrv::media::pixel_pool {

namespace {

using Clock = std::chrono::steady_clock;

// Huge-page pictures: a mapping of their own, whole 2 MiB pages from a 2 MiB boundary, so the
// kernel can back every part of the picture with one (a huge page is only ever placed on an
// aligned 2 MiB stretch that lies wholly inside one mapping). Rounding up costs at most one
// partly used huge page per picture: 92 KiB at 1080p, 0.48 MiB at 720p.
constexpr bool kHugePictures = ZRV_PIXEL_POOL != 0;

bool huge(std::size_t bytes)
{
    return kHugePictures && bytes >= kHugePictureBytes;
}

std::size_t huge_length(std::size_t bytes)
{
    return (bytes + kHugePictureBytes - 1) / kHugePictureBytes * kHugePictureBytes;
}

void* map_huge(std::size_t bytes)
{
    const std::size_t length = huge_length(bytes);
    // Mapped one huge page longer than needed, then the rims cut off, which leaves a mapping
    // starting on a boundary whatever address the kernel picked.
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t span = length + kHugePictureBytes - page;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t at = (start + kHugePictureBytes - 1) & ~(kHugePictureBytes - 1);
    if (at > start) munmap(raw, at - start);
    if (const std::uintptr_t end = start + span; end > at + length)
        munmap(reinterpret_cast<void*>(at + length), end - (at + length));
    // A refusal (huge pages not built into the kernel) leaves ordinary pages: nothing to do.
    (void)madvise(reinterpret_cast<void*>(at), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(at);
}

// What a block holds of memory, which the pool's limit counts.
std::size_t footprint(std::size_t bytes)
{
    return huge(bytes) ? huge_length(bytes) : bytes;
}

struct Block {
    void* at = nullptr;
    std::size_t bytes = 0;
    std::align_val_t align {};
    Clock::time_point given;
};

struct Pool {
    std::mutex mutex;
    std::array<Block, kPooledPictures> blocks {};
    std::size_t count = 0; // blocks[0, count) are held, oldest first
    std::size_t bytes = 0;

    // Takes block i out, keeping the order of the rest.
    Block remove(std::size_t i)
    {
        const Block b = blocks[i];
        std::move(blocks.begin() + std::ptrdiff_t(i) + 1, blocks.begin() + std::ptrdiff_t(count),
            blocks.begin() + std::ptrdiff_t(i));
        --count;
        bytes -= footprint(b.bytes);
        return b;
    }
    // Moves the blocks older than kPooledAge into `out`; returns how many.
    std::size_t expire(Clock::time_point now, std::array<Block, kPooledPictures>& out)
    {
        std::size_t n = 0;
        while (
            count > 0 && std::chrono::duration<double>(now - blocks[0].given).count() > kPooledAge)
            out[n++] = remove(0);
        return n;
    }
};

Pool& pool()
{
    static Pool* p = new Pool(); // never destroyed: pictures may be given back at exit
    return *p;
}

void* allocate(std::size_t bytes, std::align_val_t align)
{
    if (huge(bytes)) return map_huge(bytes);
    return ::operator new(bytes, align);
}

void release(void* at, std::size_t bytes, std::align_val_t align) noexcept
{
    if (huge(bytes))
        munmap(at, huge_length(bytes));
    else
        ::operator delete(at, align);
}

void release(const Block& b) noexcept
{
    release(b.at, b.bytes, b.align);
}

} // namespace

void* take(std::size_t bytes, std::align_val_t align)
{
    if (ZRV_PIXEL_POOL && bytes >= kPooledPixelBytes) {
        std::array<Block, kPooledPictures> stale {};
        std::size_t expired = 0;
        void* found = nullptr;
        {
            Pool& p = pool();
            std::lock_guard lock(p.mutex);
            expired = p.expire(Clock::now(), stale);
            // The most recently given back first: its lines are the likeliest still cached.
            for (std::size_t i = p.count; i-- > 0;)
                if (p.blocks[i].bytes == bytes && p.blocks[i].align == align) {
                    found = p.remove(i).at;
                    break;
                }
        }
        for (std::size_t i = 0; i < expired; ++i)
            release(stale[i]);
        if (found) return found;
    }
    return allocate(bytes, align);
}

void give(void* block, std::size_t bytes, std::align_val_t align) noexcept
{
    if (!block) return;
    if (!ZRV_PIXEL_POOL || bytes < kPooledPixelBytes || footprint(bytes) > kPooledBytes) {
        release(block, bytes, align);
        return;
    }
    std::array<Block, kPooledPictures> out {};
    std::size_t n = 0;
    {
        Pool& p = pool();
        std::lock_guard lock(p.mutex);
        const Clock::time_point now = Clock::now();
        n = p.expire(now, out);
        // Room for the new block: the oldest go first.
        while (p.count > 0
            && (p.count == kPooledPictures || p.bytes + footprint(bytes) > kPooledBytes))
            out[n++] = p.remove(0);
        p.blocks[p.count++] = { block, bytes, align, now };
        p.bytes += footprint(bytes);
    }
    for (std::size_t i = 0; i < n; ++i)
        release(out[i]);
}

Held held()
{
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    return { p.count, p.bytes };
}

} // namespace zrv::media::pixel_pool

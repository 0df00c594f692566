#include "engine/media/frame_pixels.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>

// Under AddressSanitizer every block goes back to the allocator at once, so a picture used
// after it was given back is still caught.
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
        bytes -= b.bytes;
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

void release(const Block& b) noexcept
{
    ::operator delete(b.at, b.align);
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
    return ::operator new(bytes, align);
}

void give(void* block, std::size_t bytes, std::align_val_t align) noexcept
{
    if (!block) return;
    if (!ZRV_PIXEL_POOL || bytes < kPooledPixelBytes || bytes > kPooledBytes) {
        ::operator delete(block, align);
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
        while (p.count > 0 && (p.count == kPooledPictures || p.bytes + bytes > kPooledBytes))
            out[n++] = p.remove(0);
        p.blocks[p.count++] = { block, bytes, align, now };
        p.bytes += bytes;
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

#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace zrv::media {

// Storage of large pictures (at least kPooledPixelBytes) given back by one picture and taken
// by the next of the same size: a video opened after another of its size, or a host feed's new
// picture per frame, writes into pages already mapped instead of faulting in and zeroing every
// page again (225 pages at 360p, 2,025 at 1080p). Holds at most kPooledPictures blocks and
// kPooledBytes in all; a block not taken within kPooledAge is given back to the system on the
// pool's next use. Any thread; one lock.
//
// Pictures of at least kHugePictureBytes (720p and up) are mapped on their own, starting on a
// 2 MiB boundary and rounded up to whole 2 MiB (which the pool's byte limit counts), and asked
// for the kernel's 2 MiB pages: an 8 MB picture then spans four page-table entries instead of
// 2,025, so a conversion streaming it out no longer misses the TLB every 4 KiB, and a fresh
// one faults in four times instead of 2,025. Where transparent huge pages are off the mapping
// simply stays in 4 KiB pages. Where the kernel has to compact memory to find a free 2 MiB
// page, that first touch stalls instead (tens of ms at worst): the pool keeps such mappings
// rare.
inline constexpr std::size_t kPooledPixelBytes = 256u << 10;
inline constexpr std::size_t kHugePictureBytes = 2u << 20;
inline constexpr std::size_t kPooledPictures = 2;
inline constexpr std::size_t kPooledBytes = 32u << 20;
inline constexpr double kPooledAge = 2.0; // seconds
namespace pixel_pool {
// A block of exactly `bytes` from the pool, aligned as `align`, or a new one.
[[nodiscard]] void* take(std::size_t bytes, std::align_val_t align);
// Keeps the block for the next picture of its size, or frees it.
void give(void* block, std::size_t bytes, std::align_val_t align) noexcept;
// Blocks and bytes held now.
struct Held {
    std::size_t blocks = 0;
    std::size_t bytes = 0;
};
[[nodiscard]] Held held();
} // namespace pixel_pool

// A frame's bytes, which a conversion or a copy writes whole: growing leaves them unset instead
// of zero-filling a picture (8 MB at 1080p) that is overwritten at once, and they start on a
// 64-byte line, so a large picture's rows are streamed past the caches whole (a row starting
// inside a line leaves lines that are stored in part through the caches, each waiting for
// memory). Large ones go through the pixel pool. Decoded and host-pushed pictures alike.
template <typename T> struct UnfilledAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlign { 64 };

    UnfilledAllocator() = default;
    template <typename U> UnfilledAllocator(const UnfilledAllocator<U>&) noexcept { }
    [[nodiscard]] T* allocate(std::size_t n)
    {
        return static_cast<T*>(pixel_pool::take(n * sizeof(T), kAlign));
    }
    void deallocate(T* p, std::size_t n) noexcept { pixel_pool::give(p, n * sizeof(T), kAlign); }
    template <typename U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
    template <typename U, typename... Args> void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
    template <typename U> bool operator==(const UnfilledAllocator<U>&) const noexcept
    {
        return true;
    }
};
using FramePixels = std::vector<std::uint8_t, UnfilledAllocator<std::uint8_t>>;

} // namespace zrv::media

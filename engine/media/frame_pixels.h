#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace zrv::media {

// A frame's bytes, which a conversion or a copy writes whole: growing leaves them unset instead
// of zero-filling a picture (8 MB at 1080p) that is overwritten at once, and they start on a
// 64-byte line, so a large picture's rows are streamed past the caches whole (a row starting
// inside a line leaves lines that are stored in part through the caches, each waiting for
// memory). Decoded and host-pushed pictures alike.
template <typename T> struct UnfilledAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlign { 64 };

    UnfilledAllocator() = default;
    template <typename U> UnfilledAllocator(const UnfilledAllocator<U>&) noexcept { }
    [[nodiscard]] T* allocate(std::size_t n)
    {
        return static_cast<T*>(::operator new(n * sizeof(T), kAlign));
    }
    // Unsized: clang declares the sized forms only with -fsized-deallocation.
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, kAlign); }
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

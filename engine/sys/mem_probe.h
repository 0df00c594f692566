#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// How much of a buffer the operating system keeps in memory: whole pages from the one
// containing the buffer's first byte to the one containing its last, asked in one query. A
// failing query reports the buffer's own size. Any thread.
namespace zrv::sys::mem_probe {

[[nodiscard]] size_t resident(const void* data, size_t bytes);

template <typename T> [[nodiscard]] size_t resident(std::span<const T> buffer)
{
    return resident(buffer.data(), buffer.size_bytes());
}

template <typename T> [[nodiscard]] size_t resident(const std::vector<T>& buffer)
{
    return resident(buffer.data(), buffer.size() * sizeof(T));
}

} // namespace zrv::sys::mem_probe

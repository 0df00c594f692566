#pragma once

#include <cstdint>
#include <string_view>

namespace zrv {

// 64-bit FNV-1a: a cheap, unkeyed hash for small in-process tables.
inline constexpr std::uint64_t kFnv1aOffset = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnv1aPrime = 0x100000001b3ull;

[[nodiscard]] constexpr std::uint64_t fnv1a_update(std::uint64_t hash, std::string_view bytes)
{
    for (char c : bytes) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= kFnv1aPrime;
    }
    return hash;
}

[[nodiscard]] constexpr std::uint64_t fnv1a(std::string_view bytes)
{
    return fnv1a_update(kFnv1aOffset, bytes);
}

} // namespace zrv

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The framework's modules compiled at build time: a table of encoded stencils that a first
// engine of the process decodes instead of parsing the modules' text. Shared by the build
// tool that writes the table and by the runtime that reads it; needs nothing but the standard
// library, so the tool builds before the engine.
namespace zrv::js::framework_stencils {

// "ZVFWST01", a u32 count of entries, a u32 zero; then per entry four u64 (source hash,
// source length, offset of the stencil from the table's start, stencil length); then the
// stencils, each at an offset that is a multiple of 8. All integers little-endian.
constexpr char kMagic[8] = { 'Z', 'V', 'F', 'W', 'S', 'T', '0', '1' };
constexpr size_t kHeaderSize = 16;
constexpr size_t kEntrySize = 32;

// The text after the engine's version in the build id stencils carry; a stencil written by
// another build of SpiderMonkey or another format is refused when decoded.
constexpr std::string_view kBuildIdSuffix = "/0.1.0/8";

// A 64-bit hash of a module's text, eight bytes a step (a first start hashes every module):
// the table is looked up by content and length, so a table built from other text than the
// library carries is never used for it. Tool and runtime run on the same machine, so the
// words' byte order is the same on both sides.
[[nodiscard]] inline uint64_t source_hash(std::string_view text)
{
    constexpr uint64_t kPrime = 0x100000001b3ull;
    uint64_t h = 0xcbf29ce484222325ull ^ text.size();
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        h = (h ^ word) * kPrime;
        h ^= h >> 29;
    }
    for (; i < text.size(); ++i)
        h = (h ^ static_cast<unsigned char>(text[i])) * kPrime;
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ull;
    return h ^ (h >> 32);
}

[[nodiscard]] inline uint64_t read_u64(const unsigned char* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}

inline void put_u64(std::string& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

// The encoded stencil for a text of that hash and length in the table, or nothing (no such
// entry, or a malformed table).
[[nodiscard]] inline std::optional<std::span<const unsigned char>> find(
    std::span<const unsigned char> table, uint64_t hash, uint64_t length)
{
    if (table.size() < kHeaderSize) return std::nullopt;
    for (size_t i = 0; i < 8; ++i)
        if (table[i] != static_cast<unsigned char>(kMagic[i])) return std::nullopt;
    const uint64_t count = read_u64(table.data() + 8) & 0xFFFFFFFFull;
    if (count > (table.size() - kHeaderSize) / kEntrySize) return std::nullopt;
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* e = table.data() + kHeaderSize + i * kEntrySize;
        if (read_u64(e) != hash || read_u64(e + 8) != length) continue;
        const uint64_t offset = read_u64(e + 16), size = read_u64(e + 24);
        if (offset % 8 != 0 || offset > table.size() || size > table.size() - offset || size == 0)
            return std::nullopt;
        return table.subspan(size_t(offset), size_t(size));
    }
    return std::nullopt;
}

} // namespace zrv::js::framework_stencils

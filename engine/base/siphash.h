#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zrv {

// SipHash-1-3 (one compression round, three finalisation rounds), the keyed 64-bit hash of
// cache keys and signatures. Streaming: write bytes in any pieces, then finish. Plain value.
class SipHasher13 {
public:
    explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);

    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view bytes);
    void write_u8(std::uint8_t v) { write(std::span<const std::uint8_t>(&v, 1)); }
    void write_u32(std::uint32_t v);
    void write_u64(std::uint64_t v);
    [[nodiscard]] std::uint64_t finish() const;

private:
    void compress(std::uint64_t m);

    std::uint64_t m_v0, m_v1, m_v2, m_v3;
    std::uint64_t m_tail = 0; // pending bytes, little-endian
    std::uint32_t m_ntail = 0;
    std::uint64_t m_length = 0;
};

// One-shot SipHash-1-3.
[[nodiscard]] std::uint64_t siphash13(
    std::span<const std::uint8_t> bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

} // namespace zrv

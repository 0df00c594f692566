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
    // Numbers go in as their little-endian bytes.
    void write_u8(std::uint8_t v) { write_word(v, 1); }
    void write_u32(std::uint32_t v) { write_word(v, 4); }
    void write_u64(std::uint64_t v) { write_word(v, 8); }
    [[nodiscard]] std::uint64_t finish() const;

private:
    void compress(std::uint64_t m);
    // The low `n` (1..8) bytes of `v`, straight into the pending word: digests of many small
    // fields are mostly such writes.
    void write_word(std::uint64_t v, std::uint32_t n)
    {
        m_length += n;
        m_tail |= v << (8 * m_ntail);
        const std::uint32_t filled = m_ntail + n;
        if (filled < 8) {
            m_ntail = filled;
            return;
        }
        const std::uint32_t taken = 8 - m_ntail;
        compress(m_tail);
        m_tail = taken == 8 ? 0 : v >> (8 * taken);
        m_ntail = filled - 8;
    }

    std::uint64_t m_v0, m_v1, m_v2, m_v3;
    std::uint64_t m_tail = 0; // pending bytes, little-endian
    std::uint32_t m_ntail = 0;
    std::uint64_t m_length = 0;
};

// One-shot SipHash-1-3.
[[nodiscard]] std::uint64_t siphash13(
    std::span<const std::uint8_t> bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

} // namespace zrv
